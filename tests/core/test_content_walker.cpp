// The content walker and its editor: how streams split into operators (every operator class,
// inline images whose data holds "EI", broken streams), the graphics and text state a walk keeps
// through forms, glyphs as MuPDF's own text extraction places them, and edits that leave every
// untouched byte as it was.

#include "fixtures.h"
#include "test_main.h"

#include "mupdf/content_walker.h"
#include "mupdf/document_io.h"
#include "mupdf/objects.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"

#include <cmath>

namespace content = mupdf::content;

namespace {

// /Length is taken from the data itself, so binary bytes need no escaping. The newline before
// endstream is not counted.
QByteArray stream_object(const QByteArray& dict, const QByteArray& data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// An A4 page drawing `page_content`, with Helvetica as /F1, a 1×1 image as /Im1 and the forms
// given as objects 6, 7 … (/Fm6, /Fm7 … in every resource dictionary).
QByteArray page_pdf(const QByteArray& page_content, const QList<QByteArray>& forms = {})
{
    // Object numbers follow the order of the list below: the image is its fifth entry, hence 5 0
    // R. The first form lands at 6, so the name, the reference and the list position must change
    // together.
    QByteArray names = "/Im1 5 0 R";
    for (int i = 0; i < forms.size(); ++i)
        names += " /Fm" + QByteArray::number(6 + i) + ' ' + QByteArray::number(6 + i) + " 0 R";
    // The page and every form share this one dictionary, so a form can draw any other form, or
    // itself. The loop and depth test depends on that.
    const QByteArray resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                 "/Encoding /WinAnsiEncoding >> >> /XObject << "
        + names + " >> >>";
    // References such as 2 0 R and 4 0 R count positions in this list from 1. An entry inserted
    // here shifts every later number, including those of the forms.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources " + resources + " /Contents 4 0 R >>",
        stream_object("", page_content),
        stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                      "\x80"),
    };
    // The /Matrix moves each form by (10, 20). Expected positions inside forms must add that
    // offset before the page's own matrix applies.
    for (const QByteArray& form : forms)
        objects << stream_object("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Matrix [1 0 0 1 10 20] /Resources "
                                     + resources,
                                 form);
    return fixtures::make_raw_pdf(objects);
}

// Every character the page's text extraction finds, with the span holding it.
template <class F> void each_char(fz_page* page, F&& f)
{
    for (const mupdf::Block& b : mupdf::extract_text(page))
        for (const mupdf::Line& l : b.lines)
            for (const mupdf::Span& sp : l.spans)
                for (const mupdf::TextChar& c : sp.chars)
                    f(sp, c);
}

// The member order matters: page is loaded from doc, so doc has to be initialised first, and on
// destruction the page goes before its document.
struct Opened {
    explicit Opened(const QByteArray& pdf) : doc(mupdf::open_pdf(pdf)), page(mupdf::load_page(doc.get(), 0)) {}
    mupdf::Document doc;
    mupdf::Page page;
};

// Operators as "name/operand count", one space apart.
QByteArray outline(const std::vector<content::Operator>& ops)
{
    // An array or a dictionary counts as one operand however much it holds: "[(b) -20 <0063>] TJ"
    // gives "TJ/1".
    QByteArrayList names;
    for (const content::Operator& op : ops)
        names << QByteArray::fromStdString(op.name) + '/' + QByteArray::number(qsizetype(op.operands.size()));
    return names.join(' ');
}

bool near(double a, double b, double tolerance = 0.01)
{
    return std::fabs(a - b) <= tolerance;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row.
class TestContentWalker : public QObject {
    Q_OBJECT

private slots:
    void splits_streams_into_operators_data();
    void splits_streams_into_operators();
    void decodes_operands();
    void every_cut_of_a_stream_reads_safely();
    void keeps_the_graphics_state_through_forms();
    void limits_and_loops_end_the_walk();
    void glyphs_sit_where_mupdf_draws_them_data();
    void glyphs_sit_where_mupdf_draws_them();
    void glyphs_of_real_files_match_mupdf();
    void editor_touches_only_what_it_is_told();
    void dropped_glyphs_leave_the_rest_in_place_data();
    void dropped_glyphs_leave_the_rest_in_place();
    void forms_are_written_back();
    void erasing_text_keeps_the_rest_of_the_page();
    void moving_text_keeps_the_rest_of_the_page();
};

void TestContentWalker::splits_streams_into_operators_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("path") << QByteArray("10 20 m 30 40 l 1 2 3 4 5 6 c 0 0 10 10 re h S f* B n W n")
                          << QByteArray("m/2 l/2 c/6 re/4 h/0 S/0 f*/0 B/0 n/0 W/0 n/0");
    // The double quote operator takes three operands: word spacing, character spacing and the
    // string.
    QTest::newRow("text shows") << QByteArray("BT /F1 12 Tf (a) Tj [(b) -20 <0063>] TJ (d) ' 1 2 (e) \" ET")
                                << QByteArray("BT/0 Tf/2 Tj/1 TJ/1 '/1 \"/3 ET/0");
    QTest::newRow("state and colour")
        << QByteArray("q 1 0 0 1 5 5 cm 2 w 1 J [3 1] 0 d /GS1 gs /CS0 cs 0.5 sc 1 0 0 RG 0 0 0 1 k Q")
        << QByteArray("q/0 cm/6 w/1 J/1 d/2 gs/1 cs/1 sc/1 RG/3 k/4 Q/0");
    // The property dictionary is a single operand, so BDC has two: the tag and the dictionary.
    QTest::newRow("xobject, shading, marked content")
        << QByteArray("/Im1 Do /Sh1 sh /Span << /ActualText (x) /MCID 3 >> BDC /Artifact BMC EMC EMC")
        << QByteArray("Do/1 sh/1 BDC/2 BMC/1 EMC/0 EMC/0");
    // The cm inside the comment must not appear. The escaped parenthesis does not close the first
    // string, and the nested pair in the last one has to balance before the string ends.
    QTest::newRow("comments and strings that look like operators")
        << QByteArray("% 1 0 0 1 0 0 cm\n(Q \\) q) Tj <51> Tj (a (b) c) Tj")
        << QByteArray("Tj/1 Tj/1 Tj/1");
    // The four key and value pairs count as eight operands of a single BI; ID and EI are not
    // reported as operators. The first EI is followed by the byte 0x02 instead of white space and
    // must not end the image.
    QTest::newRow("inline image sized, data holding EI")
        << QByteArray("BI /W 4 /H 1 /CS /G /BPC 8 ID \x01 EI\x02 EI Q")
        << QByteArray("BI/8 Q/0");
    // With a filter named, width and height no longer give the length of the data. The literal is
    // split after \xff because the E that follows is a hex digit and would be read as part of the
    // escape.
    QTest::newRow("inline image filtered, EI in binary data")
        << QByteArray("q BI /W 9 /H 9 /F /AHx /CS /RGB ID \xff" "EI\xfe\x01 EI Q")
        << QByteArray("q/0 BI/8 Q/0");
    // The open string swallows everything after it, so neither Tj nor Q is reported, while the q
    // already read stays.
    QTest::newRow("truncated string ends the stream") << QByteArray("q (never closed Tj Q")
                                                       << QByteArray("q/0");
    // Without an EI the image is not reported at all, not even as a BI with its four operands.
    QTest::newRow("truncated inline image ends the stream") << QByteArray("q BI /W 1 /H 1 ID \x80\x80")
                                                             << QByteArray("q/0");
    // An unknown word still ends an operator and takes the operands before it: x1 gets three,
    // which leaves cm with two. Stray closing delimiters are skipped, and the final 7 is dropped
    // because no operator follows it.
    QTest::newRow("garbage operands and stray delimiters")
        << QByteArray("1 0 0 x1 0 0 cm ) ] } 5 w /N 3 1.2.3 gs 7")
        << QByteArray("x1/3 cm/2 w/1 1.2.3/2 gs/0");
    // Forty arrays are opened and none closed. Reading stops there with q kept, and the TJ and Q
    // behind them are not reported.
    QTest::newRow("too deeply nested array") << QByteArray("q " + QByteArray(40, '[') + " TJ Q")
                                              << QByteArray("q/0");
}

void TestContentWalker::splits_streams_into_operators()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, expected);
    QCOMPARE(outline(content::parse_content(stream)), expected);
}

void TestContentWalker::decodes_operands()
{
    // Escapes traced: #42 is B and #2f is a slash; octal \101 is A; a backslash before a line
    // break joins the lines. In the hex string the blanks are ignored and the odd last digit is
    // padded with 0, so 4 1 4 reads as 41 40, "A@".
    const QByteArray s = "/A#42#2f [(x\\(y\\)\\101\\\nz) <4 1 4> 12.5 -.5 /N [1]] TJ BI /W 2 /H 1 /BPC 8 /CS /G ID \x10\x11 EI";
    const std::vector<content::Operator> ops = content::parse_content(s);
    QCOMPARE(int(ops.size()), 2);
    const content::Operator& tj = ops[0];
    QCOMPARE(QByteArray::fromStdString(tj.operands[0].text), QByteArray("AB/"));
    // start and end mark the bytes as written, not as decoded: eight bytes here for a name of
    // three. An editor needs the raw range to cut at the right place.
    QCOMPARE(s.mid(tj.operands[0].start, tj.operands[0].end - tj.operands[0].start), QByteArray("/A#42#2f"));
    const std::vector<content::Operand>& items = tj.operands[1].items;
    QCOMPARE(int(items.size()), 6);
    QCOMPARE(QByteArray::fromStdString(items[0].text), QByteArray("x(y)Az"));
    QCOMPARE(QByteArray::fromStdString(items[1].text), QByteArray("A@"));
    QCOMPARE(items[2].number, 12.5);
    QCOMPARE(items[3].number, -0.5);
    QCOMPARE(QByteArray::fromStdString(items[4].text), QByteArray("N"));
    QCOMPARE(items[5].kind, content::Operand::Array);
    // An operator's range runs from its first operand to the end of its name and leaves out the
    // blank that follows.
    QCOMPARE(s.mid(tj.start, tj.end - tj.start), s.left(s.indexOf(" BI")));
    const content::Operator& bi = ops[1];
    // The data range leaves out the white space after ID and before EI. Two gray pixels of 8 bits
    // make exactly the two bytes expected.
    QCOMPARE(s.mid(bi.data_start, bi.data_end - bi.data_start), QByteArray("\x10\x11"));
    // The range of an inline image reaches past its EI, so replacing the operator removes the
    // whole image.
    QCOMPARE(bi.end, s.size());
}

void TestContentWalker::every_cut_of_a_stream_reads_safely()
{
    // A stream cut anywhere (as a damaged file is) still reads as the operators before the cut.
    const QByteArray whole = "q 1 0 0 1 5 5 cm /P << /MCID 1 /A [(x) <41>] >> BDC BT /F1 9 Tf [(a\\)b) -20 <00 41>] TJ "
                             "ET EMC BI /W 2 /H 1 /CS /G /BPC 8 ID EI EI Q % end\n/Im1 Do";
    // In this stream the image's two data bytes are themselves the letters EI, so an end found too
    // early would show up as a wrong outline.
    const std::vector<content::Operator> all = content::parse_content(whole);
    QCOMPARE(outline(all), QByteArray("q/0 cm/6 BDC/2 BT/0 Tf/2 TJ/1 ET/0 EMC/0 BI/8 Q/0 Do/1"));
    // The bound is inclusive, so both the empty stream and the whole one are tried.
    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        const std::vector<content::Operator> ops = content::parse_content(whole.left(cut));
        QVERIFY(ops.size() <= all.size());
        // Each operator but the last must carry the name it has in the full stream. The last is
        // compared with itself, because a cut can leave part of a name: "Do" cut after one byte
        // reads as "D".
        for (size_t i = 0; i < ops.size(); ++i) {
            QVERIFY(ops[i].end <= cut);
            // A cut inside a name or number may shorten an operator's last operand, never more.
            QCOMPARE(ops[i].name, i + 1 < ops.size() ? all[i].name : ops[i].name);
        }
    }
}

void TestContentWalker::keeps_the_graphics_state_through_forms()
{
    // The form sits under the page's q … cm and its own /Matrix [1 0 0 1 10 20], and leaves a q
    // open that must not leak out of it.
    Opened o(page_pdf("q 2 0 0 2 0 0 cm /CS0 cs 0 0 1 1 re W n /Fm6 Do Q BT 0.5 g /F1 9 Tf 3 Tc 4 Tw 80 Tz 12 TL "
                      "2 Ts 1 0 0 1 50 60 Tm T* ET Q",
                      {"q 3 0 0 3 0 0 cm /Im1 Do"}));
    QByteArrayList seen;
    content::Step::Target image_target = content::Step::None;
    fz_matrix image_ctm{};
    const content::Walk walk = content::walk_page(o.page.get(), [&](const content::Step& s) {
        // Depth 0 is the page and 1 the form it draws. A form's Do is reported before the
        // operators inside the form, which the joined list below pins down.
        seen << QByteArray::fromStdString(s.op.name) + '@' + QByteArray::number(s.stream.depth);
        // This is the image drawn inside the form. The clip and the colour space were set by the
        // page, so finding them here shows that a form starts from its caller's state.
        if (s.op.name == "Do" && s.stream.depth == 1) {
            image_target = s.target;
            image_ctm = s.state.ctm;
            QCOMPARE(s.state.clip_depth, 1);
            QCOMPARE(QByteArray::fromStdString(s.state.fill_space), QByteArray("CS0"));
        }
        // By now the page's Q has taken back the clip and CS0, and "0.5 g" has chosen DeviceGray
        // by itself. The text values are still readable at the ET step.
        if (s.op.name == "ET") {
            const content::TextState& t = s.state.text;
            QCOMPARE(QByteArray::fromStdString(s.state.fill_space), QByteArray("DeviceGray"));
            QCOMPARE(s.state.clip_depth, 0);
            QCOMPARE(QByteArray::fromStdString(t.font), QByteArray("F1"));
            QCOMPARE(t.size, 9.0);
            QCOMPARE(t.char_spacing, 3.0);
            QCOMPARE(t.word_spacing, 4.0);
            // Horizontal scale is kept as the percentage given to Tz, not as a factor of 0.8.
            QCOMPARE(t.scale, 80.0);
            QCOMPARE(t.rise, 2.0);
            QCOMPARE(t.tm.f, 48.0f); // 60 less one line of 12
            QCOMPARE(s.state.ctm.a, 1.0f); // the page's q … Q undid the scale
        }
    });
    QCOMPARE(seen.join(' '), QByteArray("q@0 cm@0 cs@0 re@0 W@0 n@0 Do@0 q@1 cm@1 Do@1 Q@0 BT@0 g@0 Tf@0 Tc@0 Tw@0 "
                                        "Tz@0 TL@0 Ts@0 Tm@0 T*@0 ET@0 Q@0"));
    QCOMPARE(image_target, content::Step::Image);
    // PDF coordinates: 3 × 2 = 6 wide, placed at (2 × 10, 842 − 2 × 20) with y pointing down.
    QCOMPARE(image_ctm.a, 6.0f);
    // The sign is negative because the page's upward y axis is flipped into MuPDF's downward one.
    QCOMPARE(image_ctm.d, -6.0f);
    QCOMPARE(image_ctm.e, 20.0f);
    QCOMPARE(image_ctm.f, 802.0f);
    QCOMPARE(walk.unbalanced, 2); // the form's open q, the page's extra Q
    QVERIFY(!walk.cut_short);
}

void TestContentWalker::limits_and_loops_end_the_walk()
{
    // Form 6 draws itself; forms 7 … draw the next one, deeper than the limit.
    QList<QByteArray> forms = {"/Fm6 Do"};
    // Five forms more than the limit allows, so the walk has to stop by its own rule and not
    // because the chain ran out.
    const int chain = content::MAX_FORM_DEPTH + 5;
    for (int i = 0; i < chain; ++i)
        forms << "/Fm" + QByteArray::number(8 + i) + " Do";
    Opened o(page_pdf("/Fm6 Do /Fm7 Do", forms));
    int deepest = 0;
    int self = 0;
    const content::Walk nested = content::walk_page(o.page.get(), [&](const content::Step& s) {
        deepest = std::max(deepest, s.stream.depth);
        // The form is identified by its object number. Form 6 holds a single operator, so this sum
        // equals the number of times it was entered.
        self += s.stream.form == 6;
    });
    QCOMPARE(self, 1); // drawn once, not again from inside itself
    QCOMPARE(deepest, content::MAX_FORM_DEPTH);
    QVERIFY(nested.cut_short); // what a glyph census must know: something was left unread
    // A form that draws itself is skipped without marking the walk as cut short. The flag above
    // therefore comes from the depth limit and not from the loop.
    Opened looping(page_pdf("/Fm6 Do", {"/Fm6 Do"}));
    QVERIFY(!content::walk_page(looping.page.get(), [](const content::Step&) {}).cut_short);

    // A stream larger than the operator limit is read up to it.
    QByteArray many;
    many.reserve(content::MAX_OPERATORS * 2 + 16);
    // The inclusive bound writes one operator more than the limit, the smallest stream that has to
    // be cut short.
    for (qsizetype i = 0; i <= content::MAX_OPERATORS; ++i)
        many += "n\n";
    Opened big(page_pdf(many));
    qsizetype count = 0;
    const content::Walk walk = content::walk_page(big.page.get(), [&](const content::Step&) { ++count; });
    QVERIFY(walk.cut_short);
    QCOMPARE(count, content::MAX_OPERATORS);
}

void TestContentWalker::glyphs_sit_where_mupdf_draws_them_data()
{
    QTest::addColumn<QByteArray>("stream");
    // Spacing is added before the horizontal scale applies: a space advances by (its width × 20 +
    // 3 + 10) × 0.8, the other glyphs without the 10. The rise lifts the origins by 4.
    QTest::newRow("Tj with spacing, scale and rise")
        << QByteArray("BT /F1 20 Tf 3 Tc 10 Tw 80 Tz 4 Ts 72 700 Td (Ab cd) Tj ET");
    // TJ numbers are thousandths of the font size and are subtracted: 120 pulls A back by 1.68,
    // and -300 pushes V on by 4.2.
    QTest::newRow("TJ with kerning") << QByteArray("BT /F1 14 Tf 100 500 Td [(W) 120 (A) -300 (V)] TJ ET");
    // Both quote operators first go down one line of 16, so the baselines are 400, 384 and 368.
    // The double quote also sets word spacing 5 and character spacing 2 before it shows its text.
    QTest::newRow("quote and double quote") << QByteArray("BT /F1 12 Tf 16 TL 50 400 Td (one) Tj (two) ' 5 2 (t w) \" ET");
    // The form's text starts at (5, 5), which its /Matrix takes to (15, 25). The quarter turn then
    // gives (300 − 25, 300 + 15) = (275, 315), in PDF coordinates.
    QTest::newRow("turned, inside a form")
        << QByteArray("q 0 1 -1 0 300 300 cm /Fm6 Do Q BT /F1 10 Tf 1 0 0 1 20 20 Tm (xy) Tj ET");
}

void TestContentWalker::glyphs_sit_where_mupdf_draws_them()
{
    QFETCH(QByteArray, stream);
    Opened o(page_pdf(stream, {"BT /F1 11 Tf 5 5 Td (Form) Tj ET"}));
    std::vector<content::Glyph> glyphs;
    // The last argument, true, asks the walk for glyphs. Each walk here that reads s.glyphs passes
    // it.
    content::walk_page(
        o.page.get(), [&](const content::Step& s) { glyphs.insert(glyphs.end(), s.glyphs.begin(), s.glyphs.end()); },
        true);
    std::vector<mupdf::TextChar> chars;
    for (const mupdf::Block& b : mupdf::extract_text(o.page.get()))
        for (const mupdf::Line& l : b.lines)
            for (const mupdf::Span& sp : l.spans)
                chars.insert(chars.end(), sp.chars.begin(), sp.chars.end());
    // Without this check an empty walk would pass, as the loop below would have nothing to
    // compare.
    QVERIFY(!glyphs.empty());
    for (const content::Glyph& g : glyphs) {
        if (g.unicode == ' ')
            continue; // MuPDF adds and drops spaces by its own judgement
        // Glyphs are paired by character and place, not by order, so the extraction may group its
        // lines as it likes.
        const auto match = std::find_if(chars.begin(), chars.end(), [&](const mupdf::TextChar& c) {
            return int(c.c) == g.unicode && near(c.origin.x(), g.origin.x, 0.05) && near(c.origin.y(), g.origin.y, 0.05);
        });
        QVERIFY2(match != chars.end(), qPrintable(QStringLiteral("%1 at %2, %3").arg(QChar(g.unicode)).arg(g.origin.x).arg(g.origin.y)));
        // The box is the advance by ascent and descent: it holds the origin's x and spans the
        // baseline, and is no wider than the glyph's advance.
        const fz_rect& r = g.box;
        QVERIFY(r.x0 <= g.origin.x + 0.01 && r.y0 < r.y1);
        // The centre of MuPDF's own box must fall within the walker's box, which catches a wrong
        // width even where the origin is right.
        QVERIFY2(r.x0 - 0.01 <= match->box.center().x() && match->box.center().x() <= r.x1 + 0.01,
                 qPrintable(QString(QChar(g.unicode))));
    }
}

void TestContentWalker::glyphs_of_real_files_match_mupdf()
{
    // The sample file is optional: an empty path skips the test instead of failing it.
    const QString path = fixtures::corpus(QStringLiteral("pdflatex-4-pages.pdf"));
    if (path.isEmpty())
        QSKIP("corpus not present");
    const mupdf::Document doc = mupdf::open_pdf(fixtures::read_file(path));
    const mupdf::Page page = mupdf::load_page(doc.get(), 0);
    QString walked;
    content::walk_page(
        page.get(),
        [&](const content::Step& s) {
            for (const content::Glyph& g : s.glyphs)
                if (g.unicode > ' ')
                    walked += g.text;
        },
        true);
    QString extracted;
    for (const mupdf::Block& b : mupdf::extract_text(page.get()))
        for (const mupdf::Line& l : b.lines)
            for (const mupdf::Span& sp : l.spans)
                for (const mupdf::TextChar& c : sp.chars)
                    if (c.c > ' ')
                        extracted += QChar(char16_t(c.c));
    // Guards against two nearly empty texts comparing as equal.
    QVERIFY(walked.size() > 100);
    // Extraction may order text differently from the drawing order. Sorting both sides compares
    // which characters occur and how often, not their sequence.
    std::sort(walked.begin(), walked.end());
    std::sort(extracted.begin(), extracted.end());
    QCOMPARE(walked, extracted);
}

void TestContentWalker::editor_touches_only_what_it_is_told()
{
    // The doubled blanks, the comment, the tab and the CRLF are there on purpose: an editor that
    // wrote the stream anew from its operators would lose them.
    const QByteArray s = "q  % keep me\n1 0 0 1 5 5 cm\t/Im1   Do\r\nQ (x) Tj\n0 0 m";
    content::ContentEditor editor(s);
    QCOMPARE(editor.result(), s);
    QVERIFY(!editor.changed());
    // Finds the first operator of that name, or -1. The indices are those of the original stream
    // and stay valid after edits, which is why lookups can be mixed with edits below.
    const auto at = [&](const char* name) {
        for (size_t i = 0; i < editor.operators().size(); ++i)
            if (editor.operators()[i].name == name)
                return int(i);
        return -1;
    };
    editor.drop(at("Tj"));
    // A shift wraps the operator in its own q, cm and Q, so the matrix reaches nothing after it.
    editor.shift(at("Do"), {2, 0, 0, 2, 0, 0});
    editor.replace(at("m"), "1 1 m 2 2 l");
    editor.replace(at("m"), "3 3 m"); // the last edit wins
    QVERIFY(editor.changed());
    QCOMPARE(editor.result(), QByteArray("q  % keep me\n1 0 0 1 5 5 cm\tq 2.00000000 0.00000000 0.00000000 2.00000000 "
                                         "0.00000000 0.00000000 cm /Im1   Do Q\r\nQ \n3 3 m"));
    // The range includes both ends, so cm, Do and Q give way to a single n. That also discards the
    // earlier shift of Do, while the edits to Tj and m outside the range remain.
    editor.replace(at("cm"), at("Q"), "n");
    QCOMPARE(editor.result(), QByteArray("q  % keep me\nn \n3 3 m"));
}

void TestContentWalker::dropped_glyphs_leave_the_rest_in_place_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("dropped");
    QTest::addColumn<QString>("kept");
    // Two neighbouring glyphs go, one of them the space that carries the word spacing of 6. The
    // gap has to cover both advances, or c, d and the second Tj would slide left.
    QTest::newRow("Tj") << QByteArray("BT /F1 20 Tf 2 Tc 6 Tw 90 Tz 72 700 Td (Ab cd) Tj (ef) Tj ET") << QByteArray("b ")
                        << QStringLiteral("Acdef");
    QTest::newRow("TJ") << QByteArray("BT /F1 14 Tf 100 500 Td [(WA) 120 (V) -300 (xy)] TJ (z) Tj ET") << QByteArray("Vx")
                        << QStringLiteral("WAyz");
    // The first two glyphs of the new line go, but the step down to it must survive the edit: o
    // stays on baseline 384.
    QTest::newRow("quote") << QByteArray("BT /F1 12 Tf 16 TL 50 400 Td (one) Tj (two) ' (x) Tj ET") << QByteArray("tw")
                           << QStringLiteral("oneox");
    // The double quote leaves its spacings set for later text, so the final Tj shows whether they
    // outlive the edit.
    QTest::newRow("double quote") << QByteArray("BT /F1 12 Tf 16 TL 50 400 Td (a) Tj 5 2 (b c d) \" (x) Tj ET")
                                  << QByteArray("c") << QStringLiteral("abdx");
}

void TestContentWalker::dropped_glyphs_leave_the_rest_in_place()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, dropped);
    QFETCH(QString, kept);
    Opened o(page_pdf(stream));
    // The editor is built on the page's own stream, so a step's index there is also the editor's
    // index. The rows draw no forms, whose steps would count in another stream.
    content::ContentEditor editor(content::page_stream(o.page.get()));
    QList<QPair<int, QPointF>> before; // glyph, origin of those to keep
    content::walk_page(
        o.page.get(),
        [&](const content::Step& s) {
            // Holds one flag for each glyph of the step, in the same order, as drop_glyphs
            // receives the two lists side by side.
            std::vector<bool> drop;
            for (const content::Glyph& g : s.glyphs) {
                drop.push_back(dropped.contains(char(g.unicode)));
                if (!drop.back())
                    before << qMakePair(g.unicode, QPointF(g.origin.x, g.origin.y));
            }
            // Operators that lose nothing are not handed to the editor, so their bytes stay as
            // they were.
            if (std::find(drop.begin(), drop.end(), true) != drop.end())
                editor.drop_glyphs(s.index, s.glyphs, drop, s.state.text);
        },
        true);
    // The new stream is set only after the walk has ended, so the bytes being walked do not change
    // midway. The page is then loaded again to read the result.
    mupdf::content::set_page_stream(o.page.get(), editor.result());
    const mupdf::Page again = mupdf::load_page(o.doc.get(), 0);
    QList<QPair<int, QPointF>> after;
    QString text;
    content::walk_page(
        again.get(),
        [&](const content::Step& s) {
            for (const content::Glyph& g : s.glyphs) {
                after << qMakePair(g.unicode, QPointF(g.origin.x, g.origin.y));
                if (g.unicode != ' ')
                    text += QChar(g.unicode);
            }
        },
        true);
    QCOMPARE(text, kept);
    QCOMPARE(after.size(), before.size());
    // Here order counts as well: each kept glyph must come back in the same sequence and within
    // 0.01 of its old origin.
    for (int i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].first, before[i].first);
        QVERIFY2(near(after[i].second.x(), before[i].second.x()) && near(after[i].second.y(), before[i].second.y()),
                 qPrintable(QString(QChar(after[i].first))));
    }
    QVERIFY(fixtures::qpdf_check(mupdf::write_pdf(o.doc.get(), mupdf::WriteOptions{})));
}

void TestContentWalker::forms_are_written_back()
{
    Opened o(page_pdf("/Fm6 Do", {"q 10 0 0 10 0 0 cm /Im1 Do Q 0 0 m"}));
    QByteArray form_bytes;
    content::walk_page(o.page.get(), [&](const content::Step& s) {
        // Takes a copy of the form's bytes at its first step; the later steps of the same form
        // find it filled.
        if (s.stream.form == 6 && form_bytes.isEmpty())
            form_bytes = *s.stream.bytes;
    });
    content::ContentEditor editor(form_bytes);
    // Operators 0 to 3 are q, cm, Do and Q. The blank after Q belongs to none of them, hence the
    // leading blank in the expected " 0 0 m".
    editor.replace(0, 3, "");
    // The form is addressed by its object number in the document, not through the page that draws
    // it.
    content::set_form_stream(o.doc.get(), 6, editor.result());
    int images = 0;
    QByteArray written;
    const mupdf::Page again = mupdf::load_page(o.doc.get(), 0);
    content::walk_page(again.get(), [&](const content::Step& s) {
        images += s.target == content::Step::Image;
        if (s.stream.form == 6)
            written = *s.stream.bytes;
    });
    QCOMPARE(images, 0);
    QCOMPARE(written, QByteArray(" 0 0 m"));
    QVERIFY(fixtures::qpdf_check(mupdf::write_pdf(o.doc.get(), mupdf::WriteOptions{})));
}

void TestContentWalker::erasing_text_keeps_the_rest_of_the_page()
{
    const QByteArray head = "% made by hand\nq 0.5 g 10   10 100 100 re f Q\nBT /F1 12 Tf 72 700 Td ";
    const QByteArray tail = " ET\n/Im1    Do";
    Opened o(page_pdf(head + "(keep SECRET keep) Tj" + tail));
    QRectF secret;
    // Only SECRET is in capitals, so the union of the capitals' boxes is exactly the area to
    // erase. The same trick picks out MOVE in the next test.
    each_char(o.page.get(), [&](const mupdf::Span&, const mupdf::TextChar& c) {
        if (QChar(c.c).isUpper())
            secret = secret.united(c.box);
    });
    // The return value is the number of glyphs removed, the six letters of SECRET.
    QCOMPARE(mupdf::erase_glyphs(o.page.get(), {secret}), 6);
    const QByteArray now = content::page_stream(o.page.get());
    // Everything up to the Td and from the ET on must match byte for byte. Only the show operator
    // between them may change.
    QVERIFY2(now.startsWith(head) && now.endsWith(tail), now.constData());
    QString text;
    for (const mupdf::Block& b : mupdf::extract_text(o.page.get()))
        for (const mupdf::Line& l : b.lines)
            for (const mupdf::Span& sp : l.spans)
                text += sp.text;
    // The erased word leaves a gap that extraction may report as several blanks; simplified()
    // folds them into one.
    QCOMPARE(text.simplified(), QStringLiteral("keep keep"));
    QVERIFY(fixtures::qpdf_check(mupdf::write_pdf(o.doc.get(), mupdf::WriteOptions{})));
}

void TestContentWalker::moving_text_keeps_the_rest_of_the_page()
{
    // a Q without its q comes first: it must not undo the move
    const QByteArray head = "Q % made by hand\nq 0.5 g 10   10 100 100 re f Q\nBT 1 0 0 rg /F1 12 Tf 72 700 Td ";
    const QByteArray tail = " ET\n/Im1    Do";
    Opened o(page_pdf(head + "(keep MOVE keep) Tj" + tail));
    struct Seen {
        QString text;
        QPointF origin;
        int color;
    };
    // Extracts the text anew on each call, so the same lambda serves before and after the move.
    // Blanks are left out, since extraction may add or drop them.
    const auto glyphs = [&] {
        std::vector<Seen> seen;
        each_char(o.page.get(), [&](const mupdf::Span& sp, const mupdf::TextChar& c) {
            if (!QChar(c.c).isSpace())
                seen.push_back({QString::fromUcs4(&c.c, 1), c.origin, sp.color});
        });
        return seen;
    };
    const std::vector<Seen> before = glyphs();
    QRectF upper;
    each_char(o.page.get(), [&](const mupdf::Span&, const mupdf::TextChar& c) {
        if (QChar(c.c).isUpper())
            upper = upper.united(c.box);
    });
    // The offset is in extraction coordinates, where y points down: -30 moves the word up the
    // page.
    QVERIFY(mupdf::move_glyphs(o.page.get(), {upper}, QPointF(5, -30)));
    const QByteArray now = content::page_stream(o.page.get());
    // The q put in front gives the stray Q something to close. The tail need only be contained,
    // not come last, so content may follow it.
    QVERIFY2(now.startsWith("q\n\n" + head) && now.contains(tail), now.constData());
    const std::vector<Seen> after = glyphs();
    QCOMPARE(after.size(), before.size());
    // The counts already agree, so each old glyph needs a partner: capitals at the shifted place,
    // the others where they were. The colour must still be the red of "1 0 0 rg", for moved
    // letters too.
    for (const Seen& b : before) {
        const bool upper_case = b.text.at(0).isUpper();
        const QPointF want = b.origin + (upper_case ? QPointF(5, -30) : QPointF());
        const bool found = std::any_of(after.begin(), after.end(), [&](const Seen& a) {
            return a.text == b.text && a.color == 0xff0000 && std::abs(a.origin.x() - want.x()) < 0.01
                && std::abs(a.origin.y() - want.y()) < 0.01;
        });
        QVERIFY2(found, qPrintable(b.text));
    }
    QVERIFY(fixtures::qpdf_check(mupdf::write_pdf(o.doc.get(), mupdf::WriteOptions{})));
}

// The Q_OBJECT class is defined in this source file, so the generated moc code has to be included
// after it.
KORVANA_TEST_MAIN(TestContentWalker)
#include "test_content_walker.moc"
