// Opening, saving and undoing on big files, each against `mutool` on the same file:
//
//   korvana-bench make-scan OUT.pdf [--pages 50] [--mb 109]
//   korvana-bench open-scale FILE
//   korvana-bench save-scale FILE
//   korvana-bench undo-scale FILE [--times 40]
//   korvana-bench settle-scale FILE
//
// Run each in a process of its own: the memory figures are the process's.

#include "bench_modes.h"
#include "document/pdf_document.h"
#include "mupdf/annotations.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "mupdf/write_check.h"
#include "document/atomic_write.h"
#include "mupdf/document_io.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Resident memory of this process now, in MiB.
double rss_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Unlike the high-water mark this figure can fall again, so callers subtract two readings to
    // see growth.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// A scanned page: paper-coloured noise that JPEG cannot squeeze much, with darker lines of
// "text". `quality` steers the size.
QByteArray scan_jpeg(int width, int height, int quality, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Ink fills 12 rows of every 36, outside margins of 150 rows: y = 180 gives 15 % 3 = 0, so
        // rows 180 to 191 are a text line and 192 to 215 are paper.
        const bool ink = (y / 12) % 3 == 0 && y > 150 && y < height - 150;
        for (int x = 0; x < width; ++x) {
            const quint32 r = random.generate();
            // Two random bits decide, so about three of four pixels inside a text line come out
            // dark and the rest stay paper, which gives the lines a broken edge pattern.
            const int base = ink && x > 120 && x < width - 120 && (r & 0x300) ? 60 : 225;
            // Each channel adds 0 to 15 from its own four bits. The values stay between 50 and
            // 240, so no clamping is needed.
            line[x] = qRgb(base + int(r & 15), base + int((r >> 4) & 15), base - 10 + int((r >> 8) & 15));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// Picks a JPEG quality first, then writes the PDF object by object straight to the file, so that
// only one page's image is held at a time however large the result is.
int make_scan(const QStringList& args)
{
    if (args.size() < 2)
        return 2;
    const QString out = args[1];
    const int pages = std::max(1, option(args, QStringLiteral("--pages")).value_or(QStringLiteral("50")).toInt());
    const double mb = option(args, QStringLiteral("--mb")).value_or(QStringLiteral("109")).toDouble();
    // A4 at 150 dpi; the quality that gives the wanted size is found on the first page.
    const int w = 1240, h = 1754;
    // Bytes per page: 109 MiB over 50 pages is 2285895. The few bytes of PDF structure are not
    // counted.
    const qint64 wanted = qint64(mb * 1024 * 1024 / pages);
    int quality = 90;
    // Stops at the first quality that reaches the size, so the file tends to come out somewhat
    // larger than asked. If none reaches it, quality stays at 100 and the file is smaller.
    for (int q = 60; q <= 100; q += 5) {
        quality = q;
        if (scan_jpeg(w, h, q, 1).size() >= wanted)
            break;
    }
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    QList<qint64> offsets;
    qint64 written = 0;
    // Everything must be written through here: `written` supplies the offsets for the xref table,
    // and bytes that bypass it would shift them all.
    auto put = [&](const QByteArray& b) {
        file.write(b);
        written += b.size();
    };
    auto object = [&](const QByteArray& body, const QByteArray& stream = {}) {
        offsets.append(written);
        put(QByteArray::number(offsets.size()) + " 0 obj\n" + body);
        // A null stream means an object without one, which is the default argument.
        if (!stream.isNull()) {
            put("\nstream\n");
            put(stream);
            put("\nendstream");
        }
        put("\nendobj\n");
    };
    put("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    QByteArray kids;
    // Each page takes three objects in a row: page 3 + 3i, content 4 + 3i, image 5 + 3i. For the
    // second page these are 6, 7 and 8, and the calls in the loop below must keep that order.
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + 3 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>");
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 3 * i;
        // The seed differs from page to page, so no two pages share the same noise. The first page
        // uses seed 1, the one the quality was chosen with.
        const QByteArray jpeg = scan_jpeg(w, h, quality, quint32(i + 1));
        // An image is drawn into the unit square; the matrix stretches it to the full 595 by 842
        // point page.
        const QByteArray content = "q 595 0 0 842 0 0 cm /Im0 Do Q";
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 "
               + QByteArray::number(page + 2) + " 0 R >> >> /Contents " + QByteArray::number(page + 1) + " 0 R >>");
        object("<< /Length " + QByteArray::number(content.size()) + " >>", content);
        object("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height "
                   + QByteArray::number(h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length "
                   + QByteArray::number(jpeg.size()) + " >>",
               jpeg);
    }
    const qint64 xref = written;
    QByteArray table = "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : offsets)
        table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    put(table + "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n");
    file.close();
    std::printf("make-scan pages=%d quality=%d bytes=%lld\n", pages, quality, static_cast<long long>(written));
    return 0;
}

// The document constructor and the first page drawn, against `mutool draw` of page 1 as a
// whole process; and what opening added to the resident memory.
int open_scale(const QStringList& args)
{
    // The timer is not restarted after the constructor, so `first_page_ms` includes `construct_ms`
    // and compares with mutool's whole run.
    if (args.size() < 2)
        return 2;
    const QString path = args[1];
    QTemporaryDir tmp;
    const double mutool = tool_ms(QStringLiteral("mutool"),
                                  {"draw", "-q", "-r", "96", "-o", tmp.filePath("p1.png"), path, "1"});
    const double before = rss_mb();
    QElapsedTimer timer;
    timer.start();
    PdfDocument model(path);
    const double construct = ms_since(timer);
    const double after_open = rss_mb();
    {
        mupdf::Page page = model.page(0);
        // PDF units are 1/72 inch, so this scale of about 1.33 gives the 96 dpi asked of mutool
        // above. Page 0 here is its page 1.
        mupdf::render_page(page.get(), 96.0f / 72.0f);
    }
    const double total = ms_since(timer);
    std::printf("open-scale file_mb=%.1f construct_ms=%.1f first_page_ms=%.1f mutool_draw_ms=%.1f "
                "rss_growth_open_mb=%.1f rss_growth_page_mb=%.1f peak_rss_mb=%.1f\n",
                QFileInfo(path).size() / 1048576.0, construct, total, mutool, after_open - before,
                rss_mb() - before, peak_rss_mb());
    return 0;
}

// A normal save of the document to a new file beside it, against `mutool clean -gg` and an
// fsync of its output.
int save_scale(const QStringList& args)
{
    if (args.size() < 2)
        return 2;
    const QString path = args[1];
    // Placed beside the input rather than in the system's temporary folder, so both outputs land
    // on the file's own file system. The folder goes away with its contents at the end.
    QTemporaryDir tmp(QFileInfo(path).absolutePath() + QStringLiteral("/.bench-XXXXXX"));
    const QString theirs = tmp.filePath("mutool.pdf");
    QElapsedTimer timer;
    timer.start();
    const double clean = tool_ms(QStringLiteral("mutool"), {"clean", "-gg", path, theirs});
    const double sync = tool_ms(QStringLiteral("sync"), {theirs});
    // Spans both tools, clean and sync, and is what `ratio` divides by; the two are also printed
    // apart.
    const double mutool = ms_since(timer);
    PdfDocument model(path);
    // The peak never falls, so the difference between this and the final peak is what the saves
    // added.
    const double before = peak_rss_mb();
    timer.restart();
    const qint64 bytes = model.save(tmp.filePath("ours.pdf"));
    const double save = ms_since(timer);
    // again, onto the file it now reads from
    timer.restart();
    model.save();
    const double resave = ms_since(timer);
    std::printf("save-scale file_mb=%.1f pages=%d save_ms=%.1f resave_ms=%.1f mutool_clean_gg_ms=%.1f fsync_ms=%.1f "
                "ratio=%.2f saved_mb=%.1f peak_rss_mb=%.1f peak_before_save_mb=%.1f\n",
                QFileInfo(path).size() / 1048576.0, model.page_count(), save, resave, clean, sync,
                save / std::max(1.0, mutool), bytes / 1048576.0, peak_rss_mb(), before);
    return 0;
}

// Small edits on a big file: adding marks (checkpoint), deleting one annotation, its undo and
// redo, and what the history holds after `--times` steps.
int undo_scale(const QStringList& args)
{
    // Fills the history with marks, then deletes one annotation as the last step and times its
    // undo and redo.
    if (args.size() < 2)
        return 2;
    const QString path = args[1];
    const int times = std::max(1, option(args, QStringLiteral("--times")).value_or(QStringLiteral("40")).toInt());
    PdfDocument model(path);
    const int pages = std::max(1, model.page_count());
    const double before = rss_mb();
    QElapsedTimer timer;
    double checkpoint_ms = 0, worst_checkpoint = 0;
    // One step fewer than asked, because the deletion below is the last: 40 means 39 marks and one
    // deletion.
    for (int i = 0; i < times - 1; ++i) {
        // Covers the checkpoint alone; adding the mark and notifying the views stay outside the
        // figure.
        timer.start();
        model.checkpoint(QStringLiteral("bench"));
        const double ms = ms_since(timer);
        checkpoint_ms += ms;
        worst_checkpoint = std::max(worst_checkpoint, ms);
        // Marks go round the pages, and x moves by one point each time, so marks that land on the
        // same page do not coincide.
        mupdf::add_redaction_mark(model.page_ref(i % pages), QRectF(10 + i, 10, 20, 20), Rgb{0, 0, 0}, QString());
        model.notify_pages({i % pages});
    }
    // Looked up before the timer starts, so finding the annotation does not count towards the
    // deletion.
    const int xref = mupdf::page_annots(model.page_ref(0)).front().xref;
    timer.start();
    model.edit(QStringLiteral("Sil"), DocumentChange::on_pages({0}),
               [&] { mupdf::delete_annot(model.page_ref(0), xref); });
    const double delete_ms = ms_since(timer);
    qint64 history = 0;
    // Summed before the undo, while the deletion is still among the steps that can be undone.
    for (const HistoryEntry& e : model.undo_history())
        history += e.bytes();
    timer.start();
    model.undo();
    const double undo_ms = ms_since(timer);
    timer.start();
    // Draws page 0 as the undo left it, before the redo deletes the annotation again.
    mupdf::render_page(model.page(0).get(), 96.0f / 72.0f);
    const double render_ms = ms_since(timer);
    timer.start();
    model.redo();
    const double redo_ms = ms_since(timer);
    std::printf("undo-scale file_mb=%.1f steps=%d checkpoint_ms_avg=%.2f checkpoint_ms_max=%.2f delete_ms=%.1f "
                "undo_ms=%.1f redo_ms=%.1f render_ms=%.1f history_mb=%.2f rss_growth_mb=%.1f\n",
                QFileInfo(path).size() / 1048576.0, int(model.undo_history().size()),
                checkpoint_ms / std::max(1, times - 1), worst_checkpoint, delete_ms, undo_ms, redo_ms, render_ms,
                history / 1048576.0, rss_mb() - before);
    return 0;
}

// What readying a file for its first edit costs: the header check of its object table, which
// every opening pays, against reading every object, which only a damaged table needs.
int settle_scale(const QStringList& args)
{
    if (args.size() < 2)
        return 2;
    // as PdfDocument opens it: small files read whole, large ones as they are used
    QFile file(args[1]);
    mupdf::Document doc = file.size() <= READ_WHOLE_LIMIT && file.open(QIODevice::ReadOnly)
        ? mupdf::open_pdf(file.readAll())
        : mupdf::open_pdf(std::static_pointer_cast<mupdf::ByteSource>(atomic_write::HeldFile::open(args[1])));
    const double before = rss_mb();
    QElapsedTimer timer;
    timer.start();
    const bool damaged = mupdf::table_needs_settling(doc.get());
    const double check_ms = ms_since(timer);
    const double after_check = rss_mb();
    timer.start();
    mupdf::settle_objects(doc.get());
    const double settle_ms = ms_since(timer);
    int objects = 0;
    objects = mupdf::object_count(doc.get());
    std::printf("settle-scale file_mb=%.1f objects=%d damaged=%d check_ms=%.1f check_rss_mb=%.1f settle_ms=%.1f "
                "settle_rss_mb=%.1f\n",
                QFileInfo(args[1]).size() / 1048576.0, objects, int(damaged), check_ms, after_check - before, settle_ms,
                rss_mb() - after_check);
    return 0;
}

const RegisterBench make_scan_reg("make-scan", "make-scan OUT.pdf [--pages 50] [--mb 109]", &make_scan);
const RegisterBench open_reg("open-scale", "open-scale FILE", &open_scale);
const RegisterBench save_reg("save-scale", "save-scale FILE", &save_scale);
const RegisterBench undo_reg("undo-scale", "undo-scale FILE [--times 40]", &undo_scale);
const RegisterBench settle_reg("settle-scale", "settle-scale FILE", &settle_scale);

} // namespace
