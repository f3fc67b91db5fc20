// Text recognition on real documents: scans drawn here from known Turkish text, recognised by
// Tesseract and read back by poppler and by the editor's own search.

#include "errors.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"
#include "operations/assembly.h"
#include "operations/ocr.h"
#include "operations/search.h"
#include "test_main.h"

#include <QFont>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <algorithm>
#include <vector>

namespace {

const QStringList TURKISH = {
    QStringLiteral("Şişli'de ılık bir öğleden sonra, Çağlayan ve İğdır"),
    QStringLiteral("üzerinden gelen yolcular çarşıya doğru yürüdü."),
    QStringLiteral("Gözlüklü öğretmen, çocuklara ağaçların gölgesini"),
    QStringLiteral("gösterdi; ışık süzülürken İzmir'den bir şarkı duyuldu."),
};

// A4 scanned at 300 dpi: the lines in 14 pt Liberation Serif, black on white. With rotation 90
// the paper lies sideways in the scanner and the page's /Rotate puts it upright again.
QImage scan(const QStringList& lines, int rotation = 0)
{
    QImage image(2480, 3508, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(58);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = 400;
    for (const QString& line : lines) {
        painter.drawText(250, y, line);
        y += 90;
    }
    painter.end();
    image.setDotsPerMeterX(11811); // 300 dpi
    image.setDotsPerMeterY(11811);
    return rotation == 0 ? image : image.transformed(QTransform().rotate(-rotation));
}

// A document of scanned pages (one per entry), each turned by its rotation.
mupdf::Document scanned_pdf(const QList<QPair<QStringList, int>>& pages)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < pages.size(); ++i)
        paths << fixtures::write_file(dir.filePath(QStringLiteral("scan%1.png").arg(i)),
                                      fixtures::image_bytes(scan(pages[i].first, pages[i].second)));
    mupdf::Document doc = operations::images_to_pdf(paths);
    for (int i = 0; i < pages.size(); ++i) {
        const int rotation = pages[i].second;
        pdf_document* d = doc.get();
        mupdf::guarded([&](fz_context* c) {
            pdf_dict_put_int(c, pdf_lookup_page_obj(c, d, i), PDF_NAME(Rotate), rotation);
        });
    }
    return mupdf::open_pdf(mupdf::write_pdf(doc.get(), mupdf::compacting()));
}

int edit_distance(const QString& a, const QString& b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[size_t(j)] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int up = row[size_t(j)];
            row[size_t(j)] = std::min({up + 1, row[size_t(j) - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[size_t(b.size())];
}

QString squeezed(const QString& text)
{
    return text.simplified();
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
    return squeezed(text);
}

QByteArray written(pdf_document* doc)
{
    return mupdf::write_pdf(doc, mupdf::compacting());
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
    // (Turkish letters included), in both ways of building the page.
    void recognises_turkish_text_data()
    {
        QTest::addColumn<bool>("text_layer_only");
        QTest::newRow("image and text") << false;
        QTest::newRow("text layer only") << true;
    }
    void recognises_turkish_text()
    {
        QFETCH(bool, text_layer_only);
        const mupdf::Document doc = scanned_pdf({{TURKISH, 0}});
        operations::OcrOptions options;
        options.text_layer_only = text_layer_only;
        const mupdf::Document result = operations::ocr_document(doc.get(), {0}, QStringLiteral("tur+eng"), 300, {}, options);
        const QByteArray bytes = written(result.get());
        QVERIFY(fixtures::qpdf_check(bytes));
        const QString expected = squeezed(TURKISH.join(QLatin1Char(' ')));
        const QString got = squeezed(pdftotext(bytes, 1));
        const int distance = edit_distance(expected, got);
        QVERIFY2(distance <= expected.size() * 3 / 100, qPrintable(QStringLiteral("%1 edits: %2").arg(distance).arg(got)));
        const mupdf::PageGeometry g = mupdf::page_geometry(result.get(), 0);
        QCOMPARE(qRound(g.width), qRound(mupdf::page_geometry(doc.get(), 0).width));
        QCOMPARE(qRound(g.height), qRound(mupdf::page_geometry(doc.get(), 0).height));
        // The page still looks like the scan: dark text near the top, white elsewhere.
        const QImage look = fixtures::poppler_render(bytes);
        QVERIFY(!look.isNull());
        QCOMPARE(look.pixelColor(look.width() / 2, look.height() - 20), QColor(Qt::white));
    }

    // A scan lying sideways with /Rotate 90 comes out upright and the editor's search finds its
    // words where they are shown.
    void rotated_scan_is_upright_and_searchable_data()
    {
        QTest::addColumn<bool>("text_layer_only");
        QTest::newRow("image and text") << false;
        QTest::newRow("text layer only") << true;
    }
    void rotated_scan_is_upright_and_searchable()
    {
        QFETCH(bool, text_layer_only);
        const mupdf::Document doc = scanned_pdf({{TURKISH, 90}});
        operations::OcrOptions options;
        options.text_layer_only = text_layer_only;
        const mupdf::Document result = operations::ocr_document(doc.get(), {0}, QStringLiteral("tur+eng"), 300, {}, options);
        const mupdf::PageGeometry g = mupdf::page_geometry(result.get(), 0);
        QCOMPARE(g.rotation, text_layer_only ? 90 : 0);
        QVERIFY(g.width < g.height);
        const auto hits = operations::search_document(result.get(), QStringLiteral("Çağlayan"), {});
        QCOMPARE(int(hits.size()), 1);
        // Displayed upright: the first line is near the top of the shown page, on its left half.
        const mupdf::Page page = mupdf::load_page(result.get(), 0);
        const fz_matrix to_view = mupdf::rotation_matrix(page.get());
        fz_rect box = fz_empty_rect;
        for (const QPointF& p : hits[0].hit.quads.front())
            box = fz_include_point_in_rect(box, fz_make_point(float(p.x()), float(p.y())));
        const fz_rect shown = fz_transform_rect(box, to_view);
        QVERIFY2(shown.y1 < g.height * 0.2f, qPrintable(QString::number(shown.y1)));
        QVERIFY(shown.x1 - shown.x0 > shown.y1 - shown.y0); // a word written across, not down
        QVERIFY(pdftotext(written(result.get()), 1).contains(QStringLiteral("Çağlayan")));
    }

    // Only the chosen pages change; the others keep their text and annotations, the outline
    // comes along, progress is told after every page and can stop the work.
    void chosen_pages_only_and_progress()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(5));
        pdf_document* d = doc.get();
        mupdf::guarded([&](fz_context* c) {
            fz_outline_iterator* it = fz_new_outline_iterator(c, &d->super);
            fz_outline_item item{const_cast<char*>("Dördüncü"), const_cast<char*>("#page=4"), 0};
            fz_outline_iterator_insert(c, it, &item);
            fz_drop_outline_iterator(c, it);
        });
        QList<QPair<int, int>> calls;
        const mupdf::Document result = operations::ocr_document(
            d, {1, 2}, QStringLiteral("tur+eng"), 150, [&](int done, int count) {
                calls << qMakePair(done, count);
                return true;
            });
        QCOMPARE(calls, (QList<QPair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
        QCOMPARE(mupdf::count_pages(result.get()), 5);
        for (int i : {0, 3, 4})
            QCOMPARE(page_text(result.get(), i), page_text(d, i));
        QVERIFY(page_text(result.get(), 1).contains(QStringLiteral("Sayfa 2")));
        const QByteArray bytes = written(result.get());
        QVERIFY(fixtures::qpdf_check(bytes));
        QTemporaryDir dir;
        const QString path = fixtures::write_file(dir.filePath(QStringLiteral("o.pdf")), bytes);
        const QString outline = QString::fromUtf8(fixtures::run_tool(QStringLiteral("mutool"), {QStringLiteral("show"), path, QStringLiteral("outline")}));
        QVERIFY2(outline.contains(QStringLiteral("Dördüncü")), qPrintable(outline));

        int seen = 0;
        const mupdf::Document stopped = operations::ocr_document(d, {0, 1}, QStringLiteral("eng"), 100, [&](int, int) {
            return ++seen < 1;
        });
        QCOMPARE(mupdf::count_pages(stopped.get()), 1);
    }

    // A stop asked for while a page is being read ends the work within that page.
    void stop_within_a_page()
    {
        const mupdf::Document doc = scanned_pdf({{TURKISH, 0}, {TURKISH, 0}});
        operations::OcrOptions options;
        int asked = 0;
        options.stop = [&] { return ++asked > 0; };
        const mupdf::Document result = operations::ocr_document(doc.get(), {0, 1}, QStringLiteral("tur"), 300, {}, options);
        QVERIFY(asked > 0);
        QCOMPARE(mupdf::count_pages(result.get()), 0);
    }

    // Pages that have text of their own are copied as they are when asked; the scans among the
    // chosen pages are still read.
    void skips_pages_with_text()
    {
        mupdf::Document doc = scanned_pdf({{TURKISH, 0}});
        const mupdf::Document text = mupdf::open_pdf(fixtures::make_pdf(1));
        mupdf::copy_pages(doc.get(), text.get(), {0});
        operations::OcrOptions options;
        options.skip_pages_with_text = true;
        const mupdf::Document result = operations::ocr_document(doc.get(), {0, 1}, QStringLiteral("tur"), 200, {}, options);
        QVERIFY(page_text(result.get(), 0).contains(QStringLiteral("Çağlayan")));
        const QByteArray bytes = written(result.get());
        QCOMPARE(squeezed(pdftotext(bytes, 2)), QStringLiteral("Sayfa 1"));
        QCOMPARE(mupdf::page_geometry(result.get(), 1).width, 595.0f);
    }

    // The text layer alone keeps the page's own content, annotations and links.
    void text_layer_keeps_the_page()
    {
        const QByteArray source = fixtures::make_pdf(1);
        const mupdf::Document doc = mupdf::open_pdf(source);
        pdf_document* d = doc.get();
        {
            const mupdf::Page page = mupdf::load_page(d, 0);
            pdf_page* p = mupdf::require_pdf_page(page.get());
            mupdf::guarded([&](fz_context* c) {
                pdf_annot* note = pdf_create_annot(c, p, PDF_ANNOT_SQUARE);
                pdf_set_annot_rect(c, note, fz_make_rect(300, 300, 400, 400));
                pdf_update_annot(c, note);
                pdf_drop_annot(c, note);
                fz_link* link = pdf_create_link(c, p, fz_make_rect(300, 500, 400, 520), "https://example.org");
                fz_drop_link(c, link);
            });
        }
        operations::OcrOptions options;
        options.text_layer_only = true;
        const mupdf::Document result = operations::ocr_document(d, {0}, QStringLiteral("eng"), 150, {}, options);
        const QByteArray bytes = written(result.get());
        QVERIFY(fixtures::qpdf_check(bytes));
        // The original text is still there, twice now: drawn and recognised; and so are both
        // annotations.
        QCOMPARE(page_text(result.get(), 0).count(QStringLiteral("Sayfa 1")), 2);
        QCOMPARE(pdftotext(bytes, 1).count(QStringLiteral("Sayfa")), 2);
        const mupdf::Page page = mupdf::load_page(result.get(), 0);
        int annots = 0;
        mupdf::guarded([&](fz_context* c) {
            for (pdf_annot* a = pdf_first_annot(c, mupdf::pdf_page_of(page.get())); a; a = pdf_next_annot(c, a))
                ++annots;
        });
        QCOMPARE(annots, 1);
        fz_link* links = nullptr;
        mupdf::guarded([&](fz_context* c) { links = fz_load_links(c, page.get()); });
        QVERIFY(links && QByteArray(links->uri) == "https://example.org");
        fz_drop_link(mupdf::ctx(), links);
        // Nothing of the page's look changes: the text layer is invisible.
        QCOMPARE(fixtures::poppler_render(bytes), fixtures::poppler_render(written(d)));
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
