#pragma once
// The "Yer imleri" sidebar panel: the document outline as an editable tree. A click leads the
// view to a bookmark's target; bookmarks are added for the current page and position, renamed
// in place, retargeted, moved (by drag and drop or by command) and deleted. Every edit writes
// the whole tree back as the document's outline, as one undo step.
//
// The tree is rebuilt only when a change touched the outline or the page tree (undo and redo
// included), never for an edit of page content, and not after the panel's own writes: it
// already shows what it wrote.

#include "mupdf/outline.h"

#include <QTreeWidget>
#include <QWidget>

class PdfDocument;
class PdfView;
class QToolButton;
struct DocumentChange;

// The tree of the panel. It moves items itself on an internal drop, so that every drop is one
// complete move, reported once the tree has its final shape.
class OutlineTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit OutlineTree(QWidget* parent = nullptr);

    // Moves the current item as a drop at `pos` (viewport coordinates) does: above or below
    // the row there near its edges, onto it (as its last child) in between, to the end of the
    // top level below the last row. False, and nothing moved, for a drop into the item's own
    // branch or without a current item.
    bool drop_at(QPoint pos);

signals:
    // An item was moved by a drop; the tree has its final shape.
    void moved();

protected:
    // The drop has moved the item already: the drag only carries it, it removes nothing.
    void startDrag(Qt::DropActions supported) override;
    void dropEvent(QDropEvent* event) override;
};

class OutlinePanel : public QWidget {
    Q_OBJECT
public:
    // Item data (column 0): the 1-based target page (-1: none), the target point in the page's
    // PDF coordinates (a QPointF, absent when none), an outward address.
    static constexpr int PAGE_ROLE = Qt::UserRole;
    static constexpr int POINT_ROLE = Qt::UserRole + 1;
    static constexpr int URI_ROLE = Qt::UserRole + 2;

    OutlinePanel(PdfDocument* model, PdfView* view, QWidget* parent = nullptr);

    // Builds the tree from the document's outline; the top level opens.
    void reload();
    // Asks for a title and adds a bookmark to the current page and position: at the top level
    // in page order, or (`child`) as the last child of the current item.
    void add_bookmark(bool child = false);
    // Opens the in-place editor on the current item's title.
    void rename();
    // Leads the current item to the current page and position.
    void set_target();
    // Deletes the current item with its children.
    void delete_bookmark();
    // Move the current item (commands of the tree's context menu) among its siblings, under its previous sibling (as the last
    // child), or out of its parent (right after it).
    void move_up();
    void move_down();
    void indent();
    void outdent();
    void expand_all();
    void collapse_all();

    // The tree as outline entries, depth-first.
    QList<mupdf::OutlineEntry> entries() const;

    OutlineTree* tree;
    QToolButton* add_btn;
    QToolButton* add_child_btn;
    QToolButton* rename_btn;
    QToolButton* target_btn;
    QToolButton* delete_btn;
    QToolButton* expand_btn;
    QToolButton* collapse_btn;

signals:
    // The tree was built anew from the document.
    void rebuilt();

private:
    void on_changed(const DocumentChange& change);
    // Writes the tree back as the document's outline, as one undo step.
    void commit();
    void go_to(QTreeWidgetItem* item);
    void show_menu(const QPoint& pos);
    // The current page (1-based) and the spot of it at the view's top left.
    std::pair<int, std::optional<QPointF>> here() const;
    // Puts `item` at `index` among the children of `parent` (null: the top level) and commits.
    void move_to(QTreeWidgetItem* item, QTreeWidgetItem* parent, int index);
    QTreeWidgetItem* make_item(const mupdf::OutlineEntry& entry) const;

    PdfDocument* model_;
    PdfView* view_;
    bool loading_ = false; // the panel itself fills or changes the tree
    bool writing_ = false; // the panel's own write is being announced
};
