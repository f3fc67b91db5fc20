#pragma once
// Writing a document's content out to other files without changing the document: pages as
// raster images, the image objects it embeds, and its text as plain text, Markdown, HTML or JSON.
//
// Every file is written whole under a temporary name and then renamed into place, so that a
// failure (a folder that refuses files, a full disk) leaves no half-written file behind; the
// files finished before it stay. Failures of the file system are UserErrors naming the file.

#include "mupdf/handles.h"
#include "operations/page_ranges.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace operations {

// Told after every page: (pages done, pages in all); answering false stops the work.
using ExportProgress = std::function<bool(int done, int total)>;

// The file a page image is written to: out_dir/base_name_sayfa0007.png for page index 6.
QString page_image_path(const QString& out_dir, const QString& base_name, int page, const QString& fmt);

// Renders the listed pages (0-based; annotations and fields drawn, rotation applied) at `dpi`
// and writes each to page_image_path. "png" keeps transparency when `alpha` is set; "jpg" and
// "jpeg" are JPEG at quality 90; "tif"/"tiff", "pnm", "pam" and "psd" are understood too.
// The folder is created when missing; existing files are replaced. Returns the written paths.
// The next page is drawn on a helper thread while one is encoded; `progress` runs on the
// calling thread.
QStringList export_page_images(fz_document* doc, const PageList& pages, const QString& out_dir,
                               const QString& base_name, int dpi = 150, const QString& fmt = QStringLiteral("png"),
                               bool alpha = false, const ExportProgress& progress = {});

// Writes every image object the listed pages reach (through form XObjects too) once, named
// after the first page it is met on: base_name_s3_x45.jpeg. The data is written as stored
// when it is a file format of its own (JPEG, JPEG 2000), else decoded to PNG; an image with a
// soft mask becomes an RGBA (or grey + alpha) PNG. Images narrower or lower than `min_size`
// pixels, and images that cannot be read, are left out. Returns the written paths.
QStringList extract_embedded_images(pdf_document* doc, const PageList& pages, const QString& out_dir,
                                    const QString& base_name, int min_size = 16);

// Writes the text of the listed pages to `path` as UTF-8: "md" (to_markdown), "html", "json"
// (per page its block list) or plain text for "txt" and anything else.
void export_text(fz_document* doc, const PageList& pages, const QString& path,
                 const QString& fmt = QStringLiteral("txt"));

// The listed pages as Markdown: headings by font size relative to the body text, bullet items,
// bold and italic spans, tables where the table finder sees them; a rule between pages.
QString to_markdown(fz_document* doc, const PageList& pages);

} // namespace operations
