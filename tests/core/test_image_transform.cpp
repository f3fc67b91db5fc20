// Image drawings on a page: reading image files, inserting them into the page content, listing
// where the page draws its images, and moving, turning and scaling one drawing by rewriting the
// content. Documents are written by hand so that the content streams are known byte for byte.

#include "fixtures.h"
#include "test_main.h"

#include "errors.h"
#include "mupdf/geometry.h"
#include "mupdf/image_insert.h"
#include "mupdf/objects.h"
#include "mupdf/pages.h"
#include "operations/image_transform.h"

#include <QTemporaryDir>

#include <leptonica/allheaders.h>

#include <cmath>

using operations::ImagePlacement;

namespace {

// Wraps data as an unencoded stream object body. /Length counts the data alone: the newline before
// endstream lies outside it, so content read back equals what the test passed in.
QByteArray stream_object(const QByteArray& dict, const QByteArray& data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Gives a 2 × 2 image of one colour, stored as 12 raw bytes (4 pixels of 3). With no /Filter the
// bytes are the samples themselves.
QByteArray rgb_image(char r, char g, char b)
{
    QByteArray pixels;
    // Starting from an empty QByteArray makes each + append a byte, zero bytes included. Plain r +
    // g + b would add the three as integers.
    for (int i = 0; i < 4; ++i)
        pixels += QByteArray() + r + g + b;
    return stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                         pixels);
}

// An A4 page (595 × 842) whose resources name image 5 as /Im1, image 6 as /Im10 and the form
// 7 as /Fm1; the form draws image 8, which the page does not name itself.
QByteArray image_page(const QByteArray& content, int rotate = 0)
{
    // An object's place in this list is its number, and the references are written to match:
    // content 4, images 5 and 6, form 7, image 8. Inserting an entry before the end shifts the
    // numbers that the tests use as xrefs.
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate " + QByteArray::number(rotate)
            + " /Resources << /XObject << /Im1 5 0 R /Im10 6 0 R /Fm1 7 0 R >> >> /Contents 4 0 R >>",
        stream_object("", content),
        rgb_image('\xff', 0, 0),
        rgb_image(0, 0, '\xff'),
        stream_object("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /XObject << /Im1 8 0 R >> >>",
                      "q 50 0 0 50 300 300 cm /Im1 Do Q"),
        rgb_image(0, '\xff', 0),
    });
}

// PDF content measures y upwards, while placements measure it downwards from the page top. The
// lower edge at 600 and height 100 thus give a top of 842 − 600 − 100 = 142, so the box is (50,
// 142, 200, 100) with its centre at (150, 192).
const QByteArray WORKED = "q 200 0 0 100 50 600 cm /Im1 Do Q";

// Keeps a document open together with its first page. The page is loaded from doc, so doc must
// stay declared first: members are initialised in that order and destroyed in reverse, which
// releases the page before its document.
struct Opened {
    explicit Opened(const QByteArray& pdf) : doc(mupdf::open_pdf(pdf)), page(mupdf::load_page(doc.get(), 0)) {}
    mupdf::Document doc;
    mupdf::Page page;

    // Looks the stream up afresh on each call, so it shows the content after a rewrite. A missing
    // stream reads as empty and then fails the comparison with the expected text.
    QByteArray content() const { return mupdf::value_stream(doc.get(), mupdf::from_page(0), "Contents").value_or(QByteArray()); }
    // The object number behind /Contents. Comparing it before and after a call shows whether the
    // page still points at the same stream, which equal bytes alone would not prove.
    int contents_ref() const { return mupdf::value_object(doc.get(), mupdf::from_page(0), "Contents"); }
    QByteArray saved() const { return mupdf::write_pdf(doc.get(), mupdf::WriteOptions{}); }
};

// Compares in the order a, b, c, d, e, f with an absolute tolerance, since fz_matrix holds floats.
// The list may hold at most six values because got is indexed without a check; a shorter list
// leaves the remaining terms uncompared.
bool near(const fz_matrix& m, std::initializer_list<double> want, double tolerance = 1e-3)
{
    const float got[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    int i = 0;
    for (double w : want)
        if (std::fabs(got[i++] - w) > tolerance)
            return false;
    return true;
}

QString matrix_text(const fz_matrix& m)
{
    return QStringLiteral("(%1, %2, %3, %4, %5, %6)").arg(m.a).arg(m.b).arg(m.c).arg(m.d).arg(m.e).arg(m.f);
}

// Returns the text of a UserError thrown by f, or an empty string if nothing was thrown, so a
// missing refusal shows up as a text mismatch. Other exception types pass through to the caller.
QString user_error(const std::function<void()>& f)
{
    try {
        f();
    } catch (const UserError& e) {
        return e.message();
    }
    return QString();
}

// Encodes a picture with leptonica by copying it pixel by pixel into a 32-bit PIX. Going through
// Format_RGB32 drops any alpha. If encoding yields no data the result is empty, which
// reads_image_formats checks before using it.
QByteArray leptonica_bytes(const QImage& image, int format)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    PIX* pix = pixCreate(rgb.width(), rgb.height(), 32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            l_uint32 value = 0;
            composeRGBPixel(qRed(p), qGreen(p), qBlue(p), &value);
            pixSetPixel(pix, x, y, value);
        }
    l_uint8* data = nullptr;
    size_t size = 0;
    pixWriteMem(&data, &size, pix, format);
    pixDestroy(&pix);
    // This constructor copies the bytes, so leptonica's own buffer can be freed right after it.
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    lept_free(data);
    return bytes;
}

} // namespace

// The _data slots supply rows to the slots of the same name. Each test or row that changes a
// document opens its own, so no change carries over; what the tests do share is the directory
// below.
class TestImageTransform : public QObject {
    Q_OBJECT

private slots:
    void placements_follow_drawing_order_and_forms();
    void occurrence_of_a_placement();
    void matrix_helpers_hold_their_point();
    void worked_examples();
    void rewrites_only_the_wanted_drawing_data();
    void rewrites_only_the_wanted_drawing();
    void refusals_leave_the_content_untouched_data();
    void refusals_leave_the_content_untouched();
    void failed_check_restores_the_content();
    void repeated_changes_rewrite_one_group();

    void reads_image_formats_data();
    void reads_image_formats();
    void bad_files_are_refused_by_name_data();
    void bad_files_are_refused_by_name();
    void inserted_image_sits_in_its_rectangle_data();
    void inserted_image_sits_in_its_rectangle();
    void jpeg_is_embedded_as_it_is_and_alpha_kept();
    void photo_turned_by_its_exif_orientation();

private:
    // Shared by the tests for the whole run and removed with this object. File names must stay
    // distinct between tests, and yok.png must not be written by any of them, because one row
    // needs it to be missing.
    QTemporaryDir dir;
};

void TestImageTransform::placements_follow_drawing_order_and_forms()
{
    // The q … Q pairs restore the matrix, so each later drawing starts from the untouched page.
    // The inline image has no cm at all and therefore covers the unit square at the page's lower
    // left corner.
    Opened o(image_page("q 10 0 0 10 0 0 cm /Im10 Do Q " + WORKED + " /Fm1 Do"
                        " BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI"));
    const std::vector<ImagePlacement> list = operations::image_placements(o.page.get());
    QCOMPARE(int(list.size()), 4);
    QCOMPARE(list[0].xref, 6);
    // The top edge is 842 − 0 − 10 = 832. The same sum gives 842 − 300 − 50 = 492 for the image in
    // the form and 842 − 0 − 1 = 841 for the inline one.
    QVERIFY2(near(list[0].transform, {10, 0, 0, 10, 0, 832}), qPrintable(matrix_text(list[0].transform)));
    QCOMPARE(list[1].xref, 5);
    QVERIFY2(near(list[1].transform, {200, 0, 0, 100, 50, 142}), qPrintable(matrix_text(list[1].transform)));
    QCOMPARE(list[1].bbox, QRectF(50, 142, 200, 100));
    QCOMPARE(list[2].xref, 8); // through the form, in its own resources
    QVERIFY(near(list[2].transform, {50, 0, 0, 50, 300, 492}));
    QCOMPARE(list[3].xref, 0); // inline
    QVERIFY(near(list[3].transform, {1, 0, 0, 1, 0, 841}));
}

// An occurrence is the index of a drawing among those of the same image, counted from 0 in drawing
// order. image_occurrence finds it from a placement, and image_placement goes the other way.
void TestImageTransform::occurrence_of_a_placement()
{
    Opened o(image_page(WORKED + " q 20 0 0 20 10 10 cm /Im1 Do Q q 20 0 0 20 10 10 cm /Im1 Do Q"));
    const std::vector<ImagePlacement> list = operations::image_placements(o.page.get());
    QCOMPARE(operations::image_occurrence(o.page.get(), list[0]), 0);
    QCOMPARE(operations::image_occurrence(o.page.get(), list[1]), 1);
    // The same transform twice: the first of them answers for both.
    QCOMPARE(operations::image_occurrence(o.page.get(), list[2]), 1);
    ImagePlacement stranger = list[0];
    // One point to the side matches none of the three drawings, and the answer is then 0 rather
    // than an error.
    stranger.transform.e += 1;
    QCOMPARE(operations::image_occurrence(o.page.get(), stranger), 0);
    // Image 5 is drawn three times, so 0 to 2 are valid. Index 3, a negative index, and image 6,
    // which is in the resources but not drawn, all give no placement.
    QVERIFY(operations::image_placement(o.page.get(), 5, 2));
    QVERIFY(!operations::image_placement(o.page.get(), 5, 3));
    QVERIFY(!operations::image_placement(o.page.get(), 5, -1));
    QVERIFY(!operations::image_placement(o.page.get(), 6, 0));
}

void TestImageTransform::matrix_helpers_hold_their_point()
{
    const QPointF c(150, 192);
    QVERIFY(near(operations::translation(10, -4), {1, 0, 0, 1, 10, -4}));
    // The centre of a rotation must map to itself whatever the angle; 37° is used because its sine
    // and cosine are not round values that could hide a wrong offset.
    const fz_point held = mupdf::transform(mupdf::make_point(150, 192), operations::rotation_about(c, 37));
    QVERIFY(std::fabs(held.x - 150) < 1e-3 && std::fabs(held.y - 192) < 1e-3);
    // Clockwise on the page: a point to the right of the centre goes below it.
    const fz_point turned = mupdf::transform(mupdf::make_point(160, 192), operations::rotation_about(c, 90));
    // The offset (10, 0) from the centre becomes (0, 10). As y grows downwards here, that is y =
    // 202.
    QVERIFY(std::fabs(turned.x - 150) < 1e-3 && std::fabs(turned.y - 202) < 1e-3);
    // The offset (10, 10) doubles to (20, 20), which puts the point at (170, 212).
    const fz_point scaled = mupdf::transform(mupdf::make_point(160, 202), operations::scale_about(c, 2));
    QVERIFY(std::fabs(scaled.x - 170) < 1e-3 && std::fabs(scaled.y - 212) < 1e-3);
}

void TestImageTransform::worked_examples()
{
    {
        Opened o(image_page(WORKED));
        operations::transform_image(o.page.get(), 5, 0, operations::translation(10, 20));
        // A move 20 down the page lowers the content's y from 600 to 580, while the placement's
        // top grows from 142 to 162. The existing matrix is replaced in its own group instead of
        // being wrapped in a second one.
        QCOMPARE(o.content(), QByteArray("q 200.00000000 0.00000000 0.00000000 100.00000000 60.00000000 580.00000000 cm /Im1 Do Q"));
        QVERIFY(near(operations::image_placement(o.page.get(), 5, 0)->transform, {200, 0, 0, 100, 60, 162}));
        QVERIFY(fixtures::qpdf_check(o.saved()));
    }
    {
        Opened o(image_page(WORKED));
        operations::transform_image(o.page.get(), 5, 0, operations::rotation_about({150, 192}, 90));
        const fz_matrix now = operations::image_placement(o.page.get(), 5, 0)->transform;
        // A quarter turn about (150, 192) sends (x, y) to (342 − y, x + 42). The corner (50, 142)
        // lands on (200, 92), the width vector (200, 0) becomes (0, 200) and the height vector (0,
        // 100) becomes (−100, 0).
        QVERIFY2(near(now, {0, 200, -100, 0, 200, 92}, 0.01), qPrintable(matrix_text(now)));
        const QList<QByteArray> words = o.content().split(' ');
        // The words are q, six numbers, cm, the name, Do and Q, so the matrix starts at index 1.
        // Its numbers are compared by value because a rotation may leave tiny remainders where
        // zeros are expected.
        QCOMPARE(words.size(), 11);
        const double want[6] = {0, -200, 100, 0, 100, 750};
        for (int i = 0; i < 6; ++i)
            QVERIFY2(std::fabs(words[i + 1].toDouble() - want[i]) < 1e-3, words[i + 1].constData());
    }
}

// The expected content is compared byte for byte, so the rows also fix the number format and show
// that everything outside the changed group is left alone. Every row is moved by (10, 20).
void TestImageTransform::rewrites_only_the_wanted_drawing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QByteArray>("expected");
    // Here the operators are split by newlines, and the drawing gets a nested group instead of a
    // new outer matrix. The inner move is in units of the image: 200 × 0.05 = 10 to the right and
    // 100 × −0.2 = −20, which is 20 down the page.
    QTest::newRow("bare drawing in the page's own group")
        << QByteArray("q\n200 0 0 100 50 600 cm\n/Im1 Do\nQ") << 0
        << QByteArray("q\n200 0 0 100 50 600 cm\nq 1.00000000 0.00000000 0.00000000 1.00000000 0.05000000 "
                      "-0.20000000 cm /Im1 Do Q\nQ");
    // Both groups draw the same name, so the occurrence alone picks the one to change; the first
    // group and the newline between them must survive.
    QTest::newRow("second of two drawings")
        << QByteArray("q 100 0 0 50 0 0 cm /Im1 Do Q\n" + WORKED) << 1
        << QByteArray("q 100 0 0 50 0 0 cm /Im1 Do Q\nq 200.00000000 0.00000000 0.00000000 100.00000000 "
                      "60.00000000 580.00000000 cm /Im1 Do Q");
    // A search for the text /Im1 would also hit /Im10. Neither of the two /Im10 drawings may
    // count, so occurrence 0 is the last group.
    QTest::newRow("a longer name beginning alike")
        << QByteArray("q 10 0 0 10 0 0 cm /Im10 Do Q q 200 0 0 100 50 600 cm /Im10\nDo Q " + WORKED) << 0
        << QByteArray("q 10 0 0 10 0 0 cm /Im10 Do Q q 200 0 0 100 50 600 cm /Im10\nDo Q q 200.00000000 0.00000000 "
                      "0.00000000 100.00000000 60.00000000 580.00000000 cm /Im1 Do Q");
    // In a PDF name #49 stands for the letter I, so this names the same resource as /Im1. The text
    // after % is a comment and must not be taken for a drawing.
    QTest::newRow("name written with an escape, kept as written")
        << QByteArray("q 200 0 0 100 50 600 cm /#49m1 Do Q % /Im1 Do") << 0
        << QByteArray("q 200.00000000 0.00000000 0.00000000 100.00000000 60.00000000 580.00000000 cm /#49m1 Do Q "
                      "% /Im1 Do");
}

void TestImageTransform::rewrites_only_the_wanted_drawing()
{
    QFETCH(QByteArray, content);
    QFETCH(int, occurrence);
    QFETCH(QByteArray, expected);
    Opened o(image_page(content));
    const std::vector<ImagePlacement> before = operations::image_placements(o.page.get());
    // Taken before the change, since the expected matrix is built from the old one.
    const fz_matrix was = operations::image_placement(o.page.get(), 5, occurrence)->transform;
    operations::transform_image(o.page.get(), 5, occurrence, operations::translation(10, 20));
    QCOMPARE(o.content(), expected);
    const std::vector<ImagePlacement> after = operations::image_placements(o.page.get());
    // Equal sizes are required before the loop, which indexes before with positions from after.
    QCOMPARE(after.size(), before.size());
    int seen = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        // The && evaluates seen++ just for drawings of image 5, so seen is their occurrence
        // number. For occurrence 1 of two, the first is compared as 0 and skipped, the second as 1
        // and taken.
        const bool wanted = after[i].xref == 5 && seen++ == occurrence;
        // The move is applied after the old matrix, so it adds 10 and 20 to e and f in page units.
        // In the other order it would be scaled by the image's 200 × 100.
        const fz_matrix want = wanted ? mupdf::concat(was, operations::translation(10, 20)) : before[i].transform;
        QVERIFY2(near(after[i].transform, {want.a, want.b, want.c, want.d, want.e, want.f}),
                 qPrintable(QString::number(i) + matrix_text(after[i].transform)));
    }
}

void TestImageTransform::refusals_leave_the_content_untouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("xref");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QString>("message");
    const QString embedded = QStringLiteral("Bu görsel sayfanın içinde gömülü olduğu için değiştirilemiyor.");
    // The list of placements includes image 8, but its Do operator stands in the form's stream,
    // not in the page content that would be rewritten.
    QTest::newRow("image only inside a form") << WORKED + " /Fm1 Do" << 8 << 0 << embedded;
    // An inline image has no object, so its xref is 0 and there is no name in the content to look
    // for.
    QTest::newRow("inline image") << QByteArray("q 9 0 0 9 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q") << 0 << 0
                                  << embedded;
    QTest::newRow("no such occurrence") << WORKED << 5 << 1 << embedded;
    // Both image axes run along x: 200 × 0 − 0 × 400 = 0, so the matrix has no inverse and a page
    // move cannot be expressed in the image's own units. This has a message of its own.
    QTest::newRow("flat matrix") << QByteArray("q 200 0 400 0 50 600 cm /Im1 Do Q") << 5 << 0
                                 << QStringLiteral("Görsel konumu okunamadı.");
}

void TestImageTransform::refusals_leave_the_content_untouched()
{
    QFETCH(QByteArray, content);
    QFETCH(int, xref);
    QFETCH(int, occurrence);
    QFETCH(QString, message);
    Opened o(image_page(content));
    const int ref = o.contents_ref();
    QCOMPARE(user_error([&] { operations::transform_image(o.page.get(), xref, occurrence, operations::translation(5, 5)); }),
             message);
    QCOMPARE(o.contents_ref(), ref);
    QCOMPARE(o.content(), content);
}

void TestImageTransform::failed_check_restores_the_content()
{
    // So far off the page that a float cannot hold the move: the content would not say what
    // was asked.
    const QByteArray content = "q 200 0 0 100 1000000000000 600 cm /Im1 Do Q";
    // Floats near 1000000000000 are 65536 apart, so adding 10 gives the same float back.
    Opened o(image_page(content));
    const int ref = o.contents_ref();
    QCOMPARE(user_error([&] { operations::transform_image(o.page.get(), 5, 0, operations::translation(10, 20)); }),
             QStringLiteral("Görsel güvenli şekilde değiştirilemedi."));
    QCOMPARE(o.contents_ref(), ref);
    QCOMPARE(o.content(), content);
    // Restoring the page has to leave a document that can still be saved as a valid file, not just
    // the right bytes in memory.
    QVERIFY(fixtures::qpdf_check(o.saved()));
}

// Six changes in a row must keep editing the same matrix. If each one wrapped the last, the
// content would grow with every drag or turn.
void TestImageTransform::repeated_changes_rewrite_one_group()
{
    Opened o(image_page("q\n" + WORKED + "\nQ"));
    for (int i = 0; i < 3; ++i) {
        const fz_matrix m = operations::image_placement(o.page.get(), 5, 0)->transform;
        // The image fills the unit square, so its centre is the matrix applied to (0.5, 0.5). In
        // the first round that is 200 × 0.5 + 50 = 150 and 100 × 0.5 + 142 = 192.
        const QPointF centre(m.a * 0.5 + m.c * 0.5 + m.e, m.b * 0.5 + m.d * 0.5 + m.f);
        operations::transform_image(o.page.get(), 5, 0, operations::rotation_about(centre, 30));
        // Uses the centre found before the rotation, which is still right because the rotation
        // leaves that point in place.
        operations::transform_image(o.page.get(), 5, 0, operations::scale_about(centre, 1.1));
    }
    QCOMPARE(o.content().count(" cm /Im1 Do Q"), 1);
    // The outer group opens with q and a newline, so this counts the inner group alone; another
    // nested group would make it 2.
    QCOMPARE(o.content().count("q "), 1);
    // A quarter turn in all, and 1.1³ larger, about the unchanged centre (150, 192).
    const fz_matrix m = operations::image_placement(o.page.get(), 5, 0)->transform;
    const double k = std::pow(1.1, 3);
    // With k = 1.331 the sides are 266.2 and 133.1, and the corner, which a plain quarter turn
    // puts at (200, 92), moves away from the centre to (216.55, 58.9). The wider tolerance leaves
    // room for rounding over six rewrites.
    QVERIFY2(near(m, {0, 200 * k, -100 * k, 0, 150 + 50 * k, 192 - 100 * k}, 0.05), qPrintable(matrix_text(m)));
    QVERIFY(fixtures::qpdf_check(o.saved()));
}

// ---- image files -------------------------------------------------------------------------

void TestImageTransform::reads_image_formats_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QImage image = fixtures::two_colour_image(QSize(40, 20));
    QTest::newRow("png") << fixtures::image_bytes(image, "PNG");
    QTest::newRow("jpeg") << fixtures::image_bytes(image, "JPG");
    QTest::newRow("bmp") << fixtures::image_bytes(image, "BMP");
    QTest::newRow("gif") << leptonica_bytes(image, IFF_GIF);
    QTest::newRow("tiff") << leptonica_bytes(image, IFF_TIFF_ZIP);
    QTest::newRow("webp") << leptonica_bytes(image, IFF_WEBP);
}

void TestImageTransform::reads_image_formats()
{
    QFETCH(QByteArray, bytes);
    // An encoder that produced nothing should fail here, not look like a fault of the loader.
    QVERIFY(!bytes.isEmpty());
    // The row name serves as the file name and has no extension, so the format has to be
    // recognised from the bytes.
    const QString path = fixtures::write_file(dir.filePath(QString::fromLatin1(QTest::currentDataTag())), bytes);
    const mupdf::ImageFile file = mupdf::load_image_file(path);
    QCOMPARE(file.pixels, QSize(40, 20));
    // The picture comes out as it went in: red on the left, blue on the right.
    Opened o(fixtures::make_pdf({{200, 100, 0, QString()}}));
    // The rectangle has the picture's 2:1 shape and the size of the page, so the picture fills the
    // page without margins.
    mupdf::insert_image(o.page.get(), file, QRectF(0, 0, 200, 100));
    const QImage drawn = fixtures::poppler_render(o.saved());
    QCOMPARE(drawn.size(), QSize(200, 100));
    // Sampled in the middle of each half, well away from the colour edge at x = 100; the loose
    // colour limits allow for lossy formats.
    const QColor left = drawn.pixelColor(50, 50);
    const QColor right = drawn.pixelColor(150, 50);
    QVERIFY2(left.red() > 200 && left.blue() < 60, qPrintable(left.name()));
    QVERIFY2(right.blue() > 200 && right.red() < 60, qPrintable(right.name()));
}

void TestImageTransform::bad_files_are_refused_by_name_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // A null QByteArray tells the test not to create the file, unlike the empty but non-null one
    // in the next row, which creates a file of zero bytes.
    QTest::newRow("missing") << QStringLiteral("yok.png") << QByteArray() << QStringLiteral("Görsel dosyası bulunamadı: yok.png");
    QTest::newRow("empty") << QStringLiteral("boş.png") << QByteArray("") << QStringLiteral("Görsel dosyası boş: boş.png");
    QTest::newRow("not an image") << QStringLiteral("metin.png") << QByteArray("Merhaba, bu bir görsel değil.\n")
                                  << QStringLiteral("Görsel biçimi desteklenmiyor ya da dosya bozuk: metin.png");
    // A PNG header announcing 20000 × 20000 pixels: refused before anything is decoded.
    QTest::newRow("huge") << QStringLiteral("dev.png") << fixtures::png_claiming_size(20000, 20000)
                          << QStringLiteral("Görsel çok büyük (20000 × 20000 piksel): dev.png");
}

void TestImageTransform::bad_files_are_refused_by_name()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = dir.filePath(name);
    if (!bytes.isNull())
        fixtures::write_file(path, bytes);
    // The path passed in is a full one, while the expected messages hold the bare file name.
    QCOMPARE(user_error([&] { mupdf::load_image_file(path); }), message);
}

void TestImageTransform::inserted_image_sits_in_its_rectangle_data()
{
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRectF>("covered");
    // A 40 × 20 picture in a square: as wide as the square, centred in its height.
    QTest::newRow("upright page") << 0 << QRectF(100, 100, 80, 80) << QRectF(100, 120, 80, 40);
    // On a page turned by 90°, the picture's width runs down the unrotated page.
    QTest::newRow("page turned 90") << 90 << QRectF(100, 100, 80, 80) << QRectF(120, 100, 40, 80);
    // The covered area is the same as on the upright page, as it is for 270 and 90. Only the
    // colour samples in the test can tell a picture inserted upside down.
    QTest::newRow("page turned 180") << 180 << QRectF(100, 100, 80, 80) << QRectF(100, 120, 80, 40);
    QTest::newRow("page turned 270") << 270 << QRectF(100, 100, 80, 80) << QRectF(120, 100, 40, 80);
}

void TestImageTransform::inserted_image_sits_in_its_rectangle()
{
    QFETCH(int, rotate);
    QFETCH(QRectF, rect);
    QFETCH(QRectF, covered);
    const QString path = fixtures::write_file(dir.filePath(QStringLiteral("iki.png")), fixtures::image_bytes(fixtures::two_colour_image(QSize(40, 20)), "PNG"));
    Opened o(fixtures::make_pdf({{300, 400, rotate, QString()}}));
    QCOMPARE(mupdf::insert_image(o.page.get(), mupdf::load_image_file(path), rect), covered);
    const std::vector<ImagePlacement> list = operations::image_placements(o.page.get());
    QCOMPARE(int(list.size()), 1);
    // insert_image reports the area it meant to cover; this measures the area that the written
    // content really draws, hence a tolerance.
    QVERIFY2(std::fabs(list[0].bbox.left() - covered.left()) < 0.01 && std::fabs(list[0].bbox.top() - covered.top()) < 0.01
                 && std::fabs(list[0].bbox.width() - covered.width()) < 0.01
                 && std::fabs(list[0].bbox.height() - covered.height()) < 0.01,
             qPrintable(matrix_text(list[0].transform)));
    // Upright in the view: the red half is on the left of the displayed page, for MuPDF and
    // for poppler alike.
    const fz_matrix to_view = mupdf::rotation_matrix(o.page.get());
    // covered is in unrotated page coordinates, but the renderings show the turned page. For 90°
    // on the 300 × 400 page, (120, 100, 40, 80) appears at x 220 to 300 and y 120 to 160, so red
    // is sampled at (240, 140) and blue at (280, 140).
    const fz_rect shown = mupdf::transform(mupdf::make_rect(covered.left(), covered.top(), covered.right(), covered.bottom()), to_view);
    const QPoint red(int(shown.x0 + (shown.x1 - shown.x0) / 4), int((shown.y0 + shown.y1) / 2));
    const QPoint blue(int(shown.x0 + 3 * (shown.x1 - shown.x0) / 4), red.y());
    // Drawn at scale 1, a point is one pixel, so the view coordinates can index the image
    // directly.
    const QImage mu = mupdf::render_page(o.page.get(), 1);
    const QImage pop = fixtures::poppler_render(o.saved());
    for (const QImage& drawn : {mu, pop}) {
        QVERIFY2(drawn.pixelColor(red).red() > 200 && drawn.pixelColor(red).blue() < 60, qPrintable(drawn.pixelColor(red).name()));
        QVERIFY2(drawn.pixelColor(blue).blue() > 200 && drawn.pixelColor(blue).red() < 60, qPrintable(drawn.pixelColor(blue).name()));
    }
    // The new drawing is one transform_image can rewrite.
    operations::transform_image(o.page.get(), list[0].xref, 0, operations::translation(5, 0));
    QVERIFY(std::fabs(operations::image_placements(o.page.get())[0].bbox.left() - covered.left() - 5) < 0.01);
}

void TestImageTransform::jpeg_is_embedded_as_it_is_and_alpha_kept()
{
    const QByteArray jpeg = fixtures::image_bytes(fixtures::two_colour_image(QSize(40, 20)), "JPG");
    QImage alpha = fixtures::two_colour_image(QSize(40, 20), QImage::Format_ARGB32);
    // Clears the right half to transparent black. If the alpha were lost, that half would come out
    // black instead of showing the page.
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            alpha.setPixelColor(x, y, Qt::transparent);
    const QString jpeg_path = fixtures::write_file(dir.filePath(QStringLiteral("foto.jpg")), jpeg);
    const QString png_path = fixtures::write_file(dir.filePath(QStringLiteral("saydam.png")), fixtures::image_bytes(alpha, "PNG"));
    Opened o(fixtures::make_pdf({{200, 200, 0, QString()}}));
    mupdf::insert_image(o.page.get(), mupdf::load_image_file(jpeg_path), QRectF(0, 0, 200, 100));
    mupdf::insert_image(o.page.get(), mupdf::load_image_file(png_path), QRectF(0, 100, 200, 100));
    const std::vector<ImagePlacement> list = operations::image_placements(o.page.get());
    QCOMPARE(int(list.size()), 2);
    pdf_document* doc = o.doc.get();
    const mupdf::PathStart photo = mupdf::from_object(list[0].xref);
    QCOMPARE(mupdf::value_string(doc, photo, "Filter"), std::optional<QString>(QStringLiteral("DCTDecode")));
    // The stored stream must equal the file byte for byte, so the photo is neither decoded nor
    // compressed again on the way in.
    QCOMPARE(mupdf::stream_data(doc, list[0].xref, true), jpeg);

    const mupdf::PathStart clear = mupdf::from_object(list[1].xref);
    // PDF keeps transparency in a separate image under /SMask. Both it and the colour image must
    // have a filter, so neither is stored raw.
    QVERIFY(mupdf::value_stream(doc, clear, "SMask"));
    QVERIFY(mupdf::value_text(doc, clear, "Filter"));
    QVERIFY(mupdf::value_text(doc, clear, "SMask/Filter"));
    // The transparent half shows the white page; poppler agrees.
    const QByteArray saved = o.saved();
    QVERIFY(fixtures::qpdf_check(saved));
    const QImage drawn = fixtures::poppler_render(saved);
    QVERIFY(drawn.pixelColor(50, 150).red() > 200 && drawn.pixelColor(50, 150).green() < 60);
    QCOMPARE(drawn.pixelColor(150, 150), QColor(Qt::white));
}

void TestImageTransform::photo_turned_by_its_exif_orientation()
{
    // A camera held upright stores its picture lying on its side, with Exif orientation 6: turn
    // 90° clockwise to show. Stored 40 × 20 with red on the left, it shows 20 × 40, red on top.
    const QByteArray stored = fixtures::image_bytes(fixtures::two_colour_image(QSize(40, 20)), "JPG");
    // The lengths are given explicitly because the literals contain zero bytes, at which a
    // constructor taking a plain C string would stop.
    const QByteArray exif = QByteArray("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01", 16)
        + QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + QByteArray(4, '\0');
    // A JPEG segment's length includes its own two bytes but not the marker, and is written high
    // byte first: 16 + 12 + 4 + 2 = 34.
    const QByteArray segment = QByteArray("\xff\xe1", 2) + char((exif.size() + 2) >> 8) + char((exif.size() + 2) & 0xff) + exif;
    // The first two bytes of a JPEG are its start marker; the segment goes directly behind them
    // and the rest of the file follows unchanged.
    const QString path = fixtures::write_file(dir.filePath(QStringLiteral("dik.jpg")), stored.left(2) + segment + stored.mid(2));
    const mupdf::ImageFile file = mupdf::load_image_file(path);
    // The size is reported as shown, not as stored, so that fitting into a rectangle uses the
    // right proportions.
    QCOMPARE(file.pixels, QSize(20, 40));
    Opened o(fixtures::make_pdf({{200, 200, 0, QString()}}));
    // The 20 × 40 picture grows five times to 100 × 200, and the 100 points left over in width are
    // split evenly, 50 on each side.
    QCOMPARE(mupdf::insert_image(o.page.get(), file, QRectF(0, 0, 200, 200)), QRectF(50, 0, 100, 200));
    const QImage mu = mupdf::render_page(o.page.get(), 1);
    const QImage pop = fixtures::poppler_render(o.saved());
    for (const QImage& drawn : {mu, pop}) {
        QVERIFY2(drawn.pixelColor(100, 50).red() > 200 && drawn.pixelColor(100, 50).blue() < 60, qPrintable(drawn.pixelColor(100, 50).name()));
        QVERIFY2(drawn.pixelColor(100, 150).blue() > 200 && drawn.pixelColor(100, 150).red() < 60, qPrintable(drawn.pixelColor(100, 150).name()));
    }
}

KORVANA_TEST_MAIN(TestImageTransform)
#include "test_image_transform.moc"
