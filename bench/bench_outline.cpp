// How long the bookmark tree of a long outline takes to build: reading the outline, building
// the panel's tree, and writing it back (one edit), against `mutool show FILE outline`.

#include "bench_modes.h"

#include "document/pdf_document.h"
#include "mupdf/document_io.h"
#include "mupdf/outline.h"
#include "panels/outline_panel.h"
#include "viewer/pdf_view.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Takes a copy so that sorting leaves the caller's order alone. `v` must not be empty; with five
// rounds the result is element 2, and an even count gives the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Writes a generated outline to a real file, since mutool needs a path, then times reading, tree
// building and writing back on the opened model.
int run(const QStringList& args)
{
    const int entries = option(args, QStringLiteral("--entries")).value_or(QStringLiteral("2000")).toInt();
    const int pages = option(args, QStringLiteral("--pages")).value_or(QStringLiteral("200")).toInt();
    const mupdf::Document made = mupdf::open_pdf(make_pages(pages));
    QList<mupdf::OutlineEntry> outline;
    for (int i = 0; i < entries; ++i) {
        mupdf::OutlineEntry e;
        // Levels go 1, 2, 3, 1, 2, 3, so the outline starts at the top and never skips a level on
        // the way down.
        e.level = 1 + i % 3;
        e.title = QStringLiteral("Bölüm %1 — başlık").arg(i + 1);
        // Pages count from 1 here and wrap round: with 200 pages, entry 200 points at page 1
        // again. `pages` must not be 0.
        e.page = 1 + i % pages;
        e.point = QPointF(0, 100);
        outline << e;
    }
    mupdf::write_outline(made.get(), outline);
    const QByteArray bytes = mupdf::write_pdf(made.get(), mupdf::compacting());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("outline.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    // Flushes what QFile still buffers, so that the model and mutool read the whole file.
    file.close();

    PdfDocument model(path);
    PdfView view(&model, nullptr);
    OutlinePanel panel(&model, &view);
    panel.resize(260, 800);
    panel.show();
    // Handles the events of the first showing now, so they do not fall into the first round.
    QApplication::processEvents();

    std::vector<double> read, build, write;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        const QList<mupdf::OutlineEntry> back = mupdf::read_outline(model.doc());
        read.push_back(ms_since(t));
        t.restart();
        panel.reload();
        QApplication::processEvents(); // the first paint of the tree belongs to "opening"
        build.push_back(ms_since(t));
        t.restart();
        // Writes back just what this round read, so each round works on the same entries.
        model.edit(QStringLiteral("yaz"), DocumentChange::of(ChangeFlag::OUTLINE),
                   [&] { mupdf::write_outline(model.doc(), back); });
        write.push_back(ms_since(t));
    }
    // A single run that includes starting the process, next to medians taken inside this one. A
    // failed run prints -1 as its ratio.
    const double mutool = tool_ms(QStringLiteral("mutool"), {QStringLiteral("show"), path, QStringLiteral("outline")});
    std::printf("outline entries=%d pages=%d read_ms=%.1f tree_ms=%.1f write_edit_ms=%.1f mutool_show_outline_ms=%.1f "
                "tree_vs_mutool=%.2f\n",
                entries, pages, median(read), median(build), median(write), mutool,
                mutool > 0 ? median(build) / mutool : -1.0);
    return 0;
}

const RegisterBench reg("outline", "outline [--entries N] [--pages P]", &run);

} // namespace
