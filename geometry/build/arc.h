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
// so that the curve's middle lies on the conic. On an ellipse the arc runs
// counter-clockwise about the centre; when that passes angle 0 the curve is
// split at its middle (knots 0, 0, 0, 0.5, 1, 1, 1). Null when the end
// tangents are parallel, when no real weight puts the middle on the conic, or
// when the record cannot be made.
nurbs *makeconicarc(float a, float b, float c, float d, float e, float f, const point3 *p0,
                    const point3 *p2);
