#pragma once
// Gesture handlers: each family of tools keeps the state of its running gesture and draws its
// own preview. The page view routes input to the current tool's handler and keeps the rest
// (coordinate transforms, rendering, the document). A new tool is a new handler file here, a
// line in PdfView::_create_handlers and one in src/app/CMakeLists.txt.

#include "color.h"
#include "mupdf/annotation_create.h"
#include "mupdf/context.h"
#include "operations/image_transform.h"
#include "operations/spans.h"
#include "viewer/tool.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <Qt>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class PdfDocument;
class PdfView;
class QColor;
class QGraphicsItem;
class QGraphicsRectItem;
class QKeyEvent;
class QPainterPath;
class QPen;
class QWidget;
class ToolSettings;

// What a left-button drag works on besides the tool's own shape.
enum class DragKind {
    NONE,
    TEXT, // extends the text selection
    MOVE, // moves the selected annotation
    RESIZE, // resizes it by its handle
    WIDGET, // presses or moves a form field
    IMAGE_TRANSFORM, // drags a handle of the selected image
};

// The left press that started the running gesture.
struct PressRecord {
    int pno = 0;
    QPointF sp; // scene coordinates
    QPointF pt; // the same point in PDF coordinates of page pno
    Qt::KeyboardModifiers modifiers; // held at the press
};

// A pointer move during a gesture.
struct Motion {
    QPointF sp; // scene coordinates, anywhere
    QPointF clamped; // sp clamped into the press page
    DragKind mode = DragKind::NONE;
    Qt::KeyboardModifiers modifiers; // held now
    QPoint global; // the pointer on the screen
};

// A left-button gesture at its release, as the view hands it to the tool's step.
struct Gesture {
    Tool tool = Tool::SELECT;
    int pno = 0; // the press page
    QPointF sp0; // press point, scene coordinates
    QPointF pt0; // press point, PDF coordinates
    Qt::KeyboardModifiers modifiers; // held at the press
    QPointF sp; // release point, clamped into the press page
    DragKind mode = DragKind::NONE;
    // The pointer ended more than 4 scene units (Manhattan) from the press; a drag that comes
    // back is a click.
    bool moved = false;
    QPoint global; // the pointer on the screen at the release: menus of the step open there
    std::optional<QRectF> rect; // rectangle tools: the rubber band, else press to release
    std::optional<QPointF> end; // line tools: where the drawn line ends
};

// What a handler may use of the view, and all of it: the view's services (coordinates, the
// scene, the temporary item, the running gesture, the document, messages) and the few steps
// that work on state the view keeps beyond one gesture (the text and image selections, the
// zoom). The view's state stays the view's.
class ToolHost {
public:
    explicit ToolHost(PdfView& view) : view_(view) {}

    // Coordinates (see pdf_view.h for the spaces).
    std::optional<int> page_at(QPointF sp) const;
    QPointF scene_to_pdf(int pno, QPointF sp) const;
    QPointF scene_to_view_pt(int pno, QPointF sp) const;
    QRectF scene_rect_to_pdf(int pno, const QRectF& srect) const;
    double scale() const; // scene units per point
    QWidget* viewport() const; // where tooltips show
    // Keyboard input goes to the view (the arrow keys act on a selection).
    void take_focus();

    // The one temporary item of the running gesture (rubber band, preview); showing a new one
    // replaces the old, and the view deletes it when the gesture ends.
    void show_temp(QGraphicsItem* item);
    QGraphicsItem* temp() const;
    void remove_temp();
    // The dashed box with a ghost of the rendered page under it, for moving text or images.
    QGraphicsRectItem* move_preview(int pno, const QRectF& pdf_rect, const QColor& color);

    // The running gesture.
    Tool tool() const;
    void set_drag_mode(DragKind mode);
    // Ends the gesture without a release step, as a failure would.
    void abandon_gesture();
    // Starts a gesture from a press the handler took whole (take_press), so that moves and the
    // release reach the handler as for a press on a page.
    void begin_gesture(const PressRecord& press, DragKind mode);
    // Chooses the current tool again, which ends whatever the view waits for.
    void restore_tool();

    PdfDocument* model() const;
    // The parent of the questions a step asks.
    QWidget* dialog_parent() const;
    // The model's page, fetched afresh: keep it no longer than the step.
    fz_page* page(int pno);
    const ToolSettings& settings() const;
    // Changes the shared settings and tells their listeners.
    void update_settings(const std::function<void(ToolSettings&)>& change);
    // What the pointer is over without a gesture: outlines, cursors and tips; and removing
    // the outline again.
    void hover(QPointF sp);
    void clear_hover();
    // The status bar's text; the signal PdfView::message.
    void message(const QString& text);

    // ---- steps on the view's own lasting state ----
    // pt, vertices and stroke are PDF coordinates; sp, sp0, sp1 and srect scene coordinates.
    // Text selection and the annotations and fields under the selection tool.
    void start_select(int pno, QPointF sp, QPointF pt, Qt::KeyboardModifiers modifiers);
    void extend_selection(QPointF sp);
    void update_annot_band(QPointF sp);
    void release_select(const Gesture& gesture, QGraphicsItem* temp);
    void double_click_select(int pno, QPointF pt);
    // Markup over text, rectangles.
    void start_markup(int pno, QPointF pt);
    void finish_markup(Tool tool);
    void finish_rect(const Gesture& gesture);
    // Fields: what a click on one does (see PdfView::edit_widget).
    void edit_field(int pno, int xref);
    // Text: the page's structured text as the view keeps it (hold it no longer than the step),
    // and the span and its line at or within 3 points of a PDF point.
    const operations::StructuredText& page_text(int pno);
    std::optional<std::pair<operations::Span, operations::Line>> span_at(int pno, QPointF pt);
    // The text block (or with `line_only` the one line) at or within 3 points of a PDF point:
    // the union of its lines' boxes and the lines.
    std::optional<std::pair<QRectF, std::vector<operations::Line>>> text_block_at(int pno, QPointF pt,
                                                                                  bool line_only);
    // Images: the menu of the image tool, and the image selection the view keeps and draws.
    void image_menu(int pno, QPointF pt, QPoint global);
    std::optional<int> selected_image_page() const;
    std::optional<operations::ImagePlacement> image_at(int pno, QPointF pt);
    void select_image(int pno, const operations::ImagePlacement& placement);
    void clear_image_selection();
    std::optional<QRectF> selected_image_rect();
    std::optional<fz_matrix> selected_image_matrix();
    // A corner index or PdfView::ROTATE_KNOB for a scene point on a handle of the selection.
    std::optional<int> image_handle_at(QPointF sp);
    // The unit square's corners under `matrix` (PDF coordinates), in scene coordinates.
    std::array<QPointF, 4> image_quad(int pno, const fz_matrix& matrix) const;
    // Sets the pointer's shape for what is under it; whether that is a handle.
    bool image_handle_cursor(QPointF sp);
    // Places the selected drawing by its transform followed by `change` (see PdfView).
    void apply_image_change(const fz_matrix& change, const QString& label, bool repeated = false);

private:
    PdfView& view_;
};

// One family of tools. The view does what every tool shares (press record, clamping, the moved
// rule, removing the temporary item, failures) and hands each phase to the current tool's
// handler.
class GestureHandler {
public:
    explicit GestureHandler(ToolHost& host) : host(host) {}
    virtual ~GestureHandler() = default;
    GestureHandler(const GestureHandler&) = delete;
    GestureHandler& operator=(const GestureHandler&) = delete;

    virtual bool handles(Tool tool) const = 0;
    // The pointer's shape over the pages while the tool is chosen.
    virtual Qt::CursorShape cursor(Tool /*tool*/) const { return Qt::CrossCursor; }
    // A left press before the page test; true takes the press whole, so that no press record
    // is made (polygon vertices, image handles outside the page).
    virtual bool take_press(std::optional<int> /*pno*/, QPointF /*sp*/) { return false; }
    // A left press on a page; the press record is made and the drag mode is none.
    virtual void press(const PressRecord& /*press*/) {}
    // A move while the press record exists.
    virtual void drag(const PressRecord& /*press*/, const Motion& /*motion*/) {}
    // A move without a running gesture: the view's hover outlines and tips.
    virtual void hover(QPointF sp);
    // The left release: notes what the gesture drew in `gesture` and runs the tool's step.
    // The view removes the temporary item afterwards unless keeps_temp().
    virtual void release(Gesture& /*gesture*/, QGraphicsItem* /*temp*/) {}
    virtual bool keeps_temp() const { return false; }
    // true: the view scrolls the pages by a left drag under this tool instead of running a
    // gesture, and hands a press released where it was made (the moved rule) to click().
    virtual bool pans() const { return false; }
    virtual void click(QPointF /*sp*/) {}
    // false leaves the double-click to the default handling.
    virtual bool double_click(QPointF /*sp*/, Qt::MouseButton /*button*/) { return false; }
    // A key before the view's own keys; true takes it.
    virtual bool key(QKeyEvent& /*event*/) { return false; }
    // Drops what the gesture collected; the view has removed the temporary item. Runs on tool
    // switches, on failures and when the scene is rebuilt.
    virtual void cancel() {}
    // Another tool takes over: drops what the tool keeps between gestures (its selection).
    virtual void deactivate() {}

protected:
    // The pen of drawing previews: the settings' stroke colour and width.
    QPen stroke_pen() const;
    // Adds one annotation to page pno as the history step `label`.
    void add_annotation(const QString& label, int pno, const std::function<void(fz_page*)>& add);

    ToolHost& host;
};

// Helpers the handlers share.
namespace gesture {

inline bool shift(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ShiftModifier);
}

inline double manhattan(QPointF d)
{
    return std::abs(d.x()) + std::abs(d.y());
}

// The settings' opacity and author with the given colours; `bordered` adds the width.
mupdf::AnnotStyle annot_style(const ToolSettings& settings, const Color& color, const Color& interior = std::nullopt,
                              bool bordered = false);

// "#rrggbb" of a colour, each channel truncated as the rich-text style expects.
QString css_hex(const Color& color);

// The open path through the points; there is at least one.
QPainterPath polyline(const std::vector<QPointF>& points);

// Drawing previews lie above the pages and their overlays.
inline constexpr double TEMP_Z = 20;

} // namespace gesture
