/*
 * Drags a preview of the text and edits the page once, on release. Press keeps the lines it found,
 * and release takes them back out and moves them by the preview's offset.
 */
#include "viewer/tools/text_move.h"

#include "document/pdf_document.h"
#include "viewer/pdf_view.h"

#include <QGraphicsItem>

namespace {

const QColor TEXT_MOVE_PURPLE(150, 60, 220);

} // namespace

void TextMoveHandler::press(const PressRecord& p)
{
    const auto found = host.text_block_at(p.pno, p.pt, p.modifiers.testFlag(Qt::ControlModifier));
    if (!found) {
        host.abandon_gesture();
        host.message(QStringLiteral("Burada taşınabilir metin bulunamadı."));
        return;
    }
    host.clear_hover();
    lines_ = found->second;
    host.show_temp(host.move_preview(p.pno, found->first, TEXT_MOVE_PURPLE));
}

void TextMoveHandler::release(Gesture& g, QGraphicsItem* temp)
{
    std::vector<operations::Line> lines;
    lines.swap(lines_);
    if (lines.empty() || !temp)
        return;
    const QPointF d = temp->pos();
    // The offset is summed over both axes: (1, 0.5) gives 1.5, which counts as a click.
    if (d.manhattanLength() < 2)
        return;
    // Subtracting two converted points turns a scene offset into one in PDF coordinates.
    const QPointF a = host.scene_to_pdf(g.pno, g.sp0);
    const QPointF b = host.scene_to_pdf(g.pno, g.sp0 + d);
    host.clear_hover();
    host.model()->edit(QStringLiteral("Metni taşı"), DocumentChange::on_pages({g.pno}, ChangeFlag::PAGE_CONTENT), [&] {
        operations::move_text_lines(host.page(g.pno), lines, b.x() - a.x(), b.y() - a.y());
    });
}
