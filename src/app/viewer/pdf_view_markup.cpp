// Annotations the view's drawing tools create when a gesture ends (text markup, redaction
// marks over the selection, ink, polygons, lines and measurements, notes) and the eraser.
// Each is one step of the history; colours, width, opacity and author are the shared tool
// settings at the moment of creation.

#include "viewer/pdf_view.h"

#include "dialogs/widgets/ask_multiline.h"
#include "document/pdf_document.h"
#include "mupdf/annotation_create.h"
#include "mupdf/redactions.h"
#include "settings/tool_settings.h"

#include <QLineF>
#include <QMessageBox>

namespace {

int markup_type(Tool tool)
{
    switch (tool) {
    case Tool::UNDERLINE: return PDF_ANNOT_UNDERLINE;
    case Tool::STRIKEOUT: return PDF_ANNOT_STRIKE_OUT;
    case Tool::SQUIGGLY: return PDF_ANNOT_SQUIGGLY;
    default: return PDF_ANNOT_HIGHLIGHT;
    }
}

QString one_decimal(double v)
{
    return QString::number(v, 'f', 1);
}

} // namespace

mupdf::AnnotStyle PdfView::_style(const Color& color, const Color& interior, bool bordered) const
{
    mupdf::AnnotStyle style;
    style.color = color;
    style.interior = interior;
    if (bordered)
        style.width = settings_->width;
    style.opacity = settings_->opacity;
    style.author = settings_->author;
    return style;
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

QList<int> PdfView::_pages_of(const std::map<int, std::vector<QRectF>>& rects)
{
    QList<int> pages;
    for (const auto& entry : rects)
        pages.append(entry.first);
    return pages;
}

void PdfView::_finish_markup(Tool tool)
{
    markup_selection(tool);
}

void PdfView::_finish_ink(int pno, const std::vector<QPointF>& stroke)
{
    if (stroke.size() < 2)
        return;
    const mupdf::AnnotStyle style = _style(settings_->stroke, std::nullopt, true);
    model_->edit(QStringLiteral("Serbest çizim"), DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS),
                 [&] { mupdf::add_ink(page_obj(pno), stroke, style); });
}

void PdfView::_add_polygon(int pno, const std::vector<QPointF>& vertices)
{
    if (vertices.size() < 3)
        return;
    const mupdf::AnnotStyle style = _style(settings_->stroke, settings_->fill, true);
    model_->edit(QStringLiteral("Çokgen"), DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS),
                 [&] { mupdf::add_polygon(page_obj(pno), vertices, style); });
}

void PdfView::_finish_line(Tool tool, int pno, QPointF sp0, QPointF sp1)
{
    const bool arrow = tool == Tool::ARROW;
    mupdf::AnnotStyle style = _style(settings_->stroke, arrow ? settings_->stroke : Color(), true);
    int start = PDF_ANNOT_LE_NONE;
    int end = arrow ? PDF_ANNOT_LE_CLOSED_ARROW : PDF_ANNOT_LE_NONE;
    if (tool == Tool::MEASURE) {
        // In view coordinates, so that the page's rotation does not matter.
        const double d = QLineF(scene_to_view_pt(pno, sp0), scene_to_view_pt(pno, sp1)).length();
        const QString txt = one_decimal(d / 72 * 25.4) + QStringLiteral(" mm");
        const QString question = QStringLiteral("Mesafe: %1 (%2 pt)\n\nÖlçüm çizgisi sayfaya eklensin mi?")
                                     .arg(txt, one_decimal(d));
        if (QMessageBox::question(this, QStringLiteral("Ölçüm"), question, QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
        start = end = PDF_ANNOT_LE_BUTT;
        style.contents = txt;
    }
    const QPointF a = scene_to_pdf(pno, sp0);
    const QPointF b = scene_to_pdf(pno, sp1);
    model_->edit(QStringLiteral("Çizgi ekle"), DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS),
                 [&] { mupdf::add_line(page_obj(pno), a, b, start, end, style); });
}

void PdfView::_add_note(int pno, QPointF pt)
{
    const std::optional<QString> text =
        dialogs::ask_multiline(this, QStringLiteral("Yapışkan not"), QStringLiteral("Not metni:"));
    if (!text)
        return;
    mupdf::AnnotStyle style;
    style.color = settings_->highlight;
    style.author = settings_->author;
    style.contents = *text;
    model_->edit(QStringLiteral("Not ekle"), DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS),
                 [&] { mupdf::add_note(page_obj(pno), pt, style); });
}

void PdfView::_erase(int pno, QPointF pt)
{
    const std::optional<int> xref = hit_annot(pno, pt);
    if (!xref) {
        if (const std::optional<int> field = hit_widget(pno, pt))
            model_->edit(QStringLiteral("Form alanını sil"), DocumentChange::on_pages({pno}, ChangeFlag::FORM_FIELDS),
                         [&] { mupdf::delete_annot(page_obj(pno), *field); });
        return;
    }
    if (!page_annot(pno, *xref))
        return;
    _clear_hover();
    model_->edit(QStringLiteral("Açıklamayı sil"), DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS),
                 [&] { mupdf::delete_annot(page_obj(pno), *xref); });
}
