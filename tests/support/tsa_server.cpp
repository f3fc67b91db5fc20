/*
 * Plays a time-stamping authority over local HTTP or HTTPS, and makes or alters time-stamp tokens
 * for signed PDFs. A request collects in serve() until it is complete, then goes through a file to
 * openssl ts, and the reply goes back with the connection closed after it; answer_ can replace
 * this with a chosen failure. BackgroundTsa runs the same server in a thread of its own, so that
 * the calling thread may block. The free functions work on bytes: signature_value reads what a
 * signature time stamp covers, timestamp_token stamps it, and with_timestamp_token puts the token
 * into the PDF. The intermediate files have fixed names, so calls for one folder must not overlap.
 */
#include "tsa_server.h"

#include "fixtures.h"
#include "token_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>

#include <openssl/cms.h>
#include <openssl/ts.h>

namespace fixtures {

namespace {

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The time-stamping certificate and openssl ts's configuration in `dir`; the configuration's
// path, empty when they could not be made.
QString tsa_identity(const QString& dir)
{
    const QDir d(dir);
    const QString conf = d.filePath(QStringLiteral("tsa.cnf"));
    // The configuration is written last, after the certificate and the serial file, so its
    // presence stands for the whole identity.
    if (QFile::exists(conf))
        return conf;
    // P-256 keeps the token small enough to sit beside a signature in a fixed /Contents hole.
    if (!issue_certificate(dir, QStringLiteral("tsa"), QStringLiteral("/CN=Korvana Zaman Damgasi/O=Korvana Test"),
                           "extendedKeyUsage=critical,timeStamping\nkeyUsage=critical,digitalSignature\n"
                           "basicConstraints=CA:FALSE\n",
                           true))
        return {};
    const QString serial = d.filePath(QStringLiteral("tsa-serial"));
    // openssl ts reads the next serial number from this file and moves it on with each token, so
    // it needs a starting value.
    const bool ok = write(serial, "01\n")
        && write(conf, "[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\nserial = " + QFile::encodeName(serial)
                     + "\ncrypto_device = builtin\nsigner_digest = sha256\ndefault_policy = 1.3.6.1.4.1.55555.1\n"
                       "digests = sha1, sha256, sha384, sha512\naccuracy = secs:1\nordering = no\ntsa_name = yes\n"
                       "ess_cert_id_chain = no\ness_cert_id_alg = sha256\n");
    return ok ? conf : QString();
}

// openssl ts -reply for the request in `query_file`, as an answer or (`token_only`) its token.
QByteArray openssl_reply(const QString& dir, const QString& query_file, bool token_only)
{
    const QString conf = tsa_identity(dir);
    if (conf.isEmpty())
        return {};
    const QDir d(dir);
    const QString out = d.filePath(QStringLiteral("tsa-reply.der"));
    // Removing the previous reply keeps an old answer from being read as the new one.
    QFile::remove(out);
    QStringList args{"ts", "-reply", "-config", conf, "-queryfile", query_file,
                     "-inkey", d.filePath(QStringLiteral("tsa-key.pem")), "-signer", d.filePath(QStringLiteral("tsa-cert.pem")),
                     "-out", out};
    if (token_only)
        args << "-token_out";
    bool ok = false;
    run_tool(QStringLiteral("openssl"), args, &ok);
    return ok ? read_all(out) : QByteArray();
}

// The query with its imprint swapped for the digest of other bytes, nonce and all else kept.
QByteArray other_digest(const QByteArray& query)
{
    const auto* p = reinterpret_cast<const unsigned char*>(query.constData());
    TS_REQ* request = d2i_TS_REQ(nullptr, &p, long(query.size()));
    if (!request)
        return {};
    QByteArray other = QCryptographicHash::hash("baska bir belge", QCryptographicHash::Sha256);
    // Only the digest bytes change and the algorithm named in the query stays, so the 32 bytes fit
    // a query made for SHA-256.
    TS_MSG_IMPRINT_set_msg(TS_REQ_get_msg_imprint(request), reinterpret_cast<unsigned char*>(other.data()),
                           int(other.size()));
    // The first call only measures the encoding, the second writes it. It moves the pointer it is
    // given, so q is a separate variable.
    QByteArray der(i2d_TS_REQ(request, nullptr), '\0');
    auto* q = reinterpret_cast<unsigned char*>(der.data());
    i2d_TS_REQ(request, &q);
    TS_REQ_free(request);
    return der;
}

// The signature's CMS in `pdf` and where its hex digits sit.
struct Hole {
    // Stays -1 when no hole was found; callers test this before using size.
    qsizetype at = -1; // the first hex digit
    qsizetype size = 0;
};

// Finds the first hex string under /Contents in byte order. A page's "/Contents 4 0 R" does not
// match, as no "<" follows the space.
Hole contents_hole(const QByteArray& pdf)
{
    Hole h;
    const qsizetype start = pdf.indexOf("/Contents <");
    const qsizetype end = start < 0 ? -1 : pdf.indexOf('>', start);
    if (end < 0)
        return h;
    // "/Contents <" is 11 characters long: found at 500, the digits start at 511, and a ">" at
    // 8703 makes the size 8192.
    h.at = start + 11;
    h.size = end - h.at;
    return h;
}

CMS_ContentInfo* read_cms(const QByteArray& pdf)
{
    const Hole h = contents_hole(pdf);
    if (h.at < 0)
        return nullptr;
    // The zeros that pad the hole become trailing zero bytes. They do no harm, because the DER
    // length tells the parser where the structure ends. The caller frees the result.
    const QByteArray der = QByteArray::fromHex(pdf.mid(h.at, h.size));
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return d2i_CMS_ContentInfo(nullptr, &p, long(der.size()));
}

} // namespace

// When an identity cannot be made, the constructor returns early with server_ still null, and
// url() then gives port 0.
TsaServer::TsaServer(const QString& dir, bool tls) : dir_(dir), tls_(tls)
{
    if (tsa_identity(dir).isEmpty())
        return;
    if (tls) {
        const QDir d(dir);
        // The IP address in subjectAltName has to match the host in url(), or a client that checks
        // host names refuses the connection. The last argument asks for an EC key, which the
        // QSsl::Ec below relies on.
        if (!issue_certificate(dir, QStringLiteral("tls"), QStringLiteral("/CN=127.0.0.1/O=Korvana Test"),
                               "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n", true))
            return;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(read_all(d.filePath(QStringLiteral("tls-cert.pem")))));
        config.setPrivateKey(QSslKey(read_all(d.filePath(QStringLiteral("tls-key.pem"))), QSsl::Ec));
        // Clients are not asked for a certificate of their own.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto* secure = new QSslServer;
        secure->setSslConfiguration(config);
        server_.reset(secure);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    // A connection counts once it can be read from: for https, after the handshake.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            ++connections_;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Drops the partial request kept for this socket, so the map holds no entry for a
                // deleted one. deleteLater is used because the socket is still emitting this
                // signal.
                pending_.remove(socket);
                socket->deleteLater();
            });
            // Data may have arrived before readyRead was connected, and no further signal would
            // come for it.
            if (socket->bytesAvailable() > 0)
                serve(socket);
        }
    });
    // Port 0 lets the system choose a free port, so several servers can run side by side; url()
    // reports the one chosen.
    server_->listen(QHostAddress::LocalHost, 0);
}

QString TsaServer::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2/tsa")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(server_ ? server_->serverPort() : 0);
}

QString TsaServer::certificate() const
{
    return QDir(dir_).filePath(QStringLiteral("tsa-cert.pem"));
}

void TsaServer::serve(QTcpSocket* socket)
{
    // A request may arrive in pieces, so the bytes are kept per socket and each call tries again
    // from the start of the buffer.
    QByteArray& got = pending_[socket];
    got += socket->readAll();
    const qsizetype head_end = got.indexOf("\r\n\r\n");
    if (head_end < 0)
        return;
    // Without a Content-Length line the body counts as empty. The name is compared in lower case,
    // and its 15 characters, colon included, are cut off before the number is read.
    qsizetype length = 0;
    for (const QByteArray& line : got.left(head_end).split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    // The 4 is the blank line that ends the head: with the head ending at 150 and a length of 59,
    // nothing is answered before 213 bytes are there.
    if (got.size() < head_end + 4 + length)
        return;
    const QByteArray query = got.mid(head_end + 4, length);
    // Cleared before answering, so a later readyRead cannot answer the same request twice. The
    // reference must not be used after the disconnect below, which can remove its map entry.
    got.clear();
    // The socket stays open without a reply, so the client has to run into its own timeout.
    if (answer_ == Answer::SILENCE)
        return;
    int status = 200;
    QByteArray body;
    switch (answer_) {
    case Answer::STAMP:
        body = reply_for(query);
        break;
    // The token is properly signed and carries the client's nonce, but is for other data, so only
    // a comparison of the digest reveals it.
    case Answer::OTHER_DIGEST:
        body = reply_for(other_digest(query));
        break;
    case Answer::HTTP_ERROR:
        status = 500;
        body = "sunucu hatasi";
        break;
    case Answer::GARBAGE:
        body = "<html>bu bir zaman damgasi degil</html>";
        break;
    case Answer::REJECTION:
        // status rejection (2) with the statusString "Reddedildi"
        body = QByteArray::fromHex("30133011020102300c0c0a") + "Reddedildi";
        break;
    case Answer::SILENCE:
        break;
    }
    // All answers except HTTP_ERROR go out with status 200, so a client can recognize garbage or a
    // rejection only from the body.
    socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Internal Server Error")
                  + "\r\nContent-Type: application/timestamp-reply\r\nContent-Length: " + QByteArray::number(body.size())
                  + "\r\nConnection: close\r\n\r\n" + body);
    // Qt sends what is still waiting to be written before it closes the connection.
    socket->disconnectFromHost();
}

BackgroundTsa::BackgroundTsa(const QString& dir, bool tls)
{
    thread_.start();
    // A plain object living in the server's thread: calls invoked on it run there. The server has
    // to be created there too, since its sockets need that thread's event loop.
    anchor_ = new QObject;
    anchor_->moveToThread(&thread_);
    // The blocking call keeps the captured references valid while the lambda runs, and the fields
    // are filled in before the constructor returns.
    QMetaObject::invokeMethod(
        anchor_,
        [&] {
            server_ = new TsaServer(dir, tls);
            listening_ = server_->listening();
            url_ = server_->url();
            certificate_ = server_->certificate();
        },
        Qt::BlockingQueuedConnection);
}

BackgroundTsa::~BackgroundTsa()
{
    // The server is deleted in the thread it lives in, and the loop must still be running for
    // that, so quit() comes afterwards. The anchor's own deferred deletion is carried out as the
    // thread finishes.
    QMetaObject::invokeMethod(
        anchor_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    anchor_->deleteLater();
    thread_.quit();
    thread_.wait();
}

int BackgroundTsa::connections() const
{
    int n = 0;
    // The count is read in the server's thread, so it cannot race with a connection being counted.
    // Calling this from that same thread would deadlock.
    QMetaObject::invokeMethod(
        anchor_, [&] { n = server_->connections(); }, Qt::BlockingQueuedConnection);
    return n;
}

QByteArray TsaServer::reply_for(const QByteArray& query)
{
    const QString file = QDir(dir_).filePath(QStringLiteral("tsa-query.der"));
    return write(file, query) ? openssl_reply(dir_, file, false) : QByteArray();
}

QByteArray timestamp_token(const QString& dir, const QByteArray& data)
{
    const QDir d(dir);
    const QString data_file = d.filePath(QStringLiteral("stamped.bin"));
    const QString query = d.filePath(QStringLiteral("stamp-query.der"));
    bool ok = write(data_file, data);
    // -cert asks for the signer's certificate inside the token, so it can be checked without
    // another source.
    if (ok)
        run_tool(QStringLiteral("openssl"), {"ts", "-query", "-data", data_file, "-sha256", "-cert", "-out", query}, &ok);
    return ok ? openssl_reply(dir, query, true) : QByteArray();
}

// Keeps the token's content, with its time and digest, and changes only who signed it. The key and
// certificate of `stem` must already be in `dir`, as issue_certificate leaves them.
QByteArray resigned_token(const QString& dir, const QByteArray& token, const QString& stem)
{
    const QDir d(dir);
    const QString in = d.filePath(QStringLiteral("token-in.der"));
    const QString content = d.filePath(QStringLiteral("token-content.der"));
    const QString out = d.filePath(QStringLiteral("token-out.der"));
    bool ok = write(in, token);
    // -noverify skips the check of the signer's chain, which would fail for a test CA; the
    // signature itself is still checked.
    if (ok)
        run_tool(QStringLiteral("openssl"), {"cms", "-verify", "-noverify", "-inform", "DER", "-in", in, "-out", content}, &ok);
    if (ok)
        run_tool(QStringLiteral("openssl"),
                 {"cms", "-sign", "-binary", "-nodetach", "-econtent_type", "id-smime-ct-TSTInfo", "-in", content, "-signer",
                  d.filePath(stem + QStringLiteral("-cert.pem")), "-inkey", d.filePath(stem + QStringLiteral("-key.pem")),
                  "-md", "sha256", "-outform", "DER", "-out", out},
                 &ok);
    return ok ? read_all(out) : QByteArray();
}

QByteArray with_timestamp_token(QByteArray pdf, const QByteArray& token)
{
    CMS_ContentInfo* cms = read_cms(pdf);
    CMS_SignerInfo* si = cms ? sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0) : nullptr;
    QByteArray hex;
    // The attribute is unsigned, so adding it leaves the signer's signature valid. V_ASN1_SEQUENCE
    // stores the token as DER that is already encoded.
    if (si && CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.constData(),
                                            int(token.size()))
            == 1) {
        QByteArray der(i2d_CMS_ContentInfo(cms, nullptr), '\0');
        auto* p = reinterpret_cast<unsigned char*>(der.data());
        i2d_CMS_ContentInfo(cms, &p);
        hex = der.toHex();
    }
    CMS_ContentInfo_free(cms);
    const Hole h = contents_hole(pdf);
    // hex is also empty when there was no CMS, no signer, or the attribute could not be added, so
    // those cases end here too.
    if (hex.isEmpty() || hex.size() > h.size) {
        qWarning("time-stamp token does not fit: %lld of %lld hex digits", qint64(hex.size()), qint64(h.size));
        return {};
    }
    // Padding with zeros to the old size keeps every offset in the file, and so the signed byte
    // range: 9000 digits in a hole of 16384 are followed by 7384 zeros.
    pdf.replace(h.at, h.size, hex + QByteArray(h.size - hex.size(), '0'));
    return pdf;
}

QByteArray signature_value(const QByteArray& pdf)
{
    CMS_ContentInfo* cms = read_cms(pdf);
    CMS_SignerInfo* si = cms ? sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0) : nullptr;
    const ASN1_OCTET_STRING* value = si ? CMS_SignerInfo_get0_signature(si) : nullptr;
    // The value still belongs to cms, so the bytes are copied before cms is freed.
    const QByteArray bytes = value ? QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                                ASN1_STRING_length(value))
                                   : QByteArray();
    CMS_ContentInfo_free(cms);
    return bytes;
}

} // namespace fixtures
