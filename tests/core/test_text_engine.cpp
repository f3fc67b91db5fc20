// Writing text into pages and rewriting the text that stands there: fonts (embedded or from
// the catalogue), alignment and rotation, the text-only erase, pending redaction marks, and
// what MuPDF and poppler read back.

#include "document/pdf_document.h"
#include "errors.h"
#include "fonts/font_catalogue.h"
#include "fonts/font_matching.h"
#include "fixtures.h"
#include "text_fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/document_io.h"
#include "mupdf/fonts.h"
#include "mupdf/links.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "operations/spans.h"
#include "operations/text_insert.h"
#include "test_main.h"

#include <QProcess>
#include <QTemporaryDir>

#include <set>

using namespace operations;

namespace {

// Mixes letters that Latin-1 holds (ç, ö, ü) with ones it lacks (ğ, ı, İ, ş), and sets dotted and
// dotless i side by side in both cases. A face or encoding that covers only western letters loses
// part of it, so comparing the whole string catches what a single letter would miss. The one space
// in the middle tests the word gap too.
const QString TURKISH = QStringLiteral("çğıiİöşü ÇĞIİÖŞÜ");

// A document held in memory for one test. page() loads the page anew at each call, and bytes()
// serialises the document as it stands at that moment, so what is handed to poppler or qpdf
// includes the edits made so far.
struct Doc {
    mupdf::Document doc;
    explicit Doc(const QByteArray& bytes) : doc(mupdf::open_pdf(bytes)) {}
    mupdf::Page page(int i = 0) const { return mupdf::load_page(doc.get(), i); }
    QByteArray bytes() const { return mupdf::write_pdf(doc.get(), mupdf::WriteOptions{}); }
};

// Spans of a line are joined without a separator and lines with a newline; a block boundary leaves
// no other mark. A phrase broken over two spans is therefore still found by contains(), while one
// broken over two lines is not.
QString all_text(const StructuredText& text)
{
    QStringList lines;
    for (const Block& b : text)
        for (const Line& l : b.lines) {
            QString s;
            for (const Span& span : l.spans)
                s += span.text;
            lines << s;
        }
    return lines.join(QLatin1Char('\n'));
}

// The text is extracted afresh at each call, so a test can edit the page and call this again to
// see the result without loading the page a second time.
QString text_of(fz_page* page)
{
    return all_text(page_text(page));
}

// The second reader, independent of MuPDF. The encoding is forced to UTF-8 so that Turkish letters
// do not depend on the locale, and "-" sends the text to standard output. If the tool cannot start
// or takes longer than 20 seconds, the marker that comes back matches none of the expected texts,
// so the calling check fails and shows why.
QString pdftotext(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString in = fixtures::write_file(dir.filePath("in.pdf"), bytes);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), in, QStringLiteral("-")});
    if (!p.waitForFinished(20000))
        return QStringLiteral("<pdftotext did not finish>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The pointers lead into `text`, so the caller must keep that object in a variable while it uses
// them; passing a temporary is fine only when the result is merely counted or tested for emptiness
// within the same expression. The needle has to lie within a single span.
std::vector<const Span*> spans_with(const StructuredText& text, const QString& needle)
{
    std::vector<const Span*> out;
    for (const Block& b : text)
        for (const Line& l : b.lines)
            for (const Span& s : l.spans)
                if (s.text.contains(needle))
                    out.push_back(&s);
    return out;
}

// Returns copies, unlike spans_with, so it may be given a temporary and its result stays usable
// after the page has been edited. It is for text that must be there: when no span holds the
// needle, qFatal ends the whole test program, not just the running test.
std::pair<Span, Line> first_span(const StructuredText& text, const QString& needle)
{
    for (const Block& b : text)
        for (const Line& l : b.lines)
            for (const Span& s : l.spans)
                if (s.text.contains(needle))
                    return {s, l};
    qFatal("no span with %s", qPrintable(needle));
}

// Names are listed as page_fonts gives them, with repeats kept. A test can thus count how often an
// alias occurs and notice a font that was registered twice.
QStringList font_resources(fz_page* page)
{
    QStringList names;
    for (const PageFont& f : page_fonts(page))
        names << f.resource_name;
    return names;
}

int annotation_count(fz_page* page)
{
    return int(mupdf::page_annots(page).size());
}

int link_count(fz_page* page)
{
    return int(mupdf::page_links(page).size());
}

// One A4 page of 595 by 842 points. `rotate` is the page's own rotation in degrees, which is a
// different thing from the text rotation that insert_text_lines takes.
QByteArray blank_pages(int rotate = 0)
{
    return fixtures::make_pdf(QList<fixtures::PageSpec>{{595, 842, rotate, QString()}});
}

} // namespace

// ---- editing and moving the spans of a line ----------------------------------------------------

namespace {

// "Ad:", a gap (a tab), "Ali" in bold, " Veli bey": three spans on one line, the bold one
// starting with the space MuPDF puts in the gap. A longer line below marks the column's edge.
QByteArray name_line_pdf()
{
    // Td counts from the start of the text line, not from the end of the last glyph: 72 + 24 puts
    // "Ali" at x = 96 whatever the width of "Ad:", and the room left between them is the gap. "
    // Veli bey" has no Td of its own and follows "Ali" directly, with its own leading space.
    return fixtures::make_content_pdf("BT /F1 12 Tf 72 700 Td (Ad:) Tj 24 0 Td /F2 12 Tf (Ali) Tj /F1 12 Tf ( Veli bey) Tj ET\n"
                                      "BT /F1 12 Tf 72 685 Td (Bu ikinci satir ilkinden biraz daha uzun bir satir) Tj ET\n");
}

// The characters standing on the baseline at `y`, left to right, whatever lines MuPDF makes of
// them (text appended to the content comes out as lines of its own).
std::vector<mupdf::TextChar> baseline_chars(const StructuredText& text, double y)
{
    // A tolerance of 0.05 points takes up rounding in the written coordinates, yet keeps out the
    // second line of the fixture, whose baseline lies 15 points further down.
    std::vector<mupdf::TextChar> chars;
    for (const Block& b : text)
        for (const Line& l : b.lines)
            for (const Span& s : l.spans)
                for (const mupdf::TextChar& c : s.chars)
                    if (std::abs(c.origin.y() - y) < 0.05)
                        chars.push_back(c);
    // Extraction order follows blocks and lines, not place. Once a word has been rewritten it may
    // come after text that stands to its right, so the order along the baseline has to be made
    // from the x coordinates.
    std::sort(chars.begin(), chars.end(),
              [](const mupdf::TextChar& a, const mupdf::TextChar& b) { return a.origin.x() < b.origin.x(); });
    return chars;
}

// Adds one code point per character. For letters of the Basic Multilingual Plane, as in these
// tests, an index into the string is also an index into the vector, and moved_by relies on that; a
// character beyond it would take two UTF-16 units and shift the rest.
QString text_of(const std::vector<mupdf::TextChar>& chars)
{
    QString text;
    for (const mupdf::TextChar& c : chars)
        text += QString::fromUcs4(&c.c, 1);
    return text;
}

// Error output is appended to the normal output, so a complaint from the tool shows up in the
// message of the check that fails. A tool that does not finish gives a one-line marker instead.
QString run_tool(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(20000))
        return QStringLiteral("<%1 did not finish>").arg(tool);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// pdffonts' font names, subset prefixes and all, one per font.
QStringList poppler_fonts(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString in = fixtures::write_file(dir.filePath("in.pdf"), bytes);
    // pdffonts prints two heading lines before its table, which mid(2) drops, and the font name is
    // the first field of each row. The marker for a tool that did not finish is a single line, so
    // it yields an empty list rather than a false name.
    QStringList names;
    for (const QString& row : run_tool(QStringLiteral("pdffonts"), {in}).split(QLatin1Char('\n')).mid(2))
        if (!row.trimmed().isEmpty())
            names << row.section(QLatin1Char(' '), 0, 0);
    // Sorted because the lists of two saved versions are compared as wholes, and the order in
    // which fonts are met may change when text moves within the content.
    names.sort();
    return names;
}

// Exit code 0 is the one result that counts. qpdf also leaves with a non-zero code when it has
// mere warnings, so a file it could repair is still refused here.
bool qpdf_accepts(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString in = fixtures::write_file(dir.filePath("in.pdf"), bytes);
    QProcess p;
    p.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), in});
    return p.waitForFinished(20000) && p.exitCode() == 0;
}

} // namespace

// Qt Test runs the private slots one after another; a slot whose name ends in _data supplies the
// rows for the slot of the same name without that ending. The class has no fields, so documents,
// pages and extracted text belong to the slot that made them and tests can be run singly or in
// another order. Most slots edit a page through the operations, then read it back with page_text
// and, where the file itself matters, with poppler or qpdf.
class TestTextEngine : public QObject {
    Q_OBJECT

private slots:
    void lines_keep_their_places()
    {
        Doc d(blank_pages());
        mupdf::Page page = d.page();
        const int n = insert_text_lines(page.get(), {100, 200}, QStringLiteral("Bir\n\nÜç"), QStringLiteral("Arial"), 10,
                                        Rgb{0, 0, 0});
        // The empty line in the middle is not counted as written, yet it keeps its room: at size
        // 10 and the line height of 1.2 a line takes 12 points, so the third line stands at 200 +
        // 2 × 12 = 224 and not at 212.
        QCOMPARE(n, 2);
        const StructuredText text = page_text(page.get());
        const auto [first, l1] = first_span(text, QStringLiteral("Bir"));
        const auto [third, l3] = first_span(text, QStringLiteral("Üç"));
        QCOMPARE(first.origin.x(), 100.0);
        QVERIFY(std::abs(first.origin.y() - 200) < 0.01);
        QVERIFY(std::abs(third.origin.y() - 224) < 0.01);
    }

    // One row goes through a face found in the catalogue, the other two through the faces built
    // into MuPDF, because the two ways embed and encode letters differently. The built-in rows
    // suppose that Verdana and Tahoma are not installed.
    void turkish_letters_survive_in_every_font_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::newRow("catalogue face") << "Arial" << false;
        QTest::newRow("built-in face") << "Verdana" << false; // not on this machine: Helvetica
        QTest::newRow("built-in bold") << "Tahoma" << true;
    }
    void turkish_letters_survive_in_every_font()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        Doc d(blank_pages());
        mupdf::Page page = d.page();
        insert_text_lines(page.get(), {72, 100}, TURKISH, family, 14, Rgb{0, 0, 0}, bold);
        QCOMPARE(text_of(page.get()).trimmed(), TURKISH);
        QCOMPARE(pdftotext(d.bytes()).trimmed(), TURKISH);
        // Without this check the two fallback rows could pass while quietly testing a catalogue
        // face again. The resource names tell which way was taken: "helv" for the regular built-in
        // face and "hebo" for the bold one.
        if (family != QLatin1String("Arial"))
            QVERIFY(font_resources(page.get()).contains(bold ? QStringLiteral("hebo") : QStringLiteral("helv")));
    }

    void alignment_and_rotation_data()
    {
        QTest::addColumn<TextAlign>("align");
        QTest::addColumn<int>("rotate");
        QTest::newRow("right, upright") << TextAlign::RIGHT << 0;
        QTest::newRow("center, upwards") << TextAlign::CENTER << 90;
        QTest::newRow("left, upside down") << TextAlign::LEFT << 180;
        QTest::newRow("right, downwards") << TextAlign::RIGHT << 270;
    }
    // Two lines of different lengths are written, so that aligning the block as a whole instead of
    // line by line would leave at least one of them off the anchor.
    void alignment_and_rotation()
    {
        QFETCH(TextAlign, align);
        QFETCH(int, rotate);
        Doc d(blank_pages());
        mupdf::Page page = d.page();
        const QPointF anchor(300, 400);
        insert_text_lines(page.get(), anchor, QStringLiteral("Kısa\nDaha uzun satır"), QStringLiteral("Arial"), 12,
                          Rgb{0, 0, 0}, false, false, rotate, 1.2, 1.0, nullptr, align);
        const StructuredText text = page_text(page.get());
        for (const QString& word : {QStringLiteral("Kısa"), QStringLiteral("Daha uzun satır")}) {
            const auto [span, line] = first_span(text, word);
            QCOMPARE(dir_to_rotate(line.dir), rotate);
            const QRectF b = span.bbox;
            // Start and end are meant in reading direction, and y grows downwards. Text turned by
            // 90 runs up the page, so it starts at the bottom of its box and ends at the top; at
            // 180 it starts at the right, and at 270 at the top.
            const double start = rotate == 0 ? b.left() : rotate == 180 ? b.right() : rotate == 90 ? b.bottom() : b.top();
            const double end = rotate == 0 ? b.right() : rotate == 180 ? b.left() : rotate == 90 ? b.top() : b.bottom();
            // The anchor fixes the position along the reading direction, which is x for horizontal
            // text and y for vertical text. For "right, downwards" the end of the line is the
            // bottom of its box, and that must lie near y = 400.
            const double a = (rotate == 0 || rotate == 180) ? anchor.x() : anchor.y();
            const double at = align == TextAlign::RIGHT ? end : align == TextAlign::CENTER ? (start + end) / 2 : start;
            QVERIFY2(std::abs(at - a) < 0.6, qPrintable(QStringLiteral("%1: %2 vs %3").arg(word).arg(at).arg(a)));
        }
    }

    void rotated_pages_take_their_rotation_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::newRow("90") << 90;
        QTest::newRow("180") << 180;
        QTest::newRow("270") << 270;
    }
    // No text rotation is passed, so the direction has to come from the page. A page rotated by 90
    // is turned clockwise when shown; text that runs upwards on the unturned page (also 90 in
    // dir_to_rotate) then reads from left to right. The origin is still given and read back in the
    // unturned coordinates, hence the plain comparison with (100, 300).
    void rotated_pages_take_their_rotation()
    {
        QFETCH(int, rotate);
        Doc d(blank_pages(rotate));
        mupdf::Page page = d.page();
        insert_text_lines(page.get(), {100, 300}, QStringLiteral("Döndürülmüş"), QStringLiteral("Arial"), 12, Rgb{0, 0, 0});
        const auto [span, line] = first_span(page_text(page.get()), QStringLiteral("Döndürülmüş"));
        QCOMPARE(dir_to_rotate(line.dir), rotate);
        QVERIFY(std::abs(span.origin.x() - 100) < 0.01 && std::abs(span.origin.y() - 300) < 0.01);
        // displayed upright: MuPDF's own (displayed) extraction reads it as a horizontal line
        QVERIFY(pdftotext(d.bytes()).contains(QStringLiteral("Döndürülmüş")));
    }

    // Opacity and colour are checked apart. The span reports the full red it was written with,
    // since extraction knows the fill colour and not the blending; the half opacity can be seen
    // only in the rendered pixels.
    void opacity_and_colour()
    {
        Doc d(blank_pages());
        mupdf::Page page = d.page();
        insert_text_lines(page.get(), {72, 100}, QStringLiteral("Yarı saydam"), QStringLiteral("Arial"), 20,
                          Rgb{1, 0, 0}, false, false, std::nullopt, 1.2, 0.5);
        const auto [span, line] = first_span(page_text(page.get()), QStringLiteral("saydam"));
        QCOMPARE(span.color, 0xff0000);
        const QImage img = mupdf::render_page(page.get(), 1.0f);
        // a glyph pixel is blended half-way with the white page
        bool half = false;
        // The page is rendered at scale 1, one pixel to a point, so the span's box can be used
        // directly as pixel coordinates. Both loops stop at the first pixel that fits.
        for (int y = int(span.bbox.top()); y < int(span.bbox.bottom()) && !half; ++y)
            for (int x = int(span.bbox.left()); x < int(span.bbox.right()) && !half; ++x) {
                const QRgb p = img.pixel(x, y);
                // Red at opacity 0.5 over white gives red 255 and green 255 × 0.5 ≈ 128. The
                // window of 111 to 144 leaves room for rounding, and the size of 20 makes strokes
                // thick enough to have pixels that are wholly covered.
                half = qRed(p) > 240 && qGreen(p) > 110 && qGreen(p) < 145;
            }
        QVERIFY(half);
    }

    // Fonts often use one glyph for the space and the no-break space, and a character map made
    // from glyphs may then name it U+00A0. Such text looks right but is not found by a search for
    // ordinary words; no_break_space_retargeting tests the rewriting of the map itself.
    void spaces_extract_as_spaces()
    {
        Doc d(blank_pages());
        mupdf::Page page = d.page();
        insert_text_lines(page.get(), {72, 100}, QStringLiteral("üç kelime burada"), QStringLiteral("Arial"), 12, Rgb{0, 0, 0});
        const QString text = text_of(page.get());
        QVERIFY(text.contains(QStringLiteral("üç kelime burada")));
        QVERIFY(!text.contains(QChar(0xA0)));
        QVERIFY(pdftotext(d.bytes()).contains(QStringLiteral("üç kelime burada")));
    }

    // A character the chosen font lacks is drawn by a face that has it, never as glyph 0
    // (which extracts as U+FFFD and draws nothing or a box).
    void characters_the_font_lacks_come_from_other_faces_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("text");
        QTest::newRow("Arabic letters") << "Arial" << QStringLiteral("deniz بحر");
        QTest::newRow("math signs") << "Arial" << QStringLiteral("∃x: x ∈ ∅");
        QTest::newRow("ligatures") << "Times New Roman" << QStringLiteral("eﬀect oﬃce");
        QTest::newRow("built-in face") << "Verdana" << QStringLiteral("∃ ∅ ğ");
    }
    // The return value counts lines, not runs: text set in two or three faces is still one line.
    // Both readers are asked, since a glyph may be drawn well and yet lack a usable entry in its
    // character map.
    void characters_the_font_lacks_come_from_other_faces()
    {
        QFETCH(QString, family);
        QFETCH(QString, text);
        Doc d(blank_pages());
        mupdf::Page page = d.page();
        QCOMPARE(insert_text_lines(page.get(), {72, 100}, text, family, 14, Rgb{0, 0, 0}, false, false, std::nullopt,
                                   1.2, 1.0, nullptr, TextAlign::RIGHT),
                 1);
        // ligatures may come back as their letters
        const auto plain = [](QString s) {
            // Compatibility normalisation turns ﬀ into "ff" and ﬃ into "ffi", so it makes no
            // difference whether a reader returns the ligature or its letters. Spaces and line
            // breaks go because the change of face may split the line differently in each reader.
            s = s.normalized(QString::NormalizationForm_KC);
            s.remove(QLatin1Char(' '));
            s.remove(QLatin1Char('\n'));
            return s;
        };
        const QString mupdf_text = text_of(page.get());
        QVERIFY2(!mupdf_text.contains(QChar(0xFFFD)), qPrintable(mupdf_text));
        const QString poppler = pdftotext(d.bytes());
        QVERIFY2(!poppler.contains(QChar(0xFFFD)), qPrintable(poppler));
        // Characters are looked for one by one, not as a sequence: the readers may return a
        // right-to-left word in another order or place than it was given, and the test is about
        // which glyphs were written.
        for (const char32_t c : plain(text).toUcs4()) {
            const QString ch = QString::fromUcs4(&c, 1);
            QVERIFY2(plain(mupdf_text).contains(ch), qPrintable(ch + " / " + mupdf_text));
            QVERIFY2(plain(poppler).contains(ch), qPrintable(ch + " / " + poppler));
        }
        // right-aligned over all its faces: the line ends at the anchor
        const StructuredText st = page_text(page.get());
        // A line set in several faces may come back as more than one line, so the rightmost edge
        // of them all is compared with the anchor. If a borrowed run were left out of the width,
        // the text would start too far to the right and overshoot x = 72.
        double right = 0;
        for (const Block& b : st)
            for (const Line& l : b.lines)
                right = std::max(right, l.bbox.right());
        QVERIFY2(std::abs(right - 72) < 1.0, qPrintable(QString::number(right)));
    }

    // In the second row the bad character stands on the second line, after a line that could be
    // written without trouble. That row proves that the whole text is examined before the first
    // glyph goes to the page.
    void characters_no_face_has_are_refused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("named");
        QTest::newRow("private use (a Type 3 glyph)") << QStringLiteral("a\uE000b") << "U+E000";
        QTest::newRow("an unknown character") << QStringLiteral("ab\nc\uFFFD") << "U+FFFD";
        QTest::newRow("a control character") << QStringLiteral("a\u0007") << "U+0007";
    }
    void characters_no_face_has_are_refused()
    {
        QFETCH(QString, text);
        QFETCH(QString, named);
        Doc d(blank_pages());
        mupdf::Page page = d.page();
        // QFAIL leaves the test at once, so the checks below are reached only through the
        // exception. The message has to name the character by its code, as in "U+0007", because
        // the character itself may be invisible.
        try {
            insert_text_lines(page.get(), {72, 100}, text, QStringLiteral("Arial"), 12, Rgb{0, 0, 0});
            QFAIL("written");
        } catch (const UserError& e) {
            QVERIFY2(e.message().contains(named), qPrintable(e.message()));
        }
        // nothing of the text was written, not even its first line
        QCOMPARE(text_of(page.get()).trimmed(), QString());

        // a span edit is refused before its old text is erased
        Doc sample(fixtures::make_pdf(1));
        mupdf::Page sample_page = sample.page();
        const auto [span, line] = first_span(page_text(sample_page.get()), QStringLiteral("Sayfa"));
        // The same refusal by way of replace_span, where more is at stake: it erases before it
        // writes, so an exception thrown between the two steps would lose the old words. "Sayfa 1"
        // must still stand there afterwards.
        QVERIFY_THROWS_EXCEPTION(UserError, replace_span(sample_page.get(), span, line, text, QStringLiteral("Arial"),
                                                         span.size, span_color(span), false, false));
        QCOMPARE(text_of(sample_page.get()).trimmed(), QStringLiteral("Sayfa 1"));
    }

    // LibreOffice's subsets have no Unicode character map: the line is measured in the
    // document font's own widths, the ones it is written with.
    void aligned_lines_are_measured_in_the_documents_widths_data()
    {
        QTest::addColumn<TextAlign>("align");
        QTest::newRow("right") << TextAlign::RIGHT;
        QTest::newRow("center") << TextAlign::CENTER;
    }
    // Aligning means subtracting the measured width from the anchor, so a measurement in another
    // font's widths shows directly as an error in the position: in full for right alignment and by
    // half for centring.
    void aligned_lines_are_measured_in_the_documents_widths()
    {
        QFETCH(TextAlign, align);
        CORPUS_FILE(file, QStringLiteral("002-trivial-libre-office-writer.pdf"));
        PdfDocument model(file);
        mupdf::Page page = model.page(0);
        const auto [span, line] = first_span(page_text(page.get()), QStringLiteral("a"));
        const std::optional<OriginalFont> original = original_font(page.get(), span);
        QVERIFY(original && original->supports(span.text));
        const QPointF anchor(400, 600);
        // The first three words of the span itself, so the subset is sure to have the glyphs and
        // no fallback face can take part in the measurement.
        const QString text = span.text.simplified().section(QLatin1Char(' '), 0, 2);
        insert_text_lines(page.get(), anchor, text, QString(), span.size, Rgb{0, 0, 0}, false, false, 0, 1.2, 1.0,
                          &*original, align);
        const StructuredText after = page_text(page.get());
        const Span* written = nullptr;
        // The same words still stand at their old place higher or lower on the page, so a match by
        // text alone could pick the original. The copy written here is recognised by its baseline
        // at y = 600.
        for (const Span* s : spans_with(after, text))
            if (std::abs(s->origin.y() - anchor.y()) < 0.5)
                written = s;
        QVERIFY2(written, qPrintable(all_text(after)));
        const double at = align == TextAlign::RIGHT ? written->bbox.right() : written->bbox.center().x();
        QVERIFY2(std::abs(at - anchor.x()) < 1.0, qPrintable(QStringLiteral("%1 vs %2").arg(at).arg(anchor.x())));
    }

    // TeX's Type 1 subsets have no space glyph: the words are written in the embedded font
    // with the gap between them, and both readers still see the spaces.
    void tex_text_with_spaces_keeps_its_font()
    {
        CORPUS_FILE(file, QStringLiteral("pdflatex-4-pages.pdf"));
        PdfDocument model(file);
        mupdf::Page page = model.page(0);
        const StructuredText before = page_text(page.get());
        const Span* chosen = nullptr;
        const Line* chosen_line = nullptr;
        for (const Block& b : before)
            for (const Line& l : b.lines)
                for (const Span& s : l.spans)
                    if (!chosen && s.text.simplified().split(QLatin1Char(' ')).size() >= 3) {
                        // Takes the first span with at least three words. With fewer there would
                        // be too few gaps to tell a word space from a wide hole, and reversing the
                        // words might change nothing.
                        chosen = &s;
                        chosen_line = &l;
                    }
        QVERIFY(chosen);
        const Span span = *chosen;
        const Line line = *chosen_line;
        QStringList words = span.text.simplified().split(QLatin1Char(' '));
        // Reversing the order, as in "one two three" to "three two one", gives a new text that
        // needs no glyph beyond those of the old one and takes about the same width. The width
        // check further down depends on that.
        std::reverse(words.begin(), words.end());
        const QString replacement = words.join(QLatin1Char(' '));
        const std::optional<OriginalFont> original = original_font(page.get(), span);
        QVERIFY(original);
        // These two lines belong together: writes() asks for a real glyph and says no to the
        // space, while supports() asks whether the text can be set in this font and passes over
        // the missing space. If supports() were as strict as writes(), TeX text of several words
        // would lose its font.
        QVERIFY(!original->writes(U' '));
        QVERIFY(original->supports(replacement));
        std::set<int> xrefs_before;
        for (const PageFont& f : page_fonts(page.get()))
            xrefs_before.insert(f.xref);

        model.checkpoint(QStringLiteral("Metni düzenle"));
        // replace_span returns true when the new text was set in the document's own font, and
        // false when the given family had to be used. Arial is passed here as a fallback that must
        // not be needed.
        QVERIFY(replace_span(page.get(), span, line, replacement, QStringLiteral("Arial"), span.size,
                             span_color(span), false, false, &*original));
        std::set<int> xrefs_after;
        for (const PageFont& f : page_fonts(page.get()))
            xrefs_after.insert(f.xref);
        // Object numbers are compared, not resource names. Writing may add a new alias for the
        // font to the page's resources, but the alias must lead to the font object that was
        // already there.
        QCOMPARE(xrefs_after, xrefs_before);
        const StructuredText after = page_text(page.get());
        const auto written = spans_with(after, replacement);
        QVERIFY2(!written.empty(), qPrintable(text_of(page.get())));
        // the gap is a word space, not a gulf: the words take about the room they took
        QVERIFY2(std::abs(written.front()->bbox.width() - span.bbox.width()) < 0.1 * span.bbox.width(),
                 qPrintable(QStringLiteral("%1 vs %2").arg(written.front()->bbox.width()).arg(span.bbox.width())));
        const QString poppler = pdftotext(model.build_bytes());
        QVERIFY2(poppler.contains(replacement), qPrintable(poppler));
    }

    // A letter the TeX subset lacks: the text is set in a serif face, not in Arial.
    void tex_text_falls_back_to_a_serif()
    {
        CORPUS_FILE(file, QStringLiteral("pdflatex-4-pages.pdf"));
        PdfDocument model(file);
        mupdf::Page page = model.page(0);
        const auto [span, line] = first_span(page_text(page.get()), QStringLiteral("e"));
        const std::optional<OriginalFont> original = original_font(page.get(), span);
        QVERIFY(original && original->look.serif && !original->look.mono);
        const QString text = QStringLiteral("Değişen metin");
        QVERIFY(!original->supports(text));
        const fonts::SpanStyle style = fonts::span_style(span.font, span.flags, original->font.get());
        // The expected face depends on the machine: Latin Modern where it is installed, Times New
        // Roman otherwise. The test asks the catalogue the same question, so both outcomes are
        // checked and neither is skipped.
        const bool latin_modern = fonts::font_file(QLatin1String(fonts::TEX_ROMAN)).has_value();
        QCOMPARE(style.family, latin_modern ? QString::fromLatin1(fonts::TEX_ROMAN) : QStringLiteral("Times New Roman"));
        // False means the embedded font was passed over. The whole text goes to the fallback
        // family, though the subset may have some of its letters, so that a replaced span does not
        // mix two designs.
        QVERIFY(!replace_span(page.get(), span, line, text, style.family, span.size, span_color(span), style.bold,
                              style.italic, &*original));
        QVERIFY(!spans_with(page_text(page.get()), text).empty());
        QStringList bases;
        for (const PageFont& f : page_fonts(page.get()))
            bases << f.basefont;
        const QString expected = latin_modern ? QStringLiteral("Latin Modern Roman") : QStringLiteral("Serif");
        QVERIFY2(bases.join(QLatin1Char(' ')).contains(expected), qPrintable(bases.join(QLatin1Char(' '))));
    }

    // Handed the embedded font for letters it lacks, the insertion still writes every letter:
    // the subset's own where it has them, a built-in face of its look (a serif) for the rest.
    void embedded_font_lacking_letters_borrows_them()
    {
        CORPUS_FILE(file, QStringLiteral("pdflatex-4-pages.pdf"));
        PdfDocument model(file);
        mupdf::Page page = model.page(0);
        const auto [span, line] = first_span(page_text(page.get()), QStringLiteral("e"));
        const std::optional<OriginalFont> original = original_font(page.get(), span);
        QVERIFY(original);
        const QString text = QStringLiteral("Değişen ğ");
        QVERIFY(!original->writes(U'ğ'));
        // insert_text_lines treats a partly usable font differently from replace_span: it keeps
        // the embedded font for the letters it has and switches face only for the others. Both the
        // font's alias and the borrowed face must therefore be among the page's resources
        // afterwards.
        insert_text_lines(page.get(), {72, 780}, text, QString(), 12, Rgb{0, 0, 0}, false, false, 0, 1.2, 1.0,
                          &*original);
        const StructuredText after = page_text(page.get());
        const auto written = spans_with(after, QStringLiteral("ğ"));
        QVERIFY2(!written.empty(), qPrintable(all_text(after)));
        QVERIFY2(all_text(after).contains(text), qPrintable(all_text(after)));
        QStringList resources = font_resources(page.get());
        QVERIFY(resources.contains(original->alias));
        QVERIFY2(resources.contains(QStringLiteral("PEFbTimesRoman")), qPrintable(resources.join(' ')));
    }

    // A Type 1 program says nothing of its style in sfnt tables, and a renamed one nothing in
    // its name: the font descriptor's flags, angle, weight and stem, and the serifs of its
    // glyphs, do. A font that is not embedded has only its name and descriptor. Text the
    // subset cannot write falls back to the catalogue face of that look.
    void descriptor_and_glyphs_tell_the_look_data()
    {
        // Each row describes one font by name, descriptor and whether its program is embedded, and
        // then gives the look expected from it. The flag values are bits of the PDF descriptor: 1
        // fixed pitch, 32 nonsymbolic, 64 italic, 262144 force bold. The serif bit, 2, is not set
        // in these rows, so a serif family must come from the glyphs or from the name.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<int>("flags");
        QTest::addColumn<double>("angle");
        QTest::addColumn<QByteArray>("weight"); // descriptor entries: /StemV, /FontWeight
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        const QByteArray thin = "/StemV 69";
        auto row = [&](const char* tag, const char* name, bool embedded, int flags, double angle, const QByteArray& weight,
                       const char* family, bool bold, bool italic) {
            QTest::newRow(tag) << QByteArray(name) << embedded << flags << angle << weight << family << bold << italic;
        };
        // Neither the name "Foo" nor the flags mention serifs; the outlines of the embedded
        // program do. The rows below with the same name but no program get Arial for that reason.
        row("plain, serifs in the glyphs", "ABCDEF+Foo", true, 32, 0, thin, "Times New Roman", false, false);
        row("italic flag", "ABCDEF+Foo", true, 32 | 64, 0, thin, "Times New Roman", false, true);
        row("italic angle", "ABCDEF+Foo", true, 32, -9.5, thin, "Times New Roman", false, true);
        row("fixed pitch", "ABCDEF+Foo", true, 32 | 1, 0, thin, "Courier New", false, false);
        row("thick stem", "ABCDEF+Foo", true, 32, 0, "/StemV 140", "Times New Roman", true, false);
        row("FontWeight 700", "ABCDEF+Foo", true, 32, 0, "/StemV 69 /FontWeight 700", "Times New Roman", true, false);
        // An explicit weight outranks the stem width. The stem of 140 alone makes the font bold in
        // the "thick stem" row, but with /FontWeight 400 beside it the result is regular.
        row("FontWeight 400 beats a thick stem", "ABCDEF+Foo", true, 32, 0, "/StemV 140 /FontWeight 400",
            "Times New Roman", false, false);
        row("ForceBold", "ABCDEF+Foo", true, 32 | 262144, 0, thin, "Times New Roman", true, false);
        row("URW medium, embedded", "ABCDEF+NimbusRomNo9L-Medi", true, 32, 0, "/StemV 140", "Times New Roman", true, false);
        row("URW medium, not embedded", "ABCDEF+NimbusRomNo9L-Medi", false, 32, 0, "/StemV 140", "Times New Roman", true,
            false);
        row("URW medium by its name alone", "NimbusRomNo9L-Medi", false, 32, 0, QByteArray(), "Times New Roman", true, false);
        // "Regu" and "Medi" are the short style names of the URW fonts, where Medi is the bold
        // cut. The stem of 85 agrees with a regular weight, so name and descriptor point the same
        // way here.
        row("URW regular", "ABCDEF+NimbusRomNo9L-Regu", false, 32, 0, "/StemV 85", "Times New Roman", false, false);
        row("URW regular, embedded", "ABCDEF+NimbusRomNo9L-Regu", true, 32, 0, "/StemV 85", "Times New Roman", false, false);
        row("bold in the name, thin stem", "ABCDEF+Arial-BoldMT", false, 32, 0, "/StemV 80", "Arial", true, false);
        row("black in the name", "Helvetica-Black", false, 32, 0, QByteArray(), "Arial", true, false);
        // "Medium" in this family is not a bold, in contrast to "Medi" in the URW rows, and a stem
        // of 104 does not make it one. In the next row a /FontWeight of 700 does.
        row("medium elsewhere is regular", "ABCDEF+HelveticaNeue-Medium", false, 32, 0, "/StemV 104", "Arial", false,
            false);
        row("medium with FontWeight 700", "ABCDEF+HelveticaNeue-Medium", false, 32, 0, "/FontWeight 700", "Arial", true,
            false);
        row("not embedded, FontWeight 700", "ABCDEF+Foo", false, 32, 0, "/FontWeight 700", "Arial", true, false);
        row("not embedded, thick stem", "ABCDEF+Foo", false, 32, 0, "/StemV 140", "Arial", true, false);
        // Typewriter faces have thin strokes, so the limit for bold is lower at fixed pitch: a
        // stem of 106 is enough here, well below the 140 of the proportional rows.
        row("bold typewriter stem", "ABCDEF+Foo", true, 32 | 1, 0, "/StemV 106", "Courier New", true, false);
    }
    void descriptor_and_glyphs_tell_the_look()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, embedded);
        QFETCH(int, flags);
        QFETCH(double, angle);
        QFETCH(QByteArray, weight);
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        CORPUS_FILE(sample, QStringLiteral("minimal-document.pdf"));
        // TeX's CMR10 subset, embedded anew under another name
        QByteArray program;
        QString word;
        {
            PdfDocument source(sample);
            mupdf::Page page = source.page(0);
            const auto [span, line] = first_span(page_text(page.get()), QStringLiteral("e"));
            // The word comes from text set in the font that is about to be embedded again, so the
            // subset has glyphs for it. It goes into a PDF string in parentheses below, so it must
            // not contain parentheses or a backslash.
            word = span.text.simplified().section(QLatin1Char(' '), 0, 0);
            for (const PageFont& f : page_fonts(page.get()))
                program = mupdf::extract_font_program(mupdf::pdf_page_of(page.get())->doc, f.xref).bytes;
        }
        QVERIFY(!program.isEmpty());
        const QByteArray content = "BT /F1 12 Tf 72 700 Td (" + word.toLatin1() + ") Tj ET";
        // Objects are numbered by their place in this list, starting with 1, and the references
        // inside the strings count on it: 5 0 R is the font, 6 0 R its descriptor, 7 0 R the
        // program. An object added in the middle would shift them. In rows without embedding,
        // object 7 is still written but nothing points to it.
        const QByteArray bytes = fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
            "/Contents 4 0 R >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /FontDescriptor 6 0 R >>",
            "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + QByteArray::number(flags) + " /ItalicAngle "
                + QByteArray::number(angle) + " /FontBBox [-40 -250 1009 750] /Ascent 694 /Descent -194 "
                "/CapHeight 683 " + weight + (embedded ? " /FontFile 7 0 R" : "") + " >>",
            "<< /Length " + QByteArray::number(program.size()) + " >>\nstream\n" + program + "\nendstream",
        });
        Doc d(bytes);
        mupdf::Page page = d.page();
        const auto [span, line] = first_span(page_text(page.get()), word);
        const std::optional<OriginalFont> original = original_font(page.get(), span);
        QCOMPARE(original.has_value(), embedded);
        // span_look has to work without an embedded font as well; with a null pointer it has just
        // the name and the descriptor to go by.
        const fonts::SpanStyle style = span_look(page.get(), span, original ? &*original : nullptr);
        QCOMPARE(style.family, family);
        QCOMPARE(style.bold, bold);
        QCOMPARE(style.italic, italic);

        // A letter the subset lacks: the new text is set in the catalogue face of that look.
        const QString text = QStringLiteral("Değişen");
        // The word needs ğ and ş, which the TeX subset does not have. This makes the fallback
        // certain, so that the style found above is really used for writing.
        QVERIFY(!original || !original->supports(text));
        QVERIFY(!replace_span(page.get(), span, line, text, style.family, span.size, span_color(span), style.bold,
                              style.italic, original ? &*original : nullptr));
        const QString alias = fonts::font_alias(style.family, style.bold, style.italic);
        QVERIFY2(font_resources(page.get()).contains(alias), qPrintable(font_resources(page.get()).join(' ')));
        QTemporaryDir dir;
        const QString listed = run_tool(QStringLiteral("pdffonts"), {fixtures::write_file(dir.filePath("f.pdf"), d.bytes())});
        // Among the rows' own font names, "Bold" occurs only where bold is expected, so the old
        // font, should it still be listed, cannot upset the comparison. What is tested is the base
        // name of the newly embedded face.
        QVERIFY2(listed.contains(QStringLiteral("Bold")) == bold, qPrintable(listed));
    }

    void no_break_space_retargeting_data()
    {
        QTest::addColumn<QByteArray>("cmap");
        QTest::addColumn<QByteArray>("expected");
        // Only the destination changes. The <00A0> that opens the second entry is a glyph code,
        // not a character, and must stay; a plain search and replace would damage it.
        QTest::newRow("single") << QByteArray("2 beginbfchar\n<0003> <00A0>\n<00A0> <0041>\nendbfchar")
                                << QByteArray("2 beginbfchar\n<0003> <0020>\n<00A0> <0041>\nendbfchar");
        // The range stands for three entries: 0010 to 009F, 0011 to 00A0 and 0012 to 00A1. The
        // middle one has to become 0020, which no longer fits a rising sequence, so the range is
        // cut in two around it and the entry moves to a bfchar section. The count before
        // beginbfrange goes from 1 to 2 accordingly.
        QTest::newRow("range split") << QByteArray("1 beginbfrange\n<0010> <0012> <009F>\nendbfrange")
                                     << QByteArray("2 beginbfrange\n<0010> <0010> <009F>\n<0012> <0012> <00A1>\nendbfrange\n"
                                                   "1 beginbfchar\n<0011> <0020>\nendbfchar");
        // Here the no-break space is the first entry, so nothing remains before it and the count
        // stays at 1; the rest starts one code and one character later, at 0006 and 00A1. The
        // lower-case hex digits must be recognised as well.
        QTest::newRow("range start") << QByteArray("1 beginbfrange\n<0005> <0006> <00a0>\nendbfrange")
                                     << QByteArray("1 beginbfrange\n<0006> <0006> <00A1>\nendbfrange\n"
                                                   "1 beginbfchar\n<0005> <0020>\nendbfchar");
        // An array lists a destination for each code, so the entry can be exchanged in place
        // without splitting the range.
        QTest::newRow("array") << QByteArray("1 beginbfrange\n<01> <02> [<0041> <00A0>]\nendbfrange")
                               << QByteArray("1 beginbfrange\n<01> <02> [<0041> <0020>]\nendbfrange");
        // Codes 01 and 02 lead to 0041 and 0042, and neither is the no-break space. The map must
        // come back byte for byte, without being reformatted.
        QTest::newRow("untouched") << QByteArray("1 beginbfrange\n<01> <02> <0041>\nendbfrange")
                                   << QByteArray("1 beginbfrange\n<01> <02> <0041>\nendbfrange");
    }
    void no_break_space_retargeting()
    {
        QFETCH(QByteArray, cmap);
        QFETCH(QByteArray, expected);
        QCOMPARE(_retarget_no_break_space(cmap), expected);
    }

    void embedded_font_is_reused_under_its_alias()
    {
        Doc d(blank_pages());
        mupdf::Page page = d.page();
        insert_text_lines(page.get(), {72, 100}, QStringLiteral("Yazı tipi"), QStringLiteral("Arial"), 12, Rgb{0, 0, 0});
        const auto [span, line] = first_span(page_text(page.get()), QStringLiteral("Yazı"));
        const std::optional<OriginalFont> original = original_font(page.get(), span);
        QVERIFY(original);
        QVERIFY(original->label().contains(QStringLiteral("Liberation")));
        // A line break asks for no glyph, so it does not count against a font. A replacement text
        // of several lines can therefore keep the embedded font.
        QVERIFY(original->supports(QStringLiteral("a\nb")));
        QVERIFY(!original->supports(QString(QChar(0x4E2D)))); // no CJK in Liberation Sans
        // Courier New and bold are passed on purpose: when an original font is given and has the
        // letters, it wins over family and style. Writing twice shows that the second call finds
        // the alias on the page and does not add another.
        for (int i = 0; i < 2; ++i)
            insert_text_lines(page.get(), {72, 200.0 + 20 * i}, QStringLiteral("tekrar"), QStringLiteral("Courier New"),
                              12, Rgb{0, 0, 0}, true, false, std::nullopt, 1.2, 1.0, &*original);
        QCOMPARE(font_resources(page.get()).count(original->alias), 1);
        // The alias is made from the font's object number, so one font has the same name at each
        // use and two fonts cannot share one.
        QCOMPARE(original->alias, QStringLiteral("PEOrig%1").arg(original->xref));
        const auto [again, l2] = first_span(page_text(page.get()), QStringLiteral("tekrar"));
        QVERIFY(again.font.contains(QStringLiteral("Liberation")));
    }

    void fonts_that_are_not_embedded_are_not_offered()
    {
        Doc d(fixtures::make_pdf(1)); // Helvetica by name only
        mupdf::Page page = d.page();
        const auto [span, line] = first_span(page_text(page.get()), QStringLiteral("Sayfa"));
        // The page names Helvetica but carries no font program, so there is nothing whose glyphs
        // could be checked or reused. original_font answers with an empty optional, and callers go
        // on with a catalogue face.
        QVERIFY(!original_font(page.get(), span));
    }

    void subset_fonts_answer_only_for_glyphs_they_draw()
    {
        CORPUS_FILE(file, QStringLiteral("002-trivial-libre-office-writer.pdf"));
        PdfDocument model(file);
        mupdf::Page page = model.page(0);
        const StructuredText text = page_text(page.get());
        const auto [span, line] = first_span(text, QStringLiteral("a"));
        const std::optional<OriginalFont> original = original_font(page.get(), span);
        QVERIFY(original);
        // The subset must answer yes for what the page already shows in it and no for a letter
        // that was left out. The answer rests on the glyphs actually present, not on what the full
        // font of that name could write.
        QVERIFY(original->supports(span.text));
        QVERIFY(!original->supports(QStringLiteral("ğ")));
    }

    void replacing_a_span_in_its_own_subset_font_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("TrueType subset") << "002-trivial-libre-office-writer.pdf";
        QTest::newRow("Type 1 subset") << "minimal-document.pdf";
    }
    void replacing_a_span_in_its_own_subset_font()
    {
        QFETCH(QString, file);
        CORPUS_FILE(path, file);
        PdfDocument model(path);
        mupdf::Page page = model.page(0);
        const StructuredText before = page_text(page.get());
        // the longest span, and a new text made of its own characters in another order
        const Span* longest = nullptr;
        const Line* longest_line = nullptr;
        for (const Block& b : before)
            for (const Line& l : b.lines)
                for (const Span& s : l.spans)
                    if (!longest || s.text.trimmed().size() > longest->text.trimmed().size()) {
                        longest = &s;
                        longest_line = &l;
                    }
        QVERIFY(longest);
        const Span span = *longest;
        const Line line = *longest_line;
        // its own letters in another order, without spaces (TeX fonts have no space glyph)
        QString replacement = span.text;
        replacement.remove(QLatin1Char(' '));
        std::reverse(replacement.begin(), replacement.end());
        const std::optional<OriginalFont> original = original_font(page.get(), span);
        QVERIFY(original);
        QVERIFY(original->supports(replacement));
        // Counts image dictionaries in the saved file, before and after, to show that the erase
        // takes out text alone. Latin-1 maps each byte to one character, so binary streams pass
        // through the search without trouble.
        const int images_before = QString::fromLatin1(model.build_bytes()).count(QStringLiteral("/Image"));
        const std::vector<PageFont> fonts_before = page_fonts(page.get());

        model.checkpoint(QStringLiteral("Metni düzenle"));
        QVERIFY(replace_span(page.get(), span, line, replacement, QStringLiteral("Arial"), span.size, span_color(span),
                             false, false, &*original));
        const StructuredText after = page_text(page.get());
        QVERIFY2(!spans_with(after, replacement).empty(), qPrintable(all_text(after)));
        QVERIFY(font_resources(page.get()).contains(original->alias));
        // written with the document's own font object: no new font appears
        std::set<int> xrefs_before, xrefs_after;
        for (const PageFont& f : fonts_before)
            xrefs_before.insert(f.xref);
        for (const PageFont& f : page_fonts(page.get()))
            xrefs_after.insert(f.xref);
        QCOMPARE(xrefs_after, xrefs_before);
        // every other word of the page is still there
        const auto words = [](QString text, const QString& without) {
            // The changed text is taken out on both sides and the remaining words are sorted,
            // because rewritten text may be extracted at another place in the reading order. What
            // is left must be the same words, equally often.
            text.remove(without);
            QStringList list = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            list.sort();
            return list;
        };
        QCOMPARE(words(all_text(after), replacement), words(all_text(before), span.text));
        QCOMPARE(QString::fromLatin1(model.build_bytes()).count(QStringLiteral("/Image")), images_before);
        const QString poppler = pdftotext(model.build_bytes());
        QVERIFY2(poppler.contains(replacement), qPrintable(poppler));

        // a letter the subset lacks: the catalogue family is used instead
        page = mupdf::Page();
        model.undo();
        model.checkpoint(QStringLiteral("Metni düzenle"));
        page = model.page(0);
        // One missing letter decides for the whole text: with ğ added, replace_span returns false
        // and sets the text in Arial, even though the subset has the other letters.
        QVERIFY(!replace_span(page.get(), span, line, replacement + QStringLiteral("ğ"), QStringLiteral("Arial"),
                              span.size, span_color(span), false, false, &*original));
        QVERIFY(!spans_with(page_text(page.get()), replacement + QStringLiteral("ğ")).empty());

        // and undo gives the old text back
        page = mupdf::Page();
        model.undo();
        page = model.page(0);
        QCOMPARE(all_text(page_text(page.get())), all_text(before));
    }

    void erase_rect_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QRectF>("erased");
        // The box loses 0.3 points at the left and right, and a fifth of its height at top and
        // bottom: 12 × 0.2 = 2.4, hence 202.4 and 209.6. Neighbouring lines and spans, whose boxes
        // often touch or overlap this one, thus stay outside the erased area.
        QTest::newRow("ordinary") << QRectF(QPointF(100, 200), QPointF(160, 212))
                                  << QRectF(QPointF(100.3, 202.4), QPointF(159.7, 209.6));
        // Taking 0.3 from both sides of a box 0.5 wide would leave a negative width, so a box this
        // narrow is used as it is.
        QTest::newRow("too narrow") << QRectF(QPointF(100, 200), QPointF(100.5, 212))
                                    << QRectF(QPointF(100, 200), QPointF(100.5, 212));
    }
    void erase_rect()
    {
        QFETCH(QRectF, box);
        QFETCH(QRectF, erased);
        Span span;
        span.bbox = box;
        const QRectF r = span_erase_rect(span);
        QVERIFY(std::abs(r.left() - erased.left()) < 1e-9 && std::abs(r.top() - erased.top()) < 1e-9);
        QVERIFY(std::abs(r.right() - erased.right()) < 1e-9 && std::abs(r.bottom() - erased.bottom()) < 1e-9);
    }

    void direction_and_anchor_data()
    {
        QTest::addColumn<QPointF>("dir");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QPointF>("right_anchor");
        // span box (100, 200)–(160, 212), origin (100, 210)
        QTest::newRow("tie is horizontal") << QPointF(0.7071, 0.7071) << 0 << QPointF(160, 210);
        // Upwards is (0, -1) because y grows downwards. The text ends at the top of its box, so
        // the right anchor takes y = 200 from the box and keeps x = 100 from the origin, which
        // lies on the baseline.
        QTest::newRow("upwards") << QPointF(0, -1) << 90 << QPointF(100, 200);
        QTest::newRow("leftwards") << QPointF(-1, 0) << 180 << QPointF(100, 210);
        QTest::newRow("downwards") << QPointF(0, 1) << 270 << QPointF(100, 212);
    }
    // For right alignment the anchor is the end of the span: the coordinate along the reading
    // direction comes from the box and the one across it from the origin. Left alignment gives the
    // origin itself in all four directions.
    void direction_and_anchor()
    {
        QFETCH(QPointF, dir);
        QFETCH(int, rotate);
        QFETCH(QPointF, right_anchor);
        QCOMPARE(dir_to_rotate(dir), rotate);
        Span span;
        span.bbox = QRectF(QPointF(100, 200), QPointF(160, 212));
        span.origin = QPointF(100, 210);
        Line line;
        line.dir = dir;
        QCOMPARE(span_anchor(span, line, TextAlign::RIGHT), right_anchor);
        QCOMPARE(span_anchor(span, line, TextAlign::LEFT), span.origin);
    }

    void alignment_guesses_data()
    {
        QTest::addColumn<QList<QRectF>>("lines"); // the block's lines; the target is the first
        QTest::addColumn<QList<QRectF>>("others"); // one-line blocks elsewhere on the page
        QTest::addColumn<TextAlign>("expected");
        // The left edges differ by 1.1 points at most (72.0 to 73.1) and still count as one edge,
        // while the right edges are far apart.
        QTest::newRow("left edges together") << QList<QRectF>{{72.0, 100, 300, 12}, {72.4, 114, 250, 12}, {73.1, 128, 280, 12}}
                                             << QList<QRectF>{} << TextAlign::LEFT;
        // Rectangles are given as x, y, width, height, so the right edges are 100 + 400, 150 + 350
        // and 220 + 280: 500 each time.
        QTest::newRow("right edges together") << QList<QRectF>{{100, 100, 400, 12}, {150, 114, 350, 12}, {220, 128, 280, 12}}
                                              << QList<QRectF>{} << TextAlign::RIGHT;
        // Both centres lie at 250 (100 + 150 and 150 + 100), while neither the left nor the right
        // edges meet.
        QTest::newRow("centres together") << QList<QRectF>{{100, 100, 300, 12}, {150, 114, 200, 12}}
                                          << QList<QRectF>{} << TextAlign::CENTER;
        // Left edges 100 and 130, right edges 400 and 330, centres 250 and 230: nothing agrees,
        // and left is the answer in doubt.
        QTest::newRow("ragged") << QList<QRectF>{{100, 100, 300, 12}, {130, 114, 200, 12}}
                                << QList<QRectF>{} << TextAlign::LEFT;
        // A line alone in its block has no neighbours to compare with, so the rest of the page is
        // used: 430 + 93 = 523 is also the right edge of the body text, 72 + 451.
        QTest::newRow("date at the right margin") << QList<QRectF>{{430, 60, 93, 12}}
                                                  << QList<QRectF>{{72, 100, 451, 12}} << TextAlign::RIGHT;
        // The title and the body share the centre 297.5 (200 + 97.5 and 72 + 225.5), but a single
        // line is not taken as proof of centring, and the guess stays left.
        QTest::newRow("one centred title") << QList<QRectF>{{200, 60, 195, 18}}
                                           << QList<QRectF>{{72, 100, 451, 12}} << TextAlign::LEFT;
    }
    void alignment_guesses()
    {
        QFETCH(QList<QRectF>, lines);
        QFETCH(QList<QRectF>, others);
        QFETCH(TextAlign, expected);
        const auto line_at = [](const QRectF& r) {
            Line l;
            l.bbox = r;
            Span s;
            s.bbox = r;
            s.text = QStringLiteral("metin");
            l.spans.push_back(s);
            return l;
        };
        StructuredText page;
        Block block;
        for (const QRectF& r : lines)
            block.lines.push_back(line_at(r));
        page.push_back(block);
        for (const QRectF& r : others) {
            Block b;
            b.lines.push_back(line_at(r));
            page.push_back(b);
        }
        // The block was copied when it was added to the page, so the span and line passed here are
        // not the objects inside `page`. The guess has to find its block by geometry, not by
        // address.
        QVERIFY(guess_alignment(page, block.lines[0].spans[0], block.lines[0]) == expected);
    }

    void rewriting_keeps_annotations_links_and_pending_marks()
    {
        for (const char* name : {"annotated_pdf.pdf", "pdflatex-outline.pdf"}) {
            CORPUS_FILE(path, QString::fromLatin1(name));
            PdfDocument model(path);
            mupdf::Page page = model.page(0);
            // The mark is set before the text is edited, and the counts are taken after it, so
            // they describe the page just as the edits find it. Its place, fill and note are
            // compared one by one below, since a mark that was dropped and badly rebuilt would
            // still give the right count.
            mupdf::add_redaction_mark(page.get(), QRectF(400, 700, 80, 20), Rgb{1, 0, 0}, QStringLiteral("gizli"));
            const int annots = annotation_count(page.get());
            const int links = link_count(page.get());
            const StructuredText text = page_text(page.get());
            const auto found = find_span_in(text, text.front().lines.front().spans.front().bbox.center(), 4);
            QVERIFY(found);
            replace_span(page.get(), found->first, found->second, QStringLiteral("Yeni"), QStringLiteral("Arial"), 11,
                         Rgb{0, 0, 0});
            move_text_lines(page.get(), {found->second}, 0, 30);
            QCOMPARE(annotation_count(page.get()), annots);
            QCOMPARE(link_count(page.get()), links);
            const std::vector<mupdf::RedactionMark> marks = mupdf::redaction_marks(page.get());
            QCOMPARE(int(marks.size()), 1);
            QVERIFY(std::abs(marks[0].rect.left() - 400) < 0.01 && std::abs(marks[0].rect.bottom() - 720) < 0.01);
            QCOMPARE(marks[0].fill, Color(Rgb{1, 0, 0}));
            QCOMPARE(marks[0].content, QStringLiteral("gizli"));
        }
    }

    // The page is rotated by 90 so that a mix-up between shown and unturned coordinates would move
    // the rectangles on their way off the page and back.
    void pending_marks_come_off_and_back()
    {
        Doc d(blank_pages(90));
        mupdf::Page page = d.page();
        mupdf::add_redaction_mark(page.get(), QRectF(50, 60, 70, 20), std::nullopt, QString());
        mupdf::add_redaction_mark(page.get(), QRectF(200, 300, 40, 10), Rgb{0, 1, 0}, QStringLiteral("not"));
        // Takes the marks off the page as well as returning them. While they are away, an erase
        // that works by applying redactions cannot carry them out along with its own;
        // _restore_redactions has to follow, or the user's marks are gone.
        const std::vector<SavedRedaction> saved = _pending_redactions(page.get());
        QCOMPARE(int(saved.size()), 2);
        QVERIFY(mupdf::redaction_marks(page.get()).empty());
        _restore_redactions(page.get(), saved);
        const std::vector<mupdf::RedactionMark> back = mupdf::redaction_marks(page.get());
        QCOMPARE(int(back.size()), 2);
        QVERIFY(std::abs(back[0].rect.left() - 50) < 0.01 && std::abs(back[0].rect.bottom() - 80) < 0.01);
        QCOMPARE(back[0].fill, Color()); // a mark without fill comes back without: an edit elsewhere must not blacken it
        QCOMPARE(back[1].fill, Color(Rgb{0, 1, 0}));
        QCOMPARE(back[1].content, QStringLiteral("not"));
    }

    // ---- editing and moving the spans of a line ----------------------------------------------

    void editable_text_is_the_page_content()
    {
        // A push button and a text field, each with an appearance stream that draws its caption or
        // value. To a reader of the page these look like ordinary text, but they belong to the
        // fields and would come back when the appearance is made anew.
        Doc d(fixtures::make_content_pdf(
            "BT /F1 12 Tf 72 700 Td (Sayfa metni) Tj ET\n",
            {"<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (gonder) /Rect [72 600 272 630] /F 4 "
             "/MK << /CA (Gonder) >> /AP << /N APPEARANCE{BT /Helv 12 Tf 20 10 Td (Gonder) Tj ET} >> >>",
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) /V (Ali Veli) /Rect [72 560 272 590] /F 4 "
             "/DA (/Helv 12 Tf 0 g) /AP << /N APPEARANCE{/Tx BMC BT /Helv 12 Tf 2 10 Td (Ali Veli) Tj ET EMC} >> >>"}));
        mupdf::Page page = d.page();
        // the fields draw their text (the page as shown has it) …
        const QString shown = all_text(mupdf::extract_text(page.get(), mupdf::TextLayer::WithAnnotations));
        QVERIFY2(shown.contains(QStringLiteral("Gonder")) && shown.contains(QStringLiteral("Ali Veli")), qPrintable(shown));
        // … but only the page's own text can be edited
        QCOMPARE(text_of(page.get()), QStringLiteral("Sayfa metni"));
        // Both points lie on text that the fields draw. Nothing is found there, so a click on a
        // field does not open its caption for editing as page text.
        QVERIFY(!find_span(page.get(), {110, 228}));
        QVERIFY(!find_span(page.get(), {90, 268}));
    }

    void mixed_directions_split_into_spans()
    {
        Doc d(fixtures::make_mixed_direction_pdf());
        mupdf::Page page = d.page();
        const StructuredText text = page_text(page.get());
        QCOMPARE(int(text.size()), 1);
        QStringList spans;
        // The direction is put in front of each text so that one comparison covers the split, the
        // order and the direction. The spaces around the Arabic word belong to the left-to-right
        // runs.
        for (const Span& s : text.front().lines.front().spans)
            spans << (s.rtl ? QStringLiteral("rtl:") : QStringLiteral("ltr:")) + s.text;
        QCOMPARE(spans, QStringList({QStringLiteral("ltr:Merhaba "), QStringLiteral("rtl:") + fixtures::ARABIC_WORD,
                                     QStringLiteral("ltr: dünya")}));

        // the span under a point is that run alone, with its direction
        const auto arabic = find_span(page.get(), {150, 137});
        QVERIFY(arabic && arabic->first.rtl);
        const auto latin = find_span(page.get(), {200, 137});
        QVERIFY(latin && !latin->first.rtl);
        QCOMPARE(latin->first.text, QStringLiteral(" dünya"));

        // replacing the Latin run leaves the Arabic word as it was
        replace_span(page.get(), latin->first, latin->second, QStringLiteral(" dünyalar"), QStringLiteral("Arial"),
                     14, Rgb{0, 0, 0});
        const StructuredText after = page_text(page.get());
        // Exactly one occurrence: none would mean that the erase of the Latin run reached the
        // neighbouring word, and two that it was written again without the old one being removed.
        QCOMPARE(spans_with(after, fixtures::ARABIC_WORD).size(), size_t(1));
        QVERIFY(!spans_with(after, QStringLiteral("Merhaba")).empty());
        QVERIFY(!spans_with(after, QStringLiteral("dünyalar")).empty());

        // replacing every occurrence passes over the right-to-left word rather than reversing it
        const auto again = find_span(page.get(), {150, 137});
        QVERIFY(again && again->first.rtl);
        // The quad takes its corners in the order top left, top right, bottom left, bottom right.
        // It covers the Arabic word exactly, so the result 0 is due to the direction of the span
        // and not to a missed hit.
        QCOMPARE(replace_occurrences(page.get(), {Quad{again->first.bbox.topLeft(), again->first.bbox.topRight(), again->first.bbox.bottomLeft(), again->first.bbox.bottomRight()}}, QStringLiteral("x")), 0);
        QCOMPARE(spans_with(page_text(page.get()), fixtures::ARABIC_WORD).size(), size_t(1));
    }

    void replacing_moves_the_rest_of_the_line_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<TextAlign>("align");
        QTest::addColumn<QString>("reads"); // the line as poppler reads it afterwards
        // The span includes the space of the gap, so replacements that keep the gap begin with a
        // space too. In the "removed" row the gap goes with the word, and the space poppler still
        // reads is the one in front of "Veli bey".
        QTest::newRow("longer") << " Mehmet Ali" << TextAlign::LEFT << "Ad: Mehmet Ali Veli bey";
        QTest::newRow("shorter") << " Al" << TextAlign::LEFT << "Ad: Al Veli bey";
        QTest::newRow("removed") << "" << TextAlign::LEFT << "Ad: Veli bey";
        QTest::newRow("longer, right aligned") << " Mehmet Ali" << TextAlign::RIGHT << "Ad: Mehmet Ali Veli bey";
    }
    void replacing_moves_the_rest_of_the_line()
    {
        QFETCH(QString, replacement);
        QFETCH(TextAlign, align);
        QFETCH(QString, reads);
        Doc d(name_line_pdf());
        mupdf::Page page = d.page();
        const StructuredText before = page_text(page.get());
        const auto [span, line] = first_span(before, QStringLiteral("Ali"));
        QCOMPARE(span.text, QStringLiteral(" Ali"));
        const std::vector<mupdf::TextChar> old_chars = baseline_chars(before, span.origin.y());

        // replace_span reports through this how far it moved the text before and after the span.
        // The checks compare the report with the real movement of the glyphs, so a wrong report
        // fails as well as a wrong move.
        LineShift shift;
        replace_span(page.get(), span, line, replacement, QStringLiteral("Arial"), 12, Rgb{0, 0, 0}, true, false,
                     nullptr, align, &shift);
        const std::vector<mupdf::TextChar> chars = baseline_chars(page_text(page.get()), span.origin.y());
        // "Ad:" and " Veli bey" keep their own glyphs, each moved as a whole
        const auto moved_by = [&](const QString& word) {
            // A word missing from either text gives 1e9, far from any real shift, so the
            // comparison fails instead of reading a character at an invalid index.
            const qsizetype i = text_of(old_chars).indexOf(word), j = text_of(chars).indexOf(word);
            return i < 0 || j < 0 ? 1e9 : chars[size_t(j)].origin.x() - old_chars[size_t(i)].origin.x();
        };
        QVERIFY2(std::abs(moved_by(QStringLiteral("Veli bey")) - shift.after) < 0.01, qPrintable(text_of(chars)));
        QVERIFY2(std::abs(moved_by(QStringLiteral("Ad:")) - shift.before) < 0.01, qPrintable(text_of(chars)));
        // Left alignment holds the start of the span, so the text before it must not move at all.
        // Right alignment holds the end: the added "Mehmet " is more than 40 points wide, and the
        // new text and "Ad:" give way to the left by that much.
        QVERIFY(align == TextAlign::LEFT ? shift.before == 0 : shift.before < -40);
        // nothing overlaps: every glyph starts where the one before it ends, or later
        for (size_t i = 1; i < chars.size(); ++i)
            QVERIFY2(chars[i].box.left() >= chars[i - 1].box.right() - 0.05, qPrintable(text_of(chars)));
        const QString poppler = pdftotext(d.bytes());
        QVERIFY2(poppler.contains(reads), qPrintable(poppler));
        QVERIFY(qpdf_accepts(d.bytes()));
    }

    void white_space_around_a_span_keeps_its_width()
    {
        Doc d(name_line_pdf());
        mupdf::Page page = d.page();
        const auto [span, line] = first_span(page_text(page.get()), QStringLiteral("Ali"));
        // chars[0] is the space that fills the gap and chars[1] the "A" of "Ali", so this is the
        // place where the visible word starts.
        const double word_start = span.chars[1].origin.x(); // after the gap

        // the gap kept: the new word starts where the old one did
        replace_span(page.get(), span, line, QStringLiteral(" Veli"), QStringLiteral("Arial"), 12, Rgb{0, 0, 0});
        std::vector<mupdf::TextChar> chars = baseline_chars(page_text(page.get()), span.origin.y());
        QVERIFY2(text_of(chars).startsWith(QStringLiteral("Ad:Veli")), qPrintable(text_of(chars)));
        // "Ad:" takes the indices 0 to 2, so chars[3] is the first letter of the new word. The
        // space is kept as distance and not as a character between the two, which is why the text
        // above reads "Ad:Veli" while poppler sees a space.
        QVERIFY(std::abs(chars[3].origin.x() - word_start) < 0.01);
        QVERIFY2(pdftotext(d.bytes()).contains(QStringLiteral("Ad: Veli Veli bey")), qPrintable(pdftotext(d.bytes())));

        // the gap deleted: the new word follows "Ad:" at once
        Doc other(name_line_pdf());
        page = other.page();
        // `span` and `line` were read from the first document. They fit this one because both are
        // made from the same bytes.
        replace_span(page.get(), span, line, QStringLiteral("Can"), QStringLiteral("Arial"), 12, Rgb{0, 0, 0});
        chars = baseline_chars(page_text(page.get()), span.origin.y());
        QVERIFY2(text_of(chars).startsWith(QStringLiteral("Ad:Can")), qPrintable(text_of(chars)));
        // The new text has no leading space, so it starts at the origin of the old span, which is
        // where the gap began.
        QVERIFY(std::abs(chars[3].origin.x() - span.origin.x()) < 0.01);
    }

    void moved_text_keeps_its_glyphs_data()
    {
        QTest::addColumn<QString>("file"); // a corpus file, or empty for the fixture
        QTest::addColumn<QString>("needle"); // a line of the block that moves
        QTest::newRow("TeX paragraph") << "pdflatex-4-pages.pdf" << "";
        QTest::newRow("the only text in its font") << "" << "Ali";
    }
    void moved_text_keeps_its_glyphs()
    {
        QFETCH(QString, file);
        QFETCH(QString, needle);
        const QString path = file.isEmpty() ? QString() : fixtures::corpus(file);
        if (!file.isEmpty() && path.isEmpty())
            QSKIP(qPrintable(fixtures::corpus_missing(file)));
        // Without a corpus file the document is made from bytes. Its F2 is used by the moving line
        // alone, so taking that line out and putting it back must not make the font disappear or
        // be embedded anew.
        PdfDocument model(path, path.isEmpty() ? std::optional<QByteArray>(fixtures::make_content_pdf(
                                                     "BT /F2 12 Tf 72 700 Td (Ali Veli) Tj ET\n"
                                                     "BT /F1 12 Tf 72 600 Td (Sabit satir) Tj ET\n"))
                                               : std::nullopt);
        mupdf::Page page = model.page(0);
        const QStringList fonts_before = poppler_fonts(model.build_bytes());
        const QString words_before = pdftotext(model.build_bytes()).simplified();
        const StructuredText text = page_text(page.get());
        const Block* block = &text.front();
        for (const Block& b : text)
            if (!needle.isEmpty() && all_text({b}).contains(needle))
                block = &b;
        std::vector<std::pair<mupdf::TextChar, QString>> before;
        for (const Line& l : block->lines)
            for (const Span& s : l.spans)
                for (const mupdf::TextChar& c : s.chars)
                    if (!QChar::isSpace(c.c))
                        before.emplace_back(c, s.font);

        // The return value counts the spans moved. Blank ones are left out of it, and the expected
        // number is worked out here from the same lines.
        QCOMPARE(move_text_lines(page.get(), block->lines, 15, -40), [&] {
            int n = 0;
            for (const Line& l : block->lines)
                for (const Span& s : l.spans)
                    n += !mupdf::is_blank(s.text);
            return n;
        }());
        // every glyph, in its own font, exactly where it was plus the move: kerning and
        // justification survive
        const StructuredText after = page_text(page.get());
        // Looks for a glyph with the same character and font at the old origin plus (15, -40).
        // Tying each glyph to its own place, not to a span's start, is what shows that the spacing
        // inside the words was not set anew.
        for (const auto& [c, font] : before) {
            bool found = false;
            for (const Block& b : after)
                for (const Line& l : b.lines)
                    for (const Span& s : l.spans)
                        for (const mupdf::TextChar& m : s.chars)
                            found = found
                                || (m.c == c.c && s.font == font && std::abs(m.origin.x() - c.origin.x() - 15) < 0.01
                                    && std::abs(m.origin.y() - c.origin.y() + 40) < 0.01);
            QVERIFY2(found, qPrintable(QStringLiteral("%1 in %2").arg(QString::fromUcs4(&c.c, 1), font)));
        }
        // The comparison of font names includes the subset prefixes, so a font that had been
        // embedded again under a new prefix would show. Of poppler's text only the number of words
        // is compared, because the moved block may be read in another order.
        page = mupdf::Page();
        QCOMPARE(poppler_fonts(model.build_bytes()), fonts_before);
        QCOMPARE(pdftotext(model.build_bytes()).simplified().split(QLatin1Char(' ')).size(), words_before.split(QLatin1Char(' ')).size());
        QVERIFY(qpdf_accepts(model.build_bytes()));
    }

    void moving_text_drawn_by_a_form()
    {
        // the form's glyphs cannot be moved in place: the line is written again, not lost
        Doc d(fixtures::make_content_pdf("q /Fm0 Do Q\nBT /F1 12 Tf 72 600 Td (Sayfa satiri) Tj ET\n", {},
                                         "BT /F1 12 Tf 72 700 Td (Form metni) Tj ET"));
        mupdf::Page page = d.page();
        const auto [span, line] = first_span(page_text(page.get()), QStringLiteral("Form"));
        // One line with one span was moved, by 50 points down the page. The checks below ask for
        // the new place, for a single copy, which shows that the form no longer draws the old one,
        // and for the page's own line being untouched.
        QCOMPARE(move_text_lines(page.get(), {line}, 0, 50), 1);
        const auto [moved, moved_line] = first_span(page_text(page.get()), QStringLiteral("Form metni"));
        QVERIFY(std::abs(moved.origin.y() - span.origin.y() - 50) < 0.05);
        QCOMPARE(spans_with(page_text(page.get()), QStringLiteral("Form metni")).size(), size_t(1));
        QVERIFY(text_of(page.get()).contains(QStringLiteral("Sayfa satiri")));
    }

    void moving_a_block_moves_every_baseline()
    {
        CORPUS_FILE(path, QStringLiteral("pdflatex-4-pages.pdf"));
        PdfDocument model(path);
        mupdf::Page page = model.page(0);
        const StructuredText before = page_text(page.get());
        const Block& block = before.front();
        std::vector<QPointF> origins;
        QStringList texts;
        for (const Line& l : block.lines)
            for (const Span& s : l.spans)
                if (!mupdf::is_blank(s.text)) {
                    // `origins` and `texts` grow together, so index i in both means the same span.
                    // Blank spans are left out because move_text_lines does not count them either.
                    origins.push_back(s.origin);
                    texts << s.text;
                }
        QVERIFY(!origins.empty());
        // Compares whole spans by text and origin, where moved_text_keeps_its_glyphs compares
        // single glyphs; a span that came back broken into pieces would pass there and fail here.
        const int moved = move_text_lines(page.get(), block.lines, 15, -40);
        QCOMPARE(moved, int(origins.size()));
        const StructuredText after = page_text(page.get());
        for (int i = 0; i < texts.size(); ++i) {
            bool found = false;
            for (const Block& b : after)
                for (const Line& l : b.lines)
                    for (const Span& s : l.spans)
                        found = found
                            || (s.text == texts[i] && std::abs(s.origin.x() - origins[i].x() - 15) < 0.05
                                && std::abs(s.origin.y() - origins[i].y() + 40) < 0.05);
            QVERIFY2(found, qPrintable(texts[i]));
        }
    }

    void two_hits_in_one_span()
    {
        Doc d(blank_pages());
        mupdf::Page page = d.page();
        insert_text_lines(page.get(), {72, 100}, QStringLiteral("elma armut elma"), QStringLiteral("Arial"), 12, Rgb{0, 0, 0});
        const auto [span, line] = first_span(page_text(page.get()), QStringLiteral("elma"));
        std::vector<Quad> quads;
        // Index 11 is the second "elma": five characters for "elma " and six for "armut ". Each
        // quad runs from the box of the first letter to that of the fourth, start + 3.
        for (int start : {0, 11}) {
            const QRectF a = span.chars[start].box;
            const QRectF b = span.chars[start + 3].box;
            quads.push_back(Quad{a.topLeft(), b.topRight(), a.bottomLeft(), b.bottomRight()});
        }
        // Both hits lie in one span, so replacing the first must not spoil the place of the
        // second, and "armut" between them must survive. The count returned is that of the hits,
        // not of the spans touched.
        QCOMPARE(replace_occurrences(page.get(), quads, QStringLiteral("ayva")), 2);
        const StructuredText after = page_text(page.get());
        QVERIFY(!all_text(after).contains(QStringLiteral("elma")));
        QCOMPARE(all_text(after).count(QStringLiteral("ayva")), 2);
        QVERIFY(all_text(after).contains(QStringLiteral("armut")));
        const auto hits = spans_with(after, QStringLiteral("ayva"));
        QVERIFY(!hits.empty());
        QCOMPARE(replace_occurrences(page.get(), {}, QStringLiteral("x")), 0);
    }

    void bad_input_falls_back()
    {
        // a program MuPDF cannot load is no font
        QVERIFY_THROWS_EXCEPTION(std::exception, OriginalFont(5, QStringLiteral("X+Bozuk"), QByteArray(100, 'x')));
        Doc d(blank_pages());
        mupdf::Page page = d.page();
        // empty text writes nothing and touches no font
        QCOMPARE(insert_text_lines(page.get(), {72, 72}, QString(), QStringLiteral("Arial"), 12, Rgb{0, 0, 0}), 0);
        // a zero-width span box is erased whole, without a crash
        Span span;
        span.bbox = QRectF(100, 100, 0, 10);
        span.origin = QPointF(100, 108);
        span.size = 10;
        Line line;
        // The box has no width, so span_erase_rect must not shrink it. With empty text nothing is
        // written and no document font is used, hence false.
        QVERIFY(!replace_span(page.get(), span, line, QString(), QStringLiteral("Arial"), 10, Rgb{0, 0, 0}));
        QVERIFY(!find_span(page.get(), {10, 10}));
    }
};

// The .moc file included after this line is needed because a class with Q_OBJECT is defined in a
// .cpp file: the generated code holds the list of slots by which Qt Test finds the tests, and
// without it the program does not link.
KORVANA_TEST_MAIN(TestTextEngine)
#include "test_text_engine.moc"
