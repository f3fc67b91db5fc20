// Saving the current document and closing tabs and the window.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "document/pdf_document.h"
#include "shell/document_tab.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>

// Writes documents to disk and closes tabs and the window, asking the user wherever signatures,
// foreign changes or unsaved edits could be lost. save and save_as both go through save_model,
// which retries a save refused for the sake of signatures once the user agrees. close_tab calls
// save for a modified document, and closeEvent calls close_tab until no tab is left. A false
// result means the step did not happen, and callers stop on it, so a cancelled dialog deep down
// also keeps the window open. The file commands are registered at the end.
bool MainWindow::confirm_breaking_signatures(PdfDocument* model)
{
    // Without signatures there is nothing to ask, so callers may call this for any document.
    if (!model->holds_signatures())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Dijital imzalar"), breaks_signatures_question(),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Devam et"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Vazgeç"));
    box.setDefaultButton(QMessageBox::No);
    // Enter and Escape both mean No, so breaking signatures takes a deliberate click on the other
    // button.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Returns false only when the user declines to break the signatures. Other failures leave as
// exceptions, which save and save_as catch and show. Without a path the model saves to its own
// file.
bool MainWindow::save_model(PdfDocument* model, const std::optional<QString>& path)
{
    try {
        model->save(path);
    } catch (const SignaturesWouldBreak&) {
        // This save cannot be appended to the signed file (the document was rebuilt whole or
        // given other protection): only the user may let it break the signatures.
        if (!confirm_breaking_signatures(model)) {
            message(QStringLiteral("Kaydedilmedi: dijital imzalar korundu, diskteki dosyaya dokunulmadı."));
            return false;
        }
        // The permission covers this one retry. It is withdrawn on success and on failure alike,
        // so a later save that would break signatures asks again.
        model->allow_breaking_signatures();
        try {
            model->save(path);
        } catch (...) {
            model->allow_breaking_signatures(false);
            throw;
        }
        model->allow_breaking_signatures(false);
    }
    return true;
}

bool MainWindow::save()
{
    DocumentTab* tab = current_tab();
    if (!tab)
        return false;
    // A document that has no file yet needs a name first.
    if (!tab->model->path())
        return save_as();
    if (tab->model->changed_on_disk()) {
        // Writing now would put back the old content, with this window's edits, over what
        // another program wrote.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Dosya diskte değişti"),
                        QStringLiteral("Dosya diskte değişti: '%1' siz açtıktan sonra başka bir program "
                                       "tarafından değiştirilmiş, taşınmış ya da silinmiş. Üzerine yazarsanız "
                                       "o değişiklikler kaybolur. Ne yapmak istersiniz?")
                            .arg(tab->model->title()),
                        QMessageBox::NoButton, this);
        QAbstractButton* overwrite = box.addButton(QStringLiteral("Üzerine yaz"), QMessageBox::DestructiveRole);
        QPushButton* elsewhere = box.addButton(QStringLiteral("Farklı kaydet…"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QStringLiteral("İptal"), QMessageBox::RejectRole);
        box.setDefaultButton(elsewhere);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == elsewhere)
            return save_as();
        // Save-as was handled above, so anything but the overwrite button, including Escape,
        // leaves the file on disk untouched.
        if (box.clickedButton() != overwrite)
            return false;
    }
    try {
        if (!save_model(tab->model))
            return false;
    } catch (const std::exception& e) {
        error(e);
        return false;
    }
    message(QStringLiteral("Kaydedildi: ") + *tab->model->path());
    _update_tab_title(tab);
    return true;
}

bool MainWindow::save_as()
{
    DocumentTab* tab = current_tab();
    if (!tab)
        return false;
    // Proposes the document's current path, or else its title inside the last used directory.
    const QString proposed = tab->model->path().value_or(
        QDir(qsettings->value(QStringLiteral("last_dir")).toString()).filePath(tab->model->title()));
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Farklı kaydet"), proposed, QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return false;
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    try {
        if (!save_model(tab->model, path))
            return false;
    } catch (const std::exception& e) {
        error(e);
        return false;
    }
    // Read after the save, which must have given the model a path: the optional is dereferenced
    // without a check here and in the message.
    _add_recent(*tab->model->path());
    _update_tab_title(tab);
    message(QStringLiteral("Kaydedildi: ") + *tab->model->path());
    return true;
}

// Gives nullopt for a negative index, which is what currentIndex returns when there are no tabs,
// false when the tab stays open, and true when it was closed.
std::optional<bool> MainWindow::close_tab(int index)
{
    if (index < 0)
        return std::nullopt;
    auto* tab = qobject_cast<DocumentTab*>(tabs->widget(index));
    if (!tab)
        return false;
    if (tab->model->modified()) {
        // save works on the current tab, so the tab being closed must be made current before the
        // question. It also shows the user which document is meant.
        tabs->setCurrentIndex(index);
        QMessageBox box(QMessageBox::Question, QStringLiteral("Kaydedilmemiş değişiklikler"),
                        QStringLiteral("'%1' belgesindeki değişiklikler kaydedilsin mi?").arg(tab->model->title()),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.button(QMessageBox::Discard)->setText(QStringLiteral("Kaydetme"));
        box.setDefaultButton(QMessageBox::Save);
        box.setEscapeButton(QMessageBox::Cancel);
        const int answer = box.exec();
        if (answer == QMessageBox::Save) {
            if (!save())
                return false;
        } else if (answer != QMessageBox::Discard) {
            return false;
        }
    }
    // The index is looked up again because the dialogs above ran an event loop in which tabs may
    // have changed. removeTab takes the page out without deleting it, hence deleteLater, which
    // waits until control is back in the event loop.
    tabs->removeTab(tabs->indexOf(tab));
    tab->model->close();
    tab->deleteLater();
    _update_state();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Goes from the last tab to the first. If the user cancels at one, the tabs closed before it
    // stay closed and the window remains with the rest.
    while (tabs->count() > 0) {
        if (!close_tab(tabs->count() - 1).value_or(false)) {
            event->ignore();
            return;
        }
    }
    // Reached only when every tab has closed, so a cancelled close does not store the geometry.
    qsettings->setValue(QStringLiteral("geometry"), saveGeometry());
    event->accept();
}

void register_file_commands(MainWindow& w, ActionTable& table)
{
    // The lambdas hold the window by reference, so it must outlive the actions in the table.
    table.add("file.new", QStringLiteral("Yeni"), [&w] { w.new_document(); }, QStringLiteral("Ctrl+N"),
              QStringLiteral("new"));
    table.add("file.open", QStringLiteral("Aç…"), [&w] { w.open_dialog(); }, QStringLiteral("Ctrl+O"),
              QStringLiteral("open"));
    table.add("file.save", QStringLiteral("Kaydet"), [&w] { w.save(); }, QStringLiteral("Ctrl+S"),
              QStringLiteral("save"));
    table.add("file.save_as", QStringLiteral("Farklı kaydet…"), [&w] { w.save_as(); }, QStringLiteral("Ctrl+Shift+S"),
              QStringLiteral("saveas"));
    table.add("file.close", QStringLiteral("Sekmeyi kapat"), [&w] { w.close_tab(w.tabs->currentIndex()); },
              QStringLiteral("Ctrl+W"));
    table.add("file.quit", QStringLiteral("Çıkış"), [&w] { w.close(); }, QStringLiteral("Ctrl+Q"));
    table.work_without_document({"file.new", "file.open", "file.quit"});
}
