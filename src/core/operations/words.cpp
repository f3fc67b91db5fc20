/*
 * Walks blocks, lines, spans and characters in order and gathers the characters between separators
 * into words. The unfiltered call passes an empty predicate to the filtering one, so both split
 * and number alike. A word may run on across spans but ends with its line.
 */
#include "operations/words.h"

namespace operations {

namespace {

// QChar::isSpace counts these three as spaces too, so they have to be excluded by hand.
bool no_break(char32_t c)
{
    return c == 0x00A0 || c == 0x2007 || c == 0x202F;
}

bool separates_words(char32_t c)
{
    // Control characters separate too: they never belong to a word's text.
    return c <= 0x20 || (c < 0x110000 && QChar::isSpace(c) && !no_break(c));
}

} // namespace

std::vector<Word> page_words(const mupdf::StructuredText& text)
{
    return page_words_except(text, {});
}

std::vector<Word> page_words_except(const mupdf::StructuredText& text,
                                    const std::function<bool(const mupdf::TextChar&)>& drop)
{
    std::vector<Word> words;
    for (int b = 0; b < int(text.size()); ++b) {
        const std::vector<mupdf::Line>& lines = text[b].lines;
        for (int l = 0; l < int(lines.size()); ++l) {
            Word current;
            bool open = false;
            bool dropped = false;
            int count = 0;
            const auto close = [&] {
                if (!open)
                    return;
                // The number is taken even for a dropped word, so the rest keep their page_words
                // numbers: with "b" dropped from "a b c", "c" stays word 2.
                current.word = count++;
                if (!dropped)
                    words.push_back(std::move(current));
                // The word may have been moved from, so it is reset before reuse.
                current = Word();
                open = false;
                dropped = false;
            };
            for (const mupdf::Span& span : lines[l].spans) {
                for (const mupdf::TextChar& ch : span.chars) {
                    if (separates_words(ch.c)) {
                        close();
                        continue;
                    }
                    if (!open) {
                        current.block = b;
                        current.line = l;
                        current.rect = ch.box;
                        open = true;
                    } else {
                        current.rect = current.rect.united(ch.box);
                    }
                    current.text.append(QString::fromUcs4(&ch.c, 1));
                    // One picked character condemns the whole word; the predicate is not asked
                    // again until the next one.
                    dropped = dropped || (drop && drop(ch));
                }
            }
            close();
        }
    }
    return words;
}

} // namespace operations
