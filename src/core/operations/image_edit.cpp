#include "operations/image_edit.h"

#include "document/atomic_write.h"
#include "errors.h"
#include "mupdf/handles.h"
#include "mupdf/image_insert.h"
#include "operations/image_transform.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>

namespace operations {

namespace {

using mupdf::Image;
using mupdf::Pixmap;

// Forms inside forms followed when taking an image off a page; deeper nesting (or a form
// drawing itself) is left alone.
constexpr int MAX_FORM_DEPTH = 16;

bool is_jpeg_path(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

Image load_image_object(pdf_document* doc, int xref)
{
    fz_image* raw = nullptr;
    bool image = false;
    mupdf::guarded([&](fz_context* c) {
        if (xref <= 0 || xref >= pdf_xref_len(c, doc))
            return;
        pdf_obj* obj = pdf_new_indirect(c, doc, xref, 0);
        fz_try(c)
        {
            image = pdf_is_stream(c, obj) && pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Subtype)), PDF_NAME(Image));
            if (image)
                raw = pdf_load_image(c, doc, obj);
        }
        fz_always(c) pdf_drop_obj(c, obj);
        fz_catch(c) fz_rethrow(c);
    });
    if (!image)
        throw UserError(QStringLiteral("Görsel nesnesi bulunamadı."));
    return Image(raw);
}

Pixmap decode(fz_image* image)
{
    fz_pixmap* raw = nullptr;
    mupdf::guarded([&](fz_context* c) { raw = fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr); });
    return Pixmap(raw);
}

// Grey without alpha and RGB with or without it as Qt holds them; everything else through
// MuPDF's conversion to RGB first.
QImage to_qimage(Pixmap pix)
{
    fz_context* c = mupdf::ctx();
    fz_colorspace* cs = pix->colorspace;
    if (!cs) {
        // A stencil: only coverage, painted in black.
        QImage out(pix->w, pix->h, QImage::Format_ARGB32);
        for (int y = 0; y < pix->h; ++y) {
            const unsigned char* row = pix->samples + size_t(y) * size_t(pix->stride);
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < pix->w; ++x)
                line[x] = qRgba(0, 0, 0, row[x * pix->n]);
        }
        return out;
    }
    const bool gray = fz_colorspace_is_gray(c, cs) && !pix->alpha;
    if (!gray && !fz_colorspace_is_rgb(c, cs)) {
        fz_pixmap* source = pix.get();
        fz_pixmap* converted = nullptr;
        mupdf::guarded([&](fz_context* cc) {
            converted = fz_convert_pixmap(cc, source, fz_device_rgb(cc), nullptr, nullptr, fz_default_color_params, 1);
        });
        pix.reset(converted);
    }
    const QImage::Format format = gray ? QImage::Format_Grayscale8
        : pix->alpha                   ? QImage::Format_RGBA8888_Premultiplied
                                       : QImage::Format_RGB888;
    return QImage(pix->samples, pix->w, pix->h, int(pix->stride), format).copy();
}

// Whether the stored stream may go to a .jpg file untouched: a baseline picture a viewer
// shows as the page does.
bool plain_jpeg(fz_image* image)
{
    fz_context* c = mupdf::ctx();
    fz_compressed_buffer* stored = fz_compressed_image_buffer(c, image);
    if (!stored || stored->params.type != FZ_IMAGE_JPEG || image->mask || image->imagemask || image->use_decode)
        return false;
    return image->colorspace
        && (fz_colorspace_is_gray(c, image->colorspace) || fz_colorspace_is_rgb(c, image->colorspace));
}

QByteArray stored_bytes(fz_image* image)
{
    fz_buffer* buf = fz_compressed_image_buffer(mupdf::ctx(), image)->buffer;
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(mupdf::ctx(), buf, &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A copy of `form` (a form XObject) drawing with `resources`; the content bytes are shared
// as stored. For use inside a guarded block; the result is the caller's.
pdf_obj* form_with(fz_context* c, pdf_document* doc, pdf_obj* form, pdf_obj* resources)
{
    pdf_obj* dict = pdf_copy_dict(c, form);
    fz_buffer* raw = nullptr;
    pdf_obj* copy = nullptr;
    fz_var(raw);
    fz_try(c)
    {
        pdf_dict_put(c, dict, PDF_NAME(Resources), resources);
        raw = pdf_load_raw_stream(c, form);
        copy = pdf_add_stream(c, doc, raw, dict, 1);
    }
    fz_always(c)
    {
        fz_drop_buffer(c, raw);
        pdf_drop_obj(c, dict);
    }
    fz_catch(c) fz_rethrow(c);
    return copy;
}

pdf_obj* new_empty_form(fz_context* c, pdf_document* doc)
{
    pdf_obj* dict = pdf_new_dict(c, doc, 4);
    fz_buffer* nothing = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(nothing);
    fz_try(c)
    {
        pdf_dict_put(c, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(c, dict, PDF_NAME(Subtype), PDF_NAME(Form));
        pdf_dict_put_rect(c, dict, PDF_NAME(BBox), fz_unit_rect);
        nothing = fz_new_buffer(c, 1);
        ref = pdf_add_stream(c, doc, nothing, dict, 0);
    }
    fz_always(c)
    {
        fz_drop_buffer(c, nothing);
        pdf_drop_obj(c, dict);
    }
    fz_catch(c) fz_rethrow(c);
    return ref;
}

struct Stripping {
    pdf_document* doc;
    int xref;
    pdf_obj* empty; // the one empty form every name of the image is pointed at, made on demand
    int replaced;
};

// A copy of `resources` in which every name of the image draws the empty form, and every form
// that draws the image somewhere inside is a copy doing the same; null when nothing under
// `resources` draws the image. For use inside a guarded block; the result is the caller's.
pdf_obj* without_image(fz_context* c, Stripping* s, pdf_obj* resources, int depth)
{
    pdf_obj* xobjects = pdf_dict_get(c, resources, PDF_NAME(XObject));
    const int n = pdf_dict_len(c, xobjects);
    pdf_obj* copy = nullptr;
    pdf_obj* copy_xobjects = nullptr;
    pdf_obj* replacement = nullptr;
    pdf_obj* inner = nullptr;
    fz_var(copy);
    fz_var(copy_xobjects);
    fz_var(replacement);
    fz_var(inner);
    fz_try(c)
    {
        for (int i = 0; i < n; ++i) {
            pdf_obj* val = pdf_dict_get_val(c, xobjects, i);
            if (pdf_is_indirect(c, val) && pdf_to_num(c, val) == s->xref) {
                if (!s->empty)
                    s->empty = new_empty_form(c, s->doc);
                replacement = pdf_keep_obj(c, s->empty);
                ++s->replaced;
            } else if (depth < MAX_FORM_DEPTH && pdf_is_stream(c, val)
                       && pdf_name_eq(c, pdf_dict_get(c, val, PDF_NAME(Subtype)), PDF_NAME(Form))) {
                pdf_obj* form_resources = pdf_dict_get(c, val, PDF_NAME(Resources));
                if (form_resources)
                    inner = without_image(c, s, form_resources, depth + 1);
                if (inner) {
                    replacement = form_with(c, s->doc, val, inner);
                    pdf_drop_obj(c, inner);
                    inner = nullptr;
                }
            }
            if (!replacement)
                continue;
            if (!copy) {
                copy = pdf_copy_dict(c, resources);
                copy_xobjects = pdf_copy_dict(c, xobjects);
                pdf_dict_put(c, copy, PDF_NAME(XObject), copy_xobjects);
            }
            pdf_dict_put(c, copy_xobjects, pdf_dict_get_key(c, xobjects, i), replacement);
            pdf_drop_obj(c, replacement);
            replacement = nullptr;
        }
    }
    fz_always(c)
    {
        pdf_drop_obj(c, copy_xobjects);
        pdf_drop_obj(c, replacement);
        pdf_drop_obj(c, inner);
    }
    fz_catch(c)
    {
        pdf_drop_obj(c, copy);
        fz_rethrow(c);
    }
    return copy;
}

} // namespace

QImage image_pixels(pdf_document* doc, int xref)
{
    const Image image = load_image_object(doc, xref);
    QImage picture = to_qimage(decode(image.get()));
    fz_image* mask = image->mask;
    if (mask) {
        QImage alpha = to_qimage(decode(mask));
        // A soft mask's grey levels are the alpha; a stencil carries it as its coverage.
        alpha = alpha.convertToFormat(alpha.hasAlphaChannel() ? QImage::Format_Alpha8 : QImage::Format_Grayscale8);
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
    const Image image = load_image_object(doc, xref);
    if (is_jpeg_path(path) && plain_jpeg(image.get())) {
        atomic_write::write_file(path, stored_bytes(image.get()));
        return;
    }
    atomic_write::write_file(path, encode_picture(image_pixels(doc, xref), path));
}

void replace_image(pdf_document* doc, int xref, const mupdf::ImageFile& file)
{
    load_image_object(doc, xref); // refuses what is not an image
    fz_image* picture = file.image.get();
    mupdf::guarded([&](fz_context* c) {
        pdf_obj* fresh = pdf_add_image(c, doc, picture);
        pdf_obj* old = nullptr;
        pdf_obj* dict = nullptr;
        fz_buffer* raw = nullptr;
        fz_var(old);
        fz_var(dict);
        fz_var(raw);
        fz_try(c)
        {
            mupdf::deflate_if_raw(c, doc, fresh);
            mupdf::deflate_if_raw(c, doc, pdf_dict_get(c, fresh, PDF_NAME(SMask)));
            // The old number takes the new dictionary and data; the new object is left
            // unreferenced for the next save to collect.
            dict = pdf_copy_dict(c, fresh);
            raw = pdf_load_raw_stream(c, fresh);
            pdf_update_object(c, doc, xref, dict);
            old = pdf_new_indirect(c, doc, xref, 0);
            pdf_update_stream(c, doc, old, raw, 1);
        }
        fz_always(c)
        {
            fz_drop_buffer(c, raw);
            pdf_drop_obj(c, dict);
            pdf_drop_obj(c, old);
            pdf_drop_obj(c, fresh);
        }
        fz_catch(c) fz_rethrow(c);
        // Decoded pictures are cached by object: the old one must not be drawn again.
        fz_empty_store(c);
    });
}

int delete_image(fz_page* page, int xref)
{
    pdf_page* p = mupdf::require_pdf_page(page);
    Stripping s{p->doc, xref, nullptr, 0};
    mupdf::guarded([&](fz_context* c) {
        pdf_obj* stripped = nullptr;
        fz_var(stripped);
        fz_try(c)
        {
            stripped = without_image(c, &s, pdf_dict_get_inheritable(c, p->obj, PDF_NAME(Resources)), 0);
            if (stripped)
                pdf_dict_put(c, p->obj, PDF_NAME(Resources), stripped);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, stripped);
            pdf_drop_obj(c, s.empty);
        }
        fz_catch(c) fz_rethrow(c);
    });
    if (s.replaced == 0)
        throw UserError(QStringLiteral("Görsel bu sayfanın kaynaklarında bulunamadı."));
    for (const ImagePlacement& placement : image_placements(page)) {
        if (placement.xref == xref)
            throw UserError(QStringLiteral("Görsel sayfadan kaldırılamadı."));
    }
    return s.replaced;
}

} // namespace operations
