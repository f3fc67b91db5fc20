#pragma once
// The "İmzalar" sidebar panel: the document's digital signatures in signing order, each with
// its signer, time, reason and location and what checking it found. Activating one shows the
// page of its widget.
//
// The panel checks nothing itself: the tab verifies and hands it the reports, so that the bar
// above the view and the panel always tell the same.

#include "operations/signature_verify.h"

#include <QWidget>

#include <vector>

class PdfView;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class SignaturePanel : public QWidget {
    Q_OBJECT
public:
    explicit SignaturePanel(PdfView* view, QWidget* parent = nullptr);

    void show_reports(const std::vector<operations::SignatureReport>& reports);

    QTreeWidget* tree;
    QLabel* empty_label;

private:
    void _activated(QTreeWidgetItem* item);

    PdfView* view_;
};
