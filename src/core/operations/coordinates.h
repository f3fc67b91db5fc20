#pragma once
// Conversion from view coordinates (the page as displayed, after /Rotate) back to the PDF
// coordinates of the unrotated page, in which everything stored in a document is given.

#include "mupdf/context.h"

namespace operations {

fz_point view_to_pdf_point(fz_page* page, fz_point point);

// For rotations by multiples of 90° the image of a rectangle is again axis-parallel; the
// result is normalised so that x0 ≤ x1 and y0 ≤ y1.
fz_rect view_to_pdf_rect(fz_page* page, fz_rect rect);

} // namespace operations
