#pragma once
// What a page draws that tables are found from: the axis-aligned rules of its line art (strokes,
// thin fills and the outlines of shaded cells, in paint that shows on white paper) and its
// characters with their boxes. Both are read from a recording of the page, so that the page is
// interpreted once.

#include "mupdf/handles.h"

#include <QPointF>
#include <QRectF>

#include <vector>

namespace mupdf {

// One axis-aligned piece of line art, in displayed page coordinates. Plain data: it is written
// from inside MuPDF's device callbacks, where nothing may throw or own memory the C++ way.
struct RawRule {
    float x0, y0, x1, y1; // x0 <= x1, y0 <= y1; horizontal when y0 == y1
};

// The rules the recording draws, `bounds` being the displayed page.
std::vector<RawRule> page_rules(fz_display_list* list, fz_rect bounds);

struct PageChar {
    char32_t c;
    QPointF centre;
    QRectF box;
    float size;
    int line; // index into PageText::lines
    bool mono; // set in a monospaced font
};

struct PageText {
    std::vector<PageChar> chars;
    std::vector<QRectF> lines;        // bbox of each structured-text line
    std::vector<bool> line_horizontal; // written left to right along the x axis
};

// The characters of the recording, line by line, in displayed coordinates.
PageText page_chars(fz_display_list* list);

} // namespace mupdf
