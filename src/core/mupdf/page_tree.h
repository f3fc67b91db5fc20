#pragma once
// The page tree as it really is. MuPDF believes the /Count entries of the tree: it sizes its
// page tables by the root's /Count and steers every page lookup by the /Count of the nodes on the
// way. A file whose counts lie (negative, 2³¹−1, a thousand million pages that are one page
// reached through nodes listed many times over) would have it allocate gigabytes or hand out
// negative page counts. Walking the tree itself, once per object and never deeper than a real
// tree goes, finds the pages there are.

#include "mupdf/context.h"

#include <vector>

namespace mupdf {

struct PageTreeSurvey {
    int pages = 0; // distinct page objects reached, in page order
    // Whether every node's /Count is the number of pages under it and every kid is a page or a
    // node reached once only: then MuPDF's own walk finds what this one found.
    bool sound = false;
};

// Deletes the pages from index `from` up to, not including, `to`. The caller drops held pages
// first.
void delete_page_range(pdf_document* doc, int from, int to);

// Reads the tree; changes nothing.
PageTreeSurvey survey_page_tree(pdf_document* doc);
// The object numbers of the pages found, in page order.
std::vector<int> page_objects(pdf_document* doc);

// Makes an unsound tree one MuPDF can trust, in the open document only: the pages found become
// the root's kids, in the order found, each with what it inherited from the nodes above it, and
// the root's /Count says how many there are. A sound tree is left exactly as it is, and so is a
// tree in which no page was found. Answers what the tree was before.
PageTreeSurvey repair_page_tree(pdf_document* doc);

// Inside a guarded call: page `index`'s object, borrowed from the document as
// pdf_lookup_page_obj promises. With the page map loaded (pdf_load_page_tree) MuPDF 1.21 hands
// the page out as pdf_load_object does, a reference of the caller's that nobody drops: every
// page looked up that way outlives the document. Use this instead of pdf_lookup_page_obj.
pdf_obj* lookup_page(fz_context* c, pdf_document* doc, int index);

// Resolving a link (fz_resolve_link) with the map loaded, MuPDF 1.21 keeps the target page in
// the same way, out of reach. Inside a guarded call with the map loaded: count_page_holds notes
// in `held` (one cell for each of `count` pages) how many references each page object has now,
// and give_back_page drops those that page `index` has gained since.
void count_page_holds(fz_context* c, pdf_document* doc, int* held, int count);
void give_back_page(fz_context* c, pdf_document* doc, const int* held, int count, int index);

} // namespace mupdf
