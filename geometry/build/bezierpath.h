// Paths of cubic Bezier segments and straight lines turned into cubic NURBS
// curves.
//
// The path builder collects the segments of one path at a time into
// sub-paths: a segment that does not continue from the previous end starts a
// new sub-path. Each sub-path becomes one order-4 curve; the curve of the
// first sub-path is the path's result and the curves of later sub-paths
// follow it on its Next chain.
//
// A sub-path of k segments is held as 3k + 1 points: the start point, then
// for each segment its two inner control points and its end point, stored as
// (x, y, 0, 1).
//
// The builder is one module-wide state, used by one caller at a time: its
// point buffer is allocated on first use and kept for later paths.
//
// Errors go to the kernel's error log under the routine's name.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;

// Largest number of segments of one sub-path. A sub-path that would grow
// beyond it is finished and the segment starts the next sub-path (the shape
// is kept; the path gets one curve more).
inline constexpr int32_t BEZIER_MAXSEGMENTS = 4096;
// Point buffer capacity at first allocation and growth step.
inline constexpr int32_t BEZIER_BUFFER_START = 32;
inline constexpr int32_t BEZIER_BUFFER_STEP = 16;

// ---- The path builder ----------------------------------------------------------

// Starts a new path: the current sub-path is emptied and a result that no
// end_bezier_path handed out is released. Allocates the point buffer when
// there is none.
void begin_bezier_path();

// Appends the cubic segment (x0, y0), (x1, y1), (x2, y2), (x3, y3). A new
// sub-path starts when new_subpath is non-zero, when the sub-path is empty or
// when (x0, y0) lies at a squared distance of 1e-8 or more from the end of
// the previous segment; the current sub-path is converted first. A segment
// whose four points all lie within 0.0001 of its start in x and in y is
// ignored (it has no direction). A segment with a coordinate that is not
// finite is refused with "coordinates not finite".
void add_bezier_segment(double x0, double y0, double x1, double y1, double x2, double y2,
                        double x3, double y3, int32_t new_subpath);

// Appends the straight segment from (x0, y0) to (x1, y1) as a cubic with
// inner points at 1/3 and 2/3. A line whose ends differ by less than 0.0001
// in both x and y is ignored.
void add_bezier_line(double x0, double y0, double x1, double y1, int32_t new_subpath);

// Converts the last sub-path and hands the path's first curve to the caller
// (one reference), or returns null when nothing was converted. The builder
// keeps no reference: a second call without new segments returns null.
nurbs *end_bezier_path();

// Test hooks: the point buffer's capacity (0 before first use) and the
// number of points of the current sub-path.
int32_t bezier_path_capacity();
int32_t bezier_path_pointcount();

// ---- Conversion ---------------------------------------------------------------------

// Converts one sub-path of count = 3k + 1 points (extra points beyond 3k + 1
// are not used) into an order-4 curve that has the same shape.
//
// With degree 3 the breakpoints are chosen so that every joint where the
// path is tangent-continuous (the handles on both sides point the same way)
// becomes a C1 joint with a double knot and no control point of its own; the
// other joints (corners) keep their point and get a triple knot. With any
// other degree every joint is a corner and the breakpoints are evenly
// spaced. Returns null for k < 1, and logged under bezier_to_nurbs_bis for
// "too many segments %d" (k above BEZIER_MAXSEGMENTS), "point %d not finite",
// "cannot allocated a", "a_matrix singular" (followed by the matrix on
// standard output) and "cannot allocate knotvector v".
nurbs *bezier_to_nurbs_bis(const hpoint *points, int32_t count, int32_t degree);
