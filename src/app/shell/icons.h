#pragma once
// The icon catalogue: short icon keys turned into icons drawn from the Material Design Icons 6
// webfont in the current icon colour. The font and the code points of the glyphs named below
// are embedded at build time; when the build found no font every icon is empty and the actions
// show their texts only.

#include <QIcon>
#include <QString>

#include <map>

namespace icons {

// Icon key → glyph name of the font. The build reads the glyph names out of this table's
// definition to embed their code points, so keep each entry on the form
// {QStringLiteral("key"), QStringLiteral("glyph")}.
extern const std::map<QString, QString> NAMES;

// Makes `color` (a colour text such as "#d6d6d6") the colour of icons made afterwards. This is
// the theme's icon colour, not a copy of it. A text that names no colour is ignored.
void set_color(const QString& color);

// The key's glyph in the current icon colour; an empty icon when the key is empty or unknown,
// the font is unavailable or lacks the glyph. The icon keeps its colour when the colour changes.
QIcon icon(const QString& key);

// Whether the font and its glyph table could be loaded (they are loaded on the first call).
bool available();

// Where the font and its glyph table are read from: a folder holding
// "materialdesignicons-webfont.ttf" and "codepoints.txt" (one "glyph-name HEX" per line).
// The embedded copy unless pointed elsewhere; pointing anywhere, or back with an empty text,
// drops what was loaded. Icons already made keep drawing.
inline const QString EMBEDDED_FONT_FOLDER = QStringLiteral(":/korvana/mdi");
void set_font_folder(const QString& folder);

} // namespace icons
