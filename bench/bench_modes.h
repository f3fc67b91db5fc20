#pragma once
// Benchmark modes kept in files of their own register here; korvana-bench lists them in its
// usage and runs them by name. A mode's `run` gets all arguments, its own name first.
//
//   static const RegisterBench reg("name", "name FILE [--option V]", &run);

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <QTimer>

#include <algorithm>
#include <functional>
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
// A PDF file of `objects`, numbered from 1 in order (the first is the catalog), with its xref.
QByteArray raw_pdf(const QList<QByteArray>& objects);
// Whether poppler's pdfsig finds every signature of the file valid.
bool pdfsig_valid(const QString& path);
// Whether the file at `path` starts with `prefix`, the bytes a revision was appended to; its
// size goes to `size`.
bool file_starts_with(const QString& path, const QByteArray& prefix, qint64* size);
// One line of a benchmark that appends to a signed file: "`bench` N pages, `name`: … ms (best of
// 3), before → after bytes, `kept_label`: yes/no, pdfsig: …".
void print_appended(const char* bench, int pages, const char* name, double best_ms, qint64 before, qint64 after,
                    const char* kept_label, bool kept, bool valid);

class PdfView;
struct ScrollRun {
    int steps = 0;
    QByteArray stall; // StallMeter's summary of the run, named "scroll"
};
// Scrolls the view down a quarter page every frame, as a held-down arrow key would, until the
// scroll bar reaches `end` (or its end) and the last images are in; `each_frame` runs first in
// every frame.
ScrollRun scroll_like_a_key(PdfView& view, int end = -1, const std::function<void()>& each_frame = {});

// Records the largest gap between the ticks of a 5 ms timer on the GUI thread, which is how long
// the event loop stalled at worst.
class StallMeter {
public:
    StallMeter()
    {
        ticks_.setInterval(5);
        QObject::connect(&ticks_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0)
                gaps_.push_back(now - last_);
            last_ = now;
        });
        clock_.start();
        ticks_.start();
    }
    double worst_ms() const { return gaps_.empty() ? 0 : double(*std::max_element(gaps_.begin(), gaps_.end())) / 1e6; }
    // The gap that 99 % of the gaps do not exceed: one unlucky time slice moves the worst one.
    double p99_ms() const
    {
        if (gaps_.empty())
            return 0;
        std::vector<qint64> sorted = gaps_;
        std::sort(sorted.begin(), sorted.end());
        return double(sorted[sorted.size() * 99 / 100]) / 1e6;
    }
    QByteArray summary(const char* name) const
    {
        return QByteArray(name) + "_max_stall_ms=" + QByteArray::number(worst_ms(), 'f', 1) + " " + name
               + "_p99_stall_ms=" + QByteArray::number(p99_ms(), 'f', 1);
    }

private:
    QTimer ticks_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    std::vector<qint64> gaps_;
};
