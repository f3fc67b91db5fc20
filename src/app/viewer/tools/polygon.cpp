/*
 * Builds a polygon click by click. take_press collects vertices and hover stretches the preview to
 * the pointer, until a double-click or Enter calls finish, which converts the vertices and adds
 * the annotation. vertices_ doubles as the state: while it is empty no polygon is under way, and
 * pno_ means nothing.
 */
#include "viewer/tools/polygon.h"

#include "settings/tool_settings.h"

#include <QGraphicsPathItem>
#include <QKeyEvent>
#include <QPainterPath>
#include <QPen>

namespace {

// The vertex a double-click lands on twice is one vertex.
constexpr double VERTEX_SLOP = 2;

} // namespace

bool PolygonHandler::take_press(std::optional<int> pno, QPointF sp)
{
    // A press off the page or on another page is swallowed without adding a vertex, so the polygon
    // under way survives it.
    if (!pno || (!vertices_.empty() && *pno != pno_))
        return true;
    pno_ = *pno;
    vertices_.push_back(sp);
    if (!host.temp()) {
        auto* path = new QGraphicsPathItem(QPainterPath(sp));
        path->setPen(stroke_pen());
        host.show_temp(path);
    }
    update_preview(sp);
    host.message(QStringLiteral("Çokgen: köşe eklemek için tıklayın, bitirmek için çift tıklayın veya Enter'a basın."));
    return true;
}

void PolygonHandler::hover(QPointF sp)
{
    GestureHandler::hover(sp);
    if (!vertices_.empty() && host.temp())
        update_preview(sp);
}

bool PolygonHandler::double_click(QPointF, Qt::MouseButton)
{
    // Two are enough to end the gesture, though finish adds nothing below three distinct vertices.
    if (vertices_.size() < 2)
        return false;
    finish();
    return true;
}

bool PolygonHandler::key(QKeyEvent& event)
{
    if (event.key() == Qt::Key_Escape && !vertices_.empty()) {
        host.abandon_gesture();
        return true;
    }
    if ((event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && vertices_.size() >= 2) {
        finish();
        return true;
    }
    return false;
}

void PolygonHandler::update_preview(QPointF cursor)
{
    auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(host.temp());
    if (vertices_.empty() || !path)
        return;
    // The closing edge is left out: the polygon is still open.
    std::vector<QPointF> points = vertices_;
    points.push_back(cursor);
    path->setPath(gesture::polyline(points));
}

void PolygonHandler::finish()
{
    std::vector<QPointF> vertices;
    // Emptied first, so the next press starts a new polygon even if this one is dropped below.
    vertices.swap(vertices_);
    host.remove_temp();
    std::vector<QPointF> kept;
    for (QPointF v : vertices) {
        // Clicks at (10, 10) and (11, 10) are 1 apart and count once.
        if (kept.empty() || gesture::manhattan(v - kept.back()) > VERTEX_SLOP)
            kept.push_back(v);
    }
    if (kept.size() < 3)
        return;
    for (QPointF& p : kept)
        p = host.scene_to_pdf(pno_, p);
    const ToolSettings& settings = host.settings();
    const mupdf::AnnotStyle style = gesture::annot_style(settings, settings.stroke, settings.fill, true);
    add_annotation(QStringLiteral("Çokgen"), pno_, [&](fz_page* page) { mupdf::add_polygon(page, kept, style); });
}
