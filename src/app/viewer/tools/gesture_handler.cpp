/*
 * Forwards the tool handlers' requests to the page view and adds the helpers they share for pens,
 * annotation edits, styles, paths and colour strings. The host keeps nothing but its reference to
 * the view: the tool, drag mode, press record, temporary item and settings are read from and
 * written to the view itself, so there is no second copy to keep in step. Changes to the document
 * made here go through the model's edit, with the page fetched inside the callback.
 */
#include "viewer/tools/gesture_handler.h"

#include "document/pdf_document.h"
#include "settings/tool_settings.h"
#include "viewer/pdf_view.h"

#include <QPainterPath>
#include <QPen>

#include <algorithm>

std::optional<int> ToolHost::page_at(QPointF sp) const
{
    return view_.page_for_scene(sp);
}

QPointF ToolHost::scene_to_pdf(int pno, QPointF sp) const
{
    return view_.scene_to_pdf(pno, sp);
}

QPointF ToolHost::scene_to_view_pt(int pno, QPointF sp) const
{
    return view_.scene_to_view_pt(pno, sp);
}

QRectF ToolHost::scene_rect_to_pdf(int pno, const QRectF& srect) const
{
    return view_.scene_rect_to_pdf(pno, srect);
}

double ToolHost::scale() const
{
    return view_.scale();
}

QWidget* ToolHost::viewport() const
{
    return view_.viewport();
}

void ToolHost::show_temp(QGraphicsItem* item)
{
    view_._show_temp(item);
}

QGraphicsItem* ToolHost::temp() const
{
    return view_._temp;
}

void ToolHost::remove_temp()
{
    view_._remove_temp();
}

Tool ToolHost::tool() const
{
    return view_.tool_;
}

void ToolHost::set_drag_mode(DragKind mode)
{
    // Changes the kind of drag alone; the press record of the running gesture stays as it is.
    view_._drag_mode = mode;
}

void ToolHost::abandon_gesture()
{
    view_._cancel_gesture();
}

// Record and mode belong together: later moves and the release take the press page and point from
// the one and choose their branch by the other. The image handles, for example, are told from a
// plain move by the mode set here.
void ToolHost::begin_gesture(const PressRecord& press, DragKind mode)
{
    view_._press = press;
    view_._drag_mode = mode;
}

void ToolHost::restore_tool()
{
    view_.set_tool(view_.tool_);
}

PdfDocument* ToolHost::model() const
{
    return view_.model_;
}

const ToolSettings& ToolHost::settings() const
{
    return *view_.settings_;
}

void ToolHost::update_settings(const std::function<void(ToolSettings&)>& change)
{
    // The callback changes the settings in place and the signal follows once, after it returns.
    // Setting several fields in one call therefore sends the listeners a single notice, with the
    // fields already consistent.
    change(*view_.settings_);
    view_.settings_->emit_changed();
}

void ToolHost::hover(QPointF sp)
{
    view_._hover(sp);
    view_._hover_tips(sp);
}

void ToolHost::clear_hover()
{
    view_._clear_hover();
}

void ToolHost::message(const QString& text)
{
    emit view_.message(text);
}

void ToolHost::take_focus()
{
    view_.setFocus();
}

QGraphicsRectItem* ToolHost::move_preview(int pno, const QRectF& pdf_rect, const QColor& color)
{
    return view_._move_preview(pno, pdf_rect, color);
}

QWidget* ToolHost::dialog_parent() const
{
    return &view_;
}

fz_page* ToolHost::page(int pno)
{
    return view_.page_obj(pno);
}

// ---- the steps the tools end in -----------------------------------------------------------

void ToolHost::start_select(int pno, QPointF sp, QPointF pt, Qt::KeyboardModifiers modifiers)
{
    view_._start_select(pno, sp, pt, modifiers);
}

void ToolHost::extend_selection(QPointF sp)
{
    view_._extend_selection(sp);
}

void ToolHost::update_annot_band(QPointF sp)
{
    view_._update_annot_band(sp);
}

void ToolHost::release_select(const Gesture& g, QGraphicsItem* temp)
{
    view_._release_select(g.pno, g.sp0, g.sp, g.pt0, g.mode, temp, g.moved);
}

void ToolHost::double_click_select(int pno, QPointF pt)
{
    view_._double_click_select(pno, pt);
}

void ToolHost::start_markup(int pno, QPointF pt)
{
    view_._start_markup(pno, pt);
}

void ToolHost::finish_markup(Tool tool)
{
    view_._finish_markup(tool);
}

void ToolHost::finish_rect(const Gesture& g)
{
    // The gesture's rect must hold a value by now, also for a plain click, because it is
    // dereferenced without a test.
    view_._finish_rect(g.tool, g.pno, *g.rect, g.moved, g.sp0);
}

void ToolHost::edit_field(int pno, int xref)
{
    view_.edit_widget(pno, xref);
}

const operations::StructuredText& ToolHost::page_text(int pno)
{
    return view_.stext(pno);
}

std::optional<std::pair<operations::Span, operations::Line>> ToolHost::span_at(int pno, QPointF pt)
{
    return view_._span_at(pno, pt);
}

std::optional<std::pair<QRectF, std::vector<operations::Line>>> ToolHost::text_block_at(int pno, QPointF pt,
                                                                                        bool line_only)
{
    return view_._text_block_at(pno, pt, line_only);
}

void ToolHost::image_menu(int pno, QPointF pt, QPoint global)
{
    view_._image_menu(pno, pt, global);
}

std::optional<int> ToolHost::selected_image_page() const
{
    // Copies out just the page number. An empty result doubles as the test for having no
    // selection, which the image tool relies on for its keys and handles.
    if (const auto& sel = view_.image_selection())
        return sel->pno;
    return std::nullopt;
}

std::optional<operations::ImagePlacement> ToolHost::image_at(int pno, QPointF pt)
{
    return view_._image_at(pno, pt);
}

void ToolHost::select_image(int pno, const operations::ImagePlacement& placement)
{
    view_._select_image(pno, placement);
}

void ToolHost::clear_image_selection()
{
    view_.clear_image_selection();
}

std::optional<QRectF> ToolHost::selected_image_rect()
{
    return view_._image_sel_rect();
}

std::optional<fz_matrix> ToolHost::selected_image_matrix()
{
    return view_.image_selection_matrix();
}

std::optional<int> ToolHost::image_handle_at(QPointF sp)
{
    return view_.image_handle_at(sp);
}

std::array<QPointF, 4> ToolHost::image_quad(int pno, const fz_matrix& matrix) const
{
    return view_.image_quad(pno, matrix);
}

bool ToolHost::image_handle_cursor(QPointF sp)
{
    return view_._image_handle_cursor(sp);
}

void ToolHost::apply_image_change(const fz_matrix& change, const QString& label, bool repeated)
{
    view_._apply_image_change(change, label, repeated);
}

void GestureHandler::hover(QPointF sp)
{
    host.hover(sp);
}

QPen GestureHandler::stroke_pen() const
{
    const ToolSettings& settings = host.settings();
    // The width is in points and the preview in scene units, hence the scale. Width 2 at scale 1.5
    // draws 3 units wide; width 0.5 would give 0.75 and is raised to 1 so that the line stays
    // visible when zoomed out.
    QPen pen(qcolor(settings.stroke), std::max(1.0, settings.width * host.scale()));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void GestureHandler::add_annotation(const QString& label, int pno, const std::function<void(fz_page*)>& add)
{
    // Fetching the page inside the callback gives add the page as it is when the edit runs. The
    // change is declared for annotations on this page alone, so add must touch nothing else.
    // Whether the edit succeeded is not passed on to the caller.
    host.model()->edit(label, DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS), [&] { add(host.page(pno)); });
}

mupdf::AnnotStyle gesture::annot_style(const ToolSettings& settings, const Color& color, const Color& interior,
                                       bool bordered)
{
    mupdf::AnnotStyle style;
    style.color = color;
    style.interior = interior;
    // Without a border the width keeps the default of AnnotStyle, not the one in the settings.
    if (bordered)
        style.width = settings.width;
    style.opacity = settings.opacity;
    style.author = settings.author;
    return style;
}

QPainterPath gesture::polyline(const std::vector<QPointF>& points)
{
    QPainterPath path(points.front());
    // The first point is already the start of the path, so the loop begins at the second. A single
    // point gives a path without a line.
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

QString gesture::css_hex(const Color& color)
{
    // An absent colour is written as a default-constructed Rgb rather than as an empty string.
    const Rgb c = color.value_or(Rgb{});
    auto channel = [](double v) {
        // Clamping keeps each channel to two digits, and the zero fill pads short ones: 0.5
        // becomes 127 and "7f", 0.02 becomes 5 and "05", 1.2 counts as 1 and gives "ff".
        return QStringLiteral("%1").arg(int(std::clamp(v, 0.0, 1.0) * 255), 2, 16, QLatin1Char('0'));
    };
    return QLatin1Char('#') + channel(c.r) + channel(c.g) + channel(c.b);
}
