#pragma once
// Rewriting the page tree in place: the page objects themselves are kept (never copied), so
// that whatever refers to a page keeps following it.

#include "mupdf/handles.h"

#include <vector>

namespace mupdf {

// The object numbers of all pages in page order, after copying the attributes each page
// inherits from the tree (resources, boxes, rotation) onto the page itself; a page written
// inline in /Kids is given an object of its own.
std::vector<int> flattened_page_numbers(pdf_document* doc);

// The object number of every page in page order (for a page written inline in the tree, that of
// the node holding it; 0 for a page that cannot be read), read with the tree loaded once.
std::vector<int> page_object_numbers(pdf_document* doc);

// Makes the root page-tree node hold exactly these page objects, in order, as one flat /Kids.
void set_page_kids(pdf_document* doc, const std::vector<int>& numbers);

// After the page objects `gone` (ascending object numbers) left the tree: MuPDF 1.21 fails to
// load the whole outline, or a page's links, when one target is a page that names a parent no
// longer holding it. Bookmarks and the links on the `kept` pages lose such targets, and the
// removed pages forget their parent, so that a target left elsewhere (a named destination)
// still resolves instead of failing.
void forget_removed_pages(pdf_document* doc, const std::vector<int>& gone, const std::vector<int>& kept);

// Adds `degrees` to the /Rotate of the pages `chosen` (ascending indexes), brought into
// 0 … 359. Answers the new rotation of each, -1 for an index that is no page.
std::vector<int> rotate_page_objects(pdf_document* doc, const std::vector<int>& chosen, int degrees);

// Sets the crop box of the pages (ascending indexes) to their media box.
void reset_crop_boxes(pdf_document* doc, const std::vector<int>& pages);

// Makes `count` new empty page objects of width × height points, outside the page tree, and
// answers their object numbers. Each content names its page, so that a save removing duplicate
// objects cannot merge them into one object listed several times.
std::vector<int> add_blank_page_objects(pdf_document* doc, int count, float width, float height);

} // namespace mupdf
