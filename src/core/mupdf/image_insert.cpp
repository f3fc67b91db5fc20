/*
 * Turns picture files and encoded picture bytes into image objects of a PDF, and draws them on a
 * page. A file is read by MuPDF first and by Leptonica when that fails, whose PNG goes back
 * through the same MuPDF reader, so one kind of image comes out. The image, its upright size and
 * its orientation then travel together to the placing step, which adds the object, names it in the
 * page's resources and appends the operators that draw it. Bytes can also become an object without
 * being drawn. Both ways deflate raw pixels and masks alike. The reverse direction, from a MuPDF
 * image to Qt pixels, stands apart at the end.
 */
#include "mupdf/image_insert.h"

#include "errors.h"
#include "leptonica.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"

#include <QFile>
#include <QFileInfo>


#include <algorithm>

namespace mupdf {

namespace {

// Puts only the file name, not its folders, in place of %1.
QString file_text(const QString& text, const QString& path)
{
    return text.arg(QFileInfo(path).fileName());
}

void refuse_huge(qint64 w, qint64 h, const QString& path)
{
    // The 64-bit parameters keep the product of two int sizes from overflowing. The limit itself
    // passes: 10000 × 10000 is accepted, 10001 × 10000 is refused.
    if (w * h > MAX_IMAGE_PIXELS)
        throw UserError(QStringLiteral("Görsel çok büyük (%1 × %2 piksel): %3")
                            .arg(w)
                            .arg(h)
                            .arg(QFileInfo(path).fileName()));
}

// MuPDF's reading of the file, or null when MuPDF does not know the format. Only the header is
// read here; the pixels are decoded when the image is embedded.
Image mupdf_image(const QByteArray& bytes, const QString& path)
{
    fz_image* raw = nullptr;
    try {
        guarded([&](fz_context* c) {
            fz_buffer* buf =
                fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
            fz_try(c) raw = fz_new_image_from_buffer(c, buf);
            fz_always(c) fz_drop_buffer(c, buf);
            fz_catch(c) fz_rethrow(c);
        });
    } catch (const Error&) {
        // Null instead of an exception lets load_image_file go on to Leptonica. The size check
        // below stands outside this try, so its refusal is not taken for an unknown format.
        return nullptr;
    }
    Image image(raw);
    refuse_huge(image->w, image->h, path);
    // MuPDF's BMP reader knows the header of the newer variants (v4/v5 with colour masks) but
    // not always their pixels; BMP data is plain, so decoding it once here is cheap.
    fz_compressed_buffer* cbuf = fz_compressed_image_buffer(ctx(), image.get());
    if (cbuf && cbuf->params.type == FZ_IMAGE_BMP) {
        try {
            fz_image* img = image.get();
            // Decoded only to see whether it throws; the pixmap is dropped at once.
            guarded([&](fz_context* c) { fz_drop_pixmap(c, fz_get_pixmap_from_image(c, img, nullptr, nullptr, nullptr, nullptr)); });
        } catch (const Error&) {
            return nullptr;
        }
    }
    return image;
}

// Leptonica's reading of the file (WebP, newer BMPs), handed to MuPDF as PNG.
Image leptonica_image(const QByteArray& bytes, const QString& path)
{
    const std::optional<leptonica::ImageHeader> header = leptonica::read_header(bytes);
    if (!header)
        throw UserError(file_text(QStringLiteral("Görsel biçimi desteklenmiyor ya da dosya bozuk: %1"), path));
    // Checked on the header alone, before to_png has to decode the pixels.
    refuse_huge(header->width, header->height, path);
    const QByteArray png = leptonica::to_png(bytes);
    Image image = png.isEmpty() ? Image() : mupdf_image(png, path);
    if (!image)
        throw UserError(file_text(QStringLiteral("Görsel dosyası bozuk: %1"), path));
    return image;
}

} // namespace

// Stores a stream that pdf_add_image left uncompressed (every format but JPEG and a few
// others) deflated, so that neither the history's snapshots nor the saved file carry raw
// pixels.
void deflate_if_raw(fz_context* c, pdf_document* doc, pdf_obj* ref)
{
    // An image without a mask passes a null SMask here; that is no stream, so callers need not
    // test for it.
    if (!pdf_is_stream(c, ref) || pdf_dict_get(c, ref, PDF_NAME(Filter)))
        return;
    fz_buffer* raw = pdf_load_raw_stream(c, ref);
    fz_buffer* buf = nullptr;
    fz_try(c) buf = new_deflated_buffer(c, raw);
    fz_always(c) fz_drop_buffer(c, raw);
    fz_catch(c) fz_rethrow(c);
    fz_try(c)
    {
        // The final 1 declares the data already compressed, so the Filter entry must be set by
        // hand on the next line; without it readers would take the deflated bytes for pixels.
        pdf_update_stream(c, doc, ref, buf, 1);
        pdf_dict_put(c, ref, PDF_NAME(Filter), PDF_NAME(FlateDecode));
    }
    fz_always(c) fz_drop_buffer(c, buf);
    fz_catch(c) fz_rethrow(c);
}

namespace {

// The stored picture's unit square (top-left corner first) onto the picture as it is meant to
// be seen, for MuPDF's orientation values.
fz_matrix orientation_matrix(int orientation)
{
    // A point (x, y) becomes (a·x + c·y + e, b·x + d·y + f), with y pointing down. Case 2 gives
    // (y, 1 − x): the top-right corner (1, 0) lands on (0, 0), the top left, which is a quarter
    // turn anticlockwise. Cases 6 to 8 are case 5 followed by cases 2 to 4.
    switch (orientation) {
    case 2: return fz_make_matrix(0, -1, 1, 0, 0, 1); // 90° anticlockwise
    case 3: return fz_make_matrix(-1, 0, 0, -1, 1, 1);
    case 4: return fz_make_matrix(0, 1, -1, 0, 1, 0); // 90° clockwise
    case 5: return fz_make_matrix(-1, 0, 0, 1, 1, 0); // mirrored left to right
    case 6: return fz_make_matrix(0, 1, 1, 0, 0, 0);
    case 7: return fz_make_matrix(1, 0, 0, -1, 0, 1);
    case 8: return fz_make_matrix(0, -1, -1, 0, 1, 1);
    default: return fz_identity;
    }
}

QByteArray number(double v)
{
    // Fixed point: a content stream has no exponent notation.
    return QByteArray::number(v, 'f', 5);
}

} // namespace

// The packed data is handed to the new buffer, not copied. The caller drops the result and still
// owns `plain`.
fz_buffer* new_deflated_buffer(fz_context* c, fz_buffer* plain)
{
    size_t size = 0;
    unsigned char* packed = fz_new_deflated_data_from_buffer(c, &size, plain, FZ_DEFLATE_DEFAULT);
    fz_buffer* buf = nullptr;
    fz_try(c) buf = fz_new_buffer_from_data(c, packed, size);
    fz_catch(c)
    {
        fz_free(c, packed);
        fz_rethrow(c);
    }
    return buf;
}

ImageFile load_image_file(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        throw UserError(file_text(QStringLiteral("Görsel dosyası bulunamadı: %1"), path));
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(file_text(QStringLiteral("Görsel dosyası okunamadı: %1"), path));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got even when reading failed, so the error has to be asked for
    // separately, and before the test for an empty file.
    if (file.error() != QFileDevice::NoError)
        throw UserError(file_text(QStringLiteral("Görsel dosyası okunamadı: %1"), path));
    if (bytes.isEmpty())
        throw UserError(file_text(QStringLiteral("Görsel dosyası boş: %1"), path));
    Image image = mupdf_image(bytes, path);
    if (!image)
        image = leptonica_image(bytes, path);
    // insert_image divides by both sides, so neither may be zero.
    if (image->w <= 0 || image->h <= 0)
        throw UserError(file_text(QStringLiteral("Görsel dosyası bozuk: %1"), path));
    const int orientation = fz_image_orientation(ctx(), image.get());
    // These four values include a quarter turn, so width and height change places: 4000 × 3000
    // stored with orientation 4 is seen as 3000 × 4000.
    const bool quarter = orientation == 2 || orientation == 4 || orientation == 6 || orientation == 8;
    const QSize pixels = quarter ? QSize(image->h, image->w) : QSize(image->w, image->h);
    return ImageFile{std::move(image), pixels, orientation};
}

// Works in the coordinates of the rotated view, where upright and centred are simple, and converts
// back at the end for both the drawing matrix and the answer.
QRectF insert_image(fz_page* page, const ImageFile& file, const QRectF& rect)
{
    pdf_page* p = require_pdf_page(page);
    const int rotation = page_rotation(page);
    const fz_point size = unrotated_size(page);
    const fz_matrix to_view = rotation_matrix(rotation, size.x, size.y);
    const fz_rect box = fz_transform_rect(fz_make_rect(float(rect.left()), float(rect.top()), float(rect.right()),
                                                       float(rect.bottom())),
                                          to_view);

    // As large as the box allows, centred in it, upright in the view.
    const double bw = box.x1 - box.x0;
    const double bh = box.y1 - box.y0;
    // The smaller ratio makes both sides fit. A 400 × 100 picture in a 200 × 100 box gets min(0.5,
    // 1) = 0.5, so it covers 200 × 50 and starts 25 below the box's top. Small pictures are
    // enlarged the same way.
    const double s = std::min(bw / file.pixels.width(), bh / file.pixels.height());
    const double w = file.pixels.width() * s;
    const double h = file.pixels.height() * s;
    const double x = box.x0 + (bw - w) / 2;
    const double y = box.y0 + (bh - h) / 2;
    // The unit square, top-left corner first, onto the view; the content stream's image space
    // starts at the bottom-left corner, hence the flip.
    const fz_matrix placement = fz_make_matrix(float(w), 0, 0, float(h), float(x), float(y));
    const fz_matrix flip = fz_make_matrix(1, 0, 0, -1, 0, 1);
    // fz_concat applies its left matrix first, so the order reads: flip, orientation, place in the
    // view, undo the page rotation, go to the page's user space.
    const fz_matrix m =
        fz_concat(fz_concat(fz_concat(fz_concat(flip, orientation_matrix(file.orientation)), placement),
                            derotation_matrix(rotation, size.x, size.y)),
                  view_to_user_matrix(page));

    char name[32];
    fz_image* image = file.image.get();
    guarded([&](fz_context* c) {
        pdf_obj* ref = pdf_add_image(c, p->doc, image);
        fz_try(c)
        {
            deflate_if_raw(c, p->doc, ref);
            deflate_if_raw(c, p->doc, pdf_dict_get(c, ref, PDF_NAME(SMask)));
            pdf_obj* res = own_resources(c, p);
            pdf_obj* xobjects = pdf_dict_get(c, res, PDF_NAME(XObject));
            if (!pdf_is_dict(c, xobjects))
                xobjects = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 4);
            // Takes the lowest free name: with Im1 and Im2 present it is Im3. Reusing a taken name
            // would change what existing content draws.
            for (int n = 1;; ++n) {
                fz_snprintf(name, sizeof name, "Im%d", n);
                if (!pdf_dict_gets(c, xobjects, name))
                    break;
            }
            pdf_dict_puts(c, xobjects, name, ref);
        }
        // The resource dictionary holds its own reference by now, so only the local one is given
        // up.
        fz_always(c) pdf_drop_obj(c, ref);
        fz_catch(c) fz_rethrow(c);
    });

    const QByteArray ops = "q " + number(m.a) + ' ' + number(m.b) + ' ' + number(m.c) + ' ' + number(m.d) + ' '
        + number(m.e) + ' ' + number(m.f) + " cm /" + QByteArray(name) + " Do Q\n";
    // Comes after the resource entry is in place, so a failure above leaves no operators naming a
    // missing image. The q … Q pair keeps the matrix from affecting later content.
    append_content(page, ops);

    const fz_rect placed = fz_transform_rect(fz_make_rect(float(x), float(y), float(x + w), float(y + h)),
                                             derotation_matrix(rotation, size.x, size.y));
    return QRectF(QPointF(placed.x0, placed.y0), QPointF(placed.x1, placed.y1));
}

int add_image_object(pdf_document* doc, const QByteArray& encoded)
{
    const char* data = encoded.constData();
    const size_t length = size_t(encoded.size());
    int xref = 0;
    guarded([&](fz_context* c) {
        fz_buffer* buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data), length);
        fz_image* img = nullptr;
        pdf_obj* ref = nullptr;
        // Both are assigned inside fz_try and read in fz_always; fz_var keeps their values intact
        // when MuPDF jumps out on an error. Whichever is still null is dropped harmlessly.
        fz_var(img);
        fz_var(ref);
        fz_try(c)
        {
            img = fz_new_image_from_buffer(c, buf);
            ref = pdf_add_image(c, doc, img);
            xref = pdf_to_num(c, ref);
            deflate_if_raw(c, doc, ref);
            deflate_if_raw(c, doc, pdf_dict_get(c, ref, PDF_NAME(SMask)));
        }
        fz_always(c)
        {
            pdf_drop_obj(c, ref);
            fz_drop_image(c, img);
            fz_drop_buffer(c, buf);
        }
        fz_catch(c) fz_rethrow(c);
    });
    return xref;
}

QImage image_rgba(fz_image* image)
{
    fz_pixmap* raw = nullptr;
    guarded([&](fz_context* c) {
        fz_pixmap* decoded = fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr);
        // Pixmaps without a colour space (stencils) skip the conversion and are turned away by the
        // component count below.
        if (fz_pixmap_colorspace(c, decoded) == fz_device_rgb(c) || !fz_pixmap_colorspace(c, decoded)) {
            raw = decoded;
            return;
        }
        // grey, CMYK, indexed …: RGB, the alpha channel kept
        fz_try(c) raw = fz_convert_pixmap(c, decoded, fz_device_rgb(c), nullptr, nullptr, fz_default_color_params, 1);
        fz_always(c) fz_drop_pixmap(c, decoded);
        fz_catch(c) fz_rethrow(c);
    });
    // Takes over the pixmap, which `raw` goes on pointing to, and frees it on every return.
    const Pixmap pix(raw);
    fz_context* c = ctx();
    const int w = fz_pixmap_width(c, raw);
    const int h = fz_pixmap_height(c, raw);
    const int n = fz_pixmap_components(c, raw);
    const bool alpha = fz_pixmap_alpha(c, raw);
    // Colour components without alpha must be exactly three. The QImage built next only borrows
    // the pixmap's samples; converting it to another format gives the result its own memory, so it
    // outlives `pix`.
    if (n - (alpha ? 1 : 0) != 3)
        return {};
    // MuPDF keeps colours premultiplied by alpha
    return QImage(fz_pixmap_samples(c, raw), w, h, int(fz_pixmap_stride(c, raw)),
                  alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888)
        .convertToFormat(QImage::Format_RGBA8888);
}

} // namespace mupdf
