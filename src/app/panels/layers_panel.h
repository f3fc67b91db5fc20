#pragma once
// The "Katmanlar" sidebar panel: the document's optional-content layers as check boxes that
// show or hide them.
//
// Which layers are shown is a way of looking at the document, not an edit: no undo step, the
// document stays unmodified and saving writes the layers' own defaults.

#include <QWidget>

class PdfDocument;
class PdfView;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class LayersPanel : public QWidget {
    Q_OBJECT
public:
    // The view redraws through the model's page notification.
    LayersPanel(PdfDocument* model, PdfView* view, QWidget* parent = nullptr);

    // Lists the layers again with their current states.
    void reload();
    // True while reload fills the tree: check marks set then are not the user's.
    bool loading() const { return loading_; }

    QTreeWidget* tree;
    QLabel* empty_label;

private:
    void _item_changed(QTreeWidgetItem* item, int column);

    PdfDocument* model_;
    bool loading_ = false;
};
