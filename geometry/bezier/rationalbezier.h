// Plane rational Bezier spans: boxes, subdivision, and the number of times a
// ray from a point crosses a span (the point-in-loop test adds these counts
// over a loop's spans: an odd total means inside).
//
// A span of degree n (at most 10) is n + 1 triples (X, Y, W) of floats; its
// Euclidean points are (X/W, Y/W). A box is four floats (x minimum,
// y minimum, x maximum, y maximum) in Euclidean coordinates.
#pragma once

#include <cstdint>

// Highest degree of a plane span.
inline constexpr int32_t RATBEZ_MAXDEGREE = 10;
// Nesting depth beyond which a classification gives up on a piece.
inline constexpr int32_t CLASSIFY_MAXDEPTH = 7;

// Depth of the running classification (0 between classifications).
extern int32_t classify_depth;
// While set (the start value, never changed), every ray runs in the +x
// direction; otherwise the ray heads for the nearest edge of the unit square.
extern int32_t classify_fixed_ray;
// When set (never, by default), bezboxes prints every span box.
extern int32_t bezboxes_trace;

// Euclidean extremes of the control points: min = (x, y, 1), max = (x, y, 1).
void bezminmax(const float *span, int32_t n, float min[3], float max[3]);
// The span's box.
void bezbox(const float *span, int32_t n, float box[4]);
// Boxes of m consecutive spans of degree p (span j starts at point j p) into
// boxes (4 m floats) and their union into box (starting from the empty box
// (1e20, 1e20, -1e20, -1e20)).
void bezboxes(const float *points, int32_t p, int32_t m, float box[4], float *boxes);

// De Casteljau subdivision at t of (X, Y, W) triples: the span over [0, t]
// into left and the span over [t, 1] into right (n + 1 triples each; either
// may be null or share storage with the span).
void bezsubdivide(const float *span, int32_t n, float t, float *left, float *right);

// Number of crossings of the ray from point (x, y) with the span (box is the
// span's box). on is set to 1 when the point was found on the span (the count
// is then incomplete and the point counts as on the loop), else 0. Pieces
// nested beyond CLASSIFY_MAXDEPTH levels log "depth > 7" and count nothing.
int32_t bez2fhclassify(const float *span, const float box[4], int32_t n, const float point[2], int32_t *on);

// "min u %7.5g v %7.5g\n" with the y and x minimum, "max u %7.5g v %7.5g\n"
// with the y and x maximum, on standard output.
void printbox(const float box[4]);
// n + 1 lines "i %2d : %7.5f %7.5f %7.5f %7.5f %7.5f\n" with i, Y, X, W, Y/W,
// X/W on standard output.
void printbezpoints(const float *span, int32_t n);
