#pragma once
// Finding text spans on a page and changing them: replacing one span, moving lines or blocks,
// replacing search hits. Old glyphs are removed from the content with a text-only erase that
// leaves images, vector graphics, annotations and pending redaction marks alone; new text is
// written with insert_text_lines at the old baseline.

#include "color.h"
#include "mupdf/redactions.h"
#include "mupdf/stext.h"
#include "operations/text_insert.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace operations {

using Span = mupdf::Span;
using Line = mupdf::Line;
using Block = mupdf::Block;
using StructuredText = mupdf::StructuredText;
using SavedRedaction = mupdf::RedactionMark;

// A search hit: upper-left, upper-right, lower-left, lower-right, in PDF coordinates.
using Quad = std::array<QPointF, 4>;
QRectF quad_rect(const Quad& quad);
// The box of each, in order: the line pieces of a hit.
std::vector<QRectF> quad_rects(const std::vector<Quad>& quads);

// The page's structured text in PDF coordinates.
StructuredText page_text(fz_page* page);

// Distance from a point to the nearest point of a rectangle; 0 inside or on the border.
double _dist(const QRectF& rect, QPointF pt);

// The (span, line) at a point: the first non-blank span containing it, else the nearest within
// `tolerance` points.
std::optional<std::pair<Span, Line>> find_span(fz_page* page, QPointF pdf_point);
std::optional<std::pair<Span, Line>> find_span_in(const StructuredText& text, QPointF pdf_point, double tolerance);

// 0, 90, 180 or 270 for a line's writing direction.
int dir_to_rotate(QPointF direction);

// Saves and deletes the page's redaction marks / adds them back as new marks.
std::vector<SavedRedaction> _pending_redactions(fz_page* page);
void _restore_redactions(fz_page* page, const std::vector<SavedRedaction>& saved);

// Removes the text glyphs in the rectangles (PDF coordinates) and nothing else.
void erase_text_area(fz_page* page, const QRectF& rect);
void erase_text_areas(fz_page* page, const std::vector<QRectF>& rects);

// Where a span's text is anchored when it is rewritten with an alignment.
QPointF span_anchor(const Span& span, const Line& line, TextAlign align);

// How the span's line seems aligned in its paragraph.
TextAlign guess_alignment(const StructuredText& page_dict, const Span& span, const Line& line);

// The rectangle replace_span erases: the span's box inset by 0.3 points at its ends and by a
// fifth of its height at top and bottom; the whole box when that leaves nothing.
QRectF span_erase_rect(const Span& span);

// How far a replacement moved the text before and after the span along the line's writing
// direction (points; positive = forwards).
struct LineShift {
    double before = 0;
    double after = 0;
};

// Rewrites one span; returns whether the embedded font was used. The other spans of the line
// move by the difference in width (those after the span for a text growing forwards, those
// before it for one growing backwards), so that the line reads as typed; no text moves to
// another line. White space the span starts or ends with keeps its width when the new text
// keeps it. `shift`, when given, receives how far the rest of the line moved.
bool replace_span(fz_page* page, const Span& span, const Line& line, const QString& new_text, const QString& family,
                  double size, Rgb color, bool bold = false, bool italic = false,
                  const OriginalFont* original = nullptr, TextAlign align = TextAlign::LEFT,
                  LineShift* shift = nullptr);

// Whether `line`, with its ends moved by `shift`, runs past the edges of its text column: the
// other lines of its block, or for a one-line block the lines of the page beside it. A line
// with no other line in its column never does.
bool runs_past_column(const StructuredText& page_dict, const Line& line, const LineShift& shift);

// Moves the text of the given lines by (dx, dy) PDF points; returns the spans moved. The glyphs
// themselves move, in their own font and spacing; only text drawn by a form is rewritten.
int move_text_lines(fz_page* page, const std::vector<Line>& lines, double dx, double dy);

// Replaces every hit by `new_text`; returns the number of hits replaced. Hits in right-to-left
// text are left as they are and not counted.
int replace_occurrences(fz_page* page, const std::vector<Quad>& quads, const QString& new_text);

// A span's colour as a triple.
Rgb span_color(const Span& span);

} // namespace operations
