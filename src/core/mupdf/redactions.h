#pragma once
// Redaction annotations of a page, read and written in PDF coordinates.

#include "color.h"
#include "mupdf/handles.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace mupdf {

struct RedactionMark {
    QRectF rect;               // PDF coordinates
    std::vector<QRectF> quads; // /QuadPoints, a box for each line of a mark over text; empty for a plain rectangle
    Color fill;                // /IC, none when absent
    QString content;

    // What the mark covers: its line boxes when it has them, else its rectangle. The rectangle of
    // a mark over two lines spans both whole, words beside the marked text included.
    std::vector<QRectF> areas() const { return quads.empty() ? std::vector<QRectF>{rect} : quads; }
};

std::vector<RedactionMark> redaction_marks(fz_page* page);
// Deletes every redaction annotation of the page.
void delete_redaction_marks(fz_page* page);
// Adds a redaction annotation; `fill` none writes no /IC.
void add_redaction_mark(fz_page* page, const QRectF& rect, const Color& fill, const QString& content);
// Adds one redaction annotation over text running over several lines, `lines` a box for each
// (PDF coordinates): its /Rect is their union, its /QuadPoints the boxes. A single box makes a
// plain rectangle.
void add_redaction_mark(fz_page* page, const std::vector<QRectF>& lines, const Color& fill, const QString& content);

} // namespace mupdf

namespace mupdf {

// Whether a glyph's box (PDF coordinates) lies mostly inside one of `marks`: its centre inside
// one, or half its area at least. A glyph is redacted by this rule and by no other, so that a
// glyph of the line above or below, whose box reaches into a mark, stays.
bool mostly_inside(const QRectF& box, const QRectF* marks, size_t count);
inline bool mostly_inside(const QRectF& box, const std::vector<QRectF>& marks)
{
    return mostly_inside(box, marks.data(), marks.size());
}

// Removes what lies under `rects` (PDF coordinates), the page's redaction marks: the glyphs whose
// box, their advance by the font's ascent and descent, lies mostly inside one, and with
// `image_pixels` every pixel of an image that reaches into one (blanked white); forms are
// instanced for the page, so other pages drawing them keep theirs. Links and text boxes
// (FreeText) touching one go; the marks go too; nothing is painted. Answers how many glyphs went.
//
// MuPDF's own redaction is not used: it takes every glyph whose box touches a mark at all, and
// with fonts whose box is taller than the line pitch that eats into the lines above and below.
int redact_marked_content(fz_page* page, const std::vector<QRectF>& rects, bool image_pixels);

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
