// Mode "ocr-accuracy": how well and how fast the default recognition (the page kept, an
// invisible text layer added, each page read at its scan's own resolution) reads scans of a
// known text, next to the tesseract command line reading the very images the pages hold.
// The scans are made here: Turkish and English lines written into a PDF page, rasterised at the
// given resolution in grey and embedded as image pages, so the truth is known; the character error rate is the edit distance to it over its length.
// Our text is what poppler's pdftotext extracts from the written file.

#include "bench_modes.h"

#include "mupdf/document_io.h"
#include "mupdf/font_subset.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "operations/assembly.h"
#include "operations/ocr.h"
#include "operations/text_insert.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

namespace {

const QStringList LINES = {
    QStringLiteral("Şişli'de ılık bir öğleden sonra, Çağlayan ve İğdır"),
    QStringLiteral("üzerinden gelen yolcular çarşıya doğru yürüdü."),
    QStringLiteral("The quick brown fox jumps over the lazy dog, twice."),
    QStringLiteral("Gözlüklü öğretmen, çocuklara ağaçların gölgesini"),
    QStringLiteral("gösterdi; ışık süzülürken İzmir'den bir şarkı duyuldu."),
    QStringLiteral("Invoices 2024-117 and 2024-118 were paid on 3 May."),
    QStringLiteral("Ödeme belgesi, müşterinin imzasıyla birlikte"),
    QStringLiteral("Ağustos sonuna kadar şubeye teslim edilmelidir."),
};

// Page `index` of the known text: the lines in a turn that differs from page to page.
QStringList page_lines(int index)
{
    QStringList lines;
    for (int i = 0; i < LINES.size(); ++i)
        lines << LINES[(i + index) % LINES.size()];
    return lines;
}

// A text page made by the editor's own text insertion (12 pt Liberation Serif, dark grey),
// rasterised by MuPDF at `dpi` and turned to 8-bit grey, as a scanner would deliver it.
QImage scan(pdf_document* text_pages, int index, const QStringList& lines, int dpi, double noise)
{
    const mupdf::Page page = mupdf::load_page(text_pages, index);
    mupdf::set_page_contents(mupdf::require_pdf_page(page.get()), QByteArray());
    operations::insert_text_lines(page.get(), QPointF(65, 86), lines.join(QLatin1Char('\n')), QStringLiteral("Liberation Serif"),
                                  12, Rgb{0.15, 0.15, 0.15}, false, false, std::nullopt, 1.7);
    QImage grey = mupdf::render_page(page.get(), float(dpi / 72.0)).convertToFormat(QImage::Format_Grayscale8);
    // Specks of dust and paper grain: that share of the pixels set to a random grey.
    QRandomGenerator random(quint32(index + 1));
    const qint64 specks = qint64(noise * grey.width() * grey.height());
    for (qint64 i = 0; i < specks; ++i)
        grey.scanLine(random.bounded(grey.height()))[random.bounded(grey.width())] = uchar(random.bounded(256));
    grey.setDotsPerMeterX(qRound(dpi / 0.0254));
    grey.setDotsPerMeterY(qRound(dpi / 0.0254));
    return grey;
}

QString run_text(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        throw std::runtime_error("a tool failed");
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Edit distance over truth length, summed over the pages.
struct Errors {
    double edits = 0;
    double length = 0;
    void add(const QString& truth, const QString& read)
    {
        const double n = truth.simplified().toUcs4().size();
        edits += operations::character_error_rate(truth, read) * n;
        length += n;
    }
    double rate() const { return length > 0 ? edits / length : 0; }
};

int run(const QStringList& args)
{
    const int dpi = option(args, QStringLiteral("--dpi")).value_or(QStringLiteral("200")).toInt();
    const int count = std::max(1, option(args, QStringLiteral("--pages")).value_or(QStringLiteral("3")).toInt());
    const QString language = option(args, QStringLiteral("--lang")).value_or(QStringLiteral("tur+eng"));
    const double noise = option(args, QStringLiteral("--noise")).value_or(QStringLiteral("0")).toDouble();
    if (!operations::tesseract_available()) {
        std::fprintf(stderr, "ocr-accuracy: no Tesseract language data\n");
        return 1;
    }
    QTemporaryDir temp;
    const QString dir = option(args, QStringLiteral("--keep")).value_or(temp.path());
    QDir().mkpath(dir);
    QStringList pngs;
    QStringList truths;
    const mupdf::Document text_pages = mupdf::open_pdf(make_pages(count));
    for (int i = 0; i < count; ++i) {
        truths << page_lines(i).join(QLatin1Char(' '));
        pngs << QDir(dir).filePath(QStringLiteral("scan%1.png").arg(i + 1));
        if (!scan(text_pages.get(), i, page_lines(i), dpi, noise).save(pngs.back(), "PNG"))
            throw std::runtime_error("cannot write a scan");
    }
    const QByteArray input = mupdf::write_pdf(operations::images_to_pdf(pngs).get(), mupdf::compacting());
    const QString input_path = QDir(dir).filePath(QStringLiteral("scans.pdf"));
    QFile in(input_path);
    if (!in.open(QIODevice::WriteOnly) || in.write(input) != input.size())
        throw std::runtime_error("cannot write the scans");
    in.close();

    const mupdf::Document doc = mupdf::open_pdf(input);
    operations::PageList pages;
    for (int i = 0; i < count; ++i)
        pages << i;
    QElapsedTimer timer;
    timer.start();
    operations::OcrReport report;
    const mupdf::Document result = operations::ocr_document(doc.get(), pages, language, 0, {}, {}, &report);
    // What saving does: the face of the text layer cut down to the glyphs it draws.
    mupdf::subset_added_fonts(result.get());
    const QByteArray output = mupdf::write_pdf(result.get(), mupdf::compacting());
    const double ours_ms = ms_since(timer);
    const QString output_path = QDir(dir).filePath(QStringLiteral("scans-ocr.pdf"));
    QFile out(output_path);
    if (!out.open(QIODevice::WriteOnly) || out.write(output) != output.size())
        throw std::runtime_error("cannot write the result");
    out.close();

    // One run over a list of the images, so that it too loads its language data once.
    const QString list = QDir(dir).filePath(QStringLiteral("scans.txt"));
    QFile list_file(list);
    if (!list_file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the image list");
    list_file.write(pngs.join(QLatin1Char('\n')).toUtf8() + '\n');
    list_file.close();
    const QString cli_base = QDir(dir).filePath(QStringLiteral("tesseract"));
    const double cli_ms = tool_ms(QStringLiteral("tesseract"), {list, cli_base, QStringLiteral("-l"), language,
                                                                QStringLiteral("--dpi"), QString::number(dpi)});
    QFile cli_file(cli_base + QStringLiteral(".txt"));
    if (cli_ms < 0 || !cli_file.open(QIODevice::ReadOnly))
        throw std::runtime_error("tesseract failed");
    const QStringList cli_pages = QString::fromUtf8(cli_file.readAll()).split(QLatin1Char('\f'));

    // The former way for comparison: every page rebuilt from a 300 dpi rendering.
    operations::OcrOptions rebuild;
    rebuild.rerender = true;
    const QByteArray rebuilt = mupdf::write_pdf(
        operations::ocr_document(doc.get(), pages, language, 300, {}, rebuild).get(), mupdf::compacting());
    const QString rebuilt_path = QDir(dir).filePath(QStringLiteral("scans-rebuilt.pdf"));
    QFile rebuilt_file(rebuilt_path);
    if (!rebuilt_file.open(QIODevice::WriteOnly) || rebuilt_file.write(rebuilt) != rebuilt.size())
        throw std::runtime_error("cannot write the rebuilt result");
    rebuilt_file.close();

    Errors ours;
    Errors cli;
    Errors former;
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i + 1);
        const QStringList range{QStringLiteral("-f"), n, QStringLiteral("-l"), n};
        ours.add(truths[i], run_text(QStringLiteral("pdftotext"), range + QStringList{output_path, QStringLiteral("-")}));
        former.add(truths[i], run_text(QStringLiteral("pdftotext"), range + QStringList{rebuilt_path, QStringLiteral("-")}));
        cli.add(truths[i], i < cli_pages.size() ? cli_pages[i] : QString());
    }
    std::printf("pages %d at %d dpi grey, noise %.3f, recognised %d; input %lld bytes, output %lld bytes (x%.3f)\n", count, dpi, noise,
                report.recognised, static_cast<long long>(input.size()), static_cast<long long>(output.size()),
                double(output.size()) / double(input.size()));
    std::printf("ocr-accuracy ours_ms=%.0f tesseract_cli_ms=%.0f time_ratio=%.2f ours_cer=%.4f tesseract_cli_cer=%.4f\n",
                ours_ms, cli_ms, ours_ms / cli_ms, ours.rate(), cli.rate());
    std::printf("rebuilt at 300 dpi: %lld bytes (x%.3f), cer=%.4f\n", static_cast<long long>(rebuilt.size()),
                double(rebuilt.size()) / double(input.size()), former.rate());
    return 0;
}

const RegisterBench reg("ocr-accuracy", "ocr-accuracy [--dpi 200] [--pages 3] [--noise 0.02] [--lang tur+eng] [--keep DIR]", &run);

} // namespace
