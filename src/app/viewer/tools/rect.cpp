#include "viewer/tools/rect.h"

#include "viewer/pdf_view.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

const QColor BAND_BLUE(0, 120, 215);

// The corner of the square over the drag from `from` to `to`: the longer side wins and each
// side keeps its direction, a zero side counting as positive.
QPointF square_corner(QPointF from, QPointF to)
{
    const QPointF d = to - from;
    const double m = std::max(std::abs(d.x()), std::abs(d.y()));
    return from + QPointF(d.x() < 0 ? -m : m, d.y() < 0 ? -m : m);
}

// The rubber bands are rectangles or ellipses.
std::optional<QRectF> band_rect(const QGraphicsItem* item)
{
    if (auto* rect = qgraphicsitem_cast<const QGraphicsRectItem*>(item))
        return rect->rect();
    if (auto* ellipse = qgraphicsitem_cast<const QGraphicsEllipseItem*>(item))
        return ellipse->rect();
    return std::nullopt;
}

void set_band_rect(QGraphicsItem* item, const QRectF& r)
{
    if (auto* rect = qgraphicsitem_cast<QGraphicsRectItem*>(item))
        rect->setRect(r);
    else if (auto* ellipse = qgraphicsitem_cast<QGraphicsEllipseItem*>(item))
        ellipse->setRect(r);
}

} // namespace

void RectHandler::press(const PressRecord& p)
{
    const Tool tool = host.tool();
    const QRectF start(p.sp, QSizeF(0, 0));
    QAbstractGraphicsShapeItem* band = tool == Tool::ELLIPSE
                                           ? static_cast<QAbstractGraphicsShapeItem*>(new QGraphicsEllipseItem(start))
                                           : new QGraphicsRectItem(start);
    if (tool == Tool::RECT || tool == Tool::ELLIPSE) {
        // the shape's own colour and width, so the band previews what will be drawn
        band->setPen(stroke_pen());
        band->setBrush(Qt::NoBrush);
    } else {
        band->setPen(QPen(BAND_BLUE, 1, Qt::DashLine));
        if (tool == Tool::REDACT)
            band->setBrush(QColor(0, 0, 0, 80));
        else if (tool == Tool::WHITEOUT)
            band->setBrush(QColor(255, 255, 255, 200));
        else
            band->setBrush(Qt::NoBrush);
    }
    host.show_temp(band);
}

void RectHandler::drag(const PressRecord& p, const Motion& m)
{
    if (!host.temp())
        return;
    // The square keeps the drag's longer side, so its corner may leave the page.
    const bool square = gesture::shift(p.modifiers) || gesture::shift(m.modifiers);
    const QPointF corner = square ? square_corner(p.sp, m.clamped) : m.clamped;
    set_band_rect(host.temp(), QRectF(p.sp, corner).normalized());
}

void RectHandler::release(Gesture& g, QGraphicsItem* temp)
{
    g.rect = band_rect(temp).value_or(QRectF(g.sp0, g.sp).normalized());
    if (pick_) {
        if (!g.moved || g.rect->width() < MIN_RECT || g.rect->height() < MIN_RECT) {
            host.message(QStringLiteral("İmzanın yeri için sayfada bir dikdörtgen sürükleyin; Esc vazgeçer."));
            return;
        }
        const std::function<void(int, QRectF)> done = std::move(pick_);
        host.restore_tool();
        done(g.pno, host.scene_rect_to_pdf(g.pno, *g.rect));
        return;
    }
    if (!finish_own(g))
        host.finish_rect(g);
}
