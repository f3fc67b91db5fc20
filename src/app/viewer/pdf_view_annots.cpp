// Annotations and form fields in the view: selecting them with the selection tool, the dashed
// box and resize handle, moving and resizing by dragging, filling fields in place, the
// properties editor and deleting.

#include "viewer/pdf_view.h"

#include "dialogs/annot_properties_dialog.h"
#include "dialogs/widgets/ask_multiline.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/signatures.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QLineEdit>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

const QColor SELECTION_BLUE(0, 120, 215);
constexpr double BOX_Z = 10;
constexpr double HANDLE_Z = 11;
// The box stands this many scene units off the object, so that it does not hide its edge.
constexpr double BOX_MARGIN = 2;
constexpr double HANDLE_SIZE = 8;
// How close (scene units, in x and in y) to the handle's centre a press grabs it.
constexpr double HANDLE_REACH = 7;
// A press on an annotation or field moves it only after the pointer went this far (Manhattan,
// scene units), so that a click never moves anything.
constexpr double DRAG_START = 3;
// Smaller objects (points) would be lost under their own handle.
constexpr double MIN_SIZE = 4;

double manhattan(QPointF d)
{
    return std::abs(d.x()) + std::abs(d.y());
}

// Notes and file attachments are icons of a fixed size. Given a larger rectangle MuPDF keeps
// the size and centres the icon in it: a resize would only move the icon.
bool has_fixed_icon(int annot_type)
{
    return annot_type == PDF_ANNOT_TEXT || annot_type == PDF_ANNOT_FILE_ATTACHMENT;
}

bool is_off(const QString& value)
{
    return value.isEmpty() || value == QLatin1String("Off");
}

// A button without a named on state is switched on with the PDF's usual name.
QString on_state(const mupdf::WidgetInfo& w)
{
    return w.on_state.isEmpty() ? QStringLiteral("Yes") : w.on_state;
}

} // namespace

// ---- lookups ------------------------------------------------------------------------------

std::optional<mupdf::AnnotInfo> PdfView::page_annot(int pno, int xref)
{
    return mupdf::find_annot(page_obj(pno), xref);
}

std::optional<mupdf::WidgetInfo> PdfView::page_widget(int pno, int xref)
{
    return mupdf::find_widget(page_obj(pno), xref);
}

std::optional<int> PdfView::hit_annot(int pno, QPointF pt, double tol)
{
    return mupdf::hit_annot(page_obj(pno), pt, tol);
}

std::optional<int> PdfView::hit_widget(int pno, QPointF pt)
{
    return mupdf::hit_widget(page_obj(pno), pt);
}

std::optional<QRectF> PdfView::_annot_rect_at(int pno, QPointF pt)
{
    if (const std::optional<int> xref = hit_annot(pno, pt)) {
        if (const std::optional<mupdf::AnnotInfo> annot = page_annot(pno, *xref))
            return annot->rect;
    }
    return std::nullopt;
}

// ---- selection and its overlay ------------------------------------------------------------

void PdfView::select_annot(int pno, int xref, AnnotKind kind)
{
    _annot_sel = AnnotSelection{pno, xref, kind};
    _draw_annot_selection();
    emit annotSelected(pno, xref);
}

void PdfView::clear_annot_selection()
{
    _annot_sel.reset();
    _draw_annot_selection();
}

std::optional<QRectF> PdfView::_annot_sel_rect()
{
    if (!_annot_sel || _annot_sel->pno < 0 || _annot_sel->pno >= int(items_.size()))
        return std::nullopt;
    try {
        if (_annot_sel->kind == AnnotKind::WIDGET) {
            if (const auto widget = page_widget(_annot_sel->pno, _annot_sel->xref))
                return widget->rect;
        } else if (const auto annot = page_annot(_annot_sel->pno, _annot_sel->xref)) {
            return annot->rect;
        }
    } catch (const std::exception& e) {
        // An unreadable page has nothing left to select.
        qWarning("annotation selection: %s", e.what());
    }
    return std::nullopt;
}

void PdfView::_rebuild_annot_overlay()
{
    // The scene has deleted the items already.
    _annot_items.clear();
    _annot_sel.reset();
}

void PdfView::_draw_annot_selection()
{
    for (QGraphicsItem* item : _annot_items) {
        scene_->removeItem(item);
        delete item;
    }
    _annot_items.clear();
    const std::optional<QRectF> rect = _annot_sel_rect();
    if (!rect) {
        _annot_sel.reset(); // the object went away
        return;
    }
    const QRectF sr = pdf_rect_to_scene(_annot_sel->pno, *rect).adjusted(-BOX_MARGIN, -BOX_MARGIN, BOX_MARGIN, BOX_MARGIN);
    auto* box = new QGraphicsRectItem(sr);
    box->setPen(QPen(SELECTION_BLUE, 1.2, Qt::DashLine));
    box->setBrush(Qt::NoBrush);
    box->setZValue(BOX_Z);
    scene_->addItem(box);
    _annot_items.push_back(box);
    // No handle offers what cannot be done.
    if (!_sel_resizable())
        return;
    const QPointF half(HANDLE_SIZE / 2, HANDLE_SIZE / 2);
    auto* handle = new QGraphicsRectItem(QRectF(sr.bottomRight() - half, sr.bottomRight() + half));
    handle->setPen(QPen(SELECTION_BLUE));
    handle->setBrush(Qt::white);
    handle->setZValue(HANDLE_Z);
    scene_->addItem(handle);
    _annot_items.push_back(handle);
}

bool PdfView::_sel_movable()
{
    if (!_annot_sel)
        return false;
    if (_annot_sel->kind == AnnotKind::WIDGET)
        return true;
    const std::optional<mupdf::AnnotInfo> annot = page_annot(_annot_sel->pno, _annot_sel->xref);
    return annot && is_movable_annot(annot->type);
}

bool PdfView::_sel_resizable()
{
    if (!_sel_movable())
        return false;
    if (_annot_sel->kind == AnnotKind::WIDGET)
        return true;
    const std::optional<mupdf::AnnotInfo> annot = page_annot(_annot_sel->pno, _annot_sel->xref);
    return annot && !has_fixed_icon(annot->type);
}

bool PdfView::on_annot_handle(QPointF sp)
{
    const std::optional<QRectF> rect = _annot_sel_rect();
    if (!rect)
        return false;
    const QPointF corner =
        pdf_rect_to_scene(_annot_sel->pno, *rect).adjusted(-BOX_MARGIN, -BOX_MARGIN, BOX_MARGIN, BOX_MARGIN).bottomRight();
    return std::abs(sp.x() - corner.x()) < HANDLE_REACH && std::abs(sp.y() - corner.y()) < HANDLE_REACH;
}

// ---- gestures of the selection tool -------------------------------------------------------

bool PdfView::_press_annot(int pno, QPointF sp, QPointF pt)
{
    if (_annot_sel && _annot_sel->pno == pno && on_annot_handle(sp)) {
        _drag_mode = DragKind::RESIZE;
        return true;
    }
    // A field wins over an annotation at the same point: fields are what a click fills in.
    if (const std::optional<int> widget = hit_widget(pno, pt)) {
        select_annot(pno, *widget, AnnotKind::WIDGET);
        _drag_mode = DragKind::WIDGET;
        return true;
    }
    if (const std::optional<int> annot = hit_annot(pno, pt)) {
        select_annot(pno, *annot);
        _drag_mode = DragKind::MOVE;
        return true;
    }
    return false;
}

void PdfView::_update_annot_band(QPointF sp)
{
    if (!_press)
        return;
    const std::optional<QRectF> rect = _annot_sel_rect();
    // An outline that follows the pointer would promise a change that cannot happen.
    if (!rect || !(_drag_mode == DragKind::RESIZE ? _sel_resizable() : _sel_movable()))
        return;
    const QRectF sr = pdf_rect_to_scene(_press->pno, *rect);
    QRectF band;
    if (_drag_mode == DragKind::RESIZE) {
        band = QRectF(sr.topLeft(), sp).normalized(); // the handle follows the pointer
    } else {
        if (!_temp && manhattan(sp - _press->sp) < DRAG_START)
            return;
        band = sr.translated(sp - _press->sp);
    }
    if (auto* item = qgraphicsitem_cast<QGraphicsRectItem*>(_temp)) {
        item->setRect(band);
        return;
    }
    auto* item = new QGraphicsRectItem(band);
    item->setPen(QPen(SELECTION_BLUE, 1.5, Qt::DashLine));
    item->setBrush(Qt::NoBrush);
    _show_temp(item);
}

bool PdfView::_release_annot(int pno, QPointF, QPointF, QPointF, DragKind mode, QGraphicsItem* temp, bool moved)
{
    if (mode != DragKind::MOVE && mode != DragKind::RESIZE && mode != DragKind::WIDGET)
        return false;
    if (!_annot_sel)
        return true;
    if (const auto* band = qgraphicsitem_cast<const QGraphicsRectItem*>(temp)) {
        apply_annot_rect(scene_rect_to_pdf(pno, band->rect()));
        return true;
    }
    if (mode != DragKind::WIDGET && moved && !_sel_movable())
        emit message(QStringLiteral("Bu açıklama türü taşınamaz/boyutlandırılamaz."));
    if (mode == DragKind::WIDGET && !moved && _annot_sel->kind == AnnotKind::WIDGET)
        edit_widget(_annot_sel->pno, _annot_sel->xref);
    return true;
}

bool PdfView::_double_click_annot(int pno, QPointF pt)
{
    const std::optional<int> xref = hit_annot(pno, pt);
    if (!xref)
        return false;
    select_annot(pno, *xref);
    edit_annot_properties();
    return true;
}

std::optional<Qt::CursorShape> PdfView::_annot_hover_cursor(int pno, QPointF sp, QPointF pt)
{
    if (on_annot_handle(sp) && _sel_resizable())
        return Qt::SizeFDiagCursor;
    if (hit_widget(pno, pt))
        return Qt::PointingHandCursor;
    if (const std::optional<int> xref = hit_annot(pno, pt)) {
        // What cannot be moved can still be clicked, to select, edit or delete it.
        const std::optional<mupdf::AnnotInfo> annot = page_annot(pno, *xref);
        return annot && is_movable_annot(annot->type) ? Qt::SizeAllCursor : Qt::PointingHandCursor;
    }
    return std::nullopt;
}

void PdfView::_hover_tips(QPointF sp)
{
    QString note;
    QRectF note_area; // scene coordinates
    QString target;
    if (const std::optional<int> pno = page_for_scene(sp)) {
        const QPointF pt = scene_to_pdf(*pno, sp);
        if (const std::optional<int> xref = hit_annot(*pno, pt)) {
            const std::optional<mupdf::AnnotInfo> annot = page_annot(*pno, *xref);
            if (annot && annot->type == PDF_ANNOT_TEXT) {
                if (const std::optional<mupdf::AnnotProperties> stored = mupdf::annot_properties(page_obj(*pno), *xref))
                    note = stored->contents;
                note_area = pdf_rect_to_scene(*pno, annot->rect);
            }
        }
        // Only the selection tool follows links, so only it tells where they lead.
        if (tool_ == Tool::SELECT) {
            if (const std::optional<mupdf::Link> link = hit_link(*pno, pt)) {
                switch (link->kind) {
                case mupdf::LinkKind::GOTO: target = QStringLiteral("Sayfa %1").arg(link->page + 1); break;
                case mupdf::LinkKind::LAUNCH: target = link->file; break;
                default: target = link->uri; break;
                }
            }
        }
    }

    if (!note.isEmpty()) {
        const QRect area = mapFromScene(note_area).boundingRect();
        QToolTip::showText(viewport()->mapToGlobal(mapFromScene(sp)), note, viewport(), area);
    } else if (!_hover_note.isEmpty()) {
        QToolTip::hideText();
    }
    _hover_note = note;
    // Announced when it changes; leaving the link takes its target off the status bar.
    if (target != _hover_target) {
        _hover_target = target;
        emit message(target);
    }
}

void PdfView::_context_select(int pno, QPointF pt)
{
    // Here the annotation comes first: the menu is about properties, which fields lack.
    if (const std::optional<int> annot = hit_annot(pno, pt))
        select_annot(pno, *annot);
    else if (const std::optional<int> widget = hit_widget(pno, pt))
        select_annot(pno, *widget, AnnotKind::WIDGET);
}

// ---- editing ------------------------------------------------------------------------------

void PdfView::apply_annot_rect(const QRectF& asked)
{
    if (!_annot_sel || asked.width() < MIN_SIZE || asked.height() < MIN_SIZE)
        return;
    QRectF rect = asked;
    const AnnotSelection sel = *_annot_sel;
    QString label = QStringLiteral("Form alanını taşı");
    if (sel.kind == AnnotKind::WIDGET) {
        if (!page_widget(sel.pno, sel.xref))
            return;
    } else {
        const std::optional<mupdf::AnnotInfo> annot = page_annot(sel.pno, sel.xref);
        if (!annot)
            return;
        if (!is_movable_annot(annot->type)) {
            emit message(QStringLiteral("Bu açıklama türü taşınamaz/boyutlandırılamaz."));
            return;
        }
        if (has_fixed_icon(annot->type)) {
            // The icon goes where the rectangle's top-left corner goes, at its own size.
            rect = QRectF(asked.topLeft(), annot->rect.size());
            if (manhattan(rect.topLeft() - annot->rect.topLeft()) < 0.01)
                return;
        }
        label = QStringLiteral("Açıklamayı taşı");
    }
    model_->edit(label, _touching(sel), [&] { mupdf::place_annot(page_obj(sel.pno), sel.xref, rect); });
}

bool PdfView::delete_selected_annot()
{
    if (!_annot_sel)
        return false;
    const AnnotSelection sel = *_annot_sel;
    clear_annot_selection();
    return model_->edit(QStringLiteral("Açıklamayı sil"), _touching(sel),
                        [&] { mupdf::delete_annot(page_obj(sel.pno), sel.xref); });
}

void PdfView::_fill_widget(int pno, int xref, const QString& value)
{
    model_->edit(QStringLiteral("Form doldur"), DocumentChange::on_pages({pno}, ChangeFlag::FORM_FIELDS),
                 [&] { mupdf::set_widget_value(page_obj(pno), xref, value); });
}

DocumentChange PdfView::_touching(const AnnotSelection& sel)
{
    return DocumentChange::on_pages({sel.pno}, sel.kind == AnnotKind::WIDGET ? ChangeFlags(ChangeFlag::FORM_FIELDS)
                                                                            : ChangeFlags(ChangeFlag::ANNOTATIONS));
}

void PdfView::edit_widget(int pno, int xref)
{
    const std::optional<mupdf::WidgetInfo> w = page_widget(pno, xref);
    if (!w)
        return;
    auto title = [&](const char* fallback) { return w->name.isEmpty() ? QString::fromUtf8(fallback) : w->name; };
    const QString value_label = QStringLiteral("Değer:");
    switch (w->kind) {
    case mupdf::FieldKind::CHECK_BOX:
        _fill_widget(pno, xref, is_off(w->value) ? on_state(*w) : QStringLiteral("Off"));
        return;
    case mupdf::FieldKind::RADIO_BUTTON:
        // A click never turns a radio button off; another button of its group does.
        _fill_widget(pno, xref, on_state(*w));
        return;
    case mupdf::FieldKind::COMBO_BOX:
    case mupdf::FieldKind::LIST_BOX: {
        if (w->choices.isEmpty())
            return;
        const int current = std::max(0, int(w->choices.indexOf(w->value)));
        bool ok = false;
        // Editable, so that a value outside the list can be typed.
        const QString value =
            QInputDialog::getItem(this, title("Seçim"), value_label, w->choices, current, true, &ok);
        if (ok)
            _fill_widget(pno, xref, value);
        return;
    }
    case mupdf::FieldKind::TEXT: {
        std::optional<QString> value;
        if (w->multiline) {
            value = dialogs::ask_multiline(this, title("Metin alanı"), value_label, w->value);
        } else {
            bool ok = false;
            const QString text = QInputDialog::getText(this, title("Metin alanı"),
                                                       w->tooltip.isEmpty() ? value_label : w->tooltip,
                                                       QLineEdit::Normal, w->value, &ok);
            if (ok)
                value = text;
        }
        if (value)
            _fill_widget(pno, xref, *value);
        return;
    }
    case mupdf::FieldKind::SIGNATURE: {
        const std::vector<mupdf::SignatureValue> signed_fields = mupdf::read_signatures(doc());
        const bool is_signed = std::any_of(signed_fields.begin(), signed_fields.end(),
                                           [&](const mupdf::SignatureValue& v) { return v.field == w->name; });
        if (is_signed)
            emit message(QStringLiteral("Bu alan dijital olarak imzalanmış; ayrıntılar İmzalar panelinde."));
        else
            emit emptySignatureFieldClicked(pno, w->name, w->rect);
        return;
    }
    case mupdf::FieldKind::PUSH_BUTTON:
    case mupdf::FieldKind::UNKNOWN:
        return;
    }
}

void PdfView::edit_annot_properties()
{
    if (!_annot_sel)
        return;
    const AnnotSelection sel = *_annot_sel;
    if (sel.kind == AnnotKind::WIDGET) {
        edit_widget(sel.pno, sel.xref);
        return;
    }
    const std::optional<mupdf::AnnotProperties> stored = mupdf::annot_properties(page_obj(sel.pno), sel.xref);
    if (!stored)
        return;
    const std::optional<AnnotValues> values = AnnotPropertiesDialog::ask(this, *stored);
    if (!values)
        return;
    model_->edit(QStringLiteral("Açıklama özellikleri"), _touching(sel),
                 [&] { mupdf::apply_annot_properties(page_obj(sel.pno), sel.xref, *values); });
}
