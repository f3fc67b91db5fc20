#include "operations/spans.h"

#include "fonts/font_matching.h"
#include "mupdf/page_content.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace operations {

namespace {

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

bool is_empty(const QRectF& r)
{
    return !(r.width() > 0 && r.height() > 0);
}

int line_rotation(const Line& line)
{
    return dir_to_rotate(line.dir);
}

struct FontChoice {
    std::optional<OriginalFont> original;
    fonts::SpanStyle style;
};

FontChoice choose_font(fz_page* page, const Span& span)
{
    FontChoice choice;
    choice.original = original_font(page, span);
    choice.style = fonts::span_style(span.font, span.flags, choice.original ? choice.original->font.get() : nullptr);
    return choice;
}

} // namespace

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

StructuredText page_text(fz_page* page)
{
    return mupdf::extract_text(page);
}

Rgb span_color(const Span& span)
{
    return Rgb{((span.color >> 16) & 0xff) / 255.0, ((span.color >> 8) & 0xff) / 255.0, (span.color & 0xff) / 255.0};
}

double _dist(const QRectF& rect, QPointF pt)
{
    const double dx = std::max({rect.left() - pt.x(), 0.0, pt.x() - rect.right()});
    const double dy = std::max({rect.top() - pt.y(), 0.0, pt.y() - rect.bottom()});
    return std::hypot(dx, dy);
}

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

int dir_to_rotate(QPointF d)
{
    if (std::abs(d.x()) >= std::abs(d.y()))
        return d.x() > 0 ? 0 : 180;
    return d.y() < 0 ? 90 : 270;
}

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
        mupdf::add_redaction_mark(page, r.rect, r.fill.value_or(Rgb{0, 0, 0}), r.content);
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

QPointF span_anchor(const Span& span, const Line& line, const QString& align)
{
    const QPointF o = span.origin;
    const QRectF& b = span.bbox;
    const int r = dir_to_rotate(line.dir);
    if (align == QLatin1String("right")) {
        switch (r) {
        case 0: return {b.right(), o.y()};
        case 180: return {b.left(), o.y()};
        case 90: return {o.x(), b.top()};
        default: return {o.x(), b.bottom()};
        }
    }
    if (align == QLatin1String("center"))
        return horizontal(r) ? QPointF(b.center().x(), o.y()) : QPointF(o.x(), b.center().y());
    return o;
}

QString guess_alignment(const StructuredText& page_dict, const Span&, const Line& line)
{
    if (dir_to_rotate(line.dir) != 0)
        return QStringLiteral("left");
    const auto text_lines = [](const Block& block) {
        std::vector<const Line*> out;
        for (const Line& l : block.lines)
            if (std::any_of(l.spans.begin(), l.spans.end(), [](const Span& s) { return !mupdf::is_blank(s.text); }))
                out.push_back(&l);
        return out;
    };
    std::vector<const Line*> all;
    std::vector<const Line*> target;
    for (const Block& block : page_dict) {
        const std::vector<const Line*> lines = text_lines(block);
        all.insert(all.end(), lines.begin(), lines.end());
        if (std::any_of(lines.begin(), lines.end(), [&](const Line* l) { return l->bbox == line.bbox; }))
            target = lines;
    }
    const auto spread = [&](auto edge) {
        double lo = edge(target.front()), hi = lo;
        for (const Line* l : target) {
            lo = std::min(lo, edge(l));
            hi = std::max(hi, edge(l));
        }
        return hi - lo;
    };
    if (target.size() >= 2) {
        if (spread([](const Line* l) { return l->bbox.left(); }) <= 1.5)
            return QStringLiteral("left");
        if (spread([](const Line* l) { return l->bbox.right(); }) <= 1.5)
            return QStringLiteral("right");
        if (spread([](const Line* l) { return l->bbox.center().x(); }) <= 1.5)
            return QStringLiteral("center");
        return QStringLiteral("left");
    }
    if (all.empty())
        return QStringLiteral("left");
    double left = all.front()->bbox.left(), right = all.front()->bbox.right();
    for (const Line* l : all) {
        left = std::min(left, l->bbox.left());
        right = std::max(right, l->bbox.right());
    }
    if (std::abs(line.bbox.right() - right) <= 2 && line.bbox.left() - left > 20)
        return QStringLiteral("right");
    return QStringLiteral("left");
}

QRectF span_erase_rect(const Span& span)
{
    const QRectF& b = span.bbox;
    const QRectF inset(QPointF(b.left() + 0.3, b.top() + 0.2 * b.height()),
                       QPointF(b.right() - 0.3, b.bottom() - 0.2 * b.height()));
    return is_empty(inset) ? b : inset;
}

bool replace_span(fz_page* page, const Span& span, const Line& line, const QString& new_text, const QString& family,
                  double size, Rgb color, bool bold, bool italic, const OriginalFont* original, const QString& align)
{
    if (original && !original->supports(new_text))
        original = nullptr;
    check_writable(new_text, family, bold, italic, original); // refused before anything is erased
    erase_text_area(page, span_erase_rect(span));
    if (!new_text.isEmpty())
        insert_text_lines(page, span_anchor(span, line, align), new_text, family, size, color, bold, italic,
                          dir_to_rotate(line.dir), 1.2, 1.0, original, align);
    return original != nullptr;
}

int move_text_lines(fz_page* page, const std::vector<Line>& lines, double dx, double dy)
{
    std::vector<std::pair<const Span*, const Line*>> spans;
    for (const Line& line : lines)
        for (const Span& span : line.spans)
            if (!mupdf::is_blank(span.text))
                spans.emplace_back(&span, &line);
    if (spans.empty())
        return 0;

    std::map<QString, FontChoice> fonts_by_name;
    for (const auto& [span, line] : spans)
        if (!fonts_by_name.count(span->font))
            fonts_by_name.emplace(span->font, choose_font(page, *span));

    std::vector<QRectF> erase;
    for (const Line& line : lines)
        erase.push_back(across_inset(line.bbox, line_rotation(line)));
    erase_text_areas(page, erase);

    int rewritten = 0;
    for (const auto& [span, line] : spans) {
        const FontChoice& choice = fonts_by_name.at(span->font);
        const OriginalFont* original =
            choice.original && choice.original->supports(span->text) ? &*choice.original : nullptr;
        insert_text_lines(page, span->origin + QPointF(dx, dy), span->text, choice.style.family, span->size,
                          span_color(*span), choice.style.bold, choice.style.italic, line_rotation(*line), 1.2, 1.0,
                          original, QStringLiteral("left"));
        ++rewritten;
    }
    return rewritten;
}

int replace_occurrences(fz_page* page, const std::vector<Quad>& quads, const QString& new_text)
{
    const StructuredText text = page_text(page);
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
        if (found)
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
    erase_text_areas(page, erase);

    if (!new_text.isEmpty()) {
        for (const Occurrence& h : hits) {
            const FontChoice& choice = fonts_by_name.at(h.span->font);
            const int rot = line_rotation(*h.line);
            const QPointF o = h.span->origin;
            QPointF at;
            switch (rot) {
            case 180: at = {h.rect.right(), o.y()}; break;
            case 90: at = {o.x(), h.rect.bottom()}; break;
            case 270: at = {o.x(), h.rect.top()}; break;
            default: at = {h.rect.left(), o.y()}; break;
            }
            insert_text_lines(page, at, new_text, choice.style.family, h.span->size, span_color(*h.span),
                              choice.style.bold, choice.style.italic, rot, 1.2, 1.0,
                              choice.original ? &*choice.original : nullptr, QStringLiteral("left"));
        }
    }
    return int(hits.size());
}

} // namespace operations
