#include "mupdf/annotation_list.h"

#include "mupdf/annotations.h"
#include "mupdf/document_io.h"
#include "mupdf/page_tree.h"
#include "mupdf/pages.h"

namespace mupdf {

namespace {

// One annotation as read inside a guarded call: borrowed strings, decoded once and kept by
// their objects, so they stay valid while the document is unchanged.
struct RawAnnot {
    bool read = false; // false when its page failed part-way
    int xref = 0;
    int type = PDF_ANNOT_UNKNOWN;
    const char* subtype = nullptr;
    const char* author = nullptr;
    const char* contents = nullptr;
    const char* date = nullptr;
    int colours = 0;
    float colour[4] = {0, 0, 0, 0};
};

// Inside a guarded call: walks one page's /Annots the way MuPDF lists annotations. Counts the
// listed ones; with `out`, fills at most `capacity` of them.
int walk_page(fz_context* c, pdf_document* doc, int pno, RawAnnot* out, int capacity)
{
    // Annotations written inline get their object numbers when their page is first loaded; the
    // list names them by those numbers, as the view does, even before that.
    make_annotations_indirect(c, doc, pno);
    pdf_obj* annots = pdf_dict_get(c, lookup_page(c, doc, pno), PDF_NAME(Annots));
    const int n = pdf_array_len(c, annots);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        pdf_obj* entry = pdf_array_get(c, annots, i);
        if (!pdf_is_dict(c, entry))
            continue;
        pdf_obj* subtype = pdf_dict_get(c, entry, PDF_NAME(Subtype));
        if (pdf_name_eq(c, subtype, PDF_NAME(Link)) || pdf_name_eq(c, subtype, PDF_NAME(Popup))
            || pdf_name_eq(c, subtype, PDF_NAME(Widget)))
            continue;
        if (out) {
            if (k >= capacity)
                break;
            RawAnnot& a = out[k];
            const int num = pdf_to_num(c, entry);
            a.xref = num > 0 ? num : -(i + 1);
            a.author = pdf_dict_get_text_string(c, entry, PDF_NAME(T));
            a.contents = pdf_dict_get_text_string(c, entry, PDF_NAME(Contents));
            pdf_obj* date = pdf_dict_get(c, entry, PDF_NAME(M));
            if (!pdf_is_string(c, date))
                date = pdf_dict_get(c, entry, PDF_NAME(CreationDate));
            a.date = pdf_to_text_string(c, date);
            pdf_obj* colour = pdf_dict_get(c, entry, PDF_NAME(C));
            a.colours = pdf_array_len(c, colour);
            for (int j = 0; j < a.colours && j < 4; ++j)
                a.colour[j] = pdf_array_get_real(c, colour, j);
            a.subtype = pdf_to_name(c, subtype);
            a.type = pdf_annot_type_from_string(c, a.subtype);
            // Set last: an entry whose reading failed half-way stays unread.
            a.read = true;
        }
        ++k;
    }
    return k;
}

QString text_of(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

struct FreeStrings {
    std::vector<char*>& strings;
    ~FreeStrings()
    {
        for (char* s : strings)
            fz_free(ctx(), s);
    }
};

} // namespace

std::vector<ListedAnnot> listed_annots(pdf_document* doc, const std::vector<int>& pages)
{
    const int count = int(pages.size());
    const int* page_list = pages.data();
    std::vector<int> counts(pages.size(), 0);
    int* count_cells = counts.data();
    // Without the page tree loaded, every lookup walks the tree from the root: quadratic in the
    // page count.
    guarded([&](fz_context* c) {
        pdf_load_page_tree(c, doc);
        fz_try(c)
        {
            for (volatile int i = 0; i < count; ++i) {
                fz_try(c) { count_cells[i] = walk_page(c, doc, page_list[i], nullptr, 0); }
                fz_catch(c) { count_cells[i] = 0; }
            }
        }
        fz_always(c) pdf_drop_page_tree(c, doc);
        fz_catch(c) fz_rethrow(c);
    });
    size_t total = 0;
    for (int n : counts)
        total += size_t(n);
    std::vector<RawAnnot> raw(total);
    RawAnnot* cells = raw.data();
    guarded([&](fz_context* c) {
        pdf_load_page_tree(c, doc);
        fz_try(c)
        {
            RawAnnot* volatile at = cells;
            for (volatile int i = 0; i < count; ++i) {
                fz_try(c) { walk_page(c, doc, page_list[i], at, count_cells[i]); }
                fz_catch(c) {} // what was read of the page stays; the rest is marked unread
                at = at + count_cells[i];
            }
        }
        fz_always(c) pdf_drop_page_tree(c, doc);
        fz_catch(c) fz_rethrow(c);
    });

    std::vector<ListedAnnot> out;
    out.reserve(total);
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < counts[size_t(i)]; ++k) {
            const RawAnnot& a = raw[at++];
            if (!a.read)
                continue;
            ListedAnnot entry;
            entry.page = pages[size_t(i)];
            entry.xref = a.xref;
            entry.type = a.type;
            entry.type_name = a.type == PDF_ANNOT_UNKNOWN ? text_of(a.subtype) : annot_type_name(a.type);
            entry.author = text_of(a.author);
            entry.contents = text_of(a.contents);
            entry.date = text_of(a.date);
            entry.stroke = stored_color(a.colours, a.colour);
            out.push_back(std::move(entry));
        }
    }
    return out;
}

bool is_text_markup(int type)
{
    return type == PDF_ANNOT_HIGHLIGHT || type == PDF_ANNOT_UNDERLINE || type == PDF_ANNOT_STRIKE_OUT
           || type == PDF_ANNOT_SQUIGGLY;
}

std::vector<QString> text_in_areas(fz_page* page, const std::vector<QRectF>& areas)
{
    std::vector<QString> out(areas.size());
    if (areas.empty())
        return out;
    // The text is read in the displayed space, where MuPDF runs the page; the areas follow.
    const fz_matrix to_view = rotation_matrix(page);
    std::vector<fz_rect> rects;
    rects.reserve(areas.size());
    for (const QRectF& r : areas)
        rects.push_back(fz_transform_rect(
            fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom())), to_view));

    // Characters wholly outside every area are dropped as they come, which spares most of the
    // page's text the work of being laid out in lines.
    fz_rect reach = fz_empty_rect;
    for (const fz_rect& r : rects)
        reach = fz_union_rect(reach, fz_expand_rect(r, 2));
    fz_stext_page* raw_text = nullptr;
    guarded([&](fz_context* c) { raw_text = fz_new_stext_page(c, fz_intersect_rect(reach, fz_bound_page(c, page))); });
    const Handle<fz_stext_page, fz_drop_stext_page> text(raw_text);
    fz_device* raw_device = nullptr;
    guarded([&](fz_context* c) {
        fz_stext_options options{};
        options.flags = FZ_STEXT_MEDIABOX_CLIP;
        raw_device = fz_new_stext_device(c, raw_text, &options);
    });
    const Device device(raw_device);
    guarded([&](fz_context* c) {
        // The page's content only: text drawn by annotations is not the page's text.
        fz_run_page_contents(c, page, raw_device, fz_identity, nullptr);
        fz_close_device(c, raw_device);
    });

    std::vector<char*> copies(areas.size(), nullptr);
    const FreeStrings release{copies};
    char** copy_cells = copies.data();
    const fz_rect* rect_cells = rects.data();
    const int n = int(rects.size());
    guarded([&](fz_context* c) {
        for (int i = 0; i < n; ++i)
            copy_cells[i] = fz_copy_rectangle(c, raw_text, rect_cells[i], 0);
    });
    for (size_t i = 0; i < copies.size(); ++i) {
        QString s = text_of(copies[i]).trimmed();
        s.replace(QLatin1String("\r\n"), QLatin1String(" "));
        s.replace(QLatin1Char('\n'), QLatin1Char(' '));
        s.replace(QLatin1Char('\r'), QLatin1Char(' '));
        out[i] = s;
    }
    return out;
}

} // namespace mupdf
