// The view's input: switching tools and handing mouse, keyboard and context-menu input to the
// current tool. What every tool shares lives in the event handlers; what a family of tools does
// with a gesture lives in its handler class below.

#include "viewer/pdf_view.h"

#include "viewer/tool_settings.h"

#include <QContextMenuEvent>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

namespace {

// How far (Manhattan, scene units) a press may wander and still be a click.
constexpr double CLICK_SLOP = 4;
// The polygon vertex a double-click lands on twice is one vertex.
constexpr double VERTEX_SLOP = 2;
constexpr double TEMP_Z = 20;
const QColor BAND_BLUE(0, 120, 215);
const QColor MEASURE_GREEN(0, 150, 0);

Qt::CursorShape cursor_for(Tool tool)
{
    if (in_group(MARKUP_TOOLS, tool))
        return Qt::IBeamCursor;
    switch (tool) {
    case Tool::SELECT:
    case Tool::TEXT_ADD:
    case Tool::TEXT_EDIT:
        return Qt::IBeamCursor;
    case Tool::HAND:
        return Qt::OpenHandCursor;
    case Tool::TEXT_MOVE:
    case Tool::IMAGE_MOVE:
        return Qt::SizeAllCursor;
    case Tool::IMAGE_EDIT:
    case Tool::ERASER:
        return Qt::PointingHandCursor;
    default:
        return Qt::CrossCursor;
    }
}

double manhattan(QPointF d)
{
    return std::abs(d.x()) + std::abs(d.y());
}

bool shift(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ShiftModifier);
}

// The corner of the square over the drag from `from` to `to`: the longer side wins and each
// side keeps its direction, a zero side counting as positive.
QPointF square_corner(QPointF from, QPointF to)
{
    const QPointF d = to - from;
    const double m = std::max(std::abs(d.x()), std::abs(d.y()));
    return from + QPointF(d.x() < 0 ? -m : m, d.y() < 0 ? -m : m);
}

// The end of the line from `from` to `to` turned to the nearest multiple of 45°, same length.
QPointF snap_45(QPointF from, QPointF to)
{
    const QPointF d = to - from;
    const double step = std::atan(1.0); // 45°
    const double angle = std::round(std::atan2(d.y(), d.x()) / step) * step;
    const double length = std::hypot(d.x(), d.y());
    return from + QPointF(length * std::cos(angle), length * std::sin(angle));
}

QPainterPath polyline(const std::vector<QPointF>& points)
{
    QPainterPath path(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

// The rubber bands of the rectangle tools are rectangles or ellipses.
std::optional<QRectF> band_rect(const QGraphicsItem* item)
{
    if (auto* rect = qgraphicsitem_cast<const QGraphicsRectItem*>(item))
        return rect->rect();
    if (auto* ellipse = qgraphicsitem_cast<const QGraphicsEllipseItem*>(item))
        return ellipse->rect();
    return std::nullopt;
}

void set_band_rect(QGraphicsItem* item, const QRectF& r)
{
    if (auto* rect = qgraphicsitem_cast<QGraphicsRectItem*>(item))
        rect->setRect(r);
    else if (auto* ellipse = qgraphicsitem_cast<QGraphicsEllipseItem*>(item))
        ellipse->setRect(r);
}

} // namespace

QColor qcolor(const Color& color, int alpha)
{
    if (!color)
        return QColor(0, 0, 0, 0);
    return QColor(int(color->r * 255), int(color->g * 255), int(color->b * 255), alpha);
}

// ---- the tool families --------------------------------------------------------------------

void PdfView::GestureHandler::hover(QPointF sp)
{
    view._hover(sp);
    view._hover_tips(sp);
}

// Text selection, annotations and fields: clicks, drags and double-clicks.
class PdfView::SelectHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return tool == Tool::SELECT; }
    void press(const PressRecord& p) override { view._start_select(p.pno, p.sp, p.pt, p.modifiers); }
    void release(Gesture& g, QGraphicsItem* temp) override
    {
        view._release_select(g.pno, g.sp0, g.sp, g.pt0, g.mode, temp, g.moved);
    }
    bool double_click(QPointF sp, Qt::MouseButton button) override
    {
        if (button != Qt::LeftButton)
            return false;
        if (const std::optional<int> pno = view._page_for_scene(sp))
            view._double_click_select(*pno, view.scene_to_pdf(*pno, sp));
        return true;
    }
};

// Highlight, underline, strike-out, squiggly: select words by dragging, mark them on release.
class PdfView::MarkupHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return in_group(MARKUP_TOOLS, tool); }
    void press(const PressRecord& p) override
    {
        view._start_markup(p.pno, p.pt);
        view._drag_mode = DragKind::TEXT;
    }
    void release(Gesture& g, QGraphicsItem*) override { view._finish_markup(g.tool); }
};

class PdfView::InkHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return tool == Tool::INK; }
    void press(const PressRecord& p) override
    {
        view._ink = {p.sp};
        auto* path = new QGraphicsPathItem(QPainterPath(p.sp));
        path->setPen(view._color_pen());
        view._show_temp(path);
    }
    void drag(const PressRecord&, QPointF sp, const QMouseEvent&) override
    {
        auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(view._temp);
        if (!path)
            return;
        view._ink.push_back(sp);
        path->setPath(polyline(view._ink));
    }
    void release(Gesture& g, QGraphicsItem*) override { view._finish_ink(g.pno); }
};

// Shapes, stamps, images, links, fields, crop and zoom: a rubber band, squared with Shift.
class PdfView::RectHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return in_group(RECT_TOOLS, tool); }
    void press(const PressRecord& p) override
    {
        const Tool tool = view.tool_;
        const QRectF start(p.sp, QSizeF(0, 0));
        QAbstractGraphicsShapeItem* band = tool == Tool::ELLIPSE
                                               ? static_cast<QAbstractGraphicsShapeItem*>(new QGraphicsEllipseItem(start))
                                               : new QGraphicsRectItem(start);
        if (tool == Tool::RECT || tool == Tool::ELLIPSE) {
            // the shape's own colour and width, so the band previews what will be drawn
            band->setPen(view._color_pen());
            band->setBrush(Qt::NoBrush);
        } else {
            band->setPen(QPen(BAND_BLUE, 1, Qt::DashLine));
            if (tool == Tool::REDACT)
                band->setBrush(QColor(0, 0, 0, 80));
            else if (tool == Tool::WHITEOUT)
                band->setBrush(QColor(255, 255, 255, 200));
            else
                band->setBrush(Qt::NoBrush);
        }
        view._show_temp(band);
    }
    void drag(const PressRecord& p, QPointF sp, const QMouseEvent& event) override
    {
        if (!view._temp)
            return;
        // The square keeps the drag's longer side, so its corner may leave the page.
        const QPointF corner = shift(p.modifiers) || shift(event.modifiers()) ? square_corner(p.sp, sp) : sp;
        set_band_rect(view._temp, QRectF(p.sp, corner).normalized());
    }
    void release(Gesture& g, QGraphicsItem* temp) override
    {
        g.rect = band_rect(temp).value_or(QRectF(g.sp0, g.sp).normalized());
        view._finish_rect(g.tool, g.pno, *g.rect, g.moved, g.sp0);
    }
};

// Lines, arrows and measurements; Shift held while moving snaps to 45°.
class PdfView::LineHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return in_group(LINE_TOOLS, tool); }
    void press(const PressRecord& p) override
    {
        auto* line = new QGraphicsLineItem(QLineF(p.sp, p.sp));
        line->setPen(view.tool_ == Tool::MEASURE ? QPen(MEASURE_GREEN, 1.5) : view._color_pen());
        view._show_temp(line);
    }
    void drag(const PressRecord& p, QPointF sp, const QMouseEvent& event) override
    {
        auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(view._temp);
        if (!line)
            return;
        // Only Shift held now snaps: a line started with Shift still goes where it is drawn.
        const QPointF end = shift(event.modifiers()) ? snap_45(p.sp, sp) : sp;
        line->setLine(QLineF(p.sp, end));
        if (view.tool_ == Tool::MEASURE)
            view._show_measurement(p.pno, p.sp, end, event.globalPosition().toPoint());
    }
    void release(Gesture& g, QGraphicsItem* temp) override
    {
        const auto* line = qgraphicsitem_cast<const QGraphicsLineItem*>(temp);
        g.end = line ? line->line().p2() : g.sp;
        if (g.moved)
            view._finish_line(g.tool, g.pno, g.sp0, *g.end);
    }
};

// A polygon collects its vertices over several clicks and keeps its preview between them.
class PdfView::PolygonHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return tool == Tool::POLYGON; }
    bool take_press(std::optional<int> pno, QPointF sp) override
    {
        view._polygon_click(pno, sp);
        return true;
    }
    void hover(QPointF sp) override
    {
        GestureHandler::hover(sp);
        if (!view._poly.empty() && view._temp)
            view._update_poly_preview(sp);
    }
    bool double_click(QPointF, Qt::MouseButton) override
    {
        if (view._poly.size() < 2)
            return false;
        view._finish_polygon();
        return true;
    }
};

// Tools that act once, at the press point, when the button comes up.
class PdfView::ClickHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override
    {
        return tool == Tool::TEXT_ADD || tool == Tool::TEXT_EDIT || tool == Tool::NOTE || tool == Tool::ERASER
               || tool == Tool::IMAGE_EDIT;
    }
    void release(Gesture& g, QGraphicsItem*) override
    {
        switch (g.tool) {
        case Tool::TEXT_ADD: view._add_text(g.pno, g.sp0); break;
        case Tool::TEXT_EDIT: view._edit_text(g.pno, g.pt0); break;
        case Tool::NOTE: view._add_note(g.pno, g.pt0); break;
        case Tool::ERASER: view._erase(g.pno, g.pt0); break;
        case Tool::IMAGE_EDIT: view._image_menu(g.pno, g.pt0, g.global); break;
        default: break;
        }
    }
};

// Moving text or an image: the preview follows the pointer, locked to one axis with Shift.
class PdfView::MovePreviewHandler : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    void drag(const PressRecord& p, QPointF sp, const QMouseEvent& event) override
    {
        if (!view._temp)
            return;
        QPointF d = sp - p.sp;
        if (shift(p.modifiers) || shift(event.modifiers())) {
            if (std::abs(d.x()) >= std::abs(d.y()))
                d.setY(0);
            else
                d.setX(0);
        }
        view._temp->setPos(d);
    }
};

class PdfView::TextMoveHandler final : public MovePreviewHandler {
public:
    using MovePreviewHandler::MovePreviewHandler;
    bool handles(Tool tool) const override { return tool == Tool::TEXT_MOVE; }
    void press(const PressRecord& p) override { view._start_text_move(p.pno, p.sp, p.pt, p.modifiers); }
    void release(Gesture& g, QGraphicsItem* temp) override { view._finish_text_move(g.pno, g.sp0, temp); }
};

class PdfView::ImageMoveHandler final : public MovePreviewHandler {
public:
    using MovePreviewHandler::MovePreviewHandler;
    bool handles(Tool tool) const override { return tool == Tool::IMAGE_MOVE; }
    // The handles of the selected image may lie outside the page.
    bool take_press(std::optional<int>, QPointF sp) override { return view._start_image_handle(sp); }
    void press(const PressRecord& p) override { view._start_image_move(p.pno, p.sp, p.pt, p.modifiers); }
    void hover(QPointF sp) override
    {
        if (!view._hover_image_handle(sp))
            MovePreviewHandler::hover(sp);
    }
    void release(Gesture& g, QGraphicsItem* temp) override
    {
        if (g.mode == DragKind::IMAGE_TRANSFORM)
            view._finish_image_transform();
        else
            view._finish_image_move(g.pno, g.sp0, temp);
    }
};

void PdfView::_create_handlers()
{
    _handlers.push_back(std::make_unique<SelectHandler>(*this));
    _handlers.push_back(std::make_unique<MarkupHandler>(*this));
    _handlers.push_back(std::make_unique<InkHandler>(*this));
    _handlers.push_back(std::make_unique<RectHandler>(*this));
    _handlers.push_back(std::make_unique<LineHandler>(*this));
    _handlers.push_back(std::make_unique<PolygonHandler>(*this));
    _handlers.push_back(std::make_unique<ClickHandler>(*this));
    _handlers.push_back(std::make_unique<TextMoveHandler>(*this));
    _handlers.push_back(std::make_unique<ImageMoveHandler>(*this));
}

PdfView::GestureHandler* PdfView::_handler_for(Tool tool) const
{
    for (const auto& handler : _handlers) {
        if (handler->handles(tool))
            return handler.get();
    }
    return nullptr; // the hand tool is the view's own hand dragging
}

// ---- switching tools ----------------------------------------------------------------------

void PdfView::set_tool(Tool tool)
{
    _cancel_temp();
    tool_ = tool;
    _poly.clear();
    _handler = _handler_for(tool);
    setDragMode(tool == Tool::HAND ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag);
    viewport()->setCursor(cursor_for(tool));
    if (tool != Tool::SELECT)
        clear_annot_selection();
    if (tool != Tool::IMAGE_MOVE)
        _clear_image_selection();
    _clear_hover();
}

void PdfView::_show_temp(QGraphicsItem* item)
{
    _remove_temp();
    item->setZValue(TEMP_Z);
    scene_->addItem(item);
    _temp = item;
}

void PdfView::_remove_temp()
{
    if (!_temp)
        return;
    scene_->removeItem(_temp);
    delete _temp;
    _temp = nullptr;
}

void PdfView::_cancel_temp()
{
    _remove_temp();
    _press.reset();
    _drag_mode = DragKind::NONE;
    _move_lines.clear();
}

void PdfView::_guarded(const char* what, const std::function<void()>& step)
{
    try {
        step();
        return;
    } catch (const std::exception& e) {
        qWarning("%s failed: %s", what, e.what());
    } catch (...) {
        qWarning("%s failed", what);
    }
    _cancel_temp();
    _poly.clear();
}

QPen PdfView::_color_pen() const
{
    QPen pen(qcolor(settings_->stroke), std::max(1.0, settings_->width * scale()));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// ---- mouse --------------------------------------------------------------------------------

void PdfView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        _pan = PanStart{event->position(), horizontalScrollBar()->value(), verticalScrollBar()->value()};
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (!_handler || event->button() != Qt::LeftButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    event->accept();
    _guarded("press", [&] {
        const QPointF sp = mapToScene(event->position().toPoint());
        const std::optional<int> pno = _page_for_scene(sp);
        if (_handler->take_press(pno, sp))
            return;
        if (!pno) {
            if (tool_ == Tool::SELECT) {
                clear_selection();
                clear_annot_selection();
            }
            return;
        }
        _press = PressRecord{*pno, sp, scene_to_pdf(*pno, sp), event->modifiers()};
        _drag_mode = DragKind::NONE;
        _handler->press(*_press);
    });
}

void PdfView::mouseMoveEvent(QMouseEvent* event)
{
    if (_pan) {
        const QPointF d = event->position() - _pan->pos;
        horizontalScrollBar()->setValue(_pan->h - int(d.x()));
        verticalScrollBar()->setValue(_pan->v - int(d.y()));
        return;
    }
    if (!_handler) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    _guarded("move", [&] {
        const QPointF sp = mapToScene(event->position().toPoint());
        if (!_press) {
            _handler->hover(sp);
            return;
        }
        switch (_drag_mode) {
        case DragKind::TEXT:
            _extend_selection(sp);
            return;
        case DragKind::IMAGE_TRANSFORM:
            _update_image_transform(sp, shift(event->modifiers()));
            return;
        case DragKind::MOVE:
        case DragKind::RESIZE:
        case DragKind::WIDGET:
            _update_annot_band(sp);
            return;
        case DragKind::NONE:
            break;
        }
        const PressRecord press = *_press;
        _handler->drag(press, clamp_to_page(press.pno, sp), *event);
    });
}

void PdfView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton && _pan) {
        _pan.reset();
        // Restores the tool's cursor, and like any tool switch drops a polygon in progress.
        set_tool(tool_);
        event->accept();
        return;
    }
    if (!_handler || !_press || event->button() != Qt::LeftButton) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    GestureHandler* handler = _handler;
    _guarded("release", [&] {
        const PressRecord press = *_press;
        Gesture g;
        g.tool = tool_;
        g.pno = press.pno;
        g.sp0 = press.sp;
        g.pt0 = press.pt;
        g.modifiers = press.modifiers;
        g.sp = clamp_to_page(press.pno, mapToScene(event->position().toPoint()));
        g.mode = _drag_mode;
        g.moved = manhattan(g.sp - g.sp0) > CLICK_SLOP;
        g.global = event->globalPosition().toPoint();
        QGraphicsItem* temp = _temp;
        _press.reset();
        _drag_mode = DragKind::NONE;
        handler->release(g, temp);
        // The step may have rebuilt the scene, which already took the item away.
        if (tool_ != Tool::POLYGON)
            _remove_temp();
        emit gestureFinished(g);
    });
}

void PdfView::mouseDoubleClickEvent(QMouseEvent* event)
{
    bool handled = true;
    if (_handler) {
        _guarded("double-click", [&] {
            handled = _handler->double_click(mapToScene(event->position().toPoint()), event->button());
        });
    } else {
        handled = false;
    }
    if (handled)
        event->accept();
    else
        QGraphicsView::mouseDoubleClickEvent(event);
}

// ---- keys ---------------------------------------------------------------------------------

void PdfView::keyPressEvent(QKeyEvent* event)
{
    bool handled = true;
    _guarded("key", [&] { handled = _key(event); });
    if (handled)
        event->accept();
    else
        QGraphicsView::keyPressEvent(event); // the arrow keys scroll
}

bool PdfView::_key(QKeyEvent* event)
{
    const int key = event->key();
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);

    if (tool_ == Tool::IMAGE_MOVE && _has_image_selection()) {
        static const std::map<int, QPoint> arrows = {
            {Qt::Key_Left, {-1, 0}}, {Qt::Key_Right, {1, 0}}, {Qt::Key_Up, {0, -1}}, {Qt::Key_Down, {0, 1}}};
        const auto arrow = arrows.find(key);
        if (arrow != arrows.end()) {
            const QPoint v = arrow->second;
            const bool big = shift(event->modifiers());
            if (ctrl) {
                _keyboard_image_change(v.x(), v.y(), big, event->isAutoRepeat());
            } else {
                const int step = big ? 10 : 1;
                _nudge_image(v.x() * step, v.y() * step, event->isAutoRepeat());
            }
            return true;
        }
    }
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && delete_selected_annot())
        return true;
    // Only Delete for text: Backspace erasing page text by accident would cost more.
    if (key == Qt::Key_Delete && has_text_selection()) {
        delete_selected_text();
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (!_poly.empty()) {
            _poly.clear();
            _cancel_temp();
        } else {
            clear_selection();
            clear_annot_selection();
            emit toolFinished();
        }
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && tool_ == Tool::POLYGON && _poly.size() >= 2) {
        _finish_polygon();
        return true;
    }
    if (event->matches(QKeySequence::Copy)) {
        copy_selection();
        return true;
    }
    if (key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
        go_to_page(_current + (key == Qt::Key_PageDown ? 1 : -1));
        return true;
    }
    if (key == Qt::Key_Left && event->modifiers() == Qt::AltModifier) {
        go_back();
        return true;
    }
    if (ctrl && (key == Qt::Key_Home || key == Qt::Key_End)) {
        go_to_page(key == Qt::Key_Home ? 0 : int(items_.size()) - 1);
        return true;
    }
    return false;
}

// ---- context menu -------------------------------------------------------------------------

void PdfView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    _guarded("context menu", [&] { _context_menu(event->pos(), event->globalPos()); });
}

void PdfView::_context_menu(QPoint pos, QPoint global)
{
    const QPointF sp = mapToScene(pos);
    const std::optional<int> pno = _page_for_scene(sp);
    if (tool_ == Tool::SELECT && pno)
        _context_select(*pno, scene_to_pdf(*pno, sp));

    // Groups in menu order; separators fall between the groups that show entries.
    enum Group { COPY, TEXT, ANNOT, PAGE, ZOOM };
    struct Entry {
        Group group;
        bool shown;
        QString text;
        std::function<void()> run;
    };
    const std::vector<Entry> entries = {
        {COPY, has_text_selection(), QStringLiteral("Kopyala"), [this] { copy_selection(); }},
        {TEXT, has_text_selection(), QStringLiteral("Seçili metni sil"), [this] { delete_selected_text(); }},
        {ANNOT, _annot_sel.has_value(), QStringLiteral("Özellikler…"), [this] { edit_annot_properties(); }},
        {ANNOT, _annot_sel.has_value(), QStringLiteral("Sil"), [this] { delete_selected_annot(); }},
        {PAGE, pno.has_value(), QStringLiteral("Bu sayfada tüm metni seç"), [this, pno] { select_all_page(pno); }},
        {ZOOM, true, QStringLiteral("Yakınlaştır"), [this] { zoom_in(); }},
        {ZOOM, true, QStringLiteral("Uzaklaştır"), [this] { zoom_out(); }},
        {ZOOM, true, QStringLiteral("Genişliğe sığdır"), [this] { fit_width(); }},
        {ZOOM, true, QStringLiteral("Sayfaya sığdır"), [this] { fit_page(); }},
    };

    QMenu menu(this);
    std::map<QAction*, const Entry*> actions;
    std::optional<Group> last;
    for (const Entry& entry : entries) {
        if (!entry.shown)
            continue;
        if (last && *last != entry.group)
            menu.addSeparator();
        last = entry.group;
        actions[menu.addAction(entry.text)] = &entry;
    }
    // The chosen command runs here rather than from the menu's signal, so that its failure
    // stays inside this step.
    if (QAction* chosen = menu.exec(global))
        actions.at(chosen)->run();
}

// ---- drawing previews ---------------------------------------------------------------------

double PdfView::_view_distance(int pno, QPointF a, QPointF b) const
{
    // In view coordinates, so the page's rotation does not matter.
    return QLineF(scene_to_view_pt(pno, a), scene_to_view_pt(pno, b)).length();
}

void PdfView::_show_measurement(int pno, QPointF a, QPointF b, QPoint global)
{
    const double d = _view_distance(pno, a, b);
    const QString text = QStringLiteral("%1 mm  (%2 pt, %3 inç)")
                             .arg(QString::number(d / 72 * 25.4, 'f', 1), QString::number(d, 'f', 1),
                                  QString::number(d / 72, 'f', 2));
    QToolTip::showText(global, text, viewport());
    emit message(QStringLiteral("Ölçüm: ") + text);
}

void PdfView::_polygon_click(std::optional<int> pno, QPointF sp)
{
    if (!pno)
        return;
    if (!_poly.empty() && *pno != _poly.front().pno)
        return; // a polygon stays on one page
    _poly.push_back(PolyVertex{*pno, sp});
    if (!_temp) {
        auto* path = new QGraphicsPathItem(QPainterPath(sp));
        path->setPen(_color_pen());
        _show_temp(path);
    }
    _update_poly_preview(sp);
    emit message(QStringLiteral("Çokgen: köşe eklemek için tıklayın, bitirmek için çift tıklayın veya Enter'a basın."));
}

void PdfView::_update_poly_preview(QPointF cursor)
{
    auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(_temp);
    if (_poly.empty() || !path)
        return;
    // The closing edge is left out: the polygon is still open.
    std::vector<QPointF> points;
    for (const PolyVertex& v : _poly)
        points.push_back(v.sp);
    points.push_back(cursor);
    path->setPath(polyline(points));
}

void PdfView::_finish_polygon()
{
    std::vector<PolyVertex> vertices;
    vertices.swap(_poly);
    _remove_temp();
    std::vector<QPointF> kept;
    for (const PolyVertex& v : vertices) {
        if (kept.empty() || manhattan(v.sp - kept.back()) > VERTEX_SLOP)
            kept.push_back(v.sp);
    }
    if (kept.size() < 3)
        return;
    const int pno = vertices.front().pno;
    for (QPointF& p : kept)
        p = scene_to_pdf(pno, p);
    _add_polygon(pno, kept);
}

// ---- steps still to come ------------------------------------------------------------------
// The dispatch above already calls them with their final arguments. Each feature replaces its
// empty bodies here with real ones in its own file.

void PdfView::_finish_markup(Tool) {}
void PdfView::_finish_ink(int) {}
void PdfView::_add_polygon(int, const std::vector<QPointF>&) {}
void PdfView::_finish_line(Tool, int, QPointF, QPointF) {}
void PdfView::_add_note(int, QPointF) {}
void PdfView::_erase(int, QPointF) {}


bool PdfView::_start_image_handle(QPointF) { return false; }
void PdfView::_start_image_move(int, QPointF, QPointF, Qt::KeyboardModifiers) {}
bool PdfView::_hover_image_handle(QPointF) { return false; }
void PdfView::_update_image_transform(QPointF, bool) {}
void PdfView::_finish_image_transform() {}
void PdfView::_finish_image_move(int, QPointF, QGraphicsItem*) {}
void PdfView::_image_menu(int, QPointF, QPoint) {}
bool PdfView::_has_image_selection() const { return false; }
void PdfView::_clear_image_selection() {}
void PdfView::_keyboard_image_change(int, int, bool, bool) {}
void PdfView::_nudge_image(int, int, bool) {}
std::optional<QRectF> PdfView::_image_box_at(int, QPointF) { return std::nullopt; }

void PdfView::_finish_rect(Tool, int, QRectF, bool, QPointF) {}
