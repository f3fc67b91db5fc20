/*
 * Lists the images a page draws and moves, turns or scales one of them by rewriting its drawing
 * operator. image_placements walks the content and gives each drawing a matrix; image_occurrence
 * and image_placement convert between such a record and its number among the drawings of the same
 * object. The matrix helpers build the change, which transform_image turns into a cm matrix in
 * front of the Do operator. It then walks the page again and puts the old stream back if the
 * drawing did not land where expected.
 */
#include "operations/image_transform.h"

#include "errors.h"
#include "mupdf/content_walker.h"
#include "mupdf/geometry.h"
#include "mupdf/page_content.h"

#include <cmath>

namespace operations {

namespace {

namespace content = mupdf::content;

// The content stream's image space starts at the bottom-left corner, MuPDF's placements at the
// top-left one: this turns the unit square upside down.
const fz_matrix FLIP = {1, 0, 0, -1, 0, 1};

// The rewrite's arithmetic in double precision: MuPDF's matrices are float, and their rounding
// would show in the eight decimals written into the content.
struct Exact {
    double a, b, c, d, e, f;
};

Exact exact(const fz_matrix& m)
{
    return {m.a, m.b, m.c, m.d, m.e, m.f};
}

// x first, then y.
Exact operator*(const Exact& x, const Exact& y)
{
    return {x.a * y.a + x.b * y.c,       x.a * y.b + x.b * y.d,       x.c * y.a + x.d * y.c,
            x.c * y.b + x.d * y.d,       x.e * y.a + x.f * y.c + y.e, x.e * y.b + x.f * y.d + y.f};
}

// The determinant must not be zero; transform_image rules that out before calling. The offsets are
// carried through the inverted linear part: scale 2 with offset 10 inverts to scale 0.5 with
// offset -5.
Exact inverse(const Exact& m)
{
    const double det = m.a * m.d - m.b * m.c;
    const Exact linear{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
    return {linear.a, linear.b, linear.c, linear.d, -(m.e * linear.a + m.f * linear.c), -(m.e * linear.b + m.f * linear.d)};
}

bool same(const fz_matrix& a, const fz_matrix& b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

QByteArray fixed(double v)
{
    return QByteArray::number(v, 'f', 8);
}

// Whether operators first … last are one space apart, as this program writes a drawing.
bool written_here(const std::vector<content::Operator>& ops, const QByteArray& bytes, int first, int last)
{
    // end is the offset just past an operator, so a gap of 1 leaves exactly one byte to test; a
    // line break between two operators makes the answer false.
    for (int k = first; k < last; ++k) {
        const qsizetype gap = ops[size_t(k) + 1].start - ops[size_t(k)].end;
        if (gap != 1 || bytes.at(ops[size_t(k)].end) != ' ')
            return false;
    }
    return true;
}

} // namespace

std::vector<ImagePlacement> image_placements(fz_page* page)
{
    std::vector<ImagePlacement> found;
    content::walk_page(page, [&](const content::Step& step) {
        const bool image = step.op.code == content::key("Do") && step.target == content::Step::Image;
        if (!image && step.op.code != content::key("BI"))
            return;
        const fz_matrix m = mupdf::concat(FLIP, step.state.ctm);
        const fz_rect r = mupdf::transform(fz_unit_rect, m);
        found.push_back({image ? step.xobject : 0, QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)), m});
    });
    return found;
}

int image_occurrence(fz_page* page, const ImagePlacement& info)
{
    int index = 0;
    for (const ImagePlacement& p : image_placements(page)) {
        if (p.xref != info.xref)
            continue;
        if (same(p.transform, info.transform))
            return index;
        ++index;
    }
    return 0;
}

std::optional<ImagePlacement> image_placement(fz_page* page, int xref, int occurrence)
{
    if (occurrence < 0)
        return std::nullopt;
    int index = 0;
    for (const ImagePlacement& p : image_placements(page)) {
        if (p.xref != xref)
            continue;
        if (index == occurrence)
            return p;
        ++index;
    }
    return std::nullopt;
}

fz_matrix translation(double dx, double dy)
{
    return mupdf::make_matrix(1, 0, 0, 1, float(dx), float(dy));
}

fz_matrix _about(QPointF point, fz_matrix linear)
{
    // Moves the point to the origin, applies linear and moves back. Scaling by 2 about (100, 50)
    // gives offsets -100 and -50, so (100, 50) maps to itself.
    return mupdf::concat(mupdf::concat(translation(-point.x(), -point.y()), linear), translation(point.x(), point.y()));
}

fz_matrix rotation_about(QPointF point, double degrees)
{
    const double t = degrees * M_PI / 180.0;
    const float cs = float(std::cos(t));
    const float sn = float(std::sin(t));
    // At 90 degrees this is (0, 1, -1, 0), which takes (1, 0) to (0, 1): right becomes down.
    return _about(point, mupdf::make_matrix(cs, sn, -sn, cs, 0, 0));
}

fz_matrix scale_about(QPointF point, double factor)
{
    return _about(point, mupdf::make_matrix(float(factor), 0, 0, float(factor), 0, 0));
}

void transform_image(fz_page* page, int xref, int occurrence, fz_matrix change)
{
    // The drawing is found by the same walk that lists placements; only one the page's own
    // content makes can be rewritten there.
    std::optional<ImagePlacement> target;
    int index = -1;
    int depth = 0;
    int seen = 0;
    if (xref && occurrence >= 0) {
        content::walk_page(page, [&](const content::Step& step) {
            // The order of the tests matters: seen grows only when the tests before it have let an
            // image drawing of xref through, so it numbers drawings as image_placement does.
            if (target || step.op.code != content::key("Do") || step.target != content::Step::Image
                || step.xobject != xref || seen++ != occurrence)
                return;
            const fz_matrix placed = mupdf::concat(FLIP, step.state.ctm);
            target = ImagePlacement{xref, QRectF(), placed};
            index = step.index;
            depth = step.stream.depth;
        });
    }
    const std::vector<QByteArray> names = xref ? content::xobject_names(page, xref) : std::vector<QByteArray>();
    if (!xref || !target || names.empty())
        throw UserError(QStringLiteral("Bu görsel sayfanın içinde gömülü olduğu için değiştirilemiyor."));
    const Exact m = exact(target->transform);
    // A drawing squeezed to a line or a point has no inverse, which delta needs.
    if (std::fabs(m.a * m.d - m.b * m.c) < 1e-9)
        throw UserError(QStringLiteral("Görsel konumu okunamadı."));
    const Exact flip = exact(FLIP);
    // The matrix in force at the drawing is flip * m, since flip undoes itself. The new cm goes in
    // front of it, so delta is the matrix for which flip * delta * flip * m equals m * change. For
    // an upright image 200 wide and 100 high, a move by (20, 10) gives 1 0 0 1 0.1 -0.1: a tenth
    // of each side, with y turned over.
    Exact delta = flip * m * exact(change) * inverse(m) * flip;

    // index counts operators in the stream where the drawing was found, so it fits the page's own
    // stream only at depth 0.
    if (depth > 0)
        throw UserError(QStringLiteral("Görsel sayfa içeriğinde bulunamadı."));

    content::ContentEditor editor(content::page_stream(page));
    const std::vector<content::Operator>& ops = editor.operators();
    const QByteArray& bytes = editor.bytes();
    const content::Operator& drawing = ops[size_t(index)];
    const content::Operand& name = drawing.operands.back();
    int first = index, last = index;
    // A group this program wrote (q, one cm, the drawing, Q) takes the change into its own
    // matrix, so that repeated changes do not pile up groups.
    if (index >= 2 && size_t(index) + 1 < ops.size() && ops[size_t(index) - 2].name == "q"
        && ops[size_t(index) - 2].operands.empty() && ops[size_t(index) - 1].name == "cm"
        && ops[size_t(index) - 1].operands.size() == 6 && ops[size_t(index) - 1].has(6, content::Operand::Number)
        && ops[size_t(index) + 1].name == "Q" && ops[size_t(index) + 1].operands.empty() && drawing.operands.size() == 1
        && written_here(ops, bytes, index - 2, index + 1)) {
        const content::Operator& cm = ops[size_t(index) - 1];
        // The group's matrix is already part of m, so delta goes before it and the product takes
        // its place.
        delta = delta * Exact{cm.num(0), cm.num(1), cm.num(2), cm.num(3), cm.num(4), cm.num(5)};
        first = index - 2;
        last = index + 1;
    }
    // q and Q keep the changed matrix from reaching the operators that follow; the name is copied
    // byte for byte from the content.
    const QByteArray replacement = "q " + fixed(delta.a) + ' ' + fixed(delta.b) + ' ' + fixed(delta.c) + ' '
        + fixed(delta.d) + ' ' + fixed(delta.e) + ' ' + fixed(delta.f) + " cm "
        + bytes.mid(name.start, name.end - name.start) + " Do Q";
    const Exact expected = m * exact(change);
    editor.replace(first, last, replacement);
    const mupdf::Obj old = content::set_page_stream(page, editor.result());

    // One drawing was replaced by one drawing, so the same occurrence number finds it again.
    const std::optional<ImagePlacement> now = image_placement(page, xref, occurrence);
    bool confirmed = bool(now);
    if (now) {
        const Exact got = exact(now->transform);
        const double diffs[6] = {got.a - expected.a, got.b - expected.b, got.c - expected.c,
                                 got.d - expected.d, got.e - expected.e, got.f - expected.f};
        // Half a unit per matrix entry leaves room for the rounding to eight decimals and to
        // float.
        for (double diff : diffs)
            confirmed = confirmed && std::fabs(diff) <= 0.5;
    }
    if (!confirmed) {
        content::restore_page_stream(page, old);
        throw UserError(QStringLiteral("Görsel güvenli şekilde değiştirilemedi."));
    }
}

} // namespace operations
