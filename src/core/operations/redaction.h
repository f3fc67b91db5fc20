#pragma once
// Applying redaction marks for good, and clearing a document of its annotations: flattening
// them into the page content or deleting them.

#include "mupdf/handles.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace operations {

struct RedactionReport {
    int marks = 0; // redaction annotations applied, one however many lines it covers
    int pages = 0; // pages they were on
};

// The number of redaction annotations on all pages.
int count_redactions(pdf_document* doc);

// Removes the content under every redaction mark of every page, a mark being its
// quadrilaterals when it has them (a mark over several lines), else its rectangle: the glyphs
// lying mostly inside a mark (mupdf::mostly_inside), the covered pixels of images with
// `images`, paths lying wholly inside a mark with `graphics`, the annotations lying wholly
// inside one, and text boxes and links that touch one. Each page is checked before its marks'
// fill colours are painted: no text may be left under a mark, no picture detail inside one (with
// `images`), and every word outside the marks must still be there, at its place. A check that
// fails throws a UserError naming the page and what went wrong; the caller's edit then takes the
// whole document back. Redacted pages lose their thumbnail and /PieceInfo.
RedactionReport apply_all_redactions(pdf_document* doc, bool images = true, bool graphics = true);

// The page's words outside `marks` (PDF coordinates): those none of whose characters lies
// mostly inside one, in extraction order.
struct OutsideText {
    std::vector<std::pair<QString, QRectF>> words;
};
OutsideText outside_text(fz_page* page, const std::vector<QRectF>& marks);

// Checks one page (0-based `index`) against the marks that were on it and the text outside
// them as it read before; throws the UserError apply_all_redactions throws. Exposed so that a
// page redaction missed can be put to it directly.
void verify_redacted_page(fz_page* page, int index, const std::vector<QRectF>& marks, const OutsideText& before,
                          bool images);

// Deletes every annotation other than links and form fields, then links unless `keep_links`
// and form fields unless `keep_widgets`. Answers how many annotations went, links and fields
// not counted.
int remove_all_annotations(pdf_document* doc, bool keep_links = true, bool keep_widgets = true);

// Draws every visible annotation's and form field's appearance into its page's content and
// deletes them; form fields get their Unicode appearance first. Answers how many went.
int flatten(pdf_document* doc);

} // namespace operations
