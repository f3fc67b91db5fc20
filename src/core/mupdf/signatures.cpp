#include "mupdf/signatures.h"
#include "mupdf/page_tree.h"

#include "mupdf/pages.h"

#include <algorithm>

namespace mupdf {

namespace {

// Deep enough for any real form; a tree that loops back on itself stops here.
constexpr int MAX_FIELD_DEPTH = 32;

// The area of the field's widget (the field itself, or its first kid) on page `page` in PDF
// coordinates; empty for an invisible widget or none. The page's transform leads to the
// displayed page; taking the rotation back off gives the unrotated page.
QRectF widget_area(pdf_document* doc, pdf_obj* field, int page)
{
    fz_rect r = fz_empty_rect;
    if (page < 0)
        return {};
    guarded([&](fz_context* c) {
        pdf_obj* kids = pdf_dict_get(c, field, PDF_NAME(Kids));
        pdf_obj* widget = pdf_is_array(c, kids) && pdf_array_len(c, kids) > 0 ? pdf_array_get(c, kids, 0) : field;
        pdf_obj* page_obj = lookup_page(c, doc, page);
        if (!page_obj || !pdf_is_array(c, pdf_dict_get(c, widget, PDF_NAME(Rect))))
            return;
        fz_rect box;
        fz_matrix ctm;
        pdf_page_obj_transform(c, page_obj, &box, &ctm);
        const fz_rect shown = fz_transform_rect(pdf_dict_get_rect(c, widget, PDF_NAME(Rect)), ctm);
        const int rotation = ((pdf_to_int(c, pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Rotate))) % 360) + 360) % 360;
        r = fz_transform_rect(shown, derotation_matrix(rotation, box.x1 - box.x0, box.y1 - box.y0));
    });
    return fz_is_empty_rect(r) ? QRectF() : QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

bool is_signature_value(fz_context* c, pdf_obj* value)
{
    return pdf_is_dict(c, value) && pdf_is_array(c, pdf_dict_get(c, value, PDF_NAME(ByteRange)))
        && pdf_is_string(c, pdf_dict_get(c, value, PDF_NAME(Contents)));
}

struct Found {
    pdf_obj* field;
    pdf_obj* value;
};

// Field type and value are inherited from the parent field when a kid does not give its own.
// `into`, when given, collects the signed fields; it has room reserved for every field seen.
int count_in(fz_context* c, pdf_obj* fields, pdf_obj* type, pdf_obj* value, int depth, std::vector<Found>* into = nullptr)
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
                found += count_in(c, kids, t, v, depth + 1, into);
            else if (pdf_name_eq(c, t, PDF_NAME(Sig)) && is_signature_value(c, v)) {
                ++found;
                if (into && into->size() < into->capacity())
                    into->push_back({field, v});
            }
        }
        fz_always(c) pdf_unmark_obj(c, field);
        fz_catch(c) fz_rethrow(c);
    }
    return found;
}

} // namespace

int widget_page(pdf_document* doc, pdf_obj* field)
{
    int page = -1;
    guarded([&](fz_context* c) {
        pdf_obj* kids = pdf_dict_get(c, field, PDF_NAME(Kids));
        pdf_obj* widget = pdf_is_array(c, kids) && pdf_array_len(c, kids) > 0 ? pdf_array_get(c, kids, 0) : field;
        auto lists = [&](pdf_obj* page_obj) {
            return pdf_array_find(c, pdf_dict_get(c, page_obj, PDF_NAME(Annots)), widget) >= 0;
        };
        pdf_obj* stated = pdf_dict_get(c, widget, PDF_NAME(P));
        if (pdf_is_dict(c, stated) && lists(stated)) {
            page = pdf_lookup_page_number(c, doc, stated);
            if (page >= 0)
                return;
        }
        const int count = pdf_count_pages(c, doc);
        for (int i = 0; i < count && page < 0; ++i)
            if (lists(lookup_page(c, doc, i)))
                page = i;
    });
    return page;
}

int count_signatures(pdf_document* doc)
{
    int found = 0;
    guarded([&](fz_context* c) {
        pdf_obj* fields = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm/Fields");
        found = count_in(c, fields, nullptr, nullptr, 0);
    });
    return found;
}

std::vector<SignatureValue> read_signatures(pdf_document* doc)
{
    const int count = count_signatures(doc);
    std::vector<Found> found;
    found.reserve(size_t(count)); // nothing is allocated inside the guarded walk
    guarded([&](fz_context* c) {
        pdf_obj* fields = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm/Fields");
        count_in(c, fields, nullptr, nullptr, 0, &found);
    });
    std::vector<SignatureValue> values;
    for (const Found& f : found) {
        SignatureValue value;
        char* name = nullptr;
        const char* contents = nullptr;
        int contents_size = 0;
        int ranges = 0;
        guarded([&](fz_context* c) {
            name = pdf_field_name(c, f.field);
            pdf_obj* string = pdf_dict_get(c, f.value, PDF_NAME(Contents));
            contents = pdf_to_str_buf(c, string);
            contents_size = int(pdf_to_str_len(c, string));
            ranges = pdf_array_len(c, pdf_dict_get(c, f.value, PDF_NAME(ByteRange)));
        });
        value.field = QString::fromUtf8(name);
        fz_free(ctx(), name);
        value.contents = QByteArray(contents, contents_size);
        // Four numbers make a signature over one revision; more is allowed, an absurd count is not read.
        value.byte_range.resize(size_t(std::min(ranges, 64)));
        guarded([&](fz_context* c) {
            pdf_obj* array = pdf_dict_get(c, f.value, PDF_NAME(ByteRange));
            for (size_t i = 0; i < value.byte_range.size(); ++i) {
                pdf_obj* n = pdf_array_get(c, array, int(i));
                value.byte_range[i] = pdf_is_int(c, n) ? pdf_to_int64(c, n) : -1;
            }
        });
        const char* sub_filter = nullptr;
        const char* when = nullptr;
        guarded([&](fz_context* c) {
            sub_filter = pdf_to_name(c, pdf_dict_get(c, f.value, PDF_NAME(SubFilter)));
            when = pdf_to_str_buf(c, pdf_dict_get(c, f.value, PDF_NAME(M)));
        });
        value.sub_filter = QByteArray(sub_filter);
        value.when = QByteArray(when);
        const char* reason = nullptr;
        const char* location = nullptr;
        guarded([&](fz_context* c) {
            reason = pdf_to_text_string(c, pdf_dict_get(c, f.value, PDF_NAME(Reason)));
            location = pdf_to_text_string(c, pdf_dict_get(c, f.value, PDF_NAME(Location)));
        });
        value.reason = QString::fromUtf8(reason);
        value.location = QString::fromUtf8(location);
        value.page = widget_page(doc, f.field);
        value.rect = widget_area(doc, f.field, value.page);
        values.push_back(std::move(value));
    }
    return values;
}

namespace {

// Adds `obj` to the digest as where the file keeps it: an indirect object by its number and its
// place in the file (or its object stream's place), so that the same bytes give the same digest
// in every revision that holds them, unread; a direct object by its text.
void add_identity(fz_context* c, pdf_document* doc, pdf_obj* obj, fz_md5* md5)
{
    if (pdf_is_indirect(c, obj)) {
        const int num = pdf_to_num(c, obj);
        int64_t where[4] = {num, -1, -1, -1};
        if (num > 0 && num < pdf_xref_len(c, doc)) {
            const pdf_xref_entry* e = pdf_get_xref_entry(c, doc, num);
            if (e) {
                where[1] = e->type;
                where[2] = e->ofs;
                if (e->type == 'o' && e->ofs > 0 && e->ofs < pdf_xref_len(c, doc)) {
                    const pdf_xref_entry* stream = pdf_get_xref_entry(c, doc, int(e->ofs));
                    where[3] = stream ? stream->ofs : -1;
                }
            }
        }
        for (int64_t w : where)
            fz_md5_update_int64(md5, w);
        return;
    }
    size_t length = 0;
    char* text = pdf_sprint_obj(c, nullptr, 0, &length, obj, 1, 1);
    fz_md5_update(md5, reinterpret_cast<const unsigned char*>(text), length);
    fz_md5_update_int64(md5, int64_t(length));
    fz_free(c, text);
}

} // namespace

std::vector<QByteArray> page_fingerprints(pdf_document* doc)
{
    int count = 0;
    guarded([&](fz_context* c) { count = pdf_count_pages(c, doc); });
    std::vector<QByteArray> prints;
    prints.reserve(size_t(count));
    // Each lookup would walk the tree from its root again; the map makes them direct.
    guarded([&](fz_context* c) { pdf_load_page_tree(c, doc); });
    struct Dropped {
        pdf_document* doc;
        ~Dropped() { pdf_drop_page_tree(ctx(), doc); }
    } map_dropped{doc};
    for (int i = 0; i < count; ++i) {
        fz_md5 md5;
        fz_md5_init(&md5);
        guarded([&](fz_context* c) {
            pdf_obj* page = lookup_page(c, doc, i);
            pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
            if (pdf_is_array(c, contents) && !pdf_is_indirect(c, contents)) {
                const int parts = pdf_array_len(c, contents);
                for (int k = 0; k < parts; ++k)
                    add_identity(c, doc, pdf_array_get(c, contents, k), &md5);
            } else {
                add_identity(c, doc, contents, &md5);
            }
            for (pdf_obj* key : {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)})
                add_identity(c, doc, pdf_dict_get_inheritable(c, page, key), &md5);
        });
        unsigned char digest[16];
        fz_md5_final(&md5, digest);
        prints.emplace_back(reinterpret_cast<const char*>(digest), 16);
    }
    return prints;
}

} // namespace mupdf
