#pragma once
// Documents with known content, built in code for the tests.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "mupdf/document_io.h"

#include <functional>

namespace fixtures {

struct PageSpec {
    double w = 595;
    double h = 842;
    int rotate = 0;
    QString text; // ASCII, drawn in Helvetica 24 pt near the top-left corner
};

QByteArray make_pdf(const QList<PageSpec>& pages);
// n A4 portrait pages reading "Sayfa 1" … "Sayfa n".
QByteArray make_pdf(int n);
// The same document, encrypted (AES-256 unless another method is given).
QByteArray make_encrypted_pdf(int n, const QString& user_pw, const QString& owner_pw, int permissions,
                              mupdf::EncryptionMethod method = mupdf::EncryptionMethod::AES_256);

// A zip archive of the given entries (name, content), stored in order: for EPUB and CBZ files.
QByteArray make_zip(const QList<QPair<QString, QByteArray>>& entries);

// A PDF file written by hand from the given objects, numbered from 1 (object 1 is the
// catalog): for structures MuPDF would not write itself, such as annotations stored inline.
QByteArray make_raw_pdf(const QList<QByteArray>& objects);

// Damage done to a file written by make_raw_pdf. The entry of object `num` in the
// cross-reference table gives `offset`: MuPDF finds no such object there and repairs the table
// when it first reads it.
QByteArray with_xref_offset(QByteArray pdf, int num, qsizetype offset);
// The table and its /Size end one object early: the last object is in the file but not listed.
QByteArray without_last_xref_entry(QByteArray pdf);

// One page of 300 × 300 points (turned by `rotate`) holding `annots`, objects 4, 5, … in that
// order; `extra` objects follow them. Annotations with a field type and extra objects with kids
// are the form's fields; `acroform` adds entries to the form dictionary.
QByteArray make_form_pdf(const QList<QByteArray>& annots, const QList<QByteArray>& extra = {}, int rotate = 0,
                         const QByteArray& acroform = {});
// Optional content: `pages` pages of 200 × 100 points, each a red square on the left drawn in
// the first layer and a blue square on the right drawn in the second. The layers are objects 4,
// 5, … named `names` (two at least); `config` is the body of the default configuration /D, for
// example "/Order [4 0 R 5 0 R] /OFF [5 0 R]".
QByteArray make_layers_pdf(const QStringList& names, const QByteArray& config, int pages = 1);

// A form of `pages` pages of 300 × 300 points (at least 2) with one field of every kind a
// user fills in. Page 1 holds, in this order: "ad" (text, empty), "adres" (multi-line text,
// empty), "onay" (check box, off, on state "Yes"), the two buttons of radio group "cinsiyet"
// (off, on states "E" and "K"), "il" (combo box of "Ankara" and "İzmir", "Ankara" chosen) and
// "renk" (list box of "Mavi" and "Sari", "Mavi" chosen). Page 2 holds a second widget of "ad";
// later pages hold nothing.
QByteArray make_sample_form_pdf(int pages = 2);
// A /Rect entry for a rectangle given in the program's PDF coordinates (top-left origin) of a
// 300-point-high page.
QByteArray form_rect(double x0, double y0, double x1, double y1);

// Runs a command-line tool (poppler's, qpdf) and returns its standard output; `ok` tells
// whether it finished with exit code 0.
QByteArray run_tool(const QString& program, const QStringList& args, bool* ok = nullptr);

// A page (numbered from 1) as poppler draws it at 72 dpi: one pixel per point.
QImage poppler_render(const QByteArray& pdf, int page = 1);
// Whether qpdf finds nothing wrong with the file.
bool qpdf_check(const QByteArray& pdf);

// Writes bytes to a file (creating folders), returning the path.
QString write_file(const QString& path, const QByteArray& bytes);
// The bytes of a file; empty when it cannot be read.
QByteArray read_file(const QString& path);

// The folder of real-world sample documents the build was configured with (KORVANA_CORPUS_DIR),
// or an empty string when it is not there.
QString corpus_dir();
// A file of that folder, or an empty string when it is not there.
QString corpus(const QString& name);
// What a test that needs `name` says when it skips for want of it.
QString corpus_missing(const QString& name);

// `var` holds the path of the sample `name`, or the test function is skipped, saying which file
// was looked for where: every reader of the samples skips the same way.
#define CORPUS_FILE(var, name)                                                                     \
    const QString var = fixtures::corpus(name);                                                    \
    if (var.isEmpty())                                                                             \
    QSKIP(qPrintable(fixtures::corpus_missing(name)))

// A picture of the given size, its left half red and its right half blue, so that its
// orientation shows wherever it is drawn.
QImage two_colour_image(QSize size, QImage::Format format = QImage::Format_RGB32);
// An image encoded by Qt ("PNG", "JPG", "BMP").
QByteArray image_bytes(const QImage& image, const char* format = "PNG");
// A small PNG file whose header claims w × h pixels: large sizes without large files.
QByteArray png_claiming_size(int w, int h);

// The Turkish message of the UserError that `call` throws; empty when it throws none.
QString user_error(const std::function<void()>& call);

} // namespace fixtures
