#pragma once
// Writing lines of text into a page, in a catalogue font or in a font program the document
// itself embeds, and the repair of the space character's Unicode mapping.

#include "color.h"
#include "fonts/font_matching.h"
#include "mupdf/fonts.h"
#include "mupdf/handles.h"
#include "mupdf/stext.h"

#include <QByteArray>
#include <QPointF>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace operations {

// Where lines sit against their anchor: starting there, centred on it or ending there.
enum class TextAlign { LEFT, CENTER, RIGHT };

using Span = mupdf::Span;

using FontHandle = mupdf::Handle<fz_font, fz_drop_font>;

// An embedded font of the document, ready to be written with again.
struct OriginalFont {
    int xref = 0;
    QString basefont;   // as the page's font list reports it; may carry a subset prefix
    QByteArray buffer;  // the embedded program
    std::shared_ptr<fz_font> font;
    QString alias;      // "PEOrig{xref}": the resource name text is written under
    // Unicode → code, glyph and width, as the document's own encoding, ToUnicode map and
    // widths give them: text is written with the document's font object itself, in its own
    // codes, and measured with its own widths.
    std::map<char32_t, mupdf::FontCode> codes;
    // Its look, from the font descriptor, the names and the glyphs; also set on `font`.
    mupdf::FontLook look;

    // Builds the font object from the program; throws when MuPDF cannot load it.
    OriginalFont(int xref, const QString& basefont, const QByteArray& buffer);

    // The base font name without its subset prefix, else the program's own name.
    QString label() const;
    // Whether every character (line breaks aside) has a glyph that actually draws something:
    // subsets made by other tools keep character-map entries for glyphs they removed. A space
    // needs no glyph: a font without one (TeX's) gets the gap written instead.
    bool supports(const QString& text) const;
    // The glyph a character is drawn with, 0 when the font cannot write it.
    int glyph(char32_t c) const;
    // Whether the font writes the character with a glyph of its own.
    bool writes(char32_t c) const;
    // Advance of one character in em; 0 when the font does not write it.
    double advance(char32_t c) const;
    // The word gap in em: the space glyph's width, else a typewriter's cell, else a third of
    // an em (TeX's own word space).
    double space_width() const;
    // Reads the look from the document's font descriptor and the program, and marks the font
    // object with it.
    void read_look(pdf_document* doc);
};

// The embedded font a span of the page was set in, or none when it is not embedded or cannot
// be loaded. Never throws.
std::optional<OriginalFont> original_font(fz_page* page, const Span& span);

// What the descriptor of the page's font a span is set in (embedded or not) declares about its
// weight: fonts::bold_from_descriptor. Never throws.
std::optional<bool> declared_bold(fz_page* page, const Span& span);

// The family and style new text in place of a span takes when it cannot be written with the
// span's own font: from the span's names and flags, the embedded font `original` (may be null)
// and the font descriptor. Never throws.
fonts::SpanStyle span_look(fz_page* page, const Span& span, const OriginalFont* original);

// A font of the page's resources (and of the forms it draws), as the page refers to it.
struct PageFont {
    int xref = 0;
    QString basefont;
    QString resource_name;
};
std::vector<PageFont> page_fonts(fz_page* page);

// Writes `text` ("\n" separates lines) with the first line's baseline anchored at `point`
// (PDF coordinates): its left end, right end or middle along the writing direction, by `align`.
// `rotate` is the text rotation (the page's /Rotate when none). With `original`, the embedded
// font is used and `family`, `bold` and `italic` are ignored. A character the font has no glyph
// for is written in a face that has one (a ligature the font lacks as its letters, a space as
// a gap); when no face has it, nothing is written and a UserError names the characters.
// Returns the number of lines written; library errors propagate, and lines written before an
// error stay.
int insert_text_lines(fz_page* page, QPointF point, const QString& text, const QString& family, double size,
                      Rgb color, bool bold = false, bool italic = false, std::optional<int> rotate = std::nullopt,
                      double line_spacing = 1.2, double opacity = 1.0, const OriginalFont* original = nullptr,
                      TextAlign align = TextAlign::LEFT);

// Throws the UserError insert_text_lines would throw for a character no face has, without
// writing anything: for callers that change the page before they write.
void check_writable(const QString& text, const QString& family, bool bold = false, bool italic = false,
                    const OriginalFont* original = nullptr);

// Makes every code of the named font's ToUnicode map that points at U+00A0 point at U+0020.
// Never throws.
void fix_space_mapping(fz_page* page, const QString& fontname);

// The text of a ToUnicode CMap with every code that maps to U+00A0 mapped to U+0020 instead;
// ranges are split so that their other codes keep their targets.
QByteArray _retarget_no_break_space(const QByteArray& cmap);

} // namespace operations
