#pragma once
// New annotations drawn from points: text markup over lines of text, freehand ink, polygons,
// lines and sticky notes. Geometry is given in PDF coordinates (the unrotated page); MuPDF
// takes the displayed space, and the conversion happens here. Each function returns the new
// annotation's object number, with its appearance already written, so that it shows at once.

#include "color.h"
#include "mupdf/handles.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace mupdf {

struct AnnotStyle {
    Color color; // /C; none writes no colour
    Color interior; // /IC, for polygons and lines; none leaves the shape unfilled
    std::optional<double> width; // border width; none keeps MuPDF's default
    double opacity = 1.0;
    QString author;
    QString contents;
};

// `type` is one of PDF_ANNOT_HIGHLIGHT, _UNDERLINE, _STRIKE_OUT and _SQUIGGLY; each rectangle
// (one line of text, PDF coordinates) becomes one quadrilateral.
int add_text_markup(fz_page* page, int type, const std::vector<QRectF>& lines, const AnnotStyle& style);
int add_ink(fz_page* page, const std::vector<QPointF>& stroke, const AnnotStyle& style);
int add_polygon(fz_page* page, const std::vector<QPointF>& vertices, const AnnotStyle& style);
// Endings are PDF_ANNOT_LE_*.
int add_line(fz_page* page, QPointF a, QPointF b, int start_ending, int end_ending, const AnnotStyle& style);
// A Text annotation with the icon "Note" whose icon's top-left corner, as displayed, is at `pt`.
int add_note(fz_page* page, QPointF pt, const AnnotStyle& style);

} // namespace mupdf
