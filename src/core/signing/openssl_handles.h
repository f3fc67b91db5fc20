#pragma once
// Owning handles for the OpenSSL objects the signing code holds, and the DER of a certificate.

#include "signing/openssl_support.h"

#include <QByteArray>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace signing {

using X509Ptr = OpensslOwned<X509, X509_free>;
using KeyPtr = OpensslOwned<EVP_PKEY, EVP_PKEY_free>;
using BioPtr = OpensslOwned<BIO, BIO_free_all>;
using Pkcs12Ptr = OpensslOwned<PKCS12, PKCS12_free>;
using CmsPtr = OpensslOwned<CMS_ContentInfo, CMS_ContentInfo_free>;
using MdCtxPtr = OpensslOwned<EVP_MD_CTX, EVP_MD_CTX_free>;

inline void free_x509_stack(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
using X509StackPtr = OpensslOwned<STACK_OF(X509), free_x509_stack>;

// The certificate parsed from DER; null for bytes that are none.
inline X509Ptr parse_certificate(const QByteArray& der)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

inline QByteArray certificate_der(X509* cert) { return openssl_der<X509, i2d_X509>(cert); }

} // namespace signing
