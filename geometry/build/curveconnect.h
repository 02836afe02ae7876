// Joining two curves into one, or closing a curve onto itself, with a
// straight (corner) or a tangent-continuous bridge.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;

// Connection types.
inline constexpr int32_t CONNECT_STRAIGHT = 0;  // a corner: straight bridge between full-multiplicity knots
inline constexpr int32_t CONNECT_SMOOTH = 1;    // the bridge continues the end tangents of both curves

// Joins b onto the end of a, or closes a onto itself when b is a. a is first
// reversed when reverse_a is set, b unless keep_b is set. When the orders
// differ the lower one is raised exactly. The parameter range is shared by
// the centripetal lengths of a's polygon, the gap and b's polygon. a
// receives the joined curve (open, its ends clamped, marked 0x200F, its tags
// dropped); b stays a separate record (reversed when asked, perhaps raised,
// its interior knots rescaled) that the caller removes.
//
// Returns 1 when a was extended, else 0 with a and b as they were: a or b
// not an open Curve, a type other than 0 or 1, a curve closed onto itself
// whose end points already coincide, a reversal
// that is needed while no reversal routine is registered, or no memory.
// A smooth join of two curves whose ends meet, and any join of order-2
// curves (whose polygons have no tangents to continue), is made straight.
int32_t connectcurves(nurbs *a, int32_t reverse_a, nurbs *b, int32_t keep_b, int32_t type);

// out = (2 A - B, 1) (w_b / w_a), A and B the Euclidean points of a and b:
// the reflection of b through a, with weight w_b / w_a (1 when a weight is 0).
void hpointmirror(hpoint *out, const hpoint *a, const hpoint *b);

// The routine that reverses the direction of a curve in place (its points,
// knots and whatever else the trim module keeps in step; by default
// reversecurveordering of that curve alone). Registers fn (null: none) and
// returns the previous one. Without one, connections that
// need a reversal are refused.
typedef void (*curve_reverse_function)(nurbs *nu);
curve_reverse_function set_curve_reverse_function(curve_reverse_function fn);
