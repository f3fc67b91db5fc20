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
// Replaces the data of stream `num`. Plain data drops the stream's filters; `compressed` data is
// stored as it is, for the filters the stream's dictionary already names.
void update_stream(pdf_document* doc, int num, const QByteArray& bytes, bool compressed = false);

using Font = Handle<fz_font, fz_drop_font>;
// `name`, when given, is the name the font goes by (what font_name answers); otherwise the
// program's own.
Font load_font_file(const QString& path, const QByteArray& name = {});
Font load_font_buffer(const QByteArray& bytes);
// Another reference to a font held elsewhere.
Font keep_font(fz_font* font);
// The font's name as MuPDF keeps it: BaseFont with its subset prefix, cut at 31 bytes.
QString font_name(fz_font* font);
// What the font program says of itself.
struct FontFlags {
    bool bold = false;
    bool italic = false;
    bool mono = false;
};
FontFlags font_flags(fz_font* font);
// The font program MuPDF loaded the font from, borrowed: valid while the font lives. Empty for
// a font it made up (a substitute).
QByteArray font_program_view(fz_font* font);

// "helv", "hebo", "heit", "hebi" and the other base-14 short names.
Font load_builtin_font(const QString& short_name);

// Glyph of a character, 0 when the font has none.
int glyph_for(fz_font* font, char32_t c);
// Whether the glyph draws anything (subsets may map characters to emptied glyphs).
bool glyph_has_outline(fz_font* font, int gid);
// Advance width of a text at `size` points.
double text_width(fz_font* font, const QString& text, double size);
// Advance width of one glyph, in em.
double glyph_advance(fz_font* font, int gid);
// How many path segments the glyph's outline has (0 when it draws nothing): serifs add many.
int glyph_segments(fz_font* font, int gid);

// A glyph for a character the font lacks, from MuPDF's own fallback faces (Noto, chosen by
// the character's script and the look the font's flags give: serif, bold, italic), its math
// and symbol faces included; a null font when none has it.
struct FallbackGlyph {
    Font font;
    int gid = 0;
};
FallbackGlyph fallback_glyph(fz_font* look, char32_t c);

// What the font's flags say about its look; MuPDF reads them when it looks for fallback
// faces. A font loaded from a program starts out as serif whatever it shows.
struct FontLook {
    bool serif = false;
    bool bold = false;
    bool italic = false;
    bool mono = false;
};
void set_font_look(fz_font* font, const FontLook& look);

// The style clues of a font object's /FontDescriptor (Type0: of its descendant).
struct DescriptorStyle {
    int flags = 0;           // /Flags: 1 fixed pitch, 2 serif, 64 italic, 262144 force bold
    double italic_angle = 0; // /ItalicAngle
    int weight = 0;          // /FontWeight, 0 when absent
    double stem_v = 0;       // /StemV, 0 when absent
};
std::optional<DescriptorStyle> descriptor_style(pdf_document* doc, int xref);

// How a document font writes a character: the code in the font's own encoding (one or more
// bytes) and the glyph it selects.
struct FontCode {
    QByteArray code;
    int gid = 0;
    double width = 0; // advance in 1/1000 em, as the font's /Widths or /W give it
};

// Unicode → code of a font object of the document, read through its encoding and ToUnicode
// map. Text written with these codes and the font object itself looks and extracts exactly
// like the document's own text.
std::map<char32_t, FontCode> document_font_codes(pdf_document* doc, int xref);

// Registers the existing font object `xref` under `name` in the page's resources, unless the
// page already has a font of that name.
void ensure_font_object(fz_page* page, const QString& name, int xref);

} // namespace mupdf
