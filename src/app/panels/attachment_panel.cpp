/*
 * Shows a document's embedded files in a flat tree and lets three buttons work on it. Each row
 * carries the file's name in the document as item data, and extract() and remove() find the file
 * by that name, not by the text shown. add() and remove() change the document only through the
 * model's edit() and leave the tree alone; the list follows when the model announces a change,
 * which runs reload(). extract() works outside edit() and reports its own failures.
 */
#include "panels/attachment_panel.h"

#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/embedded_files.h"
#include "operations/attachments.h"
#include "panels/small_button.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <iostream>

AttachmentPanel::AttachmentPanel(PdfDocument* model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* bar = new QHBoxLayout;
    add_btn = _small_button(QStringLiteral("+"), QStringLiteral("Dosya ekle"), [this] { add(); });
    extract_btn = _small_button(QStringLiteral("⤓"), QStringLiteral("Dışa çıkar"), [this] { extract(); });
    delete_btn = _small_button(QStringLiteral("✕"), QStringLiteral("Sil"), [this] { remove(); });
    for (QToolButton* b : {add_btn, extract_btn, delete_btn})
        bar->addWidget(b);
    bar->addStretch(1);
    layout->addLayout(bar);

    tree = new QTreeWidget(this);
    tree->setHeaderLabels({QStringLiteral("Ad"), QStringLiteral("Boyut"), QStringLiteral("Açıklama")});
    tree->setRootIsDecorated(false);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { extract(); });
    layout->addWidget(tree, 1);

    // Only a change of the embedded files, or of the whole document (undo and redo of such
    // steps included), can change the list; page edits leave it alone.
    connect(model_, &PdfDocument::changed, this, [this](const DocumentChange& change) {
        if (change.flags & (ChangeFlag::ATTACHMENTS | ChangeFlag::DOCUMENT))
            reload();
    });
    reload();
}

void AttachmentPanel::reload()
{
    // Cleared before the document is checked, so that a model without a document leaves an empty
    // list and no rows of the previous one.
    tree->clear();
    if (!model_->doc())
        return;
    std::vector<mupdf::EmbeddedFile> files;
    try {
        files = mupdf::embedded_files(model_->doc());
    } catch (const std::exception& e) {
        // a name tree MuPDF cannot read lists nothing
        std::cerr << "Korvana: embedded files not listed: " << e.what() << std::endl;
    }
    for (const mupdf::EmbeddedFile& f : files) {
        // The file name is preferred, the entry's name stands in when it is empty: name "a1" with
        // file name "rapor.pdf" shows "rapor.pdf", without one it shows "a1".
        const QString shown = f.file_name.isEmpty() ? f.name : f.file_name;
        auto* item = new QTreeWidgetItem({shown, operations::kilobytes_text(f.size), f.description});
        item->setData(0, Qt::UserRole, f.name);
        item->setToolTip(0, shown);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        tree->addTopLevelItem(item);
    }
    tree->resizeColumnToContents(0);
    tree->resizeColumnToContents(1);
}

void AttachmentPanel::add()
{
    const QStringList paths = QFileDialog::getOpenFileNames(this, QStringLiteral("Eklenecek dosyalar"));
    if (paths.isEmpty())
        return;
    // A failure rolls the step back and reaches the user through the model's editFailed.
    model_->edit(QStringLiteral("Dosya ekle"), DocumentChange::of(ChangeFlag::ATTACHMENTS),
                 [&] { operations::attach_files(model_->doc(), paths); });
}

void AttachmentPanel::extract()
{
    const QTreeWidgetItem* item = tree->currentItem();
    if (!item)
        return;
    // Copied before the dialog opens: a change announced while it is up runs reload(), which
    // deletes the item.
    const QString name = item->data(0, Qt::UserRole).toString();
    // The save dialog asks before it replaces an existing file.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Kaydet"),
                                                      operations::safe_file_name(item->text(0)));
    if (path.isEmpty())
        return;
    try {
        operations::extract_attachment(model_->doc(), name, path);
    } catch (const std::exception& e) {
        std::cerr << "Korvana: " << e.what() << std::endl;
        QMessageBox::critical(this, QStringLiteral("Hata"), QStringLiteral("İşlem başarısız:\n") + error_text(e));
    }
}

void AttachmentPanel::remove()
{
    const QTreeWidgetItem* item = tree->currentItem();
    if (!item)
        return;
    // The step works on this copy, not on the item, because rebuilding the list deletes the item.
    const QString name = item->data(0, Qt::UserRole).toString();
    model_->edit(QStringLiteral("Eki sil"), DocumentChange::of(ChangeFlag::ATTACHMENTS), [&] {
        // False means that no file was removed under that name; the throw turns this into a failed
        // step instead of an undo step that changed nothing.
        if (!mupdf::remove_embedded_file(model_->doc(), name))
            throw UserError(QStringLiteral("Ek bulunamadı: %1").arg(name));
    });
}
