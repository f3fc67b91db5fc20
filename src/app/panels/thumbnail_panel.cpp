/*
 * Shows a document's pages as a grid of lazily drawn thumbnails and turns selection and drops into
 * view moves and page reorders. Document changes either requeue single pages or rebuild the list;
 * both end in _schedule(), whose timer runs _tick() until no page needs drawing. Each page is
 * recorded on the panel's side, rasterised by a job and put into its item by _store(), which also
 * fills and trims the cache. The vectors geometries_, keys_ and drawn_ run parallel to the items,
 * so they are replaced together in rebuild(). The syncing_ flag keeps the panel and the view from
 * answering each other's signals.
 */
#include "panels/thumbnail_panel.h"

#include "document/document_change.h"
#include "document/pdf_document.h"
#include "jobs/job_runner.h"
#include "viewer/page_render.h"
#include "viewer/pdf_view.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QCoreApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

QIcon placeholder_icon(int width)
{
    QPixmap pixmap(width, int(width * 1.3));
    pixmap.fill(QColor(235, 235, 235));
    return QIcon(pixmap);
}

const QString DRAG_MARK = QStringLiteral("application/x-korvana-thumbnails");

std::vector<int> to_vector(const QList<int>& list)
{
    return std::vector<int>(list.begin(), list.end());
}

} // namespace

ThumbnailPanel::ThumbnailPanel(PdfDocument* model, PdfView* view, QWidget* parent)
    : QListWidget(parent), model_(model), view_(view), placeholder_(placeholder_icon(THUMB_W))
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Snap);
    setIconSize(QSize(THUMB_W, int(THUMB_W * 1.42)));
    setSpacing(6);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // A zero interval fires on each turn of the event loop, so _tick() has to stop the timer
    // itself once nothing is left to draw.
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &ThumbnailPanel::_tick);
    // `changed` follows every reloaded and pagesChanged, and says what kind of change it was.
    connect(model_, &PdfDocument::changed, this, &ThumbnailPanel::_changed);
    connect(view_, &PdfView::currentPageChanged, this, &ThumbnailPanel::_follow_view);
    connect(this, &QListWidget::itemSelectionChanged, this, &ThumbnailPanel::_selection_changed);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ThumbnailPanel::_schedule);
    rebuild();
}

void ThumbnailPanel::rebuild()
{
    // Clearing and refilling the list can emit selection signals; the flag keeps
    // _selection_changed() from moving the view because of them.
    syncing_ = true;
    clear();
    pdf_document* doc = model_->doc();
    const int n = model_->page_count();
    try {
        geometries_ = mupdf::page_geometries(doc);
        const std::vector<int> objects = operations::page_object_numbers(doc);
        // A key whose object stays 0 means "not cacheable": neither the lookup below nor _store()
        // uses the cache for it.
        keys_.assign(size_t(n), Key());
        for (int i = 0; i < n && i < int(objects.size()) && i < int(geometries_.size()); ++i) {
            const mupdf::PageGeometry& g = geometries_[size_t(i)];
            // Sizes are rounded to whole hundredths so that keys compare exactly as integers: a
            // width of 595.276 becomes 59528.
            keys_[size_t(i)] = Key{objects[size_t(i)], g.rotation, int(std::lround(g.width * 100)),
                                   int(std::lround(g.height * 100))};
        }
    } catch (const std::exception& e) {
        qWarning("thumbnails: %s", e.what());
        // Also discards keys filled in before the failure; the pages still get items, only without
        // the cache.
        keys_.assign(size_t(n), Key());
    }
    // Reading may have failed or come back short, while _start_render() indexes this by page, so
    // each page needs an entry.
    geometries_.resize(size_t(n));
    drawn_.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        auto* item = new QListWidgetItem(QString::number(i + 1));
        item->setData(Qt::UserRole, i);
        item->setTextAlignment(Qt::AlignHCenter);
        // Without the drop-enabled flag an item is no drop target itself; pages go between items,
        // not onto them.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
        const auto cached = keys_[size_t(i)].object ? cache_.find(keys_[size_t(i)]) : cache_.end();
        if (cached != cache_.end()) {
            item->setIcon(QIcon(cached->second.pixmap));
            drawn_[size_t(i)] = 1;
        } else {
            item->setIcon(placeholder_);
        }
        addItem(item);
    }
    queue_.clear();
    failed_.clear();
    in_flight_.clear(); // their results are for the old list
    const int current = view_->current_page();
    if (current >= 0 && current < count())
        setCurrentItem(item(current), QItemSelectionModel::NoUpdate); // no selection survives a rebuild
    syncing_ = false;
    _schedule();
}

// The item keeps its old picture until the new drawing arrives; only drawn_ says that it is out of
// date. Page numbers outside the list are skipped.
void ThumbnailPanel::update_pages(const QList<int>& pages)
{
    for (int page : pages) {
        if (page < 0 || page >= int(drawn_.size()))
            continue;
        cache_.erase(keys_[size_t(page)]);
        drawn_[size_t(page)] = 0;
        failed_.erase(page);
        in_flight_.erase(page); // a drawing under way shows the page as it was
        // A page already waiting is not queued twice. Pushing to the front reverses the given
        // order: pages 3 and 5 are drawn as 5, then 3.
        if (std::find(queue_.begin(), queue_.end(), page) == queue_.end())
            queue_.push_front(page);
    }
    _schedule();
}

void ThumbnailPanel::_changed(const DocumentChange& change)
{
    if (!change.structural()) {
        update_pages(change.pages);
        return;
    }
    // A page tree change keeps the page objects, so cached thumbnails stay good unless the
    // same step changed content too; a whole new document shares nothing with the old one.
    if (!(change.flags & ChangeFlag::PAGE_TREE) || !change.pages.isEmpty())
        cache_.clear();
    rebuild();
}

QList<int> ThumbnailPanel::selected_pages() const
{
    QList<int> pages;
    for (const QListWidgetItem* item : selectedItems())
        pages.append(item->data(Qt::UserRole).toInt());
    // The selection comes in no promised order, and callers rely on ascending pages.
    std::sort(pages.begin(), pages.end());
    if (pages.isEmpty())
        pages.append(view_->current_page());
    return pages;
}

// ---- drawing ----------------------------------------------------------------------------

void ThumbnailPanel::render_now()
{
    if (isVisible())
        _tick();
}

// Starting a running timer only restarts it, so many calls in a row lead to one tick. While the
// panel is hidden nothing starts; showEvent() calls this again.
void ThumbnailPanel::_schedule()
{
    if (isVisible())
        timer_.start();
}

// The range is half open and empty for an empty list. With 20 items in rows of four and the first
// row scrolled out, the halving tests 10, 5, 2, 4 and 3 and settles on 4; the scan then runs on to
// the first item below the viewport.
std::pair<int, int> ThumbnailPanel::_visible_range() const
{
    const int n = count();
    const int height = viewport()->height();
    // Items are laid out in page order, row by row: the first in sight is found by halving.
    int lo = 0;
    int hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (visualItemRect(item(mid)).bottom() < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    int end = lo;
    while (end < n && visualItemRect(item(end)).top() <= height)
        ++end;
    return {lo, end};
}

QList<int> ThumbnailPanel::visible_pages() const
{
    QList<int> pages;
    const auto [first, end] = _visible_range();
    for (int i = first; i < end; ++i)
        pages.append(i);
    return pages;
}

QList<int> ThumbnailPanel::drawn_pages() const
{
    QList<int> pages;
    for (size_t i = 0; i < drawn_.size(); ++i)
        if (drawn_[i])
            pages.append(int(i));
    return pages;
}

// Changed pages come first, even those out of sight, then the first page in sight that is neither
// drawn, failed nor in flight. Returns -1 when there is none, which lets _tick() stop the timer.
int ThumbnailPanel::_next_page()
{
    if (!queue_.empty()) {
        const int page = queue_.front();
        queue_.pop_front();
        return page;
    }
    const auto [first, end] = _visible_range();
    for (int i = first; i < end; ++i) {
        if (!drawn_[size_t(i)] && !failed_.count(i) && !in_flight_.count(i))
            return i;
        if (drawn_[size_t(i)]) {
            // in sight: the last to leave the cache
            const auto cached = cache_.find(keys_[size_t(i)]);
            if (cached != cache_.end())
                cached->second.used = ++clock_;
        }
    }
    return -1;
}

void ThumbnailPanel::_tick()
{
    if (!isVisible()) {
        timer_.stop();
        return;
    }
    // Recording happens here and takes time from the event loop, so a tick handles at most
    // PER_TICK pages and leaves the rest to the next one.
    for (int done = 0; done < PER_TICK; ++done) {
        const int page = _next_page();
        if (page < 0) {
            timer_.stop();
            return;
        }
        // The document can have fewer pages than the list until the list is rebuilt. A skipped
        // page still uses up one of this tick's turns.
        if (page >= count() || page >= model_->page_count())
            continue;
        _start_render(page);
    }
}

// The page is recorded here, where the document lives, and drawn on a worker: the recording
// holds what it needs, so the document may change meanwhile. A result for a page that changed
// or a list that was rebuilt since is dropped.
void ThumbnailPanel::_start_render(int page)
{
    const mupdf::PageGeometry& g = geometries_[size_t(page)];
    const double dpr = devicePixelRatioF();
    // The longer side becomes 1.4 times THUMB_W: a 595 × 842 page gets a scale of about 0.216 and
    // measures about 129 × 182, which fits the 130 × 184 icon. The inner maximum of 1 prevents a
    // division by zero for a page without size.
    const double scale = THUMB_W / std::max<double>(1, std::max(g.width, g.height)) * 1.4;
    PageRecording recording;
    try {
        mupdf::Page loaded = mupdf::load_page(model_->doc(), page);
        mupdf::update_page(loaded.get());
        recording = record_page_image(loaded.get(), scale, dpr, false);
    } catch (const std::exception& e) {
        _render_failed(page, QString::fromUtf8(e.what()));
        return;
    }
    // Tickets tell drawings of the same page apart. If page 4 is in flight with ticket 7, changes
    // and is started again with ticket 8, the result for 7 finds 8 in the map and is dropped.
    const quint64 ticket = ++tickets_;
    // Entered before the job starts, so that its result finds the ticket however soon it arrives.
    in_flight_[page] = ticket;
    jobs::JobRunner::shared()->start(
        this,
        [recording = std::move(recording)](jobs::JobControl& control) { return rasterise(recording, control.cookie()); },
        [this, page, ticket, dpr](QImage image) {
            const auto it = in_flight_.find(page);
            if (it == in_flight_.end() || it->second != ticket)
                return;
            in_flight_.erase(it);
            // A null image marks the page neither drawn nor failed, so a later tick can choose it
            // again.
            if (image.isNull() || page >= count())
                return;
            QPixmap pixmap = QPixmap::fromImage(image);
            // Uses the ratio the page was recorded with, which may differ from the panel's present
            // one if the window has changed screens.
            pixmap.setDevicePixelRatio(dpr);
            _store(page, pixmap);
        },
        [this, page, ticket](const QString& error) {
            const auto it = in_flight_.find(page);
            if (it != in_flight_.end() && it->second == ticket) {
                in_flight_.erase(it);
                _render_failed(page, error);
            }
        });
}

void ThumbnailPanel::_render_failed(int page, const QString& error)
{
    // the item keeps what it shows; the page is not tried again until it changes
    qWarning("thumbnail of page %d: %s", page + 1, qPrintable(error));
    // Keeps _next_page() from offering the page on every tick; update_pages() and rebuild() lift
    // the mark.
    failed_.insert(page);
}

QList<int> ThumbnailPanel::in_flight() const
{
    QList<int> pages;
    for (const auto& entry : in_flight_)
        pages.append(entry.first);
    return pages;
}

// The caller has checked that the page still has an item. A page without a page object shows its
// picture but is not cached.
void ThumbnailPanel::_store(int page, const QPixmap& pixmap)
{
    item(page)->setIcon(QIcon(pixmap));
    drawn_[size_t(page)] = 1;
    const Key& key = keys_[size_t(page)];
    if (key.object) {
        // The newest clock value makes this entry the last candidate for the trim that follows.
        cache_[key] = Cached{pixmap, ++clock_};
        _trim_cache();
    }
}

// Drops the least recently used thumbnails. The limit is twice the number in sight but at least
// MIN_CACHE: 12 in sight allow 60, 40 in sight allow 80.
void ThumbnailPanel::_trim_cache()
{
    const auto [first, end] = _visible_range();
    const size_t limit = size_t(std::max(MIN_CACHE, 2 * (end - first)));
    if (cache_.size() <= limit)
        return;
    std::vector<std::pair<quint64, Key>> by_age;
    by_age.reserve(cache_.size());
    for (const auto& [key, cached] : cache_)
        by_age.emplace_back(cached.used, key);
    std::sort(by_age.begin(), by_age.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::set<Key> gone;
    // With 63 entries and a limit of 60 this removes indexes 0 to 2, the three oldest. Adding the
    // limit to i avoids an unsigned subtraction.
    for (size_t i = 0; i + limit < by_age.size(); ++i) {
        cache_.erase(by_age[i].second);
        gone.insert(by_age[i].second);
    }
    // Items out of sight give their pixels back; those in sight keep theirs even when evicted.
    for (int i = 0; i < count(); ++i) {
        // Clearing drawn_ along with the icon makes _next_page() draw the page again when it is
        // scrolled back into sight.
        if (drawn_[size_t(i)] && (i < first || i >= end) && gone.count(keys_[size_t(i)])) {
            item(i)->setIcon(placeholder_);
            drawn_[size_t(i)] = 0;
        }
    }
}

void ThumbnailPanel::showEvent(QShowEvent* event)
{
    QListWidget::showEvent(event);
    // Picks up drawing that was asked for while the panel was hidden, when _schedule() did
    // nothing.
    _schedule();
}

void ThumbnailPanel::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    // A new size wraps the grid differently and can bring undrawn items into sight.
    _schedule();
}

// ---- following the view and clicks -------------------------------------------------------

void ThumbnailPanel::_follow_view(int page)
{
    // A selection of several pages is left alone, since making another item current would replace
    // it.
    if (syncing_ || page < 0 || page >= count() || selectedItems().size() > 1)
        return;
    syncing_ = true;
    // This also selects the item and so triggers _selection_changed(), which syncing_ keeps from
    // sending the view to the page again.
    setCurrentItem(item(page));
    scrollToItem(item(page));
    syncing_ = false;
}

void ThumbnailPanel::mousePressEvent(QMouseEvent* event)
{
    // Shift extends the selection over the pages in between, in page order. The grid's own
    // rubber-band range would take the neighbours of a narrow rectangle in the wrapped layout.
    const int anchor = currentRow();
    // The row is -1 when the click is not on an item; such clicks go to the list's own handling.
    const int row = indexAt(event->position().toPoint()).row();
    if (event->button() != Qt::LeftButton || !(event->modifiers() & Qt::ShiftModifier) || anchor < 0 || row < 0) {
        QListWidget::mousePressEvent(event);
        return;
    }
    const QItemSelection range(model()->index(std::min(anchor, row), 0), model()->index(std::max(anchor, row), 0));
    const bool keep = event->modifiers() & Qt::ControlModifier;
    // Selecting through the model leaves the current item where it is, so it stays the anchor:
    // with row 3 current, Shift-clicks on 7 and then 1 select 3 to 7 and then 1 to 3. With Control
    // held, the range is added to the selection instead.
    selectionModel()->select(range, keep ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
    event->accept();
}

void ThumbnailPanel::_selection_changed()
{
    if (syncing_ || !currentItem() || selectedItems().size() > 1)
        return;
    const int page = currentItem()->data(Qt::UserRole).toInt();
    // The view reports its new page while it moves; the flag makes _follow_view() ignore that
    // report.
    syncing_ = true;
    if (view_->current_page() != page)
        view_->go_to_page(page);
    syncing_ = false;
}

// ---- reordering ---------------------------------------------------------------------------

bool ThumbnailPanel::_reorder(const QString& label, const std::vector<int>& order)
{
    // Dropping pages where they already are must not leave an undo step or mark the document as
    // changed.
    if (operations::is_identity(order))
        return false;
    return model_->edit(label, DocumentChange::structure(),
                        [&] { operations::reorder_pages(model_->doc(), order); });
}

// The signal is emitted only after an edit that went through, not for an unchanged order or a
// failed edit.
bool ThumbnailPanel::move_before(const QList<int>& selected, int target)
{
    const std::vector<int> order = operations::dropped_order(to_vector(selected), count(), target);
    if (!_reorder(QStringLiteral("Sayfaları yeniden sırala"), order))
        return false;
    emit pagesReordered();
    return true;
}

namespace {
// A panel's address is unique only within its process, so the process id is added to tell panels
// of two running editors apart.
QByteArray drag_mark_of(const ThumbnailPanel* panel)
{
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(quintptr(panel));
}
} // namespace

QMimeData* ThumbnailPanel::mimeData(const QList<QListWidgetItem*>& items) const
{
    QMimeData* data = QListWidget::mimeData(items);
    if (data)
        data->setData(DRAG_MARK, drag_mark_of(this));
    return data;
}

// A known source decides by itself. Only when the platform gives none is the mark compared, and
// data without a mark yields an empty array, which never matches.
bool ThumbnailPanel::_own_drag(const QDropEvent* event) const
{
    if (event->source() == this)
        return true;
    const QMimeData* data = event->mimeData();
    return !event->source() && data && data->data(DRAG_MARK) == drag_mark_of(this);
}

// The half of the item under the pointer decides: over page index 2, the left half gives 2 and the
// right half 3. Where there is no item the result is count(), which puts the pages at the end.
int ThumbnailPanel::_target_at(const QPoint& pos) const
{
    const QListWidgetItem* target = itemAt(pos);
    if (!target)
        return count();
    const int page = target->data(Qt::UserRole).toInt();
    return pos.x() > visualItemRect(target).center().x() ? page + 1 : page;
}

// In InternalMove mode the list's own handlers turn down a drag whose source is not the list, so a
// drag known only by its mark is accepted here and kept from them.
bool ThumbnailPanel::_list_takes_drag(QDragMoveEvent* event) const
{
    if (!_own_drag(event))
        event->ignore();
    else if (event->source() == this)
        return true;
    else
        event->acceptProposedAction(); // ours, though the platform does not name the source
    return false;
}

void ThumbnailPanel::dragEnterEvent(QDragEnterEvent* event)
{
    if (_list_takes_drag(event))
        QListWidget::dragEnterEvent(event);
}

void ThumbnailPanel::dragMoveEvent(QDragMoveEvent* event)
{
    if (_list_takes_drag(event))
        QListWidget::dragMoveEvent(event);
}

void ThumbnailPanel::dropEvent(QDropEvent* event)
{
    if (!_own_drag(event)) {
        event->ignore();
        return;
    }
    // The list must not move its items itself: it is rebuilt from the reordered document.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    // The base class handler is not called, so its tidying up is done here: auto-scroll ends, the
    // dragging state is left and the drop indicator is painted over.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    // Selection and target are both read from the present items before the reorder leads to a
    // rebuild that deletes them.
    move_before(selected_pages(), _target_at(event->position().toPoint()));
}

