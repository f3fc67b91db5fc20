// The page commands of the main window: a new document, and inserting, deleting, turning,
// copying, moving and re-sizing pages of the current one. Each change of the current document
// is one step of its history; documents a command makes open in a tab of their own.

#include "shell/main_window.h"

#include "shell/action_table.h"

#include "dialogs/insert_pages_dialog.h"
#include "dialogs/nup_dialog.h"
#include "dialogs/resize_dialog.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/page_copy.h"
#include "mupdf/pages.h"
#include "operations/assembly.h"
#include "operations/page_ops.h"
#include "operations/page_ranges.h"
#include "shell/document_tab.h"
#include "viewer/pdf_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QStringList>

#include <iostream>
#include <memory>

namespace {

// Selections and parsed ranges come as QList, while several page operations take a std::vector.
// Order and duplicates are kept as they are.
std::vector<int> to_vector(const QList<int>& pages)
{
    return std::vector<int>(pages.begin(), pages.end());
}

// "1, 2, 3" for the first `limit` pages, 1-based.
QString page_numbers(const QList<int>& pages, int limit)
{
    QStringList numbers;
    // Stops at the end of the list or at the limit, whichever comes first: pages {0, 4, 6} with
    // limit 2 give "1, 5". The text does not show that it was cut; a caller that wants a mark adds
    // it.
    for (int i = 0; i < pages.size() && i < limit; ++i)
        numbers << QString::number(pages[i] + 1);
    return numbers.join(QStringLiteral(", "));
}

// The insert positions the two insert commands offer, in their order.
const QStringList INSERT_POSITIONS = {QStringLiteral("Geçerli sayfadan sonra"), QStringLiteral("Geçerli sayfadan önce"),
                                      QStringLiteral("Belgenin başına"), QStringLiteral("Belgenin sonuna")};

// Turns an index into INSERT_POSITIONS into the 0-based index the first new page will have. With
// current 4 and count 10, the choices 0 to 3 give 5, 4, 0 and 10. The blank-page dialog passes its
// own combo index here, so its entries must keep the same order as that list. Any other value,
// such as -1 for no selection, falls to the default and inserts after the current page.
int insert_position(int choice, int current, int count)
{
    switch (choice) {
    case 1: return current;
    case 2: return 0;
    case 3: return count;
    default: return current + 1;
    }
}

// A wait cursor for the length of a scope, restored also when the work fails.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time for a single set and so take off a cursor that
    // belongs to an outer scope.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// Writes the document to bytes and builds the model from them, so the tab does not depend on the
// document passed in. The model gets an empty path, and it is marked modified because its content
// is in no file yet. The write comes first: if it throws, no model has been created.
void MainWindow::_open_new_document(mupdf::Document doc)
{
    const QByteArray bytes = mupdf::write_pdf(doc.get(), mupdf::compacting());
    auto* model = new PdfDocument(QString(), bytes);
    model->set_modified(true);
    _add_tab(model);
}

// Does not go through _with_tab, since it needs no open document, and therefore catches and
// reports failures itself.
void MainWindow::new_document()
{
    QStringList names;
    for (const auto& paper : operations::PAPER_SIZES)
        names << QString::fromLatin1(paper.name);
    bool ok = false;
    // The list is not editable, so the name that comes back is one of the table's own. The lookup
    // below relies on that, as its result is used without a null check.
    const QString name = QInputDialog::getItem(this, QStringLiteral("Yeni belge"), QStringLiteral("Sayfa boyutu:"), names,
                                               int(names.indexOf(QStringLiteral("A4"))), false, &ok);
    if (!ok)
        return;
    try {
        const operations::PaperSize* paper = operations::find_paper(name);
        // The unique_ptr owns the model until release() hands it to the tab, so an exception in
        // the steps before that frees it.
        auto model = std::make_unique<PdfDocument>();
        // The model starts with one blank A4 page; the new one takes its place.
        operations::insert_blank_pages(model->doc(), 0, 1, float(paper->width), float(paper->height));
        // Inserting at 0 pushed the original page to index 1, which is the one deleted. Inserting
        // before deleting also means the document is never without a page.
        operations::delete_pages(model->doc(), {1});
        model->set_modified(true);
        _add_tab(model.release());
    } catch (const std::exception& e) {
        error(e);
    }
}

void MainWindow::insert_blank()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        const int current = tab->view->current_page();
        InsertPagesDialog dialog(this, model->page_count(), current);
        if (dialog.exec() != QDialog::Accepted)
            return;
        float w = 0;
        float h = 0;
        const QVariant key = dialog.size->currentData();
        // An entry without data stands for the size of the current page; the others carry the name
        // of a paper to look up.
        if (key.isNull()) {
            const mupdf::PageGeometry g = mupdf::page_geometry(model->doc(), current);
            w = g.width;
            h = g.height;
        } else {
            const operations::PaperSize* paper = operations::find_paper(key.toString());
            w = float(paper->width);
            h = float(paper->height);
        }
        // Swaps only a size that is taller than wide: 595 x 842 becomes 842 x 595, while a page
        // that is already wide keeps its shape. This holds for a size taken from the current page
        // too.
        if (dialog.landscape->isChecked() && h > w)
            std::swap(w, h);
        const int pos = insert_position(dialog.where->currentIndex(), current, model->page_count());
        const int count = dialog.count->value();
        // The view moves only if the edit went through. The position is computed from the page
        // count before the insertion, so it is also the index of the first new page: appending to
        // 10 pages gives 10.
        if (model->edit(QStringLiteral("Boş sayfa ekle"), DocumentChange::structure(),
                        [&] { operations::insert_blank_pages(model->doc(), pos, count, w, h); }))
            tab->view->go_to_page(pos);
    });
}

void MainWindow::insert_from_file()
{
    _with_tab([this](DocumentTab* tab) {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Sayfa eklenecek dosya"),
                                                          qsettings->value(QStringLiteral("last_dir")).toString(),
                                                          OPEN_FILTER);
        if (path.isEmpty())
            return;
        // The file is first opened without a password, and only PasswordRequired leads to the
        // prompt. Other errors of this first attempt are not caught here and leave the lambda.
        std::unique_ptr<PdfDocument> source;
        try {
            source = std::make_unique<PdfDocument>(path);
        } catch (const PasswordRequired&) {
            bool ok = false;
            const QString password = QInputDialog::getText(this, QStringLiteral("Parola"), QStringLiteral("Parola:"),
                                                           QLineEdit::Password, QString(), &ok);
            if (!ok)
                return;
            // There is one attempt with the password. Any failure, a wrong password included, is
            // reported and ends the command before the current document is touched.
            try {
                source = std::make_unique<PdfDocument>(path, std::nullopt, password);
            } catch (const std::exception& e) {
                error(e);
                return;
            }
        }
        const int n = source->page_count();
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("Sayfa ekle"),
                                                   QStringLiteral("Eklenecek sayfalar (1-%1):").arg(n), QLineEdit::Normal,
                                                   QStringLiteral("tümü"), &ok);
        if (!ok)
            return;
        // The typed numbers are 1-based and are checked against the page count of the source file,
        // not of the current document.
        const operations::PageList pages = operations::parse_ranges(text, n);
        const QString where = QInputDialog::getItem(this, QStringLiteral("Konum"), QStringLiteral("Nereye eklensin?"),
                                                    INSERT_POSITIONS, 0, false, &ok);
        if (!ok)
            return;
        PdfDocument* model = tab->model;
        const int pos = insert_position(int(INSERT_POSITIONS.indexOf(where)), tab->view->current_page(),
                                        model->page_count());
        // Declared outside the edit because the copy fills it in there and the message below reads
        // it afterwards.
        mupdf::CopyReport report;
        const bool done = model->edit(QStringLiteral("Dosyadan sayfa ekle"), DocumentChange::structure(), [&] {
            mupdf::CopyOptions options;
            options.at = pos;
            options.outline = true;
            report = mupdf::copy_pages(model->doc(), source->doc(), pages, options);
        });
        // The copy reads from the source during the edit, so the source has to live until here. It
        // is closed before the result is looked at, and so also when the edit did not go through.
        source.reset();
        if (!done)
            return;
        tab->view->go_to_page(pos);
        // The message appears only when links were lost; otherwise the inserted pages in view are
        // the only feedback.
        if (report.dropped_links > 0)
            message(QStringLiteral("%1 sayfa eklendi; hedefi eklenmeyen %2 bağlantı kaldırıldı.")
                        .arg(report.pages)
                        .arg(report.dropped_links));
    });
}

void MainWindow::delete_pages()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        const QList<int> pages = tab->selected_pages();
        // A document must keep at least one page, so a selection covering all of them is refused
        // before the user is asked anything.
        if (pages.size() >= model->page_count()) {
            QMessageBox::warning(this, QStringLiteral("Sil"), QStringLiteral("Tüm sayfalar silinemez; en az bir sayfa kalmalı."));
            return;
        }
        // The question names at most 20 pages but gives the full count: for 25 selected pages it
        // shows 25, the first 20 numbers and an ellipsis.
        QString list = page_numbers(pages, 20);
        if (pages.size() > 20)
            list += QStringLiteral("…");
        if (QMessageBox::question(this, QStringLiteral("Sayfaları sil"),
                                  QStringLiteral("%1 sayfa silinsin mi? (%2)").arg(pages.size()).arg(list))
            != QMessageBox::Yes)
            return;
        model->edit(QStringLiteral("Sayfa sil"), DocumentChange::structure(),
                    [&] { operations::delete_pages(model->doc(), to_vector(pages)); });
    });
}

// One method serves the three rotate actions, and the sign carries the direction: -90 is
// registered as left and 90 as right.
void MainWindow::rotate_pages(int degrees)
{
    _with_tab([degrees](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        const QList<int> pages = tab->selected_pages();
        model->edit(QStringLiteral("Sayfa döndür"), DocumentChange::structure(),
                    [&] { operations::rotate_pages(model->doc(), to_vector(pages), degrees); });
    });
}

void MainWindow::duplicate_pages()
{
    _with_tab([](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        const QList<int> pages = tab->selected_pages();
        model->edit(QStringLiteral("Sayfa çoğalt"), DocumentChange::structure(),
                    [&] { operations::duplicate_pages(model->doc(), pages); });
    });
}

void MainWindow::move_pages(operations::MoveWhere where)
{
    _with_tab([where](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        // The order covers the whole document, not just the selection, and is worked out before
        // the edit begins. If it would leave every page in place, the command returns here, so the
        // history gets no step that changes nothing.
        const std::vector<int> order = operations::moved_order(to_vector(tab->selected_pages()), model->page_count(), where);
        if (operations::is_identity(order))
            return;
        model->edit(QStringLiteral("Sayfa taşı"), DocumentChange::structure(),
                    [&] { operations::reorder_pages(model->doc(), order); });
    });
}

// Works on the whole document and ignores the selection.
void MainWindow::reverse_pages()
{
    _with_tab([](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        model->edit(QStringLiteral("Sırayı ters çevir"), DocumentChange::structure(),
                    [&] { operations::reorder_pages(model->doc(), operations::reversed_order(model->page_count())); });
    });
}

void MainWindow::extract_pages()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        // The box starts with the selected pages as 1-based numbers: the indexes 0, 2 and 3 become
        // "1,3,4". The user may change the text, so what counts afterwards is the parsed input and
        // not the selection.
        QStringList preset;
        for (int p : tab->selected_pages())
            preset << QString::number(p + 1);
        bool ok = false;
        const QString text = QInputDialog::getText(this, QStringLiteral("Sayfaları çıkar"),
                                                   QStringLiteral("Sayfalar (1-%1):").arg(model->page_count()),
                                                   QLineEdit::Normal, preset.join(QLatin1Char(',')), &ok);
        if (!ok)
            return;
        const operations::PageList pages = operations::parse_ranges(text, model->page_count());
        if (pages.isEmpty())
            return;
        mupdf::CopyReport report;
        // The pages are copied into a separate document before the user chooses where it goes. The
        // current document is only read, which is why no edit is involved, and a cancel at either
        // later prompt just drops the copy.
        mupdf::Document extracted = operations::extract_pages(model->doc(), pages, &report);
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Sayfaları çıkar"),
            QStringLiteral("Çıkarılan sayfalar yeni sekmede açılsın mı?\n(Hayır: dosyaya kaydet)"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Links whose target page stayed behind lead nowhere and were left out: say so.
        const QString dropped = report.dropped_links > 0
                                    ? QStringLiteral("Hedef sayfası çıkarılmayan %1 bağlantı kaldırıldı.").arg(report.dropped_links)
                                    : QString();
        if (answer == QMessageBox::Yes) {
            _open_new_document(std::move(extracted));
            // Told after the tab has opened. When saving to a file, the same note is joined to the
            // save message instead.
            if (!dropped.isEmpty())
                message(dropped);
        } else if (answer == QMessageBox::No) {
            const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Kaydet"), QStringLiteral("sayfalar.pdf"),
                                                              QStringLiteral("PDF (*.pdf)"));
            if (path.isEmpty())
                return;
            atomic_write::write_file(path, mupdf::write_pdf(extracted.get(), mupdf::compacting()));
            // The pattern ends in a space to part it from the note about links; trimming removes
            // that space when there is no note.
            message((QStringLiteral("Kaydedildi: %1 ").arg(path) + dropped).trimmed());
        }
    });
}

void MainWindow::resize_pages()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        // The resized document replaces this one whole; a signed file could not be appended to.
        if (!confirm_breaking_signatures(model))
            return;
        model->allow_breaking_signatures();
        ResizeDialog dialog(this, model->page_count());
        if (dialog.exec() != QDialog::Accepted)
            return;
        const operations::PageList pages = operations::parse_ranges(dialog.pages->text(), model->page_count());
        // Builds a new document and leaves the current one as it is until replace_document swaps
        // it in under the given label. If the resize throws, the open document has not been
        // changed.
        mupdf::Document resized = operations::resize_pages(model->doc(), pages, dialog.paper->currentText(),
                                                           dialog.landscape->isChecked());
        model->replace_document(std::move(resized), QStringLiteral("Sayfa boyutu"));
    });
}

// The sheets go into a new tab and the source document stays unchanged, so there is no edit step
// and no question about signatures. The pages per sheet come from the data of the combo entry, not
// from its visible text.
void MainWindow::n_up()
{
    _with_tab([this](DocumentTab* tab) {
        NUpDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        _open_new_document(operations::n_up(tab->model->doc(), dialog.n->currentData().toInt(), dialog.paper->currentText()));
    });
}

void MainWindow::remove_blank()
{
    _with_tab([this](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        // Declared outside the block so that the result outlives the wait cursor. The block ends
        // before any message box opens, so the user does not get a busy cursor over a question.
        operations::PageList blank;
        {
            WaitCursor wait;
            blank = operations::find_blank_pages(model->doc());
        }
        if (blank.isEmpty()) {
            QMessageBox::information(this, QStringLiteral("Boş sayfalar"), QStringLiteral("Boş sayfa bulunamadı."));
            return;
        }
        // The same rule as in delete_pages: at least one page must remain. If every page looks
        // blank, nothing is removed, not even part of them.
        if (blank.size() >= model->page_count()) {
            QMessageBox::information(this, QStringLiteral("Boş sayfalar"),
                                     QStringLiteral("Tüm sayfalar boş görünüyor; işlem yapılmadı."));
            return;
        }
        if (QMessageBox::question(this, QStringLiteral("Boş sayfalar"),
                                  QStringLiteral("%1 boş sayfa bulundu: %2\nSilinsin mi?")
                                      .arg(blank.size())
                                      .arg(page_numbers(blank, 30)))
            != QMessageBox::Yes)
            return;
        // The search ran outside the edit, so the history gets a step only once the user has
        // agreed to the deletion.
        model->edit(QStringLiteral("Boş sayfaları sil"), DocumentChange::structure(),
                    [&] { operations::delete_pages(model->doc(), to_vector(blank)); });
    });
}

void MainWindow::remove_crop()
{
    _with_tab([](DocumentTab* tab) {
        PdfDocument* model = tab->model;
        const QList<int> pages = tab->selected_pages();
        model->edit(QStringLiteral("Kırpmayı kaldır"), DocumentChange::structure(),
                    [&] { operations::remove_crop(model->doc(), to_vector(pages)); });
    });
}

// The callbacks hold the window by reference and run when an action is triggered, so the window
// must outlive the table's use of them. An empty fourth argument means the action has no shortcut;
// it is written out only where a further argument follows.
void register_page_commands(MainWindow& w, ActionTable& table)
{
    table.add("page.insert_blank", QStringLiteral("Boş sayfa ekle…"), [&w] { w.insert_blank(); },
              QStringLiteral("Ctrl+Shift+N"), QStringLiteral("insert"));
    table.add("page.insert_file", QStringLiteral("Dosyadan sayfa ekle…"), [&w] { w.insert_from_file(); }, {},
              QStringLiteral("insert"));
    table.add("page.delete", QStringLiteral("Sayfaları sil"), [&w] { w.delete_pages(); }, QStringLiteral("Ctrl+Del"),
              QStringLiteral("delete"));
    table.add("page.duplicate", QStringLiteral("Sayfaları çoğalt"), [&w] { w.duplicate_pages(); }, {},
              QStringLiteral("duplicate"));
    table.add("page.extract", QStringLiteral("Sayfaları yeni PDF olarak çıkar…"), [&w] { w.extract_pages(); }, {},
              QStringLiteral("extract"));
    table.add("page.rotate_left", QStringLiteral("Sola döndür"), [&w] { w.rotate_pages(-90); },
              QStringLiteral("Ctrl+Shift+L"), QStringLiteral("rotate_left"));
    table.add("page.rotate_right", QStringLiteral("Sağa döndür"), [&w] { w.rotate_pages(90); },
              QStringLiteral("Ctrl+Shift+R"), QStringLiteral("rotate_right"));
    table.add("page.rotate_180", QStringLiteral("180° döndür"), [&w] { w.rotate_pages(180); });
    // The four move actions differ only in the direction they pass; move_pages works out the new
    // order from it.
    table.add("page.move_first", QStringLiteral("Başa taşı"), [&w] { w.move_pages(operations::MoveWhere::FIRST); });
    table.add("page.move_up", QStringLiteral("Bir yukarı taşı"), [&w] { w.move_pages(operations::MoveWhere::UP); });
    table.add("page.move_down", QStringLiteral("Bir aşağı taşı"), [&w] { w.move_pages(operations::MoveWhere::DOWN); });
    table.add("page.move_last", QStringLiteral("Sona taşı"), [&w] { w.move_pages(operations::MoveWhere::LAST); });
    table.add("page.reverse", QStringLiteral("Sayfa sırasını ters çevir"), [&w] { w.reverse_pages(); });
    table.add("page.resize", QStringLiteral("Sayfa boyutunu değiştir…"), [&w] { w.resize_pages(); });
    table.add("page.n_up", QStringLiteral("Bir yaprağa birden çok sayfa (N-up)…"), [&w] { w.n_up(); });
    table.add("page.remove_crop", QStringLiteral("Kırpmayı kaldır"), [&w] { w.remove_crop(); });
    table.add("page.remove_blank", QStringLiteral("Boş sayfaları bul ve sil"), [&w] { w.remove_blank(); });
}
