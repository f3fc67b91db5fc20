#pragma once
// A time-stamping server on 127.0.0.1 for the tests: HTTP POSTs of RFC 3161 requests answered
// by the openssl command line (`openssl ts -reply`) with a time-stamping certificate issued by
// token_authority(dir). It answers from the thread that made it, so the test's own event loop
// (or the one the client runs while it waits) serves it.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <memory>

class QTcpSocket;

namespace fixtures {

class TsaServer : public QObject {
public:
    enum class Answer {
        STAMP, // a granted answer for the request
        HTTP_ERROR, // HTTP 500
        GARBAGE, // HTTP 200 carrying bytes that are no answer
        REJECTION, // a well-formed answer with status rejection
        OTHER_DIGEST, // a granted answer stamping another digest, the nonce repeated
        SILENCE, // reads the request and never answers
    };

    // Makes the time-stamping identity in `dir` and listens; listening() tells whether it could.
    // With `tls` it answers https, with a certificate for 127.0.0.1 issued by
    // token_authority(dir), which no client trusts unless told to.
    explicit TsaServer(const QString& dir, bool tls = false);
    bool listening() const { return server_ && server_->isListening(); }
    QString url() const;
    // May be called from any thread.
    void set_answer(Answer answer) { answer_ = answer; }
    // Connections accepted so far.
    int connections() const { return connections_; }
    // The time-stamping certificate, PEM.
    QString certificate() const;

private:
    void serve(QTcpSocket* socket);
    QByteArray reply_for(const QByteArray& query);

    QString dir_;
    bool tls_ = false;
    std::unique_ptr<QTcpServer> server_;
    std::atomic<Answer> answer_{Answer::STAMP};
    int connections_ = 0;
    QHash<QTcpSocket*, QByteArray> pending_;
};

// A TsaServer serving from a thread of its own: for clients that keep the test's thread from
// running its event loop, such as a command waited for with QProcess::waitForFinished.
class BackgroundTsa {
public:
    explicit BackgroundTsa(const QString& dir, bool tls = false);
    ~BackgroundTsa();
    BackgroundTsa(const BackgroundTsa&) = delete;
    BackgroundTsa& operator=(const BackgroundTsa&) = delete;
    bool listening() const { return listening_; }
    QString url() const { return url_; }
    void set_answer(TsaServer::Answer answer) { server_->set_answer(answer); }
    int connections() const;
    QString certificate() const { return certificate_; }

private:
    QThread thread_;
    QObject* anchor_ = nullptr; // lives in thread_
    TsaServer* server_ = nullptr; // made, used and deleted in thread_
    bool listening_ = false;
    QString url_;
    QString certificate_;
};

// The time-stamp token (DER) that the identity of TsaServer(dir) gives for `data`, SHA-256,
// its certificate included; made by the openssl command line, no server involved. Empty when
// openssl failed.
QByteArray timestamp_token(const QString& dir, const QByteArray& data);

// `token` with its content signed again by the identity `stem` of `dir` (issue_certificate),
// as a time-stamp token made by a certificate that is no time-stamping authority's. Empty when
// openssl failed.
QByteArray resigned_token(const QString& dir, const QByteArray& token, const QString& stem);

// The signed PDF `pdf` (one signature, as signed_fixtures make it) with `token` added to its
// signer's unsigned attributes as its time-stamp token. Empty when it did not fit.
QByteArray with_timestamp_token(QByteArray pdf, const QByteArray& token);

// The signature value (the signer's encrypted digest) of the one signature in `pdf`.
QByteArray signature_value(const QByteArray& pdf);

} // namespace fixtures
