#pragma once
// The page view: every page of one document as a scrollable column (or two columns) of page
// images. Zoom never scales the view's transform; the scene is laid out again at the new scale
// and the pages are rendered again at the new resolution, so one scene unit is always one
// device-independent pixel.
//
// Coordinate spaces: PDF coordinates are points of the unrotated page (origin at the crop box's
// top-left, y down); view coordinates are points of the page as displayed, after /Rotate; scene
// coordinates are scene units, scale() of them per point.

#include "viewer/page_item.h"
#include "viewer/page_render.h"

#include <QGraphicsView>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <optional>
#include <vector>

class PdfDocument;
class ToolSettings;

inline constexpr int GAP = 18; // scene units between pages, between rows and around the scene
inline constexpr double BASE_DPI = 96.0; // at zoom 1.0 a page shows at physical size on a 96-dpi screen

class PdfView : public QGraphicsView {
    Q_OBJECT
public:
    PdfView(PdfDocument* model, ToolSettings* settings, QWidget* parent = nullptr);

    PdfDocument* model() const { return model_; }
    // The model's document at this moment: undo, redo and replacement exchange it.
    pdf_document* doc() const;
    ToolSettings* settings() const { return settings_; }

    double zoom() const { return zoom_; }
    // "", "width" or "page"; while set, resizing and layout changes fit again.
    const QString& fit_mode() const { return fit_mode_; }
    // "single", "double" or "double_cover".
    const QString& layout_mode() const { return layout_mode_; }
    bool dark_pages() const { return dark_pages_; }
    const std::vector<PageItem*>& items() const { return items_; }
    // Scene units per PDF point.
    double scale() const { return zoom_ * BASE_DPI / 72.0; }

    void rebuild();
    void set_layout_mode(const QString& mode);
    void set_dark_pages(bool on);
    void refresh_pages(const QList<int>& pages);

    int current_page() const { return _current; }
    // Puts the page's top edge just below the top of the viewport, or centres `pdf_point`.
    void go_to_page(int pno, std::optional<QPointF> pdf_point = {});
    // Leaves any fit mode. The spot under `anchor_viewport` (default: the viewport's centre)
    // stays where it is.
    void set_zoom(double z, std::optional<QPointF> anchor_viewport = {});
    void zoom_in();
    void zoom_out();
    void fit_width(bool jump = true);
    void fit_page(bool jump = true);

    std::optional<int> _page_for_scene(QPointF sp) const;
    QPointF scene_to_view_pt(int pno, QPointF sp) const;
    QPointF scene_to_pdf(int pno, QPointF sp) const;
    QPointF pdf_to_scene(int pno, QPointF pt) const;
    QRectF pdf_rect_to_scene(int pno, const QRectF& rect) const;
    QRectF scene_rect_to_pdf(int pno, const QRectF& srect) const;
    QPointF clamp_to_page(int pno, QPointF sp) const;

    // The one place that redraws the overlays (text selection, search hits, annotation and
    // image selection) after the pages moved.
    void _redraw_overlays();

    // One render pass: renders the stale pages in and near the viewport and drops the images of
    // pages far from it. Runs from the render timer; public so that a benchmark can drive it.
    void _render_visible();

signals:
    void currentPageChanged(int pno);
    void zoomChanged(double zoom);
    void selectionChanged(const QString& text);
    void annotSelected(int pno, int xref);
    void message(const QString& text);
    void toolFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // What the layout and the coordinate transforms need of a page, read once per rebuild (and
    // again for a page that changed), so that neither loads pages.
    struct PageGeometry {
        double width = 595; // displayed size in points
        double height = 842;
        int rotation = 0;
        fz_point unrotated() const;
    };

    PageGeometry _read_geometry(int pno) const;
    fz_matrix _rotation(int pno) const;
    fz_matrix _derotation(int pno) const;

    void _layout();
    void _schedule_render();
    QRectF _visible_scene_rect() const;
    void _render_item(PageItem* item);
    void _on_scroll();
    std::optional<int> _page_at_center() const;
    void _apply_zoom(double z, std::optional<QPointF> anchor_viewport = {});
    QSizeF _max_page_size() const;
    QSizeF _avail_size() const;

    PdfDocument* model_;
    ToolSettings* settings_;
    QGraphicsScene* scene_;
    double zoom_ = 1.0;
    QString fit_mode_;
    QString layout_mode_ = QStringLiteral("single");
    bool dark_pages_ = false;
    std::vector<PageItem*> items_;
    std::vector<PageGeometry> geometry_;
    int _current = 0;
    QTimer _render_timer;
};
