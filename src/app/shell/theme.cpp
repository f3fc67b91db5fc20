/*
 * Chooses between a dark and a light palette and makes Qt's own texts and formats Turkish. A theme
 * name becomes a requested scheme, an unset request falls back to what the platform shows, and the
 * result selects one column of a colour table and the matching icon colour. The request and the
 * icon colour are globals shared by the whole process. prepare_locale has to run before the
 * application object exists, install_translations and apply_theme once it does.
 */
#include "theme.h"

#include "shell/house_style.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QStyleHints>
#endif

#include <optional>

namespace theme {

namespace {

// Unknown stands for no request: color_scheme then asks the platform, both before the first
// apply_theme and after one with "Sistem".
ColorScheme g_requested = ColorScheme::Unknown;
QColor g_icon_color = LIGHT_ICON_COLOR;

// Lightness runs from 0 to 255 and is split in the middle: the dark theme's Window 0x2b2d30 has
// (48 + 43) / 2, about 45, and counts as dark, while the light theme's 0xf3f4f6 has about 244.
ColorScheme scheme_of(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? ColorScheme::Dark : ColorScheme::Light;
}

// The palette the platform gave the application. Once a theme has set its own palette the
// application's palette no longer tells anything about the platform, so the first look is kept.
const QPalette& platform_palette()
{
    static std::optional<QPalette> palette;
    if (!palette)
        palette = QGuiApplication::palette();
    return *palette;
}

} // namespace

ColorScheme requested_scheme(const QString& theme)
{
    if (theme == DARK)
        return ColorScheme::Dark;
    if (theme == SYSTEM)
        return ColorScheme::Unknown;
    return ColorScheme::Light;
}

ColorScheme platform_scheme()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return ColorScheme::Dark;
    case Qt::ColorScheme::Light:
        return ColorScheme::Light;
    // The platform may report no scheme; the lightness of its first palette then decides, as it
    // does on Qt before 6.5.
    default:
        break;
    }
#endif
    return scheme_of(platform_palette());
}

ColorScheme color_scheme()
{
    return g_requested != ColorScheme::Unknown ? g_requested : platform_scheme();
}

QPalette _build_palette(const PaletteColors& colors, const QColor& disabled)
{
    const auto colour = [&](QPalette::ColorRole role) {
        const auto it = colors.find(role);
        return it != colors.end() ? it->second : QColor();
    };
    // This constructor works out shades the map does not list, such as Light, Mid and Dark, from
    // the button and window colours; the loop then overwrites the roles that are listed.
    QPalette palette(colour(QPalette::Button), colour(QPalette::Window));
    for (const auto& [role, color] : colors)
        palette.setColor(role, color);
    // Has to follow the loop above: setColor without a group writes the disabled group too and
    // would wipe these out.
    for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

namespace {

// The two themes side by side, one row per role: dark, then light.
struct RoleColors {
    QPalette::ColorRole role;
    QRgb dark;
    QRgb light;
};

constexpr RoleColors THEME_COLORS[] = {
    {QPalette::Window, 0x2b2d30, 0xf3f4f6},
    {QPalette::WindowText, 0xe1e1e1, 0x1f2328},
    {QPalette::Base, 0x1e1f22, 0xffffff},
    {QPalette::AlternateBase, 0x323438, 0xf0f1f3},
    {QPalette::ToolTipBase, 0x3c3c3c, 0xffffdc},
    {QPalette::ToolTipText, 0xe6e6e6, 0x000000},
    {QPalette::PlaceholderText, 0x8c8c8c, 0x7a7f85},
    {QPalette::Text, 0xe1e1e1, 0x1f2328},
    {QPalette::Button, 0x35373b, 0xeceef1},
    {QPalette::ButtonText, 0xe1e1e1, 0x1f2328},
    {QPalette::BrightText, 0xffffff, 0xffffff},
    {QPalette::Highlight, 0x3584e4, 0x2563eb},
    {QPalette::HighlightedText, 0xffffff, 0xffffff},
    {QPalette::Link, 0x64a0ff, 0x3d84d6},
    {QPalette::LinkVisited, 0x64a0ff, 0x3d84d6},
};
constexpr QRgb DARK_DISABLED_TEXT = 0x787878;
constexpr QRgb LIGHT_DISABLED_TEXT = 0x9a9ea4;

QPalette theme_palette(bool dark)
{
    PaletteColors colors;
    // QColor ignores the alpha of a QRgb, so the table's six-digit values come out opaque.
    for (const auto& row : THEME_COLORS)
        colors[row.role] = QColor(dark ? row.dark : row.light);
    return _build_palette(colors, QColor(dark ? DARK_DISABLED_TEXT : LIGHT_DISABLED_TEXT));
}

} // namespace

QPalette dark_palette()
{
    return theme_palette(true);
}

QPalette light_palette()
{
    return theme_palette(false);
}

void prepare_locale()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const char* const ALL = "LC_ALL";
    const bool had_all = qEnvironmentVariableIsSet(ALL);
    const QByteArray all = qgetenv(ALL);
    // The order of precedence for messages is LC_ALL, LC_MESSAGES, LANG, and an empty value counts
    // as unset. With only LANG=de_DE.UTF-8 set, the language is German and native dialogs are
    // switched off.
    QByteArray messages = all;
    for (const char* name : {"LC_MESSAGES", "LANG"})
        if (messages.isEmpty())
            messages = qgetenv(name);
    if (QLocale(QString::fromLatin1(messages)).language() != QLocale::Turkish)
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);

    // LC_ALL outranks the other locale variables, so setting this one is enough for the read
    // below.
    qputenv(ALL, "tr_TR.UTF-8");
    (void)QLocale::system(); // read now, and kept for the life of the process
    // An LC_ALL that was set but empty is put back as empty, not removed.
    if (had_all)
        qputenv(ALL, all);
    else
        qunsetenv(ALL);
#endif
}

namespace {

// Texts of Qt's file dialogs that its Turkish catalogues (6.4) leave in English. Installed
// before them, so that a catalogue that has the text wins.
class FileDialogTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override
    {
        static const std::pair<const char*, const char*> TEXTS[] = {
            {"Folder", "Klasör"},
            {"File Folder", "Dosya klasörü"},
            {"Drive", "Sürücü"},
            {"File", "Dosya"},
        };
        // A null string tells Qt that the text is unknown here, and it goes on to the next
        // translator.
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        for (const auto& [english, turkish] : TEXTS)
            if (qstrcmp(source, english) == 0)
                return QString::fromUtf8(turkish);
        return QString();
    }
};

} // namespace

void install_translations(QApplication& app)
{
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Qt asks the translator installed last first: qt_tr, then qtbase_tr, then these texts.
    QCoreApplication::installTranslator(new FileDialogTexts(&app));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* name : {"qtbase_tr", "qt_tr"}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(name), folder))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

bool is_dark()
{
    // Without an application object, or with a plain QCoreApplication, the cast gives null and the
    // answer is light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return scheme_of(QGuiApplication::palette()) == ColorScheme::Dark;
}

void apply_theme(QApplication& app, const QString& theme)
{
    platform_palette();  // before Fusion and our palettes hide what the platform offered
    // Fusion draws with the palette it is given on every platform; the native styles may not.
    app.setStyle(new HouseStyle);

    // Stored before color_scheme reads it on the next line.
    g_requested = requested_scheme(theme);
    const bool dark = color_scheme() == ColorScheme::Dark;

    app.setPalette(dark ? dark_palette() : light_palette());
    set_icon_color(dark ? DARK_ICON_COLOR : LIGHT_ICON_COLOR);
}

QColor icon_color()
{
    return g_icon_color;
}

void set_icon_color(const QColor& color)
{
    g_icon_color = color;
}

} // namespace theme
