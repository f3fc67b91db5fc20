#include "mupdf/page_tree.h"
#include "mupdf/image_export.h"

#include "mupdf/buffers.h"

#include <algorithm>

namespace mupdf {

Pixmap render_display_list_pixmap(fz_display_list* list, float factor, bool alpha)
{
    fz_pixmap* pix = nullptr;
    guarded([&](fz_context* c) {
        pix = fz_new_pixmap_from_display_list(c, list, fz_scale(factor, factor), fz_device_rgb(c), alpha ? 1 : 0);
    });
    return Pixmap(pix);
}

PixmapSamples pixmap_samples(fz_pixmap* pix)
{
    fz_context* c = ctx();
    return {fz_pixmap_samples(c, pix), fz_pixmap_width(c, pix), fz_pixmap_height(c, pix), int(fz_pixmap_stride(c, pix)),
            fz_pixmap_alpha(c, pix) != 0};
}

QByteArray encode_pixmap(fz_pixmap* pix, PixmapFormat format)
{
    if (format == PixmapFormat::Png) {
        fz_buffer* png = nullptr;
        guarded([&](fz_context* c) { png = fz_new_buffer_from_pixmap_as_png(c, pix, fz_default_color_params); });
        return copied_bytes(Buffer(png).get());
    }
    const size_t size = size_t(fz_pixmap_stride(ctx(), pix)) * size_t(fz_pixmap_height(ctx(), pix)) + 1024;
    const Buffer out = written_buffer(size, [&](fz_context* c, fz_output* o) {
        if (format == PixmapFormat::Pnm)
            fz_write_pixmap_as_pnm(c, o, pix);
        else if (format == PixmapFormat::Pam)
            fz_write_pixmap_as_pam(c, o, pix);
        else
            fz_write_pixmap_as_psd(c, o, pix);
    });
    return copied_bytes(out.get());
}

namespace {

// Collects the object numbers of the image XObjects that `resources` reaches, through form
// XObjects up to a small depth (forms can refer to themselves). Plain C: runs inside guarded.
// `seen` holds image numbers as they are and visited forms negated, so no form is walked twice.
void collect_images(fz_context* c, pdf_obj* resources, int depth, int* seen, int capacity, int* count)
{
    pdf_obj* xobjects = pdf_dict_get(c, resources, PDF_NAME(XObject));
    const int n = pdf_dict_len(c, xobjects);
    for (int i = 0; i < n && *count < capacity; ++i) {
        pdf_obj* xobj = pdf_dict_get_val(c, xobjects, i);
        const int num = pdf_to_num(c, xobj);
        if (num <= 0)
            continue;
        pdf_obj* subtype = pdf_dict_get(c, xobj, PDF_NAME(Subtype));
        const bool image = pdf_name_eq(c, subtype, PDF_NAME(Image));
        const bool form = pdf_name_eq(c, subtype, PDF_NAME(Form));
        if (!image && !form)
            continue;
        const int key = image ? num : -num;
        int k = 0;
        while (k < *count && seen[k] != key)
            ++k;
        if (k < *count)
            continue;
        seen[(*count)++] = key;
        if (form && depth < 12)
            collect_images(c, pdf_dict_get(c, xobj, PDF_NAME(Resources)), depth + 1, seen, capacity, count);
    }
}

Image load_image(pdf_document* doc, int num)
{
    fz_image* image = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* ref = pdf_new_indirect(c, doc, num, 0);
        fz_try(c) image = pdf_load_image(c, doc, ref);
        fz_always(c) pdf_drop_obj(c, ref);
        fz_catch(c) fz_rethrow(c);
    });
    return Image(image);
}

// The image with its soft mask as one raster with alpha, colour reduced to RGB when it has
// more components (CMYK), as a PNG.
Buffer masked_png(fz_image* image)
{
    fz_buffer* png = nullptr;
    guarded([&](fz_context* c) {
        fz_pixmap* color = nullptr;
        fz_pixmap* mask = nullptr;
        fz_pixmap* combined = nullptr;
        fz_var(color);
        fz_var(mask);
        fz_var(combined);
        fz_try(c)
        {
            color = fz_get_unscaled_pixmap_from_image(c, image);
            if (fz_pixmap_colorants(c, color) > 3) {
                fz_pixmap* rgb = fz_convert_pixmap(c, color, fz_device_rgb(c), nullptr, nullptr,
                                                   fz_default_color_params, 0);
                fz_drop_pixmap(c, color);
                color = rgb;
            }
            mask = fz_get_unscaled_pixmap_from_image(c, image->mask);
            combined = fz_new_pixmap_from_color_and_mask(c, color, mask);
            png = fz_new_buffer_from_pixmap_as_png(c, combined, fz_default_color_params);
        }
        fz_always(c)
        {
            fz_drop_pixmap(c, combined);
            fz_drop_pixmap(c, mask);
            fz_drop_pixmap(c, color);
        }
        fz_catch(c) fz_rethrow(c);
    });
    return Buffer(png);
}

// The file type of image data that is a file format of its own, as MuPDF stores it.
const char* stored_type(int type)
{
    switch (type) {
    case FZ_IMAGE_JPEG: return "jpeg";
    case FZ_IMAGE_JPX: return "jpx";
    case FZ_IMAGE_PNG: return "png";
    case FZ_IMAGE_GIF: return "gif";
    case FZ_IMAGE_BMP: return "bmp";
    case FZ_IMAGE_TIFF: return "tiff";
    case FZ_IMAGE_PNM: return "pnm";
    case FZ_IMAGE_JXR: return "jxr";
    default: return nullptr;
    }
}

// The image as it is stored; data that is no file of its own (deflated or raw samples, fax,
// JBIG2) is decoded into a PNG.
ExtractedImage stored_image(fz_image* image)
{
    fz_compressed_buffer* stored = fz_compressed_image_buffer(ctx(), image);
    if (stored && stored->buffer) {
        if (const char* type = stored_type(stored->params.type))
            return {copied_bytes(stored->buffer), QString::fromLatin1(type)};
    }
    fz_buffer* png = nullptr;
    guarded([&](fz_context* c) { png = fz_new_buffer_from_image_as_png(c, image, fz_default_color_params); });
    Buffer held(png);
    return {copied_bytes(png), QStringLiteral("png")};
}

ExtractedImage extracted(fz_image* image)
{
    if (image->mask) {
        try {
            Buffer png = masked_png(image);
            return {copied_bytes(png.get()), QStringLiteral("png")};
        } catch (const Error&) {
            // the mask does not fit the image: the image alone, as stored
        }
    }
    return stored_image(image);
}

} // namespace

std::vector<int> page_image_objects(pdf_document* doc, int index)
{
    constexpr int CAPACITY = 4096;
    std::vector<int> seen(CAPACITY);
    int count = 0;
    int* out = seen.data();
    guarded([&](fz_context* c) {
        pdf_obj* page = lookup_page(c, doc, index);
        pdf_obj* resources = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
        collect_images(c, resources, 0, out, CAPACITY, &count);
    });
    seen.resize(size_t(count));
    seen.erase(std::remove_if(seen.begin(), seen.end(), [](int k) { return k < 0; }), seen.end());
    return seen;
}

std::optional<ExtractedImage> extract_image(pdf_document* doc, int num, int min_size)
{
    const Image loaded = load_image(doc, num);
    if (loaded->w < min_size || loaded->h < min_size)
        return std::nullopt;
    return extracted(loaded.get());
}

} // namespace mupdf
