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

PageRecording record_page_image(fz_page* page, double scale, double dpr, bool dark)
{
    PageRecording recording;
    recording.factor = render_factor(mupdf::displayed_rect(page), scale, dpr);
    recording.dark = dark;
    recording.list = mupdf::record_page(page);
    return recording;
}

QImage rasterise(const PageRecording& recording, fz_cookie* cookie)
{
    return mupdf::render_display_list(recording.list.get(), float(recording.factor), recording.dark, cookie);
}

QImage render_page_image(fz_page* page, double scale, double dpr, bool dark)
{
    return rasterise(record_page_image(page, scale, dpr, dark));
}
