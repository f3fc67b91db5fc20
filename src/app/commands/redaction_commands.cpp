// Applying the pending redaction marks, flattening annotations and form fields into the page
// content, and removing all annotations. Each is one step of the document's history; a step
// that fails, or whose result does not pass its checks, is taken back and the user is told why.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "document/pdf_document.h"
#include "errors.h"
#include "operations/redaction.h"
#include "shell/document_tab.h"

#include <QApplication>
#include <QMessageBox>

#include <optional>

namespace {

// Runs `change` as one edit of the whole document and gives back the Turkish reason when it
// failed and was taken back.
std::optional<QString> edit_document(PdfDocument* model, const QString& label, const std::function<void()>& change)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const EditResult result = model->edit(label, DocumentChange::structure(), change);
    QApplication::restoreOverrideCursor();
    return result.failure;
}

} // namespace

void MainWindow::apply_redactions()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        const int count = operations::count_redactions(model->doc());
        if (count == 0) {
            QMessageBox::information(this, QStringLiteral("Karartma"),
                                     QStringLiteral("Bekleyen karartma yok. Önce Karartma aracıyla alan işaretleyin."));
            return;
        }
        if (QMessageBox::warning(this, QStringLiteral("Karartmaları uygula"),
                                 QStringLiteral("%1 karartma alanı kalıcı olarak uygulanacak.\nAltındaki metin, görsel ve "
                                                "çizimler tamamen silinir.\n\nDevam edilsin mi?")
                                     .arg(count),
                                 QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
        // Appended, the blacked-out content would stay in the signed bytes before the revision.
        if (!confirm_breaking_signatures(model))
            return;
        model->require_rewrite();
        model->allow_breaking_signatures(); // agreed now: the save does not ask again
        operations::RedactionReport report;
        if (const auto failure = edit_document(model, QStringLiteral("Karartmaları uygula"),
                                               [&] { report = operations::apply_all_redactions(model->doc()); })) {
            error(UserError(*failure));
            return;
        }
        message(QStringLiteral("%1 karartma %2 sayfada uygulandı.").arg(report.marks).arg(report.pages));
    });
}

// Unlike the other two commands, this one stays silent on success; only a failure is shown.
void MainWindow::flatten()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        if (QMessageBox::question(this, QStringLiteral("Düzleştir"),
                                  QStringLiteral("Tüm açıklamalar ve form alanları sayfa içeriğine gömülecek (artık "
                                                 "düzenlenemez). Devam?"))
            != QMessageBox::Yes)
            return;
        if (const auto failure =
                edit_document(model, QStringLiteral("Düzleştir"), [&] { operations::flatten(model->doc()); }))
            error(UserError(*failure));
    });
}

// Nothing is counted beforehand, so the question names no number. The total is known only from
// what the operation returns.
void MainWindow::remove_annots()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        if (QMessageBox::question(this, QStringLiteral("Açıklamaları kaldır"),
                                  QStringLiteral("Tüm açıklamalar (vurgular, notlar, çizimler) silinsin mi?"))
            != QMessageBox::Yes)
            return;
        // Outlives the lambda that sets it, so the closing message can use it after the edit.
        int removed = 0;
        if (const auto failure = edit_document(model, QStringLiteral("Açıklamaları kaldır"), [&] {
                removed = operations::remove_all_annotations(model->doc());
            })) {
            error(UserError(*failure));
            return;
        }
        message(QStringLiteral("%1 açıklama silindi.").arg(removed));
    });
}

void register_redaction_commands(MainWindow& w, ActionTable& table)
{
    table.add("document.apply_redactions", QStringLiteral("Karartmaları uygula (kalıcı)"),
              [&w] { w.apply_redactions(); }, {}, QStringLiteral("apply"));
    table.add("document.flatten", QStringLiteral("Açıklama ve formları düzleştir"), [&w] { w.flatten(); });
    table.add("document.remove_annotations", QStringLiteral("Tüm açıklamaları kaldır"), [&w] { w.remove_annots(); });
}
