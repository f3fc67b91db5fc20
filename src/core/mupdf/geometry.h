#pragma once
// Arithmetic on MuPDF's point, rectangle, quad and matrix values, which the rest of the program
// uses as plain value types. None of these touch a context or can fail, so they need no guard.

#include "mupdf/context.h"

#include <QPointF>
#include <QRectF>

namespace mupdf {

inline fz_point make_point(float x, float y) { return fz_make_point(x, y); }
inline fz_point make_point(QPointF p) { return fz_make_point(float(p.x()), float(p.y())); }
inline fz_rect make_rect(float x0, float y0, float x1, float y1) { return fz_make_rect(x0, y0, x1, y1); }
inline fz_rect make_rect(const QRectF& r)
{
    return fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom()));
}
inline fz_matrix make_matrix(float a, float b, float c, float d, float e, float f)
{
    return fz_make_matrix(a, b, c, d, e, f);
}

// `first` applied, then `then`.
inline fz_matrix concat(const fz_matrix& first, const fz_matrix& then) { return fz_concat(first, then); }
inline fz_matrix scale(float sx, float sy) { return fz_scale(sx, sy); }
inline fz_matrix translate(float tx, float ty) { return fz_translate(tx, ty); }
inline fz_matrix invert(const fz_matrix& m) { return fz_invert_matrix(m); }

inline fz_point transform(fz_point p, const fz_matrix& m) { return fz_transform_point(p, m); }
inline fz_point transform(float x, float y, const fz_matrix& m) { return fz_transform_point_xy(x, y, m); }
inline QPointF transform(QPointF p, const fz_matrix& m)
{
    const fz_point q = fz_transform_point(make_point(p), m);
    return QPointF(q.x, q.y);
}
// A direction: the matrix without its translation.
inline fz_point transform_vector(fz_point v, const fz_matrix& m) { return fz_transform_vector(v, m); }
// The bounding box of the transformed rectangle.
inline fz_rect transform(const fz_rect& r, const fz_matrix& m) { return fz_transform_rect(r, m); }
inline fz_quad transform(const fz_quad& q, const fz_matrix& m) { return fz_transform_quad(q, m); }

inline fz_rect rect_of(const fz_quad& q) { return fz_rect_from_quad(q); }
inline fz_rect unite(const fz_rect& a, const fz_rect& b) { return fz_union_rect(a, b); }
inline fz_rect intersect(const fz_rect& a, const fz_rect& b) { return fz_intersect_rect(a, b); }
inline fz_rect include(const fz_rect& r, fz_point p) { return fz_include_point_in_rect(r, p); }
inline fz_rect expand(const fz_rect& r, float by) { return fz_expand_rect(r, by); }
inline bool is_empty(const fz_rect& r) { return fz_is_empty_rect(r); }
// The smallest rectangle of whole device pixels around `r`.
inline fz_irect round_out(const fz_rect& r) { return fz_round_rect(r); }

} // namespace mupdf
