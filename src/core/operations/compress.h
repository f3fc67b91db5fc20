#pragma once
// Making a document smaller: images drawn at a higher resolution than needed are resampled and
// stored as JPEG, and embedded fonts are cut down to the glyphs in use.

#include "mupdf/handles.h"

namespace operations {

// Resamples and recompresses the images drawn more finely than `dpi_threshold` (see
// mupdf::recompress_images for what is kept and what is left as it is), then cuts the fonts.
// Image failures propagate as mupdf::Error; font subsetting never fails.
void compress(pdf_document* doc, int dpi_threshold = 150, int dpi_target = 110, int quality = 70,
              bool gray = false);

// Cuts the fonts the editor added and the document's own embedded TrueType and OpenType fonts
// to the glyphs the document draws. Never fails: a font that cannot be cut stays as it was.
void subset_fonts(pdf_document* doc);

} // namespace operations
