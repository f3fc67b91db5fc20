// Text recognition on real documents: scans drawn here from known Turkish text, recognised by
// Tesseract and read back by poppler and by the editor's own search.

#include "errors.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/font_subset.h"
#include "mupdf/geometry.h"
#include "mupdf/objects.h"
#include "mupdf/outline.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"
#include "operations/ocr.h"
#include "operations/search.h"
#include "operations/stamps.h"
#include "scan_fixtures.h"
#include "test_main.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

const QString EXPECTED = fixtures::turkish_lines().join(QLatin1Char(' '));

// Dust on the glass: that share of the pixels set to a random grey.
void speckle(QImage& grey, double share)
{
    QRandomGenerator random(7);
    const qint64 specks = qint64(share * grey.width() * grey.height());
    for (qint64 i = 0; i < specks; ++i)
        grey.scanLine(random.bounded(grey.height()))[random.bounded(grey.width())] = uchar(random.bounded(256));
}

// Scanned pages of the Turkish text, each turned by its rotation: the paper lies sideways in
// the scanner and the page's /Rotate puts it upright again.
mupdf::Document scanned_pdf(const QList<int>& rotations, int dpi = 300, bool grey = true, double specks = 0)
{
    QList<QImage> images;
    for (int rotation : rotations) {
        QImage upright = fixtures::scan_image(fixtures::turkish_lines(), dpi, grey);
        if (specks > 0)
            speckle(upright, specks);
        images << (rotation == 0 ? upright : upright.transformed(QTransform().rotate(-rotation)));
    }
    mupdf::Document doc = mupdf::open_pdf(fixtures::image_pages_pdf(images));
    for (int i = 0; i < rotations.size(); ++i) {
        const int rotation = rotations[i];
        mupdf::set_value(doc.get(), mupdf::from_page(i), "Rotate", QByteArray::number(rotation));
    }
    return mupdf::open_pdf(mupdf::write_pdf(doc.get(), mupdf::compacting()));
}

QString pdftotext(const QByteArray& pdf, int page)
{
    QTemporaryDir dir;
    const QString path = fixtures::write_file(dir.filePath(QStringLiteral("ocr.pdf")), pdf);
    const QString n = QString::number(page);
    return QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"),
                                                {QStringLiteral("-f"), n, QStringLiteral("-l"), n, path, QStringLiteral("-")}));
}

QString page_text(pdf_document* doc, int index)
{
    QString text;
    const mupdf::Page page = mupdf::load_page(doc, index);
    for (const mupdf::Block& block : mupdf::extract_text(page.get()))
        for (const mupdf::Line& line : block.lines)
            for (const mupdf::Span& span : line.spans)
                text += span.text + QLatin1Char(' ');
    return text.simplified();
}

QByteArray written(pdf_document* doc)
{
    return mupdf::write_pdf(doc, mupdf::compacting());
}

QString cer_note(double cer, const QString& got)
{
    return QStringLiteral("CER %1: %2").arg(cer).arg(got);
}

// The stored (still encoded) bytes of the page's image /Im0.
QByteArray raw_image(pdf_document* doc, int index)
{
    const int image = mupdf::value_object(doc, mupdf::from_page(index, true), "Resources/XObject/Im0");
    return mupdf::stream_data(doc, image, true);
}

QByteArray page_content(pdf_document* doc, int index)
{
    const mupdf::Page page = mupdf::load_page(doc, index);
    return mupdf::page_contents(mupdf::require_pdf_page(page.get()));
}

// Subtypes of the page's annotations, with the field value of widgets: "Link", "Widget=Ali".
QStringList annotations(pdf_document* doc, int index)
{
    QStringList out;
    const mupdf::PathStart page = mupdf::from_page(index);
    for (int i = 0; i < mupdf::value_length(doc, page, "Annots"); ++i) {
        const QByteArray a = "Annots/" + QByteArray::number(i);
        const QString value = mupdf::value_string(doc, page, a + "/V").value_or(QString());
        const QString uri = mupdf::value_string(doc, page, a + "/A/URI").value_or(QString());
        out << mupdf::value_string(doc, page, a + "/Subtype").value_or(QString())
                + (!value.isEmpty() ? QStringLiteral("=") + value : QString())
                + (!uri.isEmpty() ? QStringLiteral("=") + uri : QString());
    }
    return out;
}

operations::OcrOptions mode(bool rerender, bool include_text_pages = false)
{
    operations::OcrOptions options;
    options.rerender = rerender;
    options.include_text_pages = include_text_pages;
    return options;
}

} // namespace

class TestOcr : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!operations::tesseract_available())
            QSKIP("Tesseract language data is not installed");
    }

    // The recognised text, as another reader extracts it, matches the scan letter for letter
    // (Turkish letters included), in both ways of building the page, from a grey scan at its
    // own resolution and from a colour one.
    void recognises_turkish_text_data()
    {
        QTest::addColumn<bool>("rerender");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<double>("specks");
        QTest::addColumn<double>("worst");
        QTest::newRow("text layer, grey 200 dpi") << false << 200 << true << 0.0 << 0.03;
        QTest::newRow("text layer, colour 300 dpi") << false << 300 << false << 0.0 << 0.03;
        // Specks must not become lines of letters.
        QTest::newRow("text layer, dusty grey 200 dpi") << false << 200 << true << 0.02 << 0.1;
        QTest::newRow("rebuilt, grey 200 dpi") << true << 200 << true << 0.0 << 0.03;
    }
    void recognises_turkish_text()
    {
        QFETCH(bool, rerender);
        QFETCH(int, dpi);
        QFETCH(bool, grey);
        QFETCH(double, specks);
        QFETCH(double, worst);
        const mupdf::Document doc = scanned_pdf({0}, dpi, grey, specks);
        operations::OcrReport report;
        const mupdf::Document result =
            operations::ocr_document(doc.get(), {0}, QStringLiteral("tur+eng"), 0, {}, mode(rerender), &report);
        QCOMPARE(report.recognised, 1);
        const QByteArray bytes = written(result.get());
        QVERIFY(fixtures::qpdf_check(bytes));
        const QString got = pdftotext(bytes, 1);
        const double cer = operations::character_error_rate(EXPECTED, got);
        QVERIFY2(cer <= worst, qPrintable(cer_note(cer, got)));
        const mupdf::PageGeometry g = mupdf::page_geometry(result.get(), 0);
        QCOMPARE(qRound(g.width), qRound(mupdf::page_geometry(doc.get(), 0).width));
        QCOMPARE(qRound(g.height), qRound(mupdf::page_geometry(doc.get(), 0).height));
        const QImage look = fixtures::poppler_render(bytes);
        if (rerender) {
            // Still looks like the scan: white where the scan is.
            QVERIFY(qGray(look.pixel(look.width() / 2, look.height() - 20)) > 250);
        } else {
            // Not a pixel changes, and the scan is stored as it was.
            QCOMPARE(look, fixtures::poppler_render(written(doc.get())));
            QCOMPARE(raw_image(result.get(), 0), raw_image(doc.get(), 0));
        }
    }

    // A scan lying sideways with /Rotate 90 comes out upright and the editor's search finds its
    // words where they are shown.
    void rotated_scan_is_upright_and_searchable_data()
    {
        QTest::addColumn<bool>("rerender");
        QTest::newRow("text layer") << false;
        QTest::newRow("rebuilt") << true;
    }
    void rotated_scan_is_upright_and_searchable()
    {
        QFETCH(bool, rerender);
        const mupdf::Document doc = scanned_pdf({90}, 200);
        const mupdf::Document result = operations::ocr_document(doc.get(), {0}, QStringLiteral("tur+eng"), 0, {}, mode(rerender));
        const mupdf::PageGeometry g = mupdf::page_geometry(result.get(), 0);
        QCOMPARE(g.rotation, rerender ? 0 : 90);
        QVERIFY(g.width < g.height);
        const auto hits = operations::search_document(result.get(), QStringLiteral("Çağlayan"), {});
        QCOMPARE(int(hits.size()), 1);
        // Displayed upright: the first line is near the top of the shown page, on its left half.
        const mupdf::Page page = mupdf::load_page(result.get(), 0);
        const fz_matrix to_view = mupdf::rotation_matrix(page.get());
        fz_rect box = fz_empty_rect;
        for (const QPointF& p : hits[0].hit.quads.front())
            box = mupdf::include(box, mupdf::make_point(float(p.x()), float(p.y())));
        const fz_rect shown = mupdf::transform(box, to_view);
        QVERIFY2(shown.y1 < g.height * 0.2f, qPrintable(QString::number(shown.y1)));
        QVERIFY(shown.x1 - shown.x0 > shown.y1 - shown.y0); // a word written across, not down
        // The word's box is where the scan shows it: about 14 pt high, starting near the left.
        QVERIFY2(shown.y1 - shown.y0 > 8 && shown.y1 - shown.y0 < 30, qPrintable(QString::number(shown.y1 - shown.y0)));
        const QString text = pdftotext(written(result.get()), 1);
        QVERIFY2(text.contains(QStringLiteral("sonra, Çağlayan ve")), qPrintable(text));
    }

    // Each word lies where the scan shows it, however the page is turned or cropped: the first
    // word of the first line starts 60 pt from the left, its baseline 96 pt from the top.
    void words_lie_where_the_scan_shows_them_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("cropped");
        QTest::newRow("upright") << 0 << false;
        QTest::newRow("turned 90") << 90 << false;
        QTest::newRow("turned 270") << 270 << false;
        QTest::newRow("cropped out of a larger sheet") << 0 << true;
    }
    void words_lie_where_the_scan_shows_them()
    {
        QFETCH(int, rotation);
        QFETCH(bool, cropped);
        mupdf::Document doc = scanned_pdf({rotation}, 200);
        if (cropped) {
            // The sheet grows by 50 pt on every side; the crop box shows the scan alone.
            const mupdf::PathStart page = mupdf::from_page(0);
            mupdf::set_value(doc.get(), page, "CropBox", *mupdf::value_text(doc.get(), page, "MediaBox"));
            QByteArray grown = "[";
            for (int k = 0; k < 4; ++k)
                grown += QByteArray::number(*mupdf::value_number(doc.get(), page, "MediaBox/" + QByteArray::number(k))
                                            + (k < 2 ? -50 : 50)) + ' ';
            mupdf::set_value(doc.get(), page, "MediaBox", grown + "]");
        }
        const mupdf::Document result = operations::ocr_document(doc.get(), {0}, QStringLiteral("tur+eng"));
        const auto hits = operations::search_document(result.get(), QStringLiteral("Şişli"), {});
        QCOMPARE(int(hits.size()), 1);
        const mupdf::Page page = mupdf::load_page(result.get(), 0);
        fz_rect box = fz_empty_rect;
        for (const operations::Quad& quad : hits[0].hit.quads)
            for (const QPointF& p : quad)
                box = mupdf::include(box, mupdf::make_point(float(p.x()), float(p.y())));
        const fz_rect shown = mupdf::transform(box, mupdf::rotation_matrix(page.get()));
        const QString where = QStringLiteral("%1,%2 – %3,%4").arg(shown.x0).arg(shown.y0).arg(shown.x1).arg(shown.y1);
        QVERIFY2(qAbs(shown.x0 - 60) < 3, qPrintable(where));
        QVERIFY2(shown.y0 < 96 && shown.y1 > 96 && shown.y1 < 104 && shown.y0 > 76, qPrintable(where));
        QVERIFY2(shown.x1 - shown.x0 > 20 && shown.x1 - shown.x0 < 40, qPrintable(where));
    }

    // A scan fed in slightly askew still reads line by line in poppler, which puts words by
    // their baselines and takes turned text apart letter by letter.
    void skewed_scan_reads_in_order_data()
    {
        QTest::addColumn<double>("skew");
        QTest::newRow("rising") << -2.5;
        QTest::newRow("falling") << 2.5;
    }
    void skewed_scan_reads_in_order()
    {
        QFETCH(double, skew);
        const QImage upright = fixtures::scan_image(fixtures::turkish_lines(), 200, false);
        QImage sheet(upright.size(), QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter(&sheet).drawImage(0, 0, upright.transformed(QTransform().rotate(skew), Qt::SmoothTransformation));
        QImage grey = sheet.convertToFormat(QImage::Format_Grayscale8);
        grey.setDotsPerMeterX(upright.dotsPerMeterX());
        grey.setDotsPerMeterY(upright.dotsPerMeterY());
        const mupdf::Document doc = mupdf::open_pdf(fixtures::image_pages_pdf({grey}));
        const mupdf::Document result = operations::ocr_document(doc.get(), {0}, QStringLiteral("tur+eng"));
        const QString got = pdftotext(written(result.get()), 1);
        const double cer = operations::character_error_rate(EXPECTED, got);
        QVERIFY2(cer <= 0.03, qPrintable(cer_note(cer, got)));
    }

    // A file from elsewhere with a page of real text (a link, a field, vector art) and a
    // scanned page: the text page is left alone and said so, the scan keeps its image and
    // everything else and gains text that every reader finds once.
    void mixed_file_keeps_what_it_does_not_read()
    {
        const QByteArray source = fixtures::mixed_pdf();
        const mupdf::Document doc = mupdf::open_pdf(source);
        {
            const mupdf::Page scan = mupdf::load_page(doc.get(), 1);
            QCOMPARE(operations::recognition_dpi(scan.get()), 200);
        }
        operations::OcrReport report;
        const mupdf::Document result = operations::ocr_document(doc.get(), {0, 1}, QStringLiteral("tur+eng"), 0, {}, {}, &report);
        QCOMPARE(report.recognised, 1);
        QCOMPARE(report.skipped_with_text, 1);
        QCOMPARE(operations::ocr_summary(report), QStringLiteral("1 sayfada metin tanındı; 1 sayfa zaten metin içerdiği için atlandı"));
        const QByteArray bytes = written(result.get());
        QVERIFY(fixtures::qpdf_check(bytes));
        const mupdf::Document back = mupdf::open_pdf(bytes);

        QCOMPARE(page_content(back.get(), 0), page_content(doc.get(), 0));
        QCOMPARE(pdftotext(bytes, 1), pdftotext(source, 1));
        QCOMPARE(annotations(back.get(), 0), (QStringList{QStringLiteral("Link=https://example.org/"), QStringLiteral("Widget=Ali")}));
        QCOMPARE(fixtures::poppler_render(bytes, 1), fixtures::poppler_render(source, 1));

        QCOMPARE(raw_image(back.get(), 1), raw_image(doc.get(), 1));
        QCOMPARE(annotations(back.get(), 1), QStringList{QStringLiteral("Square")});
        const QString got = pdftotext(bytes, 2);
        const double cer = operations::character_error_rate(EXPECTED, got);
        QVERIFY2(cer <= 0.03, qPrintable(cer_note(cer, got)));
        QCOMPARE(page_text(back.get(), 1).count(QStringLiteral("Çağlayan")), 1);
        QCOMPARE(fixtures::poppler_render(bytes, 2), fixtures::poppler_render(source, 2));
        // An invisible layer and its font, cut down as a save does, cost a little, not a second
        // copy of the scan.
        mupdf::subset_added_fonts(result.get());
        const qsizetype saved = written(result.get()).size();
        QVERIFY2(saved < source.size() + 25000, qPrintable(QStringLiteral("%1 → %2").arg(source.size()).arg(saved)));
    }

    // A second recognition leaves pages with text alone; asked to read them too, it replaces
    // its own earlier layer and adds nothing over real text: no reader sees a word twice.
    // Rebuilding leaves the text page alone as well.
    void text_pages_are_read_only_when_asked()
    {
        const QByteArray source = fixtures::mixed_pdf();
        const mupdf::Document doc = mupdf::open_pdf(source);
        const mupdf::Document once = operations::ocr_document(doc.get(), {0, 1}, QStringLiteral("tur+eng"));
        const QByteArray once_bytes = written(once.get());

        operations::OcrReport again;
        operations::ocr_document(once.get(), {0, 1}, QStringLiteral("tur+eng"), 0, {}, {}, &again);
        QCOMPARE(again.recognised, 0);
        QCOMPARE(again.skipped_with_text, 2);
        QCOMPARE(operations::ocr_summary(again), QStringLiteral("0 sayfada metin tanındı; 2 sayfa zaten metin içerdiği için atlandı"));

        operations::OcrReport rescan;
        const mupdf::Document twice =
            operations::ocr_document(once.get(), {0, 1}, QStringLiteral("tur+eng"), 0, {}, mode(false, true), &rescan);
        QCOMPARE(rescan.recognised, 1);
        QCOMPARE(rescan.without_text, 1);
        QCOMPARE(rescan.skipped_with_text, 0);
        const QByteArray bytes = written(twice.get());
        QVERIFY(fixtures::qpdf_check(bytes));
        QCOMPARE(pdftotext(bytes, 1), pdftotext(source, 1));
        QCOMPARE(pdftotext(bytes, 2), pdftotext(once_bytes, 2));
        QCOMPARE(page_text(twice.get(), 1).count(QStringLiteral("Çağlayan")), 1);
        QCOMPARE(page_text(twice.get(), 0).count(QStringLiteral("Real text")), 1);

        operations::OcrReport rebuilt;
        const mupdf::Document image = operations::ocr_document(doc.get(), {0, 1}, QStringLiteral("tur+eng"), 0, {}, mode(true), &rebuilt);
        QCOMPARE(rebuilt.recognised, 1);
        QCOMPARE(rebuilt.skipped_with_text, 1);
        const QByteArray image_bytes = written(image.get());
        QVERIFY(fixtures::qpdf_check(image_bytes));
        QCOMPARE(pdftotext(image_bytes, 1), pdftotext(source, 1));
        QCOMPARE(annotations(image.get(), 0).size(), 2);
        QCOMPARE(page_text(image.get(), 1).count(QStringLiteral("Çağlayan")), 1);
    }

    // Asked to read a page that has text, recognition adds the words that are not there yet:
    // a scan stamped with a large diagonal watermark gains its words, and the watermark is not
    // read a second time.
    void reads_around_the_text_a_page_has()
    {
        const mupdf::Document doc = scanned_pdf({0}, 200);
        operations::watermark(doc.get(), {0}, QStringLiteral("TASLAK BELGE GİZLİ"), QStringLiteral("Arial"), 80);
        operations::OcrReport report;
        const mupdf::Document result =
            operations::ocr_document(doc.get(), {0}, QStringLiteral("tur+eng"), 0, {}, mode(false, true), &report);
        QCOMPARE(report.recognised, 1);
        const QString got = pdftotext(written(result.get()), 1);
        for (const QString& word : {QStringLiteral("Şişli'de"), QStringLiteral("Çağlayan"), QStringLiteral("yolcular"),
                                    QStringLiteral("Gözlüklü"), QStringLiteral("gölgesini"), QStringLiteral("şarkı")})
            QVERIFY2(got.count(word) == 1, qPrintable(word + QStringLiteral(": ") + got));
        // Poppler gives turned text a few letters a line.
        QCOMPARE(got.simplified().remove(QLatin1Char(' ')).count(QStringLiteral("TASLAKBELGE")), 1);
    }

    // The resolution a page is read at follows its largest image, held to 150–600.
    void recognition_resolution_data()
    {
        QTest::addColumn<int>("image_dpi");
        QTest::addColumn<int>("expected");
        QTest::newRow("scan at 200") << 200 << 200;
        QTest::newRow("scan at 96") << 96 << 150;
        QTest::newRow("scan at 1200") << 1200 << 600;
        QTest::newRow("no image") << 0 << 300;
    }
    void recognition_resolution()
    {
        QFETCH(int, image_dpi);
        QFETCH(int, expected);
        QByteArray pdf = fixtures::make_pdf(1);
        if (image_dpi > 0) {
            QImage image = fixtures::two_colour_image(QSize(120, 160), QImage::Format_Grayscale8);
            image.setDotsPerMeterX(qRound(image_dpi / 0.0254));
            image.setDotsPerMeterY(qRound(image_dpi / 0.0254));
            pdf = fixtures::image_pages_pdf({image});
        }
        const mupdf::Document doc = mupdf::open_pdf(pdf);
        const mupdf::Page page = mupdf::load_page(doc.get(), 0);
        QCOMPARE(operations::recognition_dpi(page.get()), expected);
    }

    // Only the chosen pages are read, the others stay as they were, the outline comes along;
    // progress is told after every page and can stop the work.
    void chosen_pages_only_and_progress()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(5));
        pdf_document* d = doc.get();
        mupdf::OutlineEntry fourth;
        fourth.title = QStringLiteral("Dördüncü");
        fourth.page = 4;
        mupdf::write_outline(d, {fourth});
        QList<QPair<int, int>> calls;
        operations::OcrReport report;
        const mupdf::Document result = operations::ocr_document(
            d, {1, 2}, QStringLiteral("tur+eng"), 150,
            [&](int done, int count) {
                calls << qMakePair(done, count);
                return true;
            },
            mode(false, true), &report);
        QCOMPARE(calls, (QList<QPair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
        QCOMPARE(report.without_text, 2); // read, but their text was there already
        QCOMPARE(mupdf::count_pages(result.get()), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(page_text(result.get(), i), page_text(d, i));
        const QByteArray bytes = written(result.get());
        QVERIFY(fixtures::qpdf_check(bytes));
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("o.pdf")), bytes);
        const QString outline = QString::fromUtf8(fixtures::run_tool(QStringLiteral("mutool"), {QStringLiteral("show"), path, QStringLiteral("outline")}));
        QVERIFY2(outline.contains(QStringLiteral("Dördüncü")), qPrintable(outline));

        for (bool rerender : {false, true}) {
            int seen = 0;
            const mupdf::Document stopped = operations::ocr_document(
                d, {0, 1}, QStringLiteral("eng"), 100, [&](int, int) { return ++seen < 1; }, mode(rerender, true));
            QCOMPARE(mupdf::count_pages(stopped.get()), 1);
        }
    }

    // A stop asked for while a page is being read ends the work within that page.
    void stop_within_a_page_data()
    {
        QTest::addColumn<bool>("rerender");
        QTest::newRow("text layer") << false;
        QTest::newRow("rebuilt") << true;
    }
    void stop_within_a_page()
    {
        QFETCH(bool, rerender);
        const mupdf::Document doc = scanned_pdf({0, 0});
        operations::OcrOptions options = mode(rerender);
        int asked = 0;
        options.stop = [&] { return ++asked > 0; };
        const mupdf::Document result = operations::ocr_document(doc.get(), {0, 1}, QStringLiteral("tur"), 0, {}, options);
        QVERIFY(asked > 0);
        QCOMPARE(mupdf::count_pages(result.get()), 0);
    }

    // Bad input is refused in Turkish before anything is made.
    void refuses_bad_input()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(1));
        try {
            operations::ocr_document(doc.get(), {0}, QStringLiteral("tur+xyz"));
            QFAIL("a language without data was accepted");
        } catch (const UserError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("\"xyz\" dili")), qPrintable(e.message()));
        }
        const mupdf::Document locked =
            mupdf::open_pdf(fixtures::make_encrypted_pdf(1, QStringLiteral("gizli"), QStringLiteral("sahip"), 0));
        QVERIFY_THROWS_EXCEPTION(UserError, operations::ocr_document(locked.get(), {0}));
    }

    // TESSDATA_PREFIX wins over an installed Tesseract, in both directions.
    void data_folder_from_the_environment()
    {
        const QByteArray saved = qgetenv("TESSDATA_PREFIX");
        const QString installed = operations::tessdata_dir();
        QTemporaryDir empty;
        qputenv("TESSDATA_PREFIX", empty.path().toLocal8Bit());
        QVERIFY(!operations::tesseract_available());
        QTemporaryDir parent;
        QDir(parent.path()).mkdir(QStringLiteral("tessdata"));
        QFile::copy(installed + QStringLiteral("/eng.traineddata"), parent.path() + QStringLiteral("/tessdata/eng.traineddata"));
        qputenv("TESSDATA_PREFIX", parent.path().toLocal8Bit());
        QCOMPARE(operations::tessdata_dir(), parent.path() + QStringLiteral("/tessdata"));
        if (saved.isEmpty())
            qunsetenv("TESSDATA_PREFIX");
        else
            qputenv("TESSDATA_PREFIX", saved);
    }
};

KORVANA_TEST_MAIN(TestOcr)
#include "test_ocr.moc"
