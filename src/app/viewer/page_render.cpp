/*
 * Chooses a pixel factor, records the page as a display list and rasterises that list.
 * PageRecording carries everything between the two steps, so rasterise needs no page. Whether to
 * pass a part is the caller's choice; nothing here consults renders_in_parts.
 */
#include "viewer/page_render.h"

#include "mupdf/geometry.h"
#include "mupdf/pages.h"

#include <algorithm>
#include <cmath>

double render_factor(const fz_rect& displayed, double scale, double dpr)
{
    const double longer = std::max(displayed.x1 - displayed.x0, displayed.y1 - displayed.y0);
    const double factor = scale * dpr;
    // 792 points at factor 16 would make 12672 pixels, so about 8.84 is returned instead.
    if (longer * factor > MAX_RENDER_PIXELS)
        return MAX_RENDER_PIXELS / longer;
    return factor;
}

bool renders_in_parts(const fz_rect& displayed, double scale, double dpr)
{
    const double factor = scale * dpr;
    // A 595 × 842 page stays whole at factor 2 (about 2.0 million pixels) but not at 3 (4.5
    // million).
    return double(displayed.x1 - displayed.x0) * factor * double(displayed.y1 - displayed.y0) * factor
        > double(PART_RENDER_PIXELS);
}

PageRecording record_page_image(fz_page* page, double scale, double dpr, bool dark, const std::optional<QRectF>& part)
{
    PageRecording recording;
    const fz_rect displayed = mupdf::displayed_rect(page);
    recording.dark = dark;
    if (part) {
        recording.factor = scale * dpr;
        const double f = recording.factor;
        // Pixels of the whole image counted from its corner, as MuPDF rounds the page's bounds.
        const fz_irect whole = mupdf::round_out(mupdf::transform(displayed, mupdf::scale(float(f), float(f))));
        // Rounds outwards to keep partly covered edge pixels: 20.6 to 100.6 becomes 20 to 101.
        recording.area = fz_irect{whole.x0 + int(std::floor(part->left() * f)), whole.y0 + int(std::floor(part->top() * f)),
                                  whole.x0 + int(std::ceil(part->right() * f)), whole.y0 + int(std::ceil(part->bottom() * f))};
    } else {
        recording.factor = render_factor(displayed, scale, dpr);
    }
    recording.list = mupdf::record_page(page);
    return recording;
}

QImage rasterise(const PageRecording& recording, fz_cookie* cookie)
{
    // Without an area, the null pointer asks for the whole page.
    return mupdf::render_display_list(recording.list.get(), float(recording.factor), recording.dark, cookie,
                                      recording.area ? &*recording.area : nullptr);
}

QImage render_page_image(fz_page* page, double scale, double dpr, bool dark)
{
    return rasterise(record_page_image(page, scale, dpr, dark));
}
