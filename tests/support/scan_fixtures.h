#pragma once
// Scanned pages of known text for the recognition tests: the text drawn into an image as a
// scanner would deliver it, and documents that hold such images as their pages.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace fixtures {

// Four lines of Turkish prose with every letter of the alphabet that English lacks.
QStringList turkish_lines();

// An A4 sheet scanned at `dpi`: the lines in 14 pt Liberation Serif, black on white, as 8-bit
// grey (or RGB).
QImage scan_image(const QStringList& lines, int dpi, bool grey = true);

// A PDF whose pages each show one of the images over the whole page, at the resolution the
// image says: grey images as /DeviceGray, others /DeviceRGB, all Flate-compressed. Objects:
// catalog 1, page tree 2, then per page: page, content, image.
QByteArray image_pages_pdf(const QList<QImage>& images);

// Two pages from another producer. Page 1 has real text ("Real text on the first page" and
// more, Helvetica), vector art, a link to https://example.org/ and a filled text field "ad"
// holding "Ali"; page 2 is `scan` (a grey scan of turkish_lines() at 200 dpi unless given),
// with a square annotation.
QByteArray mixed_pdf(const QImage& scan = {});

} // namespace fixtures
