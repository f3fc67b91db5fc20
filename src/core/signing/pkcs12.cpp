// Identities held in PKCS#12 files.

#include "signing/identity.h"

#include "errors.h"
#include "signing/openssl_handles.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/provider.h>

namespace signing {

namespace {

// Owns the private key and holds the certificates as DER bytes, so nothing in it depends on the
// PKCS12 structure it came from. The pointer from private_key() is borrowed: it stays valid only
// while this object lives, and the caller must not free it.
class Pkcs12Identity : public Identity {
public:
    Pkcs12Identity(KeyPtr key, CertificateInfo info, std::vector<QByteArray> chain)
        : key_(std::move(key)), info_(std::move(info)), chain_(std::move(chain))
    {
    }
    const CertificateInfo& certificate() const override { return info_; }
    std::vector<QByteArray> chain() const override { return chain_; }
    evp_pkey_st* private_key() override { return key_.get(); }

private:
    KeyPtr key_;
    CertificateInfo info_;
    std::vector<QByteArray> chain_;
};

// The file's other certificates in the order they issue one another upwards from `signer`;
// those outside that line follow in the file's order.
std::vector<QByteArray> issuer_order(X509* signer, STACK_OF(X509) * others)
{
    // Borrowed pointers, still owned by `others`. Copies of the signer's own certificate are left
    // out, and a null stack gives an empty list and so an empty chain.
    std::vector<X509*> left;
    for (int i = 0; others && i < sk_X509_num(others); ++i)
        if (X509_cmp(sk_X509_value(others, i), signer) != 0)
            left.push_back(sk_X509_value(others, i));
    std::vector<QByteArray> chain;
    X509* current = signer;
    for (bool found = true; found && !left.empty();) {
        found = false;
        for (auto it = left.begin(); it != left.end(); ++it) {
            // The first argument is the possible issuer, the second the certificate issued. The
            // comparison keeps a second copy of a self-signed certificate from being taken as its
            // own issuer.
            if (X509_check_issued(*it, current) == X509_V_OK && X509_cmp(*it, current) != 0) {
                current = *it;
                chain.push_back(certificate_der(current));
                left.erase(it);
                found = true;
                break;
            }
        }
    }
    for (X509* rest : left)
        chain.push_back(certificate_der(rest));
    return chain;
}

bool mac_matches(PKCS12* p12, const Secret& password)
{
    // An empty password may have been given to the MAC as no password at all.
    if (password.empty())
        return PKCS12_verify_mac(p12, nullptr, 0) == 1 || PKCS12_verify_mac(p12, "", 0) == 1;
    return PKCS12_verify_mac(p12, password.data(), int(password.size())) == 1;
}

} // namespace

std::unique_ptr<Identity> open_pkcs12(const QString& path, const Secret& password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("PKCS#12 dosyası açılamadı: %1 (%2)").arg(path, file_error_text(file)));
    const QByteArray bytes = file.readAll();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, long(bytes.size())));
    if (!p12) {
        ERR_clear_error();
        throw UserError(QStringLiteral("%1 bir PKCS#12 (.p12, .pfx) dosyası değil ya da bozuk.").arg(path));
    }
    // Checking the MAC first lets a wrong password have its own message; a later parse failure
    // could also come from the encryption method. A file without a MAC goes straight on to
    // parsing.
    if (PKCS12_mac_present(p12.get()) && !mac_matches(p12.get(), password)) {
        ERR_clear_error();
        throw UserError(QStringLiteral("PKCS#12 dosyasının parolası yanlış."));
    }

    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* others = nullptr;
    const char* pass = password.empty() ? "" : password.data();
    bool parsed = PKCS12_parse(p12.get(), pass, &key, &cert, &others) == 1;
    if (!parsed) {
        // Files made by older tools encrypt with RC2 or 3DES, which OpenSSL 3 keeps apart.
        ERR_clear_error();
        // The last argument keeps the default provider available as a fallback; loading a provider
        // explicitly would otherwise switch that off and take the modern algorithms away.
        if (OSSL_PROVIDER_available(nullptr, "legacy") || OSSL_PROVIDER_try_load(nullptr, "legacy", 1))
            parsed = PKCS12_parse(p12.get(), pass, &key, &cert, &others) == 1;
    }
    // Ownership is taken after the last parse attempt and before the first throw below, so every
    // exit frees what was parsed.
    KeyPtr key_holder(key);
    const X509Ptr cert_holder(cert);
    const X509StackPtr others_holder(others);
    if (!parsed) {
        const unsigned long error = ERR_peek_last_error();
        qWarning("PKCS#12 not parsed: %s", ERR_reason_error_string(error) ? ERR_reason_error_string(error) : "?");
        ERR_clear_error();
        throw UserError(QStringLiteral("PKCS#12 dosyası okunamadı: parola yanlış ya da dosyanın şifreleme yöntemi "
                                       "desteklenmiyor."));
    }
    if (!key || !cert)
        throw UserError(QStringLiteral("PKCS#12 dosyasında bir özel anahtar ile sertifikası birlikte yok."));
    if (X509_check_private_key(cert, key) != 1) {
        ERR_clear_error();
        throw UserError(QStringLiteral("PKCS#12 dosyasındaki özel anahtar sertifikaya ait değil."));
    }

    CertificateInfo info = describe_certificate(certificate_der(cert));
    int alias_length = 0;
    // The alias is the friendly name stored in the file; without one, the label from
    // describe_certificate stays.
    if (const unsigned char* alias = X509_alias_get0(cert, &alias_length))
        info.label = QString::fromUtf8(reinterpret_cast<const char*>(alias), alias_length);
    return std::make_unique<Pkcs12Identity>(std::move(key_holder), std::move(info), issuer_order(cert, others));
}

} // namespace signing
