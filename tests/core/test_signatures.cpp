// Saving a digitally signed document appends a revision and leaves the signed bytes alone.

#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/annotation_create.h"
#include "mupdf/annotations.h"
#include "mupdf/objects.h"
#include "mupdf/pages.h"
#include "mupdf/signatures.h"
#include "operations/page_ops.h"
#include "operations/signature_verify.h"
#include "operations/spans.h"
#include "operations/text_insert.h"
#include "signed_fixtures.h"
#include "test_main.h"

#include <cstring>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same to the caller. A check that the result starts with signed_ fails for both, because
// initTestCase() makes sure that signed_ is not empty.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the note inside edit(), so that it can be undone and counts as unsaved work for the save
// that follows. The change is declared for the first page alone, index 0. A failed QVERIFY in a
// helper like this marks the test as failed and returns from the helper only; the calling test
// goes on.
void add_note(PdfDocument& model)
{
    QVERIFY(model.edit(QStringLiteral("Not"), DocumentChange::on_pages({0}), [&] {
        mupdf::AnnotStyle style;
        // encrypted_signed_file_keeps_its_key() searches the appended bytes for exactly this text,
        // so the two have to change together.
        style.contents = QStringLiteral("imzadan sonra");
        mupdf::add_note(model.page_ref(0), QPointF(50, 50), style);
    }));
}

// Sets the value of the form field "ad" through its widgets on the first page. The widget is
// addressed by its xref number, which comes from the same page listing. If no widget has that name
// the edit changes nothing, which the "form field" row notices when it reads the value back.
void fill_name(PdfDocument& model)
{
    QVERIFY(model.edit(QStringLiteral("Alan"), DocumentChange::on_pages({0}), [&] {
        fz_page* page = model.page_ref(0);
        for (const mupdf::WidgetInfo& w : mupdf::page_widgets(page))
            if (w.name == QLatin1String("ad"))
                mupdf::set_widget_value(page, w.xref, QStringLiteral("Ayşe Yılmaz"));
    }));
}

// The ı in the inserted text is not in WinAnsiEncoding, so finding the words again with pdftotext
// also shows that the font was written with an encoding that covers it.
void insert_text(PdfDocument& model)
{
    QVERIFY(model.edit(QStringLiteral("Metin"), DocumentChange::on_pages({0}), [&] {
        operations::insert_text_lines(model.page_ref(0), QPointF(30, 100), QStringLiteral("Eklenen satır"),
                                      QStringLiteral("Helvetica"), 12, Rgb{0, 0, 0});
    }));
}

void edit_text(PdfDocument& model)
{
    QVERIFY(model.edit(QStringLiteral("Metni düzenle"), DocumentChange::on_pages({0}), [&] {
        fz_page* page = model.page_ref(0);
        // The span is looked up by the point (40, 196), so this depends on where the signed
        // fixture puts its text. When nothing is hit there, QVERIFY leaves the lambda before the
        // empty result is dereferenced below.
        const auto found = operations::find_span(page, QPointF(40, 200 - 4));
        QVERIFY(found);
        const auto& [span, line] = *found;
        operations::replace_span(page, span, line, QStringLiteral("Değişen metin"), QStringLiteral("Arial"), span.size,
                                 Rgb{0, 0, 0});
    }));
}

// Declared as a change of structure and not of one page, and applied to the document itself. The
// quarter turn is added through the page operations, and the tests expect a rotation of exactly 90
// afterwards.
void rotate(PdfDocument& model)
{
    QVERIFY(model.edit(QStringLiteral("Döndür"), DocumentChange::structure(),
                       [&] { operations::rotate_pages(model.doc(), {0}, 90); }));
}

// What the reopened file must show of the edit.
using Shown = std::function<bool(pdf_document*, const QString& path)>;

// True for any annotation on the first page, not for a note in particular. The signed form has
// widgets of its own there, and the undo test relies on them not counting: it expects false once
// the note is undone. The path is ignored; it is in the signature to match Shown.
bool has_note(pdf_document* doc, const QString& = {})
{
    mupdf::Page page = mupdf::load_page(doc, 0);
    return !mupdf::page_annots(page.get()).empty();
}

} // namespace

// QTest columns and QFETCH carry values as QVariant, so these types must be known to the meta-type
// system. Each std::function signature is a type of its own and needs its own line. The
// declarations specialise a Qt template and therefore stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::function<void(PdfDocument&)>)
Q_DECLARE_METATYPE(std::function<void(QByteArray&)>)
Q_DECLARE_METATYPE(operations::SignatureStatus)
Q_DECLARE_METATYPE(operations::LaterChanges)
Q_DECLARE_METATYPE(Shown)

class TestSignatures : public QObject {
    Q_OBJECT

    QTemporaryDir keys_;
    // The signed original that the tests compare against. Each test writes it to a directory of
    // its own or works on a copy, so that no test sees what another did to it.
    QByteArray signed_;
    QString store_; // pdfsig's trust store, holding the test CA

private slots:
    // Runs once before the tests; if a check fails here, Qt does not run them. The fixture is
    // first put before pdfsig, so that a later failure points at our saving or verification and
    // not at a file that was never soundly signed.
    void initTestCase()
    {
        signed_ = fixtures::make_signed_form_pdf(keys_.path());
        QVERIFY(!signed_.isEmpty());
        const QString file = fixtures::write_file(keys_.filePath(QStringLiteral("signed.pdf")), signed_);
        QVERIFY(fixtures::pdfsig(file).contains(QStringLiteral("Total document signed")));
        QVERIFY(fixtures::signatures_intact(file));
        store_ = fixtures::trust_store(keys_.path());
        QVERIFY(!store_.isEmpty());
    }

    // Counts signed fields: a field needs both the signature type and a value, and each of them
    // may come from a parent.
    void counts_signatures()
    {
        QCOMPARE(mupdf::count_signatures(mupdf::open_pdf(signed_).get()), 1);
        // an empty signature field and other fields are no signature
        const QByteArray unsigned_form = fixtures::make_form_pdf(
            {"<< /Type /Annot /Subtype /Widget /FT /Sig /T (bos) /Rect [0 0 10 10] /P 3 0 R >>",
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) /Rect [20 200 200 230] /P 3 0 R /V (x) >>"});
        // The first field has the type /Sig but no /V, the second has a /V but the type /Tx.
        // Neither is enough alone, so the count is 0.
        QCOMPARE(mupdf::count_signatures(mupdf::open_pdf(unsigned_form).get()), 0);
        QCOMPARE(mupdf::count_signatures(mupdf::open_pdf(fixtures::make_pdf(1)).get()), 0);
        // the value and type inherited from a parent field, a widget kid below it
        const QByteArray inherited = fixtures::make_form_pdf(
            {"<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 0 0] /P 3 0 R >>"},
            {"<< /FT /Sig /T (ust) /Kids [4 0 R] /V 6 0 R >>", fixtures::signature_placeholder()});
        // The fixture numbers its objects from 4: the widget is 4, its parent field 5 and the
        // signature value 6. The widget has neither /FT nor /V, so looking at it alone would give
        // 0, and counting parent and kid separately would give 2.
        QCOMPARE(mupdf::count_signatures(mupdf::open_pdf(inherited).get()), 1);
    }

    // Follows one signature through three states of trust and then through an appended revision.
    // The status says whether the signed bytes and the certificate hold, while whole_file and
    // later describe what was added behind them, so a note changes the last two and leaves the
    // status at VALID.
    void verifies_signature()
    {
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("imzali.pdf")), signed_);
        operations::VerifyOptions trusting;
        trusting.trusted_certificates << fixtures::test_ca(keys_.path());
        {
            PdfDocument model(path);
            // Without trusted certificates the signature can be intact but its signer stays
            // unknown, hence VALID_UNTRUSTED here and VALID with the test CA added further down.
            const auto untrusted = operations::verify_signatures(model);
            QCOMPARE(untrusted.size(), size_t(1));
            const operations::SignatureReport& r = untrusted[0];
            QCOMPARE(r.status, operations::SignatureStatus::VALID_UNTRUSTED);
            QCOMPARE(r.field, QStringLiteral("imza"));
            QCOMPARE(r.signer, QStringLiteral("Deneme Imzaci"));
            QCOMPARE(r.organisation, QStringLiteral("Korvana Test"));
            QCOMPARE(r.reason, QStringLiteral("Onay"));
            QCOMPARE(r.sub_filter, QStringLiteral("adbe.pkcs7.detached"));
            QCOMPARE(r.digest_algorithm, QStringLiteral("SHA256"));
            QCOMPARE(r.time_source, operations::TimeSource::SIGNED_ATTRIBUTE);
            // The fixture was signed in initTestCase(), moments before this runs. Ten minutes
            // leave room for a slow machine and still catch a time read in the wrong zone.
            QVERIFY(qAbs(r.signing_time.secsTo(QDateTime::currentDateTimeUtc())) < 600);
            QVERIFY(r.whole_file);
            QCOMPARE(r.ranges.size(), size_t(2));
            QCOMPARE(r.ranges[0].first, 0);
            // Each range is a start and a length. The first starts at byte 0 and the second ends
            // at the last byte of the file, so only the gap between them, where the signature
            // itself sits, is left out.
            QCOMPARE(r.ranges[1].first + r.ranges[1].second, qint64(signed_.size()));
        QCOMPARE(r.later, operations::LaterChanges::NONE);

            QCOMPARE(operations::verify_signatures(model, trusting)[0].status, operations::SignatureStatus::VALID);
            // checked long after the certificate ran out, signed while it held
            operations::VerifyOptions later = trusting;
            later.at = QDateTime::currentDateTimeUtc().addYears(20);
            // The signed time lies within the certificate's validity, yet the status follows the
            // moment of checking, options.at.
            QCOMPARE(operations::verify_signatures(model, later)[0].status, operations::SignatureStatus::EXPIRED);

            add_note(model);
            model.save();
        }
        // the revision appended since: the signature still holds for the bytes it signed, also
        // read from the file as used rather than whole
        PdfDocument::set_read_whole_limit(0);
        // The limit is set on the class and not on one document, so it has to be set before the
        // file is opened and put back afterwards, or the tests that follow would run with 0 too.
        PdfDocument appended(path);
        const auto after = operations::verify_signatures(appended, trusting);
        PdfDocument::set_read_whole_limit(READ_WHOLE_LIMIT);
        QCOMPARE(after.size(), size_t(1));
        QCOMPARE(after[0].status, operations::SignatureStatus::VALID);
        QVERIFY(!after[0].whole_file);
        QCOMPARE(after[0].later, operations::LaterChanges::ANNOTATIONS_OR_FORMS);
        // The range still ends where the signed revision ended. The file is longer now, and that
        // difference is what makes whole_file false.
        QCOMPARE(after[0].ranges[1].first + after[0].ranges[1].second, qint64(signed_.size()));
        // a file without signatures has nothing to report
        PdfDocument plain(QString(), fixtures::make_pdf(1));
        QVERIFY(operations::verify_signatures(plain).empty());
    }

    // The casts name the column's exact type. A bare function name would arrive as a function
    // pointer, which QTest does not accept for a std::function column.
    void later_changes_data()
    {
        QTest::addColumn<std::function<void(PdfDocument&)>>("edit");
        QTest::addColumn<operations::LaterChanges>("later");
        QTest::newRow("form value") << std::function<void(PdfDocument&)>(fill_name)
                                    << operations::LaterChanges::ANNOTATIONS_OR_FORMS;
        QTest::newRow("text added") << std::function<void(PdfDocument&)>(insert_text)
                                    << operations::LaterChanges::PAGE_CONTENT;
        QTest::newRow("page turned") << std::function<void(PdfDocument&)>(rotate)
                                     << operations::LaterChanges::PAGE_CONTENT;
    }

    void later_changes()
    {
        // the signature holds for its revision either way; what came after is told apart
        QFETCH(std::function<void(PdfDocument&)>, edit);
        QFETCH(operations::LaterChanges, later);
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("imzali.pdf")), signed_);
        {
            PdfDocument model(path);
            edit(model);
            model.save();
        }
        // The file is opened afresh from disk, after the editing model is gone, so the result
        // rests on the saved bytes and not on anything the model still held.
        const auto reports = operations::verify_signatures(PdfDocument(path));
        QCOMPARE(reports.size(), size_t(1));
        QCOMPARE(reports[0].status, operations::SignatureStatus::VALID_UNTRUSTED);
        QCOMPARE(reports[0].later, later);
    }

    // Signing again appends a revision, so the first signature ends before the end of the file and
    // the second covers all of it. The reports come in the order of signing, which other tests use
    // when they take the last one as the newest.
    void signatures_in_signing_order()
    {
        const QByteArray twice = fixtures::sign_form_again(signed_, keys_.path());
        QVERIFY(!twice.isEmpty());
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("iki.pdf")), twice);
        QVERIFY(fixtures::signatures_intact(path, 2));
        operations::VerifyOptions trusting;
        trusting.trusted_certificates << fixtures::test_ca(keys_.path());
        const auto reports = operations::verify_signatures(PdfDocument(path), trusting);
        QCOMPARE(reports.size(), size_t(2));
        QCOMPARE(reports[0].field, QStringLiteral("imza"));
        QVERIFY(!reports[0].whole_file);
        // The second signature adds a form field and its value, so to the first one it is a later
        // form change and not a change of page content.
        QCOMPARE(reports[0].later, operations::LaterChanges::ANNOTATIONS_OR_FORMS);
        QCOMPARE(reports[1].field, QStringLiteral("ikinci"));
        QVERIFY(reports[1].whole_file);
        QCOMPARE(reports[0].status, operations::SignatureStatus::VALID);
        QCOMPARE(reports[1].status, operations::SignatureStatus::VALID);
    }

    void signature_kinds_data()
    {
        QTest::addColumn<QByteArray>("sub_filter");
        QTest::addColumn<bool>("attributes");
        QTest::newRow("CAdES") << QByteArray("ETSI.CAdES.detached") << true;
        QTest::newRow("SHA-1 digest signed") << QByteArray("adbe.pkcs7.sha1") << true;
        QTest::newRow("no signed attributes") << QByteArray("adbe.pkcs7.detached") << false;
    }

    // Runs the same three questions over each way of building the signature: is it valid as made,
    // is its time known, and is a changed byte noticed. Without signed attributes the signature is
    // made over the document's digest directly, so the changed byte shows up on another path than
    // a differing messageDigest attribute, and must still end as MODIFIED.
    void signature_kinds()
    {
        QFETCH(QByteArray, sub_filter);
        QFETCH(bool, attributes);
        const QByteArray pdf = fixtures::make_signed_form_pdf(keys_.path(), sub_filter, attributes);
        QVERIFY(!pdf.isEmpty());
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("imzali.pdf")), pdf);
        QVERIFY(fixtures::signatures_intact(path));
        operations::VerifyOptions trusting;
        trusting.trusted_certificates << fixtures::test_ca(keys_.path());
        const auto reports = operations::verify_signatures(PdfDocument(path), trusting);
        QCOMPARE(reports.size(), size_t(1));
        QCOMPARE(reports[0].sub_filter, QString::fromLatin1(sub_filter));
        QCOMPARE(reports[0].status, operations::SignatureStatus::VALID);
        if (!attributes) {
            // only the dictionary's /M tells the time, and the expiry is judged at it
            QCOMPARE(reports[0].time_source, operations::TimeSource::DICTIONARY);
            QVERIFY(qAbs(reports[0].signing_time.secsTo(QDateTime::currentDateTimeUtc())) < 600);
            operations::VerifyOptions later = trusting;
            later.at = QDateTime::currentDateTimeUtc().addYears(20);
            QCOMPARE(operations::verify_signatures(PdfDocument(path), later)[0].status,
                     operations::SignatureStatus::EXPIRED);
        }
        QByteArray changed = pdf;
        // Index 13 is the last letter of the fourteen characters "Sozlesme metni", so the text
        // becomes "Sozlesme metnu". One byte is exchanged for another, which keeps the offsets in
        // the file and the byte range right.
        changed[changed.indexOf("Sozlesme metni") + 13] = 'u';
        const QString tampered = fixtures::write_file(dir.filePath(QStringLiteral("degisik.pdf")), changed);
        QCOMPARE(operations::verify_signatures(PdfDocument(tampered), trusting)[0].status,
                 operations::SignatureStatus::MODIFIED);
        QVERIFY(!fixtures::pdfsig(tampered).contains(QStringLiteral("Signature is Valid")));
    }

    void damaged_signature_data()
    {
        QTest::addColumn<std::function<void(QByteArray&)>>("damage");
        QTest::addColumn<operations::SignatureStatus>("status");
        // Gives the position of the first digit after "/ByteRange [", which is 12 characters long.
        // The fixture writes four numbers of ten digits with a space between them, so they start
        // at 0, 11, 22 and 33 from here: first start, first length, second start, second length.
        auto numbers_at = [](const QByteArray& pdf) { return pdf.indexOf("/ByteRange [") + 12; };
        // Searches from /ByteRange on, so that the /Contents of some earlier object is not taken
        // for the signature's. The 11 steps over "/Contents <" to the first hex digit.
        auto hex_at = [](const QByteArray& pdf) { return pdf.indexOf("/Contents <", pdf.indexOf("/ByteRange")) + 11; };
        QTest::newRow("a signed byte changed") << std::function<void(QByteArray&)>([](QByteArray& pdf) {
            pdf[pdf.indexOf("Sozlesme metni") + 13] = 'u';
        }) << operations::SignatureStatus::MODIFIED;
        // The helpers are captured by value because the rows run after this function has returned.
        // This one overwrites the fourth number, the length of the second range, with one far
        // beyond the size of the file.
        QTest::newRow("range past the end") << std::function<void(QByteArray&)>([=](QByteArray& pdf) {
            pdf.replace(numbers_at(pdf) + 33, 10, "9999999999");
        }) << operations::SignatureStatus::BROKEN;
        QTest::newRow("ranges overlapping") << std::function<void(QByteArray&)>([=](QByteArray& pdf) {
            // The third number is the start of the second range. Set to 10 it falls inside the
            // first range, which begins at 0.
            pdf.replace(numbers_at(pdf) + 22, 10, "0000000010");
        }) << operations::SignatureStatus::BROKEN;
        QTest::newRow("contents larger than its hole") << std::function<void(QByteArray&)>([=](QByteArray& pdf) {
            const qint64 first = pdf.mid(numbers_at(pdf) + 11, 10).toLongLong();
            // The first range grows by 5000 bytes into the gap that holds the signature. Padding
            // with zeros to ten digits keeps the number as wide as it was, so nothing behind it
            // moves.
            pdf.replace(numbers_at(pdf) + 11, 10, QByteArray::number(first + 5000).rightJustified(10, '0'));
        }) << operations::SignatureStatus::BROKEN;
        QTest::newRow("contents cut short") << std::function<void(QByteArray&)>([=](QByteArray& pdf) {
            // Keeps the first 600 hex digits, which are 300 bytes of the signature, and fills the
            // rest up to the closing bracket with zeros. The string keeps its length, but the
            // structure inside it ends early.
            const qsizetype at = hex_at(pdf) + 600;
            pdf.replace(at, pdf.indexOf('>', at) - at, QByteArray(pdf.indexOf('>', at) - at, '0'));
        }) << operations::SignatureStatus::BROKEN;
        QTest::newRow("contents no signature") << std::function<void(QByteArray&)>([=](QByteArray& pdf) {
            const qsizetype at = hex_at(pdf);
            pdf.replace(at, 8, "30800000");
        }) << operations::SignatureStatus::BROKEN;
    }

    // Damage that leaves the signature readable but the content different gives MODIFIED; damage
    // to the ranges or to the signature itself gives BROKEN.
    void damaged_signature()
    {
        QFETCH(std::function<void(QByteArray&)>, damage);
        QFETCH(operations::SignatureStatus, status);
        QByteArray pdf = signed_;
        damage(pdf);
        // The damage must be done in place. A shift of even one byte would upset the offsets of
        // the whole file, and the test would no longer show the one fault its row is named after.
        QCOMPARE(pdf.size(), signed_.size());
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("bozuk.pdf")), pdf);
        PdfDocument model(path);
        const auto reports = operations::verify_signatures(model);
        QCOMPARE(reports.size(), size_t(1));
        QCOMPARE(reports[0].status, status);
        // Every status but MODIFIED has to come with an explanation here; for MODIFIED the status
        // may speak for itself.
        QVERIFY(!reports[0].detail.isEmpty() || status == operations::SignatureStatus::MODIFIED);
        // poppler does not take it for valid either
        QVERIFY(!fixtures::pdfsig(path).contains(QStringLiteral("Signature is Valid")));
    }

    void edits_are_appended_data()
    {
        QTest::addColumn<std::function<void(PdfDocument&)>>("edit");
        QTest::addColumn<Shown>("shown");
        QTest::addColumn<bool>("large"); // read from disk as used, not whole
        const Shown note = [](pdf_document* doc, const QString&) { return has_note(doc); };
        // Walks the top-level form fields to the one named "ad" and compares its value. If the
        // form is gone or has no such field, the answer is false and not an error.
        const Shown filled = [](pdf_document* doc, const QString&) {
            const mupdf::PathStart trailer = mupdf::from_trailer();
            for (int i = 0; i < mupdf::value_length(doc, trailer, "Root/AcroForm/Fields"); ++i) {
                const QByteArray field = "Root/AcroForm/Fields/" + QByteArray::number(i);
                if (mupdf::value_string(doc, trailer, field + "/T") == QStringLiteral("ad"))
                    return mupdf::value_string(doc, trailer, field + "/V") == QStringLiteral("Ayşe Yılmaz");
            }
            return false;
        };
        const Shown turned = [](pdf_document* doc, const QString&) {
            return mupdf::page_rotation(mupdf::load_page(doc, 0).get()) == 90;
        };
        const Shown text = [](pdf_document*, const QString& path) {
            return QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}))
                .contains(QStringLiteral("Eklenen satır"));
        };
        const Shown edited = [](pdf_document*, const QString& path) {
            const QString said =
                QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}));
            // Both halves count: the new words must be there and the old ones gone from the page
            // as it is now, although the old bytes are still in the signed revision.
            return said.contains(QStringLiteral("Değişen metin")) && !said.contains(QStringLiteral("Sozlesme"));
        };
        QTest::newRow("annotation") << std::function<void(PdfDocument&)>(add_note) << note << false;
        QTest::newRow("annotation, large file") << std::function<void(PdfDocument&)>(add_note) << note << true;
        QTest::newRow("form field") << std::function<void(PdfDocument&)>(fill_name) << filled << false;
        QTest::newRow("text") << std::function<void(PdfDocument&)>(insert_text) << text << false;
        QTest::newRow("text edited") << std::function<void(PdfDocument&)>(edit_text) << edited << false;
        QTest::newRow("rotation") << std::function<void(PdfDocument&)>(rotate) << turned << true;
    }

    // Three saves in a row, each of which must begin with the exact bytes the one before left:
    // signed_, then first, then second. Afterwards the file is judged from outside, by pdfsig,
    // qpdf and a fresh parse, so that an appended revision other readers cannot follow does not
    // pass.
    void edits_are_appended()
    {
        QFETCH(std::function<void(PdfDocument&)>, edit);
        QFETCH(Shown, shown);
        QFETCH(bool, large);
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("imzali.pdf")), signed_);
        PdfDocument::set_read_whole_limit(large ? 0 : READ_WHOLE_LIMIT);
        {
            PdfDocument model(path);
            QVERIFY(model.holds_signatures());
            QVERIFY(model.saves_incrementally());
            edit(model);
            model.save();
            QVERIFY(!model.modified());
            // a second save after another edit appends once more, after the first revision
            const QByteArray first = read(path);
            QVERIFY(first.startsWith(signed_));
            add_note(model);
            model.save();
            QVERIFY(read(path).startsWith(first));
            // saved again with nothing changed: the file stays as it is, or gains an empty revision
            const QByteArray second = read(path);
            model.save();
            QVERIFY(read(path).startsWith(second));
        }
        PdfDocument::set_read_whole_limit(READ_WHOLE_LIMIT);
        const QByteArray written = read(path);
        // Together with the prefix check below this tells an appended revision from a file that
        // was not written to at all.
        QVERIFY(written.size() > signed_.size());
        QVERIFY(written.startsWith(signed_));
        QVERIFY(fixtures::signatures_intact(path, 1, store_));
        QVERIFY(fixtures::pdfsig(path).contains(QStringLiteral("Not total document signed")));
        QVERIFY(fixtures::qpdf_check(written));
        mupdf::Document reopened = mupdf::open_pdf(written);
        QVERIFY(shown(reopened.get(), path));
        QCOMPARE(mupdf::count_signatures(reopened.get()), 1);
    }

    // The note is the later of the two edits, so undo() removes it and the rotation stays. The
    // copy must then show the turned page and no annotation, still on top of the untouched signed
    // bytes.
    void undo_before_saving_appends_only_what_is_left()
    {
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("imzali.pdf")), signed_);
        PdfDocument model(path);
        rotate(model);
        add_note(model);
        model.undo();
        model.save(dir.filePath(QStringLiteral("kopya.pdf")));
        const QByteArray written = read(dir.filePath(QStringLiteral("kopya.pdf")));
        QVERIFY(written.startsWith(signed_));
        QVERIFY(fixtures::signatures_intact(dir.filePath(QStringLiteral("kopya.pdf")), 1, store_));
        mupdf::Document reopened = mupdf::open_pdf(written);
        QVERIFY(!has_note(reopened.get()));
        QCOMPARE(mupdf::page_rotation(mupdf::load_page(reopened.get(), 0).get()), 90);
        QCOMPARE(read(path), signed_); // saved elsewhere: the file itself is untouched
    }

    void recovery_copy_appends_too_data()
    {
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<bool>("large");
        QTest::newRow("edited") << false << false;
        QTest::newRow("edited, large file") << false << true;
        QTest::newRow("rebuilt whole") << true << false;
    }

    void recovery_copy_appends_too()
    {
        // The copy of unsaved work is the signed file with the edits appended; reopened as the
        // same file's unsaved work, it saves by appending once more. A copy of a rebuilt
        // document was written anew: its save waits for consent.
        QFETCH(bool, rebuilt);
        QFETCH(bool, large);
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("imzali.pdf")), signed_);
        PdfDocument::set_read_whole_limit(large ? 0 : READ_WHOLE_LIMIT);
        QByteArray copy;
        std::optional<atomic_write::FileIdentity> on_disk;
        {
            PdfDocument model(path);
            add_note(model);
            if (rebuilt)
                model.replace_document(mupdf::open_pdf(model.snapshot()), QStringLiteral("Yeniden"));
            // The copy is written from a detached state by a function that does not need the
            // model. The file's identity on disk is kept beside it, for resume_unsaved() to tie
            // the copy to the file again.
            copy = PdfDocument::write_detached(model.detached_state());
            on_disk = model.disk_identity();
        }
        PdfDocument::set_read_whole_limit(READ_WHOLE_LIMIT);
        QCOMPARE(copy.startsWith(signed_), !rebuilt);
        // Opened from bytes with an empty path, the copy belongs to no file until resume_unsaved()
        // names the one that save() is to write.
        PdfDocument resumed(QString(), copy);
        resumed.resume_unsaved(path, on_disk, QStringLiteral("imzali.pdf"));
        QVERIFY(has_note(resumed.doc()));
        QCOMPARE(resumed.saves_incrementally(), !rebuilt);
        if (rebuilt) {
            QVERIFY_THROWS_EXCEPTION(SignaturesWouldBreak, resumed.save());
            QCOMPARE(read(path), signed_);
            return;
        }
        resumed.save();
        QVERIFY(read(path).startsWith(signed_));
        QVERIFY(fixtures::signatures_intact(path, 1, store_));
        QVERIFY(has_note(mupdf::open_pdf(read(path)).get()));
    }

    void encrypted_signed_file_keeps_its_key()
    {
        // A signature value MuPDF encrypted with the rest: not one that verifies, but a
        // signature to the editor, which then appends with the file's key.
        const QByteArray form = fixtures::make_form_pdf(
            {"<< /Type /Annot /Subtype /Widget /FT /Sig /T (imza) /Rect [0 0 0 0] /P 3 0 R /V 5 0 R >>"},
            {fixtures::signature_placeholder()});
        mupdf::Document plain = mupdf::open_pdf(form);
        mupdf::Protection protection;
        protection.encrypt = mupdf::EncryptionRecord{mupdf::EncryptionMethod::AES_256, QStringLiteral("acik"),
                                                     QStringLiteral("sahip"), PDF_PERM_PRINT | PDF_PERM_ANNOTATE};
        // Written whole and encrypted, this is the file the model opens. From here on it plays the
        // part signed_ has in the other tests: the prefix that must survive.
        const QByteArray encrypted = mupdf::write_pdf(plain.get(), mupdf::compacting(), protection);
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("sifreli.pdf")), encrypted);
        {
            PdfDocument model(path, std::nullopt, QStringLiteral("acik"));
            QVERIFY(model.saves_incrementally());
            add_note(model);
            model.save();
        }
        const QByteArray written = read(path);
        QVERIFY(written.startsWith(encrypted));
        QVERIFY(written.size() > encrypted.size());
        bool ok = false;
        fixtures::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("--password=acik"), path}, &ok);
        QVERIFY(ok);
        mupdf::Document reopened = mupdf::open_pdf(written);
        QVERIFY(mupdf::needs_password(reopened.get()));
        // MuPDF returns 0 for a password that does not fit. The page can be read for its
        // annotations only after this has succeeded.
        QVERIFY(mupdf::authenticate(reopened.get(), QStringLiteral("acik")) != 0);
        QVERIFY(has_note(reopened.get()));
        // the appended note's text is encrypted like the file's own strings
        QVERIFY(!written.mid(encrypted.size()).contains("imzadan sonra"));
    }

    // Goes from refusal over consent back to appending. The refused save leaves the file as it
    // was, the allowed one replaces it and loses the signature, and after undo the next save gets
    // the signed bytes back.
    void rewriting_waits_for_consent()
    {
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("imzali.pdf")), signed_);
        PdfDocument model(path);
        // a document rebuilt whole (as OCR and resizing do) has no file to append to
        model.replace_document(mupdf::open_pdf(model.snapshot()), QStringLiteral("Yeniden"));
        QVERIFY(model.save_breaks_signatures());
        QVERIFY_THROWS_EXCEPTION(SignaturesWouldBreak, model.save());
        QCOMPARE(read(path), signed_);
        model.allow_breaking_signatures();
        model.save();
        QVERIFY(!read(path).startsWith(signed_));
        QVERIFY(!fixtures::signatures_intact(path));
        // undone to the file as it was read, the document appends to that file again, and the
        // signature holds once more
        model.allow_breaking_signatures(false);
        // At this point the file on disk no longer starts with the signed bytes. The save after
        // undo() can therefore not take them from there; they have to come from the document as it
        // was first read.
        model.undo();
        QVERIFY(model.saves_incrementally());
        model.save();
        QVERIFY(read(path).startsWith(signed_));
        QVERIFY(fixtures::signatures_intact(path, 1, store_));
    }
};

// A Q_OBJECT class declared in a .cpp needs moc's output included in that same file, after the
// class.
KORVANA_TEST_MAIN(TestSignatures)
#include "test_signatures.moc"
