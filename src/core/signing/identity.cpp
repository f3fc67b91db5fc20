/*
 * Reads a certificate's DER into a CertificateInfo and judges whether it can sign at a given
 * moment. Only bytes that do not parse throw; an expired or unsuitable certificate is still
 * described, with the reason in its unusable text. Names and times come through the shared OpenSSL
 * helpers.
 */
#include "signing/identity.h"

#include "errors.h"
#include "signing/openssl_handles.h"
#include "signing/openssl_support.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace signing {

namespace {

// Goes through a BIGNUM because a serial can be longer than any built-in integer. Both the number
// and the hex string are owned here and freed after the text is copied; a failed conversion gives
// an empty string.
QString serial_hex(X509* cert)
{
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    if (!bn)
        return {};
    char* hex = BN_bn2hex(bn);
    const QString text = hex ? QString::fromLatin1(hex) : QString();
    OPENSSL_free(hex);
    BN_free(bn);
    return text;
}

} // namespace

CertificateInfo describe_certificate(const QByteArray& der, const QDateTime& now)
{
    const X509Ptr cert = parse_certificate(der);
    if (!cert)
        throw UserError(QStringLiteral("Sertifika okunamadı: dosyadaki veri bir X.509 sertifikası değil."));
    CertificateInfo info;
    info.der = der;
    X509_NAME* subject = X509_get_subject_name(cert.get());
    info.subject = name_entry(subject, NID_commonName);
    info.organisation = name_entry(subject, NID_organizationName);
    info.issuer = name_entry(X509_get_issuer_name(cert.get()), NID_commonName);
    info.not_before = utc_time(X509_get0_notBefore(cert.get()));
    info.not_after = utc_time(X509_get0_notAfter(cert.get()));
    info.serial = serial_hex(cert.get());

    // Without a key usage extension a certificate may be used for anything.
    const uint32_t flags = X509_get_extension_flags(cert.get());
    // Either usage bit is enough: digital signature or non-repudiation.
    const bool signs = !(flags & EXFLAG_KUSAGE) || (X509_get_key_usage(cert.get()) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION));
    // The first reason that applies wins, so dates come before key usage. Both ends of the
    // validity period count as valid, and a date that could not be read makes the certificate
    // unusable.
    if (!info.not_before.isValid() || now < info.not_before)
        info.unusable = QStringLiteral("Sertifika henüz geçerli değil (geçerlilik başlangıcı: %1).")
                            .arg(info.not_before.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    else if (!info.not_after.isValid() || now > info.not_after)
        info.unusable = QStringLiteral("Sertifikanın süresi dolmuş (%1).")
                            .arg(info.not_after.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    else if (!signs)
        info.unusable = QStringLiteral("Sertifika imza için kullanılamaz: anahtar kullanımı dijital imzaya izin vermiyor.");
    return info;
}

} // namespace signing
