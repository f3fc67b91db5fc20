#pragma once
// Page-tree operations on an open document: delete, rotate, reorder, insert blank pages and
// remove crops. Every operation that changes the order rebuilds the page tree once, as one flat
// /Kids array, so that its cost grows with the page count and not with its square: asking MuPDF
// to delete or insert page by page walks the tree for every page.
//
// Page objects are kept (never copied), so annotations, links, outline entries and named
// destinations that refer to a page keep following it to its new place.

#include "mupdf/write_check.h"

#include <vector>

namespace operations {

// Where move_pages puts the selection.
enum class MoveWhere { FIRST, LAST, UP, DOWN };

// The page order after moving the `selected` pages (0-based, ascending) of a `count`-page
// document as one block: to the front, to the end, one place up or one place down. Equal to the
// present order when nothing would move.
std::vector<int> moved_order(const std::vector<int>& selected, int count, MoveWhere where);
// The page order after dropping the `selected` pages before page `target` (0 … count; count is
// the end), as a drag of thumbnails does.
std::vector<int> dropped_order(const std::vector<int>& selected, int count, int target);
// count − 1, …, 1, 0.
std::vector<int> reversed_order(int count);
// Whether `order` is 0, 1, …, count − 1.
bool is_identity(const std::vector<int>& order);

// The object number of every page in page order (for a page written inline in the tree, that of
// the node holding it),
// read with the tree loaded once. A page keeps its number while pages are moved, added or
// removed around it, so it tells which page is which across such changes.
std::vector<int> page_object_numbers(pdf_document* doc);

// Rebuilds the page tree to hold exactly the pages `order` names, in that order (0-based indexes
// of the present pages). A page left out is removed from the tree; one named twice is rejected.
// Attributes the pages inherited from the tree (resources, boxes, rotation) are copied onto the
// pages first, so that they survive the loss of their intermediate nodes.
void reorder_pages(pdf_document* doc, const std::vector<int>& order);
// Removes the given pages (0-based, any order); throws UserError when none would be left.
void delete_pages(pdf_document* doc, const std::vector<int>& pages);
// Turns the pages by `degrees` (a multiple of 90, negative for left): /Rotate becomes the
// present value plus `degrees`, brought into 0 … 359. `expected`, when given, receives the
// rotation every turned page must have in the written file.
void rotate_pages(pdf_document* doc, const std::vector<int>& pages, int degrees,
                  mupdf::WriteExpectation* expected = nullptr);
// Readies a document for edits to single pages: reads every object (see mupdf::settle_objects)
// and gives each place in the page tree a page object of its own, where a damaged tree lists one
// object twice and a change to one page would reach the other too.
void prepare_page_edit(pdf_document* doc);
// Inserts `count` empty pages of width × height points so that the first becomes page `at`
// (0 … page count).
void insert_blank_pages(pdf_document* doc, int at, int count, float width, float height);
// Sets the crop box of the given pages to their media box.
void remove_crop(pdf_document* doc, const std::vector<int>& pages);

} // namespace operations
