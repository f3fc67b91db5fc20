// Page trees whose counts lie: opened with the pages they really hold (or refused as damaged),
// never sized by the lie; written files that every reader counts alike; sound trees untouched.

#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/changes.h"
#include "mupdf/document_io.h"
#include "mupdf/page_tree.h"
#include "mupdf/pages.h"
#include "test_main.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

namespace {

QByteArray stream(const QByteArray& ops)
{
    return "<< /Length " + QByteArray::number(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

QByteArray page(int parent, int contents, const QByteArray& extra = {})
{
    return "<< /Type /Page /Parent " + QByteArray::number(parent) + " 0 R /Contents " + QByteArray::number(contents)
           + " 0 R " + extra + " >>";
}

// Objects 1 and 2 are the catalog and the root node; `tree` follows from object 3. Object 3 is
// Helvetica; the page texts "Bir", "Iki", "Uc" are objects 4, 5 and 6, used by the pages.
QByteArray with_tree(const QByteArray& root, const QList<QByteArray>& tree)
{
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        root,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream("BT /F1 24 Tf 72 300 Td (Bir) Tj ET"),
        stream("BT /F1 24 Tf 72 300 Td (Iki) Tj ET"),
        stream("BT /F1 24 Tf 72 300 Td (Uc) Tj ET"),
    };
    return fixtures::make_raw_pdf(objects + tree);
}

const QByteArray BOX = "/MediaBox [0 0 300 400] /Resources << /Font << /F1 3 0 R >> >>";

// Nine levels of nodes, each listing the next one ten times: 10⁹ pages claimed, and ten places
// reached, the last node's, all holding one page.
QByteArray thousand_million_pages()
{
    QList<QByteArray> nodes;
    for (int level = 1; level < 9; ++level) {
        const QByteArray next = QByteArray::number(7 + level) + " 0 R ";
        nodes << "<< /Type /Pages /Kids [" + next.repeated(10) + "] /Count " + QByteArray::number(qint64(std::pow(10, 9 - level)))
                     + " >>";
    }
    nodes << page(14, 4, BOX);
    return with_tree("<< /Type /Pages /Kids [" + QByteArray("7 0 R ").repeated(10) + "] /Count 1000000000 >>", nodes);
}

// A chain of `nodes` nodes under the root, each the only kid of the one above, ending in one page.
QByteArray chain_of(int nodes)
{
    QList<QByteArray> chain;
    for (int level = 0; level < nodes; ++level)
        chain << "<< /Type /Pages /Parent " + QByteArray::number(level ? 6 + level : 2) + " 0 R /Kids ["
                     + QByteArray::number(8 + level) + " 0 R] /Count 1 >>";
    chain << page(6 + nodes, 4, BOX);
    return with_tree("<< /Type /Pages /Kids [7 0 R] /Count 1 >>", chain);
}

QString text_of(const QString& file)
{
    return QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")})).simplified();
}

} // namespace

class TestPageTree : public QObject {
    Q_OBJECT

private slots:
    void lying_trees_open_with_their_pages_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QString>("text"); // the pages' texts in order, as poppler reads the written file
        const QByteArray one = page(2, 4, BOX);
        QTest::newRow("negative count") << with_tree("<< /Type /Pages /Kids [7 0 R] /Count -5 >>", {one}) << "Bir";
        QTest::newRow("count of 2³¹−1") << with_tree("<< /Type /Pages /Kids [7 0 R] /Count 2147483647 >>", {one})
                                         << "Bir";
        QTest::newRow("thousand million pages") << thousand_million_pages()
                                                << QStringList(10, QStringLiteral("Bir")).join(QLatin1Char(' '));
        QTest::newRow("node that is its own kid")
            << with_tree("<< /Type /Pages /Kids [7 0 R 2 0 R 8 0 R] /Count 2 >>", {one, page(2, 5, BOX)}) << "Bir Iki";
        QTest::newRow("page listed twice, junk among the kids")
            << with_tree("<< /Type /Pages /Kids [7 0 R 3 0 R 7 0 R 99 0 R 8 0 R] /Count 5 >>", {one, page(2, 5, BOX)})
            << "Bir Bir Iki";
        // the inner node lies and passes its size and fonts down: the pages keep both
        QTest::newRow("inner node lying and inheriting")
            << with_tree("<< /Type /Pages /Kids [7 0 R 10 0 R] /Count 3 >>",
                         {"<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R] /Count 7 " + BOX + " >>",
                          page(7, 4), page(7, 5), page(2, 6, BOX)})
            << "Bir Iki Uc";
        // every reader shows it in both places: two pages of their own
        QTest::newRow("a page listed twice") << with_tree("<< /Type /Pages /Kids [7 0 R 7 0 R] /Count 2 >>", {one})
                                            << "Bir Bir";
        QTest::newRow("kids given as the page itself")
            << with_tree("<< /Type /Pages /Kids 7 0 R /Count 1 >>", {one}) << "Bir";
        // MuPDF's inheritance follows the parents round and round
        QTest::newRow("a page that is its own parent")
            << with_tree("<< /Type /Pages /Kids [7 0 R 8 0 R] /Count 2 >>", {one, page(8, 5, BOX)}) << "Bir Iki";
        QTest::newRow("deeper than MuPDF walks") << chain_of(30) << "Bir";
        QTest::newRow("the root is a page") << fixtures::make_raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                                        page(0, 4, BOX).replace("/Parent 0 0 R ", ""),
                                                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                                                        stream("BT /F1 24 Tf 72 300 Td (Bir) Tj ET")})
                                            << "Bir";
    }
    void lying_trees_open_with_their_pages()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QString, text);
        const int pages = int(text.split(QLatin1Char(' ')).size());
        PdfDocument model(QString(), pdf);
        QCOMPARE(model.page_count(), pages);
        QCOMPARE(int(mupdf::page_geometries(model.doc()).size()), pages);
        for (int i = 0; i < pages; ++i) {
            QCOMPARE(mupdf::page_geometry(model.doc(), i).width, 300.0f);
            QVERIFY(!mupdf::render_page(model.page(i).get(), 0.2f).isNull());
        }

        // the written file holds the same pages for every reader
        QTemporaryDir dir;
        const QByteArray written = model.build_bytes();
        const QString file = fixtures::write_file(dir.filePath(QStringLiteral("onarılmış.pdf")), written);
        QVERIFY(fixtures::qpdf_check(written));
        QVERIFY(QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdfinfo"), {file}))
                    .contains(QRegularExpression(QStringLiteral("Pages: +%1\n").arg(pages))));
        QCOMPARE(text_of(file), text);
        QCOMPARE(mupdf::count_intact_pages(mupdf::open_pdf(written).get()), pages);
        const mupdf::PageTreeSurvey reread = mupdf::survey_page_tree(mupdf::open_pdf(written).get());
        QVERIFY(reread.sound);
    }

    void sound_trees_are_left_alone_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("pages");
        QTest::newRow("nested nodes passing entries down")
            << with_tree("<< /Type /Pages /Kids [7 0 R 10 0 R] /Count 3 " + BOX + " >>",
                         {"<< /Type /Pages /Parent 2 0 R /Kids [8 0 R 9 0 R] /Count 2 >>", page(7, 4), page(7, 5),
                          page(2, 6)})
            << 3;
        QTest::newRow("eight levels") << chain_of(7) << 1;

    }
    void sound_trees_are_left_alone()
    {
        // counted right: opening changes no object
        QFETCH(QByteArray, pdf);
        QFETCH(int, pages);
        PdfDocument model(QString(), pdf);
        QCOMPARE(model.page_count(), pages);
        QVERIFY(mupdf::survey_page_tree(model.doc()).sound);
        QVERIFY(mupdf::capture_changes(model.doc()).objects.empty());
        QCOMPARE(mupdf::count_intact_pages(model.doc()), pages);
        QVERIFY(!mupdf::render_page(model.page(pages - 1).get(), 0.2f).isNull());
    }

    void trees_without_pages_are_damaged_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::newRow("no kids, negative count") << with_tree("<< /Type /Pages /Kids [] /Count -5 >>", {});
        QTest::newRow("no kids, counted right") << with_tree("<< /Type /Pages /Kids [] /Count 0 >>", {});
        QTest::newRow("kids that are no pages") << with_tree("<< /Type /Pages /Kids [3 0 R 99 0 R] /Count 2 >>", {});
        QTest::newRow("a node that is its own only kid") << with_tree("<< /Type /Pages /Kids [2 0 R] /Count 1000 >>", {});
    }
    void trees_without_pages_are_damaged()
    {
        QFETCH(QByteArray, pdf);
        try {
            PdfDocument model(QString(), pdf);
            QFAIL(qPrintable(QStringLiteral("opened with %1 pages").arg(model.page_count())));
        } catch (const UserError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("Dosya hasarlı")), qPrintable(e.message()));
        }
    }
};

KORVANA_TEST_MAIN(TestPageTree)
#include "test_page_tree.moc"
