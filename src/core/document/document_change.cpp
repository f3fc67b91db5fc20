/*
 * Builds and merges change records, keeping their page lists sorted and without duplicates through
 * normalise.
 */
#include "document/document_change.h"

#include <algorithm>

namespace {

void normalise(QList<int>& pages)
{
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
}

} // namespace

DocumentChange DocumentChange::on_pages(const QList<int>& pages, ChangeFlags flags)
{
    DocumentChange change{flags, pages};
    normalise(change.pages);
    return change;
}

DocumentChange& DocumentChange::operator|=(const DocumentChange& other)
{
    flags |= other.flags;
    pages += other.pages;
    // Appending breaks the order: {1, 4} and {2, 4} become {1, 4, 2, 4}, then {1, 2, 4}.
    normalise(pages);
    return *this;
}
