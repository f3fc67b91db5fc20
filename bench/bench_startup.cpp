// startup FILE [--runs N]: starts the editor with FILE again and again and reports, as medians,
// when its window was on screen and when the first page was drawn after that; the same start of
// a minimal Qt widgets program (korvana-bench-minimal) is the yardstick for the window. The
// programs report their steps through the start-up trace (KORVANA_STARTUP_TRACE); each run has
// its own settings and runtime folders, so a running editor neither answers nor is disturbed.
// FILE "-" stands for a generated 200-page text document, "none" for a start without a file
// (the welcome page). The processor time of each run is given too: on a busy machine it says
// more than the wall times.

#include "bench_modes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include <sys/resource.h>

namespace {

long long now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Processor time (user and system) of the children waited for so far, in milliseconds.
double children_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The steps one run traced, in milliseconds after the process was started, and under "cpu" the
// processor time the whole run took (all threads); empty on failure.
std::map<QString, double> traced_run(const QString& program, const QStringList& args)
{
    QTemporaryDir config, runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANA_STARTUP_TRACE"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    const double cpu_before = children_cpu_ms();
    const long long start = now_us();
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    std::map<QString, double> steps;
    for (const QByteArray& line : process.readAllStandardError().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 3 && parts[0] == "korvana-startup")
            steps[QString::fromLatin1(parts[1])] = double(parts[2].toLongLong() - start) / 1e3;
    }
    steps[QStringLiteral("cpu")] = children_cpu_ms() - cpu_before;
    return steps;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int run(const QStringList& args)
{
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: korvana-bench startup FILE|-|none [--runs N]\n");
        return 2;
    }
    const int runs = std::max(1, option(args, QStringLiteral("--runs")).value_or(QStringLiteral("7")).toInt());
    QTemporaryDir scratch;
    QString file = args[1];
    if (file == QLatin1String("-")) {
        file = scratch.filePath(QStringLiteral("metin.pdf"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(make_pages(200)) < 0)
            return 1;
    }
    const bool no_file = file == QLatin1String("none");
    const QDir here(QCoreApplication::applicationDirPath());
    const QString editor = here.filePath(QStringLiteral("korvana-pdf-editor"));
    const QString minimal = here.filePath(QStringLiteral("korvana-bench-minimal"));

    std::map<QString, std::vector<double>> editor_steps, minimal_steps;
    std::vector<double> page_after_shown;
    for (int i = 0; i < runs; ++i) {
        // alternating, so that a change in the machine's load meets both programs alike
        const QStringList editor_args =
            no_file ? QStringList{QStringLiteral("--new-window")} : QStringList{QStringLiteral("--new-window"), file};
        const auto ours = traced_run(editor, editor_args);
        const auto yardstick = traced_run(minimal, {});
        if (!ours.count(QStringLiteral("shown")) || (!no_file && !ours.count(QStringLiteral("page"))) ||
            !yardstick.count(QStringLiteral("shown"))) {
            std::fprintf(stderr, "startup: run %d traced no window or no page\n", i + 1);
            return 1;
        }
        for (const auto& [step, ms] : ours)
            editor_steps[step].push_back(ms);
        for (const auto& [step, ms] : yardstick)
            minimal_steps[step].push_back(ms);
        if (!no_file)
            page_after_shown.push_back(ours.at(QStringLiteral("page")) - ours.at(QStringLiteral("shown")));
    }

    std::printf("startup %s, %d runs, medians in ms after the process start\n", qPrintable(QFileInfo(file).fileName()), runs);
    for (const auto& [program, steps] : {std::pair{"editor", &editor_steps}, std::pair{"minimal", &minimal_steps}}) {
        std::vector<std::pair<double, QString>> order;
        for (const auto& [step, values] : *steps)
            order.emplace_back(median(values), step);
        std::sort(order.begin(), order.end());
        for (const auto& [ms, step] : order)
            if (step != QLatin1String("cpu"))
                std::printf("  %-7s %-13s %8.1f\n", program, qPrintable(step), ms);
    }
    const double ours = median(editor_steps[QStringLiteral("shown")]);
    const double theirs = median(minimal_steps[QStringLiteral("shown")]);
    std::printf("window on screen: editor %.1f, minimal Qt program %.1f, ratio %.2f (target <= 1.3)\n", ours, theirs,
                ours / theirs);
    if (!no_file)
        std::printf("first page drawn after the window: %.1f (target <= 100)\n", median(page_after_shown));
    std::printf("processor time of a whole run (all threads): editor %.1f, minimal Qt program %.1f\n",
                median(editor_steps[QStringLiteral("cpu")]), median(minimal_steps[QStringLiteral("cpu")]));
    return 0;
}

const RegisterBench reg("startup", "startup FILE|-|none [--runs N]", &run);

} // namespace
