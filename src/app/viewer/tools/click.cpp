/*
 * Turns a click into an edit at the point where the button went down, not where it came up. The
 * release step branches on the gesture's tool: adding text takes the scene point, the other
 * branches take the PDF point. Notes and erasing end in a labelled edit on the model, whose
 * callback fetches the page through the host.
 */
#include "viewer/tools/click.h"

#include "dialogs/widgets/ask_multiline.h"
#include "document/pdf_document.h"
#include "mupdf/annotations.h"
#include "settings/tool_settings.h"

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
    case Tool::TEXT_ADD: add_text(g.pno, g.sp0); break;
    case Tool::TEXT_EDIT: edit_text(g.pno, g.pt0); break;
    case Tool::NOTE: add_note(g.pno, g.pt0); break;
    case Tool::ERASER: erase(g.pno, g.pt0); break;
    case Tool::IMAGE_EDIT: host.image_menu(g.pno, g.pt0, g.global); break;
    default: break;
    }
}

void ClickHandler::add_note(int pno, QPointF pt)
{
    const std::optional<QString> text =
        dialogs::ask_multiline(host.dialog_parent(), QStringLiteral("Yapışkan not"), QStringLiteral("Not metni:"));
    // A missing answer ends the step before any edit. A present but empty string would pass this
    // test and become a note without text.
    if (!text)
        return;
    const ToolSettings& settings = host.settings();
    mupdf::AnnotStyle style;
    style.color = settings.highlight;
    style.author = settings.author;
    style.contents = *text;
    add_annotation(QStringLiteral("Not ekle"), pno, [&](fz_page* page) { mupdf::add_note(page, pt, style); });
}

void ClickHandler::erase(int pno, QPointF pt)
{
    PdfDocument* model = host.model();
    // Annotations are looked up before form fields: where both lie under the point, the annotation
    // goes and the field stays.
    const std::optional<int> xref = mupdf::hit_annot(host.page(pno), pt);
    if (!xref) {
        if (const std::optional<int> field = mupdf::hit_widget(host.page(pno), pt))
            model->edit(QStringLiteral("Form alanını sil"), DocumentChange::on_pages({pno}, ChangeFlag::FORM_FIELDS),
                        [&] { mupdf::delete_annot(host.page(pno), *field); });
        return;
    }
    // If the hit can't be found again by its number, the step ends with the outline and the
    // history untouched.
    if (!mupdf::find_annot(host.page(pno), *xref))
        return;
    // The outline of the annotation about to go would stay behind.
    host.clear_hover();
    model->edit(QStringLiteral("Açıklamayı sil"), DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS),
                [&] { mupdf::delete_annot(host.page(pno), *xref); });
}
