// What a recovery copy costs the GUI thread (taking the edits) against the worker (writing the
// whole document), and against taking a plain snapshot on the GUI thread instead.

#include "bench_modes.h"

#include "document/pdf_document.h"
#include "mupdf/document_io.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Makes one edit, then times the three ways of taking the document in turn. All of it runs on the
// calling thread; `worker_ms` is named after the thread the work is meant for.
int run(const QStringList& args)
{
    QTemporaryDir dir;
    QString path = args.value(1);
    // A first argument that is missing or starts with "--" means no file was given, so one is
    // generated in the temporary folder.
    if (path.isEmpty() || path.startsWith(QLatin1String("--"))) {
        path = dir.filePath(QStringLiteral("pages.pdf"));
        QFile file(path);
        const int pages = option(args, QStringLiteral("--pages")).value_or(QStringLiteral("2000")).toInt();
        if (!file.open(QIODevice::WriteOnly) || file.write(make_pages(pages)) < 0)
            return 1;
    }
    PdfDocument model(path);
    // Leaves the model with a change that the file on disk lacks, so the state taken below has an
    // edit to carry.
    model.edit(QStringLiteral("Konu"), DocumentChange::of(ChangeFlag::DOCUMENT),
               [&] { mupdf::set_info_entry(model.doc(), "Subject", QStringLiteral("kurtarma")); });

    QElapsedTimer timer;
    timer.start();
    const DetachedState state = model.detached_state();
    const double gui_ms = ms_since(timer);
    timer.restart();
    const QByteArray plain = model.snapshot();
    const double snapshot_ms = ms_since(timer);
    timer.restart();
    const QByteArray copy = PdfDocument::write_detached(state);
    const double worker_ms = ms_since(timer);
    // Reads the file at `path`, thus the document without the edit above, and its time includes
    // starting the process.
    const double mutool_ms =
        tool_ms(QStringLiteral("mutool"), {QStringLiteral("clean"), path, dir.filePath(QStringLiteral("clean.pdf"))});
    std::printf("recovery pages=%d bytes=%lld gui_ms=%.2f snapshot_ms=%.1f worker_ms=%.1f mutool_clean_ms=%.1f "
                "worker_ratio=%.2f peak_rss_mb=%.1f\n",
                model.page_count(), static_cast<long long>(copy.size()), gui_ms, snapshot_ms, worker_ms, mutool_ms,
                mutool_ms > 0 ? worker_ms / mutool_ms : -1.0, peak_rss_mb());
    // The plain snapshot is needed only for its time; an empty one makes the mode fail.
    return plain.isEmpty() ? 1 : 0;
}

const RegisterBench reg("recovery", "recovery [FILE] [--pages N]", &run);

} // namespace
