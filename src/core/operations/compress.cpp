/*
 * Shrinks a document in place, images first and fonts second, cutting the editor's own added fonts
 * before the document's embedded ones.
 */
#include "operations/compress.h"

#include "mupdf/font_subset.h"
#include "mupdf/image_recompress.h"

namespace operations {

void compress(pdf_document* doc, int dpi_threshold, int dpi_target, int quality, bool gray)
{
    mupdf::recompress_images(doc, dpi_threshold, dpi_target, quality, gray);
    subset_fonts(doc);
}

void subset_fonts(pdf_document* doc)
{
    mupdf::subset_added_fonts(doc);
    mupdf::subset_document_fonts(doc);
}

} // namespace operations
