#include "mupdf/page_tree.h"
#include "mupdf/hidden_data.h"

#include "mupdf/catalog.h"

#include <cstring>

namespace mupdf {

namespace {

// These run inside guarded bodies: raw pointers and plain values only.


bool is_javascript(fz_context* c, pdf_obj* action)
{
    return pdf_is_dict(c, action) && pdf_name_eq(c, pdf_dict_get(c, action, PDF_NAME(S)), PDF_NAME(JavaScript));
}

void delete_if_indirect(fz_context* c, pdf_document* doc, pdf_obj* ref)
{
    if (pdf_is_indirect(c, ref) && pdf_to_num(c, ref) > 0 && pdf_to_num(c, ref) < pdf_xref_len(c, doc))
        pdf_delete_object(c, doc, pdf_to_num(c, ref));
}

// Deletes the objects a value reaches through references: for private data, which nothing
// visible shares. Bounded, since such data may refer back to itself.
void delete_reachable(fz_context* c, pdf_document* doc, pdf_obj* value, int depth)
{
    if (depth > 12 || !value)
        return;
    pdf_obj* resolved = pdf_resolve_indirect(c, value);
    if (pdf_is_dict(c, resolved)) {
        for (int i = 0, n = pdf_dict_len(c, resolved); i < n; ++i)
            delete_reachable(c, doc, pdf_dict_get_val(c, resolved, i), depth + 1);
    } else if (pdf_is_array(c, resolved)) {
        for (int i = 0, n = pdf_array_len(c, resolved); i < n; ++i)
            delete_reachable(c, doc, pdf_array_get(c, resolved, i), depth + 1);
    }
    delete_if_indirect(c, doc, value);
}

// Takes the JavaScript out of the actions a dictionary holds directly: its action (/A), the
// document's opening action, the actions it chains (/Next) and its trigger events (/AA). Actions
// held by reference are objects of their own, which the walk over all objects deletes.
void strip_scripts(fz_context* c, pdf_obj* dict, int depth)
{
    if (depth > 8 || !pdf_is_dict(c, dict))
        return;
    for (const char* key : {"A", "OpenAction", "Next"}) {
        pdf_obj* action = pdf_dict_gets(c, dict, key);
        if (is_javascript(c, action)) {
            pdf_dict_dels(c, dict, key);
        } else if (pdf_is_array(c, action) && !strcmp(key, "Next")) {
            for (int i = pdf_array_len(c, action) - 1; i >= 0; --i) {
                if (is_javascript(c, pdf_array_get(c, action, i)))
                    pdf_array_delete(c, action, i);
                else if (!pdf_is_indirect(c, pdf_array_get(c, action, i)))
                    strip_scripts(c, pdf_array_get(c, action, i), depth + 1);
            }
        } else if (pdf_is_dict(c, action) && !pdf_is_indirect(c, action)) {
            strip_scripts(c, action, depth + 1);
        }
    }
    pdf_obj* triggers = pdf_dict_get(c, dict, PDF_NAME(AA));
    if (pdf_is_dict(c, triggers)) {
        for (int i = pdf_dict_len(c, triggers) - 1; i >= 0; --i) {
            pdf_obj* action = pdf_dict_get_val(c, triggers, i);
            if (is_javascript(c, action))
                pdf_dict_del(c, triggers, pdf_dict_get_key(c, triggers, i));
            else if (!pdf_is_indirect(c, action))
                strip_scripts(c, action, depth + 1);
        }
        if (pdf_dict_len(c, triggers) == 0)
            pdf_dict_del(c, dict, PDF_NAME(AA));
    }
    // media actions may carry a script beside their own work
    if (pdf_dict_get(c, dict, PDF_NAME(S)) && !is_javascript(c, dict))
        pdf_dict_del(c, dict, PDF_NAME(JS));
}

bool is_attachment_annotation(fz_context* c, pdf_obj* annot)
{
    return pdf_name_eq(c, pdf_dict_get(c, annot, PDF_NAME(Subtype)), PDF_NAME(FileAttachment));
}

// Takes file attachment annotations, and the pop-ups that belong to them, off every page.
void drop_attachment_annotations(fz_context* c, pdf_document* doc)
{
    const int pages = pdf_count_pages(c, doc);
    for (int p = 0; p < pages; ++p) {
        pdf_obj* annots = pdf_dict_get(c, lookup_page(c, doc, p), PDF_NAME(Annots));
        for (int i = pdf_array_len(c, annots) - 1; i >= 0; --i) {
            pdf_obj* annot = pdf_array_get(c, annots, i);
            const bool popup_of_attachment = pdf_name_eq(c, pdf_dict_get(c, annot, PDF_NAME(Subtype)), PDF_NAME(Popup))
                && is_attachment_annotation(c, pdf_dict_get(c, annot, PDF_NAME(Parent)));
            if (is_attachment_annotation(c, annot) || popup_of_attachment)
                pdf_array_delete(c, annots, i);
        }
    }
}

void clean_catalog(fz_context* c, pdf_document* doc)
{
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
    pdf_obj* names = pdf_dict_get(c, root, PDF_NAME(Names));
    if (pdf_is_dict(c, names)) {
        pdf_dict_del(c, names, PDF_NAME(JavaScript));
        pdf_dict_del(c, names, PDF_NAME(EmbeddedFiles));
    }
    pdf_dict_del(c, root, PDF_NAME(Collection)); // a portfolio only presents embedded files
    pdf_obj* form = pdf_dict_get(c, root, PDF_NAME(AcroForm));
    if (pdf_is_dict(c, form)) {
        // XFA carries the form's scripts and data packets; the fields themselves stay
        delete_reachable(c, doc, pdf_dict_get(c, form, PDF_NAME(XFA)), 0);
        pdf_dict_del(c, form, PDF_NAME(XFA));
    }
    pdf_obj* info = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Info));
    for (int i = pdf_dict_len(c, info) - 1; i >= 0; --i) {
        const char* key = pdf_to_name(c, pdf_dict_get_key(c, info, i));
        bool kept = false;
        for (const char* k : INFO_KEYS)
            kept = kept || !strcmp(k, key);
        if (!kept)
            pdf_dict_del(c, info, pdf_dict_get_key(c, info, i));
    }
}

// One object of the document: deleted when it is hidden data itself, otherwise cleared of the
// hidden data it refers to.
void clean_object(fz_context* c, pdf_document* doc, int num)
{
    pdf_obj* obj = pdf_load_object(c, doc, num);
    fz_try(c)
    {
        if (pdf_is_dict(c, obj)) {
            pdf_obj* type = pdf_dict_get(c, obj, PDF_NAME(Type));
            pdf_obj* subtype = pdf_dict_get(c, obj, PDF_NAME(Subtype));
            const bool stream = pdf_obj_num_is_stream(c, doc, num);
            const bool xmp = stream && (pdf_name_eq(c, type, PDF_NAME(Metadata)) || pdf_name_eq(c, subtype, PDF_NAME(XML)));
            const bool attachment = is_attachment_annotation(c, obj);
            if (attachment)
                delete_if_indirect(c, doc, pdf_dict_get(c, obj, PDF_NAME(Popup)));
            if (xmp || attachment || pdf_name_eq(c, type, PDF_NAME(EmbeddedFile)) || is_javascript(c, obj)) {
                pdf_delete_object(c, doc, num);
            } else {
                delete_if_indirect(c, doc, pdf_dict_get(c, obj, PDF_NAME(Metadata)));
                pdf_dict_del(c, obj, PDF_NAME(Metadata));
                delete_if_indirect(c, doc, pdf_dict_gets(c, obj, "Thumb"));
                pdf_dict_dels(c, obj, "Thumb");
                delete_reachable(c, doc, pdf_dict_gets(c, obj, "PieceInfo"), 0);
                pdf_dict_dels(c, obj, "PieceInfo");
                if (pdf_name_eq(c, type, PDF_NAME(Filespec)) || pdf_dict_get(c, obj, PDF_NAME(EF))) {
                    pdf_dict_del(c, obj, PDF_NAME(EF));
                    pdf_dict_dels(c, obj, "RF");
                }
                strip_scripts(c, obj, 0);
            }
        }
    }
    fz_always(c) pdf_drop_obj(c, obj);
    fz_catch(c) fz_rethrow(c);
}

} // namespace

void remove_hidden_data(pdf_document* doc)
{
    guarded([&](fz_context* c) {
        clean_catalog(c, doc);
        drop_attachment_annotations(c, doc);
    });
    int count = 0;
    guarded([&](fz_context* c) { count = pdf_xref_len(c, doc); });
    for (int num = 1; num < count; ++num) {
        try {
            guarded([&](fz_context* c) { clean_object(c, doc, num); });
        } catch (const Error&) {
            // an object MuPDF cannot read is not written either
        }
    }
}

} // namespace mupdf
