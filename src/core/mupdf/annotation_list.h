#pragma once
// Reading the annotations of many pages for a list of them, and the page text under them.
//
// Loading a page makes MuPDF parse its annotations, write missing appearances and keep the page
// until it is dropped; a list of a few thousand pages needs none of that. The annotations are
// read here from the page dictionaries' /Annots arrays instead, in the order MuPDF lists them
// (array order, links, pop-ups and widgets left out), known by the same identities as in
// annotations.h.

#include "color.h"
#include "mupdf/handles.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace mupdf {

struct ListedAnnot {
    int page = 0;
    int xref = 0; // as annotations.h names it
    int type = PDF_ANNOT_UNKNOWN;
    // The Turkish name of the type; a subtype MuPDF does not know goes by its stored name.
    QString type_name;
    QString author; // /T
    QString contents; // /Contents
    QString date; // /M, else /CreationDate, as stored
    Color stroke; // /C
};

// The annotations of the given pages, pages in the order given. A page that cannot be read
// contributes what was read of it before the failure.
std::vector<ListedAnnot> listed_annots(pdf_document* doc, const std::vector<int>& pages);

// Highlight, underline, strike-out and squiggly: annotations that mark text.
bool is_text_markup(int type);

// The page's own text (its content, not what annotations or fields draw) inside each area
// (PDF coordinates): the lines joined by spaces, surrounding white space removed.
std::vector<QString> text_in_areas(fz_page* page, const std::vector<QRectF>& areas);

} // namespace mupdf
