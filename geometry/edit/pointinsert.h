// Editing operations that change how many control points a record has:
// knot insertion (shape kept), a control point on the control polygon (shape
// changed), a new first or last point of a curve, deletion of a curve point,
// local refinement, and re-expression on a finer knot vector.
//
// Every operation keeps the record consistent: knot vector, point count,
// tag arrays, the saved transformation copy (tmppoint) and the wrapped copies
// of closed directions agree afterwards, and a changed record is marked
// 0x2003. A refused call changes nothing.
//
// Directions are numbered as the knot vectors: 2 is u, 1 is v, 0 is w. A
// column (direction 2) has one point in every row of a patch; a row
// (direction 1) has n_u points.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"
#include "core/netag.h"

struct nurbs;
struct knotvector;

// ---- Index ranges of a gap --------------------------------------------------

// The ranges (see arrayrangecopy in netag.h) that copy nu's point or tag
// array, with its current counts, into an array with count new columns
// (direction 2) or rows (direction 1) opened at pos. A curve has one row
// whatever the direction. 0 when the ranges are set; a HyperPatch logs "dim
// == 3 not yet implemented", another type "dim not 1, 2,3", and -1 is
// returned with the ranges unset (also, silently, for a patch direction
// other than 1 or 2).
int32_t initarrinsert(const nurbs *nu, int32_t direction, int32_t pos, int32_t count,
                      int32_t ranges[RANGE_WORDS]);
// The mirror ranges that close a gap of count columns or rows at pos: from
// nu's array with its current counts into one with count columns or rows
// fewer. 0, or -1 as above.
int32_t initarrdelete(const nurbs *nu, int32_t direction, int32_t pos, int32_t count,
                      int32_t ranges[RANGE_WORDS]);

// ---- Tags -------------------------------------------------------------------

// Opens (insert) or closes a gap of count columns or rows at pos in every tag
// array of nu; the counts of nu are those before the change. 1, or 0 when
// the ranges cannot be made or an array cannot be reallocated (the tag list
// is then dropped, since it would no longer match the points).
int32_t netagrows(nurbs *nu, int32_t direction, int32_t pos, int32_t count, int32_t insert);
// Clears bit 0x01 in every byte of the main tag array (made when there is
// none), then sets it on the points of row (direction 1) or column
// (direction 2) index and, for a closed direction, on that row's or
// column's wrapped copy.
void netagmarkrow(nurbs *nu, int32_t direction, int32_t index);
// For a closed u direction copies, in every row, the tag bytes of the first
// order-1 points onto the last order-1; for a closed v direction the first
// order_v-1 rows onto the last ones (every tag array of the point count).
void netagwrap(nurbs *nu);

// ---- Re-expression on a finer knot vector -------------------------------------

// Re-expresses nu's points in direction on kv, which must refine nu's knot
// vector of that direction (same order and range, every interior knot kept
// with at least its multiplicity; a closed vector may become open, which
// clamps the ends). The shape is kept. Returns a record holding the result
// with one reference for the caller: nu itself (copy 0) or a shallow copy
// (copy 1, nu untouched; "cannot allocate a copy of nu" and null when it
// cannot be made). When kv has no more points than the current vector and
// the same closed bit, nu is returned as it is. "orders differ", "cannot
// allocate new points", "knot vector is no refinement" and an unsupported
// type or direction leave the returned record unchanged. Tag arrays that no
// longer match the point count are dropped; the saved transformation copy is
// re-expressed with the points.
nurbs *nusetknotv(nurbs *nu, int32_t copy, int32_t direction, const knotvector *kv);

// The refinement engine: writes the points of dk, which refines sk, into
// newpoints from oldpoints (rows rows; within a row the points are stride
// apart; rows start in_step and out_step apart in the old and the new
// array). Each new point is the blossom of the old curve's piece at the new
// knots. Then knotv[direction] := a copy of dk, nu adopts newpoints (which
// it then owns), the wrapped copies of closed directions are refreshed and
// nu is marked 0x2003. 1, or 0 ("knot vector is no refinement", nothing
// changed and newpoints not adopted).
int32_t nusetknotvector(nurbs *nu, const knotvector *sk, const knotvector *dk, int32_t direction,
                        const hpoint *oldpoints, hpoint *newpoints, int32_t stride, int32_t in_step,
                        int32_t out_step, int32_t rows);

// ---- Insertion ------------------------------------------------------------------

// Inserts the knot t into direction (2 for a Curve, 1 or 2 for a Patch;
// a HyperPatch logs "dim == 3 not yet implemented"), keeping the shape. 1,
// or 0 when t is not insertable (inside the range by more than 0.0001 and of
// multiplicity below order - 1) or the direction is not supported.
int32_t nuinsertknot(nurbs *nu, int32_t direction, float t);

// Inserts the knot t and a new column (direction 2) or row (direction 1) of
// control points at pos (pos < 0: at span - order + 2 for the span of t);
// the new points are (1 - frac) P[pos-1] + frac P[pos] of the old
// neighbours. The shape changes. Returns the position, or -1 when t is not
// insertable, pos is outside 1 .. n-1 (1 .. n-order+1 for a closed
// direction), memory runs out, or the type or direction is not supported (a
// HyperPatch logs "hpatch not done").
int32_t nurbs_insert_ctp(nurbs *nu, int32_t direction, int32_t pos, float t, float frac);

// Inserts at a position on the control polygon given as fractional grid
// indices: the integer part is the polygon point, the fraction the position
// along the leg to the next one (w is ignored). A Curve uses u; a Patch v
// when u is whole, else u when v is whole, else nothing. mode 0 inserts a
// knot (shape kept), another mode a control point at the Greville-
// interpolated parameter. With tagflag the row or column of the new point
// becomes the tagged one. 1 on success, else 0 (a HyperPatch logs "hpatch
// not done"; positions in the wrapped part of a closed direction, on the
// last point, or outside the polygon are refused).
int32_t nurbs_insert_poly(nurbs *nu, double w, double v, double u, int32_t tagflag, int32_t mode);

// Adds p as a new first (end 0) or last (end 1) control point of a curve.
// With search 1 the curve and end are those of the free end nearest to p in
// nu's tree (nurbsnearestend) and *end is overwritten. mode 0 keeps the old
// end point on the curve. 1 when a point was added; 0 when no curve was
// found, the curve is not a plain open Curve (a closed u direction, another
// type, or a time curve), or memory runs out ("cannot allocate hp"; nothing
// changed).
int32_t nurbs_add(nurbs *nu, const point3 *p, int32_t search, int32_t *end, int32_t mode);

// For nu and recursively its Next, In and Next2 records, every record whose
// u direction is not periodic offers its first and last control point: a
// Euclidean distance to p strictly below *dist replaces it, with *best the
// record and *end 0 (first) or 1 (last). 1 when a closer end was found.
int32_t nurbsnearestend(nurbs *nu, const point3 *p, nurbs **best, int32_t *end, double *dist);

// Deletes control point u (the integer part) of a curve and one knot.
// Nothing happens when the curve has no more than order + c points
// (c = order - 1 when closed, else 0) or u is negative or not below n - c;
// patches and hyperpatches log "patch and hpatch not done". A time curve's
// Target companion loses the same entry. Returns 0 in every case: a caller
// that must know whether a point went compares the point count.
int32_t nurbs_delete_ctp(nurbs *nu, double w, double v, double u);

// Refines a curve's u knot vector around [a, b] (a and b become knots with
// at least order + 1 knots between them), shape kept, tags dropped. Other
// types: nothing.
void nurbslocalize(nurbs *nu, double a, double b);

// ---- Hook for derivative companions ----------------------------------------------

// Called after a control point was inserted into a record of operator
// NurbsTimecurve, with the index of the new point, so that the time-curve
// module keeps its derivative companion in step. Registers fn (null: none)
// and returns the previous one; the time-curve module registers
// timecurve_insert_din_dout when the kernel is loaded.
typedef void (*point_insert_hook)(nurbs *nu, int32_t pos);
point_insert_hook set_point_insert_hook(point_insert_hook fn);
