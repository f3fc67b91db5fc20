/*
 * Shows signature reports as a two-column tree and ties its rows to the details dialog and the
 * page view. show_reports copies the reports and builds one top-level row for each, storing the
 * report's index in the row; clicks, double clicks and the button all get back from a row to its
 * report through _report_of. Rows and reports_ therefore have to be replaced together, as an index
 * only means something for the list it was made from.
 */
#include "panels/signature_panel.h"

#include "dialogs/signature_details_dialog.h"
#include "viewer/pdf_view.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

SignaturePanel::SignaturePanel(PdfView* view, QWidget* parent) : QWidget(parent), view_(view)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    tree = new QTreeWidget(this);
    tree->setHeaderLabels({QStringLiteral("İmza"), QStringLiteral("Durum")});
    tree->setRootIsDecorated(true);
    tree->setWordWrap(true);
    // One gesture can arrive both as a click and as an activation, depending on the platform; the
    // second call just repeats the same move.
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { _go_to_widget(item); });
    connect(tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { _go_to_widget(item); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { show_details(); });
    layout->addWidget(tree, 1);
    details_button = new QPushButton(QStringLiteral("Ayrıntılar…"), this);
    details_button->setEnabled(false);
    connect(details_button, &QPushButton::clicked, this, &SignaturePanel::show_details);
    // The new current item may be null, which _report_of turns into nullopt and so into a disabled
    // button.
    connect(tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { details_button->setEnabled(_report_of(item).has_value()); });
    layout->addWidget(details_button);
    empty_label = new QLabel(QStringLiteral("Belgede dijital imza yok."), this);
    empty_label->setStyleSheet(QStringLiteral("color: gray"));
    empty_label->setWordWrap(true);
    layout->addWidget(empty_label);
    // Starts in the empty state, with only the label showing. All three widgets have to exist by
    // now, since show_reports touches each of them.
    show_reports({});
}

void SignaturePanel::show_reports(const std::vector<operations::SignatureReport>& reports)
{
    tree->clear();
    reports_ = reports;
    for (size_t index = 0; index < reports.size(); ++index) {
        const operations::SignatureReport& r = reports[index];
        const QString status = operations::status_text(r.status);
        auto* item = new QTreeWidgetItem({operations::signer_text(r), status});
        // Only the top-level row carries the index into reports_; the detail rows below it are
        // resolved through their parent.
        item->setData(0, Qt::UserRole, qulonglong(index));
        QString tip = status;
        // A detail that merely repeats the status text is left out, here and in the child rows.
        if (!r.detail.isEmpty() && r.detail != status)
            tip += QStringLiteral("\n") + r.detail;
        item->setToolTip(1, tip);
        // The details are children of their signature, so that a long list stays readable folded.
        QList<QPair<QString, QString>> lines{{QStringLiteral("Zaman"), operations::signing_time_text(r)}};
        if (!r.reason.isEmpty())
            lines.append({QStringLiteral("Neden"), r.reason});
        if (!r.location.isEmpty())
            lines.append({QStringLiteral("Yer"), r.location});
        if (!r.detail.isEmpty() && r.detail != status)
            lines.append({QStringLiteral("Ayrıntı"), r.detail});
        if (operations::signature_intact(r.status))
            lines.append({QStringLiteral("Sonrası"), operations::later_changes_text(r.later)});
        for (const auto& [label, text] : lines) {
            auto* line = new QTreeWidgetItem({label, text});
            line->setToolTip(1, text);
            item->addChild(line);
        }
        tree->addTopLevelItem(item);
        // Expanding takes effect only for an item already in the tree, so this comes after
        // addTopLevelItem.
        item->setExpanded(true);
    }
    tree->resizeColumnToContents(0);
    tree->setVisible(!reports.empty());
    details_button->setVisible(!reports.empty());
    // Decided by the current row, not by the list being filled: the button can be visible yet
    // disabled until a row is picked.
    details_button->setEnabled(_report_of(tree->currentItem()).has_value());
    empty_label->setVisible(reports.empty());
}

std::optional<size_t> SignaturePanel::_report_of(const QTreeWidgetItem* item) const
{
    // One step up is enough, as the tree has two levels. Without it a detail row, having no stored
    // index, would read as 0 and stand for the first report.
    if (item && item->parent())
        item = item->parent();
    if (!item)
        return std::nullopt;
    const size_t index = item->data(0, Qt::UserRole).toULongLong();
    // With three reports, index 2 is returned and 3 gives nullopt.
    return index < reports_.size() ? std::optional<size_t>(index) : std::nullopt;
}

void SignaturePanel::show_details()
{
    const std::optional<size_t> index = _report_of(tree->currentItem());
    if (!index)
        return;
    SignatureDetailsDialog dialog(this, reports_[*index]);
    dialog.exec();
}

void SignaturePanel::_go_to_widget(QTreeWidgetItem* item)
{
    const std::optional<size_t> index = _report_of(item);
    if (!index)
        return;
    const operations::SignatureReport& r = reports_[*index];
    // Pages count from 0, so a view with five items takes 0 to 4. A report may name no page, or
    // one the view does not have.
    if (r.page < 0 || r.page >= int(view_->items().size()))
        return;
    if (r.rect.isEmpty()) {
        // An invisible signature has no area to show.
        view_->go_to_page(r.page);
        return;
    }
    // The centre is both the point to bring into view and the one hit-tested below. The selection
    // changes only under the select tool.
    view_->go_to_page(r.page, r.rect.center());
    // Selected, its outline shows which of the page's fields it is.
    if (view_->tool() == Tool::SELECT)
        if (const std::optional<int> widget = view_->hit_widget(r.page, r.rect.center()))
            view_->select_annot(r.page, *widget, PdfView::AnnotKind::WIDGET);
}
