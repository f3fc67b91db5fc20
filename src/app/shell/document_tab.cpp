/*
 * Builds one document's tab and keeps its signature notice up to date. The constructor adopts the
 * model, hangs the page view and the sidebar panels on it, and puts both sides into a splitter. A
 * reload, a change to unmodified and construction itself request a signature check, which runs
 * later from the event loop. The check's reports go to the signature panel and decide whether the
 * bar above the view shows, and in which colours. The view and panels use the model for as long as
 * they live, so the destructor removes them first.
 */
#include "shell/document_tab.h"

#include "document/pdf_document.h"
#include "panels/annotation_panel.h"
#include "panels/attachment_panel.h"
#include "panels/form_panel.h"
#include "panels/layers_panel.h"
#include "panels/outline_panel.h"
#include "panels/search_panel.h"
#include "panels/signature_panel.h"
#include "panels/thumbnail_panel.h"
#include "viewer/pdf_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

DocumentTab::DocumentTab(PdfDocument* model_, ToolSettings* settings, QWidget* window)
    : QWidget(window), model(model_)
{
    model->setParent(this);
    view = new PdfView(model, settings, this);

    sidebar = new QTabWidget(this);
    sidebar->setTabPosition(QTabWidget::West);
    sidebar->setMinimumWidth(200);
    thumbs = new ThumbnailPanel(model, view);
    // The object name doubles as the tab's caption in the loop below, so a panel left unnamed
    // would get a blank tab.
    thumbs->setObjectName(QStringLiteral("Sayfalar"));
    outline = new OutlinePanel(model, view);
    outline->setObjectName(QStringLiteral("Yer imleri"));
    annots = new AnnotationPanel(model, view);
    annots->setObjectName(QStringLiteral("Açıklamalar"));
    search = new SearchPanel(model, view, view->settings());
    search->setObjectName(QStringLiteral("Ara"));
    forms = new FormPanel(model, view);
    forms->setObjectName(QStringLiteral("Formlar"));
    attachments = new AttachmentPanel(model);
    attachments->setObjectName(QStringLiteral("Ekler"));
    layers = new LayersPanel(model, view);
    layers->setObjectName(QStringLiteral("Katmanlar"));
    signatures = new SignaturePanel(view);
    signatures->setObjectName(QStringLiteral("İmzalar"));
    for (QWidget* page :
         std::initializer_list<QWidget*>{thumbs, outline, annots, search, forms, attachments, layers, signatures})
        sidebar->addTab(page, page->objectName());

    signature_bar = new QWidget(this);
    // The style sheets set in check_signatures select the bar by this name; renaming it here alone
    // would lose the colours.
    signature_bar->setObjectName(QStringLiteral("signature_bar"));
    signature_bar->setAttribute(Qt::WA_StyledBackground);
    auto* bar_layout = new QHBoxLayout(signature_bar);
    bar_layout->setContentsMargins(8, 4, 8, 4);
    signature_label = new QLabel(signature_bar);
    signature_label->setWordWrap(true);
    signature_button = new QPushButton(QStringLiteral("İmzaları göster"), signature_bar);
    connect(signature_button, &QPushButton::clicked, this, [this] { sidebar->setCurrentWidget(signatures); });
    bar_layout->addWidget(signature_label, 1);
    bar_layout->addWidget(signature_button);
    signature_bar->hide();

    auto* viewer = new QWidget(this);
    auto* viewer_layout = new QVBoxLayout(viewer);
    viewer_layout->setContentsMargins(0, 0, 0, 0);
    viewer_layout->setSpacing(0);
    viewer_layout->addWidget(signature_bar);
    viewer_layout->addWidget(view, 1);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(sidebar);
    splitter->addWidget(viewer);
    // Only the viewer has a stretch factor, so widening the window gives the extra room to the
    // page and not to the sidebar.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 1000});

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // A save that appends keeps the page tree and says so only by becoming unmodified; one that
    // rewrites, and a reload, read the file anew.
    connect(model, &PdfDocument::reloaded, this, &DocumentTab::_schedule_signature_check);
    // Becoming modified is ignored. A save that signals both ways still costs one check, since the
    // requests are merged.
    connect(model, &PdfDocument::modifiedChanged, this, [this](bool modified) {
        if (!modified)
            _schedule_signature_check();
    });
    // After the first paint: a large file's check must not hold back its first page.
    _schedule_signature_check();
}

void DocumentTab::_schedule_signature_check()
{
    if (check_pending_)
        return;
    check_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check runs, so that a request arriving during it queues another check
        // instead of being lost.
        check_pending_ = false;
        check_signatures();
    });
}

void DocumentTab::check_signatures()
{
    std::vector<operations::SignatureReport> reports;
    if (model->doc() && model->holds_signatures()) {
        try {
            operations::VerifyOptions options;
            // Read at each check, so certificates set right after construction still count in the
            // first one, while later changes wait for the next.
            options.trusted_certificates = trusted_certificates;
            reports = operations::verify_signatures(*model, options);
        } catch (const std::exception& e) {
            // A damaged signature is reported, not thrown; this is a file MuPDF cannot read at all.
            qWarning("signatures not verified: %s", e.what());
        }
    }
    // Passed on even when empty and before the early return, because an earlier check may have
    // left reports that no longer apply.
    signatures->show_reports(reports);
    if (reports.empty()) {
        signature_bar->hide();
        return;
    }
    int intact = 0;
    for (const operations::SignatureReport& r : reports)
        intact += operations::signature_intact(r.status) ? 1 : 0;
    const bool warning = intact < int(reports.size());
    // One bad signature turns the whole bar into a warning, and the count then covers the bad
    // ones: of 3 reports with 2 intact it tells 1 as "geçersiz", with all 3 intact it tells 3 as
    // "geçerli".
    const int told = warning ? int(reports.size()) - intact : intact;
    signature_label->setText(QStringLiteral("Bu belge dijital olarak imzalanmış — %1 imza %2")
                                 .arg(told)
                                 .arg(warning ? QStringLiteral("geçersiz") : QStringLiteral("geçerli")));
    signature_bar->setProperty("warning", warning);
    // Both cases set a full sheet, so a bar that once warned returns to the palette's colours when
    // a later check passes.
    signature_bar->setStyleSheet(warning ? QStringLiteral("#signature_bar { background: #f6c56b; } "
                                                          "#signature_bar QLabel { color: #3d2600; }")
                                         : QStringLiteral("#signature_bar { background: palette(alternate-base); }"));
    signature_bar->show();
}

DocumentTab::~DocumentTab()
{
    // The view and panels hold the model: they go before it, whatever the child order.
    delete splitter;
}

QList<int> DocumentTab::selected_pages() const
{
    return thumbs->selected_pages();
}
