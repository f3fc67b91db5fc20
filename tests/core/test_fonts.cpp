// The font catalogue on real and on made-up font folders, and the matching of PDF fonts to it.

#include "fixtures.h"
#include "fonts/font_catalogue.h"
#include "fonts/font_matching.h"
#include "mupdf/document_io.h"
#include "mupdf/fonts.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"
#include "test_main.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#endif

namespace {

using Font = mupdf::Handle<fz_font, fz_drop_font>;

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
public:
    void set(const char* name, const QByteArray& value)
    {
        // The old state is recorded before the change. Whether the variable was set is kept
        // separately, because qgetenv gives an empty value both for an empty variable and for a
        // missing one.
        saved_.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv(name, value);
    }
    void unset(const char* name)
    {
        saved_.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qunsetenv(name);
    }
    ~EnvGuard()
    {
        // Going backwards matters when a name was changed twice, as KORVANA_FONT_DIR is in
        // changes_are_seen_at_once: the later record restores the first test value and the earlier
        // record then restores the original. Forwards, the test value would remain.
        for (auto it = saved_.crbegin(); it != saved_.crend(); ++it) {
            if (it->was_set)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        // Only the pointer is kept, so the name must outlive the guard; the tests pass string
        // literals.
        const char* name;
        bool was_set;
        QByteArray value;
    };
    QList<Saved> saved_;
};

// The machine's own font folders and free faces, whatever the test run's environment says.
struct SystemFonts {
    EnvGuard env;
    // The variables come back when this object goes out of scope, so it has to live as long as the
    // lookups that depend on it.
    SystemFonts()
    {
        env.unset("KORVANA_FONT_DIR");
        env.unset("KORVANA_FONT_DIR_ONLY");
    }
};

// A font folder of the test's own and nothing else: no system folders, no free faces. It is
// FONT_DIR as well, so that the same holds where the Windows folder is the only source.
struct OwnFonts {
    // The order of the members counts: `dir` is built from `root`, and `env` is destroyed first,
    // so the environment no longer points at the folder when the folder is deleted.
    QTemporaryDir root;
    QString dir = root.filePath(QStringLiteral("Fonts"));
    EnvGuard env;

    // With `only` false the machine's own fonts stay reachable behind this folder, which
    // own_folder_comes_first needs.
    explicit OwnFonts(bool only = true)
    {
        // QTemporaryDir makes the root alone, and the Fonts folder below it has to exist before it
        // is named in the environment.
        QDir().mkpath(dir);
        env.set("WINDIR", QFile::encodeName(root.path()));
        env.set("KORVANA_FONT_DIR", QFile::encodeName(dir));
        env.set("KORVANA_FONT_DIR_ONLY", only ? "1" : "0");
    }

    // The content does not matter to tests that ask which file a request settles on, since those
    // lookups go by file name. `relative` may name subfolders, as in "a/b/c/georgia.ttf".
    QString add(const QString& relative, const QByteArray& bytes = "not read")
    {
        return fixtures::write_file(QDir(dir).filePath(relative), bytes);
    }

    // The regular file of each family (all fifteen for an empty list).
    void install(const QStringList& families)
    {
        for (const fonts::Family& f : fonts::FAMILIES) {
            // The regular face is enough to make a family available; a request for another style
            // of it then falls back to that one file, while the alias and the span style still
            // carry bold and italic.
            if (families.isEmpty() || families.contains(QLatin1String(f.name)))
                add(QLatin1String(f.files[0]));
        }
    }
};

#ifndef Q_OS_WIN
struct timespec folder_time(const QString& folder)
{
    struct stat st;
    ::stat(QFile::encodeName(folder).constData(), &st);
    return st.st_mtim;
}

// Sets access and modification time alike and takes the full timespec, so a time read by
// folder_time can be put back to the nanosecond where the file system stores that.
void set_folder_time(const QString& folder, const struct timespec& time)
{
    const struct timespec times[2] = {time, time};
    ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0);
}

// Dates a folder tree an hour back, as if it had been installed long ago.
void age_folders(const QString& root)
{
    struct timespec old;
    clock_gettime(CLOCK_REALTIME, &old);
    old.tv_sec -= 3600;
    set_folder_time(root, old);
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        set_folder_time(it.next(), old);
}
#endif

// A file that cannot be opened gives the same empty array as an empty file, so callers that need
// real content check for that themselves.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A font file of this machine, found by the catalogue's own folder search.
QString system_font(const QString& file_name)
{
    // The machine's environment is in force for this search alone. The path found stays usable
    // after that, so a test may load the font and still hide the system folders with OwnFonts.
    SystemFonts system;
    const std::optional<QString> path = fonts::FontFolders().find(file_name);
    return path.value_or(QString());
}

// A given name is passed on as the font's own name. Tests use ones like "F1", which match no
// family rule, so that the decision has to come from the font program or its shapes.
Font load_font(const QString& path, const char* name = nullptr)
{
    return mupdf::load_font_file(path, name ? QByteArray(name) : QByteArray());
}

// Builds the flag bits a text span would carry from the font's own marks, so that embedded fonts
// can be matched with name, flags and font object together.
int span_flags(fz_font* font)
{
    const mupdf::FontFlags own = mupdf::font_flags(font);
    return (own.italic ? fonts::FLAG_ITALIC : 0) | (own.mono ? fonts::FLAG_MONOSPACED : 0) | (own.bold ? fonts::FLAG_BOLD : 0);
}

// Building blocks of sfnt programs, all numbers big-endian.
void put16(QByteArray& b, int at, unsigned v)
{
    // High byte first: a weight of 700 is hex 02BC and is stored as 02 BC. The array must already
    // reach to at + 1, since the bytes are overwritten in place.
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

void put32(QByteArray& b, int at, quint32 v)
{
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xffff);
}

// Everything is zero but the weight class at byte 4 and the selection bits at byte 62. The
// selection ends at byte 64, which is why the row with the table cut to 63 bytes counts as too
// short.
QByteArray os2_table(unsigned weight, unsigned selection)
{
    QByteArray t(96, '\0');
    put16(t, 4, weight);
    put16(t, 62, selection);
    return t;
}

// The style bits sit at byte 44: bit 0 is bold and bit 1 is italic, so 3 means both. A reader
// needs 46 bytes of the table to reach them.
QByteArray head_table(unsigned mac_style)
{
    QByteArray t(54, '\0');
    put16(t, 44, mac_style);
    return t;
}

using Tables = QList<QPair<QByteArray, QByteArray>>; // tag, contents

// An sfnt program starting at `base` of the final buffer (table offsets count from the
// buffer's start, so a font inside a collection is built for its position there).
QByteArray sfnt(const Tables& tables, const QByteArray& version = QByteArray("\0\1\0\0", 4), int base = 0)
{
    // The 12-byte header is the version, the table count at byte 4 and three search fields, which
    // stay zero.
    QByteArray out = version + QByteArray(8, '\0');
    put16(out, 4, unsigned(tables.size()));
    // Table data begins after the header and one 16-byte record per table. With OS/2 and head that
    // is 12 + 32 = 44, so OS/2 lies at 44 and head at 44 + 96 = 140.
    int offset = 12 + 16 * int(tables.size());
    QByteArray data;
    for (const auto& [tag, contents] : tables) {
        // A record is tag, checksum, offset and length, four bytes each; the checksum stays zero.
        // A tag must therefore have four characters, or the records after it would shift.
        QByteArray record = tag + QByteArray(12, '\0');
        put32(record, 8, quint32(base + offset + data.size()));
        put32(record, 12, quint32(contents.size()));
        out += record;
        data += contents;
    }
    return out + data;
}

QByteArray collection(const Tables& tables)
{
    // A collection header with one font, whose offset is stored at byte 12. The header is 16 bytes
    // long, so the font begins at 16, and the same 16 goes to sfnt() as the base of its table
    // offsets.
    QByteArray header("ttcf\0\1\0\0\0\0\0\1\0\0\0\0", 16);
    put32(header, 12, 16);
    return header + sfnt(tables, QByteArray("\0\1\0\0", 4), 16);
}

// sfnt_style on an allocation of exactly the given bytes, so that a read past the end is
// caught by the address sanitizer instead of landing in QByteArray's terminator.
std::optional<fonts::FontStyle> style_of(const char* data, qsizetype size)
{
    const std::vector<unsigned char> exact(data, data + size);
    return fonts::sfnt_style(exact.data(), exact.size());
}

std::optional<fonts::FontStyle> style_of(const QByteArray& bytes)
{
    return style_of(bytes.constData(), bytes.size());
}

} // namespace

using Style = std::optional<fonts::FontStyle>;
// Lets the test tables carry an optional style as a column type, with an empty one for "the
// program tells nothing".
Q_DECLARE_METATYPE(Style)

namespace fonts {
// Found by argument-dependent lookup, so that a failed comparison shows both styles.
char* toString(const Style& style)
{
    // The function must be in namespace fonts: for an optional of fonts::FontStyle, that is a
    // namespace the lookup searches. Qt Test frees the returned text with delete[], which fits
    // memory from qstrdup.
    if (!style)
        return qstrdup("none");
    return qstrdup(QByteArray(style->bold ? "bold" : "not bold").append(style->italic ? ", italic" : ", not italic"));
}
} // namespace fonts

// Tests work either on the machine's real fonts, through SystemFonts, or on a made-up folder,
// through OwnFonts. Both act through environment variables alone, so switching between them inside
// one process relies on the catalogue remembering nothing between calls.
class TestFonts : public QObject {
    Q_OBJECT

private slots:
    // The page's fonts are gathered without growing a list inside MuPDF's error handler: a page
    // naming more of them than the first pass has room for gets a second, which lists them all.
    void every_font_of_a_crowded_page_is_listed()
    {
        QByteArray names;
        for (int i = 0; i < 100; ++i)
            names += "/F" + QByteArray::number(i) + " 4 0 R ";
        // Objects are numbered in list order from 1, so the hundred names /F0 to /F99 all point at
        // object 4, the single Helvetica font.
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_raw_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + names + ">> >> >>",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
        const mupdf::Page page = mupdf::load_page(doc.get(), 0);
        const std::vector<mupdf::PageFontEntry> fonts = mupdf::list_page_fonts(page.get());
        QCOMPARE(int(fonts.size()), 100);
        // The last entry is looked at as well as the count, so a list of the right length whose
        // tail was not filled would fail.
        QCOMPARE(fonts.back().resource_name, QStringLiteral("F99"));
        QCOMPARE(fonts.back().basefont, QStringLiteral("Helvetica"));
    }

    // Windows fonts may or may not be installed, the free faces are: the five families that
    // have one are always there, in catalogue order among any others.
    void families_on_this_machine()
    {
        SystemFonts system;
        const QStringList available = fonts::available_families();
        QStringList in_catalogue_order;
        for (const fonts::Family& f : fonts::FAMILIES) {
            if (available.contains(QLatin1String(f.name)))
                in_catalogue_order << QLatin1String(f.name);
        }
        // Rebuilding the list from the catalogue checks more than the order: a name outside the
        // catalogue or one listed twice would make the two lists differ.
        QCOMPARE(available, in_catalogue_order);
        for (const char* family : {"Arial", "Times New Roman", "Courier New", "Calibri", "Cambria"})
            QVERIFY2(available.contains(QLatin1String(family)), qPrintable(available.join(", ")));
    }

    // Every style of those families resolves to a real file of that very style, the Windows
    // one or the free face, and each covers the Turkish letters.
    void styles_on_this_machine_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("free_face");
        const QList<QPair<QString, QString>> families = {
            {"Arial", "liberationsans"}, {"Times New Roman", "liberationserif"},
            {"Courier New", "liberationmono"}, {"Calibri", "carlito"}, {"Cambria", "caladea"}};
        for (const auto& [family, face] : families)
            QTest::newRow(qPrintable(family)) << family << face;
    }
    void styles_on_this_machine()
    {
        QFETCH(QString, family);
        QFETCH(QString, free_face);
        SystemFonts system;

        const fonts::Family& entry = *std::find_if(fonts::FAMILIES.begin(), fonts::FAMILIES.end(),
                                                   [&](const fonts::Family& f) { return family == QLatin1String(f.name); });
        // Bit 0 of the slot is bold and bit 1 is italic, so 0 to 3 mean regular, bold, italic and
        // bold italic. The files of a catalogue entry follow the same order.
        for (int slot = 0; slot < 4; ++slot) {
            const bool bold = slot & 1;
            const bool italic = slot & 2;
            const fonts::ResolvedFont resolved = fonts::resolve(family, bold, italic);
            QCOMPARE(resolved.name, fonts::font_alias(family, bold, italic));
            QVERIFY(resolved.file && QFileInfo::exists(*resolved.file));
            const QString file_name = QFileInfo(*resolved.file).fileName().toLower();
            // The free face is matched by the start of its name alone, which its four styles
            // share, so this check cannot tell them apart; the style read from the file below
            // does.
            QVERIFY2(file_name == QLatin1String(entry.files[size_t(slot)]) || file_name.startsWith(free_face),
                     qPrintable(*resolved.file));

            // The file really is of the requested style, not the regular face reused.
            QCOMPARE(style_of(read_all(*resolved.file)), Style(fonts::FontStyle{bold, italic}));

            const Font font = load_font(*resolved.file);
            // Glyph 0 is the one a font shows for missing characters, so any other number means
            // the letter is covered.
            for (char16_t letter : {u'ğ', u'ş', u'ı', u'İ', u'Ş', u'Ğ', u'ç', u'ö', u'ü'})
                QVERIFY2(mupdf::glyph_for(font.get(), letter) != 0,
                         qPrintable(*resolved.file + QLatin1Char(' ') + QChar(letter)));
        }
    }

    void no_fonts_at_all()
    {
        OwnFonts none;
        // Helvetica stands outside the catalogue and is offered when no family has a file, so the
        // list is not empty even then.
        QCOMPARE(fonts::available_families(), QStringList{QStringLiteral("Helvetica")});
        QStringList requests{QStringLiteral("Helvetica"), QString(), QStringLiteral("Unknown")};
        for (const fonts::Family& f : fonts::FAMILIES)
            requests << QLatin1String(f.name);
        for (const QString& family : requests) {
            for (int slot = 0; slot < 4; ++slot) {
                const fonts::ResolvedFont resolved = fonts::resolve(family, slot & 1, slot & 2);
                // The table is indexed by bold, then italic. slot & 2 gives 0 or 2 and is halved
                // to make an index: slot 3 leads to [1][1].
                QCOMPARE(resolved.name, QLatin1String(fonts::BUILTIN_FALLBACK[slot & 1][(slot & 2) / 2]));
                QVERIFY(!resolved.file);
            }
        }
        // The rules skip families that are not installed, so even a clear name with the monospaced
        // flag ends at the built-in family.
        for (const char* name : {"ABCDEF+TimesNewRomanPS-BoldMT", "DejaVuSansMono", "Unknown", ""}) {
            QCOMPARE(fonts::guess_family(QLatin1String(name), fonts::FLAG_MONOSPACED), QStringLiteral("Helvetica"));
        }
        // Style and family are settled separately: the words in the name still give bold and
        // italic although the family itself is missing.
        const fonts::SpanStyle style = fonts::span_style(QStringLiteral("ABCDEF+Arial-BoldItalicMT"));
        QCOMPARE(style.family, QStringLiteral("Helvetica"));
        QVERIFY(style.bold && style.italic);
    }

    // Which file a request settles on when styles are missing, in a folder holding only some.
    void slot_order_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("file"); // empty: none

        QTest::newRow("Tahoma italic: regular") << "Tahoma" << false << true << "tahoma.ttf";
        // Tahoma has no file for this style here, and the bold face is tried before the regular
        // one. For italic alone, as in the row above, the next choice is the regular face.
        QTest::newRow("Tahoma bold italic: bold") << "Tahoma" << true << true << "tahomabd.ttf";
        QTest::newRow("Garamond bold italic: bold") << "Garamond" << true << true << "garabd.ttf";
        QTest::newRow("Garamond italic missing: regular") << "Garamond" << false << true << "gara.ttf";
        QTest::newRow("Lucida Handwriting bold: regular") << "Lucida Handwriting" << true << false << "lhandw.ttf";
        // File names are matched without regard to case, but the path keeps the spelling found in
        // the folder.
        QTest::newRow("upper-case file name") << "Arial" << true << true << "ARIAL.TTF";
        QTest::newRow("style without the regular face") << "Verdana" << true << true << "Verdanaz.ttf";
        // Verdanaz.ttf, the bold italic file, is present, yet a bold request does not take it: the
        // fallback gives up parts of a style and does not add one that was not asked for.
        QTest::newRow("bold without bold or regular file") << "Verdana" << true << false << "";
        QTest::newRow("nothing installed") << "Times New Roman" << false << false << "";
        QTest::newRow("outside the catalogue") << "Helvetica" << false << false << "";
        QTest::newRow("names are exact") << "arial" << false << false << "";
    }
    void slot_order()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QString, file);
        OwnFonts own;
        for (const char* name : {"tahoma.ttf", "tahomabd.ttf", "gara.ttf", "garabd.ttf", "lhandw.ttf", "ARIAL.TTF",
                                 "Verdanaz.ttf"})
            own.add(QLatin1String(name));

        // Verdana is left out although one of its styles is installed, because the regular file
        // decides whether a family is offered.
        QCOMPARE(fonts::available_families(),
                 QStringList({"Arial", "Tahoma", "Garamond", "Lucida Handwriting"}));
        const std::optional<QString> path = fonts::font_file(family, bold, italic);
        QCOMPARE(path ? QFileInfo(*path).fileName() : QString(), file);
        const fonts::ResolvedFont resolved = fonts::resolve(family, bold, italic);
        QCOMPARE(resolved.file, path);
        // The alias goes with a file. Without one the name is the built-in font of the requested
        // style, so a bold request stays bold.
        QCOMPARE(resolved.name, path ? fonts::font_alias(family, bold, italic)
                                     : QLatin1String(fonts::BUILTIN_FALLBACK[bold][italic]));
    }

    // Nothing is remembered: files and folders that come and go are seen by the next call,
    // however deep in the folder tree they are.
    void changes_are_seen_at_once()
    {
#ifdef Q_OS_WIN
        QSKIP("the Windows fonts folder is searched without subfolders");
#endif
        OwnFonts own;
        own.add(QStringLiteral("tahoma.ttf"));
        const QString tahoma_bold = own.add(QStringLiteral("a/tahomabd.ttf"));
        // Old folder times look settled. A search that kept results for folders whose time had not
        // changed lately would be most likely to trust them here, and the next steps must still be
        // noticed.
        age_folders(own.dir);
        QCOMPARE(fonts::available_families(), QStringList{QStringLiteral("Tahoma")});
        QCOMPARE(QFileInfo(fonts::font_file(QStringLiteral("Tahoma"), true).value()).fileName(),
                 QStringLiteral("tahomabd.ttf"));

        QVERIFY(QFile::remove(tahoma_bold));
        // With the bold file gone the same request falls back to the regular face at once, which
        // shows that the earlier answer was not kept.
        QCOMPARE(QFileInfo(fonts::font_file(QStringLiteral("Tahoma"), true).value()).fileName(),
                 QStringLiteral("tahoma.ttf"));
        age_folders(own.dir);
        QCOMPARE(fonts::available_families(), QStringList{QStringLiteral("Tahoma")});
        own.add(QStringLiteral("a/b/c/georgia.ttf"));
        QCOMPARE(fonts::available_families(), QStringList({"Tahoma", "Georgia"}));

        // A change in the same tick of the file system's clock as the change before it leaves
        // the folder's time as it was.
        const QString deep = QDir(own.dir).filePath(QStringLiteral("a/b/c"));
        const struct timespec before = folder_time(deep);
        own.add(QStringLiteral("a/b/c/verdana.ttf"));
        // Putting the old time back makes the folder look untouched although it has gained a file,
        // so a check of folder times could not see Verdana.
        set_folder_time(deep, before);
        // The result follows the catalogue's order and not the order of installation: Verdana came
        // last and is listed first.
        QCOMPARE(fonts::available_families(), QStringList({"Verdana", "Tahoma", "Georgia"}));

        // Even the folder itself may vanish: the answer is then the built-in family, and writing
        // the next file creates the folder again.
        QVERIFY(QDir(own.dir).removeRecursively());
        QCOMPARE(fonts::available_families(), QStringList{QStringLiteral("Helvetica")});
        own.add(QStringLiteral("comic.ttf"));
        QCOMPARE(fonts::available_families(), QStringList{QStringLiteral("Comic Sans MS")});

        // Another folder named in the environment counts at once as well.
        QTemporaryDir other;
        fixtures::write_file(other.filePath(QStringLiteral("consola.ttf")), "x");
        // Replaces the value set by OwnFonts while its guard still lives, so the guard now holds
        // two records for this name and undoes them in reverse.
        own.env.set("KORVANA_FONT_DIR", QFile::encodeName(other.path()));
        QCOMPARE(fonts::available_families(), QStringList{QStringLiteral("Consolas")});
    }

    // The folder named in the environment comes before the system's folders and the free faces.
    void own_folder_comes_first()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows uses its fonts folder only");
#endif
        OwnFonts own(false);
        const QString bold = own.add(QStringLiteral("arialbd.ttf"));
        QCOMPARE(fonts::font_file(QStringLiteral("Arial"), true), std::optional<QString>(bold));
        // The other styles still come from this machine's fonts, each of its own style.
        for (int slot : {0, 2, 3}) {
            const std::optional<QString> other = fonts::font_file(QStringLiteral("Arial"), slot & 1, slot & 2);
            QVERIFY(other && !other->startsWith(own.dir));
            // The conversions to bool are needed because slot & 2 is 0 or 2, an int that brace
            // initialisation does not narrow when it is not a constant.
            QCOMPARE(style_of(read_all(*other)), Style(fonts::FontStyle{bool(slot & 1), bool(slot & 2)}));
        }
    }

    void font_alias_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("alias");
        QTest::newRow("Arial") << "Arial" << false << false << "PEArial";
        // The space goes first, leaving the 13 letters TimesNewRoman; the cut to 12 makes
        // TimesNewRoma, and the style letter B is added after the cut, so it is not lost.
        QTest::newRow("cut to 12 characters") << "Times New Roman" << true << false << "PETimesNewRomaB";
        QTest::newRow("bold italic") << "Segoe UI" << true << true << "PESegoeUIBI";
        QTest::newRow("italic") << "Comic Sans MS" << false << true << "PEComicSansMSI";
        QTest::newRow("empty family") << "" << false << false << "PEhelv";
        // Ğ, ü, ı, the space and the hyphen are dropped and the digit stays, which leaves zelYaz1
        // behind the PE prefix.
        QTest::newRow("non-ASCII letters dropped") << "Ğüzel Yazı-1" << false << false << "PEzelYaz1";
        QTest::newRow("outside the catalogue") << "Helvetica" << true << false << "PEHelveticaB";
    }
    void font_alias()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QString, alias);
        QCOMPARE(fonts::font_alias(family, bold, italic), alias);
    }

    void clean_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        // The key is what follows the last plus sign, lower-cased and reduced to letters and
        // digits, so spellings with spaces, commas or hyphens meet in one key.
        QTest::newRow("subset prefix") << "ABCDEF+Arial-BoldMT" << "arialboldmt";
        QTest::newRow("last plus counts") << "A+B+Times New Roman" << "timesnewroman";
        QTest::newRow("comma style") << "Arial,Bold" << "arialbold";
        QTest::newRow("no prefix") << "CMR10" << "cmr10";
        QTest::newRow("nothing after the plus") << "ABCDEF+" << "";
        QTest::newRow("empty") << "" << "";
        // Lower-casing is not the Turkish locale's: I becomes i, İ keeps its i.
        QTest::newRow("Turkish capitals") << "ÇİZGİ-Font I" << "izgifonti";
    }
    void clean_name()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(fonts::clean_name(name), key);
    }

    void display_name_drops_the_subset_tag()
    {
        // Unlike clean_name, this keeps capitals and punctuation, since the result is meant to be
        // read.
        QCOMPARE(fonts::display_name(QStringLiteral("AAAAAA+ArialMT")), QStringLiteral("ArialMT"));
        QCOMPARE(fonts::display_name(QStringLiteral("ArialMT")), QStringLiteral("ArialMT"));
    }

    // TeX's names tell their look in codes, not words: the face falls back to a serif for
    // Computer Modern roman, to a typewriter for cmtt, to a sans for cmss; with only the
    // catalogue (no Latin Modern) the catalogue's counterpart.
    void tex_names_keep_their_look_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("free_face");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        const QString roman = QLatin1String(fonts::TEX_ROMAN), mono = QLatin1String(fonts::TEX_MONO),
                      sans = QLatin1String(fonts::TEX_SANS);
        // A row holds two answers: the catalogue family expected when just the catalogue's files
        // exist, and the free face expected when Latin Modern is installed. Bold and italic are
        // the same in both cases.
        QTest::newRow("cmr10") << "IYCZZB+CMR10" << "Times New Roman" << roman << false << false;
        QTest::newRow("cmbx12") << "ABCDEF+CMBX12" << "Times New Roman" << roman << true << false;
        QTest::newRow("cmti10") << "CMTI10" << "Times New Roman" << roman << false << true;
        QTest::newRow("cmmi10") << "CMMI10" << "Times New Roman" << roman << false << true;
        QTest::newRow("cmtt10") << "CMTT10" << "Courier New" << mono << false << false;
        QTest::newRow("cmss10") << "CMSS10" << "Arial" << sans << false << false;
        QTest::newRow("cmssbx10") << "CMSSBX10" << "Arial" << sans << true << false;
        QTest::newRow("cm-super roman") << "SFRM1000" << "Times New Roman" << roman << false << false;
        QTest::newRow("cm-super bold") << "SFBX1200" << "Times New Roman" << roman << true << false;
        QTest::newRow("cm-super typewriter") << "SFTT1000" << "Courier New" << mono << false << false;
        QTest::newRow("Latin Modern bold") << "XYZABC+LMRoman10-Bold" << "Times New Roman" << roman << true << false;
        QTest::newRow("Latin Modern mono") << "LMMono10-Regular" << "Courier New" << mono << false << false;
        QTest::newRow("Latin Modern slanted")
            << "LMRomanSlant10-Regular" << "Times New Roman" << roman << false << true;
    }
    void tex_names_keep_their_look()
    {
        QFETCH(QString, font);
        QFETCH(QString, family);
        QFETCH(QString, free_face);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        {
            // The inner scope ends before SystemFonts is made, so the made-up folder is gone when
            // the machine's fonts are searched. An empty list installs the regular face of all
            // families.
            OwnFonts own;
            own.install({});
            const fonts::SpanStyle style = fonts::span_style(font);
            QCOMPARE(style.family, family);
            QCOMPARE(style.bold, bold);
            QCOMPARE(style.italic, italic);
        }
        SystemFonts system;
        // Skipping here loses the second half alone; the catalogue's answers above have been
        // checked by then.
        if (!fonts::font_file(free_face))
            QSKIP("Latin Modern (fonts-lmodern) is not installed");
        QCOMPARE(fonts::guess_family(font), free_face);
        // and it resolves to a file of its own
        const fonts::ResolvedFont resolved = fonts::resolve(free_face, bold, italic);
        QVERIFY(resolved.file);
        QVERIFY2(resolved.file->contains(QStringLiteral("lm")), qPrintable(*resolved.file));
    }

    // Serifs show in the outlines of I, H and l whatever the font is called.
    void serifs_from_glyph_shapes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("serif");
        QTest::newRow("DejaVu Sans") << "DejaVuSans.ttf" << false;
        QTest::newRow("DejaVu Serif") << "DejaVuSerif.ttf" << true;
        QTest::newRow("Liberation Sans bold") << "LiberationSans-Bold.ttf" << false;
        QTest::newRow("Liberation Serif italic") << "LiberationSerif-Italic.ttf" << true;
        QTest::newRow("Carlito") << "Carlito-Regular.ttf" << false;
        QTest::newRow("Caladea") << "Caladea-Regular.ttf" << true;
    }
    void serifs_from_glyph_shapes()
    {
        QFETCH(QString, file);
        QFETCH(bool, serif);
        const QString path = system_font(file);
        if (path.isEmpty())
            QSKIP("font not installed");
        // The name F1 fits no family rule and the flags below are 0, so the guess can rest on the
        // glyph shapes alone.
        const Font font = load_font(path, "F1");
        QCOMPARE(fonts::serif_by_shape(font.get()), std::optional<bool>(serif));
        OwnFonts own;
        own.install({});
        QCOMPARE(fonts::guess_family(QStringLiteral("ABCDEF+F1"), 0, font.get()),
                 serif ? QStringLiteral("Times New Roman") : QStringLiteral("Arial"));
    }

    // Family and style from names and flags alone; `installed` lists the families present
    // (all fifteen when empty).
    void span_style_from_names_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        const int B = fonts::FLAG_BOLD, I = fonts::FLAG_ITALIC, M = fonts::FLAG_MONOSPACED;
        const QStringList all;
        // Fills one row with its columns in the order declared above, so the table below reads as
        // tag, installed families, font name, flags and the three expected values.
        auto row = [&](const char* tag, const QStringList& installed, const char* font, int flags,
                       const char* family, bool bold, bool italic) {
            QTest::newRow(tag) << installed << font << flags << family << bold << italic;
        };
        row("subset, bold italic words", all, "ABCDEF+TimesNewRomanPS-BoldItalicMT", 0, "Times New Roman", true, true);
        // The regular word cancels the bold flag alone; the italic flag still counts, so the
        // result is upright in weight but italic.
        row("roman in a name without tail overrides the bold flag", all, "TimesNewRomanPSMT", B | I, "Times New Roman", false, true);
        row("light overrides the bold flag", all, "Helvetica-Light", B, "Arial", false, false);
        row("bold word, italic from flags", all, "Arial-BoldMT", I, "Arial", true, true);
        row("no style word: flags", all, "Arial", B, "Arial", true, false);
        // Only the part after the separator is searched for style words. "Medium" stands before
        // the hyphen and "Font" says nothing, so the bold flag decides.
        row("regular word before the separator does not count", all, "Medium-Font", B, "Arial", true, false);
        row("semibold is bold", all, "OpenSans-Semibold", 0, "Arial", true, false);
        row("black is bold", all, "Roboto-Black", 0, "Arial", true, false);
        // "Medi" means bold in the URW Nimbus names. Roboto-Medium further down is not bold by its
        // name: there the flag makes the difference, as its two rows show.
        row("URW medium is its bold", all, "ABCDEF+NimbusRomNo9L-Medi", 0, "Times New Roman", true, false);
        row("URW medium italic", all, "NimbusRomNo9L-MediItal", 0, "Times New Roman", true, true);
        row("URW oblique", all, "URWGothicL-BookObli", 0, "Arial", false, true);
        // "Digital" contains "ital", which must not be taken for an italic mark.
        row("digital is upright", all, "DigitalSans-Regular", 0, "Arial", false, false);
        row("URW regular beats the bold flag", all, "NimbusRomNo9L-Regu", B, "Times New Roman", false, false);
        row("URW sans", all, "NimbusSanL-Bold", 0, "Arial", true, false);
        row("URW mono", all, "NimbusMonL-Regu", B, "Courier New", false, false);
        row("medium elsewhere follows the other clues", all, "Roboto-Medium", 0, "Arial", false, false);
        row("medium elsewhere with the bold flag", all, "Roboto-Medium", B, "Arial", true, false);
        row("demi is bold", all, "Futura-Demi", 0, "Arial", true, false);
        row("extra bold", all, "OpenSans-ExtraBold", 0, "Arial", true, false);
        row("heavy", all, "Avenir-Heavy", 0, "Arial", true, false);
        row("ultra light is light", all, "Helvetica-UltraLight", B, "Arial", false, false);
        // Demi alone means bold, as in Futura-Demi, but together with light it is light, and that
        // even beats the bold flag.
        row("demi light is light", all, "NotoSansCJKjp-DemiLight", B, "Arial", false, false);
        row("oblique", all, "Courier-Oblique", 0, "Courier New", false, true);
        row("kursiv and fett", all, "Zeitung_FettKursiv", 0, "Arial", true, true);
        row("comma tail", all, "Arial,Bold", 0, "Arial", true, false);
        // The name also fits the shorter key for DejaVu Sans, which leads to Arial. The longer key
        // is tried first and leads to Courier New.
        row("longer key first", all, "DejaVuSansMono", 0, "Courier New", false, false);
        row("LiberationSans-Bold", all, "LiberationSans-Bold", 0, "Arial", true, false);
        row("generic serif", all, "SourceSerifPro", 0, "Times New Roman", false, false);
        // Both sans and mono occur in the name; testing mono first keeps the fixed width.
        row("generic mono before sans", all, "NotoSansMono-Regular", 0, "Courier New", false, false);
        // No family rule fits, so Arial is the default, and "Regular" in the name overrides the
        // bold flag.
        row("no rule: Arial", all, "MyriadPro-Regular", B, "Arial", false, false);
        row("Segoe Script is Segoe UI", all, "SegoeScript", 0, "Segoe UI", false, false);
        row("spaces and hyphens ignored", all, "Liberation Serif", 0, "Times New Roman", false, false);
        row("consolas", all, "ABCDEF+Consolas-Bold", 0, "Consolas", true, false);
        row("calibri", all, "Calibri-Light", B, "Calibri", false, false);
        row("cambria", all, "CambriaMath", 0, "Cambria", false, false);
        row("verdana", all, "Verdana", 0, "Verdana", false, false);
        row("tahoma", all, "Tahoma-Bold", 0, "Tahoma", true, false);
        row("georgia", all, "Georgia-Italic", 0, "Georgia", false, true);
        row("trebuchet", all, "TrebuchetMS", 0, "Trebuchet MS", false, false);
        row("garamond", all, "AGaramondPro-Regular", 0, "Garamond", false, false);
        row("comic", all, "ComicSansMS-Bold", 0, "Comic Sans MS", true, false);
        row("arimo", all, "Arimo", 0, "Arial", false, false);
        row("tinos", all, "Tinos-Italic", 0, "Times New Roman", false, true);
        row("cousine", all, "Cousine", 0, "Courier New", false, false);
        row("nimbus sans", all, "NimbusSans-Regular", B, "Arial", false, false);
        row("nimbus roman", all, "NimbusRoman-Bold", 0, "Times New Roman", true, false);
        row("nimbus mono", all, "NimbusMonoPS-Regular", 0, "Courier New", false, false);
        row("dejavu serif", all, "DejaVuSerif", 0, "Times New Roman", false, false);
        row("monospaced flag", all, "Inconsolata", M, "Courier New", false, false);
        row("monospaced without Courier New", {"Arial", "Tahoma"}, "Inconsolata", M, "Arial", false, false);
        row("rule of a missing family skipped", {"Arial"}, "Georgia-Bold", 0, "Arial", true, false);
        // Without Courier New the rule for DejaVu Sans Mono is passed over, and the shorter DejaVu
        // Sans key then finds Arial.
        row("next rule when the longer key's family is missing", {"Arial"}, "DejaVuSansMono", 0, "Arial", false, false);
        // The first available family is the first in catalogue order, so Tahoma comes before
        // Garamond here.
        row("without Arial the first available", {"Tahoma", "Garamond"}, "Unknown", 0, "Tahoma", false, false);
        row("generic rule of a missing family skipped", {"Times New Roman", "Courier New"}, "SourceSansPro", 0,
            "Times New Roman", false, false);
    }
    void span_style_from_names()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, font);
        QFETCH(int, flags);
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        OwnFonts own;
        own.install(installed);

        // guess_family and span_style must agree on the family for the same name and flags, so
        // both are checked against one expected value.
        QCOMPARE(fonts::guess_family(font, flags), family);
        const fonts::SpanStyle style = fonts::span_style(font, flags);
        QCOMPARE(style.family, family);
        QCOMPARE(style.bold, bold);
        QCOMPARE(style.italic, italic);
    }

    void bold_from_descriptor_data()
    {
        QTest::addColumn<int>("font_weight");
        QTest::addColumn<double>("stem_v");
        QTest::addColumn<bool>("force_bold");
        QTest::addColumn<bool>("fixed_pitch");
        QTest::addColumn<int>("expected"); // -1: the descriptor tells nothing
        // A FontWeight or StemV of 0 counts as not given. Taken as a real stem, 0 would wrongly
        // say "not bold" instead of leaving the question open.
        QTest::newRow("nothing") << 0 << 0.0 << false << false << -1;
        QTest::newRow("FontWeight 700") << 700 << 0.0 << false << false << 1;
        QTest::newRow("FontWeight 600") << 600 << 0.0 << false << false << 1;
        // A valid FontWeight settles the matter: 500 is below 600, so the font is not bold,
        // although a stem of 140 on its own would make it so.
        QTest::newRow("FontWeight 500, thick stem") << 500 << 140.0 << false << false << 0;
        // 7 is no valid weight, so the stem decides, and 140 is above the threshold of 120.
        QTest::newRow("FontWeight out of range ignored") << 7 << 140.0 << false << false << 1;
        QTest::newRow("ForceBold, thin stem") << 0 << 80.0 << true << false << 1;
        QTest::newRow("Times-Bold stem") << 0 << 139.0 << false << false << 1;
        QTest::newRow("at the threshold") << 0 << 120.0 << false << false << 1;
        QTest::newRow("below it") << 0 << 119.0 << false << false << 0;
        QTest::newRow("URW regular stem") << 0 << 85.0 << false << false << 0;
        // Fixed-pitch fonts have thinner stems and a lower threshold: 106 is bold here, while a
        // proportional font would need 120.
        QTest::newRow("Courier-Bold stem") << 0 << 106.0 << false << true << 1;
        QTest::newRow("Courier stem") << 0 << 51.0 << false << true << 0;
    }
    void bold_from_descriptor()
    {
        QFETCH(int, font_weight);
        QFETCH(double, stem_v);
        QFETCH(bool, force_bold);
        QFETCH(bool, fixed_pitch);
        QFETCH(int, expected);
        const std::optional<bool> bold = fonts::bold_from_descriptor({font_weight, stem_v, force_bold, fixed_pitch});
        // Folds the three possible answers into one integer column: -1 for none, 0 for not bold
        // and 1 for bold.
        QCOMPARE(bold.has_value() ? int(*bold) : -1, expected);
    }

    // With a font object, its name is a second clue, its program's tables beat the flags and
    // its own monospaced mark replaces the flag's.
    void span_style_with_font_object_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("object_name");
        QTest::addColumn<QString>("span_font");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        const int B = fonts::FLAG_BOLD, M = fonts::FLAG_MONOSPACED;
        const QStringList all;
        QTest::newRow("OS/2 weight 700, no clue in the names")
            << all << "LiberationSans-Bold.ttf" << "F1" << "ABCDEF+F1" << 0 << "Arial" << true << false;
        // The name F2 gives no clue, so the program's own tables decide and say italic but not
        // bold, against the bold flag.
        QTest::newRow("embedded style beats the bold flag; serifs in the glyphs")
            << all << "LiberationSerif-Italic.ttf" << "F2" << "F2" << B << "Times New Roman" << false << true;
        QTest::newRow("monospaced program")
            << all << "LiberationMono-Regular.ttf" << "F3" << "F3" << 0 << "Courier New" << false << false;
        QTest::newRow("monospaced program without Courier New")
            << QStringList{"Arial", "Georgia"} << "LiberationMono-Regular.ttf" << "F3" << "F3" << 0 << "Arial"
            << false << false;
        // The flag alone would lead to Courier New. With a font object at hand its own mark is
        // used instead, and Liberation Sans is proportional.
        QTest::newRow("monospaced flag but proportional program")
            << all << "LiberationSans-Regular.ttf" << "F4" << "F4" << M << "Arial" << false << false;
        QTest::newRow("the object's name finds the family")
            << all << "LiberationSerif-Bold.ttf" << "ABCDEF+Tinos-Bold" << "F5" << 0 << "Times New Roman" << true
            << false;
        // Words in a name rank above the program: "Light" makes the result not bold although both
        // the font file and the flag say bold.
        QTest::newRow("the object's regular word decides before its program")
            << all << "LiberationSans-Bold.ttf" << "XYZ+Foo-Light" << "F6" << B << "Arial" << false << false;
    }
    void span_style_with_font_object()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, file);
        QFETCH(QString, object_name);
        QFETCH(QString, span_font);
        QFETCH(int, flags);
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        const QString path = system_font(file);
        // Unlike the glyph shape test, a missing font fails this test instead of skipping it.
        QVERIFY2(!path.isEmpty(), qPrintable(file + " is not installed"));
        const Font font = load_font(path, object_name.toUtf8().constData());
        OwnFonts own;
        own.install(installed);

        const fonts::SpanStyle style = fonts::span_style(span_font, flags, font.get());
        QCOMPARE(style.family, family);
        QCOMPARE(style.bold, bold);
        QCOMPARE(style.italic, italic);
    }

    // The fonts embedded in real documents, as the page's structured text hands them out:
    // Type 1 programs are no sfnt, so their names and flags decide (TeX's names tell serif,
    // sans and typewriter); LibreOffice's TrueType subset keeps its tables.
    void span_style_of_embedded_fonts_data()
    {
        QTest::addColumn<QString>("pdf");
        QTest::addColumn<QString>("font");
        // An empty value means that the embedded program is expected to give no style of its own,
        // which leaves names and flags to decide.
        QTest::addColumn<Style>("program");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::newRow("pdfTeX Type 1 roman")
            << "minimal-document.pdf" << "cmr10" << Style() << "Times New Roman" << false << false;
        QTest::newRow("pdfTeX Type 1 bold")
            << "pdflatex-outline.pdf" << "cmbx12" << Style() << "Times New Roman" << true << false;
        QTest::newRow("pdfTeX Type 1 sans bold")
            << "pdflatex-image.pdf" << "cmssbx10" << Style() << "Arial" << true << false;
        QTest::newRow("LibreOffice TrueType subset")
            << "002-trivial-libre-office-writer.pdf" << "dejavusans" << Style(fonts::FontStyle{false, false})
            << "Arial" << false << false;
    }
    void span_style_of_embedded_fonts()
    {
        QFETCH(QString, pdf);
        QFETCH(QString, font);
        QFETCH(Style, program);
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        CORPUS_FILE(path, pdf);
        OwnFonts own;
        own.install({});

        const mupdf::Document doc = mupdf::open_pdf(read_all(path));
        const mupdf::Page page = mupdf::load_page(doc.get(), 0);
        const std::vector<mupdf::Font> used = mupdf::text_fonts(page.get());
        // A borrowed pointer: `used` owns the fonts and has to stay alive until the last use of
        // `found`.
        fz_font* found = nullptr;
        for (const mupdf::Font& f : used)
            if (!found && fonts::clean_name(mupdf::font_name(f.get())) == font)
                found = f.get();
        QVERIFY2(found, qPrintable(font + " not on the first page"));
        const QByteArray bytes = mupdf::font_program_view(found);
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(fonts::sfnt_style(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size())), program);

        const QString name = mupdf::font_name(found);
        // The name, the flags and the font object come from the same embedded font, so this
        // follows the way a span of the page would be matched.
        const fonts::SpanStyle style = fonts::span_style(name, span_flags(found), found);
        QCOMPARE(style.family, family);
        QCOMPARE(style.bold, bold);
        QCOMPARE(style.italic, italic);
    }

    void sfnt_style_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<Style>("style");
        const QByteArray truetype("\0\1\0\0", 4);
        auto style = [](bool bold, bool italic) { return Style(fonts::FontStyle{bold, italic}); };
        // Both tables are present here, so a row shows which one is believed: OS/2 while its
        // weight lies between 1 and 1000, otherwise head.
        auto os2_and_head = [&](unsigned weight, unsigned selection, unsigned mac_style) {
            return sfnt({{"OS/2", os2_table(weight, selection)}, {"head", head_table(mac_style)}});
        };

        QTest::newRow("no bytes") << QByteArray() << Style();
        // One byte short of the 12-byte header.
        QTest::newRow("11 bytes") << truetype + QByteArray(7, '\1') << Style();
        QTest::newRow("weight 700") << os2_and_head(700, 0, 0) << style(true, false);
        QTest::newRow("selection bit 0") << os2_and_head(400, 1, 1) << style(false, true);
        QTest::newRow("weight 600 is bold") << os2_and_head(600, 0, 0) << style(true, false);
        // 599 falls just short of bold, and the bold bit in head is ignored because the OS/2
        // weight is valid.
        QTest::newRow("weight 599 is not") << os2_and_head(599, 0, 1) << style(false, false);
        QTest::newRow("weight 100 still counts") << os2_and_head(100, 0, 3) << style(false, false);
        QTest::newRow("weight 1000 still counts") << os2_and_head(1000, 0, 0) << style(true, false);
        QTest::newRow("weight 0: head decides") << os2_and_head(0, 0, 3) << style(true, true);
        // The weight is out of range, so OS/2 is put aside as a whole. head has the value 2, which
        // is italic without bold.
        QTest::newRow("weight 1001: head decides") << os2_and_head(1001, 1, 2) << style(false, true);
        // The italic bit in OS/2 is dropped along with the invalid weight, and with no head table
        // there is no answer at all.
        QTest::newRow("weight 0 and no head") << sfnt({{"OS/2", os2_table(0, 1)}}) << Style();
        QTest::newRow("head only") << sfnt({{"head", head_table(1)}}) << style(true, false);
        QTest::newRow("neither table") << sfnt({{"name", QByteArray(80, '\0')}}) << Style();
        QTest::newRow("OS/2 shorter than 64 bytes: head decides")
            << sfnt({{"head", head_table(2)}, {"OS/2", os2_table(700, 0).left(63)}}) << style(false, true);
        QTest::newRow("head shorter than 46 bytes")
            << sfnt({{"head", head_table(3).left(45)}}) << Style();
        QTest::newRow("OpenType CFF") << sfnt({{"OS/2", os2_table(800, 1)}}, "OTTO") << style(true, true);
        QTest::newRow("Apple true") << sfnt({{"OS/2", os2_table(300, 0)}}, "true") << style(false, false);
        QTest::newRow("Type 1 program") << QByteArray("%!PS-AdobeFont-1.0: CMR10 003.002\n") << Style();
        QTest::newRow("unknown version") << sfnt({{"OS/2", os2_table(700, 0)}}, "abcd") << Style();

        QTest::newRow("no tables") << sfnt({}) + QByteArray(64, '\0') << Style();
        Tables many;
        // 198 empty tables and OS/2 make 199, the largest count that is still read. OS/2 comes
        // last, so the search has to pass over the whole directory to reach it.
        for (int i = 0; i < 198; ++i)
            many.append({"zzzz", QByteArray()});
        many.append({"OS/2", os2_table(900, 0)});
        QTest::newRow("199 tables") << sfnt(many) << style(true, false);
        many.append({"head", head_table(0)});
        // One more table reaches the limit and the program is refused, although OS/2 and head are
        // both there and in order.
        QTest::newRow("200 tables") << sfnt(many) << Style();
        QByteArray cut_directory = os2_and_head(700, 0, 0);
        // The directory now claims 12 + 60 × 16 = 972 bytes, while the buffer holds 44 + 96 + 54 =
        // 194.
        put16(cut_directory, 4, 60);
        QTest::newRow("directory longer than the buffer") << cut_directory << Style();
        QByteArray far_os2 = os2_and_head(700, 0, 2);
        // The first record starts at byte 12 and its offset field lies 8 bytes in. Adding the
        // table's 96 bytes to this offset in 32 bits would wrap round to 80, which seems to fit
        // the buffer, so the bounds check must not overflow.
        put32(far_os2, 12 + 8, 0xfffffff0u);
        QTest::newRow("OS/2 offset near 2^32: head decides") << far_os2 << style(false, true);

        QTest::newRow("collection") << collection({{"OS/2", os2_table(700, 1)}}) << style(true, true);
        QByteArray far_font = collection({{"OS/2", os2_table(700, 1)}});
        // The same trap for the font offset of a collection: 0xfffffff8 plus a 12-byte header
        // would wrap to 4 in 32 bits.
        put32(far_font, 12, 0xfffffff8u);
        QTest::newRow("collection pointing outside") << far_font << Style();
        // The font offset takes bytes 12 to 15, so a cut at 14 leaves half of it.
        QTest::newRow("collection cut inside its header") << QByteArray("ttcf\0\1\0\0\0\0\0\1\0\0", 14) << Style();
    }
    void sfnt_style()
    {
        QFETCH(QByteArray, program);
        QFETCH(Style, style);
        QCOMPARE(style_of(program), style);
        // A null pointer with size 0 is valid input too. style_of cannot be relied on to pass one,
        // so the call is made directly.
        if (program.isEmpty())
            QCOMPARE(fonts::sfnt_style(nullptr, 0), Style());
    }

    // Random, mutated and truncated programs: never a read outside the buffer (run under the
    // address sanitizer to see it), and a cut real program answers its full style or none.
    void sfnt_style_survives_garbage()
    {
        // A fixed seed gives the same inputs on each run, so a failure can be repeated.
        QRandomGenerator random(20240611);
        auto noise = [&](int size) {
            QByteArray b(size, '\0');
            for (char& c : b)
                c = char(random.bounded(256));
            return b;
        };
        // Pure noise would rarely begin with a known version and would be turned away at once.
        // These starts take the random bytes further into the parser.
        const QList<QByteArray> starts = {QByteArray(), QByteArray("ttcf"), QByteArray("\0\1\0\0", 4),
                                          QByteArray("OTTO"), QByteArray("true")};
        for (int i = 0; i < 20000; ++i) {
            QByteArray b = starts[i % starts.size()] + noise(int(random.bounded(300)));
            // Bytes 4 and 5 must exist before the count is written. The bound 20 is exclusive, so
            // the count is 1 to 19; a random 16-bit number would mostly exceed the buffer.
            if (b.size() >= 6 && i % 2)
                put16(b, 4, random.bounded(1, 20)); // a plausible table count reaches the records
            style_of(b);
        }

        const QByteArray valid = collection({{"OS/2", os2_table(700, 1)}, {"head", head_table(3)}});
        for (int i = 0; i < 20000; ++i) {
            QByteArray b = valid;
            // One to four bytes of a valid collection are changed, so most of its structure
            // survives. The cut below may have any length from 0 up to the full size.
            for (int k = int(random.bounded(1, 5)); k > 0; --k)
                b[int(random.bounded(int(b.size())))] = char(random.bounded(256));
            style_of(b.left(int(random.bounded(int(b.size()) + 1))));
        }

        const QString path = system_font(QStringLiteral("LiberationSans-Bold.ttf"));
        QVERIFY2(!path.isEmpty(), "LiberationSans-Bold.ttf is not installed");
        const QByteArray real = read_all(path);
        const Style full = style_of(real);
        QCOMPARE(full, Style(fonts::FontStyle{true, false}));
        QList<qsizetype> lengths;
        // Every length up to 4096 is tried, as far as the file reaches, so cuts fall on each byte
        // of the header and directory; the 500 random lengths below spread over the rest of the
        // file.
        for (qsizetype n = 0; n <= 4096 && n < real.size(); ++n)
            lengths << n;
        for (int i = 0; i < 500; ++i)
            lengths << qsizetype(random.bounded(int(real.size())));
        int known = 0;
        for (qsizetype n : lengths) {
            const Style cut = style_of(real.constData(), n);
            // Losing a table to the cut may take the answer away but must not change it: a cut of
            // this file may say bold and upright or nothing, and no third thing.
            QVERIFY2(!cut || *cut == *full, qPrintable(QString::number(n)));
            known += cut ? 1 : 0;
        }
        QVERIFY(known > 0); // the tables lie near the start: some cuts keep them
        // Exactly the header remains: it announces tables, but not one record follows it.
        QCOMPARE(style_of(real.left(12)), Style());
    }
};

KORVANA_TEST_MAIN(TestFonts)
#include "test_fonts.moc"
