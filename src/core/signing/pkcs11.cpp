#include "signing/pkcs11.h"

#include "errors.h"

#include <QFileInfo>
#include <QStringList>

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

std::vector<QString> default_pkcs11_modules()
{
    std::vector<QString> found;
#ifdef Q_OS_WIN
    const QStringList candidates{QStringLiteral("C:/Windows/System32/opensc-pkcs11.dll")};
#else
    const QStringList candidates{
        QStringLiteral("/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so"), QStringLiteral("/usr/lib/aarch64-linux-gnu/p11-kit-proxy.so"),
        QStringLiteral("/usr/lib/p11-kit-proxy.so"), QStringLiteral("/usr/lib64/p11-kit-proxy.so"),
        QStringLiteral("/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so"), QStringLiteral("/usr/lib/aarch64-linux-gnu/opensc-pkcs11.so"),
        QStringLiteral("/usr/lib/opensc-pkcs11.so"), QStringLiteral("/usr/lib64/opensc-pkcs11.so")};
#endif
    for (const QString& path : candidates)
        if (QFileInfo(path).isFile())
            found.push_back(path);
    return found;
}

} // namespace signing
