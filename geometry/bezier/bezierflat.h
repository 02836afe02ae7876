// Flatness of Bezier spans and the parameters of a span at which its distance
// to a point is stationary.
//
// The nearest-point search writes (Q(t) - p) . Q'(t), Q being the span, as a
// scalar Bernstein polynomial in "function form": k + 1 triples (t, f, w) of
// floats, the control points of the polynomial's graph (t = i/k, w = 1), and
// finds its roots by subdivision with a crossing count, a flatness test and
// a chord intercept.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

// Depth of the running root search (0 between searches).
extern int32_t findroots_depth;
// Depth at which a single crossing that is not yet flat is taken at the
// midpoint of its interval (15).
extern int32_t findroots_maxdepth;
// Hard limit of the root search's depth, for forms with several crossings
// that subdivision cannot separate (a double root, rounding noise): such a
// piece counts as one root at its midpoint.
inline constexpr int32_t FINDROOTS_HARDDEPTH = 40;
// Flatness tolerance of the root search.
inline constexpr float FINDROOTS_FLATNESS = 1e-8f;
// Most triples a function form holds, and so most roots a search finds.
inline constexpr int32_t NEARFORM_MAXPOINTS = 33;
// Highest span degree of the search: equal weights 11, different weights 7
// (higher rational degrees give a form of degree 0, see nearestbezierform).
inline constexpr int32_t NEAREST_MAXDEGREE = 11;

// Switches (0 at start; nothing in the system sets them): chordflatness
// relative to the chord length, its trace ("flatness %lf\n"), and the trace
// word of the root search (0x2 flatness steps, 0x4 forms and roots).
extern int32_t chordflatness_relative;
extern int32_t chordflatness_trace;
extern int32_t beznearest_trace;

// The largest distance of an inner control point (first three components as
// stored) from the line through the first and last; 0 for n below 2. When the
// first and last points coincide, the largest distance from the first point.
float chordflatness(const hpoint *span, int32_t n);
// Largest minus smallest value of component c (0 .. 3) over points 0 .. n.
float componentrange(const hpoint *span, int32_t n, int32_t c);

// 1 when some weight of points 1 .. n differs from that of point 0.
int32_t isrational(const hpoint *span, int32_t n);

// The parameters in [0, 1] at which the distance of the span (Euclidean
// points with weights) to p is stationary, written to roots in subdivision
// order (left before right); returns their number. roots must hold
// NEARFORM_MAXPOINTS values (at most the form's degree are written).
int32_t beznearest(const hpoint *span, int32_t n, const double p[3], float *roots);

// The function form of (Q(t) - p) . Q'(t) (times the weight function cubed
// for different weights) into form (NEARFORM_MAXPOINTS triples); returns its
// degree k: 2n - 1 for equal weights, 3n - 1 otherwise. A form the binomial
// table cannot hold (equal weights above degree 11 or different weights
// above 7) or a span of degree below 1 gives degree 0 (a message for degrees
// above 11 here, the product's own for rational degrees 8 to 11).
int32_t nearestbezierform(const hpoint *span, int32_t n, const double p[3], float *form);

// The roots of the form of degree k in subdivision order; returns their
// number. At most max(k, 0) roots are written.
int32_t bezfindroots(const float *form, int32_t k, float *roots, int32_t maxdepth);

// Number of sign changes of f along the form (positive means above 0).
int32_t crossingcount(const float *form, int32_t k);
// The line a t + b f + c = 0 through the first and last triple.
void chordline(const float *form, int32_t k, float *a, float *b, float *c);
// 1 when the form is flat enough for its chord intercept to be its root.
int32_t flatenough(const float *form, int32_t k);
// The t at which the chord meets f = 0.
float chordxintercept(const float *form, int32_t k);
