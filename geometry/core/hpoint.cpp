/*
 * Works on homogeneous control points: storing and copying them, blending, transforming by
 * row-major 4 x 4 matrices, comparing, spacing parameters along a row and printing. Results are
 * stored in single precision, while many of the sums and quotients behind them run in double or
 * wider. Blends and offsets treat w like any other component, whereas the Euclidean routines
 * divide by w without testing it. The one piece of shared state is the registered snap function,
 * which must be set before hpointsnap has any effect.
 */
#include "core/hpoint.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/errlog.h"
#include "base/sizecheck.h"

namespace {

hpoint_snap_function snap_function = nullptr;

// Trace switch of centripetalparms: off, nothing turns it on.
constexpr bool centripetal_trace = false;

}  // namespace

// ---- Allocation and copying -------------------------------------------------

hpoint *hpointalloc(int32_t n)
{
    // An empty array is not an error, so it leaves before the message. Callers get null both here
    // and on failure and must look at n to tell them apart.
    if (n == 0)
        return nullptr;
    hpoint *p = nullptr;
    // The range is tested before the multiplication, since a negative n cast to size_t would
    // become an enormous size.
    if (n > 0 && n <= HPOINT_MAXCOUNT)
        p = static_cast<hpoint *>(malloc(static_cast<size_t>(n) * sizeof(hpoint)));
    if (!p)
        debug_message(1, "hpointalloc", "cannot allocate");
    return p;
}

hpoint *hpointdefault(int32_t n)
{
    hpoint *p = hpointalloc(n);
    // malloc leaves the memory undefined; weight 1 makes every entry the origin and lets the
    // conversions divide by w.
    if (p)
        for (int32_t i = 0; i < n; i++)
            p[i] = hpoint{0, 0, 0, 1};
    return p;
}

hpoint *hpointdup(const hpoint *src, int32_t n)
{
    hpoint *p = hpointalloc(n);
    if (p && src)
        memcpy(p, src, static_cast<size_t>(n) * sizeof(hpoint));
    return p;
}

void hpointcopy(hpoint *dst, const hpoint *src)
{
    *dst = *src;
}

void hpointcopyn(hpoint *dst, const hpoint *src, int32_t n)
{
    // memmove lets the ranges overlap, so a caller can open a gap by copying p to p + 1 within one
    // array. A count of 0 or less copies nothing.
    if (n > 0 && dst != src)
        memmove(dst, src, static_cast<size_t>(n) * sizeof(hpoint));
}

// ---- Conversion ---------------------------------------------------------------

void hpointfrom3d(const point3 *p, hpoint *dst)
{
    dst->wx = static_cast<float>(p->x);
    dst->wy = static_cast<float>(p->y);
    dst->wz = static_cast<float>(p->z);
    dst->w = 1;
}

void hpointto3d(const hpoint *src, point3 *dst)
{
    double w = src->w;
    dst->x = src->wx / w;
    dst->y = src->wy / w;
    dst->z = src->wz / w;
}

void hpointeuclid(hpoint *array, int32_t n)
{
    // Since w stays, the result is no longer in (w x, w y, w z, w) form: (2, 4, 6, 2) becomes (1,
    // 2, 3, 2), and a second call would divide again to (0.5, 1, 1.5, 2).
    for (int32_t i = 0; i < n; i++) {
        hpoint &p = array[i];
        p.wx /= p.w;
        p.wy /= p.w;
        p.wz /= p.w;
    }
}

void point2dproject(float *array, int32_t n)
{
    for (int32_t i = 0; i < n; i++) {
        float *p = array + 3 * i;
        p[0] /= p[2];
        p[1] /= p[2];
    }
}

void hpointweight(hpoint *p, float w)
{
    // The old weight has to be read before it is replaced. For (2, 4, 6, 2) and w = 1, s is 0.5
    // and the point becomes (1, 2, 3, 1), still at (1, 2, 3).
    double s = static_cast<double>(w) / p->w;
    p->wx = static_cast<float>(p->wx * s);
    p->wy = static_cast<float>(p->wy * s);
    p->wz = static_cast<float>(p->wz * s);
    p->w = w;
}

// ---- Combination ----------------------------------------------------------------

void hpointblend(hpoint *dst, const hpoint *a, float s, const hpoint *b, float t)
{
    // Blending w too pulls the result towards the heavier point: (0, 0, 0, 1) and (6, 0, 0, 3), at
    // x = 0 and x = 2, blended half and half give (3, 0, 0, 2), which is x = 1.5. Each component
    // is read before it is written, so dst may be a or b.
    dst->wx = s * a->wx + t * b->wx;
    dst->wy = s * a->wy + t * b->wy;
    dst->wz = s * a->wz + t * b->wz;
    dst->w = s * a->w + t * b->w;
}

void hpointblend3(hpoint *dst, const hpoint *a, float r, const hpoint *b, float s,
                  const hpoint *c, float t)
{
    dst->wx = r * a->wx + s * b->wx + t * c->wx;
    dst->wy = r * a->wy + s * b->wy + t * c->wy;
    dst->wz = r * a->wz + s * b->wz + t * c->wz;
    dst->w = r * a->w + s * b->w + t * c->w;
}

void hpointblendn(hpoint *dst, int32_t n, const hpoint *a, float s, const hpoint *b, float t)
{
    // Runs upwards, so dst may equal a or b, but a dst starting inside them further on would
    // overwrite points not yet read.
    for (int32_t i = 0; i < n; i++)
        hpointblend(dst + i, a + i, s, b + i, t);
}

void hpointoffsetn(hpoint *dst, int32_t n, const hpoint *a, const hpoint *b)
{
    const hpoint off = *b;  // b may lie in dst
    // The weight is added as well: points of weight 1 are shifted by exactly b's coordinates only
    // when b has w = 0.
    for (int32_t i = 0; i < n; i++) {
        dst[i].wx = a[i].wx + off.wx;
        dst[i].wy = a[i].wy + off.wy;
        dst[i].wz = a[i].wz + off.wz;
        dst[i].w = a[i].w + off.w;
    }
}

void hpointreverse(hpoint *array, int32_t n)
{
    // For n = 0, j starts at -1 and nothing is swapped; with an odd n the middle point stays put.
    for (int32_t i = 0, j = n - 1; i < j; i++, j--) {
        hpoint t = array[i];
        array[i] = array[j];
        array[j] = t;
    }
}

void hpointcentroid(const hpoint *array, int32_t n, int32_t euclid, hpoint *result)
{
    *result = hpoint{0, 0, 0, 0};
    // The result is already zeroed here, so empty input still yields a defined value. For the same
    // reason result must not be an element of array.
    if (!array || n < 1)
        return;
    double s[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < n; i++) {
        const hpoint &p = array[i];
        // The two means differ when weights do: (0, 0, 0, 1) and (6, 0, 0, 3) give x = 1 with w =
        // 0 when euclid, else (3, 0, 0, 2), whose Euclidean x is 1.5.
        if (euclid) {
            s[0] += p.wx / static_cast<double>(p.w);
            s[1] += p.wy / static_cast<double>(p.w);
            s[2] += p.wz / static_cast<double>(p.w);
        } else {
            s[0] += p.wx;
            s[1] += p.wy;
            s[2] += p.wz;
            s[3] += p.w;
        }
    }
    result->wx = static_cast<float>(s[0] / n);
    result->wy = static_cast<float>(s[1] / n);
    result->wz = static_cast<float>(s[2] / n);
    result->w = static_cast<float>(s[3] / n);
}

void point3max(point3 *dst, const point3 *a, const point3 *b)
{
    point3 r{a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z};
    *dst = r;
}

void point3min(point3 *dst, const point3 *a, const point3 *b)
{
    point3 r{a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z};
    *dst = r;
}

// ---- Matrices ----------------------------------------------------------------------

void dmatrix4hpoint(hpoint *dst, const dmatrix4 M, const hpoint *src)
{
    // Where long double is no wider than double, as on some platforms, the sums simply run in
    // double.
    const long double p[4] = {src->wx, src->wy, src->wz, src->w};
    float out[4];
    for (int r = 0; r < 4; r++) {
        const double *row = M + 4 * r;
        long double s = row[0] * p[0];
        s += row[1] * p[1];
        s += row[2] * p[2];
        s += row[3] * p[3];
        out[r] = static_cast<float>(s);
    }
    dst->wx = out[0];
    dst->wy = out[1];
    dst->wz = out[2];
    dst->w = out[3];
}

void hpointtransf(const dmatrix4 M, hpoint *p)
{
    // The copy meets dmatrix4hpoint's condition that source and destination differ.
    const hpoint src = *p;
    dmatrix4hpoint(p, M, &src);
}

void dmatrix4project2d(float out[2], const dmatrix4 M, const hpoint *p)
{
    hpoint q;
    dmatrix4hpoint(&q, M, p);
    out[0] = q.wx / q.w;
    out[1] = q.wy / q.w;
}

void dmatrix4to34norm(const dmatrix4 M, dmatrix34 out)
{
    // The fourth row is dropped, so out represents the same mapping as M only when that row is (0,
    // 0, 0, m).
    const double m = static_cast<float>(M[15]);
    for (int i = 0; i < 12; i++)
        out[i] = M[i] / m;
}

void dmatrix4print(const dmatrix4 M)
{
    for (int r = 0; r < 4; r++)
        printf(" %7.5lf  %7.5lf %7.5lf %7.5lf\n", M[4 * r], M[4 * r + 1], M[4 * r + 2],
               M[4 * r + 3]);
}

// ---- Comparison and geometry ----------------------------------------------------------

int32_t hpointequal(const hpoint *a, const hpoint *b, int32_t euclid)
{
    double d;
    if (euclid) {
        point3 pa, pb;
        hpointto3d(a, &pa);
        hpointto3d(b, &pb);
        double dx = pa.x - pb.x, dy = pa.y - pb.y, dz = pa.z - pb.z;
        d = dx * dx + dy * dy + dz * dz;
    } else {
        // Here equal positions with different weights count as different: (2, 0, 0, 2) and (1, 0,
        // 0, 1) have d = 2, but d = 0 with euclid.
        float dx = a->wx - b->wx, dy = a->wy - b->wy, dz = a->wz - b->wz, dw = a->w - b->w;
        d = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy +
            static_cast<double>(dz) * dz + static_cast<double>(dw) * dw;
    }
    // The limit is 0.0005 squared: a distance of 0.0004 gives 1.6e-7 and is equal, 0.0006 gives
    // 3.6e-7 and is not. A NaN compares false and gives 0.
    return d < 2.5e-7 ? 1 : 0;
}

float vec3normalize(float v[3])
{
    double l2 = static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                static_cast<double>(v[2]) * v[2];
    float len = static_cast<float>(std::sqrt(l2));
    // A shorter vector is left unscaled rather than divided by nearly nothing; the returned length
    // tells the caller, as hpointplane relies on.
    if (len > 0.00001f) {
        double s = 1.0 / len;
        v[0] = static_cast<float>(v[0] * s);
        v[1] = static_cast<float>(v[1] * s);
        v[2] = static_cast<float>(v[2] * s);
    }
    return len;
}

int32_t hpointplane(float plane[4], const point3 *p, const point3 *q, const point3 *r)
{
    // Both edges end in q, which fixes the sign of the normal: p = (1, 0, 0), q = (0, 0, 0), r =
    // (0, 1, 0) give (0, 0, 1).
    const double a[3] = {q->x - p->x, q->y - p->y, q->z - p->z};
    const double b[3] = {q->x - r->x, q->y - r->y, q->z - r->z};
    float nrm[3] = {static_cast<float>(a[1] * b[2] - a[2] * b[1]),
                    static_cast<float>(a[2] * b[0] - a[0] * b[2]),
                    static_cast<float>(a[0] * b[1] - a[1] * b[0])};
    // The length tested is that of the cross product, twice the triangle's area, so very small
    // triangles are refused along with collinear points: two perpendicular edges of 0.003 give
    // 0.000009. plane is not written then.
    if (vec3normalize(nrm) <= 0.00001f)
        return 0;
    plane[0] = nrm[0];
    plane[1] = nrm[1];
    plane[2] = nrm[2];
    // Chosen so that a x + b y + c z + d is 0 at p.
    plane[3] = static_cast<float>(-(p->x * nrm[0] + p->y * nrm[1] + p->z * nrm[2]));
    return 1;
}

void vec3copy(float dst[3], const float src[3])
{
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

void vec3print(const float v[3])
{
    printf("%6.4lf %6.4lf %6.4lf\n", static_cast<double>(v[0]), static_cast<double>(v[1]),
           static_cast<double>(v[2]));
}

// ---- Parameters -----------------------------------------------------------------------

float *centripetalparms(int32_t n, const dmatrix4 *M, const hpoint *points, int32_t stride,
                        int32_t per_point_matrix, float *total)
{
    // On this and the next null return, total is left unwritten.
    if (n < 1 || !points)
        return nullptr;
    float *u = static_cast<float *>(malloc(static_cast<size_t>(n) * sizeof(float)));
    if (!u) {
        debug_message(1, "centripetalparms", "cannot allocate");
        return nullptr;
    }
    // The point of step i, transformed and made Euclidean.
    auto point_at = [&](int32_t i, point3 *out) {
        const hpoint *src = per_point_matrix ? points : points + static_cast<ptrdiff_t>(i) * stride;
        hpoint q = *src;
        if (M)
            dmatrix4hpoint(&q, per_point_matrix ? M[i] : M[0], src);
        if (centripetal_trace) {
            printf("hp[ %d ] : ", i);
            hpointprint(src);
            printf(" p  %d   : ", i);
            hpointprint(&q);
        }
        hpointto3d(&q, out);
        if (centripetal_trace)
            printf(" p1 %d   : %7.5lf %7.5lf %7.5lf\n", i, out->x, out->y, out->z);
    };
    u[0] = 0;
    float sum = 0;
    point3 prev;
    point_at(0, &prev);
    for (int32_t i = 1; i < n; i++) {
        point3 p;
        point_at(i, &p);
        double dx = p.x - prev.x, dy = p.y - prev.y, dz = p.z - prev.z;
        float d = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
        // Distances of 4 and 9 give steps of 2 and 3, a sum of 5 and final parameters 0, 0.4 and
        // 1.
        float s = std::sqrt(d);
        // Coinciding points still get a step, which also keeps the sum above 0 for the division
        // below.
        if (s < 0.0001f)
            s = 0.0001f;
        sum += s;
        u[i] = sum;
        if (centripetal_trace)
            printf("i %2d   : u %7.5lf dist %7.5lf\n", i, static_cast<double>(u[i]),
                   static_cast<double>(d));
        prev = p;
    }
    if (total)
        *total = sum;
    // A single point has sum 0 and must not reach the division.
    if (n > 1) {
        float inv = 1.0f / sum;
        for (int32_t i = 1; i < n; i++)
            u[i] *= inv;
    }
    return u;
}

// ---- Grid snap ---------------------------------------------------------------------------

hpoint_snap_function set_hpoint_snap_function(hpoint_snap_function fn)
{
    // Handing back the old function lets a caller install its own for a while and then restore it.
    hpoint_snap_function old = snap_function;
    snap_function = fn;
    return old;
}

void hpointsnap(void *grid, hpoint *p)
{
    if (!snap_function || !grid)
        return;
    // The grid works on real positions, so the point is divided by w first and multiplied back
    // after: (2.4, 0, 0, 2) lies at x = 1.2, and if that snaps to 1, wx becomes 2.
    point3 q;
    hpointto3d(p, &q);
    snap_function(grid, &q);
    double w = p->w;
    p->wx = static_cast<float>(q.x * w);
    p->wy = static_cast<float>(q.y * w);
    p->wz = static_cast<float>(q.z * w);
}

// ---- Prints ----------------------------------------------------------------------------------

void hpointprint(const hpoint *p)
{
    printf("%7.5lf %7.5lf %7.5lf %7.5lf\n", static_cast<double>(p->wx),
           static_cast<double>(p->wy), static_cast<double>(p->wz), static_cast<double>(p->w));
}

int32_t hpointgridcount(int32_t n_w, int32_t n_v, int32_t n_u)
{
    const int64_t count = sizeproduct(n_w < 1 ? 1 : n_w, n_v < 1 ? 1 : n_v, n_u, HPOINT_MAXCOUNT);
    return count >= 0 ? static_cast<int32_t>(count) : -1;
}

void hpointprintgrid(const hpoint *array, int32_t n_w, int32_t n_v, int32_t n_u)
{
    const int32_t count = hpointgridcount(n_w, n_v, n_u);
    if (count < 0) {
        // The sizes cannot describe an array: nothing is read.
        printf("points: %d x %d x %d is too many\n", n_w, n_v, n_u);
        return;
    }
    // Raises the counts just as hpointgridcount did, so that the loops visit as many points as
    // were counted.
    if (n_w < 1)
        n_w = 1;
    if (n_v < 1)
        n_v = 1;
    printf("points: %d\n", count);
    if (!array)
        return;
    // Runs on through all three loops, equal to (w n_v + v) n_u + u: in a 2 x 3 x 4 grid, the
    // point 1, 2, 3 is entry 23, the last.
    int32_t i = 0;
    for (int32_t w = 0; w < n_w; w++)
        for (int32_t v = 0; v < n_v; v++)
            for (int32_t u = 0; u < n_u; u++) {
                printf("%3d %3d %3d: ", w, v, u);
                hpointprint(array + i++);
            }
}
