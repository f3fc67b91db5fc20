/*
 * Lists a page's images by running its content through a MuPDF processor that tracks the matrix,
 * and changes one drawing by splicing text into the content. A drawing is known by its object
 * number and its count among the drawings of that object, and each lookup runs the content anew.
 * transform_image takes the current matrix from such a lookup, finds the drawing in the text with
 * a regular expression, stores the new content and lists the page again to check the outcome. If
 * the check fails, the former Contents entry goes back.
 */
#include "operations/image_transform.h"

#include "errors.h"
#include "mupdf/handles.h"
#include "mupdf/image_insert.h"
#include "mupdf/page_content.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace operations {

namespace {

constexpr int MAX_DEPTH = 64; // saved graphics states kept; deeper ones are not images' business
constexpr int MAX_FORMS = 32; // forms inside forms

// The content stream's image space starts at the bottom-left corner, MuPDF's placements at the
// top-left one: this turns the unit square upside down.
const fz_matrix FLIP = {1, 0, 0, -1, 0, 1};

// Follows q/Q/cm through the page content and the forms it draws and notes every image drawing
// with its matrix. Lives inside MuPDF's error handling, so it holds only plain values; the
// found drawings go into an array grown with MuPDF's allocator.
struct Lister {
    // Must stay the first member: MuPDF hands the callbacks a pdf_processor*, and lister_of casts
    // that address back to the Lister.
    pdf_processor super;
    pdf_document* doc;
    fz_matrix ctm; // content space → PDF coordinates
    fz_matrix saved[MAX_DEPTH];
    int depth;
    // Resources of the page and of the forms being run, innermost at rdb_top - 1. The page takes
    // the first slot, hence one more than MAX_FORMS.
    pdf_obj* rdb[MAX_FORMS + 1];
    int rdb_top;
    // Runs parallel to matrices: entry i of both describes one drawing.
    int* xrefs;
    fz_matrix* matrices;
    int count;
    int capacity;
};

Lister* lister_of(pdf_processor* proc)
{
    return reinterpret_cast<Lister*>(proc);
}

// Appends one drawing, doubling both arrays when they are full: 16 entries, then 32, then 64. Each
// grown pointer is stored at once and capacity is raised last, so if the second fz_realloc throws,
// both pointers can still be freed by image_placements.
void note(fz_context* c, Lister* s, int xref)
{
    if (s->count == s->capacity) {
        const int capacity = s->capacity ? s->capacity * 2 : 16;
        s->xrefs = static_cast<int*>(fz_realloc(c, s->xrefs, sizeof(int) * size_t(capacity)));
        s->matrices = static_cast<fz_matrix*>(fz_realloc(c, s->matrices, sizeof(fz_matrix) * size_t(capacity)));
        s->capacity = capacity;
    }
    s->xrefs[s->count] = xref;
    // With ctm (200, 0, 0, -100, 50, 740), a 200 by 100 picture on a y-down page, this gives (200,
    // 0, 0, 100, 50, 640): the top-left corner at (50, 640).
    s->matrices[s->count] = fz_concat(FLIP, s->ctm);
    ++s->count;
}

void list_q(fz_context*, pdf_processor* proc)
{
    Lister* s = lister_of(proc);
    // Past the limit the matrix is not stored, but depth still counts, so that each Q keeps
    // pairing with its own q.
    if (s->depth < MAX_DEPTH)
        s->saved[s->depth] = s->ctm;
    ++s->depth;
}

void list_Q(fz_context*, pdf_processor* proc)
{
    Lister* s = lister_of(proc);
    if (s->depth > 0)
        --s->depth;
    // From depth 65, Q leads to 64, where nothing was stored, and leaves ctm alone; the next Q
    // leads to 63 and restores saved[63].
    if (s->depth < MAX_DEPTH)
        s->ctm = s->saved[s->depth];
}

void list_cm(fz_context*, pdf_processor* proc, float a, float b, float c, float d, float e, float f)
{
    Lister* s = lister_of(proc);
    // The operands act before the matrix already in force, so they come first in the product.
    s->ctm = fz_concat(fz_make_matrix(a, b, c, d, e, f), s->ctm);
}

void list_image(fz_context* c, pdf_processor* proc, const char* name, fz_image*)
{
    Lister* s = lister_of(proc);
    // A name has meaning within the resources in force, so the innermost dictionary is asked. An
    // image without an object number of its own is noted as 0, like an inline one.
    pdf_obj* xobjects = pdf_dict_get(c, s->rdb[s->rdb_top - 1], PDF_NAME(XObject));
    pdf_obj* ref = pdf_dict_gets(c, xobjects, name);
    note(c, s, pdf_is_indirect(c, ref) ? pdf_to_num(c, ref) : 0);
}

void list_inline_image(fz_context* c, pdf_processor* proc, fz_image*, const char*)
{
    note(c, lister_of(proc), 0);
}

// Runs the form's content through the same processor, so its images join the list at the point
// where the form is drawn. Matrix, depth and resource stack are put back even on failure: an
// unbalanced q or cm in the form must not move what is drawn after it.
void list_form(fz_context* c, pdf_processor* proc, const char*, pdf_obj* form, pdf_obj*)
{
    Lister* s = lister_of(proc);
    // rdb_top is 1 for the page alone, so 32 nested forms fill rdb[1] to rdb[32] and a deeper one
    // is skipped. This also ends a form that draws itself.
    if (!pdf_is_stream(c, form) || s->rdb_top > MAX_FORMS)
        return;
    pdf_obj* res = pdf_xobject_resources(c, form);
    // A form without resources of its own uses those of the content that draws it.
    s->rdb[s->rdb_top] = res ? res : s->rdb[s->rdb_top - 1];
    ++s->rdb_top;
    const fz_matrix ctm = s->ctm;
    const int depth = s->depth;
    s->ctm = fz_concat(pdf_xobject_matrix(c, form), ctm);
    fz_try(c) pdf_process_contents(c, &s->super, s->doc, s->rdb[s->rdb_top - 1], form, nullptr);
    fz_always(c)
    {
        --s->rdb_top;
        s->ctm = ctm;
        s->depth = depth;
    }
    fz_catch(c) fz_rethrow(c);
}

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

// Inverts the linear part, then carries the negated offset through it. The determinant must not be
// zero, which transform_image checks beforehand. (200, 0, 0, 100, 50, 640) becomes (0.005, 0, 0,
// 0.01, -0.25, -6.4).
Exact inverse(const Exact& m)
{
    const double det = m.a * m.d - m.b * m.c;
    const Exact linear{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
    return {linear.a, linear.b, linear.c, linear.d, -(m.e * linear.a + m.f * linear.c), -(m.e * linear.b + m.f * linear.d)};
}

// Exact comparison works because both sides come from the same float arithmetic over the same
// content; after a rewrite an old placement may no longer match.
bool same(const fz_matrix& a, const fz_matrix& b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

// Plain decimal notation, because PDF numbers have no exponent form.
QByteArray fixed(double v)
{
    return QByteArray::number(v, 'f', 8);
}

// The names under which the page's own resources refer to image object `xref`.
QStringList direct_names(fz_page* page, int xref)
{
    pdf_page* p = mupdf::require_pdf_page(page);
    QStringList names;
    int n = 0;
    mupdf::guarded([&](fz_context* c) {
        // A page may take its Resources from a parent in the page tree.
        pdf_obj* res = pdf_dict_get_inheritable(c, p->obj, PDF_NAME(Resources));
        n = pdf_dict_len(c, pdf_dict_get(c, res, PDF_NAME(XObject)));
    });
    for (int i = 0; i < n; ++i) {
        const char* key = nullptr;
        int num = 0;
        mupdf::guarded([&](fz_context* c) {
            pdf_obj* xobjects = pdf_dict_get(c, pdf_dict_get_inheritable(c, p->obj, PDF_NAME(Resources)), PDF_NAME(XObject));
            pdf_obj* val = pdf_dict_get_val(c, xobjects, i);
            key = pdf_to_name(c, pdf_dict_get_key(c, xobjects, i));
            num = pdf_is_indirect(c, val) ? pdf_to_num(c, val) : 0;
        });
        if (num == xref && key && *key)
            names << QString::fromLatin1(key);
    }
    names.sort();
    return names;
}

// All content streams of the page, in order, joined by one newline.
QByteArray joined_content(pdf_page* p)
{
    QByteArray joined;
    int n = 0;
    mupdf::guarded([&](fz_context* c) {
        pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
        n = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1;
    });
    for (int i = 0; i < n; ++i) {
        fz_buffer* raw = nullptr;
        mupdf::guarded([&](fz_context* c) {
            pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
            pdf_obj* stream = pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents;
            if (pdf_is_stream(c, stream))
                raw = pdf_load_stream(c, stream);
        });
        const mupdf::Buffer buf(raw);
        // Keeps the last token of one stream from running into the first of the next.
        if (i > 0)
            joined += '\n';
        if (buf) {
            unsigned char* data = nullptr;
            const size_t size = fz_buffer_storage(mupdf::ctx(), buf.get(), &data);
            joined.append(reinterpret_cast<const char*>(data), qsizetype(size));
        }
    }
    return joined;
}

} // namespace

std::vector<ImagePlacement> image_placements(fz_page* page)
{
    pdf_page* p = mupdf::require_pdf_page(page);
    const fz_matrix base = fz_invert_matrix(mupdf::pdf_to_user(page));
    int* xrefs = nullptr;
    fz_matrix* matrices = nullptr;
    int count = 0;
    auto release = [&] {
        fz_free(mupdf::ctx(), xrefs);
        fz_free(mupdf::ctx(), matrices);
    };
    try {
        mupdf::guarded([&](fz_context* c) {
            // The processor's memory comes zeroed, so depth, count, capacity and both array
            // pointers need no setting below.
            Lister* s = static_cast<Lister*>(pdf_new_processor(c, sizeof(Lister)));
            fz_try(c)
            {
                s->super.op_q = list_q;
                s->super.op_Q = list_Q;
                s->super.op_cm = list_cm;
                s->super.op_Do_image = list_image;
                s->super.op_BI = list_inline_image;
                s->super.op_Do_form = list_form;
                s->doc = p->doc;
                s->ctm = base;
                s->rdb[0] = pdf_dict_get_inheritable(c, p->obj, PDF_NAME(Resources));
                s->rdb_top = 1;
                pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
                if (contents)
                    pdf_process_contents(c, &s->super, p->doc, s->rdb[0], contents, nullptr);
                pdf_close_processor(c, &s->super);
            }
            fz_always(c)
            {
                // Taken out on success and on failure alike, since dropping the processor frees
                // the struct that holds these pointers. The arrays then belong to this function,
                // which releases them on both paths.
                xrefs = s->xrefs;
                matrices = s->matrices;
                count = s->count;
                pdf_drop_processor(c, &s->super);
            }
            fz_catch(c) fz_rethrow(c);
        });
    } catch (...) {
        release();
        throw;
    }
    std::vector<ImagePlacement> found;
    found.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // An upright box: for a turned image it is larger than the picture itself.
        const fz_rect r = fz_transform_rect(fz_unit_rect, matrices[i]);
        found.push_back({xrefs[i], QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)), matrices[i]});
    }
    release();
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
    return fz_make_matrix(1, 0, 0, 1, float(dx), float(dy));
}

// Moves `point` to the origin, applies `linear` there and moves it back.
fz_matrix _about(QPointF point, fz_matrix linear)
{
    return fz_concat(fz_concat(translation(-point.x(), -point.y()), linear), translation(point.x(), point.y()));
}

fz_matrix rotation_about(QPointF point, double degrees)
{
    const double t = degrees * M_PI / 180.0;
    const float cs = float(std::cos(t));
    const float sn = float(std::sin(t));
    // At 90 degrees this is (0, 1, -1, 0): the x axis turns onto the y axis, which points down.
    return _about(point, fz_make_matrix(cs, sn, -sn, cs, 0, 0));
}

fz_matrix scale_about(QPointF point, double factor)
{
    return _about(point, fz_make_matrix(float(factor), 0, 0, float(factor), 0, 0));
}

void transform_image(fz_page* page, int xref, int occurrence, fz_matrix change)
{
    pdf_page* p = mupdf::require_pdf_page(page);
    const std::optional<ImagePlacement> target = xref ? image_placement(page, xref, occurrence) : std::nullopt;
    // An image known only to a form's resources has no name here and is refused, as the page's own
    // text holds no drawing of it.
    const QStringList names = xref ? direct_names(page, xref) : QStringList();
    if (!xref || !target || names.isEmpty())
        throw UserError(QStringLiteral("Bu görsel sayfanın içinde gömülü olduğu için değiştirilemiyor."));
    const Exact m = exact(target->transform);
    // An image squeezed to a line or a point has no inverse, and the division in inverse() would
    // fail.
    if (std::fabs(m.a * m.d - m.b * m.c) < 1e-9)
        throw UserError(QStringLiteral("Görsel konumu okunamadı."));
    const Exact flip = exact(FLIP);
    // The matrix to insert directly before the drawing, in image space. Content matrix and base
    // together equal flip * m, whose inverse is inverse(m) * flip, as the flip undoes itself.
    // Moving a 200 wide upright image right by 20 gives an x offset of 20 / 200 = 0.1.
    Exact delta = flip * m * exact(change) * inverse(m) * flip;

    const QByteArray content = joined_content(p);
    QStringList escaped;
    for (const QString& name : names)
        escaped << QRegularExpression::escape(name);
    // Names are escaped because they may hold characters with a meaning in expressions. One name
    // may begin another: for /Im10, the choice Im1 fails at the following space and Im10 is tried.
    const QString alternatives = QStringLiteral("(") + escaped.join(QLatin1Char('|')) + QStringLiteral(")");
    const QString num = QStringLiteral("(-?[\\d.]+)");
    // Two spellings match: a drawing wrapped in its own q, cm and Q, with the numbers in groups 1
    // to 6 and the name in 7, or a bare Do with the name in 8. The replacement below uses the
    // first spelling, so a later change finds the wrapper and updates it instead of nesting
    // another.
    const QRegularExpression drawing(QStringLiteral("q ") + num + ' ' + num + ' ' + num + ' ' + num + ' ' + num
                                     + ' ' + num + QStringLiteral(" cm /") + alternatives + QStringLiteral(" Do Q|/")
                                     + alternatives + QStringLiteral("\\s+Do\\b"));
    // Latin-1 maps every byte to one character and back, so offsets carry over to the bytes.
    const QString text = QString::fromLatin1(content);
    QRegularExpressionMatchIterator it = drawing.globalMatch(text);
    QRegularExpressionMatch match;
    for (int i = 0; i <= occurrence; ++i) {
        if (!it.hasNext())
            throw UserError(QStringLiteral("Görsel sayfa içeriğinde bulunamadı."));
        match = it.next();
    }
    QString name;
    if (match.capturedLength(7) > 0) {
        double v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = match.captured(i + 1).toDouble();
        // The wrapper's matrix is already part of m, so it is multiplied in and replaced. An
        // offset of 0.1 before (200, 0, 0, 100, 50, 60) gives 0.1 * 200 + 50 = 70.
        delta = delta * Exact{v[0], v[1], v[2], v[3], v[4], v[5]};
        name = match.captured(7);
    } else {
        name = match.captured(8);
    }
    // The q and Q confine the inserted matrix to this drawing.
    const QByteArray replacement = "q " + fixed(delta.a) + ' ' + fixed(delta.b) + ' ' + fixed(delta.c) + ' '
        + fixed(delta.d) + ' ' + fixed(delta.e) + ' ' + fixed(delta.f) + " cm /" + name.toLatin1() + " Do Q";
    const Exact expected = m * exact(change);
    const QByteArray rewritten = content.left(match.capturedStart()) + replacement + content.mid(match.capturedEnd());

    pdf_obj* old_raw = nullptr;
    // Keeps a reference to the old entry, which may be null, so that it outlives its replacement
    // and can be put back.
    mupdf::guarded([&](fz_context* c) { old_raw = pdf_keep_obj(c, pdf_dict_get(c, p->obj, PDF_NAME(Contents))); });
    const mupdf::Obj old(old_raw);
    const char* data = rewritten.constData();
    const size_t size = size_t(rewritten.size());
    mupdf::guarded([&](fz_context* c) {
        // Shares the bytes of `rewritten` without copying them; the buffer is dropped before that
        // array goes away.
        fz_buffer* plain = fz_new_buffer_from_shared_data(c, reinterpret_cast<const unsigned char*>(data), size);
        fz_buffer* buf = nullptr;
        fz_try(c) buf = mupdf::new_deflated_buffer(c, plain);
        fz_always(c) fz_drop_buffer(c, plain);
        fz_catch(c) fz_rethrow(c);
        pdf_obj* dict = nullptr;
        pdf_obj* ref = nullptr;
        fz_var(dict);
        fz_var(ref);
        fz_try(c)
        {
            dict = pdf_new_dict(c, p->doc, 1);
            pdf_dict_put(c, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
            // The last argument says that the data is already compressed, matching the Filter
            // entry.
            ref = pdf_add_stream(c, p->doc, buf, dict, 1);
            // The page is pointed at a new stream and the old ones stay untouched, as other pages
            // may share them.
            pdf_dict_put(c, p->obj, PDF_NAME(Contents), ref);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, ref);
            pdf_drop_obj(c, dict);
            fz_drop_buffer(c, buf);
        }
        fz_catch(c) fz_rethrow(c);
    });

    // The text search and the processor count drawings separately, so the result is listed again
    // and its six matrix entries are compared with the expected ones, each within 0.5.
    const std::optional<ImagePlacement> now = image_placement(page, xref, occurrence);
    bool confirmed = bool(now);
    if (now) {
        const Exact got = exact(now->transform);
        const double diffs[6] = {got.a - expected.a, got.b - expected.b, got.c - expected.c,
                                 got.d - expected.d, got.e - expected.e, got.f - expected.f};
        for (double diff : diffs)
            confirmed = confirmed && std::fabs(diff) <= 0.5;
    }
    if (!confirmed) {
        pdf_obj* restore = old.get();
        mupdf::guarded([&](fz_context* c) {
            if (restore)
                pdf_dict_put(c, p->obj, PDF_NAME(Contents), restore);
            else
                pdf_dict_del(c, p->obj, PDF_NAME(Contents));
        });
        throw UserError(QStringLiteral("Görsel güvenli şekilde değiştirilemedi."));
    }
}

} // namespace operations
