// The rectangle tools that give a page structure rather than marks: links, form fields and a
// new crop box. Every question comes before the edit, so that a cancelled one leaves neither
// a change nor an undo step behind.

#include "viewer/tools/rect.h"

#include "dialogs/field_dialog.h"
#include "dialogs/link_dialog.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/field_create.h"
#include "mupdf/links.h"
#include "mupdf/pages.h"

#include <QMessageBox>

namespace {

// Text is the fallback, so a new field tool needs its own case here.
mupdf::FieldKind field_kind(Tool tool)
{
    switch (tool) {
    case Tool::FIELD_CHECK: return mupdf::FieldKind::CHECK_BOX;
    case Tool::FIELD_COMBO: return mupdf::FieldKind::COMBO_BOX;
    default: return mupdf::FieldKind::TEXT;
    }
}

} // namespace

void RectHandler::add_link(int pno, QRectF rect)
{
    // The page count goes to the dialog along with the parent; no target means it was cancelled.
    const std::optional<LinkTarget> target = LinkDialog::ask(host.dialog_parent(), host.model()->page_count());
    if (!target)
        return;
    host.model()->edit(QStringLiteral("Bağlantı ekle"), DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS), [&] {
        if (target->kind == LinkTarget::Kind::Page)
            mupdf::add_page_link(host.page(pno), rect, target->page);
        else
            mupdf::add_uri_link(host.page(pno), rect, target->uri);
    });
}

void RectHandler::add_field(Tool tool, int pno, QRectF rect)
{
    const mupdf::FieldKind kind = field_kind(tool);
    // The kind is settled before the dialog opens, so the questions and the field created agree.
    const std::optional<FieldValues> values = FieldDialog::ask(host.dialog_parent(), kind);
    if (!values)
        return;
    mupdf::NewField field;
    field.kind = kind;
    field.tooltip = values->tooltip;
    field.required = values->required;
    field.value = values->value;
    field.multiline = values->multiline;
    field.fontsize = values->fontsize;
    field.checked = values->checked;
    field.choices = values->choices;
    const bool done = host.model()->edit(QStringLiteral("Form alanı ekle"),
                                   DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS | ChangeFlag::FORM_FIELDS),
                                   [&] {
                                       // The name is made unique inside the edit, against the
                                       // document as it is then. field is captured by reference,
                                       // so the name actually given is still there after the edit
                                       // for the comparison below.
                                       field.name = mupdf::unique_field_name(host.model()->doc(), values->name);
                                       mupdf::add_field(host.page(pno), rect, field);
                                   });
    // A changed name is reported only if the field was really added.
    if (done && field.name != values->name)
        host.message(QStringLiteral("Bu adda bir form alanı zaten var; yeni alanın adı: %1").arg(field.name));
}

void RectHandler::crop(int pno, QRectF rect)
{
    const QMessageBox::StandardButton answer =
        QMessageBox::question(host.dialog_parent(), QStringLiteral("Kırp"),
                              QStringLiteral("Kırpma tüm sayfalara uygulansın mı?\n\nEvet: tüm sayfalar\nHayır: "
                                             "sadece bu sayfa"),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Cancel, or closing the box, leaves the pages alone.
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return;
    // Zero-based and inclusive: on the third of five pages, Yes gives 0 to 4 and No gives 2 to 2.
    const int first = answer == QMessageBox::Yes ? 0 : pno;
    const int last = answer == QMessageBox::Yes ? host.model()->page_count() - 1 : pno;
    QStringList failures;
    host.model()->edit(QStringLiteral("Sayfa kırp"), DocumentChange::structure(), [&] {
        // PDF coordinates start at the crop box; the boxes are set relative to the media box.
        const QRectF target = rect.translated(mupdf::page_boxes(host.model()->doc(), pno).crop.topLeft());
        for (int i = first; i <= last; ++i) {
            // Caught page by page, so one page that fails does not stop the rest or abort the
            // edit; the pages already cropped keep their new box.
            try {
                mupdf::set_crop_box(host.model()->doc(), i, target);
            } catch (const mupdf::Error& e) {
                qWarning("page %d not cropped: %s", i + 1, e.what());
                failures << QStringLiteral("Sayfa %1 kırpılamadı: %2").arg(i + 1).arg(error_text(e));
            }
        }
    });
    // Reported once the edit is over, from the texts gathered in the loop.
    for (const QString& failure : failures)
        host.message(failure);
}
