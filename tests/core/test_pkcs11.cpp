// Signing identities on a smart card or USB token, reached through its PKCS#11 module: a
// SoftHSM2 token made for the test.

#include "errors.h"
#include "fixtures.h"
#include "signing/pkcs11.h"
#include "test_main.h"
#include "token_fixtures.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// The PIN passes through a local string because take() is handed a named QString and not a
// temporary. Latin-1 is enough for the digits used as PINs here.
signing::Secret pin_of(const QByteArray& text)
{
    QString s = QString::fromLatin1(text);
    return signing::Secret::take(s);
}

// Converts a PEM certificate with the openssl tool, so the expected bytes don't come from the code
// under test. Gives an empty array when the tool reports failure.
QByteArray der_of_pem(const QString& pem_file)
{
    bool ok = false;
    const QByteArray der = fixtures::run_tool(QStringLiteral("openssl"), {"x509", "-in", pem_file, "-outform", "DER"}, &ok);
    return ok ? der : QByteArray();
}

} // namespace

// The slots share one token directory and run in the order they are declared, and that order
// counts. The listing test expects a single token, so it must come before signs_on_the_token,
// which adds a second one. The PIN test leaves the token marked as locked, so it must stay last.
class TestPkcs11 : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Filled in by initTestCase. The tests take the module path, label, PIN, key id and
    // certificate files from here. Declared after dir_, so the directory outlives it.
    fixtures::SoftToken token_;

private slots:
    void initTestCase()
    {
        token_ = fixtures::make_soft_token(dir_.path());
        // An empty module path means the token could not be made. A failure here makes Qt Test
        // skip the other slots, which would have nothing to work on.
        QVERIFY2(!token_.module.isEmpty(), "SoftHSM2 token not made");
    }

    void lists_tokens_and_their_certificates()
    {
        const std::vector<signing::TokenInfo> tokens = signing::pkcs11_tokens(token_.module);
        QCOMPARE(tokens.size(), size_t(1)); // SoftHSM2's spare empty slot is no token
        QCOMPARE(tokens[0].label, token_.label);
        QCOMPARE(tokens[0].manufacturer, QStringLiteral("SoftHSM project"));
        QVERIFY(!tokens[0].serial.isEmpty());
        QVERIFY(!tokens[0].pin_locked);

        // the authority's certificate on the token has no key beside it: it signs nothing
        for (const QString& label : {token_.label, QString()}) {
            // Asked once by name and once with a null label. With a single token present both must
            // give the same certificate.
            const std::vector<signing::CertificateInfo> certs = signing::pkcs11_certificates(token_.module, label);
            QCOMPARE(certs.size(), size_t(1));
            const signing::CertificateInfo& c = certs[0];
            QCOMPARE(c.subject, QStringLiteral("Kart Sahibi"));
            QCOMPARE(c.organisation, QStringLiteral("Korvana Test"));
            QCOMPARE(c.issuer, QStringLiteral("Korvana Kart Kok"));
            QCOMPARE(c.id, token_.id);
            QCOMPARE(c.label, QStringLiteral("imza"));
            // Compared byte for byte with openssl's conversion of the PEM file, so a certificate
            // cut short or encoded anew would show.
            QCOMPARE(c.der, der_of_pem(token_.certificate));
            QVERIFY(!c.serial.isEmpty());
            QVERIFY(c.not_before < QDateTime::currentDateTimeUtc() && QDateTime::currentDateTimeUtc() < c.not_after);
            QVERIFY2(c.unusable.isEmpty(), qPrintable(c.unusable));
        }
    }

    void signs_on_the_token()
    {
        const QByteArray data = "imzalanacak baytlar";
        // An empty id leaves the choice of certificate to open_pkcs11. It must arrive at the same
        // one as the explicit id.
        for (const QByteArray& id : {token_.id, QByteArray()}) {
            // The identity is destroyed at the end of each round. If it lived on, the next round
            // would be refused as busy, as the test further down shows.
            std::unique_ptr<signing::Identity> identity =
                signing::open_pkcs11(token_.module, token_.label, id, pin_of(token_.pin));
            QCOMPARE(identity->certificate().subject, QStringLiteral("Kart Sahibi"));
            // The chain holds the authority's certificate alone. The signer's own is not repeated
            // in it.
            QCOMPARE(identity->chain(), std::vector<QByteArray>{der_of_pem(token_.authority)});
            const QByteArray signature = fixtures::sign_with(identity->private_key(), data);
            QVERIFY(!signature.isEmpty());
            QVERIFY(fixtures::verifies(identity->certificate().der, data, signature));
            // One byte more in the data must break the signature. This also shows that the
            // verifying helper can say no.
            QVERIFY(!fixtures::verifies(identity->certificate().der, data + '!', signature));
        }
        // Made in the same directory as the first, so the module lists two tokens from here on.
        const fixtures::SoftToken spare = fixtures::make_soft_token(dir_.path(), QStringLiteral("Yedek Kart"));
        QVERIFY(!spare.module.isEmpty());
        // the module read again while an identity from it lives, as a dialog refreshing its
        // list does: the identity still signs
        std::unique_ptr<signing::Identity> held = signing::open_pkcs11(token_.module, token_.label, {}, pin_of(token_.pin));
        QCOMPARE(signing::pkcs11_tokens(token_.module).size(), size_t(2));
        QCOMPARE(signing::pkcs11_certificates(token_.module).size(), size_t(1));
        QVERIFY(fixtures::verifies(held->certificate().der, data, fixtures::sign_with(held->private_key(), data)));
        // a second identity on the same token waits for the first: its login could not be
        // checked without ending the first one's
        const QString busy =
            fixtures::user_error([&] { signing::open_pkcs11(token_.module, token_.label, {}, pin_of("9999")); });
        // The PIN given was wrong on purpose: being told that the card is busy, and not that the
        // PIN is wrong, shows that the refusal comes before any login.
        QVERIFY2(busy.startsWith(QStringLiteral("Bu kartla başka bir imza işlemi sürüyor")), qPrintable(busy));
        QVERIFY(fixtures::verifies(held->certificate().der, data, fixtures::sign_with(held->private_key(), data)));
        {
            // the first token still logged in while an identity on the other keeps the module
            // loaded: the next PIN for it is checked all the same
            std::unique_ptr<signing::Identity> other = signing::open_pkcs11(spare.module, spare.label, {}, pin_of(spare.pin));
            // Without this the next attempt would be refused as busy and its PIN never looked at.
            held.reset();
            const QString wrong =
                fixtures::user_error([&] { signing::open_pkcs11(token_.module, token_.label, {}, pin_of("9999")); });
            QVERIFY2(wrong.startsWith(QStringLiteral("PIN yanlış.")), qPrintable(wrong));
            // The right PIN still works after the wrong one, and the loop then signs with both
            // tokens' identities side by side.
            held = signing::open_pkcs11(token_.module, token_.label, {}, pin_of(token_.pin));
            for (signing::Identity* identity : {held.get(), other.get()})
                QVERIFY(fixtures::verifies(identity->certificate().der, data, fixtures::sign_with(identity->private_key(), data)));
        }
    }

    void refuses_in_turkish_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("pin");
        QTest::addColumn<QString>("said");
        // The file exists and has a library's name but holds plain text, so it must fail on
        // loading and not on being looked up.
        const QString text_file = fixtures::write_file(QDir(dir_.path()).filePath(QStringLiteral("modul.so")), "modül değil");
        const QString m = fixtures::softhsm_module();
        QTest::newRow("wrong PIN") << m << "Korvana Kart" << QByteArray() << QByteArray("0000") << "PIN yanlış.";
        // The two id bytes 0x4b and 0x09 appear in the message as the hexadecimal text 4b09.
        QTest::newRow("no such certificate") << m << "Korvana Kart" << QByteArray("\x4b\x09") << QByteArray("4321")
                                             << "Kartta 4b09 kimlikli";
        QTest::newRow("no such token") << m << "Başka Kart" << QByteArray() << QByteArray("4321") << "“Başka Kart” adlı";
        QTest::newRow("file that is no module") << text_file << "" << QByteArray() << QByteArray("4321")
                                                << "PKCS#11 modülü yüklenemedi";
        // zlib is a real shared library without PKCS#11 entry points. The row needs it at this
        // path, where 64-bit Debian and Ubuntu keep it.
        QTest::newRow("library that is no module")
            << "/usr/lib/x86_64-linux-gnu/libz.so.1" << "" << QByteArray() << QByteArray("4321") << "PKCS#11 modülü yüklenemedi";
        QTest::newRow("missing module") << dir_.filePath(QStringLiteral("yok.so")) << "" << QByteArray() << QByteArray("4321")
                                        << "PKCS#11 modülü bulunamadı";
    }

    void refuses_in_turkish()
    {
        QFETCH(QString, module);
        QFETCH(QString, label);
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, pin);
        QFETCH(QString, said);
        const QString message = fixtures::user_error([&] { signing::open_pkcs11(module, label, id, pin_of(pin)); });
        QVERIFY2(message.startsWith(said), qPrintable(message));
        QVERIFY(!message.contains(QString::fromLatin1(pin))); // the PIN is never repeated back
        // For the rows where the module itself is at fault, listing its tokens must give the very
        // same message as opening an identity.
        if (said.startsWith(QStringLiteral("PKCS#11")))
            QCOMPARE(fixtures::user_error([&] { signing::pkcs11_tokens(module); }), message);
    }

    // Each step builds on the token state the one before it left: a wrong PIN, the right one, the
    // final-try mark, another wrong PIN, then the locked mark.
    void says_when_the_pin_runs_low_or_is_locked()
    {
        // SoftHSM2 flags its PIN count low after a wrong PIN, and never locks by itself
        const QString low = fixtures::user_error([&] { signing::open_pkcs11(token_.module, token_.label, {}, pin_of("1111")); });
        QVERIFY2(low.contains(QStringLiteral("az deneme hakkınız kaldı")), qPrintable(low));
        // The identity is a temporary and goes at the end of the statement, so it doesn't keep the
        // token busy for the attempts below.
        QVERIFY(signing::open_pkcs11(token_.module, token_.label, {}, pin_of(token_.pin)));

        QVERIFY(fixtures::mark_soft_token_pin(dir_.path(), fixtures::PinMark::FINAL_TRY));
        QVERIFY(signing::pkcs11_tokens(token_.module)[0].pin_final_try);
        const QString last = fixtures::user_error([&] { signing::open_pkcs11(token_.module, token_.label, {}, pin_of("2222")); });
        QVERIFY2(last.contains(QStringLiteral("Son deneme hakkınız kaldı")), qPrintable(last));

        // a locked card is told before any PIN is tried, the right one included
        QVERIFY(fixtures::mark_soft_token_pin(dir_.path(), fixtures::PinMark::LOCKED));
        QVERIFY(signing::pkcs11_tokens(token_.module)[0].pin_locked);
        const QString locked = fixtures::user_error([&] { signing::open_pkcs11(token_.module, token_.label, {}, pin_of(token_.pin)); });
        QVERIFY2(locked.startsWith(QStringLiteral("Kartın PIN'i kilitli")), qPrintable(locked));
    }
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
KORVANA_TEST_MAIN(TestPkcs11)
#include "test_pkcs11.moc"
