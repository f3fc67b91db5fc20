/*
 * Computes page orders as plain index lists and applies them to a document's page tree, beside
 * edits to rotation, crop boxes and blank pages. The order functions touch no document: their
 * result is meant for reorder_pages, which translates indexes into object numbers and installs
 * them as the new kids. Deleting is a reorder that leaves pages out, while inserting blank pages
 * splices new object numbers into the present list.
 */
#include "operations/page_ops.h"

#include "errors.h"
#include "mupdf/document_io.h"
#include "mupdf/page_tree.h"
#include "mupdf/page_tree_edit.h"

#include <algorithm>

namespace operations {

namespace {

// The selection put back into the other pages as one ascending block, after `rank` of them.
std::vector<int> with_block(const std::vector<int>& selected, int count, int rank)
{
    // Flags instead of a search: repeats and indexes outside the document drop out here, and the
    // block comes out ascending whatever order `selected` had.
    std::vector<bool> chosen(size_t(std::max(count, 0)), false);
    for (int p : selected)
        if (p >= 0 && p < count)
            chosen[size_t(p)] = true;
    std::vector<int> rest;
    std::vector<int> block;
    for (int p = 0; p < count; ++p)
        (chosen[size_t(p)] ? block : rest).push_back(p);
    // `rank` counts unselected pages and is no page index. With 5 pages, {1, 3} selected and rank
    // 1, rest is 0, 2, 4 and the order becomes 0, 1, 3, 2, 4.
    rank = std::clamp(rank, 0, int(rest.size()));
    std::vector<int> order(rest.begin(), rest.begin() + rank);
    order.insert(order.end(), block.begin(), block.end());
    order.insert(order.end(), rest.begin() + rank, rest.end());
    return order;
}

// How many of the pages not selected lie below `limit` (or at it, with `inclusive`).
int others_below(const std::vector<int>& selected, int count, int limit, bool inclusive)
{
    // The binary search needs `selected` ascending; callers pass it through sorted_unique first.
    int n = 0;
    for (int p = 0; p < count; ++p)
        if ((inclusive ? p <= limit : p < limit) && !std::binary_search(selected.begin(), selected.end(), p))
            ++n;
    return n;
}

// Besides serving the binary searches, this keeps a page listed twice from being handed to a page
// edit twice.
std::vector<int> sorted_unique(std::vector<int> pages)
{
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

} // namespace

std::vector<int> page_object_numbers(pdf_document* doc)
{
    return mupdf::page_object_numbers(doc);
}

std::vector<int> moved_order(const std::vector<int>& selected_pages, int count, MoveWhere where)
{
    std::vector<int> selected;
    for (int p : sorted_unique(selected_pages))
        if (p >= 0 && p < count)
            selected.push_back(p);
    if (selected.empty())
        return with_block({}, count, 0);
    const int others = count - int(selected.size());
    switch (where) {
    case MoveWhere::FIRST: return with_block(selected, count, 0);
    case MoveWhere::LAST: return with_block(selected, count, others);
    // The block lands before the page that precedes its first member. Of 6 pages with {2, 4}
    // selected, the limit is 1, one other page lies below it, and the order is 0, 2, 4, 1, 3, 5. A
    // selection starting at page 0 gets rank 0 and stays in front.
    case MoveWhere::UP:
        return with_block(selected, count, others_below(selected, count, std::max(selected.front() - 1, 0), false));
    // Inclusive, so that the page after the last selected one is passed. Of 6 pages with {1, 3}
    // selected, the limit is 4, pages 0, 2 and 4 count, and the order is 0, 2, 4, 1, 3, 5.
    case MoveWhere::DOWN:
        return with_block(selected, count, others_below(selected, count, selected.back() + 1, true));
    }
    return with_block({}, count, 0);
}

std::vector<int> dropped_order(const std::vector<int>& selected_pages, int count, int target)
{
    const std::vector<int> selected = sorted_unique(selected_pages);
    // `target` is an index before the move, so selected pages below it must not count. Dropping
    // page 1 of 5 before page 3 gives rank 2 and the order 0, 2, 1, 3, 4.
    return with_block(selected, count, others_below(selected, count, target, false));
}

std::vector<int> reversed_order(int count)
{
    std::vector<int> order;
    order.reserve(size_t(std::max(count, 0)));
    for (int p = count - 1; p >= 0; --p)
        order.push_back(p);
    return order;
}

bool is_identity(const std::vector<int>& order)
{
    // Only the entries present are compared: an empty order passes, and so does 0, 1 for a longer
    // document.
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] != int(i))
            return false;
    return true;
}

void reorder_pages(pdf_document* doc, const std::vector<int>& order)
{
    const std::vector<int> numbers = mupdf::flattened_page_numbers(doc);
    std::vector<bool> used(numbers.size(), false);
    std::vector<int> wanted;
    wanted.reserve(order.size());
    // The whole order is checked before set_page_kids runs, so an invalid one never reaches the
    // tree as new kids.
    for (int p : order) {
        if (p < 0 || p >= int(numbers.size()) || used[size_t(p)])
            throw UserError(QStringLiteral("Sayfa sırası geçersiz."));
        used[size_t(p)] = true;
        wanted.push_back(numbers[size_t(p)]);
    }
    mupdf::set_page_kids(doc, wanted);
    std::vector<int> removed;
    for (size_t i = 0; i < numbers.size(); ++i)
        if (!used[i])
            removed.push_back(numbers[i]);
    // Runs after the new kids are set. Object numbers need not rise with page order, hence the
    // sorting of the removed ones; `wanted` names the pages that stay.
    if (!removed.empty())
        mupdf::forget_removed_pages(doc, sorted_unique(removed), wanted);
}

void delete_pages(pdf_document* doc, const std::vector<int>& pages)
{
    const int count = mupdf::count_pages(doc);
    std::vector<int> keep;
    const std::vector<int> gone = sorted_unique(pages);
    for (int p = 0; p < count; ++p)
        if (!std::binary_search(gone.begin(), gone.end(), p))
            keep.push_back(p);
    if (keep.empty())
        throw UserError(QStringLiteral("Tüm sayfalar silinemez; en az bir sayfa kalmalı."));
    // With nothing to remove, as for an empty list or indexes outside the document, the tree is
    // not rebuilt.
    if (int(keep.size()) != count)
        reorder_pages(doc, keep);
}

void prepare_page_edit(pdf_document* doc)
{
    mupdf::settle_objects(doc);
    // One page object in two places of the tree would be turned or stamped twice by one edit:
    // the repair gives each place a page object of its own (opening does the same, but a
    // document may have been built since).
    mupdf::repair_page_tree(doc);
}

void rotate_pages(pdf_document* doc, const std::vector<int>& pages, int degrees, mupdf::WriteExpectation* expected)
{
    // Comes before the turn, so that a page object shared by two places is split first.
    prepare_page_edit(doc);
    const std::vector<int> chosen = sorted_unique(pages);
    const std::vector<int> turned = mupdf::rotate_page_objects(doc, chosen, degrees);
    if (expected) {
        // turned[k] belongs to chosen[k]; a negative entry records no expectation for that page.
        for (size_t k = 0; k < chosen.size(); ++k)
            if (turned[k] >= 0)
                expected->rotations[chosen[k]] = turned[k];
    }
}

void remove_crop(pdf_document* doc, const std::vector<int>& pages)
{
    mupdf::reset_crop_boxes(doc, sorted_unique(pages));
}

void insert_blank_pages(pdf_document* doc, int at, int count, float width, float height)
{
    if (count <= 0)
        return;
    std::vector<int> numbers = mupdf::flattened_page_numbers(doc);
    // Clamped before it becomes an iterator offset, which must not pass the end. With numbers 10,
    // 11, 12, `at` 1 and new objects 20, 21, the kids become 10, 20, 21, 11, 12.
    at = std::clamp(at, 0, int(numbers.size()));
    const std::vector<int> added = mupdf::add_blank_page_objects(doc, count, width, height);
    numbers.insert(numbers.begin() + at, added.begin(), added.end());
    mupdf::set_page_kids(doc, numbers);
}

} // namespace operations
