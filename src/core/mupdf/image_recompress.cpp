#include "mupdf/image_recompress.h"

#include "mupdf/content_walker.h"
#include "mupdf/context.h"
#include "mupdf/page_tree.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace mupdf {
namespace {

using Image = mupdf::Handle<fz_image, fz_drop_image>;

struct Usage {
    std::vector<float> w, h;
};

// For every image object the largest size (in points) at which a page draws it, forms included.
Usage drawn_sizes(pdf_document* doc)
{
    Usage usage;
    int entries = 0;
    int pages = 0;
    mupdf::guarded([&](fz_context* c) {
        entries = pdf_xref_len(c, doc);
        pages = pdf_count_pages(c, doc);
    });
    usage.w.assign(size_t(entries), 0.f);
    usage.h.assign(size_t(entries), 0.f);
    struct Sizes : content::ContentVisitor {
        Usage& usage;
        explicit Sizes(Usage& usage) : usage(usage) {}
        void on_operator(const content::Step& step) override
        {
            const int num = step.xobject;
            if (step.target != content::Step::Image || num <= 0 || size_t(num) >= usage.w.size())
                return;
            const fz_matrix& ctm = step.state.ctm;
            usage.w[size_t(num)] = std::max(usage.w[size_t(num)], std::hypot(ctm.a, ctm.b));
            usage.h[size_t(num)] = std::max(usage.h[size_t(num)], std::hypot(ctm.c, ctm.d));
        }
    } sizes(usage);
    for (int i = 0; i < pages; ++i)
        content::walk_page_object(doc, i, sizes);
    return usage;
}

bool filter_is(fz_context* c, pdf_obj* filter, pdf_obj* name)
{
    if (pdf_name_eq(c, filter, name))
        return true;
    for (int i = 0, n = pdf_array_len(c, filter); i < n; ++i)
        if (pdf_name_eq(c, pdf_array_get(c, filter, i), name))
            return true;
    return false;
}

// Whether the image may be rewritten at all.
bool rewritable(fz_context* c, pdf_obj* image)
{
    if (!pdf_name_eq(c, pdf_dict_get(c, image, PDF_NAME(Subtype)), PDF_NAME(Image)))
        return false;
    if (pdf_dict_get_bool(c, image, PDF_NAME(ImageMask)) || pdf_dict_get_int(c, image, PDF_NAME(BitsPerComponent)) == 1)
        return false;
    if (pdf_is_array(c, pdf_dict_get(c, image, PDF_NAME(Mask))))
        return false; // colour-key masking needs exact colours
    if (pdf_dict_get(c, image, PDF_NAME(SMaskInData)))
        return false; // the transparency lives in the picture's own data
    return !filter_is(c, pdf_dict_get(c, image, PDF_NAME(Filter)), PDF_NAME(JBIG2Decode));
}

// How many components the image's colour space has when MuPDF decodes its samples to the very
// numbers it stores (its /Decode array applied), so that new samples can be written under the
// same /ColorSpace and every reader keeps interpreting them as before: calibrated and ICC spaces
// included, whose meaning a conversion to device colours would change. 0 for spaces whose
// decoded numbers are not the stored ones or that a resampled copy would not keep: palettes, Lab,
// spot colours, patterns.
int own_components(fz_context* c, pdf_obj* cs)
{
    if (pdf_is_array(c, cs) && pdf_array_len(c, cs) == 1)
        cs = pdf_array_get(c, cs, 0);
    pdf_obj* family = pdf_is_array(c, cs) ? pdf_array_get(c, cs, 0) : cs;
    if (pdf_name_eq(c, family, PDF_NAME(DeviceGray)) || pdf_name_eq(c, family, PDF_NAME(CalGray)))
        return 1;
    if (pdf_name_eq(c, family, PDF_NAME(DeviceRGB)) || pdf_name_eq(c, family, PDF_NAME(CalRGB)))
        return 3;
    if (pdf_name_eq(c, family, PDF_NAME(DeviceCMYK)))
        return 4;
    if (pdf_name_eq(c, family, PDF_NAME(ICCBased))) {
        pdf_obj* profile = pdf_array_get(c, cs, 1);
        if (pdf_dict_get(c, profile, PDF_NAME(Range)))
            return 0; // components outside 0…1 (a Lab profile): MuPDF's numbers are its own
        const int n = pdf_dict_get_int(c, profile, PDF_NAME(N));
        return n == 1 || n == 3 || n == 4 ? n : 0;
    }
    return 0;
}

// Interleaved 8-bit samples of one image.
struct Raster {
    int w = 0, h = 0, n = 0;
    QByteArray samples;
    bool converted = false; // turned grey, no longer in the image's own colour space
};

// Whether MuPDF can turn the image's colours grey without losing what they mean: not spot
// colours (directly or through a palette), which grey would lose, and not Lab, whose decoded
// numbers MuPDF does not convert as it draws them.
bool greyable(fz_context* c, pdf_obj* cs)
{
    pdf_obj* family = pdf_is_array(c, cs) ? pdf_array_get(c, cs, 0) : cs;
    if (pdf_name_eq(c, family, PDF_NAME(Indexed)) || pdf_name_eq(c, family, PDF_NAME(I))) {
        pdf_obj* base = pdf_array_get(c, cs, 1);
        family = pdf_is_array(c, base) ? pdf_array_get(c, base, 0) : base;
    }
    return !pdf_name_eq(c, family, PDF_NAME(Separation)) && !pdf_name_eq(c, family, PDF_NAME(DeviceN))
           && !pdf_name_eq(c, family, PDF_NAME(Pattern)) && !pdf_name_eq(c, family, PDF_NAME(Lab));
}

// The image's samples, full size, in its own colour space, or grey when asked; an empty raster
// when MuPDF's decoding does not give `components` plain components (0: any, when turned grey).
Raster decoded(pdf_document* doc, pdf_obj* obj, int components, bool want_gray)
{
    Image image;
    mupdf::guarded([&](fz_context* c) { image.reset(pdf_load_image(c, doc, obj)); });
    mupdf::Pixmap pix;
    mupdf::guarded([&](fz_context* c) { pix.reset(fz_get_pixmap_from_image(c, image.get(), nullptr, nullptr, nullptr, nullptr)); });
    Raster r;
    fz_context* c = mupdf::ctx();
    fz_colorspace* cs = fz_pixmap_colorspace(c, pix.get());
    if (fz_pixmap_alpha(c, pix.get()) || fz_pixmap_spots(c, pix.get()))
        return r;
    if (!want_gray && (fz_pixmap_colorants(c, pix.get()) != components || (cs && fz_colorspace_is_lab(c, cs))))
        return r;
    if (want_gray && components != 1) {
        // Through the image's own profile, so that the grey is the lightness it showed.
        mupdf::guarded([&](fz_context* cc) {
            fz_pixmap* grey = fz_convert_pixmap(cc, pix.get(), fz_device_gray(cc), nullptr, nullptr, fz_default_color_params, 0);
            fz_drop_pixmap(cc, pix.release());
            pix.reset(grey);
        });
        r.converted = true;
    }
    r.w = fz_pixmap_width(c, pix.get());
    r.h = fz_pixmap_height(c, pix.get());
    r.n = fz_pixmap_components(c, pix.get());
    const auto stride = size_t(fz_pixmap_stride(c, pix.get()));
    const unsigned char* samples = fz_pixmap_samples(c, pix.get());
    r.samples.reserve(r.w * r.h * r.n);
    for (int y = 0; y < r.h; ++y)
        r.samples.append(reinterpret_cast<const char*>(samples + y * stride), r.w * r.n);
    return r;
}

// A view of a grey or RGB raster as an image (sharing its samples).
QImage as_image(const Raster& r)
{
    return QImage(reinterpret_cast<const uchar*>(r.samples.constData()), r.w, r.h, r.w * r.n,
                  r.n == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
}

Raster from_image(const QImage& image, bool converted)
{
    Raster r;
    r.w = image.width();
    r.h = image.height();
    r.n = image.format() == QImage::Format_Grayscale8 ? 1 : 3;
    r.converted = converted;
    for (int y = 0; y < r.h; ++y)
        r.samples.append(reinterpret_cast<const char*>(image.constScanLine(y)), r.w * r.n);
    return r;
}

Raster resized(const Raster& r, int w, int h)
{
    if (r.w == w && r.h == h)
        return r;
    if (r.n != 4)
        return from_image(as_image(r).scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), r.converted);
    // Qt scales no four-component image without taking one component for alpha: scale the
    // first three as RGB and the fourth as grey, then interleave them again.
    QImage first(r.w, r.h, QImage::Format_RGB888), fourth(r.w, r.h, QImage::Format_Grayscale8);
    for (int y = 0; y < r.h; ++y) {
        const char* in = r.samples.constData() + y * r.w * 4;
        uchar* a = first.scanLine(y);
        uchar* b = fourth.scanLine(y);
        for (int x = 0; x < r.w; ++x) {
            std::copy(in + 4 * x, in + 4 * x + 3, a + 3 * x);
            b[x] = uchar(in[4 * x + 3]);
        }
    }
    first = first.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    fourth = fourth.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    Raster out{w, h, 4, QByteArray(w * h * 4, '\0'), r.converted};
    for (int y = 0; y < h; ++y) {
        char* o = out.samples.data() + y * w * 4;
        const uchar* a = first.constScanLine(y);
        const uchar* b = fourth.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            std::copy(a + 3 * x, a + 3 * x + 3, o + 4 * x);
            o[4 * x + 3] = char(b[x]);
        }
    }
    return out;
}

// The stream data and its filter: JPEG for grey and RGB samples; zlib for CMYK, since Qt writes
// no four-component JPEG.
std::pair<QByteArray, pdf_obj*> encoded(const Raster& r, int quality)
{
    if (r.n == 4)
        return {qCompress(r.samples, 9).mid(4), PDF_NAME(FlateDecode)}; // qCompress puts a length before the zlib data
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!as_image(r).save(&out, "JPEG", quality))
        throw mupdf::Error(FZ_ERROR_GENERIC, "JPEG encoding failed");
    return {jpeg, PDF_NAME(DCTDecode)};
}

void put_stream(pdf_document* doc, pdf_obj* obj, const QByteArray& data, bool encoded)
{
    mupdf::Buffer buf;
    mupdf::guarded([&](fz_context* c) {
        buf.reset(fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())));
    });
    mupdf::guarded([&](fz_context* c) { pdf_update_stream(c, doc, obj, buf.get(), encoded ? 1 : 0); });
}

// The new size and sample layout. The colour space stays unless the samples were turned grey:
// they are still numbers in it.
void describe(pdf_obj* obj, const Raster& r)
{
    mupdf::guarded([&](fz_context* c) {
        pdf_dict_put_int(c, obj, PDF_NAME(Width), r.w);
        pdf_dict_put_int(c, obj, PDF_NAME(Height), r.h);
        pdf_dict_put_int(c, obj, PDF_NAME(BitsPerComponent), 8);
        if (r.converted)
            pdf_dict_put(c, obj, PDF_NAME(ColorSpace), PDF_NAME(DeviceGray));
        pdf_dict_del(c, obj, PDF_NAME(DecodeParms));
        pdf_dict_del(c, obj, PDF_NAME(Decode));
    });
}

} // namespace

void recompress_images(pdf_document* doc, int dpi_threshold, int dpi_target, int quality, bool gray)
{
    const Usage usage = drawn_sizes(doc);
    std::map<int, std::pair<int, int>> mask_sizes; // soft masks already resized, by object number

    for (int num = 1; num < int(usage.w.size()); ++num) {
        if (usage.w[size_t(num)] <= 0.f || usage.h[size_t(num)] <= 0.f)
            continue;
        mupdf::Obj obj;
        bool ok = false;
        bool to_grey = false; // grey may replace colours the samples cannot keep as they are
        int width = 0, height = 0, mask_num = 0, components = 0;
        qint64 stored = 0;
        mupdf::guarded([&](fz_context* c) {
            obj.reset(pdf_new_indirect(c, doc, num, 0));
            ok = rewritable(c, obj.get());
            pdf_obj* cs = pdf_dict_get(c, obj.get(), PDF_NAME(ColorSpace));
            components = own_components(c, cs);
            to_grey = gray && greyable(c, cs);
            width = pdf_dict_get_int(c, obj.get(), PDF_NAME(Width));
            height = pdf_dict_get_int(c, obj.get(), PDF_NAME(Height));
            stored = pdf_dict_get_int(c, obj.get(), PDF_NAME(Length));
            mask_num = pdf_to_num(c, pdf_dict_get(c, obj.get(), PDF_NAME(SMask)));
        });
        if (!ok || (components == 0 && !to_grey) || width <= 0 || height <= 0)
            continue;

        // The resolution where the image is drawn largest, on its coarser axis.
        const double dpi = std::min(width * 72.0 / usage.w[size_t(num)], height * 72.0 / usage.h[size_t(num)]);
        int new_w = width, new_h = height;
        if (dpi > dpi_threshold) {
            const double scale = dpi_target / dpi;
            new_w = std::max(1, int(std::lround(width * scale)));
            new_h = std::max(1, int(std::lround(height * scale)));
        } else if (!gray || components == 1) {
            continue;
        }
        if (mask_num > 0) {
            auto done = mask_sizes.find(mask_num);
            if (done != mask_sizes.end() && done->second != std::make_pair(new_w, new_h))
                continue; // a mask shared with an image of another size
        }

        const Raster pixels = decoded(doc, obj.get(), components, gray);
        if (pixels.samples.isEmpty())
            continue;
        const Raster smaller = resized(pixels, new_w, new_h);
        const auto [data, filter] = encoded(smaller, quality);
        if (data.size() >= stored)
            continue;

        mupdf::Obj mask;
        Raster small_alpha;
        if (mask_num > 0 && !mask_sizes.count(mask_num)) {
            mupdf::guarded([&](fz_context* c) { mask.reset(pdf_new_indirect(c, doc, mask_num, 0)); });
            const Raster alpha = decoded(doc, mask.get(), 1, false);
            if (alpha.samples.isEmpty())
                continue;
            small_alpha = resized(alpha, new_w, new_h);
        }

        put_stream(doc, obj.get(), data, true);
        mupdf::guarded([&](fz_context* c) { pdf_dict_put(c, obj.get(), PDF_NAME(Filter), filter); });
        describe(obj.get(), smaller);
        if (mask) {
            mask_sizes[mask_num] = {new_w, new_h};
            // Lossless: JPEG ringing shows as halos along transparent edges.
            put_stream(doc, mask.get(), small_alpha.samples, false);
            describe(mask.get(), small_alpha);
        }
    }
}

} // namespace mupdf
