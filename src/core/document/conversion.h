#pragma once
// Turning the non-PDF types the editor opens (XPS, EPUB, images, SVG, plain text …) into PDF.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QString>

namespace conversion {

// Whether a lower-case extension (without dot) names a type that is converted on opening.
bool is_convertible(const QString& extension);

// Converts a file's bytes of the given type into a new PDF document, one page per source page.
// Throws mupdf::Error or UserError when the content cannot be read.
mupdf::Document to_pdf(const QByteArray& bytes, const QString& extension);

// Plain text as an HTML page MuPDF can lay out; UTF-8 is assumed, with a fallback to the
// Turkish Windows code page for files that are not valid UTF-8.
QByteArray text_to_html(const QByteArray& text);

} // namespace conversion
