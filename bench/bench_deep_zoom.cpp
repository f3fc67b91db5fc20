// Scrolling a document from top to bottom at a high zoom, as a held-down arrow key would: how
// much memory the page images take at most and how long the event loop stalls, next to what
// `mutool draw` needs for the same pages at the same resolution.

#include "bench_modes.h"

#include "document/pdf_document.h"
#include "viewer/page_item.h"
#include "viewer/pdf_view.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int run(const QStringList& args)
{
    if (args.size() < 2)
        return 2;
    const QString path = args[1];
    const double zoom = option(args, QStringLiteral("--zoom")).value_or(QStringLiteral("4")).toDouble();
    const int pages = option(args, QStringLiteral("--pages")).value_or(QStringLiteral("0")).toInt();

    PdfDocument model(path);
    PdfView view(&model, nullptr);
    view.resize(1000, 800);
    view.show();
    view.set_zoom(zoom);
    QApplication::processEvents();
    const double rss_open = peak_rss_mb();

    const int last_page = pages > 0 ? std::min(pages, model.page_count()) - 1 : model.page_count() - 1;
    const double end = view.items().at(last_page)->y() + view.items().at(last_page)->h;
    qint64 most_held = 0;
    const ScrollRun scrolled = scroll_like_a_key(view, int(end), [&] {
        qint64 held = 0;
        for (const PageItem* item : view.items())
            held += item->pixmap.sizeInBytes();
        most_held = std::max(most_held, held);
    });
    const int steps = scrolled.steps;
    const QByteArray stall = scrolled.stall;
    std::printf("deep-zoom zoom=%.2f pages=%d steps=%d most_images_mb=%.1f rss_open_mb=%.1f peak_rss_mb=%.1f %s\n", zoom,
                last_page + 1, steps, double(most_held) / (1024.0 * 1024.0), rss_open, peak_rss_mb(), stall.constData());

    // The same pages rasterised by mutool at the view's resolution, for memory to compare with.
    QTemporaryDir dir;
    const int dpi = int(zoom * BASE_DPI + 0.5);
    QProcess mutool;
    mutool.start(QStringLiteral("/usr/bin/time"),
                 {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("mutool"), QStringLiteral("draw"),
                  QStringLiteral("-q"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-o"),
                  dir.filePath(QStringLiteral("p%d.png")), path, QStringLiteral("1-%1").arg(last_page + 1)});
    if (mutool.waitForFinished(3600000) && mutool.exitCode() == 0) {
        const QList<QByteArray> lines = mutool.readAllStandardError().trimmed().split('\n');
        std::printf("mutool draw dpi=%d peak_rss_mb=%.1f\n", dpi, lines.last().toDouble() / 1024.0);
    }
    return 0;
}

const RegisterBench reg("deep-zoom", "deep-zoom FILE [--zoom Z] [--pages N]", &run);

} // namespace
