#pragma once
// The "Formlar" sidebar panel: every form field widget of the document with its name, type,
// value and page; goes to a field, fills it in or deletes it through the view, clears the form,
// and writes and reads the form's values as a JSON file (operations/form_data.h).
//
// The list follows the document's changes a moment after the last of a burst: an edit of some
// pages reads only those pages again (and updates the other widgets of the fields they hold);
// only a change of the page tree or of the whole document, such as undoing a page deletion,
// builds the whole list anew. Building it loads only the pages that hold widgets, a slice of
// them per turn of the event loop, so that a form of thousands of pages keeps the window
// responsive; changes that arrive meanwhile are followed once the list is complete.

#include "document/document_change.h"
#include "mupdf/forms.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <set>
#include <vector>

class PdfDocument;
class PdfView;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace operations {
struct FormField;
}

class FormPanel : public QWidget {
    Q_OBJECT
public:
    struct TypeName {
        mupdf::FieldKind kind;
        const char* name; // UTF-8
    };
    // The Turkish names of the field types; other types go by MuPDF's own name.
    static const std::array<TypeName, 7> TYPES;
    // Columns of the list.
    enum Column { NAME, TYPE, VALUE, PAGE };
    // How long after the last change of a burst the list follows it (milliseconds).
    static constexpr int REFRESH_MS = 150;

    // Time one slice of building the list may take before the event loop runs again
    // (milliseconds); a slice reads at least one page.
    int slice_ms = 30;

    FormPanel(PdfDocument* model, PdfView* view, QWidget* parent = nullptr);

    // Builds the whole list from the document: the first slice at once, the rest in slices.
    void reload();
    bool building() const { return builder_.isActive(); }
    // What the buttons do, on the current row where they need one.
    void edit_current();
    void delete_current();
    void reset_form();
    void export_data();
    void import_data();

    // The row's field, as stored in it: 0-based page and the widget's object number.
    static int row_page(const QTreeWidgetItem* item);
    static int row_xref(const QTreeWidgetItem* item);

    QToolButton* edit_btn;
    QToolButton* delete_btn;
    QToolButton* reset_btn;
    QToolButton* export_btn;
    QToolButton* import_btn;
    QTreeWidget* tree;

    // How often the whole list was built, and how many pages were read again on their own.
    int full_reloads = 0;
    int page_refreshes = 0;

private:
    void build_slice();
    void note_change(const DocumentChange& change);
    void follow_changes();
    void refresh_pages(const std::set<int>& pages);
    void go_to(QTreeWidgetItem* item);
    QTreeWidgetItem* make_row(const operations::FormField& field) const;
    void show_problem(const QString& text);

    PdfDocument* model_;
    PdfView* view_;
    QTimer refresh_timer_;
    // The list being built: the pages with widgets, and the next of them to read.
    QTimer builder_;
    std::vector<int> build_pages_;
    size_t build_next_ = 0;
    bool pending_all_ = false;
    std::set<int> pending_pages_;
};
