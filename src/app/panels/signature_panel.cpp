#include "panels/signature_panel.h"

#include "viewer/pdf_view.h"

#include <QLabel>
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
    connect(tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { _activated(item); });
    layout->addWidget(tree, 1);
    empty_label = new QLabel(QStringLiteral("Belgede dijital imza yok."), this);
    empty_label->setStyleSheet(QStringLiteral("color: gray"));
    empty_label->setWordWrap(true);
    layout->addWidget(empty_label);
    show_reports({});
}

void SignaturePanel::show_reports(const std::vector<operations::SignatureReport>& reports)
{
    tree->clear();
    for (const operations::SignatureReport& r : reports) {
        const QString status = operations::status_text(r.status);
        auto* item = new QTreeWidgetItem({operations::signer_text(r), status});
        item->setData(0, Qt::UserRole, r.page);
        QString tip = status;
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
            line->setData(0, Qt::UserRole, r.page);
            line->setToolTip(1, text);
            item->addChild(line);
        }
        tree->addTopLevelItem(item);
        item->setExpanded(true);
    }
    tree->resizeColumnToContents(0);
    tree->setVisible(!reports.empty());
    empty_label->setVisible(reports.empty());
}

void SignaturePanel::_activated(QTreeWidgetItem* item)
{
    const int page = item ? item->data(0, Qt::UserRole).toInt() : -1;
    if (page >= 0)
        view_->go_to_page(page);
}
