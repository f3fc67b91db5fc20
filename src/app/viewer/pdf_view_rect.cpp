// The rectangle tools: what a dragged (or, for some tools, clicked) rectangle becomes once the
// button is released. The steps for shapes, text boxes, stamps, whiteout and redaction marks
// live here; links, form fields and cropping in pdf_view_fields.cpp; images and signatures in
// pdf_view_image_place.cpp.

#include "viewer/pdf_view.h"

#include "viewer/tool_settings.h"

namespace {

// Below this, in scene units, a dragged rectangle is a slip of the hand, not a shape.
constexpr double MIN_RECT = 3;

// The size (points) a click gives to tools that do not need a drag.
constexpr QSizeF STAMP_SIZE(170, 50);
constexpr QSizeF FREETEXT_SIZE(200, 60);

} // namespace

void PdfView::_finish_rect(Tool tool, int pno, QRectF srect, bool moved, QPointF sp0)
{
    if (tool == Tool::ZOOM) {
        _zoom_rect(srect, moved, sp0);
        return;
    }
    if (!moved) {
        std::optional<QSizeF> natural;
        if (tool == Tool::STAMP)
            natural = STAMP_SIZE;
        else if (tool == Tool::FREETEXT)
            natural = FREETEXT_SIZE;
        else if (tool == Tool::IMAGE || tool == Tool::SIGNATURE)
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
    switch (tool) {
    case Tool::RECT:
    case Tool::ELLIPSE: _add_shape(tool, pno, rect); break;
    case Tool::REDACT: _add_redact_mark(pno, rect); break;
    case Tool::WHITEOUT: _add_whiteout(pno, rect); break;
    case Tool::FREETEXT: _add_freetext(pno, rect); break;
    case Tool::STAMP: _add_stamp(pno, rect, srect); break;
    case Tool::LINK: _add_link(pno, rect); break;
    case Tool::FIELD_TEXT:
    case Tool::FIELD_CHECK:
    case Tool::FIELD_COMBO: _add_field(tool, pno, rect); break;
    case Tool::CROP: _crop(pno, rect); break;
    case Tool::IMAGE:
    case Tool::SIGNATURE: _place_image(tool, pno, rect); break;
    default: break;
    }
}
