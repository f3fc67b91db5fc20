/*
 * Builds one open document's page: a splitter with the tabbed sidebar on the left and the page
 * view on the right. The view is made first because it is passed to six of the panels, and edits
 * and selections run through the one model they share. Page commands read their targets from the
 * thumbnails.
 */
#include "shell/document_tab.h"

#include "document/pdf_document.h"
#include "panels/annotation_panel.h"
#include "panels/attachment_panel.h"
#include "panels/form_panel.h"
#include "panels/layers_panel.h"
#include "panels/outline_panel.h"
#include "panels/search_panel.h"
#include "panels/thumbnail_panel.h"
#include "viewer/pdf_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

DocumentTab::DocumentTab(PdfDocument* model_, ToolSettings* settings, QWidget* window)
    : QWidget(window), model(model_)
{
    // As a child of the tab the model is deleted by the base class destructor, which runs after
    // the destructor body below.
    model->setParent(this);
    view = new PdfView(model, settings, this);

    sidebar = new QTabWidget(this);
    sidebar->setTabPosition(QTabWidget::West);
    sidebar->setMinimumWidth(200);
    thumbs = new ThumbnailPanel(model, view);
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
    // The list's order is the tabs' order, and each object name doubles as the tab's title.
    for (QWidget* page : std::initializer_list<QWidget*>{thumbs, outline, annots, search, forms, attachments, layers})
        sidebar->addTab(page, page->objectName());

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(sidebar);
    splitter->addWidget(view);
    splitter->setStretchFactor(1, 1);
    // A starting ratio, scaled to the real width; with stretch only on index 1, later widening
    // goes to the view.
    splitter->setSizes({260, 1000});

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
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
