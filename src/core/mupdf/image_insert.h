#pragma once
// Image files placed on a page: reading them (MuPDF, and Leptonica for the variants MuPDF 1.21
// cannot decode) and drawing them into a rectangle of the page content.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

namespace mupdf {

using Image = Handle<fz_image, fz_drop_image>;

// Pictures beyond this many pixels are refused: decoding one would take gigabytes of memory
// (10000 × 10000 is still accepted).
constexpr qint64 MAX_IMAGE_PIXELS = 100'000'000;

struct ImageFile {
    Image image;
    QSize pixels; // as the picture is meant to be seen: turned by its orientation
    // MuPDF's reading of the file's own orientation (Exif for JPEG): 0 or 1 as stored, 2–4 turned
    // 90°, 180°, 270° anticlockwise, 5–8 the same after a mirroring left to right.
    int orientation = 0;
};

// A new buffer holding `plain` deflated, for a stream stored with /Filter /FlateDecode. For
// use inside a guarded block.
fz_buffer* new_deflated_buffer(fz_context* c, fz_buffer* plain);

// Stores a stream that pdf_add_image left uncompressed (every format but JPEG and a few
// others) deflated, so that neither the history's snapshots nor the saved file carry raw
// pixels. Anything else is left as it is. For use inside a guarded block.
void deflate_if_raw(fz_context* c, pdf_document* doc, pdf_obj* ref);

// Adds an image object decoded from `encoded` (PNG, JPEG …), its pixels and mask stored
// deflated, and answers its object number.
int add_image_object(pdf_document* doc, const QByteArray& encoded);

// The image's pixels as stored (not turned by its orientation), not premultiplied, with alpha.
// Null for colours that do not come out as RGB.
QImage image_rgba(fz_image* image);

// Reads an image file for placing. Throws UserError naming the file when it is missing,
// unreadable, empty, of a format no decoder here knows, damaged, or too large.
ImageFile load_image_file(const QString& path);

// Draws the image into `rect` (PDF coordinates) of the page content, on top of everything,
// as large as it fits with its aspect ratio and centred, turned by the page's rotation so
// that it stands upright in the view. JPEG data is embedded as it is; other formats are
// stored deflated, their transparency as a soft mask. Answers the rectangle (PDF coordinates)
// the picture covers.
QRectF insert_image(fz_page* page, const ImageFile& file, const QRectF& rect);

} // namespace mupdf
