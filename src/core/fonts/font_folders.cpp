#include "fonts/font_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <mutex>
#include <vector>

#ifndef Q_OS_WIN
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <time.h>
#endif

namespace fonts {

QString FONT_DIR()
{
    QString windir = qEnvironmentVariable("WINDIR");
    if (windir.isEmpty())
        windir = QStringLiteral("C:\\Windows");
    return QDir(windir).filePath(QStringLiteral("Fonts"));
}

#ifdef Q_OS_WIN

QStringList font_folders()
{
    return {FONT_DIR()};
}

namespace detail {
struct FolderIndex {};
struct FreeFaces {};
} // namespace detail

FontFolders::FontFolders() = default;
FontFolders::~FontFolders() = default;

std::optional<QString> FontFolders::find(const QString& file_name) const
{
    const QString path = QDir(FONT_DIR()).filePath(file_name);
    if (QFileInfo::exists(path))
        return path;
    return std::nullopt;
}

std::optional<QString> FontFolders::stand_in(const QString&, int) const
{
    return std::nullopt;
}

std::optional<QString> FontFolders::installed(const QString&, int) const
{
    return std::nullopt;
}

#else

namespace {

bool only_own_folder()
{
    return qEnvironmentVariable("KORVANA_FONT_DIR_ONLY") == QLatin1String("1");
}

} // namespace

QStringList font_folders()
{
    QStringList folders;
    const QString own = qEnvironmentVariable("KORVANA_FONT_DIR");
    if (!own.isEmpty())
        folders << own;
    if (only_own_folder())
        return folders;
    QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
    if (data_home.isEmpty())
        data_home = QDir::homePath() + QStringLiteral("/.local/share");
    folders << QStringLiteral("/usr/share/fonts") << QStringLiteral("/usr/local/share/fonts")
            << data_home + QStringLiteral("/fonts") << QDir::homePath() + QStringLiteral("/.fonts");
    return folders;
}

namespace detail {

// A folder's modification time at listing; a folder that did not exist is remembered too, so
// that its creation is noticed.
struct FolderStamp {
    QByteArray path;
    bool exists = false;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;

    bool operator==(const FolderStamp& o) const
    {
        return exists == o.exists && seconds == o.seconds && nanoseconds == o.nanoseconds;
    }
};

FolderStamp stamp(const QByteArray& path)
{
    FolderStamp s;
    s.path = path;
    struct stat st;
    if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        s.exists = true;
        s.seconds = st.st_mtim.tv_sec;
        s.nanoseconds = st.st_mtim.tv_nsec;
    }
    return s;
}

// Folder times come from a clock that ticks in milliseconds or coarser, so a folder changed
// just before or while it was listed may show the same time after a further change. A listing
// that saw such a young folder is used for one call only.
constexpr qint64 TRUSTED_AGE_SECONDS = 2;

struct FolderIndex {
    QStringList roots;
    std::vector<FolderStamp> stamps;
    QHash<QString, QString> files; // lower-case file name → full path
    bool trusted = true;

    bool current(const QStringList& wanted) const
    {
        if (!trusted || wanted != roots)
            return false;
        for (const FolderStamp& s : stamps) {
            if (!(stamp(s.path) == s))
                return false;
        }
        return true;
    }

    void add_folder(const QString& folder, QSet<QString>& seen)
    {
        stamps.push_back(stamp(QFile::encodeName(folder)));
        if (!stamps.back().exists)
            return;
        // Symbolic links may loop back; each real folder is listed once.
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty() || seen.contains(real))
            return;
        seen.insert(real);
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsLast);
        for (const QFileInfo& entry : entries) {
            const QString key = entry.fileName().toLower();
            if (entry.isDir())
                add_folder(entry.filePath(), seen);
            else if (!files.contains(key)) // the first folder wins
                files.insert(key, entry.filePath());
        }
    }
};

} // namespace detail

namespace {

// The listing is shared between calls and replaced, never changed, when a folder changed.
std::shared_ptr<const detail::FolderIndex> current_index(const QStringList& roots)
{
    static std::mutex lock;
    static std::shared_ptr<const detail::FolderIndex> index;
    const std::lock_guard<std::mutex> hold(lock);
    if (index && index->current(roots))
        return index;
    auto fresh = std::make_shared<detail::FolderIndex>();
    fresh->roots = roots;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    QSet<QString> seen;
    for (const QString& root : roots)
        fresh->add_folder(root, seen);
    for (const detail::FolderStamp& s : fresh->stamps) {
        if (s.exists && s.seconds >= now.tv_sec - detail::TRUSTED_AGE_SECONDS)
            fresh->trusted = false;
    }
    index = fresh;
    return index;
}

struct FreeFace {
    const char* family;
    const char* face;
};

constexpr FreeFace FREE_FACES[] = {
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Calibri", "Carlito"},
    {"Cambria", "Caladea"},
    // TeX's Computer Modern, for text set in it (font_matching's TEX_* names)
    {"Latin Modern Roman", "Latin Modern Roman"},
    {"Latin Modern Sans", "Latin Modern Sans"},
    {"Latin Modern Mono", "Latin Modern Mono"},
};

struct ConfigDrop {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

// fontconfig's view of the installed fonts, reloaded when its folders or configuration files
// changed. The editor keeps a configuration of its own so that reloading it never disturbs
// the one Qt draws the interface with. Each caller gets a reference of its own.
FcConfig* current_fontconfig()
{
    static std::mutex lock;
    static std::unique_ptr<FcConfig, ConfigDrop> config;
    const std::lock_guard<std::mutex> hold(lock);
    if (!config || !FcConfigUptoDate(config.get()))
        config.reset(FcInitLoadConfigAndFonts());
    return config ? FcConfigReference(config.get()) : nullptr;
}

} // namespace

namespace detail {

struct FreeFaces {
    FcConfig* config = nullptr;

    ~FreeFaces()
    {
        if (config)
            FcConfigDestroy(config); // drops this call's reference
    }

    // The file of the face's style, index 0 of its file (the PDF library loads the first font
    // of a collection); of several copies the newest version, then the first path, so that
    // the answer does not depend on fontconfig's order.
    std::optional<QString> file(const char* face, bool bold, bool italic) const
    {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FONTVERSION, static_cast<char*>(nullptr));
        FcFontSet* set = FcFontList(config, pattern, objects);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);

        std::optional<QString> best;
        int best_version = -1;
        for (int i = 0; set && i < set->nfont; ++i) {
            FcChar8* path = nullptr;
            int index = 0;
            int version = 0;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) != FcResultMatch)
                continue;
            if (FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index) == FcResultMatch && index != 0)
                continue;
            FcPatternGetInteger(set->fonts[i], FC_FONTVERSION, 0, &version);
            const QString candidate = QFile::decodeName(reinterpret_cast<const char*>(path));
            if (!QFileInfo::exists(candidate))
                continue;
            if (!best || version > best_version || (version == best_version && candidate < *best)) {
                best = candidate;
                best_version = version;
            }
        }
        if (set)
            FcFontSetDestroy(set);
        return best;
    }
};

} // namespace detail

FontFolders::FontFolders() : index_(current_index(font_folders()))
{
    if (!only_own_folder()) {
        free_faces_ = std::make_unique<detail::FreeFaces>();
        free_faces_->config = current_fontconfig();
        if (!free_faces_->config)
            free_faces_.reset();
    }
}

FontFolders::~FontFolders() = default;

std::optional<QString> FontFolders::find(const QString& file_name) const
{
    const auto it = index_->files.constFind(file_name.toLower());
    if (it == index_->files.cend() || !QFileInfo::exists(it.value()))
        return std::nullopt;
    return it.value();
}

std::optional<QString> FontFolders::stand_in(const QString& family, int slot) const
{
    if (!free_faces_)
        return std::nullopt;
    for (const FreeFace& f : FREE_FACES) {
        if (family == QLatin1String(f.family))
            return free_faces_->file(f.face, slot & 1, slot & 2);
    }
    return std::nullopt;
}

std::optional<QString> FontFolders::installed(const QString& family, int slot) const
{
    if (!free_faces_ || family.trimmed().isEmpty())
        return std::nullopt;
    return free_faces_->file(family.trimmed().toUtf8().constData(), slot & 1, slot & 2);
}

#endif

} // namespace fonts
