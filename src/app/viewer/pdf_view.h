#pragma once
// The page view: every page of one document as a scrollable column (or two columns) of page
// images. Zoom never scales the view's transform; the scene is laid out again at the new scale
// and the pages are rendered again at the new resolution, so one scene unit is always one
// device-independent pixel.
//
// Coordinate spaces: PDF coordinates are points of the unrotated page (origin at the crop box's
// top-left, y down); view coordinates are points of the page as displayed, after /Rotate; scene
// coordinates are scene units, scale() of them per point.

#include "color.h"
#include "document/document_change.h"
#include "jobs/job_runner.h"
#include "mupdf/annotation_create.h"
#include "mupdf/annotations.h"
#include "mupdf/handles.h"
#include "mupdf/pages.h"
#include "mupdf/links.h"
#include "operations/image_transform.h"
#include "operations/spans.h"
#include "operations/words.h"
#include "viewer/page_item.h"
#include "viewer/page_render.h"
#include "viewer/tool.h"
#include "viewer/tools/gesture_handler.h"

#include <QGraphicsView>
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <vector>

class PdfDocument;
class QGraphicsRectItem;
class QGraphicsItem;
class RectHandler;
class ToolSettings;

inline constexpr int GAP = 18; // scene units between pages, between rows and around the scene
// What the page images of one view may hold together; the farthest from sight go first.
inline constexpr qint64 IMAGE_BUDGET_BYTES = 128LL * 1024 * 1024;
inline constexpr double BASE_DPI = 96.0; // at zoom 1.0 a page shows at physical size on a 96-dpi screen

// How the zoom follows the view's size: not at all, or fitting the pages' width or whole pages.
enum class FitMode { NONE, WIDTH, PAGE };
// Pages one below the other, two side by side, or two side by side after a cover page alone.
enum class PageLayout { SINGLE, DOUBLE, DOUBLE_COVER };

// The image selection: the corners of the image's unit square in handle order, how far (scene
// units) the turning knob stands above the middle of the top edge, and the shortest side
// (points) scaling may leave.
inline constexpr std::array<QPointF, 4> IMAGE_CORNERS = {QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};
inline constexpr double ROTATE_HANDLE_OFFSET = 26;
inline constexpr double MIN_IMAGE_SIDE = 4;

// A colour as Qt paints it: each component × 255, truncated; no colour is fully transparent.
QColor qcolor(const Color& color, int alpha = 255);

class PdfView : public QGraphicsView {
    Q_OBJECT
public:
    // Without a shared settings record the view keeps one of its own.
    PdfView(PdfDocument* model, ToolSettings* settings, QWidget* parent = nullptr);

    PdfDocument* model() const { return model_; }
    // The model's document at this moment: undo, redo and replacement exchange it.
    pdf_document* doc() const;
    ToolSettings* settings() const { return settings_; }

    double zoom() const { return zoom_; }
    // While fitting, resizing and layout changes fit again.
    FitMode fit_mode() const { return fit_mode_; }
    PageLayout layout_mode() const { return layout_mode_; }
    bool dark_pages() const { return dark_pages_; }
    const std::vector<PageItem*>& items() const { return items_; }
    // Scene units per PDF point.
    double scale() const { return zoom_ * BASE_DPI / 72.0; }

    void rebuild();
    void set_layout_mode(PageLayout mode);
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
    // Remembers where the view is (the point at the viewport's centre) before a jump that the
    // user may want to undo, such as following a link inside the document.
    void remember_position();
    // Returns to the last remembered position ("Geri git", Alt+Left); nothing when none is left.
    void go_back();
    bool can_go_back() const { return !_back.empty(); }

    std::optional<int> page_for_scene(QPointF sp) const;
    QPointF scene_to_view_pt(int pno, QPointF sp) const;
    QPointF scene_to_pdf(int pno, QPointF sp) const;
    QPointF pdf_to_scene(int pno, QPointF pt) const;
    QRectF pdf_rect_to_scene(int pno, const QRectF& rect) const;
    QRectF scene_rect_to_pdf(int pno, const QRectF& srect) const;
    QPointF clamp_to_page(int pno, QPointF sp) const;

    // One render pass: renders the stale pages in and near the viewport and drops the images of
    // pages far from it. Runs from the render timer; public so that a benchmark can drive it.
    void render_visible();

    Tool tool() const { return tool_; }
    // Ends any running gesture and drops a polygon in progress; the text selection survives.
    void set_tool(Tool tool);

    // The Edit menu's commands on the text and annotation selections.
    void copy_selection();
    bool delete_selected_annot(); // whether something was selected and deleted

    // Per-page caches, filled on first use and dropped when the page changes, when a checkpoint
    // is taken and when the scene is rebuilt. The loaded page itself is the model's: callers
    // fetch it at each use and keep no page or annotation pointer across a change.
    const operations::StructuredText& stext(int pno);
    fz_page* page_obj(int pno);

    // ---- public: text selection, search hits and links ----
    // A search hit: page index and the hit's quadrilaterals in PDF coordinates, one per line.
    using SearchHit = std::pair<int, std::vector<operations::Quad>>;

    // The page's words and links, extracted once and kept until the page changes. A page that
    // cannot be read has none.
    const std::vector<operations::Word>& words(int pno);
    const std::vector<mupdf::Link>& links(int pno);

    bool has_text_selection() const { return _sel.has_value(); }
    // One rectangle (PDF coordinates) per selected line, page by page.
    std::map<int, std::vector<QRectF>> selection_rects();
    // Words of a line joined by single spaces, lines by "\n".
    QString selected_text();
    // Every word of the page (default: the current one); a page without words changes nothing.
    void select_all_page(std::optional<int> pno = std::nullopt);

    // Shows the hits, `index` as the current one, and centres the view on it.
    void set_search_results(const std::vector<SearchHit>& results, int index = 0);
    const std::vector<SearchHit>& search_results() const { return _search; }
    int search_index() const { return _search_index; }

    // The first link of the page whose hot area contains the PDF point.
    std::optional<mupdf::Link> hit_link(int pno, QPointF pt);

    // ---- public: annotation and field selection ----
    // What the selection holds: an annotation or a form field (a widget).
    enum class AnnotKind { ANNOT, WIDGET };
    struct AnnotSelection {
        int pno = 0;
        int xref = 0; // object number (see mupdf/annotations.h for inline annotations)
        AnnotKind kind = AnnotKind::ANNOT;
    };
    const std::optional<AnnotSelection>& annot_selection() const { return _annot_sel; }

    // Looked up on the page afresh at every call; none when the object is gone.
    std::optional<mupdf::AnnotInfo> page_annot(int pno, int xref);
    std::optional<mupdf::WidgetInfo> page_widget(int pno, int xref);
    // The first form field under a PDF point, without tolerance.
    std::optional<int> hit_widget(int pno, QPointF pt);

    // Selects and outlines the object; emits annotSelected.
    void select_annot(int pno, int xref, AnnotKind kind = AnnotKind::ANNOT);
    // Fills in a form field by its type: toggles a check box, switches a radio button on, asks
    // for a text or a choice. An empty signature field asks for signing it
    // (emptySignatureFieldClicked); a signed one only shows a hint.
    void edit_widget(int pno, int xref);
    // Edits the selected annotation's properties; a selected field is filled in instead.
    void edit_annot_properties();

    // Whether a scene point is on the selection's resize handle.
    bool on_annot_handle(QPointF sp);
    // Moves or resizes the selected object to a PDF rectangle.
    void apply_annot_rect(const QRectF& rect);

    // ---- public: in-place text editing ----
    // Removes the text under the current selection ("Seçili metni sil").
    void delete_selected_text();

    // ---- public: image selection and transformation (pdf_view_images.cpp) ----
    // One drawing of an image object on a page: the object number (0 for an inline image) and
    // the drawing's occurrence among the page's drawings of that object, in drawing order.
    struct ImageSelection {
        int pno = 0;
        int xref = 0;
        int occurrence = 0;
    };
    // The handle kinds: a corner index 0–3, or the turning knob.
    static constexpr int ROTATE_KNOB = -1;

    const std::optional<ImageSelection>& image_selection() const { return _image_sel; }
    // Looked up afresh; none without a selection or when the drawing is gone.
    std::optional<fz_matrix> image_selection_matrix();
    // The unit square's corners under `matrix` (PDF coordinates), in scene coordinates.
    std::array<QPointF, 4> image_quad(int pno, const fz_matrix& matrix) const;
    // The middle of the quad's top edge and the knob beyond it.
    std::pair<QPointF, QPointF> image_rotate_handle(const std::array<QPointF, 4>& quad) const;
    // ROTATE_KNOB or a corner index for a scene point on a handle of the selection.
    std::optional<int> image_handle_at(QPointF sp);

    // ---- public: off-thread rendering ----
    // Whether page images are still on their way from the workers.
    bool rendering() const { return !_renders.empty(); }
    // How many renders of page pno were started since the view was built: shows which pages an
    // edit made stale.
    int renders_started(int pno) const
    {
        const auto it = _renders_started.find(pno);
        return it == _renders_started.end() ? 0 : it->second;
    }

    // ---- public: a rectangle for a command ----
    // The next rectangle dragged on a page goes to `done` (page, PDF coordinates) instead of to
    // the tool, which comes back afterwards; Esc or choosing a tool ends the wait without it.
    void pick_rect(std::function<void(int pno, QRectF rect)> done);
    bool picking_rect() const;

signals:
    void currentPageChanged(int pno);
    void zoomChanged(double zoom);
    void selectionChanged(const QString& text);
    void annotSelected(int pno, int xref);
    void message(const QString& text);
    void toolFinished();
    // A click on a signature field that holds no signature yet; rect in PDF coordinates.
    void emptySignatureFieldClicked(int pno, const QString& name, const QRectF& rect);
    // A left-button gesture was released and its tool's step has run.
    void gestureFinished(const Gesture& gesture);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Handlers reach the view through it and nothing else.
    friend class ToolHost;

    // ---- private: helpers of the public sections above, and the tools' steps ----
    // The tools' handlers reach these through ToolHost only.
    void clear_selection();
    void clear_annot_selection();
    // The selected words, page by page, in extraction order.
    std::map<int, std::vector<operations::Word>> selection_words();
    // Marks the selected lines with one annotation of the markup tool's type per page, as one
    // step; the selection is forgotten. Whether anything was created.
    bool markup_selection(Tool tool);
    // One redaction mark per selected line, to be applied later by the window's command.
    void redact_selection();
    // Goes to a place in the document, or offers a web, mail or telephone address to the
    // desktop; files, programs and other schemes are never opened.
    void follow_link(const mupdf::Link& link);
    // The topmost annotation within `tol` points of a PDF point; links, pop-ups and fields
    // never count.
    std::optional<int> hit_annot(int pno, QPointF pt, double tol = 3);
    void clear_image_selection();

    // The one place that redraws the overlays (text selection, search hits, annotation and
    // image selection) after the pages moved.
    void _redraw_overlays();
    // Drop the per-page caches (see stext, page_obj).
    void _drop_page_caches(int pno);
    void _clear_page_caches();
    // The index of the word containing a PDF point, failing that (unless `strict`) of the
    // nearest word, where a word on the pointer's line beats a closer one on another line.
    std::optional<int> _nearest_word(int pno, QPointF pt, bool strict);
    // The selected object's rectangle (PDF coordinates); none without a selection or when the
    // object or its page is gone.
    std::optional<QRectF> _annot_sel_rect();
    // Draws the dashed box and the resize handle again; a stale selection is dropped here.
    void _draw_annot_selection();
    // The span (with its line) at or within 3 points of a PDF point; blank spans never count.
    std::optional<std::pair<operations::Span, operations::Line>> _span_at(int pno, QPointF pt);
    // The text block (or with `line_only` the one line) at or within 3 points of a PDF point:
    // the union of its lines' boxes and the lines.
    std::optional<std::pair<QRectF, std::vector<operations::Line>>> _text_block_at(int pno, QPointF pt,
                                                                                   bool line_only);
    // The dashed box with a ghost of the rendered page under it, for moving text or images.
    QGraphicsRectItem* _move_preview(int pno, const QRectF& pdf_rect, const QColor& color);
    void _select_image(int pno, const operations::ImagePlacement& placement);
    // The page's image drawings, read once and kept until the page changes; a page MuPDF
    // cannot read draws none.
    const std::vector<operations::ImagePlacement>& _images(int pno);
    // The topmost drawing whose bounding box holds a PDF point.
    std::optional<operations::ImagePlacement> _image_at(int pno, QPointF pt);
    // Looked up afresh; none without a selection or when the drawing is gone.
    std::optional<QRectF> _image_sel_rect();
    // Draws the outline, the corners and the knob again; a drawing that is gone ends the selection.
    void _draw_image_selection();
    // Sets the pointer's shape for what is under it; whether that is a handle.
    bool _image_handle_cursor(QPointF sp);
    // Places the selected drawing by its transform followed by `change` (PDF coordinates), as
    // the step `label`. With `repeated` (a held key) the change joins the step the key's first
    // press made. A drawing that cannot be changed is told in the status bar and leaves no step.
    void _apply_image_change(const fz_matrix& change, const QString& label, bool repeated = false);
    // The tools' steps. pt, vertices and stroke are PDF
    // coordinates; sp, sp0, sp1 and srect scene coordinates.
    // text selection and annotations
    void _start_select(int pno, QPointF sp, QPointF pt, Qt::KeyboardModifiers modifiers);
    void _start_markup(int pno, QPointF pt);
    void _extend_selection(QPointF sp);
    void _release_select(int pno, QPointF sp0, QPointF sp, QPointF pt0, DragKind mode, QGraphicsItem* temp,
                         bool moved);
    void _double_click_select(int pno, QPointF pt);
    void _update_annot_band(QPointF sp);
    // markup
    void _finish_markup(Tool tool);
    // images (pdf_view_images.cpp)
    void _image_menu(int pno, QPointF pt, QPoint global);
    void _rotate_page(int pno, int degrees);
    // Renders the page at 200 dpi into a PNG or JPEG file the user names.
    void _save_page_image(int pno);
    // the rectangle tools the rect handler leaves to the view (pdf_view_rect.cpp); rect is in
    // PDF coordinates, srect in scene units
    void _finish_rect(Tool tool, int pno, QRectF srect, bool moved, QPointF sp0);
    void _zoom_rect(QRectF srect, bool moved, QPointF sp0);
    // images and signatures (pdf_view_image_place.cpp): the size in points a click gives the
    // chosen file, none when there is no readable file; and the placement itself
    std::optional<QSizeF> _image_natural_size(Tool tool, int pno);
    void _place_image(Tool tool, int pno, QRectF rect);

    struct PanStart {
        QPointF pos; // viewport coordinates
        int h = 0; // scroll-bar values
        int v = 0;
    };

    // What the layout and the coordinate transforms need of a page, read once per rebuild (and
    // again for a page that changed), so that neither loads pages.
    using PageGeometry = mupdf::PageGeometry;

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

    // ---- input (pdf_view_input.cpp) ----
    void _create_handlers();
    GestureHandler* _handler_for(Tool tool) const;
    // The rectangle tools' handler, which also takes the rectangle pick_rect waits for.
    RectHandler& _rect_tool() const;
    // Runs one input step; a failure is told in the status bar and ends the running gesture,
    // so the view stays usable.
    void _guarded(const char* what, const std::function<void()>& step);
    // The last failure told, so that a page failing on every pointer move is told once, not
    // on every move: the same text again within a few seconds is neither shown nor logged.
    QString _last_failure;
    QElapsedTimer _last_failure_at;
    void _show_temp(QGraphicsItem* item);
    void _remove_temp();
    // Ends the running gesture: the temporary item, the press and what the handler collected.
    void _cancel_gesture();
    bool _key(QKeyEvent* event);
    void _context_menu(QPoint pos, QPoint global);
    void _hover(QPointF sp);
    void _clear_hover();
    // A right click of the selection tool selects what is under it, for the menu's commands.
    void _context_select(int pno, QPointF pt);

    PdfDocument* model_;
    ToolSettings* settings_;
    QGraphicsScene* scene_;
    double zoom_ = 1.0;
    FitMode fit_mode_ = FitMode::NONE;
    PageLayout layout_mode_ = PageLayout::SINGLE;
    bool dark_pages_ = false;
    std::vector<PageItem*> items_;
    std::vector<PageGeometry> geometry_;
    int _current = 0;
    QTimer _render_timer;
    bool _shown_any = false; // a page image has arrived since the scene was built
    struct Position {
        int pno;
        QPointF pt; // PDF coordinates of page pno, at the viewport's centre
    };
    std::vector<Position> _back; // newest last

    // input routing; what a gesture collects is its handler's
    Tool tool_ = Tool::SELECT;
    ToolHost _host{*this};
    std::vector<std::unique_ptr<GestureHandler>> _handlers;
    GestureHandler* _handler = nullptr; // the current tool's; none for the hand tool
    std::optional<PressRecord> _press; // none while no left-button gesture runs
    DragKind _drag_mode = DragKind::NONE;
    QGraphicsItem* _temp = nullptr; // rubber band, drawing preview, move or polygon preview
    std::optional<PanStart> _pan; // middle-button panning
    std::optional<QPointF> _hand_press; // viewport position of a left press under a panning tool

    // per-page caches (see stext, page_obj)
    std::map<int, operations::StructuredText> _stext_cache;

    // ---- private: text selection, search hits and links ----
    struct WordRef {
        int pno = 0;
        int index = 0; // in words(pno)
        bool operator==(const WordRef& o) const { return pno == o.pno && index == o.index; }
        bool operator<(const WordRef& o) const { return pno != o.pno ? pno < o.pno : index < o.index; }
    };
    struct TextSelection {
        WordRef anchor; // where the selection started; Shift+click and drags move only the other end
        WordRef active;
    };
    // The two ends, earlier first: a selection made backwards covers the same words.
    std::pair<WordRef, WordRef> _ordered_sel() const;
    void _select_words(WordRef anchor, WordRef active);
    void _draw_selection();
    void _draw_search();
    // After the scene was cleared and laid out again: the overlays' items are gone, the
    // selection is dropped and the hits on pages that still exist are drawn again.
    void _rebuild_text_overlays();
    // Outlines a rectangle (PDF coordinates) under the pointer; none removes the outline.
    void _show_hover_rect(int pno, const std::optional<QRectF>& rect, const QColor& color);
    void _open_uri(const QString& uri);
    // The bounding box of the image drawing under a PDF point, for the hover outline.
    std::optional<QRectF> _image_box_at(int pno, QPointF pt);

    std::optional<TextSelection> _sel;
    std::vector<QGraphicsItem*> _sel_items;
    std::vector<SearchHit> _search;
    int _search_index = -1;
    std::vector<QGraphicsItem*> _search_items;
    QGraphicsRectItem* _hover_item = nullptr;
    std::map<int, std::vector<operations::Word>> _words_cache;
    std::map<int, std::vector<mupdf::Link>> _links_cache;

    // ---- private: markup, drawing, notes (pdf_view_markup.cpp) ----
    // The settings' opacity and author with the given colours; `bordered` adds the width.
    mupdf::AnnotStyle _style(const Color& color, const Color& interior = std::nullopt, bool bordered = false) const;
    static QList<int> _pages_of(const std::map<int, std::vector<QRectF>>& rects);

    // ---- private: annotation and field selection ----
    // Where the selection tool hands input to annotations and form fields before it selects
    // text; each returns whether an annotation or field took the input.
    // A left press: the selected one's resize handle, a field, an annotation (sets the drag mode).
    bool _press_annot(int pno, QPointF sp, QPointF pt);
    // A release after a "move", "resize" or "widget" press.
    bool _release_annot(int pno, QPointF sp0, QPointF sp, QPointF pt0, DragKind mode, QGraphicsItem* temp,
                        bool moved);
    // A double-click on an annotation opens its properties.
    bool _double_click_annot(int pno, QPointF pt);
    // The cursor over the resize handle, a field or an annotation.
    std::optional<Qt::CursorShape> _annot_hover_cursor(int pno, QPointF sp, QPointF pt);
    // What the pointer is over, told without a click: a note's text as a tooltip, with the
    // selection tool a link's target in the status bar. Runs for every tool's hover.
    void _hover_tips(QPointF sp);
    // Whether the selected object can be moved, and whether resized: annotations of a type
    // MuPDF draws from points can be neither, and notes and attachments keep the fixed size of
    // their icon.
    bool _sel_movable();
    bool _sel_resizable();
    // The rectangle (PDF coordinates) of the annotation under a PDF point, for the eraser's hover.
    std::optional<QRectF> _annot_rect_at(int pno, QPointF pt);
    // After the scene was cleared: the overlay items are gone and the selection with them.
    void _rebuild_annot_overlay();
    // Sets the field's value as one step of the history.
    void _fill_widget(int pno, int xref, const QString& value);
    // What an edit of the selected object touches.
    static DocumentChange _touching(const AnnotSelection& sel);

    std::optional<AnnotSelection> _annot_sel;
    std::vector<QGraphicsItem*> _annot_items; // the dashed box and the resize handle
    QString _hover_note; // the note text shown as a tooltip, empty while none is
    QString _hover_target; // the link target last shown in the status bar, empty while none is

    // ---- private: image selection ----
    // After the scene was cleared: the overlay items are gone and the selection with them.
    void _rebuild_image_overlay();

    std::optional<ImageSelection> _image_sel;
    std::vector<QGraphicsItem*> _image_items; // outline, stem, knob, four corner squares
    std::map<int, std::vector<operations::ImagePlacement>> _images_cache;

    // ---- private: off-thread rendering ----
    // Page images are rasterised by workers from recordings made here. Every request takes a new
    // generation number, and a result is applied only while its page still waits for that
    // number: a page that changed or a rebuild replace or drop the request, so what was rendered
    // before them never shows. A result for another zoom is dropped too.
    struct PendingRender {
        QPointer<jobs::Job> job;
        quint64 generation = 0;
        double scale = 0;
        bool dark = false;
        QRectF area; // the part of the page asked for, in fractions; null for all of it
    };
    // Whether the page's image for the current scale and colours, covering `needed` (item
    // coordinates), is already on its way.
    bool _render_pending(int pno, const QRectF& needed) const;
    // The part of the page in view, in item coordinates; empty when none is.
    QRectF _needed_part(const PageItem* item, const QRectF& shown) const;
    // Whether an image at `image_scale` over `area` (fractions; null for the whole page) shows
    // `needed` of the page sharp at the current zoom.
    bool _shows(double image_scale, const QRectF& area, const PageItem* item, const QRectF& needed) const;
    // Drops the images farthest from sight while all together hold more than the budget.
    void _trim_images();
    void _cancel_render(int pno);
    void _cancel_renders();
    void _image_arrived(int pno, quint64 generation, double scale, const QRectF& area, QImage image);

    std::map<int, PendingRender> _renders;
    std::map<int, int> _renders_started;
    quint64 _render_generation = 0;
};
