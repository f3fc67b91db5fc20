/*
 * Adds new annotations to a PDF page and returns the object number of each. The functions turn the
 * caller's coordinates by the page's rotation matrix, then hand a small lambda to a shared
 * template that creates the annotation, lets the lambda set the geometry, applies the common style
 * and has the appearance drawn. Text boxes follow the same steps in a function of their own,
 * because they write several dictionary entries directly. Strings and arrays are prepared before
 * the guarded blocks, which receive only pointers into them.
 */
#include "mupdf/annotation_create.h"

#include "mupdf/annotations.h"
#include "mupdf/pages.h"
#include "mupdf/text_appearance.h"

#include <QByteArray>
#include <QStringList>

#include <cstring>

namespace mupdf {

namespace {

using Annot = Handle<pdf_annot, pdf_drop_annot>;

// Creates the annotation, runs `shape` on it inside the guarded block (raw pointers and plain
// values only), sets the style, then writes the appearance.
template <class Shape>
int create(fz_page* page, int type, const AnnotStyle& style, Shape&& shape)
{
    // MuPDF reports errors by a long jump that skips C++ destructors, so all conversions that
    // allocate happen before the guarded blocks. The byte arrays must stay alive to the end of the
    // function, since `au` and `co` point into them.
    pdf_page* p = require_pdf_page(page);
    const QByteArray author = style.author.toUtf8();
    const QByteArray contents = style.contents.toUtf8();
    const char* au = author.constData();
    const char* co = contents.constData();
    const bool has_author = !style.author.isEmpty();
    const bool has_contents = !style.contents.isEmpty();
    const bool has_color = style.color.has_value();
    const bool has_interior = style.interior.has_value();
    const bool has_width = style.width.has_value();
    // The zeros only fill the array when no colour is given; the flag keeps them from being
    // written, so an absent colour does not turn into black.
    const float color[3] = {has_color ? float(style.color->r) : 0.f, has_color ? float(style.color->g) : 0.f,
                            has_color ? float(style.color->b) : 0.f};
    const float interior[3] = {has_interior ? float(style.interior->r) : 0.f,
                               has_interior ? float(style.interior->g) : 0.f,
                               has_interior ? float(style.interior->b) : 0.f};
    const float width = has_width ? float(*style.width) : 0.f;
    const float opacity = float(style.opacity);
    pdf_annot* raw = nullptr;
    // Creation has a guarded block to itself, so that the handle owns the reference before any
    // later step can fail and releases it on every way out.
    guarded([&](fz_context* c) { raw = pdf_create_annot(c, p, static_cast<enum pdf_annot_type>(type)); });
    const Annot annot(raw);
    int xref = 0;
    guarded([&](fz_context* c) {
        shape(c, raw);
        if (has_color)
            pdf_set_annot_color(c, raw, 3, color);
        if (has_interior)
            pdf_set_annot_interior_color(c, raw, 3, interior);
        if (has_width)
            pdf_set_annot_border(c, raw, width);
        pdf_set_annot_opacity(c, raw, opacity);
        if (has_author)
            pdf_set_annot_author(c, raw, au);
        if (has_contents)
            pdf_set_annot_contents(c, raw, co);
        // The number is read while the handle still holds the annotation; it is what remains for
        // the caller once the handle is gone.
        xref = pdf_to_num(c, pdf_annot_obj(c, raw));
    });
    // Comes last because the appearance is drawn from the properties set above.
    refresh_appearance(raw);
    return xref;
}

fz_rect rect_to_view(fz_page* page, const QRectF& r)
{
    // MuPDF wants corners, not a size: a rectangle at (10, 20) of 30 by 40 becomes 10, 20, 40, 60
    // before it is turned. The result is again an upright rectangle with ordered corners.
    return fz_transform_rect(fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom())),
                             rotation_matrix(page));
}

std::vector<fz_point> to_view(fz_page* page, const std::vector<QPointF>& points)
{
    const fz_matrix m = rotation_matrix(page);
    std::vector<fz_point> out;
    out.reserve(points.size());
    for (QPointF pt : points)
        out.push_back(fz_transform_point(fz_make_point(float(pt.x()), float(pt.y())), m));
    return out;
}

} // namespace

int add_text_markup(fz_page* page, int type, const std::vector<QRectF>& lines, const AnnotStyle& style)
{
    // The corners are turned one by one, so that on a rotated page the quadrilateral's first
    // edge still runs along the text, as readers expect of markup.
    const fz_matrix m = rotation_matrix(page);
    std::vector<fz_quad> quads;
    quads.reserve(lines.size());
    for (const QRectF& r : lines)
        quads.push_back(fz_transform_quad(
            fz_quad_from_rect(fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom()))), m));
    // `create` runs the lambda before it returns, so a bare pointer into the local vector is
    // enough. All lines go into one annotation, one quadrilateral each.
    const fz_quad* q = quads.data();
    const int n = int(quads.size());
    return create(page, type, style, [&](fz_context* c, pdf_annot* a) { pdf_set_annot_quad_points(c, a, n, q); });
}

int add_ink(fz_page* page, const std::vector<QPointF>& stroke, const AnnotStyle& style)
{
    std::vector<fz_point> points = to_view(page, stroke);
    fz_point* pts = points.data();
    const int n = int(points.size());
    // The call appends one stroke to the annotation's list; as the annotation is new, it ends up
    // with just this one.
    return create(page, PDF_ANNOT_INK, style, [&](fz_context* c, pdf_annot* a) { pdf_add_annot_ink_list(c, a, n, pts); });
}

int add_polygon(fz_page* page, const std::vector<QPointF>& vertices, const AnnotStyle& style)
{
    std::vector<fz_point> points = to_view(page, vertices);
    fz_point* pts = points.data();
    const int n = int(points.size());
    // A polygon annotation is closed by definition, so the first vertex need not be repeated at
    // the end.
    return create(page, PDF_ANNOT_POLYGON, style,
                  [&](fz_context* c, pdf_annot* a) { pdf_set_annot_vertices(c, a, n, pts); });
}

int add_line(fz_page* page, QPointF a, QPointF b, int start_ending, int end_ending, const AnnotStyle& style)
{
    // The order of the points is kept, so `start_ending` belongs to `a` and `end_ending` to `b`.
    // Both are cast unchecked and must be values of `pdf_line_ending`.
    const std::vector<fz_point> ends = to_view(page, {a, b});
    const fz_point p0 = ends[0];
    const fz_point p1 = ends[1];
    return create(page, PDF_ANNOT_LINE, style, [&](fz_context* c, pdf_annot* annot) {
        pdf_set_annot_line(c, annot, p0, p1);
        pdf_set_annot_line_ending_styles(c, annot, static_cast<enum pdf_line_ending>(start_ending),
                                         static_cast<enum pdf_line_ending>(end_ending));
    });
}

int add_note(fz_page* page, QPointF pt, const AnnotStyle& style)
{
    const fz_point at = to_view(page, {pt})[0];
    // The icon stands upright on the displayed page, whatever the page's rotation.
    const fz_rect rect = fz_make_rect(at.x, at.y, at.x + 20, at.y + 20);
    return create(page, PDF_ANNOT_TEXT, style, [&](fz_context* c, pdf_annot* a) {
        pdf_set_annot_rect(c, a, rect);
        pdf_set_annot_icon_name(c, a, "Note");
    });
}

int add_shape(fz_page* page, int type, const QRectF& rect, const AnnotStyle& style)
{
    const fz_rect r = rect_to_view(page, rect);
    return create(page, type, style, [&](fz_context* c, pdf_annot* a) { pdf_set_annot_rect(c, a, r); });
}

QString rich_text_body(const QString& text)
{
    // Carriage returns go first, so "\r\n" counts as one break. Each line is escaped before
    // joining, or the break tags would be escaped too: "a<b\n\nc" becomes
    // "<p>a&lt;b<br/><br/>c</p>", and empty text gives "<p></p>".
    QStringList lines;
    for (const QString& line : QString(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n')))
        lines << line.toHtmlEscaped();
    return QStringLiteral("<p>") + lines.join(QStringLiteral("<br/>")) + QStringLiteral("</p>");
}

// `body` is inserted as it is, so it must already be well-formed, escaped markup such as
// `rich_text_body` returns.
QByteArray rich_text_xhtml(const QString& body)
{
    // A plain XHTML body: readers take the styles from the paragraphs and need no version
    // attribute on it.
    return "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\">" + body.toUtf8() + "</body>";
}

int add_text_box(fz_page* page, const QRectF& rect, const TextBoxStyle& style)
{
    pdf_page* p = require_pdf_page(page);
    const fz_rect r = rect_to_view(page, rect);
    auto num = [](double v) { return QByteArray::number(v, 'g', 6); };
    const Rgb& t = style.text_color;
    // Font size 12 in pure red gives "/Helv 12 Tf 1 0 0 rg". The numbers are formatted with a
    // decimal point whatever the user's locale, as PDF syntax requires.
    const QByteArray da = "/Helv " + num(style.font_size) + " Tf " + num(t.r) + ' ' + num(t.g) + ' ' + num(t.b) + " rg";
    const QByteArray rc = rich_text_xhtml(style.rich_text);
    const QByteArray ds = style.default_style.toUtf8();
    const QByteArray contents = style.contents.toUtf8();
    const QByteArray author = style.author.toUtf8();
    const QByteArray subject = style.subject.toUtf8();
    const char* da_s = da.constData();
    const char* rc_s = rc.constData();
    const char* ds_s = ds.constData();
    const char* co = contents.constData();
    const char* au = author.constData();
    const char* su = subject.constData();
    const bool has_subject = !subject.isEmpty();
    const bool has_background = style.background.has_value();
    const float background[3] = {has_background ? float(style.background->r) : 0.f,
                                 has_background ? float(style.background->g) : 0.f,
                                 has_background ? float(style.background->b) : 0.f};
    const float width = style.border ? float(style.width) : 0.f;
    const float opacity = float(style.opacity);
    // The remainder keeps the sign in C++, hence the second step: -90 becomes 270 and 450 becomes
    // 90. A full turn becomes 0, for which no entry is written below.
    const int rotate = ((style.rotate % 360) + 360) % 360;
    const int align = style.align;
    pdf_annot* raw = nullptr;
    guarded([&](fz_context* c) { raw = pdf_create_annot(c, p, PDF_ANNOT_FREE_TEXT); });
    const Annot annot(raw);
    int xref = 0;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, raw);
        pdf_set_annot_rect(c, raw, r);
        // MuPDF drops /RC when the contents change: the contents go first.
        pdf_set_annot_contents(c, raw, co);
        // The default appearance is a piece of content-stream syntax and is stored byte for byte;
        // the text-string calls below take UTF-8 and encode it for PDF.
        pdf_dict_put_string(c, obj, PDF_NAME(DA), da_s, strlen(da_s));
        pdf_dict_put_text_string(c, obj, PDF_NAME(RC), rc_s);
        pdf_dict_put_text_string(c, obj, PDF_NAME(DS), ds_s);
        pdf_set_annot_quadding(c, raw, align);
        // Without a background the colour entry is removed, so that no colour the annotation may
        // have been created with fills the box.
        if (has_background)
            pdf_set_annot_color(c, raw, 3, background);
        else
            pdf_dict_del(c, obj, PDF_NAME(C));
        pdf_set_annot_border(c, raw, width);
        pdf_set_annot_opacity(c, raw, opacity);
        if (rotate)
            pdf_dict_put_int(c, obj, PDF_NAME(Rotate), rotate);
        pdf_set_annot_author(c, raw, au);
        // The dictionary takes over the new string's reference, so nothing is left to release
        // here.
        if (has_subject)
            pdf_dict_puts_drop(c, obj, "Subj", pdf_new_text_string(c, su));
        xref = pdf_to_num(c, obj);
    });
    // The border has to be settled before the refresh, which draws the box from the finished
    // properties.
    set_text_box_border(raw, style.border);
    refresh_appearance(raw);
    return xref;
}

} // namespace mupdf
