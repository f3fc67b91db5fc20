#pragma once
// Pixels out of a document: pages drawn into pixmaps and written in MuPDF's raster formats, and
// the images a page's resources hold, taken out as files.

#include "mupdf/image_insert.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace mupdf {

// Plays a recording back into an RGB pixmap (with an alpha channel when asked) scaled by
// `factor`. Safe on a worker thread that attached itself (see attach_worker_thread).
Pixmap render_display_list_pixmap(fz_display_list* list, float factor, bool alpha);

// A pixmap's pixels, borrowed while the pixmap lives.
struct PixmapSamples {
    const unsigned char* samples = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool alpha = false;
};
PixmapSamples pixmap_samples(fz_pixmap* pix);

// The raster formats MuPDF writes.
enum class PixmapFormat { Png, Pnm, Pam, Psd };
QByteArray encode_pixmap(fz_pixmap* pix, PixmapFormat format);

// The object numbers of the image XObjects page `index` draws through its resources, those of
// its forms included (to a small depth), each once, in the order met.
std::vector<int> page_image_objects(pdf_document* doc, int index);

struct ExtractedImage {
    QByteArray bytes;
    QString type; // file extension: "jpeg", "jpx", "png" …
};
// Image object `num` as a file: stored as it is when its data is a file format of its own,
// otherwise (and with a soft mask) decoded into a PNG. None when it is narrower or lower than
// `min_size` pixels; throws Error when it cannot be read.
std::optional<ExtractedImage> extract_image(pdf_document* doc, int num, int min_size);

} // namespace mupdf
