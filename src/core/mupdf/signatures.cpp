#include "mupdf/signatures.h"

namespace mupdf {

namespace {

// Deep enough for any real form; a tree that loops back on itself stops here.
constexpr int MAX_FIELD_DEPTH = 32;

bool is_signature_value(fz_context* c, pdf_obj* value)
{
    return pdf_is_dict(c, value) && pdf_is_array(c, pdf_dict_get(c, value, PDF_NAME(ByteRange)))
        && pdf_is_string(c, pdf_dict_get(c, value, PDF_NAME(Contents)));
}

// Field type and value are inherited from the parent field when a kid does not give its own.
int count_in(fz_context* c, pdf_obj* fields, pdf_obj* type, pdf_obj* value, int depth)
{
    if (depth > MAX_FIELD_DEPTH || !pdf_is_array(c, fields))
        return 0;
    int found = 0;
    const int n = pdf_array_len(c, fields);
    for (int i = 0; i < n; ++i) {
        pdf_obj* field = pdf_array_get(c, fields, i);
        if (!pdf_is_dict(c, field) || pdf_mark_obj(c, field))
            continue;
        fz_try(c)
        {
            pdf_obj* own_type = pdf_dict_get(c, field, PDF_NAME(FT));
            pdf_obj* own_value = pdf_dict_get(c, field, PDF_NAME(V));
            pdf_obj* t = own_type ? own_type : type;
            pdf_obj* v = own_value ? own_value : value;
            pdf_obj* kids = pdf_dict_get(c, field, PDF_NAME(Kids));
            if (pdf_is_array(c, kids) && pdf_array_len(c, kids) > 0 && !own_value)
                found += count_in(c, kids, t, v, depth + 1);
            else if (pdf_name_eq(c, t, PDF_NAME(Sig)) && is_signature_value(c, v))
                ++found;
        }
        fz_always(c) pdf_unmark_obj(c, field);
        fz_catch(c) fz_rethrow(c);
    }
    return found;
}

} // namespace

int count_signatures(pdf_document* doc)
{
    int found = 0;
    guarded([&](fz_context* c) {
        pdf_obj* fields = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm/Fields");
        found = count_in(c, fields, nullptr, nullptr, 0);
    });
    return found;
}

} // namespace mupdf
