#pragma once
// Removal of what a document carries out of sight of its pages.

#include "mupdf/handles.h"

namespace mupdf {

// Deletes XMP packets (of the catalog, pages and any other object), JavaScript (document
// scripts, opening and trigger actions, XFA form scripts), embedded files (the attachment
// list, file attachment annotations, portfolios), page thumbnails, applications' private data
// (/PieceInfo) and information entries other than INFO_KEYS. The objects are deleted, not only
// unlinked, so that no write of the document carries them; objects MuPDF cannot read are left.
void remove_hidden_data(pdf_document* doc);

} // namespace mupdf
