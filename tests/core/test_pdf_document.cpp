// The document model: opening and converting, passwords, the undo history, atomic saving.

#include "company.h"
#include "document/atomic_write.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/document_io.h"
#include "mupdf/objects.h"
#include "mupdf/page_tree.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "mupdf/text_export.h"
#include "test_main.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <leptonica/allheaders.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// A file that cannot be opened gives an empty array, the same answer as an empty file.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// `index` counts from 0 while the generated pages are labelled from 1, so index 2 of make_pdf()
// reads "Sayfa 3".
QString page_text(pdf_document* doc, int index)
{
    mupdf::Page page = mupdf::load_page(doc, index);
    return mupdf::page_plain_text(page.get());
}

// Deletes the first page as the page commands do: the change, then the structural notice.
void delete_first_page(PdfDocument& model)
{
    // The deletion goes straight to MuPDF, behind the model's back. Without the notice the model
    // would still expect the old page count, and save() would refuse the document as having lost
    // pages.
    mupdf::delete_page_range(model.doc(), 0, 1);
    model.notify_structure();
}

// Runs a command-line tool and returns what it printed; a tool that cannot run fails the test
// through an empty answer.
QString run_tool(const QString& program, const QStringList& args)
{
    QProcess p;
    // Standard error is merged in, so a tool's complaints appear in the returned text and can be
    // shown when a check fails.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A program that does not start, or is still running after 20 seconds, gives an empty string,
    // which fails the checks that look for a phrase in the output.
    if (!p.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The encryption dictionary and the first file identifier, as MuPDF reads them: what decides
// which passwords open a file and what they permit.
QByteArray encryption_of(const QByteArray& pdf)
{
    mupdf::Document doc = mupdf::open_pdf(pdf);
    pdf_document* d = doc.get();
    const mupdf::PathStart trailer = mupdf::from_trailer();
    const int encrypt = mupdf::value_object(d, trailer, "Encrypt");
    // The trailer may refer to the dictionary by number or hold it directly. A non-zero number is
    // followed to the object; with 0 the value is read from the trailer itself. An absent entry
    // becomes "null", so an unencrypted file also gives a comparable string.
    const std::optional<QByteArray> dict =
        encrypt ? mupdf::value_text(d, mupdf::from_object(encrypt), "") : mupdf::value_text(d, trailer, "Encrypt");
    // Only the first identifier is taken. Up to revision 4 the keys are derived from it, so an
    // unchanged dictionary with a different first identifier would lock the file; the second
    // identifier may change with each save.
    return dict.value_or(QByteArray("null")) + " ID " + mupdf::value_text(d, trailer, "ID/0").value_or(QByteArray("null"));
}

// A PDF that MuPDF opens with two pages and repairs once the second page's content is read;
// the repair then finds a later catalog with an empty page tree, and the document has no page.
QByteArray pdf_losing_its_pages_on_repair()
{
    const auto stream = [](const QByteArray& ops) {
        return "<< /Length " + QByteArray::number(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
    };
    QByteArray pdf = fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
        stream("0 0 1 rg 10 10 100 100 re f"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R >>",
        stream("1 0 0 rg 10 10 100 100 re f"),
    });
    // point the cross-reference entry of object 6 three bytes into its object
    const qsizetype entry = pdf.indexOf("xref\n0 7\n") + 9 + 20 * 6;
    // The table's heading takes 9 bytes and each entry 20, so object 6 has its entry 9 + 120 = 129
    // bytes after the start of "xref". Its first ten digits are the offset, which is raised by 3
    // here.
    const qint64 offset = pdf.mid(entry, 10).toLongLong() + 3;
    // Padding to ten digits keeps the entry's length. Otherwise every byte after it would shift
    // and the file would be broken in more places than the one intended.
    pdf.replace(entry, 10, QByteArray::number(offset).rightJustified(10, '0'));
    // The two objects come after the end of the file, where the cross-reference table does not
    // mention them. They have no effect until a repair scans the whole file, finds a second object
    // 1 and takes that later one as the catalog.
    return pdf + "1 0 obj\n<< /Type /Catalog /Pages 7 0 R >>\nendobj\n"
                 "7 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
}

// One page reading "Sayfa 1", with `page_extra` inside its page dictionary and `extra_objects`
// after it (objects 6 and on).
QByteArray pdf_with_damage(const QByteArray& page_extra, const QList<QByteArray>& extra_objects)
{
    // The page itself is valid and its text is known, so a test can tell damage that was worked
    // round from a page that was lost. The damage comes in through the two parameters, for example
    // a dictionary whose key is a number.
    const QByteArray ops = "BT /F1 24 Tf 72 700 Td (Sayfa 1) Tj ET";
    return fixtures::make_raw_pdf(QList<QByteArray>{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> " + page_extra + " >>",
        "<< /Length " + QByteArray::number(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    } + extra_objects);
}

// While it lives, files of any size open as large ones do: read from the file as they are used.
struct ReadFromFile {
    // The limit is static and applies to every model opened from now on, so this object has to be
    // declared before the document under test. The destructor restores the normal limit even when
    // a failed check returns early, so that later slots are not affected.
    ReadFromFile() { PdfDocument::set_read_whole_limit(0); }
    ~ReadFromFile() { PdfDocument::set_read_whole_limit(READ_WHOLE_LIMIT); }
};

// Counts what page_annots() reports, through the model's own page, so the number follows undo and
// redo.
int annotation_count(PdfDocument& model, int page)
{
    return int(mupdf::page_annots(model.page_ref(page)).size());
}

// An image format that Qt cannot write leaves the array empty; converts_other_types() checks for
// that before it blames the conversion.
QByteArray qt_image(const char* format)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

QByteArray leptonica_image(int format)
{
    // GIF needs a palette: an 8-bit grey image is the simplest that every writer takes
    PIX* pix = pixCreate(40, 30, format == IFF_GIF ? 8 : 32);
    // The value is laid out by depth: one grey byte for GIF, and red, green, blue and alpha from
    // the top byte down for 32 bits, which makes the other images blue.
    pixSetAllArbitrary(pix, format == IFF_GIF ? 0x80 : 0x0000ff00);
    l_uint8* data = nullptr;
    size_t size = 0;
    if (format == IFF_WEBP)
        pixWriteMemWebP(&data, &size, pix, 80, 0);
    else
        pixWriteMem(&data, &size, pix, format);
    // The encoded bytes are in a buffer of their own, so the image can go first. That buffer
    // belongs to the caller and is released with Leptonica's own function once QByteArray has
    // copied it.
    pixDestroy(&pix);
    QByteArray out(reinterpret_cast<const char*>(data), qsizetype(size));
    lept_free(data);
    return out;
}

// A 2×2 32-bit BMP with a version 5 header and bit-field masks, which MuPDF 1.21 refuses.
QByteArray bmp_v5()
{
    QByteArray b;
    // BMP stores numbers with the lowest byte first, so both helpers append byte by byte and give
    // the same file on any machine.
    auto u16 = [&](quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff)); };
    // The pixels start after 14 + 124 = 138 bytes. Two rows of two 4-byte pixels make 16, so the
    // file size written below is 154. Any field added or removed must keep the second header at
    // 124 bytes.
    const quint32 header = 14 + 124, pixels = 2 * 2 * 4;
    b.append("BM");
    u32(header + pixels); u16(0); u16(0); u32(header);
    u32(124); u32(2); u32(2); u16(1); u16(32); u32(3 /* BI_BITFIELDS */); u32(pixels);
    u32(2835); u32(2835); u32(0); u32(0);
    // The masks say which bits of a pixel hold red, green, blue and alpha. The pixels written at
    // the end, 0xff2060c0, therefore read as opaque with red 0x20, green 0x60 and blue 0xc0.
    u32(0x00ff0000); u32(0x0000ff00); u32(0x000000ff); u32(0xff000000);
    u32(0x73524742 /* sRGB */);
    for (int i = 0; i < 9; ++i) u32(0); // endpoints
    u32(0); u32(0); u32(0);             // gamma
    u32(4); u32(0); u32(0); u32(0);     // intent, profile, reserved
    // A row is 8 bytes long, already a multiple of four, so no padding is needed between rows.
    for (int i = 0; i < 4; ++i) u32(0xff2060c0);
    return b;
}

// A reader goes from container.xml to content.opf and from its spine to the one chapter, so the
// three names must agree. The text goes into the XHTML as it is and must therefore hold no markup
// characters.
QByteArray epub(const QString& text)
{
    const QByteArray chapter = QStringLiteral(
        "<?xml version='1.0' encoding='utf-8'?><html xmlns='http://www.w3.org/1999/xhtml'>"
        "<head><title>1</title></head><body><p>%1</p></body></html>").arg(text).toUtf8();
    return fixtures::make_zip({
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml",
         "<?xml version='1.0'?><container version='1.0' xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
         "<rootfiles><rootfile full-path='content.opf' media-type='application/oebps-package+xml'/></rootfiles></container>"},
        {"content.opf",
         "<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='2.0'>"
         "<metadata/><manifest><item id='c1' href='c1.xhtml' media-type='application/xhtml+xml'/></manifest>"
         "<spine><itemref idref='c1'/></spine></package>"},
        {"c1.xhtml", chapter},
    });
}

} // namespace

// A slot builds a PdfDocument from a path or from bytes, changes it, and checks both the live
// model and the file it wrote. An edit follows the order of the page commands: checkpoint() first,
// to record the state to return to, then the change, then the notice to the model. Written files
// are read back by a second model, by MuPDF directly, or by qpdf and poppler, so that an error
// shared by writing and reading still shows. Slots that use ReadFromFile repeat the save and undo
// cases for documents that go on reading from their file.
class TestPdfDocument : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

    // All slots share this folder, and data rows write the same name again and again. A test that
    // lists a folder to look for leftovers makes a temporary folder of its own instead.
    QString path(const QString& name) const { return tmp.filePath(name); }

private slots:
    void new_document_has_one_a4_page()
    {
        PdfDocument model;
        QCOMPARE(model.page_count(), 1);
        // The new document exists nowhere on disk, so it counts as unsaved from the start, unlike
        // one opened from a file or from bytes.
        QVERIFY(model.modified());
        QCOMPARE(model.title(), QStringLiteral("Adsız.pdf"));
        mupdf::Page page = model.page(0);
        const fz_rect r = mupdf::displayed_rect(page.get());
        // 595 by 842 points is A4 upright, and the displayed box starts at the origin, so its far
        // corner is the size.
        QCOMPARE(r.x1, 595.f);
        QCOMPARE(r.y1, 842.f);
    }

    void opens_pdf_by_path_and_bytes()
    {
        const QString p = fixtures::write_file(path("Üç sayfa.pdf"), fixtures::make_pdf(3));
        PdfDocument by_path(p);
        QCOMPARE(by_path.page_count(), 3);
        QVERIFY(!by_path.modified());
        QCOMPARE(by_path.title(), QStringLiteral("Üç sayfa.pdf"));
        QVERIFY(page_text(by_path.doc(), 2).contains(QStringLiteral("Sayfa 3")));

        // Given bytes, the model has no file to save to, so path() stays empty even though the
        // content is a PDF.
        PdfDocument by_bytes(QString(), fixtures::make_pdf(2));
        QCOMPARE(by_bytes.page_count(), 2);
        QVERIFY(!by_bytes.path());

        // upper-case extension, no extension, and an unknown one holding a PDF: opened in place
        for (const char* name : {"BÜYÜK.PDF", "notlar", "yedek.v2"}) {
            // The content decides, not the extension. Keeping the path is the point: a PDF taken
            // for a type to convert would lose its path and count as modified.
            const QString q = fixtures::write_file(path(QString::fromUtf8(name)), fixtures::make_pdf(2));
            PdfDocument m(q);
            QCOMPARE(m.page_count(), 2);
            QCOMPARE(m.path().value_or(QString()), q);
            QVERIFY(!m.modified());
        }
    }

    void bad_input_fails_cleanly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // The first 40 bytes of a good file still carry the PDF header, so that row is recognised
        // as a PDF and fails later, in the repair. The text and garbage rows have no header and
        // must get the other reason.
        const QByteArray good = fixtures::make_pdf(2);
        QTest::newRow("empty") << QByteArray() << "dosya boş";
        QTest::newRow("text") << QByteArray("bu bir PDF değil\n") << "bu bir PDF dosyası değil";
        QTest::newRow("header only") << good.left(40) << "dosya bozuk ve onarılamadı";
        QTest::newRow("garbage") << QByteArray(4096, '\x07') << "bu bir PDF dosyası değil";
    }
    void bad_input_fails_cleanly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString p = fixtures::write_file(path("bozuk.pdf"), bytes);
        try {
            // The constructor has to throw; a model that exists is usable, so there is no
            // half-opened state to ask about.
            PdfDocument model(p);
            QFAIL("a broken file opened");
        } catch (const UserError& e) {
            // the user reads the file's name and why, not MuPDF's "no objects found"
            QVERIFY2(e.message().startsWith(QStringLiteral("Dosya açılamadı: bozuk.pdf — ") + reason),
                     qPrintable(e.message()));
        }
    }

    void missing_file_is_a_user_error()
    {
        try {
            PdfDocument model(path("yok.pdf"));
            QFAIL("a missing file opened");
        } catch (const UserError& e) {
            // The message names the file without its folder, in the same form as for a broken
            // file, with only the reason differing.
            QCOMPARE(e.message(), QStringLiteral("Dosya açılamadı: yok.pdf — dosya bulunamadı"));
        }
    }

    void passwords()
    {
        CORPUS_FILE(file, QStringLiteral("libreoffice-writer-password.pdf"));
        // No password, an empty one and a wrong one all end in the same exception type, so a
        // caller can ask again with one handler.
        QVERIFY_THROWS_EXCEPTION(PasswordRequired, PdfDocument{file});
        QVERIFY_THROWS_EXCEPTION(PasswordRequired, PdfDocument(file, std::nullopt, QString()));
        QVERIFY_THROWS_EXCEPTION(PasswordRequired, PdfDocument(file, std::nullopt, QStringLiteral("yanlış")));

        // the record callers see: the opening password and the file's permissions
        PdfDocument model(file, std::nullopt, QStringLiteral("openpassword"));
        QVERIFY(model.encryption());
        QVERIFY(model.encryption()->encryption == EncryptionMethod::AES_256);
        QCOMPARE(model.encryption()->user_pw, QStringLiteral("openpassword"));
        // The record can hold only the password that was typed. The file's real owner password is
        // a different one, as the checks below show, so this field must not be used to rebuild the
        // file's protection.
        QCOMPARE(model.encryption()->owner_pw, QStringLiteral("openpassword"));
        const int perms = model.encryption()->permissions;

        // saved without the security command: the file's own protection, the permission
        // password included
        const QString out = path("korumalı.pdf");
        model.save(out);
        QCOMPARE(model.password().value_or(QString()), QStringLiteral("openpassword"));
        mupdf::Document written = mupdf::open_pdf(read_all(out));
        // MuPDF answers 2 when the password matches as the user's and 4 when it matches as the
        // owner's. Both must still work in the copy, although the model was never given the
        // permission password.
        QCOMPARE(mupdf::authenticate(written.get(), QStringLiteral("openpassword")), 2);
        QCOMPARE(mupdf::authenticate(written.get(), QStringLiteral("permissionpassword")), 4);
        QCOMPARE(mupdf::permissions(written.get()), perms);
        // Equal dictionaries and first identifiers show that the protection was carried over, not
        // made anew from the record.
        QCOMPARE(encryption_of(read_all(out)), encryption_of(read_all(file)));

        // the owner password opens it as well
        PdfDocument by_owner(file, std::nullopt, QStringLiteral("permissionpassword"));
        QCOMPARE(by_owner.page_count(), model.page_count());
    }

    void unchanged_protection_round_trips_exactly_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("revision");
        QTest::newRow("RC4 128 (R3)") << int(EncryptionMethod::RC4_128) << "R = 3";
        QTest::newRow("AES 128 (R4)") << int(EncryptionMethod::AES_128) << "R = 4";
        QTest::newRow("AES 256 (R6)") << int(EncryptionMethod::AES_256) << "R = 6";
    }
    void unchanged_protection_round_trips_exactly()
    {
        QFETCH(int, method);
        QFETCH(QString, revision);
        // The two passwords differ, and the model is opened with the user one only. A save that
        // encrypted afresh from what it knows would therefore lose "sahip".
        const QByteArray original = fixtures::make_encrypted_pdf(
            3, QStringLiteral("acik"), QStringLiteral("sahip"), PDF_PERM_PRINT | PDF_PERM_COPY, EncryptionMethod(method));
        const QString target = fixtures::write_file(path("şifreli.pdf"), original);
        // qpdf's description is kept from before the edit and compared with the same call after
        // the save, which covers the method and the permissions as another reader sees them.
        const QString before_info = run_tool("qpdf", {"--show-encryption", "--password=acik", target});
        QVERIFY2(before_info.contains(revision), qPrintable(before_info));

        // opened with the user password, edited through the history (snapshots are plain), saved
        PdfDocument model(target, std::nullopt, QStringLiteral("acik"));
        model.checkpoint(QStringLiteral("Sayfa sil"));
        delete_first_page(model);
        model.checkpoint(QStringLiteral("Sayfa sil"));
        delete_first_page(model);
        // Two deletions less one undone leave "Sayfa 2" and "Sayfa 3". Undo brings back an
        // unencrypted state, so the save that follows must still know the file's protection.
        model.undo();
        model.save();

        const QByteArray saved = read_all(target);
        QCOMPARE(encryption_of(saved), encryption_of(original));
        QCOMPARE(run_tool("qpdf", {"--show-encryption", "--password=acik", target}), before_info);
        QVERIFY(run_tool("qpdf", {"--show-encryption", "--password=sahip", target})
                    .contains(QStringLiteral("Supplied password is owner password")));
        const QString check = run_tool("qpdf", {"--check", "--password=sahip", target});
        QVERIFY2(check.contains(QStringLiteral("No syntax or stream encoding errors")), qPrintable(check));
        QCOMPARE(run_tool("pdftotext", {"-upw", "acik", "-enc", "UTF-8", target, "-"}).simplified(),
                 QStringLiteral("Sayfa 2 Sayfa 3"));
        QTemporaryDir pictures;
        // At 10 dots per inch drawing is quick, and poppler writes one picture per page, so two
        // files mean that both pages could be decrypted and drawn.
        run_tool("pdftoppm", {"-upw", "acik", "-r", "10", "-png", target, pictures.filePath("s")});
        QCOMPARE(QDir(pictures.path()).entryList(QDir::Files).size(), 2);
        mupdf::Document reread = mupdf::open_pdf(saved);
        QCOMPARE(mupdf::authenticate(reread.get(), QStringLiteral("sahip")), 4);
        QCOMPARE(mupdf::count_pages(reread.get()), 2);

        // confirming the same protection keeps it; choosing another one applies that
        model.set_encryption(*model.encryption());
        // The record being confirmed holds the opening password in both fields. Taken as a new
        // choice it would replace the owner password, so an equal record has to count as no
        // change.
        model.save();
        QCOMPARE(encryption_of(read_all(target)), encryption_of(original));
        model.set_encryption(EncryptionRecord{EncryptionMethod::AES_256, QStringLiteral("yeni"), QStringLiteral("yeni-sahip"),
                                              PDF_PERM_PRINT});
        model.save();
        // After the save the model's password is the new one, the one with which the file on disk
        // now opens.
        QCOMPARE(model.password().value_or(QString()), QStringLiteral("yeni"));
        QVERIFY(run_tool("qpdf", {"--show-encryption", "--password=yeni-sahip", target})
                    .contains(QStringLiteral("R = 6")));
    }

    void owner_only_protection_is_kept_until_removed()
    {
        // opens without a password, but its permissions need the owner password to change
        const QString target = fixtures::write_file(
            path("izinli.pdf"), fixtures::make_encrypted_pdf(1, QString(), QStringLiteral("sahip"), PDF_PERM_PRINT));
        PdfDocument model(target);
        // There is no record because no password was needed to open the file. That does not mean
        // the file is unprotected, and the save on the next line has to keep what it found.
        QVERIFY(!model.encryption());
        model.save();
        mupdf::Document kept = mupdf::open_pdf(read_all(target));
        QVERIFY(!mupdf::needs_password(kept.get()));
        QCOMPARE(mupdf::authenticate(kept.get(), QStringLiteral("sahip")), 4);

        // An explicit empty choice differs from never having chosen: the first save kept the
        // protection, and this one must write a plain file.
        model.set_encryption(std::nullopt); // the security command with protection switched off
        model.save();
        QVERIFY(run_tool("qpdf", {"--show-encryption", target}).contains(QStringLiteral("File is not encrypted")));
    }

    void empty_user_password_writes_an_openable_file()
    {
        PdfDocument model(QString(), fixtures::make_pdf(1));
        model.set_encryption(EncryptionRecord{EncryptionMethod::AES_128, QString(), QStringLiteral("sahip"), PDF_PERM_PRINT});
        model.save(path("sahipli.pdf"));
        // With an empty user password, password() gives the owner's instead of an empty string.
        QCOMPARE(model.password().value_or(QString()), QStringLiteral("sahip"));
        PdfDocument reopened(path("sahipli.pdf"));
        QCOMPARE(reopened.page_count(), 1);
        QVERIFY(!reopened.encryption()); // opens without a password: no record
        mupdf::Document raw = mupdf::open_pdf(read_all(path("sahipli.pdf")));
        // The owner password must have been written too: 4 means that it still gives full rights,
        // although the file opens without any password.
        QCOMPARE(mupdf::authenticate(raw.get(), QStringLiteral("sahip")), 4);
    }

    void converts_other_types_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("png") << "resim.png" << qt_image("PNG");
        QTest::newRow("jpeg") << "foto.JPG" << qt_image("JPEG");
        QTest::newRow("bmp") << "eski.bmp" << qt_image("BMP");
        // The other BMP row comes from Qt's writer; this one has the newer header that the
        // installed MuPDF may not accept by itself.
        QTest::newRow("bmp v5") << "yeni.bmp" << bmp_v5();
        QTest::newRow("gif") << "hareket.gif" << leptonica_image(IFF_GIF);
        QTest::newRow("tiff") << "scan.TIFF" << leptonica_image(IFF_TIFF_ZIP);
        QTest::newRow("webp") << "web.webp" << leptonica_image(IFF_WEBP);
        // A comic archive gives one page per picture, which is why converts_other_types() expects
        // two pages for this name and one for the others.
        QTest::newRow("cbz") << "çizgi.cbz"
                             << fixtures::make_zip({{"01.png", qt_image("PNG")}, {"02.png", qt_image("PNG")}});
        QTest::newRow("fb2") << "kitap.fb2"
                             << QByteArray("<?xml version='1.0' encoding='utf-8'?>"
                                           "<FictionBook xmlns='http://www.gribuser.ru/xml/fictionbook/2.0'>"
                                           "<body><section><p>Kısa bir öykü.</p></section></body></FictionBook>");
        QTest::newRow("epub") << "roman.epub" << epub("Birinci bölüm: çağlayan");
        QTest::newRow("svg") << "çizim.svg"
                             << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
                                           "<rect width='200' height='100' fill='blue'/></svg>");
    }
    void converts_other_types()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        // An empty array means that the image library could not write the format on this machine.
        // It fails here, apart from any failure of the conversion.
        QVERIFY(!bytes.isEmpty());
        PdfDocument model(fixtures::write_file(path(name), bytes));
        QCOMPARE(model.page_count(), name.endsWith(QLatin1String(".cbz")) ? 2 : 1);
        // The source is not a PDF, so the model must not keep its path: a plain save() would
        // otherwise write a PDF over the picture or the book.
        QVERIFY(!model.path());
        QVERIFY(model.modified());
        // The last extension is replaced whatever its case: "foto.JPG" becomes "foto.pdf".
        QCOMPARE(model.title(), QFileInfo(name).completeBaseName() + QStringLiteral(".pdf"));
        QVERIFY(mupdf::displayed_rect(model.page(0).get()).x1 > 0);
    }

    void text_files_keep_turkish_letters()
    {
        const QString text = QStringLiteral("Çağrı İşık ğüşıöç ĞÜŞİÖÇ <etiket> & son");
        PdfDocument utf8(fixtures::write_file(path("not.txt"), text.toUtf8()));
        QCOMPARE(utf8.title(), QStringLiteral("not.pdf"));
        const QString extracted = page_text(utf8.doc(), 0).simplified();
        // The sample includes a tag in angle brackets and an ampersand, which must come out as the
        // letters typed and not be taken for markup.
        QVERIFY2(extracted.contains(text), qPrintable(extracted));

        // a file saved by an old Turkish Windows editor
        QByteArray cp1254 = "I\xfe\xfdk \xf0\xfc\xe7";
        // These bytes are not valid UTF-8, so the reader has to fall back to the Turkish code
        // page, where 0xfe is ş and 0xfd is ı. Read as Latin-1 they would come out as þ and ý.
        PdfDocument legacy(fixtures::write_file(path("eski.txt"), cp1254));
        QVERIFY(page_text(legacy.doc(), 0).contains(QStringLiteral("Işık ğüç")));
    }

    void undo_and_redo_restore_content()
    {
        PdfDocument model(QString(), fixtures::make_pdf(3));
        QSignalSpy reloaded(&model, &PdfDocument::reloaded);
        QSignalSpy undo_state(&model, &PdfDocument::undoStateChanged);
        QSignalSpy modified(&model, &PdfDocument::modifiedChanged);

        QVERIFY(!model.can_undo());
        model.checkpoint(QStringLiteral("Sayfa sil"));
        delete_first_page(model);
        QCOMPARE(model.page_count(), 2);
        // One edit gives one signal of each kind, although it reaches the model in two steps,
        // checkpoint and notice.
        QCOMPARE(modified.count(), 1);
        QCOMPARE(undo_state.count(), 1);
        QCOMPARE(model.undo_label(), QStringLiteral("Sayfa sil"));

        // The structural notice already makes the views reload once, so the counts after undo and
        // redo are 2 and 3.
        QCOMPARE(reloaded.count(), 1);

        model.undo();
        QCOMPARE(model.page_count(), 3);
        QVERIFY(page_text(model.doc(), 0).contains(QStringLiteral("Sayfa 1")));
        QCOMPARE(reloaded.count(), 2);
        QVERIFY(model.can_redo());
        QCOMPARE(model.redo_label(), QStringLiteral("Sayfa sil"));
        // The only step has moved to the redo side with its label. redo() moves it back, so
        // undo_label() names it again.
        QVERIFY(!model.can_undo());

        model.redo();
        QCOMPARE(model.page_count(), 2);
        QVERIFY(page_text(model.doc(), 0).contains(QStringLiteral("Sayfa 2")));
        QCOMPARE(model.undo_label(), QStringLiteral("Sayfa sil"));
        QCOMPARE(reloaded.count(), 3);

        // a new change forgets what could be redone
        model.undo();
        model.checkpoint(QStringLiteral("Döndür"));
        // The redo step led on from a state that the new change leaves behind, so checkpoint()
        // drops it as soon as the new step is recorded.
        QVERIFY(!model.can_redo());
        QCOMPARE(model.redo_label(), QString());

        // empty histories do nothing
        PdfDocument fresh(QString(), fixtures::make_pdf(1));
        // Both calls must return without an exception and without marking the document as changed.
        fresh.undo();
        fresh.redo();
        QVERIFY(!fresh.modified());
    }

    void undo_after_save_marks_modified()
    {
        PdfDocument model(QString(), fixtures::make_pdf(2));
        model.checkpoint(QStringLiteral("Sayfa sil"));
        delete_first_page(model);
        model.save(path("kayıt.pdf"));
        QVERIFY(!model.modified());
        QVERIFY(model.can_undo()); // saving keeps the history
        model.undo();
        // The file now holds one page and the model two again, so the document differs from its
        // file even though it went back to an earlier state.
        QVERIFY(model.modified());
    }

    void history_is_bounded()
    {
        PdfDocument model(QString(), fixtures::make_pdf(1));
        // One step more than the limit is recorded. With a limit of 40 the oldest, "Adım 1", falls
        // out, so the list runs from "Adım 2" to "Adım 41".
        for (int i = 1; i <= MAX_UNDO + 1; ++i)
            model.checkpoint(QStringLiteral("Adım %1").arg(i));
        QCOMPARE(int(model.undo_history().size()), MAX_UNDO);
        QCOMPARE(model.undo_history().front().label, QStringLiteral("Adım 2"));
        QCOMPARE(model.undo_label(), QStringLiteral("Adım 41"));
    }

    void trim_history_by_bytes_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("kept");
        // budget 1000 bytes, at most 40 entries
        QTest::newRow("three large, two kept") << QList<int>{400, 400, 400} << 2;
        // The two newest entries stay even when they exceed the budget by far, so a very large
        // document can still be undone.
        QTest::newRow("two huge never trimmed") << QList<int>{5000, 5000} << 2;
        QTest::newRow("within budget") << QList<int>{300, 300, 300} << 3;
        // 990 + 3 × 10 = 1020 is over 1000. Dropping the oldest frees 990 bytes at once, and the
        // three small entries stay.
        QTest::newRow("oldest large goes first") << QList<int>{990, 10, 10, 10} << 3;
    }
    void trim_history_by_bytes()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, kept);
        std::deque<HistoryEntry> h;
        for (int s : sizes) {
            HistoryEntry e;
            e.label = QString::number(s);
            e.snapshot = QByteArray(s, 'x');
            h.push_back(e);
        }
        // The limits are passed in, so the rule can be tried with a few bytes instead of real
        // documents. Entries leave from the front; the newest, at the back, must stay.
        trim_history(h, MAX_UNDO, 1000);
        QCOMPARE(int(h.size()), kept);
        QCOMPARE(h.back().label, QString::number(sizes.last()));
    }

    void replace_document_is_undoable()
    {
        PdfDocument model(QString(), fixtures::make_pdf(1));
        QSignalSpy reloaded(&model, &PdfDocument::reloaded);
        // This call records its own history step under the given label, so no checkpoint() goes
        // before it. It also announces the reload itself, once.
        model.replace_document(mupdf::open_pdf(fixtures::make_pdf(4)), QStringLiteral("Birleştir"));
        QCOMPARE(model.page_count(), 4);
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(model.undo_label(), QStringLiteral("Birleştir"));
        model.undo();
        QCOMPARE(model.page_count(), 1);
    }

    void save_without_any_path_fails()
    {
        PdfDocument model(QString(), fixtures::make_pdf(1));
        QVERIFY(model.modified() == false);
        // Sets the flag by hand so that the failed save can be seen to leave it alone. Cleared
        // there, it would make unsaved work look saved.
        model.set_modified(true);
        try {
            model.save();
            QFAIL("saved without a path");
        } catch (const UserError& e) {
            QCOMPARE(e.message(), QStringLiteral("Kayıt yolu yok"));
        }
        QVERIFY(model.modified());
        QVERIFY(!model.path());
    }

    void creator_entry()
    {
        PdfDocument model(QString(), fixtures::make_pdf(1));
        model.save(path("yaratıcı.pdf"));
        mupdf::Document saved = mupdf::open_pdf(read_all(path("yaratıcı.pdf")));
        // This text is written only where the file names no creator. The second document shows the
        // other case: its creator stays, and so does an Info entry under a key of its own.
        const QString expected = company::PRODUCT + QStringLiteral(" (") + company::WEBSITE_LABEL + QLatin1Char(')');
        QCOMPARE(mupdf::info_entry(saved.get(), "Creator").value_or(QString()), expected);

        PdfDocument other(QString(), fixtures::make_pdf(1));
        mupdf::set_info_entry(other.doc(), "Creator", QStringLiteral("Başka Yazılım"));
        mupdf::set_info_entry(other.doc(), "Proje", QStringLiteral("özel"));
        other.save(path("başka.pdf"));
        mupdf::Document kept = mupdf::open_pdf(read_all(path("başka.pdf")));
        QCOMPARE(mupdf::info_entry(kept.get(), "Creator").value_or(QString()), QStringLiteral("Başka Yazılım"));
        QCOMPARE(mupdf::info_entry(kept.get(), "Proje").value_or(QString()), QStringLiteral("özel"));
    }

    void save_is_atomic_and_leaves_nothing_behind()
    {
        QTemporaryDir dir;
        const QString target = fixtures::write_file(dir.filePath("hedef.pdf"), fixtures::make_pdf(2));
        // Keeps the exact bytes, since a failed save must leave the old file untouched, not merely
        // readable.
        const QByteArray before = read_all(target);
        PdfDocument model(target);
        model.checkpoint(QStringLiteral("Sayfa sil"));
        delete_first_page(model);

        // write-protected target
        QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        // On Unix a rename needs rights on the folder, not on the file it replaces. A save by
        // temporary file and rename would thus get past the write protection, so the refusal has
        // to be made on purpose.
        QVERIFY_THROWS_EXCEPTION(UserError, model.save());
        QCOMPARE(read_all(target), before);
        QVERIFY(model.modified());
        // Hidden files are listed as well, because a leftover temporary file may have a name that
        // starts with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"hedef.pdf"});

        // a folder that does not exist
        QVERIFY_THROWS_EXCEPTION(UserError, model.save(dir.filePath("yok/hedef.pdf")));
        // The new path is taken over only when the write succeeds; otherwise the next plain save()
        // would aim at a folder that does not exist.
        QCOMPARE(model.path().value_or(QString()), target);

        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const qint64 written = model.save();
        // save() returns the number of bytes in the written file.
        QCOMPARE(written, QFileInfo(target).size());
        QVERIFY(!model.modified());
        QCOMPARE(PdfDocument(target).page_count(), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"hedef.pdf"});
        // the user's permission bits survive the replacement
        QCOMPARE(QFileInfo(target).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::ReadGroup);
    }

    void save_writes_through_links()
    {
        // Link and file are in different folders, so the listings below show whether a temporary
        // file was left beside either of them.
        QTemporaryDir real_dir, link_dir;
        const QString real = fixtures::write_file(real_dir.filePath("gerçek.pdf"), fixtures::make_pdf(2));
        const QString link = link_dir.filePath("kısayol.pdf");
        QVERIFY(QFile::link(real, link));

        PdfDocument model(link);
        model.checkpoint(QStringLiteral("Sayfa sil"));
        delete_first_page(model);
        model.save();
        // the link stays a link, the file it names has the edit, and no temporary file is left
        QVERIFY(QFileInfo(link).isSymLink());
        // A rename onto the link's own path would put a plain file in its place and leave the real
        // file with the old content. The target has to be resolved first, while the model goes on
        // showing the path the user opened.
        QCOMPARE(QFileInfo(link).symLinkTarget(), real);
        QCOMPARE(PdfDocument(real).page_count(), 1);
        QCOMPARE(model.path().value_or(QString()), link);
        QCOMPARE(QDir(real_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"gerçek.pdf"});
        QCOMPARE(QDir(link_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"kısayol.pdf"});

#ifdef Q_OS_UNIX
        // a file with a second hard link: both names go on naming one file, with the new content
        const QString other = real_dir.filePath("ikinci ad.pdf");
        // A second directory entry for the same file, unlike the symbolic link above: neither name
        // is the original.
        QCOMPARE(::link(QFile::encodeName(real).constData(), QFile::encodeName(other).constData()), 0);
        PdfDocument linked(real);
        linked.checkpoint(QStringLiteral("Sayfa ekle"));
        linked.replace_document(mupdf::open_pdf(fixtures::make_pdf(3)), QStringLiteral("Değiştir"));
        linked.save();
        const auto a = atomic_write::file_identity(real), b = atomic_write::file_identity(other);
        QVERIFY(a && b);
        // Replacing the file by a rename would give this name a new inode and leave the other name
        // with the old content. An equal inode and a link count of 2 show that the content was
        // written into the existing file.
        QCOMPARE(a->inode, b->inode);
        QCOMPARE(a->links, 2);
        QCOMPARE(PdfDocument(other).page_count(), 3);
        QCOMPARE(QDir(real_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        QVERIFY(run_tool("qpdf", {"--check", other}).contains(QStringLiteral("No syntax or stream encoding errors")));
#endif
    }

    void notices_changes_on_disk_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("rewritten") << "rewritten";
        QTest::newRow("same size, newer") << "touched";
        QTest::newRow("replaced by another file") << "replaced";
        QTest::newRow("removed") << "removed";
    }
    void notices_changes_on_disk()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString target = fixtures::write_file(dir.filePath("ortak.pdf"), fixtures::make_pdf(2));
        PdfDocument model(target);
        QVERIFY(!model.changed_on_disk());

        if (change == "rewritten") {
            fixtures::write_file(target, fixtures::make_pdf(4));
        } else if (change == "touched") {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Only the modification time changes, by 5 seconds, which is more than even a coarse
            // file system clock rounds away. Size and content stay the same, so comparing those
            // would miss it.
            QVERIFY(f.setFileTime(f.fileTime(QFileDevice::FileModificationTime).addSecs(5),
                                  QFileDevice::FileModificationTime));
        } else if (change == "replaced") {
            const QString other = fixtures::write_file(dir.filePath("yeni.pdf"), read_all(target));
            QVERIFY(QFile::remove(target));
            // The new file has the same bytes as the old one but is a different file under the
            // same name, which also has to count as a change.
            QVERIFY(QFile::rename(other, target));
        } else {
            QVERIFY(QFile::remove(target));
        }
        QVERIFY(model.changed_on_disk());
        // once the user chose to write over it, the written file is the known one
        model.save();
        // The save must record the new file's state. With the old one kept, the model would report
        // its own write as someone else's.
        QVERIFY(!model.changed_on_disk());
        // Two pages in each row, also where the other program had written four: the model's
        // content wins and nothing is merged.
        QCOMPARE(PdfDocument(target).page_count(), 2);
    }

    void never_writes_a_document_without_its_pages()
    {
        // MuPDF repairs this file while drawing the second page and is left without pages
        const QByteArray damaged = pdf_losing_its_pages_on_repair();
        const QString target = fixtures::write_file(path("onarılan.pdf"), damaged);
        PdfDocument model(target);
        QCOMPARE(model.page_count(), 2);
        QVERIFY(!mupdf::render_page(model.page(0).get(), 0.2f).isNull());
        // The result is left unchecked, because the call is there for its side effect: reading
        // this page's content starts the repair.
        mupdf::render_page(model.page(1).get(), 0.2f);
        // The loss happens inside a drawing call, with no edit and no notice, so only a check at
        // save time can catch it.
        QCOMPARE(model.page_count(), 0);
        try {
            model.save();
            QFAIL("a document without pages replaced its file");
        } catch (const UserError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("hiç sayfa")), qPrintable(e.message()));
        }
        QCOMPARE(read_all(target), damaged);

        // pages lost without any edit saying so: refused as well
        const QString other = fixtures::write_file(path("eksik.pdf"), fixtures::make_pdf(3));
        PdfDocument quiet(other);
        mupdf::delete_page_range(quiet.doc(), 0, 1);
        // The model expects the three pages it opened and finds two. As nothing announced a
        // deletion, it takes this for damage; after notify_structure() the same document is saved
        // without complaint.
        QVERIFY_THROWS_EXCEPTION(UserError, quiet.save());
        QCOMPARE(PdfDocument(other).page_count(), 3);
        quiet.notify_structure(); // the page commands announce what they did
        quiet.save();
        QCOMPARE(PdfDocument(other).page_count(), 2);
    }

    void damaged_objects_do_not_block_writing_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::newRow("unused object") << pdf_with_damage("", {"<< 1 2 >>"});
        // Here the page refers to the damaged object, so it is in use and cannot simply be dropped
        // as rubbish, as the unused one can.
        QTest::newRow("used by the page") << pdf_with_damage("/PieceInfo 6 0 R", {"<< 1 2 >>"});
    }
    void damaged_objects_do_not_block_writing()
    {
        QFETCH(QByteArray, pdf);
        const QString target = fixtures::write_file(path("hasarlı.pdf"), pdf);
        PdfDocument model(target);
        // a plain write fails with "invalid key in dict"; the history and the save go on
        model.checkpoint(QStringLiteral("Deneme"));
        model.undo();
        model.save();
        QCOMPARE(PdfDocument(target).page_count(), 1);
        // The repaired file must hold no trace of the bad dictionary that qpdf would object to,
        // and the page must still have its text.
        QVERIFY(run_tool("qpdf", {"--check", target}).contains(QStringLiteral("No syntax or stream encoding errors")));
        QCOMPARE(run_tool("pdftotext", {target, "-"}).simplified(), QStringLiteral("Sayfa 1"));
    }

    void unwritable_damage_is_reported()
    {
        // the page itself cannot be parsed: no garbage collection keeps it
        const QByteArray pdf = pdf_with_damage("/Bozuk << 1 2 >>", {});
        const QString target = fixtures::write_file(path("yazılamaz.pdf"), pdf);
        PdfDocument model(target);
        // the history keeps what changed without writing the document, so editing goes on
        model.checkpoint(QStringLiteral("Deneme"));
        // Neither the checkpoint nor the undo may throw, although the document as a whole cannot
        // be written.
        model.undo();
        try {
            model.save();
            QFAIL("a document that cannot be written was written");
        } catch (const UserError& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Dosya hasarlı: yazılamaz.pdf")), qPrintable(e.message()));
            // The message has to tell the user what to do next, so its wording is checked beyond
            // the opening phrase.
            QVERIFY(e.message().contains(QStringLiteral("yeni bir adla")));
        }
        // The failure must come before the target is touched: the damaged file is still the best
        // copy the user has.
        QCOMPARE(read_all(target), pdf);
    }

    void pdfa_files_keep_their_info()
    {
        // Holds just the two properties that declare the PDF/A part and conformance level, and no
        // creator, so a creator added to the Info entries would have no counterpart here.
        const QByteArray xmp =
            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
            "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            "<rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='2' "
            "pdfaid:conformance='B'/></rdf:RDF></x:xmpmeta><?xpacket end='r'?>";
        const QString target = fixtures::write_file(path("arşiv.pdf"), fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
            "<< /Type /Metadata /Subtype /XML /Length " + QByteArray::number(xmp.size()) + " >>\nstream\n" + xmp
                + "\nendstream",
        }));
        PdfDocument model(target);
        model.save();
        mupdf::Document saved = mupdf::open_pdf(read_all(target));
        // an Info creator that the XMP does not repeat would break PDF/A conformance
        QCOMPARE(mupdf::info_entry(saved.get(), "Creator"), std::nullopt);
        QVERIFY(mupdf::declares_pdfa(saved.get()));
        QVERIFY(run_tool("qpdf", {"--check", target}).contains(QStringLiteral("No syntax or stream encoding errors")));
    }

    void writes_leave_the_live_document_alone()
    {
        PdfDocument model(QString(), fixtures::make_pdf(3));
        // The number of objects serves as a cheap witness: anything a write adds for its own use,
        // such as an encryption dictionary or a creator entry, would raise it if it were added to
        // the live document.
        const int xref_before = mupdf::object_count(model.doc());
        model.set_encryption(EncryptionRecord{EncryptionMethod::AES_256, QStringLiteral("a"), QStringLiteral("b"), 0});
        const QByteArray protected_bytes = model.build_bytes({4, true, true, true, true});
        QCOMPARE(mupdf::object_count(model.doc()), xref_before);
        QVERIFY(mupdf::needs_password(mupdf::open_pdf(protected_bytes).get()));
        // the history stays plain even though the record asks for encryption
        model.checkpoint();
        // Snapshots are opened again by undo(), which has no password to offer, so they have to be
        // written without the protection that the record asks for.
        QVERIFY(!mupdf::needs_password(mupdf::open_pdf(model.undo_history().back().snapshot).get()));
        model.undo();
        QCOMPARE(model.page_count(), 3);
    }

    void inline_annotations_keep_their_edits()
    {
        // an annotation written straight into the page's /Annots array
        PdfDocument model(QString(), fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [<< /Type /Annot /Subtype /Square "
            "/Rect [20 20 120 80] /C [1 0 0] >>] >>"}));
        {
            // The inner block releases the page before the document is saved.
            mupdf::Page page = model.page(0);
            // In the file the square has no object number, as it stands directly in the array. The
            // calls below address annotations by number, so the one returned here must lead back
            // to that same square.
            const int xref = mupdf::page_annots(page.get()).front().xref;
            mupdf::AnnotValues values;
            values.content = QStringLiteral("kalıcı");
            // The colour is read from the annotation and handed back, so the only thing that
            // changes is the text.
            values.stroke = mupdf::annot_properties(page.get(), xref)->stroke;
            mupdf::apply_annot_properties(page.get(), xref, values);
        }
        model.save(path("satır-içi.pdf"));
        PdfDocument saved(path("satır-içi.pdf"));
        mupdf::Page page = saved.page(0);
        const std::vector<mupdf::AnnotInfo> annots = mupdf::page_annots(page.get());
        QCOMPARE(int(annots.size()), 1);
        QCOMPARE(mupdf::annot_properties(page.get(), annots.front().xref)->contents, QStringLiteral("kalıcı"));
    }

    void held_file_saves_onto_itself_and_keeps_its_history()
    {
        // Must come before the model, since the limit is looked at when a file is opened. From
        // here on the model reads its objects from `target`, the very file that save() replaces.
        ReadFromFile large;
        QTemporaryDir dir;
        const QString target = fixtures::write_file(dir.filePath("büyük.pdf"), fixtures::make_pdf(3));
        PdfDocument model(target);
        model.checkpoint(QStringLiteral("Sayfa sil"));
        delete_first_page(model);
        model.save();
        QCOMPARE(PdfDocument(target).page_count(), 2);

        // edited again and saved again: the document reads the file it wrote
        model.checkpoint(QStringLiteral("İşaretle"));
        // A second kind of edit, announced for a single page and not as a change of structure, so
        // the history holds two different sorts of steps.
        mupdf::add_redaction_mark(model.page_ref(0), QRectF(20, 20, 50, 50), Rgb{0, 0, 0}, QString());
        model.notify_pages({0});
        // The number is noted before the save. If the save renumbered objects, as compacting may
        // do, a selection held by number would point at something else.
        const int mark = mupdf::page_annots(model.page_ref(0)).front().xref;
        model.save();
        // objects keep their numbers through a save, so that what the view selected stays selected
        QCOMPARE(mupdf::page_annots(model.page_ref(0)).front().xref, mark);
        {
            PdfDocument saved(target);
            QCOMPARE(saved.page_count(), 2);
            QCOMPARE(annotation_count(saved, 0), 1);
        }
        const QString check = run_tool("qpdf", {"--check", target});
        QVERIFY2(check.contains(QStringLiteral("No syntax or stream encoding errors")), qPrintable(check));
        QVERIFY(run_tool("pdftotext", {target, "-"}).contains(QStringLiteral("Sayfa 2")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"büyük.pdf"});

        // the history reaches back past both saves, to the file as it was opened
        model.undo();
        // This step goes back to the state between the two saves, and the next one to the three
        // pages from before the first save, which the file on disk no longer holds.
        QCOMPARE(annotation_count(model, 0), 0);
        QVERIFY(model.modified());
        model.undo();
        QCOMPARE(model.page_count(), 3);
        QVERIFY(page_text(model.doc(), 0).contains(QStringLiteral("Sayfa 1")));
        model.redo();
        model.redo();
        QCOMPARE(model.page_count(), 2);
        QCOMPARE(annotation_count(model, 0), 1);
        // Redoing both steps returns to exactly what the last save wrote, so the flag goes off
        // again by itself.
        QVERIFY(!model.modified());
    }

    void held_file_changed_by_another_program_data()
    {
        QTest::addColumn<bool>("in_place");
        QTest::newRow("replaced by another file") << false;
        QTest::newRow("written into") << true;
    }
    void held_file_changed_by_another_program()
    {
        // The two rows differ in what happens to the open file. When the name is given to a new
        // file, the old one lives on as long as it is held open; when it is written into, the
        // bytes the model relied on are gone.
        QFETCH(bool, in_place);
        ReadFromFile large;
        QTemporaryDir dir;
        const QString target = fixtures::write_file(dir.filePath("ortak.pdf"), fixtures::make_pdf(3));
        PdfDocument model(target);
        model.checkpoint(QStringLiteral("Sayfa sil"));
        delete_first_page(model);
        if (in_place) {
            fixtures::write_file(target, fixtures::make_pdf(5));
        } else {
            atomic_write::replace_file(fixtures::write_file(dir.filePath("yeni.pdf"), fixtures::make_pdf(5)), target);
        }
        QVERIFY(model.changed_on_disk());
        if (!in_place) {
            // the file read at opening is still held, under no name
            model.undo();
            QCOMPARE(model.page_count(), 3);
            QVERIFY(page_text(model.doc(), 0).contains(QStringLiteral("Sayfa 1")));
            // The rest of the slot is about lost content, which does not apply to this row.
            return;
        }
        // what the file held is gone: undo says so and keeps the step
        try {
            model.undo();
            QFAIL("undone from a file another program rewrote");
        } catch (const UserError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("başka bir program")), qPrintable(e.message()));
        }
        // The step must not be used up by the failed attempt, and the two pages on show must stay
        // as they were.
        QVERIFY(model.can_undo());
        QCOMPARE(model.page_count(), 2);
        // nor is the document written over what the other program wrote
        const QByteArray theirs = read_all(target);
        // This is stricter than for a document read whole into memory, which may write over a
        // changed file: here parts of the document itself would have to come from the file that
        // has been overwritten.
        QVERIFY_THROWS_EXCEPTION(UserError, model.save());
        QCOMPARE(read_all(target), theirs);
    }

#ifdef Q_OS_UNIX
    void held_file_with_two_names_saves_in_place()
    {
        ReadFromFile large;
        QTemporaryDir dir;
        const QString target = fixtures::write_file(dir.filePath("bir.pdf"), fixtures::make_pdf(3));
        const QString other = dir.filePath("iki.pdf");
        // Two names for one file make the save write into the existing file instead of replacing
        // it, which is the hard case for a document that is still reading from it.
        QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(other).constData()), 0);
        PdfDocument model(target);
        model.checkpoint(QStringLiteral("Sayfa sil"));
        delete_first_page(model);
        model.save();
        QCOMPARE(atomic_write::file_identity(target)->inode, atomic_write::file_identity(other)->inode);
        QCOMPARE(PdfDocument(other).page_count(), 2);
        // the file was overwritten where the document read it; undo still finds the old pages
        model.undo();
        // The deleted page was in the bytes that the save overwrote, so the content needed for
        // undo has to be kept somewhere else before the writing starts.
        QCOMPARE(model.page_count(), 3);
        QVERIFY(page_text(model.doc(), 0).contains(QStringLiteral("Sayfa 1")));
        model.save();
        // Saving the undone state once more goes through the same in-place route, now writing back
        // the page that had been removed.
        QCOMPARE(PdfDocument(other).page_count(), 3);
    }
#endif

    void held_encrypted_file_saves_onto_itself()
    {
        ReadFromFile large;
        QTemporaryDir dir;
        const QString target = fixtures::write_file(
            dir.filePath("gizli.pdf"), fixtures::make_encrypted_pdf(3, QStringLiteral("açık"), QStringLiteral("sahip"), 0));
        PdfDocument model(target, std::nullopt, QStringLiteral("açık"));
        model.checkpoint(QStringLiteral("Sayfa sil"));
        delete_first_page(model);
        // The model has to read its own encrypted output from here on, so the second deletion and
        // save work only if the keys still fit the new file.
        model.save();
        model.checkpoint(QStringLiteral("Sayfa sil"));
        delete_first_page(model);
        model.save();
        PdfDocument saved(target, std::nullopt, QStringLiteral("açık"));
        QCOMPARE(saved.page_count(), 1);
        QVERIFY(page_text(saved.doc(), 0).contains(QStringLiteral("Sayfa 3")));
        // The saved file must still ask for its password; the model having known it all along
        // could otherwise hide a file written in the clear.
        QVERIFY_THROWS_EXCEPTION(PasswordRequired, PdfDocument{target});
        model.undo();
        model.undo();
        // Both undo steps reach back past the two saves to the three pages of the opened file.
        QCOMPARE(model.page_count(), 3);
    }

    void written_files_are_read_back_page_by_page_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("readable");
        QTest::newRow("whole") << fixtures::make_pdf(3) << true;
        // This file opens with two pages, and its page tree is fine at first sight. Only reading
        // each page's content shows that object 6 is not where the table puts it, and the check
        // must say so although MuPDF could repair the file.
        QTest::newRow("an object not where the table says") << pdf_losing_its_pages_on_repair() << false;
    }
    void written_files_are_read_back_page_by_page()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, readable);
        QCOMPARE(mupdf::pages_readable(mupdf::open_pdf(pdf).get()), readable);
    }

    void real_world_files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pages");
        QTest::newRow("pdfTeX") << "minimal-document.pdf" << 1;
        QTest::newRow("writer") << "002-trivial-libre-office-writer.pdf" << 1;
        QTest::newRow("4 pages") << "pdflatex-4-pages.pdf" << 4;
        QTest::newRow("outline") << "pdflatex-outline.pdf" << 4;
        QTest::newRow("forms") << "pdflatex-forms.pdf" << 1;
        QTest::newRow("annotated") << "annotated_pdf.pdf" << 1;
        QTest::newRow("attachment") << "with-attachment.pdf" << 1;
        QTest::newRow("image") << "pdflatex-image.pdf" << 1;
    }
    void real_world_files()
    {
        QFETCH(QString, name);
        QFETCH(int, pages);
        CORPUS_FILE(file, name);
        PdfDocument model(file);
        // The expected counts come from the table above, so a corpus file that opened with missing
        // pages would fail here, before anything is written.
        QCOMPARE(model.page_count(), pages);
        // round trip through a checkpoint, an undo and a save keeps every page renderable
        model.checkpoint(QStringLiteral("Deneme"));
        model.undo();
        // The copy goes into the temporary folder, so the corpus file itself is never written to.
        const QString out = path(QStringLiteral("kopya-") + name);
        model.save(out);
        PdfDocument saved(out);
        QCOMPARE(saved.page_count(), pages);
        const QString check = run_tool("qpdf", {"--check", out});
        QVERIFY2(check.contains(QStringLiteral("No syntax or stream encoding errors")), qPrintable(check));
        // Draws the pages of the reopened copy, not of the model, at a quarter of the size to keep
        // the run short.
        for (int i = 0; i < pages; ++i)
            QVERIFY(!mupdf::render_page(saved.page(i).get(), 0.25f).isNull());
    }
};

KORVANA_TEST_MAIN(TestPdfDocument)
#include "test_pdf_document.moc"
