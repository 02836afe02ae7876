// Polynomials in Bernstein form on [0, 1]: the interval in which a scalar
// Bernstein polynomial can vanish, de Casteljau subdivision, binomial
// coefficients, products, degree elevation, combination and derivatives.
//
// A scalar polynomial of degree n is the array of its n + 1 coefficients; the
// coefficient d[i] belongs to the abscissa i/n. A three-component span is an
// array of n + 1 points of three floats, a four-component span an array of
// n + 1 hpoints; unless said otherwise all components are treated alike.
// Arithmetic is single precision with sums formed in double precision and
// rounded once when stored.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

// Largest degree bezrootinterval handles.
inline constexpr int32_t BEZ_MAXROOTDEGREE = 11;
// Largest number of points of a span for subdivision, elevation and
// combination (degree 32).
inline constexpr int32_t BEZ_MAXPOINTS = 33;
// Rows of the binomial table: bezprod handles degrees up to 21.
inline constexpr int32_t BINOMIAL_ROWS = 22;

// Row n (0 .. 21) holds binomial(n, k) for k = 0 .. n once filled
// (binomial_table_fill; bezprod fills it on its first call).
extern float binomial_table[BINOMIAL_ROWS][BINOMIAL_ROWS];
// 0, 1, 1/2, ..., 1/11: index i holds 1/i for i = 1 .. 11.
extern const float reciprocal_table[BEZ_MAXROOTDEGREE + 1];

// Bit of the flags of bezrootinterval: the bounding region's boundary rises
// through zero at tmin (bit 0) and at tmax (bit 1).
inline constexpr int32_t BEZROOT_RISING_MIN = 1;
inline constexpr int32_t BEZROOT_RISING_MAX = 2;

// 1 when some coefficient differs in sign class from d[0] (positive means
// greater than 0), with [tmin, tmax] the part of [0, 1] where the bounding
// region of the graph (the points (i/n, d[i])) meets zero and flags as above;
// 0 when all lie on one side (only flags may be written then: cleared for
// degrees 2 to 4). Degree 2 uses the quadrilateral through the end points
// and the midpoints of the control legs, degrees 3 to 11 the convex hull.
// Degree 0 or below gives 0; a degree above 11 is refused with a message and
// gives 0.
int32_t bezrootinterval(int32_t n, const float *d, float *tmin, float *tmax, int32_t *flags);
// The same in double precision (the curve intersection's clipping).
int32_t bezrootinterval_double(int32_t n, const double *d, double *tmin, double *tmax, int32_t *flags);

// De Casteljau subdivision at t of n + 1 points of three floats: point
// receives the point at t (3 floats), left the span over [0, t] and right the
// span over [t, 1] (n + 1 points each). Each output may be null; outputs may
// share storage with the input. A degree above 32 or below 0 is refused with
// a message and writes nothing.
void bezsplit3(const float *points, int32_t n, float t, float *point, float *left, float *right);
// The same in double precision.
void bezsplit3_double(const double *points, int32_t n, double t, double *point, double *left, double *right);
// The same for four-component points.
void bezsplit4(const hpoint *points, int32_t n, float t, hpoint *point, hpoint *left, hpoint *right);

// Binomial coefficient n over k (0 outside 0 <= k <= n); exact up to n = 21.
double binomial(int32_t n, int32_t k);
// Fills the binomial table once.
void binomial_table_fill();

// out = the componentwise product of the four-component polynomials A (degree
// d1) and B (degree d2), degree d1 + d2 (out holds d1 + d2 + 1 points and may
// share storage with A or B). Returns d1 + d2; 0 with "d1 %2d d2 %2d" under
// bezprod on the error log when a degree or their sum lies beyond 21 or below
// 0 (out is then untouched).
int32_t bezprod(hpoint *out, const hpoint *A, int32_t d1, const hpoint *B, int32_t d2);

// out = a A + b B over all four components after raising the polynomial of
// lower degree (not rational) to the higher one. Returns the common degree;
// degrees beyond 32 are refused with a message (result -1, out untouched).
int32_t bezcombine(hpoint *out, const hpoint *A, int32_t dA, float a, const hpoint *B, int32_t dB, float b);

// Degree elevation by one of a span of degree n into out (n + 2 points, may
// be in). rational: the first three components are Euclidean and the fourth
// the weight, and the Euclidean points are blended by weight. Returns n + 1;
// a degree beyond 31 or below 0 is refused with a message (result n).
int32_t bezraise(hpoint *out, const hpoint *in, int32_t n, int32_t rational);
// Repeated elevation from degree `from` to degree `to` (to <= 32). Returns the
// final degree (from, with in copied to out, when to <= from).
int32_t bezraiseto(hpoint *out, const hpoint *in, int32_t from, int32_t to, int32_t rational);

// The derivative: out(i) = n (in(i+1) - in(i)) for i < n (out may be in).
// Returns n - 1.
int32_t bezderiv(hpoint *out, const hpoint *in, int32_t n);

// out(i) = (s x, s y, s z, sw w) for i = 0 .. n.
void bezscalew(hpoint *out, const hpoint *in, int32_t n, float s, float sw);
// out(i) = (w x, w y, w z, w) for i = 0 .. n.
void bezhomog(hpoint *out, const hpoint *in, int32_t n);
// out(i) = component c of in(i) (0 .. 3) in all four components.
void bezspread(hpoint *out, const hpoint *in, int32_t n, int32_t c);

// n + 1 lines "%7.5lf %7.5lf %7.5lf %7.5lf\n" on standard output.
void printbezhpoints(const hpoint *points, int32_t n);
// n + 1 lines "%6.4lf %6.4lf %6.4lf\n" on standard output.
void printbezpoints3(const float *points, int32_t n);
