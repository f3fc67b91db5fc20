#pragma once
// A page's words: the characters of each structured-text line split at white space. Selection,
// search and export address words by their index in this list and group them by line.

#include "mupdf/stext.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

namespace operations {

struct Word {
    QRectF rect; // union of the characters' boxes, PDF coordinates
    QString text;
    int block = 0; // index of the text block on the page
    int line = 0; // index of the line in its block
    int word = 0; // index of the word in its line
};

// In extraction order: block by block, line by line, left to right along each line.
// No-break spaces stay inside words, so that "10 km" written with one is a single word.
std::vector<Word> page_words(const mupdf::StructuredText& text);

// The same words less those one of whose characters `drop` picks.
std::vector<Word> page_words_except(const mupdf::StructuredText& text,
                                    const std::function<bool(const mupdf::TextChar&)>& drop);

} // namespace operations
