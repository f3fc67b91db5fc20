#include "mupdf/text_layer.h"

#include "mupdf/context.h"
#include "mupdf/fonts.h"
#include "mupdf/page_content.h"

#include <QByteArray>

#include <algorithm>
#include <map>
#include <cstring>

namespace mupdf {

namespace {

// Every layer is a marked-content sequence of its own stream, whose dictionary carries a key
// of this program's, so that a later recognition of the same page can find its own layer and
// replace it instead of laying a second one over it.
const char LAYER_TAG[] = "/OCRText BMC\n";
const char LAYER_KEY[] = "KorvanaTextLayer";
const char FONT_NAME[] = "KOcr";

QByteArray num(double v)
{
    QByteArray text = QByteArray::number(v, 'f', 3);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

struct Encoded {
    QByteArray hex;  // 2-byte glyph numbers as the Identity-H font takes them
    double em = 0;   // advance at size 1
};

Encoded encode(fz_font* font, const QString& text)
{
    Encoded out;
    for (const char32_t u : text.toUcs4()) {
        const int gid = glyph_for(font, u);
        if (gid == 0)
            continue;
        out.hex += QByteArray::number(gid, 16).rightJustified(4, '0');
        out.em += glyph_advance(font, gid);
    }
    return out;
}

} // namespace

QSize image_object_size(pdf_document* doc, int xref)
{
    int w = 0;
    int h = 0;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_load_object(c, doc, xref);
        if (pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Subtype)), PDF_NAME(Image))) {
            w = pdf_dict_get_int(c, obj, PDF_NAME(Width));
            h = pdf_dict_get_int(c, obj, PDF_NAME(Height));
        }
        pdf_drop_obj(c, obj);
    });
    return w > 0 && h > 0 ? QSize(w, h) : QSize();
}

QImage render_page_content(fz_page* page, float factor)
{
    fz_pixmap* pix = nullptr;
    guarded([&](fz_context* c) {
        pix = fz_new_pixmap_from_page_contents(c, page, fz_scale(factor, factor), fz_device_rgb(c), 0);
    });
    const Pixmap holder(pix);
    fz_context* c = ctx();
    const int w = fz_pixmap_width(c, pix);
    const int h = fz_pixmap_height(c, pix);
    const int stride = int(fz_pixmap_stride(c, pix));
    const unsigned char* samples = fz_pixmap_samples(c, pix);
    QImage image(w, h, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    for (int y = 0; y < h; ++y)
        memcpy(image.scanLine(y), samples + size_t(y) * size_t(stride), size_t(w) * 3);
    return image;
}

void add_text_layer(fz_page* page, const std::vector<LayerWord>& words, fz_font* font)
{
    if (words.empty())
        return;
    pdf_page* p = require_pdf_page(page);
    fz_matrix to_view = fz_identity;
    guarded([&](fz_context* c) {
        fz_rect box;
        pdf_page_transform(c, p, &box, &to_view);
    });
    const fz_matrix view_to_user = fz_invert_matrix(to_view);

    // A line's size: its tallest word (the line's own box grows with any skew of the scan).
    std::map<int, double> line_size;
    for (const LayerWord& w : words) {
        double& size = line_size[w.line];
        size = std::max({size, w.box.height(), 1.0});
    }

    QByteArray ops = LAYER_TAG;
    ops += "BT\n3 Tr\n";
    double size = -1;
    for (size_t i = 0; i < words.size(); ++i) {
        const LayerWord& w = words[i];
        const bool line_goes_on = i + 1 < words.size() && words[i + 1].line == w.line && words[i + 1].box.left() > w.box.left();
        // A word and the gap after it are one run, so that every reader sees the space.
        const QString run = line_goes_on ? w.text + QLatin1Char(' ') : w.text;
        const Encoded code = encode(font, run);
        if (code.hex.isEmpty())
            continue;
        const double height = line_size[w.line];
        const double span = line_goes_on ? words[i + 1].box.left() - w.box.left() : w.box.width();
        if (height != size) {
            ops += '/' + QByteArray(FONT_NAME) + ' ' + num(height) + " Tf\n";
            size = height;
        }
        const double stretch = code.em > 0 ? 100.0 * std::max(span, 0.1) / (code.em * height) : 100.0;
        // Text space (y up) onto the word's baseline in displayed space (y down), then into the
        // page's user space.
        const fz_matrix m = fz_concat(fz_make_matrix(1, 0, 0, -1, float(w.box.left()), float(w.baseline)), view_to_user);
        ops += num(stretch) + " Tz " + num(m.a) + ' ' + num(m.b) + ' ' + num(m.c) + ' ' + num(m.d) + ' ' + num(m.e) + ' '
               + num(m.f) + " Tm <" + code.hex + "> Tj\n";
    }
    ops += "ET\nEMC\n";
    if (size < 0)
        return; // the font had none of the characters
    ensure_font(page, QString::fromLatin1(FONT_NAME), font);
    append_content(page, ops);
    guarded([&](fz_context* c) {
        pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
        pdf_dict_puts(c, pdf_array_get(c, contents, pdf_array_len(c, contents) - 1), LAYER_KEY, PDF_TRUE);
    });
}

int remove_text_layers(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    int removed = 0;
    guarded([&](fz_context* c) {
        pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
        if (!pdf_is_array(c, contents))
            return;
        for (int i = pdf_array_len(c, contents) - 1; i >= 0; --i) {
            if (pdf_to_bool(c, pdf_dict_gets(c, pdf_array_get(c, contents, i), LAYER_KEY))) {
                pdf_array_delete(c, contents, i);
                ++removed;
            }
        }
    });
    return removed;
}

} // namespace mupdf
