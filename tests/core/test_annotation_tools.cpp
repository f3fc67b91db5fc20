// Annotations the drawing tools create: each kind on an upright and on a turned page, read back
// by MuPDF in PDF coordinates, undone and redone through the model, and saved files that
// poppler draws and qpdf accepts.

#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/annotation_create.h"
#include "mupdf/annotations.h"
#include "mupdf/geometry.h"
#include "mupdf/pages.h"
#include "test_main.h"

#include <QImage>

#include <cmath>
#include <functional>
#include <vector>

namespace {

const QString AUTHOR = QStringLiteral("Gülşen Işıkçı");
const Rgb RED{0.86, 0.1, 0.1};
const Rgb BLUE{0.1, 0.2, 0.9};
const Rgb YELLOW{1.0, 0.92, 0.2};

// Page 1 upright, page 2 turned by /Rotate 90; both 400 × 300 points unrotated, so that a
// mix-up of the two spaces puts the annotation somewhere else.
QByteArray two_pages()
{
    return fixtures::make_pdf({{400, 300, 0, {}}, {400, 300, 90, {}}});
}

// An absent colour counts as not near, so a kind that lost its colour fails instead of being
// dereferenced. The tolerance absorbs the rounding a colour component may pick up on its way
// through the file.
bool near(const Color& a, const Rgb& b)
{
    return a && std::abs(a->r - b.r) < 1e-3 && std::abs(a->g - b.g) < 1e-3 && std::abs(a->b - b.b) < 1e-3;
}

// The share of pixels that are not white inside a rectangle of the image (points at 72 dpi).
double non_white(const QImage& image, const QRectF& area)
{
    // Rounding outwards to whole pixels keeps thin shapes inside the area, and clipping to the
    // image keeps pixel() within its range. QRect's right() and bottom() are the last pixels
    // inside, hence the <= in the loops.
    const QRect r = area.toAlignedRect().intersected(image.rect());
    int marked = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            marked += image.pixel(x, y) != qRgb(255, 255, 255);
    return r.isEmpty() ? 0 : double(marked) / (r.width() * r.height());
}

// The order within each line is top-left, top-right, bottom-left, bottom-right, because the
// read-back is compared index by index. QRectF(50, 40, 200, 20) gives (50,40), (250,40), (50,60),
// (250,60), so the two LINES make eight points.
std::vector<QPointF> corners(const std::vector<QRectF>& lines)
{
    std::vector<QPointF> out;
    for (const QRectF& r : lines)
        out.insert(out.end(), {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()});
    return out;
}

// One row of the table that drives creates_each_kind: how to create the annotation, and what must
// be read back from it. create returns the object number by which the annotation is found again.
struct Kind {
    const char* name;
    int type;
    std::function<int(fz_page*, const mupdf::AnnotStyle&)> create;
    std::vector<QPointF> points; // as stored_points reads them back
    mupdf::AnnotStyle style;
    std::optional<double> width; // read back; none for kinds without a border
};

const std::vector<QRectF> LINES = {QRectF(50, 40, 200, 20), QRectF(50, 70, 150, 20)};

// Opacity 0.6 and AUTHOR are the same for every kind, and creates_each_kind compares against
// exactly these values, so they have to change together.
mupdf::AnnotStyle style(const Rgb& color, Color interior = std::nullopt, std::optional<double> width = std::nullopt,
                        const QString& contents = {})
{
    mupdf::AnnotStyle s;
    s.color = color;
    s.interior = interior;
    s.width = width;
    s.opacity = 0.6;
    s.author = AUTHOR;
    s.contents = contents;
    return s;
}

// The table is built once and lives until exit, so references into it stay valid and test rows can
// name a kind by its index. The ink and polygon lambdas use stroke and polygon without capturing
// them, which works only while those are static.
const std::vector<Kind>& kinds()
{
    // The inner lambda holds type by value, since it is called long after markup() has returned.
    auto markup = [](int type) {
        return [type](fz_page* p, const mupdf::AnnotStyle& s) { return mupdf::add_text_markup(p, type, LINES, s); };
    };
    static const std::vector<QPointF> stroke = {{60, 200}, {120, 150}, {180, 210}};
    static const std::vector<QPointF> polygon = {{250, 150}, {350, 150}, {300, 250}};
    static const std::vector<Kind> all = {
        {"highlight", PDF_ANNOT_HIGHLIGHT, markup(PDF_ANNOT_HIGHLIGHT), corners(LINES), style(YELLOW), {}},
        {"underline", PDF_ANNOT_UNDERLINE, markup(PDF_ANNOT_UNDERLINE), corners(LINES), style(RED), {}},
        {"strikeout", PDF_ANNOT_STRIKE_OUT, markup(PDF_ANNOT_STRIKE_OUT), corners(LINES), style(RED), {}},
        {"squiggly", PDF_ANNOT_SQUIGGLY, markup(PDF_ANNOT_SQUIGGLY), corners(LINES), style(RED), {}},
        {"ink", PDF_ANNOT_INK, [](fz_page* p, const mupdf::AnnotStyle& s) { return mupdf::add_ink(p, stroke, s); },
         stroke, style(RED, std::nullopt, 3), 3},
        {"polygon", PDF_ANNOT_POLYGON,
         [](fz_page* p, const mupdf::AnnotStyle& s) { return mupdf::add_polygon(p, polygon, s); }, polygon,
         style(RED, BLUE, 2), 2},
        {"arrow", PDF_ANNOT_LINE,
         [](fz_page* p, const mupdf::AnnotStyle& s) {
             // Only the end point gets an arrow head. The interior colour given with this kind is
             // the fill that must be read back.
             return mupdf::add_line(p, {50, 250}, {350, 250}, PDF_ANNOT_LE_NONE, PDF_ANNOT_LE_CLOSED_ARROW, s);
         },
         {{50, 250}, {350, 250}}, style(RED, RED, 4), 4},
        {"note", PDF_ANNOT_TEXT, [](fz_page* p, const mupdf::AnnotStyle& s) { return mupdf::add_note(p, {300, 40}, s); },
         {{300, 40}}, style(YELLOW, std::nullopt, std::nullopt, QStringLiteral("Toplantı notu:\nçarşamba")), {}},
    };
    return all;
}

} // namespace

class TestAnnotationTools : public QObject {
    Q_OBJECT
private slots:
    // Eight kinds on two pages make sixteen rows. A row carries the index into kinds() as a plain
    // int, which needs no meta-type registration.
    void creates_each_kind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("pno");
        for (size_t i = 0; i < kinds().size(); ++i) {
            QTest::addRow("%s upright", kinds()[i].name) << int(i) << 0;
            QTest::addRow("%s turned", kinds()[i].name) << int(i) << 1;
        }
    }

    // What is stored is what was asked, in PDF coordinates on either page; one undo step takes
    // it away and redo brings it back; poppler draws it where it was put.
    void creates_each_kind()
    {
        QFETCH(int, kind);
        QFETCH(int, pno);
        const Kind& k = kinds()[size_t(kind)];
        PdfDocument model(QString(), two_pages());
        int xref = 0;
        QVERIFY(model.edit(QStringLiteral("Ekle"), DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS),
                           [&] { xref = k.create(model.page_ref(pno), k.style); }));
        QVERIFY(xref > 0);

        // Runs after the creation and again after the redo, with the same xref, so redo must bring
        // the annotation back under its old object number. The page is fetched anew each time, so
        // no page pointer is held across undo and redo.
        auto check = [&] {
            fz_page* page = model.page_ref(pno);
            const std::optional<mupdf::AnnotProperties> props = mupdf::annot_properties(page, xref);
            QVERIFY(props);
            QCOMPARE(props->type, k.type);
            QVERIFY(near(props->stroke, *k.style.color));
            QCOMPARE(props->fill.has_value(), k.style.interior.has_value());
            if (k.style.interior)
                QVERIFY(near(props->fill, *k.style.interior));
            QCOMPARE(props->author, AUTHOR);
            QCOMPARE(props->contents, k.style.contents);
            QVERIFY(props->opacity && std::abs(*props->opacity - 0.6) < 1e-3);
            // A missing width reads as -1 and so fails against the expected 2, 3 or 4.
            if (k.width)
                QCOMPARE(props->width.value_or(-1), *k.width);
            const std::vector<QPointF> pts = mupdf::annot_points(page, xref);
            QCOMPARE(pts.size(), k.points.size());
            // MuPDF's appearance writer moves a note's /Rect by a point in x and in y.
            const double tolerance = k.type == PDF_ANNOT_TEXT ? 2.01 : 0.01;
            // The sizes were compared above, so both lists can be indexed. The distance adds the x
            // and y offsets: a note shifted by one point in each gives 2, just within 2.01.
            for (size_t i = 0; i < pts.size(); ++i)
                QVERIFY2((pts[i] - k.points[i]).manhattanLength() <= tolerance,
                         qPrintable(QStringLiteral("point %1: %2,%3").arg(i).arg(pts[i].x()).arg(pts[i].y())));
        };
        check();
        // A failed QVERIFY inside the lambda leaves only the lambda, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(model.undo_label(), QStringLiteral("Ekle"));
        model.undo();
        QVERIFY(mupdf::page_annots(model.page_ref(pno)).empty());
        model.redo();
        check();
        if (QTest::currentTestFailed())
            return;

        // Saved after the redo, so the file must hold the annotation. Poppler counts pages from 1,
        // hence pno + 1 below.
        const QByteArray saved = model.build_bytes();
        QVERIFY(fixtures::qpdf_check(saved));
        const QImage shown = fixtures::poppler_render(saved, pno + 1);
        QVERIFY(!shown.isNull());
        // The annotation's rectangle is in unrotated page coordinates while poppler draws the page
        // as displayed, so it has to be turned before the pixels are looked at. On the turned page
        // the 400 × 300 points are shown as 300 × 400. The 1 % threshold is low because thin
        // strokes cover little of their rectangle.
        const fz_matrix to_view = mupdf::rotation_matrix(model.page_ref(pno));
        const std::optional<mupdf::AnnotInfo> info = mupdf::find_annot(model.page_ref(pno), xref);
        QVERIFY(info);
        const QRectF r = info->rect;
        const fz_rect shown_at = mupdf::transform(mupdf::make_rect(r.left(), r.top(), r.right(), r.bottom()), to_view);
        const QRectF area(QPointF(shown_at.x0, shown_at.y0), QPointF(shown_at.x1, shown_at.y1));
        QVERIFY2(non_white(shown, area) > 0.01, qPrintable(QString::number(non_white(shown, area))));
    }

    // The endings of lines as the arrow and the measurement tools ask for them.
    void keeps_line_endings()
    {
        PdfDocument model(QString(), two_pages());
        int arrow = 0;
        int measure = 0;
        model.edit(QStringLiteral("Çizgi ekle"), DocumentChange::on_pages({1}, ChangeFlag::ANNOTATIONS), [&] {
            fz_page* page = model.page_ref(1);
            arrow = mupdf::add_line(page, {20, 20}, {120, 20}, PDF_ANNOT_LE_NONE, PDF_ANNOT_LE_CLOSED_ARROW, style(RED));
            // From x 20 to 92 is 72 points, one inch, which is the 25.4 mm of the label.
            measure = mupdf::add_line(page, {20, 60}, {92, 60}, PDF_ANNOT_LE_BUTT, PDF_ANNOT_LE_BUTT,
                                      style(RED, std::nullopt, 1, QStringLiteral("25.4 mm")));
        });
        // Both lines lie on the turned page, and the pairs are compared as start ending, then end
        // ending.
        auto endings = [&](int xref) { return mupdf::line_endings(model.page_ref(1), xref); };
        QCOMPARE(endings(arrow), std::make_pair(int(PDF_ANNOT_LE_NONE), int(PDF_ANNOT_LE_CLOSED_ARROW)));
        QCOMPARE(endings(measure), std::make_pair(int(PDF_ANNOT_LE_BUTT), int(PDF_ANNOT_LE_BUTT)));
        QCOMPARE(mupdf::annot_properties(model.page_ref(1), measure)->contents, QStringLiteral("25.4 mm"));
    }
};

KORVANA_TEST_MAIN(TestAnnotationTools)
#include "test_annotation_tools.moc"
