/*
 * Runs a page through MuPDF's text device and turns the resulting fz_stext_page into results that
 * outlive it. A StextPage handle owns that structure while it is walked and drops it on return.
 * The extractors returning StructuredText go through read_blocks() and read_line(), which cut
 * lines into spans and put right-to-left text into reading order; the other functions walk the
 * characters directly, in MuPDF's order. Functions that pair derotation_matrix() with
 * new_text_page() work in the unrotated page's coordinates, while the displayed variants apply no
 * derotation. MuPDF calls that can throw run inside guarded().
 */
#include "mupdf/stext.h"

#include "mupdf/pages.h"

#include <algorithm>

namespace mupdf {

namespace {

using StextPage = Handle<fz_stext_page, fz_drop_stext_page>;

QRectF to_qrect(const fz_rect& r)
{
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

int font_flags(fz_context* c, fz_font* font)
{
    int flags = 0;
    if (fz_font_is_italic(c, font))
        flags |= SPAN_ITALIC;
    if (fz_font_is_serif(c, font))
        flags |= SPAN_SERIF;
    if (fz_font_is_monospaced(c, font))
        flags |= SPAN_MONOSPACED;
    if (fz_font_is_bold(c, font))
        flags |= SPAN_BOLD;
    return flags;
}

enum class Direction { Neutral, Ltr, Rtl };

// Takes a full code point, so letters outside the 16-bit range are classified too. Spaces,
// punctuation and other weak classes come out Neutral and are settled from their neighbours in
// resolve_directions().
Direction strong_direction(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirL:
    case QChar::DirEN: // European digits read left to right, also inside Arabic text
        return Direction::Ltr;
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return Direction::Rtl;
    default:
        return Direction::Neutral;
    }
}

// Directions of a line's characters, in drawing order: white space and punctuation between
// two runs of one direction take that direction, elsewhere the line's own (its majority).
std::vector<Direction> resolve_directions(const std::vector<char32_t>& chars, Direction& base)
{
    std::vector<Direction> dirs;
    dirs.reserve(chars.size());
    int rtl = 0, ltr = 0;
    for (char32_t c : chars) {
        dirs.push_back(strong_direction(c));
        rtl += dirs.back() == Direction::Rtl;
        ltr += dirs.back() == Direction::Ltr;
    }
    // A tie, an empty line or one without any strong character counts as left to right.
    base = rtl > ltr ? Direction::Rtl : Direction::Ltr;
    for (size_t i = 0; i < dirs.size();) {
        if (dirs[i] != Direction::Neutral) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < dirs.size() && dirs[end] == Direction::Neutral)
            ++end;
        // The neutral run [i, end) is maximal, so both neighbours are strong characters, or the
        // line's edge, where base stands in. For Rtl, Neutral, Ltr, Rtl the base is Rtl (2 against
        // 1); the neutral sits between differing directions and so becomes Rtl. In Ltr, Neutral,
        // Ltr, Rtl, Rtl, Rtl it becomes Ltr although the base is Rtl.
        const Direction before = i > 0 ? dirs[i - 1] : base;
        const Direction after = end < dirs.size() ? dirs[end] : base;
        std::fill(dirs.begin() + long(i), dirs.begin() + long(end), before == after ? before : base);
        i = end;
    }
    return dirs;
}

// PDF files draw right-to-left text glyph by glyph from the left, so its characters arrive
// last letter first; a run drawn with the pen moving leftwards is already in reading order.
void to_reading_order(Span& span, QPointF dir)
{
    if (span.chars.size() < 2)
        return;
    // Projects a character's origin onto the writing direction, so that the test also works on
    // slanted or vertical lines. With dir (1, 0), a first origin at x = 100 and a last at x = 40
    // mean the pen moved leftwards, and the span stays as it is.
    const auto along = [&](const TextChar& ch) { return ch.origin.x() * dir.x() + ch.origin.y() * dir.y(); };
    if (along(span.chars.front()) > along(span.chars.back()))
        return;
    std::reverse(span.chars.begin(), span.chars.end());
    // The text is rebuilt from the code points, because reversing the QString itself would swap
    // the halves of surrogate pairs. The span's origin is not touched: it remains that of the
    // character drawn first.
    QString text;
    for (const TextChar& ch : span.chars)
        text.append(QString::fromUcs4(&ch.c, 1));
    span.text = text;
}

// Works in two passes: a neutral character's direction depends on what follows it, so all code
// points are collected and resolved before the first span is cut. dirs and codes are indexed by i,
// which must advance with ch.
Line read_line(fz_context* c, fz_stext_line* l)
{
    Line line;
    line.bbox = to_qrect(l->bbox);
    line.dir = QPointF(l->dir.x, l->dir.y);
    std::vector<char32_t> codes;
    for (fz_stext_char* ch = l->first_char; ch; ch = ch->next)
        codes.push_back(char32_t(ch->c));
    Direction base = Direction::Ltr;
    const std::vector<Direction> dirs = resolve_directions(codes, base);

    Span* span = nullptr;
    fz_font* span_font = nullptr;
    size_t i = 0;
    for (fz_stext_char* ch = l->first_char; ch; ch = ch->next, ++i) {
        const bool rtl = dirs[i] == Direction::Rtl;
        // The size is stored as a double but came from a float, so casting it back gives an exact
        // comparison. Fonts are compared by pointer, not by name.
        if (!span || ch->font != span_font || ch->size != float(span->size) || ch->color != span->color
            || rtl != span->rtl) {
            line.spans.emplace_back();
            // Adding a span can move the vector's storage, so the pointer is taken afresh after
            // each emplace_back().
            span = &line.spans.back();
            span_font = ch->font;
            span->origin = QPointF(ch->origin.x, ch->origin.y);
            span->font = QString::fromUtf8(fz_font_name(c, ch->font));
            span->size = ch->size;
            span->color = ch->color;
            span->flags = font_flags(c, ch->font);
            span->rtl = rtl;
        }
        const QRectF box = to_qrect(fz_rect_from_quad(ch->quad));
        span->text.append(QString::fromUcs4(&codes[i], 1));
        span->chars.push_back(TextChar{codes[i], QPointF(ch->origin.x, ch->origin.y), box});
        span->bbox = span->bbox.isNull() ? box : span->bbox.united(box);
    }
    // Reordering waits until the spans are complete, since it compares a span's first and last
    // characters.
    for (Span& s : line.spans)
        if (s.rtl)
            to_reading_order(s, line.dir);
    if (base == Direction::Rtl)
        std::reverse(line.spans.begin(), line.spans.end());
    return line;
}

// MuPDF's structures are walked outside guarded(): reading fields and asking a font for its
// name and style cannot fail.
StructuredText read_blocks(fz_stext_page* page)
{
    fz_context* c = ctx();
    StructuredText blocks;
    for (fz_stext_block* b = page->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        Block block;
        block.bbox = to_qrect(b->bbox);
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
            block.lines.push_back(read_line(c, l));
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// Shared by the extractors that must agree on characters: ligatures stay one character instead of
// being split into letters, white space keeps its own code points, and characters outside the text
// page's rectangle are dropped.
fz_stext_options text_options()
{
    fz_stext_options options = {};
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
    return options;
}

// The rectangle has the unrotated page's size and starts at 0, 0. The clipping asked for in
// text_options() tests against it, so whatever is run into this page has to be derotated first.
StextPage new_text_page(fz_page* page)
{
    const fz_point size = unrotated_size(page);
    fz_stext_page* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_new_stext_page(c, fz_make_rect(0, 0, size.x, size.y)); });
    return StextPage(raw);
}

} // namespace

StructuredText extract_text(fz_page* page, TextLayer layer)
{
    const fz_matrix derotate = derotation_matrix(page);
    StextPage text = new_text_page(page);
    fz_stext_page* raw = text.get();
    const fz_stext_options options = text_options();
    const bool contents_only = layer == TextLayer::PageContent;
    guarded([&](fz_context* c) {
        // Created before fz_try: if this throws, there is no device to drop yet. The device writes
        // into raw, which the handle outside keeps alive.
        fz_device* dev = fz_new_stext_device(c, raw, &options);
        fz_try(c)
        {
            // Annotations and form fields draw their own appearance streams: their text is not
            // part of the page content, and nothing that edits the content can change it.
            if (contents_only)
                fz_run_page_contents(c, page, dev, derotate, nullptr);
            else
                fz_run_page(c, page, dev, derotate, nullptr);
            // Closing flushes what the device still buffers and may throw, so it belongs inside
            // the try; dropping the device happens on both paths.
            fz_close_device(c, dev);
        }
        fz_always(c) fz_drop_device(c, dev);
        fz_catch(c) fz_rethrow(c);
    });
    return read_blocks(raw);
}

StructuredText extract_displayed_text(fz_page* page)
{
    const fz_stext_options options = text_options();
    fz_stext_page* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_new_stext_page_from_page(c, page, &options); });
    StextPage text(raw);
    return read_blocks(raw);
}

// Only the widgets are run, with the identity matrix, into a page bounded as displayed. The device
// gets no options, so text_options() does not apply: ligatures are split and white space is
// normalised, unlike in extract_displayed_text().
StructuredText extract_displayed_field_text(fz_page* page)
{
    fz_stext_page* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_new_stext_page(c, fz_bound_page(c, page)); });
    const StextPage text(raw);
    guarded([&](fz_context* c) {
        fz_device* dev = fz_new_stext_device(c, raw, nullptr);
        fz_try(c)
        {
            fz_run_page_widgets(c, page, dev, fz_identity, nullptr);
            fz_close_device(c, dev);
        }
        fz_always(c) fz_drop_device(c, dev);
        fz_catch(c) fz_rethrow(c);
    });
    return read_blocks(raw);
}

// Runs the page with the same options and matrix as extract_text() with WithAnnotations, but keeps
// the characters in MuPDF's order: right-to-left runs are not reversed here as read_line() does.
std::vector<QuadLine> text_lines(fz_page* page)
{
    const fz_matrix derotate = derotation_matrix(page);
    StextPage text = new_text_page(page);
    fz_stext_page* raw = text.get();
    const fz_stext_options options = text_options();
    guarded([&](fz_context* c) {
        fz_device* dev = fz_new_stext_device(c, raw, &options);
        fz_try(c)
        {
            fz_run_page(c, page, dev, derotate, nullptr);
            fz_close_device(c, dev);
        }
        fz_always(c) fz_drop_device(c, dev);
        fz_catch(c) fz_rethrow(c);
    });
    std::vector<QuadLine> lines;
    int block = 0;
    for (fz_stext_block* b = raw->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            QuadLine& line = lines.emplace_back();
            line.block = block;
            for (fz_stext_char* ch = l->first_char; ch; ch = ch->next)
                line.chars.push_back(QuadChar{char32_t(ch->c), ch->quad});
        }
        // Counts text blocks only, so a skipped block leaves no gap and the number matches the
        // block's index in extract_text() with WithAnnotations.
        ++block;
    }
    return lines;
}

StructuredText extract_last_content_text(fz_page* page)
{
    // Null for a page that does not belong to a PDF document; the result is then empty.
    pdf_page* p = pdf_page_from_fz_page(ctx(), page);
    if (!p)
        return {};
    const fz_matrix derotate = derotation_matrix(page);
    StextPage text = new_text_page(page);
    fz_stext_page* raw = text.get();
    const fz_stext_options options = text_options();
    guarded([&](fz_context* c) {
        pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
        const int n = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 0;
        // Leaves only the lambda: raw stays without blocks, and read_blocks() below returns an
        // empty result.
        if (n == 0)
            return;
        fz_rect box;
        fz_matrix page_ctm;
        pdf_page_transform(c, p, &box, &page_ctm);
        // Both are assigned inside fz_try, which is built on setjmp; fz_var keeps their values
        // valid in fz_always. Starting from null lets the drops run even when a creation fails.
        fz_device* dev = nullptr;
        pdf_processor* proc = nullptr;
        fz_var(dev);
        fz_var(proc);
        fz_try(c)
        {
            dev = fz_new_stext_device(c, raw, &options);
            // Running a page applies its transform by itself, but feeding a stream to a processor
            // does not. page_ctm therefore comes first, then derotate, which gives the same
            // coordinates as extract_text().
            proc = pdf_new_run_processor(c, dev, fz_concat(page_ctm, derotate), "View", nullptr, nullptr, nullptr);
            // With three streams this runs index 2 alone, with the whole page's resources but
            // without any graphics state the earlier streams set up.
            pdf_process_contents(c, proc, p->doc, pdf_page_resources(c, p), pdf_array_get(c, contents, n - 1), nullptr);
            // The processor draws into dev, so it is finished before the device is closed.
            pdf_close_processor(c, proc);
            fz_close_device(c, dev);
        }
        fz_always(c)
        {
            pdf_drop_processor(c, proc);
            fz_drop_device(c, dev);
        }
        fz_catch(c) fz_rethrow(c);
    });
    return read_blocks(raw);
}

bool shows_text_or_images(fz_page* page)
{
    bool marked = false;
    fz_stext_page* raw = nullptr;
    guarded([&](fz_context* c) {
        fz_stext_options options{};
        // Without this flag the text device leaves images out, and a scanned page would seem
        // empty.
        options.flags = FZ_STEXT_PRESERVE_IMAGES;
        raw = fz_new_stext_page_from_page(c, page, &options);
    });
    const StextPage text(raw);
    for (fz_stext_block* block = raw->first_block; block && !marked; block = block->next) {
        if (block->type == FZ_STEXT_BLOCK_IMAGE)
            return true;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next)
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next)
                if (ch->c > 32 && ch->c != 0xA0 && ch->c != 0x3000)
                    return true;
    }
    return false;
}

// Fonts are told apart by pointer, so two font objects with the same name are both listed. The
// text page is dropped on return, hence keep_font() for each font handed out.
std::vector<Font> text_fonts(fz_page* page)
{
    fz_stext_page* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_new_stext_page_from_page(c, page, nullptr); });
    const StextPage text(raw);
    std::vector<Font> fonts;
    for (fz_stext_block* b = raw->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
            for (fz_stext_char* ch = l->first_char; ch; ch = ch->next)
                if (ch->font && std::none_of(fonts.begin(), fonts.end(), [&](const Font& f) { return f.get() == ch->font; }))
                    fonts.push_back(keep_font(ch->font));
    }
    return fonts;
}

} // namespace mupdf
