/*
 * Shows a document's properties for editing and returns them as MetadataValues. The constructor
 * reads the present values from the document once; afterwards the controls hold the only copy, and
 * values() collects from them without touching the document. FIELDS drives the text rows, and its
 * keys link the document's entries, the edits map and the result.
 */
#include "dialogs/metadata_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "operations/metadata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// An empty entry first (leave the document's value alone), then the names PDF defines; the
// document's own name is selected when it is one of them.
QComboBox* name_box(QWidget* parent, const QStringList& names, const QString& current)
{
    auto* box = new QComboBox(parent);
    box->addItem(QString());
    box->addItems(names);
    // indexOf gives -1 for an unknown name, which plus 1 selects the empty entry at 0. A name at
    // position 2 selects item 3, because the empty entry shifts the list by one.
    box->setCurrentIndex(std::max(0, int(names.indexOf(current)) + 1));
    return box;
}

} // namespace

MetadataDialog::MetadataDialog(QWidget* parent, pdf_document* doc) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Belge özellikleri (meta veri)"));
    const operations::Metadata present = operations::metadata(doc);

    // The name layout already belongs to the combo box member, which hides QWidget::layout().
    auto* layout_box = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const Field& field : FIELDS) {
        const QString key = QString::fromLatin1(field.key);
        auto* edit = new QLineEdit(this);
        // An entry the document lacks leaves its field blank.
        auto it = present.find(key);
        if (it != present.end())
            edit->setText(it->second);
        edits[key] = edit;
        form->addRow(QString::fromUtf8(field.label) + QLatin1Char(':'), edit);
    }
    language = new QLineEdit(operations::language(doc), this);
    language->setPlaceholderText(QStringLiteral("tr-TR"));
    form->addRow(QStringLiteral("Dil:"), language);
    layout = name_box(this, operations::page_layouts(), operations::page_layout(doc));
    form->addRow(QStringLiteral("Açılış düzeni:"), layout);
    mode = name_box(this, operations::page_modes(), operations::page_mode(doc));
    form->addRow(QStringLiteral("Açılış görünümü:"), mode);
    layout_box->addLayout(form);

    scrub = new QCheckBox(QStringLiteral("Tüm gizli verileri temizle (XMP meta veri, JavaScript, gömülü dosyalar vb.)"), this);
    layout_box->addWidget(scrub);
    dialogs::_buttons(this, layout_box);
}

MetadataValues MetadataDialog::values() const
{
    MetadataValues v;
    // Every field is returned, changed or not, and a blank one as an empty string. Unlike the
    // language below, the text is not trimmed.
    for (const auto& [key, edit] : edits)
        v.info[key] = edit->text();
    v.language = language->text().trimmed();
    v.layout = layout->currentText();
    v.mode = mode->currentText();
    v.scrub = scrub->isChecked();
    return v;
}
