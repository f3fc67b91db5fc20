#pragma once
// The one way a page becomes a picture on screen. The view and the benchmark both go through
// here, so what is measured is what the user waits for.

#include "mupdf/handles.h"

#include <QImage>

inline constexpr int MAX_RENDER_PIXELS = 7000;

// Device pixels per point for showing a page at `scale` scene units per point on a screen with
// device pixel ratio `dpr`, lowered so that the longer side of the image stays within
// MAX_RENDER_PIXELS (beyond that the image is shown stretched).
double render_factor(const fz_rect& displayed, double scale, double dpr);

// Renders the page with its annotations and form fields, inverted when `dark`. Throws
// mupdf::Error.
QImage render_page_image(fz_page* page, double scale, double dpr, bool dark);
