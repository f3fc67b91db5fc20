// The image move tool and the image menu through a shown view: selecting, dragging, corner and
// knob drags, arrow keys, the refusals for inline and form images, the menu's four commands,
// and the page commands of the context menu. Pages are written by hand so that what each
// drawing is (object, inline, inside a form) is known exactly.

#include "dialogs.h"
#include "fixtures.h"
#include "test_main.h"
#include "view_harness.h"

#include "document/pdf_document.h"
#include "mupdf/document_io.h"
#include "mupdf/geometry.h"
#include "mupdf/objects.h"
#include "mupdf/pages.h"
#include "operations/image_transform.h"
#include "viewer/pdf_view.h"

#include <QKeyEvent>
#include <QTemporaryDir>

#include <cmath>

using operations::ImagePlacement;

namespace {

// The full text is compared, and the same sentence is expected for an inline image and for one
// drawn inside a form.
const QString REFUSED = QStringLiteral("Görsel değiştirilemedi: Bu görsel sayfanın içinde gömülü olduğu için değiştirilemiyor.");

// /Length is counted from the data, so contents can be edited freely. The line break before
// endstream is not part of that count.
QByteArray stream_object(const QByteArray& dict, const QByteArray& data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Four equal pixels make a 2 × 2 image, so `pixel` must hold one byte per component: three for RGB
// (12 bytes in all), four for CMYK, one for grey. The colour space is pasted in as it is, which
// lets a caller add further entries after it, such as /SMask.
QByteArray image_object(const QByteArray& colour_space, const QByteArray& pixel)
{
    return stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace " + colour_space
                             + " /BitsPerComponent 8",
                         pixel.repeated(4));
}

// One page of 400 × 300 points (turned by `rotate`). Its resources name the red image 5 as /Im1,
// the form 6 as /Fm1, the CMYK red image 8 as /Im2 and the half-transparent red image 9 (soft
// mask 10) as /Im3; the form draws the green image 7.
QByteArray image_page(const QByteArray& content, int rotate = 0)
{
    // Objects are numbered by their place in this list, starting at 1. The references such as 5 0
    // R and the numbers 5, 6 and 7 used by the tests depend on that order, so a new object belongs
    // at the end.
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Rotate " + QByteArray::number(rotate)
            + " /Resources << /XObject << /Im1 5 0 R /Fm1 6 0 R /Im2 8 0 R /Im3 9 0 R >> >> /Contents 4 0 R >>",
        stream_object("", content),
        image_object("/DeviceRGB", QByteArray("\xff\x00\x00", 3)),
        stream_object("/Type /XObject /Subtype /Form /BBox [0 0 400 300] /Resources << /XObject << /Im1 7 0 R >> >>",
                      "q 100 0 0 80 50 150 cm /Im1 Do Q"),
        image_object("/DeviceRGB", QByteArray("\x00\xff\x00", 3)),
        image_object("/DeviceCMYK", QByteArray("\x00\xff\xff\x00", 4)),
        image_object("/DeviceRGB /SMask 10 0 R", QByteArray("\xff\x00\x00", 3)),
        image_object("/DeviceGray", QByteArray("\x80", 1)),
    });
}

// In PDF coordinates (y down): the first drawing covers (50, 70)–(150, 150), the second
// (220, 70)–(320, 150).
const QByteArray TWICE = "q 100 0 0 80 50 150 cm /Im1 Do Q\nq 100 0 0 80 220 150 cm /Im1 Do Q";
// The matrix puts the lower left corner at (50, 150) measured from the bottom of the page. With
// 300 points of height, the top edge is at 300 - 150 - 80 = 70 and the bottom edge at 150 when y
// runs down.
const QByteArray ONCE = "q 100 0 0 80 50 150 cm /Im1 Do Q";
const QByteArray AT_TOP = "q 100 0 0 80 150 220 cm /Im1 Do Q"; // top edge on the page's top edge
const QByteArray TINY = "q 5 0 0 5 3 150 cm /Im1 Do Q"; // x 3 … 8
// The pixels stand in the content stream itself as hex digits, so the image has no object number
// and is reported with xref 0. It covers (50, 70)–(130, 150), with its centre at (90, 110).
const QByteArray INLINE = "q 80 0 0 80 50 150 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID FF0000FF0000FF0000FF0000> EI Q";
// The page only calls the form; the picture is drawn by the form's own content, at the place where
// ONCE draws the red one.
const QByteArray IN_FORM = "q /Fm1 Do Q";
// Full magenta and full yellow without cyan or black give red, so the same colour test serves for
// this image once it is converted to RGB.
const QByteArray CMYK = "q 100 0 0 80 50 150 cm /Im2 Do Q";
// The mask's grey value 0x80 is 128 of 255, which is the alpha a saved PNG has to show.
const QByteArray MASKED = "q 100 0 0 80 50 150 cm /Im3 Do Q";

// Adds to the shown view what these tests ask of page 0. Apart from the selection's quad, the
// helpers read the page again at each call, so values meant for a comparison must be copied before
// the edit.
struct Shown : ShownView {
    explicit Shown(const QByteArray& pdf) : ShownView(pdf) { QVERIFY(exposed); }
    explicit Shown(const QString& path) : ShownView(path) { QVERIFY(exposed); }

    std::vector<ImagePlacement> placed() { return operations::image_placements(view.page_obj(0)); }
    // `index` counts the drawings on the page, not the image objects: object 5 drawn twice gives 0
    // and 1. The matrix maps the unit square to the page with y running down, so for an upright
    // image e and f are its top-left corner.
    fz_matrix drawing(int index) { return placed().at(std::size_t(index)).transform; }
    int steps() const { return int(model.undo_history().size()); }
    QPoint centre_of(int index) { return at_pdf(0, placed().at(std::size_t(index)).bbox.center()); }
    QPoint scene_pos(QPointF sp) const { return view.mapFromScene(sp); }
    // Needs a selection, because the optional matrix is dereferenced unchecked; click an image
    // first. Corners 0 and 2 lie opposite each other, 2 being the bottom right of an upright
    // image.
    std::array<QPointF, 4> quad() { return view.image_quad(0, *view.image_selection_matrix()); }
    void use(Tool tool) { view.set_tool(tool); }
    // Builds the event by hand because the auto-repeat flag has to be set, which is how the view
    // can tell a held key from separate presses.
    void key_event(int key, Qt::KeyboardModifiers mods, bool repeated)
    {
        QKeyEvent event(QEvent::KeyPress, key, mods, QString(), repeated);
        QApplication::sendEvent(&view, &event);
    }
    // Gives the stream as it is stored, without decoding. Equal bytes before and after an edit
    // therefore show that the picture was not encoded again.
    QByteArray raw_stream(int num) { return mupdf::stream_data(model.doc(), num, true); }
    QByteArray filter(int num)
    {
        // An object without a /Filter gives an empty array, so a comparison with an expected
        // filter name fails cleanly.
        return mupdf::value_string(model.doc(), mupdf::from_object(num), "Filter").value_or(QString()).toLatin1();
    }
    // What MuPDF draws at a PDF point of the (unrotated) page.
    QRgb pixel(QPointF pt)
    {
        // Draws the whole page at one pixel per point, so a point's coordinates are the pixel's
        // once the fraction is cut off. Every call renders again and so shows the latest edit.
        const QImage page = mupdf::render_page(view.page_obj(0), 1);
        return page.pixel(int(pt.x()), int(pt.y()));
    }
    // Opens the image menu on `pos` and picks `choice`; `enabled` receives the menu's
    // enabled entries.
    void image_menu(QPoint pos, const QString& choice, QStringList* enabled = nullptr)
    {
        use(Tool::IMAGE_EDIT);
        // The answer is arranged before the click, since the click is what opens the menu and the
        // menu then has to be answered.
        dialogs::answer_menu([choice, enabled](QMenu* menu) {
            QAction* pick = nullptr;
            // The loop runs on after a match, because `enabled` has to receive all enabled entries
            // and not only those above the chosen one.
            for (QAction* action : menu->actions()) {
                if (enabled && action->isEnabled())
                    *enabled << action->text();
                if (action->text() == choice)
                    pick = action;
            }
            // A choice that is not in the menu closes it without a command. A test can use this
            // just to read which entries are enabled.
            if (!pick) {
                menu->close();
                return;
            }
            // Return triggers the active entry, so the command runs through the menu's own key
            // handling.
            menu->setActiveAction(pick);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        click(pos);
    }
};

// The tolerance is absolute, in the unit of the values: points for positions, degrees for angles,
// and a plain number for ratios.
bool near(double a, double b, double tolerance = 0.01)
{
    return std::abs(a - b) <= tolerance;
}

QString text(const fz_matrix& m)
{
    return QStringLiteral("(%1, %2, %3, %4, %5, %6)").arg(m.a).arg(m.b).arg(m.c).arg(m.d).arg(m.e).arg(m.f);
}

// The angle of the image's own x axis. Because y runs down, a positive result is a clockwise turn
// as seen on an unrotated page.
double angle(const fz_matrix& m)
{
    return std::atan2(m.b, m.a) * 180 / M_PI;
}

// The limits are loose on purpose: JPEG compression and the renderers shift pure colours slightly,
// and that must not fail a test.
bool reddish(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool bluish(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; }
bool white(QRgb p) { return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240; }

} // namespace

// Each test makes its own page and view, so drawing indices and undo counts start from zero and
// the tests can run in any order.
class TestImageTools : public QObject {
    Q_OBJECT

private slots:
    void click_selects_without_change();
    void drag_moves_only_the_clicked_drawing();
    void corner_drag_keeps_aspect_and_stops_at_minimum_data();
    void corner_drag_keeps_aspect_and_stops_at_minimum();
    void knob_turns_and_snaps_with_shift_data();
    void knob_turns_and_snaps_with_shift();
    void knob_above_the_page_can_be_grabbed();
    void handles_set_the_cursor();
    void held_key_is_one_step();
    void nudge_keeps_part_of_the_image_on_the_page_data();
    void nudge_keeps_part_of_the_image_on_the_page();
    void right_arrow_moves_right_on_a_turned_page();
    void inline_and_form_images_cannot_move_data();
    void inline_and_form_images_cannot_move();
    void selection_ends_with_other_tool_or_rebuild();
    void moved_image_is_where_readers_draw_it();
    void real_world_jpeg_moves_and_saves_untouched();

    void menu_offers_only_whiteout_for_inline_images();
    void menu_saves_the_picture_data();
    void menu_saves_the_picture();
    void menu_replaces_every_drawing_data();
    void menu_replaces_every_drawing();
    void menu_refuses_an_unreadable_picture();
    void menu_deletes_and_covers();
    void menu_deletes_an_image_drawn_by_a_form();

    void page_menu_turns_and_saves_the_page();
};

void TestImageTools::click_selects_without_change()
{
    Shown s(image_page(TWICE));
    s.use(Tool::IMAGE_MOVE);
    // The bytes are taken before the click and compared after it, which also catches a change that
    // would leave no undo step.
    const QByteArray before = s.model.build_bytes(mupdf::WriteOptions{});
    s.click(s.centre_of(1));
    QVERIFY(s.view.image_selection());
    QCOMPARE(s.view.image_selection()->xref, 5);
    // Both drawings show object 5, so the object number cannot tell them apart. The occurrence
    // does: 0 is the first drawing on the page, 1 the second.
    QCOMPARE(s.view.image_selection()->occurrence, 1);
    QCOMPARE(s.items_at(11).size(), 7); // outline, stem, knob, four corners
    QCOMPARE(s.steps(), 0);
    QVERIFY(!s.model.modified());
    QCOMPARE(s.model.build_bytes(mupdf::WriteOptions{}), before);

    // Outside every image: the selection goes, with a word why.
    s.click(s.at_pdf(0, QPointF(200, 250)));
    QVERIFY(!s.view.image_selection());
    QVERIFY(s.items_at(11).isEmpty());
    QCOMPARE(s.messages.last(), QStringLiteral("Burada taşınabilir imza veya görsel bulunamadı."));
}

void TestImageTools::drag_moves_only_the_clicked_drawing()
{
    Shown s(image_page(TWICE));
    s.use(Tool::IMAGE_MOVE);
    const QByteArray pixels = s.raw_stream(5);
    const fz_matrix first = s.drawing(0);
    const fz_matrix second = s.drawing(1);
    const QPoint from = s.centre_of(1);
    s.drag(from, from + QPoint(40, 20));

    // The drag is given in screen pixels and the matrix in points, so 40 pixels are 40 / scale
    // points. The slack is just over one pixel, for the rounding of mouse positions.
    const double slack = 1.01 / s.view.scale();
    const fz_matrix moved = s.drawing(1);
    QVERIFY2(near(moved.e - second.e, 40 / s.view.scale(), slack) && near(moved.f - second.f, 20 / s.view.scale(), slack),
             qPrintable(text(moved)));
    // Unchanged a and d mean that the move did not scale the drawing.
    QVERIFY(near(moved.a, second.a) && near(moved.d, second.d));
    // Compared without tolerance: the drawing that was not dragged must keep its very numbers,
    // although it uses the same object.
    QCOMPARE(s.drawing(0).e, first.e);
    QCOMPARE(s.drawing(0).f, first.f);
    QCOMPARE(s.model.undo_label(), QStringLiteral("İmza / görsel taşı"));
    QCOMPARE(s.steps(), 1);
    QCOMPARE(s.raw_stream(5), pixels); // the picture is placed anew, never encoded anew
    // The selection follows the drawing to its new place.
    QVERIFY(s.view.image_selection());
    // A selection still holding the old matrix would show its handles at the old place, and the
    // next drag would start from there.
    QVERIFY(near(s.view.image_selection_matrix()->e, moved.e));

    s.model.undo();
    QCOMPARE(s.drawing(1).e, second.e);
    s.model.redo();
    QVERIFY(near(s.drawing(1).e, moved.e));
    QVERIFY(near(s.drawing(0).e, first.e));
}

// The dragged corner is projected onto the image's diagonal, which keeps the aspect. In the first
// row the pointer is (150, 100) from the fixed corner and the diagonal is (100, 80), so the factor
// is 23000 / 16400 ≈ 1.40 and the height about 112.2.
void TestImageTools::corner_drag_keeps_aspect_and_stops_at_minimum_data()
{
    QTest::addColumn<QPointF>("to"); // where the bottom-right corner is dragged, PDF coordinates
    QTest::addColumn<double>("height"); // what the image's height becomes
    // The projection of (200, 170) onto the diagonal through (50, 70) and (150, 150).
    QTest::newRow("grow") << QPointF(200, 170) << 80 * (150.0 * 100 + 100 * 80) / (100.0 * 100 + 80 * 80);
    // The pointer is (-40, -50) from the fixed corner, so the projection is negative. The size
    // stops at the minimum instead of turning the image inside out; the height is the shorter side
    // and is the one that reaches the limit.
    QTest::newRow("past the opposite corner") << QPointF(10, 20) << MIN_IMAGE_SIDE;
}

void TestImageTools::corner_drag_keeps_aspect_and_stops_at_minimum()
{
    QFETCH(QPointF, to);
    QFETCH(double, height);
    Shown s(image_page(ONCE));
    s.use(Tool::IMAGE_MOVE);
    s.click(s.centre_of(0));
    // The handle's position comes from the selection, so the click that selects the image has to
    // come before this.
    s.drag(s.scene_pos(s.quad()[2]), s.at_pdf(0, to));

    const fz_matrix m = s.drawing(0);
    const double slack = 2 / s.view.scale();
    QVERIFY2(near(m.d, height, slack), qPrintable(text(m)));
    // 100 / 80 is 1.25. With a positive d, checked above, this ratio also makes a positive, so
    // neither axis is mirrored.
    QVERIFY2(near(m.a / m.d, 1.25, 1e-3), qPrintable(text(m))); // never flipped, aspect kept
    QVERIFY(near(m.b, 0) && near(m.c, 0));
    // The opposite (top-left) corner stays where it was.
    QVERIFY(near(m.e, 50, 1e-3) && near(m.f, 70, 1e-3));
    QCOMPARE(s.model.undo_label(), QStringLiteral("İmza / görsel döndür veya boyutlandır"));
}

void TestImageTools::knob_turns_and_snaps_with_shift_data()
{
    QTest::addColumn<bool>("shift");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("tolerance");
    // The knob (straight above the centre (100, 110)) to a point at atan2(-30, 60) from the
    // centre: a clockwise turn of 63.4°, or 60° on the 15° grid.
    QTest::newRow("free") << false << 90 - std::atan2(30.0, 60.0) * 180 / M_PI << 1.0;
    // 63.4° is nearest to the fourth step of 15°, which is 60°. Snapping removes the pixel
    // rounding of the mouse, so the tolerance can be far tighter than for the free turn.
    QTest::newRow("shift") << true << 60.0 << 0.01;
}

void TestImageTools::knob_turns_and_snaps_with_shift()
{
    QFETCH(bool, shift);
    QFETCH(double, degrees);
    QFETCH(double, tolerance);
    Shown s(image_page(ONCE));
    s.use(Tool::IMAGE_MOVE);
    s.click(s.centre_of(0));
    const QPointF knob = s.view.image_rotate_handle(s.quad()).second;
    // Makes sure that the point belongs to the knob before dragging it; otherwise a failure of the
    // turn could just as well be a missed handle.
    QCOMPARE(s.view.image_handle_at(knob), std::optional<int>(PdfView::ROTATE_KNOB));
    s.drag(s.scene_pos(knob), s.at_pdf(0, QPointF(160, 80)), shift ? Qt::ShiftModifier : Qt::NoModifier);

    const fz_matrix m = s.drawing(0);
    QVERIFY2(near(angle(m), degrees, tolerance), qPrintable(text(m)));
    // Turned about its centre.
    const fz_point centre = mupdf::transform(mupdf::make_point(0.5f, 0.5f), m);
    // The middle of the unit square is mapped to the middle of the image. For this drawing that is
    // ((50 + 150) / 2, (70 + 150) / 2) = (100, 110), and turning must not shift it.
    QVERIFY(near(centre.x, 100, 0.01) && near(centre.y, 110, 0.01));
}

void TestImageTools::knob_above_the_page_can_be_grabbed()
{
    Shown s(image_page(AT_TOP));
    s.use(Tool::IMAGE_MOVE);
    s.click(s.centre_of(0));
    const QPointF knob = s.view.image_rotate_handle(s.quad()).second;
    // The knob sits where no page is. A press has to be matched against the handles before it is
    // dropped for being off the page.
    QVERIFY(!s.view.page_for_scene(knob));
    s.drag(s.scene_pos(knob), s.at_pdf(0, QPointF(300, 40)));
    // The centre is at (200, 40), so the pointer ends straight to its right, a turn of about 90°.
    // The check only asks for more than 45°, enough to show that the knob was caught.
    QVERIFY2(angle(s.drawing(0)) > 45, qPrintable(text(s.drawing(0))));
    QCOMPARE(s.steps(), 1);
}

void TestImageTools::handles_set_the_cursor()
{
    Shown s(image_page(ONCE));
    s.use(Tool::IMAGE_MOVE);
    s.click(s.centre_of(0));
    const std::array<QPointF, 4> quad = s.quad();
    const QPointF knob = s.view.image_rotate_handle(quad).second;
    // On an upright image, opposite corners share a diagonal and so a cursor. The last case is the
    // middle of the quad, where a drag would move the image.
    const std::vector<std::pair<QPointF, Qt::CursorShape>> cases = {
        {quad[0], Qt::SizeFDiagCursor}, {quad[1], Qt::SizeBDiagCursor}, {quad[2], Qt::SizeFDiagCursor},
        {quad[3], Qt::SizeBDiagCursor}, {knob, Qt::PointingHandCursor}, {(quad[0] + quad[2]) / 2, Qt::SizeAllCursor}};
    for (const auto& [where, shape] : cases) {
        // No button is held, so this tests hovering alone and changes nothing on the page.
        s.move(s.scene_pos(where), Qt::NoButton);
        QCOMPARE(s.cursor(), shape);
    }
}

void TestImageTools::held_key_is_one_step()
{
    Shown s(image_page(ONCE));
    s.use(Tool::IMAGE_MOVE);
    s.click(s.centre_of(0));
    // One real press followed by four auto-repeats, each moving by one point: 50 + 5 = 55. All
    // five have to end up in a single undo step.
    s.key_event(Qt::Key_Right, Qt::NoModifier, false);
    for (int i = 0; i < 4; ++i)
        s.key_event(Qt::Key_Right, Qt::NoModifier, true);
    QVERIFY2(near(s.drawing(0).e, 55, 1e-3), qPrintable(text(s.drawing(0))));
    QCOMPARE(s.steps(), 1);
    QCOMPARE(s.model.undo_label(), QStringLiteral("İmza / görsel kaydır"));

    // Ctrl+Up held: one more step, growing 2 % a press about the centre.
    s.key_event(Qt::Key_Up, Qt::ControlModifier, false);
    s.key_event(Qt::Key_Up, Qt::ControlModifier, true);
    // Each press multiplies the current size, so two of them give 100 × 1.0404 = 104.04 and not
    // 104.
    QVERIFY2(near(s.drawing(0).a, 100 * 1.02 * 1.02, 1e-3), qPrintable(text(s.drawing(0))));
    QCOMPARE(s.steps(), 2);
    // Ctrl+Shift+Right turns 15° clockwise.
    s.key_event(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, false);
    QVERIFY2(near(angle(s.drawing(0)), 15, 0.01), qPrintable(text(s.drawing(0))));

    // Three undos for move, growth and turn: the turn was a step of its own, and each held key
    // counted once. After them the drawing is back at its starting matrix.
    s.model.undo();
    s.model.undo();
    s.model.undo();
    QVERIFY(near(s.drawing(0).e, 50, 1e-3) && near(s.drawing(0).a, 100, 1e-3));
}

void TestImageTools::nudge_keeps_part_of_the_image_on_the_page_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<double>("x");
    QTest::newRow("one point: still partly on the page") << int(Qt::NoModifier) << 2.0;
    // Ten points to the left would put the image at x -7 … -2, wholly off the page, so x must stay
    // 3. With one point it covers 2 … 7 and the move is accepted.
    QTest::newRow("ten points: off the page, ignored") << int(Qt::ShiftModifier) << 3.0;
}

void TestImageTools::nudge_keeps_part_of_the_image_on_the_page()
{
    QFETCH(int, modifiers);
    QFETCH(double, x);
    Shown s(image_page(TINY));
    s.use(Tool::IMAGE_MOVE);
    s.click(s.centre_of(0));
    s.key(Qt::Key_Left, Qt::KeyboardModifiers(modifiers));
    QVERIFY2(near(s.drawing(0).e, x, 1e-3), qPrintable(text(s.drawing(0))));
    // An ignored nudge must not leave an empty undo step, so the row whose x stays at 3 expects
    // none.
    QCOMPARE(s.steps(), x == 3.0 ? 0 : 1);
}

void TestImageTools::right_arrow_moves_right_on_a_turned_page()
{
    Shown s(image_page(ONCE, 90));
    s.use(Tool::IMAGE_MOVE);
    s.click(s.centre_of(0));
    // Measured in scene coordinates, because on a page turned by 90 a move to the right on the
    // screen runs along the y axis of the PDF.
    const QRectF before = s.view.pdf_rect_to_scene(0, s.placed().at(0).bbox);
    s.key(Qt::Key_Right, Qt::ShiftModifier);
    const QRectF after = s.view.pdf_rect_to_scene(0, s.placed().at(0).bbox);
    // With Shift an arrow key moves ten points; the scale turns them into scene units.
    const double step = 10 * s.view.scale();
    QVERIFY2(near(after.left() - before.left(), step, 0.01) && near(after.top(), before.top(), 0.01),
             qPrintable(QStringLiteral("%1, %2").arg(after.left() - before.left()).arg(after.top() - before.top())));
}

void TestImageTools::inline_and_form_images_cannot_move_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("xref");
    QTest::newRow("inline") << INLINE << 0;
    // The number is that of the image inside the form, not of the form itself, which is object 6.
    QTest::newRow("inside a form") << IN_FORM << 7;
}

void TestImageTools::inline_and_form_images_cannot_move()
{
    QFETCH(QByteArray, content);
    QFETCH(int, xref);
    Shown s(image_page(content));
    s.use(Tool::IMAGE_MOVE);
    const QByteArray before = s.model.build_bytes(mupdf::WriteOptions{});
    const QPoint from = s.centre_of(0);
    // The drag is long enough to be a move for an image that allows it. Here it may only select
    // the image and explain the refusal.
    s.drag(from, from + QPoint(30, 0));
    // The image can still be selected although it cannot be changed, which is why the arrow key
    // below is refused with a message instead of scrolling.
    QVERIFY(s.view.image_selection());
    QCOMPARE(s.view.image_selection()->xref, xref);
    QCOMPARE(s.messages.last(), REFUSED);
    s.key(Qt::Key_Right);
    QCOMPARE(s.messages.last(), REFUSED);
    QCOMPARE(s.steps(), 0);
    QCOMPARE(s.model.build_bytes(mupdf::WriteOptions{}), before);
}

void TestImageTools::selection_ends_with_other_tool_or_rebuild()
{
    Shown s(image_page(ONCE));
    s.use(Tool::IMAGE_MOVE);
    s.click(s.centre_of(0));
    QVERIFY(s.view.image_selection());
    s.use(Tool::SELECT);
    QVERIFY(!s.view.image_selection());
    QVERIFY(s.items_at(11).isEmpty());

    s.use(Tool::IMAGE_MOVE);
    s.click(s.centre_of(0));
    // A rebuild lays the pages out anew, and the selection has to go with the old layout even
    // though the tool stays the same.
    s.view.rebuild();
    QVERIFY(!s.view.image_selection());
    s.key(Qt::Key_Right); // no selection: the key scrolls, nothing moves
    QCOMPARE(s.steps(), 0);
}

void TestImageTools::moved_image_is_where_readers_draw_it()
{
    Shown s(image_page(ONCE));
    s.use(Tool::IMAGE_MOVE);
    s.click(s.centre_of(0));
    for (int i = 0; i < 10; ++i) // 50 points to the right, 50 down
        s.key(i < 5 ? Qt::Key_Right : Qt::Key_Down, Qt::ShiftModifier);
    const QByteArray saved = s.model.build_bytes();
    QVERIFY(fixtures::qpdf_check(saved));

    // Opened from the saved bytes alone, so nothing the model still holds in memory can hide an
    // error in the file.
    const mupdf::Document doc = mupdf::open_pdf(saved);
    const mupdf::Page page = mupdf::load_page(doc.get(), 0);
    const std::vector<ImagePlacement> placed = operations::image_placements(page.get());
    QCOMPARE(placed.size(), std::size_t(1));
    // Ten Shift presses of ten points each: x goes from 50 to 100 and y from 70 to 120, with the
    // size unchanged.
    QCOMPARE(placed[0].bbox, QRectF(100, 120, 100, 80));
    const QImage mupdf_page = mupdf::render_page(page.get(), 1);
    const QImage poppler_page = fixtures::poppler_render(saved);
    for (const QImage& drawn : {mupdf_page, poppler_page}) {
        // (190, 190) lies inside the new box, which ends at (200, 200), and outside the old one,
        // which ended at (150, 150). Only a moved image can be red there.
        QVERIFY(reddish(drawn.pixel(190, 190)));
        QVERIFY(white(drawn.pixel(75, 100))); // where it was
    }
}

void TestImageTools::real_world_jpeg_moves_and_saves_untouched()
{
    SHOWN_CORPUS(Shown, s, "pdflatex-image.pdf");
    s.view.go_to_page(0);
    const ImagePlacement before = s.placed().at(0);
    // Kept from before the move; it is compared with the stream after the move and again with the
    // exported file.
    const QByteArray jpeg = s.raw_stream(before.xref);
    s.use(Tool::IMAGE_MOVE);
    s.click(s.centre_of(0));
    s.key(Qt::Key_Down, Qt::ShiftModifier);
    QVERIFY(near(s.placed().at(0).bbox.top(), before.bbox.top() + 10, 0.01));
    QCOMPARE(s.raw_stream(before.xref), jpeg);
    QVERIFY(fixtures::qpdf_check(s.model.build_bytes()));

    // Saved as JPEG, the stored stream goes to the file byte for byte.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("foto.jpg"));
    dialogs::answer_sequence({dialogs::choose_file(path)});
    s.image_menu(s.centre_of(0), QStringLiteral("Görseli farklı kaydet…"));
    // Saving may finish after the click has returned, so the test waits for the file instead of
    // looking once.
    QTRY_VERIFY(QFile::exists(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), jpeg);
}

void TestImageTools::menu_offers_only_whiteout_for_inline_images()
{
    Shown s(image_page(INLINE));
    QStringList enabled;
    // Only reads the menu: no entry has this text, so the menu is closed without a command.
    s.image_menu(s.centre_of(0), QString(), &enabled);
    QTRY_VERIFY(!enabled.isEmpty());
    // Saving, replacing and deleting must be disabled, as they work on an image object and an
    // inline image has none. Covering needs only its place on the page.
    QCOMPARE(enabled, QStringList{QStringLiteral("Görselin üzerini beyazla kapat")});
    s.image_menu(s.centre_of(0), QStringLiteral("Görselin üzerini beyazla kapat"));
    QCOMPARE(s.model.undo_label(), QStringLiteral("Görseli kapat"));
    // (90, 110) is the centre of the inline image, which was red before it was covered.
    QVERIFY(white(s.pixel(QPointF(90, 110))));

    s.click(s.at_pdf(0, QPointF(300, 250)));
    QCOMPARE(s.messages.last(), QStringLiteral("Burada görsel bulunamadı."));
}

void TestImageTools::menu_saves_the_picture_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("alpha");
    QTest::newRow("RGB as PNG") << ONCE << QStringLiteral("kırmızı.png") << 255;
    QTest::newRow("RGB as JPEG") << ONCE << QStringLiteral("kırmızı.jpg") << 255;
    QTest::newRow("CMYK as PNG") << CMYK << QStringLiteral("cmyk.png") << 255;
    // The alpha must come from the separate mask object; the image's own pixels hold only colour.
    QTest::newRow("soft mask as PNG alpha") << MASKED << QStringLiteral("yarı.png") << 128;
}

void TestImageTools::menu_saves_the_picture()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(int, alpha);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    Shown s(image_page(content));
    QString proposed;
    dialogs::answer_sequence({dialogs::choose_file(path, &proposed)});
    s.image_menu(s.centre_of(0), QStringLiteral("Görseli farklı kaydet…"));
    // QList::value() returns an empty string for an index outside the list, so polling is fine
    // while no message has arrived yet.
    QTRY_COMPARE(s.messages.value(s.messages.size() - 1), QStringLiteral("Görsel kaydedildi: %1").arg(path));
    // The proposed name carries the object number and ends in .png in every row, even where the
    // user then picks a .jpg.
    QVERIFY(proposed.endsWith(QStringLiteral("gorsel_%1.png").arg(s.placed().at(0).xref)));
    const QImage saved(path);
    QCOMPARE(saved.size(), QSize(2, 2));
    // For the CMYK row this also checks the conversion: the file must open as an ordinary image
    // with red pixels.
    QVERIFY2(reddish(saved.pixel(0, 0)), qPrintable(QString::number(saved.pixel(0, 0), 16)));
    // One step of alpha is allowed for rounding. The rows without a mask expect 255, fully opaque.
    QVERIFY2(std::abs(qAlpha(saved.pixel(0, 0)) - alpha) <= 1, qPrintable(QString::number(saved.pixel(0, 0), 16)));
    QCOMPARE(s.steps(), 0);
}

void TestImageTools::menu_replaces_every_drawing_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("filter");
    QTest::newRow("PNG") << QByteArray("PNG") << QByteArray("FlateDecode");
    // DCTDecode is the PDF filter for JPEG data, so seeing it on the object means the picture was
    // not unpacked and stored in another form.
    QTest::newRow("JPEG kept as JPEG") << QByteArray("JPG") << QByteArray("DCTDecode");
}

void TestImageTools::menu_replaces_every_drawing()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, filter);
    QTemporaryDir dir;
    const QString path = fixtures::write_file(dir.filePath(QStringLiteral("yeni.") + QString::fromLatin1(format).toLower()),
                                              fixtures::image_bytes(fixtures::two_colour_image(QSize(40, 40)),
                                                                    format.constData()));
    Shown s(image_page(TWICE));
    dialogs::answer_sequence({dialogs::choose_file(path)});
    s.image_menu(s.centre_of(0), QStringLiteral("Görseli değiştir…"));
    QTRY_COMPARE(s.model.undo_label(), QStringLiteral("Görseli değiştir"));
    // The new picture takes over object number 5. Everything that refers to this object shows it,
    // without any change to the page's content.
    QCOMPARE(s.filter(5), filter);
    // Both drawings of object 5 show the new picture: red on the left, blue on the right.
    for (double x : {50.0, 220.0}) {
        // Each drawing is 100 points wide, so 20 and 80 points from its left edge fall well inside
        // the red and the blue half.
        QVERIFY(reddish(s.pixel(QPointF(x + 20, 110))));
        QVERIFY(bluish(s.pixel(QPointF(x + 80, 110))));
    }
    QVERIFY(fixtures::qpdf_check(s.model.build_bytes()));
    QVERIFY(bluish(fixtures::poppler_render(s.model.build_bytes()).pixel(300, 110)));

    s.model.undo();
    // (130, 110) is in the right half of the first drawing, blue with the new picture and red with
    // the old. A point on the left would be red in both cases.
    QVERIFY(reddish(s.pixel(QPointF(130, 110))));
}

void TestImageTools::menu_refuses_an_unreadable_picture()
{
    QTemporaryDir dir;
    // The name and the first bytes look like a PNG, but no image can be decoded from the rest, so
    // the refusal has to come from reading the content.
    const QString path = fixtures::write_file(dir.filePath(QStringLiteral("bozuk.png")), "\x89PNG not really");
    Shown s(image_page(ONCE));
    dialogs::answer_sequence({dialogs::choose_file(path)});
    s.image_menu(s.centre_of(0), QStringLiteral("Görseli değiştir…"));
    QTRY_VERIFY(!s.messages.isEmpty());
    // Only the file's name is looked for, so the rest of the wording may change.
    QVERIFY2(s.messages.last().contains(QStringLiteral("bozuk.png")), qPrintable(s.messages.last()));
    QCOMPARE(s.steps(), 0);
    QVERIFY(!s.model.modified());
}

void TestImageTools::menu_deletes_and_covers()
{
    Shown s(image_page(TWICE));
    s.image_menu(s.centre_of(1), QStringLiteral("Görseli sil"));
    QCOMPARE(s.model.undo_label(), QStringLiteral("Görseli sil"));
    QVERIFY(s.placed().empty()); // every drawing of the object on this page
    QVERIFY(white(s.pixel(QPointF(100, 110))) && white(s.pixel(QPointF(270, 110))));
    const QByteArray saved = s.model.build_bytes();
    QVERIFY(fixtures::qpdf_check(saved));
    QVERIFY(white(fixtures::poppler_render(saved).pixel(270, 110)));
    // The deletion has to be undone first, since the second half of the test needs both drawings
    // on the page again.
    s.model.undo();
    QCOMPARE(s.placed().size(), std::size_t(2));

    s.image_menu(s.centre_of(1), QStringLiteral("Görselin üzerini beyazla kapat"));
    QCOMPARE(s.model.undo_label(), QStringLiteral("Görseli kapat"));
    QCOMPARE(s.placed().size(), std::size_t(2)); // still there, only covered
    QVERIFY(white(s.pixel(QPointF(270, 110))));
    // Covering works on the clicked drawing alone, unlike deleting, which removed both drawings of
    // the object.
    QVERIFY(reddish(s.pixel(QPointF(100, 110))));
}

void TestImageTools::menu_deletes_an_image_drawn_by_a_form()
{
    // The form is used by this page only here, but it could be shared: the page gets its own
    // copy, and the form object itself keeps drawing the image.
    Shown s(image_page(IN_FORM + "\nq 50 0 0 50 300 150 cm /Im1 Do Q"));
    // Index 0 is the drawing that comes through the form, image 7; the direct drawing of object 5
    // follows it in the content.
    s.image_menu(s.centre_of(0), QStringLiteral("Görseli sil"));
    const std::vector<ImagePlacement> left = s.placed();
    QCOMPARE(left.size(), std::size_t(1));
    QCOMPARE(left[0].xref, 5);
    // Object 6 must still name image 7 in its resources. Had the form itself been edited, other
    // pages using it would lose the picture too.
    QCOMPARE(mupdf::value_object(s.model.doc(), mupdf::from_object(6), "Resources/XObject/Im1"), 7);
    QVERIFY(fixtures::qpdf_check(s.model.build_bytes()));
}

void TestImageTools::page_menu_turns_and_saves_the_page()
{
    Shown s(image_page(ONCE));
    // The point is clear of the image, so the menu opened there is about the page.
    const QPoint on_page = s.at_pdf(0, QPointF(300, 250));
    s.context_menu(on_page, QStringLiteral("Sayfayı sola döndür"));
    QCOMPARE(s.model.undo_label(), QStringLiteral("Sayfayı döndür"));
    // A turn to the left is -90°, stored as 270 because the rotation is kept between 0 and 359.
    QCOMPARE(mupdf::page_rotation(s.view.page_obj(0)), 270);
    QVERIFY(near(s.item(0)->w / s.item(0)->h, 300.0 / 400.0, 1e-3)); // width and height swapped
    // The view position is worked out again, since the turn has moved every PDF point to another
    // place on the screen. Turning right then gives 270 + 90 = 360, which must be stored as 0.
    s.context_menu(s.at_pdf(0, QPointF(300, 250)), QStringLiteral("Sayfayı sağa döndür"));
    QCOMPARE(mupdf::page_rotation(s.view.page_obj(0)), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sayfa.png"));
    QString proposed;
    dialogs::answer_sequence({dialogs::choose_file(path, &proposed)});
    s.context_menu(s.at_pdf(0, QPointF(300, 250)), QStringLiteral("Sayfayı görsel olarak kaydet…"));
    QTRY_COMPARE(s.messages.value(s.messages.size() - 1), QStringLiteral("Kaydedildi: %1").arg(path));
    // The proposed name counts pages from 1, while the view calls the same page 0.
    QVERIFY(proposed.endsWith(QStringLiteral("sayfa_1.png")));
    const QImage saved(path);
    // The page is saved at 200 dots per inch and a point is 1/72 inch, so 400 × 300 points become
    // about 1111 × 833 pixels. One pixel either way allows for rounding.
    QVERIFY(std::abs(saved.width() - 400 * 200 / 72) <= 1 && std::abs(saved.height() - 300 * 200 / 72) <= 1);
    // The centre of the image, (100, 110) in points, lies at pixel (277, 305) at this resolution.
    QVERIFY(reddish(saved.pixel(100 * 200 / 72, 110 * 200 / 72)));
}

KORVANA_TEST_MAIN(TestImageTools)
#include "test_image_tools.moc"
