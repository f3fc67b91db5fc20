#pragma once
// What the user types into every field that asks for pages ("1-3, 5, 8-"), and the paper sizes
// every list of sizes offers.

#include <QList>
#include <QString>

#include <array>

namespace operations {

// Zero-based page indexes in the order the user gave them; repeats are kept.
using PageList = QList<int>;

struct PaperSize {
    const char* name; // also the text shown
    double width;     // points, portrait
    double height;
};

// Portrait sizes in the order lists show them; landscape swaps width and height.
inline constexpr std::array<PaperSize, 5> PAPER_SIZES{{
    {"A3", 842, 1191},
    {"A4", 595, 842},
    {"A5", 420, 595},
    {"Letter", 612, 792},
    {"Legal", 612, 1008},
}};

// The size named `name` exactly, or null.
const PaperSize* find_paper(const QString& name);

// The pages `text` names in a document of `count` pages. Empty text and "tümü", "hepsi",
// "all" or "*" mean every page; pieces are separated by "," or ";"; "a-b" runs downwards when
// b < a, a missing end is the first or last page. Numbers outside the document are dropped.
// Throws UserError naming the piece that is neither a number nor a span.
PageList parse_ranges(const QString& text, int count);

// One page list per ","-separated piece (";" joins numbers into one group); pieces that name
// no page give no group.
QList<PageList> parse_range_groups(const QString& text, int count);

} // namespace operations
