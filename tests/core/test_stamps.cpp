// Watermarks and headers/footers: fields, layout on the page as displayed (turned pages, crop
// boxes away from the origin), underlay, shared font and image objects, and Turkish text that
// other readers draw and give back.

#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "mupdf/geometry.h"
#include "mupdf/image_insert.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"
#include "operations/image_transform.h"
#include "operations/stamps.h"
#include "operations/text_insert.h"
#include "errors.h"
#include "test_main.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <set>

using namespace operations;

namespace {

// Only {n} gets filled: a field name must match exactly, so {N} stays as typed. The footer of the
// second page therefore reads "Sayfa 2 / {N}", while the watermark writes even {n} literally.
const QString TURKISH = QStringLiteral("GİZLİDİR — Sayfa {n} / {N} — Çağrı Şişli Ağaoğlu");

// Gives zero-based page indices, the numbering that the stamping calls and load_page use.
PageList all_pages(pdf_document* doc)
{
    PageList pages;
    for (int i = 0; i < mupdf::count_pages(doc); ++i)
        pages << i;
    return pages;
}

// The first line of the page whose text contains `needle`, in view coordinates.
std::optional<mupdf::Line> find_line(fz_page* page, const QString& needle)
{
    // Spans are joined before the search, because a change of font or size can split one visible
    // line into several. The match is returned as a copy and stays usable after the page handle is
    // gone.
    for (const mupdf::Block& block : mupdf::extract_text(page))
        for (const mupdf::Line& line : block.lines) {
            QString text;
            for (const mupdf::Span& span : line.spans)
                text += span.text;
            if (text.contains(needle))
                return line;
        }
    return std::nullopt;
}

// A text line, or a rectangle, as the page is displayed: the text reader answers in the
// coordinates of the unrotated page.
struct ShownLine {
    QRectF bbox;
    // The y axis points down here, so text rising at 45 degrees has a direction of about (0.707,
    // -0.707).
    QPointF dir;
    QPointF origin; // of the first character
};

// Transforms the rectangle as a whole and returns the upright box around the result, so on a page
// turned by 90 degrees width and height change places.
QRectF to_view(fz_page* page, const QRectF& r)
{
    const fz_rect v = mupdf::transform(mupdf::make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom())),
                                        mupdf::rotation_matrix(page));
    return QRectF(QPointF(v.x0, v.y0), QPointF(v.x1, v.y1));
}

// Finds the line in unrotated coordinates, then puts its box, direction and first origin through
// the page's rotation matrix, so that a check can be written once for every /Rotate value.
std::optional<ShownLine> find_shown(fz_page* page, const QString& needle)
{
    const auto line = find_line(page, needle);
    if (!line)
        return std::nullopt;
    const fz_matrix m = mupdf::rotation_matrix(page);
    // The direction goes through the vector transform, which leaves out the matrix's translation;
    // moved like a point, it would no longer be a direction.
    const fz_point d = mupdf::transform_vector(mupdf::make_point(float(line->dir.x()), float(line->dir.y())), m);
    // Taking the first span relies on a non-empty needle: a line that contains one has at least
    // one span.
    const QPointF o = line->spans.front().origin;
    const fz_point origin = mupdf::transform(mupdf::make_point(float(o.x()), float(o.y())), m);
    return ShownLine{to_view(page, line->bbox), QPointF(d.x, d.y), QPointF(origin.x, origin.y)};
}

// Joins the text of all pages, one newline after each line, so that one string can be searched for
// a stamp or compared before and after an undo.
QString mupdf_text(pdf_document* doc)
{
    QString all;
    for (int i = 0; i < mupdf::count_pages(doc); ++i) {
        const mupdf::Page page = mupdf::load_page(doc, i);
        for (const mupdf::Block& block : mupdf::extract_text(page.get()))
            for (const mupdf::Line& line : block.lines) {
                for (const mupdf::Span& span : line.spans)
                    all += span.text;
                all += QLatin1Char('\n');
            }
    }
    return all;
}

// Pixels of a page render that are far from `ground`.
int pixels_off(const QImage& image, QRgb ground)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The differences of the three channels are added up, so faint edge smoothing is
            // ignored. Against green (0, 160, 0) a black pixel scores 160 and a white one 605, and
            // both count; a shift of 30 in each channel gives exactly 90 and does not.
            if (std::abs(qRed(p) - qRed(ground)) + std::abs(qGreen(p) - qGreen(ground)) + std::abs(qBlue(p) - qBlue(ground)) > 90)
                ++count;
        }
    return count;
}

// Collects the object numbers of the page's fonts whose resource name starts with the prefix.
// Being a set, it shows sharing: the same font object met on several pages counts once.
std::set<int> font_objects(fz_page* page, const QString& prefix)
{
    std::set<int> xrefs;
    for (const PageFont& f : page_fonts(page))
        if (f.resource_name.startsWith(prefix))
            xrefs.insert(f.xref);
    return xrefs;
}

} // namespace

class TestStamps : public QObject {
    Q_OBJECT

private slots:
    void fields_data()
    {
        // Each row below must list its values in the order in which these columns are added, and
        // fields() fetches them by these names.
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("list_size");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        const QString of = QStringLiteral("Sayfa {n} / {total}");
        QTest::newRow("first of 10") << of << 0 << 0 << 10 << 1 << 0 << "" << "Sayfa 1 / 10";
        QTest::newRow("last of 10") << of << 9 << 9 << 10 << 1 << 0 << "" << "Sayfa 10 / 10";
        // The number is start + index and the total is start + list_size - 1: with start 5 and ten
        // pages the stamps run from 5 to 14, so the last one reads 14 / 14.
        QTest::newRow("start 5, first") << of << 0 << 0 << 10 << 5 << 0 << "" << "Sayfa 5 / 14";
        QTest::newRow("start 5, last") << of << 9 << 9 << 10 << 5 << 0 << "" << "Sayfa 14 / 14";
        // digits is a minimum width filled with zeros: 5 becomes 0005 at width 4, while 123 at
        // width 2 stays whole.
        QTest::newRow("bates") << "BELGE-{n}" << 0 << 0 << 3 << 5 << 4 << "" << "BELGE-0005";
        QTest::newRow("bates next") << "BELGE-{n}" << 1 << 1 << 3 << 5 << 4 << "" << "BELGE-0006";
        QTest::newRow("fill never cuts") << "BELGE-{n}" << 0 << 0 << 3 << 123 << 2 << "" << "BELGE-123";
        // {page} and {pages} follow the document, {n} and {total} the stamped list. Page index 2
        // of a ten-page file, first in a list of three, gives 3/10 and 1/3.
        QTest::newRow("pages 3-5 of 10") << "{page}/{pages} ({n}/{total})" << 0 << 2 << 3 << 1 << 0 << "" << "3/10 (1/3)";
        QTest::newRow("unsaved file") << "[{file}]" << 0 << 0 << 1 << 1 << 0 << "" << "[]";
        // Index 1 with start 1 gives 2, written twice for {n}{n}. Unknown names in braces pass
        // through untouched.
        QTest::newRow("every occurrence, others kept") << "{file} {n}{n} {N} {x}" << 1 << 1 << 2 << 1 << 0
                                                       << "rapor.pdf" << "rapor.pdf 22 {N} {x}";
    }

    void fields()
    {
        QFETCH(QString, tmpl);
        StampFields f;
        QFETCH(int, index);
        QFETCH(int, page);
        QFETCH(int, list_size);
        QFETCH(int, start);
        QFETCH(int, digits);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        f.index = index;
        f.page = page;
        f.list_size = list_size;
        // Fixed for all rows, which is why {pages} is expected to be 10 even where list_size is
        // smaller.
        f.page_count = 10;
        f.start = start;
        f.digits = digits;
        f.file = file;
        // Day and month are both single digits and differ, so the expected 05.03.2026 proves the
        // zero padding and the day-first order.
        f.date = QDate(2026, 3, 5);
        QCOMPARE(fill_fields(tmpl, f), expected);
        QCOMPARE(fill_fields(QStringLiteral("{date}"), f), QStringLiteral("05.03.2026"));
    }

    void layout()
    {
        const QSizeF a4(595, 842);
        // header and footer positions, text 50 points wide, size 10, margin 28
        const struct {
            // The start is the left end of the baseline. Right: 595 - 28 - 50 = 517; centre: (595
            // - 50) / 2 = 272.5. At the bottom the baseline lies on the margin, 842 - 28 = 814; at
            // the top it drops 8 points below it, 28 + 8 = 36, to leave room for the letters.
            const char* position;
            QPointF start;
        } rows[] = {{"top-right", {517, 36}}, {"top-left", {28, 36}}, {"bottom-center", {272.5, 814}},
                    {"bottom-left", {28, 814}}, {"bottom-right", {517, 814}}, {"top-center", {272.5, 36}}};
        for (const auto& row : rows)
            QCOMPARE(header_footer_start(a4, QString::fromLatin1(row.position), 50, 10, 28), row.start);

        // two lines at 60 points: 72 apart, at C.y − 15 and C.y + 57, each centred
        const std::vector<QPointF> starts = watermark_line_starts(a4, {100, 300}, 60);
        QCOMPARE(starts.size(), size_t(2));
        // The pair is centred around the place a single line would take: 421 + 21 - 36 = 406 and
        // 421 + 21 + 36 = 478. Each line moves left by half its own width, 50 and 150.
        QCOMPARE(starts[0], QPointF(297.5 - 50, 421 - 15));
        QCOMPARE(starts[1], QPointF(297.5 - 150, 421 + 57));
        // one line sits 0.35 × size below the centre
        QCOMPARE(watermark_line_starts(a4, {0}, 60)[0].y(), 421 + 21.0);

        // The picture takes half the page width, 297.5, and keeps its 2:1 shape, so it is 148.75
        // high. The space left over is halved: (595 - 297.5) / 2 = 148.75 and (842 - 148.75) / 2 =
        // 346.625.
        QCOMPARE(image_watermark_rect(a4, QSize(400, 200), 0.5), QRectF(148.75, 346.625, 297.5, 148.75));
    }

    // The watermark and the footer stand upright and centred on the page as displayed, whatever
    // its /Rotate and wherever its crop box lies.
    void placement_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("cropped");
        QTest::addColumn<double>("angle");
        QTest::newRow("rotate 0") << 0 << false << 0.0;
        QTest::newRow("rotate 90") << 90 << false << 0.0;
        QTest::newRow("rotate 180") << 180 << false << 0.0;
        QTest::newRow("rotate 270") << 270 << false << 0.0;
        QTest::newRow("crop box at 100,100") << 0 << true << 0.0;
        QTest::newRow("crop box, rotate 90") << 90 << true << 0.0;
        QTest::newRow("45 degrees, rotate 90") << 90 << false << 45.0;
        QTest::newRow("45 degrees, crop box") << 0 << true << 45.0;
    }

    void placement()
    {
        QFETCH(int, rotate);
        QFETCH(bool, cropped);
        QFETCH(double, angle);
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf({{595, 842, rotate, QStringLiteral("Sayfa 1")}}));
        // The crop box has to be set before stamping, since the stamps are placed by the page area
        // shown at that moment.
        if (cropped)
            QVERIFY(mupdf::set_crop_box(doc.get(), 0, QRectF(100, 100, 300, 400)));
        watermark(doc.get(), {0}, QStringLiteral("GİZLİ"), QStringLiteral("Arial"), 40, Rgb{0.8, 0, 0}, 0.5, angle);
        // Position, font and size are left to their defaults; the footer checks below depend on
        // these meaning centred at the bottom with a margin of 28.
        header_footer(doc.get(), {0}, QStringLiteral("Sayfa {n} / {total}"));

        const mupdf::Page page = mupdf::load_page(doc.get(), 0);
        const fz_rect shown = mupdf::displayed_rect(page.get());
        // Measured from the corner of the visible area, not from the media box, because the shown
        // text coordinates start there as well.
        const QPointF centre((shown.x1 - shown.x0) / 2, (shown.y1 - shown.y0) / 2);

        const auto mark = find_shown(page.get(), QStringLiteral("GİZLİ"));
        QVERIFY(mark);
        const double r = angle * M_PI / 180;
        // A positive angle turns the text anticlockwise on screen. With y pointing down the
        // expected direction is (cos, -sin), hence the plus sign in the second comparison.
        QVERIFY2(std::abs(mark->dir.x() - std::cos(r)) < 0.01 && std::abs(mark->dir.y() + std::sin(r)) < 0.01,
                 qPrintable(QStringLiteral("direction %1, %2").arg(mark->dir.x()).arg(mark->dir.y())));
        QVERIFY(std::abs(mark->bbox.center().x() - centre.x()) < 3);
        // The vertical tolerance is wider because layout fixes the baseline, 0.35 × size below the
        // centre (14 points at size 40), and not the middle of the line's box.
        QVERIFY(std::abs(mark->bbox.center().y() - centre.y()) < 8);

        // The needle needs the " / 1" part: the page's own text is "Sayfa 1" and would match a
        // shorter one.
        const auto footer = find_shown(page.get(), QStringLiteral("Sayfa 1 / 1"));
        QVERIFY(footer);
        QCOMPARE(footer->dir, QPointF(1, 0));
        QVERIFY(std::abs(footer->bbox.center().x() - centre.x()) < 1);
        // The origin of the first character lies on the baseline, so the margin can be checked
        // without knowing the font's descent.
        const double baseline = footer->origin.y();
        QVERIFY2(std::abs(baseline - ((shown.y1 - shown.y0) - 28)) < 0.5, qPrintable(QString::number(baseline)));
    }

    // Under the content, the watermark hides behind an opaque scan and leaves the page's own
    // drawing where it was; over it, it shows.
    void underlay_data()
    {
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<int>("rotate");
        QTest::newRow("under") << false << 0;
        QTest::newRow("under, rotate 90") << false << 90;
        QTest::newRow("over") << true << 0;
    }

    void underlay()
    {
        QFETCH(bool, overlay);
        QFETCH(int, rotate);
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf({{300, 400, rotate, QStringLiteral("Tarama")}}));
        const QSizeF shown = rotate == 90 ? QSizeF(400, 300) : QSizeF(300, 400);
        // One pixel for five points is enough, as the scan is a single flat colour that is
        // stretched over the page.
        QImage scan(int(shown.width() / 5), int(shown.height() / 5), QImage::Format_RGB32);
        scan.fill(QColor(0, 160, 0));
        QTemporaryDir dir;
        const QString png = fixtures::write_file(dir.filePath(QStringLiteral("scan.png")), fixtures::image_bytes(scan));
        {
            // Image rectangles are given in unrotated coordinates, so the unrotated size covers
            // the whole page even at 90 degrees. The block releases the page handle before the
            // watermark is written.
            const mupdf::Page page = mupdf::load_page(doc.get(), 0);
            const fz_point size = mupdf::unrotated_size(page.get());
            mupdf::insert_image(page.get(), mupdf::load_image_file(png), QRectF(0, 0, size.x, size.y));
        }
        // Taken after the scan goes in: the text is covered but can still be extracted, and its
        // box is the reference for the check after stamping.
        const auto before = find_line(mupdf::load_page(doc.get(), 0).get(), QStringLiteral("Tarama"));
        QVERIFY(before);

        // Large, black and fully opaque, so any part that showed through the scan would be
        // counted.
        watermark(doc.get(), {0}, QStringLiteral("WWW"), QStringLiteral("Arial"), 90, Rgb{0, 0, 0}, 1.0, 30, true, overlay);
        const QByteArray bytes = mupdf::write_pdf(doc.get(), mupdf::compacting());
        // Zero is a strict demand: a piece of the watermark counts, and so does white paper left
        // bare if the scan had moved.
        const int off = pixels_off(fixtures::poppler_render(bytes), qRgb(0, 160, 0));
        if (overlay)
            QVERIFY2(off > 2000, qPrintable(QString::number(off)));
        else
            QCOMPARE(off, 0);
        const auto after = find_line(mupdf::load_page(doc.get(), 0).get(), QStringLiteral("Tarama"));
        QVERIFY(after);
        // Content placed ahead of the page's own must not leave its transformation in force; if it
        // did, this text would shift.
        QCOMPARE(after->bbox, before->bbox);
        QVERIFY(fixtures::qpdf_check(bytes));
    }

    // Turkish letters in a watermark and a footer: embedded Unicode fonts that MuPDF and poppler
    // both draw alike and give back as typed; one font object for all pages; undo brings the
    // pages back.
    void turkish_round_trip()
    {
        QTemporaryDir dir;
        PdfDocument model(QString(), fixtures::make_pdf(3));
        const QString original = mupdf_text(model.doc());
        // Each edit is one undo step, which is why two undo calls at the end bring back the
        // original text.
        QVERIFY(model.edit(QStringLiteral("Filigran"), DocumentChange::structure(), [&] {
            watermark(model.doc(), all_pages(model.doc()), TURKISH, QStringLiteral("Arial"), 18, Rgb{0.8, 0, 0}, 0.6, 45);
        }));
        QVERIFY(model.edit(QStringLiteral("Sayfa numarası"), DocumentChange::structure(), [&] {
            header_footer(model.doc(), all_pages(model.doc()), TURKISH, QStringLiteral("bottom-center"),
                          QStringLiteral("Times New Roman"), 9);
        }));
        // Merges the font objects of all three pages. Fonts embedded anew for each page would give
        // six numbers instead of two.
        std::set<int> shared;
        for (int i = 0; i < 3; ++i) {
            const std::set<int> f = font_objects(model.page(i).get(), QStringLiteral("PE"));
            shared.insert(f.begin(), f.end());
        }
        QCOMPARE(shared.size(), size_t(2)); // bold Arial, Times: each once for the three pages

        const QString path = dir.filePath(QStringLiteral("damga.pdf"));
        // Saved to disk because pdftotext and pdffonts are run on a file path.
        model.save(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QVERIFY(fixtures::qpdf_check(saved));

        const QString footer = QStringLiteral("GİZLİDİR — Sayfa 2 / {N} — Çağrı Şişli Ağaoğlu");
        const mupdf::Document reopened = mupdf::open_pdf(saved);
        const QString mupdf_read = mupdf_text(reopened.get());
        QVERIFY2(mupdf_read.contains(TURKISH) && mupdf_read.contains(footer), qPrintable(mupdf_read));
        const QString poppler_read = QString::fromUtf8(
            fixtures::run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")}));
        QVERIFY2(poppler_read.contains(footer), qPrintable(poppler_read));
        // Poppler may break up the slanted watermark with extra spaces or line ends, so all white
        // space is dropped on both sides and only the letters and their order are compared.
        QVERIFY2(poppler_read.simplified().remove(QLatin1Char(' ')).contains(QString(TURKISH).remove(QLatin1Char(' '))),
                 qPrintable(poppler_read));

        // every font embedded, with a Unicode map
        const QStringList fonts = QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdffonts"), {path}))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      .filter(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+")));
        QVERIFY2(fonts.size() >= 2, qPrintable(fonts.join(QLatin1Char('\n'))));
        // The three words are the emb, sub and uni columns of pdffonts, followed by the object
        // number. The filter above keeps only names with a subset prefix such as ABCDEF+, which
        // also drops the table's heading.
        for (const QString& line : fonts)
            QVERIFY2(line.contains(QRegularExpression(QStringLiteral("\\byes\\s+yes\\s+yes\\s+\\d+"))), qPrintable(line));

        // both readers draw the same ink
        const QImage theirs = fixtures::poppler_render(saved, 2).convertToFormat(QImage::Format_RGB888);
        // The same page on both sides: the second, number 2 for poppler and index 1 here.
        const QImage ours = mupdf::render_page(mupdf::load_page(reopened.get(), 1).get(), 1.0);
        QCOMPARE(theirs.size(), ours.size());
        int differ = 0;
        // Each pixel adds 0 or 1. The subtraction is tried both ways round, so ink that only one
        // of the readers draws is counted whichever it is.
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                differ += qGray(ours.pixel(x, y)) - qGray(theirs.pixel(x, y)) > 100
                    || qGray(theirs.pixel(x, y)) - qGray(ours.pixel(x, y)) > 100;
        const int ink = pixels_off(ours, qRgb(255, 255, 255));
        // The lower bound on ink stops two blank renders from passing as equal. With 2000 inked
        // pixels at most 199 may differ, which leaves room for different edge smoothing.
        QVERIFY2(ink > 1500 && differ < ink / 10, qPrintable(QStringLiteral("ink %1, differ %2").arg(ink).arg(differ)));

        model.undo();
        model.undo();
        QCOMPARE(mupdf_text(model.doc()), original);
    }

    // The picture: one image object for every page, upright and centred on turned pages, its
    // alpha multiplied by the opacity and floored.
    void image()
    {
        QTemporaryDir dir;
        QImage picture(400, 200, QImage::Format_ARGB32);
        picture.fill(qRgba(20, 40, 200, 255));
        // Half of the top row is made translucent, to show that the opacity multiplies the alpha a
        // pixel already has and does not replace it.
        for (int x = 0; x < 200; ++x)
            picture.setPixel(x, 0, qRgba(20, 40, 200, 128));
        const QString png = fixtures::write_file(dir.filePath(QStringLiteral("logo.png")), fixtures::image_bytes(picture));

        const QImage faded = faded_picture(png, 0.3);
        QCOMPARE(faded.size(), QSize(400, 200));
        // 255 × 0.3 = 76.5 and 128 × 0.3 = 38.4 are cut to 76 and 38; rounding would give 77 for
        // the first. The blue value stays at 200, as only the alpha fades.
        QCOMPARE(qAlpha(faded.pixel(300, 100)), 76);
        QCOMPARE(qAlpha(faded.pixel(10, 0)), 38);
        QCOMPARE(qBlue(faded.pixel(300, 100)), 200);

        const mupdf::Document doc = mupdf::open_pdf(
            fixtures::make_pdf({{595, 842, 0, QStringLiteral("A")}, {595, 842, 90, QStringLiteral("B")}, {595, 842, 0, QString()}}));
        image_watermark(doc.get(), {0, 1, 2}, png, 0.5, 0.3);
        std::set<int> xrefs;
        for (int i = 0; i < 3; ++i) {
            const mupdf::Page page = mupdf::load_page(doc.get(), i);
            const std::vector<ImagePlacement> placed = image_placements(page.get());
            // The fixture pages hold no pictures, so the single placement found is the watermark.
            QCOMPARE(placed.size(), size_t(1));
            xrefs.insert(placed[0].xref);
            const fz_rect shown = mupdf::displayed_rect(page.get());
            // Uses the far corner as the size, which holds while the shown area starts at 0,0, as
            // on these uncropped pages. The turned page is 842 by 595, so its picture is 421 by
            // 210.5 at (210.5, 192.25).
            const QRectF expected = image_watermark_rect(QSizeF(shown.x1, shown.y1), QSize(400, 200), 0.5);
            const QRectF box = to_view(page.get(), placed[0].bbox);
            QVERIFY2(std::abs(box.left() - expected.left()) < 0.01 && std::abs(box.top() - expected.top()) < 0.01
                         && std::abs(box.width() - expected.width()) < 0.01 && std::abs(box.height() - expected.height()) < 0.01,
                     qPrintable(QStringLiteral("page %1").arg(i)));
            // upright: the picture's top-left corner lands at the top-left of its box
            const fz_point corner = mupdf::transform(mupdf::make_point(0, 0), placed[0].transform);
            const fz_point seen = mupdf::transform(corner, mupdf::rotation_matrix(page.get()));
            QVERIFY(std::abs(seen.x - expected.left()) < 0.01 && std::abs(seen.y - expected.top()) < 0.01);
        }
        QCOMPARE(xrefs.size(), size_t(1));
        QVERIFY(fixtures::qpdf_check(mupdf::write_pdf(doc.get(), mupdf::compacting())));

        // No file of this name was written to the folder, so a picture that cannot be read has to
        // surface as a UserError.
        QVERIFY_THROWS_EXCEPTION(UserError, image_watermark(doc.get(), {0}, dir.filePath(QStringLiteral("yok.png"))));
    }

    // A tab has no glyph in the font but passes the writability check: it must not vanish.
    void tab_is_written_as_a_space()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(1));
        // Angle 0 keeps the words on one horizontal line, so the extracted text can be compared
        // directly.
        watermark(doc.get(), {0}, QStringLiteral("SOL\tSAĞ"), QStringLiteral("Arial"), 40, Rgb{0, 0, 0}, 1.0, 0);
        QVERIFY2(mupdf_text(doc.get()).contains(QStringLiteral("SOL SAĞ")), qPrintable(mupdf_text(doc.get())));
    }

    void unwritable_text_writes_nothing()
    {
        const mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(2));
        const QByteArray before = mupdf::write_pdf(doc.get(), mupdf::compacting());
        // U+F0000 is a private-use character for which no glyph is found. The text must be checked
        // before the first page is touched: equal bytes afterwards prove that neither page, nor a
        // font object, was left half written.
        QVERIFY_THROWS_EXCEPTION(UserError, watermark(doc.get(), {0, 1}, QStringLiteral("a\U000F0000b")));
        QCOMPARE(mupdf::write_pdf(doc.get(), mupdf::compacting()), before);
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
KORVANA_TEST_MAIN(TestStamps)
#include "test_stamps.moc"
