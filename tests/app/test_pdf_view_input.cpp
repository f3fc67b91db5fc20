// Tool switching and input dispatch of the page view: cursors, rubber bands and drawing
// previews, the click/drag rule, panning, polygons, Escape, page keys and the context menu, all
// driven through the viewport of a shown view on real documents.

#include "dialogs.h"
#include "fixtures.h"
#include "test_main.h"
#include "view_harness.h"

#include "document/pdf_document.h"
#include "mupdf/objects.h"
#include "settings/tool_settings.h"
#include "viewer/pdf_view.h"

#include <QContextMenuEvent>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// Sends mouse and key events to a page view and checks what comes back: the temporary item in the
// scene, the dispatched gesture, status messages, the cursor and the scroll positions. Each test
// builds its own Shown, which records the last gesture, so no state passes from one test to the
// next. A typical gesture test selects a tool, presses, moves, inspects the preview through the
// span or pen helpers, releases and then checks the recorded gesture. Handlers for dialogs and
// menus are set before the event that opens them. The metatype declaration lets a Tool travel
// through the test data tables.
Q_DECLARE_METATYPE(Tool)

using fixtures::PageSpec;

namespace {

// Two 300 × 300 point pages: at zoom 1 each is 400 × 400 scene units and both fit beside grey
// background in the default window, so a drag can leave the page it started on.
QByteArray two_small_pages()
{
    return fixtures::make_pdf({PageSpec{300, 300, 0, QString()}, PageSpec{300, 300, 0, QString()}});
}

// The views of these tests start at 600 × 500 and note the last gesture dispatched. Positions
// are in viewport pixels, so that no rounding stands between what is sent and what is expected.
struct Shown : ShownView {
    explicit Shown(const QByteArray& pdf, QSize size = QSize(600, 500)) : ShownView(pdf, size)
    {
        // The lambda captures this, so a Shown has to stay where it was built. Each gesture
        // overwrites the one before it.
        QObject::connect(&view, &PdfView::gestureFinished, [this](const Gesture& g) { last = g; });
    }

    // The temporary item of the running gesture (z 20), or none.
    QGraphicsItem* temp() const
    {
        const QList<QGraphicsItem*> found = items_at(20);
        // Two or more items give null just as none does, so a test that wants to prove the preview
        // is gone asks temps() for 0 instead.
        return found.size() == 1 ? found.first() : nullptr; // there is only ever one
    }
    int temps() const { return int(items_at(20).size()); }
    // Zooms in on A4 pages and scrolls to the middle, so that both scroll bars can go either way.
    void scroll_both_ways()
    {
        view.set_zoom(2.0);
        for (QScrollBar* bar : {view.horizontalScrollBar(), view.verticalScrollBar()}) {
            // With a maximum above 100 the middle leaves at least 50 steps to the end, enough for
            // the pans of up to 40 pixels below, which would otherwise be cut short at the end of
            // the bar. A failed check returns from this helper, not from the calling test.
            QVERIFY(bar->maximum() > 100);
            bar->setValue(bar->maximum() / 2);
        }
    }

    // Empty until the first dispatch, which is how tests prove that some input made no gesture at
    // all.
    std::optional<Gesture> last; // the last gesture the view dispatched
};

bool near(QPointF a, QPointF b, double tolerance = 1e-3)
{
    // The tolerance holds for each axis on its own. A NaN coordinate makes the comparison false,
    // so the fallback of span_of can match nothing.
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

bool near(const QRectF& a, const QRectF& b, double tolerance = 1e-3)
{
    return near(a.topLeft(), b.topLeft(), tolerance) && near(a.bottomRight(), b.bottomRight(), tolerance);
}

bool near(const QLineF& a, const QLineF& b)
{
    return near(a.p1(), b.p1()) && near(a.p2(), b.p2());
}

// What a drawing preview spans: a band from its top-left to its bottom-right corner, a line
// from start to end, a stroke from its first to its last point.
QLineF span_of(const QGraphicsItem* item)
{
    // qgraphicsitem_cast matches the exact item type and returns null for a null item. A missing
    // preview therefore runs through to the NaN line at the end and fails the comparison instead
    // of crashing the test. An ellipse is no rect item and ends there too.
    if (auto* rect = qgraphicsitem_cast<const QGraphicsRectItem*>(item))
        return QLineF(rect->rect().topLeft(), rect->rect().bottomRight());
    if (auto* line = qgraphicsitem_cast<const QGraphicsLineItem*>(item))
        return line->line();
    if (auto* path = qgraphicsitem_cast<const QGraphicsPathItem*>(item)) {
        const QPainterPath& p = path->path();
        // Needs a path with at least one element; with a single one both ends of the line are the
        // same point.
        return QLineF(p.elementAt(0), p.elementAt(p.elementCount() - 1));
    }
    return QLineF(qQNaN(), qQNaN(), qQNaN(), qQNaN());
}

QPen pen_of(const QGraphicsItem* item)
{
    // Rect, ellipse and path items share this abstract base, which has no item type of its own to
    // cast by, hence the dynamic_cast. A line item does not derive from it and is asked
    // separately.
    if (auto* shape = dynamic_cast<const QAbstractGraphicsShapeItem*>(item))
        return shape->pen();
    if (auto* line = qgraphicsitem_cast<const QGraphicsLineItem*>(item))
        return line->pen();
    return QPen();
}

// A measurement asks whether to keep its line once the drag ends; tests of the gesture alone
// decline, so that the question does not wait for an answer.
void decline_measurement(Tool tool)
{
    if (tool != Tool::MEASURE)
        return;
    // Must be called before the release, because the question comes up while the release is being
    // handled. A widget that is not a message box is left alone.
    dialogs::answer_next([](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            box->button(QMessageBox::No)->click();
    });
}

} // namespace

// Qt Test pairs each slot with the one of the same name plus _data and runs it once per row of
// that table; a slot without a table runs once. The names of a pair must therefore change
// together.
class TestPdfViewInput : public QObject {
    Q_OBJECT

private slots:
    void cursors_per_tool_data();
    void cursors_per_tool();
    void previews_per_tool_data();
    void previews_per_tool();
    void drag_clamped_to_press_page_data();
    void drag_clamped_to_press_page();
    void shift_constraints_data();
    void shift_constraints();
    void running_measurement();
    void click_or_drag_data();
    void click_or_drag();
    void polygon_stays_on_its_page_and_ends_with_enter();
    void escape_drops_polygon_before_finishing_tool();
    void middle_button_pans_and_drops_polygon();
    void hand_tool_drags_the_page();
    void page_keys();
    void context_menu_over_background();
    void failed_step_is_told_and_ends_gesture();
};

void TestPdfViewInput::cursors_per_tool_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<Qt::CursorShape>("cursor");
    // The values are streamed in the order in which the columns were added; the name labels the
    // row in the test output.
    const auto row = [](const char* name, Tool tool, Qt::CursorShape cursor) {
        QTest::newRow(name) << tool << cursor;
    };
    // Apart from the hand, the tools fall into four groups: the I-beam for those that work on
    // text, the four-way arrow for the two that move something, the pointing hand for image
    // editing and the eraser, and the cross for the rest. A new tool needs a row here to be
    // covered.
    row("select", Tool::SELECT, Qt::IBeamCursor);
    row("hand", Tool::HAND, Qt::OpenHandCursor);
    row("zoom", Tool::ZOOM, Qt::CrossCursor);
    row("text_add", Tool::TEXT_ADD, Qt::IBeamCursor);
    row("text_edit", Tool::TEXT_EDIT, Qt::IBeamCursor);
    row("text_move", Tool::TEXT_MOVE, Qt::SizeAllCursor);
    row("highlight", Tool::HIGHLIGHT, Qt::IBeamCursor);
    row("underline", Tool::UNDERLINE, Qt::IBeamCursor);
    row("strikeout", Tool::STRIKEOUT, Qt::IBeamCursor);
    row("squiggly", Tool::SQUIGGLY, Qt::IBeamCursor);
    row("note", Tool::NOTE, Qt::CrossCursor);
    row("freetext", Tool::FREETEXT, Qt::CrossCursor);
    row("ink", Tool::INK, Qt::CrossCursor);
    row("rect", Tool::RECT, Qt::CrossCursor);
    row("ellipse", Tool::ELLIPSE, Qt::CrossCursor);
    row("line", Tool::LINE, Qt::CrossCursor);
    row("arrow", Tool::ARROW, Qt::CrossCursor);
    row("polygon", Tool::POLYGON, Qt::CrossCursor);
    row("image", Tool::IMAGE, Qt::CrossCursor);
    row("signature", Tool::SIGNATURE, Qt::CrossCursor);
    row("stamp", Tool::STAMP, Qt::CrossCursor);
    row("redact", Tool::REDACT, Qt::CrossCursor);
    row("whiteout", Tool::WHITEOUT, Qt::CrossCursor);
    row("link", Tool::LINK, Qt::CrossCursor);
    row("field_text", Tool::FIELD_TEXT, Qt::CrossCursor);
    row("field_check", Tool::FIELD_CHECK, Qt::CrossCursor);
    row("field_combo", Tool::FIELD_COMBO, Qt::CrossCursor);
    row("crop", Tool::CROP, Qt::CrossCursor);
    row("image_edit", Tool::IMAGE_EDIT, Qt::PointingHandCursor);
    row("image_move", Tool::IMAGE_MOVE, Qt::SizeAllCursor);
    row("eraser", Tool::ERASER, Qt::PointingHandCursor);
    row("measure", Tool::MEASURE, Qt::CrossCursor);
}

void TestPdfViewInput::cursors_per_tool()
{
    QFETCH(Tool, tool);
    QFETCH(Qt::CursorShape, cursor);
    Shown s(two_small_pages());
    // Coming from the hand tool, whose hand dragging must not outlive it.
    s.view.set_tool(Tool::HAND);
    // In the hand row this selects the same tool a second time, which must leave the dragging on.
    s.view.set_tool(tool);
    QCOMPARE(s.view.tool(), tool);
    // QGraphicsView changes the viewport cursor itself when the drag mode changes: it sets the
    // open hand on entering hand dragging and unsets the cursor on leaving it. Checking after the
    // switch from the hand catches a tool cursor that was set too early and then lost.
    QCOMPARE(s.view.viewport()->cursor().shape(), cursor);
    QCOMPARE(s.view.dragMode(), tool == Tool::HAND ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag);
}

void TestPdfViewInput::previews_per_tool_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<int>("type");
    QTest::addColumn<QColor>("pen");
    QTest::addColumn<double>("width");
    QTest::addColumn<Qt::PenStyle>("style");
    QTest::addColumn<QColor>("brush"); // invalid: no brush

    // The settings' stroke (0.2, 0.4, 0.6) and width 3 pt, at zoom 1 (4 scene units).
    const QColor stroke(51, 102, 153);
    // Pen of the bands that mark an area without drawing the shape itself: dashed and 1 wide,
    // whatever the stroke settings say. The stroke colour above is the settings' 0.2, 0.4 and 0.6
    // times 255, and its width follows from 300 points being 400 units: 3 × 4/3 = 4.
    const QColor blue(0, 120, 215);
    QTest::newRow("rect") << Tool::RECT << int(QGraphicsRectItem::Type) << stroke << 4.0 << Qt::SolidLine << QColor();
    QTest::newRow("ellipse") << Tool::ELLIPSE << int(QGraphicsEllipseItem::Type) << stroke << 4.0 << Qt::SolidLine
                             << QColor();
    QTest::newRow("redact") << Tool::REDACT << int(QGraphicsRectItem::Type) << blue << 1.0 << Qt::DashLine
                            << QColor(0, 0, 0, 80);
    QTest::newRow("whiteout") << Tool::WHITEOUT << int(QGraphicsRectItem::Type) << blue << 1.0 << Qt::DashLine
                              << QColor(255, 255, 255, 200);
    QTest::newRow("stamp") << Tool::STAMP << int(QGraphicsRectItem::Type) << blue << 1.0 << Qt::DashLine << QColor();
    QTest::newRow("line") << Tool::LINE << int(QGraphicsLineItem::Type) << stroke << 4.0 << Qt::SolidLine << QColor();
    QTest::newRow("arrow") << Tool::ARROW << int(QGraphicsLineItem::Type) << stroke << 4.0 << Qt::SolidLine << QColor();
    // The measuring line has a colour and width of its own and must not pick up the stroke
    // settings.
    QTest::newRow("measure") << Tool::MEASURE << int(QGraphicsLineItem::Type) << QColor(0, 150, 0) << 1.5
                             << Qt::SolidLine << QColor();
    QTest::newRow("ink") << Tool::INK << int(QGraphicsPathItem::Type) << stroke << 4.0 << Qt::SolidLine << QColor();
}

void TestPdfViewInput::previews_per_tool()
{
    QFETCH(Tool, tool);
    QFETCH(int, type);
    QFETCH(QColor, pen);
    QFETCH(double, width);
    QFETCH(Qt::PenStyle, style);
    QFETCH(QColor, brush);

    Shown s(two_small_pages());
    // Set before the press, so that they are in force when the preview is created. The values are
    // chosen to show up in the pen: a tool that ignored them would not give this colour and width.
    s.settings.stroke = Rgb{0.2, 0.4, 0.6};
    s.settings.width = 3;
    s.view.set_tool(tool);
    const QPoint start = s.at(0, {100, 100});
    s.press(start);
    s.move(start + QPoint(40, 30));

    QGraphicsItem* temp = s.temp();
    // Stops the test here if there is no single preview, since the lines below dereference it.
    QVERIFY(temp);
    QCOMPARE(temp->type(), type);
    const QPen p = pen_of(temp);
    QCOMPARE(p.color(), pen);
    QCOMPARE(p.widthF(), width);
    QCOMPARE(p.style(), style);
    // A path item is also an abstract shape item, so ink has to be excluded by its type; its brush
    // is not compared. Line items already drop out at the cast.
    if (auto* shape = dynamic_cast<QAbstractGraphicsShapeItem*>(temp); shape && type != QGraphicsPathItem::Type) {
        // An invalid colour in the table stands for no brush at all. That is checked by style,
        // because a QBrush without a pattern still reports a colour. Where a colour is given, the
        // comparison includes its opacity, such as 80 for redact.
        if (brush.isValid())
            QCOMPARE(shape->brush().color(), brush);
        else
            QCOMPARE(shape->brush().style(), Qt::NoBrush);
    }

    decline_measurement(tool);
    s.release(start + QPoint(40, 30));
    QCOMPARE(s.temps(), 0);
    QVERIFY(s.last);
    QCOMPARE(s.last->tool, tool);
}

void TestPdfViewInput::drag_clamped_to_press_page_data()
{
    QTest::addColumn<Tool>("tool");
    // One tool for each kind of preview item, so each row is read by a different branch of
    // span_of.
    QTest::newRow("rubber band") << Tool::REDACT;
    QTest::newRow("line") << Tool::ARROW;
    QTest::newRow("ink") << Tool::INK;
}

void TestPdfViewInput::drag_clamped_to_press_page()
{
    QFETCH(Tool, tool);
    Shown s(two_small_pages());
    s.view.set_tool(tool);
    const QPoint start = s.at(0, {300, 300});
    // Beyond the page's right edge and into the next page below it.
    const QPoint outside = s.at(0, {450, 500});
    // page_for_scene returns an optional, and comparing it with 0 is true both for another page
    // and for no page. Either way the pointer has left the page of the press.
    QVERIFY(s.view.page_for_scene(s.scene(outside)) != 0);

    s.press(start);
    s.move(outside);
    const QPointF corner = s.page_rect(0).bottomRight();
    // The far end of the preview: bottom-right corner of the band, end of the line, last point of
    // the stroke. The pointer is past the page on both axes, so both coordinates have to stop at
    // the page corner.
    const QPointF reached = span_of(s.temp()).p2();
    QVERIFY2(near(reached, corner), qPrintable(QStringLiteral("reached %1, %2").arg(reached.x()).arg(reached.y())));

    s.release(outside);
    QCOMPARE(s.temps(), 0);
    QVERIFY(s.last);
    // The gesture belongs to the page of the press, even though the button came up outside it.
    QCOMPARE(s.last->pno, 0);
    QVERIFY(near(s.last->sp, corner));
    QVERIFY(s.last->moved);
    // Only a band carries a rect and only a line an end here; for ink the clamped release point
    // above is the check.
    if (tool == Tool::REDACT)
        QVERIFY(near(*s.last->rect, QRectF(s.scene(start), corner)));
    if (tool == Tool::ARROW)
        QVERIFY(near(*s.last->end, corner));
}

void TestPdfViewInput::shift_constraints_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<bool>("shift_at_press");
    QTest::addColumn<bool>("shift_now");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QLineF>("expected"); // relative to the press point, as span_of gives it

    // Takes position and size but yields the two corners, the form in which span_of reports a
    // band. Even a drag to the upper left is expected with its top-left corner first.
    const auto band = [](double x, double y, double w, double h) { return QLineF(x, y, x + w, y + h); };
    // A line keeps its length when it snaps. A drag of (60, 50) is about 78.10 long, and turned to
    // 45° it covers 78.10 / √2 ≈ 55.23 on each axis.
    const double diagonal = std::hypot(60.0, 50.0) / std::sqrt(2.0);
    QTest::newRow("rect free") << Tool::RECT << false << false << QPoint(60, 20) << band(0, 0, 60, 20);
    QTest::newRow("rect backwards") << Tool::RECT << false << false << QPoint(-60, -20) << band(-60, -20, 60, 20);
    // The longer side sets the square: 60 × 20 becomes 60 × 60. For a rectangle Shift counts
    // whether it was held at the press or during the move, as this row and the next show.
    QTest::newRow("rect shift at press") << Tool::RECT << true << false << QPoint(60, 20) << band(0, 0, 60, 60);
    QTest::newRow("rect shift now") << Tool::RECT << false << true << QPoint(60, 20) << band(0, 0, 60, 60);
    // The side is 60 from the vertical distance, and each axis keeps the sign of its movement: x
    // went left, so the square runs from -60 to 0. In the next row x did not move and has no sign,
    // so it grows to the right.
    QTest::newRow("square keeps directions") << Tool::RECT << true << false << QPoint(-20, 60) << band(-60, 0, 60, 60);
    QTest::newRow("zero side is positive") << Tool::RECT << true << false << QPoint(0, -30) << band(0, -30, 30, 30);
    QTest::newRow("line free") << Tool::LINE << false << false << QPoint(60, 20) << QLineF(0, 0, 60, 20);
    // Unlike the rectangle, a line ignores Shift at the press and stays free unless the key is
    // down during the move.
    QTest::newRow("line shift at press") << Tool::LINE << true << false << QPoint(60, 20) << QLineF(0, 0, 60, 20);
    // (60, 20) points about 18° off the horizontal and snaps to it with its full length of about
    // 63.25, not merely its x part of 60. The last row does the same upwards: (-10, -70) becomes a
    // vertical line about 70.71 long.
    QTest::newRow("line snaps horizontal") << Tool::LINE << false << true << QPoint(60, 20)
                                           << QLineF(0, 0, std::hypot(60.0, 20.0), 0);
    QTest::newRow("line snaps diagonal") << Tool::LINE << false << true << QPoint(60, 50)
                                         << QLineF(0, 0, diagonal, diagonal);
    QTest::newRow("line snaps upwards") << Tool::LINE << false << true << QPoint(-10, -70)
                                        << QLineF(0, 0, 0, -std::hypot(10.0, 70.0));
}

void TestPdfViewInput::shift_constraints()
{
    QFETCH(Tool, tool);
    QFETCH(bool, shift_at_press);
    QFETCH(bool, shift_now);
    QFETCH(QPoint, delta);
    QFETCH(QLineF, expected);

    Shown s(two_small_pages());
    s.view.set_tool(tool);
    const QPoint start = s.at(0, {200, 200});
    // Moves the expectation to where the press really lands in the scene, taken from the whole
    // pixel that is sent.
    expected.translate(s.scene(start));
    s.press(start, shift_at_press ? Qt::ShiftModifier : Qt::NoModifier);
    s.move(start + delta, Qt::LeftButton, shift_now ? Qt::ShiftModifier : Qt::NoModifier);
    QVERIFY(near(span_of(s.temp()), expected));

    // No modifier is passed here, yet the gesture must still carry the constrained shape that the
    // preview showed.
    s.release(start + delta);
    const Gesture& g = *s.last;
    // A band gesture has a rect and a line gesture has its start and end; whichever is present is
    // brought into the form used by the table.
    QVERIFY(near(g.rect ? QLineF(g.rect->topLeft(), g.rect->bottomRight()) : QLineF(g.sp0, *g.end), expected));
}

void TestPdfViewInput::running_measurement()
{
    Shown s(two_small_pages());
    QSignalSpy messages(&s.view, &PdfView::message);
    s.view.set_tool(Tool::MEASURE);
    const QPoint start = s.at(0, {50, 50});
    s.press(start);
    s.move(start + QPoint(96, 0)); // 72 points at zoom 1
    QVERIFY(!messages.isEmpty());
    // 96 units × 3/4 = 72 points, which is one inch or 25.4 mm. The last message is read because
    // earlier events may have sent some as well.
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Ölçüm: 25.4 mm  (72.0 pt, 1.00 inç)"));
    decline_measurement(Tool::MEASURE);
    s.release(start + QPoint(96, 0));
}

void TestPdfViewInput::click_or_drag_data()
{
    QTest::addColumn<QList<QPoint>>("moves");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<bool>("moved");

    QTest::newRow("still") << QList<QPoint>{} << QPoint(0, 0) << false;
    // The distance is the sum of both axes: 3 + 1 = 4 is still a click, while 3 + 2 = 5 in the
    // next row is a drag, although its straight distance is only about 3.6. The upwards row shows
    // that the sign does not matter.
    QTest::newRow("4 units is a click") << QList<QPoint>{{3, 1}} << QPoint(3, 1) << false;
    QTest::newRow("5 units is a drag") << QList<QPoint>{{3, 2}} << QPoint(3, 2) << true;
    QTest::newRow("upwards drag") << QList<QPoint>{{0, -5}} << QPoint(0, -5) << true;
    // What counts is the distance between press and release, not the way between them: the pointer
    // was 140 units off, but ends 1 + 1 = 2 away.
    QTest::newRow("a drag that returns is a click") << QList<QPoint>{{80, 60}, {40, 30}, {1, 1}} << QPoint(1, 1)
                                                    << false;
}

void TestPdfViewInput::click_or_drag()
{
    QFETCH(QList<QPoint>, moves);
    QFETCH(QPoint, release);
    QFETCH(bool, moved);

    Shown s(two_small_pages());
    s.view.set_tool(Tool::STAMP);
    const QPoint start = s.at(0, {150, 150});
    s.press(start);
    for (QPoint m : moves)
        s.move(start + m);
    s.release(start + release);

    QVERIFY(s.last);
    QCOMPARE(s.last->moved, moved);
    QVERIFY(near(s.last->sp0, s.scene(start)));
    // Besides the scene positions the gesture carries the press in PDF coordinates of its page,
    // which must agree with the view's own conversion.
    QVERIFY(near(s.last->pt0, s.view.scene_to_pdf(0, s.scene(start))));
    QVERIFY(near(s.last->sp, s.scene(start + release)));
}

void TestPdfViewInput::polygon_stays_on_its_page_and_ends_with_enter()
{
    Shown s(two_small_pages());
    QSignalSpy messages(&s.view, &PdfView::message);
    QSignalSpy finished(&s.view, &PdfView::toolFinished);
    s.view.set_tool(Tool::POLYGON);
    const QPoint a = s.at(0, {50, 50});
    const QPoint c = s.at(0, {250, 120});
    const QPoint d = s.at(0, {150, 300});
    s.click(a);
    s.click(s.at(1, {50, 50})); // on the next page: ignored
    s.click(c);
    // Moved with no button held, as a polygon is built from separate clicks and its open end
    // follows the pointer in between.
    s.move(d, Qt::NoButton);

    auto* preview = qgraphicsitem_cast<QGraphicsPathItem*>(s.temp());
    QVERIFY(preview);
    const QPainterPath& path = preview->path();
    // One starting element and two line elements. A closed path, or a vertex taken from the other
    // page, would add a further element.
    QCOMPARE(path.elementCount(), 3); // the open polyline a → c → pointer
    QVERIFY(near(path.elementAt(0), s.scene(a)));
    QVERIFY(near(path.elementAt(1), s.scene(c)));
    QVERIFY(near(path.elementAt(2), s.scene(d)));
    // Counts everything since before the tool was chosen: the two clicks on the first page, the
    // one on the second and the bare move together produce exactly two messages.
    QCOMPARE(messages.count(), 2);
    QVERIFY(messages.last().at(0).toString().startsWith(QStringLiteral("Çokgen: ")));
    QVERIFY(!s.last); // vertices are no press-and-release gestures

    s.key(Qt::Key_Return);
    QCOMPARE(s.temps(), 0);
    // With a polygon still pending, the first Escape would drop it and not report the tool as
    // finished. A count of 1 thus shows that Enter cleared the polygon itself and not just its
    // preview.
    s.key(Qt::Key_Escape); // nothing left to drop: the tool is done
    QCOMPARE(finished.count(), 1);
}

void TestPdfViewInput::escape_drops_polygon_before_finishing_tool()
{
    Shown s(two_small_pages());
    QSignalSpy finished(&s.view, &PdfView::toolFinished);
    s.view.set_tool(Tool::POLYGON);
    s.click(s.at(0, {50, 50}));
    s.click(s.at(0, {150, 80}));
    QVERIFY(s.temp());

    // Escape works in two steps: the first discards the vertices and leaves the tool running, the
    // second, with nothing pending, reports the tool as finished.
    s.key(Qt::Key_Escape);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(s.temps(), 0);
    s.key(Qt::Key_Escape);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(s.view.tool(), Tool::POLYGON); // switching back is the window's business
}

void TestPdfViewInput::middle_button_pans_and_drops_polygon()
{
    Shown s(fixtures::make_pdf(3));
    QVERIFY(s.exposed);
    s.scroll_both_ways();
    QScrollBar* h = s.view.horizontalScrollBar();
    QScrollBar* v = s.view.verticalScrollBar();
    QSignalSpy finished(&s.view, &PdfView::toolFinished);

    s.view.set_tool(Tool::POLYGON);
    const QPoint a(200, 200);
    const QPoint b(300, 240);
    // A vertex on another page would be ignored and leave no two-point polygon. The first operand
    // is needed because two positions over the background would also compare equal, both being
    // empty.
    QVERIFY(s.view.page_for_scene(s.scene(a)) && s.view.page_for_scene(s.scene(a)) == s.view.page_for_scene(s.scene(b)));
    s.click(a);
    s.click(b);
    QVERIFY(s.temp());

    const int h0 = h->value();
    const int v0 = v->value();
    s.press(QPoint(300, 250), {}, Qt::MiddleButton);
    QCOMPARE(s.view.viewport()->cursor().shape(), Qt::ClosedHandCursor);
    s.move(QPoint(260, 220), Qt::MiddleButton);
    // The content follows the pointer, so the bars move against it: 300 to 260 is 40 to the left
    // and adds 40, 250 to 220 is 30 up and adds 30.
    QCOMPARE(h->value(), h0 + 40);
    QCOMPARE(v->value(), v0 + 30);
    QVERIFY(s.temp()); // the polygon survives the panning itself

    s.release(QPoint(260, 220), Qt::MiddleButton);
    // The release brings back the cursor of the selected tool, not a plain arrow, and it is the
    // release that drops the polygon.
    QCOMPARE(s.view.viewport()->cursor().shape(), Qt::CrossCursor);
    QCOMPARE(s.temps(), 0);
    s.key(Qt::Key_Escape); // no polygon left, so the first Escape already ends the tool
    QCOMPARE(finished.count(), 1);
}

void TestPdfViewInput::hand_tool_drags_the_page()
{
    Shown s(fixtures::make_pdf(3));
    QVERIFY(s.exposed);
    s.scroll_both_ways();
    QScrollBar* h = s.view.horizontalScrollBar();
    QScrollBar* v = s.view.verticalScrollBar();
    const int h0 = h->value();
    const int v0 = v->value();

    s.view.set_tool(Tool::HAND);
    s.press(QPoint(300, 250));
    s.move(QPoint(270, 230));
    s.release(QPoint(270, 230));
    // As with the middle button, the bars gain what the pointer loses: 300 - 270 = 30 and 250 -
    // 230 = 20.
    QCOMPARE(h->value(), h0 + 30);
    QCOMPARE(v->value(), v0 + 20);
    QVERIFY(!s.last); // the view's own hand dragging, no tool gesture
}

void TestPdfViewInput::page_keys()
{
    Shown s(fixtures::make_pdf(3));
    QVERIFY(s.exposed);
    QCOMPARE(s.view.current_page(), 0);
    s.key(Qt::Key_PageUp);
    // Paging stops at both ends and does not wrap: Page Up on the first page stays at 0, and Page
    // Down on the last of the three stays at 2.
    QCOMPARE(s.view.current_page(), 0);
    s.key(Qt::Key_PageDown);
    QCOMPARE(s.view.current_page(), 1);
    s.key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(s.view.current_page(), 2);
    s.key(Qt::Key_PageDown);
    QCOMPARE(s.view.current_page(), 2);
    s.key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(s.view.current_page(), 0);
}

void TestPdfViewInput::context_menu_over_background()
{
    Shown s(two_small_pages());
    QVERIFY(s.exposed);
    const QPoint grey = s.view.mapFromScene(QPointF(5, 5)); // in the margin around the pages
    QVERIFY(!s.view.page_for_scene(s.scene(grey)));

    QStringList entries;
    // Has to be in place before the event is sent, since the entries are compared as soon as
    // sendEvent returns. The handler lists the entries first, then picks the top one by keyboard,
    // which also closes the menu.
    dialogs::answer_menu([&entries](QMenu* menu) {
        for (QAction* action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("—") : action->text());
        menu->setActiveAction(menu->actions().first());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, grey, s.view.viewport()->mapToGlobal(grey));
    QApplication::sendEvent(s.view.viewport(), &event);

    // The whole list is compared, so an added separator or an entry that needs a page under the
    // pointer would fail here. The first entry zooms in by one step, from 1 to 1.2.
    QCOMPARE(entries, QStringList({QStringLiteral("Yakınlaştır"), QStringLiteral("Uzaklaştır"),
                                   QStringLiteral("Genişliğe sığdır"), QStringLiteral("Sayfaya sığdır")}));
    QVERIFY(qFuzzyCompare(s.view.zoom(), 1.2)); // the chosen entry ran
    QVERIFY(!QApplication::activePopupWidget());
}

void TestPdfViewInput::failed_step_is_told_and_ends_gesture()
{
    // The second page leaves the tree behind the view's back (as a repair of a damaged file may
    // make it do): the page has a place in the column, but loading it to find the text under the
    // press fails.
    Shown s(fixtures::make_raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"}));
    // Taken before the page is removed: both pages have their item in the scene.
    QCOMPARE(int(s.view.items().size()), 2);
    pdf_document* doc = s.model.doc();
    // Index 1 is the second entry of the page list. The view is not told and goes on treating it
    // as page 1.
    mupdf::delete_value(doc, mupdf::from_trailer(), "Root/Pages/Kids/1");
    QSignalSpy messages(&s.view, &PdfView::message);
    s.view.set_tool(Tool::TEXT_MOVE);
    s.view.go_to_page(1);
    const QPoint start = s.at(1, {100, 100});
    // Makes sure that the press below hits the removed page; over the background it would not have
    // to load anything.
    QCOMPARE(s.view.page_for_scene(s.scene(start)), std::optional<int>(1));
    s.press(start);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.last().at(0).toString(),
             QStringLiteral("İşlem başarısız: Belge bozuk ya da okunamayan bir yapı içeriyor."));
    // The failed press leaves no preview behind either.
    QCOMPARE(s.temps(), 0);
    // No gesture outlives the failure: the release is nobody's.
    s.move(start + QPoint(40, 0));
    s.release(start + QPoint(40, 0));
    QVERIFY(!s.last);
    QCOMPARE(s.temps(), 0);
    // The same failure again at once is not told again: a page that fails on every pointer
    // event would otherwise fill the status bar with it.
    s.press(start);
    s.release(start);
    QCOMPARE(messages.count(), 1);
}

// Supplies the program's entry point. The class is declared in a source file and uses Q_OBJECT, so
// its generated moc code is included after it, where the full declaration is known.
KORVANA_TEST_MAIN(TestPdfViewInput)
#include "test_pdf_view_input.moc"
