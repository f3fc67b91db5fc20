#pragma once
// View preferences kept in the settings store, and the texts they are stored as.

#include <QString>

class QSettings;

// The zoom a new tab opens with. The store holds the preference's Turkish caption
// ("Genişliğe sığdır", "Sayfaya sığdır", "%100") under "default_zoom".
enum class DefaultZoom { FIT_WIDTH, FIT_PAGE, ACTUAL_SIZE };

// The stored text of each choice, also the caption that offers it.
QString default_zoom_text(DefaultZoom zoom);
// A store without the key fits the width; a text no choice has keeps the actual size.
DefaultZoom default_zoom_from_text(const QString& text);

DefaultZoom read_default_zoom(const QSettings& store);
void write_default_zoom(QSettings& store, DefaultZoom zoom);
