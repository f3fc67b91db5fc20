#include "mupdf/table_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mupdf {

namespace {

// ---------------------------------------------------------------------------------------------
// Collecting the rules a page draws
// ---------------------------------------------------------------------------------------------

// Rules shorter than this are glyph parts, tick marks or dots, not table borders.
constexpr float MIN_RULE = 4.0f;
// A filled rectangle no thicker than this is a rule drawn as a fill.
constexpr float THIN_FILL = 3.0f;
// Off-axis drift a rule may have and still count as horizontal or vertical.
constexpr float AXIS_SLACK = 0.8f;

struct RuleSink {
    RawRule* data;
    int count;
    int capacity;
};

void add_rule(RuleSink* sink, float x0, float y0, float x1, float y1)
{
    if (sink->count == sink->capacity) {
        const int capacity = sink->capacity ? sink->capacity * 2 : 256;
        void* grown = std::realloc(sink->data, size_t(capacity) * sizeof(RawRule));
        if (!grown)
            return; // a page with that much line art loses rules, not the program
        sink->data = static_cast<RawRule*>(grown);
        sink->capacity = capacity;
    }
    sink->data[sink->count++] = RawRule{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// A straight edge becomes a rule when it runs along an axis; slanted edges are no table's.
void add_edge(RuleSink* sink, fz_point a, fz_point b)
{
    const float dx = std::fabs(b.x - a.x);
    const float dy = std::fabs(b.y - a.y);
    if (dy <= AXIS_SLACK && dx >= MIN_RULE) {
        const float y = (a.y + b.y) / 2;
        add_rule(sink, a.x, y, b.x, y);
    } else if (dx <= AXIS_SLACK && dy >= MIN_RULE) {
        const float x = (a.x + b.x) / 2;
        add_rule(sink, x, a.y, x, b.y);
    }
}

constexpr int MAX_FILL_POINTS = 6;

// The state of one walk over a path, its points already in page coordinates.
struct PathWalk {
    RuleSink* sink;
    fz_matrix ctm;
    fz_rect page;
    int stroking;
    fz_point start; // of the current subpath
    fz_point last;
    // For fills: the current subpath, as long as it may still be a rectangle.
    fz_point points[MAX_FILL_POINTS];
    int npoints;
    int curved;
};

void finish_fill_subpath(PathWalk* w)
{
    const int n = w->npoints;
    w->npoints = 0;
    if (w->curved || n < 4)
        return;
    // A rectangle: four corners, possibly repeated back at the start, each edge on an axis.
    int corners = n;
    if (corners == 5 && std::fabs(w->points[4].x - w->points[0].x) <= AXIS_SLACK
        && std::fabs(w->points[4].y - w->points[0].y) <= AXIS_SLACK)
        corners = 4;
    if (corners != 4)
        return;
    fz_rect r = fz_empty_rect;
    for (int i = 0; i < 4; ++i) {
        const fz_point a = w->points[i];
        const fz_point b = w->points[(i + 1) % 4];
        if (std::fabs(a.x - b.x) > AXIS_SLACK && std::fabs(a.y - b.y) > AXIS_SLACK)
            return;
        r = fz_include_point_in_rect(r, a);
    }
    const float width = r.x1 - r.x0;
    const float height = r.y1 - r.y0;
    if (height <= THIN_FILL && width >= MIN_RULE) {
        const float y = (r.y0 + r.y1) / 2;
        add_rule(w->sink, r.x0, y, r.x1, y);
    } else if (width <= THIN_FILL && height >= MIN_RULE) {
        const float x = (r.x0 + r.x1) / 2;
        add_rule(w->sink, x, r.y0, x, r.y1);
    } else if (width > THIN_FILL && height > THIN_FILL) {
        // A shaded cell: its outline is a border. A fill over most of the page is a background.
        const float page_area = (w->page.x1 - w->page.x0) * (w->page.y1 - w->page.y0);
        if (width * height > 0.5f * page_area)
            return;
        add_rule(w->sink, r.x0, r.y0, r.x1, r.y0);
        add_rule(w->sink, r.x0, r.y1, r.x1, r.y1);
        add_rule(w->sink, r.x0, r.y0, r.x0, r.y1);
        add_rule(w->sink, r.x1, r.y0, r.x1, r.y1);
    }
}

void walk_point(PathWalk* w, fz_point p, int curved)
{
    if (w->stroking) {
        if (!curved)
            add_edge(w->sink, w->last, p);
    } else if (w->npoints < MAX_FILL_POINTS) {
        w->points[w->npoints++] = p;
        w->curved |= curved;
    } else {
        w->curved = 1; // too many corners for a rectangle
    }
    w->last = p;
}

void walk_moveto(fz_context*, void* arg, float x, float y)
{
    auto* w = static_cast<PathWalk*>(arg);
    if (!w->stroking)
        finish_fill_subpath(w);
    const fz_point p = fz_transform_point_xy(x, y, w->ctm);
    w->start = w->last = p;
    w->curved = 0;
    w->npoints = 0;
    if (!w->stroking)
        w->points[w->npoints++] = p;
}

void walk_lineto(fz_context*, void* arg, float x, float y)
{
    auto* w = static_cast<PathWalk*>(arg);
    walk_point(w, fz_transform_point_xy(x, y, w->ctm), 0);
}

void walk_curveto(fz_context*, void* arg, float, float, float, float, float x3, float y3)
{
    auto* w = static_cast<PathWalk*>(arg);
    walk_point(w, fz_transform_point_xy(x3, y3, w->ctm), 1);
}

void walk_closepath(fz_context*, void* arg)
{
    auto* w = static_cast<PathWalk*>(arg);
    if (w->stroking)
        add_edge(w->sink, w->last, w->start);
    w->last = w->start;
}

struct RuleDevice {
    fz_device super;
    RuleSink* sink;
    fz_rect page;
};

// Paint that cannot be seen on white paper draws no border.
bool invisible(fz_context* c, fz_colorspace* cs, const float* color, float alpha)
{
    if (alpha < 0.05f || !cs || !color)
        return alpha < 0.05f;
    switch (fz_colorspace_type(c, cs)) {
    case FZ_COLORSPACE_GRAY:
        return color[0] > 0.97f;
    case FZ_COLORSPACE_RGB:
    case FZ_COLORSPACE_BGR:
        return color[0] > 0.97f && color[1] > 0.97f && color[2] > 0.97f;
    case FZ_COLORSPACE_CMYK:
        return color[0] < 0.03f && color[1] < 0.03f && color[2] < 0.03f && color[3] < 0.03f;
    default:
        return false;
    }
}

void walk_path(fz_context* c, RuleDevice* dev, const fz_path* path, fz_matrix ctm, int stroking)
{
    static const fz_path_walker walker = {walk_moveto, walk_lineto, walk_curveto, walk_closepath,
                                          nullptr,     nullptr,     nullptr,      nullptr};
    PathWalk w{};
    w.sink = dev->sink;
    w.ctm = ctm;
    w.page = dev->page;
    w.stroking = stroking;
    fz_walk_path(c, path, &walker, &w);
    if (!stroking)
        finish_fill_subpath(&w);
}

void rules_fill_path(fz_context* c, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha, fz_color_params)
{
    if (!invisible(c, cs, color, alpha))
        walk_path(c, reinterpret_cast<RuleDevice*>(dev), path, ctm, 0);
}

void rules_stroke_path(fz_context* c, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
                       fz_colorspace* cs, const float* color, float alpha, fz_color_params)
{
    if (!invisible(c, cs, color, alpha))
        walk_path(c, reinterpret_cast<RuleDevice*>(dev), path, ctm, 1);
}

// The sink's memory, released whatever happens to the run.
struct SinkHolder {
    RuleSink sink{nullptr, 0, 0};
    ~SinkHolder() { std::free(sink.data); }
};

using StextPage = Handle<fz_stext_page, fz_drop_stext_page>;

} // namespace

std::vector<RawRule> page_rules(fz_display_list* list, fz_rect bounds)
{
    SinkHolder holder;
    RuleSink* sink = &holder.sink;
    guarded([&](fz_context* c) {
        RuleDevice* dev = nullptr;
        fz_var(dev);
        fz_try(c)
        {
            dev = reinterpret_cast<RuleDevice*>(fz_new_device_of_size(c, sizeof(RuleDevice)));
            dev->sink = sink;
            dev->page = bounds;
            dev->super.fill_path = rules_fill_path;
            dev->super.stroke_path = rules_stroke_path;
            fz_run_display_list(c, list, &dev->super, fz_identity, fz_infinite_rect, nullptr);
            fz_close_device(c, &dev->super);
        }
        fz_always(c) fz_drop_device(c, dev ? &dev->super : nullptr);
        fz_catch(c) fz_rethrow(c);
    });
    return std::vector<RawRule>(sink->data, sink->data + sink->count);
}

// ---------------------------------------------------------------------------------------------
// The page's characters
// ---------------------------------------------------------------------------------------------

PageText page_chars(fz_display_list* list)
{
    fz_stext_options options = {};
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
    fz_stext_page* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_new_stext_page_from_display_list(c, list, &options); });
    StextPage holder(raw);

    fz_context* c = ctx();
    PageText text;
    for (fz_stext_block* b = raw->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            const int index = int(text.lines.size());
            text.lines.push_back(QRectF(QPointF(l->bbox.x0, l->bbox.y0), QPointF(l->bbox.x1, l->bbox.y1)));
            text.line_horizontal.push_back(l->dir.x > 0.98f && std::fabs(l->dir.y) < 0.05f);
            for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                const fz_rect r = fz_rect_from_quad(ch->quad);
                const QRectF box(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
                const bool mono = ch->font && fz_font_is_monospaced(c, ch->font);
                text.chars.push_back(PageChar{char32_t(ch->c), box.center(), box, ch->size, index, mono});
            }
        }
    }
    return text;
}

} // namespace mupdf
