// RFC 3161 time stamps: asked of a time-stamping server on 127.0.0.1, and read back from a
// signature that carries one.

#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "operations/signature_verify.h"
#include "signed_fixtures.h"
#include "signing/timestamp.h"
#include "test_main.h"
#include "token_fixtures.h"
#include "tsa_server.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>

#include <memory>

namespace {

// A signature with no signed attributes and no /M: nothing but a time-stamp token can say
// when it was made.
QByteArray signed_without_time(const QString& dir)
{
    QByteArray value = fixtures::signature_placeholder();
    // Renaming the key happens before the file is laid out, so the date string stays in the
    // dictionary but under a key that is not /M, and a reader looking for a claimed signing time
    // finds none.
    value.replace("/M (D:", "/X (D:");
    // The references rely on list order, since objects are numbered from 1: catalog 1, page tree
    // 2, page 3, signature widget 4, signature value 5. Inserting an entry means renumbering the
    // references after it.
    const QByteArray pdf = fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (imza) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 5 0 R >>",
        value,
    });
    return fixtures::sign_placeholder(pdf, dir, "adbe.pkcs7.detached", false);
}

} // namespace

// QtTest runs the private slots in order against one shared server. Members are destroyed in
// reverse order, so server_ goes before the directory it was given; keep dir_ declared first.
class TestTimestamp : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // on a thread of its own: asking for a stamp blocks the asking thread
    std::unique_ptr<fixtures::BackgroundTsa> server_;

    // Writes the bytes to damgali.pdf, replacing what an earlier call left there, and verifies
    // that file. Any count other than one gives a default-constructed report, so reports[0] is not
    // read from an empty list.
    operations::SignatureReport verified(const QByteArray& pdf, const operations::VerifyOptions& options = {})
    {
        const QString path = fixtures::write_file(dir_.filePath(QStringLiteral("damgali.pdf")), pdf);
        PdfDocument model(path);
        const auto reports = operations::verify_signatures(model, options);
        return reports.size() == 1 ? reports[0] : operations::SignatureReport();
    }

private slots:
    // Runs once before the tests; if the server is not listening, QtTest skips the test functions
    // instead of letting them time out one by one.
    void initTestCase()
    {
        server_ = std::make_unique<fixtures::BackgroundTsa>(dir_.path());
        QVERIFY(server_->listening());
    }

    // Runs before each test function and each data row, so a wrong answer or silence set by one
    // test does not carry over into the next.
    void init() { server_->set_answer(fixtures::TsaServer::Answer::STAMP); }

    void stamps_what_it_is_given()
    {
        const QByteArray data = "imza değeri";
        // Two seconds of slack on both sides allow for a stamp that carries whole seconds. Asked
        // at 12:00:05.700, a stamp of 12:00:05 would lie before the moment of asking, but still
        // after the lower bound of 12:00:03.700.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
        const QByteArray token = signing::request_timestamp(server_->url(), data, 20000);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(2);
        const QDateTime when = signing::timestamp_time(token, data);
        QVERIFY2(before <= when && when <= after, qPrintable(when.toString(Qt::ISODate)));
        // An invalid time is how timestamp_time refuses a token; here one extra byte in the data
        // is enough to break the match.
        QVERIFY(!signing::timestamp_time(token, data + '.').isValid());
        QVERIFY(!signing::timestamp_time(token.left(token.size() - 1), data).isValid());
        QByteArray forged = token; // the authority's signature, last in the token, no longer holds
        // Flipping the lowest bit keeps the length and structure intact, so unlike the truncated
        // token above this one differs in the signature value alone.
        forged[forged.size() - 1] = char(forged.back() ^ 1);
        QVERIFY(!signing::timestamp_time(forged, data).isValid());
        // the same content signed by a certificate that is no time-stamping authority's
        QVERIFY(fixtures::issue_certificate(dir_.path(), QStringLiteral("sahte"), QStringLiteral("/CN=Sahte Damga"),
                                            "keyUsage=critical,digitalSignature\n"));
        const QByteArray resigned = fixtures::resigned_token(dir_.path(), token, QStringLiteral("sahte"));
        QVERIFY(!resigned.isEmpty());
        QVERIFY(!signing::timestamp_time(resigned, data).isValid());
        // The control for the refusal above: re-signing with the tsa certificate is accepted, so
        // it is the signer's certificate that gets the other token refused, not the re-signing
        // itself.
        QVERIFY(signing::timestamp_time(fixtures::resigned_token(dir_.path(), token, QStringLiteral("tsa")), data).isValid());
        // the token names its authority's certificate, asked for by the request
        QVERIFY(token.contains("Korvana Zaman Damgasi"));

        // asked from a worker thread, as a signing job asks, while this thread serves
        QByteArray from_worker;
        std::unique_ptr<QThread> worker(
            QThread::create([&] { from_worker = signing::request_timestamp(server_->url(), data, 20000); }));
        worker->start();
        // The wait is longer than the request's own 20 second limit, so a stuck request fails
        // first. from_worker is filled by reference on the other thread and may be read only once
        // that thread has finished.
        QVERIFY(QTest::qWaitFor([&] { return worker->isFinished(); }, 30000));
        QVERIFY(signing::timestamp_time(from_worker, data).isValid());
    }

    void answers_a_blocked_test_thread_from_its_own()
    {
        // as a command run and waited for: nothing here serves events meanwhile
        fixtures::BackgroundTsa background(dir_.path());
        QVERIFY(background.listening());
        const QString data = dir_.filePath(QStringLiteral("sorgu-verisi.bin"));
        fixtures::write_file(data, "veri");
        bool ok = false;
        // The -cert flag asks the authority to include its certificate in the token, and the check
        // for its name in the answer relies on that.
        const QByteArray query = fixtures::run_tool(
            QStringLiteral("openssl"), {"ts", "-query", "-data", data, "-sha256", "-cert"}, &ok);
        QVERIFY(ok && !query.isEmpty());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, QUrl(background.url()).port());
        QVERIFY(socket.waitForConnected(5000));
        // The request is written by hand, so Content-Length has to be the exact byte count of the
        // query, and the empty line has to stand between headers and body.
        socket.write("POST /tsa HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/timestamp-query\r\n"
                     "Content-Length: "
                     + QByteArray::number(query.size()) + "\r\n\r\n" + query);
        QByteArray answer;
        // waitForReadyRead turns false when the peer closes or ten seconds pass without data; the
        // bytesAvailable test still collects what arrived together with the close.
        while (socket.waitForReadyRead(10000) || socket.bytesAvailable())
            answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK"), answer.left(100).constData());
        QVERIFY(answer.contains("Korvana Zaman Damgasi"));
        QCOMPARE(background.connections(), 1);
    }

    void stamps_over_https_from_a_trusted_server()
    {
        fixtures::BackgroundTsa secure(dir_.path(), true);
        QVERIFY(secure.listening());
        // This has to come before the authority is added to the default configuration below, while
        // its certificate is still unknown.
        const QString untrusted = fixtures::user_error([&] { signing::request_timestamp(secure.url(), "veri", 20000); });
        QCOMPARE(untrusted, QStringLiteral("Zaman damgası sunucusuyla (127.0.0.1) güvenli bağlantı kurulamadı: sunucunun "
                                           "sertifikası doğrulanamadı."));

        // The default configuration is shared by the whole process, so it is kept here to be put
        // back later.
        const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = system;
        trusting.addCaCertificates(fixtures::token_authority(dir_.path()));
        QSslConfiguration::setDefaultConfiguration(trusting);
        QByteArray token;
        const QString said = fixtures::user_error([&] { token = signing::request_timestamp(secure.url(), "veri", 20000); });
        // Restored before the checks, because a failing QVERIFY returns from the function at once
        // and would leave the test authority trusted for the tests that follow.
        QSslConfiguration::setDefaultConfiguration(system);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QVERIFY(signing::timestamp_time(token, "veri").isValid());
    }

    void tells_a_wrong_answer_data()
    {
        // The said column holds just the end of the expected message; the part in front of it is
        // checked separately.
        QTest::addColumn<fixtures::TsaServer::Answer>("answer");
        QTest::addColumn<QString>("said");
        using A = fixtures::TsaServer::Answer;
        QTest::newRow("HTTP 500") << A::HTTP_ERROR << "isteği geri çevirdi: HTTP 500.";
        QTest::newRow("no answer") << A::GARBAGE << "yanıtı bir zaman damgası değil.";
        QTest::newRow("rejection") << A::REJECTION << "isteği geri çevirdi: rejection, Reddedildi.";
        // A well-formed stamp for a different digest is refused by the request itself, before a
        // caller could embed it.
        QTest::newRow("another digest") << A::OTHER_DIGEST << "verdiği damga bu imzaya ait değil.";
    }

    void tells_a_wrong_answer()
    {
        QFETCH(fixtures::TsaServer::Answer, answer);
        QFETCH(QString, said);
        server_->set_answer(answer);
        const QString message = fixtures::user_error([&] { signing::request_timestamp(server_->url(), "veri", 20000); });
        QVERIFY2(message.startsWith(QStringLiteral("Zaman damgası sunucusu")) && message.endsWith(said), qPrintable(message));
    }

    void refuses_other_addresses_without_connecting()
    {
        const QString port = QString::number(QUrl(server_->url()).port());
        const int before = server_->connections();
        // The ftp address and the one without a scheme carry the live server's port, so an attempt
        // to connect would show up in its count. The last entry is a null string.
        for (const QString& url : {QStringLiteral("ftp://127.0.0.1:%1/tsa").arg(port), QStringLiteral("file:///tmp/tsa"),
                                   QStringLiteral("127.0.0.1:%1").arg(port), QString()}) {
            const QString message = fixtures::user_error([&] { signing::request_timestamp(url, "veri", 2000); });
            QVERIFY2(message.contains(QStringLiteral("http:// ya da https://")), qPrintable(url));
        }
        // The server counts on another thread, so a late connection gets a moment to arrive before
        // the numbers are compared.
        QTest::qWait(50);
        QCOMPARE(server_->connections(), before);
    }

    void gives_up_on_silence_and_on_nobody()
    {
        server_->set_answer(fixtures::TsaServer::Answer::SILENCE);
        QElapsedTimer clock;
        clock.start();
        // A limit of 400 ms is reported as 1 second: the message rounds part of a second up, where
        // rounding to the nearest would say 0.
        const QString silent = fixtures::user_error([&] { signing::request_timestamp(server_->url(), "veri", 400); });
        QVERIFY2(silent.endsWith(QStringLiteral("1 saniye içinde yanıt vermedi.")), qPrintable(silent));
        QVERIFY(clock.elapsed() < 5000);

        // Listening on port 0 lets the system pick a free port. It is read before close, since a
        // closed server reports port 0, and afterwards nothing is listening there.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        const QString nobody =
            fixtures::user_error([&] { signing::request_timestamp(QStringLiteral("http://127.0.0.1:%1/").arg(port), "veri", 5000); });
        QCOMPARE(nobody, QStringLiteral("Zaman damgası sunucusuna (127.0.0.1) ulaşılamadı."));
    }

    void verification_reads_the_stamped_time_data()
    {
        QTest::addColumn<bool>("over_signature");
        QTest::addColumn<operations::TimeSource>("source");
        QTest::newRow("token over the signature value") << true << operations::TimeSource::TIMESTAMP;
        // A token that does not match the signature value is passed over, and the time falls back
        // to the one in the signed attributes.
        QTest::newRow("token over other bytes") << false << operations::TimeSource::SIGNED_ATTRIBUTE;
    }

    void verification_reads_the_stamped_time()
    {
        QFETCH(bool, over_signature);
        QFETCH(operations::TimeSource, source);
        const QByteArray pdf = fixtures::make_signed_form_pdf(dir_.path());
        QVERIFY(!pdf.isEmpty());
        const QByteArray value = fixtures::signature_value(pdf);
        // In the second row the token is a real one, but made over the value plus one byte, so the
        // mismatch is the sole reason to ignore it.
        const QByteArray token = fixtures::timestamp_token(dir_.path(), over_signature ? value : value + "x");
        const QByteArray stamped = fixtures::with_timestamp_token(pdf, token);
        QVERIFY(!stamped.isEmpty());
        const operations::SignatureReport r = verified(stamped);
        // the unsigned attribute is outside what was signed: the signature holds, for poppler too
        QCOMPARE(r.status, operations::SignatureStatus::VALID_UNTRUSTED);
        // Reads the file that verified() has just written, so no other call to it may come in
        // between.
        QVERIFY(fixtures::signatures_intact(dir_.filePath(QStringLiteral("damgali.pdf"))));
        QCOMPARE(r.time_source, source);
        QCOMPARE(r.signing_time.isValid(), true);
        QCOMPARE(operations::signing_time_text(r).endsWith(QStringLiteral("(zaman damgası)")), over_signature);
        // In the other row the time comes from the signed attribute, so there is no token time to
        // compare with.
        if (over_signature)
            QCOMPARE(r.signing_time, signing::timestamp_time(token, value));
    }

    void judges_expiry_at_the_stamped_time()
    {
        const QByteArray pdf = signed_without_time(dir_.path());
        QVERIFY(!pdf.isEmpty());
        operations::VerifyOptions later;
        later.trusted_certificates << fixtures::test_ca(dir_.path());
        later.at = QDateTime::currentDateTimeUtc().addYears(20); // long after the certificate ran out
        // Without a known signing time the signature counts as untrusted, although its authority
        // is among the trusted certificates.
        const operations::SignatureReport unstamped = verified(pdf, later);
        QCOMPARE(unstamped.time_source, operations::TimeSource::NONE);
        QCOMPARE(unstamped.status, operations::SignatureStatus::VALID_UNTRUSTED);

        const QByteArray stamped =
            fixtures::with_timestamp_token(pdf, fixtures::timestamp_token(dir_.path(), fixtures::signature_value(pdf)));
        // Same signature, same options and same late date as above: the added token alone moves
        // the status from VALID_UNTRUSTED to EXPIRED.
        const operations::SignatureReport r = verified(stamped, later);
        QCOMPARE(r.time_source, operations::TimeSource::TIMESTAMP);
        QCOMPARE(r.status, operations::SignatureStatus::EXPIRED);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated moc source has to be included
// below, after the class definition.
KORVANA_TEST_MAIN(TestTimestamp)
#include "test_timestamp.moc"
