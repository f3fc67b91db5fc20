#pragma once
// Leptonica, for the image formats MuPDF 1.21 neither reads (WebP, newer BMPs) nor writes
// (TIFF), loaded on the first such image rather than with the program: it and the codecs it
// pulls in cost every start a few milliseconds that most sessions never use.

#include <QByteArray>

#include <optional>

namespace leptonica {

struct ImageHeader {
    int width = 0;
    int height = 0;
};

// The size an encoded image declares; none when Leptonica reads no such image.
// Throws UserError (Turkish) when Leptonica cannot be loaded.
std::optional<ImageHeader> read_header(const QByteArray& bytes);

// The encoded image as PNG; empty when it cannot be read or written.
// Throws UserError (Turkish) when Leptonica cannot be loaded.
QByteArray to_png(const QByteArray& bytes);

// Packed RGB rows (`stride` bytes apart) as a deflate-compressed TIFF; empty when encoding
// failed. Throws std::bad_alloc when out of memory, UserError when Leptonica cannot be loaded.
QByteArray rgb_to_tiff(const unsigned char* samples, int width, int height, int stride);

} // namespace leptonica
