#include "viewer/tools/hand.h"

#include "mupdf/annotations.h"

void HandHandler::click(QPointF sp)
{
    // The hand only drags the pages; of the fields it answers just an empty signature field,
    // which asks for nothing to be typed on the page.
    const std::optional<int> pno = host.page_at(sp);
    if (!pno)
        return;
    const std::optional<int> xref = mupdf::hit_widget(host.page(*pno), host.scene_to_pdf(*pno, sp));
    if (!xref)
        return;
    const std::optional<mupdf::WidgetInfo> w = mupdf::find_widget(host.page(*pno), *xref);
    if (w && w->kind == mupdf::FieldKind::SIGNATURE)
        host.edit_field(*pno, *xref);
}
