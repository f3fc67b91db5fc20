#include "viewer/tools/click.h"

#include "viewer/pdf_view.h"

bool ClickHandler::handles(Tool tool) const
{
    return tool == Tool::TEXT_ADD || tool == Tool::TEXT_EDIT || tool == Tool::NOTE || tool == Tool::ERASER
           || tool == Tool::IMAGE_EDIT;
}

Qt::CursorShape ClickHandler::cursor(Tool tool) const
{
    switch (tool) {
    case Tool::TEXT_ADD:
    case Tool::TEXT_EDIT:
        return Qt::IBeamCursor;
    case Tool::IMAGE_EDIT:
    case Tool::ERASER:
        return Qt::PointingHandCursor;
    default:
        return Qt::CrossCursor;
    }
}

void ClickHandler::release(Gesture& g, QGraphicsItem*)
{
    switch (g.tool) {
    case Tool::TEXT_ADD: host.add_text(g.pno, g.sp0); break;
    case Tool::TEXT_EDIT: host.edit_text(g.pno, g.pt0); break;
    case Tool::NOTE: host.add_note(g.pno, g.pt0); break;
    case Tool::ERASER: host.erase(g.pno, g.pt0); break;
    case Tool::IMAGE_EDIT: host.image_menu(g.pno, g.pt0, g.global); break;
    default: break;
    }
}
