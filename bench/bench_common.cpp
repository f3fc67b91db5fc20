// What the benchmark modes share: clocks, options, external tools and generated documents.

#include "bench_modes.h"

#include "viewer/pdf_view.h"

#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QProcess>

#include <ctime>

// Gathers the benchmark modes in one list and gives them their clocks, option lookup, process runs
// and generated documents. A RegisterBench object at namespace scope adds its mode to the list
// while the program's statics are set up, before main looks one up by name. The two PDF builders
// append object after object and note where each begins, since the cross-reference table at the
// end needs those offsets. Process and file helpers report failure by their return value, such as
// -1 or false, and do not throw. scroll_like_a_key runs an event loop of its own until the
// scrolling is over.
std::vector<BenchMode>& bench_modes()
{
    // Built on the first call, so a registration in another source file finds the list ready in
    // whatever order the statics are initialised.
    static std::vector<BenchMode> modes;
    return modes;
}

RegisterBench::RegisterBench(const char* name, const char* usage, int (*run)(const QStringList& args))
{
    bench_modes().push_back({name, usage, run});
}

double ms_since(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Processor time the calling thread has used, in milliseconds.
double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The value after `name` in the arguments, if given.
std::optional<QString> option(const QStringList& args, const QString& name)
{
    const int i = args.indexOf(name);
    // The first occurrence counts; a name that stands last has no value and is treated as not
    // given.
    if (i < 0 || i + 1 >= args.size())
        return std::nullopt;
    return args[i + 1];
}

// Resident memory high-water mark of this process in MiB.
double peak_rss_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line reads like "VmHWM:   204800 kB": dropping the six characters of the label and
        // cutting at the space leaves 204800, which makes 200 MiB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// A long document of text pages, written out directly so that the benchmark does not depend on
// the code it measures.
bool pdfsig_valid(const QString& path)
{
    QProcess pdfsig;
    pdfsig.start(QStringLiteral("pdfsig"), {path});
    pdfsig.waitForFinished(60000);
    const QByteArray said = pdfsig.readAllStandardOutput();
    const qsizetype checked = said.count("Signature Validation:");
    // Each signature yields one validation line, so with two signatures and one valid the counts
    // are 1 and 2 and the answer is false. No signature, or no output because pdfsig did not
    // start, is false too.
    return checked > 0 && said.count("Signature Validation: Signature is Valid.") == checked;
}

bool file_starts_with(const QString& path, const QByteArray& prefix, qint64* size)
{
    QFile f(path);
    // A file that cannot be opened counts as empty, with size 0.
    const QByteArray written = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    *size = written.size();
    return written.startsWith(prefix);
}

void print_appended(const char* bench, int pages, const char* name, double best_ms, qint64 before, qint64 after,
                    const char* kept_label, bool kept, bool valid)
{
    std::printf("%s %d pages, %s: %.1f ms (best of 3), %lld → %lld bytes, %s: %s, pdfsig: %s\n", bench, pages, name,
                best_ms, static_cast<long long>(before), static_cast<long long>(after), kept_label, kept ? "yes" : "no",
                valid ? "Signature is Valid" : "not valid");
}

// Objects are numbered in the order they are appended: 1 catalog, 2 page tree, 3 font, then page i
// as 4 + 2i and its content as 5 + 2i, so the second page is 6 with content 7. The references are
// computed from this rule, so an object added in between must shift first_page as well.
QByteArray make_pages(int count)
{
    QByteArray pdf("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    QList<qint64> offsets;
    auto object = [&](const QByteArray& body) {
        // The offset is taken before the object is appended; the size of the list afterwards is
        // the object's number.
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int first_page = 4;
    QByteArray kids;
    for (int i = 0; i < count; ++i)
        kids += QByteArray::number(first_page + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Count " + QByteArray::number(count) + " /Kids [" + kids + "] >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < count; ++i) {
        QByteArray content = "0.9 0.93 1 rg 56 770 483 40 re f 0 0 0.4 RG 2 w 56 760 m 539 760 l S\n"
                             "BT /F1 20 Tf 0 g 64 780 Td (Sayfa "
                             + QByteArray::number(i + 1) + ") Tj ET\n";
        // Baselines run from 740 down to 740 - 15 * 43 = 95, so all 44 lines stay on the page.
        for (int line = 0; line < 44; ++line)
            content += "BT /F1 10 Tf 56 " + QByteArray::number(740 - 15 * line)
                       + " Td (Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                         "tempor incididunt ut labore et dolore.) Tj ET\n";
        // qCompress prefixes the zlib stream with four bytes of length.
        const QByteArray packed = qCompress(content).mid(4);
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents "
               + QByteArray::number(first_page + 2 * i + 1) + " 0 R >>");
        object("<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed
               + "\nendstream");
    }
    const qint64 xref = pdf.size();
    // The count includes entry 0, the head of the free list, hence the + 1 here and in /Size.
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    // Entries must be exactly 20 bytes, as readers compute their position: the first object, at
    // byte 15, becomes "0000000015 00000 n" with a space and a newline.
    for (qint64 offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// The bodies go in unchanged, so references between them must match their places in the list,
// counted from 1.
QByteArray raw_pdf(const QList<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.7\n";
    QList<qint64> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qint64 xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Wall time of one run of an external tool, or -1 when it failed.
double tool_ms(const QString& program, const QStringList& args)
{
    QProcess process;
    QElapsedTimer timer;
    // Started before the process, so the time includes launching it.
    timer.start();
    process.start(program, args);
    // qpdf's 3 means "succeeded with warnings"
    const int worst = program == QLatin1String("qpdf") ? 3 : 0;
    // A program that cannot be started, crashes or runs longer than ten minutes also ends here.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() > worst)
        return -1;
    return ms_since(timer);
}

ScrollRun scroll_like_a_key(PdfView& view, int end, const std::function<void()>& each_frame)
{
    ScrollRun run;
    QScrollBar* bar = view.verticalScrollBar();
    // An end beyond the scroll range is cut to the maximum, since the bar could never reach it and
    // the loop would not quit.
    const int last = end < 0 ? bar->maximum() : std::min(end, bar->maximum());
    QEventLoop loop;
    StallMeter meter;
    QTimer frames;
    frames.setInterval(16);
    QObject::connect(&frames, &QTimer::timeout, [&] {
        if (each_frame)
            each_frame();
        // At the end the frames go on without scrolling until the view has stopped rendering, so
        // the stalls of the last images are measured too.
        if (bar->value() >= last) {
            if (!view.rendering())
                loop.quit();
            return;
        }
        // The bar clamps the value, so the last step may be shorter than a quarter page but still
        // counts as one.
        bar->setValue(bar->value() + bar->pageStep() / 4);
        ++run.steps;
    });
    frames.start();
    loop.exec();
    run.stall = meter.summary("scroll");
    return run;
}
