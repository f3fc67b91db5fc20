#pragma once
// Where a page draws its images, and moving, turning or scaling one drawing of an image by
// rewriting the page content at the one place where it is drawn. Matrices are MuPDF's
// (a, b, c, d, e, f), in PDF coordinates (unrotated page, y down); fz_concat(m1, m2) applies m1
// first, then m2.

extern "C" {
#include <mupdf/fitz.h>
}

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

namespace operations {

// One drawing of an image on a page.
struct ImagePlacement {
    int xref = 0; // the image object's number; 0 for an inline image
    QRectF bbox; // the drawn image's bounding box
    fz_matrix transform = fz_identity; // the unit square, top-left corner first, onto the page
};

// Every image the page's content draws, forms included, in drawing order.
std::vector<ImagePlacement> image_placements(fz_page* page);

// The occurrence of `info` (taken from this page's placements) among the drawings of the same
// image object: the first one with exactly its transform; 0 when none has.
int image_occurrence(fz_page* page, const ImagePlacement& info);

// Drawing number `occurrence` of image object `xref`, or none.
std::optional<ImagePlacement> image_placement(fz_page* page, int xref, int occurrence);

fz_matrix translation(double dx, double dy);
// `linear` applied with `point` held in place.
fz_matrix _about(QPointF point, fz_matrix linear);
// Positive degrees turn clockwise as seen on the page (y points down).
fz_matrix rotation_about(QPointF point, double degrees);
fz_matrix scale_about(QPointF point, double factor);

// Rewrites the page content so that the drawing (xref, occurrence) is placed by its transform
// followed by `change`. Throws UserError with the Turkish reason when the drawing cannot be
// changed (inline images, images drawn by a form, content not written the expected way) and
// leaves the page's content as it was; MuPDF's own failures propagate as mupdf::Error.
void transform_image(fz_page* page, int xref, int occurrence, fz_matrix change);

} // namespace operations
