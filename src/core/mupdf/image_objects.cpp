#include "mupdf/image_objects.h"

#include "mupdf/content_walker.h"

namespace mupdf {

namespace {

Pixmap decode(fz_image* image)
{
    fz_pixmap* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr); });
    return Pixmap(raw);
}

// Grey without alpha and RGB with or without it as Qt holds them; everything else through
// MuPDF's conversion to RGB first.
QImage to_qimage(Pixmap pix)
{
    fz_context* c = ctx();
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
        guarded([&](fz_context* cc) {
            converted = fz_convert_pixmap(cc, source, fz_device_rgb(cc), nullptr, nullptr, fz_default_color_params, 1);
        });
        pix.reset(converted);
    }
    const QImage::Format format = gray ? QImage::Format_Grayscale8
        : pix->alpha                   ? QImage::Format_RGBA8888_Premultiplied
                                       : QImage::Format_RGB888;
    return QImage(pix->samples, pix->w, pix->h, int(pix->stride), format).copy();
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

struct Stripping;
pdf_obj* without_image(fz_context* c, Stripping* s, pdf_obj* resources, int depth);

struct Stripping {
    pdf_document* doc;
    int xref;
    pdf_obj* empty; // the one empty form every name of the image is pointed at, made on demand
    int replaced;
};

// A copy of the form (marked by the caller, unmarked here) drawing without the image, or null
// when nothing inside it draws the image. Marked while inside: a form drawing itself is gone
// through once.
pdf_obj* form_without_image(fz_context* c, Stripping* s, pdf_obj* form, int depth)
{
    pdf_obj* inner = nullptr;
    pdf_obj* copy = nullptr;
    fz_var(inner);
    fz_var(copy);
    fz_try(c)
    {
        pdf_obj* form_resources = pdf_dict_get(c, form, PDF_NAME(Resources));
        if (form_resources)
            inner = without_image(c, s, form_resources, depth);
        if (inner)
            copy = form_with(c, s->doc, form, inner);
    }
    fz_always(c)
    {
        pdf_drop_obj(c, inner);
        pdf_unmark_obj(c, form);
    }
    fz_catch(c) fz_rethrow(c);
    return copy;
}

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
    fz_var(copy);
    fz_var(copy_xobjects);
    fz_var(replacement);
    fz_try(c)
    {
        for (int i = 0; i < n; ++i) {
            pdf_obj* val = pdf_dict_get_val(c, xobjects, i);
            if (pdf_is_indirect(c, val) && pdf_to_num(c, val) == s->xref) {
                if (!s->empty)
                    s->empty = new_empty_form(c, s->doc);
                replacement = pdf_keep_obj(c, s->empty);
                ++s->replaced;
            } else if (depth < content::MAX_FORM_DEPTH && pdf_is_stream(c, val)
                       && pdf_name_eq(c, pdf_dict_get(c, val, PDF_NAME(Subtype)), PDF_NAME(Form))
                       && !pdf_mark_obj(c, val)) {
                replacement = form_without_image(c, s, val, depth + 1);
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
    }
    fz_catch(c)
    {
        pdf_drop_obj(c, copy);
        fz_rethrow(c);
    }
    return copy;
}

} // namespace

Image load_image_object(pdf_document* doc, int xref)
{
    fz_image* raw = nullptr;
    bool image = false;
    guarded([&](fz_context* c) {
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
    return image ? Image(raw) : Image();
}

QImage image_picture(fz_image* image)
{
    return to_qimage(decode(image));
}

fz_image* image_mask(fz_image* image)
{
    return image->mask;
}

// Whether the stored stream may go to a .jpg file untouched: a baseline picture a viewer
// shows as the page does.
bool is_plain_jpeg(fz_image* image)
{
    fz_context* c = ctx();
    fz_compressed_buffer* stored = fz_compressed_image_buffer(c, image);
    if (!stored || stored->params.type != FZ_IMAGE_JPEG || image->mask || image->imagemask || image->use_decode)
        return false;
    return image->colorspace
        && (fz_colorspace_is_gray(c, image->colorspace) || fz_colorspace_is_rgb(c, image->colorspace));
}

QByteArray stored_image_bytes(fz_image* image)
{
    fz_buffer* buf = fz_compressed_image_buffer(ctx(), image)->buffer;
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx(), buf, &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

void replace_image_object(pdf_document* doc, int xref, fz_image* picture)
{
    guarded([&](fz_context* c) {
        pdf_obj* fresh = pdf_add_image(c, doc, picture);
        pdf_obj* old = nullptr;
        pdf_obj* dict = nullptr;
        fz_buffer* raw = nullptr;
        fz_var(old);
        fz_var(dict);
        fz_var(raw);
        fz_try(c)
        {
            deflate_if_raw(c, doc, fresh);
            deflate_if_raw(c, doc, pdf_dict_get(c, fresh, PDF_NAME(SMask)));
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

int strip_image(fz_page* page, int xref)
{
    pdf_page* p = require_pdf_page(page);
    Stripping s{p->doc, xref, nullptr, 0};
    guarded([&](fz_context* c) {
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
    return s.replaced;
}

} // namespace mupdf
