#include "mupdf/field_create.h"

#include "mupdf/annotations.h"
#include "mupdf/pages.h"

#include <QByteArray>

#include <vector>

namespace mupdf {

namespace {

using Annot = Handle<pdf_annot, pdf_drop_annot>;

// The looks every new field gets.
constexpr float BORDER_COLOR[3] = {0.3f, 0.3f, 0.3f};
constexpr float FILL_COLOR[3] = {0.95f, 0.97f, 1.0f};
constexpr float BORDER_WIDTH = 1;

// Inside a guarded call: the document's field list, with the form around it made when missing.
// The form's default look names Helvetica, which every reader has, so that readers that draw
// fields themselves find the font the fields ask for.
pdf_obj* fields_array(fz_context* c, pdf_document* doc)
{
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_get(c, root, PDF_NAME(AcroForm));
    if (!pdf_is_dict(c, form))
        form = pdf_dict_put_dict(c, root, PDF_NAME(AcroForm), 4);
    pdf_obj* fields = pdf_dict_get(c, form, PDF_NAME(Fields));
    if (!pdf_is_array(c, fields))
        fields = pdf_dict_put_array(c, form, PDF_NAME(Fields), 4);
    if (!pdf_dict_get(c, form, PDF_NAME(DA)))
        pdf_dict_put_string(c, form, PDF_NAME(DA), "/Helv 0 Tf 0 g", 14);
    pdf_obj* dr = pdf_dict_get(c, form, PDF_NAME(DR));
    if (!pdf_is_dict(c, dr))
        dr = pdf_dict_put_dict(c, form, PDF_NAME(DR), 1);
    pdf_obj* fonts = pdf_dict_get(c, dr, PDF_NAME(Font));
    if (!pdf_is_dict(c, fonts))
        fonts = pdf_dict_put_dict(c, dr, PDF_NAME(Font), 1);
    if (!pdf_dict_get(c, fonts, PDF_NAME(Helv))) {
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

} // namespace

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
    const fz_rect shown = fz_transform_rect(
        fz_make_rect(float(rect.left()), float(rect.top()), float(rect.right()), float(rect.bottom())),
        rotation_matrix(page));
    const int rotation = page_rotation(page);

    const bool text = field.kind == FieldKind::TEXT;
    const bool check = field.kind == FieldKind::CHECK_BOX;
    QStringList choices = field.choices;
    if (!text && !check && choices.isEmpty())
        choices << QStringLiteral("Seçenek 1");
    std::vector<QByteArray> choice_bytes;
    for (const QString& choice : choices)
        choice_bytes.push_back(choice.toUtf8());
    std::vector<const char*> choice_ptrs;
    for (const QByteArray& b : choice_bytes)
        choice_ptrs.push_back(b.constData());
    const char* const* opts = choice_ptrs.data();
    const int n_opts = int(choice_ptrs.size());

    int flags = field.required ? PDF_FIELD_IS_REQUIRED : 0;
    if (text && field.multiline)
        flags |= PDF_TX_FIELD_IS_MULTILINE;
    if (!text && !check)
        flags |= PDF_CH_FIELD_IS_COMBO;
    const QByteArray name = field.name.toUtf8();
    const QByteArray tooltip = (field.tooltip.isEmpty() ? field.name : field.tooltip).toUtf8();
    const QByteArray value = field.value.toUtf8();
    const QByteArray da = QByteArrayLiteral("/Helv ") + QByteArray::number(field.fontsize) + " Tf 0 g";
    const char* nm = name.constData();
    const char* tu = tooltip.constData();
    const char* v = value.constData();
    const char* da_str = da.constData();
    const size_t da_len = size_t(da.size());

    pdf_annot* raw = nullptr;
    guarded([&](fz_context* c) { raw = pdf_create_annot_raw(c, p, PDF_ANNOT_WIDGET); });
    const Annot widget(raw);
    int xref = 0;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, raw);
        pdf_set_annot_rect(c, raw, shown);
        pdf_dict_put(c, obj, PDF_NAME(FT), text ? PDF_NAME(Tx) : check ? PDF_NAME(Btn) : PDF_NAME(Ch));
        pdf_dict_put_text_string(c, obj, PDF_NAME(T), nm);
        pdf_dict_put_text_string(c, obj, PDF_NAME(TU), tu);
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
            pdf_dict_put_text_string(c, obj, PDF_NAME(V), opts[0]);
        }
        pdf_array_push(c, fields_array(c, p->doc), obj);
        pdf_dirty_annot(c, raw);
        xref = pdf_to_num(c, obj);
    });
    refresh_appearance(raw);
    if (check && field.checked) {
        set_button_state(raw, QStringLiteral("Yes"));
        refresh_appearance(raw);
    }
    finish_form_change(p->doc);
    return xref;
}

} // namespace mupdf
