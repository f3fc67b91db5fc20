// Turning pictures into a new document, and writing the current document's text, tables, page
// images and embedded images out to files. None of these changes the document.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "dialogs/export_images_dialog.h"
#include "dialogs/file_list_dialog.h"
#include "document/pdf_document.h"
#include "operations/assembly.h"
#include "operations/export.h"
#include "operations/page_ranges.h"
#include "operations/tables.h"
#include "shell/document_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSpinBox>

#include <numeric>

namespace {

// The path without extension for a saved document, else the tab title without extension:
// what the save dialogs propose, before the new extension.
QString base_name(const PdfDocument* model)
{
    // A model without a path skips this branch. Only the last suffix goes and the folder stays:
    // /a/rapor.v2.pdf gives /a/rapor.v2, so a save dialog proposes a name beside the document.
    if (const auto& path = model->path()) {
        const QFileInfo info(*path);
        return QDir(info.path()).filePath(info.completeBaseName());
    }
    return QFileInfo(model->title()).completeBaseName();
}

// The tab title without extension: the stem of every file named after the document.
QString title_stem(const PdfDocument* model)
{
    return QFileInfo(model->title()).completeBaseName();
}

// Where the folder pickers start: beside the document, or in the process's working directory while
// the document has no path.
QString document_folder(const PdfDocument* model)
{
    return model->path() ? QFileInfo(*model->path()).absolutePath() : QDir::currentPath();
}

// Page indices count from zero: a document of three pages gives 0, 1, 2, and one without pages
// gives an empty list.
operations::PageList all_pages(const PdfDocument* model)
{
    operations::PageList pages(model->page_count());
    std::iota(pages.begin(), pages.end(), 0);
    return pages;
}

// Runs `work` under the wait cursor; the cursor comes back whatever happens.
template <class F>
auto with_wait_cursor(F&& work)
{
    // Qt keeps override cursors on a stack, so this push needs exactly one matching restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor runs on return and on an exception alike. During an exception it runs before
    // the caller's catch block, so an error box there appears under the normal cursor.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    // The result is complete before the cursor is restored. Plain auto returns it by value, and
    // work that returns nothing is fine too.
    return work();
}

} // namespace

void MainWindow::images_to_pdf()
{
    // The choice is read from this box after the dialog has closed, so the box must still exist
    // after exec().
    auto* paper = new QComboBox;
    // Has to stay the first entry: it carries no size, and the code below takes index 0 to mean
    // that no paper was chosen. The entries after it carry their size as item data.
    paper->addItem(QStringLiteral("Görsel boyutunda"));
    for (const auto& size : operations::PAPER_SIZES)
        paper->addItem(QStringLiteral("%1 sayfaya sığdır").arg(QString::fromLatin1(size.name)), QSizeF(size.width, size.height));
    FileListDialog dialog(this, QStringLiteral("Görsellerden PDF"), IMAGE_FILTER, {}, paper);
    // Accepting the dialog with an empty list counts as cancelling.
    if (dialog.exec() != QDialog::Accepted || dialog.paths().isEmpty())
        return;
    // Left empty, with a margin of 0, for pages that follow each picture's size. Choosing a paper
    // sets both the size and a margin of 20.
    std::optional<QSizeF> page_size;
    double margin = 0;
    if (paper->currentIndex() > 0) {
        page_size = paper->currentData().toSizeF();
        margin = 20;
    }
    try {
        mupdf::Document doc =
            with_wait_cursor([&] { return operations::images_to_pdf(dialog.paths(), page_size, margin); });
        // The new document is moved into the window. This happens after the wait cursor is gone
        // but still inside the try, so a failure to open it is reported like a failed conversion.
        _open_new_document(std::move(doc));
    } catch (const std::exception& e) {
        error(e);
    }
}

// fmt serves as the file extension, the key of the dialog filter and the format handed to the
// export, so one short name must suit all three.
void MainWindow::export_text(const QString& fmt)
{
    DocumentTab* tab = current_tab();
    if (!tab)
        return;
    PdfDocument* model = tab->model;
    // Built once, on the first call. A format missing here would still be exported, but value()
    // would give the dialog an empty filter.
    static const QMap<QString, QString> filters{
        {QStringLiteral("txt"), QStringLiteral("Metin (*.txt)")},
        {QStringLiteral("md"), QStringLiteral("Markdown (*.md)")},
        {QStringLiteral("html"), QStringLiteral("HTML (*.html)")},
        {QStringLiteral("json"), QStringLiteral("JSON (*.json)")},
    };
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Dışa aktar"),
                                                      base_name(model) + QLatin1Char('.') + fmt, filters.value(fmt));
    if (path.isEmpty())
        return;
    try {
        // The export works on MuPDF's generic fz_document, which is the super member of
        // pdf_document. It gets the whole document, whatever pages are selected.
        with_wait_cursor([&] { operations::export_text(&model->doc()->super, all_pages(model), path, fmt); });
    } catch (const std::exception& e) {
        error(e);
        // Leaves here so that the success message below is not shown after a failure.
        return;
    }
    message(QStringLiteral("Dışa aktarıldı: %1").arg(QDir::toNativeSeparators(path)));
}

void MainWindow::export_tables()
{
    DocumentTab* tab = current_tab();
    if (!tab)
        return;
    PdfDocument* model = tab->model;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Tabloları dışa aktar"),
                                                      base_name(model) + QStringLiteral("_tablolar.csv"),
                                                      QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    int count = 0;
    try {
        const operations::PageList pages = all_pages(model);
        // The lambda's count comes back through with_wait_cursor. If the export throws, count is
        // not assigned and the method ends in the catch block.
        count = with_wait_cursor([&] {
            return operations::export_tables(&model->doc()->super, std::vector<int>(pages.begin(), pages.end()), path);
        });
    } catch (const std::exception& e) {
        error(e);
        return;
    }
    QMessageBox::information(this, QStringLiteral("Tablolar"), QStringLiteral("%1 tablo bulundu ve kaydedildi.").arg(count));
}

// Serves both page image commands. The order is options, folder, page list, overwrite question,
// export; leaving at any of the earlier steps writes nothing.
void MainWindow::export_images()
{
    DocumentTab* tab = current_tab();
    if (!tab)
        return;
    PdfDocument* model = tab->model;
    const int count = model->page_count();
    ExportImagesDialog dialog(this, count);
    const QList<int> selected = tab->selected_pages();
    // Only a selection of several pages fills the field; with one page or none the dialog keeps
    // its own initial text. Indices become page numbers, so 0, 2, 4 is shown as 1,3,5.
    if (selected.size() > 1) {
        QStringList numbers;
        for (int index : selected)
            numbers << QString::number(index + 1);
        dialog.pages->setText(numbers.join(QLatin1Char(',')));
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Çıktı klasörü"), document_folder(model));
    if (folder.isEmpty())
        return;
    operations::PageList pages;
    try {
        pages = operations::parse_ranges(dialog.pages->text(), count);
    } catch (const std::exception& e) {
        qWarning().noquote() << "export_images:" << e.what();
        return;
    }
    const QString fmt = dialog.fmt->currentText();
    const QString stem = title_stem(model);

    // Replacing earlier exports silently would lose them: ask once for all of them.
    int existing = 0;
    // The names come from page_image_path with the same folder, stem and format that the export
    // gets below. The check is only right while both build names the same way.
    for (int index : pages)
        existing += QFileInfo::exists(operations::page_image_path(folder, stem, index, fmt)) ? 1 : 0;
    // Only Yes goes on; No or closing the box ends the command before any file is touched.
    if (existing > 0
        && QMessageBox::question(this, QStringLiteral("Dışa aktar"),
                                 QStringLiteral("Klasörde bu adlarla %1 görsel zaten var. Üzerlerine yazılsın mı?").arg(existing))
               != QMessageBox::Yes)
        return;

    QProgressDialog progress(QStringLiteral("Dışa aktarılıyor…"), QStringLiteral("İptal"), 0, int(pages.size()), this);
    // The callback below runs the event loop during the export. Blocking the window keeps the user
    // from editing or closing the document while its pages are being read.
    progress.setWindowModality(Qt::WindowModal);
    QStringList written;
    try {
        written = operations::export_page_images(
            &model->doc()->super, pages, folder, stem, dialog.dpi->value(), fmt, dialog.alpha->isChecked(),
            [&progress](int done, int) {
                // The total is ignored because the dialog already has it as its maximum. Events
                // are processed so that a click on cancel is noticed, and the returned false then
                // tells the export to stop.
                progress.setValue(done);
                QApplication::processEvents();
                return !progress.wasCanceled();
            });
    } catch (const std::exception& e) {
        // Closed first so that the progress window does not stand in front of the error box.
        progress.close();
        error(e);
        return;
    }
    progress.close();
    // Counts the files the export reports as written, not the pages asked for, so the number stays
    // right when fewer were saved.
    message(QStringLiteral("%1 görsel kaydedildi: %2").arg(written.size()).arg(QDir::toNativeSeparators(folder)));
}

void MainWindow::extract_images()
{
    DocumentTab* tab = current_tab();
    if (!tab)
        return;
    PdfDocument* model = tab->model;
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Görsellerin kaydedileceği klasör"),
                                                             document_folder(model));
    if (folder.isEmpty())
        return;
    QStringList written;
    try {
        // This operation takes the pdf_document itself, unlike the text and table exports, which
        // get its generic base.
        written = with_wait_cursor(
            [&] { return operations::extract_embedded_images(model->doc(), all_pages(model), folder, title_stem(model)); });
    } catch (const std::exception& e) {
        error(e);
        return;
    }
    QMessageBox::information(this, QStringLiteral("Görseller"), QStringLiteral("%1 görsel çıkarıldı.").arg(written.size()));
}

// The lambdas hold the window by reference, so it must outlive the actions. An empty fourth
// argument means no shortcut and is needed to reach the icon name after it.
void register_export_commands(MainWindow& w, ActionTable& table)
{
    table.add("export.page_images", QStringLiteral("Sayfaları görsel olarak dışa aktar…"), [&w] { w.export_images(); },
              {}, QStringLiteral("image"));
    table.add("export.embedded_images", QStringLiteral("Gömülü görselleri çıkar…"), [&w] { w.extract_images(); });
    table.add("export.text", QStringLiteral("Metin olarak dışa aktar…"), [&w] { w.export_text(QStringLiteral("txt")); },
              {}, QStringLiteral("export"));
    table.add("export.markdown", QStringLiteral("Markdown olarak dışa aktar…"),
              [&w] { w.export_text(QStringLiteral("md")); });
    table.add("export.html", QStringLiteral("HTML olarak dışa aktar…"), [&w] { w.export_text(QStringLiteral("html")); });
    table.add("export.json", QStringLiteral("JSON olarak dışa aktar…"), [&w] { w.export_text(QStringLiteral("json")); });
    table.add("export.tables", QStringLiteral("Tabloları CSV olarak dışa aktar…"), [&w] { w.export_tables(); });
    table.add("file.images_to_pdf", QStringLiteral("Görsellerden PDF oluştur…"), [&w] { w.images_to_pdf(); }, {},
              QStringLiteral("image"));
    // Runs the same method as export.page_images; the selection reaches it through the page field
    // that export_images fills in.
    table.add("page.export_images", QStringLiteral("Seçili sayfaları görsel olarak dışa aktar…"),
              [&w] { w.export_images(); });
    // Names the one command here that does not start from the current tab. The id must match the
    // one given to add().
    table.work_without_document({"file.images_to_pdf"});
}
