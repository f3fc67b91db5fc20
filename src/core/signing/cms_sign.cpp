#include "signing/cms_sign.h"

#include "errors.h"
#include "signing/openssl_handles.h"
#include "signing/timestamp.h"

#include <openssl/err.h>

#include <algorithm>
#include <vector>

namespace signing {

namespace {

// Room for what a signature holds beside its certificates: the signer's identifier, the
// algorithms, the three signed attributes with the certificate's hash, and the encodings'
// headers.
constexpr qsizetype CMS_MARGIN = 4096;
// Room for a time stamp token: the stamp itself and the server's certificates, which it may
// send along.
constexpr qsizetype TOKEN_ROOM = 16384;

[[noreturn]] void fail(const char* what)
{
    const unsigned long error = ERR_peek_last_error();
    qWarning("CMS signature: %s: %s", what, ERR_reason_error_string(error) ? ERR_reason_error_string(error) : "?");
    ERR_clear_error();
    throw UserError(QStringLiteral("İmza oluşturulamadı: şifreleme kitaplığı imzayı kuramadı."));
}

// The signed attributes as the signature covers them: a DER SET OF, its elements in the order
// of their encodings (as OpenSSL writes them into the SignerInfo).
QByteArray signed_attributes_der(CMS_SignerInfo* si)
{
    std::vector<QByteArray> elements;
    for (int i = 0; i < CMS_signed_get_attr_count(si); ++i) {
        X509_ATTRIBUTE* attr = CMS_signed_get_attr(si, i);
        const int n = i2d_X509_ATTRIBUTE(attr, nullptr);
        if (n <= 0)
            fail("attribute not encoded");
        QByteArray der(n, '\0');
        unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
        i2d_X509_ATTRIBUTE(attr, &p);
        elements.push_back(der);
    }
    std::sort(elements.begin(), elements.end(), [](const QByteArray& a, const QByteArray& b) {
        const int c = std::memcmp(a.constData(), b.constData(), size_t(std::min(a.size(), b.size())));
        return c != 0 ? c < 0 : a.size() < b.size();
    });
    QByteArray body;
    for (const QByteArray& e : elements)
        body += e;
    QByteArray set(1, char(0x31));
    const qsizetype n = body.size();
    if (n < 0x80) {
        set += char(n);
    } else {
        QByteArray length;
        for (qsizetype v = n; v > 0; v >>= 8)
            length.prepend(char(v & 0xff));
        set += char(0x80 | length.size());
        set += length;
    }
    return set + body;
}

} // namespace

QByteArray make_cms(Identity& identity, const QByteArray& sha256, const CmsOptions& options)
{
    if (sha256.size() != 32)
        throw UserError(QStringLiteral("İmza oluşturulamadı: imzalanan baytların özeti eksik."));
    EVP_PKEY* key = identity.private_key();
    const X509Ptr signer = parse_certificate(identity.certificate().der);
    if (!signer || !key)
        throw UserError(QStringLiteral("İmza oluşturulamadı: kimliğin sertifikası ya da anahtarı yok."));
    X509StackPtr chain(sk_X509_new_null());
    for (const QByteArray& der : identity.chain()) {
        X509Ptr cert = parse_certificate(der);
        if (cert && sk_X509_push(chain.get(), cert.get()) > 0)
            cert.release();
    }

    constexpr unsigned int FLAGS = CMS_PARTIAL | CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP;
    const CmsPtr cms(CMS_sign(nullptr, nullptr, chain.get(), nullptr, FLAGS));
    if (!cms)
        fail("SignedData not made");
    // CMS_CADES adds the signing-certificate-v2 attribute, naming the signer's certificate by
    // its SHA-256 hash.
    CMS_SignerInfo* si = CMS_add1_signer(cms.get(), signer.get(), key, EVP_sha256(), FLAGS | CMS_CADES);
    if (!si)
        fail("signer not added");
    // OpenSSL would add the signing time when it signs; the time belongs to the signature
    // dictionary's /M instead, so the signed attributes are completed and signed here.
    ASN1_OBJECT* data_type = OBJ_nid2obj(NID_pkcs7_data);
    if (CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, data_type, -1) != 1
        || CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, sha256.constData(),
                                       int(sha256.size()))
               != 1)
        fail("signed attributes not added");
    const QByteArray to_sign = signed_attributes_der(si);

    const MdCtxPtr md(EVP_MD_CTX_new());
    size_t length = 0;
    if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key) != 1
        || EVP_DigestSign(md.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(to_sign.constData()),
                          size_t(to_sign.size()))
               != 1)
        fail("signing not started");
    QByteArray value(qsizetype(length), '\0');
    if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(value.data()), &length,
                       reinterpret_cast<const unsigned char*>(to_sign.constData()), size_t(to_sign.size()))
        != 1)
        fail("signature not made");
    value.truncate(qsizetype(length));
    ASN1_OCTET_STRING* slot = CMS_SignerInfo_get0_signature(si);
    if (!slot || ASN1_STRING_set(slot, value.constData(), int(value.size())) != 1)
        fail("signature value not stored");

    if (options.tsa_url) {
        const QByteArray token = request_timestamp(*options.tsa_url, value);
        if (CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.constData(),
                                          int(token.size()))
            != 1)
            fail("time stamp not attached");
    }

    const int n = i2d_CMS_ContentInfo(cms.get(), nullptr);
    if (n <= 0)
        fail("signature not encoded");
    QByteArray der(n, '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_CMS_ContentInfo(cms.get(), &p);
    return der;
}

qsizetype cms_size_bound(Identity& identity, const CmsOptions& options)
{
    qsizetype bound = CMS_MARGIN + 2 * identity.certificate().der.size();
    for (const QByteArray& der : identity.chain())
        bound += der.size();
    if (EVP_PKEY* key = identity.private_key())
        bound += std::max(EVP_PKEY_get_size(key), 0);
    else
        bound += 1024;
    if (options.tsa_url)
        bound += TOKEN_ROOM;
    return bound;
}

} // namespace signing
