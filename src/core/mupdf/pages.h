#pragma once
// Page access, geometry and rendering. MuPDF reports geometry in the displayed (rotated) page
// space; the program's PDF coordinates are those of the unrotated page. The rotation helpers
// here are the bridge between the two.

#include "mupdf/handles.h"

#include <QImage>
#include <QRectF>

#include <vector>

namespace mupdf {

Page load_page(fz_document* doc, int index);
// Another reference to a page held elsewhere.
Page keep_page(fz_page* page);
inline Page load_page(pdf_document* doc, int index) { return load_page(&doc->super, index); }
// Makes the appearances of a loaded page's annotations and fields current again. MuPDF draws
// annotations without an appearance of their own from ones it makes up while loading the page
// and forgets them whenever the document changes, so a held page would draw without them.
void update_page(fz_page* page);

// The displayed size (points) and rotation of every page, read from the page objects without
// loading the pages: cheap enough for documents of thousands of pages.
struct PageGeometry {
    float width = 595; // displayed size in points
    float height = 842;
    int rotation = 0;
    // Width and height of the unrotated page.
    fz_point unrotated() const
    {
        const bool quarter = rotation == 90 || rotation == 270;
        return fz_make_point(quarter ? height : width, quarter ? width : height);
    }
};
std::vector<PageGeometry> page_geometries(pdf_document* doc);
PageGeometry page_geometry(pdf_document* doc, int index);

// A page's media box and crop box (the part shown, never beyond the media box) in box
// coordinates: unrotated, origin at the media box's top-left corner, y downwards. The program's
// PDF coordinates are these moved by the crop box's top-left corner.
struct PageBoxes {
    QRectF media;
    QRectF crop;
};
PageBoxes page_boxes(pdf_document* doc, int index);

// Sets the page's crop box to `box` (box coordinates) cut to its media box. False, and the
// page as it was, when nothing of `box` lies on the media box.
bool set_crop_box(pdf_document* doc, int index, const QRectF& box);

// The page's /Rotate, normalised to 0, 90, 180 or 270 (0 for pages of other types).
int page_rotation(fz_page* page);

// The displayed page rectangle (crop box with the rotation applied), at the origin.
fz_rect displayed_rect(fz_page* page);

// Width and height of the unrotated crop box.
fz_point unrotated_size(fz_page* page);

// PDF coordinates → view coordinates for a page of unrotated size w × h rotated by `rotation`.
fz_matrix rotation_matrix(int rotation, float w, float h);
// View coordinates → PDF coordinates; the inverse of rotation_matrix.
fz_matrix derotation_matrix(int rotation, float w, float h);

fz_matrix rotation_matrix(fz_page* page);
fz_matrix derotation_matrix(fz_page* page);

// A rectangle in PDF coordinates as the page's own user space gives it (y upwards, the media
// box's origin), where a /Rect is written.
QRectF user_space_rect(fz_page* page, const QRectF& pdf_rect);

// Renders the page with annotations and form fields as an RGB image without alpha, scaled by
// `factor` in both directions. With `invert`, colours are inverted (dark pages).
QImage render_page(fz_page* page, float factor, bool invert = false);

// The same in shades of grey, one byte a pixel.
QImage render_page_gray(fz_page* page, float factor);

// The page object of page `index`, borrowed from the document's page tree: valid until the page
// tree changes. For handing pages to the layer's functions that work on page objects.
pdf_obj* page_object(pdf_document* doc, int index);

// A recording of everything the page draws (content, annotations, form fields). It holds what
// it needs of the document (fonts, images) by reference, so it can be played back on another
// thread, even after the page or the document is gone, while the document is changed here.
DisplayList record_page(fz_page* page);

// Plays a recording back into an image as render_page would make it from the page. With a
// cookie, raising its `abort` stops the playback and gives a null image; its `progress` counts
// the drawing operations done.
// With `area`, only that part of the image is made: device pixels of the whole image at `factor`,
// which may be far larger than anything that could be held.
QImage render_display_list(fz_display_list* list, float factor, bool invert = false, fz_cookie* cookie = nullptr,
                           const fz_irect* area = nullptr);

} // namespace mupdf
