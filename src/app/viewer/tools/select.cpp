/*
 * Passes each step of a mouse gesture straight to the view and adds no state of its own between
 * press and release.
 */
#include "viewer/tools/select.h"

#include "viewer/pdf_view.h"

void SelectHandler::press(const PressRecord& p)
{
    host.start_select(p.pno, p.sp, p.pt, p.modifiers);
}

void SelectHandler::drag(const PressRecord&, const Motion& m)
{
    switch (m.mode) {
    case DragKind::TEXT:
        host.extend_selection(m.sp);
        break;
    case DragKind::MOVE:
    case DragKind::RESIZE:
    case DragKind::WIDGET:
        host.update_annot_band(m.sp);
        break;
    default:
        break;
    }
}

void SelectHandler::release(Gesture& g, QGraphicsItem* temp)
{
    host.release_select(g, temp);
}

bool SelectHandler::double_click(QPointF sp, Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return false;
    // A double-click off the pages selects nothing but still answers true; another button than the
    // left answers false.
    if (const std::optional<int> pno = host.page_at(sp))
        host.double_click_select(*pno, host.scene_to_pdf(*pno, sp));
    return true;
}
