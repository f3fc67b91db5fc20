// The recogniser module: Tesseract behind the plain C boundary of operations/ocr_engine_abi.h.
// Nothing here may throw across that boundary; every failure becomes a result code.

#include "operations/ocr_engine_abi.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/renderer.h>

#include <memory>
#include <new>
#include <string>

#if defined(_WIN32)
#define KORVANA_OCR_EXPORT extern "C" __declspec(dllexport)
#else
#define KORVANA_OCR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

struct KorvanaOcrEngine {
    tesseract::TessBaseAPI api;
    // Kept after Init because the PDF renderer made for a page needs the directory again.
    std::string data_dir;
};

namespace {

struct PixDeleter {
    void operator()(Pix* p) const
    {
        // pixDestroy wants the address of a pointer and nulls it; here that is the local
        // parameter.
        pixDestroy(&p);
    }
};
using PixHandle = std::unique_ptr<Pix, PixDeleter>;

// The page as Leptonica's 32-bit RGBA words, with its resolution; null when out of memory.
PixHandle to_pix(const unsigned char* rgb, int width, int height, int bytes_per_line, int dpi)
{
    PixHandle pix(pixCreate(width, height, 32));
    if (!pix)
        return pix;
    l_uint32* data = pixGetData(pix.get());
    // Leptonica counts a row in 32-bit words, the input in bytes, so the two row starts are
    // computed apart and padding at the end of an input row is skipped.
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = rgb + size_t(y) * size_t(bytes_per_line);
        l_uint32* out = data + size_t(y) * size_t(wpl);
        // Red goes to the top byte and the lowest stays 0: (255, 128, 0) becomes 0xFF800000.
        for (int x = 0; x < width; ++x, in += 3)
            out[x] = (l_uint32(in[0]) << 24) | (l_uint32(in[1]) << 16) | (l_uint32(in[2]) << 8);
    }
    pixSetResolution(pix.get(), dpi, dpi);
    return pix;
}

// Joins the caller's callback and its argument, since the monitor passes on a single pointer.
struct CancelQuestion {
    int (*ask)(void*);
    void* arg;
};

// Tesseract calls this with the monitor's cancel_this as first argument. Without a callback the
// answer is no.
bool should_cancel(void* question, int /*words*/)
{
    const auto* q = static_cast<const CancelQuestion*>(question);
    return q->ask && q->ask(q->arg);
}

} // namespace

KORVANA_OCR_EXPORT KorvanaOcrEngine* korvana_ocr_open(const char* data_dir, const char* languages)
{
    try {
        auto engine = std::make_unique<KorvanaOcrEngine>();
        engine->data_dir = data_dir;
        // Init reports success as 0. On failure the unique_ptr frees the half-opened engine.
        if (engine->api.Init(data_dir, languages, tesseract::OEM_DEFAULT) != 0)
            return nullptr;
        return engine.release();
    } catch (...) {
        return nullptr;
    }
}

KORVANA_OCR_EXPORT int korvana_ocr_page(KorvanaOcrEngine* engine, const unsigned char* rgb, int width, int height,
                                        int bytes_per_line, int dpi, const char* out_base, int text_only,
                                        int (*cancel)(void*), void* cancel_arg)
{
    try {
        const PixHandle pix = to_pix(rgb, width, height, bytes_per_line, dpi);
        if (!pix)
            return KORVANA_OCR_NO_MEMORY;
        engine->api.SetImage(pix.get());
        // Has to follow SetImage, as the resolution belongs to the image that is set.
        engine->api.SetSourceResolution(dpi);
        // Lives on the stack, which is enough because Recognize returns before it goes out of
        // scope.
        CancelQuestion question{cancel, cancel_arg};
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = &should_cancel;
        monitor.cancel_this = &question;
        const int recognised = engine->api.Recognize(&monitor);
        // Asked before the result is looked at, so that a stopped run is reported as stopped
        // whatever Recognize returned.
        if (cancel && cancel(cancel_arg)) {
            engine->api.Clear();
            return KORVANA_OCR_STOPPED;
        }
        if (recognised < 0) {
            engine->api.Clear();
            return KORVANA_OCR_RECOGNITION_FAILED;
        }
        bool written = false;
        {
            // The inner scope ends the renderer's life, closing its output file, before the result
            // is returned. Recognition is already done, so AddImage writes the results the engine
            // holds.
            tesseract::TessPDFRenderer renderer(out_base, engine->data_dir.c_str(), text_only != 0);
            written = renderer.BeginDocument("") && renderer.AddImage(&engine->api) && renderer.EndDocument();
        }
        engine->api.Clear();
        return written ? KORVANA_OCR_DONE : KORVANA_OCR_OUTPUT_FAILED;
    } catch (const std::bad_alloc&) {
        return KORVANA_OCR_NO_MEMORY;
    } catch (...) {
        return KORVANA_OCR_RECOGNITION_FAILED;
    }
}

KORVANA_OCR_EXPORT void korvana_ocr_close(KorvanaOcrEngine* engine)
{
    // Deleting null does nothing, so the result of a failed open may be passed here.
    delete engine;
}
