#pragma once
// Who signs: a certificate with the private key that goes with it, from a PKCS#12 file or a
// token (signing/pkcs11.h).

#include "signing/secret.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

struct evp_pkey_st; // OpenSSL's EVP_PKEY, kept out of this header's users

namespace signing {

struct CertificateInfo {
    QByteArray der;
    QString subject; // the subject's common name
    QString organisation;
    QString issuer; // the issuer's common name
    QDateTime not_before; // UTC
    QDateTime not_after; // UTC
    QString serial; // hexadecimal
    QByteArray id; // how its source finds it again: a token's CKA_ID, empty for a file
    QString label; // the token's label for the object, or the file's friendly name
    // Why it cannot sign at the time it was read, in Turkish ("Sertifikanın süresi dolmuş",
    // "Sertifika henüz geçerli değil", "Sertifika imza için kullanılamaz"); empty when it can.
    QString unusable;
};

// The certificate's names, validity and whether it can sign at `now`. Throws UserError for
// bytes that are no certificate.
CertificateInfo describe_certificate(const QByteArray& der, const QDateTime& now = QDateTime::currentDateTimeUtc());

class Identity {
public:
    virtual ~Identity() = default;
    virtual const CertificateInfo& certificate() const = 0;
    // The certificates above the signer's, as far as the source holds them (DER), signer's
    // issuer first.
    virtual std::vector<QByteArray> chain() const = 0;
    // The private key, borrowed for as long as the identity lives; for a token, operations on
    // it are done by the token.
    virtual evp_pkey_st* private_key() = 0;
};

// The identity a PKCS#12 file (.p12, .pfx) holds, opened with `password`. Throws UserError in
// Turkish: a wrong password ("Parola yanlış …"), a file that holds no key with its
// certificate, one that cannot be read. Does not judge whether the certificate can sign:
// certificate().unusable says that.
std::unique_ptr<Identity> open_pkcs12(const QString& path, const Secret& password);

} // namespace signing
