// Conic arcs as rational quadratic (order 3) NURBS curves.
//
// Both constructors return a new Nonoperator Curve of order 3 with an open
// u knot vector and reference count 1, owned by the caller, or null. All arc
// arithmetic is single precision, as are the control points.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;

// Most control points a circular arc can have (two half circles, or one half
// circle, one quarter and a remainder, after the start point).
inline constexpr int32_t ARC_MAXPOINTS = 8;

// Circular arc about centre, counter-clockwise in the plane z = centre.z,
// from the direction of start to the direction of end (only the xy
// directions from the centre count). The radius is |start - centre| over all
// three coordinates. An end in the same direction as the start gives a full
// circle; an end clockwise of the start gives the counter-clockwise
// complement. Knots run from 0 to 1 in proportion to the angle.
// Null when the sweep is 0.00001 radians or less or the record cannot be made.
nurbs *makearc(const point3 *centre, const point3 *start, const point3 *end);

// Arc of the conic a x^2 + b xy + c y^2 + d x + e y + f = 0 from p0 to p2
// (only x and y enter the geometry; the middle control point takes p0's z).
// The middle control point is the intersection of the end tangents, weighted
// so that the curve's middle lies on the conic; of the two weights that do,
// the choice is made as follows. On a real ellipse the angles of p0 and p2
// about its centre, each taken in [0, 2 pi), decide: when p2's angle is the
// smaller, the negative root is taken and the curve is split at its middle
// (knots 0, 0, 0, 0.5, 1, 1, 1); otherwise the positive root. On any other
// conic the larger weight is taken. The sign of a root does not fix the
// direction, so the arc is not always counter-clockwise: a = 0.2275,
// c = 0.1528, d = 0.0592, e = -0.1433, f = -0.9626, b = 0, from
// (1.333, -1.364) to (1.367, 2.259) runs clockwise the long way round. Null when the end
// tangents are parallel, when no real weight puts the middle on the conic, or
// when the record cannot be made.
nurbs *makeconicarc(float a, float b, float c, float d, float e, float f, const point3 *p0,
                    const point3 *p2);
