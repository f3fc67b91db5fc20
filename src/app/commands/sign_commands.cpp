// Signing the current document with a certificate from a PKCS#12 file or a token.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "dialogs/digital_sign_dialog.h"
#include "document/pdf_document.h"
#include "mupdf/pages.h"
#include "operations/signature_sign.h"
#include "shell/document_tab.h"
#include "settings/signature_settings.h"
#include "viewer/pdf_view.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <memory>

namespace {

// Keeps the opened identity and the request together until the signature is written. The
// unique_ptr makes it move-only, so sign_digitally holds it through a shared_ptr: the callbacks
// that wait for the drawn rectangle can then be copied and still own it after that function has
// returned.
struct PendingSignature {
    std::unique_ptr<signing::Identity> identity;
    operations::SignRequest request;
};

} // namespace

// Runs the dialog, then either signs at once (field or invisible) or first waits for a rectangle
// drawn on the page. `clicked` is the empty field the user clicked, null when the command came
// from elsewhere; it is offered and preselected in the dialog.
void MainWindow::sign_digitally(const operations::EmptySignatureField* clicked)
{
    DocumentTab* tab = current_tab();
    if (!tab)
        return;
    DigitalSignChoices choices;
    try {
        choices.fields = operations::empty_signature_fields(*tab->model);
    } catch (const std::exception& e) {
        error(e);
        return;
    }
    if (clicked) {
        // The field the user clicked is offered even where the list missed it.
        const bool listed = std::any_of(choices.fields.begin(), choices.fields.end(),
                                        [&](const operations::EmptySignatureField& f) { return f.name == clicked->name; });
        if (!listed)
            choices.fields.insert(choices.fields.begin(), *clicked);
        choices.field = clicked->name;
    }
    choices.modules = signature_settings::pkcs11_modules(*qsettings);
    choices.tsa_url = signature_settings::tsa_url(*qsettings);
    choices.sig_dir = sig_dir;

    DigitalSignDialog dialog(this, choices);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog accepts only once it has opened an identity, so the pointer taken here is not
    // null and may be dereferenced below.
    auto pending = std::make_shared<PendingSignature>(PendingSignature{dialog.take_identity(), dialog.request()});
    // The page in view serves a signature that is not drawn; a drawn one replaces it with the page
    // of the rectangle.
    pending->request.page = tab->view->current_page();
    if (dialog.placement() != DigitalSignDialog::Placement::DRAW) {
        _write_signed(tab, *pending->identity, pending->request);
        return;
    }
    message(QStringLiteral("İmzanın yerini sayfada bir dikdörtgen sürükleyerek çizin; Esc vazgeçer."), 30000);
    const QPointer<DocumentTab> guard(tab);
    tab->view->pick_rect([this, guard, pending](int pno, QRectF rect) {
        pending->request.page = pno;
        // The view draws in PDF coordinates; the signature's place is given in user space.
        pending->request.rect = mupdf::user_space_rect(guard->model->page_ref(pno), rect);
        // After the gesture that drew it has ended.
        QTimer::singleShot(0, this, [this, guard, pending] {
            // The tab can be closed between the gesture and this call; the guard is then null and
            // nothing is signed.
            if (guard)
                _write_signed(guard, *pending->identity, pending->request);
        });
    });
}

// Asks for the target file and signs into it, so it runs only when everything else is settled.
// Cancelling the file dialog leaves document and tab as they were.
void MainWindow::_write_signed(DocumentTab* tab, signing::Identity& identity, const operations::SignRequest& request)
{
    PdfDocument* model = tab->model;
    const QFileInfo source(model->path().value_or(
        QDir(qsettings->value(QStringLiteral("last_dir")).toString()).filePath(model->title())));
    // Only the last suffix is dropped: "rapor.v2.pdf" is proposed as "rapor.v2-imzali.pdf". A
    // document without a path gets its title in the last used folder.
    const QString proposed = source.dir().filePath(source.completeBaseName() + QStringLiteral("-imzali.pdf"));
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("İmzalı belgeyi kaydet"), proposed,
                                                QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) {
        message(QStringLiteral("İmzalama iptal edildi."));
        return;
    }
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    // A token or a time-stamping server may take seconds; the window waits without taking input.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        operations::sign_document(*model, identity, request, path);
    } catch (const std::exception& e) {
        // Restored on the failing path too, and before the error is shown, or the wait cursor
        // would stay on.
        QApplication::restoreOverrideCursor();
        error(e);
        return;
    }
    QApplication::restoreOverrideCursor();
    // Reached only after signing succeeded: from here the tab stands for the signed file.
    tab->source_path = path;
    _add_recent(path);
    _update_tab_title(tab);
    _update_state();
    tab->check_signatures();
    message(QStringLiteral("İmzalı belge kaydedildi: ") + path);
}

void register_sign_commands(MainWindow& w, ActionTable& table)
{
    table.add("document.sign", QStringLiteral("Dijital olarak imzala…"), [&w] { w.sign_digitally(); }, {},
              QStringLiteral("signature"));
}
