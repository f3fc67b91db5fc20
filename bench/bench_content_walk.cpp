// What one walk of page content costs: operators and states only, and with every glyph decoded,
// against MuPDF's own text extraction of the same pages; and one erase, one move and one redaction of text on the first. Without a file, one page of about
// 100 000 operators (text lines and strokes) is made for it.

#include "bench_modes.h"

#include "mupdf/content_walker.h"
#include "mupdf/document_io.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "mupdf/stext.h"

#include <QFile>

#include <cstdio>

namespace {

// Times reading and editing page content on a given file or on one generated page. Each round
// walks all pages without glyphs, walks them with glyphs and extracts their text with MuPDF, then
// erases, moves and redacts text on the first page. The reading passes share one document, while
// each edit gets a newly opened copy, because it changes what it works on. The shortest time of
// each kind over all rounds is printed with the counts.
QByteArray large_page()
{
    // TL sets the line spacing that the ' operator moves down by before it shows its string. From
    // 820 the baselines go 810, 800 and so on, so most of the 30000 lines lie below the page but
    // are still operators in the stream.
    QByteArray content = "BT /F1 8 Tf 20 820 Td 10 TL\n";
    for (int i = 0; i < 30000; ++i)
        content += "(line " + QByteArray::number(i) + " of text) '\n";
    content += "ET\n";
    // Three operators a stroke make 69000; with the 30000 text lines and the five operators around
    // them the stream has 99005.
    for (int i = 0; i < 23000; ++i)
        content += QByteArray::number(i % 500) + " 10 m " + QByteArray::number(i % 500) + " 20 l S\n";
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 << "
                            "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>";
    // The place in this list is the object number, so the page must stay third and its content
    // fourth to match the references. The stream is not compressed, so its length is that of the
    // content.
    return raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
                    "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"});
}

int run(const QStringList& args)
{
    // At least one round, also for 0 or a value that is not a number; otherwise the starting
    // values of 1e300 would be printed as times.
    const int times = std::max(1, option(args, QStringLiteral("--times")).value_or(QStringLiteral("5")).toInt());
    QByteArray bytes;
    if (args.size() > 1 && !args[1].startsWith(QLatin1String("--"))) {
        QFile file(args[1]);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the file");
        bytes = file.readAll();
    } else {
        bytes = large_page();
    }
    const mupdf::Document doc = mupdf::open_pdf(bytes);
    const int pages = mupdf::count_pages(doc.get());
    double best_plain = 1e300, best_glyphs = 1e300, best_stext = 1e300, best_erase = 1e300, best_move = 1e300, best_redact = 1e300;
    qsizetype operators = 0, glyphs = 0;
    for (int run = 0; run < times; ++run) {
        qsizetype ops = 0, shown = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < pages; ++i) {
            const mupdf::Page page = mupdf::load_page(doc.get(), i);
            // The callback is empty, so this is the walk itself plus loading the page, which the
            // two passes below include as well.
            ops += mupdf::content::walk_page(page.get(), [](const mupdf::content::Step&) {}).operators;
        }
        best_plain = std::min(best_plain, ms_since(timer));
        timer.restart();
        for (int i = 0; i < pages; ++i) {
            const mupdf::Page page = mupdf::load_page(doc.get(), i);
            // The final argument turns glyph decoding on; the callback only adds up how many
            // glyphs each step carries.
            mupdf::content::walk_page(
                page.get(), [&](const mupdf::content::Step& s) { shown += qsizetype(s.glyphs.size()); }, true);
        }
        best_glyphs = std::min(best_glyphs, ms_since(timer));
        timer.restart();
        for (int i = 0; i < pages; ++i) {
            const mupdf::Page page = mupdf::load_page(doc.get(), i);
            mupdf::extract_text(page.get());
        }
        best_stext = std::min(best_stext, ms_since(timer));
        // Erasing a band across the top of the first page, on a fresh copy each time.
        const mupdf::Document fresh = mupdf::open_pdf(bytes);
        // Opening and loading come before the timer restarts, so only the edit is measured.
        const mupdf::Page first = mupdf::load_page(fresh.get(), 0);
        timer.restart();
        // On the generated page the band holds the baselines of the first seven lines, 32 to 92
        // points below the top. The move and the redaction take the same band, so the three times
        // can be compared.
        mupdf::erase_glyphs(first.get(), {QRectF(0, 0, 600, 100)});
        best_erase = std::min(best_erase, ms_since(timer));
        const mupdf::Document other = mupdf::open_pdf(bytes);
        const mupdf::Page moved = mupdf::load_page(other.get(), 0);
        timer.restart();
        mupdf::move_glyphs(moved.get(), {QRectF(0, 0, 600, 100)}, QPointF(10, 10));
        best_move = std::min(best_move, ms_since(timer));
        const mupdf::Document third = mupdf::open_pdf(bytes);
        const mupdf::Page redacted = mupdf::load_page(third.get(), 0);
        timer.restart();
        mupdf::redact_marked_content(redacted.get(), {QRectF(0, 0, 600, 100)}, true);
        best_redact = std::min(best_redact, ms_since(timer));
        // Replaced in each round, not summed, so the printed counts are those of a single pass
        // over the document.
        operators = ops;
        glyphs = shown;
    }
    std::printf("content-walk pages=%d operators=%lld glyphs=%lld walk_ms=%.2f walk_glyphs_ms=%.2f mupdf_text_ms=%.2f erase_ms=%.2f move_ms=%.2f redact_ms=%.2f\n",
                pages, static_cast<long long>(operators), static_cast<long long>(glyphs), best_plain, best_glyphs,
                best_stext, best_erase, best_move, best_redact);
    return 0;
}

const RegisterBench reg("content-walk", "content-walk [FILE] [--times N]", &run);

} // namespace
