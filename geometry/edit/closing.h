// Closing and opening directions of NURBS records, and shape queries.
//
// A closed direction of order k with n control points has a periodic knot
// vector (bit 0 of its flags, period 1) and c = k - 1 wrapped copies: points
// n-c .. n-1 repeat points 0 .. c-1 (in every row for u, whole rows for v);
// n counts the copies. Directions are numbered as the knot vectors: 2 is u,
// 1 is v, 0 is w.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;
struct knotvector;

// Without set: the closed bit of the direction (1 or 0). With set: brings
// the direction to the state closed (1 closed, 0 open) and returns the state
// the direction really has afterwards. A Curve (direction 2) is closed or
// opened; a Patch only with set 2 (set 1 logs "1 type cannot be closed"); a
// HyperPatch logs "2 type cannot be closed". The record is marked 0x200F.
// A direction the type does not have gives 0 and nothing is done.
int32_t nurbsclose(nurbs *nu, int32_t direction, int32_t set, int32_t closed);

// Closes or opens the u direction of a curve; 1 when done, 0 when refused
// (nothing changed).
int32_t curveclose(nurbs *nu);
int32_t curveopen(nurbs *nu);
// Closes or opens direction 1 (v) or 2 (u) of a patch; 1 when done, else 0.
int32_t patchclose(nurbs *nu, int32_t direction);
int32_t patchopen(nurbs *nu, int32_t direction);

// After an edit: for every closed direction, with refresh the periodic knot
// ends are recomputed; with what bit 0x2 (curves) point 0 is first taken from
// its wrapped copy; with any non-zero what the wrapped copies are copied
// again from the first points.
void chkclose(nurbs *nu, int32_t what, int32_t refresh);

// Bits of the flags of curveisclosed and pointsclosed.
inline constexpr int32_t CLOSED_ON_AXIS = 0x1;   // both ends on the axis x = 0
inline constexpr int32_t CLOSED_ENDS_MEET = 0x2;  // first and last point coincide

// 1 when the u direction is periodic; else with CLOSED_ENDS_MEET when the
// first and last control points coincide; else with CLOSED_ON_AXIS when
// both lie on x = 0 (|x/w| < 0.0001). 0 otherwise and for null.
int32_t curveisclosed(const nurbs *nu, int32_t flags);
// The same test on n points and their knot vector (n from kv).
int32_t pointsclosed(const hpoint *points, const knotvector *kv, int32_t flags);

// Patch: 1 when the last row (direction 1) or column (direction 2) is the
// first one, possibly cyclically shifted; 0 otherwise and for non-patches.
int32_t patchedgesequal(const nurbs *nu, int32_t direction);
// Patch: 1 when the first and the last row (direction 1) or column
// (direction 2) each collapse to one point.
int32_t patchedgesdegenerate(const nurbs *nu, int32_t direction);
// 0 unless flag 0x200 is set; then whether the whole shape is closed: a
// curve by its ends, a plain patch in both directions, a sweep or swing by
// flag 0x100.
int32_t nurbsclosedshape(const nurbs *nu);

// Change report of a key chain: OR of nurbschktree(record, 1) over nu and
// its Next2 chain.
int32_t nurbschkchain(nurbs *nu);

// Copies points 0 .. count-1 onto len-count .. len-1.
void hpointwrap(hpoint *points, int32_t len, int32_t count);
// Wraps every row's first c_u points onto its last c_u (direction 2), or
// the first c_v rows onto the last c_v (direction 1). n_u, n_v count the
// copies.
void patchcpyclosepoints(hpoint *points, int32_t direction, int32_t n_u, int32_t c_u, int32_t n_v,
                         int32_t c_v);
// Copies an array without wrapped copies into rows of the closed length:
// direction 2 each source row of n_u - c_u points into a row of n_u;
// direction 1 the first n_v - c_v rows.
void patchcpynonclosepoints(hpoint *dst, const hpoint *src, int32_t direction, int32_t n_u,
                            int32_t c_u, int32_t n_v, int32_t c_v);
// Compacts rows in place, dropping the last c_u points of each (direction
// 2); direction 1 needs no move.
void patchcpyopenpoints(hpoint *points, int32_t direction, int32_t n_u, int32_t c_u, int32_t n_v);

// Wraps t into the u range of a closed curve (periodic, or first and last
// point equal), or clamps it into the range of an open one.  An empty range
// leaves t as it is.
void nurbsclampparm(nurbs *nu, double *t);
