#include "viewer/pdf_view.h"

#include "document/pdf_document.h"
#include "mupdf/geometry.h"
#include "mupdf/pages.h"
#include "settings/tool_settings.h"

#include <QGraphicsScene>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double MIN_ZOOM = 0.1;
constexpr double MAX_ZOOM = 16.0;
constexpr double ZOOM_STEP = 1.2;
constexpr double WHEEL_ZOOM_STEP = 1.15;
constexpr int RENDER_DELAY_MS = 15;
// Pages this far above and below the viewport are rendered ahead of being scrolled into view.
constexpr double RENDER_MARGIN = 400;
// Pages on either side of the visible ones that keep their images.
constexpr int KEEP_IMAGES = 8;

// Rows of page indexes as [first, last] pairs.
std::vector<std::pair<int, int>> layout_rows(int count, PageLayout mode)
{
    std::vector<std::pair<int, int>> rows;
    if (mode == PageLayout::SINGLE) {
        for (int i = 0; i < count; ++i)
            rows.emplace_back(i, i);
        return rows;
    }
    // The cover page stands alone, so that facing pages pair up as in a printed book.
    const int first_pair = mode == PageLayout::DOUBLE_COVER && count > 0 ? 1 : 0;
    if (first_pair)
        rows.emplace_back(0, 0);
    for (int i = first_pair; i < count; i += 2)
        rows.emplace_back(i, std::min(i + 1, count - 1));
    return rows;
}

QPointF map_point(const fz_matrix& m, QPointF p)
{
    return mupdf::transform(p, m);
}

// For the quarter-turn matrices of page rotation the image of a rectangle is again axis-parallel.
QRectF map_rect(const fz_matrix& m, const QRectF& r)
{
    return QRectF(map_point(m, r.topLeft()), map_point(m, r.bottomRight())).normalized();
}

QRectF item_rect(const PageItem* item)
{
    return QRectF(item->pos(), QSizeF(item->w, item->h));
}

} // namespace

PdfView::PdfView(PdfDocument* model, ToolSettings* settings, QWidget* parent)
    : QGraphicsView(parent),
      model_(model),
      settings_(settings ? settings : new ToolSettings(this)),
      scene_(new QGraphicsScene(this))
{
    setScene(scene_);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    // Zoom keeps its own anchor: the scene is laid out anew, the transform never changes.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setMouseTracking(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackgroundBrush(QColor(82, 86, 89));

    _render_timer.setSingleShot(true);
    connect(&_render_timer, &QTimer::timeout, this, &PdfView::render_visible);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PdfView::_on_scroll);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &PdfView::_schedule_render);
    connect(model_, &PdfDocument::reloaded, this, &PdfView::rebuild);
    connect(model_, &PdfDocument::pagesChanged, this, &PdfView::refresh_pages);
    connect(model_, &PdfDocument::aboutToChange, this, &PdfView::_clear_page_caches);
    // A failed edit was rolled back by the model; the user reads why in the status bar.
    connect(model_, &PdfDocument::editFailed, this, &PdfView::message);
    _create_handlers();
    set_tool(Tool::SELECT);
    rebuild();
}

pdf_document* PdfView::doc() const
{
    return model_->doc();
}

// ---- scene -------------------------------------------------------------------------------

PdfView::PageGeometry PdfView::_read_geometry(int pno) const
{
    try {
        return mupdf::page_geometry(model_->doc(), pno);
    } catch (const mupdf::Error& e) {
        // A page MuPDF cannot read still gets a place in the column, at the reference size.
        qWarning("page %d: %s", pno + 1, e.what());
        return PageGeometry{};
    }
}

void PdfView::rebuild()
{
    const int remembered = _current;
    // The scene is about to delete every item, the temporary one too; and a gesture cannot
    // outlive the pages it ran on.
    _cancel_gesture();
    _cancel_renders();
    _clear_page_caches();
    items_.clear();
    geometry_.clear();
    scene_->clear();
    _shown_any = false;

    if (model_->doc()) {
        try {
            geometry_ = mupdf::page_geometries(model_->doc());
        } catch (const mupdf::Error& e) {
            qWarning("page tree: %s", e.what());
            geometry_.clear();
        }
    }
    const int count = int(geometry_.size());
    items_.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto* item = new PageItem(i);
        scene_->addItem(item);
        items_.push_back(item);
    }
    _layout();
    _rebuild_text_overlays();
    _rebuild_annot_overlay();
    _rebuild_image_overlay();
    if (!items_.empty())
        go_to_page(std::min(remembered, count - 1));
    _schedule_render();
}

void PdfView::_layout()
{
    const double s = scale();
    if (items_.empty()) {
        scene_->setSceneRect(0, 0, 100, 100);
        return;
    }
    const auto rows = layout_rows(int(items_.size()), layout_mode_);
    auto item_w = [&](int i) { return geometry_[i].width * s; };
    auto item_h = [&](int i) { return geometry_[i].height * s; };
    auto row_width = [&](const std::pair<int, int>& row) {
        double width = GAP * (row.second - row.first);
        for (int i = row.first; i <= row.second; ++i)
            width += item_w(i);
        return width;
    };

    double maxw = 0;
    for (const auto& row : rows)
        maxw = std::max(maxw, row_width(row));

    double y = GAP;
    for (const auto& row : rows) {
        double x = GAP + (maxw - row_width(row)) / 2;
        double row_h = 0;
        for (int i = row.first; i <= row.second; ++i)
            row_h = std::max(row_h, item_h(i));
        for (int i = row.first; i <= row.second; ++i) {
            PageItem* item = items_[i];
            item->set_size(item_w(i), item_h(i));
            item->setPos(x, y + (row_h - item->h) / 2);
            x += item->w + GAP;
        }
        y += row_h + GAP;
    }
    scene_->setSceneRect(0, 0, maxw + 2 * GAP, y);
}

void PdfView::set_layout_mode(PageLayout mode)
{
    layout_mode_ = mode;
    const int remembered = _current;
    _layout();
    if (fit_mode_ == FitMode::WIDTH)
        fit_width(false);
    else if (fit_mode_ == FitMode::PAGE)
        fit_page(false);
    _redraw_overlays();
    go_to_page(remembered);
    _schedule_render();
}

void PdfView::_redraw_overlays()
{
    _draw_selection();
    _draw_search();
    _draw_annot_selection();
    _draw_image_selection();
}

// ---- rendering ---------------------------------------------------------------------------

void PdfView::_schedule_render()
{
    // Restarting postpones the pass, so a burst of scroll, zoom or resize events renders once.
    // Until the first page shows there is nothing to spare the work for: the empty view waits
    // only for the events already queued.
    _render_timer.start(_shown_any ? RENDER_DELAY_MS : 0);
}

QRectF PdfView::_visible_scene_rect() const
{
    return mapToScene(viewport()->rect()).boundingRect();
}

void PdfView::render_visible()
{
    if (!model_->doc()) // the tab is closing
        return;
    const QRectF shown = _visible_scene_rect();
    const QRectF vis = shown.adjusted(0, -RENDER_MARGIN, 0, RENDER_MARGIN);
    int first = -1;
    int last = -1;
    for (PageItem* item : items_) {
        if (!item_rect(item).intersects(vis))
            continue;
        if (first < 0)
            first = item->pno;
        last = item->pno;
        const QRectF needed = _needed_part(item, shown);
        if (!_shows(item->pix_scale, item->pix_area, item, needed) && !_render_pending(item->pno, needed))
            _render_item(item);
    }
    if (first < 0)
        return;
    const int lo = first - KEEP_IMAGES;
    const int hi = last + KEEP_IMAGES;
    for (PageItem* item : items_) {
        if ((item->pno < lo || item->pno > hi) && !item->pixmap.isNull())
            item->drop_image();
    }
    // Pages outside the kept range would lose their images at the next pass: stop their work.
    for (auto it = _renders.begin(); it != _renders.end();) {
        if (it->first < lo || it->first > hi) {
            if (it->second.job)
                it->second.job->cancel();
            it = _renders.erase(it);
        } else {
            ++it;
        }
    }
}

QRectF PdfView::_needed_part(const PageItem* item, const QRectF& shown) const
{
    return (item_rect(item) & shown).translated(-item->pos());
}

bool PdfView::_shows(double image_scale, const QRectF& area, const PageItem* item, const QRectF& needed) const
{
    if (std::abs(image_scale - scale()) > 1e-6)
        return false;
    if (area.isNull() || needed.isEmpty())
        return true;
    const QRectF covered(area.x() * item->w, area.y() * item->h, area.width() * item->w, area.height() * item->h);
    return covered.adjusted(-1, -1, 1, 1).contains(needed);
}

void PdfView::_render_item(PageItem* item)
{
    const int pno = item->pno;
    const double s = scale();
    _cancel_render(pno);
    PageRecording recording;
    QRectF area; // the part wanted, in fractions of the page; null for all of it
    try {
        mupdf::Page page = model_->page(pno);
        std::optional<QRectF> part;
        if (renders_in_parts(mupdf::displayed_rect(page.get()), s, devicePixelRatio())) {
            // What is in view and half a screen around it, so that small scrolls need nothing new.
            const QRectF shown = _visible_scene_rect();
            const double mx = shown.width() / 2;
            const double my = std::max(RENDER_MARGIN, shown.height() / 2);
            const QRectF want = (item_rect(item) & shown.adjusted(-mx, -my, mx, my)).translated(-item->pos());
            if (want.isEmpty())
                return; // out of sight: rendered when it comes near
            area = QRectF(want.x() / item->w, want.y() / item->h, want.width() / item->w, want.height() / item->h);
            part = QRectF(want.topLeft() / s, want.size() / s);
        }
        recording = record_page_image(page.get(), s, devicePixelRatio(), dark_pages_, part);
        // reading the page's fonts and images may have repaired a damaged file under its edits
        model_->notice_repair();
    } catch (const std::exception& e) {
        // The page keeps what it showed; the next pass that finds it stale tries again.
        qWarning("page %d not rendered: %s", pno + 1, e.what());
        return;
    }
    const quint64 generation = ++_render_generation;
    jobs::Job* job = jobs::JobRunner::shared()->start(
        this,
        [recording = std::move(recording)](jobs::JobControl& control) { return rasterise(recording, control.cookie()); },
        [this, pno, generation, s, area](QImage image) { _image_arrived(pno, generation, s, area, std::move(image)); },
        [this, pno, generation](const QString& error) {
            qWarning("page %d not rendered: %s", pno + 1, qPrintable(error));
            _image_arrived(pno, generation, 0, QRectF(), QImage());
        });
    _renders[pno] = PendingRender{job, generation, s, dark_pages_, area};
    ++_renders_started[pno];
}

bool PdfView::_render_pending(int pno, const QRectF& needed) const
{
    const auto it = _renders.find(pno);
    return it != _renders.end() && it->second.dark == dark_pages_
        && _shows(it->second.scale, it->second.area, items_[pno], needed);
}

void PdfView::_cancel_render(int pno)
{
    const auto it = _renders.find(pno);
    if (it == _renders.end())
        return;
    if (it->second.job)
        it->second.job->cancel();
    _renders.erase(it);
}

void PdfView::_cancel_renders()
{
    for (auto& [pno, pending] : _renders) {
        if (pending.job)
            pending.job->cancel();
    }
    _renders.clear();
}

void PdfView::_image_arrived(int pno, quint64 generation, double s, const QRectF& area, QImage image)
{
    const auto it = _renders.find(pno);
    if (it == _renders.end() || it->second.generation != generation)
        return; // a newer request stands, or none is wanted any more
    _renders.erase(it);
    if (image.isNull() || pno >= int(items_.size()))
        return;
    if (std::abs(s - scale()) > 1e-6) {
        _schedule_render(); // rendered for a zoom that is gone
        return;
    }
    items_[pno]->set_image(std::move(image), s, area);
    _shown_any = true;
    _trim_images();
}

void PdfView::_trim_images()
{
    std::vector<PageItem*> held;
    qint64 total = 0;
    for (PageItem* item : items_) {
        if (!item->pixmap.isNull()) {
            held.push_back(item);
            total += item->pixmap.sizeInBytes();
        }
    }
    if (total <= IMAGE_BUDGET_BYTES)
        return;
    const QRectF shown = _visible_scene_rect();
    const QPointF centre = shown.center();
    const auto distance = [&](const PageItem* item) {
        const QPointF d = item_rect(item).center() - centre;
        return std::abs(d.x()) + std::abs(d.y());
    };
    std::sort(held.begin(), held.end(), [&](const PageItem* a, const PageItem* b) { return distance(a) > distance(b); });
    for (PageItem* item : held) {
        if (total <= IMAGE_BUDGET_BYTES)
            break;
        if (item_rect(item).intersects(shown))
            continue; // what is in view stays, whatever it costs
        total -= item->pixmap.sizeInBytes();
        item->drop_image();
    }
}

void PdfView::set_dark_pages(bool on)
{
    dark_pages_ = on;
    _cancel_renders();
    for (PageItem* item : items_)
        item->drop_image();
    _schedule_render();
}

void PdfView::refresh_pages(const QList<int>& pages)
{
    const double s = scale();
    for (int p : pages) {
        _drop_page_caches(p);
        if (p < 0 || p >= int(items_.size()))
            continue;
        geometry_[p] = _read_geometry(p);
        PageItem* item = items_[p];
        if (std::abs(item->w - geometry_[p].width * s) > 0.5 || std::abs(item->h - geometry_[p].height * s) > 0.5)
            _layout();
        // Requested even when out of sight; the next pass drops it again if it is far away. The
        // old image stays up, stretched, until the new one arrives.
        item->pix_scale = 0;
        _render_item(item);
    }
    _redraw_overlays();
}

// ---- navigation --------------------------------------------------------------------------

void PdfView::_on_scroll()
{
    _schedule_render();
    const std::optional<int> pno = _page_at_center();
    if (pno && *pno != _current) {
        _current = *pno;
        emit currentPageChanged(_current);
    }
}

std::optional<int> PdfView::_page_at_center() const
{
    if (items_.empty())
        return std::nullopt;
    // The reading line: a third of the way down, where the eye rests rather than the middle.
    const QRectF vis = _visible_scene_rect();
    const double cy = vis.top() + 0.35 * vis.height();
    int best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const PageItem* item : items_) {
        const double top = item->y();
        const double bottom = top + item->h;
        if (top <= cy && cy <= bottom)
            return item->pno;
        const double distance = std::min(std::abs(top - cy), std::abs(bottom - cy));
        if (distance < best_distance) {
            best_distance = distance;
            best = item->pno;
        }
    }
    return best;
}

void PdfView::go_to_page(int pno, std::optional<QPointF> pdf_point)
{
    if (items_.empty())
        return;
    pno = std::clamp(pno, 0, int(items_.size()) - 1);
    if (pdf_point) {
        centerOn(pdf_to_scene(pno, *pdf_point));
    } else {
        const QPoint top = mapFromScene(QPointF(0, items_[pno]->y() - GAP / 2.0));
        verticalScrollBar()->setValue(verticalScrollBar()->value() + top.y());
    }
    // Scrolling may have announced a page on the way; the one asked for is the last word.
    _current = pno;
    emit currentPageChanged(pno);
    _schedule_render();
}

void PdfView::remember_position()
{
    if (items_.empty())
        return;
    // Kept in page coordinates, so that a zoom between the jump and the return does not matter.
    const QPointF centre = mapToScene(viewport()->rect().center());
    const int pno = page_for_scene(centre).value_or(_current);
    _back.push_back(Position{pno, scene_to_pdf(pno, centre)});
    constexpr std::size_t MAX_BACK = 100;
    if (_back.size() > MAX_BACK)
        _back.erase(_back.begin());
}

void PdfView::go_back()
{
    if (_back.empty())
        return;
    const Position back = _back.back();
    _back.pop_back();
    // A page deleted since then leaves the view on the last page there is.
    if (back.pno < int(items_.size()))
        go_to_page(back.pno, back.pt);
    else
        go_to_page(back.pno);
}

// ---- zoom --------------------------------------------------------------------------------

void PdfView::set_zoom(double z, std::optional<QPointF> anchor_viewport)
{
    fit_mode_ = FitMode::NONE;
    _apply_zoom(z, anchor_viewport);
}

void PdfView::zoom_in()
{
    set_zoom(zoom_ * ZOOM_STEP);
}

void PdfView::zoom_out()
{
    set_zoom(zoom_ / ZOOM_STEP);
}

void PdfView::_apply_zoom(double z, std::optional<QPointF> anchor_viewport)
{
    z = std::clamp(z, MIN_ZOOM, MAX_ZOOM);
    if (std::abs(z - zoom_) < 0.0001)
        return;
    const QPoint anchor = anchor_viewport ? anchor_viewport->toPoint() : viewport()->rect().center();
    const QPointF sp = mapToScene(anchor);
    const std::optional<int> pno = page_for_scene(sp);
    QPointF relative;
    if (pno) {
        const PageItem* item = items_[*pno];
        relative = QPointF((sp.x() - item->x()) / std::max(item->w, 1.0),
                           (sp.y() - item->y()) / std::max(item->h, 1.0));
    }

    zoom_ = z;
    _layout();

    if (pno) {
        const PageItem* item = items_[*pno];
        const QPointF moved(item->x() + relative.x() * item->w, item->y() + relative.y() * item->h);
        const QPoint delta = mapFromScene(moved) - anchor;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + delta.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() + delta.y());
    }
    _redraw_overlays();
    emit zoomChanged(z);
    _schedule_render();
}

void PdfView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    const double factor = event->angleDelta().y() > 0 ? WHEEL_ZOOM_STEP : 1.0 / WHEEL_ZOOM_STEP;
    set_zoom(zoom_ * factor, event->position());
    event->accept();
}

QSizeF PdfView::_avail_size() const
{
    // Room for a vertical scroll bar is always left; fitting must not make one appear and
    // change the width it fitted to.
    const int frame = 2 * frameWidth();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return QSizeF(width() - frame - bar, height() - frame);
}

QSizeF PdfView::_max_page_size() const
{
    if (geometry_.empty())
        return QSizeF(595, 842);
    const PageGeometry& g = geometry_[std::clamp(_current, 0, int(geometry_.size()) - 1)];
    return QSizeF(g.width, g.height);
}

void PdfView::fit_width(bool jump)
{
    const int cols = layout_mode_ == PageLayout::SINGLE ? 1 : 2;
    const double avail = _avail_size().width() - GAP * (cols + 1) - 2;
    _apply_zoom(avail / (_max_page_size().width() * cols * BASE_DPI / 72.0));
    fit_mode_ = FitMode::WIDTH;
    if (jump)
        go_to_page(_current);
}

void PdfView::fit_page(bool jump)
{
    const QSizeF page = _max_page_size();
    const int cols = layout_mode_ == PageLayout::SINGLE ? 1 : 2;
    const QSizeF avail = _avail_size();
    const double aw = avail.width() - (GAP * (cols + 1) + 2);
    const double ah = avail.height() - 2 * GAP;
    _apply_zoom(std::min(aw / (page.width() * cols), ah / page.height()) / (BASE_DPI / 72.0));
    fit_mode_ = FitMode::PAGE;
    if (jump)
        go_to_page(_current);
}

void PdfView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (fit_mode_ == FitMode::WIDTH)
        fit_width(false);
    else if (fit_mode_ == FitMode::PAGE)
        fit_page(true); // brings the current page back to the top
    _schedule_render();
}

// ---- coordinates -------------------------------------------------------------------------

fz_matrix PdfView::_rotation(int pno) const
{
    const PageGeometry& g = geometry_.at(pno);
    const fz_point u = g.unrotated();
    return mupdf::rotation_matrix(g.rotation, u.x, u.y);
}

fz_matrix PdfView::_derotation(int pno) const
{
    // Exact: inverting a quarter turn multiplies only by 0 and ±1.
    return mupdf::invert(_rotation(pno));
}

std::optional<int> PdfView::page_for_scene(QPointF sp) const
{
    for (const PageItem* item : items_) {
        if (item_rect(item).adjusted(-2, -2, 2, 2).contains(sp))
            return item->pno;
    }
    return std::nullopt;
}

QPointF PdfView::scene_to_view_pt(int pno, QPointF sp) const
{
    return (sp - items_.at(pno)->pos()) / scale();
}

QPointF PdfView::scene_to_pdf(int pno, QPointF sp) const
{
    return map_point(_derotation(pno), scene_to_view_pt(pno, sp));
}

QPointF PdfView::pdf_to_scene(int pno, QPointF pt) const
{
    return items_.at(pno)->pos() + map_point(_rotation(pno), pt) * scale();
}

QRectF PdfView::pdf_rect_to_scene(int pno, const QRectF& rect) const
{
    const QRectF v = map_rect(_rotation(pno), rect);
    const double s = scale();
    return QRectF(items_.at(pno)->pos() + v.topLeft() * s, v.size() * s);
}

QRectF PdfView::scene_rect_to_pdf(int pno, const QRectF& srect) const
{
    const QRectF v(scene_to_view_pt(pno, srect.topLeft()), scene_to_view_pt(pno, srect.bottomRight()));
    return map_rect(_derotation(pno), v);
}

QPointF PdfView::clamp_to_page(int pno, QPointF sp) const
{
    const PageItem* item = items_.at(pno);
    return QPointF(std::clamp(sp.x(), item->x(), item->x() + item->w),
                   std::clamp(sp.y(), item->y(), item->y() + item->h));
}

// ---- per-page caches -------------------------------------------------------------------

const operations::StructuredText& PdfView::stext(int pno)
{
    auto it = _stext_cache.find(pno);
    if (it == _stext_cache.end())
        it = _stext_cache.emplace(pno, operations::page_text(page_obj(pno))).first;
    return it->second;
}

fz_page* PdfView::page_obj(int pno)
{
    return model_->page_ref(pno);
}

void PdfView::_drop_page_caches(int pno)
{
    _stext_cache.erase(pno);
    _words_cache.erase(pno);
    _links_cache.erase(pno);
    _images_cache.erase(pno);
}

void PdfView::_clear_page_caches()
{
    _stext_cache.clear();
    _words_cache.clear();
    _links_cache.clear();
    _images_cache.clear();
}
