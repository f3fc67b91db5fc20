/*
 * Sorts addresses by scheme; open_external_url checks nothing itself, so is_openable_url must be
 * asked first.
 */
#include "viewer/external_url.h"

#include <QDesktopServices>

bool is_openable_url(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    const auto is = [&scheme](const char* name) { return scheme.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("http") || is("https"))
        return !url.host().isEmpty();
    // These schemes have no host; the address or number sits in the path.
    if (is("mailto") || is("tel"))
        return !url.path().isEmpty();
    return false;
}

std::function<bool(const QUrl&)> open_external_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
