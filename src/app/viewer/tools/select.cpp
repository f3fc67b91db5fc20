/*
 * Routes presses, drags and releases to the view; the mode a drag carries decides whether it
 * extends the text selection or updates the annotation band.
 */
#include "viewer/tools/select.h"

#include "viewer/pdf_view.h"

void SelectHandler::press(const PressRecord& p)
{
    host.view()._start_select(p.pno, p.sp, p.pt, p.modifiers);
}

void SelectHandler::drag(const PressRecord&, const Motion& m)
{
    switch (m.mode) {
    case DragKind::TEXT:
        host.view()._extend_selection(m.sp);
        break;
    case DragKind::MOVE:
    case DragKind::RESIZE:
    case DragKind::WIDGET:
        host.view()._update_annot_band(m.sp);
        break;
    default:
        break;
    }
}

void SelectHandler::release(Gesture& g, QGraphicsItem* temp)
{
    host.view()._release_select(g.pno, g.sp0, g.sp, g.pt0, g.mode, temp, g.moved);
}

bool SelectHandler::double_click(QPointF sp, Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return false;
    if (const std::optional<int> pno = host.page_at(sp))
        host.view()._double_click_select(*pno, host.scene_to_pdf(*pno, sp));
    // A left double-click off the pages selects nothing, yet still counts as handled.
    return true;
}
