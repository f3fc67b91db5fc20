#pragma once
// Comparing the text of two documents page by page, as unified line differences.

#include "mupdf/handles.h"

#include <QString>
#include <QStringList>

namespace operations {

// The unified difference of two line lists in the layout GNU diff writes: the two header
// lines (names only, no dates), hunks with `context` lines of context around each change, a
// count of 1 left out of the hunk ranges, lines without terminators. Empty when the lists are
// equal.
QStringList unified_diff(const QStringList& a, const QStringList& b, const QString& name_a, const QString& name_b,
                         int context = 1);

// The lines of a text, split the way a reader counts lines: a final line break ends the last
// line rather than starting an empty one.
QStringList text_lines(const QString& text);

// The page's plain text as MuPDF extracts it.
QString page_plain_text(pdf_document* doc, int index);

// For every page index present in either document, the unified difference of the page's text
// lines ("A sayfa {n}" / "B sayfa {n}"), each followed by an empty line; pages without
// differences add nothing. Empty when the texts are equal.
QString compare_text(pdf_document* a, pdf_document* b);

// Opens a file for comparison. An unreadable, damaged or password-protected file is a
// UserError naming the file.
mupdf::Document open_for_comparison(const QString& path);

} // namespace operations
