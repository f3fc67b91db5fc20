#pragma once
// A page's text as MuPDF's structured text gives it, for writing out: its blocks in MuPDF's
// order with ligatures and white space kept, and MuPDF's own HTML.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace mupdf {

struct DumpedBlock {
    fz_rect bbox{}; // displayed coordinates
    bool image = false;
    int type = 0; // MuPDF's block type number, as the JSON export writes it
    std::string text; // UTF-8, every line ended by a newline; empty for images
};
// The page's blocks, images among them when asked.
std::vector<DumpedBlock> dumped_blocks(fz_page* page, bool images);

// MuPDF's plain text of the page: its blocks in MuPDF's order, lines ended by newlines.
QString page_plain_text(fz_page* page);

// MuPDF's HTML of the page (one <div> for page `index`).
QByteArray page_html(fz_page* page, int index);

} // namespace mupdf
