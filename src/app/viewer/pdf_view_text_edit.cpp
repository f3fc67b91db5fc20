// Changing page text in place: finding spans and blocks for the text tools, the preview of
// moving lines and blocks, deleting the selected text. Adding and editing text are the click
// handler's.

#include "viewer/pdf_view.h"

#include "mupdf/geometry.h"

#include "document/pdf_document.h"
#include "errors.h"
#include "fonts/font_matching.h"
#include "operations/coordinates.h"
#include "operations/spans.h"
#include "operations/text_insert.h"
#include "settings/tool_settings.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QPen>

#include <cmath>

namespace {

// Spans and lines near a click: inside, or nearer than this many points.
constexpr double HIT_TOLERANCE = 3.0;

// True if at least one span is not blank. Lines of mere spaces would otherwise be picked up, and
// framed, where the user sees nothing.
bool has_text(const operations::Line& line)
{
    return std::any_of(line.spans.begin(), line.spans.end(),
                       [](const operations::Span& s) { return !mupdf::is_blank(s.text); });
}

} // namespace

std::optional<std::pair<operations::Span, operations::Line>> PdfView::_span_at(int pno, QPointF pt)
{
    return operations::find_span_in(stext(pno), pt, HIT_TOLERANCE);
}

// Finds the line nearest to the point, then returns either that line or all the lines with text in
// its block, together with the rectangle around them.
std::optional<std::pair<QRectF, std::vector<operations::Line>>> PdfView::_text_block_at(int pno, QPointF pt,
                                                                                       bool line_only)
{
    const operations::StructuredText& text = stext(pno);
    const operations::Block* best_block = nullptr;
    const operations::Line* best_line = nullptr;
    // Starting at the tolerance with a strict comparison means that a line exactly 3 points away
    // is not hit. A line containing the point scores 0, which no later line can beat.
    double best = HIT_TOLERANCE;
    for (const operations::Block& block : text)
        for (const operations::Line& line : block.lines) {
            if (!has_text(line))
                continue;
            const double d = line.bbox.contains(pt) ? 0.0 : operations::_dist(line.bbox, pt);
            if (d < best) {
                best = d;
                best_block = &block;
                best_line = &line;
            }
        }
    if (!best_line)
        return std::nullopt;
    // The lines are copied, so the result stays usable when the page's cached text is dropped.
    std::vector<operations::Line> lines;
    if (line_only) {
        lines.push_back(*best_line);
    } else {
        for (const operations::Line& line : best_block->lines)
            if (has_text(line))
                lines.push_back(line);
    }
    QRectF rect;
    for (const operations::Line& line : lines)
        rect = rect.isNull() ? line.bbox : rect.united(line.bbox);
    return std::make_pair(rect, lines);
}

// Builds a dashed frame holding a picture of the content to be moved. The caller must add the
// frame to a scene; the picture is its child and is moved and deleted with it.
QGraphicsRectItem* PdfView::_move_preview(int pno, const QRectF& pdf_rect, const QColor& color)
{
    const QRectF sr = pdf_rect_to_scene(pno, pdf_rect);
    auto* box = new QGraphicsRectItem(sr.adjusted(-1, -1, 1, 1));
    QPen pen(color, 1.2, Qt::DashLine);
    // A cosmetic pen keeps its width on screen at any view scale.
    pen.setCosmetic(true);
    box->setPen(pen);
    box->setZValue(20);

    const PageItem* item = items_.at(pno);
    // Without a rendered image of the page the preview is the frame alone.
    if (!item->pixmap.isNull() && item->w > 0) {
        // An image 1200 pixels wide on a page item 600 units wide gives k = 2, so a rectangle 50
        // units from the page's left edge starts at pixel 100.
        const double k = item->pixmap.width() / item->w; // image pixels per scene unit
        // toAlignedRect rounds outwards to whole pixels, and the intersection cuts off what lies
        // beyond the page's image.
        const QRect source = QRectF((sr.x() - item->x()) * k, (sr.y() - item->y()) * k, sr.width() * k,
                                    sr.height() * k)
                                 .toAlignedRect()
                                 .intersected(item->pixmap.rect());
        if (!source.isEmpty()) {
            auto* ghost = new QGraphicsPixmapItem(QPixmap::fromImage(item->pixmap.copy(source)), box);
            ghost->setTransformationMode(Qt::SmoothTransformation);
            ghost->setScale(1 / k);
            // Placed from the rounded source, not from sr, so that the copy lies exactly over its
            // own pixels: with k = 2, pixel 101 is 50.5 units. The frame's own position is still
            // (0, 0), so scene coordinates serve as the child's.
            ghost->setPos(item->pos() + QPointF(source.x() / k, source.y() / k));
            ghost->setOpacity(0.75);
        }
    }
    return box;
}

void PdfView::delete_selected_text()
{
    // Taken before _sel is reset, since the rectangles are derived from it.
    const std::map<int, std::vector<QRectF>> rects = selection_rects();
    if (rects.empty())
        return;
    QList<int> pages;
    for (const auto& entry : rects)
        pages.append(entry.first);
    // the selected text goes: forget it without announcing an empty selection
    _sel.reset();
    _draw_selection();
    // One edit covers all the pages, so the deletion is a single step even when the selection
    // crosses pages.
    model_->edit(QStringLiteral("Metni sil"), DocumentChange::on_pages(pages, ChangeFlag::PAGE_CONTENT), [&] {
        // The erase leaves annotations alone, the user's pending redaction marks included.
        for (const auto& [pno, lines] : rects)
            operations::erase_text_areas(page_obj(pno), lines);
    });
}
