#pragma once
// Benchmark modes kept in files of their own register here; korvana-bench lists them in its
// usage and runs them by name. A mode's `run` gets all arguments, its own name first.
//
//   static const RegisterBench reg("name", "name FILE [--option V]", &run);

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct BenchMode {
    const char* name;
    const char* usage;
    int (*run)(const QStringList& args);
};

std::vector<BenchMode>& bench_modes();

struct RegisterBench {
    RegisterBench(const char* name, const char* usage, int (*run)(const QStringList& args));
};

double ms_since(const QElapsedTimer& timer);
// Processor time the calling thread has used, in milliseconds.
double thread_cpu_ms();
// The value after `name` in the arguments, if given.
std::optional<QString> option(const QStringList& args, const QString& name);
// Resident memory high-water mark of this process in MiB.
double peak_rss_mb();
// Wall time of one run of an external tool, or -1 when it failed.
double tool_ms(const QString& program, const QStringList& args);
// A generated document of `count` text pages.
QByteArray make_pages(int count);
