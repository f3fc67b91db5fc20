/*
 * Obtains RFC 3161 time stamps over HTTP and reads the time out of tokens already obtained. A
 * request carries the SHA-256 digest of the data and a fresh nonce; the answer is accepted only
 * when its token is intact, comes from a time-stamping certificate and repeats both. Network work
 * runs on a separate thread while the caller blocks, and failures reach the caller as UserError.
 * Reading a stored token goes through the same token check but reports failure as an invalid time.
 */
#include "signing/timestamp.h"

#include "errors.h"
#include "signing/openssl_support.h"

#include <QEventLoop>
#include <QThread>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <exception>
#include <memory>

namespace signing {

namespace {

// A time-stamp answer is a few kilobytes; a server sending more is not answering the request.
constexpr qint64 MAX_ANSWER = 1 << 20;

using Request = OpensslOwned<TS_REQ, TS_REQ_free>;
using Imprint = OpensslOwned<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using Algorithm = OpensslOwned<X509_ALGOR, X509_ALGOR_free>;
using Integer = OpensslOwned<ASN1_INTEGER, ASN1_INTEGER_free>;
using Response = OpensslOwned<TS_RESP, TS_RESP_free>;
using TstInfo = OpensslOwned<TS_TST_INFO, TS_TST_INFO_free>;
using Cms = OpensslOwned<CMS_ContentInfo, CMS_ContentInfo_free>;
using Bio = OpensslOwned<BIO, BIO_free_all>;

void log_openssl(const char* what)
{
    log_openssl_errors("time stamp", what);
}

QByteArray digest(const EVP_MD* md, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), out, &size, md, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), int(size));
}

// What an intact token says: the TSTInfo its signature holds over.
struct Stamp {
    // Doubles as the success mark: it stays null unless the signature, the signer's purpose and
    // the content all passed, so callers test it before using the other fields.
    TstInfo info;
    // Null when OpenSSL does not know the hash algorithm the token names.
    const EVP_MD* md = nullptr;
    QByteArray imprint;
    QDateTime time;
};

// The token's content when its signature, by the certificate it carries, holds over it.
Stamp read_token(const QByteArray& token)
{
    // Returned as it is on every failure, so an empty or malformed token gives a Stamp without
    // `info`, not an exception.
    Stamp stamp;
    const auto* p = reinterpret_cast<const unsigned char*>(token.constData());
    Cms cms(d2i_CMS_ContentInfo(nullptr, &p, long(token.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_eContentType(cms.get())) != NID_id_smime_ct_TSTInfo) {
        log_openssl("token");
        return stamp;
    }
    // CMS_verify writes the signed content here, and the TSTInfo is parsed from these bytes, so
    // what is read is what the signature covers. The flags leave the certificate's chain
    // unchecked, so success says the token is intact, not who vouches for its signer. CMS_BINARY
    // keeps the content from being converted as text.
    Bio content(BIO_new(BIO_s_mem()));
    if (!content || CMS_verify(cms.get(), nullptr, nullptr, nullptr, content.get(), CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
        log_openssl("token signature");
        return stamp;
    }
    // A time-stamping authority's certificate is meant for nothing else: a signer's own key
    // cannot vouch for when it signed.
    STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
    // Signers are known only after CMS_verify has succeeded. Exactly one is accepted, and the 0
    // asks for an end certificate, not a CA.
    const bool authority = signers && sk_X509_num(signers) == 1
        && X509_check_purpose(sk_X509_value(signers, 0), X509_PURPOSE_TIMESTAMP_SIGN, 0) == 1;
    // Frees the list only; the certificates in it still belong to `cms`.
    sk_X509_free(signers);
    if (!authority) {
        qWarning("time stamp: the token is not signed by a time-stamping certificate");
        ERR_clear_error();
        return stamp;
    }
    char* data = nullptr;
    // `data` points into the memory BIO, so `content` must outlive the parsing below.
    const long size = BIO_get_mem_data(content.get(), &data);
    const auto* q = reinterpret_cast<const unsigned char*>(data);
    stamp.info.reset(d2i_TS_TST_INFO(nullptr, &q, size));
    if (!stamp.info) {
        log_openssl("token content");
        return stamp;
    }
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(stamp.info.get());
    stamp.md = EVP_get_digestbyobj(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
    stamp.imprint = asn1_bytes(TS_MSG_IMPRINT_get_msg(imprint));
    stamp.time = utc_time(TS_TST_INFO_get_time(stamp.info.get()));
    ERR_clear_error();
    return stamp;
}

QByteArray make_request(const QByteArray& imprint, const ASN1_INTEGER* nonce)
{
    Request request(TS_REQ_new());
    Imprint message(TS_MSG_IMPRINT_new());
    Algorithm algorithm(X509_ALGOR_new());
    if (!request || !message || !algorithm)
        return {};
    X509_ALGOR_set_md(algorithm.get(), EVP_sha256());
    QByteArray digest_bytes = imprint; // the setter copies from a mutable buffer
    // The setters store copies, so the handles above still free their own objects and the caller
    // keeps the nonce. Asking for the certificate is essential: read_token gives CMS_verify no
    // certificates of its own and relies on the one in the token.
    const bool ok = TS_MSG_IMPRINT_set_algo(message.get(), algorithm.get()) == 1
        && TS_MSG_IMPRINT_set_msg(message.get(), reinterpret_cast<unsigned char*>(digest_bytes.data()),
                                  int(digest_bytes.size())) == 1
        && TS_REQ_set_version(request.get(), 1) == 1 && TS_REQ_set_msg_imprint(request.get(), message.get()) == 1
        && TS_REQ_set_nonce(request.get(), nonce) == 1 && TS_REQ_set_cert_req(request.get(), 1) == 1;
    if (!ok) {
        log_openssl("request");
        return {};
    }
    return openssl_der<TS_REQ, i2d_TS_REQ>(request.get());
}

// A positive random 64-bit number: the answer must repeat it.
Integer make_nonce()
{
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    // Clears the top bit, so 0x9c becomes 0x1c. DER integers are signed, and a set top bit would
    // need a ninth, zero byte in front.
    bytes[0] &= 0x7f;
    BIGNUM* n = BN_bin2bn(bytes, sizeof bytes, nullptr);
    Integer nonce(n ? BN_to_ASN1_INTEGER(n, nullptr) : nullptr);
    BN_free(n);
    return nonce;
}

// The server's own words for a refusal, as it gave them.
QString refusal_text(TS_STATUS_INFO* status)
{
    const long code = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status));
    static const char* const names[] = {"granted", "grantedWithMods", "rejection", "waiting", "revocationWarning",
                                        "revocationNotification"};
    // The status code is the index into `names`: 2 gives "rejection", while 7 lies outside the six
    // names and is shown as the number.
    QString text = code >= 0 && code < long(sizeof names / sizeof *names) ? QString::fromLatin1(names[code])
                                                                         : QString::number(code);
    if (const STACK_OF(ASN1_UTF8STRING)* said = TS_STATUS_INFO_get0_text(status))
        for (int i = 0; i < sk_ASN1_UTF8STRING_num(said); ++i)
            text += QStringLiteral(", ") + QString::fromUtf8(asn1_bytes(sk_ASN1_UTF8STRING_value(said, i)));
    return text;
}

QString host_of(const QString& url)
{
    return QUrl(url).host();
}

// The server's answer body, asked for from the calling thread's own event loop. Throws
// UserError for what kept it from answering.
QByteArray post_here(const QString& url, const QByteArray& body, int timeout_ms)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/timestamp-query"));
    request.setRawHeader("Accept", "application/timestamp-reply");
    // Turns off Qt's own transfer timeout, leaving the timer below as the one limit on the whole
    // exchange.
    request.setTransferTimeout(0);
    // Declared after `manager` so that it is destroyed first; the manager is its parent and would
    // otherwise delete it too.
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timed_out = false, too_large = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        // The flag makes abort() run once even if more progress is reported. The limit is 1048576
        // bytes, checked while receiving, so an endless answer is cut off early.
        if (received > MAX_ANSWER && !too_large) {
            too_large = true;
            reply->abort();
        }
    });
    // Only logs the reasons. Since the errors are not ignored here, the handshake still fails and
    // is reported below.
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            qWarning("time stamp: %s: %s", qPrintable(url), qPrintable(e.errorString()));
    });
    // abort() also emits finished, so a timeout, an oversized answer and a normal end all leave
    // the loop here.
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeout_ms);
    // A reply that has already finished will not emit the signal again, and the loop would have
    // nothing to end it.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    // Both flags are tested before reply->error(), because an aborted reply carries an error too
    // and would be reported as an unreachable server. The seconds are rounded up: 1500 ms is shown
    // as 2.
    if (timed_out)
        throw UserError(QStringLiteral("Zaman damgası sunucusu (%1) %2 saniye içinde yanıt vermedi.")
                            .arg(host_of(url))
                            .arg((timeout_ms + 999) / 1000));
    if (too_large)
        throw UserError(QStringLiteral("Zaman damgası sunucusunun (%1) yanıtı bir zaman damgası değil.").arg(host_of(url)));
    // Stays 0 when no HTTP status arrived, which separates a server that refused from one that was
    // never reached.
    const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        qWarning("time stamp: %s: %s", qPrintable(url), qPrintable(reply->errorString()));
        if (http != 0)
            throw UserError(QStringLiteral("Zaman damgası sunucusu (%1) isteği geri çevirdi: HTTP %2.")
                                .arg(host_of(url))
                                .arg(http));
        if (reply->error() == QNetworkReply::SslHandshakeFailedError)
            throw UserError(QStringLiteral("Zaman damgası sunucusuyla (%1) güvenli bağlantı kurulamadı: sunucunun "
                                           "sertifikası doğrulanamadı.")
                                .arg(host_of(url)));
        throw UserError(QStringLiteral("Zaman damgası sunucusuna (%1) ulaşılamadı.").arg(host_of(url)));
    }
    return reply->readAll();
}

// The same from a thread of its own, the caller waiting: the stamp is asked for in the middle of
// writing the document, and no event of the caller's (a timer, a queued call) may run then and
// reach the document half written.
QByteArray post(const QString& url, const QByteArray& body, int timeout_ms)
{
    QByteArray answer;
    std::exception_ptr failure;
    std::unique_ptr<QThread> asking(QThread::create([&] {
        // An exception leaving the thread's function would end the program, so it is kept and
        // thrown again in the caller's thread.
        try {
            answer = post_here(url, body, timeout_ms);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    asking->start();
    // wait() keeps the captured references valid and makes `answer` and `failure` readable without
    // a lock. It handles no events, so the caller is blocked until post_here ends.
    asking->wait();
    if (failure)
        std::rethrow_exception(failure);
    return answer;
}

} // namespace

bool acceptable_tsa_url(const QString& url)
{
    // Strict mode refuses malformed text instead of repairing it. A bare host name fails as well,
    // since it has no scheme.
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

QByteArray request_timestamp(const QString& url, const QByteArray& data, int timeout_ms)
{
    if (!acceptable_tsa_url(url))
        throw UserError(QStringLiteral("Zaman damgası sunucusunun adresi http:// ya da https:// ile başlayan bir "
                                       "sunucu adresi olmalı: %1")
                            .arg(url));
    const QByteArray imprint = digest(EVP_sha256(), data);
    const Integer nonce = make_nonce();
    // A failed nonce and a failed request both end as an empty body, so one check covers them.
    const QByteArray body = nonce ? make_request(imprint, nonce.get()) : QByteArray();
    if (body.isEmpty())
        throw UserError(QStringLiteral("Zaman damgası isteği hazırlanamadı."));

    const QByteArray answer = post(url, body, timeout_ms);
    const QString not_an_answer =
        QStringLiteral("Zaman damgası sunucusunun (%1) yanıtı bir zaman damgası değil.").arg(host_of(url));
    const auto* p = reinterpret_cast<const unsigned char*>(answer.constData());
    Response response(d2i_TS_RESP(nullptr, &p, long(answer.size())));
    if (!response) {
        log_openssl("answer");
        throw UserError(not_an_answer);
    }
    TS_STATUS_INFO* status = TS_RESP_get_status_info(response.get());
    const long code = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status));
    // A grant with modifications is accepted because the digest and nonce are still compared
    // below.
    if (code != TS_STATUS_GRANTED && code != TS_STATUS_GRANTED_WITH_MODS)
        throw UserError(QStringLiteral("Zaman damgası sunucusu (%1) isteği geri çevirdi: %2.")
                            .arg(host_of(url), refusal_text(status)));
    const PKCS7* token = TS_RESP_get_token(response.get());
    // A grant without a token becomes empty bytes, which read_token rejects, so it ends in the
    // same message as an unreadable one.
    const QByteArray token_der = token ? openssl_der<PKCS7, i2d_PKCS7>(token) : QByteArray();
    const Stamp stamp = read_token(token_der);
    if (!stamp.info || !stamp.time.isValid())
        throw UserError(not_an_answer);
    const ASN1_INTEGER* repeated = TS_TST_INFO_get_nonce(stamp.info.get());
    // The same algorithm can be represented by different EVP_MD objects, so its identifier is
    // compared when the pointers differ. An unknown algorithm is refused.
    if (stamp.md != EVP_sha256() && (!stamp.md || EVP_MD_get_type(stamp.md) != NID_sha256))
        throw UserError(not_an_answer);
    // The imprint ties the stamp to this data and the nonce to this request, so an earlier stamp
    // over the same data is refused, as is one without a nonce.
    if (stamp.imprint != imprint || !repeated || ASN1_INTEGER_cmp(repeated, nonce.get()) != 0)
        throw UserError(QStringLiteral("Zaman damgası sunucusunun (%1) verdiği damga bu imzaya ait değil.").arg(host_of(url)));
    return token_der;
}

QDateTime timestamp_time(const QByteArray& token, const QByteArray& stamped)
{
    const Stamp stamp = read_token(token);
    // Hashes with the algorithm the token names, so stamps made with digests other than SHA-256
    // can be read. digest() returns empty bytes on failure; the isEmpty() test keeps that from
    // matching an empty imprint.
    if (!stamp.info || !stamp.md || stamp.imprint.isEmpty() || stamp.imprint != digest(stamp.md, stamped))
        return {};
    return stamp.time;
}

} // namespace signing
