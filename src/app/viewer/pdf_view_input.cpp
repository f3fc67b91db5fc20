// The view's input: switching tools and handing mouse, keyboard and context-menu input to the
// current tool. What every tool shares lives in the event handlers; what a family of tools does
// with a gesture lives in its handler (viewer/tools/).

#include "viewer/pdf_view.h"

#include "errors.h"
#include "settings/tool_settings.h"
#include "viewer/tools/click.h"
#include "viewer/tools/hand.h"
#include "viewer/tools/image_move.h"
#include "viewer/tools/ink.h"
#include "viewer/tools/line.h"
#include "viewer/tools/markup.h"
#include "viewer/tools/polygon.h"
#include "viewer/tools/rect.h"
#include "viewer/tools/select.h"
#include "viewer/tools/text_move.h"

#include <QContextMenuEvent>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <exception>
#include <map>

namespace {

// How far (Manhattan, scene units) a press may wander and still be a click.
constexpr double CLICK_SLOP = 4;

} // namespace

// No colour becomes fully transparent, whatever alpha says. Components run from 0 to 1 and are
// cut, not rounded: 0.5 gives 127.
QColor qcolor(const Color& color, int alpha)
{
    if (!color)
        return QColor(0, 0, 0, 0);
    return QColor(int(color->r * 255), int(color->g * 255), int(color->b * 255), alpha);
}

// ---- the tool families ---------------------------------------------------------------------

void PdfView::_create_handlers()
{
    // The view owns the handlers for its whole life, so plain pointers to them, such as _handler,
    // stay good across tool switches. The order counts only if two handlers claim the same tool,
    // as _handler_for takes the first.
    _handlers.push_back(std::make_unique<SelectHandler>(_host));
    _handlers.push_back(std::make_unique<MarkupHandler>(_host));
    _handlers.push_back(std::make_unique<InkHandler>(_host));
    _handlers.push_back(std::make_unique<RectHandler>(_host));
    _handlers.push_back(std::make_unique<LineHandler>(_host));
    _handlers.push_back(std::make_unique<PolygonHandler>(_host));
    _handlers.push_back(std::make_unique<ClickHandler>(_host));
    _handlers.push_back(std::make_unique<TextMoveHandler>(_host));
    _handlers.push_back(std::make_unique<ImageMoveHandler>(_host));
    _handlers.push_back(std::make_unique<HandHandler>(_host));
}

// Null means that no family claims the tool; the event handlers then leave the input to
// QGraphicsView.
GestureHandler* PdfView::_handler_for(Tool tool) const
{
    for (const auto& handler : _handlers) {
        if (handler->handles(tool))
            return handler.get();
    }
    return nullptr;
}

// ---- switching tools ----------------------------------------------------------------------

void PdfView::set_tool(Tool tool)
{
    // Also called with the current tool, to end picking or a gesture and bring the cursor back.
    // The gesture is cancelled while _handler is still the old one, so that the handler that began
    // it gets the cancel.
    _rect_tool().stop_picking();
    _cancel_gesture();
    GestureHandler* next = _handler_for(tool);
    // Tools of one family share a handler, so a switch between them cancels the gesture but does
    // not deactivate the handler.
    if (_handler && _handler != next)
        _handler->deactivate();
    tool_ = tool;
    _handler = next;
    // Turning the hand drag on or off changes the viewport's cursor too, so the tool's own cursor
    // has to be set after it.
    setDragMode(tool == Tool::HAND ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag);
    viewport()->setCursor(_handler ? _handler->cursor(tool) : Qt::OpenHandCursor);
    if (tool != Tool::SELECT)
        clear_annot_selection();
    _clear_hover();
}

// Shows the one preview item of a gesture and deletes the one before it. The item must be new:
// passing the item already shown would delete it before it is used.
void PdfView::_show_temp(QGraphicsItem* item)
{
    _remove_temp();
    item->setZValue(gesture::TEMP_Z);
    scene_->addItem(item);
    _temp = item;
}

// Does nothing when there is no preview, so it can be called twice. The pointer must be live: if
// the scene has already deleted the item, _temp has to be cleared before this runs.
void PdfView::_remove_temp()
{
    if (!_temp)
        return;
    scene_->removeItem(_temp);
    delete _temp;
    _temp = nullptr;
}

// Leaves no trace of a gesture. With _press gone, further moves only hover, and the release of the
// button goes to QGraphicsView instead of finishing anything.
void PdfView::_cancel_gesture()
{
    _remove_temp();
    _press.reset();
    _drag_mode = DragKind::NONE;
    if (_handler)
        _handler->cancel();
}

// Runs one step of input and keeps its exceptions from passing through Qt's event dispatch. A
// failed step ends the gesture, is logged under the name in what, and shows its reason to the
// user.
void PdfView::_guarded(const char* what, const std::function<void()>& step)
{
    QString reason;
    std::string detail;
    try {
        step();
        return;
    } catch (const std::exception& e) {
        detail = e.what();
        reason = error_text(e);
    } catch (...) {
        reason = error_text(std::exception());
    }
    _cancel_gesture();
    const QString text = QStringLiteral("İşlem başarısız: %1").arg(reason);
    // A failing drag would report on each mouse move, so the same text is held back for three
    // seconds. The timer is not restarted by the repeats, so a lasting failure shows again after
    // that time; a different text shows at once.
    if (text == _last_failure && _last_failure_at.isValid() && _last_failure_at.elapsed() < 3000)
        return;
    _last_failure = text;
    _last_failure_at.start();
    qWarning("%s failed: %s", what, detail.c_str());
    emit message(text);
}

// ---- mouse --------------------------------------------------------------------------------

void PdfView::mousePressEvent(QMouseEvent* event)
{
    // Panning with the middle button works in every tool. A left-button gesture under way pauses
    // and is dropped on release, where set_tool cancels it.
    if (event->button() == Qt::MiddleButton) {
        _pan = PanStart{event->position(), horizontalScrollBar()->value(), verticalScrollBar()->value()};
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (!_handler || _handler->pans() || event->button() != Qt::LeftButton) {
        if (_handler && event->button() == Qt::LeftButton)
            _hand_press = event->position();
        QGraphicsView::mousePressEvent(event);
        return;
    }
    event->accept();
    _guarded("press", [&] {
        const QPointF sp = mapToScene(event->position().toPoint());
        const std::optional<int> pno = page_for_scene(sp);
        // The handler is asked first, even off the pages, where pno is empty. If it takes the
        // press, no record is made, so the moves that follow reach it as hover and not as drag.
        if (_handler->take_press(pno, sp))
            return;
        // A press beside the pages starts no gesture; with the select tool it clears both
        // selections.
        if (!pno) {
            if (tool_ == Tool::SELECT) {
                clear_selection();
                clear_annot_selection();
            }
            return;
        }
        _press = PressRecord{*pno, sp, scene_to_pdf(*pno, sp), event->modifiers()};
        // Reset before the handler sees the press, so a mode that it sets in press() lasts for the
        // drag.
        _drag_mode = DragKind::NONE;
        _handler->press(*_press);
    });
}

void PdfView::mouseMoveEvent(QMouseEvent* event)
{
    if (_pan) {
        // Measured from where the pan began, not from the last move, so cutting to whole numbers
        // does not add up. With the bar at 400, a pull of 30 to the right sets 370, and the page
        // follows the pointer.
        const QPointF d = event->position() - _pan->pos;
        horizontalScrollBar()->setValue(_pan->h - int(d.x()));
        verticalScrollBar()->setValue(_pan->v - int(d.y()));
        return;
    }
    if (!_handler || _handler->pans()) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    _guarded("move", [&] {
        const QPointF sp = mapToScene(event->position().toPoint());
        if (!_press) {
            _handler->hover(sp);
            return;
        }
        // A copy, so that the handler's record stays whole if the gesture is cancelled while
        // drag() runs.
        const PressRecord press = *_press;
        // Carries both the free scene point and the one held inside the page where the press
        // began.
        const Motion motion{sp, clamp_to_page(press.pno, sp), _drag_mode, event->modifiers(),
                            event->globalPosition().toPoint()};
        _handler->drag(press, motion);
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
    // The hand tool: QGraphicsView does the scrolling, and a press that hardly moved counts as a
    // click as well.
    if (_handler && _handler->pans() && _hand_press && event->button() == Qt::LeftButton) {
        const bool click = gesture::manhattan(event->position() - *_hand_press) <= CLICK_SLOP;
        _hand_press.reset();
        // The base class ends its scroll drag first, before the click can move the view or switch
        // tools.
        QGraphicsView::mouseReleaseEvent(event);
        GestureHandler* handler = _handler;
        if (click)
            _guarded("click", [&] { handler->click(mapToScene(event->position().toPoint())); });
        return;
    }
    if (!_handler || !_press || event->button() != Qt::LeftButton) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Kept because release() may switch tools; keeps_temp() must be asked of the handler that
    // owned the gesture.
    GestureHandler* handler = _handler;
    _guarded("release", [&] {
        const PressRecord press = *_press;
        Gesture g;
        g.tool = tool_;
        g.pno = press.pno;
        g.sp0 = press.sp;
        g.pt0 = press.pt;
        g.modifiers = press.modifiers;
        // Held to the page of the press, so a drag let go over the next page or beyond the edge
        // still ends on the page where it began.
        g.sp = clamp_to_page(press.pno, mapToScene(event->position().toPoint()));
        g.mode = _drag_mode;
        // Sums both directions: 3 across and 1 down is 4 and still a click, 3 and 2 is 5 and a
        // move.
        g.moved = gesture::manhattan(g.sp - g.sp0) > CLICK_SLOP;
        g.global = event->globalPosition().toPoint();
        QGraphicsItem* temp = _temp;
        // Cleared before the handler runs, so events that arrive during release() are not taken as
        // part of the finished gesture.
        _press.reset();
        _drag_mode = DragKind::NONE;
        handler->release(g, temp);
        // The step may have rebuilt the scene, which already took the item away.
        if (!handler->keeps_temp())
            _remove_temp();
        // Not reached when release() throws: _guarded then cancels what is left and reports the
        // failure instead.
        emit gestureFinished(g);
    });
}

void PdfView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Starts as true, so a step that throws counts as handled and the event does not go on to
    // QGraphicsView.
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

// Tries the uses of a key from the most specific to the most general; the first that applies ends
// the search. False hands the key to QGraphicsView.
bool PdfView::_key(QKeyEvent* event)
{
    const int key = event->key();
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);

    // Comes before the tool's own keys, so that Escape calls off the picking. set_tool with the
    // same tool stops it.
    if (key == Qt::Key_Escape && picking_rect()) {
        set_tool(tool_);
        emit message(QStringLiteral("İmza alanı çizilmedi; imzalama iptal edildi."));
        return true;
    }
    if (_handler && _handler->key(*event))
        return true;
    // Without a selected annotation the call returns false, and Delete goes on to the selected
    // text.
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && delete_selected_annot())
        return true;
    // Only Delete for text: Backspace erasing page text by accident would cost more.
    if (key == Qt::Key_Delete && has_text_selection()) {
        delete_selected_text();
        return true;
    }
    if (key == Qt::Key_Escape) {
        clear_selection();
        clear_annot_selection();
        emit toolFinished();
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
    // Alt must be the sole modifier; a plain Left falls through and scrolls.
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
    const std::optional<int> pno = page_for_scene(sp);
    // Has to run before the entries are built, as their shown flags read the selection that this
    // click may have changed.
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
    // Must outlive the menu and stay unchanged, since the actions map points into it. Entries that
    // dereference pno are shown only when it has a value, so their commands cannot run without a
    // page.
    const std::vector<Entry> entries = {
        {COPY, has_text_selection(), QStringLiteral("Kopyala"), [this] { copy_selection(); }},
        {TEXT, has_text_selection(), QStringLiteral("Vurgula"), [this] { markup_selection(Tool::HIGHLIGHT); }},
        {TEXT, has_text_selection(), QStringLiteral("Altını çiz"), [this] { markup_selection(Tool::UNDERLINE); }},
        {TEXT, has_text_selection(), QStringLiteral("Üstünü çiz"), [this] { markup_selection(Tool::STRIKEOUT); }},
        {TEXT, has_text_selection(), QStringLiteral("Dalgalı altı çizgi"), [this] { markup_selection(Tool::SQUIGGLY); }},
        {TEXT, has_text_selection(), QStringLiteral("Karart (redakte et)"), [this] { redact_selection(); }},
        {TEXT, has_text_selection(), QStringLiteral("Seçili metni sil"), [this] { delete_selected_text(); }},
        {ANNOT, _annot_sel.has_value(), QStringLiteral("Özellikler…"), [this] { edit_annot_properties(); }},
        {ANNOT, _annot_sel.has_value(), QStringLiteral("Sil"), [this] { delete_selected_annot(); }},
        {PAGE, pno.has_value(), QStringLiteral("Bu sayfada tüm metni seç"), [this, pno] { select_all_page(pno); }},
        {PAGE, pno.has_value(), QStringLiteral("Sayfayı sağa döndür"), [this, pno] { _rotate_page(*pno, 90); }},
        {PAGE, pno.has_value(), QStringLiteral("Sayfayı sola döndür"), [this, pno] { _rotate_page(*pno, -90); }},
        {PAGE, pno.has_value(), QStringLiteral("Sayfayı görsel olarak kaydet…"), [this, pno] { _save_page_image(*pno); }},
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
        // Compares with the last group that was shown, so a hidden group leaves no doubled or
        // leading line. Over a page with nothing selected, the page commands come first, then one
        // separator, then the zoom commands.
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
