#include "signing/identity.h"

#include "errors.h"

namespace signing {

// Placeholder until certificates are read: every call says so.
CertificateInfo describe_certificate(const QByteArray&, const QDateTime&)
{
    throw UserError(QStringLiteral("Sertifikalar bu sürümde okunamıyor."));
}

std::unique_ptr<Identity> open_pkcs12(const QString&, const Secret&)
{
    throw UserError(QStringLiteral("PKCS#12 dosyaları bu sürümde açılamıyor."));
}

} // namespace signing
