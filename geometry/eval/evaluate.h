// Evaluation of NURBS curves and patches: B-spline basis values, the de Boor
// evaluation table (a blossom triangle that knot refinement also uses), points
// and derivatives, iso-parameter curves.  Moving frames are in frames.h.
//
// Orders 2 to 11 are evaluated (degree up to 10); a direction of another
// order, a missing knot or point array or fewer points than the order makes
// the evaluators write nothing.  Evaluation allocates nothing.
//
// Parameters outside the valid range [knots[k-1], knots[n]] are evaluated on
// the first or last span that is not empty (the span index stays in
// [k-1, n-1]), so the evaluators never read outside the knot or point arrays,
// also at the end of a periodic range where the knots go on past knots[n]
// and the end knot may be repeated.
//
// Points and derivatives are formed in double precision from the stored
// single-precision knots and points and rounded once; the ...d variants hand
// the double values out (for differences over tiny parameter steps).
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct knotvector;
struct nurbs;

// A homogeneous point or vector in double precision.
struct dhpoint {
    double wx, wy, wz, w;
};

// Highest order of an evaluated direction, and the table capacity it needs.
inline constexpr int NU_MAXORDER = 11;
inline constexpr int BLOSSOM_MAX = NU_MAXORDER - 1;

// The evaluation table for a degree c and a number of levels L (1..c):
// level j holds c - j coefficient pairs (A, B) and c - j points
// q[j][i] = A * q[j-1][i] + B * q[j-1][i+1], where level -1 are the input
// points.  first and last are copies of the first and last input point.
struct blossomtab {
    int degree = 0;
    int levels = 0;
    double a[BLOSSOM_MAX][BLOSSOM_MAX];
    double b[BLOSSOM_MAX][BLOSSOM_MAX];
    hpoint q[BLOSSOM_MAX][BLOSSOM_MAX];
    hpoint first, last;
};

// Modes of blossomextract.
inline constexpr int BLOSSOM_LEFTALL = 0x1;     // left edge, last level, right edge
inline constexpr int BLOSSOM_SECOND = 0x2;      // second points, last level from its second, right edge
inline constexpr int BLOSSOM_LEFTLAST = 0x4;    // left edge and the last level
inline constexpr int BLOSSOM_RIGHT = 0x8;       // right edge from the last level down
inline constexpr int BLOSSOM_FIRSTS = 0x10;     // first point of every level
inline constexpr int BLOSSOM_LASTRIGHT = 0x20;  // last level and the right edge
inline constexpr int BLOSSOM_SECOND1 = 0x40;    // as SECOND, right edge without level 0
inline constexpr int BLOSSOM_ADDLAST = 0x200;   // append the last input point

// ---- raw-array evaluation (knots k + n floats, points hpoints) ----

// The span used to evaluate at t: the index s of the last knot not above t,
// kept in [k-1, n-1]; below the range (or NaN) the first span that is not
// empty, at or beyond the range end the last one.
int evalspan(const float *knots, int order, int n, double t);

// Value of the basis function N(i, k) at t (Cox-de Boor).  At or beyond the
// range end knots[n] the end rule applies (the last span is closed on the
// right), so the basis sums to 1 over the whole closed range, periodic
// vectors included.  i outside 0..n-1 gives 0.
float basisvalue(const float *knots, int order, int n, int i, double t);

// The k basis values that are non-zero at t and the index of the first one.
// t is clamped into the range first.  Returns the first index.
int basisvalues(const float *knots, int order, int n, double t, float *values);

// Point (homogeneous) and Euclidean first and second derivatives (w 0) of a
// curve.  D1 and D2 may be null; D2 is computed only when D1 is given.
// closed selects the end rules of order-2 curves (see polylinederiv).
//
// The second derivative is the scaled second difference that frames take
// their normal from, not the exact second derivative: with c the degree, s
// the span and f = c / (u[s+1] - u[s]), the homogeneous D'' is
// f (R0 - 2 R1 + R2) for the three points R of the evaluation table's level
// c-3 (the control points s-2 .. s for order 3), made Euclidean by the
// quotient rule.  Only its direction is meant; order 2 takes it from the
// averaged segment tangents (polylinederiv).
void curveevalraw(const float *knots, int order, int n, int closed, const hpoint *points, double t,
                  hpoint *P, hpoint *D1, hpoint *D2);
// The same in double precision.
void curveevalrawd(const float *knots, int order, int n, int closed, const hpoint *points, double t,
                   dhpoint *P, dhpoint *D1, dhpoint *D2);

// Point and Euclidean partial derivatives of a patch whose points are stored
// u fastest (index u + nu * v).  Dv and Du may be null.
void patchevalraw(const float *kv_v, int order_v, int n_v, const float *kv_u, int order_u, int n_u,
                  const hpoint *points, double v, double u, hpoint *P, hpoint *Dv, hpoint *Du);

// Homogeneous derivatives of an order-2 curve at span s (points s-1 and s):
// averaged segment tangents that turn smoothly at the corners.
void polylinederivraw(int s, const float *knots, int n, int closed, const hpoint *points, double t,
                      hpoint *D1, hpoint *D2);

// ---- evaluation table ----

// Coefficients of levels 0..L-1 for degree c: knots points at the first knot
// of the window, args holds one blossom argument per level.
void blossomtable(blossomtab *tab, int c, int L, const float *knots, const double *args);
// Runs the table on points[0], points[stride], ..., points[c * stride].
void blossomrun(blossomtab *tab, const hpoint *points, int stride);
// Writes the points that mode selects to out (stride apart); returns the count.
int blossomextract(const blossomtab *tab, hpoint *out, int stride, int mode);
// blossomrun and blossomextract on each of rows rows, advancing in and out by
// their steps (in hpoints); returns the last count written.
int blossomrows(blossomtab *tab, const hpoint *in, hpoint *out, int stride, int rows, int in_step,
                int out_step, int mode);
// Copies width points (stride apart) of each of rows rows.
void hpointcopyblock(const hpoint *src, hpoint *dst, int width, int rows, int stride, int src_step,
                     int dst_step);
// Prints the points of each level, a newline after each level.
void blossomprint(const blossomtab *tab);

// ---- record evaluation ----

// Basis values at t on kv and the first index (first may be null).
void nubasis(float *values, int32_t *first, const knotvector *kv, double t);
// N(i, k) at t on kv.
float nubasisvalue(const knotvector *kv, int i, double t);

// The point at t of one span by repeated linear interpolation: the input
// points are points[b .. b+c] with b = index - a + 1, the knots of level 1
// start at knots[index - a + 2].  With a = c = the degree p, index = s - 1
// evaluates the span s (knots[s] <= t < knots[s+1]).  c <= 0 copies
// points[index].  A zero knot difference gives the point (0, 0, 0, 1).
void deboorpoint(const float *knots, const hpoint *points, int a, int c, int index, double t,
                 hpoint *out);

// Curve (type Curve only; anything else writes nothing); D2 as curveevalraw.
void curveeval(const nurbs *nu, double t, hpoint *P, hpoint *D1, hpoint *D2);
// The same in double precision.
void curveevald(const nurbs *nu, double t, dhpoint *P, dhpoint *D1, dhpoint *D2);
// Patch (type Patch only): v along knotv[1], u along knotv[2].
void patcheval(const nurbs *nu, double v, double u, hpoint *P, hpoint *Dv, hpoint *Du);
// Order-2 derivatives at span s of kv.
void polylinederiv(int s, const knotvector *kv, const hpoint *points, double t, hpoint *D1,
                   hpoint *D2);
// Euclidean point of a Curve at u or a Patch at (v, u); (0, 0, 0) for null,
// a logged message and the origin for a hyperpatch.
void nurbseval(const nurbs *nu, double v, double u, point3 *out);
// Control points of the iso-parameter curve of a patch: direction 1 evaluates
// each column at v = t (n_u points), direction 2 each row at u = t (n_v).
void isocurvepoints(const nurbs *nu, int direction, double t, hpoint *out);
// A new Curve along the other direction through isocurvepoints; null for a
// non-patch or another direction.
nurbs *nurbsisocurve(const nurbs *nu, int direction, double t);
