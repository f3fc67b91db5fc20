#pragma once
// The one way a page becomes a picture on screen. The view and the benchmark both go through
// here, so what is measured is what the user waits for.
//
// A page image is made in two steps: the page is recorded (on the GUI thread, which owns the
// document; cheap next to rasterising), and the recording is rasterised, which may happen on a
// worker thread (see jobs/job_runner.h) while the document is used or changed meanwhile.

#include "mupdf/handles.h"

#include <QImage>
#include <QRectF>

#include <optional>

inline constexpr int MAX_RENDER_PIXELS = 7000;
// A page whose whole image would have more pixels than this is rendered only in the part that
// is shown, at full sharpness whatever the zoom.
inline constexpr qint64 PART_RENDER_PIXELS = 4'000'000;

// Device pixels per point for showing a page at `scale` scene units per point on a screen with
// device pixel ratio `dpr`, lowered so that the longer side of the image stays within
// MAX_RENDER_PIXELS (beyond that the image is shown stretched).
double render_factor(const fz_rect& displayed, double scale, double dpr);

// A page as recorded for one image: what it draws and how it is to be rasterised.
struct PageRecording {
    mupdf::DisplayList list;
    double factor = 1; // device pixels per point
    bool dark = false; // colours inverted
    std::optional<fz_irect> area; // the part to make, in device pixels of the whole image
};

// Whether the page is shown too large for one image of it at `scale`.
bool renders_in_parts(const fz_rect& displayed, double scale, double dpr);

// Records the page with its annotations and form fields; with `part` (in points of the displayed
// page) only that part of it will be rasterised, at the unlowered factor. Throws mupdf::Error.
PageRecording record_page_image(fz_page* page, double scale, double dpr, bool dark,
                                const std::optional<QRectF>& part = std::nullopt);

// The page image of a recording; on any thread. A cookie whose `abort` is raised stops the work
// and gives a null image. Throws mupdf::Error.
QImage rasterise(const PageRecording& recording, fz_cookie* cookie = nullptr);

// Both steps at once, on the calling thread. Throws mupdf::Error.
QImage render_page_image(fz_page* page, double scale, double dpr, bool dark);
