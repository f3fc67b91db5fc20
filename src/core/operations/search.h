#pragma once
// Finding a text on the pages, with the matching a Turkish reader expects. MuPDF's own search
// folds case the English way ("istanbul" misses "İstanbul") and compares glyph by glyph (a "ﬁ"
// ligature misses "fi"), so the matcher works on the structured text's characters itself:
//   - both sides are brought to compatibility-composed form, so ligatures read as their letters
//     and an accent drawn as a separate mark reads as the accented letter;
//   - without "match case", letters fold with Turkish rules, and i, ı, I and İ count as one
//     letter: a text in capitals does not tell which i it means, and a query typed without a
//     Turkish keyboard does not either, so "istanbul", "ISTANBUL" and "ıstanbul" all find
//     "İstanbul", "Istanbul" and "ıstanbul" alike; with it, only the exact spelling is found;
//   - white space of any kind matches white space, and a line break inside a text block reads as
//     a space: a phrase broken over two lines is found as one hit with a piece on each line;
//   - a hyphen ending a line between two letters may be left out: "malesuada" finds "mal-" at the
//     end of one line with "esuada" at the start of the next, the hyphen inside the hit.

#include "operations/spans.h"

#include <QString>

#include <functional>
#include <vector>

namespace operations {

struct SearchOptions {
    bool match_case = false;
    bool whole_word = false; // neither preceded nor followed by a letter, digit or underscore
};

// Where a hit lies in a text: the first code point and how many, counted in code points
// (char32_t) of the text as given.
struct TextMatch {
    int start = 0;
    int length = 0;
    bool operator==(const TextMatch& o) const { return start == o.start && length == o.length; }
};

// Every non-overlapping occurrence of `query` in `text`, left to right.
std::vector<TextMatch> match_text(const std::u32string& text, const QString& query, const SearchOptions& options);

struct PageHit {
    std::vector<Quad> quads; // PDF coordinates, one per line the hit runs over, in reading order
    QString context; // the text around the hit on its lines, one line, at most 140 characters
};

// The hits of one page in reading order; a hit counts once however many lines it spans. Context is the page text from 120 points before the
// hit to 120 points after it, at the hit's own height.
std::vector<PageHit> search_page(fz_page* page, const QString& query, const SearchOptions& options);

struct DocumentHit {
    int page = 0;
    PageHit hit;
};

// Every page in order. `progress(done, total)` is called after each page; returning false stops
// the search, which then gives back what was found so far.
std::vector<DocumentHit> search_document(pdf_document* doc, const QString& query, const SearchOptions& options,
                                         const std::function<bool(int, int)>& progress = {});

} // namespace operations
