#pragma once
// Stamping the same kind of content onto a list of pages: a text watermark turned about the page
// centre, a picture watermark, and a header or footer line with page numbers and other fields.
// Everything is laid out on the page as the user sees it (after /Rotate, inside the crop box)
// and only then carried into the page's content, so it stands upright on turned pages too.
//
// Fonts and pictures are added to the document once and shared by every page stamped: two
// thousand pages cost two thousand small content streams, not two thousand font programs.

#include "color.h"
#include "mupdf/write_check.h"
#include "operations/page_ranges.h"

#include <QDate>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace operations {

// Text lines ("\n" separates them) centred on every page, `angle` degrees anticlockwise about
// the centre, with fill and stroke opacity `opacity`. `overlay` false puts them under the page's
// own content. Throws UserError for a character no font can draw; nothing is written then.
// For every stamp: `expected`, when given, receives what each stamped page's content must hold.
void watermark(pdf_document* doc, const PageList& pages, const QString& text, const QString& family = QStringLiteral("Arial"),
               double size = 60, Rgb color = Rgb{0.8, 0, 0}, double opacity = 0.25, double angle = 45,
               bool bold = true, bool overlay = true, mupdf::WriteExpectation* expected = nullptr);

// The picture of `image_path`, `scale` × the page width wide, centred on every page, its
// transparency multiplied by `opacity`. Throws UserError when the file cannot be read.
void image_watermark(pdf_document* doc, const PageList& pages, const QString& image_path, double scale = 0.5,
                     double opacity = 0.3, bool overlay = true, mupdf::WriteExpectation* expected = nullptr);

// One line from `tmpl` (fields filled per page, see fill_fields) at `position`: "top" or
// "bottom", "-", then "left", "center" or "right". `file_name` fills {file}.
void header_footer(pdf_document* doc, const PageList& pages, const QString& tmpl,
                   const QString& position = QStringLiteral("bottom-center"), const QString& family = QStringLiteral("Arial"),
                   double size = 10, Rgb color = Rgb{0, 0, 0}, double margin = 28, int start = 1, int digits = 0,
                   const QString& file_name = QString(), mupdf::WriteExpectation* expected = nullptr);

// What the fields of a header or footer stand for on one page.
struct StampFields {
    int index = 0;      // place of the page in the list stamped, from 0
    int page = 0;       // the page's index in the document
    int list_size = 0;  // how many pages are stamped
    int page_count = 0; // pages in the document
    int start = 1;      // the number the first stamped page gets
    int digits = 0;     // {n} is filled with zeros to at least this many digits
    QString file;       // base name of the document's file, empty when unsaved
    QDate date;         // today
};
// {n}, {total}, {page}, {pages}, {file} and {date} replaced in that order, every occurrence.
QString fill_fields(const QString& tmpl, const StampFields& fields);

// Layout on the displayed page (view coordinates: origin top-left, y down).

// Where each watermark line starts (left end of its baseline) before the turn by the angle,
// given the width of every line at `size`.
std::vector<QPointF> watermark_line_starts(QSizeF page, const std::vector<double>& widths, double size);
// The rectangle a picture of `pixels` takes at `scale` × the page width.
QRectF image_watermark_rect(QSizeF page, QSize pixels, double scale);
// Left end of a header or footer's baseline for a text `width` points wide.
QPointF header_footer_start(QSizeF page, const QString& position, double width, double size, double margin);

// The picture as it is stamped: upright, RGB with an alpha channel, every alpha value multiplied
// by `opacity` and cut down to a whole number. Throws UserError when the file cannot be read.
QImage faded_picture(const QString& image_path, double opacity);

} // namespace operations
