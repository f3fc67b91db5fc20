#pragma once
// Making a document smaller: images drawn at a higher resolution than needed are resampled and
// stored as JPEG, and embedded fonts are cut down to the glyphs in use.

#include "mupdf/handles.h"

namespace operations {

// Rewrites, in place (same object numbers), every image whose resolution where it is drawn
// largest exceeds `dpi_threshold`: resampled to `dpi_target`, stored as JPEG of `quality` (CMYK
// losslessly, as Qt writes no CMYK JPEG), its soft mask resampled alongside. The samples stay in
// the image's own colour space (ICC and calibrated spaces included) unless `gray` turns them
// grey, through the image's profile; with `gray`, images below the threshold are turned grey at
// their own size. An image is left as it is when it is a stencil mask, bitonal, JBIG2, in Lab
// or spot colours, in a palette (unless `gray` turns it grey), keyed by colour, carries its
// transparency in its own data, is never drawn by a page, or when the new data would be larger. Image failures propagate as
// mupdf::Error; font subsetting never fails.
void compress(pdf_document* doc, int dpi_threshold = 150, int dpi_target = 110, int quality = 70,
              bool gray = false);

// Cuts the fonts the editor added and the document's own embedded TrueType and OpenType fonts
// to the glyphs the document draws. Never fails: a font that cannot be cut stays as it was.
void subset_fonts(pdf_document* doc);

} // namespace operations
