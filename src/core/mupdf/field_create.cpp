/*
 * Adds text, check box and choice fields to a PDF page and draws the looks of check boxes.
 * add_field fills in a widget dictionary, enters it in the form's field list, and only then
 * refreshes its appearance, ticks the box if asked and finishes the form change.
 * write_check_box_appearance works from the widget's own dictionary, so it needs the rectangle,
 * colours and border to be set before. Functions that take an fz_context, form_fields among them,
 * must run inside a guarded block and return borrowed objects; the others open such blocks
 * themselves and do their Qt string work outside them.
 */
#include "mupdf/field_create.h"

#include "mupdf/annotations.h"
#include "mupdf/pages.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mupdf {

namespace {

using Annot = Handle<pdf_annot, pdf_drop_annot>;

// The looks every new field gets.
constexpr float BORDER_COLOR[3] = {0.3f, 0.3f, 0.3f};
constexpr float FILL_COLOR[3] = {0.95f, 0.97f, 1.0f};
constexpr float BORDER_WIDTH = 1;

// Inside a guarded call: the dictionary under `key`, made when missing.
pdf_obj* dict_at(fz_context* c, pdf_obj* parent, pdf_obj* key)
{
    // A value of another type under `key` is replaced. The 4 is only an initial capacity.
    pdf_obj* dict = pdf_dict_get(c, parent, key);
    return pdf_is_dict(c, dict) ? dict : pdf_dict_put_dict(c, parent, key, 4);
}

// Inside a guarded call: the document's field list, with the form around it made when missing.
// The form's default look names Helvetica, which every reader has, so that readers that draw
// fields themselves find the font the fields ask for.
pdf_obj* fields_array(fz_context* c, pdf_document* doc)
{
    // Comes first because form_fields makes /AcroForm when it is missing; the lookup of `form` on
    // the next line relies on that.
    pdf_obj* fields = form_fields(c, doc);
    pdf_obj* form = pdf_dict_get(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)), PDF_NAME(AcroForm));
    // 14 is the length of the string in bytes and must change with it. A font size of 0 leaves the
    // size to the reader.
    if (!pdf_dict_get(c, form, PDF_NAME(DA)))
        pdf_dict_put_string(c, form, PDF_NAME(DA), "/Helv 0 Tf 0 g", 14);
    pdf_obj* fonts = dict_at(c, dict_at(c, form, PDF_NAME(DR)), PDF_NAME(Font));
    if (!pdf_dict_get(c, fonts, PDF_NAME(Helv))) {
        // The new dictionary comes with a reference of its own, which is dropped below on success
        // and on error; the font resources keep another.
        pdf_obj* helv = pdf_add_new_dict(c, doc, 4);
        fz_try(c)
        {
            pdf_dict_put(c, helv, PDF_NAME(Type), PDF_NAME(Font));
            pdf_dict_put(c, helv, PDF_NAME(Subtype), PDF_NAME(Type1));
            pdf_dict_put_name(c, helv, PDF_NAME(BaseFont), "Helvetica");
            pdf_dict_put(c, helv, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
            pdf_dict_put(c, fonts, PDF_NAME(Helv), helv);
        }
        fz_always(c) pdf_drop_obj(c, helv);
        fz_catch(c) fz_rethrow(c);
    }
    return fields;
}

void put_color(fz_context* c, pdf_obj* dict, pdf_obj* key, const float* rgb)
{
    pdf_obj* arr = pdf_dict_put_array(c, dict, key, 3);
    for (int i = 0; i < 3; ++i)
        pdf_array_push_real(c, arr, rgb[i]);
}

// Inside a guarded call: an RGB colour of /MK; 0 when there is none. Grey and CMYK are
// converted as readers show them.
int mk_color(fz_context* c, pdf_obj* mk, pdf_obj* key, float* rgb)
{
    pdf_obj* arr = pdf_dict_get(c, mk, key);
    const int n = pdf_array_len(c, arr);
    float v[4] = {0, 0, 0, 0};
    for (int i = 0; i < n && i < 4; ++i)
        v[i] = pdf_array_get_real(c, arr, i);
    if (n == 1) {
        rgb[0] = rgb[1] = rgb[2] = v[0];
    } else if (n == 3) {
        std::copy(v, v + 3, rgb);
    } else if (n == 4) {
        // CMYK 0.2 0 0 0.5 gives (1 - 0.2) * (1 - 0.5) = 0.4 for red and 0.5 for green and blue.
        for (int i = 0; i < 3; ++i)
            rgb[i] = (1 - v[i]) * (1 - v[3]);
    } else {
        // A missing array has length 0, and an empty one means transparent. `rgb` is left
        // untouched, so the caller's initial values stand.
        return 0;
    }
    return 1;
}

QByteArray num(double v)
{
    // Fixed notation with a decimal point in any locale, 0.3 becoming "0.300". PDF content streams
    // do not allow exponents.
    return QByteArray::number(v, 'f', 3);
}

// The fill colour gives "0.950 0.970 1.000 rg"; the operator "rg" sets the colour for filling,
// "RG" the one for stroking.
QByteArray rgb_op(const float* rgb, const char* op)
{
    return num(rgb[0]) + ' ' + num(rgb[1]) + ' ' + num(rgb[2]) + ' ' + op + '\n';
}

} // namespace

// Not a mere lookup: a missing /AcroForm or /Fields is added to the document, and a /Fields that
// is not an array is replaced.
pdf_obj* form_fields(fz_context* c, pdf_document* doc)
{
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
    pdf_obj* form = dict_at(c, root, PDF_NAME(AcroForm));
    pdf_obj* fields = pdf_dict_get(c, form, PDF_NAME(Fields));
    return pdf_is_array(c, fields) ? fields : pdf_dict_put_array(c, form, PDF_NAME(Fields), 4);
}

// Only reads the form, so a document without one stays without and gets `name` back unchanged.
// With "Total" and "Total_2" taken, the result is "Total_3": each candidate is built from the
// original name, so suffixes do not pile up.
QString unique_field_name(pdf_document* doc, const QString& name)
{
    QString candidate = name;
    for (int n = 2;; ++n) {
        const QByteArray utf8 = candidate.toUtf8();
        const char* want = utf8.constData();
        pdf_obj* found = nullptr;
        guarded([&](fz_context* c) {
            found = pdf_lookup_field(c, pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm/Fields"), want);
        });
        if (!found)
            return candidate;
        candidate = QStringLiteral("%1_%2").arg(name).arg(n);
    }
}

int add_field(fz_page* page, const QRectF& rect, const NewField& field)
{
    pdf_page* p = require_pdf_page(page);
    // The rectangle goes through the page's rotation matrix here; the step from MuPDF's page space
    // to PDF coordinates is left to pdf_set_annot_rect.
    const fz_rect shown = fz_transform_rect(
        fz_make_rect(float(rect.left()), float(rect.top()), float(rect.right()), float(rect.bottom())),
        rotation_matrix(page));
    const int rotation = page_rotation(page);

    const bool text = field.kind == FieldKind::TEXT;
    const bool check = field.kind == FieldKind::CHECK_BOX;
    QStringList choices = field.choices;
    // A choice field needs at least one choice, since opts[0] is read below as its starting value.
    if (!text && !check && choices.isEmpty())
        choices << QStringLiteral("Seçenek 1");
    std::vector<QByteArray> choice_bytes;
    for (const QString& choice : choices)
        choice_bytes.push_back(choice.toUtf8());
    // The pointers lead into `choice_bytes`, which must stay alive and unchanged until the guarded
    // block has copied the texts into the document.
    std::vector<const char*> choice_ptrs;
    for (const QByteArray& b : choice_bytes)
        choice_ptrs.push_back(b.constData());
    const char* const* opts = choice_ptrs.data();
    const int n_opts = int(choice_ptrs.size());

    int flags = field.required ? PDF_FIELD_IS_REQUIRED : 0;
    if (text && field.multiline)
        flags |= PDF_TX_FIELD_IS_MULTILINE;
    // Without this flag a choice field is a list box rather than a drop-down.
    if (!text && !check)
        flags |= PDF_CH_FIELD_IS_COMBO;
    const QByteArray name = field.name.toUtf8();
    const QByteArray tooltip = (field.tooltip.isEmpty() ? field.name : field.tooltip).toUtf8();
    const QByteArray value = field.value.toUtf8();
    // A size of 12 gives "/Helv 12 Tf 0 g". The name Helv is looked up in the form's default
    // resources, which fields_array fills.
    const QByteArray da = QByteArrayLiteral("/Helv ") + QByteArray::number(field.fontsize) + " Tf 0 g";
    const char* nm = name.constData();
    const char* tu = tooltip.constData();
    const char* v = value.constData();
    const char* da_str = da.constData();
    const size_t da_len = size_t(da.size());

    pdf_annot* raw = nullptr;
    guarded([&](fz_context* c) { raw = pdf_create_annot_raw(c, p, PDF_ANNOT_WIDGET); });
    // Takes over the reference from creation before anything else can throw; `raw` stays usable as
    // long as `widget` lives.
    const Annot widget(raw);
    int xref = 0;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, raw);
        pdf_set_annot_rect(c, raw, shown);
        pdf_dict_put(c, obj, PDF_NAME(FT), text ? PDF_NAME(Tx) : check ? PDF_NAME(Btn) : PDF_NAME(Ch));
        pdf_dict_put_text_string(c, obj, PDF_NAME(T), nm);
        pdf_dict_put_text_string(c, obj, PDF_NAME(TU), tu);
        // Without the print flag the field would show on screen but be missing on paper.
        pdf_dict_put_int(c, obj, PDF_NAME(F), PDF_ANNOT_IS_PRINT);
        if (flags)
            pdf_dict_put_int(c, obj, PDF_NAME(Ff), flags);
        pdf_dict_put_string(c, obj, PDF_NAME(DA), da_str, da_len);
        pdf_obj* mk = pdf_dict_put_dict(c, obj, PDF_NAME(MK), 3);
        put_color(c, mk, PDF_NAME(BC), BORDER_COLOR);
        put_color(c, mk, PDF_NAME(BG), FILL_COLOR);
        // Turned against the page, the field reads upright where the page is shown turned.
        if (rotation)
            pdf_dict_put_int(c, mk, PDF_NAME(R), rotation);
        pdf_obj* bs = pdf_dict_put_dict(c, obj, PDF_NAME(BS), 2);
        pdf_dict_put_real(c, bs, PDF_NAME(W), BORDER_WIDTH);
        // The key S is the border style, and the value S means solid.
        pdf_dict_put(c, bs, PDF_NAME(S), PDF_NAME(S));
        if (text) {
            pdf_dict_put_text_string(c, obj, PDF_NAME(V), v);
        } else if (check) {
            // States are names; the on state gets its look from MuPDF below.
            pdf_dict_put(c, obj, PDF_NAME(V), PDF_NAME(Off));
            pdf_dict_put(c, obj, PDF_NAME(AS), PDF_NAME(Off));
        } else {
            pdf_obj* opt = pdf_dict_put_array(c, obj, PDF_NAME(Opt), n_opts);
            for (int i = 0; i < n_opts; ++i)
                pdf_array_push_text_string(c, opt, opts[i]);
            // The field starts on its first choice; field.value is used for text fields only.
            pdf_dict_put_text_string(c, obj, PDF_NAME(V), opts[0]);
        }
        // One dictionary serves as both field and widget, so the same object stands in the page's
        // annotations and in the form's field list.
        pdf_array_push(c, fields_array(c, p->doc), obj);
        pdf_dirty_annot(c, raw);
        xref = pdf_to_num(c, obj);
    });
    refresh_appearance(raw);
    // An unticked box already has Off as its value and state. "Yes" is also the name
    // write_check_box_appearance falls back to when a box has no on state.
    if (check && field.checked)
        set_button_state(raw, QStringLiteral("Yes"));
    finish_form_change(p->doc);
    return xref;
}

// Works in three steps: reads the widget's properties in one guarded block, builds the drawing
// operators as Qt byte arrays outside it, and stores both looks in a second block. Any earlier
// look is replaced.
void write_check_box_appearance(pdf_annot* widget)
{
    pdf_document* doc = nullptr;
    fz_rect rect = fz_empty_rect;
    int rotation = 0;
    float border = 1;
    int has_bg = 0;
    int has_bc = 0;
    float bg[3] = {1, 1, 1};
    float bc[3] = {0, 0, 0};
    const char* on = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, widget);
        doc = pdf_annot_page(c, widget)->doc;
        rect = pdf_dict_get_rect(c, obj, PDF_NAME(Rect));
        pdf_obj* mk = pdf_dict_get(c, obj, PDF_NAME(MK));
        rotation = pdf_dict_get_int(c, mk, PDF_NAME(R));
        has_bg = mk_color(c, mk, PDF_NAME(BG), bg);
        has_bc = mk_color(c, mk, PDF_NAME(BC), bc);
        pdf_obj* w = pdf_dict_get(c, pdf_dict_get(c, obj, PDF_NAME(BS)), PDF_NAME(W));
        if (pdf_is_number(c, w))
            border = pdf_to_real(c, w);
        on = pdf_to_name(c, pdf_button_field_on_state(c, obj));
    });
    // The widget's own on name is kept, since /V and /AS refer to the look by name. It is copied
    // now because the name can come from the /AP dictionary that is replaced below.
    const QByteArray on_state = on && *on && qstrcmp(on, "Off") != 0 ? QByteArray(on) : QByteArrayLiteral("Yes");
    const float w = std::abs(rect.x1 - rect.x0);
    const float h = std::abs(rect.y1 - rect.y0);
    border = std::max(border, 0.f);

    QByteArray box;
    if (has_bg)
        box += "q " + rgb_op(bg, "rg") + "0 0 " + num(w) + ' ' + num(h) + " re f Q\n";
    // A stroke is centred on its path, so the path is moved in by half the border. In a box 20
    // wide with a border of 1 it starts at 0.5 and is 19 wide, and the stroke just reaches the
    // edges.
    if (has_bc && border > 0)
        box += "q " + num(border) + " w " + rgb_op(bc, "RG") + num(border / 2) + ' ' + num(border / 2) + ' '
               + num(w - border) + ' ' + num(h - border) + " re S Q\n";
    // The tick fills most of the largest square in the middle of the box; its points are
    // given in that square (0…1, y upwards) and turned with the field.
    const double side = 0.7 * std::min(w, h);
    const double turn = rotation * M_PI / 180;
    const double cs = std::cos(turn);
    const double sn = std::sin(turn);
    const double tick[3][2] = {{0.12, 0.52}, {0.4, 0.2}, {0.9, 0.85}};
    // The line has round ends and joins, and its width is 12% of the square but at least 1.
    QByteArray mark = "q 0 G 1 J 1 j " + num(std::max(1.0, side * 0.12)) + " w\n";
    for (int i = 0; i < 3; ++i) {
        const double x = (tick[i][0] - 0.5) * side;
        const double y = (tick[i][1] - 0.5) * side;
        // In an unturned box of 20 by 20 the square has side 14 and the first point, (0.12, 0.52),
        // lands at 4.68 10.28. With a turn of 90 degrees it lands at 9.72 4.68.
        mark += num(w / 2 + x * cs - y * sn) + ' ' + num(h / 2 + x * sn + y * cs) + (i ? " l\n" : " m\n");
    }
    mark += "S Q\n";
    const QByteArray on_content = box + mark;

    const char* state = on_state.constData();
    const char* off_data = box.constData();
    const size_t off_len = size_t(box.size());
    const char* on_data = on_content.constData();
    const size_t on_len = size_t(on_content.size());
    // The look has its origin at the box's own corner, not on the page. Its matrix stays the
    // identity because the tick's points are already turned.
    const fz_rect bbox = fz_make_rect(0, 0, w, h);
    guarded([&](fz_context* c) {
        fz_buffer* buf = nullptr;
        pdf_obj* xobj = nullptr;
        // Both pointers change inside fz_try; without fz_var their values could be lost after a
        // longjmp, and the cleanup would drop the wrong ones.
        fz_var(buf);
        fz_var(xobj);
        fz_try(c)
        {
            pdf_obj* obj = pdf_annot_obj(c, widget);
            // Puts a fresh dictionary in place of the old /AP, so looks for a pressed button or a
            // hovering pointer go as well.
            pdf_obj* ap = pdf_dict_put_dict(c, obj, PDF_NAME(AP), 1);
            pdf_obj* n = pdf_dict_put_dict(c, ap, PDF_NAME(N), 2);
            // The first round stores the on look, the second the off look, which is the box
            // without the tick.
            for (int k = 0; k < 2; ++k) {
                buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(k ? off_data : on_data),
                                                     k ? off_len : on_len);
                xobj = pdf_new_xobject(c, doc, bbox, fz_identity, nullptr, buf);
                pdf_dict_puts(c, n, k ? "Off" : state, xobj);
                pdf_drop_obj(c, xobj);
                // The dictionary holds its own reference by now. Clearing the pointer keeps
                // fz_always from dropping the object a second time if the next round fails.
                xobj = nullptr;
                fz_drop_buffer(c, buf);
                buf = nullptr;
            }
        }
        fz_always(c)
        {
            pdf_drop_obj(c, xobj);
            fz_drop_buffer(c, buf);
        }
        fz_catch(c) fz_rethrow(c);
    });
}

namespace {

// Inside a guarded call: whether a font is ZapfDingbats, left to the reader's system, under a
// named text encoding.
int system_dingbats(fz_context* c, pdf_obj* font)
{
    // A substring test, so that subset names such as "ABCDEF+ZapfDingbats" match too. A font
    // without a /BaseFont gives an empty name and does not match.
    if (!strstr(pdf_dict_get_name(c, font, PDF_NAME(BaseFont)), "Dingbats"))
        return 0;
    pdf_obj* descriptor = pdf_dict_get(c, font, PDF_NAME(FontDescriptor));
    // Any of the three entries means that the font program is embedded, whatever its format.
    if (pdf_dict_get(c, descriptor, PDF_NAME(FontFile)) || pdf_dict_get(c, descriptor, PDF_NAME(FontFile2))
        || pdf_dict_get(c, descriptor, PDF_NAME(FontFile3)))
        return 0;
    pdf_obj* encoding = pdf_dict_get(c, font, PDF_NAME(Encoding));
    // Without an /Encoding the font's built-in encoding applies, and the answer is 0.
    return pdf_is_name(c, encoding) || pdf_is_dict(c, encoding);
}

// Inside a guarded call: whether a look's own fonts include such a Dingbats.
int look_uses_system_dingbats(fz_context* c, pdf_obj* look)
{
    pdf_obj* fonts = pdf_dict_get(c, pdf_dict_get(c, look, PDF_NAME(Resources)), PDF_NAME(Font));
    for (int i = 0, n = pdf_dict_len(c, fonts); i < n; ++i) {
        if (system_dingbats(c, pdf_dict_get_val(c, fonts, i)))
            return 1;
    }
    return 0;
}

} // namespace

bool tick_needs_system_font(pdf_annot* widget)
{
    int found = 0;
    guarded([&](fz_context* c) {
        pdf_obj* looks = pdf_dict_get(c, pdf_dict_get(c, pdf_annot_obj(c, widget), PDF_NAME(AP)), PDF_NAME(N));
        // The normal look is either one stream or a dictionary with a look for each state. The
        // stream has to be handled first, because the loop would read the entries of its
        // dictionary as looks. The return leaves only the lambda.
        if (pdf_is_stream(c, looks)) {
            found = look_uses_system_dingbats(c, looks);
            return;
        }
        // Stops at the first look that matches; a widget without any look gives false.
        for (int i = 0, n = pdf_dict_len(c, looks); i < n && !found; ++i)
            found = look_uses_system_dingbats(c, pdf_dict_get_val(c, looks, i));
    });
    return found;
}

} // namespace mupdf
