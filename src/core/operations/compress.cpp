/*
 * Shrinks a PDF by re-encoding its images as JPEG, at a lower resolution or in grey, and by
 * subsetting its fonts. drawn_sizes first runs each page's content through a UsageProcessor, which
 * tracks the transformation matrix and notes the largest size at which each image object is drawn.
 * compress then goes through the objects by number, derives the effective resolution from those
 * sizes, and replaces an image if the new data is smaller. Soft masks are resized along with their
 * images, and fonts come last.
 */
#include "operations/compress.h"

#include "mupdf/context.h"
#include "mupdf/font_subset.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace operations {
namespace {

using Image = mupdf::Handle<fz_image, fz_drop_image>;
using Processor = mupdf::Handle<pdf_processor, pdf_drop_processor>;

// Deeper q levels are still counted, but their matrices are not stored.
constexpr int kMaxNesting = 256;
constexpr int kMaxForms = 24;

// Follows the content streams of a page and of the forms it draws, noting for every image
// object the largest size (in points) at which it is drawn. Lives in MuPDF's memory and is
// called from inside its interpreter, so it holds only plain values.
struct UsageProcessor {
    // MuPDF hands the callbacks a pdf_processor pointer that they cast back to this type, so this
    // member has to stay first.
    pdf_processor super;
    pdf_document* doc;
    pdf_obj* resources;
    fz_matrix ctm;
    fz_matrix saved[kMaxNesting];
    int depth;
    int forms[kMaxForms];
    int form_depth;
    // Both arrays belong to the Usage being filled, which must not be resized while pages are
    // processed.
    float* drawn_w; // indexed by object number
    float* drawn_h;
    int entries;
};

void usage_q(fz_context*, pdf_processor* proc)
{
    auto* u = reinterpret_cast<UsageProcessor*>(proc);
    if (u->depth < kMaxNesting)
        u->saved[u->depth] = u->ctm;
    // Counted even past the limit, so that each Q still finds its own q.
    ++u->depth;
}

void usage_Q(fz_context*, pdf_processor* proc)
{
    auto* u = reinterpret_cast<UsageProcessor*>(proc);
    // A Q without a q is ignored; it would otherwise index before the array.
    if (u->depth == 0)
        return;
    --u->depth;
    if (u->depth < kMaxNesting)
        u->ctm = u->saved[u->depth];
}

void usage_cm(fz_context*, pdf_processor* proc, float a, float b, float c, float d, float e, float f)
{
    auto* u = reinterpret_cast<UsageProcessor*>(proc);
    // The new matrix goes on the left, so it applies before the ones already in force.
    u->ctm = fz_concat(fz_make_matrix(a, b, c, d, e, f), u->ctm);
}

void usage_image(fz_context* c, pdf_processor* proc, const char* name, fz_image*)
{
    auto* u = reinterpret_cast<UsageProcessor*>(proc);
    pdf_obj* xobj = pdf_dict_gets(c, pdf_dict_get(c, u->resources, PDF_NAME(XObject)), name);
    const int num = pdf_to_num(c, xobj);
    // An image that is not an indirect object has number 0 and cannot be tracked; an upper bound
    // is needed because the arrays are sized once, before the walk.
    if (num <= 0 || num >= u->entries)
        return;
    // An image fills the unit square, so the lengths of the matrix's two axis vectors are its
    // drawn width and height, also when rotated: 200 0 0 100 and 0 200 -100 0 both give 200 by 100
    // points.
    const float w = std::hypot(u->ctm.a, u->ctm.b);
    const float h = std::hypot(u->ctm.c, u->ctm.d);
    u->drawn_w[num] = std::max(u->drawn_w[num], w);
    u->drawn_h[num] = std::max(u->drawn_h[num], h);
}

void usage_form(fz_context* c, pdf_processor* proc, const char*, pdf_obj* form, pdf_obj* page_resources)
{
    auto* u = reinterpret_cast<UsageProcessor*>(proc);
    const int num = pdf_to_num(c, form);
    if (u->form_depth >= kMaxForms)
        return;
    // The list holds the forms now being drawn, not those already finished, so a form used twice
    // on a page is measured both times.
    for (int i = 0; i < u->form_depth; ++i)
        if (u->forms[i] == num)
            return; // a form drawing itself
    const fz_matrix ctm = u->ctm;
    pdf_obj* resources = u->resources;
    const int depth = u->depth;
    u->forms[u->form_depth++] = num;
    u->ctm = fz_concat(pdf_dict_get_matrix(c, form, PDF_NAME(Matrix)), ctm);
    pdf_obj* own = pdf_dict_get(c, form, PDF_NAME(Resources));
    // A form without resources of its own looks up its names in those handed in.
    u->resources = own ? own : page_resources;
    fz_try(c) pdf_process_contents(c, proc, u->doc, u->resources, form, nullptr);
    // The caller's state comes back even when the form's content fails; resetting depth also
    // discards q levels the form left open.
    fz_always(c)
    {
        --u->form_depth;
        u->ctm = ctm;
        u->resources = resources;
        u->depth = depth;
    }
    fz_catch(c) fz_rethrow(c);
}

struct Usage {
    // Sizes in points, indexed by object number; 0 means no drawing was seen.
    std::vector<float> w, h;
};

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
    float* w = usage.w.data();
    float* h = usage.h.data();
    // Each page gets a new processor, so an unbalanced q or an altered matrix cannot carry over.
    // The walk covers page contents and the forms they draw, not annotation appearances; an image
    // seen only there keeps size 0 and is left as it is.
    for (int i = 0; i < pages; ++i) {
        Processor proc;
        mupdf::guarded([&](fz_context* c) {
            proc.reset(static_cast<pdf_processor*>(pdf_new_processor(c, sizeof(UsageProcessor))));
        });
        auto* u = reinterpret_cast<UsageProcessor*>(proc.get());
        u->super.op_q = usage_q;
        u->super.op_Q = usage_Q;
        u->super.op_cm = usage_cm;
        u->super.op_Do_image = usage_image;
        u->super.op_Do_form = usage_form;
        u->doc = doc;
        // depth and form_depth are not set here; they rely on pdf_new_processor returning zeroed
        // memory, as do the operators left without a callback.
        u->ctm = fz_identity;
        u->drawn_w = w;
        u->drawn_h = h;
        u->entries = entries;
        mupdf::guarded([&](fz_context* c) {
            pdf_obj* page = pdf_lookup_page_obj(c, doc, i);
            u->resources = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
            pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
            if (contents)
                pdf_process_contents(c, proc.get(), doc, u->resources, contents, nullptr);
        });
    }
    return usage;
}

bool filter_is(fz_context* c, pdf_obj* filter, pdf_obj* name)
{
    // Filter may be one name or an array of names applied in turn; a missing one matches nothing.
    if (pdf_name_eq(c, filter, name))
        return true;
    for (int i = 0, n = pdf_array_len(c, filter); i < n; ++i)
        if (pdf_name_eq(c, pdf_array_get(c, filter, i), name))
            return true;
    return false;
}

// Whether MuPDF's decoded pixels, turned into grey or RGB, still mean what the image meant.
bool rewritable(fz_context* c, pdf_obj* image)
{
    if (!pdf_name_eq(c, pdf_dict_get(c, image, PDF_NAME(Subtype)), PDF_NAME(Image)))
        return false;
    // Stencil masks are painted in the current colour and one-bit images hold pure black and
    // white, so neither suits JPEG.
    if (pdf_dict_get_bool(c, image, PDF_NAME(ImageMask)) || pdf_dict_get_int(c, image, PDF_NAME(BitsPerComponent)) == 1)
        return false;
    if (pdf_is_array(c, pdf_dict_get(c, image, PDF_NAME(Mask))))
        return false; // colour-key masking needs exact colours
    if (filter_is(c, pdf_dict_get(c, image, PDF_NAME(Filter)), PDF_NAME(JBIG2Decode)))
        return false;
    pdf_obj* cs = pdf_dict_get(c, image, PDF_NAME(ColorSpace));
    if (pdf_is_array(c, cs)) {
        pdf_obj* family = pdf_array_get(c, cs, 0);
        // An indexed image takes its colours from the base space at position 1, so that one's
        // family decides. A base given as a plain name is no array, yields null here and passes.
        if (pdf_name_eq(c, family, PDF_NAME(Indexed)) || pdf_name_eq(c, family, PDF_NAME(I)))
            family = pdf_array_get(c, pdf_array_get(c, cs, 1), 0);
        if (pdf_name_eq(c, family, PDF_NAME(Separation)) || pdf_name_eq(c, family, PDF_NAME(DeviceN)))
            return false; // spot colours would be lost
    }
    return true;
}

// The image's pixels as grey or RGB, full size.
QImage decoded(pdf_document* doc, pdf_obj* obj, bool want_gray)
{
    Image image;
    mupdf::guarded([&](fz_context* c) { image.reset(pdf_load_image(c, doc, obj)); });
    mupdf::Pixmap pix;
    mupdf::guarded([&](fz_context* c) { pix.reset(fz_get_pixmap_from_image(c, image.get(), nullptr, nullptr, nullptr, nullptr)); });
    bool gray = want_gray;
    mupdf::guarded([&](fz_context* c) {
        fz_colorspace* cs = fz_pixmap_colorspace(c, pix.get());
        // A source with a single colour component stays grey even when grey was not asked for.
        gray = gray || (cs && fz_colorspace_n(c, cs) == 1);
        fz_colorspace* to = gray ? fz_device_gray(c) : fz_device_rgb(c);
        // Other colour spaces are converted and alpha is dropped, because the QImage below expects
        // one or three bytes per pixel.
        if (cs != to || fz_pixmap_alpha(c, pix.get())) {
            fz_pixmap* converted = fz_convert_pixmap(c, pix.get(), to, nullptr, nullptr, fz_default_color_params, 0);
            // The old pixmap is released after the conversion succeeded; if that throws, the
            // handle still owns it.
            fz_drop_pixmap(c, pix.release());
            pix.reset(converted);
        }
    });
    fz_context* c = mupdf::ctx();
    const int w = fz_pixmap_width(c, pix.get());
    const int h = fz_pixmap_height(c, pix.get());
    const QImage view(fz_pixmap_samples(c, pix.get()), w, h, int(fz_pixmap_stride(c, pix.get())),
                      gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // The view borrows the pixmap's memory, which goes away on return, so the pixels must be
    // copied.
    return view.copy();
}

void put_stream(pdf_document* doc, pdf_obj* obj, const QByteArray& data, bool encoded)
{
    mupdf::Buffer buf;
    mupdf::guarded([&](fz_context* c) {
        buf.reset(fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())));
    });
    // With `encoded` set, the data is stored as already filtered and the caller has to set a
    // matching Filter; otherwise it is plain samples.
    mupdf::guarded([&](fz_context* c) { pdf_update_stream(c, doc, obj, buf.get(), encoded ? 1 : 0); });
}

void describe(pdf_obj* obj, const QImage& image)
{
    const bool gray = image.format() == QImage::Format_Grayscale8;
    mupdf::guarded([&](fz_context* c) {
        pdf_dict_put_int(c, obj, PDF_NAME(Width), image.width());
        pdf_dict_put_int(c, obj, PDF_NAME(Height), image.height());
        pdf_dict_put_int(c, obj, PDF_NAME(BitsPerComponent), 8);
        pdf_dict_put(c, obj, PDF_NAME(ColorSpace), gray ? PDF_NAME(DeviceGray) : PDF_NAME(DeviceRGB));
        // Both entries belong to the old data; left in place they would be applied to the new
        // 8-bit samples.
        pdf_dict_del(c, obj, PDF_NAME(DecodeParms));
        pdf_dict_del(c, obj, PDF_NAME(Decode));
    });
}

// Tightly packed grey rows, as an uncompressed image stream holds them.
QByteArray gray_rows(const QImage& image)
{
    QByteArray rows;
    rows.reserve(image.width() * image.height());
    for (int y = 0; y < image.height(); ++y)
        rows.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width());
    // QImage pads its rows to a multiple of four bytes, so a row 5 pixels wide takes 8; copying by
    // width leaves the padding out.
    return rows;
}

} // namespace

void compress(pdf_document* doc, int dpi_threshold, int dpi_target, int quality, bool gray)
{
    const Usage usage = drawn_sizes(doc);
    std::map<int, std::pair<int, int>> mask_sizes; // soft masks already resized, by object number

    // Going by object number rewrites an image shared by several pages once, sized for its largest
    // use. Number 0 is never a real object.
    for (int num = 1; num < int(usage.w.size()); ++num) {
        if (usage.w[size_t(num)] <= 0.f || usage.h[size_t(num)] <= 0.f)
            continue;
        mupdf::Obj obj;
        bool ok = false, already_gray = false;
        int width = 0, height = 0, mask_num = 0;
        qint64 stored = 0;
        mupdf::guarded([&](fz_context* c) {
            obj.reset(pdf_new_indirect(c, doc, num, 0));
            ok = rewritable(c, obj.get());
            width = pdf_dict_get_int(c, obj.get(), PDF_NAME(Width));
            height = pdf_dict_get_int(c, obj.get(), PDF_NAME(Height));
            stored = pdf_dict_get_int(c, obj.get(), PDF_NAME(Length));
            mask_num = pdf_to_num(c, pdf_dict_get(c, obj.get(), PDF_NAME(SMask)));
            already_gray = pdf_name_eq(c, pdf_dict_get(c, obj.get(), PDF_NAME(ColorSpace)), PDF_NAME(DeviceGray));
        });
        if (!ok || width <= 0 || height <= 0)
            continue;

        // The resolution where the image is drawn largest, on its coarser axis.
        const double dpi = std::min(width * 72.0 / usage.w[size_t(num)], height * 72.0 / usage.h[size_t(num)]);
        int new_w = width, new_h = height;
        // An image of 3000 by 2000 pixels drawn at 720 by 480 points has 300 dpi; a target of 150
        // gives a scale of 0.5 and 1500 by 1000 pixels. Below the threshold the size stays, and
        // the image is re-encoded just to turn it grey.
        if (dpi > dpi_threshold) {
            const double scale = dpi_target / dpi;
            new_w = std::max(1, int(std::lround(width * scale)));
            new_h = std::max(1, int(std::lround(height * scale)));
        } else if (!gray || already_gray) {
            continue;
        }
        if (mask_num > 0) {
            auto done = mask_sizes.find(mask_num);
            // The first image to be rewritten settles the size of a shared mask. A later image
            // arriving at the same size can still use it; one with another size is left alone.
            if (done != mask_sizes.end() && done->second != std::make_pair(new_w, new_h))
                continue; // a mask shared with an image of another size
        }

        QImage pixels = decoded(doc, obj.get(), gray);
        if (pixels.size() != QSize(new_w, new_h))
            pixels = pixels.scaled(new_w, new_h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QByteArray jpeg;
        {
            QBuffer out(&jpeg);
            out.open(QIODevice::WriteOnly);
            if (!pixels.save(&out, "JPEG", quality))
                throw mupdf::Error(FZ_ERROR_GENERIC, "JPEG encoding failed");
        }
        // Nothing in the document has been touched for this image yet, so skipping here keeps it
        // whole, in colour even when grey was asked for.
        if (jpeg.size() >= stored)
            continue;

        put_stream(doc, obj.get(), jpeg, true);
        mupdf::guarded([&](fz_context* c) { pdf_dict_put(c, obj.get(), PDF_NAME(Filter), PDF_NAME(DCTDecode)); });
        describe(obj.get(), pixels);

        // Masks wait until their image has really been replaced, so a skipped image keeps its mask
        // too. The size is recorded so that a shared mask is not resampled twice.
        if (mask_num > 0 && !mask_sizes.count(mask_num)) {
            mask_sizes[mask_num] = {new_w, new_h};
            mupdf::Obj mask;
            mupdf::guarded([&](fz_context* c) { mask.reset(pdf_new_indirect(c, doc, mask_num, 0)); });
            QImage alpha = decoded(doc, mask.get(), true);
            if (alpha.size() != QSize(new_w, new_h))
                alpha = alpha.scaled(new_w, new_h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Lossless: JPEG ringing shows as halos along transparent edges.
            put_stream(doc, mask.get(), gray_rows(alpha), false);
            describe(mask.get(), alpha);
        }
    }

    // Reached even if no image was changed. An exception in the loop skips it and leaves the
    // images rewritten so far in their new form.
    subset_fonts(doc);
}

void subset_fonts(pdf_document* doc)
{
    mupdf::subset_added_fonts(doc);
    mupdf::subset_document_fonts(doc);
}

} // namespace operations
