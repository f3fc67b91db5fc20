#pragma once
// A page's text as blocks, lines and spans, in PDF coordinates (the unrotated page, origin at
// the crop box's top-left, y down). MuPDF gives characters only, in the order they are drawn;
// a span is a run of consecutive characters of one line with the same font, size, colour and
// writing direction, its text in reading order.

#include "mupdf/fonts.h"
#include "mupdf/handles.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace mupdf {

// Style bits of a span, from the font: italic, serif, monospaced, bold.
inline constexpr int SPAN_ITALIC = 2;
inline constexpr int SPAN_SERIF = 4;
inline constexpr int SPAN_MONOSPACED = 8;
inline constexpr int SPAN_BOLD = 16;

struct TextChar {
    char32_t c = 0;
    QPointF origin;
    QRectF box;
};

struct Span {
    QRectF bbox;
    QPointF origin;
    QString text;
    QString font;  // as the PDF names it, possibly with a subset prefix (cut at 31 bytes by MuPDF)
    double size = 0;
    int flags = 0;
    int color = 0; // 0xRRGGBB
    bool rtl = false; // written right to left (Arabic, Hebrew): text and chars in reading order
    std::vector<TextChar> chars;
};

struct Line {
    QRectF bbox;
    QPointF dir{1, 0}; // unit vector of the writing direction
    std::vector<Span> spans;
};

struct Block {
    QRectF bbox;
    std::vector<Line> lines;
};

using StructuredText = std::vector<Block>;

enum class TextLayer {
    PageContent,     // what the page's content streams draw: the text that can be edited
    WithAnnotations, // also the text of annotations and form fields, as the page is shown
};

// Text blocks only, ligatures and white space preserved, clipped to the media box.
StructuredText extract_text(fz_page* page, TextLayer layer = TextLayer::PageContent);

// The page's text as it is shown: in displayed coordinates (rotation applied, origin at the
// displayed top-left, y down), annotations and form fields included, blocks in MuPDF's order.
StructuredText extract_displayed_text(fz_page* page);

// The text the page's form fields show, in displayed coordinates: their appearances alone.
StructuredText extract_displayed_field_text(fz_page* page);

// The text drawn by the last stream of the page's content array (what the latest
// append_content wrote); empty when the content is not an array.
StructuredText extract_last_content_text(fz_page* page);

// A character with its quadrilateral (PDF coordinates), for matching text: reading a page this
// way asks the fonts nothing and builds no spans, so that a search of every page stays cheap.
struct QuadChar {
    char32_t c = 0;
    fz_quad quad{};
};
struct QuadLine {
    int block = 0; // index of the text block on the page
    std::vector<QuadChar> chars;
};
// The page's lines as shown (annotations and fields included), in MuPDF's reading order.
std::vector<QuadLine> text_lines(fz_page* page);

// The fonts the page's text is set in, each once, in the order first met.
std::vector<Font> text_fonts(fz_page* page);

// Whether the page draws any image or any character other than white space.
bool shows_text_or_images(fz_page* page);

inline bool is_blank(const QString& text) { return text.trimmed().isEmpty(); }

} // namespace mupdf
