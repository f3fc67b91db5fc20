/*
 * Shows the document outline as a tree and writes the whole tree back after an edit. reload()
 * builds the items from a flat list of levelled entries, and entries() flattens them again for
 * commit(), the one place that writes. Commands change items with loading_ set, so that
 * itemChanged starts no write halfway, then call commit() themselves; renaming and drops reach it
 * through signals. writing_ keeps the panel from rebuilding on the notification of its own write.
 * A commit can end in reload(), which destroys the items, so no item pointer may be used after it.
 */
#include "panels/outline_panel.h"

#include "document/document_change.h"
#include "document/pdf_document.h"
#include "panels/small_button.h"
#include "viewer/pdf_view.h"

#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using mupdf::OutlineEntry;

namespace {

constexpr Qt::ItemFlags ITEM_FLAGS = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable
                                     | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;

// A top-level item has no parent item, so the tree itself is asked for its place.
int index_in_parent(QTreeWidget* tree, QTreeWidgetItem* item)
{
    return item->parent() ? item->parent()->indexOfChild(item) : tree->indexOfTopLevelItem(item);
}

int sibling_count(QTreeWidget* tree, QTreeWidgetItem* item)
{
    return item->parent() ? item->parent()->childCount() : tree->topLevelItemCount();
}

// Puts `item` at `index` among the children of `parent` (null: the top level), counted after
// the item left its place; it stays current and keeps its open state.
void place_item(QTreeWidget* tree, QTreeWidgetItem* item, QTreeWidgetItem* parent, int index)
{
    // The open state belongs to the view and is lost when the item leaves the tree, so it is read
    // first and set again after the insertion.
    const bool open = item->isExpanded();
    if (QTreeWidgetItem* old = item->parent())
        old->removeChild(item);
    else
        tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
    // The counts are taken after the removal, so the largest index is just past the remaining
    // siblings. Qt ignores an insertion at an index out of range, which would leave the item
    // outside the tree; clamping puts it at the nearest end.
    if (parent)
        parent->insertChild(std::clamp(index, 0, parent->childCount()), item);
    else
        tree->insertTopLevelItem(std::clamp(index, 0, tree->topLevelItemCount()), item);
    item->setExpanded(open);
    tree->setCurrentItem(item);
}

} // namespace

OutlineTree::OutlineTree(QWidget* parent) : QTreeWidget(parent)
{
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void OutlineTree::startDrag(Qt::DropActions)
{
    const QModelIndexList indexes = selectedIndexes();
    if (indexes.isEmpty())
        return;
    // Qt's own startDrag removes the selected rows after a drag that ended as a move. Here the
    // result of exec() is ignored, since that removal would hit the item drop_at() has just
    // placed.
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(indexes));
    drag->exec(Qt::MoveAction);
}

bool OutlineTree::drop_at(QPoint pos)
{
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return false;
    QTreeWidgetItem* target = itemAt(pos);
    // Walks from the row under the pointer up to the top level. Meeting the item on the way means
    // a drop on itself or a descendant, which would cut the branch off from the tree.
    for (QTreeWidgetItem* up = target; up; up = up->parent())
        if (up == item)
            return false;
    // Without a row under the pointer these values stand. The count still includes a top-level
    // item being moved, so it is one too high once that item is taken out; place_item() clamps it.
    QTreeWidgetItem* parent = nullptr;
    int index = topLevelItemCount();
    if (target) {
        // The margins of Qt's own drop indicator.
        const QRect row = visualItemRect(target);
        // A row 22 pixels high gives a margin of 4: the first and last 4 pixel rows mean above and
        // below, the 14 between mean onto the row.
        const int margin = std::clamp(int(row.height() / 5.5), 2, 12);
        const bool above = pos.y() - row.top() < margin;
        const bool below = row.bottom() - pos.y() < margin;
        if (!above && !below) {
            parent = target;
            index = target->childCount();
        } else {
            parent = target->parent();
            // With siblings A B C D, dropping A below C gives 2 + 1 = 3. A stood before C, so the
            // index drops to 2 and the order becomes B C A D.
            index = index_in_parent(this, target) + (above ? 0 : 1);
            // Counted without the item, which leaves its place first.
            if (item->parent() == parent && index_in_parent(this, item) < index_in_parent(this, target))
                --index;
        }
    }
    place_item(this, item, parent, index);
    if (parent)
        parent->setExpanded(true);
    emit moved();
    return true;
}

void OutlineTree::dropEvent(QDropEvent* event)
{
    // The base handler is not called, as it would move the rows itself. Its clean-up is therefore
    // done here: auto-scroll ends, the view leaves its dragging state and the drop indicator is
    // painted over.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (drop_at(event->position().toPoint())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

OutlinePanel::OutlinePanel(PdfDocument* model, PdfView* view, QWidget* parent)
    : QWidget(parent), model_(model), view_(view)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* bar = new QHBoxLayout;
    add_btn = _small_button(QStringLiteral("+"), QStringLiteral("Geçerli sayfaya yer imi ekle"), [this] { add_bookmark(); });
    add_child_btn = _small_button(QStringLiteral("+↳"), QStringLiteral("Alt yer imi ekle"), [this] { add_bookmark(true); });
    rename_btn = _small_button(QStringLiteral("✎"), QStringLiteral("Yeniden adlandır"), [this] { rename(); });
    target_btn = _small_button(QStringLiteral("⤓"), QStringLiteral("Hedefi geçerli sayfaya ayarla"), [this] { set_target(); });
    delete_btn = _small_button(QStringLiteral("✕"), QStringLiteral("Sil"), [this] { delete_bookmark(); });
    expand_btn = _small_button(QStringLiteral("⇱"), QStringLiteral("Tümünü genişlet"), [this] { expand_all(); });
    collapse_btn = _small_button(QStringLiteral("⇲"), QStringLiteral("Tümünü daralt"), [this] { collapse_all(); });
    for (QToolButton* b : {add_btn, add_child_btn, rename_btn, target_btn, delete_btn, expand_btn, collapse_btn})
        bar->addWidget(b);
    bar->addStretch(1);
    layout->addLayout(bar);

    tree = new OutlineTree(this);
    tree->setHeaderLabels({QStringLiteral("Yer imi"), QStringLiteral("Sayfa")});
    // Lets the view take one row's height for all of them instead of measuring each item of a long
    // outline.
    tree->setUniformRowHeights(true);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(tree, 1);

    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { go_to(item); });
    // Fires when an in-place rename ends, but also for data set by the panel's own commands;
    // commit() tells them apart by loading_.
    connect(tree, &QTreeWidget::itemChanged, this, [this] { commit(); });
    // The drop's drag is still running; the write waits for the event loop.
    connect(tree, &OutlineTree::moved, this, [this] { QTimer::singleShot(0, this, [this] { commit(); }); });
    connect(tree, &QWidget::customContextMenuRequested, this, &OutlinePanel::show_menu);
    connect(model_, &PdfDocument::changed, this, &OutlinePanel::on_changed);

    // Comes after the tree and its connections exist, because reload() fills the one and signals
    // through the others.
    reload();
}

void OutlinePanel::on_changed(const DocumentChange& change)
{
    if (writing_)
        return;
    // Page numbers of the targets follow the page tree; content edits leave the outline alone.
    if (change.flags & (ChangeFlag::OUTLINE | ChangeFlag::PAGE_TREE | ChangeFlag::DOCUMENT))
        reload();
}

QTreeWidgetItem* OutlinePanel::make_item(const OutlineEntry& entry) const
{
    auto* item = new QTreeWidgetItem(QStringList{entry.title, QString::number(entry.page)});
    // The page is held twice: as text in column 1 for display, and in this role, which entries()
    // and go_to() read. A change of target has to set both.
    item->setData(0, PAGE_ROLE, entry.page);
    // A role that was not set reads back as an invalid variant, which is how a missing point is
    // told from a point at (0, 0).
    if (entry.point)
        item->setData(0, POINT_ROLE, *entry.point);
    if (!entry.uri.isEmpty())
        item->setData(0, URI_ROLE, entry.uri);
    item->setFlags(ITEM_FLAGS);
    return item;
}

void OutlinePanel::reload()
{
    loading_ = true;
    tree->clear();
    QList<OutlineEntry> list;
    // Without a document, or when reading throws, the list stays empty and the panel shows an
    // empty tree.
    try {
        if (model_->doc())
            list = mupdf::read_outline(model_->doc());
    } catch (const std::exception& e) {
        qWarning("outline not readable: %s", e.what());
    }
    // Items are put together away from the tree and handed over at once: a long outline
    // then costs one update of the view, not one per item.
    QList<QTreeWidgetItem*> top;
    std::vector<std::pair<int, QTreeWidgetItem*>> open; // (level, item) of the ancestors
    for (const OutlineEntry& entry : list) {
        // What remains on the stack after popping is the parent. For levels 1, 2, 2, 1 the second
        // entry goes under the first, the third pops its sibling and goes there too, and the
        // fourth empties the stack and becomes top-level. An entry that skips a level, 1 then 3,
        // becomes a direct child.
        while (!open.empty() && open.back().first >= entry.level)
            open.pop_back();
        QTreeWidgetItem* item = make_item(entry);
        if (open.empty())
            top.append(item);
        else
            open.back().second->addChild(item);
        open.emplace_back(entry.level, item);
    }
    tree->addTopLevelItems(top);
    tree->expandToDepth(0);
    loading_ = false;
    // Sent after loading_ is cleared, so a receiver that edits an item here gets its change
    // written.
    emit rebuilt();
}

QList<OutlineEntry> OutlinePanel::entries() const
{
    QList<OutlineEntry> out;
    // Siblings are pushed last to first so that the first is popped first. For A with children B
    // and C, followed by D: D and A are pushed, A is popped and pushes C and B, and the result is
    // A, B, C, D.
    std::vector<std::pair<QTreeWidgetItem*, int>> pending; // pre-order without recursion
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        pending.emplace_back(tree->topLevelItem(i), 1);
    while (!pending.empty()) {
        auto [item, level] = pending.back();
        pending.pop_back();
        for (int i = item->childCount() - 1; i >= 0; --i)
            pending.emplace_back(item->child(i), level + 1);
        OutlineEntry e;
        e.level = level;
        e.title = item->text(0);
        e.page = item->data(0, PAGE_ROLE).toInt();
        // A missing page role also reads as 0, which is no valid 1-based page, so such an entry
        // goes to the first page. The -1 of an entry without a page passes through unchanged.
        if (e.page == 0)
            e.page = 1;
        const QVariant point = item->data(0, POINT_ROLE);
        if (point.isValid())
            e.point = point.toPointF();
        e.uri = item->data(0, URI_ROLE).toString();
        out.append(std::move(e));
    }
    return out;
}

void OutlinePanel::commit()
{
    if (loading_)
        return;
    // The list is complete before the edit begins, so the write does not depend on the tree while
    // the model is at work.
    const QList<OutlineEntry> list = entries();
    writing_ = true;
    const bool written = model_->edit(QStringLiteral("Yer imlerini düzenle"), DocumentChange::of(ChangeFlag::OUTLINE),
                                      [&] { mupdf::write_outline(model_->doc(), list); });
    writing_ = false;
    // A failed write was rolled back (and reported by the model): show the outline that is.
    if (!written)
        reload();
}

std::pair<int, std::optional<QPointF>> OutlinePanel::here() const
{
    const int pno = view_->current_page();
    // Without a page item there is nothing to map a position on, so just the page number is
    // returned, without a point.
    if (pno < 0 || pno >= int(view_->items().size()))
        return {pno + 1, std::nullopt};
    // The corner of the view can lie beside or above the page, in the gap around it; clamping
    // moves it onto the page before it is converted to PDF coordinates.
    const QPointF corner = view_->mapToScene(QPoint(0, 0));
    return {pno + 1, view_->scene_to_pdf(pno, view_->clamp_to_page(pno, corner))};
}

void OutlinePanel::go_to(QTreeWidgetItem* item)
{
    const int page = item ? item->data(0, PAGE_ROLE).toInt() : 0;
    // Entries without a target page, -1, do nothing on a click.
    if (page <= 0)
        return;
    const int pno = page - 1;
    // Has to run before the view moves, or the position taken would already be the destination.
    view_->remember_position();
    view_->go_to_page(pno);
    // The target spot goes to the top of the view, where the bookmark was set.
    const QVariant point = item->data(0, POINT_ROLE);
    if (point.isValid() && pno < int(view_->items().size())) {
        // Measured after go_to_page(), so the y value is the distance still missing to the top
        // edge. With the bar at 1000 and the spot at y 240, the bar goes to 1240; Qt limits it to
        // its range near the end of the document.
        const QPoint at = view_->mapFromScene(view_->pdf_to_scene(pno, point.toPointF()));
        view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->value() + at.y());
    }
}

void OutlinePanel::add_bookmark(bool child)
{
    // Taken before the dialog opens, so the title suggestion and the target agree.
    const auto [page, point] = here();
    bool ok = false;
    const QString title = QInputDialog::getText(this, QStringLiteral("Yer imi ekle"), QStringLiteral("Başlık:"),
                                                QLineEdit::Normal, QStringLiteral("Sayfa %1").arg(page), &ok);
    if (!ok || title.isEmpty())
        return;
    loading_ = true;
    OutlineEntry entry;
    entry.title = title;
    entry.page = page;
    entry.point = point;
    QTreeWidgetItem* item = make_item(entry);
    QTreeWidgetItem* current = tree->currentItem();
    // A child bookmark asked for without a current item falls through to the top level.
    if (child && current) {
        current->addChild(item);
        current->setExpanded(true);
    } else {
        // Before the first top-level bookmark to a later page: added this way, they stay in order.
        int at = tree->topLevelItemCount();
        // With top-level pages 2, 5 and 9, a new bookmark to page 5 stops at the 9 and gets index
        // 2, behind the existing one for the same page.
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->data(0, PAGE_ROLE).toInt() > page) {
                at = i;
                break;
            }
        }
        tree->insertTopLevelItem(at, item);
    }
    tree->setCurrentItem(item);
    loading_ = false;
    commit();
}

void OutlinePanel::rename()
{
    // Nothing is committed here: the finished editor changes the item, and itemChanged leads to
    // commit(). A cancelled editor changes nothing and so writes nothing.
    if (QTreeWidgetItem* item = tree->currentItem())
        tree->editItem(item, 0);
}

void OutlinePanel::set_target()
{
    QTreeWidgetItem* item = tree->currentItem();
    if (!item)
        return;
    const auto [page, point] = here();
    // The four calls below would each raise itemChanged; under loading_ they end in a single
    // commit and one undo step.
    loading_ = true;
    item->setData(0, PAGE_ROLE, page);
    item->setData(0, POINT_ROLE, point ? QVariant(*point) : QVariant());
    // The new target lies in the document, so an outward address the item had is dropped.
    item->setData(0, URI_ROLE, QVariant());
    item->setText(1, QString::number(page));
    loading_ = false;
    commit();
}

void OutlinePanel::delete_bookmark()
{
    QTreeWidgetItem* item = tree->currentItem();
    if (!item)
        return;
    loading_ = true;
    delete item; // takes its children along and leaves the tree
    loading_ = false;
    commit();
}

void OutlinePanel::move_to(QTreeWidgetItem* item, QTreeWidgetItem* parent, int index)
{
    // `index` counts the siblings without the item, as place_item() expects, so callers do not
    // correct it for the removal.
    loading_ = true;
    place_item(tree, item, parent, index);
    if (parent)
        parent->setExpanded(true);
    loading_ = false;
    commit();
}

void OutlinePanel::move_up()
{
    QTreeWidgetItem* item = tree->currentItem();
    if (item && index_in_parent(tree, item) > 0)
        move_to(item, item->parent(), index_in_parent(tree, item) - 1);
}

void OutlinePanel::move_down()
{
    QTreeWidgetItem* item = tree->currentItem();
    if (item && index_in_parent(tree, item) + 1 < sibling_count(tree, item))
        move_to(item, item->parent(), index_in_parent(tree, item) + 1);
}

void OutlinePanel::indent()
{
    QTreeWidgetItem* item = tree->currentItem();
    const int index = item ? index_in_parent(tree, item) : 0;
    if (index <= 0)
        return;
    // The sibling just above becomes the parent, so the first item of a level cannot be indented.
    QTreeWidgetItem* above = item->parent() ? item->parent()->child(index - 1) : tree->topLevelItem(index - 1);
    move_to(item, above, above->childCount());
}

void OutlinePanel::outdent()
{
    QTreeWidgetItem* item = tree->currentItem();
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    if (!parent)
        return;
    // Taking the item from its parent does not shift the parent among its own siblings, so the
    // index needs no correction. A null grandparent means the top level.
    move_to(item, parent->parent(), index_in_parent(tree, parent) + 1);
}

void OutlinePanel::expand_all()
{
    // Opening and closing branches is a state of the view and raises no itemChanged, so neither
    // this nor collapse_all() writes to the document.
    tree->expandAll();
}

void OutlinePanel::collapse_all()
{
    tree->collapseAll();
}

void OutlinePanel::show_menu(const QPoint& pos)
{
    // A click on empty space keeps the current item, and the commands then apply to that one.
    if (QTreeWidgetItem* item = tree->itemAt(pos))
        tree->setCurrentItem(item);
    QTreeWidgetItem* item = tree->currentItem();
    const int index = item ? index_in_parent(tree, item) : -1;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Geçerli sayfaya yer imi ekle"), this, [this] { add_bookmark(); });
    menu.addAction(QStringLiteral("Alt yer imi ekle"), this, [this] { add_bookmark(true); });
    // Takes commands without parameters; add_bookmark() has one and is therefore added through
    // lambdas above.
    const auto add = [&](const QString& text, void (OutlinePanel::*slot)(), bool enabled) {
        menu.addAction(text, this, slot)->setEnabled(enabled);
    };
    add(QStringLiteral("Yeniden adlandır"), &OutlinePanel::rename, item);
    add(QStringLiteral("Hedefi geçerli sayfaya ayarla"), &OutlinePanel::set_target, item);
    menu.addSeparator();
    // Moving up and indenting both need a sibling above, hence the same test. With no item the
    // index is -1, which disables both.
    add(QStringLiteral("Yukarı taşı"), &OutlinePanel::move_up, index > 0);
    add(QStringLiteral("Aşağı taşı"), &OutlinePanel::move_down, item && index + 1 < sibling_count(tree, item));
    add(QStringLiteral("Üstündekinin altına taşı"), &OutlinePanel::indent, index > 0);
    add(QStringLiteral("Bir düzey yukarı taşı"), &OutlinePanel::outdent, item && item->parent());
    menu.addSeparator();
    add(QStringLiteral("Sil"), &OutlinePanel::delete_bookmark, item);
    menu.exec(tree->viewport()->mapToGlobal(pos));
}
