// Writing a document's content to files: page images, embedded images, text in four formats,
// and what a folder that refuses files leaves behind.

#include "errors.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "operations/assembly.h"
#include "operations/export.h"
#include "test_main.h"
#include "text_fixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <leptonica/allheaders.h>
#include <unistd.h>

using operations::PageList;

namespace {

// A file that cannot be opened and an empty file both give an empty array, so a missing output
// shows up as a failed comparison in the caller.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the generic view that the export functions take, by way of the base struct inside the PDF
// document. The pointer is borrowed, so `doc` must outlive each use of it.
fz_document* any(const mupdf::Document& doc)
{
    return &doc->super;
}

// Takes the dictionary entries without their angle brackets. /Length is counted from `data`, so
// binary samples with zero bytes come out right, and an empty `dict` still gives a valid stream.
QByteArray stream(const QByteArray& dict, const QByteArray& data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Five pages. Page 1 holds a plain CMYK image (13). Object 8, a JPEG, is used by page 2 and again by page 5 through a form XObject
// (12) that also names itself; 9 is a 10 × 300 rule on page 3; 10 is a CMYK image with a soft
// mask (11) on page 4: transparent on its left half.
QByteArray images_pdf(const QByteArray& jpeg)
{
    QByteArray cmyk;
    // The explicit length of 4 keeps the three zero bytes, at which a plain C string would end. 20
    // × 20 pixels of 4 bytes make 1600 bytes.
    for (int i = 0; i < 20 * 20; ++i)
        cmyk += QByteArray("\xff\x00\x00\x00", 4); // cyan
    // One byte per pixel, row by row: x 0 to 9 get 0 and x 10 to 19 get 255. The extraction test
    // probes x = 2 and x = 17, one on each side of this edge.
    QByteArray mask;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            mask += char(x < 10 ? 0x00 : 0xff);
    // Leaves three dictionaries open (page, /Resources, /XObject), which is why each use ends in
    // three closing pairs. The pages have no /Contents, so their images can be found only through
    // the resources.
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << ";
    // References go by position in this list: catalog 1, page tree 2, pages 3 to 7, then the
    // streams 8 to 13. An entry put in the middle shifts all later numbers, including those the
    // tests expect in file names.
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>",
        page + "/Cm 13 0 R >> >> >>",
        page + "/Im1 8 0 R >> >> >>",
        page + "/Rule 9 0 R >> >> >>",
        page + "/Msk 10 0 R >> >> >>",
        page + "/Fm1 12 0 R /Im1 8 0 R >> >> >>",
        stream("/Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
               "/Filter /DCTDecode",
               jpeg),
        stream("/Type /XObject /Subtype /Image /Width 10 /Height 300 /ColorSpace /DeviceGray /BitsPerComponent 8",
               QByteArray(3000, '\0')),
        stream("/Type /XObject /Subtype /Image /Width 20 /Height 20 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
               "/SMask 11 0 R",
               cmyk),
        stream("/Type /XObject /Subtype /Image /Width 20 /Height 20 /ColorSpace /DeviceGray /BitsPerComponent 8", mask),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Self 12 0 R /Im1 8 0 R >> >>",
               "q Q"),
        stream("/Type /XObject /Subtype /Image /Width 20 /Height 20 /ColorSpace /DeviceCMYK /BitsPerComponent 8", cmyk),
    });
}

// One A4 page drawing `content` with Helvetica as /F1, its bold as /F2, oblique as /F3 and
// bold oblique as /F4.
QByteArray styled_pdf(const QByteArray& content)
{
    QByteArray fonts;
    // The third entry is a placeholder for the page, object 3. Its text needs the font references,
    // which are known only once the loop below has run.
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 QByteArray(), stream(QByteArray(), content)};
    const char* names[] = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"};
    for (int i = 0; i < 4; ++i) {
        // Size plus one is the number of the font about to be appended, so this must come before
        // the append. With four objects present, /F1 becomes 5 0 R, and /F4 ends as 8 0 R.
        fonts += "/F" + QByteArray::number(i + 1) + ' ' + QByteArray::number(objects.size() + 1) + " 0 R ";
        // WinAnsiEncoding is what makes byte 0x95 a bullet, which the "bullet" row of the Markdown
        // cases relies on.
        objects << "<< /Type /Font /Subtype /Type1 /BaseFont /" + QByteArray(names[i]) + " /Encoding /WinAnsiEncoding >>";
    }
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << " + fonts
                 + ">> >> >>";
    return fixtures::make_raw_pdf(objects);
}

// One page whose 11 pt body line dominates, with `content` drawn above it.
QString markdown_of(const QByteArray& content)
{
    // Sits at y = 300, below the y = 700 where the cases start, so it comes last in the output.
    // Its final "uzun." is what markdown_cases looks for at the end.
    const QByteArray body = "BT /F1 11 Tf 72 300 Td (Govde metni burada uzun bir satir olarak duruyor, "
                            "uzun uzun uzun uzun uzun uzun.) Tj ET\n";
    // The two pieces are joined without a separator, so `content` has to end in white space, or
    // its last ET would run into the BT of the body.
    const mupdf::Document doc = mupdf::open_pdf(styled_pdf(content + body));
    return operations::to_markdown(any(doc), {0});
}

// A folder in which no file can be created, for root too (a read-only mount); empty when this
// machine gives none.
struct RefusingFolder {
    // Stays empty when no refusing folder could be made, and the user of this struct has to check
    // for that before writing.
    QString path;
    // Tells the destructor which of the two ways was taken: a mount to undo, or permissions to
    // give back.
    bool mounted = false;

    explicit RefusingFolder(const QString& where, const QString& options = QStringLiteral("ro,size=64k"))
    {
        QDir().mkpath(where);
        // Root passes over permission bits, so only a mount can refuse it, while other users
        // cannot normally mount. For them the read-only case is imitated by permissions, and a
        // size limit, which has no such imitation, leaves `path` empty.
        if (::geteuid() != 0) {
            // Read and execute stay set so that the test can still list the folder; only the right
            // to write is taken away.
            if (options.startsWith(QLatin1String("ro")) && QFile::setPermissions(where, QFile::ReadOwner | QFile::ExeOwner))
                path = where;
            return;
        }
        // A mount can fail even for root, for instance in a container without that privilege.
        // `path` then stays empty and the test is skipped.
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                         options, QStringLiteral("tmpfs"), where})
            == 0) {
            mounted = true;
            path = where;
        }
    }
    // Must run before the temporary directory around it is removed, because a mounted or
    // write-protected folder would get in the way of that. The test holds the object as a local,
    // so it also runs when a check fails and returns early.
    ~RefusingFolder()
    {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {path});
        else if (!path.isEmpty())
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

// An image encoded by Leptonica (for the formats Qt cannot write here).
QByteArray leptonica_bytes(const QImage& image, int format)
{
    // Brings any source format to plain 8-bit colour, so that each pixel can be copied into the
    // 32-bit PIX one by one.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    PIX* pix = pixCreate(rgb.width(), rgb.height(), 32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = rgb.pixel(x, y);
            pixSetRGBPixel(pix, x, y, qRed(c), qGreen(c), qBlue(c));
        }
    // Should encoding fail and leave these as they are, the result is an empty array, which the
    // test rejects before using it.
    l_uint8* data = nullptr;
    size_t size = 0;
    pixWriteMem(&data, &size, pix, format);
    pixDestroy(&pix);
    // The array takes a copy, so Leptonica's buffer can be released right after, with Leptonica's
    // own function.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    lept_free(data);
    return bytes;
}

// A 32-bit BMP with the version 5 header (124 bytes, colour masks, sRGB), as newer programs
// write them.
QByteArray bmp_v5(const QImage& image)
{
    QByteArray out;
    // Writes the low byte first, as BMP wants it: 138 becomes 8a 00 00 00.
    const auto u32 = [&out](quint32 v) {
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xff);
    };
    const auto u16 = [&out](quint16 v) {
        out += char(v & 0xff);
        out += char(v >> 8);
    };
    // With four bytes per pixel each row is already a multiple of four, so no row padding is
    // needed. A 40 × 20 picture gives 3200 bytes and a file size of 14 + 124 + 3200 = 3338.
    const quint32 pixels = quint32(image.width() * image.height() * 4);
    out += "BM";
    u32(14 + 124 + pixels);
    u32(0);
    // Where the pixels begin: 14 bytes of file header plus the 124 of the info header, 138 in all.
    // The fields written from here up to the pixel loop must add up to exactly that.
    u32(14 + 124);
    u32(124);
    u32(quint32(image.width()));
    // A positive height means that rows are stored from the bottom up, which is why the pixel loop
    // starts at the last row.
    u32(quint32(image.height()));
    u16(1);
    u16(32);
    u32(3); // bit fields
    u32(pixels);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    // Red, green, blue and alpha masks in this order. Read as a little-endian number, they put the
    // bytes of a pixel in the order blue, green, red, alpha, as the loop below writes them.
    for (quint32 mask : {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u})
        u32(mask);
    u32(0x73524742); // 'sRGB'
    // Colour end points (36 bytes) and gamma (12 bytes). They may be zero because they count only
    // for calibrated colour, not for sRGB.
    out += QByteArray(36 + 12, '\0');
    u32(4); // rendering intent
    u32(0);
    u32(0);
    u32(0);
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            out += char(qBlue(c));
            out += char(qGreen(c));
            out += char(qRed(c));
            out += char(0xff);
        }
    return out;
}

// A JPEG whose Exif data asks for a turn of 90° clockwise before showing it.
QByteArray jpeg_turned_by_exif(const QImage& image)
{
    QByteArray jpeg = fixtures::image_bytes(image, "JPG");
    const QByteArray exif = QByteArray::fromHex("ffe10022" "457869660000" "4d4d002a00000008" "0001"
                                                "011200030000000100060000" "00000000");
    // Goes in right after the two-byte start marker of the JPEG. The stored pixels do not change,
    // so only a reader that heeds Exif shows the picture turned.
    jpeg.insert(2, exif);
    return jpeg;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus `_data`. All slots
// share one temporary directory for the whole run, so each has to use file and folder names of its
// own.
class TestExport : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void page_images_are_named_by_page_and_sized_by_resolution()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(12));
        const QString out = tmp.filePath(QStringLiteral("sayfalar/alt"));
        // The list holds zero-based indexes while file names count from one, so index 11 becomes
        // 0012. The folder has two levels that do not exist yet, so the export has to create both.
        // No resolution is passed, which puts the default under test.
        const QStringList written = operations::export_page_images(any(doc), {0, 11}, out, QStringLiteral("rapor"));
        QCOMPARE(written, QStringList({out + QStringLiteral("/rapor_sayfa0001.png"), out + QStringLiteral("/rapor_sayfa0012.png")}));
        const QImage image(written[1]);
        // 150 dpi: 150 / 72 pixels per point, as poppler makes it at the same resolution
        QVERIFY2(qAbs(image.width() - 595 * 150 / 72.0) <= 1 && qAbs(image.height() - 842 * 150 / 72.0) <= 1,
                 qPrintable(QStringLiteral("%1×%2").arg(image.width()).arg(image.height())));
        QVERIFY(!image.hasAlphaChannel());
        // The same PDF goes to disk for poppler, which reads a file rather than the open document.
        const QString pdf = fixtures::write_file(tmp.filePath(QStringLiteral("p.pdf")), fixtures::make_pdf(12));
        bool ok = false;
        fixtures::run_tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"),
                                                        QStringLiteral("12"), QStringLiteral("-l"), QStringLiteral("12"),
                                                        QStringLiteral("-png"), pdf, tmp.filePath(QStringLiteral("pp"))},
                           &ok);
        QVERIFY(ok);
        const QImage poppler(tmp.filePath(QStringLiteral("pp-12.png")));
        QVERIFY(qAbs(poppler.width() - image.width()) <= 1 && qAbs(poppler.height() - image.height()) <= 1);
        // the text stands where poppler draws it: the dark pixels of the two agree in number
        int ours = 0, theirs = 0;
        // Only the area common to both pictures is compared, since either may be a pixel larger
        // than the other.
        for (int y = 0; y < std::min(image.height(), poppler.height()); ++y)
            for (int x = 0; x < std::min(image.width(), poppler.width()); ++x) {
                ours += qGray(image.pixel(x, y)) < 128;
                theirs += qGray(poppler.pixel(x, y)) < 128;
            }
        // Guards against a nearly blank page and gives the tolerance below some room: with 1000
        // dark pixels the two counts may differ by up to 199.
        QVERIFY(ours > 100);
        QVERIFY2(qAbs(ours - theirs) < ours / 5, qPrintable(QStringLiteral("%1 / %2").arg(ours).arg(theirs)));
    }

    void transparency_only_where_the_format_has_it_data()
    {
        QTest::addColumn<QString>("fmt");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("expect_alpha");
        QTest::newRow("png transparent") << "png" << true << true;
        QTest::newRow("png opaque") << "png" << false << false;
        QTest::newRow("jpg transparent") << "jpg" << true << false;
        QTest::newRow("tiff") << "tiff" << true << false;
        QTest::newRow("pnm") << "pnm" << false << false;
    }
    void transparency_only_where_the_format_has_it()
    {
        QFETCH(QString, fmt);
        QFETCH(bool, alpha);
        QFETCH(bool, expect_alpha);
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(1));
        // Both png rows write to the same folder, so the opaque one meets the file of the
        // transparent one and must still be reported under the same name.
        const QString out = tmp.filePath(QStringLiteral("alpha_") + fmt);
        const QStringList written =
            operations::export_page_images(any(doc), {0}, out, QStringLiteral("b"), 36, fmt, alpha);
        QCOMPARE(written.size(), 1);
        QVERIFY(written[0].endsWith(QStringLiteral("b_sayfa0001.") + fmt));
        QImage image;
        // A TIFF starts with its byte order, II for little-endian or MM for big-endian. Size and
        // alpha are not checked for this format.
        if (fmt == QLatin1String("tiff")) {
            // Qt has no TIFF reader here: the header tells the format
            QVERIFY(read_all(written[0]).startsWith("II*") || read_all(written[0]).startsWith("MM"));
            return;
        }
        QVERIFY(image.load(written[0]));
        // 36 dpi is half a pixel per point: 595 points make 297.5, rounded up to 298, and 842 make
        // 421.
        QCOMPARE(image.size(), QSize(298, 421));
        QCOMPARE(image.hasAlphaChannel(), expect_alpha);
        if (expect_alpha)
            QCOMPARE(qAlpha(image.pixel(image.width() - 2, image.height() - 2)), 0); // nothing drawn there
    }

    void progress_stops_after_the_page_it_answers_no_to()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(3));
        const QString out = tmp.filePath(QStringLiteral("stop"));
        QList<std::pair<int, int>> calls;
        const QStringList written = operations::export_page_images(
            any(doc), {0, 1, 2}, out, QStringLiteral("s"), 36, QStringLiteral("png"), false, [&](int done, int total) {
                // Called once a page is written, with the count so far, hence (1, 3) on the first
                // call. The refusal keeps page 1 and stops pages 2 and 3.
                calls.append({done, total});
                return false;
            });
        QCOMPARE(written.size(), 1);
        QCOMPARE(calls, (QList<std::pair<int, int>>{{1, 3}}));
        // Hidden files are listed too, so that a temporary file left behind by the stop would be
        // noticed.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("s_sayfa0001.png")}));
    }

    void embedded_images_once_each_as_stored()
    {
        const QByteArray jpeg = fixtures::image_bytes(fixtures::two_colour_image(QSize(32, 32)), "JPG");
        const mupdf::Document doc = mupdf::open_pdf(images_pdf(jpeg));
        const QString out = tmp.filePath(QStringLiteral("gomulu"));
        // Names carry the page number and the object number, so object 8 on page 2 is s2_x8. Form
        // 12 lists itself in its resources, so a walk that did not remember visited objects would
        // never end here.
        const QStringList written =
            operations::extract_embedded_images(doc.get(), {0, 1, 2, 3, 4}, out, QStringLiteral("rapor"));
        // the JPEG of pages 2 and 5 once, after page 2; the 10 × 300 rule left out
        QCOMPARE(written, QStringList({out + QStringLiteral("/rapor_s1_x13.png"), out + QStringLiteral("/rapor_s2_x8.jpeg"),
                                       out + QStringLiteral("/rapor_s4_x10.png")}));
        // Byte for byte the stored JPEG: it is passed through, not decoded and encoded again.
        QCOMPARE(read_all(written[1]), jpeg);
        // deflated CMYK samples become an RGB PNG
        const QImage plain(written[0]);
        QVERIFY(!plain.hasAlphaChannel());
        // Loose limits, because the exact RGB value of cyan depends on the colour conversion.
        QVERIFY(qRed(plain.pixel(5, 5)) < 100 && qBlue(plain.pixel(5, 5)) > 150);
        // the CMYK image and its soft mask as one RGBA picture
        const QImage masked(written[2]);
        QCOMPARE(masked.size(), QSize(20, 20));
        QVERIFY(masked.hasAlphaChannel());
        QCOMPARE(qAlpha(masked.pixel(2, 10)), 0);
        QCOMPARE(qAlpha(masked.pixel(17, 10)), 255);
        const QRgb cyan = masked.pixel(17, 10);
        QVERIFY2(qRed(cyan) < 100 && qBlue(cyan) > 150, qPrintable(QString::number(cyan, 16)));

        // a later start: page 5 is now where the JPEG is first met
        const QStringList later = operations::extract_embedded_images(doc.get(), {4}, out, QStringLiteral("r"));
        // Images already written are remembered only within one call, so the JPEG is exported
        // again, now under page 5.
        QCOMPARE(later, QStringList({out + QStringLiteral("/r_s5_x8.jpeg")}));
    }

    void markdown_cases_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("first_item");
        // Heading levels are judged against the 11 pt body of markdown_of: 18 pt is about 1.64
        // times that, 14.5 pt about 1.32 and 12.5 pt about 1.14, giving levels one to three.
        QTest::newRow("18 pt title") << QByteArray("BT /F1 18 Tf 72 700 Td (Rapor Basligi) Tj ET\n")
                                     << "# Rapor Basligi";
        QTest::newRow("14.5 pt heading") << QByteArray("BT /F1 14.5 Tf 72 700 Td (Giris) Tj ET\n") << "## Giris";
        QTest::newRow("12.5 pt line") << QByteArray("BT /F1 12.5 Tf 72 700 Td (Ayrinti) Tj ET\n") << "### Ayrinti";
        QTest::newRow("bold heading loses its markers")
            << QByteArray("BT /F2 18 Tf 72 700 Td (Kalin Baslik) Tj ET\n") << "# Kalin Baslik";
        const QByteArray row(30, 'x');
        // The ' operator moves down by the 26 pt leading before it shows its text, so the five
        // rows stand at y = 674 down to 570, clear of the body line. Together they are 154
        // characters long, and such a length must keep even 24 pt text from becoming a heading.
        QByteArray paragraph = "BT /F1 24 Tf 26 TL 40 700 Td";
        for (int i = 0; i < 5; ++i)
            paragraph += " (" + row + ") '";
        paragraph += " ET\n";
        QTest::newRow("long 24 pt paragraph") << paragraph << QStringList(5, QString(row)).join(QLatin1Char(' '));
        QTest::newRow("bullet") << QByteArray("BT /F1 11 Tf 72 700 Td (\x95 Madde bir) Tj ET\n") << "- Madde bir";
        // The text has two dashes, but the item must come out with a single marker.
        QTest::newRow("dash item") << QByteArray("BT /F1 11 Tf 72 700 Td (- - Madde) Tj ET\n") << "- Madde";
        // Characters that Markdown would take as emphasis must come out with a backslash.
        QTest::newRow("escapes") << QByteArray("BT /F1 11 Tf 72 700 Td (a_b*c) Tj ET\n") << "a\\_b\\*c";
        QTest::newRow("bold span in a sentence")
            << QByteArray("BT /F1 11 Tf 72 700 Td (Bir ) Tj /F2 11 Tf (kalin) Tj /F1 11 Tf ( kelime) Tj ET\n")
            << "Bir **kalin** kelime";
        QTest::newRow("italic span")
            << QByteArray("BT /F1 11 Tf 72 700 Td (Bir ) Tj /F3 11 Tf (egik) Tj /F1 11 Tf ( kelime) Tj ET\n")
            << "Bir *egik* kelime";
        QTest::newRow("bold wins over italic")
            << QByteArray("BT /F4 11 Tf 72 700 Td (ikisi) Tj /F1 11 Tf ( de) Tj ET\n") << "**ikisi** de";
        // Unlike bold, which is dropped from a heading as in the row above with /F2, italic stays
        // marked.
        QTest::newRow("heading keeps italic markers")
            << QByteArray("BT /F3 18 Tf 72 700 Td (Egik Baslik) Tj ET\n") << "# *Egik Baslik*";
    }
    void markdown_cases()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, first_item);
        const QString md = markdown_of(content);
        // Items are separated by a blank line, so the first section is the item drawn by
        // `content`, apart from the body line that follows.
        QCOMPARE(md.section(QStringLiteral("\n\n"), 0, 0), first_item);
        QVERIFY(md.endsWith(QStringLiteral("uzun.\n")));
    }

    void markdown_orders_items_and_separates_pages()
    {
        // drawn bottom first: read top to bottom
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_content_pdf(
            "BT /F1 11 Tf 72 200 Td (alt) Tj ET BT /F1 11 Tf 72 700 Td (ust) Tj ET"));
        // A page listed twice is written twice. The rule stands only between pages, and the text
        // ends in a single newline.
        QCOMPARE(operations::to_markdown(any(doc), {0, 0}), QStringLiteral("ust\n\nalt\n\n---\n\nust\n\nalt\n"));
        const mupdf::Document empty = mupdf::open_pdf(fixtures::make_content_pdf(""));
        // A page without text still gives one newline rather than an empty string.
        QCOMPARE(operations::to_markdown(any(empty), {0}), QStringLiteral("\n"));
    }

    void plain_text_has_page_headings_and_poppler_words()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(3));
        const QString path = tmp.filePath(QStringLiteral("metin.txt"));
        operations::export_text(any(doc), {0, 2}, path, QStringLiteral("txt"));
        // Headings carry the page's number in the document, not its place in the list: indexes 0
        // and 2 give 1 and 3.
        QCOMPARE(QString::fromUtf8(read_all(path)),
                 QStringLiteral("===== Sayfa 1 =====\nSayfa 1\n\n===== Sayfa 3 =====\nSayfa 3\n"));

        CORPUS_FILE(real, QStringLiteral("pdflatex-4-pages.pdf"));
        const mupdf::Document latex = mupdf::open_pdf(read_all(real));
        const QString out = tmp.filePath(QStringLiteral("latex.txt"));
        operations::export_text(any(latex), {0, 1, 2, 3}, out);
        // poppler writes no page headings, so ours are removed before the words are compared.
        const QString ours = QString::fromUtf8(read_all(out)).remove(QRegularExpression(QStringLiteral("===== Sayfa \\d+ =====")));
        const QString poppler = QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {real, QStringLiteral("-")}));
        // Sorting makes the comparison blind to line breaks and reading order, but a lost, added
        // or doubled word still shows.
        const auto words = [](const QString& text) {
            QStringList w = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            w.sort();
            return w;
        };
        QCOMPARE(words(ours), words(poppler));
    }

    void html_escapes_its_title_and_json_parses()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_mixed_direction_pdf());
        // The title is taken from the file name without its extension, so these characters must be
        // escaped to keep the page well formed.
        const QString html = tmp.filePath(QStringLiteral("a<b>&c.html"));
        operations::export_text(any(doc), {0}, html, QStringLiteral("html"));
        const QString page = QString::fromUtf8(read_all(html));
        QVERIFY2(page.startsWith(QStringLiteral("<!DOCTYPE html><html><head><meta charset='utf-8'><title>a&lt;b&gt;&amp;c</title>"
                                                "</head><body>")),
                 qPrintable(page.left(200)));
        QVERIFY(page.endsWith(QStringLiteral("</body></html>")));
        QVERIFY2(page.contains(QStringLiteral("d&#xfc;nya")), qPrintable(page)); // MuPDF writes characters as references

        const QString json = tmp.filePath(QStringLiteral("a.json"));
        // The same page twice must give two entries in one array, which a missing or extra comma
        // would break.
        operations::export_text(any(doc), {0, 0}, json, QStringLiteral("json"));
        const QByteArray bytes = read_all(json);
        QVERIFY(bytes.contains("dünya")); // as it is, not \u-escaped
        // Fixes the layout as well as the content: each level is indented by one space.
        QVERIFY(bytes.startsWith("[\n {\n  \"page\": 1,"));
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray pages = parsed.array();
        QCOMPARE(pages.size(), 2);
        const QJsonObject first = pages[0].toObject();
        QCOMPARE(first[QStringLiteral("page")].toInt(), 1);
        // Each block is a flat array of seven values. The checks below read coordinates at 0 and
        // 2, the text at 4 and two numbers, here zero, at 5 and 6.
        const QJsonArray block = first[QStringLiteral("blocks")].toArray()[0].toArray();
        QCOMPARE(block.size(), 7);
        QVERIFY(block[0].toDouble() > 60 && block[2].toDouble() > block[0].toDouble());
        QVERIFY(block[4].toString().startsWith(QStringLiteral("Merhaba")));
        QVERIFY(block[4].toString().contains(QStringLiteral("dünya")));
        QCOMPARE(block[5].toInt(), 0);
        QCOMPARE(block[6].toInt(), 0);
    }

    void images_to_pdf_reads_every_offered_format_data()
    {
        // Twice as wide as it is high, so a quarter turn shows in the page's proportions and not
        // only in its colours.
        const QImage picture = fixtures::two_colour_image(QSize(40, 20));
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("turned");
        QTest::newRow("png") << "a.png" << fixtures::image_bytes(picture) << false;
        QTest::newRow("webp") << "a.webp" << leptonica_bytes(picture, IFF_WEBP) << false;
        QTest::newRow("tiff") << "a.tiff" << leptonica_bytes(picture, IFF_TIFF_ZIP) << false;
        QTest::newRow("bmp v5") << "a.bmp" << bmp_v5(picture) << false;
        QTest::newRow("jpeg with exif turn") << "a.jpg" << jpeg_turned_by_exif(picture) << true;
    }
    void images_to_pdf_reads_every_offered_format()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, turned);
        QVERIFY(!bytes.isEmpty());
        const QString path = fixtures::write_file(tmp.filePath(QStringLiteral("formats/") + name), bytes);
        const mupdf::Document doc = operations::images_to_pdf({path});
        // Drawn by poppler, so the result does not rest on MuPDF reading back what it wrote
        // itself.
        const QImage page = fixtures::poppler_render(mupdf::write_pdf(doc.get(), mupdf::compacting()));
        QVERIFY(!page.isNull());
        // left red and right blue as drawn; the Exif turn puts red on top
        const QSize expected = turned ? QSize(1, 2) : QSize(2, 1);
        // Compares the proportions by cross multiplication, whatever the page's scale. A 40 × 20
        // page gives 40 · 1 − 20 · 2 = 0 against 2:1, but 60 against 1:2.
        QVERIFY2(qAbs(page.width() * expected.height() - page.height() * expected.width()) <= 2,
                 qPrintable(QStringLiteral("%1×%2").arg(page.width()).arg(page.height())));
        // The points lie at a quarter and three quarters of the long side, in the middle of each
        // colour, away from the blurred edge where the two meet.
        const QPoint red = turned ? QPoint(page.width() / 2, page.height() / 4) : QPoint(page.width() / 4, page.height() / 2);
        const QPoint blue = turned ? QPoint(page.width() / 2, 3 * page.height() / 4)
                                   : QPoint(3 * page.width() / 4, page.height() / 2);
        QVERIFY(qRed(page.pixel(red)) > 180 && qBlue(page.pixel(red)) < 80);
        QVERIFY(qBlue(page.pixel(blue)) > 180 && qRed(page.pixel(blue)) < 80);
    }

    void json_stays_valid_when_a_font_maps_to_no_character()
    {
        // "A" mapped to a lone surrogate, as broken producers write them
        const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def "
                                "1 begincodespacerange <00> <FF> endcodespacerange "
                                "1 beginbfchar <41> <D800> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
        // Only code 41, the letter A, is in the character map, so B has to get its meaning from
        // the font itself.
        const QByteArray pdf = fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
            stream(QByteArray(), "BT /F1 20 Tf 20 200 Td (AB) Tj ET"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
            stream(QByteArray(), cmap),
        });
        const mupdf::Document doc = mupdf::open_pdf(pdf);
        const QString path = tmp.filePath(QStringLiteral("vekil.json"));
        operations::export_text(any(doc), {0}, path, QStringLiteral("json"));
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(read_all(path), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QString text = parsed.array()[0].toObject()[QStringLiteral("blocks")].toArray()[0].toArray()[4].toString();
        // A lone surrogate has no valid UTF-8 form, so it must be swapped for the replacement
        // character U+FFFD, while B beside it survives.
        QCOMPARE(text, QStringLiteral(u"\uFFFDB"));
    }

    void a_folder_that_refuses_files_gives_a_turkish_error_and_leaves_nothing_data()
    {
        QTest::addColumn<QString>("options");
        QTest::newRow("read-only") << "ro,size=64k";
        QTest::newRow("full disk") << "size=48k";
    }
    void a_folder_that_refuses_files_gives_a_turkish_error_and_leaves_nothing()
    {
        QFETCH(QString, options);
        // Four letters of the row name give separate folders, kapali_read and kapali_full. The
        // object lives to the end of the slot, so the folder keeps refusing until the last listing
        // is done.
        const RefusingFolder folder(tmp.filePath(QStringLiteral("kapali_") + QString(QTest::currentDataTag()).left(4)), options);
        if (folder.path.isEmpty())
            QSKIP("no such folder can be made here");
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(2));
        // a noisy page does not pack into 48 kB
        const QString target = QDir(folder.path).filePath(QStringLiteral("metin.txt"));
        // Images come first, onto the empty disk. An A4 page at 300 dpi has about 2479 × 3508
        // pixels, and PNM does not compress, so it is far beyond 48 kB.
        for (const auto& attempt : std::vector<std::function<void()>>{
                 [&] { operations::export_page_images(any(doc), {0, 1}, folder.path, QStringLiteral("d"), 300, QStringLiteral("pnm")); },
                 [&] { operations::export_text(any(doc), {0, 1}, target, QStringLiteral("txt")); }}) {
            try {
                attempt();
                if (options.startsWith(QLatin1String("ro")))
                    QFAIL("written into a read-only folder");
                continue; // the text fits into the small disk
            } catch (const UserError& e) {
                // Only UserError is caught; any other exception leaves the slot and fails the
                // test.
                QVERIFY2(e.message().contains(QStringLiteral("kaydedilemedi")), qPrintable(e.message()));
            }
        }
        // Hidden files count as well, so a half-written temporary file would be found. The text
        // file alone may remain, for the case where it fitted on the small disk.
        const QStringList left = QDir(folder.path).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty() || left == QStringList({QStringLiteral("metin.txt")}), qPrintable(left.join(QLatin1Char(','))));
    }
};

// The moc output has to be included after this because the Q_OBJECT class is defined in a source
// file, not in a header.
KORVANA_TEST_MAIN(TestExport)
#include "test_export.moc"
