/*
 * Stores the default zoom as its caption and turns the caption back into a choice. Writing and
 * reading share default_zoom_text, so changing a caption makes values already stored under the old
 * one unknown.
 */
#include "shell/view_settings.h"

#include <QSettings>

namespace {

const QString DEFAULT_ZOOM_KEY = QStringLiteral("default_zoom");

} // namespace

QString default_zoom_text(DefaultZoom zoom)
{
    switch (zoom) {
    case DefaultZoom::FIT_PAGE: return QStringLiteral("Sayfaya sığdır");
    case DefaultZoom::ACTUAL_SIZE: return QStringLiteral("%100");
    case DefaultZoom::FIT_WIDTH: break;
    }
    return QStringLiteral("Genişliğe sığdır");
}

DefaultZoom default_zoom_from_text(const QString& text)
{
    // ACTUAL_SIZE is not tried, because its own "%100" and any unknown text end in the same return
    // below.
    for (DefaultZoom zoom : {DefaultZoom::FIT_WIDTH, DefaultZoom::FIT_PAGE})
        if (text == default_zoom_text(zoom))
            return zoom;
    return DefaultZoom::ACTUAL_SIZE;
}

DefaultZoom read_default_zoom(const QSettings& store)
{
    if (!store.contains(DEFAULT_ZOOM_KEY))
        return DefaultZoom::FIT_WIDTH;
    return default_zoom_from_text(store.value(DEFAULT_ZOOM_KEY).toString());
}

void write_default_zoom(QSettings& store, DefaultZoom zoom)
{
    store.setValue(DEFAULT_ZOOM_KEY, default_zoom_text(zoom));
}
