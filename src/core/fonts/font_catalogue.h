#pragma once
// The font families the editor offers, and the way from a request "family, bold, italic" to a
// font file or, when none exists, to one of the PDF library's built-in Helvetica faces.
// Nothing here fails and nothing is remembered between calls: a font installed or removed
// while the editor runs is seen by the next call (fonts/font_folders.h says where files are
// looked for).

#include "fonts/font_folders.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace fonts {

// A catalogue family and its files by style slot: regular, bold, italic, bold italic
// (the slot is 1 for bold plus 2 for italic); nullptr marks a style the family lacks.
struct Family {
    const char* name;
    std::array<const char*, 4> files;
};

// In the order of every font list and of the fallbacks between families.
inline constexpr std::array<Family, 15> FAMILIES = {{
    {"Arial", {"arial.ttf", "arialbd.ttf", "ariali.ttf", "arialbi.ttf"}},
    {"Times New Roman", {"times.ttf", "timesbd.ttf", "timesi.ttf", "timesbi.ttf"}},
    {"Courier New", {"cour.ttf", "courbd.ttf", "couri.ttf", "courbi.ttf"}},
    {"Calibri", {"calibri.ttf", "calibrib.ttf", "calibrii.ttf", "calibriz.ttf"}},
    // A TrueType collection: the PDF library takes its first font.
    {"Cambria", {"cambria.ttc", "cambriab.ttf", "cambriai.ttf", "cambriaz.ttf"}},
    {"Verdana", {"verdana.ttf", "verdanab.ttf", "verdanai.ttf", "verdanaz.ttf"}},
    {"Tahoma", {"tahoma.ttf", "tahomabd.ttf", nullptr, nullptr}},
    {"Georgia", {"georgia.ttf", "georgiab.ttf", "georgiai.ttf", "georgiaz.ttf"}},
    {"Segoe UI", {"segoeui.ttf", "segoeuib.ttf", "segoeuii.ttf", "segoeuiz.ttf"}},
    {"Trebuchet MS", {"trebuc.ttf", "trebucbd.ttf", "trebucit.ttf", "trebucbi.ttf"}},
    {"Garamond", {"gara.ttf", "garabd.ttf", "garait.ttf", nullptr}},
    {"Comic Sans MS", {"comic.ttf", "comicbd.ttf", "comici.ttf", "comicz.ttf"}},
    {"Consolas", {"consola.ttf", "consolab.ttf", "consolai.ttf", "consolaz.ttf"}},
    {"Segoe Script", {"segoesc.ttf", "segoescb.ttf", nullptr, nullptr}},
    {"Lucida Handwriting", {"lhandw.ttf", nullptr, nullptr, nullptr}},
}};

// The PDF library's names of its base-14 Helvetica faces, indexed [bold][italic].
inline constexpr const char* BUILTIN_FALLBACK[2][2] = {{"helv", "heit"}, {"hebo", "hebi"}};

// Catalogue families whose regular face exists, in catalogue order; ["Helvetica"] when none.
QStringList available_families();

// Full path of the existing file closest to the requested style, or none. A family outside the
// catalogue is looked for among the fonts installed on the system (by fontconfig's name).
std::optional<QString> font_file(const QString& family, bool bold = false, bool italic = false);

// Whether a request for `family` is served by a font of its own: a catalogue family (its file or
// free stand-in, or the built-in Helvetica when neither exists) or an installed family. A name
// that is neither would silently become Helvetica.
bool family_known(const QString& family);

// The resource name of a catalogue font in a page: "PE" + up to 12 ASCII letters and digits
// of the family + "B" when bold + "I" when italic. It depends on the request only, so one
// family and style always share one page resource whichever file served it.
QString font_alias(const QString& family, bool bold = false, bool italic = false);

// What text insertion hands to the PDF library: with a file, the alias and that file;
// without, a BUILTIN_FALLBACK name and no file.
struct ResolvedFont {
    QString name;
    std::optional<QString> file;
};
ResolvedFont resolve(const QString& family, bool bold = false, bool italic = false);

} // namespace fonts
