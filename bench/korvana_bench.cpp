// Benchmarks of the hot paths: rendering, opening, taking checkpoints and scrolling through a
// long document. Each command prints its result as its last line, for comparison with `mutool`
// on the same pages.
//
//   korvana-bench render FILE [--zoom Z] [--pages A-B]
//   korvana-bench open FILE
//   korvana-bench checkpoint FILE [--times N]
//   korvana-bench scroll FILE
//   korvana-bench stall [FILE]
//   korvana-bench make-pages N OUT.pdf
//   korvana-bench save-line FILE
//   korvana-bench place-image OUT.pdf [--zoom Z] [--jpeg FILE] [--times N]
//   korvana-bench page-ops
//   korvana-bench thumbs FILE [--runs N]
//   korvana-bench merge FILE [--copies N] [--compacting]
//   korvana-bench assembly-scaling [--sizes 500,1000,2000]
//   korvana-bench search FILE [--query Q]
//   korvana-bench move-image FILE [--times N]
//   korvana-bench export-images FILE [--pages N] [--dpi D]
//   korvana-bench export-text FILE
//   korvana-bench scrub FILE
//   korvana-bench stamps FILE [--sizes 500,1000,2000] [--keep OUT.pdf]
//   korvana-bench ocr FILE [--pages N] [--scan]
//   korvana-bench print FILE [--first N]
//   korvana-bench optimize FILE [--pages N]

#include "bench_modes.h"
#include "document/pdf_document.h"
#include "jobs/job_runner.h"
#include "mupdf/font_subset.h"
#include "mupdf/image_insert.h"
#include "mupdf/redactions.h"
#include "operations/assembly.h"
#include "operations/compress.h"
#include "operations/image_transform.h"
#include "operations/export.h"
#include "operations/metadata.h"
#include "operations/ocr.h"
#include "operations/page_ops.h"
#include "operations/search.h"
#include "operations/stamps.h"
#include "operations/text_insert.h"
#include "mupdf/document_io.h"
#include "mupdf/pages.h"
#include "panels/search_panel.h"
#include "panels/thumbnail_panel.h"
#include "settings/tool_settings.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "viewer/page_item.h"
#include "viewer/page_render.h"
#include "viewer/pdf_view.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: korvana-bench render FILE [--zoom Z] [--pages A-B]\n"
                 "       korvana-bench open FILE\n"
                 "       korvana-bench checkpoint FILE [--times N]\n"
                 "       korvana-bench scroll FILE\n"
                 "       korvana-bench stall [FILE]\n"
                 "       korvana-bench make-pages N OUT.pdf\n"
                 "       korvana-bench save-line FILE\n"
                 "       korvana-bench place-image OUT.pdf [--zoom Z] [--jpeg FILE] [--times N]\n"

                 "       korvana-bench page-ops\n"
                 "       korvana-bench thumbs FILE [--runs N]\n"
                 "       korvana-bench merge FILE [--copies N] [--compacting]\n"
                 "       korvana-bench assembly-scaling [--sizes 500,1000,2000]\n"
                 "       korvana-bench search FILE [--query Q]\n"
                 "       korvana-bench move-image FILE [--times N]\n"
                 "       korvana-bench export-images FILE [--pages N] [--dpi D]\n"
                 "       korvana-bench export-text FILE\n"
                 "       korvana-bench scrub FILE\n"
                 "       korvana-bench stamps FILE [--sizes 500,1000,2000] [--keep OUT.pdf]\n"
                 "       korvana-bench ocr FILE [--pages N] [--scan]\n"
                 "       korvana-bench print FILE [--first N]\n"
                 "       korvana-bench optimize FILE [--pages N]\n");
    for (const BenchMode& mode : bench_modes())
        std::fprintf(stderr, "       korvana-bench %s\n", mode.usage);
    return 2;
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

    // The view's two steps, timed apart: recording is what the GUI thread pays per page, the
    // rest happens on a worker.
    QElapsedTimer timer;
    timer.start();
    const double cpu_start = thread_cpu_ms();
    qint64 pixels = 0;
    qint64 record_ns = 0;
    for (int p = first; p <= last; ++p) {
        QElapsedTimer step;
        step.start();
        mupdf::Page page = model.page(p - 1);
        const PageRecording recording = record_page_image(page.get(), scale, 1.0, false);
        record_ns += step.nsecsElapsed();
        const QImage image = rasterise(recording);
        pixels += qint64(image.width()) * image.height();
    }
    const double ms = ms_since(timer);
    const double cpu_ms = thread_cpu_ms() - cpu_start;
    const int pages = std::max(0, last - first + 1);
    // On a shared machine the wall clock says more about the neighbours than about the code;
    // the thread's processor time does not.
    std::printf("pixels=%lld record_ms_per_page=%.3f cpu_ms_per_page=%.3f\n", static_cast<long long>(pixels),
                pages ? double(record_ns) / 1e6 / pages : 0.0, pages ? cpu_ms / pages : 0.0);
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
        view.render_visible();
        // The images come from the workers; a step ends when they are all shown.
        do
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        while (view.rendering());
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

int bench_make_pages(int count, const QString& out)
{
    const QByteArray pdf = make_pages(count);
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("make-pages pages=%d bytes=%lld\n", count, static_cast<long long>(pdf.size()));
    return 0;
}

// The event loop while long work runs: first a job that renders every page of a document it
// opened itself, then the view scrolling through the same document while its pages arrive
// from the workers.
int bench_stall(const std::optional<QString>& path)
{
    QByteArray bytes;
    if (path) {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(*path));
            return 1;
        }
        bytes = file.readAll();
    } else {
        bytes = make_pages(200);
    }

    // What the machine does to an idle event loop, for scale: on a shared machine the scheduler
    // alone leaves gaps.
    QByteArray idle;
    {
        StallMeter meter;
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        idle = meter.summary("idle");
    }

    int rendered = 0;
    double job_ms = 0;
    QByteArray job_stall;
    {
        QEventLoop loop;
        StallMeter meter;
        QElapsedTimer timer;
        timer.start();
        jobs::Job* job = jobs::JobRunner::shared()->start(
            nullptr,
            [bytes](jobs::JobControl& control) {
                const mupdf::Document doc = mupdf::open_pdf(bytes);
                const int count = mupdf::count_pages(doc.get());
                for (int p = 0; p < count; ++p) {
                    control.check();
                    const mupdf::Page page = mupdf::load_page(doc.get(), p);
                    rasterise(record_page_image(page.get(), BASE_DPI / 72.0, 1.0, false), control.cookie());
                    control.set_progress(p + 1, count);
                }
                return count;
            },
            [&](int count) { rendered = count; },
            [](const QString& error) { std::fprintf(stderr, "job failed: %s\n", qPrintable(error)); });
        QObject::connect(job, &jobs::Job::jobFinished, &loop, &QEventLoop::quit);
        loop.exec();
        job_ms = ms_since(timer);
        job_stall = meter.summary("job");
    }
    std::printf("job pages=%d ms_per_page=%.3f\n", rendered, rendered ? job_ms / rendered : 0.0);

    PdfDocument model(QString(), bytes);
    PdfView view(&model, nullptr);
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();
    const ScrollRun scrolled = scroll_like_a_key(view);
    const int steps = scrolled.steps;
    const QByteArray scroll_stall = scrolled.stall;
    std::printf("scroll steps=%d\n", steps);
    std::printf("stall %s %s %s\n", idle.constData(), job_stall.constData(), scroll_stall.constData());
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

// A photograph-like 4000 × 3000 JPEG: smooth gradients with fine detail, so that the decoder
// does a camera picture's work.
QString make_photo(const QString& folder)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor(30, 90, 160));
    sky.setColorAt(0.5, QColor(230, 200, 120));
    sky.setColorAt(1, QColor(40, 110, 50));
    painter.fillRect(photo.rect(), sky);
    for (int i = 0; i < 4000; i += 7)
        painter.fillRect(i, (i * 37) % 3000, 5, 40, QColor((i * 13) % 256, (i * 7) % 256, (i * 3) % 256));
    painter.end();
    const QString path = folder + QStringLiteral("/photo.jpg");
    photo.save(path, "JPG", 90);
    return path;
}

// Places a 4000 × 3000 JPEG over the first half of an A4 page and draws that page again, as
// the image tool and the view do; the document is saved to OUT.pdf, and the same page of it is
// drawn by `mutool draw` at the same resolution for comparison (the fastest of N runs each).
int bench_place_image(const QString& out, const QStringList& args)
{
    const double zoom = option(args, QStringLiteral("--zoom")).value_or(QStringLiteral("1")).toDouble();
    const int times = std::max(1, option(args, QStringLiteral("--times")).value_or(QStringLiteral("5")).toInt());
    QTemporaryDir folder;
    const QString jpeg = option(args, QStringLiteral("--jpeg")).value_or(QString());
    const QString photo = jpeg.isEmpty() ? make_photo(folder.path()) : jpeg;
    const QByteArray blank = make_pages(1);
    const double scale = zoom * BASE_DPI / 72.0;

    double best_place = 1e300;
    double best_render = 1e300;
    QByteArray saved;
    for (int run = 0; run < times; ++run) {
        PdfDocument model(QString(), blank);
        // Each run starts cold, as a newly chosen file would.
        mupdf::empty_caches();
        QElapsedTimer timer;
        timer.start();
        const mupdf::ImageFile file = mupdf::load_image_file(photo);
        model.edit(QStringLiteral("Görsel ekle"), DocumentChange::on_pages({0}, ChangeFlag::PAGE_CONTENT),
                   [&] { mupdf::insert_image(model.page_ref(0), file, QRectF(50, 50, 495, 371)); });
        const double place_ms = ms_since(timer);
        timer.restart();
        mupdf::Page page = model.page(0);
        const QImage image = rasterise(record_page_image(page.get(), scale, 1.0, false));
        const double render_ms = ms_since(timer);
        best_place = std::min(best_place, place_ms);
        best_render = std::min(best_render, render_ms);
        if (saved.isEmpty())
            saved = model.build_bytes();
    }
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(saved) != saved.size())
        throw std::runtime_error("cannot write the output file");
    file.close();

    double best_mutool = -1;
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    const QString dpi = QString::number(zoom * BASE_DPI);
    for (int run = 0; !mutool.isEmpty() && run < times; ++run) {
        QElapsedTimer timer;
        timer.start();
        QProcess p;
        p.start(mutool, {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), dpi, QStringLiteral("-o"),
                         folder.path() + QStringLiteral("/page.pnm"), out, QStringLiteral("1")});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            break;
        const double ms = ms_since(timer);
        best_mutool = best_mutool < 0 ? ms : std::min(best_mutool, ms);
    }
    const double ours = best_place + best_render;
    std::printf("place-image place_ms=%.1f render_ms=%.1f total_ms=%.1f mutool_draw_ms=%.1f ratio=%.2f\n", best_place,
                best_render, ours, best_mutool, best_mutool > 0 ? ours / best_mutool : 0.0);
    return 0;
}

// A page order as qpdf's page list: 1-based, runs of consecutive pages as ranges.
QString qpdf_page_list(const std::vector<int>& order)
{
    QStringList parts;
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && order[j + 1] == order[j] + 1)
            ++j;
        parts << (i == j ? QString::number(order[i] + 1)
                         : QStringLiteral("%1-%2").arg(order[i] + 1).arg(order[j] + 1));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

// Deleting half the pages, moving a quarter of them to the end and reversing all, each from
// opening the file to the saved bytes, next to qpdf making the same page selection.
int bench_page_ops()
{
    QTemporaryDir dir;
    for (const int n : {500, 1000, 2000}) {
        const QString path = dir.filePath(QStringLiteral("pages-%1.pdf").arg(n));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(make_pages(n)) < 0)
            return 1;
        file.close();
        std::vector<int> odd_pages;
        std::vector<int> every_fourth;
        for (int i = 0; i < n; ++i) {
            if (i % 2)
                odd_pages.push_back(i);
            if (i % 4 == 0)
                every_fourth.push_back(i);
        }
        std::vector<int> kept;
        for (int i = 0; i < n; i += 2)
            kept.push_back(i);
        struct Case {
            const char* name;
            std::function<void(pdf_document*)> edit;
            std::vector<int> order; // the same result as a page list
        };
        const std::vector<int> moved = operations::moved_order(every_fourth, n, operations::MoveWhere::LAST);
        const std::vector<Case> cases{
            {"delete-half", [&](pdf_document* d) { operations::delete_pages(d, odd_pages); }, kept},
            {"move-quarter", [&](pdf_document* d) { operations::reorder_pages(d, moved); }, moved},
            {"reverse", [&](pdf_document* d) { operations::reorder_pages(d, operations::reversed_order(n)); },
             operations::reversed_order(n)},
        };
        for (const Case& c : cases) {
            QElapsedTimer timer;
            timer.start();
            PdfDocument model(path);
            const double open_ms = ms_since(timer);
            model.edit(QStringLiteral("bench"), DocumentChange::structure(), [&] { c.edit(model.doc()); });
            const double edit_ms = ms_since(timer) - open_ms;
            const QByteArray saved = model.build_bytes();
            const double total_ms = ms_since(timer);
            if (mupdf::count_pages(mupdf::open_pdf(saved).get()) != int(c.order.size()))
                std::fprintf(stderr, "page-ops: %s gave a wrong page count\n", c.name);
            const double qpdf = tool_ms(QStringLiteral("qpdf"),
                                        {path, QStringLiteral("--pages"), path, qpdf_page_list(c.order),
                                         QStringLiteral("--"), dir.filePath(QStringLiteral("qpdf.pdf"))});
            std::printf("page-ops pages=%d case=%s open_ms=%.1f edit_ms=%.1f total_ms=%.1f qpdf_ms=%.1f ratio=%.2f\n",
                        n, c.name, open_ms, edit_ms, total_ms, qpdf, qpdf > 0 ? total_ms / qpdf : -1.0);
        }
    }
    return 0;
}

// Opening a document with the thumbnail panel shown: the time until the view shows the first
// page and the panel's first screenful of thumbnails is drawn, next to mutool drawing page 1 at
// the view's scale and the same thumbnails at their size. A single process start of mutool
// varies by half its time here, so both sides are the median of --runs tries; between ours the
// glyph cache and the object store are emptied, as a fresh mutool starts with neither.
int bench_thumbs(const QString& path, const QStringList& args)
{
    const int runs = std::max(1, option(args, QStringLiteral("--runs")).value_or(QStringLiteral("5")).toInt());
    // The editor's window is up before the user opens a file: the time runs from opening it.
    MainWindow window;
    window.resize(1400, 900);
    window.show();
    const auto settle = [] {
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> built, first_page, screenful;
    for (int run = 0; run < runs; ++run) {
        if (run > 0) {
            window.action("file.close")->trigger();
            mupdf::empty_caches();
        }
        settle();
        QElapsedTimer timer;
        timer.start();
        window.open_file(path);
        DocumentTab& tab = *window.current_tab();
        built.push_back(ms_since(timer));
        double first_page_ms = -1;
        while (timer.elapsed() < 120000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const std::vector<PageItem*>& items = tab.view->items();
            if (first_page_ms < 0 && !items.empty() && !items.front()->pixmap.isNull())
                first_page_ms = ms_since(timer);
            if (first_page_ms >= 0 && !tab.thumbs->rendering() && !tab.thumbs->drawn_pages().isEmpty())
                break;
        }
        first_page.push_back(first_page_ms);
        screenful.push_back(ms_since(timer));
    }
    DocumentTab& tab = *window.current_tab();
    const int thumbs = int(tab.thumbs->drawn_pages().size());
    const QString dpi = QString::number(72 * tab.view->zoom() * tab.devicePixelRatioF(), 'f', 1);
    const QString side = QString::number(qRound(ThumbnailPanel::THUMB_W * 1.4 * tab.devicePixelRatioF()));
    const QStringList quiet{QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("pnm"),
                            QStringLiteral("-o"), QStringLiteral("/dev/null")};
    std::vector<double> page_runs, thumb_runs;
    for (int run = 0; run < runs; ++run) {
        page_runs.push_back(tool_ms(QStringLiteral("mutool"),
                                    quiet + QStringList{QStringLiteral("-r"), dpi, path, QStringLiteral("1")}));
        thumb_runs.push_back(tool_ms(QStringLiteral("mutool"),
                                     quiet + QStringList{QStringLiteral("-w"), side, QStringLiteral("-h"), side, path,
                                                         QStringLiteral("1-%1").arg(thumbs)}));
    }
    const double page_ms = median(page_runs);
    const double thumbs_ms = median(thumb_runs);
    const double total_ms = median(screenful);
    std::printf("thumbs pages=%d runs=%d built_ms=%.1f first_page_ms=%.1f screenful_ms=%.1f thumbnails=%d "
                "mutool_page_ms=%.1f mutool_thumbs_ms=%.1f ratio=%.2f peak_rss_mb=%.1f\n",
                tab.model->page_count(), runs, median(built), median(first_page), total_ms, thumbs, page_ms,
                thumbs_ms, page_ms > 0 && thumbs_ms > 0 ? total_ms / (page_ms + thumbs_ms) : -1.0, peak_rss_mb());
    QElapsedTimer timer;

    // What a structure change costs the panel: all items made again, thumbnails from the cache.
    timer.start();
    tab.thumbs->rebuild();
    std::printf("thumbs-rebuild ms=%.1f\n", ms_since(timer));

    // Scrolling the panel to the end a screenful at a time: what it holds stays bounded.
    QScrollBar* bar = tab.thumbs->verticalScrollBar();
    int max_held = 0;
    int steps = 0;
    timer.restart();
    for (int value = 0;; value += bar->pageStep()) {
        bar->setValue(value);
        do
            QApplication::processEvents();
        while (tab.thumbs->rendering());
        max_held = std::max(max_held, tab.thumbs->cached_count());
        ++steps;
        if (value >= bar->maximum())
            break;
    }
    std::printf("thumbs-scroll steps=%d ms_per_step=%.1f max_held=%d peak_rss_mb=%.1f\n", steps,
                ms_since(timer) / steps, max_held, peak_rss_mb());
    return 0;
}

// Merging `copies` copies of one file and saving the result, next to qpdf putting the same pages
// together. The save collects garbage and compresses; with --compacting it also de-duplicates
// objects as a normal save does, which MuPDF does by comparing objects pairwise.
int bench_merge(const QString& path, const QStringList& args)
{
    const int copies = option(args, QStringLiteral("--copies")).value_or(QStringLiteral("10")).toInt();
    QStringList paths;
    for (int i = 0; i < copies; ++i)
        paths << path;
    QElapsedTimer timer;
    timer.start();
    mupdf::Document merged = operations::merge_files(paths);
    const double merge_ms = ms_since(timer);
    timer.restart();
    mupdf::WriteOptions save_options;
    save_options.garbage = 1;
    save_options.deflate = true;
    if (args.contains(QStringLiteral("--compacting")))
        save_options = mupdf::compacting();
    const QByteArray bytes = mupdf::write_pdf(merged.get(), save_options);
    const double save_ms = ms_since(timer);
    const int pages = mupdf::count_pages(merged.get());

    QTemporaryDir dir;
    QStringList qpdf_args{QStringLiteral("--empty"), QStringLiteral("--pages")};
    qpdf_args += paths;
    qpdf_args << QStringLiteral("--") << dir.filePath(QStringLiteral("qpdf.pdf"));
    const double qpdf_ms = tool_ms(QStringLiteral("qpdf"), qpdf_args);
    std::printf("merge copies=%d pages=%d garbage=%d merge_ms=%.1f save_ms=%.1f total_ms=%.1f bytes=%lld qpdf_ms=%.1f ratio=%.2f\n",
                copies, pages, save_options.garbage, merge_ms, save_ms, merge_ms + save_ms, static_cast<long long>(bytes.size()), qpdf_ms,
                qpdf_ms > 0 ? (merge_ms + save_ms) / qpdf_ms : 0.0);
    return 0;
}

// Extracting every other page and splitting into files of ten pages, at growing page counts:
// time per page should stay flat.
int bench_assembly_scaling(const QStringList& args)
{
    const QStringList sizes =
        option(args, QStringLiteral("--sizes")).value_or(QStringLiteral("500,1000,2000")).split(QLatin1Char(','));
    for (const QString& size : sizes) {
        const int count = size.toInt();
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("in.pdf"));
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(make_pages(count)) < 0)
            return 1;
        file.close();
        PdfDocument model(input);
        operations::PageList odd;
        for (int i = count - 1; i >= 0; i -= 2)
            odd.append(i);
        QElapsedTimer timer;
        timer.start();
        mupdf::Document extracted = operations::extract_pages(model.doc(), odd);
        const double extract_ms = ms_since(timer);
        timer.restart();
        const QStringList files = operations::split_document(model.doc(), operations::split_every(count, 10),
                                                             dir.filePath(QStringLiteral("parts")), QStringLiteral("p"));
        const double split_ms = ms_since(timer);
        const double qpdf_split_ms =
            tool_ms(QStringLiteral("qpdf"), {QStringLiteral("--split-pages=10"), input, dir.filePath(QStringLiteral("q-%d.pdf"))});
        std::printf("assembly-scaling pages=%d extract_ms=%.1f extract_us_per_page=%.1f split_files=%d split_ms=%.1f "
                    "split_us_per_page=%.1f qpdf_split_ms=%.1f\n",
                    count, extract_ms, extract_ms * 1000 / odd.size(), int(files.size()), split_ms,
                    split_ms * 1000 / count, qpdf_split_ms);
    }
    return 0;
}

struct StampTimes {
    int pages = 0;
    double stamp_ms = 0;
    double save_ms = 0;
};

// A text watermark and page numbers on every page of `input`, each as one step of the history as
// the commands take it, then a normal save to `output`.
StampTimes stamp_all(const QString& input, const QString& output)
{
    PdfDocument model(input);
    operations::PageList all;
    for (int i = 0; i < model.page_count(); ++i)
        all.append(i);
    QElapsedTimer timer;
    timer.start();
    model.edit(QStringLiteral("Filigran"), DocumentChange::structure(),
               [&] { operations::watermark(model.doc(), all, QStringLiteral("GİZLİ")); });
    model.edit(QStringLiteral("Sayfa numarası"), DocumentChange::structure(),
               [&] { operations::header_footer(model.doc(), all, QStringLiteral("Sayfa {n} / {total}")); });
    StampTimes times;
    times.pages = int(all.size());
    times.stamp_ms = ms_since(timer);
    timer.restart();
    model.save(output);
    times.save_ms = ms_since(timer);
    return times;
}

// Stamping a long document against qpdf laying a one-page watermark PDF over every page; then
// the same at growing page counts, where the time per page should stay flat.
int bench_stamps(const QString& path, const QStringList& args)
{
    QTemporaryDir dir;
    const QString wm = dir.filePath(QStringLiteral("wm.pdf"));
    {
        PdfDocument blank;
        blank.edit(QStringLiteral("Filigran"), DocumentChange::structure(),
                   [&] { operations::watermark(blank.doc(), {0}, QStringLiteral("GİZLİ")); });
        blank.save(wm);
    }
    const QString kept = option(args, QStringLiteral("--keep")).value_or(dir.filePath(QStringLiteral("ours.pdf")));
    const StampTimes ours = stamp_all(path, kept);
    const double qpdf_ms = tool_ms(QStringLiteral("qpdf"), {path, QStringLiteral("--overlay"), wm, QStringLiteral("--repeat=1"),
                                                            QStringLiteral("--"), dir.filePath(QStringLiteral("qpdf.pdf"))});
    const double total = ours.stamp_ms + ours.save_ms;
    std::printf("stamps pages=%d stamp_ms=%.1f save_ms=%.1f total_ms=%.1f bytes=%lld qpdf_overlay_ms=%.1f ratio=%.2f\n",
                ours.pages, ours.stamp_ms, ours.save_ms, total,
                static_cast<long long>(QFileInfo(kept).size()), qpdf_ms,
                qpdf_ms > 0 ? total / qpdf_ms : 0.0);
    const QStringList sizes =
        option(args, QStringLiteral("--sizes")).value_or(QStringLiteral("500,1000,2000")).split(QLatin1Char(','));
    for (const QString& size : sizes) {
        const int count = size.toInt();
        const QString input = dir.filePath(QStringLiteral("in-%1.pdf").arg(count));
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(make_pages(count)) < 0)
            return 1;
        file.close();
        const StampTimes t = stamp_all(input, dir.filePath(QStringLiteral("out-%1.pdf").arg(count)));
        std::printf("stamps-scaling pages=%d stamp_ms=%.1f stamp_us_per_page=%.1f save_ms=%.1f save_us_per_page=%.1f\n",
                    count, t.stamp_ms, t.stamp_ms * 1000 / count, t.save_ms, t.save_ms * 1000 / count);
    }
    return 0;
}

// Printing to a PDF file at the printer's 300 dpi, first the first N pages, then every page: the
// memory high-water mark should not grow with the page count, since one page image is held at a
// time. Compared with mutool drawing the same pages at 300 dpi.
int bench_print(const QString& path, const QStringList& args)
{
    const int first = std::max(1, option(args, QStringLiteral("--first")).value_or(QStringLiteral("10")).toInt());
    MainWindow window;
    window.open_file(path);
    DocumentTab* tab = window.current_tab();
    if (!tab)
        return 1;
    const int count = tab->model->page_count();
    QTemporaryDir dir;
    const auto print = [&](int pages) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
        QList<int> list;
        for (int i = 0; i < pages; ++i)
            list << i;
        QElapsedTimer timer;
        timer.start();
        window._print(printer, tab, list);
        return ms_since(timer);
    };
    const int head = std::min(first, count);
    print(head);
    const double rss_head = peak_rss_mb();
    const double ms = print(count);
    const double rss_all = peak_rss_mb();
    const double mutool = tool_ms(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-r"), QStringLiteral("300"),
                                                          QStringLiteral("-o"), dir.filePath(QStringLiteral("m%d.png")), path});
    std::printf("print pages=%d ms_per_page=%.1f peak_rss_mb_after_%d=%.1f peak_rss_mb_after_all=%.1f "
                "mutool_draw_ms_per_page=%.1f ratio=%.2f\n",
                count, ms / count, head, rss_head, rss_all, mutool / count, mutool > 0 ? ms / mutool : 0.0);
    for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("m*.png")}))
        QFile::remove(dir.filePath(name));
    return 0;
}

} // namespace

// A whole-document search, against MuPDF reading the text of the same pages: the matcher alone,
// then the panel as the user runs it (slices on the event loop, list and view filled), with the
// longest time the event loop waited for a turn.
int bench_search(const QString& path, const QStringList& args)
{
    const int at = int(args.indexOf(QStringLiteral("--query")));
    const QString query = at >= 0 && at + 1 < args.size() ? args[at + 1] : QStringLiteral("sayfa");
    QElapsedTimer timer;
    double core_ms = 0;
    size_t core_hits = 0;
    {
        PdfDocument model(path);
        timer.start();
        core_hits = operations::search_document(model.doc(), query, {}).size();
        core_ms = ms_since(timer);
    }

    ToolSettings settings;
    DocumentTab tab(new PdfDocument(path), &settings);
    tab.resize(1400, 900);
    tab.show();
    tab.sidebar->setCurrentWidget(tab.search);
    QApplication::processEvents();
    qint64 longest = 0, last = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, timer.elapsed() - last);
        last = timer.elapsed();
    });
    tab.search->query->setText(query);
    timer.restart();
    ticker.start(5);
    tab.search->search();
    while (tab.search->searching())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double panel_ms = ms_since(timer);
    ticker.stop();

    // What the last turn costs: handing every hit to the view.
    timer.restart();
    tab.view->set_search_results(tab.search->results(), 0);
    const double show_ms = ms_since(timer);

    const int pages = tab.model->page_count();
    const double mutool_ms = tool_ms(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"),
                                                                QStringLiteral("-F"), QStringLiteral("stext"),
                                                                QStringLiteral("-o"), QStringLiteral("/dev/null"), path,
                                                                QStringLiteral("1-%1").arg(pages)});
    std::printf("search pages=%d hits=%zu panel_hits=%zu core_ms=%.1f panel_ms=%.1f longest_stall_ms=%lld "
                "view_show_ms=%.1f mutool_stext_ms=%.1f core_ratio=%.2f panel_ratio=%.2f\n",
                pages, core_hits, tab.search->results().size(), core_ms, panel_ms, static_cast<long long>(longest),
                show_ms, mutool_ms, mutool_ms > 0 ? core_ms / mutool_ms : -1.0, mutool_ms > 0 ? panel_ms / mutool_ms : -1.0);
    return 0;
}

// What the image move tool costs on the first page that draws an image: listing the page's
// image drawings (the first hover or click) and one arrow-key move (checkpoint, content
// rewrite, verification), next to mutool drawing the same page.
int bench_move_image(const QString& path, const QStringList& args)
{
    const int times = std::max(1, option(args, QStringLiteral("--times")).value_or(QStringLiteral("5")).toInt());
    PdfDocument model(path);
    int pno = -1;
    int xref = 0;
    for (int i = 0; i < model.page_count() && pno < 0; ++i) {
        for (const operations::ImagePlacement& p : operations::image_placements(model.page_ref(i))) {
            if (p.xref) {
                pno = i;
                xref = p.xref;
                break;
            }
        }
    }
    if (pno < 0)
        throw std::runtime_error("no page draws an image object");

    double best_list = 1e300;
    double best_move = 1e300;
    for (int run = 0; run < times; ++run) {
        QElapsedTimer timer;
        timer.start();
        const std::size_t count = operations::image_placements(model.page_ref(pno)).size();
        best_list = std::min(best_list, ms_since(timer));
        timer.restart();
        const bool moved = model.edit(QStringLiteral("İmza / görsel kaydır"), DocumentChange::on_pages({pno}, ChangeFlag::PAGE_CONTENT),
                                      [&] { operations::transform_image(model.page_ref(pno), xref, 0, operations::translation(1, 0)); });
        best_move = std::min(best_move, ms_since(timer));
        if (!moved || count == 0)
            throw std::runtime_error("the image could not be moved");
    }
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    QTemporaryDir folder;
    double best_mutool = -1;
    for (int run = 0; !mutool.isEmpty() && run < times; ++run) {
        const double ms = tool_ms(mutool, {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("96"),
                                           QStringLiteral("-o"), folder.path() + QStringLiteral("/page.pnm"), path,
                                           QString::number(pno + 1)});
        if (ms >= 0)
            best_mutool = best_mutool < 0 ? ms : std::min(best_mutool, ms);
    }
    const double ours = best_list + best_move;
    std::printf("move-image page=%d list_ms=%.2f move_ms=%.2f mutool_draw_ms=%.1f ratio=%.2f\n", pno + 1, best_list,
                best_move, best_mutool, best_mutool > 0 ? ours / best_mutool : 0.0);
    return 0;
}

// Best of three runs of `work`, in milliseconds: the disk cache and the CPU sharing of this
// machine make single runs noisy.
double best_of_three(const std::function<double()>& work)
{
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        const double ms = work();
        if (ms >= 0 && (best < 0 || ms < best))
            best = ms;
    }
    return best;
}

operations::PageList first_pages(int count)
{
    operations::PageList pages;
    for (int i = 0; i < count; ++i)
        pages << i;
    return pages;
}

// The first N pages as PNG files, against mutool drawing the same pages at the same resolution.
int bench_export_images(const QString& path, const QStringList& args)
{
    const int dpi = option(args, QStringLiteral("--dpi")).value_or(QStringLiteral("150")).toInt();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    const int count = std::min(option(args, QStringLiteral("--pages")).value_or(QStringLiteral("200")).toInt(),
                               mupdf::count_pages(mupdf::open_pdf(bytes).get()));
    QTemporaryDir dir;
    int written = 0;
    const double ours = best_of_three([&] {
        QElapsedTimer timer;
        timer.start();
        const mupdf::Document doc = mupdf::open_pdf(bytes);
        written = int(operations::export_page_images(&doc->super, first_pages(count), dir.filePath(QStringLiteral("k")),
                                                     QStringLiteral("b"), dpi, QStringLiteral("png"))
                          .size());
        return ms_since(timer);
    });
    QDir().mkpath(dir.filePath(QStringLiteral("m")));
    const double mutool = best_of_three([&] {
        return tool_ms(QStringLiteral("mutool"),
                       {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QString::number(dpi),
                        QStringLiteral("-o"), dir.filePath(QStringLiteral("m/out%d.png")), path,
                        QStringLiteral("1-%1").arg(count)});
    });
    std::printf("export-images: %d pages at %d dpi: %.0f ms, mutool draw %.0f ms, ratio %.2f, peak %.0f MiB\n", written,
                dpi, ours, mutool, mutool > 0 ? ours / mutool : -1.0, peak_rss_mb());
    return 0;
}

// The whole document as plain text, against mutool's text output of it.
int bench_export_text(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    QTemporaryDir dir;
    int count = 0;
    const double ours = best_of_three([&] {
        QElapsedTimer timer;
        timer.start();
        const mupdf::Document doc = mupdf::open_pdf(bytes);
        count = mupdf::count_pages(doc.get());
        operations::export_text(&doc->super, first_pages(count), dir.filePath(QStringLiteral("k.txt")));
        return ms_since(timer);
    });
    const double mutool = best_of_three([&] {
        return tool_ms(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                                  QStringLiteral("txt"), QStringLiteral("-o"),
                                                  dir.filePath(QStringLiteral("m.txt")), path});
    });
    std::printf("export-text: %d pages: %.0f ms, mutool draw %.0f ms, ratio %.2f\n", count, ours, mutool,
                mutool > 0 ? ours / mutool : -1.0);
    return 0;
}

// The properties command with hidden data removed, as one undoable step, and the save after it,
// next to mutool rewriting the same file with garbage collection.
int bench_scrub(const QString& path)
{
    QTemporaryDir dir;
    PdfDocument model(path);
    QElapsedTimer timer;
    timer.start();
    const bool done = model.edit(QStringLiteral("Meta veri"), DocumentChange::structure(), [&] {
        operations::sanitize(model.doc());
        operations::Metadata info = operations::metadata(model.doc());
        info[QStringLiteral("title")] = QStringLiteral("Başlık");
        operations::set_metadata(model.doc(), info);
    });
    const double edit_ms = ms_since(timer);
    if (!done)
        return 1;
    timer.restart();
    model.save(dir.filePath(QStringLiteral("out.pdf")));
    const double save_ms = ms_since(timer);
    const double mutool_ms = tool_ms(QStringLiteral("mutool"), {QStringLiteral("clean"), QStringLiteral("-gg"), path,
                                                                dir.filePath(QStringLiteral("mutool.pdf"))});
    std::printf("scrub pages=%d edit_ms=%.1f save_ms=%.1f mutool_clean_ms=%.1f ratio=%.2f\n", model.page_count(), edit_ms,
                save_ms, mutool_ms, mutool_ms > 0 ? (edit_ms + save_ms) / mutool_ms : -1.0);
    return 0;
}

// A scanned-photo album: every page one A4 picture of 2400 × 3400 pixels (about 290 dpi),
// smooth colour under strong noise so that it compresses like a photograph, stored as JPEG of
// quality 92 as cameras and scanners write them; 12 pages make about 50 MB.
QByteArray photo_album(int pages)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}};
    QByteArray kids;
    QRandomGenerator noise(11);
    for (int p = 0; p < pages; ++p) {
        const int page_obj = int(objects.size()) + 1;
        QImage photo(2400, 3400, QImage::Format_RGB888);
        for (int y = 0; y < photo.height(); ++y) {
            uchar* row = photo.scanLine(y);
            for (int x = 0; x < photo.width(); ++x) {
                const int n = int(noise.bounded(90));
                row[3 * x] = uchar(std::min(255, x / 12 + n));
                row[3 * x + 1] = uchar(std::min(255, y / 16 + n));
                row[3 * x + 2] = uchar(std::min(255, (x + y + p * 400) % 200 + n / 2));
            }
        }
        QByteArray jpeg;
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        photo.save(&out, "JPEG", 92);
        const QByteArray content = "q 595 0 0 842 0 0 cm /Im Do Q BT /F1 18 Tf 40 800 Td (Foto " + QByteArray::number(p + 1) + ") Tj ET";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + QByteArray::number(page_obj + 1)
                       + " 0 R /Resources << /XObject << /Im " + QByteArray::number(page_obj + 2)
                       + " 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"
                << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"
                << "<< /Type /XObject /Subtype /Image /Width 2400 /Height 3400 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                       "/Filter /DCTDecode /Length " + QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream";
        kids += QByteArray::number(page_obj) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return raw_pdf(objects);
}

// The optimized save at 150 dpi and quality 70 (images, then the strongest write) next to qpdf
// recompressing its streams and, where installed, Ghostscript's e-book preset. FILE is made as a
// photo album when it does not exist.
int bench_optimize(const QString& path, const QStringList& args)
{
    if (!QFileInfo::exists(path)) {
        const int idx = args.indexOf(QStringLiteral("--pages"));
        const QByteArray album = photo_album(idx > 0 ? args.value(idx + 1).toInt() : 12);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(album) != album.size())
            throw std::runtime_error("cannot write the sample document");
    }
    QTemporaryDir dir;
    const qint64 source = QFileInfo(path).size();
    QElapsedTimer timer;
    timer.start();
    PdfDocument model(path);
    PdfDocument copy(QString(), model.snapshot());
    operations::compress(copy.doc(), 160, 150, 70, false);
    mupdf::WriteOptions strongest;
    strongest.garbage = 4;
    strongest.deflate = strongest.deflate_images = strongest.deflate_fonts = true;
    const QByteArray ours = copy.build_bytes(strongest);
    const double ours_ms = ms_since(timer);

    const QString qpdf_out = dir.filePath(QStringLiteral("qpdf.pdf"));
    const double qpdf_ms = tool_ms(QStringLiteral("qpdf"), {QStringLiteral("--recompress-flate"), QStringLiteral("--compression-level=9"),
                                                            path, qpdf_out});
    double gs_ms = -1;
    qint64 gs_bytes = -1;
    if (!QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty()) {
        const QString gs_out = dir.filePath(QStringLiteral("gs.pdf"));
        gs_ms = tool_ms(QStringLiteral("gs"), {QStringLiteral("-q"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
                                                QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-dPDFSETTINGS=/ebook"),
                                                QStringLiteral("-sOutputFile=") + gs_out, path});
        gs_bytes = QFileInfo(gs_out).size();
    }
    std::printf("optimize source_bytes=%lld ours_bytes=%lld ours_ms=%.1f qpdf_bytes=%lld qpdf_ms=%.1f gs_bytes=%lld gs_ms=%.1f\n",
                static_cast<long long>(source), static_cast<long long>(ours.size()), ours_ms,
                static_cast<long long>(QFileInfo(qpdf_out).size()), qpdf_ms, static_cast<long long>(gs_bytes), gs_ms);
    return 0;
}

// Text recognition of the first N pages at 300 dpi, tur+eng, both ways of building the pages,
// next to the tesseract command line reading the same pages rendered to PNG files (one run
// over a list, so that it too loads its language data once). With --scan the pages are first
// turned into page images, as a scanner would deliver them; the sizes are of that document.
int bench_ocr(const QString& path, const QStringList& args)
{
    constexpr int DPI = 300;
    const QString language = QStringLiteral("tur+eng");
    const int wanted = std::max(1, option(args, QStringLiteral("--pages")).value_or(QStringLiteral("10")).toInt());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the file");
    mupdf::Document doc = mupdf::open_pdf(file.readAll());
    const int count = std::min(wanted, mupdf::count_pages(doc.get()));
    QTemporaryDir dir;
    QStringList pngs;
    for (int i = 0; i < count; ++i) {
        const QImage image = mupdf::render_page(mupdf::load_page(doc.get(), i).get(), DPI / 72.0f);
        pngs << dir.filePath(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')));
        if (!image.save(pngs.back(), "PNG"))
            throw std::runtime_error("cannot write a page image");
    }
    if (args.contains(QStringLiteral("--scan"))) {
        doc = operations::images_to_pdf(pngs, QSizeF(595, 842));
        doc = mupdf::open_pdf(mupdf::write_pdf(doc.get(), mupdf::compacting()));
    }
    const qint64 input_bytes = mupdf::write_pdf(doc.get(), mupdf::compacting()).size();
    operations::PageList pages;
    for (int i = 0; i < count; ++i)
        pages << i;

    auto run = [&](bool rerender, qint64* bytes) {
        operations::OcrOptions options;
        options.rerender = rerender;
        options.include_text_pages = true;
        QElapsedTimer timer;
        timer.start();
        const mupdf::Document result = operations::ocr_document(doc.get(), pages, language, DPI, {}, options);
        const double ms = ms_since(timer);
        *bytes = mupdf::write_pdf(result.get(), mupdf::compacting()).size();
        return ms;
    };
    qint64 image_bytes = 0;
    qint64 layer_bytes = 0;
    const double ours = run(true, &image_bytes);
    const double layer = run(false, &layer_bytes);

    QFile list(dir.filePath(QStringLiteral("pages.txt")));
    if (!list.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the page list");
    list.write(pngs.join(QLatin1Char('\n')).toUtf8() + '\n');
    list.close();
    const double cli = tool_ms(QStringLiteral("tesseract"),
                               {list.fileName(), dir.filePath(QStringLiteral("cli")), QStringLiteral("-l"), language,
                                QStringLiteral("--dpi"), QString::number(DPI), QStringLiteral("pdf")});
    const qint64 cli_bytes = QFileInfo(dir.filePath(QStringLiteral("cli.pdf"))).size();
    std::printf("ocr pages=%d dpi=%d ms=%.0f text_layer_ms=%.0f tesseract_cli_ms=%.0f ratio=%.2f "
                "input_bytes=%lld image_text_bytes=%lld text_layer_bytes=%lld tesseract_cli_bytes=%lld\n",
                count, DPI, ours, layer, cli, cli > 0 ? ours / cli : -1.0, static_cast<long long>(input_bytes),
                static_cast<long long>(image_bytes), static_cast<long long>(layer_bytes),
                static_cast<long long>(cli_bytes));
    return 0;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    const auto registered = [&](const QString& name) {
        return std::any_of(bench_modes().begin(), bench_modes().end(),
                           [&](const BenchMode& mode) { return name == QLatin1String(mode.name); });
    };
    if (args.isEmpty() || (args.size() < 2 && args[0] != QLatin1String("stall") && args[0] != QLatin1String("page-ops")
                              && args[0] != QLatin1String("assembly-scaling") && !registered(args[0])))
        return usage();
    const QString& command = args[0];
    try {
        if (command == QLatin1String("page-ops"))
            return bench_page_ops();
        if (command == QLatin1String("stall"))
            return bench_stall(args.size() > 1 ? std::optional<QString>(args[1]) : std::nullopt);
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
        if (command == QLatin1String("place-image"))
            return bench_place_image(args[1], args);
        if (command == QLatin1String("merge"))
            return bench_merge(args[1], args);
        if (command == QLatin1String("assembly-scaling"))
            return bench_assembly_scaling(args);
        if (command == QLatin1String("thumbs"))
            return bench_thumbs(args[1], args);
        if (command == QLatin1String("search"))
            return bench_search(args[1], args);
        if (command == QLatin1String("move-image"))
            return bench_move_image(args[1], args);
        if (command == QLatin1String("export-images"))
            return bench_export_images(args[1], args);
        if (command == QLatin1String("export-text"))
            return bench_export_text(args[1]);
        if (command == QLatin1String("scrub"))
            return bench_scrub(args[1]);
        if (command == QLatin1String("stamps"))
            return bench_stamps(args[1], args);
        if (command == QLatin1String("ocr"))
            return bench_ocr(args[1], args);
        if (command == QLatin1String("print"))
            return bench_print(args[1], args);
        if (command == QLatin1String("optimize"))
            return bench_optimize(args[1], args);
        for (const BenchMode& mode : bench_modes()) {
            if (command == QLatin1String(mode.name))
                return mode.run(args);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvana-bench: %s\n", e.what());
        return 1;
    }
    return usage();
}
