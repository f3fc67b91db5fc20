#pragma once
// Matching the fonts of existing PDF text to the catalogue: from a span's font name, its style
// flags and its embedded font program, which catalogue family and which style come closest.
// Nothing here fails; what cannot be read leaves the decision to the next clue.

#include "mupdf/context.h"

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

// Words in a lower-case font name that tell its style, matched as substrings. Bold words
// count anywhere in a name; light, medium and regular words only in its style part (after the
// first "-", ",", "_" or space, or the whole name without one). A light word wins over a bold
// one ("DemiLight", "UltraLight"). "Medi" (URW's "Medium") is bold only in families whose bold
// face is named so; elsewhere a medium face (weight 500) is left to the other clues, which take
// it for regular unless they say otherwise, as a browser picks 400 before 700 for 500.
inline constexpr std::array<const char*, 5> BOLD_WORDS = {"bold", "black", "heavy", "fett", "demi"};
inline constexpr std::array<const char*, 3> LIGHT_WORDS = {"ligh", "thin", "hairline"};
inline constexpr std::array<const char*, 1> MEDIUM_WORDS = {"medi"};
inline constexpr std::array<const char*, 2> MEDIUM_IS_BOLD = {"nimbusromno9l", "nimbusromanno9l"};
inline constexpr std::array<const char*, 6> REGULAR_WORDS = {"regu", "book", "normal", "roman", "roma", "plain"};
inline constexpr std::array<const char*, 3> ITALIC_WORDS = {"italic", "oblique", "kursiv"};
// URW's short forms ("MediItal", "BookObli"), only in the style part: "Digital" is upright.
inline constexpr std::array<const char*, 2> SHORT_ITALIC_WORDS = {"ital", "obli"};

// What a PDF font descriptor declares about weight.
struct DeclaredWeight {
    int font_weight = 0; // /FontWeight, 0 when absent
    double stem_v = 0;   // /StemV, 0 when absent
    bool force_bold = false;
    bool fixed_pitch = false;
};

// Dominant vertical stem, in 1/1000 em, from which a face counts as bold. Adobe's and URW's
// text faces have regular stems of 84–88 and bold ones of 139–140 (Times, Helvetica, their
// clones); word processors that derive the stem from the weight class write about 88 for 400
// and 166 for 700. Courier's strokes are thinner all round (51 and 106).
inline constexpr double BOLD_STEM = 120;
inline constexpr double BOLD_STEM_FIXED_PITCH = 100;

// Bold or not as far as the descriptor tells: /FontWeight decides (600 and up is bold), then
// the ForceBold flag, then /StemV; none when it says nothing.
std::optional<bool> bold_from_descriptor(const DeclaredWeight& declared);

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
    {"nimbussan", "Arial"}, // URW: NimbusSans-Regular, NimbusSanL-Regu
    {"nimbusrom", "Times New Roman"}, // NimbusRoman-Bold, NimbusRomNo9L-Medi
    {"nimbusmon", "Courier New"}, // NimbusMonoPS-Regular, NimbusMonL-Regu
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
// the page embeds the span's font, the font object built from that program; `declared_bold` is
// what the font's descriptor says (bold_from_descriptor). TeX's names and style words in the
// names decide first, then the embedded program's own tables, then the descriptor, then the
// font object's own marks and the flags.
SpanStyle span_style(const QString& span_font, int flags = 0, fz_font* font = nullptr,
                     std::optional<bool> declared_bold = std::nullopt);

} // namespace fonts
