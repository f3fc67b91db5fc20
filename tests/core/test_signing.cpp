// Signing documents with a certificate: identities from PKCS#12 files, the signature written as
// a revision appended to the file, and what pdfsig and our own verification make of it.

#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/geometry.h"
#include "mupdf/annotation_create.h"
#include "mupdf/pages.h"
#include "mupdf/signatures.h"
#include "mupdf/stext.h"
#include "operations/signature_sign.h"
#include "operations/signature_verify.h"
#include "signed_fixtures.h"
#include "signing/cms_sign.h"
#include "signing/identity.h"
#include "signing_fixtures.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <openssl/cms.h>

namespace {

// An unreadable file gives an empty array and no error, so callers compare the content with
// something that is known not to be empty.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes the text by value, so that Secret::take() works on this function's own string and the
// caller's stays as it is. Without an argument it is the password the test identities are stored
// with.
signing::Secret password(QString text = fixtures::identity_password())
{
    return signing::Secret::take(text);
}

// The text poppler and MuPDF read on the first page, appearances included.
QString text_of(const QString& path)
{
    return QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}));
}

// Rebuilds the page's text from MuPDF's characters, one code point at a time, with a line break
// after each line. A phrase that wraps over two lines has that break inside it and is not found by
// a plain search.
QString mupdf_text(PdfDocument& model)
{
    QString text;
    for (const mupdf::QuadLine& line : mupdf::text_lines(model.page_ref(0))) {
        for (const mupdf::QuadChar& ch : line.chars)
            text += QString::fromUcs4(&ch.c, 1);
        text += QLatin1Char('\n');
    }
    return text;
}

// A file of `pages` plain pages of 300 × 300 points, with an empty signature field "onay" on the
// first when asked.
QByteArray unsigned_pdf(bool with_field)
{
    // The two kinds differ in more than the field: without it the file has two plain pages, with
    // it a form made by another fixture. The field has a type and no /V, which is what makes it an
    // empty one that can still be signed.
    if (!with_field)
        return fixtures::make_pdf(2);
    return fixtures::make_form_pdf({"<< /Type /Annot /Subtype /Widget /FT /Sig /T (onay) /Rect [150 20 290 80] "
                                    "/F 4 /P 3 0 R >>"});
}

// The note goes through edit(), so it is unsaved work until a save or a signature writes it out.
void add_note(PdfDocument& model, const QString& text)
{
    QVERIFY(model.edit(QStringLiteral("Not"), DocumentChange::on_pages({0}), [&] {
        mupdf::AnnotStyle style;
        style.contents = text;
        mupdf::add_note(model.page_ref(0), QPointF(50, 50), style);
    }));
}

} // namespace

// The tests share one directory with the test CA, the identities it issued and pdfsig's trust
// store. The CA is made first, in initTestCase(), and both verifications rest on it: store_ for
// pdfsig and trusting() for our own.
class TestSigning : public QObject {
    Q_OBJECT

    QTemporaryDir keys_;
    QString store_;

    operations::VerifyOptions trusting() const
    {
        operations::VerifyOptions o;
        o.trusted_certificates << fixtures::test_ca(keys_.path());
        return o;
    }

    // Gives null when the identity's file could not be made, which callers check before they use
    // it. An expired or otherwise unusable certificate still opens here; it is signing that
    // refuses it.
    std::unique_ptr<signing::Identity> identity(fixtures::TestIdentity kind = fixtures::TestIdentity::GOOD)
    {
        const QString p12 = fixtures::make_identity(keys_.path(), kind);
        if (p12.isEmpty())
            return nullptr;
        return signing::open_pkcs12(p12, password());
    }

    // Every signature of the signed file intact and trusted in pdfsig and in our verification,
    // and the file sound for qpdf. pdfsig does not see the value of a signature field whose
    // widget is a kid of its own, however it was signed: `poppler` false leaves it out.
    void check_signed(const QString& path, int count, bool poppler = true)
    {
        if (poppler)
            QVERIFY(fixtures::signatures_intact(path, count, store_));
        // A new document is read from the file, so that the verdict rests on the written bytes and
        // not on the model that signed them.
        PdfDocument reread(path);
        const std::vector<operations::SignatureReport> reports = operations::verify_signatures(reread, trusting());
        QCOMPARE(int(reports.size()), count);
        for (const operations::SignatureReport& r : reports)
            QVERIFY2(r.status == operations::SignatureStatus::VALID, qPrintable(r.detail));
        QVERIFY(fixtures::qpdf_check(read(path)));
    }

private slots:
    void initTestCase()
    {
        // The CA comes before the trust store that is to hold it. Without it the signatures could
        // be intact, but none would be trusted.
        QVERIFY(fixtures::make_test_ca(keys_.path()));
        store_ = fixtures::trust_store(keys_.path());
        QVERIFY(!store_.isEmpty());
    }

    // Certificates that cannot sign are opened all the same, with the reason in
    // CertificateInfo::unusable. This lets a caller show them and say why; refuses_to_sign()
    // covers the refusal itself.
    void opens_identities_data()
    {
        QTest::addColumn<fixtures::TestIdentity>("kind");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("unusable"); // a part of the reason, empty when it can sign
        QTest::newRow("good") << fixtures::TestIdentity::GOOD << QStringLiteral("Deneme İmzacı") << QString();
        QTest::newRow("Turkish name") << fixtures::TestIdentity::TURKISH << QStringLiteral("Şükrü Çağlayan Işık") << QString();
        QTest::newRow("expired") << fixtures::TestIdentity::EXPIRED << QStringLiteral("Deneme İmzacı")
                                 << QStringLiteral("süresi dolmuş");
        QTest::newRow("not yet valid") << fixtures::TestIdentity::NOT_YET_VALID << QStringLiteral("Deneme İmzacı")
                                       << QStringLiteral("henüz geçerli değil");
        QTest::newRow("no signing usage") << fixtures::TestIdentity::NO_SIGNING_USAGE << QStringLiteral("Deneme İmzacı")
                                          << QStringLiteral("imza için kullanılamaz");
    }

    void opens_identities()
    {
        QFETCH(fixtures::TestIdentity, kind);
        QFETCH(QString, subject);
        QFETCH(QString, unusable);
        const auto id = identity(kind);
        QVERIFY(id);
        const signing::CertificateInfo& info = id->certificate();
        QCOMPARE(info.subject, subject);
        QCOMPARE(info.organisation, QStringLiteral("Korvana Test"));
        QCOMPARE(info.issuer, QStringLiteral("Korvana Deneme Kok"));
        QVERIFY(!info.serial.isEmpty());
        // Holds for the expired and the not yet valid certificate as well: the period is in order,
        // it only does not include today.
        QVERIFY(info.not_before < info.not_after);
        if (unusable.isEmpty())
            QVERIFY2(info.unusable.isEmpty(), qPrintable(info.unusable));
        else
            QVERIFY2(info.unusable.contains(unusable), qPrintable(info.unusable));
        // the chain holds the issuing CA
        QCOMPARE(id->chain().size(), size_t(1));
        QCOMPARE(signing::describe_certificate(id->chain().front()).subject, QStringLiteral("Korvana Deneme Kok"));
        QVERIFY(id->private_key());
    }

    void refuses_bad_files_data()
    {
        QTest::addColumn<QString>("file"); // "good" for the good identity's file
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("said");
        // Plain literals are stored as QString by QTestData, so they fit the QString columns
        // without a wrapper.
        QTest::newRow("wrong password") << "good" << QStringLiteral("yanlis") << QStringLiteral("parolası yanlış");
        // A missing password gives the same message as a wrong one, so the user is asked for it in
        // both cases and not told that the file is damaged.
        QTest::newRow("empty password") << "good" << QString() << QStringLiteral("parolası yanlış");
        QTest::newRow("not a PKCS#12 file") << "garbage" << fixtures::identity_password() << QStringLiteral("PKCS#12");
        QTest::newRow("missing file") << "missing" << fixtures::identity_password() << QStringLiteral("açılamadı");
    }

    void refuses_bad_files()
    {
        QFETCH(QString, file);
        QFETCH(QString, given);
        QFETCH(QString, said);
        QString path = fixtures::make_identity(keys_.path(), fixtures::TestIdentity::GOOD);
        if (file == QLatin1String("garbage"))
            path = fixtures::write_file(keys_.filePath(QStringLiteral("garbage.p12")), "%PDF-1.4 not a key");
        else if (file == QLatin1String("missing"))
            path = keys_.filePath(QStringLiteral("yok.p12"));
        // Each failure has to come as a UserError with a message that fits its cause. QFAIL is
        // reached only if the file opened after all, and an exception of another type is not
        // caught here and fails the test too.
        try {
            signing::open_pkcs12(path, password(given));
            QFAIL("opened");
        } catch (const UserError& e) {
            QVERIFY2(e.message().contains(said), qPrintable(e.message()));
        }
    }

    // Checks the bare signature without a PDF around it, with openssl as the second opinion.
    // make_cms() is given the digest alone, while openssl gets the data itself, so the two agree
    // only if the signature really covers that digest.
    void makes_cms()
    {
        const auto id = identity();
        QVERIFY(id);
        const QByteArray data = "İmzalanan baytlar, bir PDF dosyasının imza dışında kalan kısmı gibi";
        const QByteArray der = signing::make_cms(*id, QCryptographicHash::hash(data, QCryptographicHash::Sha256));
        // The room for a signature in a PDF is set aside before the signature exists. The bound
        // therefore has to be no smaller than the result; a signature that outgrew it would not
        // fit its hole.
        QVERIFY(der.size() <= signing::cms_size_bound(*id));
        QTemporaryDir dir;
        const QString file = fixtures::write_file(dir.filePath(QStringLiteral("imza.der")), der);
        const QString content = fixtures::write_file(dir.filePath(QStringLiteral("veri.bin")), data);
        // openssl checks it over the bytes, the chain up to the test CA included
        bool ok = false;
        // The data is treated as binary, since openssl would otherwise translate line ends and
        // compute another digest. The purpose is set to any because its default check asks for a
        // certificate meant for e-mail.
        fixtures::run_tool(QStringLiteral("openssl"),
                           {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                            QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"), file,
                            QStringLiteral("-content"), content, QStringLiteral("-CAfile"), fixtures::test_ca(keys_.path()),
                            QStringLiteral("-purpose"), QStringLiteral("any"), QStringLiteral("-out"),
                            dir.filePath(QStringLiteral("cikti.bin"))},
                           &ok);
        QVERIFY(ok);
        // detached SignedData with the baseline's attributes and no signing time
        const QString printed = QString::fromUtf8(fixtures::run_tool(
            QStringLiteral("openssl"), {QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"),
                                        QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"), file}));
        // The absent content is what makes the signature detached: the signed bytes are in the PDF
        // and not in the CMS. The signing time is left out because PAdES baseline signatures state
        // it in the signature dictionary's /M.
        QVERIFY2(printed.contains(QStringLiteral("eContent: <ABSENT>")), qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("sha256")));
        QVERIFY(printed.contains(QStringLiteral("id-smime-aa-signingCertificateV2")));
        QVERIFY(printed.contains(QStringLiteral("messageDigest")));
        QVERIFY(printed.contains(QStringLiteral("contentType")));
        QVERIFY(!printed.contains(QStringLiteral("signingTime")));
        // a digest of another length is refused
        QVERIFY_THROWS_EXCEPTION(UserError, signing::make_cms(*id, QByteArray(20, 'x')));
    }

    // The source column picks the starting file and with it the way the place of the signature is
    // chosen: an existing field, a box on the page, or nothing for an invisible one.
    void signs_data()
    {
        QTest::addColumn<QString>("source"); // plain, field, signed
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("image");
        QTest::newRow("unsigned file, visible") << "plain" << true << false;
        QTest::newRow("unsigned file, visible, with image") << "plain" << true << true;
        QTest::newRow("unsigned file, invisible") << "plain" << false << false;
        QTest::newRow("empty signature field") << "field" << true << false;
        QTest::newRow("empty signature field with a widget below it") << "kid" << true << false;
        QTest::newRow("signed file, second signature") << "signed" << true << false;
        QTest::newRow("turned page") << "turned" << true << false;
    }

    // Signs one file of each kind and looks at the result from all sides: the appended bytes, the
    // verification, the state of the model afterwards, the text as two readers see it, and the way
    // the appearance lies on the page.
    void signs()
    {
        QFETCH(QString, source);
        QFETCH(bool, visible);
        QFETCH(bool, image);
        QTemporaryDir dir;
        // In the "kid" form object 4 is the widget and object 5 the field above it, which holds
        // the type and the name. The signature value belongs to the field, while the rectangle and
        // the page are found at the widget.
        const QByteArray original = source == QLatin1String("signed")   ? fixtures::make_signed_form_pdf(keys_.path())
                                    : source == QLatin1String("turned") ? fixtures::make_form_pdf({}, {}, 90)
                                    : source == QLatin1String("kid")
                                        ? fixtures::make_form_pdf({"<< /Type /Annot /Subtype /Widget /Parent 5 0 R "
                                                                   "/Rect [150 20 290 80] /P 3 0 R >>"},
                                                                  {"<< /FT /Sig /T (onay) /Kids [4 0 R] >>"})
                                                                        : unsigned_pdf(source == QLatin1String("field"));
        QVERIFY(!original.isEmpty());
        const QString in = fixtures::write_file(dir.filePath(QStringLiteral("girdi.pdf")), original);
        const QString out = dir.filePath(QStringLiteral("imzali.pdf"));
        const auto id = identity(fixtures::TestIdentity::TURKISH);
        QVERIFY(id);
        PdfDocument model(in);
        operations::SignRequest request;
        if (source == QLatin1String("field") || source == QLatin1String("kid")) {
            const auto fields = operations::empty_signature_fields(model);
            QCOMPARE(fields.size(), size_t(1));
            QCOMPARE(fields[0].name, QStringLiteral("onay"));
            QCOMPARE(fields[0].page, 0);
            // The PDF array gives two corners and the QRectF a corner and a size: 290 - 150 = 140
            // wide and 80 - 20 = 60 high.
            QCOMPARE(fields[0].rect, QRectF(150, 20, 140, 60));
            request.field = fields[0].name;
        } else if (source == QLatin1String("turned")) {
            request.rect = QRectF(20, 20, 70, 220); // upright on the turned page: tall in user space
        } else if (visible) {
            // 220 wide and 70 high. The turned page gets the same box with the sides exchanged, 70
            // by 220, so that it looks the same to someone reading that page.
            request.rect = QRectF(20, 20, 220, 70);
        }
        // When neither a field nor a rectangle was set above, the request stands for an invisible
        // signature. Its reason and location are still recorded and are checked in the report, but
        // must not appear as text on the page.
        request.reason = QStringLiteral("Sözleşmeyi onaylıyorum");
        request.location = QStringLiteral("İzmir");
        if (image)
            request.look.image = fixtures::two_colour_image(QSize(60, 30));
        operations::sign_document(model, *id, request, out);

        const QByteArray written = read(out);
        QVERIFY(written.startsWith(original)); // appended: the original bytes stay exactly
        // The signed source already carries one signature, and check_signed() wants both of them
        // valid, so the second must not have disturbed the first.
        const int count = source == QLatin1String("signed") ? 2 : 1;
        check_signed(out, count, source != QLatin1String("kid"));
        // the document reads the signed file now, and its next save appends again
        QCOMPARE(model.path().value_or(QString()), QFileInfo(out).absoluteFilePath());
        QVERIFY(model.holds_signatures());
        QVERIFY(model.saves_incrementally());

        PdfDocument reread(out);
        const auto reports = operations::verify_signatures(reread, trusting());
        // The reports are in signing order, so the last is the one just made, also for the file
        // that was signed before.
        const operations::SignatureReport& mine = reports.back();
        QCOMPARE(mine.signer, QStringLiteral("Şükrü Çağlayan Işık"));
        QCOMPARE(mine.reason, request.reason);
        QCOMPARE(mine.location, request.location);
        QCOMPARE(mine.sub_filter, QStringLiteral("ETSI.CAdES.detached"));
        QCOMPARE(mine.digest_algorithm, QStringLiteral("SHA256"));
        QVERIFY(mine.whole_file);
        QVERIFY(qAbs(mine.signing_time.secsTo(QDateTime::currentDateTimeUtc())) < 120);
        // Two independent readers have to find the text. The name and the reason have letters
        // outside WinAnsiEncoding, such as ş and ğ, so this fails if the appearance's font does
        // not map its glyphs back to characters.
        for (const QString& text : {text_of(out), mupdf_text(reread)}) {
            if (visible)
                QVERIFY2(text.contains(QStringLiteral("Şükrü Çağlayan Işık")) && text.contains(QStringLiteral("İzmir"))
                             && text.contains(QStringLiteral("Sözleşmeyi onaylıyorum")),
                         qPrintable(text));
            else
                QVERIFY(!text.contains(QStringLiteral("Şükrü")));
        }
        // The field that was signed is no longer offered as empty, and a signature placed by
        // rectangle leaves no unused field behind.
        QVERIFY(operations::empty_signature_fields(reread).empty());
        // the lines read upright as the page is shown
        if (visible) {
            fz_page* page = reread.page_ref(0);
            const fz_matrix to_view = mupdf::rotation_matrix(page);
            int lines = 0;
            for (const mupdf::QuadLine& line : mupdf::text_lines(page)) {
                // The upper edge of the first character is taken into the page as shown. There it
                // must run to the right and be level within 0.01; on the turned page this holds
                // only because the appearance was turned against the page's rotation.
                const fz_quad q = mupdf::transform(line.chars.front().quad, to_view);
                QVERIFY(q.ur.x - q.ul.x > 0 && std::abs(q.ur.y - q.ul.y) < 0.01);
                ++lines;
            }
            // Guards the loop above, which would pass without checking anything if the page had no
            // text. Name, reason and location make up at least three lines.
            QVERIFY(lines >= 3);
        }
        // the image on the left of the box: red, then blue
        if (source == QLatin1String("plain") && visible) {
            const QImage shown = mupdf::render_page(reread.page_ref(0), 1);
            // The box of 220 by 70 at (20, 20) is measured from the bottom, the picture from the
            // top. At one pixel to a point and a height of 842 the box covers rows 752 to 822. The
            // area looked at keeps 4 pixels away from its edges: it starts at 20 + 4 = 24 and 842
            // - 86 = 756 and is 70 - 8 = 62 high.
            const QRect left(24, 842 - 86, 80, 62);
            int red = 0, blue = 0;
            for (int y = left.top(); y <= left.bottom(); ++y)
                for (int x = left.left(); x <= left.right(); ++x) {
                    const QColor c = shown.pixelColor(x, y);
                    // Adds 1 for each pixel that is clearly red, and the next line does so for
                    // blue. The limits of 200 and 60 leave out the blended pixels where the
                    // colours meet.
                    red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
                    blue += c.blue() > 200 && c.red() < 60 && c.green() < 60;
                }
            // Both colours must be there with an image, and without one they must not both be; the
            // same comparison serves the two rows.
            QCOMPARE(red > 100 && blue > 100, image);
        }
    }

    void tampering_shows()
    {
        QTemporaryDir dir;
        const QString in = fixtures::write_file(dir.filePath(QStringLiteral("girdi.pdf")), unsigned_pdf(false));
        const QString out = dir.filePath(QStringLiteral("imzali.pdf"));
        const auto id = identity();
        QVERIFY(id);
        {
            PdfDocument model(in);
            operations::SignRequest request;
            request.rect = QRectF(20, 20, 200, 60);
            operations::sign_document(model, *id, request, out);
        }
        QByteArray bytes = read(out);
        // Points at the D of "%PDF", which becomes an E. The size stays the same, and the damaged
        // file still has to open and report its one signature.
        const qsizetype at = bytes.indexOf("%PDF") + 2; // inside the first signed range
        bytes[at] = bytes[at] == 'D' ? 'E' : 'D';
        const QString tampered = fixtures::write_file(dir.filePath(QStringLiteral("bozuk.pdf")), bytes);
        QVERIFY(!fixtures::pdfsig(tampered, store_).contains(QStringLiteral("Signature is Valid")));
        const auto reports = operations::verify_signatures(PdfDocument(tampered), trusting());
        QCOMPARE(reports.size(), size_t(1));
        // Asks only that the signature no longer counts as intact and leaves open which status
        // says so.
        QVERIFY(!operations::signature_intact(reports[0].status));
    }

    // The first three rows fail by the certificate and the others by the place. The place is valid
    // in the certificate rows and the certificate is good in the others, so each message can have
    // only one cause.
    void refuses_to_sign_data()
    {
        QTest::addColumn<fixtures::TestIdentity>("kind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("page");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QString>("said");
        const QRectF in_page(20, 20, 100, 40);
        QTest::newRow("expired") << fixtures::TestIdentity::EXPIRED << QString() << 0 << in_page << "süresi dolmuş";
        QTest::newRow("not yet valid") << fixtures::TestIdentity::NOT_YET_VALID << QString() << 0 << in_page
                                       << "henüz geçerli değil";
        QTest::newRow("no signing usage") << fixtures::TestIdentity::NO_SIGNING_USAGE << QString() << 0 << in_page
                                          << "imza için kullanılamaz";
        QTest::newRow("no such field") << fixtures::TestIdentity::GOOD << QStringLiteral("yok") << 0 << in_page
                                       << "boş bir imza alanı yok";
        // The fixture's field has /Ff 1, the read-only flag of the PDF standard. It exists and is
        // empty, so it has to be refused for another reason than the unknown name in the row
        // before.
        QTest::newRow("read-only field") << fixtures::TestIdentity::GOOD << QStringLiteral("kilitli") << 0 << in_page
                                         << "salt okunur";
        QTest::newRow("no such page") << fixtures::TestIdentity::GOOD << QString() << 5 << in_page << "sayfa yok";
        // The box starts inside the page and runs from x = 200 to x = 500, past the right edge.
        // Overlapping the page is not enough; the whole box has to lie on it.
        QTest::newRow("outside the page") << fixtures::TestIdentity::GOOD << QString() << 0 << QRectF(200, 20, 300, 40)
                                          << "dışına taşıyor";
    }

    void refuses_to_sign()
    {
        QFETCH(fixtures::TestIdentity, kind);
        QFETCH(QString, field);
        QFETCH(int, page);
        QFETCH(QRectF, rect);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString in = fixtures::write_file(
            dir.filePath(QStringLiteral("girdi.pdf")),
            fixtures::make_form_pdf({"<< /Type /Annot /Subtype /Widget /FT /Sig /T (kilitli) /Ff 1 /Rect [10 10 90 40] "
                                     "/P 3 0 R >>"}));
        const QString out = dir.filePath(QStringLiteral("imzali.pdf"));
        const auto id = identity(kind);
        QVERIFY(id);
        PdfDocument model(in);
        operations::SignRequest request;
        if (!field.isEmpty())
            request.field = field;
        request.page = page;
        request.rect = rect;
        try {
            operations::sign_document(model, *id, request, out);
            QFAIL("signed");
        } catch (const UserError& e) {
            QVERIFY2(e.message().contains(said), qPrintable(e.message()));
        }
        // A refusal leaves no output behind, not even an empty file, and the model goes on
        // belonging to the file it was opened from.
        QVERIFY(!QFile::exists(out));
        QCOMPARE(model.path().value_or(QString()), QFileInfo(in).absoluteFilePath());
    }

    void failing_signer_writes_nothing()
    {
        // the time-stamping server is not there: the signature fails in the middle of the write
        QTemporaryDir dir;
        const QString in = fixtures::write_file(dir.filePath(QStringLiteral("girdi.pdf")), fixtures::make_pdf(1));
        const QString out = dir.filePath(QStringLiteral("imzali.pdf"));
        const auto id = identity();
        QVERIFY(id);
        PdfDocument model(in);
        operations::SignRequest request;
        // Nothing is expected to listen on this local port, so the connection fails without any
        // network being needed.
        request.cms.tsa_url = QStringLiteral("http://127.0.0.1:9/tsa");
        QVERIFY_THROWS_EXCEPTION(UserError, operations::sign_document(model, *id, request, out));
        QVERIFY(!QFile::exists(out));
        // The same model is used again after the failure. An address that is not a web one has to
        // end in a UserError as well, and not in some other exception.
        request.cms.tsa_url = QStringLiteral("ftp://127.0.0.1/tsa");
        QVERIFY_THROWS_EXCEPTION(UserError, operations::sign_document(model, *id, request, out));
    }

    void unsaved_work_is_signed_too_data()
    {
        QTest::addColumn<bool>("new_document"); // never saved: written whole, then signed
        QTest::addColumn<bool>("large"); // read from disk as used, not whole
        QTest::addColumn<bool>("onto_itself"); // the signed file replaces the one read
        QTest::newRow("edited file") << false << false << false;
        QTest::newRow("edited file, read as used") << false << true << false;
        QTest::newRow("edited file signed onto itself") << false << true << true;
        QTest::newRow("new document") << true << false << false;
    }

    // Work that was never saved has to be part of what is signed. For a file that was read, the
    // note and the signature are added behind its original bytes; a new document has no such
    // bytes, so the prefix is not checked for it.
    void unsaved_work_is_signed_too()
    {
        QFETCH(bool, new_document);
        QFETCH(bool, large);
        QFETCH(bool, onto_itself);
        QTemporaryDir dir;
        const QByteArray original = fixtures::make_pdf(1);
        const QString in = fixtures::write_file(dir.filePath(QStringLiteral("girdi.pdf")), original);
        // When signed onto itself the output replaces the very file that the model, with a limit
        // of 0, still reads from as it needs it. The bytes in original were kept apart for the
        // comparison at the end.
        const QString out = onto_itself ? in : dir.filePath(QStringLiteral("imzali.pdf"));
        const auto id = identity();
        QVERIFY(id);
        // Set before the model is opened and put back after it is gone, since the limit applies to
        // the class and would reach the next tests.
        PdfDocument::set_read_whole_limit(large ? 0 : READ_WHOLE_LIMIT);
        {
            std::unique_ptr<PdfDocument> model =
                new_document ? std::make_unique<PdfDocument>() : std::make_unique<PdfDocument>(in);
            add_note(*model, QStringLiteral("İmzadan önce eklenen not"));
            operations::SignRequest request;
            request.rect = QRectF(20, 20, 200, 60);
            operations::sign_document(*model, *id, request, out);
            QVERIFY(!model->modified());
            // Asked of the model's own document: after signing, it has to hold the signed state
            // and not the one from before.
            QCOMPARE(mupdf::count_signatures(model->doc()), 1);
        }
        PdfDocument::set_read_whole_limit(READ_WHOLE_LIMIT);
        check_signed(out, 1);
        if (!new_document)
            QVERIFY(read(out).startsWith(original));
        QVERIFY(QString::fromUtf8(read(out)).contains(QStringLiteral("Annot")));
    }

    // Chains the steps a document goes through between two signers: signed in a new box,
    // annotated, saved, then signed in the field that was left empty. Each step has to append, or
    // the first signature would be lost by the second.
    void edits_after_signing_keep_it()
    {
        QTemporaryDir dir;
        const QString in = fixtures::write_file(dir.filePath(QStringLiteral("girdi.pdf")), unsigned_pdf(true));
        const QString out = dir.filePath(QStringLiteral("imzali.pdf"));
        const auto id = identity();
        QVERIFY(id);
        PdfDocument model(in);
        operations::SignRequest request;
        request.rect = QRectF(20, 100, 200, 60);
        operations::sign_document(model, *id, request, out);
        add_note(model, QStringLiteral("Sonradan"));
        // Writes to the signed output and not to the input, because signing moved the model to
        // that file.
        model.save();
        QVERIFY(fixtures::pdfsig(out, store_).contains(QStringLiteral("Not total document signed")));
        check_signed(out, 1);
        // the empty field left is signed by a second signer
        operations::SignRequest second;
        second.field = QStringLiteral("onay");
        const QString twice = dir.filePath(QStringLiteral("iki-imza.pdf"));
        operations::sign_document(model, *identity(fixtures::TestIdentity::TURKISH), second, twice);
        // Both signatures are valid, although the first now has a note and a whole further
        // signature behind it.
        check_signed(twice, 2);
        // a document that has to be rewritten whole is not signed over its signatures unasked
        model.require_rewrite();
        const QString broken = dir.filePath(QStringLiteral("bozuk.pdf"));
        // Consent to break signatures was not given here, so signing stops as save() would, and
        // the refused output must not exist afterwards.
        QVERIFY_THROWS_EXCEPTION(SignaturesWouldBreak, operations::sign_document(model, *id, operations::SignRequest{}, broken));
        QVERIFY(!QFile::exists(broken));
    }
};

// The test class is defined in this .cpp, so the code moc generates for it is included below,
// where the class is complete.
KORVANA_TEST_MAIN(TestSigning)
#include "test_signing.moc"
