#pragma once
// The boundary between the editor and its recogniser module (korvana-ocr), which holds Tesseract
// and is loaded on the first recognition (operations/ocr_engine.h says why). Plain C types
// only, so the module needs neither Qt nor MuPDF; only result codes cross it, and the Turkish
// messages are made on the editor's side.

extern "C" {

struct KorvanaOcrEngine;

enum KorvanaOcrResult {
    KORVANA_OCR_DONE = 0,
    KORVANA_OCR_STOPPED = 1,
    KORVANA_OCR_RECOGNITION_FAILED = -2,
    KORVANA_OCR_OUTPUT_FAILED = -3,
    KORVANA_OCR_NO_MEMORY = -4,
};

// The module's entry points, resolved by these names. `data_dir` and `languages` ("tur+eng")
// as Tesseract takes them; null when the engine could not start.
using KorvanaOcrOpen = KorvanaOcrEngine* (*)(const char* data_dir, const char* languages);
// Recognises one page of packed RGB888 rows and writes "<out_base>.pdf": the image (unless
// `text_only`) with the text invisible over it. `cancel` is asked while it works.
using KorvanaOcrPage = int (*)(KorvanaOcrEngine* engine, const unsigned char* rgb, int width, int height,
                               int bytes_per_line, int dpi, const char* out_base, int text_only,
                               int (*cancel)(void* arg), void* cancel_arg);
using KorvanaOcrClose = void (*)(KorvanaOcrEngine* engine);

// One recognised word, in pixels of the page image (origin top-left, y down), with the line it
// belongs to: lines are numbered in reading order, and a line's baseline runs from
// (baseline_x0, baseline_y0) to (baseline_x1, baseline_y1).
struct KorvanaOcrWord {
    const char* text; // UTF-8, valid during the call only
    int x0, y0, x1, y1;
    int line;
    int line_top, line_bottom;
    int baseline_x0, baseline_y0, baseline_x1, baseline_y1;
    float confidence; // 0-100
};
using KorvanaOcrWordSink = void (*)(void* arg, const KorvanaOcrWord* word);
// Recognises one page at `dpi` and hands every word to `sink`, in reading order. Writes no
// file. The rows hold `channels` bytes a pixel: 1 for grey, 3 for RGB888. A grey page is best
// given as grey: its threshold is then found as for the scan itself.
using KorvanaOcrWords = int (*)(KorvanaOcrEngine* engine, const unsigned char* pixels, int channels, int width,
                                int height, int bytes_per_line, int dpi, KorvanaOcrWordSink sink, void* sink_arg,
                                int (*cancel)(void* arg), void* cancel_arg);
}

#define KORVANA_OCR_OPEN_SYMBOL "korvana_ocr_open"
#define KORVANA_OCR_PAGE_SYMBOL "korvana_ocr_page"
#define KORVANA_OCR_CLOSE_SYMBOL "korvana_ocr_close"
#define KORVANA_OCR_WORDS_SYMBOL "korvana_ocr_words"
