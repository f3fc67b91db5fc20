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

#include <sys/resource.h>

namespace {

struct Pair {
    const char* name;
    QStringList ours;
    QString tool;
    QStringList theirs;
    double target; // the ratio ours / theirs we aim to stay under
};

struct Timing {
    double wall = -1; // ms
    double cpu = -1;  // user + system ms of the process
};

double children_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The best wall time and the best processor time of `runs` runs. Wall time counts waiting for
// the disk; processor time does not depend on how busy the shared machine is.
Timing best_of(const QString& program, const QStringList& args, int runs, const QString& fresh_dir)
{
    Timing best;
    for (int i = 0; i < runs; ++i) {
        if (!fresh_dir.isEmpty()) {
            QDir(fresh_dir).removeRecursively();
            QDir().mkpath(fresh_dir);
        }
        const double cpu_before = children_cpu_ms();
        const double wall = tool_ms(program, args);
        const double cpu = children_cpu_ms() - cpu_before;
        if (wall < 0)
            return {};
        best.wall = best.wall < 0 ? wall : std::min(best.wall, wall);
        best.cpu = best.cpu < 0 ? cpu : std::min(best.cpu, cpu);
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
        // Split writes thousands of files: every run starts with an empty folder.
        const QString fresh = QLatin1String(pair.name) == QLatin1String("split") ? at("parts") : QString();
        const Timing ours = best_of(cli, pair.ours, runs, fresh);
        const Timing theirs = best_of(pair.tool, pair.theirs, runs, fresh);
        const double wall = ours.wall > 0 && theirs.wall > 0 ? ours.wall / theirs.wall : -1;
        const double cpu = ours.cpu > 0 && theirs.cpu > 0 ? ours.cpu / theirs.cpu : -1;
        // Judged by processor time: wall time on a shared machine says as much about the
        // neighbours as about the program.
        const bool ok = cpu > 0 && cpu <= pair.target;
        misses += ok ? 0 : 1;
        std::printf("  %-12s korvana-pdf %7.0f ms (cpu %6.0f)   %-6s %7.0f ms (cpu %6.0f)   ratio wall %5.2f cpu %5.2f"
                    " (target <= %.1f) %s\n",
                    pair.name, ours.wall, ours.cpu, qPrintable(pair.tool), theirs.wall, theirs.cpu, wall, cpu,
                    pair.target, ok ? "ok" : "MISSED");
    }
    return misses == 0 ? 0 : 1;
}

const RegisterBench reg("cli", "cli [FILE] [--pages N] [--runs N]", &run);

} // namespace
