#pragma once
// The two colour themes, the house style, the icon colour and Qt's own Turkish
// texts.

#include <QColor>
#include <QPalette>
#include <QString>

#include <map>

class QApplication;

namespace theme {

// Theme names as stored under the settings key "theme" and offered by the preferences dialog.
inline const QString LIGHT = QStringLiteral("Açık");
inline const QString DARK = QStringLiteral("Koyu");
inline const QString SYSTEM = QStringLiteral("Sistem");

inline const QColor DARK_ICON_COLOR = QColor(0xd6, 0xd6, 0xd6);
inline const QColor LIGHT_ICON_COLOR = QColor(0x3a, 0x3f, 0x44);

// Qt 6.4's style hints can neither be asked for the platform's colour scheme (6.5) nor told to
// use one (6.8), so the request made by the last apply_theme is kept here.
enum class ColorScheme { Unknown, Light, Dark };

// What a theme name asks for: "Koyu" dark, "Sistem" nothing (follow the platform), every other
// name light.
ColorScheme requested_scheme(const QString& theme);
// The platform's own scheme, whatever the application asked for.
ColorScheme platform_scheme();
// The scheme in effect: the last request, or the platform's when none is made.
ColorScheme color_scheme();

using PaletteColors = std::map<QPalette::ColorRole, QColor>;

// A palette derived from the Button and Window colours, with every listed role set in all colour
// groups and the disabled group's Text, ButtonText and WindowText set to `disabled`.
QPalette _build_palette(const PaletteColors& colors, const QColor& disabled);
QPalette dark_palette();
QPalette light_palette();

// Runs before the application object exists. Qt reads the system locale once, and its own
// dialogs format sizes and dates with it, not with the default locale: here it is read as
// Turkish, whatever the environment says, while the environment itself (and so the C library's
// locale and what child programs see) stays as it was. Where the environment's language is not
// Turkish, the desktop's own dialogs would not be either: Qt's translated ones are used instead.
// Only Linux and the other Unix desktops; elsewhere the system's settings are taken as they are.
void prepare_locale();

// Turkish (Turkey) becomes the default locale; "qtbase_tr" and "qt_tr" are installed from Qt's
// translations folder when they load, owned by `app`, after the few texts of Qt's file dialogs
// those catalogues lack.
void install_translations(QApplication& app);

// True when an application object exists and its palette's Window colour is dark.
bool is_dark();

// Fusion style, the colour scheme of `theme`, its palette, icon colour and the style sheet.
void apply_theme(QApplication& app, const QString& theme);

// The colour the icon catalogue draws new icons in.
QColor icon_color();
void set_icon_color(const QColor& color);

} // namespace theme
