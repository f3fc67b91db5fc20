#include "operations/ocr.h"

#include "errors.h"
#include "fonts/font_catalogue.h"
#include "mupdf/document_io.h"
#include "mupdf/fonts.h"
#include "mupdf/geometry.h"
#include "mupdf/page_copy.h"
#include "mupdf/page_tree.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"
#include "mupdf/text_layer.h"
#include "operations/image_transform.h"
#include "operations/ocr_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <optional>
#include <vector>

namespace operations {

namespace {

// One data file of whatever language is enough here; whether the requested languages exist is
// checked in Recogniser. The empty check comes first because QDir takes an empty path as the
// current directory.
bool has_language_data(const QString& dir)
{
    return !dir.isEmpty() && !QDir(dir).entryList({QStringLiteral("*.traineddata")}, QDir::Files).isEmpty();
}

// Where an installed Tesseract keeps its data: Debian's packages, other Unix layouts, and the
// Windows installer's folder.
QStringList installed_data_dirs()
{
    // The order is the priority: tessdata_dir() returns the first folder that holds data, so the
    // version 5 folder wins over 4.00 when both are installed.
    return {
        QStringLiteral("/usr/share/tesseract-ocr/5/tessdata"),
        QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata"),
        QStringLiteral("/usr/share/tessdata"),
        QStringLiteral("/usr/local/share/tessdata"),
        QStringLiteral("C:/Program Files/Tesseract-OCR/tessdata"),
    };
}

// Tesseract asks this while it recognises; the work's own stop question answers it.
int should_cancel(void* stop)
{
    // The pointer must be to a std::function<bool()>, as recognise() passes it. An empty function
    // counts as "go on".
    const auto* f = static_cast<const std::function<bool()>*>(stop);
    return *f && (*f)() ? 1 : 0;
}

// Words as the engine gives them: in pixels of the page image.
using Word = mupdf::LayerWord;

QImage rgb(const QImage& image)
{
    return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

// The page as the recogniser reads it best: 8-bit grey when it holds no colour (a grey or
// black-and-white scan), RGB888 otherwise.
QImage for_reading(const QImage& rendered)
{
    const QImage image = rgb(rendered);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x, row += 3)
            if (row[0] != row[1] || row[1] != row[2])
                return image;
    }
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// Whether the engine finished (false: stopped); its failures become exceptions.
bool check(int result)
{
    switch (result) {
    case KORVANA_OCR_DONE:
        return true;
    case KORVANA_OCR_STOPPED:
        return false;
    case KORVANA_OCR_NO_MEMORY:
        throw std::bad_alloc();
    case KORVANA_OCR_OUTPUT_FAILED:
        throw UserError(QStringLiteral("Tesseract PDF çıktısı yazılamadı."));
    default:
        throw UserError(QStringLiteral("Tesseract sayfayı tanıyamadı."));
    }
}

// One engine for a whole document: loading the language data is the slow part.
class Recogniser {
public:
    Recogniser(const QString& language, const std::function<bool()>& stop)
        : stop_(stop)
    {
        data_dir_ = tessdata_dir();
        if (data_dir_.isEmpty())
            throw UserError(QStringLiteral("Tesseract dil verisi bulunamadı."));
        const QStringList codes = language.split(QLatin1Char('+'), Qt::SkipEmptyParts);
        if (codes.isEmpty())
            throw UserError(QStringLiteral("OCR için dil belirtilmedi."));
        static const QRegularExpression code_form(QStringLiteral("^[A-Za-z0-9_]+$"));
        for (const QString& raw : codes) {
            const QString code = raw.trimmed();
            if (!code_form.match(code).hasMatch() || !QFileInfo::exists(data_dir_ + QLatin1Char('/') + code + ".traineddata"))
                throw UserError(QStringLiteral("\"%1\" dili için Tesseract dil verisi yok (%1.traineddata, %2 klasöründe "
                                               "bulunamadı). Dil paketini kurun ya da dil kodunu düzeltin.")
                                    .arg(code, QDir::toNativeSeparators(data_dir_)));
        }
        const OcrEngineModule& module = ocr_engine_module();
        close_ = module.close;
        page_ = module.page;
        words_ = module.words;
        const QByteArray dir = QFile::encodeName(data_dir_);
        const QByteArray langs = codes.join(QLatin1Char('+')).remove(QLatin1Char(' ')).toUtf8();
        engine_ = module.open(dir.constData(), langs.constData());
        if (!engine_)
            throw UserError(QStringLiteral("Tesseract başlatılamadı (dil: %1).").arg(language));
        if (!temp_.isValid())
            throw UserError(QStringLiteral("OCR için geçici klasör oluşturulamadı."));
    }
    ~Recogniser()
    {
        if (engine_)
            close_(engine_);
    }
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;

    // The one-page PDF for a rendered page: the image with the recognised text invisible over
    // it. Empty when the work was stopped meanwhile.
    QByteArray rebuild(const QImage& rendered, int dpi)
    {
        const QImage image = rgb(rendered);
        const QString base = temp_.filePath(QStringLiteral("sayfa"));
        const QByteArray base_name = QFile::encodeName(base);
        const int result = page_(engine_, image.constBits(), image.width(), image.height(), int(image.bytesPerLine()),
                                 dpi, base_name.constData(), 0, stop_ ? &should_cancel : nullptr,
                                 const_cast<std::function<bool()>*>(&stop_));
        if (!check(result))
            return {};
        QFile file(base + QStringLiteral(".pdf"));
        if (!file.open(QIODevice::ReadOnly))
            throw UserError(QStringLiteral("Tesseract PDF çıktısı okunamadı."));
        const QByteArray bytes = file.readAll();
        file.close();
        file.remove();
        return bytes;
    }

    // The words of a rendered page, in pixels of the image; none when the work was stopped
    // meanwhile.
    std::optional<std::vector<Word>> words(const QImage& rendered, int dpi)
    {
        const QImage image = for_reading(rendered);
        const int channels = image.format() == QImage::Format_Grayscale8 ? 1 : 3;
        std::vector<Word> found;
        const auto sink = [](void* arg, const KorvanaOcrWord* w) {
            auto* out = static_cast<std::vector<Word>*>(arg);
            Word word;
            word.text = QString::fromUtf8(w->text).trimmed();
            if (word.text.isEmpty())
                return;
            word.box = QRectF(w->x0, w->y0, w->x1 - w->x0, w->y1 - w->y0);
            word.line = w->line;
            // One baseline for the whole line, where it passes the line's middle.
            const double middle = (w->baseline_y0 + w->baseline_y1) / 2.0;
            word.baseline = std::clamp(middle, double(w->line_top), double(std::max(w->line_top, w->line_bottom)));
            out->push_back(word);
        };
        const int result = words_(engine_, image.constBits(), channels, image.width(), image.height(), int(image.bytesPerLine()), dpi,
                                  sink, &found, stop_ ? &should_cancel : nullptr, const_cast<std::function<bool()>*>(&stop_));
        if (!check(result))
            return std::nullopt;
        return found;
    }

private:
    KorvanaOcrEngine* engine_ = nullptr;
    KorvanaOcrPage page_ = nullptr;
    KorvanaOcrClose close_ = nullptr;
    KorvanaOcrWords words_ = nullptr;
    QString data_dir_;
    // An own copy, so the address handed to the engine stays valid as long as this object lives.
    std::function<bool()> stop_;
    QTemporaryDir temp_;
};

// Stops at the first span that is not blank; a page holding only white space counts as having no
// text.
bool has_own_text(fz_page* page)
{
    for (const mupdf::Block& block : mupdf::extract_text(page))
        for (const mupdf::Line& line : block.lines)
            for (const mupdf::Span& span : line.spans)
                if (!mupdf::is_blank(span.text))
                    return true;
    return false;
}

// Takes the zero-based index and names the page as a reader counts it: index 0 is "Sayfa 1".
QString page_failure(int index)
{
    return QStringLiteral("Sayfa %1 okunamadı; OCR yapılamadı. Belge değiştirilmedi.").arg(index + 1);
}

} // namespace

QString tessdata_dir()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) {
        // Tesseract accepts both the data folder itself and the folder above it.
        for (const QString& dir : {prefix, prefix + QStringLiteral("/tessdata")})
            if (has_language_data(dir))
                return QDir::cleanPath(dir);
        return {};
    }
    for (const QString& dir : installed_data_dirs())
        if (has_language_data(dir))
            return dir;
    return {};
}

bool tesseract_available()
{
    // Any exception becomes "not available", which keeps the promise that this call never fails.
    try {
        return !tessdata_dir().isEmpty();
    } catch (...) {
        return false;
    }
}

QString ocr_summary(const OcrReport& report)
{
    QStringList parts;
    parts << QStringLiteral("%1 sayfada metin tanındı").arg(report.recognised);
    if (report.without_text > 0)
        parts << QStringLiteral("%1 sayfada tanınacak yeni metin bulunamadı").arg(report.without_text);
    if (report.skipped_with_text > 0)
        parts << QStringLiteral("%1 sayfa zaten metin içerdiği için atlandı").arg(report.skipped_with_text);
    return parts.join(QStringLiteral("; "));
}

double character_error_rate(const QString& truth, const QString& read)
{
    const QList<uint> a = truth.simplified().toUcs4();
    const QList<uint> b = read.simplified().toUcs4();
    if (a.isEmpty())
        return b.isEmpty() ? 0.0 : 1.0;
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[size_t(j)];
            row[size_t(j)] = std::min({up + 1, row[size_t(j) - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return double(row.back()) / double(a.size());
}

int recognition_dpi(fz_page* page)
{
    pdf_document* doc = mupdf::require_pdf_page(page)->doc;
    double largest = 0;
    double dpi = 0;
    for (const ImagePlacement& placed : image_placements(page)) {
        if (placed.xref <= 0)
            continue;
        const fz_matrix& m = placed.transform;
        // The unit square's sides as drawn, in points: turned or mirrored scans measure alike.
        const double across = std::hypot(double(m.a), double(m.b));
        const double down = std::hypot(double(m.c), double(m.d));
        const double area = across * down;
        if (area <= largest)
            continue;
        const QSize pixels = mupdf::image_object_size(doc, placed.xref);
        if (pixels.isEmpty())
            continue;
        largest = area;
        dpi = std::sqrt(double(pixels.width()) * pixels.height() / area) * 72.0;
    }
    if (dpi <= 0)
        return 300;
    return std::clamp(int(std::lround(dpi)), 150, 600);
}

namespace {

int chosen_dpi(int asked, fz_page* page)
{
    return asked > 0 ? std::clamp(asked, 72, 1200) : recognition_dpi(page);
}

// Words of the page image, in displayed points, those whose centre falls on a letter the page
// already has (what is left after this program's earlier layer was taken off) left out.
std::vector<mupdf::LayerWord> layer_words(const std::vector<Word>& words, double factor, fz_page* page, bool had_text)
{
    std::vector<QRectF> taken;
    if (had_text) {
        const fz_matrix to_view = mupdf::rotation_matrix(page);
        for (const mupdf::Block& block : mupdf::extract_text(page))
            for (const mupdf::Line& line : block.lines)
                for (const mupdf::Span& span : line.spans)
                    // Letter by letter: the box of a turned span (a diagonal watermark) would
                    // cover most of the page. The letters of a line, spaces included, tile it.
                    for (const mupdf::TextChar& ch : span.chars) {
                        const QRectF& b = ch.box;
                        const fz_rect shown = mupdf::transform(mupdf::make_rect(b), to_view);
                        taken.emplace_back(QPointF(shown.x0, shown.y0), QPointF(shown.x1, shown.y1));
                    }
    }
    std::vector<mupdf::LayerWord> out;
    for (const Word& w : words) {
        mupdf::LayerWord word = w;
        word.box = QRectF(w.box.topLeft() / factor, w.box.size() / factor);
        const QPointF centre = word.box.center();
        if (std::any_of(taken.begin(), taken.end(), [&](const QRectF& r) { return r.contains(centre); }))
            continue;
        word.baseline = w.baseline / factor;
        out.push_back(word);
    }
    return out;
}

// The face of the text layer: a TrueType sans serif, which the save cuts down to the glyphs
// used (a few kilobytes), else the built-in one, embedded whole (about 30 KB); both have
// every Turkish letter.
mupdf::Font layer_font()
{
    if (const std::optional<QString> file = fonts::font_file(QStringLiteral("Arial"))) {
        try {
            return mupdf::load_font_file(*file);
        } catch (const mupdf::Error& e) {
            qWarning("ocr: %s: %s", qPrintable(*file), e.what());
        }
    }
    return mupdf::load_builtin_font(QStringLiteral("helv"));
}

void drop_pages_from(pdf_document* doc, int from, int count)
{
    if (from < count)
        mupdf::delete_page_range(doc, from, count);
}

// Keeps every page and lays the recognised text invisibly over the chosen ones.
mupdf::Document add_layers(pdf_document* doc, const QSet<int>& chosen, const QSet<int>& with_text, Recogniser& recogniser,
                           int dpi, const OcrProgress& progress, OcrReport& report)
{
    // A copy of the document as it is, objects and their numbers kept: whatever is not
    // recognised stays exactly as it was, the scans' images among it.
    mupdf::Document result = mupdf::open_pdf(mupdf::write_pdf(doc, mupdf::WriteOptions{}));
    const mupdf::Font font = layer_font();
    const int count = mupdf::count_pages(result.get());
    for (int i = 0; i < count; ++i) {
        bool stopped = false;
        if (chosen.contains(i)) {
            const mupdf::Page page = mupdf::load_page(result.get(), i);
            const bool had_text = with_text.contains(i);
            if (had_text)
                mupdf::remove_text_layers(page.get());
            const int page_dpi = chosen_dpi(dpi, page.get());
            const double factor = page_dpi / 72.0;
            QImage image;
            try {
                image = mupdf::render_page_content(page.get(), float(factor));
            } catch (const mupdf::Error& e) {
                qWarning("ocr: page %d: %s", i + 1, e.what());
                throw UserError(page_failure(i));
            }
            if (image.isNull())
                throw UserError(page_failure(i));
            const std::optional<std::vector<Word>> words = recogniser.words(image, page_dpi);
            if (words) {
                const std::vector<mupdf::LayerWord> layer = layer_words(*words, factor, page.get(), had_text);
                mupdf::add_text_layer(page.get(), layer, font.get());
                ++(layer.empty() ? report.without_text : report.recognised);
            }
            stopped = !words;
        }
        if (stopped) { // while recognising; the page is let go before the tree changes
            drop_pages_from(result.get(), i, count);
            return result;
        }
        if (progress && !progress(i + 1, count)) {
            drop_pages_from(result.get(), i + 1, count);
            return result;
        }
    }
    return result;
}

// Rebuilds the chosen pages as an image of themselves with the recognised text over it.
mupdf::Document rebuild_pages(pdf_document* doc, const QSet<int>& chosen, Recogniser& recogniser, int dpi,
                              const OcrProgress& progress, OcrReport& report)
{
    const int count = mupdf::count_pages(doc);
    mupdf::Document result = mupdf::new_pdf();
    pdf_document* result_doc = result.get();

    // Every page is copied first (the chosen ones without annotations, as they are rebuilt),
    // which brings the outline along; the chosen ones are then remade in place.
    PageList all;
    for (int i = 0; i < count; ++i)
        all << i;
    mupdf::CopyOptions copy;
    copy.outline = true;
    copy.content_only = QList<int>(chosen.begin(), chosen.end());
    mupdf::copy_pages(result.get(), doc, all, copy);

    for (int i = 0; i < count; ++i) {
        if (chosen.contains(i)) {
            QImage image;
            int page_dpi = 300;
            try {
                const mupdf::Page page = mupdf::load_page(doc, i);
                page_dpi = chosen_dpi(dpi, page.get());
                image = mupdf::render_page(page.get(), float(page_dpi / 72.0));
            } catch (const mupdf::Error& e) {
                qWarning("ocr: page %d: %s", i + 1, e.what());
                throw UserError(page_failure(i));
            }
            if (image.isNull())
                throw UserError(page_failure(i));
            const QByteArray one_page = recogniser.rebuild(image, page_dpi);
            if (one_page.isEmpty()) { // stopped while recognising
                drop_pages_from(result_doc, i, count);
                return result;
            }
            const mupdf::Document recognised = mupdf::open_pdf(one_page);
            ++(has_own_text(mupdf::load_page(recognised.get(), 0).get()) ? report.recognised : report.without_text);
            mupdf::PagePlacer placer(result.get(), recognised.get());
            placer.cover(mupdf::page_object(result_doc, i), 0);
        }
        if (progress && !progress(i + 1, count)) {
            drop_pages_from(result_doc, i + 1, count);
            return result;
        }
    }
    return result;
}

} // namespace

mupdf::Document ocr_document(pdf_document* doc, const PageList& pages, const QString& language, int dpi,
                             const OcrProgress& progress, const OcrOptions& options, OcrReport* report)
{
    if (mupdf::needs_password(doc))
        throw UserError(QStringLiteral("Belge parola korumalı; OCR için önce parolasıyla açılmalıdır."));
    const int count = mupdf::count_pages(doc);
    QSet<int> chosen;
    for (int p : pages)
        if (p >= 0 && p < count)
            chosen.insert(p);
    Recogniser recogniser(language, options.stop);
    OcrReport done;
    // Decided before anything is copied, so that a page left alone is copied whole, once.
    QSet<int> with_text;
    for (int i : chosen) {
        try {
            if (has_own_text(mupdf::load_page(doc, i).get()))
                with_text.insert(i);
        } catch (const mupdf::Error& e) {
            qWarning("ocr: page %d: %s", i + 1, e.what());
            throw UserError(page_failure(i));
        }
    }
    if (!options.include_text_pages) {
        chosen -= with_text;
        done.skipped_with_text = int(with_text.size());
    }
    mupdf::Document result = options.rerender ? rebuild_pages(doc, chosen, recogniser, dpi, progress, done)
                                              : add_layers(doc, chosen, with_text, recogniser, dpi, progress, done);
    if (report)
        *report = done;
    return result;
}

} // namespace operations
