#pragma once
// Redaction annotations of a page, read and written in PDF coordinates.

#include "color.h"
#include "mupdf/handles.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace mupdf {

struct RedactionMark {
    QRectF rect;   // PDF coordinates
    Color fill;    // /IC, none when absent
    QString content;
};

std::vector<RedactionMark> redaction_marks(fz_page* page);
// Deletes every redaction annotation of the page.
void delete_redaction_marks(fz_page* page);
// Adds a redaction annotation; `fill` none writes no /IC.
void add_redaction_mark(fz_page* page, const QRectF& rect, const Color& fill, const QString& content);

} // namespace mupdf

namespace mupdf {

// Removes what lies under the page's redaction marks with MuPDF's own redaction: the glyphs,
// and with `image_pixels` the covered pixels of images. The marks go too; nothing is painted.
void redact_marked_content(fz_page* page, bool image_pixels);

// Takes out of the page's content every painted path (stroke, fill or both) whose bounding
// box, the line width included, lies completely inside one of `rects` (PDF coordinates). The
// path is still built, so a clip it sets stays. Paths drawn by form XObjects are left alone.
// Answers how many paths were taken out.
int remove_covered_line_art(fz_page* page, const std::vector<QRectF>& rects);

// Whether whatever images the page's content draws inside `rect` (PDF coordinates) shows one
// flat colour there: no picture detail is left. True when no image reaches the area.
bool images_flat_in(fz_page* page, const QRectF& rect);

// Drops the page's embedded thumbnail (/Thumb) and the private data of the programs that
// edited it (/PieceInfo): both may still show what a redaction removed.
void drop_page_leftovers(fz_page* page);

// Draws the appearance of every visible annotation and form field of the page into its
// content and deletes them all (links stay, they have no look of their own). Answers how many
// were deleted.
int flatten_page(fz_page* page);

// Deletes the page's annotations other than links and form fields, then links unless
// `keep_links`, then form fields unless `keep_widgets`. Answers how many annotations went
// (links and fields not counted).
int remove_page_annotations(fz_page* page, bool keep_links, bool keep_widgets);

} // namespace mupdf
