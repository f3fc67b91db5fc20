#pragma once
// One open document in the main window: its model, its page view and the sidebar of panels.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class AnnotationPanel;
class AttachmentPanel;
class FormPanel;
class LayersPanel;
class OutlinePanel;
class PdfDocument;
class PdfView;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class SearchPanel;
class SignaturePanel;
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
    // The eight sidebar pages, in order.
    ThumbnailPanel* thumbs;
    OutlinePanel* outline;
    AnnotationPanel* annots;
    SearchPanel* search;
    FormPanel* forms;
    AttachmentPanel* attachments;
    LayersPanel* layers;
    SignaturePanel* signatures;

    // Above the view, shown only for a signed document: whether its signatures are intact, and
    // a button to the panel. Its "warning" property is true when any is not.
    QWidget* signature_bar;
    QLabel* signature_label;
    QPushButton* signature_button;

    // Certificate files trusted besides the system's CA store when the signatures are checked.
    QStringList trusted_certificates;

    // Verifies the document's signatures against the file it was read from or last saved as and
    // shows the result in the bar and the panel. Runs on its own once the tab is first shown and
    // after every reload or save; checks nothing for an unsigned document.
    void check_signatures();

    // The page indexes the page commands act on: the thumbnails selected, ascending, or the
    // current page when none is.
    QList<int> selected_pages() const;

private:
    // Coalesces the checks asked for while control has not yet returned to the event loop.
    void _schedule_signature_check();
    bool check_pending_ = false;
};
