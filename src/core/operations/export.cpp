#include "operations/export.h"

#include "document/atomic_write.h"
#include "errors.h"
#include "leptonica.h"
#include "mupdf/image_insert.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"
#include "operations/json_text.h"
#include "operations/tables.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSet>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace operations {

using mupdf::guarded;

namespace {

using StextPage = mupdf::Handle<fz_stext_page, fz_drop_stext_page>;

// Rounds halves to the even neighbour (the default floating-point rounding mode).
double round_even(double v)
{
    return std::nearbyint(v);
}

void make_folder(const QString& out_dir)
{
    if (!QDir().mkpath(out_dir))
        throw UserError(QStringLiteral("Klasör oluşturulamadı:\n%1").arg(QDir::toNativeSeparators(out_dir)));
}

// Writes one exported file whole or not at all; the message names the file that failed.
void write_whole(const QString& path, const QByteArray& bytes)
{
    try {
        atomic_write::write_file(path, bytes);
    } catch (const UserError& e) {
        throw UserError(QStringLiteral("%1 kaydedilemedi.\n%2").arg(QDir::toNativeSeparators(path), e.message()));
    }
}

// The bytes of a buffer, borrowed while the buffer lives.
QByteArray borrowed_bytes(fz_buffer* buffer)
{
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(mupdf::ctx(), buffer, &data);
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

QByteArray buffer_bytes(fz_buffer* buffer)
{
    const QByteArray borrowed = borrowed_bytes(buffer);
    return QByteArray(borrowed.constData(), borrowed.size());
}

// ---------------------------------------------------------------------------------------------
// Page images

enum class Encoder { Png, Pnm, Pam, Psd, Jpeg, Tiff };

Encoder encoder_for(const QString& fmt)
{
    const QString f = fmt.toLower();
    if (f == QLatin1String("png"))
        return Encoder::Png;
    if (f == QLatin1String("jpg") || f == QLatin1String("jpeg"))
        return Encoder::Jpeg;
    if (f == QLatin1String("tif") || f == QLatin1String("tiff"))
        return Encoder::Tiff;
    if (f == QLatin1String("pnm") || f == QLatin1String("ppm") || f == QLatin1String("pgm"))
        return Encoder::Pnm;
    if (f == QLatin1String("pam"))
        return Encoder::Pam;
    if (f == QLatin1String("psd"))
        return Encoder::Psd;
    throw UserError(QStringLiteral("Desteklenmeyen görsel biçimi: %1").arg(fmt));
}

// Page images are drawn one page ahead on a helper thread while this thread encodes and writes
// the previous one: the two take about as long, so the export takes half the time, and the
// caller's thread (the GUI's) is held up only by encoding between two progress reports. What
// the helper draws is a display list recorded here, so the document itself is used by one
// thread only; at most two pages' pixels are held at a time.
std::future<mupdf::Pixmap> render_ahead(fz_document* doc, int index, float factor, bool alpha)
{
    std::shared_ptr<fz_display_list> list;
    {
        mupdf::Page page = mupdf::load_page(doc, index);
        list = std::shared_ptr<fz_display_list>(mupdf::record_page(page.get()).release(),
                                                mupdf::Dropper<fz_display_list, fz_drop_display_list>());
    }
    return std::async(std::launch::async, [list, factor, alpha] {
        mupdf::attach_worker_thread();
        fz_pixmap* pix = nullptr;
        fz_display_list* raw = list.get();
        guarded([&](fz_context* c) {
            pix = fz_new_pixmap_from_display_list(c, raw, fz_scale(factor, factor), fz_device_rgb(c), alpha ? 1 : 0);
        });
        return mupdf::Pixmap(pix);
    });
}

// A new buffer holding what `write(ctx, out)` writes; `write` runs inside the guarded block
// and must keep to its rules.
template <class W>
mupdf::Buffer written_buffer(size_t initial, W write)
{
    fz_buffer* buffer = nullptr;
    guarded([&](fz_context* c) {
        buffer = fz_new_buffer(c, initial);
        fz_output* out = nullptr;
        fz_var(out);
        fz_try(c)
        {
            out = fz_new_output_with_buffer(c, buffer);
            write(c, out);
            fz_close_output(c, out);
        }
        fz_always(c) fz_drop_output(c, out);
        fz_catch(c)
        {
            fz_drop_buffer(c, buffer);
            buffer = nullptr;
            fz_rethrow(c);
        }
    });
    return mupdf::Buffer(buffer);
}

// MuPDF's own writers, into memory.
mupdf::Buffer encode_with_mupdf(fz_pixmap* pix, Encoder encoder)
{
    if (encoder == Encoder::Png) {
        fz_buffer* png = nullptr;
        guarded([&](fz_context* c) { png = fz_new_buffer_from_pixmap_as_png(c, pix, fz_default_color_params); });
        return mupdf::Buffer(png);
    }
    const size_t size =
        size_t(fz_pixmap_stride(mupdf::ctx(), pix)) * size_t(fz_pixmap_height(mupdf::ctx(), pix)) + 1024;
    return written_buffer(size, [&](fz_context* c, fz_output* out) {
        if (encoder == Encoder::Pnm)
            fz_write_pixmap_as_pnm(c, out, pix);
        else if (encoder == Encoder::Pam)
            fz_write_pixmap_as_pam(c, out, pix);
        else
            fz_write_pixmap_as_psd(c, out, pix);
    });
}

QImage as_qimage(fz_pixmap* pix)
{
    fz_context* c = mupdf::ctx();
    return QImage(fz_pixmap_samples(c, pix), fz_pixmap_width(c, pix), fz_pixmap_height(c, pix),
                  qsizetype(fz_pixmap_stride(c, pix)), QImage::Format_RGB888);
}

QByteArray encode_jpeg(fz_pixmap* pix)
{
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    QImageWriter writer(&device, "JPG");
    writer.setQuality(90);
    if (!writer.write(as_qimage(pix))) {
        qWarning("JPEG not encoded: %s", qPrintable(writer.errorString()));
        throw UserError(QStringLiteral("Sayfa görüntüsü JPEG olarak kodlanamadı."));
    }
    return bytes;
}

// MuPDF 1.21 writes no TIFF; Leptonica (there for Tesseract) does.
QByteArray encode_tiff(fz_pixmap* pix)
{
    fz_context* c = mupdf::ctx();
    const int w = fz_pixmap_width(c, pix);
    const int h = fz_pixmap_height(c, pix);
    const int stride = fz_pixmap_stride(c, pix);
    const unsigned char* samples = fz_pixmap_samples(c, pix);
    const QByteArray bytes = leptonica::rgb_to_tiff(samples, w, h, stride);
    if (bytes.isEmpty())
        throw UserError(QStringLiteral("TIFF kodlanamadı."));
    return bytes;
}

void write_pixmap(fz_pixmap* pix, Encoder encoder, const QString& path)
{
    switch (encoder) {
    case Encoder::Jpeg:
        write_whole(path, encode_jpeg(pix));
        return;
    case Encoder::Tiff:
        write_whole(path, encode_tiff(pix));
        return;
    default: {
        mupdf::Buffer buffer = encode_with_mupdf(pix, encoder);
        write_whole(path, borrowed_bytes(buffer.get()));
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Embedded images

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

std::vector<int> page_image_numbers(pdf_document* doc, int index)
{
    constexpr int CAPACITY = 4096;
    std::vector<int> seen(CAPACITY);
    int count = 0;
    int* out = seen.data();
    guarded([&](fz_context* c) {
        pdf_obj* page = pdf_lookup_page_obj(c, doc, index);
        pdf_obj* resources = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
        collect_images(c, resources, 0, out, CAPACITY, &count);
    });
    seen.resize(size_t(count));
    seen.erase(std::remove_if(seen.begin(), seen.end(), [](int k) { return k < 0; }), seen.end());
    return seen;
}

mupdf::Image load_image(pdf_document* doc, int num)
{
    fz_image* image = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* ref = pdf_new_indirect(c, doc, num, 0);
        fz_try(c) image = pdf_load_image(c, doc, ref);
        fz_always(c) pdf_drop_obj(c, ref);
        fz_catch(c) fz_rethrow(c);
    });
    return mupdf::Image(image);
}

// The image with its soft mask as one raster with alpha, colour reduced to RGB when it has
// more components (CMYK), as a PNG.
mupdf::Buffer masked_png(fz_image* image)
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
    return mupdf::Buffer(png);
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

struct ExtractedImage {
    QByteArray bytes;
    QString type;
};

// The image as it is stored; data that is no file of its own (deflated or raw samples, fax,
// JBIG2) is decoded into a PNG.
ExtractedImage stored_image(fz_image* image)
{
    fz_compressed_buffer* stored = fz_compressed_image_buffer(mupdf::ctx(), image);
    if (stored && stored->buffer) {
        if (const char* type = stored_type(stored->params.type))
            return {buffer_bytes(stored->buffer), QString::fromLatin1(type)};
    }
    fz_buffer* png = nullptr;
    guarded([&](fz_context* c) { png = fz_new_buffer_from_image_as_png(c, image, fz_default_color_params); });
    mupdf::Buffer held(png);
    return {buffer_bytes(png), QStringLiteral("png")};
}

ExtractedImage extracted(fz_image* image)
{
    if (image->mask) {
        try {
            mupdf::Buffer png = masked_png(image);
            return {buffer_bytes(png.get()), QStringLiteral("png")};
        } catch (const mupdf::Error&) {
            // the mask does not fit the image: the image alone, as stored
        }
    }
    return stored_image(image);
}

// ---------------------------------------------------------------------------------------------
// Text

StextPage text_page(fz_page* page, bool images = false)
{
    fz_stext_options options = {};
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
    if (images)
        options.flags |= FZ_STEXT_PRESERVE_IMAGES;
    fz_stext_page* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_new_stext_page_from_page(c, page, &options); });
    return StextPage(raw);
}

void append_utf8(std::string& out, int rune)
{
    // Broken fonts can map glyphs to surrogates or beyond Unicode; JSON readers refuse those.
    if ((rune >= 0xD800 && rune <= 0xDFFF) || rune > 0x10FFFF || rune < 0)
        rune = 0xFFFD;
    char bytes[FZ_UTFMAX];
    const int n = fz_runetochar(bytes, rune);
    out.append(bytes, size_t(n));
}

// A text block's lines, each ended by a newline.
void append_block_text(std::string& out, fz_stext_block* block)
{
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
        for (fz_stext_char* ch = line->first_char; ch; ch = ch->next)
            append_utf8(out, ch->c);
        out += '\n';
    }
}

// The page's text blocks from top to bottom, and left to right where their tops agree, with an
// empty line between blocks.
std::string plain_page_text(fz_stext_page* page)
{
    std::vector<fz_stext_block*> blocks;
    for (fz_stext_block* b = page->first_block; b; b = b->next)
        if (b->type == FZ_STEXT_BLOCK_TEXT)
            blocks.push_back(b);
    std::stable_sort(blocks.begin(), blocks.end(), [](fz_stext_block* a, fz_stext_block* b) {
        const double ya = round_even(a->bbox.y0);
        const double yb = round_even(b->bbox.y0);
        return ya != yb ? ya < yb : a->bbox.x0 < b->bbox.x0;
    });
    std::string text;
    for (fz_stext_block* b : blocks) {
        if (!text.empty())
            text += '\n';
        append_block_text(text, b);
    }
    return text;
}

QByteArray plain_text(fz_document* doc, const PageList& pages)
{
    std::string out;
    bool first = true;
    for (int index : pages) {
        mupdf::Page page = mupdf::load_page(doc, index);
        StextPage text = text_page(page.get());
        if (!first)
            out += '\n';
        first = false;
        out += "===== Sayfa " + std::to_string(index + 1) + " =====\n";
        out += plain_page_text(text.get());
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray html_text(fz_document* doc, const PageList& pages, const QString& path)
{
    // The title is the file's name, which may well hold "&" or "<".
    QByteArray out = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>"
                     + QFileInfo(path).completeBaseName().toHtmlEscaped().toUtf8()
                     + "</title></head><body>";
    bool first = true;
    for (int index : pages) {
        mupdf::Page page = mupdf::load_page(doc, index);
        StextPage text = text_page(page.get());
        fz_stext_page* raw = text.get();
        const mupdf::Buffer html = written_buffer(4096, [&](fz_context* c, fz_output* o) {
            fz_print_stext_page_as_html(c, o, raw, index);
        });
        if (!first)
            out += '\n';
        first = false;
        out += borrowed_bytes(html.get());
    }
    out += "</body></html>";
    return out;
}

// JSON written by hand: one blank of indentation per level, non-ASCII as it is.
std::string json_number(float v)
{
    // Two decimals are finer than anything a reader of the blocks needs; locale-free.
    return QString::number(round_even(double(v) * 100) / 100, 'g', 12).toStdString();
}

QByteArray json_text(fz_document* doc, const PageList& pages)
{
    std::string out = "[";
    bool first_page = true;
    for (int index : pages) {
        mupdf::Page page = mupdf::load_page(doc, index);
        StextPage text = text_page(page.get(), true);
        out += first_page ? "\n {\n" : ",\n {\n";
        first_page = false;
        out += "  \"page\": " + std::to_string(index + 1) + ",\n  \"blocks\": [";
        int number = 0;
        bool first_block = true;
        for (fz_stext_block* b = text->first_block; b; b = b->next, ++number) {
            std::string block_text;
            if (b->type == FZ_STEXT_BLOCK_TEXT) {
                append_block_text(block_text, b);
                if (!block_text.empty())
                    block_text.pop_back();
            }
            out += first_block ? "\n   [\n" : ",\n   [\n";
            first_block = false;
            for (float v : {b->bbox.x0, b->bbox.y0, b->bbox.x1, b->bbox.y1})
                out += "    " + json_number(v) + ",\n";
            out += "    ";
            append_json_string(out, block_text);
            out += ",\n    " + std::to_string(number) + ",\n    " + std::to_string(b->type) + "\n   ]";
        }
        out += first_block ? "]\n }" : "\n  ]\n }";
    }
    out += first_page ? "]\n" : "\n]\n";
    return QByteArray(out.data(), qsizetype(out.size()));
}

// ---------------------------------------------------------------------------------------------
// Markdown

QString escape_markdown(QString text)
{
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    text.replace(QLatin1Char('*'), QLatin1String("\\*"));
    text.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return text;
}

bool is_bold(const mupdf::Span& span)
{
    return (span.flags & mupdf::SPAN_BOLD) || span.font.contains(QLatin1String("bold"), Qt::CaseInsensitive);
}

// The size most of the text is set in: per whole size, the characters of every span counted.
double body_size(const std::vector<mupdf::StructuredText>& pages)
{
    std::vector<std::pair<double, qsizetype>> sums; // in the order the sizes are met
    for (const auto& blocks : pages)
        for (const auto& block : blocks)
            for (const auto& line : block.lines)
                for (const auto& span : line.spans) {
                    const double size = round_even(span.size);
                    const qsizetype n = span.text.trimmed().size();
                    auto it = std::find_if(sums.begin(), sums.end(), [size](const auto& s) { return s.first == size; });
                    if (it == sums.end())
                        sums.emplace_back(size, n);
                    else
                        it->second += n;
                }
    double body = 11;
    qsizetype best = 0;
    for (const auto& [size, n] : sums)
        if (n > best) {
            best = n;
            body = size;
        }
    return body;
}

struct MarkdownItem {
    double top;
    double left;
    QString text;
};

// A block's Markdown text, or an empty string for a block without text.
QString markdown_block(const mupdf::Block& block, double body)
{
    QStringList lines;
    double size = -1;
    for (const auto& line : block.lines) {
        QString text;
        for (const auto& span : line.spans) {
            if (mupdf::is_blank(span.text)) {
                text += span.text;
                continue;
            }
            size = std::max(size, span.size);
            QString part = escape_markdown(span.text.trimmed());
            if (is_bold(span))
                part = QStringLiteral("**") + part + QStringLiteral("**");
            else if (span.flags & mupdf::SPAN_ITALIC)
                part = QLatin1Char('*') + part + QLatin1Char('*');
            if (span.text.front().isSpace())
                part.prepend(QLatin1Char(' '));
            if (span.text.back().isSpace())
                part.append(QLatin1Char(' '));
            text += part;
        }
        text = text.trimmed();
        if (!text.isEmpty())
            lines << text;
    }
    const QString text = lines.join(QLatin1Char(' '));
    if (text.isEmpty())
        return {};
    if (size < 0)
        size = body;
    QString plain = text;
    plain.remove(QStringLiteral("**"));
    const bool is_short = plain.toUcs4().size() < 120;
    if (is_short && size >= 1.6 * body)
        return QStringLiteral("# ") + plain;
    if (is_short && size >= 1.3 * body)
        return QStringLiteral("## ") + plain;
    if (is_short && size >= 1.12 * body)
        return QStringLiteral("### ") + plain;
    static const QString bullets = QStringLiteral("•◦▪–-");
    const QString lead = plain.trimmed();
    if (!lead.isEmpty() && bullets.contains(lead.front())) {
        const QString strip = bullets + QLatin1Char(' ');
        qsizetype i = 0;
        while (i < text.size() && strip.contains(text[i]))
            ++i;
        return QStringLiteral("- ") + text.mid(i).trimmed();
    }
    return text;
}

QString markdown_page(fz_page* page, const mupdf::StructuredText& blocks, double body)
{
    std::vector<Table> tables;
    try {
        tables = find_tables(page);
    } catch (const std::exception&) {
        tables.clear();
    }
    std::vector<MarkdownItem> items;
    for (const Table& table : tables) {
        try {
            items.push_back({table.bbox.top(), table.bbox.left(), table_markdown(table).trimmed()});
        } catch (const std::exception&) {
            // no Markdown for it, but the text it covers still stays out
        }
    }
    for (const auto& block : blocks) {
        const bool under_table = std::any_of(tables.begin(), tables.end(),
                                             [&](const Table& t) { return t.bbox.intersects(block.bbox); });
        if (under_table)
            continue;
        QString text = markdown_block(block, body);
        if (!text.isEmpty())
            items.push_back({block.bbox.top(), block.bbox.left(), std::move(text)});
    }
    std::stable_sort(items.begin(), items.end(), [](const MarkdownItem& a, const MarkdownItem& b) {
        const double ya = round_even(a.top);
        const double yb = round_even(b.top);
        return ya != yb ? ya < yb : a.left < b.left;
    });
    QStringList texts;
    for (const auto& item : items)
        texts << item.text;
    return texts.join(QStringLiteral("\n\n"));
}

} // namespace

QString page_image_path(const QString& out_dir, const QString& base_name, int page, const QString& fmt)
{
    return QDir(out_dir).filePath(QStringLiteral("%1_sayfa%2.%3").arg(base_name).arg(page + 1, 4, 10, QLatin1Char('0')).arg(fmt));
}

QStringList export_page_images(fz_document* doc, const PageList& pages, const QString& out_dir,
                               const QString& base_name, int dpi, const QString& fmt, bool alpha,
                               const ExportProgress& progress)
{
    const Encoder encoder = encoder_for(fmt);
    make_folder(out_dir);
    const float factor = float(dpi) / 72.0f;
    const bool with_alpha = alpha && encoder == Encoder::Png;
    QStringList written;
    std::future<mupdf::Pixmap> next;
    if (!pages.isEmpty())
        next = render_ahead(doc, pages[0], factor, with_alpha);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        mupdf::Pixmap pix = next.get();
        if (i + 1 < pages.size())
            next = render_ahead(doc, pages[i + 1], factor, with_alpha);
        const QString path = page_image_path(out_dir, base_name, pages[i], fmt);
        write_pixmap(pix.get(), encoder, path);
        pix.reset();
        written << path;
        if (progress && !progress(int(written.size()), int(pages.size())))
            break;
    }
    // a page drawn ahead for nothing is waited for by the future's destructor
    return written;
}

QStringList extract_embedded_images(pdf_document* doc, const PageList& pages, const QString& out_dir,
                                    const QString& base_name, int min_size)
{
    make_folder(out_dir);
    QStringList written;
    QSet<int> handled;
    for (int index : pages) {
        for (int num : page_image_numbers(doc, index)) {
            if (handled.contains(num))
                continue;
            handled.insert(num);
            ExtractedImage image;
            try {
                mupdf::Image loaded = load_image(doc, num);
                if (loaded->w < min_size || loaded->h < min_size)
                    continue;
                image = extracted(loaded.get());
            } catch (const mupdf::Error&) {
                continue; // unreadable images are left out
            }
            const QString path = QDir(out_dir).filePath(
                QStringLiteral("%1_s%2_x%3.%4").arg(base_name).arg(index + 1).arg(num).arg(image.type));
            write_whole(path, image.bytes);
            written << path;
        }
    }
    return written;
}

QString to_markdown(fz_document* doc, const PageList& pages)
{
    // The body size is judged on the first pages; their text is kept for the pass below.
    std::vector<mupdf::StructuredText> leading;
    for (qsizetype i = 0; i < std::min<qsizetype>(30, pages.size()); ++i) {
        mupdf::Page page = mupdf::load_page(doc, pages[i]);
        leading.push_back(mupdf::extract_displayed_text(page.get()));
    }
    const double body = body_size(leading);
    QStringList parts;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        mupdf::Page page = mupdf::load_page(doc, pages[i]);
        mupdf::StructuredText blocks =
            size_t(i) < leading.size() ? std::move(leading[size_t(i)]) : mupdf::extract_displayed_text(page.get());
        parts << markdown_page(page.get(), blocks, body);
    }
    return parts.join(QStringLiteral("\n\n---\n\n")) + QLatin1Char('\n');
}

void export_text(fz_document* doc, const PageList& pages, const QString& path, const QString& fmt)
{
    QByteArray bytes;
    if (fmt == QLatin1String("md"))
        bytes = to_markdown(doc, pages).toUtf8();
    else if (fmt == QLatin1String("html"))
        bytes = html_text(doc, pages, path);
    else if (fmt == QLatin1String("json"))
        bytes = json_text(doc, pages);
    else
        bytes = plain_text(doc, pages);
    write_whole(path, bytes);
}

} // namespace operations
