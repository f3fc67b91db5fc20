// annot-list: how long the "Açıklamalar" panel takes to list a long, heavily annotated
// document, and how long the event loop had to wait at most meanwhile. Without a file it builds
// one: --pages N text pages (2000) carrying --annots M annotations (5000) of five kinds in turn:
// note, rectangle, highlight with a comment, highlight and strike-out without one (these two
// show the text under them, which needs the page's text).

#include "bench_modes.h"

#include "document/pdf_document.h"
#include "mupdf/annotation_create.h"
#include "mupdf/annotation_list.h"
#include "mupdf/pages.h"
#include "panels/annotation_panel.h"
#include "viewer/pdf_view.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

QByteArray annotated_pages(int pages, int annots)
{
    PdfDocument model(QString(), make_pages(pages));
    const mupdf::AnnotStyle plain{Rgb{0.9, 0.1, 0.1}, std::nullopt, std::nullopt, 1.0, QStringLiteral("Bench"), {}};
    for (int i = 0; i < annots; ++i) {
        // Spread evenly: page p carries annotations p·M/N … (p+1)·M/N − 1.
        const int pno = int(qint64(i) * pages / annots);
        fz_page* page = model.page_ref(pno);
        mupdf::AnnotStyle style = plain;
        style.contents = QStringLiteral("Yorum %1: şu satıra bakılsın").arg(i + 1);
        // Text line k of a generated page: baseline 740 − 15k points above the bottom of 842.
        const int line = i % 40;
        const QRectF text_line(56, 842 - (740 - 15 * line) - 8, 300, 11);
        switch (i % 5) {
        case 0:
            mupdf::add_note(page, QPointF(560, 60 + line * 15), style);
            break;
        case 1:
            mupdf::add_shape(page, PDF_ANNOT_SQUARE, QRectF(400, 100 + line * 15, 80, 10), style);
            break;
        case 2:
            mupdf::add_text_markup(page, PDF_ANNOT_HIGHLIGHT, {text_line}, style);
            break;
        case 3:
            mupdf::add_text_markup(page, PDF_ANNOT_HIGHLIGHT, {text_line}, plain);
            break;
        default:
            mupdf::add_text_markup(page, PDF_ANNOT_STRIKE_OUT, {text_line}, plain);
            break;
        }
    }
    return model.snapshot();
}

int run(const QStringList& args)
{
    const QString file = args.value(1).startsWith(QLatin1String("--")) ? QString() : args.value(1);
    QByteArray bytes;
    if (!file.isEmpty()) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + file.toStdString());
        bytes = in.readAll();
    } else {
        const int pages = option(args, QStringLiteral("--pages")).value_or(QStringLiteral("2000")).toInt();
        const int annots = option(args, QStringLiteral("--annots")).value_or(QStringLiteral("5000")).toInt();
        QElapsedTimer build;
        build.start();
        bytes = annotated_pages(pages, annots);
        std::printf("built pages=%d annots=%d ms=%.0f\n", pages, annots, ms_since(build));
        if (const std::optional<QString> keep = option(args, QStringLiteral("--save"))) {
            QFile out(*keep);
            if (out.open(QIODevice::WriteOnly))
                out.write(bytes);
        }
    }

    PdfDocument model(QString(), bytes);
    {
        // What reading the rows costs without the widgets.
        std::vector<int> all(size_t(model.page_count()));
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = int(i);
        QElapsedTimer read;
        read.start();
        const size_t n = mupdf::listed_annots(model.doc(), all).size();
        std::printf("read annots=%zu ms=%.1f\n", n, ms_since(read));
    }
    PdfView view(&model, nullptr);
    auto panel = std::make_unique<AnnotationPanel>(&model, &view);
    panel->resize(300, 700);

    // A ticking timer shows how long the event loop was kept from it.
    QElapsedTimer since_tick;
    double longest_wait = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest_wait = std::max(longest_wait, ms_since(since_tick));
        since_tick.restart();
    });

    QElapsedTimer clock;
    clock.start();
    // Wall time on a shared machine counts other programs' turns too; the processor time of
    // the GUI thread is the panel's own cost.
    const double cpu_start = thread_cpu_ms();
    double rows_ms = -1;
    double rows_cpu_ms = -1;
    double filled_ms = -1;
    double filled_cpu_ms = -1;
    QObject::connect(panel.get(), &AnnotationPanel::filled, [&] {
        filled_ms = ms_since(clock);
        filled_cpu_ms = thread_cpu_ms() - cpu_start;
    });
    ticker.start();
    since_tick.start();
    panel->show(); // the first fill starts when the panel is shown
    while (filled_ms < 0) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (rows_ms < 0 && !panel->listing()) {
            rows_ms = ms_since(clock);
            rows_cpu_ms = thread_cpu_ms() - cpu_start;
        }
    }
    ticker.stop();
    std::printf("annot-list pages=%d %s rows_ms=%.0f (cpu %.0f) texts_ms=%.0f (cpu %.0f) longest_wait_ms=%.1f "
                "peak_rss_mb=%.1f\n",
                model.page_count(), qPrintable(panel->count_label->text()), rows_ms, rows_cpu_ms, filled_ms,
                filled_cpu_ms, longest_wait, peak_rss_mb());

    // An edit of one page: the refresh touches that page alone.
    clock.restart();
    const int before = panel->rebuilds();
    model.notify_pages({model.page_count() / 2});
    while (panel->refreshed_pages().isEmpty() || panel->filling())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("refresh one page ms=%.0f (of which %d ms waiting for more changes) rebuilds=%d\n", ms_since(clock),
                AnnotationPanel::RELOAD_DELAY_MS, panel->rebuilds() - before);
    return 0;
}

const RegisterBench reg("annot-list", "annot-list [FILE] [--pages N] [--annots M] [--save OUT]", &run);

} // namespace
