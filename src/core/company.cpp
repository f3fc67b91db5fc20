/*
 * Finds the branding images and loads them as an icon or a pixmap. Both loaders build their paths
 * through asset(), so the folder override applies to all images alike.
 */
#include "company.h"

#include <QDir>
#include <QFileInfo>

namespace company {

QString assets_dir()
{
    const QByteArray dir = qgetenv("KORVANA_ASSETS_DIR");
    if (!dir.isEmpty())
        return QString::fromLocal8Bit(dir);
    // The prefix ":/" names Qt's compiled-in resources, which QFileInfo, QIcon and QPixmap read
    // like ordinary files.
    return QStringLiteral(":/assets");
}

QString asset(const QString& name)
{
    return assets_dir() + QLatin1Char('/') + name;
}

QIcon app_icon()
{
    QIcon icon;
    // Files that are absent are skipped; if none exists the icon is null.
    for (const char* name : {"korvana-icon.ico", "korvana-icon.png", "favicon.ico"}) {
        const QString path = asset(QString::fromLatin1(name));
        if (QFileInfo::exists(path))
            icon.addFile(path);
    }
    return icon;
}

QPixmap logo_pixmap(bool dark, int height)
{
    QPixmap pixmap(asset(dark ? QStringLiteral("korvanalogo.png") : QStringLiteral("korvana-logo-mavi.png")));
    if (height > 0 && !pixmap.isNull())
        pixmap = pixmap.scaledToHeight(height, Qt::SmoothTransformation);
    return pixmap;
}

} // namespace company
