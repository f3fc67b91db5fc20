/*
 * Turns a freehand drag into one ink annotation: the press starts a list of scene points with a
 * preview path, each drag appends a point and redraws the path, and the release converts the list
 * to PDF coordinates.
 */
#include "viewer/tools/ink.h"

#include "settings/tool_settings.h"

#include <QGraphicsPathItem>
#include <QPainterPath>
#include <QPen>

void InkHandler::press(const PressRecord& p)
{
    stroke_ = {p.sp};
    auto* path = new QGraphicsPathItem(QPainterPath(p.sp));
    path->setPen(stroke_pen());
    host.show_temp(path);
}

void InkHandler::drag(const PressRecord&, const Motion& m)
{
    auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(host.temp());
    if (!path)
        return;
    stroke_.push_back(m.clamped);
    path->setPath(gesture::polyline(stroke_));
}

void InkHandler::release(Gesture& g, QGraphicsItem*)
{
    std::vector<QPointF> stroke;
    // Leaves stroke_ empty even when the return below adds nothing.
    stroke.swap(stroke_);
    for (QPointF& p : stroke)
        p = host.scene_to_pdf(g.pno, p);
    if (stroke.size() < 2)
        return;
    const mupdf::AnnotStyle style = gesture::annot_style(host.settings(), host.settings().stroke, std::nullopt, true);
    add_annotation(QStringLiteral("Serbest çizim"), g.pno, [&](fz_page* page) { mupdf::add_ink(page, stroke, style); });
}
