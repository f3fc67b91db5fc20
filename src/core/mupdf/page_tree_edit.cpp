#include "mupdf/page_tree.h"
#include "mupdf/page_tree_edit.h"

#include "mupdf/document_io.h"

#include <algorithm>
#include <cstring>

namespace mupdf {

namespace {

// Copies onto the page what it inherits from the page tree. MuPDF's own flattening puts the
// ancestor's value into the page as it is, and a direct dictionary or array shared by several
// objects is renumbered once per holder when a save collects garbage, which loses the fonts.
// So boxes are copied as values, and inherited resources are made an object of their own once,
// which every page then refers to.
void push_down_inherited(fz_context* c, pdf_document* doc, pdf_obj* page)
{
    if (!pdf_dict_get(c, page, PDF_NAME(Resources))) {
        pdf_obj* node = pdf_dict_get(c, page, PDF_NAME(Parent));
        for (int depth = 0; node && depth < 64; ++depth, node = pdf_dict_get(c, node, PDF_NAME(Parent))) {
            pdf_obj* res = pdf_dict_get(c, node, PDF_NAME(Resources));
            if (!res)
                continue;
            if (!pdf_is_indirect(c, res)) {
                pdf_obj* ref = pdf_add_object(c, doc, res);
                pdf_dict_put_drop(c, node, PDF_NAME(Resources), ref);
                res = ref;
            }
            pdf_dict_put(c, page, PDF_NAME(Resources), res);
            break;
        }
    }
    for (pdf_obj* key : {PDF_NAME(MediaBox), PDF_NAME(CropBox)}) {
        if (pdf_dict_get(c, page, key))
            continue;
        pdf_obj* box = pdf_dict_get_inheritable(c, page, key);
        if (pdf_is_array(c, box))
            pdf_dict_put_rect(c, page, key, pdf_to_rect(c, box));
    }
    if (!pdf_dict_get(c, page, PDF_NAME(Rotate))) {
        pdf_obj* rotate = pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate));
        if (rotate)
            pdf_dict_put_int(c, page, PDF_NAME(Rotate), pdf_to_int(c, rotate));
    }
}

// Runs `body(ctx, index)` for each of the given page indexes that exists, inside one guarded
// block with the page tree loaded: a page lookup without it starts again from the root. The body
// follows the guarded rules.
template <class Body>
void visit_pages(pdf_document* doc, const std::vector<int>& pages, Body body)
{
    const int* cells = pages.data();
    const int n = int(pages.size());
    const int count = count_pages(doc);
    guarded([&](fz_context* c) {
        pdf_load_page_tree(c, doc);
        fz_try(c)
        {
            for (volatile int i = 0; i < n; ++i)
                if (cells[i] >= 0 && cells[i] < count)
                    body(c, cells[i]);
        }
        fz_always(c) pdf_drop_page_tree(c, doc);
        fz_catch(c) fz_rethrow(c);
    });
}

std::vector<int> all_pages(pdf_document* doc)
{
    std::vector<int> pages(size_t(std::max(count_pages(doc), 0)));
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i] = int(i);
    return pages;
}

// Whether a destination (an array starting with a page object) goes to one of the `gone` pages
// (sorted object numbers).
bool goes_to(fz_context* c, pdf_obj* dest, const int* gone, int n_gone)
{
    if (!pdf_is_array(c, dest))
        return false;
    const int num = pdf_to_num(c, pdf_array_get(c, dest, 0));
    return num > 0 && std::binary_search(gone, gone + n_gone, num);
}

// Takes the target off a bookmark or link that goes to a removed page: it stays, but inert.
void drop_dead_target(fz_context* c, pdf_obj* holder, const int* gone, int n_gone)
{
    if (goes_to(c, pdf_dict_get(c, holder, PDF_NAME(Dest)), gone, n_gone))
        pdf_dict_del(c, holder, PDF_NAME(Dest));
    pdf_obj* action = pdf_dict_get(c, holder, PDF_NAME(A));
    if (pdf_name_eq(c, pdf_dict_get(c, action, PDF_NAME(S)), PDF_NAME(GoTo))
        && goes_to(c, pdf_dict_get(c, action, PDF_NAME(D)), gone, n_gone))
        pdf_dict_del(c, holder, PDF_NAME(A));
}

void drop_dead_bookmarks(fz_context* c, pdf_obj* item, int depth, const int* gone, int n_gone)
{
    // bounded, since a damaged outline may loop
    for (int guard = 0; pdf_is_dict(c, item) && guard < 100000; ++guard, item = pdf_dict_get(c, item, PDF_NAME(Next))) {
        drop_dead_target(c, item, gone, n_gone);
        if (depth < 64)
            drop_dead_bookmarks(c, pdf_dict_get(c, item, PDF_NAME(First)), depth + 1, gone, n_gone);
    }
}

} // namespace

std::vector<int> flattened_page_numbers(pdf_document* doc)
{
    const std::vector<int> pages = all_pages(doc);
    std::vector<int> numbers(pages.size(), 0);
    int* cells = numbers.data();
    visit_pages(doc, pages, [&](fz_context* c, int i) {
        pdf_obj* page = lookup_page(c, doc, i);
        push_down_inherited(c, doc, page);
        // A resolved object knows its own number as its "parent"; an inline one knows that of
        // the node holding it.
        int num = pdf_obj_parent_num(c, page);
        pdf_obj* held = num > 0 ? pdf_load_object(c, doc, num) : nullptr;
        pdf_drop_obj(c, held);
        if (held != page) {
            // A page written inline in /Kids: give it an object of its own so that it can be
            // referred to from the new tree.
            pdf_obj* ref = pdf_add_object(c, doc, page);
            num = pdf_to_num(c, ref);
            pdf_drop_obj(c, ref);
        }
        cells[i] = num;
    });
    return numbers;
}

void forget_removed_pages(pdf_document* doc, const std::vector<int>& gone, const std::vector<int>& kept)
{
    const int* g = gone.data();
    const int n_gone = int(gone.size());
    const int* k = kept.data();
    const int n_kept = int(kept.size());
    guarded([&](fz_context* c) {
        pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
        drop_dead_bookmarks(c, pdf_dict_getp(c, root, "Outlines/First"), 0, g, n_gone);
        for (int i = 0; i < n_kept; ++i) {
            pdf_obj* page = pdf_load_object(c, doc, k[i]);
            pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
            for (int a = 0; a < pdf_array_len(c, annots); ++a) {
                pdf_obj* annot = pdf_array_get(c, annots, a);
                if (pdf_name_eq(c, pdf_dict_get(c, annot, PDF_NAME(Subtype)), PDF_NAME(Link)))
                    drop_dead_target(c, annot, g, n_gone);
            }
            pdf_drop_obj(c, page);
        }
        for (int i = 0; i < n_gone; ++i) {
            pdf_obj* page = pdf_load_object(c, doc, g[i]);
            pdf_dict_del(c, page, PDF_NAME(Parent));
            pdf_drop_obj(c, page);
        }
    });
}

void set_page_kids(pdf_document* doc, const std::vector<int>& numbers)
{
    const int* cells = numbers.data();
    const int n = int(numbers.size());
    guarded([&](fz_context* c) {
        pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
        pdf_obj* tree_ref = pdf_dict_get(c, root, PDF_NAME(Pages));
        if (!pdf_is_indirect(c, tree_ref) || !pdf_is_dict(c, tree_ref))
            fz_throw(c, FZ_ERROR_GENERIC, "page tree root is missing");
        pdf_obj* kids = pdf_dict_put_array(c, tree_ref, PDF_NAME(Kids), n);
        for (int i = 0; i < n; ++i) {
            pdf_obj* page = pdf_new_indirect(c, doc, cells[i], 0);
            pdf_array_push_drop(c, kids, page);
            pdf_dict_put(c, page, PDF_NAME(Parent), tree_ref);
        }
        pdf_dict_put_int(c, tree_ref, PDF_NAME(Count), n);
    });
}

std::vector<int> page_object_numbers(pdf_document* doc)
{
    const std::vector<int> pages = all_pages(doc);
    std::vector<int> numbers(pages.size(), 0);
    int* cells = numbers.data();
    visit_pages(doc, pages, [&](fz_context* c, int i) {
        fz_try(c) { cells[i] = pdf_obj_parent_num(c, lookup_page(c, doc, i)); }
        fz_catch(c) { cells[i] = 0; } // a broken page still gets a place
    });
    return numbers;
}

std::vector<int> rotate_page_objects(pdf_document* doc, const std::vector<int>& chosen, int degrees)
{
    std::vector<int> turned(chosen.size(), -1);
    int* cells = turned.data();
    const int* first = chosen.data();
    visit_pages(doc, chosen, [&](fz_context* c, int i) {
        pdf_obj* page = lookup_page(c, doc, i);
        const int now = pdf_to_int(c, pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate)));
        const int value = (((now + degrees) % 360) + 360) % 360;
        pdf_dict_put_int(c, page, PDF_NAME(Rotate), value);
        cells[std::lower_bound(first, first + int(turned.size()), i) - first] = value;
    });
    return turned;
}

void reset_crop_boxes(pdf_document* doc, const std::vector<int>& pages)
{
    visit_pages(doc, pages, [&](fz_context* c, int i) {
        pdf_obj* page = lookup_page(c, doc, i);
        const fz_rect media = pdf_to_rect(c, pdf_dict_get_inheritable(c, page, PDF_NAME(MediaBox)));
        pdf_dict_put_rect(c, page, PDF_NAME(CropBox), media);
    });
}

std::vector<int> add_blank_page_objects(pdf_document* doc, int count, float width, float height)
{
    if (count <= 0)
        return {};
    std::vector<int> added(size_t(count), 0);
    int* cells = added.data();
    guarded([&](fz_context* c) {
        for (int i = 0; i < count; ++i) {
            // A save that removes duplicate objects would make equal blank pages one object
            // listed several times in the tree; a content naming the page keeps them apart.
            char mark[32];
            fz_snprintf(mark, sizeof mark, "%% %d\n", pdf_xref_len(c, doc));
            fz_buffer* content = fz_new_buffer_from_copied_data(c, reinterpret_cast<unsigned char*>(mark), strlen(mark));
            pdf_obj* res = nullptr;
            pdf_obj* page = nullptr;
            fz_var(res);
            fz_var(page);
            fz_try(c)
            {
                res = pdf_new_dict(c, doc, 1);
                page = pdf_add_page(c, doc, fz_make_rect(0, 0, width, height), 0, res, content);
                cells[i] = pdf_to_num(c, page);
            }
            fz_always(c)
            {
                pdf_drop_obj(c, page);
                pdf_drop_obj(c, res);
                fz_drop_buffer(c, content);
            }
            fz_catch(c) fz_rethrow(c);
        }
    });
    return added;
}

} // namespace mupdf
