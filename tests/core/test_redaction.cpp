// Applying redaction marks: what is under a mark goes (text, image pixels, line art inside it),
// what is beside it stays, the result is checked before it counts, and a page whose content the
// redaction cannot reach is refused as a whole. Also clearing a document of its annotations.

#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/content_walker.h"
#include "mupdf/document_io.h"
#include "mupdf/geometry.h"
#include "mupdf/links.h"
#include "mupdf/objects.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "mupdf/stext.h"
#include "operations/redaction.h"
#include "operations/search.h"
#include "operations/spans.h"
#include "operations/words.h"
#include "test_main.h"

#include <QTemporaryDir>

namespace {

// Wraps content as a PDF stream object. /Length is counted from the bytes, so binary data with
// zeros in it is fine, and the line break before endstream is not part of the count.
QByteArray stream(const QByteArray& dict, const QByteArray& content)
{
    return "<< " + dict + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// A 16 × 16 checkerboard of red and blue pixels: detail everywhere, so a painted-out part shows.
QByteArray checker_pixels()
{
    // The pixel literals need their explicit length of 3: they contain zero bytes, at which a
    // plain C string would end. Pixel (0, 0) is blue, (1, 0) red, and the whole is 16 × 16 × 3 =
    // 768 bytes.
    QByteArray data;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            data += (x + y) % 2 ? QByteArray("\xff\x00\x00", 3) : QByteArray("\x00\x00\xff", 3);
    return data;
}

// One 400 × 400 page, turned by `rotate`. In PDF coordinates (y down): "SECRET" at y 45–65,
// "PUBLIC" at y 85–105; the checkerboard at (200, 100)–(300, 200); blue lines at y 150
// (x 45–90), y 140 (x 100–180) and y 200 (x 60–150), and a short one at y 155 (x 40–44) made
// 30 points thick by a graphics state. The page has a thumbnail and /PieceInfo.
QByteArray sample_content()
{
    // The operators count y upwards from the bottom of the 400-point page, while the marks count
    // it downwards: the baseline at 340 lies at 400 − 340 = 60, and the line at 250 lies at 150.
    // The first " ET" ends the SECRET line, which redacting_text_keeps_the_rest_of_the_page relies
    // on to split the content.
    return "BT /F1 20 Tf 40 340 Td (SECRET) Tj ET\n"
           "BT /F1 20 Tf 40 300 Td (PUBLIC) Tj ET\n"
           "q 100 0 0 100 200 200 cm /Im1 Do Q\n"
           "q 0 0 1 RG 2 w 45 250 m 90 250 l S Q\n"
           "q 0 0 1 RG 2 w 100 260 m 180 260 l S Q\n"
           "q 0 0 1 RG 2 w 60 200 m 150 200 l S Q\n"
           "q 0 0 1 RG /Thick gs 40 245 m 44 245 l S Q\n";
}

// The references go by place in the list: 4 is the content, 5 the font, 6 the image and 7 the
// thumbnail. `annots` is put into the /Annots array as it stands. Both the thumbnail and
// /PieceInfo repeat what the marks are meant to remove, so a redaction of the content alone would
// leave copies behind.
QByteArray sample_pdf(int rotate = 0, const QByteArray& annots = {})
{
    const QByteArray content = sample_content();
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Rotate " + QByteArray::number(rotate)
            + " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >>"
              " /ExtGState << /Thick << /LW 30 >> >> >>"
              " /Thumb 7 0 R /PieceInfo << /Korvana << /LastModified (D:20200101) /Private (SECRET) >> >>"
            + (annots.isEmpty() ? QByteArray() : " /Annots [" + annots + "]") + " >>",
        stream("", content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8",
               checker_pixels()),
        stream("/Width 16 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8", checker_pixels()),
    });
}

// Rectangles are x, y, width and height. This one ends at y 70, well short of "PUBLIC" at 85.
const QRectF TEXT_MARK(35, 40, 90, 30);   // over "SECRET"
// 50 points are 8 of the image's pixels, each 100 / 16 = 6.25 points wide, so the edges fall
// exactly between pixels.
const QRectF IMAGE_MARK(200, 100, 50, 50); // the image's top-left quarter
// It covers x 30–120 and y 130–160. The line at y 150 (x 45–90) lies wholly inside, the one at y
// 140 (x 100–180) only up to x 120, and the thick one spans y 140–170 and so sticks out below by
// 10 points.
const QRectF LINE_MARK(30, 130, 90, 30);   // over the line at y 150, part of the one at y 140

// A space is put after each span, so words from neighbouring spans don't run together. By default
// the text of annotations is left out; tests that must be sure nothing shows at all pass
// WithAnnotations.
QString mupdf_text(fz_page* page, mupdf::TextLayer layer = mupdf::TextLayer::PageContent)
{
    QString text;
    for (const mupdf::Block& b : mupdf::extract_text(page, layer))
        for (const mupdf::Line& l : b.lines)
            for (const mupdf::Span& s : l.spans)
                text += s.text + ' ';
    return text;
}

// Reads the text with pdftotext, a second reader that shares no code with MuPDF, so text that
// MuPDF merely overlooks is still noticed.
QString poppler_text(const QByteArray& pdf)
{
    QTemporaryDir dir;
    const QString in = fixtures::write_file(dir.filePath(QStringLiteral("in.pdf")), pdf);
    return QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {"-enc", "UTF-8", in, "-"}));
}

// The colour poppler draws at a point given in PDF coordinates.
QColor poppler_colour(const QImage& image, int rotate, QPointF pdf_point)
{
    // Marks and expectations are written for the upright page, and the drawn image is turned. The
    // point is turned the same way before the pixel is read. This takes one pixel per point and a
    // 400 × 400 page.
    const fz_point v = mupdf::transform(mupdf::make_point(float(pdf_point.x()), float(pdf_point.y())),
                                          mupdf::rotation_matrix(rotate, 400, 400));
    return image.pixelColor(int(v.x), int(v.y));
}

// Whether the pixels of a rectangle (PDF coordinates) are all of one colour.
bool flat(const QImage& image, int rotate, const QRectF& r)
{
    // Samples once per point and compares with the top-left corner, exactly and without tolerance.
    // Callers therefore shrink the rectangle by a point or two to keep off the blended pixels at
    // its edges. An empty rectangle counts as flat.
    const QColor first = poppler_colour(image, rotate, r.topLeft());
    for (double y = r.top(); y < r.bottom(); y += 1)
        for (double x = r.left(); x < r.right(); x += 1)
            if (poppler_colour(image, rotate, QPointF(x, y)) != first)
                return false;
    return true;
}

// The bounds are loose because antialiasing mixes the line's colour with the white around it.
bool is_blue(const QColor& c) { return c.blue() > 200 && c.red() < 80 && c.green() < 80; }

// Opens the PDF and puts the marks on its first page without applying them. The page handle is
// released on return, so callers load the page themselves when they need it.
mupdf::Document with_marks(const QByteArray& pdf, const QList<QPair<QRectF, Color>>& marks)
{
    mupdf::Document doc = mupdf::open_pdf(pdf);
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    for (const auto& [rect, fill] : marks)
        mupdf::add_redaction_mark(page.get(), rect, fill, QString());
    return doc;
}

// One set of write options for all tests, which lets no_marks_changes_nothing compare two writes
// byte for byte.
QByteArray bytes_of(pdf_document* doc) { return mupdf::write_pdf(doc, mupdf::compacting()); }

// Three lines of 10-point text 10.5 points apart in an unembedded font given by `font` (and
// `descriptor`, object 6, when the font refers to one): the font's bounding box is taller than
// the line pitch, as in many office documents.
const QStringList TIGHT_LINES{QStringLiteral("Nulla facilisi massa, non ornare urna"),
                              QStringLiteral("Donec SECRET tempor vel Radio augue"),
                              QStringLiteral("AcroForm Sample felis quis mauris")};

const QByteArray HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// TL sets the line pitch to 10.5 points, and T* moves down by it after each line. The lines go
// into PDF string literals unescaped, so they must not contain backslashes or unbalanced
// parentheses. A descriptor, when given, becomes object 6.
QByteArray tight_pdf(const QByteArray& font, const QByteArray& descriptor = {}, const QStringList& lines = TIGHT_LINES)
{
    QByteArray content = "BT /F1 10 Tf 10.5 TL 72 700 Td";
    for (const QString& line : lines)
        content += " (" + line.toLatin1() + ") Tj T*";
    content += " ET";
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        stream("", content),
        font,
    };
    if (!descriptor.isEmpty())
        objects << descriptor;
    return fixtures::make_raw_pdf(objects);
}

// The page's words (MuPDF's structured text) in order, joined by spaces.
QString page_word_list(fz_page* page)
{
    // The words come in the order of extraction, so comparing the joined list catches lost, split
    // and reordered words alike.
    QStringList words;
    for (const operations::Word& w : operations::page_words(mupdf::extract_text(page)))
        words << w.text;
    return words.join(QLatin1Char(' '));
}

// The box search would mark for `word` on the page.
QRectF word_box(fz_page* page, const QString& word)
{
    // Takes the first word that matches exactly, punctuation included: "massa," would not be found
    // as "massa". Gives an empty rectangle when there is none.
    for (const operations::Word& w : operations::page_words(mupdf::extract_text(page)))
        if (w.text == word)
            return w.rect;
    return QRectF();
}

} // namespace

// Most tests take the same path: build a small PDF, put marks on it, let the page go, apply all
// redactions to the document, then write it out. The result is checked with qpdf for its structure
// and read back with both MuPDF and Poppler, for text and for pixels. Slots ending in _data supply
// the rows of the slot they are named after.
class TestRedaction : public QObject {
    Q_OBJECT
private slots:
    void neighbouring_lines_keep_their_words_data();
    void neighbouring_lines_keep_their_words();
    void lost_neighbours_are_refused();
    void hyphenated_hit_is_one_mark_over_both_parts();
    void mark_with_quad_points_takes_only_its_quads_data();
    void mark_with_quad_points_takes_only_its_quads();
    void moved_mark_takes_its_quads_along();
    void removes_what_is_under_the_marks_only_data();
    void removes_what_is_under_the_marks_only();
    void masked_images_lose_their_detail_data();
    void masked_images_lose_their_detail();
    void inline_images_under_a_mark_or_beside_it_data();
    void inline_images_under_a_mark_or_beside_it();
    void links_and_text_boxes_touching_a_mark_go();
    void no_marks_changes_nothing();
    void redacting_text_keeps_the_rest_of_the_page();
    void text_inside_a_form_xobject();
    void leftover_text_under_a_mark_is_refused_and_rolled_back();
    void verifier_catches_what_was_not_removed();
    void corpus_word_is_removed();
    void remove_all_annotations_keeps_links_and_fields();
    void flatten_draws_appearances_into_the_page();
};

// Each row marks a word from the middle line of tight_pdf, in fonts whose height comes from
// different places: built-in metrics for the standard ones, a descriptor for Arial.
void TestRedaction::neighbouring_lines_keep_their_words_data()
{
    QTest::addColumn<QByteArray>("font");
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QString>("word");
    const QByteArray helvetica = HELVETICA;
    const QByteArray times = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";
    const QByteArray arial = "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT /Encoding /WinAnsiEncoding"
                             " /FontDescriptor 6 0 R >>";
    // The bounding box runs from −325 to 1040, so at 10 points it is (1040 + 325) / 1000 × 10 =
    // 13.65 points tall, against a line pitch of 10.5.
    const QByteArray arial_descriptor = "<< /Type /FontDescriptor /FontName /ArialMT /Flags 32"
                                        " /FontBBox [-665 -325 2000 1040] /ItalicAngle 0 /Ascent 905 /Descent -212"
                                        " /CapHeight 716 /StemV 80 >>";
    QTest::newRow("Helvetica") << helvetica << QByteArray() << QStringLiteral("SECRET");
    QTest::newRow("Helvetica, word beside a capital") << helvetica << QByteArray() << QStringLiteral("Radio");
    QTest::newRow("Times-Roman") << times << QByteArray() << QStringLiteral("SECRET");
    QTest::newRow("ArialMT substituted") << arial << arial_descriptor << QStringLiteral("Radio");
}

void TestRedaction::neighbouring_lines_keep_their_words()
{
    QFETCH(QByteArray, font);
    QFETCH(QByteArray, descriptor);
    QFETCH(QString, word);
    mupdf::Document doc = mupdf::open_pdf(tight_pdf(font, descriptor));
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    // Checks the extraction before anything is marked. Otherwise a word lost here could be taken
    // for one the redaction removed.
    QCOMPARE(page_word_list(page.get()), TIGHT_LINES.join(QLatin1Char(' ')));
    const QRectF box = word_box(page.get(), word);
    QVERIFY(!box.isEmpty());
    // The line pitch is smaller than the box search gives a word: marks reach into the lines
    // above and below.
    QVERIFY2(box.height() > 10.5, qPrintable(QString::number(box.height())));
    mupdf::add_redaction_mark(page.get(), box, Rgb{0, 0, 0}, QString());
    // The handle is let go before the document is changed, and the page is loaded anew below, so
    // the words read there come from the new content.
    page.reset();
    QCOMPARE(operations::apply_all_redactions(doc.get()).marks, 1);

    QStringList expected = TIGHT_LINES;
    // The word goes with the space after it: "Donec SECRET tempor" becomes "Donec tempor". This
    // works for words that are not the last in the line.
    expected[1].replace(word + QLatin1Char(' '), QString());
    page = mupdf::load_page(doc.get(), 0);
    QCOMPARE(page_word_list(page.get()), expected.join(QLatin1Char(' ')));
    page.reset();
    const QByteArray pdf = bytes_of(doc.get());
    QVERIFY(fixtures::qpdf_check(pdf));
    // simplified() turns line breaks and runs of spaces into single spaces, so the gap left by the
    // word doesn't matter, only the words and their order.
    const QString poppler = poppler_text(pdf).simplified();
    QCOMPARE(poppler, expected.join(QLatin1Char(' ')));
}

void TestRedaction::lost_neighbours_are_refused()
{
    // What touching a mark at all would remove: the word and the glyphs of the line above whose
    // boxes reach into it. The check sees the loss, where a check of the text not touching the
    // marks could not.
    mupdf::Document doc = mupdf::open_pdf(tight_pdf(HELVETICA));
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    const QRectF box = word_box(page.get(), QStringLiteral("SECRET"));
    const operations::OutsideText before = operations::outside_text(page.get(), {box});
    // The three lines have 6 + 6 + 5 = 17 words, and the marked one is not counted as outside.
    QCOMPARE(int(before.words.size()), 16);
    // Raising the top edge by 6 points reaches into the line above. SECRET has 6 letters, so more
    // than 6 erased glyphs means that neighbours went too.
    QVERIFY(mupdf::erase_glyphs(page.get(), {box.adjusted(0, -6, 0, 0)}) > 6);
    QString told;
    try {
        // The check is given the word's own box, not the enlarged one, so the glyphs erased above
        // it count as text lost outside the mark. If nothing is thrown, `told` stays empty and the
        // comparisons below fail.
        operations::verify_redacted_page(page.get(), 0, {box}, before, true);
    } catch (const UserError& e) {
        told = e.message();
    }
    // The page index 0 passed to the check appears as page 1 in the message.
    QVERIFY2(told.startsWith(QStringLiteral("1. sayfada işaretlerin dışındaki metin de silinecekti (\"")), qPrintable(told));
    QVERIFY2(told.endsWith(QStringLiteral("karartmalar uygulanmadı, belge değişmedi.")), qPrintable(told));
}

namespace {

// Looser than is_blue, since a thin outline is mostly blended with the paper around it.
bool is_red(const QColor& c) { return c.red() > 180 && c.green() < 100 && c.blue() < 100; }

// Whether a pixel of `image` (at 72 dpi, no rotation) along the rectangle's edges is red.
bool red_outline(const QImage& image, const QRectF& r)
{
    // Follows the top edge, leaving out 2 points at each end. Two pixel rows are looked at because
    // the outline may fall on either side of a fraction. More than half of the samples must be
    // red, so a few stray red pixels don't pass for an outline.
    int red = 0;
    for (double x = r.left() + 2; x < r.right() - 2; x += 1)
        red += is_red(image.pixelColor(int(x), int(r.top()))) || is_red(image.pixelColor(int(x), int(r.top()) + 1));
    return red > (r.width() - 4) / 2;
}

// The middle third of a word's box in height: the boxes are taller than the line pitch.
QRectF middle(const QRectF& r) { return r.adjusted(0, r.height() / 3, 0, -r.height() / 3); }

// One sample per point, on an image drawn at one pixel per point without rotation. A single red
// pixel is enough.
bool any_red(const QImage& image, const QRectF& r)
{
    for (double y = r.top(); y < r.bottom(); y += 1)
        for (double x = r.left(); x < r.right(); x += 1)
            if (is_red(image.pixelColor(int(x), int(y))))
                return true;
    return false;
}

} // namespace

void TestRedaction::hyphenated_hit_is_one_mark_over_both_parts()
{
    // The hit's two pieces lie at the end of line 1 and the start of line 2: the rectangle
    // spanning both covers the rest of both lines as well, and they must stay.
    const QStringList lines{QStringLiteral("Nulla facilisi massa, non ornare mal-"),
                            QStringLiteral("esuada tempor vel Radio augue"), QStringLiteral("AcroForm Sample felis")};
    mupdf::Document doc = mupdf::open_pdf(tight_pdf(HELVETICA, {}, lines));
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    // The page has "mal-" and "esuada" on separate lines. Search must join them without the hyphen
    // and report one hit, not two.
    const std::vector<operations::PageHit> hits = operations::search_page(page.get(), QStringLiteral("malesuada"), {});
    QCOMPARE(int(hits.size()), 1);
    const std::vector<QRectF> pieces = operations::quad_rects(hits[0].quads);
    QCOMPARE(int(pieces.size()), 2);
    // Given a list of rectangles, the call makes a single mark with one quadrilateral for each,
    // which the checks below confirm.
    mupdf::add_redaction_mark(page.get(), pieces, Rgb{0, 0, 0}, QString());

    const std::vector<mupdf::RedactionMark> marks = mupdf::redaction_marks(page.get());
    QCOMPARE(int(marks.size()), 1);
    QCOMPARE(int(marks[0].quads.size()), 2);
    const QRectF nulla = word_box(page.get(), QStringLiteral("Nulla"));
    const QRectF radio = word_box(page.get(), QStringLiteral("Radio"));
    // "Nulla" opens the first line and "Radio" stands near the end of the second. Both lie inside
    // the mark's rectangle though neither is part of the hit, so they show whether the rectangle
    // or the quadrilaterals decide what goes.
    QVERIFY(marks[0].rect.contains(nulla) && marks[0].rect.contains(radio));
    // Half a point of tolerance, as the coordinates are written to the PDF and read back as
    // floats.
    for (size_t i = 0; i < 2; ++i)
        QVERIFY(marks[0].quads[i].adjusted(-0.5, -0.5, 0.5, 0.5).contains(pieces[i]));
    QCOMPARE(int(mupdf::page_annots(page.get()).size()), 1);
    QCOMPARE(operations::count_redactions(doc.get()), 1);

    // Marked, not yet applied: other readers take the mark and draw it as MuPDF does, an
    // outline round each piece and nothing over the words between them.
    const QByteArray marked = bytes_of(doc.get());
    QVERIFY(fixtures::qpdf_check(marked));
    const QImage shown = mupdf::render_page(page.get(), 1);
    const QImage poppler_shown = fixtures::poppler_render(marked);
    for (const QImage& image : {shown, poppler_shown}) {
        // The outline is looked for a point outside the piece.
        QVERIFY(red_outline(image, pieces[0].adjusted(-1, -1, 1, 1)));
        QVERIFY(red_outline(image, pieces[1].adjusted(-1, -1, 1, 1)));
        // Only the middle third of each word's height is looked at. The boxes are taller than the
        // line pitch, so near its top or bottom a word's box can contain the outline of a piece on
        // the other line.
        QVERIFY(!any_red(image, middle(nulla)) && !any_red(image, middle(radio)));
    }
    page.reset();

    QCOMPARE(operations::apply_all_redactions(doc.get()).marks, 1);
    const QByteArray pdf = bytes_of(doc.get());
    QVERIFY(fixtures::qpdf_check(pdf));
    // Both halves of the word are gone, hyphen included, so "ornare" is now followed by "tempor".
    QCOMPARE(poppler_text(pdf).simplified(),
             QStringLiteral("Nulla facilisi massa, non ornare tempor vel Radio augue AcroForm Sample felis"));
    // Each piece is painted, the words between them are not.
    const QImage applied = fixtures::poppler_render(pdf);
    for (const QRectF& piece : pieces)
        QVERIFY(flat(applied, 0, piece.adjusted(1, 1, -1, -1)));
    // The boxes still show black letters on white, so they are neither painted over nor emptied.
    QVERIFY(!flat(applied, 0, nulla) && !flat(applied, 0, radio));
}

void TestRedaction::mark_with_quad_points_takes_only_its_quads_data()
{
    QTest::addColumn<int>("rotate");
    QTest::newRow("upright") << 0;
    QTest::newRow("turned 90") << 90;
}

void TestRedaction::mark_with_quad_points_takes_only_its_quads()
{
    // Another program's mark over "CRET" of SECRET and "PUB" of PUBLIC, the line below: its
    // rectangle spans both words whole. Quadrilaterals are in user space, whatever the rotation.
    QFETCH(int, rotate);
    // Each quadrilateral lists its upper-left, upper-right, lower-left and lower-right corner. The
    // first spans x 66–125 and y 335–360 counted from the bottom, which is 40–65 from the top: the
    // rectangle `cret` below. The second becomes `pub` the same way, at y 80–105.
    const QByteArray mark = "<< /Type /Annot /Subtype /Redact /Rect [35 295 125 360] /IC [0 0 0]"
                            " /QuadPoints [66 360 125 360 66 335 125 335  35 320 80 320 35 295 80 295] >>";
    mupdf::Document doc = mupdf::open_pdf(sample_pdf(rotate, mark));
    QCOMPARE(operations::count_redactions(doc.get()), 1);
    const QRectF cret(66, 40, 59, 25); // PDF coordinates
    const QRectF pub(35, 80, 45, 25);
    {
        // The page lives in its own block so that it is released before the redactions are
        // applied.
        mupdf::Page page = mupdf::load_page(doc.get(), 0);
        const std::vector<mupdf::RedactionMark> marks = mupdf::redaction_marks(page.get());
        QCOMPARE(int(marks.size()), 1);
        QCOMPARE(int(marks[0].quads.size()), 2);
        QVERIFY(marks[0].quads[0].adjusted(-0.5, -0.5, 0.5, 0.5).contains(cret));
        QVERIFY(marks[0].quads[1].adjusted(-0.5, -0.5, 0.5, 0.5).contains(pub));
    }
    const operations::RedactionReport report = operations::apply_all_redactions(doc.get());
    QCOMPARE(report.marks, 1);
    const QByteArray pdf = bytes_of(doc.get());
    QVERIFY(fixtures::qpdf_check(pdf));
    const QString text = poppler_text(pdf).simplified();
    // What is left of SECRET is "SE" and of PUBLIC "LIC". Going by the mark's rectangle would have
    // removed both words whole.
    QVERIFY2(text.startsWith(QStringLiteral("SE LIC")), qPrintable(text));
    const QImage image = fixtures::poppler_render(pdf);
    QVERIFY(flat(image, rotate, cret.adjusted(1, 1, -1, -1)) && flat(image, rotate, pub.adjusted(1, 1, -1, -1)));
    QVERIFY(!flat(image, rotate, QRectF(40, 45, 25, 20))); // "SE" is not painted over
}

void TestRedaction::moved_mark_takes_its_quads_along()
{
    mupdf::Document doc = mupdf::open_pdf(sample_pdf());
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    // Two pieces of different width, so a mark that is stretched and not moved would put the
    // second in the wrong place.
    mupdf::add_redaction_mark(page.get(), {QRectF(60, 40, 60, 25), QRectF(40, 80, 30, 25)}, Rgb{0, 0, 0}, QString());
    const mupdf::RedactionMark before = mupdf::redaction_marks(page.get()).front();
    const int xref = mupdf::page_annots(page.get()).front().xref;
    // The new rectangle has the old one's size, so placing the mark there is a plain shift by
    // (100, 200), and the quadrilaterals must follow by the same amount.
    mupdf::place_annot(page.get(), xref, before.rect.translated(100, 200));
    const mupdf::RedactionMark after = mupdf::redaction_marks(page.get()).front();
    QCOMPARE(int(after.quads.size()), 2);
    for (size_t i = 0; i < 2; ++i) {
        const QPointF moved = after.quads[i].topLeft() - before.quads[i].topLeft();
        QVERIFY2(std::abs(moved.x() - 100) < 0.5 && std::abs(moved.y() - 200) < 0.5,
                 qPrintable(QStringLiteral("%1 %2").arg(moved.x()).arg(moved.y())));
    }
    // The expected rectangle is shrunk by 1 point and the actual one grown by 0.5, so up to 1.5
    // points of drift on each side is allowed.
    QVERIFY(after.rect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(before.rect.translated(100, 200).adjusted(1, 1, -1, -1)));
}

void TestRedaction::removes_what_is_under_the_marks_only_data()
{
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QRectF>("image_mark");
    QTest::newRow("upright") << 0 << IMAGE_MARK;
    QTest::newRow("turned 90") << 90 << IMAGE_MARK;
    // Edges across image pixels (each pixel is 6.25 points wide).
    QTest::newRow("between pixels") << 0 << QRectF(203, 104, 44, 41);
}

void TestRedaction::removes_what_is_under_the_marks_only()
{
    QFETCH(int, rotate);
    QFETCH(QRectF, image_mark);
    // The three marks are applied in one go: one over text with a red fill, one over part of the
    // image and one over line art, both of these without a fill.
    mupdf::Document doc = with_marks(sample_pdf(rotate), {{TEXT_MARK, Rgb{1, 0, 0}}, {image_mark, {}}, {LINE_MARK, {}}});
    const operations::RedactionReport report = operations::apply_all_redactions(doc.get());
    QCOMPARE(report.marks, 3);
    QCOMPARE(report.pages, 1);

    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    QVERIFY(mupdf::redaction_marks(page.get()).empty());
    // The text of annotations is included, so SECRET can't pass as removed while an annotation
    // still shows it.
    const QString text = mupdf_text(page.get(), mupdf::TextLayer::WithAnnotations);
    QVERIFY2(!text.contains(QStringLiteral("SECRET")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("PUBLIC")), qPrintable(text));
    // The thumbnail is a picture of the checkerboard, and /PieceInfo holds the word SECRET itself.
    // Neither is on the page, so clearing the content doesn't touch them and they have to be
    // dropped separately.
    QVERIFY(!mupdf::value_text(doc.get(), mupdf::from_page(0), "Thumb"));
    QVERIFY(!mupdf::value_text(doc.get(), mupdf::from_page(0), "PieceInfo"));
    page.reset();

    const QByteArray pdf = bytes_of(doc.get());
    QVERIFY(fixtures::qpdf_check(pdf));
    const QString words = poppler_text(pdf);
    QVERIFY2(!words.contains(QStringLiteral("SECRET")) && words.contains(QStringLiteral("PUBLIC")), qPrintable(words));
    {
        QTemporaryDir dir;
        const QByteArray fonts =
            fixtures::run_tool(QStringLiteral("pdffonts"), {fixtures::write_file(dir.filePath("r.pdf"), pdf)});
        // The font must still be listed: the text that stays remains real text and is not turned
        // into a picture or outlines.
        QVERIFY2(fonts.contains("Helvetica"), fonts.constData());
    }

    const QImage image = fixtures::poppler_render(pdf);
    QVERIFY(!image.isNull());
    // The filled mark is red; the image's covered quarter shows no checkerboard, the rest does.
    const QColor fill = poppler_colour(image, rotate, TEXT_MARK.center());
    QVERIFY(fill.red() > 200 && fill.green() < 50 && fill.blue() < 50);
    // Two points in from the edges, to keep off pixels blended with what lies beside the mark.
    QVERIFY(flat(image, rotate, image_mark.adjusted(2, 2, -2, -2)));
    // This rectangle lies in the lower right quarter of the image, 10 points away from the mark on
    // both axes.
    QVERIFY(!flat(image, rotate, QRectF(260, 160, 30, 30)));
    // The line wholly inside its mark is gone; the one half inside and the one beside stay.
    QVERIFY(!is_blue(poppler_colour(image, rotate, QPointF(70, 150))));
    QVERIFY(is_blue(poppler_colour(image, rotate, QPointF(150, 140))));
    // This point of the line lies inside the mark, and the line is still drawn there: line art is
    // removed whole or not at all, never cut at the mark's edge.
    QVERIFY(is_blue(poppler_colour(image, rotate, QPointF(110, 140))));
    QVERIFY(is_blue(poppler_colour(image, rotate, QPointF(100, 200))));
    // The thick line's ends lie in the mark, its width reaches out of it: it stays.
    QVERIFY(is_blue(poppler_colour(image, rotate, QPointF(42, 168))));
}

void TestRedaction::inline_images_under_a_mark_or_beside_it_data()
{
    // The checkerboard of sample_pdf drawn inline at the same place: in colour, as a stencil or
    // through a palette.
    QByteArray bits;
    // Each row is two bytes of alternating bits, 10101010 or 01010101, swapped from row to row,
    // which makes a checkerboard at one bit per pixel.
    for (int y = 0; y < 16; ++y)
        bits += QByteArray(2, y % 2 ? '\x55' : '\xaa');
    // Inline images use the short key names. The pixel data starts after the single white space
    // that follows ID, so the line break there is needed and is not part of the image.
    const QByteArray colour = "BI /W 16 /H 16 /CS /RGB /BPC 8 ID\n" + checker_pixels() + "\nEI";
    const QByteArray stencil = "0 0 1 rg BI /W 16 /H 16 /IM true /BPC 1 ID\n" + bits + "\nEI";
    QByteArray indices;
    // The page's palette /Two has red at index 0 and blue at index 1, so these indices give the
    // same picture as checker_pixels.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            indices += char((x + y) % 2 ? 0 : 1);
    const QByteArray indexed = "BI /W 16 /H 16 /CS /Two /BPC 8 ID\n" + indices + "\nEI";
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QRectF>("mark");
    QTest::newRow("beside") << colour << TEXT_MARK;
    QTest::newRow("over a quarter") << colour << IMAGE_MARK;
    QTest::newRow("stencil, over a quarter") << stencil << IMAGE_MARK;
    // A colour space named by the page's resources.
    QTest::newRow("indexed, beside") << indexed << TEXT_MARK;
    QTest::newRow("indexed, over a quarter") << indexed << IMAGE_MARK;
}

void TestRedaction::inline_images_under_a_mark_or_beside_it()
{
    QFETCH(QByteArray, image);
    QFETCH(QRectF, mark);
    // The expectations below follow from which mark the row uses: the one over the image must
    // clear its quarter, the one over the text must leave the image as it was.
    const bool touched = mark == IMAGE_MARK;
    const QByteArray content = "BT /F1 20 Tf 40 340 Td (SECRET) Tj ET\nq 100 0 0 100 200 200 cm " + image + " Q\n";
    const QByteArray original =
        fixtures::make_raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
                                " /Resources << /Font << /F1 5 0 R >>"
                                " /ColorSpace << /Two [/Indexed /DeviceRGB 1 <ff00000000ff>] >> >> >>",
                                stream("", content),
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
    mupdf::Document doc = with_marks(original, {{mark, {}}});
    QCOMPARE(operations::apply_all_redactions(doc.get()).marks, 1);
    const QByteArray pdf = bytes_of(doc.get());
    QVERIFY(fixtures::qpdf_check(pdf));

    // Drawn by both renderers: the covered quarter is blank, the rest of the image as before.
    auto mupdf_render = [](const QByteArray& bytes) {
        // Draws with MuPDF at one pixel per point, the scale at which the rectangles below are
        // meant.
        mupdf::Document d = mupdf::open_pdf(bytes);
        mupdf::Page page = mupdf::load_page(d.get(), 0);
        return mupdf::render_page(page.get(), 1).convertToFormat(QImage::Format_RGB32);
    };
    // The rest of the image around the covered quarter: the right part over its full height and
    // the part below the mark. Both start 2 points away from the mark's edges at x 250 and y 150,
    // where the blending may change.
    const QList<QRectF> uncovered{QRectF(252, 100, 48, 100), QRectF(200, 152, 50, 48)};
    // Each renderer's result is compared with its own drawing of the original, since the two don't
    // draw pixel for pixel alike. One common format keeps differences in storage out of the
    // comparison.
    const QList<QPair<QImage, QImage>> drawn{
        {fixtures::poppler_render(original).convertToFormat(QImage::Format_RGB32),
         fixtures::poppler_render(pdf).convertToFormat(QImage::Format_RGB32)},
        {mupdf_render(original), mupdf_render(pdf)}};
    for (const auto& [before, after] : drawn) {
        QVERIFY(!after.isNull());
        // In the "beside" rows the quarter must still show its checkerboard, so flat has to be
        // false there.
        QCOMPARE(flat(after, 0, IMAGE_MARK.adjusted(2, 2, -2, -2)), touched);
        for (const QRectF& r : uncovered)
            QCOMPARE(after.copy(r.toRect()), before.copy(r.toRect()));
    }

    // The covered pixels are gone from the file's own image data, the others are kept as they were.
    auto extracted = [](const QByteArray& bytes) {
        // pdfimages takes the stored image out of the file, so pixels merely hidden under paint
        // would still turn up. The first image is written as im-000.png, and it is loaded before
        // the directory goes.
        QTemporaryDir dir;
        fixtures::run_tool(QStringLiteral("pdfimages"),
                           {"-png", fixtures::write_file(dir.filePath("in.pdf"), bytes), dir.filePath("im")});
        return QImage(dir.filePath("im-000.png")).convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = extracted(original);
    const QImage after = extracted(pdf);
    QCOMPARE(after.size(), QSize(16, 16));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The mark is 50 points wide and high, which is 50 / 6.25 = 8 pixels, counted from the
            // image's top left. All 64 covered pixels must share one value; each of the others
            // must equal its original.
            if (touched && x < 8 && y < 8)
                QCOMPARE(after.pixel(x, y), after.pixel(0, 0));
            else
                QCOMPARE(after.pixel(x, y), before.pixel(x, y));
        }
    }
}

void TestRedaction::masked_images_lose_their_detail_data()
{
    // 16 × 16 one-bit and eight-bit checkerboards.
    QByteArray bits, grey;
    // The same pattern twice: packed to one bit per pixel for the stencil, and as bytes of 0 and
    // 255 for the soft mask, where they mean fully transparent and fully opaque.
    for (int y = 0; y < 16; ++y) {
        bits += QByteArray(2, y % 2 ? '\x55' : '\xaa');
        for (int x = 0; x < 16; ++x)
            grey += char((x + y) % 2 ? 0xff : 0x00);
    }
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("extra");
    QTest::newRow("stencil mask") << stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ImageMask true"
                                            " /BitsPerComponent 1", bits)
                                  << QByteArray();
    // The image refers to its soft mask as object 6, which is where the test appends `extra`.
    QTest::newRow("soft mask") << stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB"
                                         " /BitsPerComponent 8 /SMask 6 0 R", checker_pixels())
                               << stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray"
                                         " /BitsPerComponent 8", grey);
}

void TestRedaction::masked_images_lose_their_detail()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, extra);
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> >>",
        stream("", "q 0 0 1 rg 100 0 0 100 200 200 cm /Im1 Do Q"),
        image,
    };
    if (!extra.isEmpty())
        objects << extra;
    mupdf::Document doc = with_marks(fixtures::make_raw_pdf(objects), {{IMAGE_MARK, {}}});
    QCOMPARE(operations::apply_all_redactions(doc.get()).marks, 1);
    const QByteArray pdf = bytes_of(doc.get());
    QVERIFY(fixtures::qpdf_check(pdf));
    const QImage shown = fixtures::poppler_render(pdf);
    // With a soft mask, clearing the colours alone would not do: the mask has a checkerboard of
    // its own, and that would still show through as a pattern.
    QVERIFY(flat(shown, 0, IMAGE_MARK.adjusted(2, 2, -2, -2)));
    QVERIFY(!flat(shown, 0, QRectF(260, 160, 30, 30)));
}

void TestRedaction::links_and_text_boxes_touching_a_mark_go()
{
    const QByteArray link = " /Border [0 0 0] /A << /S /URI /URI (https://example.org) >> >>";
    const QByteArray pdf = fixtures::make_form_pdf({
        "<< /Type /Annot /Subtype /Link " + fixtures::form_rect(10, 100, 90, 120) + link,
        "<< /Type /Annot /Subtype /Link " + fixtures::form_rect(200, 200, 280, 220) + link,
        "<< /Type /Annot /Subtype /FreeText " + fixtures::form_rect(30, 110, 120, 140) + " /DA (/Helv 10 Tf 0 g) /Contents (Not) >>",
        "<< /Type /Annot /Subtype /Square " + fixtures::form_rect(150, 10, 250, 60) + " /C [1 0 0] >>",
    });
    // The mark covers x 20–50 and y 90–115. The first link (x 10–90, y 100–120) and the text box
    // (x 30–120, y 110–140) overlap it only in part, and that must be enough to remove them.
    mupdf::Document doc = with_marks(pdf, {{QRectF(20, 90, 30, 25), Rgb{0, 0, 0}}});
    QCOMPARE(operations::apply_all_redactions(doc.get()).marks, 1);
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    const std::vector<mupdf::Link> links = mupdf::page_links(page.get());
    QCOMPARE(int(links.size()), 1);
    // One link is left; this makes sure it is the one away from the mark.
    QVERIFY(links[0].rect.intersects(QRectF(200, 200, 80, 20)));
    const std::vector<mupdf::AnnotInfo> left = mupdf::page_annots(page.get());
    QCOMPARE(int(left.size()), 1);
    // The square lies clear of the mark and must be the annotation that stays.
    QCOMPARE(left[0].type, int(PDF_ANNOT_SQUARE));
    page.reset();
    QVERIFY(fixtures::qpdf_check(bytes_of(doc.get())));
}

void TestRedaction::text_inside_a_form_xobject()
{
    // "SECRET" drawn by a form XObject used twice: under the mark and beside it.
    const QByteArray pdf = fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
        " /Resources << /XObject << /Fm1 6 0 R >> >> >>",
        stream("", "q 1 0 0 1 40 340 cm /Fm1 Do Q q 1 0 0 1 40 200 cm /Fm1 Do Q"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 -10 200 30] /Resources << /Font << /F1 5 0 R >> >>",
               "BT /F1 20 Tf 0 0 Td (SECRET) Tj ET"),
    });
    mupdf::Document doc = with_marks(pdf, {{TEXT_MARK, Rgb{0, 0, 0}}});
    QCOMPARE(operations::apply_all_redactions(doc.get()).marks, 1);
    const QString words = poppler_text(bytes_of(doc.get()));
    // Both uses share one stream. Changing it in place would remove the word from both and give 0,
    // leaving it alone would give 2.
    QCOMPARE(int(words.count(QStringLiteral("SECRET"))), 1);
    QVERIFY(fixtures::qpdf_check(bytes_of(doc.get())));
}

void TestRedaction::no_marks_changes_nothing()
{
    mupdf::Document doc = mupdf::open_pdf(sample_pdf());
    // Taken before the call on the same document, so any object that was rewritten or added would
    // show as a difference.
    const QByteArray before = bytes_of(doc.get());
    QCOMPARE(operations::count_redactions(doc.get()), 0);
    QCOMPARE(operations::apply_all_redactions(doc.get()).marks, 0);
    QCOMPARE(bytes_of(doc.get()), before);
}

void TestRedaction::redacting_text_keeps_the_rest_of_the_page()
{
    // no image or line under the mark: only the text operator it covers is written again
    mupdf::Document doc = with_marks(sample_pdf(), {{TEXT_MARK, {}}});
    QCOMPARE(operations::apply_all_redactions(doc.get()).marks, 1);
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    const QByteArray now = mupdf::content::page_stream(page.get());
    const QByteArray head = "BT /F1 20 Tf 40 340 Td ";
    // The tail begins at the first " ET", right after the operator that draws SECRET, and runs to
    // the end of the content. It must be found unchanged, down to spaces and number formats.
    const QByteArray tail = sample_content().mid(sample_content().indexOf(" ET\n"));
    QVERIFY2(now.startsWith(head) && now.contains(tail) && !now.contains("SECRET"), now.constData());
    page.reset();
    const QByteArray pdf = bytes_of(doc.get());
    QVERIFY(fixtures::qpdf_check(pdf));
    const QString words = poppler_text(pdf);
    QVERIFY2(!words.contains(QStringLiteral("SECRET")) && words.contains(QStringLiteral("PUBLIC")), qPrintable(words));
}

void TestRedaction::leftover_text_under_a_mark_is_refused_and_rolled_back()
{
    // A stamp writing "STAMPED" over the text mark. Lying wholly under the mark it goes with the
    // rest; reaching out of it, it stays, and MuPDF's redaction leaves stamps alone, so its
    // words would still show where the user asked them gone.
    auto stamped = [](const QByteArray& rect) {
        return fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
            " /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
            stream("", "BT /F1 20 Tf 40 340 Td (SECRET) Tj ET BT /F1 20 Tf 40 300 Td (PUBLIC) Tj ET"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            "<< /Type /Annot /Subtype /Stamp /Rect [" + rect + "] /AP << /N 7 0 R >> >>",
            stream("/Type /XObject /Subtype /Form /BBox [0 0 80 20] /Resources << /Font << /F1 5 0 R >> >>",
                   "BT /F1 12 Tf 2 4 Td (STAMPED) Tj ET"),
        });
    };
    {
        // Counted from the top, the stamp spans x 40–120 and y 45–65, inside the mark's x 35–125
        // and y 40–70.
        mupdf::Document doc = with_marks(stamped("40 335 120 355"), {{TEXT_MARK, Rgb{0, 0, 0}}});
        QCOMPARE(operations::apply_all_redactions(doc.get()).marks, 1);
        mupdf::Page page = mupdf::load_page(doc.get(), 0);
        QVERIFY(mupdf::page_annots(page.get()).empty());
        QVERIFY(!mupdf_text(page.get(), mupdf::TextLayer::WithAnnotations).contains(QStringLiteral("STAMP")));
    }
    // Here the stamp extends to x 200, 75 points past the mark. The document model is used because
    // undoing a failed change is the job of its edit().
    PdfDocument model(QString(), stamped("40 335 200 355"));
    mupdf::add_redaction_mark(model.page(0).get(), TEXT_MARK, Rgb{0, 0, 0}, QString());
    model.set_modified(false);
    QString told;
    // edit() does not pass the error on to the caller: it returns false and reports the message
    // through this signal, so it is caught here.
    connect(&model, &PdfDocument::editFailed, this, [&](const QString& m) { told = m; });
    const bool done = model.edit(QStringLiteral("Karartmaları uygula"), DocumentChange::structure(),
                                 [&] { operations::apply_all_redactions(model.doc()); });
    QVERIFY(!done);
    QVERIFY2(told.contains(QStringLiteral("1. sayfada işaretli alandaki metin kaldırılamadı")), qPrintable(told));
    // A change that failed must not leave an undo step behind.
    QVERIFY(!model.can_undo());
    // Back as it was: the mark pending, the text under it still there.
    QCOMPARE(int(mupdf::redaction_marks(model.page(0).get()).size()), 1);
    QVERIFY(mupdf_text(model.page(0).get()).contains(QStringLiteral("SECRET")));
}

void TestRedaction::verifier_catches_what_was_not_removed()
{
    // The checks themselves, on a page nothing was removed from.
    mupdf::Document doc = mupdf::open_pdf(sample_pdf());
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    // Runs the check for one mark and gives back its message, or an empty string when it accepts
    // the page. The page is never changed, so each call starts from the same state.
    auto refused = [&](const QRectF& mark, bool images, const operations::OutsideText& before) {
        try {
            operations::verify_redacted_page(page.get(), 0, {mark}, before, images);
        } catch (const UserError& e) {
            return e.message();
        }
        return QString();
    };
    const operations::OutsideText text_beside = operations::outside_text(page.get(), {TEXT_MARK});
    // The message quotes the words still found under the mark.
    QVERIFY(refused(TEXT_MARK, true, text_beside).contains(QStringLiteral("metin kaldırılamadı (\"SECRET\")")));
    const operations::OutsideText image_beside = operations::outside_text(page.get(), {IMAGE_MARK});
    QVERIFY(refused(IMAGE_MARK, true, image_beside).contains(QStringLiteral("görsel silinemedi")));
    // The same page and mark pass once the image check is switched off, so it was the image alone
    // that caused the refusal above.
    QVERIFY(refused(IMAGE_MARK, false, image_beside).isEmpty());
    // Text outside the mark that went missing.
    operations::OutsideText more = image_beside;
    more.words.emplace_back(QStringLiteral("X"), QRectF(10, 10, 6, 8));
    QVERIFY(refused(IMAGE_MARK, true, more).isEmpty() == false);
    // Nothing is drawn in this rectangle. The check must accept it, which shows that it doesn't
    // refuse every page.
    QVERIFY(refused(QRectF(150, 300, 20, 20), true, operations::outside_text(page.get(), {QRectF(150, 300, 20, 20)}))
                .isEmpty());
}

void TestRedaction::corpus_word_is_removed()
{
    CORPUS_FILE(path, QStringLiteral("pdflatex-4-pages.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    mupdf::Document doc = mupdf::open_pdf(file.readAll());
    // The longest word of the first page's first lines is marked.
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    QRectF box;
    QString word;
    // Goes through the whole page and cuts words at anything that isn't a letter. A word never
    // runs on from one span to the next, so its box stays on one line.
    for (const mupdf::Block& b : mupdf::extract_text(page.get()))
        for (const mupdf::Line& l : b.lines)
            for (const mupdf::Span& s : l.spans) {
                QString current;
                QRectF current_box;
                for (const mupdf::TextChar& ch : s.chars) {
                    if (QChar::isLetter(ch.c)) {
                        current += QString::fromUcs4(&ch.c, 1);
                        // United with a null rectangle the box would not start at the first letter
                        // by intent, so that letter's box is taken as it is and the later ones are
                        // added to it.
                        current_box = current_box.isNull() ? ch.box : current_box.united(ch.box);
                    } else {
                        // Strictly longer, so the first of several equally long words is kept.
                        if (current.size() > word.size()) {
                            word = current;
                            box = current_box;
                        }
                        current.clear();
                        current_box = QRectF();
                    }
                }
                // A word that ends with its span has no character after it to close it, so it is
                // compared here.
                if (current.size() > word.size()) {
                    word = current;
                    box = current_box;
                }
            }
    // Makes sure a word was found at all, and one long enough to be unlikely as part of other
    // words.
    QVERIFY(word.size() >= 6);
    const QString before = poppler_text(bytes_of(doc.get()));
    const int occurrences = int(before.count(word));
    // Half a point wider at the sides, to cover the outer letters fully, and a point less at top
    // and bottom, to stay out of the neighbouring lines.
    mupdf::add_redaction_mark(page.get(), box.adjusted(-0.5, 1, 0.5, -1), Rgb{0, 0, 0}, QString());
    page.reset();
    QCOMPARE(operations::apply_all_redactions(doc.get()).marks, 1);
    const QByteArray pdf = bytes_of(doc.get());
    QVERIFY(fixtures::qpdf_check(pdf));
    const QString after = poppler_text(pdf);
    // Exactly one occurrence fewer: the marked one is gone, and others elsewhere in the document
    // are untouched.
    QCOMPARE(int(after.count(word)), occurrences - 1);
    // pdfinfo must still be able to read the file. The temporary directory lives until the end of
    // the whole expression, so the file is there while the tool runs.
    QCOMPARE(fixtures::run_tool(QStringLiteral("pdfinfo"), {fixtures::write_file(QTemporaryDir().filePath("x"), pdf)})
                 .isEmpty(),
             false);
}

void TestRedaction::remove_all_annotations_keeps_links_and_fields()
{
    const QByteArray pdf = fixtures::make_form_pdf({
        "<< /Type /Annot /Subtype /Highlight " + fixtures::form_rect(10, 10, 60, 20)
            + " /QuadPoints [10 290 60 290 10 280 60 280] /C [1 1 0] >>",
        "<< /Type /Annot /Subtype /Highlight " + fixtures::form_rect(10, 30, 60, 40)
            + " /QuadPoints [10 270 60 270 10 260 60 260] /C [1 1 0] >>",
        "<< /Type /Annot /Subtype /Text " + fixtures::form_rect(100, 10, 120, 30) + " /Contents (Not) >>",
        "<< /Type /Annot /Subtype /Link " + fixtures::form_rect(10, 100, 90, 120)
            + " /Border [0 0 0] /A << /S /URI /URI (https://example.org) >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) /V (Ali) " + fixtures::form_rect(10, 150, 150, 170) + " >>",
    });
    mupdf::Document doc = mupdf::open_pdf(pdf);
    // The two highlights and the note are counted. The link and the form field are annotations in
    // the PDF as well, but belong to navigation and form data and must stay.
    QCOMPARE(operations::remove_all_annotations(doc.get()), 3);
    mupdf::Page page = mupdf::load_page(doc.get(), 0);
    QVERIFY(mupdf::page_annots(page.get()).empty());
    QCOMPARE(int(mupdf::page_links(page.get()).size()), 1);
    QCOMPARE(int(mupdf::page_widgets(page.get()).size()), 1);
    page.reset();
    QVERIFY(fixtures::qpdf_check(bytes_of(doc.get())));
}

void TestRedaction::flatten_draws_appearances_into_the_page()
{
    const QByteArray pdf = fixtures::make_form_pdf({
        "<< /Type /Annot /Subtype /Square " + fixtures::form_rect(20, 20, 120, 80) + " /C [1 0 0] /IC [1 0 0] >>",
        "<< /Type /Annot /Subtype /Link " + fixtures::form_rect(10, 100, 90, 120)
            + " /Border [0 0 0] /A << /S /URI /URI (https://example.org) >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) /F 4 " + fixtures::form_rect(20, 200, 280, 230) + " >>",
    });
    PdfDocument model(QString(), pdf);
    // Several of these letters (ş, ı, ğ) are not in Latin-1, so the text survives only if the
    // flattened appearance keeps a proper mapping back to Unicode.
    mupdf::set_widget_value(model.page(0).get(), 6, QStringLiteral("Ayşe Işık Güneş"));
    // The square and the form field are flattened, which makes 2. The link has nothing to draw and
    // stays a link. A failing comparison inside the lambda returns only from the lambda, though
    // the test is still marked as failed.
    QVERIFY(model.edit(QStringLiteral("Düzleştir"), DocumentChange::structure(),
                       [&] { QCOMPARE(operations::flatten(model.doc()), 2); }));
    mupdf::Page page = model.page(0);
    QVERIFY(mupdf::page_annots(page.get()).empty());
    QVERIFY(mupdf::page_widgets(page.get()).empty());
    QCOMPARE(int(mupdf::page_links(page.get()).size()), 1);
    // Read from the page content without annotations, so the value is now part of the page itself.
    QVERIFY(mupdf_text(page.get()).contains(QStringLiteral("Ayşe Işık Güneş")));
    page.reset();

    const QByteArray bytes = model.build_bytes();
    QVERIFY(fixtures::qpdf_check(bytes));
    QVERIFY2(poppler_text(bytes).contains(QStringLiteral("Ayşe Işık Güneş")), qPrintable(poppler_text(bytes)));
    const QImage image = fixtures::poppler_render(bytes);
    // The middle of the square, which spans x 20–120 and y 20–80, away from its border.
    const QColor square = image.pixelColor(70, 50);
    QVERIFY(square.red() > 200 && square.green() < 50);

    // One undo brings both back as live objects: the form field and the square.
    model.undo();
    QCOMPARE(int(mupdf::page_widgets(model.page(0).get()).size()), 1);
    QCOMPARE(int(mupdf::page_annots(model.page(0).get()).size()), 1);
}

KORVANA_TEST_MAIN(TestRedaction)
#include "test_redaction.moc"
