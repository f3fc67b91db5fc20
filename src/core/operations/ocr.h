#pragma once
// Text recognition: pages rendered by MuPDF and read by Tesseract gain an invisible, searchable
// text layer and look as before.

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
    // Rebuild each recognised page as an image of itself with the text over it: its former
    // content, annotations, links and fields go. Without it the page stays as it is and gains
    // only an invisible text layer.
    bool rerender = false;
    // Read also the chosen pages that already have text of their own (a rescan). Left alone
    // otherwise. Keeping such a page, the layer this program laid on it before is replaced,
    // and words are added only where the page has no text yet, so that no text is doubled.
    bool include_text_pages = false;
    // Asked while a page is being recognised, so that a stop need not wait for the page's end.
    std::function<bool()> stop;
};

// What a recognition did with the chosen pages.
struct OcrReport {
    int recognised = 0;        // pages that gained text
    int without_text = 0;      // pages read on which no (new) text was found
    int skipped_with_text = 0; // pages left alone because they already had text
};

// "2 sayfada metin tanındı; 1 sayfa zaten metin içerdiği için atlandı", the same words for the
// window and the command line.
QString ocr_summary(const OcrReport& report);

// Edit distance between the two texts (white space runs counted as one space, ends trimmed)
// divided by the length of `truth`: how well a recognition read a text that is known.
double character_error_rate(const QString& truth, const QString& read);

// The resolution a page is read at when none is asked for: that of its largest image (pixels
// per inch as the page draws it), held to 150–600; 300 for a page without images.
int recognition_dpi(fz_page* page);

// A new document: every page of `doc` in order, the chosen `pages` recognised with `language`
// (Tesseract codes joined by "+") at `dpi` (0: each page at recognition_dpi), the others as
// they were; the outline comes along. Without `rerender` the new document is a copy of `doc`
// in which only the recognised pages' content gained a stream. When `progress` answers false,
// the result holds only the pages done so far. Throws UserError (Turkish) for a missing
// language, an unreadable page or a failing recogniser.
mupdf::Document ocr_document(pdf_document* doc, const PageList& pages, const QString& language = QStringLiteral("tur+eng"),
                             int dpi = 0, const OcrProgress& progress = {}, const OcrOptions& options = {},
                             OcrReport* report = nullptr);

} // namespace operations
