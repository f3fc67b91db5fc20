#pragma once
// Image objects of a document: loading one, its pixels, its stored data, putting another
// picture in its place, and taking it off a page by pointing the page's names for it elsewhere.

#include "mupdf/image_insert.h"

#include <QByteArray>
#include <QImage>

namespace mupdf {

// Image object `xref`, or null when there is no such object or it is not an image.
Image load_image_object(pdf_document* doc, int xref);

// The image's pixels without its mask: grey stays grey, RGB stays RGB, every other colour space
// is converted to RGB; a stencil comes out black with its coverage as alpha.
QImage image_picture(fz_image* image);
// The image's soft or stencil mask, borrowed; null when it has none.
fz_image* image_mask(fz_image* image);

// Whether the stored stream may go to a .jpg file untouched: a baseline picture in grey or RGB
// without a mask or decode array, which a viewer shows as the page does.
bool is_plain_jpeg(fz_image* image);
// The image's data as stored (still encoded).
QByteArray stored_image_bytes(fz_image* image);

// Object `xref` takes the dictionary and data of `picture` added as a new image (deflated when
// raw, its mask too); MuPDF's cache of decoded pictures is emptied.
void replace_image_object(pdf_document* doc, int xref, fz_image* picture);

// Points every name under which the page's resources, and the forms they draw, name image
// `xref` at one empty form; shared resources and forms are copied for this page first. Answers
// how many names now draw nothing. Forms nested deeper than the content walker follows are
// left alone.
int strip_image(fz_page* page, int xref);

} // namespace mupdf
