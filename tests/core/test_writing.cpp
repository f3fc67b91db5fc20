// Writing documents made elsewhere: structures MuPDF's writer mishandles, and protection that
// must come out as it went in. Every written file is read back with poppler and qpdf.

#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/objects.h"
#include "operations/page_ops.h"
#include "test_main.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString tool_text(const QString& program, const QStringList& args)
{
    return QString::fromUtf8(fixtures::run_tool(program, args));
}

// The generations a file's cross-reference tables give, as written.
QList<int> xref_generations(const QByteArray& pdf)
{
    QList<int> gens;
    static const QRegularExpression entry(QStringLiteral("(?m)^\\d{10} (\\d{5}) [fn] ?\\r?$"));
    for (auto it = entry.globalMatch(QString::fromLatin1(pdf)); it.hasNext();)
        gens << it.next().captured(1).toInt();
    return gens;
}

// A one-page document whose page draws `text` from content stream 4, described by `stream_dict`;
// `extra` objects follow it as 6, 7, …, and `catalog_extra` goes into the catalog. "@len" in
// the stream's dictionary or an extra object stands for the content's true length.
QByteArray page_with_content(const QByteArray& stream_dict, const QByteArray& text,
                             const QList<QByteArray>& extra = {}, const QByteArray& catalog_extra = {})
{
    const QByteArray content = "BT /F1 24 Tf 40 700 Td (" + text + ") Tj ET";
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        QByteArray(stream_dict) + "\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    objects += extra;
    for (QByteArray& object : objects)
        object.replace("@len", QByteArray::number(content.size()));
    return fixtures::make_raw_pdf(objects);
}

// The same encrypted file with its standard crypt filter moved into an object of its own, given
// by reference from the encryption dictionary (as some producers write it), by an incremental
// update. `pdf` has a classic cross-reference table.
QByteArray crypt_filter_by_reference(const QByteArray& pdf)
{
    const QByteArray trailer = pdf.mid(pdf.lastIndexOf("trailer"));
    const auto number_after = [](const QByteArray& text, const QByteArray& key) {
        const qsizetype at = text.indexOf(key);
        return at < 0 ? -1 : text.mid(at + key.size()).simplified().split(' ').first().toInt();
    };
    const int size = number_after(trailer, "/Size");
    const int encrypt = number_after(trailer, "/Encrypt");
    const int root = number_after(trailer, "/Root");
    const int prev = number_after(pdf.mid(pdf.lastIndexOf("startxref")), "startxref");
    const QByteArray id = trailer.mid(trailer.indexOf("/ID"), trailer.indexOf(']', trailer.indexOf("/ID")) - trailer.indexOf("/ID") + 1);
    const QByteArray head = "\n" + QByteArray::number(encrypt) + " 0 obj\n";
    const qsizetype start = pdf.indexOf(head) + head.size();
    QByteArray dict = pdf.mid(start, pdf.indexOf("endobj", start) - start).trimmed();
    const qsizetype filter_at = dict.indexOf("/StdCF <<") + 7;
    const QByteArray filter = dict.mid(filter_at, dict.indexOf(">>", filter_at) + 2 - filter_at);
    dict.replace(filter, QByteArray::number(size) + " 0 R");

    QByteArray out = pdf;
    const qsizetype filter_offset = out.size();
    out += QByteArray::number(size) + " 0 obj\n" + filter + "\nendobj\n";
    const qsizetype dict_offset = out.size();
    out += QByteArray::number(encrypt) + " 0 obj\n" + dict + "\nendobj\n";
    const qsizetype xref = out.size();
    const auto entry = [](qsizetype offset) { return QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n"; };
    out += "xref\n" + QByteArray::number(encrypt) + " 1\n" + entry(dict_offset) + QByteArray::number(size) + " 1\n"
           + entry(filter_offset);
    out += "trailer\n<< /Size " + QByteArray::number(size + 1) + " /Root " + QByteArray::number(root) + " 0 R /Encrypt "
           + QByteArray::number(encrypt) + " 0 R " + id + " /Prev " + QByteArray::number(prev) + " >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

class TestWriting : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // Opens `bytes`, turns its first page and saves it as the editor does; the saved bytes.
    QByteArray rotate_and_save(const QByteArray& bytes, const QString& name)
    {
        PdfDocument model(QString(), bytes);
        const bool done = model.edit(QStringLiteral("Döndür"), DocumentChange::structure(),
                                     [&] { operations::rotate_pages(model.doc(), {0}, 90); });
        if (!done)
            return {};
        model.save(path(name), mupdf::saving());
        return read_all(path(name));
    }

private slots:
    // Each write MuPDF makes, of a stream whose /Length is no plain count: a snapshot, a
    // renumbering save and the model's save of a rotated page. None may recurse without end,
    // and each must keep the page's text.
    void stream_lengths_that_are_no_count_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::newRow("its own object") << page_with_content("<< /Length 4 0 R >>", "Kendini olcen");
        QTest::newRow("two streams naming each other")
            << page_with_content("<< /Length 6 0 R >>", "Karsilikli",
                                 {"<< /Length 4 0 R >>\nstream\nxyz\nendstream", "<< /Type /Catalog >>"},
                                 "/Other 6 0 R");
        QTest::newRow("negative") << page_with_content("<< /Length -7 >>", "Eksi uzunluk");
        QTest::newRow("a name") << page_with_content("<< /Length /Unknown >>", "Ad uzunluk");
        QTest::newRow("missing") << page_with_content("<< >>", "Uzunluksuz");
        QTest::newRow("an indirect count") << page_with_content("<< /Length 6 0 R >>", "Dolayli", {"@len"});
    }

    void stream_lengths_that_are_no_count()
    {
        QFETCH(QByteArray, pdf);
        const QString text = QString::fromLatin1(pdf.mid(pdf.indexOf("Td (") + 4).split(')').first());
        for (const mupdf::WriteOptions& options : {mupdf::WriteOptions{}, mupdf::saving(), mupdf::compacting()}) {
            const QByteArray written = mupdf::write_pdf(mupdf::open_pdf(pdf).get(), options);
            QVERIFY(fixtures::qpdf_check(written));
        }
        // a file MuPDF writes as it is stays unedited: counts by reference are no fault
        if (QByteArray(QTest::currentDataTag()) == "an indirect count") {
            mupdf::Document doc = mupdf::open_pdf(pdf);
            mupdf::write_pdf(doc.get(), mupdf::WriteOptions{}); // as a snapshot of the history writes it
            QCOMPARE(doc->num_incremental_sections, 0);
        }
        const QByteArray saved = rotate_and_save(pdf, QStringLiteral("uzunluk.pdf"));
        QVERIFY(fixtures::qpdf_check(saved));
        QCOMPARE(tool_text("pdftotext", {path("uzunluk.pdf"), "-"}).simplified(), text);
        QVERIFY(tool_text("pdfinfo", {path("uzunluk.pdf")}).contains(QRegularExpression(QStringLiteral("Page rot: +90"))));
    }

    // Object 0 heads the list of free entries at generation 65535, the last there is; MuPDF's
    // writer counted one more, whatever the options.
    void free_entries_stay_within_the_last_generation()
    {
        const QByteArray pdf = fixtures::make_pdf(2);
        for (const mupdf::WriteOptions& options : {mupdf::WriteOptions{}, mupdf::saving(), mupdf::compacting()}) {
            const QList<int> gens = xref_generations(mupdf::write_pdf(mupdf::open_pdf(pdf).get(), options));
            QVERIFY(!gens.isEmpty());
            QCOMPARE(gens.first(), 65535);
            for (int gen : gens)
                QVERIFY2(gen <= 65535, qPrintable(QString::number(gen)));
        }
        mupdf::Document doc = mupdf::open_pdf(pdf);
        mupdf::write_pdf(doc.get(), path("serbest.pdf"), mupdf::saving());
        QCOMPARE(xref_generations(read_all(path("serbest.pdf"))).first(), 65535);
    }

    // A key that is the empty name, followed by a reference, a number and a keyword: MuPDF's
    // compact printer ran the name into them ("/15 0 R"), which qpdf then read as a key /15.
    void empty_names_stay_empty()
    {
        const QByteArray pdf = page_with_content("<< /Length @len >>", "Bos ad", {"<< /Type /Target >>"},
                                                 "/Extra << / 6 0 R /List [/ 1 / true / null] >>");
        QVERIFY(fixtures::qpdf_check(pdf));
        const QByteArray saved = rotate_and_save(pdf, QStringLiteral("bos-ad.pdf"));
        QVERIFY(fixtures::qpdf_check(saved));
        mupdf::Document doc = mupdf::open_pdf(saved);
        const mupdf::PathStart trailer = mupdf::from_trailer();
        QCOMPARE(mupdf::value_length(doc.get(), trailer, "Root/Extra"), 2);
        QCOMPARE(mupdf::value_string(doc.get(), trailer, "Root/Extra//Type"), std::optional<QString>(QStringLiteral("Target")));
        QByteArray list;
        for (int i = 0; i < mupdf::value_length(doc.get(), trailer, "Root/Extra/List"); ++i) {
            const QByteArray item = "Root/Extra/List/" + QByteArray::number(i);
            list += mupdf::value_text(doc.get(), trailer, item) == QByteArray("/") ? '/' : 'x';
        }
        QCOMPARE(list, QByteArray("/x/x/x"));
    }

    // A font named through an object that holds nothing but a reference: a renumbering write
    // made that object refer to itself, and poppler and qpdf never follow it.
    void references_through_reference_objects_reach_their_end()
    {
        const QByteArray content = "BT /F1 24 Tf 40 200 Td (Hello World) Tj /F2 12 Tf (!) Tj ET";
        const QByteArray pdf = fixtures::make_raw_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 6 0 R /F2 5 0 R >> >> "
             "/Contents 4 0 R >>",
             "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream", "7 0 R",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "6 0 R"});
        // (a snapshot keeps every object, the one holding the reference too, which qpdf warns of)
        for (const mupdf::WriteOptions& options : {mupdf::saving(), mupdf::compacting()}) {
            const QByteArray written = mupdf::write_pdf(mupdf::open_pdf(pdf).get(), options);
            QVERIFY(fixtures::qpdf_check(written));
            const QString file = fixtures::write_file(path("zincir.pdf"), written);
            QCOMPARE(tool_text("pdftotext", {file, "-"}).simplified(), QStringLiteral("Hello World!"));
        }
    }

    // Blank pages that read the same, and a page standing in two places of the tree as two page
    // objects: removing duplicates merged them into one object listed several times, which
    // qpdf reports as damage.
    void pages_that_read_the_same_stay_apart()
    {
        const QByteArray blank = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>";
        const QByteArray pdf = fixtures::make_raw_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", blank, blank, blank});
        const QByteArray written = mupdf::write_pdf(mupdf::open_pdf(pdf).get(), mupdf::compacting());
        QVERIFY(fixtures::qpdf_check(written));
        QVERIFY2(written.contains("[3 0 R 4 0 R 5 0 R]"), written.constData());
        QCOMPARE(mupdf::count_intact_pages(mupdf::open_pdf(written).get()), 3);
    }

    // Files protected with an empty user password open without asking; a save keeps their
    // protection as it was, revision and methods alike, and poppler still reads their text.
    void empty_user_password_protection_is_kept_data()
    {
        QTest::addColumn<QStringList>("options"); // qpdf's, before the encryption
        QTest::addColumn<QStringList>("encrypt");  // key length and what follows it
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("filter_by_reference");
        const QStringList classic{"--object-streams=disable"};
        QTest::newRow("AES-256 R6") << classic << QStringList{"256"} << "AESv3" << false;
        QTest::newRow("AES-256 R5") << classic << QStringList{"256", "--force-R5"} << "AESv3" << false;
        QTest::newRow("AES-128 R4") << classic << QStringList{"128", "--use-aes=y"} << "AESv2" << false;
        QTest::newRow("RC4 R3") << classic << QStringList{"128", "--use-aes=n"} << "RC4" << false;
        QTest::newRow("AES-256 in object streams") << QStringList{"--object-streams=generate"} << QStringList{"256"}
                                                   << "AESv3" << false;
        QTest::newRow("AES-256, crypt filter by reference") << classic << QStringList{"256"} << "AESv3" << true;
        QTest::newRow("AES-128, crypt filter by reference")
            << classic << QStringList{"128", "--use-aes=y"} << "AESv2" << true;
    }

    void empty_user_password_protection_is_kept()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, encrypt);
        QFETCH(QString, method);
        QFETCH(bool, filter_by_reference);
        const QString plain = fixtures::write_file(
            path("acik.pdf"), fixtures::make_pdf({{595, 842, 0, "Birinci"}, {595, 842, 0, "Ikinci"}}));
        bool ok = false;
        fixtures::run_tool("qpdf", QStringList{"--allow-weak-crypto"} + options + QStringList{"--encrypt", "", "sahip"}
                                       + encrypt + QStringList{"--", plain, path("kilitli.pdf")},
                           &ok);
        QVERIFY(ok);
        if (filter_by_reference)
            fixtures::write_file(path("kilitli.pdf"), crypt_filter_by_reference(read_all(path("kilitli.pdf"))));
        const QString before = tool_text("qpdf", {"--show-encryption", path("kilitli.pdf")});
        QVERIFY2(before.contains("stream encryption method: " + method) || method == "RC4", qPrintable(before));

        const QByteArray saved = rotate_and_save(read_all(path("kilitli.pdf")), QStringLiteral("kayitli.pdf"));
        QVERIFY(!saved.isEmpty());
        const QString after = tool_text("qpdf", {"--show-encryption", path("kayitli.pdf")});
        QCOMPARE(after.section('\n', 0, 1), before.section('\n', 0, 1)); // R and P
        QCOMPARE(after.contains("method: " + method), before.contains("method: " + method));
        QVERIFY(fixtures::qpdf_check(saved));
        for (int gen : xref_generations(saved))
            QVERIFY2(gen <= 65535, qPrintable(QString::number(gen)));
        // poppler names the same algorithm ("AES-256", not the RC4 it assumes without a filter)
        const auto encryption_line = [&](const QString& file) {
            const QString info = tool_text("pdfinfo", {path(file)});
            const qsizetype at = info.indexOf(QStringLiteral("Encrypted:"));
            return at < 0 ? QString() : info.mid(at).section('\n', 0, 0);
        };
        QVERIFY(encryption_line("kilitli.pdf").contains(QStringLiteral("yes")));
        QCOMPARE(encryption_line("kayitli.pdf"), encryption_line("kilitli.pdf"));
        QCOMPARE(tool_text("pdftotext", {path("kayitli.pdf"), "-"}).simplified(), QStringLiteral("Birinci Ikinci"));
        const QImage page = fixtures::poppler_render(saved, 2);
        QVERIFY(!page.isNull());
        bool inked = false;
        for (int y = 0; y < page.height() && !inked; ++y)
            for (int x = 0; x < page.width() && !inked; ++x)
                inked = qGray(page.pixel(x, y)) < 128;
        QVERIFY(inked);
    }
};

KORVANA_TEST_MAIN(TestWriting)
#include "test_writing.moc"
