// The rectangle tools: what a dragged (or, for some tools, clicked) rectangle becomes once the
// button is released, for the tools the rect handler does not finish itself. Zooming and
// stamps live here; links, form fields and cropping in pdf_view_fields.cpp; images and
// signatures in pdf_view_image_place.cpp.

#include "viewer/pdf_view.h"

#include "document/pdf_document.h"
#include "mupdf/annotation_create.h"
#include "mupdf/pages.h"
#include "settings/tool_settings.h"
#include "viewer/page_item.h"
#include "viewer/tools/rect.h"

#include <QDate>
#include <QScrollBar>

#include <algorithm>

namespace {

// The size (points) a click gives to tools that do not need a drag.
constexpr QSizeF STAMP_SIZE(170, 50);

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
        if (tool == Tool::STAMP)
            natural = STAMP_SIZE;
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

void PdfView::_add_stamp(int pno, QRectF rect, QRectF srect)
{
    const ToolSettings& s = *settings_;
    QString text = s.stamp.isEmpty() ? QStringLiteral("ONAYLANDI") : s.stamp;
    text.replace(QLatin1String("{date}"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    text.replace(QLatin1String("{author}"), s.author);
    const QStringList lines = QString(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    // Points as displayed: the box may be turned with its page.
    const double h = srect.height() / scale();
    const double w = srect.width() / scale();
    qsizetype longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, line.size());
    longest = std::max<qsizetype>(longest, 1);
    const double size = std::max(6.0, std::min(h / lines.size() * 0.55, (w - 8) / (longest * 0.75)));
    const Color color = s.stamp_color ? s.stamp_color : Color(Rgb{});
    mupdf::TextBoxStyle style;
    style.rich_text = mupdf::rich_text_body(text);
    style.default_style = QStringLiteral("font-family: Arial; font-weight: bold; font-size: %1pt; color: %2; "
                                         "text-align: center; line-height: 1.05;")
                              .arg(QString::number(size, 'f', 1), gesture::css_hex(color));
    style.font_size = size;
    style.text_color = *color;
    style.border = color;
    style.width = 2.2;
    style.opacity = s.opacity;
    style.align = 1;
    style.contents = text;
    style.author = s.author;
    style.subject = QStringLiteral("Damga");
    model_->edit(QStringLiteral("Damga ekle"), DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS), [&] {
        fz_page* page = page_obj(pno);
        style.rotate = mupdf::page_rotation(page);
        mupdf::add_text_box(page, rect, style);
    });
}
