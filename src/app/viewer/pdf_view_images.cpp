// Images in the page view: which drawing is under the pointer, the selection with its corner
// handles and turning knob, applying a move, turn or scale to the page content, the image
// menu, and the page commands of the context menu that turn a page or save it as a picture.

#include "viewer/pdf_view.h"

#include "document/atomic_write.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/geometry.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "operations/image_edit.h"
#include "operations/page_ops.h"

#include <QFileDialog>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace {

const QColor IMAGE_GREEN(0, 160, 80);
constexpr double IMAGE_SEL_Z = 11;
constexpr double KNOB_DIAMETER = 12;
constexpr double CORNER_SQUARE = 8;
// Each reach goes three units past the drawn shape: the knob is drawn with a radius of 6 and
// caught up to 9, a corner square has a half side of 4 and is caught up to 7.
constexpr double KNOB_REACH = 9; // scene units from the knob's centre
constexpr double CORNER_REACH = 7; // scene units from a corner, in x and in y
constexpr double PAGE_IMAGE_DPI = 200;

QPointF map(const fz_matrix& m, QPointF p)
{
    return mupdf::transform(p, m);
}

} // namespace

// ---- which drawing, and the selection ------------------------------------------------------

const std::vector<operations::ImagePlacement>& PdfView::_images(int pno)
{
    // The returned reference points into the cache, so it is good only as long as the page's entry
    // stays there. Callers use it at once and keep copies of single placements.
    const auto cached = _images_cache.find(pno);
    if (cached != _images_cache.end())
        return cached->second;
    std::vector<operations::ImagePlacement> found;
    try {
        found = operations::image_placements(page_obj(pno));
    } catch (const std::exception& e) {
        qWarning("images of page %d: %s", pno + 1, e.what());
    }
    // After a failure the empty list is stored as well. The page then counts as having no images,
    // and the read and its warning are not repeated while the entry stays.
    return _images_cache[pno] = std::move(found);
}

// Takes pt in page coordinates and searches the list from its end, so where boxes overlap, the
// placement listed last wins. The test uses bbox and not the outline of the transform.
std::optional<operations::ImagePlacement> PdfView::_image_at(int pno, QPointF pt)
{
    if (pno < 0 || pno >= int(items_.size()))
        return std::nullopt;
    const std::vector<operations::ImagePlacement>& placements = _images(pno);
    for (auto it = placements.rbegin(); it != placements.rend(); ++it) {
        if (it->bbox.contains(pt))
            return *it;
    }
    return std::nullopt;
}

std::optional<QRectF> PdfView::_image_box_at(int pno, QPointF pt)
{
    const auto placement = _image_at(pno, pt);
    return placement ? std::optional<QRectF>(placement->bbox) : std::nullopt;
}

// Remembers a drawing as page, object number and a count among the drawings of that object. If the
// page's list holds xrefs 5, 8, 5 and the last one is chosen, the 8 is skipped, the first 5 is
// counted and occurrence becomes 1. find_drawing counts in the same way, so the two must stay in
// step.
void PdfView::_select_image(int pno, const operations::ImagePlacement& placement)
{
    // The occurrence of the first drawing of the object with exactly this transform.
    int occurrence = 0;
    for (const operations::ImagePlacement& p : _images(pno)) {
        if (p.xref != placement.xref)
            continue;
        const fz_matrix& a = p.transform;
        const fz_matrix& b = placement.transform;
        // Exact comparison suits a placement taken from this same list. If nothing matches,
        // occurrence ends as the number of drawings of the object, find_drawing comes back empty,
        // and _draw_image_selection drops the selection.
        if (a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f)
            break;
        ++occurrence;
    }
    // The matrix is not stored: it is looked up again on each use, so the handles follow the
    // drawing after it has been moved, turned or scaled.
    _image_sel = ImageSelection{pno, placement.xref, occurrence};
    _draw_image_selection();
}

// With the selection reset first, the redraw takes the old handles off the scene, finds no matrix
// and stops there.
void PdfView::clear_image_selection()
{
    _image_sel.reset();
    _draw_image_selection();
}

// Must not go through clear_image_selection: that would call removeItem and delete on pointers
// whose items are already gone.
void PdfView::_rebuild_image_overlay()
{
    // The scene has deleted the items already.
    _image_items.clear();
    _image_sel.reset();
}

namespace {

// Finds the drawing again from its object number and its count from zero, passing over other
// objects. Comes back empty when the object is now drawn fewer times than the count needs.
std::optional<operations::ImagePlacement> find_drawing(const std::vector<operations::ImagePlacement>& placements,
                                                       int xref, int occurrence)
{
    int index = 0;
    for (const operations::ImagePlacement& p : placements) {
        if (p.xref != xref)
            continue;
        if (index++ == occurrence)
            return p;
    }
    return std::nullopt;
}

} // namespace

std::optional<QRectF> PdfView::_image_sel_rect()
{
    // The document may have fewer pages than when the selection was made, so the page number is
    // checked before the page is read.
    if (!_image_sel || _image_sel->pno >= int(items_.size()))
        return std::nullopt;
    const auto p = find_drawing(_images(_image_sel->pno), _image_sel->xref, _image_sel->occurrence);
    return p ? std::optional<QRectF>(p->bbox) : std::nullopt;
}

// Tells whether the selection still stands for a drawing: empty means that nothing is selected, or
// that the page or the drawing is gone. Drawing the handles and hit testing both start from this
// answer.
std::optional<fz_matrix> PdfView::image_selection_matrix()
{
    if (!_image_sel || _image_sel->pno >= int(items_.size()))
        return std::nullopt;
    const auto p = find_drawing(_images(_image_sel->pno), _image_sel->xref, _image_sel->occurrence);
    return p ? std::optional<fz_matrix>(p->transform) : std::nullopt;
}

// ---- handles ------------------------------------------------------------------------------

std::array<QPointF, 4> PdfView::image_quad(int pno, const fz_matrix& matrix) const
{
    // The corners keep the order of IMAGE_CORNERS, and the other handle code depends on it: 0 and
    // 1 bound the top edge, 2 and 3 the bottom edge, and the corner opposite i is (i + 2) % 4.
    std::array<QPointF, 4> quad;
    for (std::size_t i = 0; i < quad.size(); ++i)
        quad[i] = pdf_to_scene(pno, map(matrix, IMAGE_CORNERS[i]));
    return quad;
}

// Returns the middle of the top edge and the knob's centre, which lies a fixed scene distance
// beyond it, away from the bottom edge. With the top edge from (0,0) to (100,0) and the bottom at
// y = 50, up is (0,-50), its length 50, and the knob sits at x = 50, ROTATE_HANDLE_OFFSET above
// the edge. Both points turn with the drawing.
std::pair<QPointF, QPointF> PdfView::image_rotate_handle(const std::array<QPointF, 4>& quad) const
{
    const QPointF top = (quad[0] + quad[1]) / 2;
    const QPointF bottom = (quad[2] + quad[3]) / 2;
    const QPointF up = top - bottom;
    double length = std::hypot(up.x(), up.y());
    // A drawing without height has no up direction. Dividing by 1 keeps the result finite and puts
    // the knob on the edge itself.
    if (length == 0)
        length = 1;
    return {top, top + up / length * ROTATE_HANDLE_OFFSET};
}

// Rebuilds outline, stem, knob and corners from the current matrix instead of moving the old
// items. It has to run after a change of the selection or of the drawing.
void PdfView::_draw_image_selection()
{
    for (QGraphicsItem* item : _image_items) {
        // removeItem hands ownership back to the caller, so the delete has to follow.
        scene_->removeItem(item);
        delete item;
    }
    _image_items.clear();
    const std::optional<fz_matrix> matrix = image_selection_matrix();
    if (!matrix) {
        _image_sel.reset(); // the drawing went away
        return;
    }
    const std::array<QPointF, 4> quad = image_quad(_image_sel->pno, *matrix);
    const auto [top, knob] = image_rotate_handle(quad);
    auto add = [this](QGraphicsItem* item) {
        item->setZValue(IMAGE_SEL_Z);
        // From here the scene owns the item; _image_items keeps plain pointers for the next
        // removal.
        scene_->addItem(item);
        _image_items.push_back(item);
    };
    auto* outline = new QGraphicsPolygonItem(QPolygonF({quad[0], quad[1], quad[2], quad[3]}));
    outline->setPen(QPen(IMAGE_GREEN, 1.2, Qt::DashLine));
    add(outline);
    auto* stem = new QGraphicsLineItem(QLineF(top, knob));
    stem->setPen(QPen(IMAGE_GREEN, 1.2));
    add(stem);
    const QPointF r(KNOB_DIAMETER / 2, KNOB_DIAMETER / 2);
    auto* circle = new QGraphicsEllipseItem(QRectF(knob - r, knob + r));
    circle->setPen(QPen(IMAGE_GREEN, 1.5));
    circle->setBrush(Qt::white);
    add(circle);
    const QPointF h(CORNER_SQUARE / 2, CORNER_SQUARE / 2);
    for (const QPointF& corner : quad) {
        auto* square = new QGraphicsRectItem(QRectF(corner - h, corner + h));
        square->setPen(QPen(IMAGE_GREEN));
        square->setBrush(Qt::white);
        add(square);
    }
}

// Returns ROTATE_KNOB, a corner index from 0 to 3, or nothing. The knob is tested first, so it
// wins where a small drawing brings it within reach of a corner.
std::optional<int> PdfView::image_handle_at(QPointF sp)
{
    const std::optional<fz_matrix> matrix = image_selection_matrix();
    if (!matrix)
        return std::nullopt;
    const std::array<QPointF, 4> quad = image_quad(_image_sel->pno, *matrix);
    const QPointF knob = image_rotate_handle(quad).second;
    if (std::hypot(sp.x() - knob.x(), sp.y() - knob.y()) <= KNOB_REACH)
        return ROTATE_KNOB;
    for (int i = 0; i < 4; ++i) {
        if (std::abs(sp.x() - quad[i].x()) <= CORNER_REACH && std::abs(sp.y() - quad[i].y()) <= CORNER_REACH)
            return i;
    }
    return std::nullopt;
}

// Sets the cursor in every case and returns whether a handle is under the pointer. Away from the
// handles it shows the move cursor.
bool PdfView::_image_handle_cursor(QPointF sp)
{
    const std::optional<int> handle = image_handle_at(sp);
    if (!handle) {
        viewport()->setCursor(Qt::SizeAllCursor);
        return false;
    }
    if (*handle == ROTATE_KNOB) {
        viewport()->setCursor(Qt::PointingHandCursor);
        return true;
    }
    // A handle was found, so the selection and its matrix exist and can be dereferenced.
    const std::array<QPointF, 4> quad = image_quad(_image_sel->pno, *image_selection_matrix());
    // The diagonal from the opposite corner picks the arrow, also for a turned drawing. Scene y
    // grows downwards: from (0,0) to (100,50) the product is positive and the arrow falls to the
    // right; from (0,50) to (100,0) it is negative and the arrow rises.
    const QPointF d = quad[*handle] - quad[(*handle + 2) % 4];
    viewport()->setCursor(d.x() * d.y() > 0 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    return true;
}

// ---- changing the drawing -----------------------------------------------------------------

void PdfView::_apply_image_change(const fz_matrix& change, const QString& label, bool repeated)
{
    if (!_image_sel)
        return;
    // A copy, because a rebuild of the scene resets _image_sel, while the change still needs page,
    // object and occurrence.
    const ImageSelection sel = *_image_sel;
    _clear_hover();
    QString refused;
    // Keeps the text of a refusal for the message at the end and throws on, so that whoever runs
    // the change learns that it failed.
    const auto change_page = [&] {
        try {
            operations::transform_image(page_obj(sel.pno), sel.xref, sel.occurrence, change);
        } catch (const UserError& e) {
            refused = e.message();
            throw;
        }
    };
    const DocumentChange touched = DocumentChange::on_pages({sel.pno}, ChangeFlag::PAGE_CONTENT);
    // While a key is held, the first press makes the step and the repeats change the page
    // directly, so one undo takes back the whole run. If another step is now on top, or the first
    // was undone, the label does not match and a new step begins.
    if (repeated && model_->can_undo() && model_->undo_label() == label) {
        // A held key: the repetition belongs to the step its first press made. A refusal
        // leaves the content as it was (transform_image restores it), so nothing is undone.
        try {
            change_page();
            // Without edit the change has to be announced here. A refusal throws before this line,
            // so an unchanged page is not announced.
            model_->announce(touched);
        } catch (const UserError&) {
        }
    } else {
        // A refusal rolls the step back, so the history holds no step that changed nothing.
        model_->edit(label, touched, change_page);
    }
    if (!refused.isEmpty())
        emit message(QStringLiteral("Görsel değiştirilemedi: %1").arg(refused));
}

// ---- the image menu -----------------------------------------------------------------------

void PdfView::_image_menu(int pno, QPointF pt, QPoint global)
{
    const std::optional<operations::ImagePlacement> placement = _image_at(pno, pt);
    if (!placement) {
        emit message(QStringLiteral("Burada görsel bulunamadı."));
        return;
    }
    const int xref = placement->xref;
    const QRectF bbox = placement->bbox;
    QMenu menu(this);
    QAction* save = menu.addAction(QStringLiteral("Görseli farklı kaydet…"));
    QAction* replace = menu.addAction(QStringLiteral("Görseli değiştir…"));
    QAction* remove = menu.addAction(QStringLiteral("Görseli sil"));
    QAction* cover = menu.addAction(QStringLiteral("Görselin üzerini beyazla kapat"));
    // An image written into the content has no object to save, replace or unlink.
    for (QAction* action : {save, replace, remove})
        action->setEnabled(xref != 0);
    // A dismissed menu returns null, which matches none of the branches. Disabled entries cannot
    // be chosen, so the branches that use xref never see 0.
    QAction* chosen = menu.exec(global);
    _clear_hover();
    if (chosen == save) {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Görseli kaydet"),
                                                          QStringLiteral("gorsel_%1.png").arg(xref),
                                                          QStringLiteral("PNG (*.png);;JPEG (*.jpg)"));
        if (path.isEmpty())
            return;
        operations::save_image(doc(), xref, path);
        emit message(QStringLiteral("Görsel kaydedildi: %1").arg(path));
    } else if (chosen == replace) {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Yeni görsel"), QString(),
                                                          QStringLiteral("Görseller (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff)"));
        if (path.isEmpty())
            return;
        // Read before the step begins: a file that cannot be read changes nothing.
        const mupdf::ImageFile file = mupdf::load_image_file(path);
        // Every page and form that draws the object shows the new picture.
        model_->edit(QStringLiteral("Görseli değiştir"), DocumentChange::structure(),
                     [&] { operations::replace_image(doc(), xref, file); });
    } else if (chosen == remove) {
        model_->edit(QStringLiteral("Görseli sil"), DocumentChange::on_pages({pno}, ChangeFlag::PAGE_CONTENT),
                     [&] { operations::delete_image(page_obj(pno), xref); });
    } else if (chosen == cover) {
        // Needs only the box and no object number, so this entry stays available for an image
        // written into the content.
        model_->edit(QStringLiteral("Görseli kapat"), DocumentChange::on_pages({pno}, ChangeFlag::PAGE_CONTENT),
                     [&] { mupdf::fill_rect_on_top(page_obj(pno), bbox, Rgb{1, 1, 1}); });
    }
}

// ---- page commands of the context menu ----------------------------------------------------

void PdfView::_rotate_page(int pno, int degrees)
{
    // Positive degrees turn to the right: the context menu passes 90 for right and -90 for left.
    model_->edit(QStringLiteral("Sayfayı döndür"), DocumentChange::structure(),
                 [&] { operations::rotate_pages(doc(), {pno}, degrees); });
}

void PdfView::_save_page_image(int pno)
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Sayfayı kaydet"),
                                                      QStringLiteral("sayfa_%1.png").arg(pno + 1),
                                                      QStringLiteral("PNG (*.png);;JPEG (*.jpg)"));
    if (path.isEmpty())
        return;
    // The scale is relative to 72 points per inch: 200 / 72 is about 2.78, so a page 595 points
    // wide gives a picture about 1653 pixels wide.
    const QImage picture = mupdf::render_page(page_obj(pno), float(PAGE_IMAGE_DPI / 72.0));
    // Encoding finishes before write_file is entered, so an exception there leaves an existing
    // file at this path as it was.
    atomic_write::write_file(path, operations::encode_picture(picture, path));
    emit message(QStringLiteral("Kaydedildi: %1").arg(path));
}
