#pragma once
// The "Açıklamalar" sidebar panel: the document's annotations page by page with their type,
// author, date and text, optionally of one type only; a click shows one in the view, a double
// click opens its properties; deleting goes through the view; every comment can be written to
// a text or CSV file.
//
// The list is filled a slice at a time on the event loop, so that a document of thousands of
// pages and annotations never stops the window: first the rows, read from the page dictionaries
// without loading pages, then the text under highlights and other text markups without a
// comment, which needs the page's text. A change refreshes only the pages it touched, 150 ms
// after the last of a burst of changes; only changes to the page tree or the whole document
// build the list again. While the panel is hidden nothing is read: the changes are collected
// and applied when it is shown.

#include <QHash>
#include <QIcon>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace mupdf {
struct ListedAnnot;
}
struct DocumentChange;
class PdfDocument;
class PdfView;
class QComboBox;
class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class AnnotationPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int RELOAD_DELAY_MS = 150;
    // Longest text of a markup shown in the list.
    static constexpr int QUOTE_LENGTH = 120;
    // Time one slice of a fill may take before the event loop runs again (milliseconds).
    int slice_ms = 20;

    // Tree columns and item data.
    enum Column { COL_TYPE, COL_AUTHOR, COL_DATE, COL_CONTENT };
    static constexpr int PAGE_ROLE = Qt::UserRole; // 0-based page
    static constexpr int XREF_ROLE = Qt::UserRole + 1; // none for page rows
    static constexpr int QUOTE_ROLE = Qt::UserRole + 2; // true for markups shown by their text

    AnnotationPanel(PdfDocument* model, PdfView* view, QWidget* parent = nullptr);
    ~AnnotationPanel() override;

    // (Re)starts the timer whose expiry brings the list up to date with the changes so far.
    void schedule();
    // Builds the whole list again.
    void reload();

    // The current row's actions: show it, open its properties, delete it.
    void go_to_current();
    void edit_current();
    void delete_current();
    // Asks for a file and writes every comment to it.
    void export_comments();
    // Writes every listed annotation of the document to `path`, CSV when the name ends in
    // ".csv" (any case), text otherwise; the file is replaced. How many were written.
    int export_to(const QString& path);

    // Whether rows or texts are still being read, and whether rows are.
    bool filling() const { return slicer_.isActive(); }
    bool listing() const { return !row_queue_.empty(); }
    // How often the whole list was built, and the pages that were listed again alone (in
    // order), since the panel was made: a change is to touch only its own pages.
    int rebuilds() const { return rebuilds_; }
    const QList<int>& refreshed_pages() const { return refreshed_; }

    QComboBox* filter;
    QToolButton* edit_btn;
    QToolButton* delete_btn;
    QToolButton* export_btn;
    QTreeWidget* tree;
    QLabel* count_label;

signals:
    // The list is complete, texts included.
    void filled();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _changed(const DocumentChange& change);
    // The timer's expiry: applies the collected changes, unless the panel is hidden.
    void _apply_pending();
    void _start();
    void _run_slice();
    // Puts the page's rows in place of those it had.
    void _list_page(int pno, const std::vector<mupdf::ListedAnnot>& annots);
    // Fills in the text of the page's markups without a comment.
    void _quote_texts(int pno);
    // The next page of text_queue_ to read: one in sight if there is one.
    int _next_text_page() const;
    // Empties the tree, the rows not yet in it included.
    void _drop_rows();
    void _delete_detached();
    void _update_count();
    QIcon _icon(const QColor& color);
    // The annotation row current in the tree as (page, xref); none for a page row or no row.
    bool _current_annot(int* pno, int* xref) const;
    // Runs a user's action; a failure is shown in the "Hata" box.
    void _guarded(const std::function<void()>& action);

    PdfDocument* model_;
    PdfView* view_;
    QTimer reload_timer_;
    QTimer slicer_;
    // Changes not applied yet.
    bool pending_full_ = true;
    std::set<int> pending_pages_;
    // Work of the fill under way: pages to list, then pages whose markups need their text.
    std::deque<int> row_queue_;
    std::set<int> text_queue_;
    // The page rows by page. While the whole list is being built they wait outside the tree
    // (`attached_` false) and go in together once every page is read.
    std::map<int, QTreeWidgetItem*> page_rows_;
    bool attached_ = false;
    int total_ = 0;
    QHash<QRgb, QIcon> icons_;
    int rebuilds_ = 0;
    QList<int> refreshed_;
};
