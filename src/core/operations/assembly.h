#pragma once
// Building new documents out of existing ones: merging, splitting, extracting, images to PDF,
// several pages per sheet, re-sizing to a paper size, and finding blank pages. The source
// documents are never changed (duplicate_pages excepted, which edits in place).

#include "mupdf/handles.h"
#include "mupdf/page_copy.h"
#include "operations/page_ranges.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace operations {

// Asked once for each encrypted input, with its path; none means no password.
using PasswordCallback = std::function<std::optional<QString>(const QString& path)>;

// A new document holding every page of the files in order. Files of other types MuPDF opens
// are converted first. Each file's outline comes along under an entry titled with the file's
// name (without extension) that leads to its first page. An encrypted file whose password is
// not given fails with "Parola gerekli: {name}"; an unreadable one with "Dosya açılamadı: …".
// Nothing is returned on failure.
// Without `file_entries` the inputs' outlines follow one another at the top level.
mupdf::Document merge_files(const QStringList& paths, const PasswordCallback& password_cb = {},
                            bool file_entries = true);

// Puts one finished part's bytes at its path.
using PartWriter = std::function<void(const QString& path, const QByteArray& bytes)>;

// Writes one file per group into `out_dir` (created when missing), named
// base_name_001_s{first}-{last}.pdf after the group's first and last entries as listed.
// Returns the written paths in group order. Each part is read back before it is written, as a
// save reads its file (pages there and readable, turns and resolved resources kept); a part
// that fails, or any other failure, ends the split with a Turkish reason, and the parts it had
// added are removed again. Each part is written atomically and flushed to disk, unless `write`
// puts it in place instead (a caller that makes the whole set durable at once).
QStringList split_document(pdf_document* doc, const QList<PageList>& groups, const QString& out_dir,
                           const QString& base_name, const PartWriter& write = {});

// Consecutive groups of n pages (n ≥ 1); the last one holds the rest.
QList<PageList> split_every(int count, int n);

// Groups that start at the pages the first-level bookmarks lead to (pages before the first
// one form a group of their own); empty without such bookmarks.
QList<PageList> split_by_bookmarks(pdf_document* doc);

// A new document with the listed pages in list order (repeats copied again), with their
// annotations, links, form fields and the outline entries leading to them. Links to pages
// left out are dropped; `report` tells how many.
mupdf::Document extract_pages(pdf_document* doc, const PageList& pages, mupdf::CopyReport* report = nullptr);

// Inserts an independent copy of each listed page right after it (the highest index first, so
// the others keep their places). Edits `doc`; the caller runs it as an edit of the document.
mupdf::CopyReport duplicate_pages(pdf_document* doc, const PageList& pages);

// One page per image. With a page size the image is fitted into it inside `margin`, the paper
// turned to landscape for a landscape image; without one the page takes the image's size.
mupdf::Document images_to_pdf(const QStringList& paths, const std::optional<QSizeF>& page_size = std::nullopt,
                              double margin = 0);

// n pages per sheet (2, 4, 6, 8, 9 or 16) on the named paper (A4 when unknown); without an
// orientation, landscape for 2, 6 and 8 pages per sheet.
mupdf::Document n_up(pdf_document* doc, int n, const QString& paper = QStringLiteral("A4"),
                     const std::optional<bool>& landscape = std::nullopt);

// A copy of the document whose listed pages are re-drawn on the named paper (content fitted
// and centred); the other pages keep their size, annotations and links.
mupdf::Document resize_pages(pdf_document* doc, const PageList& pages, const QString& paper, bool landscape = false);

// Whether a page shows nothing: no text, no image, and at 30 dpi at least `threshold` of its
// pixels nearly white.
bool is_blank(fz_page* page, double threshold = 0.995);
// The blank pages, ascending.
PageList find_blank_pages(pdf_document* doc);

} // namespace operations
