#pragma once
// The "İmzalar" sidebar panel: the document's digital signatures in signing order, each with
// its signer, time, reason and location and what checking it found. A click on one shows its
// widget; "Ayrıntılar…" or a double click shows everything checking it found.
//
// The panel checks nothing itself: the tab verifies and hands it the reports, so that the bar
// above the view and the panel always tell the same.

#include "operations/signature_verify.h"

#include <QWidget>

#include <optional>
#include <vector>

class PdfView;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class SignaturePanel : public QWidget {
    Q_OBJECT
public:
    explicit SignaturePanel(PdfView* view, QWidget* parent = nullptr);

    void show_reports(const std::vector<operations::SignatureReport>& reports);
    const std::vector<operations::SignatureReport>& reports() const { return reports_; }

    // Shows the details of the signature of the selected row.
    void show_details();

    QTreeWidget* tree;
    QPushButton* details_button;
    QLabel* empty_label;

private:
    // The report behind a row: its own, or its parent's for a line of details.
    std::optional<size_t> _report_of(const QTreeWidgetItem* item) const;
    void _go_to_widget(QTreeWidgetItem* item);

    PdfView* view_;
    std::vector<operations::SignatureReport> reports_;
};
