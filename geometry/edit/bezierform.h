// Bezier form of curves and patches: the control points of every span of a
// direction, found by raising each distinct interior knot of its range to
// multiplicity order - 1 (the ends to order), and the blossom of one
// polynomial piece of a spline, which that refinement and exact degree
// elevation (orderraise.h) are built on.
//
// A direction of order k with D distinct knot values in its range has
// c (D - 1) + 1 Bezier points per row, c = k - 1; its knot vector is the one
// knotbezier makes. A closed (periodic) direction is opened at its range
// start: its Bezier form is open, with first and last point equal.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct knotvector;
struct nurbs;

// ---- Blossoms ------------------------------------------------------------------

// The blossom, at the order - 1 arguments args, of the polynomial piece of
// span s (knots[s] < knots[s+1]) of a spline of the given order whose
// control points lie stride hpoints apart: de Boor's scheme run on points
// s - order + 1 .. s with one argument per level, in double precision.
void splineblossom(const float *knots, int32_t order, const hpoint *points, int32_t stride,
                   int32_t s, const double *args, double out[4]);

// Control points of a spline on newknots (neworder + newn knots) that has
// the same polynomial pieces as the row on kv, raised by neworder - order
// (0: knot refinement, 1: degree elevation; newknots must refine kv, or be
// its raised vector). Writes new points first .. first + count - 1 to
// out[i * out_stride]. A piece that lies outside a periodic kv's range is
// taken from inside it, one period away. Returns 1, or 0 when the orders or
// the vectors do not fit (nothing written).
int32_t splinerefinerow(const knotvector *kv, const hpoint *points, int32_t stride,
                        const float *newknots, int32_t neworder, int32_t newn, int32_t first,
                        int32_t count, hpoint *out, int32_t out_stride);

// ---- Bezier extraction ----------------------------------------------------------

// Points per row of the Bezier form of kv: c (D - 1) + 1, or n for order 2;
// 0 for a vector without range or of an order outside 2 .. 11.
int32_t bezpointcount(const knotvector *kv);

// The Bezier points of rows rows: the input rows lie row_step hpoints apart,
// their points stride apart. The output keeps the stride; its rows lie 1
// apart when row_step is 1 (interleaved columns, as in the input: stride
// must then be at least rows) and count * stride apart otherwise. count :=
// points per row (bezpointcount), total := rows * count. out may be null
// (a new array is returned), or must hold the output layout just described.
// Order 2 copies the points. Null with "cannot allocate new points" when the
// array cannot be made; null without a message for a bad vector.
hpoint *bezpoints(const hpoint *points, const knotvector *kv, hpoint *out, int32_t stride,
                  int32_t row_step, int32_t rows, int32_t *count, int32_t *total);
// One curve row (stride 1).
hpoint *curvebezpoints(const hpoint *points, const knotvector *kv, hpoint *out, int32_t *total);
// A patch (u fastest): along v for each column, then along u for each new
// row. count_v and count_u receive the Bezier point counts, total their
// product; the output is laid out u fastest.
hpoint *patchbezpoints(const hpoint *points, const knotvector *kv_v, const knotvector *kv_u,
                       hpoint *out, int32_t *count_v, int32_t *count_u, int32_t *total);

// A new Nonoperator record in Bezier form describing the same curve or
// patch (refcnt 1); null for null. A HyperPatch logs "only for curves" under
// makebezier and gives null.
nurbs *makebezier(const nurbs *nu);
