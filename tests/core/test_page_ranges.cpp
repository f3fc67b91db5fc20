// What users type into page fields: spans in both directions, pieces outside the document,
// the words for "every page", group splitting, and the paper table.

#include "errors.h"
#include "operations/page_ranges.h"
#include "test_main.h"

using operations::PageList;

// Test data columns find their types through Qt's meta-type system, so both list types are
// declared before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(PageList)
Q_DECLARE_METATYPE(QList<PageList>)

namespace {

// Both ends are included and 0-based; a start beyond the end gives an empty list.
PageList span(int from, int to)
{
    PageList pages;
    for (int i = from; i <= to; ++i)
        pages.append(i);
    return pages;
}

} // namespace

// Typed pages count from 1 and parsed pages from 0, and the parsing tests all assume a document of
// ten pages.
class TestPageRanges : public QObject {
    Q_OBJECT
private slots:
    void ranges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<PageList>("pages");
        const PageList all = span(0, 9);
        // No text means the whole document here, whereas the same input to parse_range_groups()
        // gives no groups.
        QTest::newRow("empty") << QString() << all;
        QTest::newRow("blank") << QStringLiteral("   ") << all;
        QTest::newRow("Tümü") << QStringLiteral("Tümü") << all;
        QTest::newRow("TÜMÜ") << QStringLiteral(" TÜMÜ ") << all;
        QTest::newRow("ALL") << QStringLiteral("ALL") << all;
        QTest::newRow("hepsi") << QStringLiteral("hepsi") << all;
        // Outside Turkish case rules the capital İ lowers to an i followed by a combining dot, so
        // a plain toLower() would not equal "hepsi".
        QTest::newRow("HEPSİ (Turkish capital)") << QStringLiteral("HEPSİ") << all;
        QTest::newRow("star") << QStringLiteral("*") << all;
        // An open end runs to the last page: "8-" gives the indices 7, 8 and 9.
        QTest::newRow("mixed") << QStringLiteral("1-3, 5, 8-") << PageList{0, 1, 2, 4, 7, 8, 9};
        QTest::newRow("descending") << QStringLiteral("5-2") << PageList{4, 3, 2, 1};
        QTest::newRow("duplicate stays") << QStringLiteral("3,3") << PageList{2, 2};
        QTest::newRow("open start") << QStringLiteral("-4") << span(0, 3);
        QTest::newRow("dash alone") << QStringLiteral("-") << all;
        // Pages outside the document are skipped without an error, and the result stays empty
        // instead of falling back to every page.
        QTest::newRow("outside") << QStringLiteral("0, 12") << PageList{};
        QTest::newRow("semicolon") << QStringLiteral("2;4") << PageList{1, 3};
        QTest::newRow("clipped span") << QStringLiteral("8-12") << PageList{7, 8, 9};
        // Clipping keeps the direction: 12 is cut to 10, then the span counts down to 8.
        QTest::newRow("clipped descending") << QStringLiteral("12-8") << PageList{9, 8, 7};
        QTest::newRow("unsorted order kept") << QStringLiteral("9, 1, 5") << PageList{8, 0, 4};
        QTest::newRow("empty pieces") << QStringLiteral(",,2,,") << PageList{1};
        QTest::newRow("signs and blanks") << QStringLiteral(" +2 - 3 ") << PageList{1, 2};
        // The second dash is read as a sign. The span counts down from 2 towards -3, and the part
        // below page 1 is cut off.
        QTest::newRow("negative end") << QStringLiteral("2- -3") << PageList{1, 0};
        // The end does not fit into 64 bits, yet it has to act as a page past the end and not as a
        // bad piece.
        QTest::newRow("huge span") << QStringLiteral("9-99999999999999999999") << PageList{8, 9};
    }
    void ranges()
    {
        QFETCH(QString, text);
        QFETCH(PageList, pages);
        QCOMPARE(operations::parse_ranges(text, 10), pages);
    }

    // The second column is the piece that the error message must quote.
    void bad_pieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("named");
        QTest::newRow("letter") << QStringLiteral("a") << QStringLiteral("a");
        // Only the offending piece is named, without the blanks around it, not the whole text.
        QTest::newRow("letter among numbers") << QStringLiteral("1, x3, 5") << QStringLiteral("x3");
        QTest::newRow("double span") << QStringLiteral("2-3-4") << QStringLiteral("2-3-4");
        QTest::newRow("dots") << QStringLiteral("1..5") << QStringLiteral("1..5");
        QTest::newRow("decimal") << QStringLiteral("2.5") << QStringLiteral("2.5");
        QTest::newRow("word in span") << QStringLiteral("3-son") << QStringLiteral("3-son");
    }
    void bad_pieces()
    {
        QFETCH(QString, text);
        QFETCH(QString, named);
        // Caught by hand because the message is inspected too; the macro further down checks just
        // the type.
        try {
            operations::parse_ranges(text, 10);
            QFAIL("no error");
        } catch (const UserError& e) {
            QVERIFY2(e.message().contains(QLatin1Char('"') + named + QLatin1Char('"')), qPrintable(e.message()));
        }
        // The group parser has to reject the same texts.
        QVERIFY_THROWS_EXCEPTION(UserError, operations::parse_range_groups(text, 10));
    }

    void groups_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<PageList>>("groups");
        QTest::newRow("three spans") << QStringLiteral("1-3, 4-6, 7-")
                                     << QList<PageList>{span(0, 2), span(3, 5), span(6, 9)};
        QTest::newRow("tümü") << QStringLiteral("tümü") << QList<PageList>{span(0, 9)};
        // A piece with no page inside the document leaves no empty group behind.
        QTest::newRow("nothing inside") << QStringLiteral("15, 20") << QList<PageList>{};
        // Commas separate groups and semicolons join pieces within one, so "1;3" is a single group
        // with the indices 0 and 2. In parse_ranges() both merely separate.
        QTest::newRow("semicolon joins") << QStringLiteral("1;3, 5") << QList<PageList>{{0, 2}, {4}};
        QTest::newRow("empty") << QString() << QList<PageList>{};
        QTest::newRow("descending group") << QStringLiteral("5-2") << QList<PageList>{{4, 3, 2, 1}};
    }
    void groups()
    {
        QFETCH(QString, text);
        QFETCH(QList<PageList>, groups);
        QCOMPARE(operations::parse_range_groups(text, 10), groups);
    }

    void paper_sizes()
    {
        // Checked first, since a failure ends the test before the loop can index past the table.
        QCOMPARE(int(operations::PAPER_SIZES.size()), 5);
        const char* order[] = {"A3", "A4", "A5", "Letter", "Legal"};
        // Wrapping the names in QByteArray compares their characters; bare pointers would compare
        // addresses.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(QByteArray(operations::PAPER_SIZES[i].name), QByteArray(order[i]));
        const operations::PaperSize* a4 = operations::find_paper(QStringLiteral("A4"));
        // An unknown name gives null, so the pointer is checked before its fields are read.
        QVERIFY(a4);
        QCOMPARE(a4->width, 595.0);
        QCOMPARE(a4->height, 842.0);
        // Sizes are in points, upright: 14 inches times 72 is 1008.
        QCOMPARE(operations::find_paper(QStringLiteral("Legal"))->height, 1008.0);
        QVERIFY(!operations::find_paper(QStringLiteral("B5")));
    }
};

KORVANA_TEST_MAIN(TestPageRanges)
#include "test_page_ranges.moc"
