#include "mupdf/annotations.h"

#include "mupdf/field_create.h"
#include "mupdf/forms.h"
#include "mupdf/pages.h"
#include "mupdf/annotation_create.h"
#include "mupdf/text_appearance.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <string>

namespace mupdf {

namespace {

QRectF to_qrect(const fz_rect& r, const fz_matrix& m)
{
    const fz_rect t = fz_transform_rect(r, m);
    return QRectF(QPointF(t.x0, t.y0), QPointF(t.x1, t.y1)).normalized();
}

fz_rect to_fz(const QRectF& r, const fz_matrix& m)
{
    return fz_transform_rect(fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom())), m);
}

// One annotation or widget of a loaded page with its identity (see the header). MuPDF's object
// is borrowed: valid while the page is held and unchanged.
struct Entry {
    pdf_annot* annot = nullptr;
    int xref = 0;
};

// Inside a guarded call: the identities of the page's annotations (or widgets) in MuPDF's
// order. MuPDF lists the dictionaries of /Annots in array order, links and pop-ups left out,
// widgets apart; an inline one has no object number, so its position names it.
void identities(fz_context* c, pdf_page* p, bool widgets, int* out, int count)
{
    pdf_obj* annots = pdf_dict_get(c, p->obj, PDF_NAME(Annots));
    const int n = pdf_array_len(c, annots);
    int k = 0;
    for (int i = 0; i < n && k < count; ++i) {
        pdf_obj* entry = pdf_array_get(c, annots, i);
        if (!pdf_is_dict(c, entry))
            continue;
        pdf_obj* subtype = pdf_dict_get(c, entry, PDF_NAME(Subtype));
        if (pdf_name_eq(c, subtype, PDF_NAME(Link)) || pdf_name_eq(c, subtype, PDF_NAME(Popup))
            || (pdf_name_eq(c, subtype, PDF_NAME(Widget)) != 0) != widgets)
            continue;
        const int num = pdf_to_num(c, entry);
        out[k++] = num > 0 ? num : -(i + 1);
    }
}

std::vector<Entry> entries(pdf_page* p, bool widgets)
{
    int count = 0;
    guarded([&](fz_context* c) {
        for (pdf_annot* a = widgets ? pdf_first_widget(c, p) : pdf_first_annot(c, p); a;
             a = widgets ? pdf_next_widget(c, a) : pdf_next_annot(c, a))
            ++count;
    });
    std::vector<Entry> list(static_cast<size_t>(count));
    std::vector<int> ids(static_cast<size_t>(count), 0);
    Entry* cells = list.data();
    int* id_cells = ids.data();
    guarded([&](fz_context* c) {
        int i = 0;
        for (pdf_annot* a = widgets ? pdf_first_widget(c, p) : pdf_first_annot(c, p); a && i < count;
             a = widgets ? pdf_next_widget(c, a) : pdf_next_annot(c, a))
            cells[i++] = Entry{a, pdf_to_num(c, pdf_annot_obj(c, a))};
        identities(c, p, widgets, id_cells, count);
    });
    // The positions count only when the walk agrees with MuPDF's own list on every annotation
    // that has an object number; otherwise the object numbers alone are trusted.
    bool agree = true;
    for (int i = 0; i < count; ++i)
        agree = agree && (cells[i].xref <= 0 || cells[i].xref == ids[size_t(i)]);
    if (agree) {
        for (int i = 0; i < count; ++i)
            cells[i].xref = ids[size_t(i)];
    }
    return list;
}

pdf_annot* find_raw(pdf_page* p, int xref, bool widgets)
{
    for (const Entry& e : entries(p, widgets)) {
        if (e.xref == xref)
            return e.annot;
    }
    return nullptr;
}

// An annotation first, then a widget: the callers' operations work on either.
pdf_annot* find_any(pdf_page* p, int xref)
{
    pdf_annot* a = find_raw(p, xref, false);
    return a ? a : find_raw(p, xref, true);
}

pdf_annot* require(pdf_annot* a, int xref)
{
    if (!a)
        throw Error(FZ_ERROR_GENERIC, "annotation " + std::to_string(xref) + " not on the page");
    return a;
}

bool is_widget(pdf_annot* a)
{
    int type = 0;
    guarded([&](fz_context* c) { type = pdf_annot_type(c, a); });
    return type == PDF_ANNOT_WIDGET;
}

QRectF bounds(pdf_annot* a, const fz_matrix& to_pdf)
{
    fz_rect r;
    guarded([&](fz_context* c) { r = pdf_bound_annot(c, a); });
    return to_qrect(r, to_pdf);
}

AnnotInfo read_annot(const Entry& e, const fz_matrix& to_pdf)
{
    AnnotInfo info;
    info.xref = e.xref;
    const char* subtype = nullptr;
    fz_rect r;
    guarded([&](fz_context* c) {
        info.type = pdf_annot_type(c, e.annot);
        subtype = pdf_string_from_annot_type(c, pdf_annot_type(c, e.annot));
        r = pdf_bound_annot(c, e.annot);
    });
    info.subtype = QString::fromUtf8(subtype);
    info.rect = to_qrect(r, to_pdf);
    return info;
}

WidgetInfo read_widget(const Entry& e, const fz_matrix& to_pdf)
{
    pdf_annot* w = e.annot;
    WidgetInfo info;
    info.xref = e.xref;
    char* name = nullptr;
    const char* tooltip = nullptr;
    const char* value = nullptr;
    const char* on_state = nullptr;
    int choices = 0;
    int type = PDF_WIDGET_TYPE_UNKNOWN;
    int flags = 0;
    fz_rect r;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, w);
        type = pdf_widget_type(c, w);
        flags = pdf_field_flags(c, obj);
        r = pdf_bound_widget(c, w);
        tooltip = pdf_to_text_string(c, pdf_dict_get_inheritable(c, obj, PDF_NAME(TU)));
        value = pdf_field_value(c, obj);
        // Only buttons have states; for other fields MuPDF returns an unrelated name.
        if (type == PDF_WIDGET_TYPE_CHECKBOX || type == PDF_WIDGET_TYPE_RADIOBUTTON)
            on_state = pdf_to_name(c, pdf_button_field_on_state(c, obj));
        if (type == PDF_WIDGET_TYPE_COMBOBOX || type == PDF_WIDGET_TYPE_LISTBOX)
            choices = pdf_choice_widget_options(c, w, 1, nullptr);
        name = pdf_field_name(c, obj);
    });
    info.kind = field_kind(type);
    info.flags = flags;
    info.multiline = type == PDF_WIDGET_TYPE_TEXT && (flags & PDF_TX_FIELD_IS_MULTILINE);
    info.name = QString::fromUtf8(name);
    fz_free(ctx(), name);
    info.tooltip = QString::fromUtf8(tooltip);
    info.value = QString::fromUtf8(value);
    info.on_state = QString::fromUtf8(on_state);
    info.rect = to_qrect(r, to_pdf);
    if (choices > 0) {
        std::vector<const char*> options(size_t(choices), nullptr);
        const char** cells = options.data();
        guarded([&](fz_context* c) { pdf_choice_widget_options(c, w, 1, cells); });
        for (const char* option : options)
            info.choices << QString::fromUtf8(option);
    }
    return info;
}

// ---- properties as stored -------------------------------------------------------------------

struct RawColor {
    int n = 0;
    float v[4] = {0, 0, 0, 0};
};

double unit(float v)
{
    return std::clamp(static_cast<double>(v), 0.0, 1.0);
}

Color to_rgb(const RawColor& c)
{
    return stored_color(c.n, c.v);
}

// Types whose interior colour the properties editor sets.
bool takes_fill(int type)
{
    return type == PDF_ANNOT_SQUARE || type == PDF_ANNOT_CIRCLE || type == PDF_ANNOT_POLYGON
           || type == PDF_ANNOT_LINE || type == PDF_ANNOT_FREE_TEXT;
}

// What a raw set of components looks like to MuPDF's setters: n = 0 removes the entry.
struct Components {
    int n = 0;
    float v[3] = {0, 0, 0};
};

Components components(const Color& color)
{
    Components out;
    if (color) {
        out.n = 3;
        out.v[0] = float(color->r);
        out.v[1] = float(color->g);
        out.v[2] = float(color->b);
    }
    return out;
}

} // namespace

// Grey shows as grey and CMYK as the colour it prints; RGB (or anything longer) by its first three.
Color stored_color(int n, const float* v)
{
    if (n == 1)
        return Rgb{unit(v[0]), unit(v[0]), unit(v[0])};
    if (n == 4) {
        const double k = 1 - unit(v[3]);
        return Rgb{(1 - unit(v[0])) * k, (1 - unit(v[1])) * k, (1 - unit(v[2])) * k};
    }
    if (n >= 3)
        return Rgb{unit(v[0]), unit(v[1]), unit(v[2])};
    return std::nullopt;
}

QString annot_type_name(int type)
{
    for (const AnnotTypeName& entry : ANNOT_NAMES) {
        if (entry.type == type)
            return QString::fromUtf8(entry.name);
    }
    const char* subtype = nullptr;
    guarded([&](fz_context* c) { subtype = pdf_string_from_annot_type(c, static_cast<enum pdf_annot_type>(type)); });
    return QString::fromUtf8(subtype);
}

std::vector<AnnotInfo> page_annots(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    const fz_matrix to_pdf = derotation_matrix(page);
    std::vector<AnnotInfo> out;
    for (const Entry& e : entries(p, false)) {
        AnnotInfo info = read_annot(e, to_pdf);
        // MuPDF keeps links and pop-ups off this list already; stay safe with other builds.
        if (info.type != PDF_ANNOT_LINK && info.type != PDF_ANNOT_POPUP && info.type != PDF_ANNOT_WIDGET)
            out.push_back(std::move(info));
    }
    return out;
}

std::vector<WidgetInfo> page_widgets(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    const fz_matrix to_pdf = derotation_matrix(page);
    std::vector<WidgetInfo> out;
    for (const Entry& e : entries(p, true))
        out.push_back(read_widget(e, to_pdf));
    return out;
}

std::vector<QPointF> annot_points(fz_page* page, int xref)
{
    pdf_annot* a = lookup_annot(page, xref);
    if (!a)
        return {};
    fz_point pts[64];
    int n = 0;
    guarded([&](fz_context* c) {
        switch (pdf_annot_type(c, a)) {
        case PDF_ANNOT_INK:
            for (int i = 0; i < pdf_annot_ink_list_stroke_count(c, a, 0) && n < 64; ++i)
                pts[n++] = pdf_annot_ink_list_stroke_vertex(c, a, 0, i);
            break;
        case PDF_ANNOT_POLYGON:
            for (int i = 0; i < pdf_annot_vertex_count(c, a) && n < 64; ++i)
                pts[n++] = pdf_annot_vertex(c, a, i);
            break;
        case PDF_ANNOT_LINE:
            pdf_annot_line(c, a, &pts[0], &pts[1]);
            n = 2;
            break;
        case PDF_ANNOT_TEXT: {
            const fz_rect r = pdf_annot_rect(c, a);
            pts[n++] = fz_make_point(r.x0, r.y0);
            break;
        }
        default:
            for (int i = 0; i < pdf_annot_quad_point_count(c, a) && n + 4 <= 64; ++i) {
                const fz_quad q = pdf_annot_quad_point(c, a, i);
                pts[n++] = q.ul;
                pts[n++] = q.ur;
                pts[n++] = q.ll;
                pts[n++] = q.lr;
            }
        }
    });
    const fz_matrix to_pdf = derotation_matrix(page);
    std::vector<QPointF> out;
    for (int i = 0; i < n; ++i) {
        const fz_point p = fz_transform_point(pts[i], to_pdf);
        out.emplace_back(p.x, p.y);
    }
    return out;
}

std::pair<int, int> line_endings(fz_page* page, int xref)
{
    enum pdf_line_ending start = PDF_ANNOT_LE_NONE, end = PDF_ANNOT_LE_NONE;
    pdf_annot* a = lookup_annot(page, xref);
    if (a)
        guarded([&](fz_context* c) { pdf_annot_line_ending_styles(c, a, &start, &end); });
    return {int(start), int(end)};
}

std::optional<AnnotInfo> find_annot(fz_page* page, int xref)
{
    for (AnnotInfo& info : page_annots(page)) {
        if (info.xref == xref)
            return std::move(info);
    }
    return std::nullopt;
}

std::optional<WidgetInfo> find_widget(fz_page* page, int xref)
{
    for (const Entry& e : entries(require_pdf_page(page), true)) {
        if (e.xref == xref)
            return read_widget(e, derotation_matrix(page));
    }
    return std::nullopt;
}

std::optional<int> hit_annot(fz_page* page, QPointF pt, double tolerance)
{
    std::optional<int> top;
    for (const AnnotInfo& info : page_annots(page)) {
        if (info.rect.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(pt))
            top = info.xref; // later ones are drawn over earlier ones
    }
    return top;
}

std::optional<int> hit_widget(fz_page* page, QPointF pt)
{
    const fz_matrix to_pdf = derotation_matrix(page);
    for (const Entry& e : entries(require_pdf_page(page), true)) {
        if (bounds(e.annot, to_pdf).contains(pt))
            return e.xref;
    }
    return std::nullopt;
}

namespace {

// A redaction mark over several lines is drawn from its quadrilaterals and its rectangle is made
// from them: they are taken along to `shown` (view coordinates), moved and scaled as the
// rectangle is. False, and nothing done, for an annotation without them.
bool move_quads(pdf_annot* a, const fz_rect& shown)
{
    int count = 0;
    fz_rect was{};
    guarded([&](fz_context* c) {
        if (pdf_annot_type(c, a) == PDF_ANNOT_REDACT && pdf_annot_has_quad_points(c, a)) {
            count = pdf_annot_quad_point_count(c, a);
            was = pdf_annot_rect(c, a);
        }
    });
    if (count <= 0 || was.x1 - was.x0 <= 0 || was.y1 - was.y0 <= 0)
        return false;
    std::vector<fz_quad> quads(static_cast<size_t>(count));
    fz_quad* q = quads.data();
    const float sx = (shown.x1 - shown.x0) / (was.x1 - was.x0);
    const float sy = (shown.y1 - shown.y0) / (was.y1 - was.y0);
    const fz_matrix m = fz_concat(fz_concat(fz_translate(-was.x0, -was.y0), fz_scale(sx, sy)),
                                  fz_translate(shown.x0, shown.y0));
    guarded([&](fz_context* c) {
        for (int i = 0; i < count; ++i)
            q[i] = fz_transform_quad(pdf_annot_quad_point(c, a, i), m);
        pdf_set_annot_quad_points(c, a, count, q);
        pdf_set_annot_rect(c, a, shown);
    });
    refresh_appearance(a);
    return true;
}

} // namespace

void place_annot(fz_page* page, int xref, const QRectF& rect)
{
    pdf_page* p = require_pdf_page(page);
    const fz_matrix to_view = rotation_matrix(page);
    const fz_matrix to_pdf = derotation_matrix(page);
    pdf_annot* a = require(find_any(p, xref), xref);
    auto set = [&](const QRectF& r) {
        const fz_rect shown = to_fz(r, to_view);
        guarded([&](fz_context* c) { pdf_set_annot_rect(c, a, shown); });
        refresh_appearance(a);
    };
    if (move_quads(a, to_fz(rect, to_view)))
        return;
    set(rect);
    if (is_widget(a))
        return;
    // The appearance writer may have grown or shifted the rectangle: ask for as much more on
    // the other side, once, when the deviation is small enough to be the writer's doing.
    const QRectF got = bounds(a, to_pdf);
    const QRectF fix(QPointF(2 * rect.left() - got.left(), 2 * rect.top() - got.top()),
                     QPointF(2 * rect.right() - got.right(), 2 * rect.bottom() - got.bottom()));
    const double deviation = std::max(std::abs(got.left() - rect.left()), std::abs(got.bottom() - rect.bottom()));
    if (got != rect && !fix.isEmpty() && deviation < 10)
        set(fix);
}

void delete_annot(fz_page* page, int xref)
{
    pdf_page* p = require_pdf_page(page);
    if (pdf_annot* a = find_any(p, xref))
        guarded([&](fz_context* c) { pdf_delete_annot(c, p, a); });
}

void set_widget_value(fz_page* page, int xref, const QString& value)
{
    pdf_page* p = require_pdf_page(page);
    pdf_annot* w = require(find_raw(p, xref, true), xref);
    int type = PDF_WIDGET_TYPE_UNKNOWN;
    guarded([&](fz_context* c) { type = pdf_widget_type(c, w); });
    if (type == PDF_WIDGET_TYPE_CHECKBOX || type == PDF_WIDGET_TYPE_RADIOBUTTON) {
        // MuPDF would write the state as a string, which other readers take for "no state".
        set_button_state(w, value);
        // The other buttons of a radio group changed too.
        guarded([&](fz_context* c) { pdf_update_page(c, p); });
    } else {
        const QByteArray utf8 = value.toUtf8();
        const char* v = utf8.constData();
        guarded([&](fz_context* c) {
            if (type == PDF_WIDGET_TYPE_TEXT)
                pdf_set_text_field_value(c, w, v);
            else if (type == PDF_WIDGET_TYPE_COMBOBOX || type == PDF_WIDGET_TYPE_LISTBOX)
                pdf_set_choice_field_value(c, w, v);
            else
                pdf_set_field_value(c, p->doc, pdf_annot_obj(c, w), v, 1);
        });
    }
    refresh_appearance(w);
    finish_form_change(p->doc);
}

AnnotProperties annot_properties(pdf_annot* annot)
{
    int type = PDF_ANNOT_UNKNOWN;
    const char* subtype = nullptr;
    const char* author = nullptr;
    const char* contents = nullptr;
    const char* modified = nullptr;
    RawColor stroke;
    RawColor fill;
    int has_width = 0;
    float width = 0;
    int has_opacity = 0;
    float opacity = 0;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, annot);
        type = pdf_annot_type(c, annot);
        subtype = pdf_to_name(c, pdf_dict_get(c, obj, PDF_NAME(Subtype)));
        // Text strings are decoded once and kept by the object, so the pointers stay valid.
        author = pdf_dict_get_text_string(c, obj, PDF_NAME(T));
        contents = pdf_dict_get_text_string(c, obj, PDF_NAME(Contents));
        modified = pdf_dict_get_text_string(c, obj, PDF_NAME(M));
        RawColor* colors[2] = {&stroke, &fill};
        pdf_obj* keys[2] = {PDF_NAME(C), PDF_NAME(IC)};
        for (int k = 0; k < 2; ++k) {
            pdf_obj* arr = pdf_dict_get(c, obj, keys[k]);
            const int n = pdf_array_len(c, arr);
            colors[k]->n = n;
            for (int i = 0; i < n && i < 4; ++i)
                colors[k]->v[i] = pdf_array_get_real(c, arr, i);
        }
        pdf_obj* w = pdf_dict_get(c, pdf_dict_get(c, obj, PDF_NAME(BS)), PDF_NAME(W));
        if (!pdf_is_number(c, w))
            w = pdf_array_get(c, pdf_dict_get(c, obj, PDF_NAME(Border)), 2);
        has_width = pdf_is_number(c, w);
        width = pdf_to_real(c, w);
        pdf_obj* ca = pdf_dict_get(c, obj, PDF_NAME(CA));
        has_opacity = pdf_is_number(c, ca);
        opacity = pdf_to_real(c, ca);
    });
    AnnotProperties s;
    s.type = type;
    s.subtype = QString::fromUtf8(subtype);
    s.type_name = type == PDF_ANNOT_UNKNOWN ? s.subtype : annot_type_name(type);
    s.author = QString::fromUtf8(author);
    s.contents = QString::fromUtf8(contents);
    s.modified = QString::fromUtf8(modified);
    s.stroke = to_rgb(stroke);
    s.fill = to_rgb(fill);
    if (type == PDF_ANNOT_FREE_TEXT) {
        // A text box's /C is its background; its border colour lives in the DA.
        s.fill = s.stroke;
        s.stroke = text_box_border(annot);
    }
    if (has_width)
        s.width = width;
    if (has_opacity)
        s.opacity = opacity;
    return s;
}

std::optional<AnnotProperties> annot_properties(fz_page* page, int xref)
{
    pdf_annot* annot = lookup_annot(page, xref);
    if (!annot)
        return std::nullopt;
    return annot_properties(annot);
}

void apply_annot_properties(fz_page* page, int xref, const AnnotValues& values)
{
    pdf_annot* a = require(find_raw(require_pdf_page(page), xref, false), xref);
    const QByteArray author = values.author.toUtf8();
    const QByteArray content = values.content.toUtf8();
    const char* au = author.constData();
    const char* co = content.constData();
    const bool colours = values.stroke || values.fill;
    const Components stroke = components(values.stroke);
    const Components fill = components(values.fill);
    const float width = float(values.width);
    const float opacity = float(values.opacity);
    bool free_text = false;
    // MuPDF drops a text box's rich text with any change of its contents; it is written again
    // from the new text (kept as it was when the text stays the same).
    const char* old_contents = nullptr;
    const char* old_rich = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, a);
        old_contents = pdf_dict_get_text_string(c, obj, PDF_NAME(Contents));
        old_rich = pdf_dict_get_text_string(c, obj, PDF_NAME(RC));
    });
    const QByteArray rich = !*old_rich ? QByteArray()
                            : values.content == QString::fromUtf8(old_contents)
                                ? QByteArray(old_rich)
                                : rich_text_xhtml(rich_text_body(values.content));
    const char* rc = rich.isEmpty() ? nullptr : rich.constData();
    guarded([&](fz_context* c) {
        pdf_set_annot_contents(c, a, co);
        if (rc)
            pdf_dict_put_text_string(c, pdf_annot_obj(c, a), PDF_NAME(RC), rc);
        pdf_set_annot_author(c, a, au);
        const int type = pdf_annot_type(c, a);
        if (type == PDF_ANNOT_FREE_TEXT) {
            // The background is /C (text_appearance.h); the border colour follows below.
            if (colours && fill.n)
                pdf_set_annot_color(c, a, fill.n, fill.v);
            else if (colours)
                pdf_dict_del(c, pdf_annot_obj(c, a), PDF_NAME(C));
            pdf_dirty_annot(c, a);
        } else {
            if (colours && stroke.n)
                pdf_set_annot_color(c, a, stroke.n, stroke.v);
            if (colours && takes_fill(type))
                pdf_set_annot_interior_color(c, a, fill.n, fill.v);
        }
        pdf_set_annot_border(c, a, width);
        pdf_set_annot_opacity(c, a, opacity);
        free_text = type == PDF_ANNOT_FREE_TEXT;
    });
    if (free_text && values.stroke)
        set_text_box_border(a, values.stroke);
    refresh_appearance(a);
}

pdf_annot* lookup_annot(fz_page* page, int xref)
{
    return find_any(require_pdf_page(page), xref);
}

void refresh_appearance(pdf_annot* annot)
{
    int redrawn = 0;
    int check_box = 0;
    guarded([&](fz_context* c) {
        redrawn = pdf_update_annot(c, annot);
        check_box = pdf_annot_type(c, annot) == PDF_ANNOT_WIDGET && pdf_widget_type(c, annot) == PDF_WIDGET_TYPE_CHECKBOX;
    });
    // A check box MuPDF drew shows its tick in a font it does not embed. It may have drawn it
    // before this call (updating the whole page after a radio group or a button changed), so
    // the look itself is asked, not only the answer of this update.
    if (check_box && (redrawn || tick_needs_system_font(annot))) {
        write_check_box_appearance(annot);
        return;
    }
    // MuPDF's appearance is kept where it serves; only what it would garble is drawn again.
    if (const std::optional<QString> text = own_appearance_text(annot))
        write_unicode_appearance(annot, *text);
}

} // namespace mupdf
