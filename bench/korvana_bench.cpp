// Benchmarks of the hot paths: rendering, opening, taking checkpoints and scrolling through a
// long document. Each command prints its result as its last line, for comparison with `mutool`
// on the same pages.
//
//   korvana-bench render FILE [--zoom Z] [--pages A-B]
//   korvana-bench open FILE
//   korvana-bench checkpoint FILE [--times N]
//   korvana-bench scroll FILE
//   korvana-bench make-pages N OUT.pdf
//   korvana-bench save-line FILE

#include "document/pdf_document.h"
#include "mupdf/redactions.h"
#include "mupdf/document_io.h"
#include "mupdf/font_subset.h"
#include "operations/text_insert.h"
#include "viewer/page_render.h"
#include "viewer/pdf_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: korvana-bench render FILE [--zoom Z] [--pages A-B]\n"
                 "       korvana-bench open FILE\n"
                 "       korvana-bench checkpoint FILE [--times N]\n"
                 "       korvana-bench scroll FILE\n"
                 "       korvana-bench make-pages N OUT.pdf\n"
                 "       korvana-bench save-line FILE\n");
    return 2;
}

double ms_since(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The value after `name` in the arguments, if given.
std::optional<QString> option(const QStringList& args, const QString& name)
{
    const int i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.size())
        return std::nullopt;
    return args[i + 1];
}

// Resident memory high-water mark of this process in MiB.
double peak_rss_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

int bench_render(const QString& path, const QStringList& args)
{
    const double zoom = option(args, QStringLiteral("--zoom")).value_or(QStringLiteral("1")).toDouble();
    PdfDocument model(path);
    int first = 1;
    int last = model.page_count();
    if (const auto range = option(args, QStringLiteral("--pages"))) {
        const QStringList ends = range->split(QLatin1Char('-'));
        first = ends.value(0).toInt();
        last = ends.size() > 1 ? ends[1].toInt() : first;
    }
    first = std::max(first, 1);
    last = std::min(last, model.page_count());
    const double scale = zoom * BASE_DPI / 72.0;

    QElapsedTimer timer;
    timer.start();
    qint64 pixels = 0;
    for (int p = first; p <= last; ++p) {
        mupdf::Page page = model.page(p - 1);
        const QImage image = render_page_image(page.get(), scale, 1.0, false);
        pixels += qint64(image.width()) * image.height();
    }
    const double ms = ms_since(timer);
    const int pages = std::max(0, last - first + 1);
    std::printf("pixels=%lld\n", static_cast<long long>(pixels));
    std::printf("render pages=%d ms_per_page=%.3f\n", pages, pages ? ms / pages : 0.0);
    return 0;
}

int bench_open(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    PdfDocument model(path);
    if (model.page_count() > 0) {
        mupdf::Page page = model.page(0);
        render_page_image(page.get(), BASE_DPI / 72.0, 1.0, false);
    }
    std::printf("open ms=%.3f\n", ms_since(timer));
    return 0;
}

// Each step is a small edit on one page (a redaction mark), as the user makes them: what a
// checkpoint costs in time and in memory, and what undoing it costs.
int bench_checkpoint(const QString& path, const QStringList& args)
{
    const int times = std::max(1, option(args, QStringLiteral("--times")).value_or(QStringLiteral("10")).toInt());
    PdfDocument model(path);
    const int pages = std::max(1, model.page_count());
    double checkpoint_ms = 0;
    QElapsedTimer timer;
    for (int i = 0; i < times; ++i) {
        timer.start();
        model.checkpoint(QStringLiteral("bench"));
        checkpoint_ms += ms_since(timer);
        mupdf::add_redaction_mark(model.page_ref(i % pages), QRectF(10 + i, 10, 20, 20), Rgb{0, 0, 0}, QString());
        model.notify_pages({i % pages});
    }
    qint64 bytes = 0;
    for (const HistoryEntry& e : model.undo_history())
        bytes += e.bytes();
    timer.start();
    int undone = 0;
    while (model.can_undo()) {
        model.undo();
        ++undone;
    }
    const double undo_ms = ms_since(timer);
    std::printf("checkpoint ms_per_op=%.3f bytes_per_step=%lld undo_ms_per_op=%.3f file_bytes=%lld\n",
                checkpoint_ms / times, static_cast<long long>(bytes / std::max(1, int(model.redo_history_size()))),
                undo_ms / std::max(1, undone), static_cast<long long>(QFileInfo(path).size()));
    return 0;
}

int bench_scroll(const QString& path)
{
    PdfDocument model(path);
    QElapsedTimer timer;
    timer.start();
    PdfView view(&model, nullptr);
    std::printf("build ms=%.3f\n", ms_since(timer));
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();

    auto images_alive = [&] {
        return int(std::count_if(view.items().begin(), view.items().end(),
                                 [](const PageItem* item) { return !item->pixmap.isNull(); }));
    };
    QScrollBar* bar = view.verticalScrollBar();
    int max_images = 0;
    int steps = 0;
    timer.restart();
    for (int value = 0;; value += bar->pageStep()) {
        bar->setValue(value);
        view._render_visible();
        QApplication::processEvents();
        max_images = std::max(max_images, images_alive());
        ++steps;
        if (value >= bar->maximum())
            break;
    }
    std::printf("steps=%d ms_per_step=%.3f\n", steps, ms_since(timer) / steps);

    // Painting cost of a full viewport of page images, which is what scrolling pays per frame.
    constexpr int frames = 50;
    timer.restart();
    for (int i = 0; i < frames; ++i)
        view.viewport()->repaint();
    std::printf("paint ms_per_frame=%.3f\n", ms_since(timer) / frames);

    std::printf("scroll pages=%d max_images=%d peak_rss_mb=%.1f\n", model.page_count(), max_images,
                peak_rss_mb());
    return 0;
}

// A long document of text pages, written out directly so that the benchmark does not depend on
// the code it measures.
int bench_make_pages(int count, const QString& out)
{
    QByteArray pdf("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    QList<qint64> offsets;
    auto object = [&](const QByteArray& body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int first_page = 4;
    QByteArray kids;
    for (int i = 0; i < count; ++i)
        kids += QByteArray::number(first_page + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Count " + QByteArray::number(count) + " /Kids [" + kids + "] >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < count; ++i) {
        QByteArray content = "0.9 0.93 1 rg 56 770 483 40 re f 0 0 0.4 RG 2 w 56 760 m 539 760 l S\n"
                             "BT /F1 20 Tf 0 g 64 780 Td (Sayfa "
                             + QByteArray::number(i + 1) + ") Tj ET\n";
        for (int line = 0; line < 44; ++line)
            content += "BT /F1 10 Tf 56 " + QByteArray::number(740 - 15 * line)
                       + " Td (Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                         "tempor incididunt ut labore et dolore.) Tj ET\n";
        // qCompress prefixes the zlib stream with four bytes of length.
        const QByteArray packed = qCompress(content).mid(4);
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents "
               + QByteArray::number(first_page + 2 * i + 1) + " 0 R >>");
        object("<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed
               + "\nendstream");
    }
    const qint64 xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";

    QFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("make-pages pages=%d bytes=%lld\n", count, static_cast<long long>(pdf.size()));
    return 0;
}

// One line in a catalogue font added to the first page, then saved: what the added font costs
// in the file, and what cutting it down costs in time.
int bench_save_line(const QString& path)
{
    const qint64 original = QFileInfo(path).size();
    PdfDocument model(path);
    {
        mupdf::Page page = model.page(0);
        operations::insert_text_lines(page.get(), {72, 120}, QStringLiteral("Merhaba ğüşıöçİĞÜŞÖÇ"),
                                      QStringLiteral("Arial"), 16, Rgb{0, 0, 0});
    }
    // The subsetting alone, on a reopened copy as a save makes one.
    mupdf::Document copy = mupdf::open_pdf(mupdf::write_pdf(model.doc(), mupdf::WriteOptions{}));
    QElapsedTimer timer;
    timer.start();
    const mupdf::SubsetResult subset = mupdf::subset_added_fonts(copy.get());
    const double subset_ms = ms_since(timer);
    timer.restart();
    const QByteArray saved = model.build_bytes();
    std::printf("save-line original_bytes=%lld saved_bytes=%lld program_bytes=%lld->%lld subset_ms=%.3f save_ms=%.3f\n",
                static_cast<long long>(original), static_cast<long long>(saved.size()),
                static_cast<long long>(subset.bytes_before), static_cast<long long>(subset.bytes_after), subset_ms,
                ms_since(timer));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString& command = args[0];
    try {
        if (command == QLatin1String("render"))
            return bench_render(args[1], args);
        if (command == QLatin1String("open"))
            return bench_open(args[1]);
        if (command == QLatin1String("checkpoint"))
            return bench_checkpoint(args[1], args);
        if (command == QLatin1String("scroll"))
            return bench_scroll(args[1]);
        if (command == QLatin1String("make-pages") && args.size() >= 3)
            return bench_make_pages(args[1].toInt(), args[2]);
        if (command == QLatin1String("save-line"))
            return bench_save_line(args[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvana-bench: %s\n", e.what());
        return 1;
    }
    return usage();
}
