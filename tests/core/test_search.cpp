// Finding text: the matcher's Turkish folding, ligatures, composed accents and options, and the
// hits of real pages with their quadrilaterals and context.

#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/pages.h"
#include "operations/search.h"
#include "operations/spans.h"
#include "operations/text_insert.h"
#include "test_main.h"
#include "text_fixtures.h"

using namespace operations;

namespace {

// Holds the open document that pages are loaded from. The tests declare it before the pages they
// take from it, so the pages are destroyed first.
struct Doc {
    mupdf::Document doc;
    // Several tests pass a temporary byte array, so the document has to stay readable after the
    // argument is gone.
    explicit Doc(const QByteArray& bytes) : doc(mupdf::open_pdf(bytes)) {}
    mupdf::Page page(int i = 0) const { return mupdf::load_page(doc.get(), i); }
};

// "start:length" of each match, space-separated.
QString matches(const QString& text, const QString& query, const SearchOptions& options)
{
    // Converting to code points first means that starts and lengths count whole characters, not
    // UTF-16 units.
    const QList<uint> ucs = text.toUcs4();
    QStringList out;
    for (const TextMatch& m : match_text(std::u32string(ucs.begin(), ucs.end()), query, options))
        out << QStringLiteral("%1:%2").arg(m.start).arg(m.length);
    // No match gives an empty string, which is what the rows expecting "" compare with.
    return out.join(QLatin1Char(' '));
}

// The characters of the page (PDF coordinates) whose centre lies inside the rectangle.
QString text_under(fz_page* page, const QRectF& rect)
{
    // Characters are appended in page_text order with nothing added between spans or lines.
    // Testing the centre, not the whole box, leaves out neighbours that merely touch the
    // rectangle's edge and keeps glyphs that stick out a little.
    QString text;
    for (const Block& b : page_text(page))
        for (const Line& l : b.lines)
            for (const Span& s : l.spans)
                for (const mupdf::TextChar& ch : s.chars)
                    if (rect.contains(ch.box.center()))
                        text.append(QString::fromUcs4(&ch.c, 1));
    return text;
}

// Each pair is one page: its rotation in degrees, then its strings from the top down. A "\n"
// inside a string breaks the line within the same paragraph.
QByteArray text_pages(const QList<QPair<int, QStringList>>& pages) { return fixtures::make_written_pdf(pages); }

} // namespace

// Qt Test runs each private slot as a test of its own. The matcher table checks bare strings; the
// later slots build a small PDF each and search that, so no state passes from one test to another.
class TestSearch : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with matcher() by the _data suffix and runs that once for each row.
    // Expected positions refer to the text as given, not to its folded or expanded form.
    void matcher_data()
    {
        // Names and types must agree with the QFETCH lines in matcher(), and each row streams its
        // values in this column order.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("match_case");
        QTest::addColumn<bool>("whole_word");
        QTest::addColumn<QString>("expected");
        // Turkish case folding, the four i letters counting as one
        QTest::newRow("ışık finds IŞIK") << "IŞIK" << "ışık" << false << false << "0:4";
        QTest::newRow("IŞIK finds ışık") << "ışık" << "IŞIK" << false << false << "0:4";
        QTest::newRow("ısı finds isi") << "isi" << "ısı" << false << false << "0:3";
        QTest::newRow("ispanak finds ıspanak") << "ıspanak" << "ispanak" << false << false << "0:7";
        // The combining dot is a character of the text, so i, dot and seven more letters make a
        // length of 9, though the query has only 8.
        QTest::newRow("i with dot above") << u"i\u0307stanbul"_qs << "İstanbul" << false << false << "0:9";
        QTest::newRow("i with dot above, ı query") << u"i\u0307stanbul"_qs << "ıstanbul" << false << false << "0:9";
        QTest::newRow("other letters fold") << "ÇĞÖŞÜ" << "çğöşü" << false << false << "0:5";
        // ligatures and accents drawn as marks
        QTest::newRow("ﬁ ligature") << u"\uFB01yat"_qs << "fiyat" << false << false << "0:4";
        // Two query letters fall on one text character. The hit is the whole ligature at index 1,
        // with length 1.
        QTest::newRow("inside a ligature") << u"o\uFB01s"_qs << "fi" << false << false << "1:1";
        // The e and its mark are both covered, so a four-letter query gives length 5. The next row
        // is the reverse: the text is composed and the length stays 4.
        QTest::newRow("decomposed accent in text") << u"cafe\u0301 ve"_qs << "café" << false << false << "0:5";
        QTest::newRow("decomposed accent in query") << "café" << u"cafe\u0301"_qs << false << false << "0:4";
        QTest::newRow("decomposed ş") << u"s\u0327ehir"_qs << "ŞEHİR" << false << false << "0:6";
        QTest::newRow("accent still counts") << "café" << "cafe" << false << true << "";
        // options
        QTest::newRow("match case rejects") << "İstanbul" << "istanbul" << true << false << "";
        QTest::newRow("match case keeps the dotless i apart") << "Istanbul İstanbul" << "İstanbul" << true << false << "9:8";
        QTest::newRow("match case keeps") << "Ankara ankara" << "ankara" << true << false << "7:6";
        // Matching case turns off folding but not the expansion of ligatures.
        QTest::newRow("match case ligature") << u"\uFB01yat"_qs << "fiyat" << true << false << "0:4";
        QTest::newRow("whole word") << "ankaralı ankara" << "ankara" << false << true << "9:6";
        // Digits and the underscore count as word characters, which rules out the first three
        // candidates. The full stop does not, so the "ab" at 13 stands alone.
        QTest::newRow("whole word, digits and _") << "2ab ab3 x_ab ab." << "ab" << false << true << "13:2";
        // The ı after the first "kış" must count as a letter, or that word would match at 0 as
        // well.
        QTest::newRow("whole word, Turkish letter") << "kışı kış" << "kış" << false << true << "5:3";
        QTest::newRow("whole word and case") << "Kar kar" << "kar" << true << true << "4:3";
        // the query as typed
        QTest::newRow("leading space") << "Merhaba dünya" << " dünya" << false << false << "7:6";
        QTest::newRow("no-break space") << u"10\u00A0km"_qs << "10 km" << false << false << "0:5";
        // The search resumes after the end of a hit: 0 to 1, then 2 to 3, and the fifth "a" is
        // left without a partner.
        QTest::newRow("no overlaps") << "aaaaa" << "aa" << false << false << "0:2 2:2";
        QTest::newRow("empty query") << "abc" << "" << false << false << "";
    }
    void matcher()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(bool, match_case);
        QFETCH(bool, whole_word);
        QFETCH(QString, expected);
        QCOMPARE(matches(text, query, SearchOptions{match_case, whole_word}), expected);
    }

    // Whichever case the query is typed in, it finds the same five spellings; with "match case"
    // only its own.
    void every_i_is_one_letter()
    {
        // Each spelling has 8 letters and one space follows it, so they start at 0, 9, 18, 27 and
        // 36.
        const QStringList spellings{QStringLiteral("İSTANBUL"), QStringLiteral("istanbul"), QStringLiteral("Istanbul"),
                                    QStringLiteral("ıstanbul"), QStringLiteral("İstanbul")};
        const QString text = spellings.join(QLatin1Char(' '));
        QStringList queries = spellings;
        // This spelling is not in the text: folded it still finds all five, but with case matched
        // it must find none.
        queries << QStringLiteral("ISTANBUL");
        for (const QString& query : queries) {
            // Each hit is printed with one colon, so counting colons counts hits.
            QCOMPARE(int(matches(text, query, {}).count(QLatin1Char(':'))), 5);
            const QString exact = matches(text, query, SearchOptions{true, false});
            // indexOf is case-sensitive and gives the position of the one exact spelling;
            // "Istanbul", for example, expects "18:8".
            QCOMPARE(exact, spellings.contains(query) ? QStringLiteral("%1:8").arg(text.indexOf(query)) : QString());
        }
    }

    // Hits on every page, in order, with quadrilaterals over the found text in PDF coordinates,
    // on an upright and on a turned page.
    void hits_across_pages()
    {
        const QByteArray bytes = text_pages({{0, {QStringLiteral("Şehir: İSTANBUL ve İstanbul"), QStringLiteral("yok")}},
                                             {90, {QStringLiteral("istanbul'da")}},
                                             {0, {QStringLiteral("Ankara")}}});
        Doc d(bytes);
        std::vector<int> progress;
        const std::vector<DocumentHit> hits
            = search_document(d.doc.get(), QStringLiteral("istanbul"), {}, [&](int done, int total) {
                  // Packs both arguments into one number: page 1 of 3 gives 13. The expected 13,
                  // 23, 33 show one call per page, with the count starting at 1.
                  progress.push_back(done * 10 + total);
                  return true;
              });
        QCOMPARE(int(hits.size()), 3);
        QCOMPARE(progress, (std::vector<int>{13, 23, 33}));
        const QStringList found{QStringLiteral("İSTANBUL"), QStringLiteral("İstanbul"), QStringLiteral("istanbul")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(hits[size_t(i)].page, i < 2 ? 0 : 1);
            mupdf::Page page = d.page(hits[size_t(i)].page);
            QCOMPARE(int(hits[size_t(i)].hit.quads.size()), 1);
            // Reading the characters back from under the quadrilateral proves its place, and gives
            // the page's own spelling instead of the query's.
            QCOMPARE(text_under(page.get(), quad_rect(hits[size_t(i)].hit.quads[0])), found[i]);
        }
        QCOMPARE(hits[0].hit.context, QStringLiteral("Şehir: İSTANBUL ve İstanbul"));
        QCOMPARE(hits[2].hit.context, QStringLiteral("istanbul'da"));
        // the turned page's line runs down the unrotated page
        const QRectF turned = quad_rect(hits[2].hit.quads[0]);
        QVERIFY2(turned.height() > turned.width(), qPrintable(QStringLiteral("%1×%2").arg(turned.width()).arg(turned.height())));

        // stopping after the first page keeps what it found
        const std::vector<DocumentHit> first
            = search_document(d.doc.get(), QStringLiteral("istanbul"), {}, [](int, int) { return false; });
        QCOMPARE(int(first.size()), 2);
    }

    // A ligature glyph and an accent drawn as its own mark, as they come out of a real page.
    void ligature_and_marks_on_a_page()
    {
        Doc d(text_pages({{0, {u"o\uFB01s ve \uFB01yat"_qs, u"cafe\u0301"_qs}}}));
        mupdf::Page page = d.page();
        const std::vector<PageHit> fi = search_page(page.get(), QStringLiteral("fiyat"), {});
        QCOMPARE(int(fi.size()), 1);
        QCOMPARE(text_under(page.get(), quad_rect(fi[0].quads[0])), u"\uFB01yat"_qs);
        // The whole-word test has to work at the ends of a word that has a ligature inside it.
        QCOMPARE(int(search_page(page.get(), QStringLiteral("ofis"), SearchOptions{false, true}).size()), 1);
        const std::vector<PageHit> cafe = search_page(page.get(), QStringLiteral("CAFÉ"), {});
        QCOMPARE(int(cafe.size()), 1);
        // Composing first lets an e followed by its mark compare equal to the single character é.
        QCOMPARE(text_under(page.get(), quad_rect(cafe[0].quads[0])).normalized(QString::NormalizationForm_C),
                 QStringLiteral("café"));
    }

    // A phrase broken over two lines of a paragraph is one hit with a piece on each line, and so
    // is a word hyphenated at a line end; text blocks far apart do not run together.
    void phrase_over_a_line_break()
    {
        Doc d(text_pages({{0, {QStringLiteral("Bu cümle iki\nsatıra bölünmüş, mal-\nesuada ve mal- ile")}}}));
        mupdf::Page page = d.page();
        const std::vector<PageHit> hits = search_page(page.get(), QStringLiteral("İKİ SATIRA"), SearchOptions{false, true});
        QCOMPARE(int(hits.size()), 1);
        QCOMPARE(int(hits[0].quads.size()), 2);
        QCOMPARE(text_under(page.get(), quad_rect(hits[0].quads[0])), QStringLiteral("iki"));
        QCOMPARE(text_under(page.get(), quad_rect(hits[0].quads[1])), QStringLiteral("satıra"));
        // Here y grows downwards, so the second piece lies below the first. The one unit of slack
        // allows line boxes that touch or slightly overlap.
        QVERIFY(quad_rect(hits[0].quads[1]).top() > quad_rect(hits[0].quads[0]).bottom() - 1);
        // The line break stands for a space, so the two words must not match when run together.
        QVERIFY(search_page(page.get(), QStringLiteral("ikisatıra"), {}).empty());

        // A hyphen at a line end may be left out of the query, typed, or typed with a space for
        // the break. All three give the same two pieces, and the first piece includes the hyphen
        // even when the query has none.
        for (const QString& query : {QStringLiteral("malesuada"), QStringLiteral("mal-esuada"), QStringLiteral("mal- esuada")}) {
            const std::vector<PageHit> word = search_page(page.get(), query, SearchOptions{false, true});
            QCOMPARE(int(word.size()), 1);
            QCOMPARE(int(word[0].quads.size()), 2);
            QCOMPARE(text_under(page.get(), quad_rect(word[0].quads[0])), QStringLiteral("mal-"));
            QCOMPARE(text_under(page.get(), quad_rect(word[0].quads[1])), QStringLiteral("esuada"));
        }
        // the first half still ends a word; a hyphen inside a line stays a hyphen
        QCOMPARE(int(search_page(page.get(), QStringLiteral("mal"), SearchOptions{false, true}).size()), 2);
        QCOMPARE(int(search_page(page.get(), QStringLiteral("mal- ile"), {}).size()), 1);
        QVERIFY(search_page(page.get(), QStringLiteral("malile"), {}).empty());

        // The empty strings only take up room, pushing the two words far enough apart to be
        // separate blocks.
        Doc apart(text_pages({{0, {QStringLiteral("üst"), QString(), QString(), QString(), QString(), QString(),
                                    QStringLiteral("alt")}}}));
        mupdf::Page other = apart.page();
        // Shows that the page can be searched, so the empty result below comes from the distance
        // between the words.
        QVERIFY(search_page(other.get(), QStringLiteral("üst"), {}).size() == 1);
        QVERIFY(search_page(other.get(), QStringLiteral("üst alt"), {}).empty());
    }

    // Context reaches 120 points to each side, at the hit's height only.
    void context_is_the_hit_line_nearby()
    {
        // "hedef" contains neither a nor b, so counting those letters below measures only the
        // filler on each side.
        const QString line = QStringLiteral("%1 hedef %2").arg(QString(40, QLatin1Char('a')), QString(40, QLatin1Char('b')));
        Doc d(text_pages({{0, {QStringLiteral("üstteki satır"), line, QStringLiteral("alttaki satır")}}}));
        mupdf::Page page = d.page();
        const std::vector<PageHit> hits = search_page(page.get(), QStringLiteral("hedef"), {});
        QCOMPARE(int(hits.size()), 1);
        const QString context = hits[0].context;
        QVERIFY2(context.contains(QStringLiteral("a hedef b")), qPrintable(context));
        // Both neighbouring lines contain "satır", so one check covers the line above and the line
        // below.
        QVERIFY2(!context.contains(QStringLiteral("satır")), qPrintable(context));
        // Fewer than 40 letters on each side shows that the context was cut. This relies on 40
        // letters being wider than 120 points at the fixture's text size.
        QVERIFY2(context.count(QLatin1Char('a')) < 40 && context.count(QLatin1Char('b')) < 40, qPrintable(context));
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output has to be included after its
// definition.
KORVANA_TEST_MAIN(TestSearch)
#include "test_search.moc"
