#pragma once
// Fonts: the fonts a page uses and their embedded programs, loading programs and built-in
// faces, glyph lookup and widths, and ToUnicode maps.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace mupdf {

struct PageFontEntry {
    int xref = 0;
    QString basefont;
    QString resource_name;
};
// The fonts of the page's resources and of the forms it draws, in resource order.
std::vector<PageFontEntry> list_page_fonts(fz_page* page);

struct FontProgram {
    QByteArray bytes;
    QString type; // "ttf", "pfa", "cff", "otf", or "n/a" when the font is not embedded
};
FontProgram extract_font_program(pdf_document* doc, int xref);

// The object number of the ToUnicode stream of font `xref`, when it is an indirect stream.
std::optional<int> to_unicode_stream(pdf_document* doc, int xref);
QByteArray load_stream(pdf_document* doc, int num);
void update_stream(pdf_document* doc, int num, const QByteArray& bytes);

using Font = Handle<fz_font, fz_drop_font>;
Font load_font_file(const QString& path);
Font load_font_buffer(const QByteArray& bytes);
// "helv", "hebo", "heit", "hebi" and the other base-14 short names.
Font load_builtin_font(const QString& short_name);

// Glyph of a character, 0 when the font has none.
int glyph_for(fz_font* font, char32_t c);
// Whether the glyph draws anything (subsets may map characters to emptied glyphs).
bool glyph_has_outline(fz_font* font, int gid);
// Advance width of a text at `size` points.
double text_width(fz_font* font, const QString& text, double size);

// How a document font writes a character: the code in the font's own encoding (one or more
// bytes) and the glyph it selects.
struct FontCode {
    QByteArray code;
    int gid = 0;
};

// Unicode → code of a font object of the document, read through its encoding and ToUnicode
// map. Text written with these codes and the font object itself looks and extracts exactly
// like the document's own text.
std::map<char32_t, FontCode> document_font_codes(pdf_document* doc, int xref);

// Registers the existing font object `xref` under `name` in the page's resources, unless the
// page already has a font of that name.
void ensure_font_object(fz_page* page, const QString& name, int xref);

} // namespace mupdf
