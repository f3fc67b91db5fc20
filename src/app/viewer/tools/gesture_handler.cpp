#include "viewer/tools/gesture_handler.h"

#include "settings/tool_settings.h"
#include "viewer/pdf_view.h"

#include <QGraphicsScene>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

std::optional<int> ToolHost::page_at(QPointF sp) const
{
    return view_._page_for_scene(sp);
}

QPointF ToolHost::scene_to_pdf(int pno, QPointF sp) const
{
    return view_.scene_to_pdf(pno, sp);
}

QPointF ToolHost::scene_to_view_pt(int pno, QPointF sp) const
{
    return view_.scene_to_view_pt(pno, sp);
}

QPointF ToolHost::clamp_to_page(int pno, QPointF sp) const
{
    return view_.clamp_to_page(pno, sp);
}

double ToolHost::scale() const
{
    return view_.scale();
}

QGraphicsScene* ToolHost::scene() const
{
    return view_.scene_;
}

QWidget* ToolHost::viewport() const
{
    return view_.viewport();
}

void ToolHost::show_temp(QGraphicsItem* item)
{
    view_._show_temp(item);
}

QGraphicsItem* ToolHost::temp() const
{
    return view_._temp;
}

void ToolHost::remove_temp()
{
    view_._remove_temp();
}

Tool ToolHost::tool() const
{
    return view_.tool_;
}

void ToolHost::set_drag_mode(DragKind mode)
{
    view_._drag_mode = mode;
}

void ToolHost::abandon_gesture()
{
    view_._cancel_gesture();
}

void ToolHost::begin_gesture(const PressRecord& press, DragKind mode)
{
    view_._press = press;
    view_._drag_mode = mode;
}

PdfDocument* ToolHost::model() const
{
    return view_.model_;
}

const ToolSettings& ToolHost::settings() const
{
    return *view_.settings_;
}

void ToolHost::hover(QPointF sp)
{
    view_._hover(sp);
    view_._hover_tips(sp);
}

void ToolHost::clear_hover()
{
    view_._clear_hover();
}

void ToolHost::message(const QString& text)
{
    emit view_.message(text);
}

void GestureHandler::hover(QPointF sp)
{
    host.hover(sp);
}

QPen GestureHandler::stroke_pen() const
{
    const ToolSettings& settings = host.settings();
    QPen pen(qcolor(settings.stroke), std::max(1.0, settings.width * host.scale()));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QPainterPath gesture::polyline(const std::vector<QPointF>& points)
{
    QPainterPath path(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}
