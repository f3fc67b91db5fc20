#include "mupdf/forms.h"

#include "mupdf/annotations.h"
#include "mupdf/field_create.h"
#include "mupdf/page_tree.h"
#include "mupdf/pages.h"
#include "mupdf/text_appearance.h"

#include <QByteArray>

#include <cstring>
#include <optional>
#include <vector>

namespace mupdf {

FieldKind field_kind(int widget_type)
{
    switch (widget_type) {
    case PDF_WIDGET_TYPE_TEXT: return FieldKind::TEXT;
    case PDF_WIDGET_TYPE_CHECKBOX: return FieldKind::CHECK_BOX;
    case PDF_WIDGET_TYPE_RADIOBUTTON: return FieldKind::RADIO_BUTTON;
    case PDF_WIDGET_TYPE_COMBOBOX: return FieldKind::COMBO_BOX;
    case PDF_WIDGET_TYPE_LISTBOX: return FieldKind::LIST_BOX;
    case PDF_WIDGET_TYPE_BUTTON: return FieldKind::PUSH_BUTTON;
    case PDF_WIDGET_TYPE_SIGNATURE: return FieldKind::SIGNATURE;
    default: return FieldKind::UNKNOWN;
    }
}

namespace {

// Deeper field trees than this are broken files (or loops), not forms.
constexpr int MAX_DEPTH = 32;

// Inside a guarded call: the field a widget belongs to, the nearest of itself and its
// ancestors that has a name. A radio group's buttons are nameless kids of the named group.
pdf_obj* field_of(fz_context* c, pdf_obj* widget)
{
    pdf_obj* node = widget;
    for (int depth = 0; node && depth < MAX_DEPTH; ++depth, node = pdf_dict_get(c, node, PDF_NAME(Parent))) {
        if (pdf_dict_get(c, node, PDF_NAME(T)))
            return node;
    }
    return widget;
}

// Inside a guarded call: every widget under `node` shows `state` when it has a look for it,
// /Off otherwise. A widget without any looks yet takes the state; MuPDF draws them after.
void show_state(fz_context* c, pdf_obj* node, pdf_obj* state, int depth)
{
    pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
    if (pdf_is_array(c, kids)) {
        for (int i = 0, n = pdf_array_len(c, kids); i < n && depth < MAX_DEPTH; ++i) {
            pdf_obj* kid = pdf_array_get(c, kids, i);
            // A value of a nameless kid would hide the field's own from readers.
            if (!pdf_dict_get(c, kid, PDF_NAME(T)))
                pdf_dict_del(c, kid, PDF_NAME(V));
            show_state(c, kid, state, depth + 1);
        }
        return;
    }
    pdf_obj* looks = pdf_dict_get(c, pdf_dict_get(c, node, PDF_NAME(AP)), PDF_NAME(N));
    const int known = !pdf_is_dict(c, looks) || pdf_dict_get(c, looks, state) != nullptr;
    pdf_dict_put(c, node, PDF_NAME(AS), known ? state : PDF_NAME(Off));
}

// Inside a guarded call: whether the widget carries a normal appearance a reader can draw: a
// stream, or a dictionary of states that are all streams.
int has_appearance(fz_context* c, pdf_obj* widget)
{
    pdf_obj* n = pdf_dict_get(c, pdf_dict_get(c, widget, PDF_NAME(AP)), PDF_NAME(N));
    if (pdf_is_stream(c, n))
        return 1;
    const int states = pdf_is_dict(c, n) ? pdf_dict_len(c, n) : 0;
    for (int i = 0; i < states; ++i) {
        if (!pdf_is_stream(c, pdf_dict_get_val(c, n, i)))
            return 0;
    }
    return states > 0;
}

bool needs_appearances(pdf_document* doc)
{
    int flag = 0;
    guarded([&](fz_context* c) {
        flag = pdf_to_bool(c, pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm/NeedAppearances"));
    });
    return flag;
}

void set_needs_appearances(pdf_document* doc, bool on)
{
    guarded([&](fz_context* c) {
        pdf_obj* form = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm");
        if (!pdf_is_dict(c, form))
            return;
        if (on)
            pdf_dict_puts_drop(c, form, "NeedAppearances", PDF_TRUE);
        else
            pdf_dict_dels(c, form, "NeedAppearances");
    });
}

std::vector<pdf_annot*> widgets_of(pdf_page* p)
{
    int count = 0;
    guarded([&](fz_context* c) {
        for (pdf_annot* w = pdf_first_widget(c, p); w; w = pdf_next_widget(c, w))
            ++count;
    });
    std::vector<pdf_annot*> out(size_t(count), nullptr);
    pdf_annot** cells = out.data();
    guarded([&](fz_context* c) {
        int i = 0;
        for (pdf_annot* w = pdf_first_widget(c, p); w && i < count; w = pdf_next_widget(c, w))
            cells[i++] = w;
    });
    return out;
}

QString without_spaces(const QString& text)
{
    QString out;
    for (const QChar ch : text) {
        if (!ch.isSpace())
            out += ch;
    }
    return out;
}

// What a widget's appearance is checked against.
struct Shown {
    int type = PDF_WIDGET_TYPE_UNKNOWN;
    int has_appearance = 0;
    // The drawn text is compared with the value only where both should read alike: not when a
    // script formats the value ("1234.5" shown as "1.234,50"), nor for choices shown by their
    // display texts.
    int comparable = 0;
    // A button state written as a string, as older versions of this program did; kept by the
    // document.
    const char* string_state = nullptr;
    // A button has a look of its own for an on state, whatever else its appearance lacks.
    int on_look = 0;
};

Shown shown_of(pdf_annot* w)
{
    Shown s;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, w);
        s.type = pdf_widget_type(c, w);
        s.has_appearance = has_appearance(c, obj);
        pdf_obj* format = pdf_dict_get(c, pdf_dict_get_inheritable(c, obj, PDF_NAME(AA)), PDF_NAME(F));
        pdf_obj* options = pdf_dict_get_inheritable(c, obj, PDF_NAME(Opt));
        const int pairs = pdf_is_array(c, pdf_array_get(c, options, 0));
        s.comparable = !format && !pairs;
        pdf_obj* states = pdf_dict_get(c, pdf_dict_get(c, obj, PDF_NAME(AP)), PDF_NAME(N));
        for (int i = 0, n = pdf_is_dict(c, states) ? pdf_dict_len(c, states) : 0; i < n && !s.on_look; ++i)
            s.on_look = !pdf_name_eq(c, pdf_dict_get_key(c, states, i), PDF_NAME(Off))
                        && pdf_is_stream(c, pdf_dict_get_val(c, states, i));
        pdf_obj* value = pdf_dict_get(c, field_of(c, obj), PDF_NAME(V));
        if ((s.type == PDF_WIDGET_TYPE_CHECKBOX || s.type == PDF_WIDGET_TYPE_RADIOBUTTON) && pdf_is_string(c, value)) {
            // Only a state this button knows: a guess would turn buttons off that show on.
            const char* state = pdf_to_text_string(c, value);
            pdf_obj* looks = pdf_dict_get(c, pdf_dict_get(c, obj, PDF_NAME(AP)), PDF_NAME(N));
            if (!strcmp(state, "Off") || pdf_dict_gets(c, looks, state))
                s.string_state = state;
        }
    });
    return s;
}

// Gives one widget an appearance where it has none or where its look contradicts its value;
// true when it has an appearance afterwards. A look the field already has is the producer's
// (a number its format script set as "232,324.00", a tick of its own) and is never redrawn,
// even when the document asks readers to redraw: the user changed nothing.
bool settle(pdf_annot* w)
{
    const Shown s = shown_of(w);
    if (s.type == PDF_WIDGET_TYPE_SIGNATURE)
        return true; // an unsigned signature field shows nothing, and readers expect nothing
    if (s.string_state)
        set_button_state(w, QString::fromUtf8(s.string_state));
    if (s.has_appearance) {
        if (s.comparable) {
            if (const std::optional<QString> text = own_appearance_text(w)) {
                if (without_spaces(drawn_text(w)) != without_spaces(*text))
                    write_unicode_appearance(w, *text);
            }
        }
        return true;
    }
    if (const std::optional<QString> text = own_appearance_text(w)) {
        write_unicode_appearance(w, *text);
        return true;
    }
    // A tick of the producer's stays even where the off look is missing: off shows nothing.
    if (s.type == PDF_WIDGET_TYPE_CHECKBOX && s.on_look)
        return true;
    // MuPDF would draw the missing tick as a Dingbats letter that other readers may show as
    // nothing or as a digit: ours is drawn with lines.
    if (s.type == PDF_WIDGET_TYPE_CHECKBOX) {
        write_check_box_appearance(w);
        return true;
    }
    int drawn = 0;
    guarded([&](fz_context* c) {
        pdf_dirty_annot(c, w);
        pdf_update_annot(c, w);
        drawn = has_appearance(c, pdf_annot_obj(c, w));
    });
    return drawn;
}

} // namespace

std::vector<int> pages_with_widgets(pdf_document* doc)
{
    int count = 0;
    int fields = 0;
    guarded([&](fz_context* c) {
        fields = pdf_array_len(c, pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm/Fields"));
        count = pdf_count_pages(c, doc);
    });
    if (fields == 0 || count <= 0)
        return {};
    std::vector<char> marks(size_t(count), 0);
    char* cells = marks.data();
    guarded([&](fz_context* c) {
        pdf_load_page_tree(c, doc);
        fz_try(c)
        {
            for (int i = 0; i < count; ++i) {
                pdf_obj* annots = pdf_dict_get(c, lookup_page(c, doc, i), PDF_NAME(Annots));
                for (int k = 0, n = pdf_array_len(c, annots); k < n && !cells[i]; ++k)
                    cells[i] = pdf_name_eq(c, pdf_dict_get(c, pdf_array_get(c, annots, k), PDF_NAME(Subtype)),
                                           PDF_NAME(Widget));
            }
        }
        fz_always(c) pdf_drop_page_tree(c, doc);
        fz_catch(c) fz_rethrow(c);
    });
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        if (marks[size_t(i)])
            out.push_back(i);
    }
    return out;
}

QString drawn_text(pdf_annot* annot)
{
    return drawn_text_and_direction(annot).text;
}

DrawnText drawn_text_and_direction(pdf_annot* annot)
{
    fz_buffer* buffer = nullptr;
    fz_point dir = {0, 0};
    guarded([&](fz_context* c) {
        fz_stext_page* text = fz_new_stext_page(c, fz_infinite_rect);
        fz_device* dev = nullptr;
        fz_var(dev);
        fz_try(c)
        {
            dev = fz_new_stext_device(c, text, nullptr);
            pdf_run_annot(c, annot, dev, fz_identity, nullptr); // MuPDF adds the page's turn
            fz_close_device(c, dev);
            buffer = fz_new_buffer_from_stext_page(c, text);
            for (fz_stext_block* b = text->first_block; b; b = b->next) {
                if (b->type == FZ_STEXT_BLOCK_TEXT && b->u.t.first_line) {
                    dir = b->u.t.first_line->dir;
                    break;
                }
            }
        }
        fz_always(c)
        {
            fz_drop_device(c, dev);
            fz_drop_stext_page(c, text);
        }
        fz_catch(c) fz_rethrow(c);
    });
    const Buffer held(buffer);
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx(), buffer, &data);
    return {QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), QPointF(dir.x, dir.y)};
}

namespace {

// A device that unites the bounds of every glyph filled, clipping ignored.
struct GlyphBounds {
    fz_device super;
    fz_rect bounds;
};

void unite_glyphs(fz_context* c, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*,
                  float, fz_color_params)
{
    auto* d = reinterpret_cast<GlyphBounds*>(dev);
    for (const fz_text_span* span = text->head; span; span = span->next) {
        for (int i = 0; i < span->len; ++i) {
            fz_matrix trm = span->trm;
            trm.e = span->items[i].x;
            trm.f = span->items[i].y;
            if (span->items[i].gid >= 0)
                d->bounds = fz_union_rect(d->bounds, fz_bound_glyph(c, span->font, span->items[i].gid, fz_concat(trm, ctm)));
        }
    }
}

} // namespace

QRectF appearance_glyph_bounds(pdf_annot* annot)
{
    fz_rect r = fz_empty_rect;
    guarded([&](fz_context* ctx) { // the name fz_new_derived_device expects
        fz_context* c = ctx;
        auto* dev = fz_new_derived_device(ctx, GlyphBounds);
        dev->bounds = fz_empty_rect;
        dev->super.fill_text = unite_glyphs;
        fz_try(c)
        {
            pdf_run_annot(c, annot, &dev->super, fz_identity, nullptr);
            fz_close_device(c, &dev->super);
            r = dev->bounds;
        }
        fz_always(c) fz_drop_device(c, &dev->super);
        fz_catch(c) fz_rethrow(c);
    });
    if (fz_is_empty_rect(r))
        return {};
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

void set_button_state(pdf_annot* widget, const QString& state)
{
    const QByteArray name = state.toUtf8();
    const char* n = name.constData();
    const bool off = state.isEmpty() || state == QLatin1String("Off");
    guarded([&](fz_context* c) {
        pdf_obj* field = field_of(c, pdf_annot_obj(c, widget));
        pdf_obj* value = off ? PDF_NAME(Off) : pdf_new_name(c, n);
        fz_try(c)
        {
            pdf_dict_put(c, field, PDF_NAME(V), value);
            show_state(c, field, value, 0);
        }
        fz_always(c) pdf_drop_obj(c, value);
        fz_catch(c) fz_rethrow(c);
    });
}

void settle_form_appearances(pdf_document* doc)
{
    // The request to redraw goes before any page loads, so that no update of a loaded page
    // acts on it either; it comes back only when a field is left without a look.
    const bool asked = needs_appearances(doc);
    if (asked)
        set_needs_appearances(doc, false);
    bool all_drawn = true;
    for (const int index : pages_with_widgets(doc)) {
        try {
            const Page page = load_page(doc, index);
            for (pdf_annot* w : widgets_of(require_pdf_page(page.get())))
                all_drawn = settle(w) && all_drawn;
        } catch (const Error&) {
            all_drawn = false; // a page MuPDF cannot read keeps the readers' help
        }
    }
    if (asked && !all_drawn)
        set_needs_appearances(doc, true);
}

void finish_form_change(pdf_document* doc)
{
    if (needs_appearances(doc))
        settle_form_appearances(doc);
}

bool has_form_fields(pdf_document* doc)
{
    int count = 0;
    guarded([&](fz_context* c) {
        pdf_obj* fields = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm/Fields");
        count = pdf_is_array(c, fields) ? pdf_array_len(c, fields) : 0;
    });
    return count > 0;
}

QString field_type_name(fz_page* page, int xref)
{
    pdf_annot* widget = lookup_annot(page, xref);
    if (!widget)
        return {};
    const char* name = nullptr;
    guarded([&](fz_context* c) { name = pdf_field_type_string(c, pdf_annot_obj(c, widget)); });
    return QString::fromUtf8(name);
}

} // namespace mupdf
