#pragma once
// Small pieces the code speaking to OpenSSL shares: owning handles, the log of its English
// reasons, and names, times and bytes read out of its structures.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>

namespace signing {

// A deleter for std::unique_ptr over an OpenSSL type and its free function.
template <class T, void (*Free)(T*)>
struct OpensslFree {
    void operator()(T* p) const noexcept
    {
        if (p)
            Free(p);
    }
};
template <class T, void (*Free)(T*)>
using OpensslOwned = std::unique_ptr<T, OpensslFree<T, Free>>;

// Writes OpenSSL's queued reasons to the log as "`topic`: `what`: reason" and empties the
// queue; `each` sees every error code first. They are English and never reach the user.
void log_openssl_errors(const char* topic, const char* what, const std::function<void(unsigned long)>& each = {});

// The DER encoding of `value` by OpenSSL's i2d function `Encode`; empty when it fails.
template <class T, int (*Encode)(const T*, unsigned char**)>
QByteArray openssl_der(const T* value)
{
    const int n = Encode(value, nullptr);
    if (n <= 0)
        return {};
    QByteArray der(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    Encode(value, &p);
    return der;
}

// The name's first entry of kind `nid` (NID_commonName, …), empty when it has none.
QString name_entry(const X509_NAME* name, int nid);
// The time in UTC to the second; invalid when there is none or it cannot be read.
QDateTime utc_time(const ASN1_TIME* time);
// The string's bytes; empty for none.
QByteArray asn1_bytes(const ASN1_STRING* s);

} // namespace signing
