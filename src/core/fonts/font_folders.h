#pragma once
// Where the catalogue's font files are found: the platform layer under the font catalogue.
//
// On Windows the catalogue's files live in FONT_DIR and nowhere else.
//
// Elsewhere a catalogue file name (arial.ttf, CAMBRIA.TTC …) is looked up, ignoring case, in
// these folders and all their subfolders, first match wins:
//   1. the folder named by the environment variable KORVANA_FONT_DIR, when set;
//   2. /usr/share/fonts, /usr/local/share/fonts, ~/.local/share/fonts ($XDG_DATA_HOME/fonts
//      when that is set) and ~/.fonts.
// When a catalogue file is missing there, the five families that have free metric-compatible
// faces take the matching style of that face instead, found through fontconfig:
//   Arial → Liberation Sans, Times New Roman → Liberation Serif, Courier New → Liberation Mono,
//   Calibri → Carlito, Cambria → Caladea.
// TeX's faces outside the catalogue (Latin Modern Roman, Sans and Mono) are found the same way.
// With KORVANA_FONT_DIR_ONLY=1 nothing but KORVANA_FONT_DIR is searched (nothing at all when
// it is unset) and no free faces are offered: the way to get a machine without fonts.
//
// Existence is tested anew on every catalogue call. To keep that cheap, the folder listing is
// kept between calls, but only as long as no folder in it has changed its modification time,
// and every file handed out is checked to exist at that moment.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace fonts {

// "Fonts" inside the Windows directory: %WINDIR%, or "C:\Windows" when that is not set.
// A function rather than a constant so that a changed environment takes effect.
QString FONT_DIR();

// The folders searched for catalogue files, in order.
QStringList font_folders();

namespace detail {
struct FolderIndex;
struct FreeFaces;
} // namespace detail

// One look at the font folders, taken at the start of a catalogue call and answering all of
// its questions, so that the folders are checked for changes once per call, not once per file.
class FontFolders {
public:
    FontFolders();
    ~FontFolders();
    FontFolders(const FontFolders&) = delete;
    FontFolders& operator=(const FontFolders&) = delete;

    // Full path of an existing file of that name, or none.
    std::optional<QString> find(const QString& file_name) const;

    // The free face standing in for a catalogue family's style slot (0 regular, 1 bold,
    // 2 italic, 3 bold italic): full path of an existing file, or none.
    std::optional<QString> stand_in(const QString& family, int slot) const;

    // A face of a family installed on the system outside the catalogue ("DejaVu Sans"), by
    // fontconfig's family name: full path of an existing file of that style slot, or none.
    std::optional<QString> installed(const QString& family, int slot) const;

private:
    std::shared_ptr<const detail::FolderIndex> index_;
    std::unique_ptr<detail::FreeFaces> free_faces_;
};

} // namespace fonts
