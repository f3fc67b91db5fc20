#pragma once
// Matching the fonts of existing PDF text to the catalogue: from a span's font name, its style
// flags and its embedded font program, which catalogue family and which style come closest.
// Nothing here fails; what cannot be read leaves the decision to the next clue.

extern "C" {
#include <mupdf/fitz.h>
}

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace fonts {

// Style flags of a structured-text span.
inline constexpr int FLAG_ITALIC = 2;
inline constexpr int FLAG_MONOSPACED = 8;
inline constexpr int FLAG_BOLD = 16;

// Words in a lower-case font name that tell its style, matched as substrings.
inline constexpr std::array<const char*, 4> BOLD_WORDS = {"bold", "black", "heavy", "fett"};
inline constexpr std::array<const char*, 8> REGULAR_WORDS = {
    "regular", "light", "thin", "book", "medium", "normal", "roman", "plain"};
inline constexpr std::array<const char*, 3> ITALIC_WORDS = {"italic", "oblique", "kursiv"};

// A key, found in a lower-case font name without spaces and hyphens, and the family it means.
struct NameRule {
    const char* key;
    const char* family;
};

// Tried in order; a longer key stands before a shorter one it contains ("dejavusansmono"
// before "dejavusans"). "segoe" sends Segoe Script to Segoe UI as well.
inline constexpr std::array<NameRule, 26> NAME_RULES = {{
    {"times", "Times New Roman"},
    {"courier", "Courier New"},
    {"consolas", "Consolas"},
    {"calibri", "Calibri"},
    {"cambria", "Cambria"},
    {"verdana", "Verdana"},
    {"tahoma", "Tahoma"},
    {"georgia", "Georgia"},
    {"segoe", "Segoe UI"},
    {"trebuchet", "Trebuchet MS"},
    {"garamond", "Garamond"},
    {"comic", "Comic Sans MS"},
    {"arial", "Arial"},
    {"helvetica", "Arial"},
    {"liberationsans", "Arial"},
    {"arimo", "Arial"},
    {"liberationserif", "Times New Roman"},
    {"tinos", "Times New Roman"},
    {"liberationmono", "Courier New"},
    {"cousine", "Courier New"},
    {"nimbussans", "Arial"},
    {"nimbusroman", "Times New Roman"},
    {"nimbusmono", "Courier New"},
    {"dejavusansmono", "Courier New"},
    {"dejavusans", "Arial"},
    {"dejavuserif", "Times New Roman"},
}};

// Tried only when no name rule matched any of the names.
inline constexpr std::array<NameRule, 4> GENERIC_RULES = {{
    {"mono", "Courier New"},
    {"sans", "Arial"},
    {"serif", "Times New Roman"},
    {"roman", "Times New Roman"},
}};

// The key under which a PDF font name is compared: the part after the last "+" (a subset
// prefix goes), lower case, ASCII letters and digits only.
QString clean_name(const QString& name);

// A font name as the user sees it: without the subset tag ("ABCDEF+ArialMT" → "ArialMT").
QString display_name(const QString& name);

// What TeX's font names tell: Computer Modern (cmr10, cmbx12, cmtt10, cmss10 …), the EC and
// cm-super fonts (ecrm1000, sfbx1200 …) and Latin Modern (LMRoman10-Bold, LMMono10-Regular …).
struct TexFace {
    enum Kind { Roman, Sans, Mono };
    Kind kind = Roman;
    bool bold = false;
    bool italic = false;
};
std::optional<TexFace> tex_face(const QString& pdf_font_name);

// Free faces that stand in for TeX's fonts when an embedded subset lacks a letter; they are
// offered only where installed (fonts-lmodern).
inline constexpr const char* TEX_ROMAN = "Latin Modern Roman";
inline constexpr const char* TEX_SANS = "Latin Modern Sans";
inline constexpr const char* TEX_MONO = "Latin Modern Mono";

// Whether glyph outlines carry serifs: a sans-serif I, H or l is a handful of straight
// strokes, a serif one has many more segments. `gids` are the glyphs of I, H and l (0 where
// missing); none when no glyph tells.
std::optional<bool> serif_by_shape(fz_font* font, const std::array<int, 3>& gids);
std::optional<bool> serif_by_shape(fz_font* font);

// The available catalogue family closest to a PDF font: by its name, then by the name of the
// font object built from its embedded program, then (for TeX's fonts) by the face TeX names
// it, then by being monospaced, then by the serifs of its glyphs; Arial or the first available
// family otherwise. A TeX font may get a Latin Modern face, which lies outside the catalogue.
QString guess_family(const QString& pdf_font_name, int flags = 0, fz_font* font = nullptr);

struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool operator==(const FontStyle& o) const { return bold == o.bold && italic == o.italic; }
    bool operator!=(const FontStyle& o) const { return !(*this == o); }
};

// The style a TrueType or OpenType font program (or the first font of a collection) declares
// in its OS/2 table (weight class, selection flags) or else its head table (mac style); none
// for anything it cannot read. Never reads outside [data, data + size).
std::optional<FontStyle> sfnt_style(const unsigned char* data, std::size_t size);
std::optional<FontStyle> sfnt_style(const QByteArray& buffer);

struct SpanStyle {
    QString family;
    bool bold = false;
    bool italic = false;
};

// Family and style of a structured-text span, given its font name and style flags and, when
// the page embeds the span's font, the font object built from that program. TeX's names and
// style words in the names decide first, then the embedded program's own tables, then the
// font object's own marks and the flags.
SpanStyle span_style(const QString& span_font, int flags = 0, fz_font* font = nullptr);

} // namespace fonts
