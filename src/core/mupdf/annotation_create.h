#pragma once
// New annotations drawn from points or rectangles: text markup over lines of text, freehand
// ink, polygons, lines, sticky notes, rectangles and ellipses, and text boxes. Geometry is given in PDF coordinates (the unrotated page); MuPDF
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

// A Square (PDF_ANNOT_SQUARE) or Circle (PDF_ANNOT_CIRCLE) annotation on `rect`.
int add_shape(fz_page* page, int type, const QRectF& rect, const AnnotStyle& style);

// A text box (FreeText) with a rich-text body. Other readers take /C for the background, the
// DA's colour for the text and the DS for the rich text's default style; the border colour is
// kept as the DA's stroke colour (text_appearance.h).
struct TextBoxStyle {
    QString rich_text; // the XHTML body's content: "<p>…</p>"
    QString default_style; // /DS, a CSS declaration list
    double font_size = 12;
    Rgb text_color;
    Color background; // none: transparent
    Color border; // none: no border
    double width = 0; // border width; 0 without a border colour
    double opacity = 1.0;
    int rotate = 0; // the page's rotation, so that the text stands upright in the view
    int align = 0; // /Q: 0 left, 1 centre, 2 right
    QString contents; // the plain text
    QString author;
    QString subject; // empty: none
};
int add_text_box(fz_page* page, const QRectF& rect, const TextBoxStyle& style);

// The rich-text body of a plain text: one paragraph, its lines HTML-escaped and joined by
// line breaks.
QString rich_text_body(const QString& text);
// The whole /RC string of a body: the XHTML envelope readers expect of rich text.
QByteArray rich_text_xhtml(const QString& body);

} // namespace mupdf
