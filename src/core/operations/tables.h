#pragma once
// Tables on a page, found from what the page draws: ruling lines and thin filled rectangles give
// the cell grid; where a table has no rules, columns of text aligned over several lines do.
// MuPDF 1.21 has no table detection of its own.

#include "mupdf/context.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace operations {

struct Table {
    // In the page's displayed coordinates (rotation applied, y down), as MuPDF's structured
    // text gives its blocks.
    QRectF bbox;
    // Rows of cells, every row as long as the widest; a merged cell's text stands in its
    // top-left cell and the cells it covers are empty.
    std::vector<std::vector<QString>> rows;
    bool ruled = true; // false: found by text alignment alone
};

// The tables of a page, top to bottom. Throws mupdf::Error.
std::vector<Table> find_tables(fz_page* page);

// A Markdown table: the first row as header.
QString table_markdown(const Table& table);

// Every table of the listed pages (0-based) into one CSV file for spreadsheets: UTF-8 with a
// byte-order mark, ";" between fields, CR LF line ends, a title row "Sayfa {p} - Tablo {t}" before
// each table and an empty row after it; pages that cannot be read are skipped, and without any
// table the file is empty (the byte-order mark goes with the first row). Returns the number of
// tables written. Throws UserError when the file cannot be written; nothing is left half-written.
int export_tables(fz_document* doc, const std::vector<int>& pages, const QString& path);

} // namespace operations
