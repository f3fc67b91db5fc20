/*
 * Applies the page's derotation matrix to points, and to rectangles through two opposite corners.
 */
#include "operations/coordinates.h"

#include "mupdf/geometry.h"
#include "mupdf/pages.h"

#include <algorithm>

namespace operations {

fz_point view_to_pdf_point(fz_page* page, fz_point point)
{
    return mupdf::transform(point, mupdf::derotation_matrix(page));
}

fz_rect view_to_pdf_rect(fz_page* page, fz_rect rect)
{
    const fz_matrix m = mupdf::derotation_matrix(page);
    const fz_point a = mupdf::transform(rect.x0, rect.y0, m);
    const fz_point b = mupdf::transform(rect.x1, rect.y1, m);
    // A quarter turn can swap which corner has the smaller x or y, so both are sorted again.
    return mupdf::make_rect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

} // namespace operations
