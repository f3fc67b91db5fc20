#pragma once
// RFC 3161 time stamps from a time-stamping server.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace signing {

// Whether `url` may name a time-stamping server: http or https with a host.
bool acceptable_tsa_url(const QString& url);

// Asks the server at `url` (acceptable_tsa_url) to stamp the SHA-256 digest of `data` and gives
// the TimeStampToken (DER ContentInfo) of its granted answer, after checking that the token
// stamps that digest. Throws UserError in Turkish when the server cannot be reached, refuses,
// or answers with anything else. Waits at most `timeout_ms`.
QByteArray request_timestamp(const QString& url, const QByteArray& data, int timeout_ms = 30000);

// The time (UTC) at which the time-stamp token `token` (DER ContentInfo) says `stamped`
// existed: its genTime, when the token's signature holds over its content and the digest it
// stamps, in its own algorithm, is that of `stamped`. Invalid for anything else. Whether the
// time-stamping authority is trusted is not judged here.
QDateTime timestamp_time(const QByteArray& token, const QByteArray& stamped);

} // namespace signing
