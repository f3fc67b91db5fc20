#include "mupdf/pages.h"

#include "mupdf/document_io.h"
#include "mupdf/page_tree.h"

#include <algorithm>
#include <cmath>

namespace mupdf {

Page load_page(fz_document* doc, int index)
{
    fz_page* page = nullptr;
    guarded([&](fz_context* c) {
        if (pdf_document* pdf = pdf_specifics(c, doc))
            make_annotations_indirect(c, pdf, index);
        page = fz_load_page(c, doc, index);
    });
    return Page(page);
}

namespace {

int normalised_rotation(int rotate)
{
    // The same normalisation MuPDF applies when it lays out the page.
    rotate %= 360;
    if (rotate < 0)
        rotate += 360;
    rotate = 90 * ((rotate + 45) / 90);
    return rotate >= 360 ? 0 : rotate;
}

PageGeometry geometry_of(fz_context* c, pdf_obj* page_obj)
{
    fz_rect box;
    fz_matrix ctm;
    pdf_page_obj_transform(c, page_obj, &box, &ctm);
    const fz_rect shown = fz_transform_rect(box, ctm);
    const int rotate = pdf_to_int(c, pdf_dict_get_inheritable(c, page_obj, PDF_NAME(Rotate)));
    return PageGeometry{shown.x1 - shown.x0, shown.y1 - shown.y0, normalised_rotation(rotate)};
}

// For a tree whose count is not the pages it holds (a document opened without its tree
// repaired): every page looked up by MuPDF, never more of them than the file has objects.
std::vector<PageGeometry> page_geometries_by_lookup(pdf_document* doc, int n)
{
    int objects = 0;
    guarded([&](fz_context* c) { objects = pdf_xref_len(c, doc); });
    n = std::min(n, objects);
    std::vector<PageGeometry> out(static_cast<size_t>(n));
    PageGeometry* cells = out.data();
    guarded([&](fz_context* c) {
        for (volatile int i = 0; i < n; ++i) {
            fz_try(c) { cells[i] = geometry_of(c, lookup_page(c, doc, i)); }
            fz_catch(c) { cells[i] = PageGeometry(); }
        }
    });
    return out;
}

} // namespace

std::vector<PageGeometry> page_geometries(pdf_document* doc)
{
    const int n = count_pages(&doc->super);
    // The pages as the tree holds them, found in one walk: looking each up from the root would be
    // quadratic in the page count, and MuPDF's own table of them refuses a whole tree for one
    // page it cannot read.
    const std::vector<int> objects = page_objects(doc);
    if (int(objects.size()) != n)
        return page_geometries_by_lookup(doc, n);
    std::vector<PageGeometry> out(objects.size());
    PageGeometry* cells = out.data();
    const int* nums = objects.data();
    guarded([&](fz_context* c) {
        for (volatile int i = 0; i < n; ++i) {
            pdf_obj* page = nullptr;
            fz_var(page);
            fz_try(c)
            {
                page = pdf_load_object(c, doc, nums[i]);
                cells[i] = geometry_of(c, page);
            }
            fz_always(c) pdf_drop_obj(c, page);
            fz_catch(c) cells[i] = PageGeometry(); // a broken page still gets a place
        }
    });
    return out;
}

PageGeometry page_geometry(pdf_document* doc, int index)
{
    PageGeometry g;
    guarded([&](fz_context* c) { g = geometry_of(c, lookup_page(c, doc, index)); });
    return g;
}

namespace {

// Inside a guarded call: the boxes as stored (user space, y upwards). A page without a usable
// media box is a US Letter page, as MuPDF lays it out; a crop box outside the media box shows
// the whole media box.
void user_boxes(fz_context* c, pdf_obj* page_obj, fz_rect* media, fz_rect* crop)
{
    *media = pdf_to_rect(c, pdf_dict_get_inheritable(c, page_obj, PDF_NAME(MediaBox)));
    if (fz_is_empty_rect(*media))
        *media = fz_make_rect(0, 0, 612, 792);
    *crop = *media;
    const fz_rect stored = pdf_to_rect(c, pdf_dict_get_inheritable(c, page_obj, PDF_NAME(CropBox)));
    if (!fz_is_empty_rect(stored) && !fz_is_empty_rect(fz_intersect_rect(stored, *media)))
        *crop = fz_intersect_rect(stored, *media);
}

} // namespace

PageBoxes page_boxes(pdf_document* doc, int index)
{
    fz_rect media = fz_empty_rect;
    fz_rect crop = fz_empty_rect;
    guarded([&](fz_context* c) { user_boxes(c, lookup_page(c, doc, index), &media, &crop); });
    PageBoxes boxes;
    boxes.media = QRectF(0, 0, media.x1 - media.x0, media.y1 - media.y0);
    boxes.crop = QRectF(QPointF(crop.x0 - media.x0, media.y1 - crop.y1), QPointF(crop.x1 - media.x0, media.y1 - crop.y0));
    return boxes;
}

bool set_crop_box(pdf_document* doc, int index, const QRectF& box)
{
    const QRectF wanted = box.normalized();
    const float bx0 = float(wanted.left());
    const float by0 = float(wanted.top());
    const float bx1 = float(wanted.right());
    const float by1 = float(wanted.bottom());
    int set = 0;
    guarded([&](fz_context* c) {
        pdf_obj* page_obj = lookup_page(c, doc, index);
        fz_rect media;
        fz_rect crop;
        user_boxes(c, page_obj, &media, &crop);
        // Box coordinates count down from the media box's top edge.
        const fz_rect user = fz_make_rect(media.x0 + bx0, media.y1 - by1, media.x0 + bx1, media.y1 - by0);
        const fz_rect cut = fz_intersect_rect(user, media);
        if (fz_is_empty_rect(cut))
            return;
        pdf_dict_put_rect(c, page_obj, PDF_NAME(CropBox), cut);
        set = 1;
    });
    return set;
}

int page_rotation(fz_page* page)
{
    pdf_page* pp = pdf_page_of(page);
    if (!pp)
        return 0;
    int rotate = 0;
    guarded([&](fz_context* c) {
        rotate = pdf_to_int(c, pdf_dict_get_inheritable(c, pp->obj, PDF_NAME(Rotate)));
    });
    return normalised_rotation(rotate);
}

fz_rect displayed_rect(fz_page* page)
{
    fz_rect r = fz_empty_rect;
    guarded([&](fz_context* c) { r = fz_bound_page(c, page); });
    return fz_make_rect(0, 0, r.x1 - r.x0, r.y1 - r.y0);
}

fz_point unrotated_size(fz_page* page)
{
    const fz_rect r = displayed_rect(page);
    const int rot = page_rotation(page);
    if (rot == 90 || rot == 270)
        return fz_make_point(r.y1, r.x1);
    return fz_make_point(r.x1, r.y1);
}

fz_matrix rotation_matrix(int rotation, float w, float h)
{
    switch (rotation) {
    case 90: return fz_make_matrix(0, 1, -1, 0, h, 0);
    case 180: return fz_make_matrix(-1, 0, 0, -1, w, h);
    case 270: return fz_make_matrix(0, -1, 1, 0, 0, w);
    default: return fz_identity;
    }
}

fz_matrix derotation_matrix(int rotation, float w, float h)
{
    switch (rotation) {
    case 90: return fz_make_matrix(0, -1, 1, 0, 0, h);
    case 180: return fz_make_matrix(-1, 0, 0, -1, w, h);
    case 270: return fz_make_matrix(0, 1, -1, 0, w, 0);
    default: return fz_identity;
    }
}

fz_matrix rotation_matrix(fz_page* page)
{
    const fz_point s = unrotated_size(page);
    return rotation_matrix(page_rotation(page), s.x, s.y);
}

fz_matrix derotation_matrix(fz_page* page)
{
    const fz_point s = unrotated_size(page);
    return derotation_matrix(page_rotation(page), s.x, s.y);
}

QRectF user_space_rect(fz_page* page, const QRectF& pdf_rect)
{
    // The page's transform leads from user space to the displayed page, which the rotation
    // leads to from PDF coordinates; both are undone here.
    fz_matrix to_view = fz_identity;
    guarded([&](fz_context* c) {
        if (pdf_page* p = pdf_page_from_fz_page(c, page)) {
            fz_rect box;
            pdf_page_transform(c, p, &box, &to_view);
        }
    });
    const fz_matrix to_user = fz_concat(rotation_matrix(page), fz_invert_matrix(to_view));
    const fz_rect r = fz_transform_rect(
        fz_make_rect(float(pdf_rect.left()), float(pdf_rect.top()), float(pdf_rect.right()), float(pdf_rect.bottom())),
        to_user);
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

namespace {
void drop_pixmap(void* pix)
{
    fz_drop_pixmap(ctx(), static_cast<fz_pixmap*>(pix));
}

// The image takes over the pixmap's reference instead of copying its samples: it no longer
// depends on anything the caller holds, and a large page is not copied twice. The last copy of
// the image may die on another thread than the one that rendered it; the drop then uses that
// thread's context.
QImage take_image(Pixmap holder, bool invert)
{
    fz_pixmap* pix = holder.get();
    if (invert)
        guarded([&](fz_context* c) { fz_invert_pixmap(c, pix); });
    fz_context* c = ctx();
    const int w = fz_pixmap_width(c, pix);
    const int h = fz_pixmap_height(c, pix);
    const int stride = int(fz_pixmap_stride(c, pix));
    unsigned char* samples = fz_pixmap_samples(c, pix);
    return QImage(samples, w, h, stride, QImage::Format_RGB888, drop_pixmap, holder.release());
}
} // namespace

QImage render_page(fz_page* page, float factor, bool invert)
{
    fz_pixmap* pix = nullptr;
    guarded([&](fz_context* c) {
        pix = fz_new_pixmap_from_page(c, page, fz_scale(factor, factor), fz_device_rgb(c), 0);
    });
    return take_image(Pixmap(pix), invert);
}

Page keep_page(fz_page* page)
{
    return Page(fz_keep_page(ctx(), page));
}

QImage render_page_gray(fz_page* page, float factor)
{
    fz_pixmap* pix = nullptr;
    guarded([&](fz_context* c) {
        pix = fz_new_pixmap_from_page(c, page, fz_scale(factor, factor), fz_device_gray(c), 0);
    });
    Pixmap holder(pix);
    fz_context* c = ctx();
    const int w = fz_pixmap_width(c, pix);
    const int h = fz_pixmap_height(c, pix);
    const int stride = int(fz_pixmap_stride(c, pix));
    unsigned char* samples = fz_pixmap_samples(c, pix);
    if (w <= 0 || h <= 0)
        return {};
    return QImage(samples, w, h, stride, QImage::Format_Grayscale8, drop_pixmap, holder.release());
}

pdf_obj* page_object(pdf_document* doc, int index)
{
    pdf_obj* page = nullptr;
    guarded([&](fz_context* c) { page = lookup_page(c, doc, index); });
    return page;
}

DisplayList record_page(fz_page* page)
{
    fz_display_list* list = nullptr;
    guarded([&](fz_context* c) { list = fz_new_display_list_from_page(c, page); });
    return DisplayList(list);
}

QImage render_display_list(fz_display_list* list, float factor, bool invert, fz_cookie* cookie, const fz_irect* area)
{
    // The same pixmap fz_new_pixmap_from_page makes, so that both paths give identical images;
    // only the cookie is new.
    const fz_matrix ctm = fz_scale(factor, factor);
    fz_pixmap* pix = nullptr;
    guarded([&](fz_context* c) {
        fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_display_list(c, list), ctm));
        if (area)
            box = fz_intersect_irect(box, *area);
        pix = fz_new_pixmap_with_bbox(c, fz_device_rgb(c), box, nullptr, 0);
    });
    Pixmap holder(pix);
    fz_device* dev = nullptr;
    guarded([&](fz_context* c) {
        fz_clear_pixmap_with_value(c, pix, 0xff);
        dev = fz_new_draw_device(c, ctm, pix);
    });
    Device device(dev);
    guarded([&](fz_context* c) {
        // Drawing outside the pixmap costs nothing in pixels, but text and paths off to the side
        // would still be walked: the scissor skips them.
        const fz_rect scissor = area ? fz_transform_rect(fz_rect_from_irect(fz_pixmap_bbox(c, pix)), fz_invert_matrix(ctm))
                                     : fz_infinite_rect;
        fz_run_display_list(c, list, dev, fz_identity, scissor, cookie);
        fz_close_device(c, dev);
    });
    if (cookie && cookie->abort)
        return QImage();
    return take_image(std::move(holder), invert);
}

void update_page(fz_page* page)
{
    pdf_page* p = pdf_page_of(page);
    if (!p)
        return;
    guarded([&](fz_context* c) { pdf_update_page(c, p); });
}

} // namespace mupdf
