// Order changes of NURBS records and the Bezier layout queries.
//
// Exact degree elevation (nuraiseorder) makes a new record one order higher
// that describes the same curve or patch; it brings records to a common
// order before they are combined or connected. The user's order commands
// (nuincorder, nudecorder) instead change the order of a direction in place
// and keep the control points, so the shape changes.
//
// Directions are numbered as the knot vectors: 2 is u, 1 is v, 0 is w.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct knotvector;
struct nurbs;

// ---- Exact degree elevation -------------------------------------------------

// A new record (refcnt 1) of order k + 1 in direction d describing the same
// curve or patch; null for null. A HyperPatch or any type from 2 on logs
// "works not for type %d" under nuraiseorder and gives null; a direction the
// type does not have, an order of 11 already or no memory give null. The copy
// shares nu's links (each with a new reference), has no tags and no saved
// transformation copy, keeps the other directions' knot vectors, and gets the
// raised knot vector (every distinct knot once more; a periodic direction
// stays periodic, with one more point per distinct knot of its period).
nurbs *nuraiseorder(nurbs *nu, int32_t d);

// Fills dst's control points by degree elevation of src's in direction d;
// dst already has the raised knot vector and a point array of its count.
// A HyperPatch logs "hpatch not done" under raisenurbs and nothing is
// computed. Returns 1 when the points were computed, else 0.
int32_t raisenurbs(nurbs *dst, const nurbs *src, int32_t d);

// Null when nu's order in d is already at least order (or nu is null);
// otherwise a new record raised one order at a time (every intermediate
// record released), or null when a step fails.
nurbs *nuraiseorderto(nurbs *nu, int32_t d, int32_t order);
// nuraiseorderto in direction u.
nurbs *curveraiseorderto(nurbs *nu, int32_t order);

// The raised knot vector of src into dst (dst may be src): order k + 1,
// every distinct knot of the range once more, as knotraise makes it (a
// periodic vector keeps its period, every knot of one period, the range
// start and end being one knot, once more). Returns 1, or 0 (dst unchanged)
// for a vector without range, of order 11 or more, or no memory.
int32_t knotraiseexact(knotvector *dst, const knotvector *src);

// ---- Order commands (shape changes) -----------------------------------------

// Order + 1 in direction d (2 for a Curve, 1 or 2 for a Patch, 0 to 2 for a
// HyperPatch), the control points kept. Refused (0, nothing changed) when
// the order is not below n or is above 10. A closed direction gets one more
// wrapped column (u) or row (v) of points, inserted before the last one with
// its tags, and its wrapped copies re-copied. Marks 0x2002; 1 when done.
int32_t nuincorder(nurbs *nu, int32_t d);
// Order - 1 in direction d, refused (0) at order 2 or below. A closed
// direction loses its last wrapped column or row of points and tags first.
// Marks 0x2002; 1 when done.
int32_t nudecorder(nurbs *nu, int32_t d);

// ---- Bezier layout queries ---------------------------------------------------

// Layout flags.
inline constexpr int32_t BEZLAYOUT_CLOSED = 0x1;      // the whole shape is closed
inline constexpr int32_t BEZLAYOUT_FIRSTROW = 0x2;    // a patch's first row is closed in u
inline constexpr int32_t BEZLAYOUT_LASTROW = 0x4;     // a patch's last row is closed in u
inline constexpr int32_t BEZLAYOUT_VOPEN = 0x200;     // a patch's v direction is open

// Degrees, span counts, flags and orientation of nu's Bezier form, after
// chknurbs. Every output starts at 0; null gives 0. Curve: deg1 = order - 1,
// spans1 = distinct knot values of the u range - 1, flags bit 0 from
// nurbsclosedshape, orientation 1 unless the record is reversed (0x20);
// returns the orientation. Patch: deg1 and spans1 of v, deg2 and spans2 of u
// (a degree 0 dumps the record); a shape not closed as a whole gets 0x200,
// and unless its first and last rows are equal bit 1 / bit 2 when its first
// / last row's end points coincide; the return value means nothing. Other
// types: "unknown nurbs type %d" under nurbs_bezier_layout, returns 1.
int32_t nurbs_bezier_layout(nurbs *nu, int32_t *deg1, int32_t *deg2, int32_t *spans1,
                            int32_t *spans2, int32_t *flags, int32_t *orientation);

// Sizes of the arrays that nurbs_bezier_spans fills: the number of floats of
// points (3 per Bezier point of a curve, 4 of a patch) and of break values in
// each direction. 1, or 0 (all 0) for null or another type.
int32_t nurbs_bezier_sizes(const nurbs *nu, int32_t *point_floats, int32_t *breaks1_count,
                           int32_t *breaks2_count);

// The Bezier control points of every span and the break values. Curve: the
// points as three floats each (wx, wy, w: a curve of the parameter plane),
// breaks1 the distinct values of the u range. Patch: full hpoints (u
// fastest), breaks1 from v and breaks2 from u. The arrays must have the
// sizes nurbs_bezier_sizes reports. Other types: "unknown nurbs type %d"
// under nurbs_bezier_spans, nothing written. Returns 1 when written.
int32_t nurbs_bezier_spans(nurbs *nu, float *points, float *breaks1, float *breaks2);

// Each distinct value (within 0.0001) of knots[k-1 .. n] once, in order;
// returns how many were written (nothing when n < k - 1).
int32_t knotbreaks(const knotvector *kv, float *out);
