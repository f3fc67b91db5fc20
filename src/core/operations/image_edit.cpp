/*
 * Reads an image object's pixels, encodes them for a file, and swaps or removes the object.
 * Reading, saving and replacing start with load_image_object, which turns a missing image into a
 * UserError; delete_image works on a page instead and checks its own result. save_image either
 * copies the stored JPEG data or sends image_pixels through encode_picture, with the path's
 * extension deciding the format.
 */
#include "operations/image_edit.h"

#include "document/atomic_write.h"
#include "errors.h"
#include "mupdf/image_objects.h"
#include "operations/image_transform.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>

namespace operations {

namespace {

bool is_jpeg_path(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

mupdf::Image load_image_object(pdf_document* doc, int xref)
{
    mupdf::Image image = mupdf::load_image_object(doc, xref);
    if (!image)
        throw UserError(QStringLiteral("Görsel nesnesi bulunamadı."));
    return image;
}

} // namespace

QImage image_pixels(pdf_document* doc, int xref)
{
    const mupdf::Image image = load_image_object(doc, xref);
    QImage picture = mupdf::image_picture(image.get());
    if (fz_image* mask = mupdf::image_mask(image.get())) {
        QImage alpha = mupdf::image_picture(mask);
        // A soft mask's grey levels are the alpha; a stencil carries it as its coverage.
        alpha = alpha.convertToFormat(alpha.hasAlphaChannel() ? QImage::Format_Alpha8 : QImage::Format_Grayscale8);
        // setAlphaChannel needs an alpha image of the picture's size, while a mask may have its
        // own resolution: a 100 x 100 mask for a 400 x 300 picture is stretched to 400 x 300.
        if (alpha.size() != picture.size())
            alpha = alpha.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        picture = picture.convertToFormat(QImage::Format_ARGB32);
        picture.setAlphaChannel(alpha);
    }
    return picture;
}

QByteArray encode_picture(const QImage& picture, const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool written = false;
    if (is_jpeg_path(path)) {
        QImage flat = picture;
        // JPEG holds no alpha, so the picture is painted over white first. The painter ends with
        // this block, before flat is saved.
        if (picture.hasAlphaChannel()) {
            flat = QImage(picture.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter painter(&flat);
            painter.drawImage(0, 0, picture);
        }
        written = flat.save(&buffer, "JPG", 90);
    } else {
        written = picture.save(&buffer, "PNG");
    }
    if (!written)
        throw UserError(QStringLiteral("Görsel kodlanamadı: %1").arg(QFileInfo(path).fileName()));
    return bytes;
}

void save_image(pdf_document* doc, int xref, const QString& path)
{
    const mupdf::Image image = load_image_object(doc, xref);
    // Both tests are needed: a stored JPEG saved under a .png name still has to be decoded and
    // encoded anew.
    if (is_jpeg_path(path) && mupdf::is_plain_jpeg(image.get())) {
        atomic_write::write_file(path, mupdf::stored_image_bytes(image.get()));
        return;
    }
    atomic_write::write_file(path, encode_picture(image_pixels(doc, xref), path));
}

void replace_image(pdf_document* doc, int xref, const mupdf::ImageFile& file)
{
    load_image_object(doc, xref); // refuses what is not an image
    mupdf::replace_image_object(doc, xref, file.image.get());
}

int delete_image(fz_page* page, int xref)
{
    const int replaced = mupdf::strip_image(page, xref);
    if (replaced == 0)
        throw UserError(QStringLiteral("Görsel bu sayfanın kaynaklarında bulunamadı."));
    // Walks the page once more after the change; a drawing of xref that is still found is reported
    // as an error.
    for (const ImagePlacement& placement : image_placements(page)) {
        if (placement.xref == xref)
            throw UserError(QStringLiteral("Görsel sayfadan kaldırılamadı."));
    }
    return replaced;
}

} // namespace operations
