/*
 * Drains OpenSSL's error queue into the log and copies names, times and strings out of its
 * structures into Qt values that own their data.
 */
#include "signing/openssl_support.h"

#include <openssl/err.h>

namespace signing {

void log_openssl_errors(const char* topic, const char* what, const std::function<void(unsigned long)>& each)
{
    unsigned long e;
    // ERR_get_error removes the oldest entry, so codes reach the callback oldest first.
    while ((e = ERR_get_error()) != 0) {
        if (each)
            each(e);
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        qWarning("%s: %s: %s", topic, what, text);
    }
}

QString name_entry(const X509_NAME* name, int nid)
{
    // Searching after -1 starts at the first entry.
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    if (n < 0)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
    OPENSSL_free(utf8);
    return text;
}

QDateTime utc_time(const ASN1_TIME* time)
{
    struct tm parts = {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    // struct tm counts years from 1900 and months from 0: tm_year 126 with tm_mon 0 is January
    // 2026.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

// Copies by length, so zero bytes inside are kept.
QByteArray asn1_bytes(const ASN1_STRING* s)
{
    return s ? QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s)) : QByteArray();
}

} // namespace signing
