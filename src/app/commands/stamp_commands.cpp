// Stamping the current document: a text or picture watermark, and page numbers or another
// header/footer line. Everything is asked, and checked, before the document changes, so a
// cancelled dialog or a blank text leaves no empty step in the history. A failure while
// stamping takes the whole step back, so no page is left half-done.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "dialogs/header_footer_dialog.h"
#include "dialogs/watermark_dialog.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "operations/stamps.h"
#include "shell/document_tab.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

// Runs `change` as one edit of the document under the given history label and reports a failure to
// the user. The callers' lambdas capture their locals by reference, so `change` must have run by
// the time this returns and must not be kept.
void MainWindow::_stamp(PdfDocument* model, const QString& label, const std::function<void()>& change)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const EditResult result = model->edit(label, DocumentChange::structure(), change);
    // The cursor goes back before the error is shown, so the message does not appear under a wait
    // cursor.
    QApplication::restoreOverrideCursor();
    if (!result)
        error(UserError(*result.failure));
}

// Text and picture share one dialog; its mode decides which values are checked and which stamping
// operation runs. Both end up in the history under the same label.
void MainWindow::watermark()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        WatermarkDialog dialog(this, model->page_count());
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Copied out once, so the checks and the edit work on the same values.
        const WatermarkValues v = dialog.values();
        if (v.mode == QLatin1String("text")) {
            if (v.text.trimmed().isEmpty())
                return;
            _stamp(model, QStringLiteral("Filigran"), [&] {
                operations::watermark(model->doc(), v.pages, v.text, v.family, v.size, v.color, v.opacity, v.angle,
                                      v.bold, v.overlay);
            });
        } else {
            // False for an empty path and for a folder as well as for a missing file, so each of
            // them stops here, before an edit begins.
            if (!QFileInfo(v.image).isFile()) {
                QMessageBox::warning(this, QStringLiteral("Filigran"), QStringLiteral("Görsel bulunamadı."));
                return;
            }
            _stamp(model, QStringLiteral("Filigran"), [&] {
                operations::image_watermark(model->doc(), v.pages, v.image, v.scale, v.opacity, v.overlay);
            });
        }
    });
}

// Stamps one line, built from the dialog's template, on the chosen pages. Unlike the watermark it
// has no check of its own between the dialog and the edit.
void MainWindow::header_footer()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        HeaderFooterDialog dialog(this, model->page_count());
        if (dialog.exec() != QDialog::Accepted)
            return;
        const HeaderFooterValues v = dialog.values();
        // A document without a path passes an empty name on to the stamping.
        const QString file = model->path() ? QFileInfo(*model->path()).fileName() : QString();
        _stamp(model, QStringLiteral("Sayfa numarası"), [&] {
            operations::header_footer(model->doc(), v.pages, v.tmpl, v.position, v.family, v.size, v.color, v.margin,
                                      v.start, v.digits, file);
        });
    });
}

void register_stamp_commands(MainWindow& w, ActionTable& table)
{
    table.add("document.watermark", QStringLiteral("Filigran ekle…"), [&w] { w.watermark(); }, {},
              QStringLiteral("watermark"));
    table.add("document.header_footer", QStringLiteral("Sayfa numarası / üst-alt bilgi…"), [&w] { w.header_footer(); },
              {}, QStringLiteral("numbers"));
}
