/*
 * Rewrites spline curves and patches as Bezier pieces that trace the same shape, by evaluating the
 * blossom (polar form) of the old spline at the knots of a new vector. A record's points go
 * through one row pass for a curve and two for a patch, first along v and then along u. Each pass
 * takes its point count from the knot vector, builds the matching Bezier knots and computes the
 * new points one by one. Order 2 rows are copied, since a polyline's points already are its Bezier
 * points. Failures come back as null or 0, with temporary buffers released on the way out.
 */
#include "edit/bezierform.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "eval/evaluate.h"

namespace {

// The order bound also protects the fixed KNOT_MAXORDER arrays below. n may be as low as order - 1
// here; the routines that read points ask for n >= order on top of this.
bool usable(const knotvector *kv)
{
    return kv && kv->knots && kv->order >= 2 && kv->order <= KNOT_MAXORDER && kv->n >= kv->order - 1 &&
           kv->n >= 1;
}

// A span of the new vector within j .. j + c that holds an interval, preferring
// one inside the range [c, n - 1]; -1 when there is none.
int32_t piece_of(const float *knots, int32_t order, int32_t n, int32_t j)
{
    // Point j of the new vector has influence over spans j to j + c only, so any non-empty one of
    // them can determine it.
    const int32_t c = order - 1;
    int32_t outside = -1;
    for (int32_t s = j + c; s >= j; s--) {
        // n + c is the index of the last knot; repeated knots make empty spans, which identify no
        // polynomial piece.
        if (s < 0 || s + 1 > n + c || !(knots[s] < knots[s + 1]))
            continue;
        if (s >= c && s <= n - 1)
            return s;
        if (outside < 0)
            outside = s;
    }
    return outside;
}

}  // namespace

// De Boor's scheme with a separate argument for each of the order - 1 levels; equal arguments give
// the curve point itself. It works on homogeneous coordinates, so rational splines need no special
// case. Span s must be non-empty and have points s - c to s.
void splineblossom(const float *knots, int32_t order, const hpoint *points, int32_t stride,
                   int32_t s, const double *args, double out[4])
{
    const int32_t c = order - 1;
    double q[KNOT_MAXORDER][4];
    for (int32_t i = 0; i <= c; i++) {
        const hpoint &p = points[ptrdiff_t(s - c + i) * stride];
        q[i][0] = p.wx;
        q[i][1] = p.wy;
        q[i][2] = p.wz;
        q[i][3] = p.w;
    }
    for (int32_t r = 1; r <= c; r++) {
        const double t = args[r - 1];
        // Runs downwards because q[i - 1] must still hold the previous level's value.
        for (int32_t i = c; i >= r; i--) {
            // The index of lo is at most s and that of hi at least s + 1, so a non-empty span s
            // keeps the divisor above zero.
            const double lo = knots[s - c + i], hi = knots[s + 1 + i - r];
            const double alpha = (t - lo) / (hi - lo);
            for (int e = 0; e < 4; e++)
                q[i][e] = (1.0 - alpha) * q[i - 1][e] + alpha * q[i][e];
        }
    }
    for (int e = 0; e < 4; e++)
        out[e] = q[c][e];
}

// New point j is the old spline's blossom at newknots[j + 1] to newknots[j + neworder - 1]. The
// new vector has to refine the old one for the shape to stay the same. out[0] receives point
// first, not point 0.
int32_t splinerefinerow(const knotvector *kv, const hpoint *points, int32_t stride,
                        const float *newknots, int32_t neworder, int32_t newn, int32_t first,
                        int32_t count, hpoint *out, int32_t out_stride)
{
    if (!usable(kv) || !points || !newknots || !out || kv->n < kv->order)
        return 0;
    const int32_t k = kv->order, c = k - 1, n = kv->n;
    const int32_t raise = neworder - k;
    if ((raise != 0 && raise != 1) || neworder > KNOT_MAXORDER || first < 0 ||
        first + count > newn)
        return 0;
    const float *K = kv->knots;
    const bool periodic = (kv->flags & KNOT_CLOSED) != 0;
    const double lo = K[c], hi = K[n], period = hi - lo;
    double args[KNOT_MAXORDER];
    double sub[KNOT_MAXORDER];
    for (int32_t j = first; j < first + count; j++) {
        const int32_t sp = piece_of(newknots, neworder, newn, j);
        // A midpoint lies strictly inside its interval, so the choice of old span is not ambiguous
        // as it would be on a knot.
        double m = sp >= 0 ? 0.5 * (double(newknots[sp]) + newknots[sp + 1]) : double(newknots[j + 1]);
        double shift = 0;
        // Whole periods bring m into [lo, hi), and the arguments move by the same amount. With lo
        // = 0, hi = 4 and m = -0.5 the floor is -1, shift is 4 and m becomes 3.5.
        if (periodic && period > 0 && (m < lo || m >= hi)) {
            shift = -std::floor((m - lo) / period) * period;
            m += shift;
        }
        const int32_t s = evalspan(K, k, n, m);
        for (int32_t i = 0; i < neworder - 1; i++)
            args[i] = double(newknots[j + 1 + i]) + shift;
        double acc[4] = {0, 0, 0, 0};
        if (raise == 0) {
            splineblossom(K, k, points, stride, s, args, acc);
        } else {
            // Degree elevation: the mean of the k blossoms that leave out one
            // of the k arguments each.
            for (int32_t leave = 0; leave < k; leave++) {
                int32_t w = 0;
                for (int32_t i = 0; i < k; i++)
                    if (i != leave)
                        sub[w++] = args[i];
                double b[4];
                splineblossom(K, k, points, stride, s, sub, b);
                for (int e = 0; e < 4; e++)
                    acc[e] += b[e];
            }
            for (int e = 0; e < 4; e++)
                acc[e] /= k;
        }
        hpoint &o = out[ptrdiff_t(j - first) * out_stride];
        o = hpoint{float(acc[0]), float(acc[1]), float(acc[2]), float(acc[3])};
    }
    return 1;
}

// Neighbouring pieces share their end point: order 4 with three distinct knots gives 3 * 2 + 1 =
// 7.
int32_t bezpointcount(const knotvector *kv)
{
    if (!usable(kv))
        return 0;
    if (kv->order == 2)
        return kv->n;
    return (kv->order - 1) * (knotdistinct(kv) - 1) + 1;
}

// Points within a row lie stride apart, and rows start row_step apart. A caller's out must hold
// the size computed below and, above order 2, must not overlap points, which are still read while
// results are written.
hpoint *bezpoints(const hpoint *points, const knotvector *kv, hpoint *out, int32_t stride,
                  int32_t row_step, int32_t rows, int32_t *count, int32_t *total)
{
    if (count)
        *count = 0;
    if (total)
        *total = 0;
    const int32_t per_row = bezpointcount(kv);
    if (!points || per_row < 1 || kv->n < kv->order || stride < 1 || rows < 1)
        return nullptr;
    // A row_step of 1 means interleaved columns, which stay interleaved; otherwise the rows are
    // packed anew at their new length.
    const int64_t out_row = row_step == 1 ? 1 : int64_t(per_row) * stride;
    // Last index used plus one: 5 columns with stride 5 and 7 points each need 6 * 5 + 5 = 35.
    const int64_t size = row_step == 1 ? int64_t(per_row - 1) * stride + rows
                                       : (rows - 1) * out_row + int64_t(per_row - 1) * stride + 1;
    hpoint *result = out;
    if (!result) {
        result = size <= HPOINT_MAXCOUNT ? hpointalloc(int32_t(size)) : nullptr;
        if (!result) {
            debug_message(1, "bezpoints", "cannot allocate new points");
            return nullptr;
        }
    }
    if (kv->order == 2) {
        for (int32_t r = 0; r < rows; r++)
            for (int32_t i = 0; i < per_row; i++)
                result[r * out_row + int64_t(i) * stride] =
                    points[int64_t(r) * row_step + int64_t(i) * stride];
    } else {
        knotvector bk{0, 0, 1, 0, nullptr};
        knotbezier(&bk, kv);
        // The buffer was sized from per_row, so a Bezier vector with another count cannot be used.
        bool ok = bk.knots && bk.n == per_row;
        for (int32_t r = 0; ok && r < rows; r++)
            ok = splinerefinerow(kv, points + int64_t(r) * row_step, stride, bk.knots, bk.order, bk.n,
                                 0, per_row, result + r * out_row, stride) != 0;
        knotfree(&bk);
        // Only a buffer allocated here is freed; a caller's out may already be partly written.
        if (!ok) {
            if (!out)
                free(result);
            return nullptr;
        }
    }
    if (count)
        *count = per_row;
    if (total)
        *total = rows * per_row;
    return result;
}

hpoint *curvebezpoints(const hpoint *points, const knotvector *kv, hpoint *out, int32_t *total)
{
    int32_t count = 0;
    return bezpoints(points, kv, out, 1, kv ? kv->n : 0, 1, &count, total);
}

// The result has cv rows of cu points, u running fastest. Only the second pass writes to out; the
// first uses a temporary grid of cv rows by n_u points.
hpoint *patchbezpoints(const hpoint *points, const knotvector *kv_v, const knotvector *kv_u,
                       hpoint *out, int32_t *count_v, int32_t *count_u, int32_t *total)
{
    int32_t cv = 0, cu = 0, t1 = 0, t2 = 0;
    if (count_v)
        *count_v = 0;
    if (count_u)
        *count_u = 0;
    if (total)
        *total = 0;
    if (!kv_v || !kv_u)
        return nullptr;
    const int32_t n_u = kv_u->n;
    // Along v: each of the n_u columns; the result keeps the column layout.
    hpoint *mid = bezpoints(points, kv_v, nullptr, n_u, 1, n_u, &cv, &t1);
    if (!mid)
        return nullptr;
    // Along u: each of the cv new rows, n_u points apart.
    hpoint *result = bezpoints(mid, kv_u, out, 1, n_u, cv, &cu, &t2);
    free(mid);
    if (!result)
        return nullptr;
    if (count_v)
        *count_v = cv;
    if (count_u)
        *count_u = cu;
    if (total)
        *total = t2;
    return result;
}

namespace {

// The knot vector of the Bezier form of kv with count points.
bool bezier_vector(knotvector *dst, const knotvector *kv, int32_t count)
{
    // dst must be initialised beforehand, and the caller frees it on failure too.
    knotbezier(dst, kv);
    if (dst->knots && dst->n == count)
        return true;
    // Order 2 keeps its points, and with them its knots.
    knotfree(dst);
    knotcopy(dst, kv);
    return dst->knots && dst->n == count;
}

}  // namespace

// Leaves nu untouched and returns a new record, or null when a step fails.
nurbs *makebezier(const nurbs *nu)
{
    if (!nu)
        return nullptr;
    if (nu->type != Curve && nu->type != Patch) {
        debug_message(1, "makebezier", "only for curves");
        return nullptr;
    }
    knotvector kv_v{0, 0, 1, 0, nullptr}, kv_u{0, 0, 1, 0, nullptr};
    hpoint *pts = nullptr;
    int32_t cv = 0, cu = 0, total = 0;
    // A curve is a single row, so its total is also its u count.
    if (nu->type == Curve)
        pts = curvebezpoints(nu->points, &nu->knotv[KNOT_U], nullptr, &total), cu = total;
    else
        pts = patchbezpoints(nu->points, &nu->knotv[KNOT_V], &nu->knotv[KNOT_U], nullptr, &cv, &cu,
                             &total);
    nurbs *result = nullptr;
    if (pts && bezier_vector(&kv_u, &nu->knotv[KNOT_U], cu) &&
        (nu->type == Curve || bezier_vector(&kv_v, &nu->knotv[KNOT_V], cv)))
        result = makenurbs(nullptr, nu->type == Patch ? &kv_v : nullptr, &kv_u, pts);
    knotfree(&kv_u);
    knotfree(&kv_v);
    free(pts);
    return result;
}
