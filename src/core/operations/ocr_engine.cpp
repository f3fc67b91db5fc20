/*
 * Finds the recogniser library on disk, loads it and keeps its resolved entry points for the rest
 * of the process. The candidate paths go to the loader in order, and the library it returns must
 * supply all the entry points before the shared table is filled. Failures are gathered into one
 * log line, and the caller gets a UserError instead of a half-filled table.
 */
#include "operations/ocr_engine.h"

#include "errors.h"
#include "runtime_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <mutex>

namespace operations {

namespace {

const QString module_name = QStringLiteral("korvana-ocr");

} // namespace

QStringList ocr_engine_candidates()
{
    QStringList dirs;
    // applicationDirPath needs an application object; without one, only the build tree is
    // searched.
    if (QCoreApplication::instance()) {
        const QDir program(QCoreApplication::applicationDirPath());
        dirs << program.path() << program.filePath(QStringLiteral("../" KORVANA_OCR_ENGINE_INSTALL_SUBDIR));
    }
    dirs << QStringLiteral(KORVANA_OCR_ENGINE_BUILD_DIR);
    QStringList candidates;
    for (const QString& dir : dirs) {
        // Cleaning folds the ".." away, so two spellings of one folder compare equal and are
        // listed once.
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
    // Held through the whole load, so that two threads making the first call cannot both fill the
    // table.
    const std::lock_guard<std::mutex> guard(lock);
    if (module.open)
        return module;
    QStringList problems;
    std::vector<runtime_library::Candidate> candidates;
    for (const QString& path : ocr_engine_candidates())
        candidates.push_back({path});
    if (QLibrary* library = runtime_library::load_first(candidates, problems)) {
        using runtime_library::resolve;
        // Resolved aside and copied whole: a non-null module.open thus proves that the other
        // pointers are set too. After a failure the table stays empty and the next call tries
        // again.
        OcrEngineModule found;
        if (resolve(*library, KORVANA_OCR_OPEN_SYMBOL, found.open) &&
            resolve(*library, KORVANA_OCR_PAGE_SYMBOL, found.page) &&
            resolve(*library, KORVANA_OCR_CLOSE_SYMBOL, found.close) &&
            resolve(*library, KORVANA_OCR_WORDS_SYMBOL, found.words)) {
            module = found;
            return module;
        }
        problems << QStringLiteral("%1: entry points missing").arg(library->fileName());
    }
    qWarning("ocr: engine module not loaded: %s", qPrintable(problems.join(QStringLiteral("; "))));
    throw UserError(QStringLiteral("OCR bileşeni (%1) yüklenemedi. Uygulamayı yeniden kurun; Tesseract "
                                   "kütüphanesinin (libtesseract) kurulu olduğundan emin olun.")
                        .arg(module_name));
}

} // namespace operations
