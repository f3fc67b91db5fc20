/*
 * Finds spans in a page's extracted text, and erases, replaces or moves them in the page content.
 * The helpers at the top reduce the four writing directions to one (start, end) measure that grows
 * in reading order, so the editing code does its arithmetic once. Replacing a span or a set of
 * hits runs in a fixed order: choose the font, check that the text can be written, erase, then
 * write. replace_span goes on to measure what was drawn and shift the rest of the line, and
 * runs_past_column takes that same shift to tell whether the line now leaves its column.
 */
#include "operations/spans.h"

#include "fonts/font_matching.h"
#include "mupdf/page_content.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace operations {

namespace {

// Rotations here are the four values dir_to_rotate gives: 0, 90, 180 and 270.
bool horizontal(int rotate)
{
    return rotate == 0 || rotate == 180;
}

// The erase rectangle of a line or hit: inset across the line so that neighbouring lines are
// never touched.
QRectF across_inset(const QRectF& r, int rotate)
{
    if (horizontal(rotate)) {
        const double h = r.height();
        return QRectF(QPointF(r.left() + 0.2, r.top() + 0.2 * h), QPointF(r.right() - 0.2, r.bottom() - 0.2 * h));
    }
    const double w = r.width();
    return QRectF(QPointF(r.left() + 0.2 * w, r.top() + 0.2), QPointF(r.right() - 0.2 * w, r.bottom() - 0.2));
}

// Written as a negated test so that inverted rectangles, and ones holding a NaN, count as empty
// too.
bool is_empty(const QRectF& r)
{
    return !(r.width() > 0 && r.height() > 0);
}

int line_rotation(const Line& line)
{
    return dir_to_rotate(line.dir);
}

// A rectangle's extent along a writing direction: (start, end), growing in reading order.
std::pair<double, double> extent(const QRectF& r, int rotate)
{
    // Directions that run towards smaller coordinates are negated, so start stays below end. A box
    // from x 100 to 150 gives (100, 150) at rotation 0 and (-150, -100) at 180, where reading
    // begins at the right edge.
    switch (rotate) {
    case 180: return {-r.right(), -r.left()};
    case 90: return {-r.bottom(), -r.top()};
    case 270: return {r.top(), r.bottom()};
    default: return {r.left(), r.right()};
    }
}

// A point's position on the same scale as extent, got from a rectangle of no size; the two can
// therefore be subtracted from each other.
double along(QPointF p, int rotate)
{
    return extent(QRectF(p, p), rotate).first;
}

// The unit step forwards along a writing direction, in PDF coordinates.
QPointF forwards(int rotate)
{
    switch (rotate) {
    case 180: return {-1, 0};
    case 90: return {0, -1};
    case 270: return {0, 1};
    default: return {1, 0};
    }
}

// Sets a rectangle's extent along a writing direction, leaving the other axis alone.
void set_extent(QRectF& r, int rotate, double start, double end)
{
    // The exact inverse of extent: the negated directions swap the two ends as well as their
    // signs.
    switch (rotate) {
    case 180: r.setLeft(-end); r.setRight(-start); break;
    case 90: r.setTop(-end); r.setBottom(-start); break;
    case 270: r.setTop(start); r.setBottom(end); break;
    default: r.setLeft(start); r.setRight(end); break;
    }
}

// Values past the last Unicode code point, 0x10FFFF, are not handed to Qt and count as not white.
bool is_white(char32_t c)
{
    return c < 0x110000 && QChar::isSpace(c);
}

// The white space a span starts and ends with, and the span between them.
struct Trimmed {
    QString lead, trail;
    std::optional<Span> core; // none for a blank span
};

// Peels white characters off both ends by index and rebuilds the core from what is left. The text,
// box and origin of the core must be recomputed from the kept characters, since those copied from
// the span still include the white space.
Trimmed trim_span(const Span& span)
{
    Trimmed t;
    const std::vector<mupdf::TextChar>& chars = span.chars;
    size_t first = 0, last = chars.size();
    // A wholly white span is used up by this loop: all of it lands in lead, trail stays empty and
    // there is no core.
    while (first < last && is_white(chars[first].c))
        t.lead.append(QString::fromUcs4(&chars[first++].c, 1));
    while (last > first && is_white(chars[last - 1].c))
        t.trail.prepend(QString::fromUcs4(&chars[--last].c, 1));
    if (first == last)
        return t;
    Span core = span;
    core.chars.assign(chars.begin() + long(first), chars.begin() + long(last));
    core.text.clear();
    core.bbox = QRectF();
    for (const mupdf::TextChar& ch : core.chars) {
        core.text.append(QString::fromUcs4(&ch.c, 1));
        core.bbox = core.bbox.isNull() ? ch.box : core.bbox.united(ch.box);
    }
    core.origin = core.chars.front().origin;
    t.core = core;
    return t;
}

bool has_text(const Line& line)
{
    return std::any_of(line.spans.begin(), line.spans.end(), [](const Span& s) { return !mupdf::is_blank(s.text); });
}

// How to write text in the look of a span. Callers pass on a pointer to the original held in here,
// so the choice has to outlive the writing.
struct FontChoice {
    std::optional<OriginalFont> original;
    fonts::SpanStyle style;
};

// The original font, when there is one, is also given to span_look, so the style can draw on it;
// without one a null pointer is passed.
FontChoice choose_font(fz_page* page, const Span& span)
{
    FontChoice choice;
    choice.original = original_font(page, span);
    choice.style = span_look(page, span, choice.original ? &*choice.original : nullptr);
    return choice;
}

} // namespace

// Takes the extremes over all corners, so the order of the corners does not matter and the result
// is never inverted. A slanted quad gives its enclosing box, which is larger than the quad.
QRectF quad_rect(const Quad& quad)
{
    double x0 = quad[0].x(), x1 = x0, y0 = quad[0].y(), y1 = y0;
    for (const QPointF& p : quad) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

std::vector<QRectF> quad_rects(const std::vector<Quad>& quads)
{
    std::vector<QRectF> rects;
    rects.reserve(quads.size());
    for (const Quad& quad : quads)
        rects.push_back(quad_rect(quad));
    return rects;
}

StructuredText page_text(fz_page* page)
{
    return mupdf::extract_text(page);
}

// The colour is packed as 0xRRGGBB: 0xFF8000 gives 1.0, about 0.5 and 0. Bits above the lowest 24
// are ignored.
Rgb span_color(const Span& span)
{
    return Rgb{((span.color >> 16) & 0xff) / 255.0, ((span.color >> 8) & 0xff) / 255.0, (span.color & 0xff) / 255.0};
}

// Zero inside or on the edge, otherwise the straight distance to the nearest edge or corner. For a
// box from (10, 0) to (20, 10) the point (23, 14) is 3 and 4 away, so 5.
double _dist(const QRectF& rect, QPointF pt)
{
    const double dx = std::max({rect.left() - pt.x(), 0.0, pt.x() - rect.right()});
    const double dy = std::max({rect.top() - pt.y(), 0.0, pt.y() - rect.bottom()});
    return std::hypot(dx, dy);
}

// The first span containing the point wins at once; failing that, the nearest one closer than the
// tolerance, a distance equal to it being too far. Blank spans are passed over. The result holds
// copies, so it stays valid after the text is gone.
std::optional<std::pair<Span, Line>> find_span_in(const StructuredText& text, QPointF pt, double tolerance)
{
    const Span* best = nullptr;
    const Line* best_line = nullptr;
    double best_dist = tolerance;
    for (const Block& block : text)
        for (const Line& line : block.lines)
            for (const Span& span : line.spans) {
                if (mupdf::is_blank(span.text))
                    continue;
                // The distance alone would not do: a box without width or height can be at
                // distance 0, yet QRectF::contains refuses it. Such a span only competes as a near
                // one.
                if (_dist(span.bbox, pt) == 0 && span.bbox.contains(pt))
                    return std::make_pair(span, line);
                const double d = _dist(span.bbox, pt);
                if (d < best_dist) {
                    best_dist = d;
                    best = &span;
                    best_line = &line;
                }
            }
    if (!best)
        return std::nullopt;
    return std::make_pair(*best, *best_line);
}

std::optional<std::pair<Span, Line>> find_span(fz_page* page, QPointF pdf_point)
{
    return find_span_in(page_text(page), pdf_point, 4.0);
}

// Snaps a direction to the nearest axis, a perfect diagonal counting as horizontal. A negative y
// is 90, so (0.6, -0.8) gives 90.
int dir_to_rotate(QPointF d)
{
    if (std::abs(d.x()) >= std::abs(d.y()))
        return d.x() > 0 ? 0 : 180;
    return d.y() < 0 ? 90 : 270;
}

// Takes the marks off the page and hands them over. The returned list is what _restore_redactions
// needs to put them back.
std::vector<SavedRedaction> _pending_redactions(fz_page* page)
{
    std::vector<SavedRedaction> saved = mupdf::redaction_marks(page);
    if (!saved.empty())
        mupdf::delete_redaction_marks(page);
    return saved;
}

void _restore_redactions(fz_page* page, const std::vector<SavedRedaction>& saved)
{
    for (const SavedRedaction& r : saved)
        mupdf::add_redaction_mark(page, r.areas(), r.fill, r.content);
}

void erase_text_areas(fz_page* page, const std::vector<QRectF>& rects)
{
    std::vector<QRectF> kept;
    for (const QRectF& r : rects)
        if (!is_empty(r))
            kept.push_back(r);
    // The erase filters glyphs out of the content stream: annotations, pending redaction
    // marks included, are not touched, so there is nothing to take off and put back.
    mupdf::erase_glyphs(page, kept);
}

void erase_text_area(fz_page* page, const QRectF& rect)
{
    erase_text_areas(page, {rect});
}

// The point that text of this alignment is written from: the start, middle or end of the span
// along the line, with the baseline taken from the origin. At rotation 90 text runs towards
// smaller y, so its end is the box's top.
QPointF span_anchor(const Span& span, const Line& line, TextAlign align)
{
    const QPointF o = span.origin;
    const QRectF& b = span.bbox;
    const int r = dir_to_rotate(line.dir);
    if (align == TextAlign::RIGHT) {
        switch (r) {
        case 0: return {b.right(), o.y()};
        case 180: return {b.left(), o.y()};
        case 90: return {o.x(), b.top()};
        default: return {o.x(), b.bottom()};
        }
    }
    if (align == TextAlign::CENTER)
        return horizontal(r) ? QPointF(b.center().x(), o.y()) : QPointF(o.x(), b.center().y());
    return o;
}

// Judges a line by the edges it shares with the other lines of its block, and a lone line by the
// extent of all text on the page. Lines that are not at rotation 0 are taken as left aligned.
TextAlign guess_alignment(const StructuredText& page_dict, const Span&, const Line& line)
{
    if (dir_to_rotate(line.dir) != 0)
        return TextAlign::LEFT;
    const auto text_lines = [](const Block& block) {
        std::vector<const Line*> out;
        for (const Line& l : block.lines)
            if (has_text(l))
                out.push_back(&l);
        return out;
    };
    std::vector<const Line*> all;
    std::vector<const Line*> target;
    for (const Block& block : page_dict) {
        const std::vector<const Line*> lines = text_lines(block);
        all.insert(all.end(), lines.begin(), lines.end());
        // The block is recognised by an equal line box, not by address, so the line may be a copy.
        // Blank lines were left out before and do not distort the edges.
        if (std::any_of(lines.begin(), lines.end(), [&](const Line* l) { return l->bbox == line.bbox; }))
            target = lines;
    }
    // How far apart the lines' edges lie. It reads the front of target, so target must not be
    // empty.
    const auto spread = [&](auto edge) {
        double lo = edge(target.front()), hi = lo;
        for (const Line* l : target) {
            lo = std::min(lo, edge(l));
            hi = std::max(hi, edge(l));
        }
        return hi - lo;
    };
    if (target.size() >= 2) {
        // The left edge is tried first, so a justified block, whose edges agree on both sides,
        // counts as left aligned.
        if (spread([](const Line* l) { return l->bbox.left(); }) <= 1.5)
            return TextAlign::LEFT;
        if (spread([](const Line* l) { return l->bbox.right(); }) <= 1.5)
            return TextAlign::RIGHT;
        if (spread([](const Line* l) { return l->bbox.center().x(); }) <= 1.5)
            return TextAlign::CENTER;
        return TextAlign::LEFT;
    }
    if (all.empty())
        return TextAlign::LEFT;
    double left = all.front()->bbox.left(), right = all.front()->bbox.right();
    for (const Line* l : all) {
        left = std::min(left, l->bbox.left());
        right = std::max(right, l->bbox.right());
    }
    // A lone line is right aligned only if it ends at the page's right text edge and begins well
    // inside the left one. With text from 50 to 550, a line from 400 to 549 qualifies; one from 60
    // to 550 does not, as it starts only 10 in.
    if (std::abs(line.bbox.right() - right) <= 2 && line.bbox.left() - left > 20)
        return TextAlign::RIGHT;
    return TextAlign::LEFT;
}

QRectF span_erase_rect(const Span& span)
{
    const QRectF& b = span.bbox;
    const QRectF inset(QPointF(b.left() + 0.3, b.top() + 0.2 * b.height()),
                       QPointF(b.right() - 0.3, b.bottom() - 0.2 * b.height()));
    // A span too small for the inset, such as one 0.5 wide, is erased by its whole box instead, or
    // nothing of it would be removed.
    return is_empty(inset) ? b : inset;
}

// Returns whether the original font was kept for the text. The shift, when asked for, tells how
// far the line's two ends moved along the writing direction; it is positive forwards, and shift
// may be null.
bool replace_span(fz_page* page, const Span& span, const Line& line, const QString& new_text, const QString& family,
                  double size, Rgb color, bool bold, bool italic, const OriginalFont* original, TextAlign align,
                  LineShift* shift)
{
    const int rot = dir_to_rotate(line.dir);
    const auto [old_start, old_end] = extent(span.bbox, rot);

    // White space around the old text that the new text keeps stays where it was, with its
    // own width (a tab is a gap in the page, not a character any font could write again).
    const Trimmed trimmed = trim_span(span);
    QString text = new_text;
    // A copy of the span narrowed to the part being rewritten, so that the anchor falls beside the
    // kept white space, not on top of it.
    Span frame = span;
    double kept_before = 0, kept_after = 0;
    if (trimmed.core) {
        const auto [core_start, core_end] = extent(trimmed.core->bbox, rot);
        double start = old_start, end = old_end;
        // White space is kept only if the new text begins with exactly the same characters. For a
        // span from 100 to 150 whose leading space ends at 103, kept_before is 3 and writing
        // starts at 103.
        if (!trimmed.lead.isEmpty() && text.startsWith(trimmed.lead)) {
            text.remove(0, trimmed.lead.size());
            frame.origin = trimmed.core->origin;
            kept_before = core_start - old_start;
            start = core_start;
        }
        if (!trimmed.trail.isEmpty() && text.endsWith(trimmed.trail)) {
            text.chop(trimmed.trail.size());
            kept_after = old_end - core_end;
            end = core_end;
        }
        set_extent(frame.bbox, rot, start, end);
    }

    // Only the text really drawn has to be supported: kept white space has been cut off by now, so
    // a tab in it does not cost the original font.
    if (original && !original->supports(text))
        original = nullptr;
    check_writable(new_text, family, bold, italic, original); // refused before anything is erased
    erase_text_area(page, span_erase_rect(span));

    const QPointF anchor = span_anchor(frame, line, align);
    // With nothing written both ends stay at the anchor, so the replaced text shrinks to a point
    // and its neighbours close the gap.
    double new_start = along(anchor, rot), new_end = new_start;
    const bool wrote = !text.isEmpty()
        && insert_text_lines(page, anchor, text, family, size, color, bold, italic, rot, 1.2, 1.0, original, align) > 0;
    if (wrote) {
        // measured as drawn, whatever fonts and spacing the writing chose
        bool measured = false;
        // This reads the content added last, so nothing else may be appended to the page between
        // the writing and this measurement. The first span found replaces the anchor position and
        // later ones widen the extent.
        for (const Block& b : mupdf::extract_last_content_text(page))
            for (const Line& l : b.lines)
                for (const Span& s : l.spans) {
                    const auto [s0, s1] = extent(s.bbox, rot);
                    new_start = measured ? std::min(new_start, s0) : s0;
                    new_end = measured ? std::max(new_end, s1) : s1;
                    measured = true;
                }
    }
    // The kept white space is added back before comparing with the old ends. A span from 100 to
    // 150 rewritten from 103 to 160 with 3 kept in front gives 0 before and 10 after.
    const LineShift moved{new_start - kept_before - old_start, new_end + kept_after - old_end};
    if (shift)
        *shift = moved;

    // The rest of the line follows the new width. The new text is taken off the page while
    // its neighbours move, so that moving them cannot touch it.
    std::vector<QRectF> before, after;
    for (const Span& other : line.spans) {
        // The replaced span is told from its neighbours by box and text, since it need not be the
        // same object as the one in the line.
        if (other.bbox == span.bbox && other.text == span.text)
            continue;
        const auto [start, end] = extent(other.bbox, rot);
        // Half a unit of slack lets boxes that slightly overlap the old span still count as
        // following or preceding it. Spans overlapping it further stay put, and shifts up to 0.01
        // are not worth a move.
        if (start >= old_end - 0.5 && std::abs(moved.after) > 0.01)
            after.push_back(across_inset(other.bbox, rot));
        else if (end <= old_start + 0.5 && std::abs(moved.before) > 0.01)
            before.push_back(across_inset(other.bbox, rot));
    }
    if (!before.empty() || !after.empty()) {
        const QByteArray written = wrote ? mupdf::take_last_content(page) : QByteArray();
        mupdf::move_glyphs(page, before, forwards(rot) * moved.before);
        mupdf::move_glyphs(page, after, forwards(rot) * moved.after);
        if (!written.isEmpty())
            mupdf::append_content(page, written);
    }
    return original != nullptr;
}

// Compares the shifted ends of the line with the widest extent of its column, in which the line
// itself is counted before the shift. A line that already stuck out is therefore not reported
// until it grows further.
bool runs_past_column(const StructuredText& page_dict, const Line& line, const LineShift& shift)
{
    const int rot = dir_to_rotate(line.dir);
    const auto [start, end] = extent(line.bbox, rot);
    // Gathers the extent of the lines the predicate accepts, along with their number. Blank lines,
    // lines of another direction and the line itself are not counted.
    const auto column_of = [&](auto&& include) {
        double lo = start, hi = end;
        int others = 0;
        for (const Block& block : page_dict)
            for (const Line& l : block.lines) {
                if (l.bbox == line.bbox || !has_text(l) || dir_to_rotate(l.dir) != rot || !include(block, l))
                    continue;
                const auto [s, e] = extent(l.bbox, rot);
                lo = std::min(lo, s);
                hi = std::max(hi, e);
                ++others;
            }
        return std::make_tuple(lo, hi, others);
    };
    const Block* own = nullptr;
    for (const Block& block : page_dict)
        for (const Line& l : block.lines)
            if (l.bbox == line.bbox)
                own = &block;
    auto [lo, hi, others] = column_of([&](const Block& block, const Line&) { return &block == own; });
    if (others == 0) {
        // a one-line block: the lines of the page that stand above or below it
        std::tie(lo, hi, others) = column_of([&](const Block&, const Line& l) {
            const auto [s, e] = extent(l.bbox, rot);
            return s < end && e > start;
        });
    }
    // With no other line to compare with there is no column to leave.
    if (others == 0)
        return false;
    constexpr double TOLERANCE = 1.0;
    // With a column ending at 310, a line ending at 300 may grow by 11; growing by 12 reaches 312,
    // past 311, and is reported.
    return end + shift.after > hi + TOLERANCE || start + shift.before < lo - TOLERANCE;
}

// Returns the number of spans with text that were moved or written again, 0 when the lines hold
// none. The list keeps pointers into lines, which must stay unchanged until the end.
int move_text_lines(fz_page* page, const std::vector<Line>& lines, double dx, double dy)
{
    std::vector<std::pair<const Span*, const Line*>> spans;
    for (const Line& line : lines)
        for (const Span& span : line.spans)
            if (!mupdf::is_blank(span.text))
                spans.emplace_back(&span, &line);
    if (spans.empty())
        return 0;

    std::vector<QRectF> erase;
    for (const Line& line : lines) {
        const QRectF r = across_inset(line.bbox, line_rotation(line));
        if (!is_empty(r))
            erase.push_back(r);
    }
    // The glyphs themselves move: fonts, kerning and justification stay as they were.
    if (mupdf::move_glyphs(page, erase, QPointF(dx, dy)))
        return int(spans.size());

    // Text drawn by a form cannot be moved that way: it is written again instead.
    std::map<QString, FontChoice> fonts_by_name;
    // Fonts are looked up before the erase, while the text is still on the page. There is one
    // choice per font name, so the first span in a font sets the family, bold and italic for the
    // others.
    for (const auto& [span, line] : spans)
        if (!fonts_by_name.count(span->font))
            fonts_by_name.emplace(span->font, choose_font(page, *span));
    erase_text_areas(page, erase);

    int rewritten = 0;
    for (const auto& [span, line] : spans) {
        const FontChoice& choice = fonts_by_name.at(span->font);
        // Each span has its own text, so support is asked span by span; one that the original
        // cannot write falls back to the chosen family alone.
        const OriginalFont* original =
            choice.original && choice.original->supports(span->text) ? &*choice.original : nullptr;
        insert_text_lines(page, span->origin + QPointF(dx, dy), span->text, choice.style.family, span->size,
                          span_color(*span), choice.style.bold, choice.style.italic, line_rotation(*line), 1.2, 1.0,
                          original, TextAlign::LEFT);
        ++rewritten;
    }
    return rewritten;
}

// Rewrites each hit in place and returns how many were rewritten. Unlike replace_span it does not
// move the neighbours, whatever the width of the new text.
int replace_occurrences(fz_page* page, const std::vector<Quad>& quads, const QString& new_text)
{
    const StructuredText text = page_text(page);
    // The pointers lead into the text extracted above, which has to live as long as the hits.
    struct Occurrence {
        QRectF rect;
        const Span* span;
        const Line* line;
    };
    std::vector<Occurrence> hits;
    for (const Quad& quad : quads) {
        const QRectF r = quad_rect(quad);
        const QPointF centre = r.center();
        const Span* found = nullptr;
        const Line* found_line = nullptr;
        for (const Block& block : text)
            for (const Line& line : block.lines)
                for (const Span& span : line.spans)
                    if (!found && span.bbox.contains(centre)) {
                        found = &span;
                        found_line = &line;
                    }
        // Right-to-left runs cannot be written back yet; rewriting one would reverse it.
        if (found && !found->rtl)
            hits.push_back(Occurrence{r, found, found_line});
    }
    if (hits.empty())
        return 0;

    std::map<QString, FontChoice> fonts_by_name;
    for (const Occurrence& h : hits) {
        if (fonts_by_name.count(h.span->font))
            continue;
        FontChoice choice = choose_font(page, *h.span);
        // the style stays as the embedded font gave it, even when that font cannot write the text
        if (choice.original && !choice.original->supports(new_text))
            choice.original.reset();
        fonts_by_name.emplace(h.span->font, std::move(choice));
    }

    for (const auto& [name, choice] : fonts_by_name)
        check_writable(new_text, choice.style.family, choice.style.bold, choice.style.italic,
                       choice.original ? &*choice.original : nullptr); // refused before anything is erased

    std::vector<QRectF> erase;
    for (const Occurrence& h : hits)
        erase.push_back(across_inset(h.rect, line_rotation(*h.line)));
    // All hits are erased in one go before any writing, so that erasing one cannot remove the new
    // text of another.
    erase_text_areas(page, erase);

    // An empty replacement stops at the erase, and the hits still count.
    if (!new_text.isEmpty()) {
        for (const Occurrence& h : hits) {
            const FontChoice& choice = fonts_by_name.at(h.span->font);
            const int rot = line_rotation(*h.line);
            const QPointF o = h.span->origin;
            QPointF at;
            // Writing starts where the hit begins in reading order, on the baseline of its span. A
            // hit from x 120 to 160 in a span with origin (72, 700) starts at (120, 700), or at
            // (160, 700) when the line runs at 180.
            switch (rot) {
            case 180: at = {h.rect.right(), o.y()}; break;
            case 90: at = {o.x(), h.rect.bottom()}; break;
            case 270: at = {o.x(), h.rect.top()}; break;
            default: at = {h.rect.left(), o.y()}; break;
            }
            insert_text_lines(page, at, new_text, choice.style.family, h.span->size, span_color(*h.span),
                              choice.style.bold, choice.style.italic, rot, 1.2, 1.0,
                              choice.original ? &*choice.original : nullptr, TextAlign::LEFT);
        }
    }
    return int(hits.size());
}

} // namespace operations
