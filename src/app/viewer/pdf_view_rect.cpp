// The rectangle tools the rect handler leaves to the view, once the button is released: zooming
// (the view's layout) here, placing images and signatures in pdf_view_image_place.cpp.

#include "viewer/pdf_view.h"

#include "document/pdf_document.h"
#include "viewer/page_item.h"
#include "viewer/tools/rect.h"

#include <QScrollBar>

#include <algorithm>

namespace {

// A zoom rectangle narrower than this (scene units) counts as a click.
constexpr double MIN_ZOOM_RECT = 10;

} // namespace

bool PdfView::picking_rect() const
{
    return _rect_tool().picking();
}

RectHandler& PdfView::_rect_tool() const
{
    return *static_cast<RectHandler*>(_handler_for(Tool::LINK));
}

void PdfView::pick_rect(std::function<void(int, QRectF)> done)
{
    set_tool(tool_);
    // Any tool's drag becomes a rubber band meanwhile, the hand's too.
    if (_handler)
        _handler->deactivate();
    _handler = &_rect_tool();
    _rect_tool().pick(std::move(done));
    setDragMode(QGraphicsView::NoDrag);
    viewport()->setCursor(Qt::CrossCursor);
}

void PdfView::_finish_rect(Tool tool, int pno, QRectF srect, bool moved, QPointF sp0)
{
    if (tool == Tool::ZOOM) {
        _zoom_rect(srect, moved, sp0);
        return;
    }
    if (!moved) {
        std::optional<QSizeF> natural;
        if (tool == Tool::IMAGE || tool == Tool::SIGNATURE)
            natural = _image_natural_size(tool, pno);
        if (!natural)
            return;
        // The click is the top-left corner; the object may reach beyond the page.
        srect = QRectF(sp0, *natural * scale());
        moved = true;
    }
    if (srect.width() < MIN_RECT || srect.height() < MIN_RECT)
        return;
    const QRectF rect = scene_rect_to_pdf(pno, srect);
    if (tool == Tool::IMAGE || tool == Tool::SIGNATURE)
        _place_image(tool, pno, rect);
}

void PdfView::_zoom_rect(QRectF srect, bool moved, QPointF sp0)
{
    if (!moved || srect.width() <= MIN_ZOOM_RECT) {
        set_zoom(zoom() * 1.5, QPointF(mapFromScene(sp0)));
        return;
    }
    if (srect.height() <= 0)
        return;
    const QSize vp = viewport()->size();
    const double factor = std::min(vp.width() / srect.width(), vp.height() / srect.height()) * 0.95;
    // The rectangle's middle, relative to the page under it, survives the new layout.
    const QPointF middle = srect.center();
    const std::optional<int> pno = page_for_scene(middle);
    QPointF relative;
    if (pno) {
        const PageItem* item = items_[*pno];
        relative = QPointF((middle.x() - item->x()) / std::max(item->w, 1.0),
                           (middle.y() - item->y()) / std::max(item->h, 1.0));
    }
    set_zoom(zoom() * factor);
    if (pno) {
        const PageItem* item = items_[*pno];
        centerOn(QPointF(item->x() + relative.x() * item->w, item->y() + relative.y() * item->h));
    }
}
