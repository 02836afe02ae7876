// Ruled and swing surfaces: two operator kinds that turn curves into patches.
//
// A Ruled record joins its Operator_nu curve (row v = 0) and its Target curve
// (row v = 1) by straight rulings. A Swing record sweeps its Target (the
// profile, in the xy plane: x the radius, y the height) around the y axis
// along its Operator_nu (the trajectory, in the xz plane: the direction
// around the axis). Both records are Patches whose own knot vectors and
// control points hold the built surface; their Next and In sub-records mirror
// the operands' Next and In structure.
//
// The builders take an optional result record, which they rebuild in place;
// without one they return a new Patch record with reference count 1. The
// handlers are installed in the operator dispatch (nurbswalk.h) when this
// module is linked, so chknurbs rebuilds a record when an operand reports a
// change.
#pragma once

#include <cstdint>

struct nurbs;

// Builds or rebuilds a ruled patch between first and second: both curves
// brought to the higher order and a common (merged) u knot vector; v has
// order 2 and 2 rows, knots {0, 0, 1, 1} unless the result already has a v
// vector of 2 rows. Returns the result, or null when an operand is missing or
// the record cannot be allocated ("cannot allocate nu" under makeruled).
// When the two curves cannot be brought to a common form the result keeps its
// old geometry.
nurbs *makeruled(nurbs *result, nurbs *first, nurbs *second);

// Builds or rebuilds a swing patch: u from the profile, v from the
// trajectory; the point at (i, j) (trajectory point s, profile point c, all
// homogeneous) is (scale s.wx c.wx, scale s.w c.wy, s.wz c.wx, s.w c.w).
// Flag 0x100 is set when closed is non-zero and the profile is closed (ends
// meeting, periodic, or both ends on the axis x = 0). Returns as makeruled
// ("cannot allocate nu" under makeswing).
nurbs *makeswing(nurbs *result, nurbs *trajectory, int32_t closed, nurbs *profile, float scale);

// Operator handlers: for a record of their operator (else 0, nothing done),
// the change report of the operands (clearing their change bits); when it is
// non-zero the record is rebuilt and marked 0x2000. Return the report.
int32_t chkruled(nurbs *nu);
int32_t chkswing(nurbs *nu);
