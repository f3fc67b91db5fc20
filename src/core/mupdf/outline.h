#pragma once
// The document outline (bookmarks) as a flat list of entries in reading order, and the raw
// helpers for outline items shared with page copying.
//
// A written outline is made from the entries alone: what an entry does not hold (the zoom of
// its target, its colour and style, whether it is shown open) is not carried over.

#include "mupdf/handles.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

namespace mupdf {

struct OutlineEntry {
    int level = 1; // nesting depth, 1 = top level
    QString title;
    int page = -1; // 1-based target page, -1 for an entry that leads to no page
    // The spot of the target page shown at the reader's top left, in the page's PDF
    // coordinates; none leaves it to the reader (the page's top).
    std::optional<QPointF> point;
    // An entry without a target page may lead out of the document (a web address): kept as
    // MuPDF spells it, so rewriting the outline keeps it working.
    QString uri;

    bool operator==(const OutlineEntry& o) const
    {
        return level == o.level && title == o.title && page == o.page && point == o.point && uri == o.uri;
    }
};

// Whether the document has an outline MuPDF can read: false for none and for one it cannot.
bool has_outline(pdf_document* doc);

// The zero-based target pages of the outline's top-level entries, in their order; -1 for an
// entry that leads to no page of the document.
std::vector<int> top_level_outline_pages(pdf_document* doc);

// Depth-first, in document order. Empty for a document without an outline.
QList<OutlineEntry> read_outline(pdf_document* doc);

// Replaces the document's outline with `entries` (none removes it). An entry deeper than one
// below the entry before it becomes that entry's child; a level below 1 counts as 1. Titles are
// written as text strings any reader decodes (UTF-16 where plain ASCII does not do). A target
// page outside the document leaves the entry without a target.
void write_outline(pdf_document* doc, const QList<OutlineEntry>& entries);

// For code inside a guarded block: makes the outline items of the array `items` the children
// of `parent`, in order (Parent, Prev, Next, First, Last and the parent's Count, negative when
// `open` is false). The items' own Counts must already be set.
void link_outline_children(fz_context* c, pdf_obj* parent, pdf_obj* items, bool open);

// For code inside a guarded block: the explicit destination (an array) that a link or outline
// item leads to inside its own document, or null for other actions.
pdf_obj* internal_destination(fz_context* c, pdf_document* doc, pdf_obj* item);

} // namespace mupdf
