// Merging files into a new document and splitting the current one into files.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "dialogs/file_list_dialog.h"
#include "dialogs/split_dialog.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/outline.h"
#include "operations/assembly.h"
#include "operations/page_ranges.h"
#include "shell/document_tab.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>

void MainWindow::merge_files()
{
    // The current document's file starts the list, but only if it has a path; a tab that was never
    // saved adds nothing.
    QStringList initial;
    if (DocumentTab* tab = current_tab(); tab && tab->model->path())
        initial << *tab->model->path();
    FileListDialog dialog(this, QStringLiteral("PDF birleştir"), OPEN_FILTER, initial);
    if (dialog.exec() != QDialog::Accepted || dialog.paths().isEmpty())
        return;
    const QStringList paths = dialog.paths();
    const bool file_entries =
        QMessageBox::question(this, QStringLiteral("Birleştir"), QStringLiteral("Her dosya için yer imi oluşturulsun mu?"))
        == QMessageBox::Yes;
    mupdf::Document merged;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The merge calls back for a password. An empty optional means the user cancelled the box,
        // which stays distinct from a password that was accepted as empty text.
        merged = operations::merge_files(
            paths,
            [this](const QString& path) -> std::optional<QString> {
                // Qt stacks override cursors. The wait cursor comes off while the box is up and
                // goes back on before either return, so the callback leaves the stack as it found
                // it and the single restore after the merge still matches.
                QApplication::restoreOverrideCursor();
                bool ok = false;
                const QString password = QInputDialog::getText(
                    this, QStringLiteral("Parola"), QStringLiteral("%1 için parola:").arg(QFileInfo(path).fileName()),
                    QLineEdit::Password, QString(), &ok);
                QApplication::setOverrideCursor(Qt::WaitCursor);
                if (!ok)
                    return std::nullopt;
                return password;
            },
            file_entries);
        QApplication::restoreOverrideCursor();
        _open_new_document(std::move(merged));
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        error(e);
        return;
    }
    message(QStringLiteral("%1 dosya birleştirildi. Kaydetmeyi unutmayın.").arg(paths.size()));
}

void MainWindow::split_doc()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        const int count = model->page_count();
        SplitDialog dialog(this, count, mupdf::has_outline(model->doc()));
        dialog.out_dir->setText(model->path() ? QFileInfo(*model->path()).absolutePath() : QDir::homePath());
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Every mode ends in the same form, a list of page groups. One file per page is just the
        // fixed-size split with size 1, and the last branch, by bookmarks, is taken when none of
        // the three tested buttons is checked.
        QList<operations::PageList> groups;
        if (dialog.r_each->isChecked())
            groups = operations::split_every(count, 1);
        else if (dialog.r_every->isChecked())
            groups = operations::split_every(count, dialog.every->value());
        else if (dialog.r_ranges->isChecked())
            groups = operations::parse_range_groups(dialog.ranges->text(), count);
        else
            groups = operations::split_by_bookmarks(model->doc());
        // Typed ranges or bookmarks may yield no group at all; stopping here means nothing is
        // written.
        if (groups.isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("Böl"), QStringLiteral("Geçerli sayfa grubu yok."));
            return;
        }
        // Trimmed first, so that a folder field holding only spaces counts as empty.
        const QString folder = dialog.out_dir->text().trimmed();
        if (folder.isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("Böl"), QStringLiteral("Çıktı klasörü seçilmedi."));
            return;
        }
        // The files get their base name from the title without its last suffix: "rapor.v2.pdf"
        // gives "rapor.v2".
        const QStringList written = operations::split_document(model->doc(), groups, folder,
                                                               QFileInfo(model->title()).completeBaseName());
        QMessageBox::information(this, QStringLiteral("Böl"),
                                 QStringLiteral("%1 dosya oluşturuldu:\n%2").arg(written.size()).arg(folder));
    });
}

void register_merge_split_commands(MainWindow& w, ActionTable& table)
{
    table.add("document.merge", QStringLiteral("PDF birleştir…"), [&w] { w.merge_files(); }, {},
              QStringLiteral("merge"));
    table.add("document.split", QStringLiteral("PDF böl…"), [&w] { w.split_doc(); }, {}, QStringLiteral("split"));
    // Merging builds a new document, and merge_files copes with having no current tab. Splitting
    // goes through _with_tab and needs an open document, so it is not listed here.
    table.work_without_document({"document.merge"});
}
