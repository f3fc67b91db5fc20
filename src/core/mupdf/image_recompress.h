#pragma once
// Image recompression: the part of making a document smaller that rewrites image streams.

#include "mupdf/handles.h"

namespace mupdf {

// Rewrites, in place (same object numbers), every image whose resolution where it is drawn
// largest exceeds `dpi_threshold`: resampled to `dpi_target`, stored as JPEG of `quality` (CMYK
// losslessly, as Qt writes no CMYK JPEG), its soft mask resampled alongside. The samples stay in
// the image's own colour space (ICC and calibrated spaces included) unless `gray` turns them
// grey, through the image's profile; with `gray`, images below the threshold are turned grey at
// their own size. An image is left as it is when it is a stencil mask, bitonal, JBIG2, in Lab
// or spot colours, in a palette (unless `gray` turns it grey), keyed by colour, carries its
// transparency in its own data, is never drawn by a page, or when the new data would be
// larger. Failures propagate as Error; images rewritten before one stay rewritten.
void recompress_images(pdf_document* doc, int dpi_threshold, int dpi_target, int quality, bool gray);

} // namespace mupdf
