#include "operations/redaction.h"

#include "errors.h"
#include "mupdf/annotations.h"
#include "mupdf/document_io.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "mupdf/stext.h"
#include "operations/words.h"

#include <cmath>

namespace operations {

namespace {

bool same_place(const QRectF& a, const QRectF& b)
{
    return std::abs(a.left() - b.left()) < 0.5 && std::abs(a.top() - b.top()) < 0.5
           && std::abs(a.right() - b.right()) < 0.5 && std::abs(a.bottom() - b.bottom()) < 0.5;
}

bool blank_char(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0;
}

// Told after the edit's own "Karartmaları uygula yapılamadı:".
QString failure(int index, const QString& what)
{
    return QStringLiteral("%1. sayfada %2; karartmalar uygulanmadı, belge değişmedi.").arg(index + 1).arg(what);
}

} // namespace

int count_redactions(pdf_document* doc)
{
    int count = 0;
    const int pages = mupdf::count_pages(doc);
    for (int i = 0; i < pages; ++i)
        count += int(mupdf::redaction_marks(mupdf::load_page(doc, i).get()).size());
    return count;
}

OutsideText outside_text(fz_page* page, const std::vector<QRectF>& marks)
{
    OutsideText text;
    const auto under_mark = [&marks](const mupdf::TextChar& ch) { return mupdf::mostly_inside(ch.box, marks); };
    for (const Word& w : page_words_except(mupdf::extract_text(page), under_mark))
        text.words.emplace_back(w.text, w.rect);
    return text;
}

void verify_redacted_page(fz_page* page, int index, const std::vector<QRectF>& marks, const OutsideText& before,
                          bool images)
{
    // Annotations count here: a stamp or a field drawn over a mark shows its text as well as
    // the page does.
    QString left;
    for (const mupdf::Block& block : mupdf::extract_text(page, mupdf::TextLayer::WithAnnotations))
        for (const mupdf::Line& line : block.lines)
            for (const mupdf::Span& span : line.spans)
                for (const mupdf::TextChar& ch : span.chars) {
                    if (blank_char(ch.c))
                        continue;
                    for (const QRectF& m : marks) {
                        if (m.contains(ch.box.center())) {
                            left += QString::fromUcs4(&ch.c, 1);
                            break;
                        }
                    }
                }
    if (!left.isEmpty())
        throw UserError(failure(index, QStringLiteral("işaretli alandaki metin kaldırılamadı (\"%1\")").arg(left.left(40))));
    if (images) {
        for (const QRectF& m : marks) {
            if (!mupdf::images_flat_in(page, m))
                throw UserError(failure(index, QStringLiteral("işaretli alandaki görsel silinemedi")));
        }
    }
    // Every word that lay outside the marks is still there, the same at the same place. They are
    // looked for in order, from where the last one was found; extraction may order the lines
    // otherwise once a word went, so the search goes round. What is left of a word a mark cut
    // into is new and goes unmatched.
    const std::vector<Word> now = page_words(mupdf::extract_text(page));
    std::vector<bool> used(now.size(), false);
    size_t at = 0;
    for (const auto& [text, rect] : before.words) {
        bool found = false;
        for (size_t step = 0; step < now.size() && !found; ++step) {
            const size_t k = (at + step) % now.size();
            if (!used[k] && now[k].text == text && same_place(now[k].rect, rect)) {
                used[k] = true;
                at = k + 1;
                found = true;
            }
        }
        if (!found)
            throw UserError(failure(index, QStringLiteral("işaretlerin dışındaki metin de silinecekti (\"%1\")").arg(text)));
    }
}

RedactionReport apply_all_redactions(pdf_document* doc, bool images, bool graphics)
{
    RedactionReport report;
    const int pages = mupdf::count_pages(doc);
    for (int i = 0; i < pages; ++i) {
        mupdf::Page page = mupdf::load_page(doc, i);
        const std::vector<mupdf::RedactionMark> marks = mupdf::redaction_marks(page.get());
        if (marks.empty())
            continue;
        // A mark over two lines takes what lies on its lines, not all its rectangle spans.
        std::vector<QRectF> rects;
        for (const mupdf::RedactionMark& m : marks)
            for (const QRectF& area : m.areas())
                rects.push_back(area);
        const OutsideText before = outside_text(page.get(), rects);

        mupdf::redact_marked_content(page.get(), rects, images);
        // Text boxes and links that touch a mark went with the text; every other annotation
        // lying wholly under one goes as well. One reaching out is the user's to judge: the
        // check below refuses it if it shows text under the mark.
        for (const mupdf::AnnotInfo& a : mupdf::page_annots(page.get())) {
            for (const QRectF& m : rects) {
                if (m.adjusted(-0.01, -0.01, 0.01, 0.01).contains(a.rect)) {
                    mupdf::delete_annot(page.get(), a.xref);
                    break;
                }
            }
        }
        if (graphics)
            mupdf::remove_covered_line_art(page.get(), rects);
        mupdf::drop_page_leftovers(page.get());
        verify_redacted_page(page.get(), i, rects, before, images);

        for (const mupdf::RedactionMark& m : marks) {
            if (!m.fill)
                continue;
            for (const QRectF& area : m.areas())
                mupdf::fill_rect_on_top(page.get(), area, *m.fill);
        }
        report.marks += int(marks.size());
        report.pages += 1;
    }
    return report;
}

int remove_all_annotations(pdf_document* doc, bool keep_links, bool keep_widgets)
{
    int removed = 0;
    const int pages = mupdf::count_pages(doc);
    for (int i = 0; i < pages; ++i)
        removed += mupdf::remove_page_annotations(mupdf::load_page(doc, i).get(), keep_links, keep_widgets);
    return removed;
}

int flatten(pdf_document* doc)
{
    int removed = 0;
    const int pages = mupdf::count_pages(doc);
    for (int i = 0; i < pages; ++i)
        removed += mupdf::flatten_page(mupdf::load_page(doc, i).get());
    return removed;
}

} // namespace operations
