// The page view on real documents: layout, rendering, navigation, zoom, fitting and the
// coordinate transforms between the scene and the PDF page.

#include "fixtures.h"
#include "test_main.h"
#include "view_harness.h"

#include "document/pdf_document.h"
#include "mupdf/document_io.h"
#include "mupdf/geometry.h"
#include "mupdf/objects.h"
#include "operations/coordinates.h"
#include "viewer/page_render.h"
#include "viewer/pdf_view.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

using fixtures::PageSpec;

namespace {

constexpr double POINT = 96.0 / 72.0; // scene units per point at zoom 1

// A blank page of the given size and /Rotate.
PageSpec blank(double w, double h, int rotate = 0)
{
    return PageSpec{w, h, rotate, QString()};
}

// The views of these tests start at 600 × 500.
struct Shown : ShownView {
    explicit Shown(const QByteArray& pdf, QSize size = QSize(600, 500),
                   PdfDocument::Pages pages = PdfDocument::Pages::REQUIRED)
        : ShownView(pdf, size, pages) {}
};

// Page indexes grouped into rows: a page starts a new row when it lies below the previous row.
QList<QList<int>> rows_of(const PdfView& view)
{
    QList<QList<int>> rows;
    double row_bottom = -1;
    for (const PageItem* item : view.items()) {
        if (rows.isEmpty() || item->y() >= row_bottom) {
            rows.append(QList<int>());
            row_bottom = 0;
        }
        rows.last().append(item->pno);
        row_bottom = std::max(row_bottom, item->y() + item->h);
    }
    return rows;
}

int images_alive(const PdfView& view)
{
    return int(std::count_if(view.items().begin(), view.items().end(),
                             [](const PageItem* item) { return !item->pixmap.isNull(); }));
}

QPointF to_q(fz_point p)
{
    return QPointF(p.x, p.y);
}

QRectF to_q(fz_rect r)
{
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

bool near(QPointF a, QPointF b, double tolerance = 1e-3)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

bool near(const QRectF& a, const QRectF& b, double tolerance = 1e-3)
{
    return near(a.topLeft(), b.topLeft(), tolerance) && near(a.bottomRight(), b.bottomRight(), tolerance);
}

void send_wheel(PdfView& view, QPoint pos, int delta, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(pos, view.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

} // namespace

class TestPdfView : public QObject {
    Q_OBJECT

private slots:
    void layout_rows_data();
    void layout_rows();
    void layout_centres_pages();
    void empty_document();
    void rotation_transforms_data();
    void rotation_transforms();
    void hit_testing_and_clamping();
    void zoom_values();
    void wheel_zoom_keeps_spot_under_pointer();
    void go_to_page_and_tracking();
    void fit_width_and_page();
    void render_cap();
    void deep_zoom_renders_the_part_in_view();
    void page_images_keep_to_the_budget();
    void dark_pages();
    void render_pass_keeps_nearby_images();
    void refresh_relayouts_and_renders_changed_page();
    void rebuild_after_undo_keeps_page();
    void image_arrives_from_worker();
    void stale_renders_are_dropped_data();
    void stale_renders_are_dropped();
};

void TestPdfView::layout_rows_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<PageLayout>("mode");
    QTest::addColumn<QList<QList<int>>>("rows");

    QTest::newRow("single 5") << 5 << PageLayout::SINGLE << QList<QList<int>>{{0}, {1}, {2}, {3}, {4}};
    QTest::newRow("double 5") << 5 << PageLayout::DOUBLE << QList<QList<int>>{{0, 1}, {2, 3}, {4}};
    QTest::newRow("cover 5") << 5 << PageLayout::DOUBLE_COVER << QList<QList<int>>{{0}, {1, 2}, {3, 4}};
    QTest::newRow("cover 2") << 2 << PageLayout::DOUBLE_COVER << QList<QList<int>>{{0}, {1}};
    QTest::newRow("double 2") << 2 << PageLayout::DOUBLE << QList<QList<int>>{{0, 1}};
}

void TestPdfView::layout_rows()
{
    QFETCH(int, pages);
    QFETCH(PageLayout, mode);
    QFETCH(QList<QList<int>>, rows);

    PdfDocument model(QString(), fixtures::make_pdf(pages));
    PdfView view(&model, nullptr);
    view.set_layout_mode(mode);
    QCOMPARE(rows_of(view), rows);

    // Rows are centred in the widest one; the scene keeps GAP around everything.
    const double w = 595 * POINT, h = 842 * POINT;
    const int widest = int(std::max_element(rows.begin(), rows.end(), [](auto& a, auto& b) {
                               return a.size() < b.size();
                           })->size());
    const double maxw = widest * w + (widest - 1) * GAP;
    QCOMPARE(view.sceneRect(), QRectF(0, 0, maxw + 2 * GAP, GAP + rows.size() * (h + GAP)));
    for (const QList<int>& row : rows) {
        const double left = GAP + (maxw - (row.size() * w + (row.size() - 1) * GAP)) / 2;
        QCOMPARE(view.items()[row.first()]->x(), left);
        if (row.size() == 2)
            QCOMPARE(view.items()[row.last()]->x(), left + w + GAP);
    }
}

void TestPdfView::layout_centres_pages()
{
    // A landscape page among portraits in one column, then a short page beside a tall one.
    PdfDocument model(QString(), fixtures::make_pdf({blank(595, 842), blank(842, 595), blank(595, 842), blank(595, 421)}));
    PdfView view(&model, nullptr);
    const auto& items = view.items();
    QCOMPARE(items[1]->x(), double(GAP));
    QCOMPARE(items[0]->x(), GAP + (842 - 595) * POINT / 2);
    QCOMPARE(items[1]->w, 842 * POINT);
    QCOMPARE(items[1]->h, 595 * POINT);

    view.set_layout_mode(PageLayout::DOUBLE);
    QCOMPARE(rows_of(view), (QList<QList<int>>{{0, 1}, {2, 3}}));
    QCOMPARE(items[3]->y(), items[2]->y() + (842 - 421) * POINT / 2);
    QCOMPARE(items[2]->y(), items[0]->y() + 842 * POINT + GAP);
}

void TestPdfView::empty_document()
{
    // a document left without pages (a file can be repaired down to none while it is shown)
    Shown s(fixtures::make_pdf(QList<PageSpec>{}), QSize(600, 500), PdfDocument::Pages::MAY_BE_NONE);
    QVERIFY(s.exposed);
    QCOMPARE(s.model.page_count(), 0);
    QCOMPARE(s.view.sceneRect(), QRectF(0, 0, 100, 100));
    QSignalSpy pages(&s.view, &PdfView::currentPageChanged);
    s.view.go_to_page(3);
    QCOMPARE(pages.count(), 0);
    QCOMPARE(s.view.current_page(), 0);

    // Fitting measures an A4 page when there is none.
    s.view.fit_width();
    const int avail = s.view.width() - 2 * s.view.frameWidth()
                      - s.view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &s.view);
    QVERIFY(std::abs(s.view.zoom() - (avail - 2 * GAP - 2) / (595 * POINT)) < 1e-9);
    QVERIFY(s.view.fit_mode() == FitMode::WIDTH);
}

void TestPdfView::rotation_transforms_data()
{
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QPointF>("view_pt");
    QTest::addColumn<QPointF>("pdf_pt");
    QTest::addColumn<QRectF>("pdf_rect"); // of the view rectangle (10, 20)–(110, 70)

    // A4 portrait: W = 595, H = 842 unrotated.
    QTest::newRow("0") << 0 << QPointF(10, 20) << QPointF(10, 20) << QRectF(QPointF(10, 20), QPointF(110, 70));
    QTest::newRow("90 origin") << 90 << QPointF(0, 0) << QPointF(0, 842) << QRectF(QPointF(20, 732), QPointF(70, 832));
    QTest::newRow("90 top-right") << 90 << QPointF(842, 0) << QPointF(0, 0) << QRectF(QPointF(20, 732), QPointF(70, 832));
    QTest::newRow("180") << 180 << QPointF(10, 20) << QPointF(585, 822) << QRectF(QPointF(485, 772), QPointF(585, 822));
    QTest::newRow("270") << 270 << QPointF(10, 20) << QPointF(575, 10) << QRectF(QPointF(525, 10), QPointF(575, 110));
}

void TestPdfView::rotation_transforms()
{
    QFETCH(int, rotate);
    QFETCH(QPointF, view_pt);
    QFETCH(QPointF, pdf_pt);
    QFETCH(QRectF, pdf_rect);
    const QRectF view_rect(QPointF(10, 20), QPointF(110, 70));

    PdfDocument model(QString(), fixtures::make_pdf({blank(595, 842, rotate)}));
    {
        mupdf::Page page = model.page(0);
        QVERIFY(near(to_q(operations::view_to_pdf_point(page.get(), mupdf::make_point(view_pt.x(), view_pt.y()))), pdf_pt));
        const fz_rect r = operations::view_to_pdf_rect(page.get(), mupdf::make_rect(10, 20, 110, 70));
        QVERIFY(near(to_q(r), pdf_rect));
    }

    PdfView view(&model, nullptr);
    view.set_zoom(1.5);
    const PageItem* item = view.items()[0];
    const bool quarter = rotate == 90 || rotate == 270;
    QCOMPARE(item->w, (quarter ? 842 : 595) * view.scale());
    QCOMPARE(item->h, (quarter ? 595 : 842) * view.scale());

    const QPointF scene_pt = item->pos() + view_pt * view.scale();
    QVERIFY(near(view.scene_to_view_pt(0, scene_pt), view_pt));
    QVERIFY(near(view.scene_to_pdf(0, scene_pt), pdf_pt));
    QVERIFY(near(view.pdf_to_scene(0, pdf_pt), scene_pt));

    const QRectF scene_rect(item->pos() + view_rect.topLeft() * view.scale(), view_rect.size() * view.scale());
    QVERIFY(near(view.scene_rect_to_pdf(0, scene_rect), pdf_rect));
    QVERIFY(near(view.pdf_rect_to_scene(0, pdf_rect), scene_rect));
}

void TestPdfView::hit_testing_and_clamping()
{
    PdfDocument model(QString(), fixtures::make_pdf(2));
    PdfView view(&model, nullptr);
    const PageItem* second = view.items()[1];
    const QPointF corner = second->pos();
    QCOMPARE(view.page_for_scene(corner + QPointF(second->w / 2, second->h / 2)), std::optional<int>(1));
    QCOMPARE(view.page_for_scene(corner - QPointF(1.5, 1.5)), std::optional<int>(1)); // 2 units of slack
    QCOMPARE(view.page_for_scene(corner - QPointF(3, 0)), std::nullopt); // the grey margin
    QCOMPARE(view.page_for_scene(corner - QPointF(0, GAP / 2)), std::nullopt); // between pages
    QCOMPARE(view.clamp_to_page(1, corner + QPointF(-50, second->h + 50)), corner + QPointF(0, second->h));
    QCOMPARE(view.clamp_to_page(1, corner + QPointF(5, 6)), corner + QPointF(5, 6));
}

void TestPdfView::zoom_values()
{
    PdfDocument model(QString(), fixtures::make_pdf(2));
    PdfView view(&model, nullptr);
    QSignalSpy zooms(&view, &PdfView::zoomChanged);

    view.set_zoom(1.00005);
    QCOMPARE(zooms.count(), 0);
    QCOMPARE(view.zoom(), 1.0);

    view.zoom_in();
    QCOMPARE(view.zoom(), 1.2);
    QCOMPARE(view.items()[0]->w, 595 * 1.2 * POINT);
    view.set_zoom(100);
    QCOMPARE(view.zoom(), 16.0);
    view.set_zoom(0.001);
    QCOMPARE(view.zoom(), 0.1);
    view.set_zoom(0.1);
    QCOMPARE(zooms.count(), 3);
    QCOMPARE(zooms.last().at(0).toDouble(), 0.1);
}

void TestPdfView::wheel_zoom_keeps_spot_under_pointer()
{
    Shown s(fixtures::make_pdf(3));
    QVERIFY(s.exposed);
    s.view.go_to_page(1);
    const QPoint over_page(250, 200);
    const QPointF sp = s.view.mapToScene(over_page);
    QCOMPARE(s.view.page_for_scene(sp), std::optional<int>(1));
    const QPointF pdf = s.view.scene_to_pdf(1, sp);

    send_wheel(s.view, over_page, 120, Qt::ControlModifier);
    QCOMPARE(s.view.zoom(), 1.15);
    QVERIFY(near(s.view.mapFromScene(s.view.pdf_to_scene(1, pdf)), over_page, 1.0));

    send_wheel(s.view, over_page, -120, Qt::ControlModifier);
    QVERIFY(std::abs(s.view.zoom() - 1.0) < 1e-9);
    QVERIFY(near(s.view.mapFromScene(s.view.pdf_to_scene(1, pdf)), over_page, 1.0));

    // Over the grey margin nothing is anchored: the scroll positions stay.
    s.view.horizontalScrollBar()->setValue(0);
    const QPoint over_margin(5, 200);
    QVERIFY(!s.view.page_for_scene(s.view.mapToScene(over_margin)));
    const int h = s.view.horizontalScrollBar()->value(), v = s.view.verticalScrollBar()->value();
    send_wheel(s.view, over_margin, 120, Qt::ControlModifier);
    QCOMPARE(s.view.zoom(), 1.15);
    QCOMPARE(s.view.horizontalScrollBar()->value(), h);
    QCOMPARE(s.view.verticalScrollBar()->value(), v);

    // Without Ctrl the wheel scrolls.
    send_wheel(s.view, over_page, -120, Qt::NoModifier);
    QCOMPARE(s.view.zoom(), 1.15);
    QVERIFY(s.view.verticalScrollBar()->value() > v);
}

void TestPdfView::go_to_page_and_tracking()
{
    Shown s(fixtures::make_pdf(6));
    QVERIFY(s.exposed);
    QSignalSpy pages(&s.view, &PdfView::currentPageChanged);

    s.view.go_to_page(2);
    QCOMPARE(s.view.current_page(), 2);
    QCOMPARE(pages.last().at(0).toInt(), 2);
    QCOMPARE(s.view.mapFromScene(s.item(2)->pos()).y(), GAP / 2);

    // Asking again for the same page is announced again.
    const int before = pages.count();
    s.view.go_to_page(2);
    QCOMPARE(pages.count(), before + 1);

    s.view.go_to_page(99);
    QCOMPARE(s.view.current_page(), 5);

    // Scrolling tracks the page at the reading line, a third of the way down the viewport.
    QScrollBar* bar = s.view.verticalScrollBar();
    const int viewport_h = s.view.viewport()->height();
    bar->setValue(int(s.item(3)->y() + 10 - 0.35 * viewport_h));
    QCOMPARE(s.view.current_page(), 3);
    QCOMPARE(pages.last().at(0).toInt(), 3);
    // In the gap below page 3 the nearer page edge wins.
    bar->setValue(int(s.item(3)->y() + s.item(3)->h + 3 - 0.35 * viewport_h));
    QCOMPARE(s.view.current_page(), 3);
    bar->setValue(int(s.item(4)->y() - 3 - 0.35 * viewport_h));
    QCOMPARE(s.view.current_page(), 4);

    // With a point, the point is centred (to the pixel scroll bars allow).
    s.view.go_to_page(1, QPointF(300, 400));
    const QPointF centre = QRectF(s.view.viewport()->rect()).center();
    QVERIFY(near(s.view.mapFromScene(s.view.pdf_to_scene(1, QPointF(300, 400))), centre, 1.5));
    QCOMPARE(s.view.current_page(), 1);
}

void TestPdfView::fit_width_and_page()
{
    // The current page (landscape) is the reference, not the largest page.
    Shown s(fixtures::make_pdf({blank(595, 842), blank(842, 595), blank(595, 842)}), QSize(900, 700));
    QVERIFY(s.exposed);
    s.view.go_to_page(1);
    const double avail_w = s.view.width() - 2 * s.view.frameWidth()
                           - s.view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &s.view);
    const double avail_h = s.view.height() - 2 * s.view.frameWidth();

    s.view.fit_width();
    QVERIFY(std::abs(s.view.zoom() - (avail_w - 2 * GAP - 2) / (842 * POINT)) < 1e-9);
    QCOMPARE(s.view.current_page(), 1);
    QCOMPARE(s.view.mapFromScene(s.item(1)->pos()).y(), GAP / 2);

    s.view.set_layout_mode(PageLayout::DOUBLE);
    QVERIFY(std::abs(s.view.zoom() - (avail_w - 3 * GAP - 2) / (2 * 842 * POINT)) < 1e-9);

    s.view.set_layout_mode(PageLayout::SINGLE);
    s.view.fit_page();
    QVERIFY(s.view.fit_mode() == FitMode::PAGE);
    const double expected = std::min((avail_w - 2 * GAP - 2) / 842, (avail_h - 2 * GAP) / 595) / POINT;
    QVERIFY(std::abs(s.view.zoom() - expected) < 1e-9);

    // While fitted, a resize fits again; a zoom of one's own ends fitting.
    s.view.fit_width();
    const double fitted = s.view.zoom();
    s.view.resize(700, 700);
    QVERIFY(s.view.zoom() < fitted);
    s.view.set_zoom(1.0);
    QVERIFY(s.view.fit_mode() == FitMode::NONE);
    s.view.resize(900, 700);
    QCOMPARE(s.view.zoom(), 1.0);
}

void TestPdfView::render_cap()
{
    // A tall, narrow page at 10×: 600 pt would be 8 000 pixels, yet few enough in all to be
    // rendered whole.
    Shown s(fixtures::make_pdf({blank(30, 600)}));
    QVERIFY(s.exposed);
    s.view.set_zoom(10);
    QTRY_VERIFY(s.item(0)->pix_scale == s.view.scale());
    QCOMPARE(s.item(0)->pixmap.height(), MAX_RENDER_PIXELS);
    QCOMPARE(s.item(0)->pixmap.width(), 350);
    QVERIFY(s.item(0)->h > MAX_RENDER_PIXELS); // shown stretched
}

// At 400 % a page would be 14 million pixels: only what is in view and around it is made, at
// full sharpness, and it is exactly that part of the whole page's image. Small scrolls need
// nothing new; leaving the part does.
void TestPdfView::deep_zoom_renders_the_part_in_view()
{
    Shown s(fixtures::make_pdf({PageSpec{595, 842, 0, QStringLiteral("Sayfa bir")},
                                PageSpec{595, 842, 0, QStringLiteral("Sayfa iki")}}));
    QVERIFY(s.exposed);
    s.view.set_zoom(4);
    s.view.render_visible();
    QTRY_VERIFY(!s.view.rendering());
    PageItem* page = s.item(0);
    QCOMPARE(page->pix_scale, s.view.scale());
    QVERIFY(!page->pix_area.isNull());
    const QRectF covered = page->covered();
    QVERIFY(covered.contains((s.page_rect(0) & s.view.mapToScene(s.view.viewport()->rect()).boundingRect())
                                 .translated(-page->pos())));
    QVERIFY(qint64(page->pixmap.width()) * page->pixmap.height() < PART_RENDER_PIXELS);

    const QImage whole = mupdf::render_page(s.model.page(0).get(), float(s.view.scale()));
    QVERIFY(whole.width() * whole.height() > 10'000'000);
    const QRect part(int(std::floor(covered.left())), int(std::floor(covered.top())), page->pixmap.width(),
                     page->pixmap.height());
    QVERIFY(page->pixmap == whole.copy(part));

    const int started = s.view.renders_started(0);
    s.view.verticalScrollBar()->setValue(s.view.verticalScrollBar()->value() + 100);
    s.view.render_visible();
    QCOMPARE(s.view.renders_started(0), started);

    s.view.verticalScrollBar()->setValue(s.view.verticalScrollBar()->value() + 1500);
    s.view.render_visible();
    QCOMPARE(s.view.renders_started(0), started + 1);
    QTRY_VERIFY(!s.view.rendering());
    QVERIFY(page->covered().top() > covered.top());
}

// However far the pages are zoomed and however many stay near, their images together keep to
// the budget, and the pages in view keep theirs.
void TestPdfView::page_images_keep_to_the_budget()
{
    Shown s(fixtures::make_pdf(24), QSize(600, 500));
    QVERIFY(s.exposed);
    s.view.set_zoom(1.8); // 8.6 MB a page, whole
    qint64 most = 0;
    for (int p = 0; p < 24; p += 2) {
        s.view.go_to_page(p);
        s.view.render_visible();
        QTRY_VERIFY(!s.view.rendering());
        qint64 held = 0;
        for (const PageItem* item : s.view.items())
            held += item->pixmap.sizeInBytes();
        most = std::max(most, held);
        QVERIFY(!s.item(p)->pixmap.isNull());
    }
    QVERIFY2(most <= IMAGE_BUDGET_BYTES, qPrintable(QString::number(most)));
    QVERIFY(most > IMAGE_BUDGET_BYTES / 2); // the budget, not the page count, was the limit
}

void TestPdfView::dark_pages()
{
    Shown s(fixtures::make_pdf(2));
    QVERIFY(s.exposed);
    QTRY_VERIFY(!s.item(0)->pixmap.isNull());
    QCOMPARE(s.item(0)->pixmap.pixelColor(2, 2), QColor(Qt::white));

    s.view.set_dark_pages(true);
    QVERIFY(s.item(0)->pixmap.isNull()); // white until the render pass
    QCOMPARE(s.item(0)->pix_scale, 0.0);
    QTRY_VERIFY(!s.item(0)->pixmap.isNull());
    QCOMPARE(s.item(0)->pixmap.pixelColor(2, 2), QColor(Qt::black));
    QCOMPARE(s.item(0)->pix_scale, s.view.scale());
}

void TestPdfView::render_pass_keeps_nearby_images()
{
    Shown s(fixtures::make_pdf(40), QSize(400, 300));
    QVERIFY(s.exposed);
    s.view.set_zoom(0.3);
    s.view.render_visible();
    QTRY_VERIFY(!s.view.rendering());
    // Only what lies within 400 units of the viewport is rendered.
    QVERIFY(!s.item(0)->pixmap.isNull());
    QVERIFY(s.item(10)->pixmap.isNull());

    for (int p = 0; p <= 30; ++p) {
        s.view.go_to_page(p);
        s.view.render_visible();
        QTRY_VERIFY(!s.view.rendering());
    }
    const QRectF vis = s.view.mapToScene(s.view.viewport()->rect()).boundingRect().adjusted(0, -400, 0, 400);
    int first = -1, last = -1;
    for (const PageItem* item : s.view.items()) {
        if (QRectF(item->pos(), QSizeF(item->w, item->h)).intersects(vis)) {
            first = first < 0 ? item->pno : first;
            last = item->pno;
            QCOMPARE(item->pix_scale, s.view.scale());
        }
    }
    QVERIFY(first >= 0);
    for (const PageItem* item : s.view.items()) {
        if (!item->pixmap.isNull())
            QVERIFY2(item->pno >= first - 8 && item->pno <= last + 8, qPrintable(QString::number(item->pno)));
    }
    // Walking down, every page up to the last visible one was rendered on the way.
    QCOMPARE(images_alive(s.view), last - (first - 8) + 1);
}

void TestPdfView::refresh_relayouts_and_renders_changed_page()
{
    Shown s(fixtures::make_pdf(6));
    QVERIFY(s.exposed);
    s.view.render_visible();
    QVERIFY(s.item(5)->pixmap.isNull());
    const double y5 = s.item(5)->y();

    // Page 4 becomes square; only its size and what lies below it change.
    mupdf::set_value(s.model.doc(), mupdf::from_page(4), "MediaBox", "[0 0 400 400]");
    s.model.notify_pages({4});
    QCOMPARE(s.item(4)->w, 400 * POINT);
    QCOMPARE(s.item(4)->x(), GAP + (595 - 400) * POINT / 2);
    QCOMPARE(s.item(5)->y(), y5 - (842 - 400) * POINT);
    // Rendered even though it is out of sight.
    QTRY_COMPARE(s.item(4)->pixmap.size(), QSize(534, 534));
    QCOMPARE(s.item(4)->pix_scale, s.view.scale());
}

void TestPdfView::rebuild_after_undo_keeps_page()
{
    Shown s(fixtures::make_pdf(6));
    QVERIFY(s.exposed);
    s.view.go_to_page(4);

    s.model.replace_document(mupdf::open_pdf(fixtures::make_pdf(3)), QStringLiteral("Kısalt"));
    QCOMPARE(int(s.view.items().size()), 3);
    QCOMPARE(s.view.current_page(), 2); // the last page, as page 4 is gone

    s.view.go_to_page(1);
    s.model.undo();
    QCOMPARE(int(s.view.items().size()), 6);
    QCOMPARE(s.view.current_page(), 1);
    QCOMPARE(s.view.mapFromScene(s.item(1)->pos()).y(), GAP / 2);
    QTRY_VERIFY(!s.item(1)->pixmap.isNull());
}

void TestPdfView::image_arrives_from_worker()
{
    Shown s(fixtures::make_pdf({PageSpec{595, 842, 0, QStringLiteral("Sayfa bir")}}));
    QVERIFY(s.exposed);
    QTRY_VERIFY(!s.item(0)->pixmap.isNull());
    const qint64 before = s.item(0)->pixmap.cacheKey();
    s.view.set_zoom(0.5);
    s.view.render_visible();
    // The pass only asks for the image: the old one stays up, stretched, until it arrives.
    QVERIFY(s.view.rendering());
    QCOMPARE(s.item(0)->pixmap.cacheKey(), before);
    QTRY_COMPARE(s.item(0)->pix_scale, s.view.scale());
    QVERIFY(!s.view.rendering());
    const QImage& image = s.item(0)->pixmap;
    QCOMPARE(image.size(), QSize(397, 562));
    QCOMPARE(image.format(), QImage::Format_RGB888);
    // The worker's image is the one the page gives when rendered here directly.
    QVERIFY(image == mupdf::render_page(s.model.page(0).get(), float(s.view.scale())));
    QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));
    // The text near the top-left corner came out dark.
    bool ink = false;
    for (int y = 0; y < 80 && !ink; ++y) {
        for (int x = 0; x < 150 && !ink; ++x)
            ink = image.pixelColor(x, y).lightness() < 100;
    }
    QVERIFY(ink);
}

void TestPdfView::stale_renders_are_dropped_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("page changed") << QStringLiteral("page");
    QTest::newRow("document replaced") << QStringLiteral("reload");
    QTest::newRow("zoom changed") << QStringLiteral("zoom");
    QTest::newRow("dark pages") << QStringLiteral("dark");
}

void TestPdfView::stale_renders_are_dropped()
{
    QFETCH(QString, change);
    Shown s(fixtures::make_pdf(2));
    QVERIFY(s.exposed);
    s.view.render_visible();
    // The workers finish the first page's image, but the GUI thread has not seen it yet: the
    // change below comes too late to stop the work, only to refuse its result.
    QVERIFY(jobs::JobRunner::shared()->wait_for_workers(30000));
    QVERIFY(s.item(0)->pixmap.isNull());

    std::function<bool(const PageItem*)> current; // whether an image belongs to the state after the change
    if (change == QLatin1String("page")) {
        mupdf::set_value(s.model.doc(), mupdf::from_page(0), "MediaBox", "[0 0 400 400]");
        s.model.notify_pages({0});
        current = [](const PageItem* item) { return item->pixmap.size() == QSize(534, 534); };
    } else if (change == QLatin1String("reload")) {
        s.model.replace_document(mupdf::open_pdf(fixtures::make_pdf({blank(400, 400)})), QStringLiteral("Değiştir"));
        current = [](const PageItem* item) { return item->pixmap.size() == QSize(534, 534); };
    } else if (change == QLatin1String("zoom")) {
        s.view.set_zoom(0.5);
        current = [&](const PageItem* item) { return item->pix_scale == s.view.scale(); };
    } else {
        s.view.set_dark_pages(true);
        current = [](const PageItem* item) { return item->pixmap.pixelColor(2, 2) == QColor(Qt::black); };
    }
    // Results are applied only while the event loop runs: look after every step of it.
    QElapsedTimer timer;
    timer.start();
    while ((s.item(0)->pixmap.isNull() || s.view.rendering()) && timer.elapsed() < 30000) {
        QVERIFY(s.item(0)->pixmap.isNull() || current(s.item(0)));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QVERIFY(!s.item(0)->pixmap.isNull());
    QVERIFY(current(s.item(0)));
}

KORVANA_TEST_MAIN(TestPdfView)
#include "test_pdf_view.moc"
