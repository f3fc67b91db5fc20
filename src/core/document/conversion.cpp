/*
 * Turns a non-PDF file held in memory into a PDF by opening it under a type hint and converting
 * its pages. Text is first wrapped as HTML and WebP re-encoded as PNG, while other types go in
 * under their own extension. The functions share no mutable state, and failures reach the caller
 * as exceptions.
 */
#include "document/conversion.h"

#include "errors.h"
#include "leptonica.h"
#include "mupdf/document_io.h"

#include <QStringDecoder>


namespace conversion {

namespace {

// An image file's bytes re-encoded as PNG by Leptonica, which reads the variants MuPDF 1.21
// cannot (WebP, BMP v4/v5).
QByteArray image_as_png(const QByteArray& bytes)
{
    const QByteArray png = leptonica::to_png(bytes);
    if (png.isEmpty())
        throw UserError(QStringLiteral("Görsel okunamadı"));
    return png;
}

// Types MuPDF opens directly.
const char* const NATIVE[] = {"xps", "oxps", "epub", "fb2", "cbz", "mobi", "png", "jpg",
                              "jpeg", "bmp", "gif", "tif", "tiff", "svg"};

mupdf::Document draw_to_pdf(const QByteArray& bytes, const char* magic)
{
    mupdf::AnyDocument source = mupdf::open_any(bytes, magic);
    if (mupdf::count_pages(source.get()) < 1)
        throw UserError(QStringLiteral("Belgede sayfa yok"));
    return mupdf::convert_to_pdf(source.get());
}

} // namespace

bool is_convertible(const QString& extension)
{
    // These two are kept out of NATIVE because to_pdf must transform their bytes first. Matching
    // is case-sensitive, and an empty extension matches nothing.
    if (extension == QLatin1String("txt") || extension == QLatin1String("webp"))
        return true;
    for (const char* e : NATIVE)
        if (extension == QLatin1String(e))
            return true;
    return false;
}

QByteArray text_to_html(const QByteArray& text)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8.decode(text);
    // A single invalid sequence makes the whole text be decoded again: a lone byte 0xFE is invalid
    // UTF-8 but reads as "ş" in windows-1254. Latin-1 is the last resort because it maps every
    // byte to a character.
    if (utf8.hasError()) {
        QStringDecoder turkish("windows-1254");
        decoded = turkish.isValid() ? turkish.decode(text) : QString::fromLatin1(text);
    }
    if (decoded.startsWith(QChar(0xFEFF)))
        decoded.remove(0, 1);
    QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"/></head>"
        "<body><pre style=\"white-space: pre-wrap\">");
    // Escaping keeps markup in the text literal: "a<b" becomes "a&lt;b".
    html += decoded.toHtmlEscaped();
    html += QStringLiteral("</pre></body></html>");
    return html.toUtf8();
}

mupdf::Document to_pdf(const QByteArray& bytes, const QString& extension)
{
    if (extension == QLatin1String("txt"))
        return draw_to_pdf(text_to_html(bytes), "html");
    if (extension == QLatin1String("webp"))
        return draw_to_pdf(image_as_png(bytes), "png");
    // Named so that the pointer from constData() stays valid during the calls below.
    const QByteArray magic = extension.toLatin1();
    if (extension == QLatin1String("bmp")) {
        try {
            return draw_to_pdf(bytes, magic.constData());
        } catch (const mupdf::Error&) {
            // Only a mupdf::Error leads here; the UserError for a document without pages goes
            // straight to the caller.
            return draw_to_pdf(image_as_png(bytes), "png");
        }
    }
    return draw_to_pdf(bytes, magic.constData());
}

} // namespace conversion
