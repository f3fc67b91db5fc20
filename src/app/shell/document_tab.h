#pragma once
// One open document in the main window: its model, its page view and the sidebar of panels.

#include <QList>
#include <QString>
#include <QWidget>

class AnnotationPanel;
class AttachmentPanel;
class FormPanel;
class LayersPanel;
class OutlinePanel;
class PdfDocument;
class PdfView;
class QSplitter;
class QTabWidget;
class SearchPanel;
class ThumbnailPanel;
class ToolSettings;

class DocumentTab : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the model.
    DocumentTab(PdfDocument* model, ToolSettings* settings, QWidget* window = nullptr);
    ~DocumentTab() override;

    PdfDocument* model;
    // The file the document was opened from, empty for one made by a command. A converted
    // document has no path of its own; this is what tells it apart.
    QString source_path;
    PdfView* view;
    QTabWidget* sidebar;
    QSplitter* splitter;
    // The seven sidebar pages, in order.
    ThumbnailPanel* thumbs;
    OutlinePanel* outline;
    AnnotationPanel* annots;
    SearchPanel* search;
    FormPanel* forms;
    AttachmentPanel* attachments;
    LayersPanel* layers;

    // The page indexes the page commands act on: the thumbnails selected, ascending, or the
    // current page when none is.
    QList<int> selected_pages() const;
};
