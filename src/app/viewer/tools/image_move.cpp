/*
 * Selects a placed image and moves, scales or turns it by mouse or arrow keys. A press is offered
 * to the handles of the current selection first; only when none is hit does it count as a press on
 * the page and pick the image there. The drag mode then separates two paths: a handle drag keeps
 * its start in drag_ and its latest result in pending_, while a move reads its distance from the
 * preview item. The document stays unchanged during the drag; the release or a key hands a matrix
 * in PDF coordinates to apply_image_change.
 */
#include "viewer/tools/image_move.h"

#include "mupdf/geometry.h"
#include "mupdf/pages.h"
#include "operations/coordinates.h"
#include "operations/image_transform.h"
#include "viewer/pdf_view.h"

#include <QGraphicsPolygonItem>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

const QColor IMAGE_GREEN(0, 160, 80);

// The scale factor that leaves the shorter side of a placement MIN_IMAGE_SIDE points long.
double min_image_factor(const fz_matrix& m)
{
    // The vectors (a, b) and (c, d) are the sides of the placed unit square, so their lengths are
    // the image's sides in points. The floor of 0.01 keeps a collapsed placement from dividing by
    // zero.
    const double shorter = std::min(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
    return MIN_IMAGE_SIDE / std::max(shorter, 0.01);
}

constexpr double SNAP_DEGREES = 15;
const QString MOVE_LABEL = QStringLiteral("İmza / görsel taşı");
const QString TURN_LABEL = QStringLiteral("İmza / görsel döndür veya boyutlandır");
const QString NUDGE_LABEL = QStringLiteral("İmza / görsel kaydır");

QPointF map(const fz_matrix& m, QPointF p)
{
    return mupdf::transform(p, m);
}

// The direction of a vector in degrees; with y pointing down, larger angles turn clockwise.
double degrees(QPointF v)
{
    return std::atan2(v.y(), v.x()) * 180 / M_PI;
}

} // namespace

bool ImageMoveHandler::take_press(std::optional<int>, QPointF sp)
{
    return start_handle(sp);
}

void ImageMoveHandler::drag(const PressRecord& p, const Motion& m)
{
    // A handle follows the unclamped point, so it can be dragged beyond the edge of the page.
    if (m.mode == DragKind::IMAGE_TRANSFORM)
        update_transform(m.sp, gesture::shift(m.modifiers));
    else
        MovePreviewHandler::drag(p, m);
}

void ImageMoveHandler::hover(QPointF sp)
{
    if (!hover_handle(sp))
        MovePreviewHandler::hover(sp);
}

void ImageMoveHandler::release(Gesture& g, QGraphicsItem* temp)
{
    if (g.mode == DragKind::IMAGE_TRANSFORM)
        finish_transform();
    else
        finish_move(g.pno, g.sp0, temp);
}

bool ImageMoveHandler::key(QKeyEvent& event)
{
    // Without a selection the key is not taken and remains for the view's own handling.
    if (!has_selection())
        return false;
    static const std::map<int, QPoint> arrows = {
        {Qt::Key_Left, {-1, 0}}, {Qt::Key_Right, {1, 0}}, {Qt::Key_Up, {0, -1}}, {Qt::Key_Down, {0, 1}}};
    const auto arrow = arrows.find(event.key());
    if (arrow == arrows.end())
        return false;
    const QPoint v = arrow->second;
    const bool big = gesture::shift(event.modifiers());
    // Ctrl with an arrow turns or scales; an arrow without it moves by 1, or by 10 with Shift.
    if (event.modifiers().testFlag(Qt::ControlModifier)) {
        keyboard_change(v.x(), v.y(), big, event.isAutoRepeat());
    } else {
        const int step = big ? 10 : 1;
        nudge(v.x() * step, v.y() * step, event.isAutoRepeat());
    }
    return true;
}

// ---- selecting and moving -----------------------------------------------------------------

void ImageMoveHandler::press(const PressRecord& p)
{
    const std::optional<operations::ImagePlacement> placement = host.image_at(p.pno, p.pt);
    if (!placement) {
        // Ending the gesture here keeps the later moves and the release from acting on a press
        // that hit nothing.
        host.abandon_gesture();
        host.clear_image_selection();
        host.message(QStringLiteral("Burada taşınabilir imza veya görsel bulunamadı."));
        return;
    }
    host.clear_hover();
    host.take_focus(); // the arrow keys act on the selection
    host.select_image(p.pno, *placement);
    host.show_temp(host.move_preview(p.pno, placement->bbox, IMAGE_GREEN));
}

void ImageMoveHandler::finish_move(int pno, QPointF sp0, QGraphicsItem* temp)
{
    if (!has_selection() || !temp)
        return;
    const QPointF d = temp->pos();
    if (gesture::manhattan(d) < 2)
        return; // a click only selects
    // The drag distance is in scene units, but the host converts points. Converting both ends and
    // subtracting cancels the page's offset and keeps its scale and turn: at 2 scene units per
    // point, a drag of 10 units moves the image 5 points.
    const QPointF a = host.scene_to_pdf(pno, sp0);
    const QPointF b = host.scene_to_pdf(pno, sp0 + d);
    host.apply_image_change(operations::translation(b.x() - a.x(), b.y() - a.y()), MOVE_LABEL);
}

bool ImageMoveHandler::has_selection() const
{
    return host.selected_image_page().has_value();
}

void ImageMoveHandler::clear_selection()
{
    cancel();
    host.clear_image_selection();
}

void ImageMoveHandler::cancel()
{
    // Only the handle drag is dropped. The selection lives in the view and survives, which
    // finish_transform needs after calling this.
    drag_.reset();
    pending_.reset();
}

// ---- the handles --------------------------------------------------------------------------

bool ImageMoveHandler::start_handle(QPointF sp)
{
    // Each lookup runs only if the one before gave a value, so a matrix at the end means that page
    // and handle can be dereferenced too.
    const std::optional<int> pno = host.selected_image_page();
    const std::optional<int> handle = pno ? host.image_handle_at(sp) : std::nullopt;
    const std::optional<fz_matrix> matrix = handle ? host.selected_image_matrix() : std::nullopt;
    if (!matrix)
        return false;
    host.clear_hover();
    const QPointF pt = host.scene_to_pdf(*pno, sp);
    // The modifiers are asked from the application because take_press is not given any.
    host.begin_gesture(PressRecord{*pno, sp, pt, QGuiApplication::keyboardModifiers()}, DragKind::IMAGE_TRANSFORM);
    drag_ = HandleDrag{*matrix, *handle, pt};
    // With nothing pending, a handle that is clicked but not dragged changes nothing at the
    // release.
    pending_.reset();
    return true;
}

bool ImageMoveHandler::hover_handle(QPointF sp)
{
    if (!host.image_handle_cursor(sp))
        return false;
    host.clear_hover();
    return true;
}

void ImageMoveHandler::update_transform(QPointF sp, bool snap)
{
    const std::optional<int> pno = host.selected_image_page();
    if (!drag_ || !pno)
        return;
    // Every move is measured from the placement at the press, not from the last move, so rounding
    // errors don't add up and returning the pointer undoes the change.
    const fz_matrix m = drag_->start;
    const QPointF cur = host.scene_to_pdf(*pno, sp);
    fz_matrix change;
    if (drag_->handle == PdfView::ROTATE_KNOB) {
        const QPointF centre = map(m, QPointF(0.5, 0.5));
        // The turn is the pointer's direction from the centre less its direction at the press, so
        // the image doesn't jump when the knob is grabbed off its middle.
        double angle = degrees(cur - centre) - degrees(drag_->pt - centre);
        if (snap) {
            // Snapping applies to the image's final angle, not to the turn. With the image at 10
            // degrees and a turn of 12, the sum 22 rounds to 15 and the turn becomes 5.
            const double base = std::atan2(m.b, m.a) * 180 / M_PI;
            angle = std::round((base + angle) / SNAP_DEGREES) * SNAP_DEGREES - base;
        }
        change = operations::rotation_about(centre, angle);
    } else {
        const QPointF handle = map(m, IMAGE_CORNERS[std::size_t(drag_->handle)]);
        // The corner two places on stays fixed while the image scales.
        const QPointF anchor = map(m, IMAGE_CORNERS[std::size_t((drag_->handle + 2) % 4)]);
        const QPointF v = handle - anchor;
        // Projects the pointer onto the line from anchor to handle, which gives one factor for
        // both sides and keeps the proportions. For v = (100, 50) and a pointer at (120, 110) from
        // the anchor, it is 17500 / 12500 = 1.4. A pointer behind the anchor gives a negative
        // factor, which the lower bound below replaces.
        const double factor = QPointF::dotProduct(cur - anchor, v) / QPointF::dotProduct(v, v);
        change = operations::scale_about(anchor, std::max(factor, min_image_factor(m)));
    }
    pending_ = change;

    // The order matters: the starting placement applies first, then the change.
    const std::array<QPointF, 4> quad = host.image_quad(*pno, mupdf::concat(m, change));
    const QPolygonF polygon({quad[0], quad[1], quad[2], quad[3]});
    // The first move creates the polygon; later ones only reshape it.
    if (auto* preview = qgraphicsitem_cast<QGraphicsPolygonItem*>(host.temp())) {
        preview->setPolygon(polygon);
        return;
    }
    auto* preview = new QGraphicsPolygonItem(polygon);
    preview->setPen(QPen(IMAGE_GREEN, 1.5));
    QColor fill = IMAGE_GREEN;
    fill.setAlpha(40);
    preview->setBrush(fill);
    host.show_temp(preview);
}

void ImageMoveHandler::finish_transform()
{
    // Copied before cancel() empties the field.
    const std::optional<fz_matrix> change = pending_;
    cancel();
    if (!change || !has_selection())
        return; // the handle was only clicked
    host.apply_image_change(*change, TURN_LABEL);
}

// ---- keys ---------------------------------------------------------------------------------

void ImageMoveHandler::keyboard_change(int vx, int vy, bool big, bool repeat)
{
    const std::optional<fz_matrix> m = host.selected_image_matrix();
    if (!m)
        return;
    const QPointF centre = map(*m, QPointF(0.5, 0.5));
    fz_matrix change;
    // Left and right turn by 1 degree, or by SNAP_DEGREES with Shift; up and down scale.
    if (vx != 0) {
        change = operations::rotation_about(centre, vx * (big ? SNAP_DEGREES : 1.0));
    } else {
        // Up has vy = -1 and grows the image to 1.02 or 1.1 times its size; down shrinks it to
        // 0.98 or 0.9.
        const double factor = 1 - vy * (big ? 0.1 : 0.02);
        // Only shrinking is refused at the minimum, so an image already below it can still be
        // enlarged.
        if (factor < 1 && factor < min_image_factor(*m))
            return;
        change = operations::scale_about(centre, factor);
    }
    host.apply_image_change(change, TURN_LABEL, repeat);
}

void ImageMoveHandler::nudge(int vx, int vy, bool repeat)
{
    const std::optional<QRectF> box = host.selected_image_rect();
    if (!box)
        return;
    fz_page* page = host.page(*host.selected_image_page());
    // Screen directions: on a turned page the arrows still move the image as the user sees it.
    const fz_point to = operations::view_to_pdf_point(page, mupdf::make_point(float(vx), float(vy)));
    // Subtracting the converted origin leaves the step alone, without the page's offset.
    const fz_point from = operations::view_to_pdf_point(page, mupdf::make_point(0, 0));
    const QPointF d(to.x - from.x, to.y - from.y);
    // The displayed page is brought into PDF coordinates, the space of the image's box, so that
    // the two can be compared.
    const fz_rect b = operations::view_to_pdf_rect(page, mupdf::displayed_rect(page));
    const QRectF bounds(QPointF(b.x0, b.y0), QPointF(b.x1, b.y1));
    if (!box->translated(d).intersects(bounds))
        return; // a step that would leave nothing of the image on the page
    host.apply_image_change(operations::translation(d.x(), d.y()), NUDGE_LABEL, repeat);
}
