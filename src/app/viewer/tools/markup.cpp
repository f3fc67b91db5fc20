/*
 * Hands the gesture to the view: a press starts the text selection, drags extend it, release marks
 * it.
 */
#include "viewer/tools/markup.h"

#include "viewer/pdf_view.h"

void MarkupHandler::press(const PressRecord& p)
{
    host.start_markup(p.pno, p.pt);
    host.set_drag_mode(DragKind::TEXT);
}

void MarkupHandler::drag(const PressRecord&, const Motion& m)
{
    host.extend_selection(m.sp);
}

void MarkupHandler::release(Gesture& g, QGraphicsItem*)
{
    host.finish_markup(g.tool);
}
