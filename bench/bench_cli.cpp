// Benchmark mode cli: korvana-pdf's merge, split, rotate and text export on a long document,
// next to qpdf doing the same page work and mutool writing the same text. Each command runs
// as a process of its own, as a batch script runs it; the best of several runs counts, since
// the machine is shared.

#include "bench_modes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

struct Pair {
    const char* name;
    QStringList ours;
    QString tool;
    QStringList theirs;
    double target; // the ratio ours / theirs we aim to stay under
};

double best_ms(const QString& program, const QStringList& args, int runs, const QString& clear_dir)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        // Split writes thousands of files: each run starts with an empty folder.
        if (!clear_dir.isEmpty())
            QDir(clear_dir).removeRecursively();
        const double ms = tool_ms(program, args);
        if (ms < 0)
            return -1;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

int run(const QStringList& args)
{
    const int pages = option(args, QStringLiteral("--pages")).value_or(QStringLiteral("2000")).toInt();
    const int runs = std::max(1, option(args, QStringLiteral("--runs")).value_or(QStringLiteral("3")).toInt());
    const QString cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("korvana-pdf"));
    QTemporaryDir dir;
    const auto at = [&dir](const char* name) { return dir.filePath(QLatin1String(name)); };

    QString input = args.size() > 1 && !args[1].startsWith(QLatin1String("--")) ? args[1] : QString();
    if (input.isEmpty()) {
        input = at("long.pdf");
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(make_pages(pages)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(input));
            return 1;
        }
    }

    const std::vector<Pair> pairs = {
        {"merge", {"merge", input, input, "-o", at("merged.pdf")}, "qpdf",
         {"--empty", "--pages", input, input, "--", at("merged-qpdf.pdf")}, 2.0},
        {"split", {"split", input, "--every", "1", "-o", at("parts")}, "qpdf",
         {"--split-pages=1", input, at("parts/part-%d.pdf")}, 2.0},
        {"rotate", {"rotate", input, "--angle", "90", "-o", at("rotated.pdf")}, "qpdf",
         {"--rotate=+90", input, at("rotated-qpdf.pdf")}, 2.0},
        {"export-text", {"export-text", input, "-o", at("text.txt")}, "mutool",
         {"draw", "-F", "txt", "-o", at("text-mutool.txt"), input}, 1.5},
    };
    std::printf("cli file=%s runs=%d (best of)\n", qPrintable(QFileInfo(input).fileName()), runs);
    int misses = 0;
    for (const Pair& pair : pairs) {
        const bool split = QLatin1String(pair.name) == QLatin1String("split");
        if (split)
            QDir().mkpath(at("parts"));
        const QString clear = split ? at("parts") : QString();
        const double ours = best_ms(cli, pair.ours, runs, clear);
        if (split)
            QDir().mkpath(at("parts")); // qpdf does not create the folder
        const double theirs = best_ms(pair.tool, pair.theirs, runs, QString());
        if (split)
            QDir().mkpath(at("parts"));
        const double ratio = ours > 0 && theirs > 0 ? ours / theirs : -1;
        const bool ok = ratio > 0 && ratio <= pair.target;
        misses += ok ? 0 : 1;
        std::printf("  %-12s korvana-pdf %8.0f ms   %-6s %8.0f ms   ratio %5.2f (target <= %.1f) %s\n", pair.name, ours,
                    qPrintable(pair.tool), theirs, ratio, pair.target, ok ? "ok" : "MISSED");
    }
    return misses == 0 ? 0 : 1;
}

const RegisterBench reg("cli", "cli [FILE] [--pages N] [--runs N]", &run);

} // namespace
