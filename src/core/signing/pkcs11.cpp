#include "signing/pkcs11.h"

#include "errors.h"

namespace signing {

// Placeholder until tokens are reached.
std::vector<TokenInfo> pkcs11_tokens(const QString&)
{
    throw UserError(QStringLiteral("Akıllı kart desteği bu sürümde yok."));
}

std::vector<CertificateInfo> pkcs11_certificates(const QString&, const QString&)
{
    throw UserError(QStringLiteral("Akıllı kart desteği bu sürümde yok."));
}

std::unique_ptr<Identity> open_pkcs11(const QString&, const QString&, const QByteArray&, const Secret&)
{
    throw UserError(QStringLiteral("Akıllı kart desteği bu sürümde yok."));
}

std::vector<QString> default_pkcs11_modules() { return {}; }

} // namespace signing
