#pragma once
// The recogniser lives in a module of its own, loaded on the first recognition: Tesseract and
// the libraries it pulls in (Leptonica's image formats, curl, TLS, archives) cost every start of
// the editor tens of milliseconds when linked in, though most sessions never run OCR.

#include "operations/ocr_engine_abi.h"

#include <QStringList>

namespace operations {

// The loaded module's entry points; loading happens once per process and is kept.
struct OcrEngineModule {
    KorvanaOcrOpen open = nullptr;
    KorvanaOcrPage page = nullptr;
    KorvanaOcrClose close = nullptr;
    KorvanaOcrWords words = nullptr;
};

// Loads the module on the first call. Throws UserError (Turkish) when it is missing or broken.
const OcrEngineModule& ocr_engine_module();

// Where the module is looked for, in order: beside the program, in the installed library folder
// relative to the program, and in the build tree the program came from.
QStringList ocr_engine_candidates();

} // namespace operations
