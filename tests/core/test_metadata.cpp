// Document properties: the information entries with Turkish letters, the XMP packet kept in step
// with them, the catalog's language and opening layout, and the removal of hidden data checked on
// the bytes of the saved file.

#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "operations/metadata.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QXmlStreamReader>

using fixtures::run_tool;
using operations::Metadata;

namespace {

QByteArray stream(const QByteArray& dict, const QByteArray& content)
{
    // The length counts the content alone, without the line break before endstream: for OZELVERI
    // it is 8. The result is only an object's body, and its number comes from its place in the
    // list given to make_raw_pdf.
    return "<< " + dict + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// An XMP packet as producers write it: the title as an element, the producer as an attribute of
// the description, and an identifier no edit of the properties may lose.
const QByteArray OLD_XMP =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Producer=\"ESKIURETICI\"\n"
    "      xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" xmpMM:DocumentID=\"uuid:KORUNAN-KIMLIK\"/>\n"
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">ESKIBASLIK</rdf:li></rdf:Alt></dc:title>\n"
    "   <dc:format>application/pdf</dc:format>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

// One page with visible text and a link, carrying every kind of hidden data the editor removes,
// each marked by a word of its own: scripts of the document, its opening and closing, a page, two
// links (one action numbered before its link) and a named script; two attached files (in the
// attachment list and in an annotation);
// XMP of the catalog and the page; a thumbnail; private application data.
QByteArray hidden_data_pdf()
{
    // References rely on position: the first string is object 1, so inserting one in the middle
    // shifts all later numbers and breaks the references to them. Additions belong at the end, as
    // with 20 and 21. The thumbnail carries its marker word in the dictionary, since its data is
    // the single byte that a 1 by 1 gray image of 8 bits needs. The script in 18 is a stream
    // reached through 15, so removal has to cover scripts held in streams as well as in strings.
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OpenAction 7 0 R"
        " /Names << /JavaScript 6 0 R /EmbeddedFiles 8 0 R >>"
        " /AA << /WC << /S /JavaScript /JS (KAPANISBETIGI) >> >>"
        " /PieceInfo << /Uygulama << /Private 12 0 R >> >> >>",                                   // 1
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",                                              // 2
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
        " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
        " /Thumb 11 0 R /Metadata 14 0 R /Annots [9 0 R 13 0 R 21 0 R]"
        " /AA << /O << /S /JavaScript /JS (SAYFABETIGI) >> >> >>",                                // 3
        stream("", "BT /F1 20 Tf 40 340 Td (Gorunur metin) Tj ET"),                               // 4
        stream("/Type /Metadata /Subtype /XML", OLD_XMP),                                         // 5
        "<< /Names [(ilk) 15 0 R] >>",                                                            // 6
        "<< /S /JavaScript /JS (ACILISBETIGI) >>",                                                // 7
        "<< /Names [(gizli.txt) 10 0 R] >>",                                                      // 8
        "<< /Type /Annot /Subtype /FileAttachment /Rect [300 300 320 320] /FS 17 0 R"
        " /Contents (EKNOTU) >>",                                                                 // 9
        "<< /Type /Filespec /F (gizli.txt) /UF (gizli.txt) /EF << /F 16 0 R >> >>",              // 10
        stream("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Ad (KUCUKRESIM)", "\x80"), // 11
        stream("", "OZELVERI"),                                                                   // 12
        "<< /Type /Annot /Subtype /Link /Rect [40 330 200 370] /Border [0 0 0]"
        " /A << /S /JavaScript /JS (BAGLANTIBETIGI) >> >>",                                       // 13
        stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">SAYFAXMP</x:xmpmeta>"), // 14
        "<< /S /JavaScript /JS 18 0 R >>",                                                        // 15
        stream("/Type /EmbeddedFile", "EKLIDOSYAICERIGI"),                                        // 16
        "<< /Type /Filespec /F (ek.txt) /EF << /F 19 0 R >> >>",                                  // 17
        stream("", "ADLIBETIK"),                                                                  // 18
        stream("/Type /EmbeddedFile", "IKINCIEKICERIK"),                                          // 19
        "<< /S /JavaScript /JS (ERKENBETIK) >>",                                                  // 20
        "<< /Type /Annot /Subtype /Link /Rect [40 300 200 320] /Border [0 0 0] /A 20 0 R >>",     // 21
    });
}

// A one-page document with the old XMP packet in its catalog.
QByteArray xmp_pdf()
{
    // The order of the list gives the numbers here as well: the packet is fourth, which is what
    // /Metadata 4 0 R refers to. There is no information dictionary, so the old title and producer
    // exist in the XMP alone.
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        stream("/Type /Metadata /Subtype /XML", OLD_XMP),
    });
}

QByteArray read_all(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The file with every stream decompressed and no object streams, so that a plain search sees
// everything it holds.
QByteArray expanded(const QString& path)
{
    // The output gets a name derived from the input, temiz.pdf.qdf for temiz.pdf, so the saved
    // file stays untouched for the checks that follow.
    const QString out = path + QStringLiteral(".qdf");
    run_tool(QStringLiteral("qpdf"), {"--qdf", "--object-streams=disable", path, out});
    return read_all(out);
}

bool well_formed(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    // The reader reports its end on an error as well, so the loop stops at the first malformed
    // token and hasError() then tells the two endings apart. Text cut off before its root element
    // closes counts as an error.
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

QString pdfinfo(const QString& path, const QStringList& more = {})
{
    // Extra options go before the path, so {"-meta"} runs pdfinfo -meta path and returns the XMP
    // packet instead of the property list.
    return QString::fromUtf8(run_tool(QStringLiteral("pdfinfo"), more + QStringList{path}));
}

} // namespace

// The slots share one temporary directory, which is deleted together with the test object. Each
// save therefore uses a file name of its own; a repeated name would replace a file that another
// check may still read.
class TestMetadata : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

    // Gives back the path so that the checks can work on the file on disk, through a fresh
    // PdfDocument or an external tool, and not on the model still in memory.
    QString saved(PdfDocument& model, const QString& name)
    {
        const QString path = tmp.filePath(name);
        model.save(path);
        return path;
    }

private slots:
    void fields_round_trip_with_turkish_letters()
    {
        PdfDocument model(QString(), fixtures::make_pdf(1));
        // An entry outside the known keys, planted before the properties are set, so that its
        // absence after reopening shows that set_metadata drops what it does not know.
        mupdf::set_info_entry(model.doc(), "Gizli", QStringLiteral("ARTIKANAHTAR"));
        // The title mixes letters outside Latin-1, such as Ğ, ş and ı, with a long dash, so a
        // single-byte encoding would lose some of them. The dates are in PDF form, one with an
        // offset and one in UTC, and must come back character for character.
        const Metadata values = {
            {"title", QStringLiteral("Çalışma Şartları — Ğ ğ Ş ş İ ı")},
            {"author", QStringLiteral("Ayşe Yılmaz")},
            {"subject", QStringLiteral("Işık ölçümü")},
            {"keywords", QStringLiteral("güneş; ışık")},
            {"creator", QStringLiteral("Düzenleyici")},
            {"producer", QStringLiteral("Üretici İş")},
            {"creationDate", QStringLiteral("D:20240115103000+03'00'")},
            {"modDate", QStringLiteral("D:20240116110000Z")},
            {"trapped", QStringLiteral("False")},
        };
        operations::set_metadata(model.doc(), values);
        operations::set_language(model.doc(), QStringLiteral("tr-TR"));
        operations::set_page_layout(model.doc(), QStringLiteral("TwoColumnLeft"));
        operations::set_page_mode(model.doc(), QStringLiteral("UseOutlines"));
        // An unknown layout name is refused with an exception, and the refusal must leave the
        // earlier value alone: TwoColumnLeft is still expected after reopening.
        QVERIFY_THROWS_EXCEPTION(UserError, operations::set_page_layout(model.doc(), QStringLiteral("Yanlis")));

        const QString path = saved(model, QStringLiteral("alanlar.pdf"));
        PdfDocument reopened(path);
        // Comparing whole maps makes a missing, an extra and an altered key fail alike.
        QCOMPARE(operations::metadata(reopened.doc()), values);
        QVERIFY(!mupdf::info_entry(reopened.doc(), "Gizli")); // only the nine keys are written
        QCOMPARE(operations::language(reopened.doc()), QStringLiteral("tr-TR"));
        QCOMPARE(operations::page_layout(reopened.doc()), QStringLiteral("TwoColumnLeft"));
        QCOMPARE(operations::page_mode(reopened.doc()), QStringLiteral("UseOutlines"));

        // The layer that wrote the strings also read them back above, so an encoding mistake made
        // both ways would cancel out. Poppler decodes them independently.
        const QString info = pdfinfo(path);
        QVERIFY2(info.contains(QStringLiteral("Çalışma Şartları — Ğ ğ Ş ş İ ı")), qPrintable(info));
        QVERIFY(info.contains(QStringLiteral("Ayşe Yılmaz")));
        QVERIFY(fixtures::qpdf_check(read_all(path)));
    }

    void xmp_carries_the_new_title()
    {
        PdfDocument model(QString(), xmp_pdf());
        // Starts from what the document reports, so the entries not changed below are handed back
        // as they were read.
        Metadata values = operations::metadata(model.doc());
        values[QStringLiteral("title")] = QStringLiteral("Yeni başlık İğdır");
        values[QStringLiteral("author")] = QStringLiteral("Şule Öz");
        values[QStringLiteral("producer")] = QStringLiteral("Yeni üretici");
        values[QStringLiteral("modDate")] = QStringLiteral("D:20250301120000+03'00'");
        operations::set_metadata(model.doc(), values);
        const QString path = saved(model, QStringLiteral("xmp.pdf"));

        QVERIFY(pdfinfo(path).contains(QStringLiteral("Yeni başlık İğdır")));
        const QString xmp = pdfinfo(path, {"-meta"});
        QVERIFY2(well_formed(xmp.toUtf8()), qPrintable(xmp));
        // The date is the XMP form of D:20250301120000+03'00' set above. The last two strings
        // belong to the old packet and not to the properties, so they show that the packet was
        // edited and not rebuilt from scratch.
        for (const char* expected : {"Yeni başlık İğdır", "Şule Öz", "Yeni üretici", "2025-03-01T12:00:00+03:00",
                                     "uuid:KORUNAN-KIMLIK", "application/pdf"})
            QVERIFY2(xmp.contains(QString::fromUtf8(expected)), expected);
        // The old title was an element and the old producer an attribute. Finding either word
        // would mean that one of the two forms was left beside the new value.
        QVERIFY(!xmp.contains(QStringLiteral("ESKIBASLIK")));
        QVERIFY(!xmp.contains(QStringLiteral("ESKIURETICI")));
        // Searching from the colon accepts whatever prefix the element has. A second title added
        // next to the first would make the count 4.
        QCOMPARE(xmp.count(QStringLiteral(":title>")), 2); // one element, opened and closed
        QVERIFY(fixtures::qpdf_check(read_all(path)));

        // again on the file as saved, its packet now written by the save (compressed or not)
        PdfDocument again(path);
        values[QStringLiteral("title")] = QStringLiteral("Üçüncü başlık");
        operations::set_metadata(again.doc(), values);
        const QString second = saved(again, QStringLiteral("xmp2.pdf"));
        const QString xmp2 = pdfinfo(second, {"-meta"});
        // Both halves are needed: the new title could be present while the previous one remained
        // as a second entry.
        QVERIFY2(xmp2.contains(QStringLiteral("Üçüncü başlık")) && !xmp2.contains(QStringLiteral("Yeni başlık")), qPrintable(xmp2));
        QVERIFY(xmp2.contains(QStringLiteral("uuid:KORUNAN-KIMLIK")));
    }

    void updated_xmp_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // The element is a title by its namespace, not by its prefix: e is bound here to the
        // address usually bound to dc, so a search for the text dc:title would miss it. The
        // expected strings are looked up in the raw XML, hence & as &amp; and < as &lt;.
        QTest::newRow("title under another prefix")
            << QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                          "<rdf:Description rdf:about=\"belge\" xmlns:e=\"http://purl.org/dc/elements/1.1/\">"
                          "<e:title><rdf:Alt><rdf:li xml:lang=\"x-default\">ESKI</rdf:li></rdf:Alt></e:title>"
                          "</rdf:Description></rdf:RDF></x:xmpmeta>")
            << QStringLiteral("Yeni & <başlık>") << QStringList{"Yeni &amp; &lt;başlık&gt;", "<x:xmpmeta", "<rdf:RDF", "rdf:about=\"belge\""}
            << QStringList{"ESKI"};
        // The elements are never closed and their prefixes are not declared, so nothing can be
        // taken over. The result has to be a complete new packet with its xpacket wrapper and a
        // default-language title.
        QTest::newRow("unreadable packet is replaced")
            << QByteArray("<x:xmpmeta><rdf:RDF>kırık") << QStringLiteral("Başlık")
            << QStringList{"Başlık", "xpacket", "x-default"} << QStringList{"kırık"};
        // Looking for the bare word title also rules out an empty element left behind, not just
        // the old text. The identifier must survive the removal.
        QTest::newRow("emptied title leaves none")
            << OLD_XMP << QString() << QStringList{"uuid:KORUNAN-KIMLIK"} << QStringList{"ESKIBASLIK", "title"};
    }
    void updated_xmp()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QString, title);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // Only the title is passed, so what the rows expect to remain from the old packet has to
        // be carried over by the function itself.
        const QByteArray result = operations::updated_xmp(packet, {{QStringLiteral("title"), title}});
        QVERIFY2(well_formed(result), result.constData());
        const QString text = QString::fromUtf8(result);
        // The messages hold the whole packet next to the string sought, because a table row's name
        // alone would not show what was produced.
        for (const QString& s : present)
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" in ") + text));
        for (const QString& s : absent)
            QVERIFY2(!text.contains(s), qPrintable(s + QStringLiteral(" in ") + text));
    }

    void dates_data()
    {
        QTest::addColumn<QString>("pdf");
        QTest::addColumn<QString>("xmp");
        // Qt Test stores these plain literals as QString, which matches the column type. The
        // offset changes its notation only, +03'00' to +03:00, and the local time is not
        // converted.
        QTest::newRow("offset") << "D:20240115103000+03'00'" << "2024-01-15T10:30:00+03:00";
        QTest::newRow("utc") << "D:20240115103000Z" << "2024-01-15T10:30:00Z";
        // The offset is also read without apostrophes: -0530 becomes -05:30.
        QTest::newRow("negative, no apostrophes") << "D:20240115103000-0530" << "2024-01-15T10:30:00-05:30";
        // Missing parts take their lowest value, January, the first and midnight. No zone is
        // added, since the source names none.
        QTest::newRow("year only") << "D:2024" << "2024-01-01T00:00:00";
        // Text that is no date yields an empty string and no exception.
        QTest::newRow("not a date") << "dün" << "";
    }
    void dates()
    {
        QFETCH(QString, pdf);
        QFETCH(QString, xmp);
        QCOMPARE(operations::xmp_date(pdf), xmp);
    }

    void pdf_date_keeps_the_offset()
    {
        // The zone is a fixed offset in seconds, 10800 for three hours east, so the result does
        // not depend on the machine's own time zone. One-digit fields check the padding: 3 must
        // come out as 03 and 9 as 09.
        const QDateTime when(QDate(2025, 3, 1), QTime(12, 5, 9), QTimeZone(3 * 3600));
        QCOMPARE(operations::pdf_date(when), QStringLiteral("D:20250301120509+03'00'"));
        // The same moment in UTC is three hours earlier, 09:05:09, and ends in Z in place of an
        // offset.
        QCOMPARE(operations::pdf_date(when.toUTC()), QStringLiteral("D:20250301090509Z"));
    }

    void sanitize_removes_hidden_data_from_the_file()
    {
        // The words are plain ASCII, so toLatin1() below gives exactly the bytes to look for.
        // ARTIKANAHTAR is not part of hidden_data_pdf(); build adds it as an information entry.
        const QStringList hidden = {"KAPANISBETIGI", "SAYFABETIGI", "ACILISBETIGI", "BAGLANTIBETIGI", "ADLIBETIK",
                                    "EKLIDOSYAICERIGI", "IKINCIEKICERIK", "EKNOTU", "ESKIBASLIK", "SAYFAXMP",
                                    "KUCUKRESIM", "OZELVERI", "ARTIKANAHTAR", "ERKENBETIK"};
        // Each call makes a new document, so the plain save and the sanitized one start from the
        // same state and cannot affect each other.
        auto build = [&] {
            auto model = std::make_unique<PdfDocument>(QString(), hidden_data_pdf());
            mupdf::set_info_entry(model->doc(), "Title", QStringLiteral("Görünür başlık"));
            mupdf::set_info_entry(model->doc(), "Gizli", QStringLiteral("ARTIKANAHTAR"));
            return model;
        };
        // The fixture shows the fault: a plain save carries every piece.
        auto plain = build();
        const QByteArray before = expanded(saved(*plain, QStringLiteral("duz.pdf")));
        // Without this pass a misspelt word, or one the search cannot see, would make the absence
        // check further down succeed for no reason.
        for (const QString& word : hidden)
            QVERIFY2(before.contains(word.toLatin1()), qPrintable(word));

        auto model = build();
        operations::sanitize(model->doc());
        const QString path = saved(*model, QStringLiteral("temiz.pdf"));
        const QByteArray after = expanded(path);
        for (const QString& word : hidden)
            QVERIFY2(!after.contains(word.toLatin1()), qPrintable(word));
        // The contents are gone by now; this covers the keys and types that held them. "/A null"
        // catches a link whose action object was removed while its key stayed behind.
        for (const char* gone : {"/JavaScript", "/EmbeddedFile", "/Metadata", "/Thumb", "/PieceInfo", "/FileAttachment",
                                 "/A null"})
            QVERIFY2(!after.contains(gone), gone);

        // what the reader sees stays
        QVERIFY(after.contains("/Link"));
        // Sanitizing must not reach the page's text, nor the Title entry checked next, although
        // the unknown entry beside it in the information dictionary is dropped.
        QVERIFY(run_tool(QStringLiteral("pdftotext"), {path, "-"}).contains("Gorunur metin"));
        QVERIFY(pdfinfo(path).contains(QStringLiteral("Görünür başlık")));
        QVERIFY(fixtures::qpdf_check(read_all(path)));
    }

    void sanitize_removes_a_real_attachment()
    {
        CORPUS_FILE(source, QStringLiteral("with-attachment.pdf"));
        // The source has to list the attachment first; otherwise its absence after sanitizing
        // would prove nothing.
        QVERIFY(run_tool(QStringLiteral("qpdf"), {"--list-attachments", source}).contains("image.png"));
        PdfDocument model(source);
        operations::sanitize(model.doc());
        const QString path = saved(model, QStringLiteral("eksiz.pdf"));
        QVERIFY(!run_tool(QStringLiteral("qpdf"), {"--list-attachments", path}).contains("image.png"));
        // The listing shows only what is still registered by name, so the expanded bytes are
        // searched as well for a file left in the document without a listing.
        QVERIFY(!expanded(path).contains("/EmbeddedFile"));
        // The source serves as its own reference: the extracted text must be identical before and
        // after, whatever the file says.
        QCOMPARE(run_tool(QStringLiteral("pdftotext"), {path, "-"}), run_tool(QStringLiteral("pdftotext"), {source, "-"}));
        QVERIFY(fixtures::qpdf_check(read_all(path)));
    }
};

KORVANA_TEST_MAIN(TestMetadata)
#include "test_metadata.moc"
