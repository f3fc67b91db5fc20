#pragma once
// Owning handles for the OpenSSL objects the signing code holds, and the DER of a certificate.

#include <QByteArray>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace signing {

template <class T, void (*Free)(T*)>
struct SslFree {
    void operator()(T* p) const noexcept
    {
        if (p)
            Free(p);
    }
};

using X509Ptr = std::unique_ptr<X509, SslFree<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, SslFree<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, SslFree<BIO, BIO_free_all>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, SslFree<PKCS12, PKCS12_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, SslFree<CMS_ContentInfo, CMS_ContentInfo_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, SslFree<EVP_MD_CTX, EVP_MD_CTX_free>>;

inline void free_x509_stack(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
using X509StackPtr = std::unique_ptr<STACK_OF(X509), SslFree<STACK_OF(X509), free_x509_stack>>;

// The certificate parsed from DER; null for bytes that are none.
inline X509Ptr parse_certificate(const QByteArray& der)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

inline QByteArray certificate_der(X509* cert)
{
    const int n = i2d_X509(cert, nullptr);
    if (n <= 0)
        return {};
    QByteArray der(n, '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(cert, &p);
    return der;
}

} // namespace signing
