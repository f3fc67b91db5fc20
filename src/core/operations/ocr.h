#pragma once
// Text recognition: pages rendered by MuPDF, read by Tesseract, and turned into pages that look
// as before and carry an invisible, searchable text layer.

#include "mupdf/handles.h"
#include "operations/page_ranges.h"

#include <QString>

#include <functional>

namespace operations {

// Tesseract's language-data folder: the one TESSDATA_PREFIX names (it alone, when set), else
// that of an installed Tesseract. Empty when no folder with language data is found.
QString tessdata_dir();

// Whether text recognition can run at all: a language-data folder is found. Never fails.
bool tesseract_available();

// Called after every page with (pages done, page count); answering false stops the work.
using OcrProgress = std::function<bool(int done, int count)>;

struct OcrOptions {
    // Keep each recognised page as it is (content, annotations, links, fields) and lay only the
    // invisible text layer over it, instead of rebuilding it as image + text.
    bool text_layer_only = false;
    // Copy pages that already have text of their own unchanged, as if they were not chosen.
    bool skip_pages_with_text = false;
    // Asked while a page is being recognised, so that a stop need not wait for the page's end.
    std::function<bool()> stop;
};

// A new document: every page of `doc` in order, the chosen `pages` recognised with `language`
// (Tesseract codes joined by "+") at `dpi`, the others copied unchanged with their annotations;
// the outline comes along. When `progress` answers false, the result holds only the pages
// done so far. Throws UserError (Turkish) for a missing language, an unreadable page or a
// failing recogniser.
mupdf::Document ocr_document(pdf_document* doc, const PageList& pages, const QString& language = QStringLiteral("tur+eng"),
                             int dpi = 300, const OcrProgress& progress = {}, const OcrOptions& options = {});

} // namespace operations
