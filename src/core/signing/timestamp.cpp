#include "signing/timestamp.h"

#include "errors.h"

#include <QUrl>

namespace signing {

bool acceptable_tsa_url(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

// Placeholder until time stamps are requested.
QByteArray request_timestamp(const QString&, const QByteArray&, int)
{
    throw UserError(QStringLiteral("Zaman damgası bu sürümde alınamıyor."));
}

} // namespace signing
