#include "viewer/page_render.h"

#include "mupdf/pages.h"

#include <algorithm>

double render_factor(const fz_rect& displayed, double scale, double dpr)
{
    const double longer = std::max(displayed.x1 - displayed.x0, displayed.y1 - displayed.y0);
    const double factor = scale * dpr;
    if (longer * factor > MAX_RENDER_PIXELS)
        return MAX_RENDER_PIXELS / longer;
    return factor;
}

QImage render_page_image(fz_page* page, double scale, double dpr, bool dark)
{
    const double factor = render_factor(mupdf::displayed_rect(page), scale, dpr);
    return mupdf::render_page(page, float(factor), dark);
}
