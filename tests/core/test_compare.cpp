// Comparing documents (unified line differences checked against GNU diff) and the rows of the
// document-information dialog.

#include "fixtures.h"
#include "mupdf/document_io.h"
#include "operations/compare.h"
#include "operations/docinfo.h"
#include "errors.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace operations;

namespace {

// A document whose pages hold the given lines, 30 points apart, in Helvetica, turned by
// `rotate`; `info` is the information dictionary, `extra` objects follow the pages' objects.
QByteArray lines_pdf(const QList<QStringList>& pages, const QByteArray& info = {}, int rotate = 0,
                     QList<QByteArray> extra = {})
{
    // An object's number is its place in this list plus one: 1 is the catalog, 2 the page tree, 3
    // the shared font. The page tree stays empty here because its /Kids are known only after the
    // loop.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray kids;
    for (const QStringList& lines : pages) {
        // Each page takes two numbers, itself and then its content stream, so the first page is 4
        // with content 5 and the second is 6 with content 7. Both objects must be appended in this
        // order.
        const int page_obj = int(objects.size()) + 1;
        kids += QByteArray::number(page_obj) + " 0 R ";
        QByteArray content = "BT /F1 12 Tf 72 800 Td\n";
        // Lines go into PDF string literals unescaped, so callers must pass Latin-1 text without
        // backslashes or unbalanced parentheses.
        for (const QString& line : lines)
            content += "(" + line.toLatin1() + ") Tj 0 -30 Td\n";
        content += "ET";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Rotate " + QByteArray::number(rotate)
                       + " /Resources << /Font << /F1 3 0 R >> >> /Contents " + QByteArray::number(page_obj + 1)
                       + " 0 R >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    // `extra` is numbered after the last page's content: with one page the first extra object is
    // 6, with two pages it is 8.
    QByteArray pdf = fixtures::make_raw_pdf(objects + extra);
    // The dictionary is spliced into the trailer as text, which works only while the fixture
    // writes exactly this /Root entry; otherwise nothing is replaced.
    if (!info.isEmpty())
        pdf.replace("/Root 1 0 R >>", "/Root 1 0 R /Info " + info + " >>");
    return pdf;
}

// GNU diff's unified output with one line of context for the two line lists.
QStringList gnu_diff(const QStringList& a, const QStringList& b, const QString& name_a, const QString& name_b,
                     bool minimal = false)
{
    QTemporaryDir dir;
    // Every line gets a newline, the last one too, so diff has no reason to print its "No newline
    // at end of file" marker, and an empty list becomes an empty file.
    const auto file = [&dir](const QString& name, const QStringList& lines) {
        QByteArray bytes;
        for (const QString& line : lines)
            bytes += line.toUtf8() + '\n';
        return fixtures::write_file(dir.filePath(name), bytes);
    };
    // The labels replace the temporary paths and file times in the two header lines, which would
    // otherwise differ on each run.
    QStringList args{"-U1", "--label", name_a, "--label", name_b, file("a", a), file("b", b)};
    if (minimal)
        args.prepend(QStringLiteral("--minimal"));
    const QByteArray out = fixtures::run_tool(QStringLiteral("diff"), args);
    // The final newline leaves an empty last element. Dropping it also turns the empty output for
    // equal inputs into an empty list, as unified_diff is expected to return.
    QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// `a` changed by the hunks of a unified difference; every context and removed line must be
// the line of `a` it claims to be.
QStringList apply_diff(const QStringList& a, const QStringList& diff)
{
    QStringList out;
    // Index of the next line of `a` not yet consumed; context and removed lines move it on, added
    // lines do not.
    qsizetype i = 0;
    // The two file headers are skipped by position. An empty difference has no hunks, so the
    // result is `a` itself.
    for (const QString& line : diff.mid(2)) {
        if (line.startsWith(QStringLiteral("@@"))) {
            // Skips "@@ -" and reads up to the first comma or space, as the count is left out when
            // it is 1: "@@ -3,2 +3,3 @@" gives 3 and "@@ -1 +1 @@" gives 1.
            const qsizetype start = line.mid(4).section(QLatin1Char(','), 0, 0).section(QLatin1Char(' '), 0, 0).toInt();
            // a hunk of an empty range names the line before it
            const qsizetype first = line.mid(4).section(QLatin1Char(' '), 0, 0).endsWith(QStringLiteral(",0"))
                ? start : start - 1;
            // Copies the unchanged lines before the hunk. A start of 3 gives `first` 2, so a[0]
            // and a[1] are copied; "-0,0" copies nothing.
            while (i < first)
                out << a.value(i++);
            continue;
        }
        const QString text = line.mid(1);
        if (line.startsWith(QLatin1Char('+'))) {
            out << text;
            continue;
        }
        // The one-line marker returned here cannot equal the expected `b`, so a wrong context or
        // removed line fails the caller's comparison and shows where.
        if (a.value(i) != text)
            return {QStringLiteral("<mismatch at %1>").arg(i)};
        if (line.startsWith(QLatin1Char(' ')))
            out << text;
        ++i;
    }
    while (i < a.size())
        out << a.value(i++);
    return out;
}

// Counts added and removed lines, so a replaced line counts twice. The headers must be skipped
// because "---" and "+++" would be counted as well.
qsizetype changed_lines(const QStringList& diff)
{
    qsizetype n = 0;
    for (const QString& line : diff.mid(2))
        n += line.startsWith(QLatin1Char('+')) || line.startsWith(QLatin1Char('-'));
    return n;
}

QString row(const InfoRows& rows, const QString& label)
{
    for (const auto& r : rows)
        if (r.first == label)
            return r.second;
    return QStringLiteral("<none>");
}

} // namespace

class TestCompare : public QObject {
    Q_OBJECT
private slots:
    // Cases where the output must equal GNU diff's line for line, so hunk borders, omitted counts
    // and empty ranges are all pinned.
    void diff_matches_gnu_data()
    {
        QTest::addColumn<QStringList>("a");
        QTest::addColumn<QStringList>("b");
        const QStringList base{"one", "two", "three", "four", "five", "six", "seven"};
        QTest::newRow("equal") << base << base;
        // One line of context on each side gives the header "@@ -3,2 +3,3 @@".
        QTest::newRow("inserted") << base << QStringList{"one", "two", "three", "new", "four", "five", "six", "seven"};
        QTest::newRow("deleted first") << base << base.mid(1);
        QTest::newRow("changed last") << base << base.mid(0, 6) + QStringList{"SEVEN"};
        QTest::newRow("changes two apart share a hunk")
            << base << QStringList{"one", "TWO", "three", "four", "FIVE", "six", "seven"};
        QTest::newRow("changes three apart split")
            << base << QStringList{"one", "TWO", "three", "four", "five", "SIX", "seven"};
        // An empty side is written as start 0 and count 0, here "@@ -0,0 +1,2 @@".
        QTest::newRow("from nothing") << QStringList() << QStringList{"x", "y"};
        QTest::newRow("to nothing") << QStringList{"x", "y", "z"} << QStringList();
        QTest::newRow("single lines") << QStringList{"x"} << QStringList{"y"};
        // Several pairs of lines could be removed to the same effect, so this case and the next
        // also pin which of the equal choices is made.
        QTest::newRow("repeated lines") << QStringList{"a", "b", "a", "b", "a"} << QStringList{"a", "b", "a"};
        QTest::newRow("blank separated paragraphs")
            << QStringList{"p", "", "q", "", "r"} << QStringList{"p", "", "q", "", "new", "", "r"};
        QTest::newRow("turkish text") << QStringList{"Çalışma", "ğüşıöç", "son"}
                                      << QStringList{"Çalışma", "ĞÜŞİÖÇ", "son"};
    }
    void diff_matches_gnu()
    {
        QFETCH(QStringList, a);
        QFETCH(QStringList, b);
        const QStringList ours = unified_diff(a, b, QStringLiteral("A sayfa 1"), QStringLiteral("B sayfa 1"));
        QCOMPARE(ours, gnu_diff(a, b, QStringLiteral("A sayfa 1"), QStringLiteral("B sayfa 1")));
    }

    // Small alphabets make many equally short edit scripts, where GNU diff's choice rests on
    // its speed heuristics; any choice must still rebuild B from A with the fewest lines.
    void diff_is_shortest_data()
    {
        QTest::addColumn<QStringList>("a");
        QTest::addColumn<QStringList>("b");
        // The fixed seed gives the same 150 cases on every run, so a failing row can be repeated
        // by its name.
        QRandomGenerator random(20261215);
        // The empty string stands for a blank line.
        const QStringList alphabet{"a", "b", "c", ""};
        for (int n = 0; n < 150; ++n) {
            QStringList a, b;
            // Lengths run from 0 to 11, so empty documents can occur.
            for (int i = random.bounded(12); i > 0; --i)
                a << alphabet[random.bounded(alphabet.size())];
            for (int i = random.bounded(12); i > 0; --i)
                b << alphabet[random.bounded(alphabet.size())];
            QTest::newRow(qPrintable(QStringLiteral("random %1").arg(n))) << a << b;
        }
    }
    // Compares the number of changed lines, not the text, with GNU diff. Its --minimal option
    // makes that number the smallest possible, and apply_diff proves that the difference really
    // leads from `a` to `b`.
    void diff_is_shortest()
    {
        QFETCH(QStringList, a);
        QFETCH(QStringList, b);
        const QStringList ours = unified_diff(a, b, QStringLiteral("A"), QStringLiteral("B"));
        const QStringList gnu = gnu_diff(a, b, QStringLiteral("A"), QStringLiteral("B"), true);
        QCOMPARE(apply_diff(a, ours), b);
        QCOMPARE(changed_lines(ours), changed_lines(gnu));
        QCOMPARE(ours.isEmpty(), a == b);
    }

    // A line break ends a line and does not open another, so "a\nb\n\n" has three lines, the last
    // one blank. CR LF counts as one break, a lone CR as one too, and empty text has no lines.
    void lines_of_text()
    {
        QCOMPARE(text_lines(QStringLiteral("a\nb\n\n")), (QStringList{"a", "b", ""}));
        QCOMPARE(text_lines(QStringLiteral("a\r\nb\rc")), (QStringList{"a", "b", "c"}));
        QCOMPARE(text_lines(QString()), QStringList());
    }

    void compares_documents_page_by_page()
    {
        const QStringList first{"Alpha", "Beta", "Gamma", "Delta"};
        const QStringList second{"Epsilon", "Zeta"};
        const QStringList third{"Eta", "Theta"};
        const mupdf::Document three = mupdf::open_pdf(lines_pdf({first, second, third}));
        const mupdf::Document two = mupdf::open_pdf(lines_pdf({first, second}));

        QCOMPARE(compare_text(three.get(), three.get()), QString());

        // Only the missing third page differs: two headers and one hunk of removed lines.
        const QStringList lines = compare_text(three.get(), two.get()).split(QLatin1Char('\n'));
        // Two headers, a hunk header, at least one removed line and the closing empty line make
        // five; the indexing below relies on it.
        QVERIFY2(lines.size() >= 5, qPrintable(lines.join('|')));
        QCOMPARE(lines[0], QStringLiteral("--- A sayfa 3"));
        QCOMPARE(lines[1], QStringLiteral("+++ B sayfa 3"));
        // The missing page is treated as a page without lines, hence "+0,0". The number of removed
        // lines is left open, as it depends on the text extraction.
        QVERIFY(lines[2].startsWith(QStringLiteral("@@ -1,")) && lines[2].endsWith(QStringLiteral(" +0,0 @@")));
        // Drops the three leading lines and the closing empty one.
        const QStringList body = lines.mid(3, lines.size() - 4);
        QVERIFY(!body.isEmpty());
        for (const QString& line : body)
            QVERIFY2(line.startsWith(QLatin1Char('-')), qPrintable(line));
        QVERIFY(body.contains(QStringLiteral("-Eta")) && body.contains(QStringLiteral("-Theta")));
        QCOMPARE(lines.last(), QString()); // the empty line closing the page

        // A changed page reads as GNU diff reads the two pages' lines.
        const mupdf::Document changed = mupdf::open_pdf(lines_pdf({{"Alpha", "Beta", "Gamma", "Delta"}, second}));
        const mupdf::Document edited = mupdf::open_pdf(lines_pdf({{"Alpha", "Gamma", "Delta", "Omega"}, second}));
        const QStringList expected =
            gnu_diff(text_lines(page_plain_text(changed.get(), 0)), text_lines(page_plain_text(edited.get(), 0)),
                     QStringLiteral("A sayfa 1"), QStringLiteral("B sayfa 1"));
        // Makes sure the reference itself shows the edit, so that the comparison below cannot
        // succeed on two empty results.
        QVERIFY(expected.contains(QStringLiteral("-Beta")) && expected.contains(QStringLiteral("+Omega")));
        // The unchanged second page must add nothing. Joining with one extra empty string puts a
        // newline after the last line of the difference.
        QCOMPARE(compare_text(changed.get(), edited.get()), (expected + QStringList{QString()}).join('\n'));
    }

    void unreadable_files_are_named()
    {
        QTemporaryDir dir;
        const QString garbage = fixtures::write_file(dir.filePath("bozuk.pdf"), "not a pdf at all");
        const QString locked =
            fixtures::write_file(dir.filePath("kilitli.pdf"), fixtures::make_encrypted_pdf(1, "u", "o", 0));
        // Three different failures, content that is no PDF, an encrypted file and a path never
        // written, must all end in a UserError whose message holds the file name.
        for (const QString& path : {garbage, locked, dir.filePath("yok.pdf")}) {
            try {
                open_for_comparison(path);
                QFAIL(qPrintable(path));
            } catch (const UserError& e) {
                QVERIFY2(e.message().contains(QFileInfo(path).fileName()), qPrintable(e.message()));
            }
        }
    }

    void document_information()
    {
        // Sixty pages exceed the 50 that the font row covers.
        QList<QStringList> pages(60, QStringList{"x"});
        QByteArray pdf = lines_pdf(pages, "<< /Title (Rapor) /Author (Zeynep) /CreationDate (D:20240102030405+03'00') >>");
        // Page 51 onwards draw with a font of their own, which must not be listed.
        int replaced = 0;
        qsizetype at = 0;
        // Each page holds this text once, so `page` counts pages from 0 and 50 is the 51st.
        // Stepping `at` forward keeps a page left unedited from being found again.
        for (int page = 0; (at = pdf.indexOf("/F1 3 0 R >> >>", at)) >= 0; ++page, ++at)
            if (page >= 50) {
                // The 15 characters cover the font reference and both closing brackets, so the
                // replacement closes the new font dictionary and then those two again.
                pdf.replace(at, 15, "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>");
                ++replaced;
            }
        // Without this check the font row below could pass merely because no page had been given
        // Courier.
        QCOMPARE(replaced, 10);
        const mupdf::Document doc = mupdf::open_pdf(pdf);
        const InfoRows rows = doc_info(doc.get(), QStringLiteral("/tmp/rapor.pdf"), 157000);
        QStringList labels;
        for (const auto& r : rows)
            labels << r.first;
        // Fixes the order of the rows, and that fields absent from the information dictionary
        // still get one.
        QCOMPARE(labels, (QStringList{"Dosya", "Boyut", "Sayfa sayısı", "PDF sürümü", "Şifreleme", "Başlık", "Yazar",
                                      "Konu", "Anahtar kelimeler", "Oluşturan", "Üretici", "Oluşturma tarihi",
                                      "Değiştirme tarihi", "Form içeriyor", "Gömülü dosya", "1. sayfa boyutu",
                                      "Fontlar (ilk 50 sayfa)"}));
        QCOMPARE(row(rows, "Dosya"), QStringLiteral("/tmp/rapor.pdf"));
        // 157000 / 1024 = 153.32, shown with one decimal.
        QCOMPARE(row(rows, "Boyut"), QStringLiteral("153.3 KB"));
        QCOMPARE(row(rows, "Sayfa sayısı"), QStringLiteral("60"));
        QCOMPARE(row(rows, "PDF sürümü"), QStringLiteral("PDF 1.7"));
        QCOMPARE(row(rows, "Şifreleme"), QStringLiteral("Yok"));
        QCOMPARE(row(rows, "Başlık"), QStringLiteral("Rapor"));
        QCOMPARE(row(rows, "Yazar"), QStringLiteral("Zeynep"));
        QCOMPARE(row(rows, "Konu"), QString());
        QCOMPARE(row(rows, "Oluşturma tarihi"), QStringLiteral("D:20240102030405+03'00'"));
        QCOMPARE(row(rows, "Form içeriyor"), QStringLiteral("Hayır"));
        QCOMPARE(row(rows, "Gömülü dosya"), QStringLiteral("0"));
        // A point is 25.4 / 72 mm, so 595 pt is 209.9 mm and 842 pt is 297.04 mm, both rounded.
        QCOMPARE(row(rows, "1. sayfa boyutu"), QStringLiteral("595 × 842 pt (210 × 297 mm)"));
        QCOMPARE(row(rows, "Fontlar (ilk 50 sayfa)"), QStringLiteral("Helvetica"));
    }

    void document_information_edge_cases()
    {
        // A turned page, no file, an encrypted document, a form and an embedded file.
        const mupdf::Document rotated = mupdf::open_pdf(lines_pdf({{"x"}}, {}, 90));
        InfoRows rows = doc_info(rotated.get(), std::nullopt, std::nullopt);
        QCOMPARE(row(rows, "Dosya"), QStringLiteral("-"));
        QCOMPARE(row(rows, "Boyut"), QStringLiteral("-"));
        // A quarter turn swaps width and height, so the size is the one seen by the reader and not
        // that of the MediaBox.
        QCOMPARE(row(rows, "1. sayfa boyutu"), QStringLiteral("842 × 595 pt (297 × 210 mm)"));
        // A size of 0 is shown like an unknown size, even when a path is given.
        QCOMPARE(row(doc_info(rotated.get(), QStringLiteral("a.pdf"), 0), "Boyut"), QStringLiteral("-"));

        const mupdf::Document locked = mupdf::open_pdf(fixtures::make_encrypted_pdf(1, "", "o", 0));
        // Only "Yok" is ruled out; the wording for the encryption method is left free.
        QVERIFY(row(doc_info(locked.get(), std::nullopt, std::nullopt), "Şifreleme") != QStringLiteral("Yok"));

        const mupdf::Document form = mupdf::open_pdf(fixtures::make_form_pdf(
            {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) " + fixtures::form_rect(10, 10, 100, 30) + " >>"}));
        QCOMPARE(row(doc_info(form.get(), std::nullopt, std::nullopt), "Form içeriyor"), QStringLiteral("Evet"));

        // One page uses objects 1 to 5, so the name dictionary becomes 6 and the file
        // specification 7. Both names point to object 7, so the expected count of 2 is of names
        // and not of distinct objects.
        QByteArray attached = lines_pdf({{"x"}}, {}, 0,
                                        {"<< /EmbeddedFiles << /Names [(a.txt) 7 0 R (b.txt) 7 0 R] >> >>",
                                         "<< /Type /Filespec /F (a.txt) >>"});
        // Links the name dictionary to the catalog, which lines_pdf writes without one.
        attached.replace("<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Catalog /Pages 2 0 R /Names 6 0 R >>");
        const mupdf::Document files = mupdf::open_pdf(attached);
        QCOMPARE(row(doc_info(files.get(), std::nullopt, std::nullopt), "Gömülü dosya"), QStringLiteral("2"));

        // A page with no /Resources at all must give "-" in the font row.
        const mupdf::Document empty_fonts = mupdf::open_pdf(fixtures::make_raw_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"}));
        QCOMPARE(row(doc_info(empty_fonts.get(), std::nullopt, std::nullopt), "Fontlar (ilk 50 sayfa)"),
                 QStringLiteral("-"));
    }
};

KORVANA_TEST_MAIN(TestCompare)
#include "test_compare.moc"
