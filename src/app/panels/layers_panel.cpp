#include "panels/layers_panel.h"

#include "document/pdf_document.h"
#include "mupdf/layers.h"

#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

LayersPanel::LayersPanel(PdfDocument* model, PdfView* /*view*/, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    tree = new QTreeWidget(this);
    tree->setHeaderLabels({QStringLiteral("Katman")});
    tree->setRootIsDecorated(false);
    connect(tree, &QTreeWidget::itemChanged, this, &LayersPanel::_item_changed);
    layout->addWidget(tree, 1);
    empty_label = new QLabel(QStringLiteral("Bu belgede katman (OCG) yok."), this);
    empty_label->setStyleSheet(QStringLiteral("color: gray"));
    empty_label->setWordWrap(true);
    layout->addWidget(empty_label);

    // The layer list lives in the catalog: only a change of the layers or of the whole document
    // can change it. Undo and redo keep the shown layers (the model carries them over).
    connect(model_, &PdfDocument::changed, this, [this](const DocumentChange& change) {
        if (change.flags & (ChangeFlag::LAYERS | ChangeFlag::DOCUMENT))
            reload();
    });
    reload();
}

void LayersPanel::reload()
{
    loading_ = true;
    tree->clear();
    std::vector<mupdf::LayerEntry> entries;
    try {
        if (model_->doc())
            entries = mupdf::layer_entries(model_->doc());
    } catch (const std::exception&) {
        entries.clear(); // optional content MuPDF cannot read shows as none
    }
    for (const mupdf::LayerEntry& e : entries) {
        auto* item = new QTreeWidgetItem({QString(2 * std::max(e.depth, 0), QLatin1Char(' ')) + e.text});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, e.on ? Qt::Checked : Qt::Unchecked);
        item->setData(0, Qt::UserRole, e.number);
        tree->addTopLevelItem(item);
    }
    empty_label->setVisible(entries.empty());
    loading_ = false;
}

void LayersPanel::_item_changed(QTreeWidgetItem* item, int column)
{
    if (loading_ || column != 0 || !model_->doc())
        return;
    try {
        mupdf::set_layer(model_->doc(), item->data(0, Qt::UserRole).toInt(), item->checkState(0) == Qt::Checked);
    } catch (const std::exception&) {
        return; // MuPDF refused (a locked layer, say): the mark stays as the user set it
    }
    QList<int> pages;
    const int count = model_->page_count();
    for (int i = 0; i < count; ++i)
        pages << i;
    // Drawn again, content only: nothing the other panels list has changed.
    model_->announce(DocumentChange::on_pages(pages, ChangeFlag::PAGE_CONTENT));
}
