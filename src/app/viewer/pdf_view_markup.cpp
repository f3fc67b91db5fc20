// Annotations the view's drawing tools create when a gesture ends (text markup, redaction
// marks over the selection); ink, polygons, lines, notes and the eraser are their handlers'.
// Each is one step of the history; colours, width, opacity and author are the shared tool
// settings at the moment of creation.

#include "viewer/pdf_view.h"

#include "document/pdf_document.h"
#include "mupdf/annotation_create.h"
#include "mupdf/redactions.h"
#include "settings/tool_settings.h"


namespace {

// Tools without a case of their own, HIGHLIGHT among them, give a highlight.
int markup_type(Tool tool)
{
    switch (tool) {
    case Tool::UNDERLINE: return PDF_ANNOT_UNDERLINE;
    case Tool::STRIKEOUT: return PDF_ANNOT_STRIKE_OUT;
    case Tool::SQUIGGLY: return PDF_ANNOT_SQUIGGLY;
    default: return PDF_ANNOT_HIGHLIGHT;
    }
}

} // namespace

mupdf::AnnotStyle PdfView::_style(const Color& color, const Color& interior, bool bordered) const
{
    return gesture::annot_style(*settings_, color, interior, bordered);
}

bool PdfView::markup_selection(Tool tool)
{
    const std::map<int, std::vector<QRectF>> rects = selection_rects();
    if (rects.empty())
        return false;
    // The marks replace the selection's own highlighting; nobody else needs to hear of it.
    _sel.reset();
    _draw_selection();
    const int type = markup_type(tool);
    const mupdf::AnnotStyle style = _style(type == PDF_ANNOT_HIGHLIGHT ? settings_->highlight : settings_->stroke);
    return model_->edit(QStringLiteral("İşaretleme ekle"),
                        DocumentChange::on_pages(_pages_of(rects), ChangeFlag::ANNOTATIONS), [&] {
                            for (const auto& [pno, lines] : rects)
                                mupdf::add_text_markup(page_obj(pno), type, lines, style);
                        });
}

void PdfView::redact_selection()
{
    const std::map<int, std::vector<QRectF>> rects = selection_rects();
    if (rects.empty())
        return;
    _sel.reset();
    _draw_selection();
    const Color fill = settings_->redact_fill;
    const bool done = model_->edit(QStringLiteral("Seçimi karart"),
                                   DocumentChange::on_pages(_pages_of(rects), ChangeFlag::ANNOTATIONS), [&] {
                                       // One mark a page, over each line the selection runs over.
                                       for (const auto& [pno, lines] : rects)
                                           mupdf::add_redaction_mark(page_obj(pno), lines, fill, QString());
                                   });
    if (done)
        emit message(QStringLiteral(
            "Karartma işaretlendi. Kalıcı yapmak için 'Karartmaları Uygula' komutunu kullanın."));
}

// The keys of the map, so the pages come out in ascending order and without duplicates.
QList<int> PdfView::_pages_of(const std::map<int, std::vector<QRectF>>& rects)
{
    QList<int> pages;
    for (const auto& entry : rects)
        pages.append(entry.first);
    return pages;
}

// The result is dropped: a gesture that selected nothing simply adds nothing.
void PdfView::_finish_markup(Tool tool)
{
    markup_selection(tool);
}
