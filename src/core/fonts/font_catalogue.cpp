/*
 * Turns a request for family, bold and italic into a font file, or into a built-in Helvetica name
 * when no file is found. resolve asks font_file, which walks the style slots from the closest
 * match down to regular and draws on the catalogue files, the TeX faces or the installed fonts
 * depending on the name. Every file lookup goes through a FontFolders object made for that one
 * call, so no state is kept here.
 */
#include "fonts/font_catalogue.h"

#include "fonts/font_matching.h"

namespace fonts {

namespace {

const Family* find_family(const QString& name)
{
    for (const Family& f : FAMILIES) {
        if (name == QLatin1String(f.name))
            return &f;
    }
    return nullptr;
}

// A slot is filled by the catalogue's own file, else by a free face standing in for it.
std::optional<QString> slot_file(const FontFolders& folders, const Family& family, int slot)
{
    const char* file = family.files[size_t(slot)];
    // A style the catalogue lacks ends here without asking for a free face; font_file then tries
    // its next slot.
    if (!file)
        return std::nullopt;
    if (auto path = folders.find(QLatin1String(file)))
        return path;
    return folders.stand_in(QLatin1String(family.name), slot);
}

} // namespace

QStringList available_families()
{
    const FontFolders folders;
    QStringList families;
    for (const Family& f : FAMILIES) {
        if (slot_file(folders, f, 0))
            families << QLatin1String(f.name);
    }
    // guess_family takes first() of this list, so it must not be returned empty.
    if (families.isEmpty())
        families << QStringLiteral("Helvetica");
    return families;
}

std::optional<QString> font_file(const QString& family, bool bold, bool italic)
{
    const Family* f = find_family(family);
    // TeX's stand-ins are no catalogue family: they come from the free faces alone.
    const bool tex = family == QLatin1String(TEX_ROMAN) || family == QLatin1String(TEX_SANS)
        || family == QLatin1String(TEX_MONO);
    const FontFolders folders;
    // A bold request keeps its weight before its slant: Tahoma bold italic is Tahoma bold.
    const int preferred = (bold ? 1 : 0) + (italic ? 2 : 0);
    // Garamond bold italic tries slots 3, 1 and 0; slot 3 has no file, so garabd.ttf is next.
    // Plain italic tries 2, 0, 0, where the repeat only asks again.
    for (int slot : {preferred, bold ? 1 : 0, 0}) {
        if (auto path = f ? slot_file(folders, *f, slot) : tex ? folders.stand_in(family, slot)
                                                               : folders.installed(family, slot))
            return path;
    }
    return std::nullopt;
}

bool family_known(const QString& family)
{
    return find_family(family) || font_file(family);
}

QString font_alias(const QString& family, bool bold, bool italic)
{
    const QString source = family.isEmpty() ? QStringLiteral("helv") : family;
    QString kept;
    for (QChar c : source) {
        // The limit counts kept characters, not those read: "Times New Roman" in bold gives
        // PETimesNewRomaB.
        if (kept.size() == 12)
            break;
        const char16_t u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            kept += c;
    }
    return QStringLiteral("PE") + kept + (bold ? QStringLiteral("B") : QString())
        + (italic ? QStringLiteral("I") : QString());
}

ResolvedFont resolve(const QString& family, bool bold, bool italic)
{
    if (auto path = font_file(family, bold, italic))
        return {font_alias(family, bold, italic), path};
    return {QLatin1String(BUILTIN_FALLBACK[bold][italic]), std::nullopt};
}

} // namespace fonts
