/*
 * Draws text into images that stand for scans and wraps such images in PDF files written object by
 * object. scan_image gives the picture its resolution, and page_size later reads that resolution
 * back to decide how large the page is in points, so an image without the right dots per metre
 * gets a page of another size. The two PDF builders list their objects in a fixed order and pass
 * them to make_raw_pdf, which numbers them from 1. References such as "5 0 R" are therefore list
 * positions, and moving an object means renumbering them.
 */
#include "scan_fixtures.h"

#include "fixtures.h"

#include <QFont>
#include <QPainter>

namespace fixtures {

namespace {

// Fixed notation, since PDF numbers have no exponent form: 595.4412 becomes "595.44".
QByteArray number(double v)
{
    return QByteArray::number(v, 'f', 2);
}

// The image as a PDF image stream: rows without padding, deflated.
QByteArray image_object(const QImage& image)
{
    const bool grey = image.format() == QImage::Format_Grayscale8;
    // Anything but 8-bit grey becomes three bytes per pixel in R, G, B order, as /DeviceRGB
    // expects.
    const QImage pixels = grey ? image : image.convertToFormat(QImage::Format_RGB888);
    const int row = pixels.width() * (grey ? 1 : 3);
    QByteArray raw;
    raw.reserve(row * pixels.height());
    // QImage pads its rows to four bytes, PDF rows have no padding, so only `row` bytes of each
    // are taken: a grey row 1654 pixels wide gives 1654 bytes, not 1656.
    for (int y = 0; y < pixels.height(); ++y)
        raw.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), row);
    const QByteArray data = qCompress(raw, 6).mid(4); // a zlib stream after Qt's length prefix
    return "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(pixels.width()) + " /Height "
           + QByteArray::number(pixels.height()) + " /ColorSpace " + (grey ? "/DeviceGray" : "/DeviceRGB")
           + " /BitsPerComponent 8 /Filter /FlateDecode /Length " + QByteArray::number(data.size()) + " >>\nstream\n"
           + data + "\nendstream";
}

// /Length counts the content alone, without the line break put before endstream.
QByteArray stream(const QByteArray& content, const QByteArray& dict = {})
{
    return "<< " + dict + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// The size of the image at its own resolution, in points.
QSizeF page_size(const QImage& image)
{
    // Falls back to 300 dpi when the image states no resolution. At 200 dpi a width of 1654 pixels
    // gives 1654 * 72 / 200 = 595.44 points.
    const double dpi = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 300.0;
    return QSizeF(image.width() * 72.0 / dpi, image.height() * 72.0 / dpi);
}

} // namespace

QStringList turkish_lines()
{
    return {
        QStringLiteral("Şişli'de ılık bir öğleden sonra, Çağlayan ve İğdır"),
        QStringLiteral("üzerinden gelen yolcular çarşıya doğru yürüdü."),
        QStringLiteral("Gözlüklü öğretmen, çocuklara ağaçların gölgesini"),
        QStringLiteral("gösterdi; ışık süzülürken İzmir'den bir şarkı duyuldu."),
    };
}

QImage scan_image(const QStringList& lines, int dpi, bool grey)
{
    QImage image(qRound(8.27 * dpi), qRound(11.69 * dpi), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Liberation Serif"));
    // Sized in pixels, so that the resolution of the paint device plays no part: 14 pt at 200 dpi
    // is 39 pixels.
    font.setPixelSize(qRound(14.0 * dpi / 72.0));
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The positions below are pixels of a 300 dpi sheet, scaled to `dpi`. At 200 dpi the first
    // baseline lies near 267 and the next ones 60 pixels apart; long lines are not wrapped.
    const double unit = dpi / 300.0;
    double y = 400 * unit;
    for (const QString& line : lines) {
        painter.drawText(QPointF(250 * unit, y), line);
        y += 90 * unit;
    }
    // The painter must let go of the image before it is replaced by its grey copy.
    painter.end();
    if (grey)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    const int per_metre = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(per_metre);
    image.setDotsPerMeterY(per_metre);
    return image;
}

QByteArray image_pages_pdf(const QList<QImage>& images)
{
    QByteArray kids;
    // Each image takes three objects from number 3 on: pages are 3, 6, 9, their contents 4, 7, 10
    // and their images 5, 8, 11.
    for (int i = 0; i < images.size(); ++i)
        kids += QByteArray::number(3 + 3 * i) + " 0 R ";
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(images.size()) + " >>"};
    for (int i = 0; i < images.size(); ++i) {
        const QSizeF size = page_size(images[i]);
        // An image fills the unit square, so the matrix stretches it to the page's width and
        // height.
        const QByteArray content = "q " + number(size.width()) + " 0 0 " + number(size.height()) + " 0 0 cm /Im0 Do Q";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(size.width()) + ' ' + number(size.height())
                       + "] /Contents " + QByteArray::number(4 + 3 * i) + " 0 R /Resources << /XObject << /Im0 "
                       + QByteArray::number(5 + 3 * i) + " 0 R >> >> >>"
                << stream(content) << image_object(images[i]);
    }
    return make_raw_pdf(objects);
}

QByteArray mixed_pdf(const QImage& scan)
{
    const QImage page_two = scan.isNull() ? scan_image(turkish_lines(), 200) : scan;
    const QSizeF size = page_size(page_two);
    const QByteArray text = "BT /F1 18 Tf 72 760 Td (Real text on the first page) Tj 0 -26 Td "
                            "(with a link below and a field under it.) Tj ET "
                            "0 0 1 RG 3 w 72 700 m 520 700 l S 1 0 0 rg 380 560 120 80 re f";
    const QByteArray scan_content = "q " + number(size.width()) + " 0 0 " + number(size.height()) + " 0 0 cm /Im0 Do Q";
    // Numbered by position: 3 to 8 are the first page with its content, font, link, field and
    // field appearance; 9 to 12 are the second page with its content, image and square. The
    // appearance's /BBox has the 200 × 20 size of the field's /Rect, so it is shown unscaled.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /DA (/Helv 10 Tf 0 g) "
        "/DR << /Font << /Helv 5 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
        "/Annots [6 0 R 7 0 R] >>",
        stream(text),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Annot /Subtype /Link /Rect [72 600 250 620] /Border [0 0 0] "
        "/A << /S /URI /URI (https://example.org/) >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) /V (Ali) /F 4 /Rect [72 500 272 520] /P 3 0 R "
        "/DA (/Helv 10 Tf 0 g) /AP << /N 8 0 R >> >>",
        stream("/Tx BMC BT /Helv 10 Tf 0 g 2 6 Td (Ali) Tj ET EMC",
               "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 5 0 R >> >>"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(size.width()) + ' ' + number(size.height())
            + "] /Contents 10 0 R /Resources << /XObject << /Im0 11 0 R >> >> /Annots [12 0 R] >>",
        stream(scan_content),
        image_object(page_two),
        "<< /Type /Annot /Subtype /Square /Rect [400 40 500 90] /C [1 0 0] /Border [0 0 2] >>",
    };
    return make_raw_pdf(objects);
}

} // namespace fixtures
