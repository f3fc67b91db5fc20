#include "viewer/tools/image_move.h"

#include <QKeyEvent>

#include <map>

bool ImageMoveHandler::take_press(std::optional<int>, QPointF sp)
{
    return start_handle(sp);
}

void ImageMoveHandler::drag(const PressRecord& p, const Motion& m)
{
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
    if (!has_selection())
        return false;
    static const std::map<int, QPoint> arrows = {
        {Qt::Key_Left, {-1, 0}}, {Qt::Key_Right, {1, 0}}, {Qt::Key_Up, {0, -1}}, {Qt::Key_Down, {0, 1}}};
    const auto arrow = arrows.find(event.key());
    if (arrow == arrows.end())
        return false;
    const QPoint v = arrow->second;
    const bool big = gesture::shift(event.modifiers());
    if (event.modifiers().testFlag(Qt::ControlModifier)) {
        keyboard_change(v.x(), v.y(), big, event.isAutoRepeat());
    } else {
        const int step = big ? 10 : 1;
        nudge(v.x() * step, v.y() * step, event.isAutoRepeat());
    }
    return true;
}

// ---- steps still to come ------------------------------------------------------------------

void ImageMoveHandler::press(const PressRecord&) {}
bool ImageMoveHandler::has_selection() const { return false; }
void ImageMoveHandler::clear_selection() {}
bool ImageMoveHandler::start_handle(QPointF) { return false; }
bool ImageMoveHandler::hover_handle(QPointF) { return false; }
void ImageMoveHandler::update_transform(QPointF, bool) {}
void ImageMoveHandler::finish_transform() {}
void ImageMoveHandler::finish_move(int, QPointF, QGraphicsItem*) {}
void ImageMoveHandler::keyboard_change(int, int, bool, bool) {}
void ImageMoveHandler::nudge(int, int, bool) {}
