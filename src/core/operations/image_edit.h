#pragma once
// What the image menu of the page view does with one image object: save its picture to a
// file, put another picture in its place, take it off a page. Images written inline in the
// content (object number 0) have no object to work on; the view only covers those.

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "mupdf/image_insert.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace operations {

// The picture of image object `xref` as pixels: grey stays grey, RGB stays RGB, every other
// colour space (CMYK, Lab, indexed, separations) is converted to RGB; a soft or stencil mask
// becomes the alpha channel. Throws UserError when `xref` is not an image.
QImage image_pixels(pdf_document* doc, int xref);

// A picture encoded for a file named `path`: JPEG for .jpg and .jpeg (transparency laid on
// white), PNG for anything else.
QByteArray encode_picture(const QImage& picture, const QString& path);

// Saves the picture of image object `xref` as PNG or JPEG, chosen by the extension of `path`.
// A JPEG stream in grey or RGB without a mask is written to a .jpg as it is stored, so that
// saving costs no quality. The file is written whole or not at all.
void save_image(pdf_document* doc, int xref, const QString& path);

// Makes image object `xref` the picture of `file` (read with mupdf::load_image_file): every
// drawing of the object, on every page and in every form, shows the new picture in the old
// place and shape. JPEG files stay JPEG data; other formats are stored deflated, with their
// transparency as a soft mask. The file's own orientation is not applied: the picture fills
// the old drawing as it is stored.
void replace_image(pdf_document* doc, int xref, const mupdf::ImageFile& file);

// Takes every drawing of image object `xref` off the page, those inside the forms the page
// draws included, and answers how many resource entries now draw nothing. The page's names for
// the image are pointed at an empty form, so the content stream stays as it was; resources
// and forms shared with other pages are copied for this page first, so other pages keep the
// image. The image object stays in the file until a save collects it.
int delete_image(fz_page* page, int xref);

} // namespace operations
