// The image and signature tools through a shown view: a click places the picture at its
// natural size, a drag fits it into the rectangle; bad files tell the user and leave no step;
// the result survives undo, redo, saving and reopening and is drawn alike by MuPDF and poppler.
// The signature tool's dialog in the main window is tested with the dialog.

#include "dialogs.h"
#include "fixtures.h"
#include "test_main.h"
#include "view_harness.h"

#include "document/pdf_document.h"
#include "mupdf/geometry.h"
#include "mupdf/pages.h"
#include "operations/image_transform.h"
#include "settings/tool_settings.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "viewer/pdf_view.h"

#include <QTemporaryDir>

#include <cmath>

namespace {

// The whole sentence is compared, so any change of wording in the view has to be repeated here. It
// must appear after a signature is placed and stay away after a picture.
const QString SIGNED = QStringLiteral("İmza eklendi. Taşımak, döndürmek veya boyutlandırmak için G aracını kullanın.");

struct Shown : ShownView {
    explicit Shown(const QByteArray& pdf) : ShownView(pdf) { QVERIFY(exposed); }

    // Reads the placements from the page at every call, so a call after an edit, undo or redo sees
    // the new state and not a remembered one.
    std::vector<operations::ImagePlacement> placed(int pno = 0) { return operations::image_placements(view.page_obj(pno)); }
    // The one placement's box as the user sees it: view coordinates of the displayed page.
    QRectF shown_box(int pno = 0)
    {
        // With no placement, or more than one, the result is a null rectangle. A comparison with
        // the expected box then fails instead of quietly measuring the wrong picture.
        const std::vector<operations::ImagePlacement> list = placed(pno);
        if (list.size() != 1)
            return {};
        // The placement's box ignores the page's /Rotate. Sending it through the rotation matrix
        // makes width and height mean what the user sees: on a page turned by 90, a box 75 wide
        // and 150 high becomes 150 wide and 75 high.
        const QRectF b = list.front().bbox;
        const fz_rect r = mupdf::transform(mupdf::make_rect(b.left(), b.top(), b.right(), b.bottom()),
                                            mupdf::rotation_matrix(view.page_obj(pno)));
        return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
    }
    // Where a PDF point of page 0 lies in view coordinates.
    QPointF shown_point(QPointF pdf)
    {
        // Uses the same matrix as shown_box(), so a clicked point and a placed box can be compared
        // directly on a turned page too.
        const fz_point p = mupdf::transform(mupdf::make_point(pdf.x(), pdf.y()), mupdf::rotation_matrix(view.page_obj(0)));
        return QPointF(p.x, p.y);
    }
    int steps() const { return int(model.undo_history().size()); }
};

// Whether two rectangles agree to within `tolerance` on every side.
bool close_to(const QRectF& a, const QRectF& b, double tolerance)
{
    // Each side is compared on its own, so a box of the right size in the wrong place fails as
    // well.
    return std::fabs(a.left() - b.left()) <= tolerance && std::fabs(a.top() - b.top()) <= tolerance
        && std::fabs(a.right() - b.right()) <= tolerance && std::fabs(a.bottom() - b.bottom()) <= tolerance;
}

QString text_of(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 × %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The box around everything that is not near white, one pixel per point.
QRect inked(const QImage& image)
{
    // Starts as a null rectangle, which takes over the first pixel united with it. A blank page
    // therefore gives a null box.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The darkest channel decides, because full red and full blue each have one channel at
            // 255 and must still count as ink.
            if (std::min({c.red(), c.green(), c.blue()}) < 200)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace

// The temporary directory lives as long as the test object and is shared by the tests. The name
// yok.png must therefore never be written by any of them, since one case relies on that file being
// absent.
class TestImagePlace : public QObject {
    Q_OBJECT

private slots:
    void click_places_at_natural_size_data();
    void click_places_at_natural_size();
    void drag_fits_the_picture_into_the_rectangle();
    void upright_on_a_turned_page_for_mupdf_and_poppler();
    void bad_files_tell_the_user_and_leave_no_step_data();
    void bad_files_tell_the_user_and_leave_no_step();
    void no_file_chosen_does_nothing();
    void undo_redo_save_and_reopen();

private:
    // Returns the path of a picture whose left half is red and whose right half is blue, so that a
    // test can tell from the colours which way round it was drawn.
    QString picture(const QString& name, QSize size)
    {
        return fixtures::write_file(dir.filePath(name), fixtures::image_bytes(fixtures::two_colour_image(size)));
    }
    QTemporaryDir dir;
};

void TestImagePlace::click_places_at_natural_size_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<QSizeF>("natural");
    // Pages of 300 × 400 points: 60 % of the displayed width is 180 points upright, 240 turned.
    QTest::newRow("image at 0.75 pt per pixel") << int(Tool::IMAGE) << 0 << QSize(200, 100) << QSizeF(150, 75);
    // At 0.75 points per pixel 400 pixels would be 300 points, more than the 180 allowed. The
    // width becomes 180 and the height follows the aspect: 180 × 100 / 400 = 45.
    QTest::newRow("wide image, 60 % of the page") << int(Tool::IMAGE) << 0 << QSize(400, 100) << QSizeF(180, 45);
    QTest::newRow("wide image, turned page") << int(Tool::IMAGE) << 90 << QSize(400, 100) << QSizeF(240, 60);
    // 400 pixels would be 300 points, so the limit of 220 applies and the height is halved with it
    // to 110. The 60 % rule is not used for signatures: it would have given 180.
    QTest::newRow("signature, 220 pt at most") << int(Tool::SIGNATURE) << 0 << QSize(400, 200) << QSizeF(220, 110);
    // Below the limit a signature follows the same 0.75 rule as a picture: 80 × 0.75 = 60 and 40 ×
    // 0.75 = 30.
    QTest::newRow("small signature") << int(Tool::SIGNATURE) << 0 << QSize(80, 40) << QSizeF(60, 30);
}

void TestImagePlace::click_places_at_natural_size()
{
    QFETCH(int, tool);
    QFETCH(int, rotate);
    QFETCH(QSize, pixels);
    QFETCH(QSizeF, natural);
    Shown s(fixtures::make_pdf({{300, 400, rotate, QString()}}));
    const QString path = picture(QStringLiteral("resim.png"), pixels);
    // Each tool reads its own setting. The path is stored before the click, because without a
    // chosen file a click places nothing.
    const Tool t = Tool(tool);
    (t == Tool::SIGNATURE ? s.settings.signature_path : s.settings.image_path) = path;
    s.view.set_tool(t);
    s.click(s.at_pdf(0, {40, 30}));
    // The click is the top-left corner as the user sees the page.
    const QRectF want(s.shown_point({40, 30}), natural);
    // A click lands on a whole pixel, so the corner can miss the exact point by a fraction; one
    // point of slack covers that.
    QVERIFY2(close_to(s.shown_box(), want, 1.0), qPrintable(text_of(s.shown_box()) + " ≠ " + text_of(want)));
    QCOMPARE(s.steps(), 1);
    QCOMPARE(s.model.undo_label(), t == Tool::SIGNATURE ? QStringLiteral("İmza ekle") : QStringLiteral("Görsel ekle"));
    // One comparison checks both directions: the hint is required for a signature and forbidden
    // for a picture.
    QCOMPARE(s.messages.contains(SIGNED), t == Tool::SIGNATURE);
}

void TestImagePlace::drag_fits_the_picture_into_the_rectangle()
{
    Shown s(fixtures::make_pdf({{300, 400, 0, QString()}}));
    s.settings.image_path = picture(QStringLiteral("yatay.png"), QSize(200, 100));
    s.view.set_tool(Tool::IMAGE);
    // A tall rectangle: the picture takes its width and sits in the middle of its height.
    s.drag(s.at_pdf(0, {50, 50}), s.at_pdf(0, {250, 350}));
    // The rectangle is 200 × 300 and the picture 2:1, so it becomes 200 × 100. The 200 points left
    // over are split evenly, which puts the top at 50 + 100 = 150.
    QVERIFY2(close_to(s.shown_box(), QRectF(50, 150, 200, 100), 1.5), qPrintable(text_of(s.shown_box())));
    QCOMPARE(s.steps(), 1);
    QVERIFY(s.messages.isEmpty());
}

void TestImagePlace::upright_on_a_turned_page_for_mupdf_and_poppler()
{
    Shown s(fixtures::make_pdf({{300, 400, 90, QString()}}));
    s.settings.image_path = picture(QStringLiteral("iki.png"), QSize(200, 100));
    s.view.set_tool(Tool::IMAGE);
    s.drag(s.at_pdf(0, {60, 60}), s.at_pdf(0, {240, 340}));
    const QRectF box = s.shown_box();
    // Measured as displayed, the picture must still be twice as wide as high. Had it been turned
    // along with the page, the ratio would be the inverse.
    QVERIFY2(std::fabs(box.width() - 2 * box.height()) < 1, qPrintable(text_of(box)));
    // At scale 1 one pixel is one point, so coordinates from shown_box() can be used directly as
    // pixel positions in both renderings.
    const QImage mu = mupdf::render_page(s.view.page_obj(0), 1);
    const QImage pop = fixtures::poppler_render(s.model.build_bytes());
    QCOMPARE(pop.size(), mu.size());
    QCOMPARE(mu.size(), QSize(400, 300));
    // The two renderers smooth edges differently, so each corner of the inked area may differ by
    // two pixels in x and y together.
    QVERIFY2((inked(mu).topLeft() - inked(pop).topLeft()).manhattanLength() <= 2
                 && (inked(mu).bottomRight() - inked(pop).bottomRight()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(inked(pop).x()).arg(inked(pop).y()).arg(inked(pop).width()).arg(inked(pop).height())));
    // A quarter and three quarters of the width are the middles of the two coloured halves. Red on
    // the left rules out a picture turned by 180°, which the aspect check alone would let through.
    const QPoint red(int(box.left() + box.width() / 4), int(box.center().y()));
    const QPoint blue(int(box.left() + 3 * box.width() / 4), red.y());
    for (const QImage& drawn : {mu, pop}) {
        QVERIFY(drawn.pixelColor(red).red() > 200 && drawn.pixelColor(red).blue() < 60);
        QVERIFY(drawn.pixelColor(blue).blue() > 200 && drawn.pixelColor(blue).red() < 60);
    }
}

void TestImagePlace::bad_files_tell_the_user_and_leave_no_step_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("click");
    QTest::addColumn<QString>("message");
    const QByteArray text("Bu bir görsel değil.\n");
    const QByteArray huge = fixtures::png_claiming_size(20000, 20000);
    // A click and a drag are separate gestures, and both have to refuse each kind of file with the
    // same message.
    for (const bool click : {true, false}) {
        const char* how = click ? "click" : "drag";
        // The null QByteArray means that no file is written at all. The "empty" row passes a
        // non-null array of length zero instead, which creates a file without content.
        QTest::addRow("missing, %s", how) << QStringLiteral("yok.png") << QByteArray() << click
                                          << QStringLiteral("Görsel dosyası bulunamadı: yok.png");
        QTest::addRow("empty, %s", how) << QStringLiteral("boş.jpg") << QByteArray("") << click
                                        << QStringLiteral("Görsel dosyası boş: boş.jpg");
        QTest::addRow("unsupported, %s", how) << QStringLiteral("not.webp") << text << click
                                              << QStringLiteral("Görsel biçimi desteklenmiyor ya da dosya bozuk: not.webp");
        QTest::addRow("huge, %s", how) << QStringLiteral("dev.png") << huge << click
                                       << QStringLiteral("Görsel çok büyük (20000 × 20000 piksel): dev.png");
    }
}

void TestImagePlace::bad_files_tell_the_user_and_leave_no_step()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, click);
    QFETCH(QString, message);
    Shown s(fixtures::make_pdf({{300, 400, 0, QStringLiteral("Metin")}}));
    const QString path = dir.filePath(name);
    // isNull() and not isEmpty(): only the null array stands for a missing file, and a zero-length
    // one still has to be written.
    if (!bytes.isNull())
        fixtures::write_file(path, bytes);
    // Taken before the tool is used, so that the comparison at the end covers everything the
    // gesture might have touched.
    const QByteArray before = s.model.build_bytes();
    s.settings.image_path = path;
    s.view.set_tool(Tool::IMAGE);
    if (click)
        s.click(s.at_pdf(0, {40, 40}));
    else
        s.drag(s.at_pdf(0, {40, 40}), s.at_pdf(0, {200, 200}));
    // The whole list is compared, so a second message for the same gesture would fail too.
    QCOMPARE(s.messages, QStringList{message});
    QCOMPARE(s.steps(), 0);
    QVERIFY(!s.model.modified());
    QVERIFY(s.placed().empty());
    QCOMPARE(s.model.build_bytes(), before);
}

void TestImagePlace::no_file_chosen_does_nothing()
{
    Shown s(fixtures::make_pdf({{300, 400, 0, QString()}}));
    for (const Tool t : {Tool::IMAGE, Tool::SIGNATURE}) {
        s.view.set_tool(t);
        s.click(s.at_pdf(0, {40, 40}));
        s.drag(s.at_pdf(0, {40, 40}), s.at_pdf(0, {200, 200}));
    }
    // Checked once after all four gestures, since none of them may leave a step or a message
    // behind.
    QCOMPARE(s.steps(), 0);
    QVERIFY(s.messages.isEmpty());
}

void TestImagePlace::undo_redo_save_and_reopen()
{
    Shown s(fixtures::make_pdf({{300, 400, 0, QStringLiteral("Metin")}}));
    const QString jpeg_path = fixtures::write_file(
        dir.filePath(QStringLiteral("foto.jpg")), fixtures::image_bytes(fixtures::two_colour_image(QSize(120, 60)), "JPG"));
    s.settings.signature_path = jpeg_path;
    s.view.set_tool(Tool::SIGNATURE);
    // The rectangle is 240 × 120 and the picture 120 × 60. Both are 2:1, so the picture fills the
    // rectangle with nothing left to centre.
    s.drag(s.at_pdf(0, {30, 100}), s.at_pdf(0, {270, 220}));
    const QRectF placed = s.shown_box();
    QVERIFY2(close_to(placed, QRectF(30, 100, 240, 120), 1.5), qPrintable(text_of(placed)));
    QCOMPARE(s.messages, QStringList{SIGNED});

    s.model.undo();
    QVERIFY(s.placed().empty());
    s.model.redo();
    // No mouse position is rounded here, so redo has to restore the box almost exactly.
    QVERIFY(close_to(s.shown_box(), placed, 0.01));

    const QByteArray saved = s.model.build_bytes();
    QVERIFY(fixtures::qpdf_check(saved));
    PdfDocument reopened(QString(), saved);
    mupdf::Page page = reopened.page(0);
    const std::vector<operations::ImagePlacement> list = operations::image_placements(page.get());
    QCOMPARE(int(list.size()), 1);
    // The page is not turned, so the stored box and the displayed box have the same coordinates
    // and need no matrix.
    QVERIFY(close_to(list.front().bbox, placed, 0.01));
    // Both readers draw it in the same place; the page's text is still there.
    const QImage mu = mupdf::render_page(page.get(), 1);
    const QImage pop = fixtures::poppler_render(saved);
    // The inked area encloses the page's text as well as the picture, so both have to agree
    // between the two readers.
    QVERIFY2(close_to(QRectF(inked(mu)), QRectF(inked(pop)), 2), qPrintable(text_of(QRectF(inked(pop)))));
    // The "-" makes pdftotext write to standard output, where the word can be looked for.
    QVERIFY(fixtures::run_tool(QStringLiteral("pdftotext"), {fixtures::write_file(dir.filePath("kayıt.pdf"), saved),
                                                             QStringLiteral("-")})
                .contains("Metin"));
}

KORVANA_TEST_MAIN(TestImagePlace)
#include "test_image_place.moc"
