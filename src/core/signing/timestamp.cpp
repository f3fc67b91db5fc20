#include "signing/timestamp.h"

#include "errors.h"

namespace signing {

// Placeholder until time stamps are requested.
bool acceptable_tsa_url(const QString&) { return false; }

QByteArray request_timestamp(const QString&, const QByteArray&, int)
{
    throw UserError(QStringLiteral("Zaman damgası bu sürümde alınamıyor."));
}

} // namespace signing
