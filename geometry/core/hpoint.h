// Homogeneous points (control points) and the small routines on them.
//
// An hpoint stores (w x, w y, w z, w); its Euclidean point is (wx/w, wy/w,
// wz/w). Arrays of hpoints have no header: their owner keeps the count.
// A weight of 0 lies outside the data model: conversions divide by w.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

// Largest number of points an array may have; larger requests are refused.
inline constexpr int32_t HPOINT_MAXCOUNT = 1 << 24;

// ---- Allocation and copying -------------------------------------------------

// New array of n points (contents undefined); null with "cannot allocate"
// under hpointalloc for n < 0, n above HPOINT_MAXCOUNT or no memory; null
// without a message for n = 0.
hpoint *hpointalloc(int32_t n);
// hpointalloc(n) with every point (0, 0, 0, 1).
hpoint *hpointdefault(int32_t n);
// hpointalloc(n) filled with a copy of src (unfilled when src is null).
hpoint *hpointdup(const hpoint *src, int32_t n);
void hpointcopy(hpoint *dst, const hpoint *src);
void hpointcopyn(hpoint *dst, const hpoint *src, int32_t n);

// ---- Conversion ---------------------------------------------------------------

// dst = (x, y, z, 1).
void hpointfrom3d(const point3 *p, hpoint *dst);
// dst = (wx/w, wy/w, wz/w) in double precision.
void hpointto3d(const hpoint *src, point3 *dst);
// Divides wx, wy, wz of n points by w, keeping w.
void hpointeuclid(hpoint *array, int32_t n);
// For n homogeneous 2D points (x, y, w: three floats each) divides x and y by w.
void point2dproject(float *array, int32_t n);
// Gives p the weight w keeping its Euclidean point.
void hpointweight(hpoint *p, float w);
// Component c of p: 0 wx, 1 wy, 2 wz, any other w.
inline float hpointcomponent(const hpoint &p, int32_t c)
{
    switch (c) {
    case 0:
        return p.wx;
    case 1:
        return p.wy;
    case 2:
        return p.wz;
    default:
        return p.w;
    }
}

// ---- Combination (all four components, single precision) ---------------------

void hpointblend(hpoint *dst, const hpoint *a, float s, const hpoint *b, float t);
void hpointblend3(hpoint *dst, const hpoint *a, float r, const hpoint *b, float s,
                  const hpoint *c, float t);
void hpointblendn(hpoint *dst, int32_t n, const hpoint *a, float s, const hpoint *b, float t);
// dst[i] = a[i] + b for i < n.
void hpointoffsetn(hpoint *dst, int32_t n, const hpoint *a, const hpoint *b);
// Reverses the order of n points in place.
void hpointreverse(hpoint *array, int32_t n);
// Mean of n points (of the Euclidean points with w = 0 when euclid); (0, 0, 0,
// 0) for a null array or n < 1.
void hpointcentroid(const hpoint *array, int32_t n, int32_t euclid, hpoint *result);
// Componentwise maximum and minimum; dst may be a or b.
void point3max(point3 *dst, const point3 *a, const point3 *b);
void point3min(point3 *dst, const point3 *a, const point3 *b);

// ---- Matrices (row-major dmatrix4 applied to column vectors) -----------------

// dst = M src, summed in extended precision; dst must not be src.
void dmatrix4hpoint(hpoint *dst, const dmatrix4 M, const hpoint *src);
// p := M p.
void hpointtransf(const dmatrix4 M, hpoint *p);
// q = M p; out = (q.wx/q.w, q.wy/q.w).
void dmatrix4project2d(float out[2], const dmatrix4 M, const hpoint *p);
// out[r][c] = M[r][c] / m (r < 3) with m = M[3][3] rounded to single precision.
void dmatrix4to34norm(const dmatrix4 M, dmatrix34 out);
// Four lines " %7.5lf  %7.5lf %7.5lf %7.5lf\n" on standard output.
void dmatrix4print(const dmatrix4 M);

// ---- Comparison and geometry --------------------------------------------------

// 1 when the squared distance (of the Euclidean points with euclid, else of
// the four components) is below 2.5e-7.
int32_t hpointequal(const hpoint *a, const hpoint *b, int32_t euclid);
// Length of the float 3-vector v; v is scaled to length 1 when the length
// exceeds 0.00001.
float vec3normalize(float v[3]);
// 1 and plane (a, b, c, d) through p, q, r with normal (q-p) x (q-r); 0 when
// the normal's length is 0.00001 or less.
int32_t hpointplane(float plane[4], const point3 *p, const point3 *q, const point3 *r);
void vec3copy(float dst[3], const float src[3]);
// "%6.4lf %6.4lf %6.4lf\n" on standard output.
void vec3print(const float v[3]);

// ---- Parameters ----------------------------------------------------------------

// Centripetal parameters of n points along a row: a new array of n floats
// (the caller frees it with free()) rising from 0 to 1 by the square roots of
// the Euclidean distances (each step at least 0.0001). The points are M
// points[i * stride] (per_point_matrix 0; M null means the identity), or
// M[i] points[0] (per_point_matrix 1: M is an array of n matrices). total,
// when given, receives the length before normalisation. n = 1 gives {0};
// n < 1, a null points array or no memory gives null.
float *centripetalparms(int32_t n, const dmatrix4 *M, const hpoint *points, int32_t stride,
                        int32_t per_point_matrix, float *total);

// ---- Grid snap -------------------------------------------------------------------

// The application's grid snap: replaces *p by its snapped position on the
// given grid, or leaves it when snapping is off.
typedef void (*hpoint_snap_function)(void *grid, point3 *p);
// Registers the snap function (null: no snapping). Returns the previous one.
hpoint_snap_function set_hpoint_snap_function(hpoint_snap_function fn);
// Snaps p's Euclidean position to the grid, keeping its weight. Without a
// registered function or with a null grid nothing changes.
void hpointsnap(void *grid, hpoint *p);

// ---- Prints (standard output) ---------------------------------------------------

// "%7.5lf %7.5lf %7.5lf %7.5lf\n" with wx, wy, wz, w.
void hpointprint(const hpoint *p);
// The number of points of an n_w x n_v x n_u grid (a count below 1 in n_w or
// n_v counts as 1), or -1 when a size is negative or the product is beyond
// HPOINT_MAXCOUNT (each factor checked before it is multiplied).
int32_t hpointgridcount(int32_t n_w, int32_t n_v, int32_t n_u);
// "points: %d\n" with hpointgridcount, then "%3d %3d %3d: " and the point for
// each point (u fastest). Sizes beyond the limit print
// "points: %d x %d x %d is too many\n" and read nothing.
void hpointprintgrid(const hpoint *array, int32_t n_w, int32_t n_v, int32_t n_u);
