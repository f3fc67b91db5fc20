#include "operations/ocr_engine.h"

#include "errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>

#include <mutex>

namespace operations {

namespace {

const QString module_name = QStringLiteral("korvana-ocr");

} // namespace

QStringList ocr_engine_candidates()
{
    QStringList dirs;
    if (QCoreApplication::instance()) {
        const QDir program(QCoreApplication::applicationDirPath());
        dirs << program.path() << program.filePath(QStringLiteral("../" KORVANA_OCR_ENGINE_INSTALL_SUBDIR));
    }
    dirs << QStringLiteral(KORVANA_OCR_ENGINE_BUILD_DIR);
    QStringList candidates;
    for (const QString& dir : dirs) {
        const QString path = QDir::cleanPath(dir + QLatin1Char('/') + module_name);
        if (!candidates.contains(path))
            candidates << path;
    }
    return candidates;
}

const OcrEngineModule& ocr_engine_module()
{
    static std::mutex lock;
    static OcrEngineModule module;
    const std::lock_guard<std::mutex> guard(lock);
    if (module.open)
        return module;
    QStringList problems;
    for (const QString& candidate : ocr_engine_candidates()) {
        // Never unloaded: Tesseract keeps process-wide state that outlives its engines.
        auto* library = new QLibrary(candidate);
        if (!library->load()) {
            problems << library->errorString();
            delete library;
            continue;
        }
        OcrEngineModule found;
        found.open = reinterpret_cast<KorvanaOcrOpen>(library->resolve(KORVANA_OCR_OPEN_SYMBOL));
        found.page = reinterpret_cast<KorvanaOcrPage>(library->resolve(KORVANA_OCR_PAGE_SYMBOL));
        found.close = reinterpret_cast<KorvanaOcrClose>(library->resolve(KORVANA_OCR_CLOSE_SYMBOL));
        if (!found.open || !found.page || !found.close) {
            problems << QStringLiteral("%1: entry points missing").arg(candidate);
            continue;
        }
        module = found;
        return module;
    }
    qWarning("ocr: engine module not loaded: %s", qPrintable(problems.join(QStringLiteral("; "))));
    throw UserError(QStringLiteral("OCR bileşeni (%1) yüklenemedi. Uygulamayı yeniden kurun; Tesseract "
                                   "kütüphanesinin (libtesseract) kurulu olduğundan emin olun.")
                        .arg(module_name));
}

} // namespace operations
