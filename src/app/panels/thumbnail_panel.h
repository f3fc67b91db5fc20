#pragma once
// The "Sayfalar" sidebar panel: a wrapping grid of page thumbnails that follows the view's page,
// moves the view on a click, holds the page selection of the page commands, offers those
// commands as its context menu and reorders pages by drag and drop.
//
// Thumbnails are drawn lazily, a few recorded per turn of the event loop and rasterised by the
// job runner, and only for the thumbnails in sight (and pages just changed): a long document
// opens at once, and scrolling through it keeps only what is shown plus a small cache. Cached thumbnails are known by their page object and
// its displayed size and rotation, so that after pages are moved, added or removed only the
// pages that are new or look different are drawn again.

#include "mupdf/pages.h"
#include "operations/page_ops.h"

#include <QIcon>
#include <QList>
#include <QListWidget>
#include <QPixmap>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

struct DocumentChange;
class PdfDocument;
class PdfView;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

class ThumbnailPanel : public QListWidget {
    Q_OBJECT
public:
    static constexpr int THUMB_W = 130;
    static constexpr int PER_TICK = 4;
    // Thumbnails kept besides the ones in sight, at the least.
    static constexpr int MIN_CACHE = 60;

    ThumbnailPanel(PdfDocument* model, PdfView* view, QWidget* parent = nullptr);

    // Items for all pages, placeholders where no thumbnail is cached; drawing starts afresh.
    void rebuild();
    // Draws these pages again, before anything else.
    void update_pages(const QList<int>& pages);
    // The selected pages, ascending; the view's current page when none is selected.
    QList<int> selected_pages() const;
    // Moves the `selected` pages before page `target` (0 … count) as one undoable step; does
    // nothing when the order stays. True when the document changed.
    bool move_before(const QList<int>& selected, int target);

    // What a drag of thumbnails carries: the list's own data and a mark naming this panel, so a
    // drop can tell the panel's own drags from anything else.
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;

    // Starts drawing the thumbnails in sight now rather than at the next turn of the event loop.
    void render_now();

    // Whether thumbnails are still waiting to be drawn.
    bool rendering() const { return timer_.isActive() || !in_flight_.empty(); }
    // Pages being drawn on a worker.
    QList<int> in_flight() const;
    // Pages whose item shows a drawn thumbnail (not the placeholder).
    QList<int> drawn_pages() const;
    // The pages whose items are in sight.
    QList<int> visible_pages() const;
    // How many thumbnails are held (in sight or cached).
    int cached_count() const { return int(cache_.size()); }

signals:
    void pagesReordered();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Key {
        int object = 0;
        int rotation = 0;
        int width = 0; // displayed size in hundredths of a point
        int height = 0;
        bool operator<(const Key& o) const
        {
            return std::tie(object, rotation, width, height) < std::tie(o.object, o.rotation, o.width, o.height);
        }
    };
    struct Cached {
        QPixmap pixmap;
        quint64 used = 0;
    };

    void _changed(const DocumentChange& change);
    void _tick();
    int _next_page();
    void _start_render(int page);
    void _render_failed(int page, const QString& error);
    void _store(int page, const QPixmap& pixmap);
    void _trim_cache();
    void _follow_view(int page);
    void _selection_changed();
    void _schedule();
    bool _own_drag(const QDropEvent* event) const;
    // Ignores drags from elsewhere and accepts the panel's own; true when the list's own
    // handling (drop indicator, auto-scroll) is to follow.
    bool _list_takes_drag(QDragMoveEvent* event) const;
    bool _reorder(const QString& label, const std::vector<int>& order);
    int _target_at(const QPoint& pos) const;
    // The items in sight: first and one past the last index.
    std::pair<int, int> _visible_range() const;

    PdfDocument* model_;
    PdfView* view_;
    QTimer timer_;
    bool syncing_ = false;
    QIcon placeholder_;
    std::deque<int> queue_; // changed pages, drawn before those in sight
    std::vector<mupdf::PageGeometry> geometries_;
    std::vector<Key> keys_;
    std::vector<char> drawn_; // per item: shows a thumbnail of the page as it is now
    std::set<int> failed_;
    std::map<int, quint64> in_flight_; // page → the ticket of the drawing that counts
    quint64 tickets_ = 0;
    std::map<Key, Cached> cache_;
    quint64 clock_ = 0;
};
