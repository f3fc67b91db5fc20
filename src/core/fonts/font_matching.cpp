/*
 * Works out from a PDF font's name, flags and font object which offered family it resembles and
 * whether it is bold or italic. span_style gathers the names, the embedded program's tables and
 * the flags, settles weight and slant by a fixed order of precedence, and calls guess_family for
 * the family. guess_family goes from name rules through TeX names and generic rules to the glyph
 * shapes, and answers with a family that available_families or, for TeX faces, font_file reports.
 * Evidence that is missing or unreadable yields an empty optional, which hands the decision to the
 * next source.
 */
#include "fonts/font_matching.h"

#include "fonts/font_catalogue.h"
#include "mupdf/context.h"

#include "mupdf/fonts.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstring>

namespace fonts {

namespace {

// A font name in lower case without its subset prefix ("ABCDEF+").
QString base_name(const QString& name)
{
    // Without a plus sign lastIndexOf gives -1, so the cut starts at 0 and the whole name stays.
    return name.mid(name.lastIndexOf(QLatin1Char('+')) + 1).toLower();
}

QString font_object_name(fz_font* font)
{
    return mupdf::font_name(font);
}

// A view of one of the word lists; an empty one never matches.
struct Words {
    // Points into the list it was built from, which must outlive the view.
    const char* const* words = nullptr;
    std::size_t count = 0;

    Words() = default;
    template <std::size_t N>
    Words(const std::array<const char*, N>& list) : words(list.data()), count(N) {}

    bool any_in(const QString& text) const
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (text.contains(QLatin1String(words[i])))
                return true;
        }
        return false;
    }
};

// All rules are tried on the first name before the second name is looked at, so the order of both
// lists decides. A rule whose family is not available is passed over and a later one may still
// match.
template <std::size_t N>
const char* first_rule(const QStringList& names, const std::array<NameRule, N>& rules,
                       const QStringList& available)
{
    for (const QString& name : names) {
        for (const NameRule& rule : rules) {
            if (name.contains(QLatin1String(rule.key)) && available.contains(QLatin1String(rule.family)))
                return rule.family;
        }
    }
    return nullptr;
}

// The part of a name that tells its style: after the first separator ("Helvetica-Light"), or
// the whole name when it has none ("TimesNewRomanPSMT").
QString style_part(const QString& name)
{
    // The earliest separator wins, whichever kind it is: "arial,bold-italic" is cut at the comma
    // and gives "bold-italic".
    qsizetype cut = -1;
    for (QChar sep : {u'-', u',', u'_', u' '}) {
        const qsizetype at = name.indexOf(sep);
        if (at >= 0 && (cut < 0 || at < cut))
            cut = at;
    }
    return cut < 0 ? name : name.mid(cut + 1);
}

// What the names say about slant: yes when an italic word occurs in a name.
std::optional<bool> italic_from_names(const QStringList& names)
{
    // The short words are sought in the style part only, so that letters inside a family name
    // before the separator cannot match them. A name can only say yes: silence is left undecided
    // so that the font's tables or flags may still answer.
    for (const QString& name : names) {
        if (Words(ITALIC_WORDS).any_in(name) || Words(SHORT_ITALIC_WORDS).any_in(style_part(name)))
            return true;
    }
    return std::nullopt;
}

// What the names say about weight (the word lists say how); undecided when no name tells.
std::optional<bool> bold_from_names(const QStringList& names)
{
    for (const QString& name : names) {
        const QString style = style_part(name);
        // Light is tested before bold, so a name whose style part holds both kinds of word is not
        // bold.
        if (Words(LIGHT_WORDS).any_in(style))
            return false;
        if (Words(BOLD_WORDS).any_in(name))
            return true;
        // Medium counts as bold only in certain families. For "abc-medium" the style is "medium",
        // the rest is "abc-", and "abc" is what gets compared; a name without a separator leaves
        // this part empty.
        if (Words(MEDIUM_WORDS).any_in(style)) {
            QString family = name.left(name.size() - style.size());
            family.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
            if (Words(MEDIUM_IS_BOLD).any_in(family))
                return true;
            // Leaves this name undecided without trying the regular words on it; the next name may
            // still tell.
            continue;
        }
        if (Words(REGULAR_WORDS).any_in(style))
            return false;
    }
    return std::nullopt;
}

// The first available of the TeX stand-in and its catalogue counterpart.
const char* tex_family(const TexFace& face, const QStringList& available)
{
    // Both arrays are indexed by face.kind, so their order must follow the values of that enum.
    static constexpr const char* stand_ins[] = {TEX_ROMAN, TEX_SANS, TEX_MONO};
    static constexpr const char* catalogue[] = {"Times New Roman", "Arial", "Courier New"};
    // The TeX families are not in FAMILIES and so cannot appear in `available`; asking for the
    // file is the way to learn whether one is present.
    if (font_file(QLatin1String(stand_ins[face.kind])))
        return stand_ins[face.kind];
    if (available.contains(QLatin1String(catalogue[face.kind])))
        return catalogue[face.kind];
    return nullptr;
}

} // namespace

QString display_name(const QString& name)
{
    return name.mid(name.lastIndexOf(QLatin1Char('+')) + 1);
}

std::optional<TexFace> tex_face(const QString& pdf_font_name)
{
    // The patterns are anchored, so the prefix and punctuation must go first: "ABCDEF+CMBX12"
    // becomes "cmbx12", which yields the code "bx".
    const QString name = clean_name(pdf_font_name);
    // Computer Modern: "cm", a shape code, the design size.
    static const QRegularExpression cm(QStringLiteral("^cm([a-z]{1,6})\\d{1,2}$"));
    // EC and cm-super: a two-letter family, a shape code, the size in hundredths of a point.
    static const QRegularExpression ec(QStringLiteral("^(?:ec|tc|sf|t1)([a-z]{2,4})\\d{3,4}$"));
    static const QRegularExpression lm(QStringLiteral("^lm(roman|sans|mono)"));
    TexFace face;
    // Latin Modern spells its style out in words, so it is read from the whole name and returns
    // before the shape codes are considered.
    QRegularExpressionMatch m = lm.match(name);
    if (m.hasMatch()) {
        const QString kind = m.captured(1);
        face.kind = kind == QLatin1String("sans") ? TexFace::Sans : kind == QLatin1String("mono") ? TexFace::Mono : TexFace::Roman;
        face.bold = name.contains(QLatin1String("bold")) || name.contains(QLatin1String("demi"));
        face.italic = name.contains(QLatin1String("italic")) || name.contains(QLatin1String("slant"))
            || name.contains(QLatin1String("oblique"));
        return face;
    }
    m = cm.match(name);
    const bool computer_modern = m.hasMatch();
    if (!computer_modern)
        m = ec.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    const QString code = m.captured(1);
    const auto has = [&code](const char* part) { return code.contains(QLatin1String(part)); };
    if (computer_modern) {
        // Typewriter is tested first because its codes can carry slant letters too: "cmsltt10" has
        // the code "sltt" and becomes Mono and italic.
        face.kind = has("tt") || code == QLatin1String("tex") || code == QLatin1String("tcsc") ? TexFace::Mono
            : code.startsWith(QLatin1String("ss"))                                          ? TexFace::Sans
                                                                                            : TexFace::Roman;
        face.bold = has("bx") || code.startsWith(QLatin1Char('b')) || code == QLatin1String("ssdc")
            || code == QLatin1String("mib");
        // A final "i" means italic for sans codes alone: "cmssi10" gives "ssi", which is Sans and
        // italic.
        face.italic = has("ti") || has("sl") || has("it") || code.startsWith(QLatin1String("mi"))
            || (face.kind == TexFace::Sans && code.endsWith(QLatin1Char('i')));
    } else {
        // ec shape codes: rm roman, bx bold, ti italic, sl slanted, tt/st/it typewriter,
        // ss/si/sx sans
        face.kind = has("tt") || code == QLatin1String("st") || code == QLatin1String("it") || code == QLatin1String("vt")
            ? TexFace::Mono
            : code.startsWith(QLatin1String("s")) && code != QLatin1String("sl") ? TexFace::Sans
                                                                              : TexFace::Roman;
        // Here "ecbi1000" gives "bi", a bold italic roman, while "ecsx1000" gives "sx", a bold
        // sans.
        face.bold = has("bx") || has("bi") || has("sx") || has("bl");
        face.italic = has("ti") || has("sl") || has("bi") || code == QLatin1String("it") || code == QLatin1String("si")
            || code == QLatin1String("st");
    }
    return face;
}

std::optional<bool> serif_by_shape(fz_font* font, const std::array<int, 3>& gids)
{
    // Fewest segments a serif I, H and l were seen with, and most a sans-serif one has.
    static constexpr int serif_from[3] = {11, 25, 11};
    for (std::size_t i = 0; i < gids.size(); ++i) {
        if (gids[i] <= 0)
            continue;
        try {
            const int segments = mupdf::glyph_segments(font, gids[i]);
            if (segments > 0)
                return segments >= serif_from[i];
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

std::optional<bool> serif_by_shape(fz_font* font)
{
    std::array<int, 3> gids{};
    const char32_t letters[3] = {U'I', U'H', U'l'};
    // A failed lookup for one letter gives up the whole shape test, and guess_family goes on to
    // its last choices.
    try {
        for (std::size_t i = 0; i < gids.size(); ++i)
            gids[i] = mupdf::glyph_for(font, letters[i]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return serif_by_shape(font, gids);
}

QString clean_name(const QString& name)
{
    const QString lower = base_name(name);
    QString key;
    // Only ASCII letters and digits survive, so "Times-New Roman" and "TimesNewRoman" give the
    // same key.
    for (QChar c : lower) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            key += c;
    }
    return key;
}

QString guess_family(const QString& pdf_font_name, int flags, fz_font* font)
{
    const QStringList available = available_families();
    QStringList names{base_name(pdf_font_name)};
    if (font)
        names << font_object_name(font).toLower();
    // Spaces and hyphens go so that "courier new" and "courier-new" both read "couriernew"; a rule
    // key containing either character could therefore never match.
    for (QString& n : names)
        n.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));

    if (const char* family = first_rule(names, NAME_RULES, available))
        return QLatin1String(family);
    // TeX's names say nothing of their look in words ("cmr10" is a serif, "cmtt10" typewriter).
    if (const std::optional<TexFace> tex = tex_face(pdf_font_name)) {
        if (const char* family = tex_family(*tex, available))
            return QLatin1String(family);
    }
    // Generic rules come after the TeX test, so a recognised TeX name gets its own face first;
    // when that face and its counterpart are both absent, the search goes on here.
    if (const char* family = first_rule(names, GENERIC_RULES, available))
        return QLatin1String(family);

    // With the font object at hand its own word counts, not the flags derived from it.
    const bool monospaced = font ? mupdf::font_flags(font).mono : (flags & FLAG_MONOSPACED) != 0;
    if (monospaced && available.contains(QStringLiteral("Courier New")))
        return QStringLiteral("Courier New");
    // A name that tells nothing: the glyphs show whether the face has serifs.
    if (font && serif_by_shape(font).value_or(false) && available.contains(QStringLiteral("Times New Roman")))
        return QStringLiteral("Times New Roman");
    if (available.contains(QStringLiteral("Arial")))
        return QStringLiteral("Arial");
    // first() needs a non-empty list, which available_families provides by adding Helvetica when
    // it finds nothing.
    return available.first();
}

// Reads weight and slant from a TrueType or OpenType program, preferring the OS/2 table over head.
// Data that is null, too short or of another format gives no answer.
std::optional<FontStyle> sfnt_style(const unsigned char* data, std::size_t size)
{
    if (!data || size < 12)
        return std::nullopt;
    // All positions are 64-bit, so that offsets near 2^32 cannot wrap around.
    const auto fits = [size](std::uint64_t at, std::uint64_t length) {
        // Subtracting instead of adding keeps the test free of overflow. With size 100, 12 bytes
        // at 90 are refused because only 10 remain.
        return at <= size && length <= size - at;
    };
    // These readers check no bounds themselves; each position must have passed `fits`, or the size
    // test above, beforehand.
    const auto u16 = [data](std::uint64_t at) { return unsigned(data[at]) << 8 | data[at + 1]; };
    const auto u32 = [&u16](std::uint64_t at) { return std::uint64_t(u16(at)) << 16 | u16(at + 2); };
    const auto tag = [data](std::uint64_t at, const char* t) { return std::memcmp(data + at, t, 4) == 0; };

    std::uint64_t base = 0;
    if (tag(0, "ttcf")) {
        if (!fits(12, 4))
            return std::nullopt;
        // In a collection the first font's offset stands at byte 12, after the tag, the version
        // and the font count.
        base = u32(12);
    }
    if (!fits(base, 12))
        return std::nullopt;
    static const char truetype[4] = {0, 1, 0, 0};
    if (!tag(base, truetype) && !tag(base, "OTTO") && !tag(base, "true"))
        return std::nullopt;
    // The table directory is a 12-byte header followed by 16-byte records, and all of it must fit
    // before the loop below reads it. Counts of 200 or more are refused as implausible.
    const unsigned tables = u16(base + 4);
    if (tables == 0 || tables >= 200 || !fits(base + 12, 16ull * tables))
        return std::nullopt;

    std::optional<std::uint64_t> os2;
    std::optional<std::uint64_t> head;
    for (unsigned i = 0; i < tables; ++i) {
        // The first record of each tag is kept. Table offsets count from the start of the data,
        // even inside a collection, so `base` is not added to them.
        const std::uint64_t record = base + 12 + 16ull * i;
        if (!os2 && tag(record, "OS/2"))
            os2 = u32(record + 8);
        else if (!head && tag(record, "head"))
            head = u32(record + 8);
    }
    // 64 bytes reach just past the selection field at 62, whose lowest bit marks italic. Weight
    // 700 with selection 1 gives bold italic. A weight outside 100 to 1000 discards the slant here
    // as well, and head answers for both.
    if (os2 && fits(*os2, 64)) {
        const unsigned weight = u16(*os2 + 4);
        const unsigned selection = u16(*os2 + 62);
        if (weight >= 100 && weight <= 1000)
            return FontStyle{weight >= 600, (selection & 1) != 0};
    }
    if (head && fits(*head, 46)) {
        const unsigned mac_style = u16(*head + 44);
        return FontStyle{(mac_style & 1) != 0, (mac_style & 2) != 0};
    }
    return std::nullopt;
}

// The sources are asked in order and the first usable one decides: a declared weight of 400 means
// not bold even when force_bold is set. A stem width of zero or less counts as not given.
std::optional<bool> bold_from_descriptor(const DeclaredWeight& declared)
{
    if (declared.font_weight >= 100 && declared.font_weight <= 1000)
        return declared.font_weight >= 600;
    if (declared.force_bold)
        return true;
    if (declared.stem_v > 0)
        return declared.stem_v >= (declared.fixed_pitch ? BOLD_STEM_FIXED_PITCH : BOLD_STEM);
    return std::nullopt;
}

// An empty buffer has size 0 and so gives no style.
std::optional<FontStyle> sfnt_style(const QByteArray& buffer)
{
    return sfnt_style(reinterpret_cast<const unsigned char*>(buffer.constData()), std::size_t(buffer.size()));
}

SpanStyle span_style(const QString& span_font, int flags, fz_font* font, std::optional<bool> declared_bold)
{
    // The span's own name stands first, so where both names tell a weight, it outranks the font
    // object's name.
    QStringList names{base_name(span_font)};
    std::optional<FontStyle> embedded;
    if (font) {
        const QString own = font_object_name(font);
        if (!own.isEmpty())
            names << base_name(own);
        const QByteArray program = mupdf::font_program_view(font);
        if (!program.isEmpty())
            embedded = sfnt_style(reinterpret_cast<const unsigned char*>(program.constData()), std::size_t(program.size()));
    }

    std::optional<bool> bold = bold_from_names(names);
    std::optional<bool> italic = italic_from_names(names);
    // A recognised TeX name replaces both verdicts, including with a plain no: "cmr10" sets bold
    // and italic to false, and neither tables nor flags are asked afterwards.
    if (const std::optional<TexFace> tex = tex_face(span_font)) {
        bold = tex->bold;
        italic = tex->italic;
    }
    // A Type 1 or CFF program has no sfnt tables; its own marks (and the font descriptor's,
    // when the editor read them into the font object) stand beside the flags.
    const mupdf::FontFlags own_flags = font && !embedded ? mupdf::font_flags(font) : mupdf::FontFlags{};
    const bool object_bold = own_flags.bold;
    const bool object_italic = own_flags.italic;
    SpanStyle style;
    style.family = guess_family(span_font, flags, font);
    // The first source with an answer wins, even when the answer is no: with a silent name, an
    // embedded weight of 400 beats a declared bold, and a declared false beats FLAG_BOLD. Only the
    // last step joins two sources, where either mark suffices.
    style.bold = bold         ? *bold
                 : embedded      ? embedded->bold
                 : declared_bold ? *declared_bold
                                 : object_bold || (flags & FLAG_BOLD) != 0;
    // Slant follows the same order, but the caller passes no declared value for it.
    style.italic = italic ? *italic : embedded ? embedded->italic : object_italic || (flags & FLAG_ITALIC) != 0;
    return style;
}

} // namespace fonts
