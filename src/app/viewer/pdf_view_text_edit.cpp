// Changing page text in place: adding text, editing a span in the document's own font,
// moving lines and blocks, deleting the selected text.

#include "viewer/pdf_view.h"

#include "mupdf/geometry.h"

#include "dialogs/text_dialog.h"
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

std::optional<std::pair<QRectF, std::vector<operations::Line>>> PdfView::_text_block_at(int pno, QPointF pt,
                                                                                       bool line_only)
{
    const operations::StructuredText& text = stext(pno);
    const operations::Block* best_block = nullptr;
    const operations::Line* best_line = nullptr;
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

void PdfView::_add_text(int pno, QPointF sp)
{
    TextOptions options;
    options.title = QStringLiteral("Metin ekle");
    options.family = settings_->font_family;
    options.size = settings_->font_size;
    options.color = settings_->text_color.value_or(Rgb{0, 0, 0});
    options.bold = settings_->bold;
    options.italic = settings_->italic;
    options.align = settings_->text_align;
    const std::optional<TextValues> result = TextDialog::ask(this, *settings_, options);
    if (!result || result->text.trimmed().isEmpty())
        return;

    // The click marks the top of the first line, not its baseline.
    const QPointF v = scene_to_view_pt(pno, sp) + QPointF(0, 0.85 * result->size);
    const bool added = model_->edit(QStringLiteral("Metin ekle"), DocumentChange::on_pages({pno}), [&] {
        fz_page* page = page_obj(pno);
        const fz_point at = operations::view_to_pdf_point(page, mupdf::make_point(v));
        operations::insert_text_lines(page, QPointF(at.x, at.y), result->text, result->family, result->size,
                                      result->color, result->bold, result->italic, std::nullopt, 1.2,
                                      result->opacity, nullptr, result->align);
    });
    if (!added)
        return;

    settings_->font_family = result->family;
    settings_->font_size = result->size;
    settings_->text_color = result->color;
    settings_->bold = result->bold;
    settings_->italic = result->italic;
    settings_->text_align = result->align;
    settings_->emit_changed();
}

void PdfView::_edit_text(int pno, QPointF pt)
{
    const auto found = _span_at(pno, pt);
    if (!found) {
        emit message(QStringLiteral("Burada düzenlenebilir metin bulunamadı."));
        return;
    }
    const operations::Span& span = found->first;
    const operations::Line& line = found->second;
    if (span.rtl) {
        // New text is written left to right: an Arabic or Hebrew span would come out mirrored.
        emit message(QStringLiteral("Sağdan sola yazılan metin henüz düzenlenemiyor."));
        return;
    }
    std::optional<operations::OriginalFont> original = operations::original_font(page_obj(pno), span);
    const fonts::SpanStyle style = operations::span_look(page_obj(pno), span, original ? &*original : nullptr);
    // White space around the text keeps its place without being written again.
    if (original && !original->supports(span.text.trimmed()))
        original.reset();

    TextOptions options;
    options.title = QStringLiteral("Metni düzenle");
    options.text = span.text;
    options.family = style.family;
    options.size = std::round(span.size * 10) / 10;
    options.color = operations::span_color(span);
    options.bold = style.bold;
    options.italic = style.italic;
    options.single_line = true;
    options.info = QStringLiteral("Orijinal font: %1").arg(fonts::display_name(span.font));
    options.original = original;
    options.align = operations::guess_alignment(stext(pno), span, line);
    const std::optional<TextValues> result = TextDialog::ask(this, *settings_, options);
    if (!result)
        return;

    const operations::StructuredText page_before = stext(pno);
    operations::LineShift shift;
    bool used = false;
    _clear_hover();
    const bool done = model_->edit(QStringLiteral("Metni düzenle"), DocumentChange::on_pages({pno}), [&] {
        used = operations::replace_span(page_obj(pno), span, line, result->text, result->family, result->size,
                                        result->color, result->bold, result->italic,
                                        result->original && original ? &*original : nullptr, result->align, &shift);
    });
    if (!done)
        return;
    QStringList notes;
    if (result->original && !used && !result->text.trimmed().isEmpty())
        notes << QStringLiteral("Belgedeki font yeni karakterleri içermediği için %1 kullanıldı.").arg(result->family);
    if (operations::runs_past_column(page_before, line, shift))
        notes << QStringLiteral("Yeni metin satırın sütun kenarını aşıyor.");
    if (!notes.isEmpty())
        emit message(notes.join(QLatin1Char(' ')));
}

QGraphicsRectItem* PdfView::_move_preview(int pno, const QRectF& pdf_rect, const QColor& color)
{
    const QRectF sr = pdf_rect_to_scene(pno, pdf_rect);
    auto* box = new QGraphicsRectItem(sr.adjusted(-1, -1, 1, 1));
    QPen pen(color, 1.2, Qt::DashLine);
    pen.setCosmetic(true);
    box->setPen(pen);
    box->setZValue(20);

    const PageItem* item = items_.at(pno);
    if (!item->pixmap.isNull() && item->w > 0) {
        const double k = item->pixmap.width() / item->w; // image pixels per scene unit
        const QRect source = QRectF((sr.x() - item->x()) * k, (sr.y() - item->y()) * k, sr.width() * k,
                                    sr.height() * k)
                                 .toAlignedRect()
                                 .intersected(item->pixmap.rect());
        if (!source.isEmpty()) {
            auto* ghost = new QGraphicsPixmapItem(QPixmap::fromImage(item->pixmap.copy(source)), box);
            ghost->setTransformationMode(Qt::SmoothTransformation);
            ghost->setScale(1 / k);
            ghost->setPos(item->pos() + QPointF(source.x() / k, source.y() / k));
            ghost->setOpacity(0.75);
        }
    }
    return box;
}

void PdfView::delete_selected_text()
{
    const std::map<int, std::vector<QRectF>> rects = selection_rects();
    if (rects.empty())
        return;
    QList<int> pages;
    for (const auto& entry : rects)
        pages.append(entry.first);
    // the selected text goes: forget it without announcing an empty selection
    _sel.reset();
    _draw_selection();
    model_->edit(QStringLiteral("Metni sil"), DocumentChange::on_pages(pages, ChangeFlag::PAGE_CONTENT), [&] {
        // The erase leaves annotations alone, the user's pending redaction marks included.
        for (const auto& [pno, lines] : rects)
            operations::erase_text_areas(page_obj(pno), lines);
    });
}
