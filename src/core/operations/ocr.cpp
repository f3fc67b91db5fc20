/*
 * Builds a new document from an open PDF by copying its pages and then passing the chosen ones
 * through a Tesseract engine, one at a time. For each chosen page, the source page is rendered to
 * an image, the engine writes a one-page PDF to a temporary folder, and that PDF is placed on the
 * copied page at the same index. One engine and one temporary file name serve the whole run, so
 * pages are handled strictly in sequence. The source document is only read; a stop cuts the
 * unfinished tail off the result instead of raising an error.
 */
#include "operations/ocr.h"

#include "errors.h"
#include "mupdf/document_io.h"
#include "mupdf/page_copy.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"
#include "operations/ocr_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <new>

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

// One engine for a whole document: loading the language data is the slow part.
class Recogniser {
public:
    Recogniser(const QString& language, int dpi, bool text_only, const std::function<bool()>& stop)
        : dpi_(dpi), text_only_(text_only), stop_(stop)
    {
        data_dir_ = tessdata_dir();
        if (data_dir_.isEmpty())
            throw UserError(QStringLiteral("Tesseract dil verisi bulunamadı."));
        // Empty parts vanish, so "tur++eng" gives two codes, while "+" alone gives none and is
        // refused below.
        const QStringList codes = language.split(QLatin1Char('+'), Qt::SkipEmptyParts);
        if (codes.isEmpty())
            throw UserError(QStringLiteral("OCR için dil belirtilmedi."));
        static const QRegularExpression code_form(QStringLiteral("^[A-Za-z0-9_]+$"));
        for (const QString& raw : codes) {
            const QString code = raw.trimmed();
            // The form is tested before the path is built, so a code containing a slash or a dot
            // is refused without touching the disk.
            if (!code_form.match(code).hasMatch() || !QFileInfo::exists(data_dir_ + QLatin1Char('/') + code + ".traineddata"))
                throw UserError(QStringLiteral("\"%1\" dili için Tesseract dil verisi yok (%1.traineddata, %2 klasöründe "
                                               "bulunamadı). Dil paketini kurun ya da dil kodunu düzeltin.")
                                    .arg(code, QDir::toNativeSeparators(data_dir_)));
        }
        const OcrEngineModule& module = ocr_engine_module();
        close_ = module.close;
        page_ = module.page;
        const QByteArray dir = QFile::encodeName(data_dir_);
        // Spaces around the plus signs are tolerated: "tur + eng" passes the check code by code
        // and reaches the engine as "tur+eng".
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
    // The destructor closes the engine, so a copy would close the same one twice.
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;

    // The one-page PDF for a rendered page: its image (unless text only) and the recognised
    // text, invisible. Empty when the work was stopped meanwhile.
    QByteArray recognise(const QImage& rendered)
    {
        // The engine gets packed 8-bit RGB. The row length is passed separately because QImage
        // pads its rows to four bytes: at 2550 pixels wide a row holds 7650 bytes of colour but
        // takes 7652.
        const QImage image = rendered.format() == QImage::Format_RGB888 ? rendered
                                                                         : rendered.convertToFormat(QImage::Format_RGB888);
        const QString base = temp_.filePath(QStringLiteral("sayfa"));
        const QByteArray base_name = QFile::encodeName(base);
        const int result = page_(engine_, image.constBits(), image.width(), image.height(), int(image.bytesPerLine()),
                                 dpi_, base_name.constData(), text_only_ ? 1 : 0, stop_ ? &should_cancel : nullptr,
                                 const_cast<std::function<bool()>*>(&stop_));
        switch (result) {
        case KORVANA_OCR_DONE:
            break;
        case KORVANA_OCR_STOPPED:
            return {};
        case KORVANA_OCR_NO_MEMORY:
            throw std::bad_alloc();
        case KORVANA_OCR_OUTPUT_FAILED:
            throw UserError(QStringLiteral("Tesseract PDF çıktısı yazılamadı."));
        default:
            throw UserError(QStringLiteral("Tesseract sayfayı tanıyamadı."));
        }
        QFile file(base + QStringLiteral(".pdf"));
        if (!file.open(QIODevice::ReadOnly))
            throw UserError(QStringLiteral("Tesseract PDF çıktısı okunamadı."));
        const QByteArray bytes = file.readAll();
        file.close();
        // Each page uses the same file name, so the file is removed once read and cannot be
        // mistaken for the next page's output.
        file.remove();
        return bytes;
    }

private:
    KorvanaOcrEngine* engine_ = nullptr;
    KorvanaOcrPage page_ = nullptr;
    KorvanaOcrClose close_ = nullptr;
    QString data_dir_;
    int dpi_;
    bool text_only_;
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

mupdf::Document ocr_document(pdf_document* doc, const PageList& pages, const QString& language, int dpi,
                             const OcrProgress& progress, const OcrOptions& options)
{
    if (mupdf::needs_password(doc))
        throw UserError(QStringLiteral("Belge parola korumalı; OCR için önce parolasıyla açılmalıdır."));
    const int count = mupdf::count_pages(doc);
    QSet<int> chosen;
    // Indexes outside the document are ignored and repeats collapse: {0, 0, 7} in a five-page
    // document chooses only page 0.
    for (int p : pages)
        if (p >= 0 && p < count)
            chosen.insert(p);
    // Created before any page is read or copied, so a missing language fails at once. It is needed
    // even when no page ends up chosen.
    Recogniser recogniser(language, dpi, options.text_layer_only, options.stop);
    if (options.skip_pages_with_text) {
        // Decided before anything is copied, so that a skipped page is copied whole, once.
        for (auto it = chosen.begin(); it != chosen.end();) {
            bool text = false;
            try {
                text = has_own_text(mupdf::load_page(doc, *it).get());
            } catch (const mupdf::Error& e) {
                qWarning("ocr: page %d: %s", *it + 1, e.what());
                throw UserError(page_failure(*it));
            }
            // Erasing returns the following element, so the iterator stays valid while the set
            // shrinks.
            it = text ? chosen.erase(it) : std::next(it);
        }
    }

    pdf_document* result_doc = nullptr;
    mupdf::guarded([&](fz_context* c) { result_doc = pdf_create_document(c); });
    mupdf::Document result(result_doc);

    // Every page is copied first (the chosen ones without annotations when they are rebuilt),
    // which brings the outline along; the chosen ones are then remade in place.
    PageList all;
    for (int i = 0; i < count; ++i)
        all << i;
    mupdf::CopyOptions copy;
    copy.outline = true;
    if (!options.text_layer_only)
        copy.content_only = QList<int>(chosen.begin(), chosen.end());
    mupdf::copy_pages(result.get(), doc, all, copy);

    // PDF units are 1/72 inch, so 300 dpi scales by about 4.17 and a 612 x 792 page becomes 2550 x
    // 3300 pixels. The recogniser was given the same dpi, and the two must agree.
    const float factor = float(dpi) / 72.0f;
    for (int i = 0; i < count; ++i) {
        if (chosen.contains(i)) {
            QImage image;
            try {
                // Rendered from the source, not from the copy, whose annotations may have been
                // left out.
                image = mupdf::render_page(mupdf::load_page(doc, i).get(), factor);
            } catch (const mupdf::Error& e) {
                qWarning("ocr: page %d: %s", i + 1, e.what());
                throw UserError(page_failure(i));
            }
            if (image.isNull())
                throw UserError(page_failure(i));
            const QByteArray one_page = recogniser.recognise(image);
            if (one_page.isEmpty()) { // stopped while recognising
                // The end of the range is exclusive. Page i goes too, since it was copied but not
                // yet recognised: a stop at i = 2 of 5 removes 2, 3 and 4 and leaves two pages.
                mupdf::guarded([&](fz_context* c) { pdf_delete_page_range(c, result_doc, i, count); });
                return result;
            }
            const mupdf::Document recognised = mupdf::open_pdf(one_page);
            pdf_obj* target = nullptr;
            mupdf::guarded([&](fz_context* c) { target = pdf_lookup_page_obj(c, result_doc, i); });
            mupdf::PagePlacer placer(result.get(), recognised.get());
            // This must follow the option the recogniser was built with: its output has no page
            // image only when text_layer_only is set, so laying it over the copied page leaves the
            // content visible.
            if (options.text_layer_only)
                placer.overlay(target, 0);
            else
                placer.cover(target, 0);
        }
        // Asked after pages that were merely copied as well. Page i is finished here and is kept,
        // so a refusal at i = 2 of 5 leaves three pages; after the last page there is nothing to
        // cut.
        if (progress && !progress(i + 1, count)) {
            if (i + 1 < count)
                mupdf::guarded([&](fz_context* c) { pdf_delete_page_range(c, result_doc, i + 1, count); });
            return result;
        }
    }
    return result;
}

} // namespace operations
