#include "fonts/font_matching.h"

#include "fonts/font_catalogue.h"
#include "mupdf/context.h"

#include <cstdint>
#include <cstring>

namespace fonts {

namespace {

// A font name in lower case without its subset prefix ("ABCDEF+").
QString base_name(const QString& name)
{
    return name.mid(name.lastIndexOf(QLatin1Char('+')) + 1).toLower();
}

QString font_object_name(fz_font* font)
{
    return QString::fromUtf8(fz_font_name(mupdf::ctx(), font));
}

// A view of one of the word lists; an empty one never matches.
struct Words {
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

// What the names say about one style: yes when a style word occurs anywhere in a name; no
// when a negative word occurs in the part after the first separator ("Helvetica-Light"), or in
// the whole name when it has none ("TimesNewRomanPSMT"); undecided when no name tells.
std::optional<bool> style_from_names(const QStringList& names, Words words, Words negative)
{
    for (const QString& name : names) {
        if (words.any_in(name))
            return true;
        qsizetype cut = -1;
        for (QChar sep : {u'-', u',', u'_', u' '}) {
            const qsizetype at = name.indexOf(sep);
            if (at >= 0 && (cut < 0 || at < cut))
                cut = at;
        }
        if (negative.any_in(cut < 0 ? name : name.mid(cut + 1)))
            return false;
    }
    return std::nullopt;
}

} // namespace

QString clean_name(const QString& name)
{
    const QString lower = base_name(name);
    QString key;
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
    for (QString& n : names)
        n.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));

    if (const char* family = first_rule(names, NAME_RULES, available))
        return QLatin1String(family);
    if (const char* family = first_rule(names, GENERIC_RULES, available))
        return QLatin1String(family);

    // With the font object at hand its own word counts, not the flags derived from it.
    const bool monospaced = font ? fz_font_is_monospaced(mupdf::ctx(), font) != 0 : (flags & FLAG_MONOSPACED) != 0;
    if (monospaced && available.contains(QStringLiteral("Courier New")))
        return QStringLiteral("Courier New");
    if (available.contains(QStringLiteral("Arial")))
        return QStringLiteral("Arial");
    return available.first();
}

std::optional<FontStyle> sfnt_style(const unsigned char* data, std::size_t size)
{
    if (!data || size < 12)
        return std::nullopt;
    // All positions are 64-bit, so that offsets near 2^32 cannot wrap around.
    const auto fits = [size](std::uint64_t at, std::uint64_t length) {
        return at <= size && length <= size - at;
    };
    const auto u16 = [data](std::uint64_t at) { return unsigned(data[at]) << 8 | data[at + 1]; };
    const auto u32 = [&u16](std::uint64_t at) { return std::uint64_t(u16(at)) << 16 | u16(at + 2); };
    const auto tag = [data](std::uint64_t at, const char* t) { return std::memcmp(data + at, t, 4) == 0; };

    std::uint64_t base = 0;
    if (tag(0, "ttcf")) {
        if (!fits(12, 4))
            return std::nullopt;
        base = u32(12);
    }
    if (!fits(base, 12))
        return std::nullopt;
    static const char truetype[4] = {0, 1, 0, 0};
    if (!tag(base, truetype) && !tag(base, "OTTO") && !tag(base, "true"))
        return std::nullopt;
    const unsigned tables = u16(base + 4);
    if (tables == 0 || tables >= 200 || !fits(base + 12, 16ull * tables))
        return std::nullopt;

    std::optional<std::uint64_t> os2;
    std::optional<std::uint64_t> head;
    for (unsigned i = 0; i < tables; ++i) {
        const std::uint64_t record = base + 12 + 16ull * i;
        if (!os2 && tag(record, "OS/2"))
            os2 = u32(record + 8);
        else if (!head && tag(record, "head"))
            head = u32(record + 8);
    }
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

std::optional<FontStyle> sfnt_style(const QByteArray& buffer)
{
    return sfnt_style(reinterpret_cast<const unsigned char*>(buffer.constData()), std::size_t(buffer.size()));
}

SpanStyle span_style(const QString& span_font, int flags, fz_font* font)
{
    QStringList names{base_name(span_font)};
    std::optional<FontStyle> embedded;
    if (font) {
        const QString own = font_object_name(font);
        if (!own.isEmpty())
            names << base_name(own);
        if (font->buffer) {
            unsigned char* data = nullptr;
            const std::size_t size = fz_buffer_storage(mupdf::ctx(), font->buffer, &data);
            embedded = sfnt_style(data, size);
        }
    }

    const std::optional<bool> bold = style_from_names(names, BOLD_WORDS, REGULAR_WORDS);
    const std::optional<bool> italic = style_from_names(names, ITALIC_WORDS, Words());
    SpanStyle style;
    style.family = guess_family(span_font, flags, font);
    style.bold = bold ? *bold : embedded ? embedded->bold : (flags & FLAG_BOLD) != 0;
    style.italic = italic ? *italic : embedded ? embedded->italic : (flags & FLAG_ITALIC) != 0;
    return style;
}

} // namespace fonts
