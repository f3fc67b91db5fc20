// The recogniser module: Tesseract behind the plain C boundary of operations/ocr_engine_abi.h.
// Nothing here may throw across that boundary; every failure becomes a result code.

#include "operations/ocr_engine_abi.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/renderer.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <new>
#include <string>

#if defined(_WIN32)
// C linkage keeps the exported names unmangled, so they can be looked up by plain name once the
// module is loaded.
#define KORVANA_OCR_EXPORT extern "C" __declspec(dllexport)
#else
#define KORVANA_OCR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Turns raw page pixels into a PDF with recognised text or into a stream of words. A caller opens
// an engine, hands it to either page call as often as needed and closes it at the end. Both page
// calls go through with_recognised_page, which copies the pixels into a Pix, runs the recogniser,
// lets the call's own step read the result and then clears the engine. The result lives inside api
// between those steps, so an engine handles one page at a time. data_dir is kept because the PDF
// renderer needs it again after Init.
struct KorvanaOcrEngine {
    tesseract::TessBaseAPI api;
    std::string data_dir;
};

namespace {

struct PixDeleter {
    void operator()(Pix* p) const
    {
        // pixDestroy wants the address of a pointer and nulls it; here that is the parameter, a
        // copy.
        pixDestroy(&p);
    }
};
using PixHandle = std::unique_ptr<Pix, PixDeleter>;

// The page as Leptonica's 32-bit RGBA words, or 8-bit grey for one channel, with its
// resolution; null when out of memory.
PixHandle to_pix(const unsigned char* pixels, int channels, int width, int height, int bytes_per_line, int dpi)
{
    PixHandle pix(pixCreate(width, height, channels == 1 ? 8 : 32));
    if (!pix)
        return pix;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < height; ++y) {
        // Input rows lie bytes_per_line apart and output rows wpl words apart, so padding on
        // either side is stepped over: a grey page 10 pixels wide takes 3 words, or 12 bytes, a
        // row in the Pix.
        const unsigned char* in = pixels + size_t(y) * size_t(bytes_per_line);
        l_uint32* out = data + size_t(y) * size_t(wpl);
        if (channels == 1) {
            for (int x = 0; x < width; ++x)
                SET_DATA_BYTE(out, x, in[x]);
        } else {
            // Red goes into the top byte and the lowest stays 0: 0x12, 0x34, 0x56 become
            // 0x12345600.
            for (int x = 0; x < width; ++x, in += 3)
                out[x] = (l_uint32(in[0]) << 24) | (l_uint32(in[1]) << 16) | (l_uint32(in[2]) << 8);
        }
    }
    pixSetResolution(pix.get(), dpi, dpi);
    return pix;
}

struct CancelQuestion {
    int (*ask)(void*);
    void* arg;
};

bool should_cancel(void* question, int /*words*/)
{
    const auto* q = static_cast<const CancelQuestion*>(question);
    return q->ask && q->ask(q->arg);
}

// Sets the page and recognises it; the engine keeps the result until Clear().
int recognise(KorvanaOcrEngine* engine, Pix* pix, int dpi, int (*cancel)(void*), void* cancel_arg)
{
    engine->api.SetImage(pix);
    // Comes after SetImage because it applies to the image the engine holds at that moment.
    engine->api.SetSourceResolution(dpi);
    // A local is enough: Recognize returns before this function does, and the monitor that points
    // here is a local too.
    CancelQuestion question{cancel, cancel_arg};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &should_cancel;
    monitor.cancel_this = &question;
    const int recognised = engine->api.Recognize(&monitor);
    // Asked once more before the return code is read, so a stop request wins over both a finished
    // and a failed recognition.
    if (cancel && cancel(cancel_arg))
        return KORVANA_OCR_STOPPED;
    return recognised < 0 ? KORVANA_OCR_RECOGNITION_FAILED : KORVANA_OCR_DONE;
}

struct TextDeleter {
    void operator()(char* text) const
    {
        delete[] text;
    }
};

// Hands the recognised words to the sink in the iterator's reading order.
void report_words(tesseract::TessBaseAPI& api, KorvanaOcrWordSink sink, void* sink_arg)
{
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return;
    // Becomes 0 at the first word that is not empty. A line whose words all have empty text still
    // takes a number, so the sink may see 0 and then 2.
    int line = -1;
    int top = 0, bottom = 0, bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    do {
        // In a do-while, continue goes to the Next() test, so a skipped word still moves the
        // iterator on.
        if (it->Empty(tesseract::RIL_WORD))
            continue;
        if (line < 0 || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            ++line;
            int left = 0, right = 0;
            it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
            // Without a baseline the bottom edge of the line's box stands in: left 100, right 500,
            // bottom 240 gives (100, 240) to (500, 240).
            if (!it->Baseline(tesseract::RIL_TEXTLINE, &bx0, &by0, &bx1, &by1)) {
                bx0 = left;
                bx1 = right;
                by0 = by1 = bottom;
            }
        }
        const std::unique_ptr<char[], TextDeleter> text(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!text || !*text.get())
            continue;
        KorvanaOcrWord word{};
        // Borrowed from `text`, which is freed at the end of this round; a sink that keeps the
        // word has to copy it.
        word.text = text.get();
        it->BoundingBox(tesseract::RIL_WORD, &word.x0, &word.y0, &word.x1, &word.y1);
        word.line = line;
        word.line_top = top;
        word.line_bottom = bottom;
        word.baseline_x0 = bx0;
        word.baseline_y0 = by0;
        word.baseline_x1 = bx1;
        word.baseline_y1 = by1;
        word.confidence = it->Confidence(tesseract::RIL_WORD);
        sink(sink_arg, &word);
    } while (it->Next(tesseract::RIL_WORD));
}

} // namespace

KORVANA_OCR_EXPORT KorvanaOcrEngine* korvana_ocr_open(const char* data_dir, const char* languages)
{
    try {
        auto engine = std::make_unique<KorvanaOcrEngine>();
        engine->data_dir = data_dir;
        if (engine->api.Init(data_dir, languages, tesseract::OEM_DEFAULT) != 0)
            return nullptr;
        // The library starts out reading the page as one block of text, which turns specks and
        // pictures into lines of letters; the command line finds the page's layout first.
        engine->api.SetPageSegMode(tesseract::PSM_AUTO);
        // Ownership passes to the caller, who gives it back through korvana_ocr_close. On the
        // failure paths the unique_ptr frees the engine.
        return engine.release();
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Recognises the page and, when that finished, answers what `use` makes of the result; the
// engine forgets the page either way.
template <class Use>
int with_recognised_page(KorvanaOcrEngine* engine, const unsigned char* pixels, int channels, int width, int height,
                         int bytes_per_line, int dpi, int (*cancel)(void*), void* cancel_arg, Use use)
{
    int result = KORVANA_OCR_RECOGNITION_FAILED;
    try {
        const PixHandle pix = to_pix(pixels, channels, width, height, bytes_per_line, dpi);
        // Returning here skips Clear(), as the engine has not been given this page yet.
        if (!pix)
            return KORVANA_OCR_NO_MEMORY;
        result = recognise(engine, pix.get(), dpi, cancel, cancel_arg);
        if (result == KORVANA_OCR_DONE)
            result = use();
    } catch (const std::bad_alloc&) {
        result = KORVANA_OCR_NO_MEMORY;
    } catch (...) {
        result = KORVANA_OCR_RECOGNITION_FAILED;
    }
    try {
        engine->api.Clear();
    } catch (...) {
    }
    return result;
}

} // namespace

KORVANA_OCR_EXPORT int korvana_ocr_page(KorvanaOcrEngine* engine, const unsigned char* rgb, int width, int height,
                                        int bytes_per_line, int dpi, const char* out_base, int text_only,
                                        int (*cancel)(void*), void* cancel_arg)
{
    return with_recognised_page(engine, rgb, 3, width, height, bytes_per_line, dpi, cancel, cancel_arg, [&] {
        tesseract::TessPDFRenderer renderer(out_base, engine->data_dir.c_str(), text_only != 0);
        // The && chain stops at the first step that fails. The renderer is destroyed when the
        // lambda returns, before the page it read from is cleared.
        const bool written = renderer.BeginDocument("") && renderer.AddImage(&engine->api) && renderer.EndDocument();
        return written ? KORVANA_OCR_DONE : KORVANA_OCR_OUTPUT_FAILED;
    });
}

KORVANA_OCR_EXPORT int korvana_ocr_words(KorvanaOcrEngine* engine, const unsigned char* pixels, int channels, int width,
                                         int height, int bytes_per_line, int dpi, KorvanaOcrWordSink sink, void* sink_arg,
                                         int (*cancel)(void*), void* cancel_arg)
{
    return with_recognised_page(engine, pixels, channels, width, height, bytes_per_line, dpi, cancel, cancel_arg, [&] {
        report_words(engine->api, sink, sink_arg);
        return int(KORVANA_OCR_DONE);
    });
}

KORVANA_OCR_EXPORT void korvana_ocr_close(KorvanaOcrEngine* engine)
{
    // A null engine is accepted, since deleting null does nothing.
    delete engine;
}
