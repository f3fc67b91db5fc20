/*
 * Turns chosen pages into files on disk: page images, embedded images, or text as plain text,
 * HTML, JSON or Markdown. Page indices count from zero, while file names and headings show them
 * plus one. Page images pass through two overlapping stages, a helper thread drawing a recorded
 * page while the calling thread encodes and writes the one before. Text is built whole in memory
 * before it is written. Both paths end in write_whole, which turns a failed write into a message
 * naming the file.
 */
#include "operations/export.h"

#include "document/atomic_write.h"
#include "errors.h"
#include "mupdf/image_export.h"
#include "leptonica.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"
#include "mupdf/text_export.h"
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

namespace {

// Rounds halves to the even neighbour (the default floating-point rounding mode).
double round_even(double v)
{
    return std::nearbyint(v);
}

// mkpath also creates missing parent folders and succeeds when the folder already exists, so a
// second export to the same place works.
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

// ---------------------------------------------------------------------------------------------
// Page images

enum class Encoder { Png, Pnm, Pam, Psd, Jpeg, Tiff };

// Letter case is ignored, so "PNG" and "png" choose the same encoder. An unknown format throws,
// and export_page_images calls this first so that nothing has been created or drawn by then.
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
    // Shared ownership lets the lambda keep the list alive until drawing ends, long after this
    // function has returned.
    std::shared_ptr<fz_display_list> list;
    {
        // The inner block drops the page before the helper starts; only the recorded list crosses
        // to the other thread.
        mupdf::Page page = mupdf::load_page(doc, index);
        list = std::shared_ptr<fz_display_list>(mupdf::record_page(page.get()).release(),
                                                mupdf::Dropper<fz_display_list, fz_drop_display_list>());
    }
    // The async policy is needed: with the default one the library may put off drawing until
    // get(), and nothing would overlap.
    return std::async(std::launch::async, [list, factor, alpha] {
        // MuPDF contexts belong to one thread each, so the helper has to attach before its first
        // drawing call.
        mupdf::attach_worker_thread();
        return mupdf::render_display_list_pixmap(list.get(), factor, alpha);
    });
}

// The QImage borrows the pixmap's samples without copying them, so the pixmap must outlive it. The
// stride is passed because Qt would otherwise assume rows padded to four bytes. The format means
// three bytes per pixel, so a pixmap with alpha must not come here.
QImage as_qimage(fz_pixmap* pix)
{
    const mupdf::PixmapSamples p = mupdf::pixmap_samples(pix);
    return QImage(p.samples, p.width, p.height, qsizetype(p.stride), QImage::Format_RGB888);
}

QByteArray encode_jpeg(fz_pixmap* pix)
{
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    QImageWriter writer(&device, "JPG");
    writer.setQuality(90);
    if (!writer.write(as_qimage(pix))) {
        // Qt's own reason goes to the log, while the user gets a fixed message.
        qWarning("JPEG not encoded: %s", qPrintable(writer.errorString()));
        throw UserError(QStringLiteral("Sayfa görüntüsü JPEG olarak kodlanamadı."));
    }
    return bytes;
}

// MuPDF 1.21 writes no TIFF; Leptonica (there for Tesseract) does.
QByteArray encode_tiff(fz_pixmap* pix)
{
    const mupdf::PixmapSamples p = mupdf::pixmap_samples(pix);
    const QByteArray bytes = leptonica::rgb_to_tiff(p.samples, p.width, p.height, p.stride);
    // Leptonica's wrapper reports failure here as an empty array, which must not reach the disk as
    // an empty file.
    if (bytes.isEmpty())
        throw UserError(QStringLiteral("TIFF kodlanamadı."));
    return bytes;
}

// Encoding finishes before write_whole starts, so a page that cannot be encoded leaves an existing
// file of that name untouched. The switch has no default, which lets compilers that check enum
// switches point out a newly added encoder.
void write_pixmap(fz_pixmap* pix, Encoder encoder, const QString& path)
{
    switch (encoder) {
    case Encoder::Jpeg:
        write_whole(path, encode_jpeg(pix));
        return;
    case Encoder::Tiff:
        write_whole(path, encode_tiff(pix));
        return;
    case Encoder::Png: write_whole(path, mupdf::encode_pixmap(pix, mupdf::PixmapFormat::Png)); return;
    case Encoder::Pnm: write_whole(path, mupdf::encode_pixmap(pix, mupdf::PixmapFormat::Pnm)); return;
    case Encoder::Pam: write_whole(path, mupdf::encode_pixmap(pix, mupdf::PixmapFormat::Pam)); return;
    case Encoder::Psd: write_whole(path, mupdf::encode_pixmap(pix, mupdf::PixmapFormat::Psd)); return;
    }
}

// ---------------------------------------------------------------------------------------------
// Text

// The page's text blocks from top to bottom, and left to right where their tops agree, with an
// empty line between blocks.
std::string plain_page_text(fz_page* page)
{
    std::vector<mupdf::DumpedBlock> blocks = mupdf::dumped_blocks(page, false);
    // Image blocks go before sorting, so they cause no stray empty lines.
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](const mupdf::DumpedBlock& b) { return b.image; }),
                 blocks.end());
    // Tops are compared as whole numbers so that slightly uneven blocks count as one row: 99.8 and
    // 100.2 both become 100 and are ordered by left edge. Rounding keeps the ordering consistent,
    // which "closer than a tolerance" would not. Blocks equal in both keep their extraction order.
    std::stable_sort(blocks.begin(), blocks.end(), [](const mupdf::DumpedBlock& a, const mupdf::DumpedBlock& b) {
        const double ya = round_even(a.bbox.y0);
        const double yb = round_even(b.bbox.y0);
        return ya != yb ? ya < yb : a.bbox.x0 < b.bbox.x0;
    });
    std::string text;
    for (const mupdf::DumpedBlock& b : blocks) {
        if (!text.empty())
            text += '\n';
        text += b.text;
    }
    return text;
}

QByteArray plain_text(fz_document* doc, const PageList& pages)
{
    std::string out;
    bool first = true;
    for (int index : pages) {
        mupdf::Page page = mupdf::load_page(doc, index);
        if (!first)
            out += '\n';
        first = false;
        // The heading is written even for a page without text, so each exported page can be found
        // in the output.
        out += "===== Sayfa " + std::to_string(index + 1) + " =====\n";
        out += plain_page_text(page.get());
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

// The path only supplies the title, "report.v2.html" giving "report.v2"; the caller does the
// writing.
QByteArray html_text(fz_document* doc, const PageList& pages, const QString& path)
{
    // The title is the file's name, which may well hold "&" or "<".
    QByteArray out = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>"
                     + QFileInfo(path).completeBaseName().toHtmlEscaped().toUtf8()
                     + "</title></head><body>";
    bool first = true;
    for (int index : pages) {
        mupdf::Page page = mupdf::load_page(doc, index);
        const QByteArray html = mupdf::page_html(page.get(), index);
        if (!first)
            out += '\n';
        first = false;
        out += html;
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

// Produces an array of page objects whose "blocks" are arrays of x0, y0, x1, y1, text, number and
// type. Separators are written before an element, never after it, so no trailing comma can arise;
// an empty page list gives "[]". Blocks stay in the order they were dumped, unlike in the plain
// text.
QByteArray json_text(fz_document* doc, const PageList& pages)
{
    std::string out = "[";
    bool first_page = true;
    for (int index : pages) {
        mupdf::Page page = mupdf::load_page(doc, index);
        const std::vector<mupdf::DumpedBlock> blocks = mupdf::dumped_blocks(page.get(), true);
        out += first_page ? "\n {\n" : ",\n {\n";
        first_page = false;
        out += "  \"page\": " + std::to_string(index + 1) + ",\n  \"blocks\": [";
        // Numbering restarts on each page.
        int number = 0;
        bool first_block = true;
        for (const mupdf::DumpedBlock& b : blocks) {
            std::string block_text = b.text;
            // The check is required, as pop_back on an empty string is undefined.
            if (!block_text.empty())
                block_text.pop_back();
            out += first_block ? "\n   [\n" : ",\n   [\n";
            first_block = false;
            // Each coordinate is rounded to two decimals, 72.456 becoming 72.46, and a whole value
            // such as 72 gets no decimals.
            for (float v : {b.bbox.x0, b.bbox.y0, b.bbox.x1, b.bbox.y1})
                out += "    " + json_number(v) + ",\n";
            out += "    ";
            append_json_string(out, block_text);
            out += ",\n    " + std::to_string(number++) + ",\n    " + std::to_string(b.type) + "\n   ]";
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
    // Must run before emphasis markers are added, or it would escape those too. A literal "a_b"
    // becomes "a\_b" and is not read as emphasis.
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    text.replace(QLatin1Char('*'), QLatin1String("\\*"));
    text.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return text;
}

bool is_bold(const mupdf::Span& span)
{
    // Some fonts carry their weight only in the name, so a name such as "Arial-BoldMT" counts even
    // when the flag is not set.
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
                    // Sizes 10.8 and 11.2 both count towards 11, and blanks around the text carry
                    // no weight.
                    const double size = round_even(span.size);
                    const qsizetype n = span.text.trimmed().size();
                    auto it = std::find_if(sums.begin(), sums.end(), [size](const auto& s) { return s.first == size; });
                    if (it == sums.end())
                        sums.emplace_back(size, n);
                    else
                        it->second += n;
                }
    // The fallback of 11 holds when no span has visible characters. The strict comparison below
    // gives a tie to the size met first. With 900 characters at 11 and 40 at 18, the result is 11.
    double body = 11;
    qsizetype best = 0;
    for (const auto& [size, n] : sums)
        if (n > best) {
            best = n;
            body = size;
        }
    return body;
}

// Tables and text blocks are both reduced to this form so that one sort can place them in reading
// order.
struct MarkdownItem {
    double top;
    double left;
    QString text;
};

// A block's Markdown text, or an empty string for a block without text.
QString markdown_block(const mupdf::Block& block, double body)
{
    QStringList lines;
    // Ends up as the largest size among the block's visible spans; negative means none has been
    // seen yet.
    double size = -1;
    for (const auto& line : block.lines) {
        QString text;
        for (const auto& span : line.spans) {
            // Blank spans keep their spacing but get no markers and do not influence the size.
            if (mupdf::is_blank(span.text)) {
                text += span.text;
                continue;
            }
            size = std::max(size, span.size);
            // Markdown recognises emphasis only when the markers touch the text, so outer blanks
            // are taken off here and put back outside: a bold " word " becomes " **word** ". Bold
            // wins where a span is also italic.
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
    // Headings are set without bold markers, and the markers must not count towards the length
    // limit either. toUcs4 counts code points, so a character stored as a surrogate pair counts
    // once.
    plain.remove(QStringLiteral("**"));
    const bool is_short = plain.toUcs4().size() < 120;
    // The largest threshold must be tested first, since a size that passes it passes the others
    // too. With a body size of 10, 17 gives "#", 14 gives "##", 12 gives "###" and 11 stays
    // ordinary text. Blocks of 120 characters or more are never headings. A short, large line
    // starting with a dash becomes a heading, because bullets are tested afterwards.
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
        // Takes off the whole run of bullets and blanks, so "• – Item" becomes "- Item".
        while (i < text.size() && strip.contains(text[i]))
            ++i;
        return QStringLiteral("- ") + text.mid(i).trimmed();
    }
    return text;
}

QString markdown_page(fz_page* page, const mupdf::StructuredText& blocks, double body)
{
    std::vector<Table> tables;
    // Table detection is optional here: if it fails, the page is still exported from its text
    // blocks alone.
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
        // Any overlap with a table leaves out the whole block, because the table's Markdown
        // already carries the cell text and it would appear twice.
        const bool under_table = std::any_of(tables.begin(), tables.end(),
                                             [&](const Table& t) { return t.bbox.intersects(block.bbox); });
        if (under_table)
            continue;
        QString text = markdown_block(block, body);
        if (!text.isEmpty())
            items.push_back({block.bbox.top(), block.bbox.left(), std::move(text)});
    }
    // The same row rule as in plain_page_text, now with tables and text mixed.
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

// Page index 0 of "rapor" as "png" gives "rapor_sayfa0001.png". The padding makes names sort in
// page order up to 9999; longer numbers keep all their digits. The extension is spelled as the
// caller gave it.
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
    // PDF units are 1/72 inch, so 150 dpi draws at a factor of about 2.08.
    const float factor = float(dpi) / 72.0f;
    // Alpha is kept for PNG only; the JPEG path reads three bytes per pixel and would misread a
    // fourth.
    const bool with_alpha = alpha && encoder == Encoder::Png;
    QStringList written;
    std::future<mupdf::Pixmap> next;
    if (!pages.isEmpty())
        next = render_ahead(doc, pages[0], factor, with_alpha);
    // On entry to each round, `next` holds the drawing of pages[i].
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // Waits for the helper, and rethrows here whatever exception its drawing raised.
        mupdf::Pixmap pix = next.get();
        // The following page has to be started before this one is encoded, otherwise the two
        // stages would run one after the other.
        if (i + 1 < pages.size())
            next = render_ahead(doc, pages[i + 1], factor, with_alpha);
        const QString path = page_image_path(out_dir, base_name, pages[i], fmt);
        write_pixmap(pix.get(), encoder, path);
        // Frees these pixels before the next wait, which keeps the limit of two pages in memory.
        pix.reset();
        written << path;
        // The callback is optional. Returning false stops the export; files already written stay
        // and are returned.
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
    // Object numbers already dealt with. An image shared by several pages is written once, named
    // after the first listed page that uses it.
    QSet<int> handled;
    for (int index : pages) {
        for (int num : mupdf::page_image_objects(doc, index)) {
            if (handled.contains(num))
                continue;
            // Marked before extraction, so an image that is rejected or unreadable is not tried
            // again on later pages.
            handled.insert(num);
            mupdf::ExtractedImage image;
            try {
                // An empty result means the image is to be skipped. Only MuPDF errors are
                // swallowed; a failed write further down ends the export.
                std::optional<mupdf::ExtractedImage> found = mupdf::extract_image(doc, num, min_size);
                if (!found)
                    continue;
                image = std::move(*found);
            } catch (const mupdf::Error&) {
                continue; // unreadable images are left out
            }
            // Object 17 first met on page index 2 gives "rapor_s3_x17" plus the image's own type.
            // The object number keeps names within one run distinct.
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
    // One body size serves the whole export, so the same type size leads to the same heading level
    // on each page.
    const double body = body_size(leading);
    QStringList parts;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The page is loaded again even when its text was kept, because table detection works on
        // the page itself.
        mupdf::Page page = mupdf::load_page(doc, pages[i]);
        // Moving is fine because each index is visited once and the body size has already been
        // computed; the vector's length does not change.
        mupdf::StructuredText blocks =
            size_t(i) < leading.size() ? std::move(leading[size_t(i)]) : mupdf::extract_displayed_text(page.get());
        parts << markdown_page(page.get(), blocks, body);
    }
    // The empty line before the rule matters: directly under a line of text, "---" would turn that
    // text into a heading.
    return parts.join(QStringLiteral("\n\n---\n\n")) + QLatin1Char('\n');
}

// Formats are matched exactly, in lower case; any other value gives plain text. The file is
// touched only after the whole text exists, so a failing page leaves an earlier export as it was.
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
