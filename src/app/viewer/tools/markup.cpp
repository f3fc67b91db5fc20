/*
 * Forwards a text drag to the view in three steps, start, extend and finish, keeping no state
 * itself.
 */
#include "viewer/tools/markup.h"

#include "viewer/pdf_view.h"

void MarkupHandler::press(const PressRecord& p)
{
    host.view()._start_markup(p.pno, p.pt);
    host.set_drag_mode(DragKind::TEXT);
}

void MarkupHandler::drag(const PressRecord&, const Motion& m)
{
    host.view()._extend_selection(m.sp);
}

void MarkupHandler::release(Gesture& g, QGraphicsItem*)
{
    host.view()._finish_markup(g.tool);
}
