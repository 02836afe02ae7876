/*
 * Makes a direction of a curve or patch periodic or open again, restores the wrapped control
 * points after an edit, and answers whether a shape closes on itself. nurbsclose picks the curve
 * or patch routine and reports the flag that results. The closing routines obtain their memory
 * first, then call netagrows while the knot vector still has its old n, install the new knots, set
 * KNOT_CLOSED and let knotends compute the periodic ends. The wrapped copies are written by
 * hpointwrap and patchcpyclosepoints, which chkclose uses again. The shape queries change nothing
 * and rest on pointsclosed and the edge tests.
 */
#include "edit/closing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/pointinsert.h"

namespace {

bool is_closed(const knotvector &kv)
{
    return kv.flags & KNOT_CLOSED;
}

bool direction_valid(const nurbs *nu, int32_t direction)
{
    switch (nu->type) {
    case Curve:
        return direction == KNOT_U;
    case Patch:
        return direction == KNOT_U || direction == KNOT_V;
    case HyperPatch:
        return direction >= 0 && direction <= 2;
    default:
        return false;
    }
}

// Point i of the first (last = false) or last edge of a patch: rows for
// direction 1, columns for direction 2.
const hpoint &edge_point(const nurbs *nu, int32_t direction, bool last, int32_t i)
{
    const int32_t n_u = nu->knotv[KNOT_U].n, n_v = nu->knotv[KNOT_V].n;
    if (direction == KNOT_V)
        return nu->points[(last ? (n_v - 1) * n_u : 0) + i];
    return nu->points[i * n_u + (last ? n_u - 1 : 0)];
}

int32_t edge_length(const nurbs *nu, int32_t direction)
{
    return direction == KNOT_V ? nu->knotv[KNOT_U].n : nu->knotv[KNOT_V].n;
}

bool patch_with_points(const nurbs *nu, int32_t direction)
{
    return nu && nu->type == Patch && nu->points && (direction == KNOT_U || direction == KNOT_V) &&
           nu->knotv[KNOT_U].n > 0 && nu->knotv[KNOT_V].n > 0;
}

bool on_axis(const hpoint &p)
{
    // The w test comes first because a point with w 0 has no x/w; such a point does not count as
    // lying on the axis.
    return p.w != 0.0f && std::fabs(p.wx / p.w) < 0.0001f;
}

}  // namespace

// ---- Point routines ---------------------------------------------------------

void hpointwrap(hpoint *points, int32_t len, int32_t count)
{
    // Runs upwards, so when the two ranges overlap the copies repeat with period len - count: for
    // len 5 and count 3, point 4 receives the new point 2, which is point 0.
    for (int32_t i = 0; i < count; i++)
        points[len - count + i] = points[i];
}

void patchcpyclosepoints(hpoint *points, int32_t direction, int32_t n_u, int32_t c_u, int32_t n_v,
                         int32_t c_v)
{
    if (direction == KNOT_U) {
        for (int32_t v = 0; v < n_v; v++)
            hpointwrap(points + size_t(v) * n_u, n_u, c_u);
    } else if (direction == KNOT_V) {
        // Rows are contiguous, so one block move wraps them all. Source and target overlap when
        // there are fewer than c_v distinct rows, hence memmove.
        if (c_v > 0)
            std::memmove(points + size_t(n_v - c_v) * n_u, points, size_t(c_v) * n_u * sizeof(hpoint));
    } else {
        debug_message(1, "patchcpyclosepoints", "unsupported dim %d", direction);
    }
}

void patchcpynonclosepoints(hpoint *dst, const hpoint *src, int32_t direction, int32_t n_u,
                            int32_t c_u, int32_t n_v, int32_t c_v)
{
    if (direction == KNOT_U) {
        const int32_t open = n_u - c_u;
        // Spreads the rows apart and leaves a gap of c_u points at the end of each, which
        // patchcpyclosepoints fills afterwards. dst and src must be separate arrays, since memcpy
        // allows no overlap.
        for (int32_t v = 0; v < n_v; v++)
            std::memcpy(dst + size_t(v) * n_u, src + size_t(v) * open, size_t(open) * sizeof(hpoint));
    } else if (direction == KNOT_V) {
        std::memcpy(dst, src, size_t(n_v - c_v) * n_u * sizeof(hpoint));
    } else {
        debug_message(1, "patchcpynonclosepoints", "unsupported dim %d", direction);
    }
}

void patchcpyopenpoints(hpoint *points, int32_t direction, int32_t n_u, int32_t c_u, int32_t n_v)
{
    if (direction == KNOT_U) {
        const int32_t open = n_u - c_u;
        // Row 0 is already in place. The later rows move towards the front in ascending order, so
        // no row is overwritten before it has been read: with n_u 7 and c_u 3, row 1 goes from
        // offset 7 to 4 and row 2 from 14 to 8. A row may overlap its own target, hence memmove.
        for (int32_t v = 1; v < n_v; v++)
            std::memmove(points + size_t(v) * open, points + size_t(v) * n_u, size_t(open) * sizeof(hpoint));
    } else if (direction != KNOT_V) {
        debug_message(1, "patchcpyopenpoints", "unsupported dim %d", direction);
    }
}

// ---- Closing and opening ------------------------------------------------------

int32_t curveclose(nurbs *nu)
{
    if (!nu || nu->type != Curve)
        return 0;
    knotvector *kv = &nu->knotv[KNOT_U];
    const int32_t k = kv->order, n = kv->n, c = k - 1;
    if (is_closed(*kv))
        return 1;
    // With n >= k there are more distinct points than the c copies, so the wrap below reads
    // original points only.
    if (k < 2 || n < k || !kv->knots || !nu->points)
        return 0;
    float lo, hi;
    knotrange(kv, &lo, &hi);
    if (!(hi > lo))
        return 0;

    // Everything that can fail is obtained before anything changes.
    float *knots = knotalloc(k + n + c);
    if (!knots)
        return 0;
    if (nurbsallocpoints(nu, n + c, nullptr) == 0) {
        free(knots);
        return 0;
    }
    hpoint *p = nu->points;
    // The copies have to be in place before the parameters are computed, because centripetalparms
    // runs over all n + c points, including the stretch that leads back to the start.
    hpointwrap(p, n + c, c);
    float *u = centripetalparms(n + c, nullptr, p, 1, 0, nullptr);
    if (!u) {
        free(knots);
        return 0;
    }

    // Called before kv->n changes, as in the other closing and opening routines; c places are
    // added after the first n.
    netagrows(nu, KNOT_U, n, c, 1);
    float *old = kv->knots;
    kv->knots = knots;
    kv->n = n + c;
    knotaverage(kv, u, n + c, 1);
    free(u);
    kv->flags |= KNOT_CLOSED;

    // The old range keeps its spacing, scaled into [0, knots[n]]; the
    // closing span runs from there to 1 on the averaged knots.
    const float s = 1.0f - (kv->knots[n + c] - kv->knots[n]);
    // The old range old[c] .. old[n] goes to 0 .. s. For order 4 and n = 4 (c = 3, 7 points
    // afterwards), averaged knots of 0.4 at index 4 and 1 at index 7 give s = 0.4, so an old range
    // 0 .. 2 becomes 0 .. 0.4. The knots above n keep their averaged values, and knotends then
    // sets those outside the range.
    for (int32_t i = c; i <= n; i++)
        kv->knots[i] = (old[i] - lo) / (hi - lo) * s;
    knotends(kv);
    free(old);
    nurbsflags(nu, NU_MARK_ALL, 0);
    netagwrap(nu);
    return 1;
}

int32_t curveopen(nurbs *nu)
{
    if (!nu || nu->type != Curve)
        return 0;
    knotvector *kv = &nu->knotv[KNOT_U];
    const int32_t k = kv->order, n = kv->n, c = k - 1;
    if (!is_closed(*kv))
        return 1;
    if (k < 2 || !kv->knots)
        return 0;
    // At least k points must remain once the copies are gone, and knots[n - c] is the divisor
    // below, so it has to be positive.
    if (n - c < k || !(kv->knots[n - c] > 0.0f)) {
        debug_message(1, "curveopen", "%d points with order %d cannot be opened", n, k);
        return 0;
    }
    netagrows(nu, KNOT_U, n - c, c, 0);
    const int32_t m = n - c;
    kv->n = m;
    kv->flags &= ~KNOT_CLOSED;
    const float end = kv->knots[m];
    // Drops the closing span and stretches the rest to 0 .. 1, which undoes the scaling of
    // curveclose. With order 4 and n = 7, m is 4: a knot 4 of 0.4 becomes 1, knots 0 .. 2 become 0
    // and knots 5 .. 7 become 1. The range is taken to start at 0. Neither array is reallocated;
    // the entries past the new counts are just no longer used.
    for (int32_t i = c; i <= m; i++)
        kv->knots[i] /= end;
    for (int32_t i = 0; i < c; i++)
        kv->knots[i] = 0;
    for (int32_t i = m + 1; i <= m + c; i++)
        kv->knots[i] = 1;
    nurbsflags(nu, NU_MARK_ALL, 0);
    return 1;
}

int32_t patchclose(nurbs *nu, int32_t direction)
{
    if (!patch_with_points(nu, direction))
        return 0;
    knotvector *kv = &nu->knotv[direction];
    if (is_closed(*kv))
        return 1;
    const int32_t k = kv->order, c = k - 1;
    if (k < 2 || kv->n < k)
        return 0;
    const int32_t n_u = nu->knotv[KNOT_U].n, n_v = nu->knotv[KNOT_V].n;
    // Sizes after closing: a 5 x 4 patch of order 4 closed in u becomes 8 x 4, or 32 points.
    const int32_t cn_u = direction == KNOT_U ? n_u + c : n_u;
    const int32_t cn_v = direction == KNOT_V ? n_v + c : n_v;
    const int32_t c_u = direction == KNOT_U ? c : 0, c_v = direction == KNOT_V ? c : 0;
    hpoint *points = hpointalloc(cn_u * cn_v);
    if (!points)
        return 0;
    patchcpynonclosepoints(points, nu->points, direction, cn_u, c_u, cn_v, c_v);
    patchcpyclosepoints(points, direction, cn_u, c_u, cn_v, c_v);

    knotvector closed = {};
    // The new vector is uniform, so unlike curveclose the spacing of the old knots is not kept. It
    // is built in a local, which leaves the record untouched if this fails.
    if (!knotuniform(&closed, kv->n + c, k) || !closed.knots) {
        free(closed.knots);
        free(points);
        return 0;
    }
    netagrows(nu, direction, kv->n, c, 1);
    // The struct copy hands the knot array of closed over to the record, so closed must not be
    // freed afterwards.
    knotfree(kv);
    *kv = closed;
    kv->flags |= KNOT_CLOSED;
    knotends(kv);
    nurbsallocpoints(nu, cn_u * cn_v, points);
    netagwrap(nu);
    nurbsflags(nu, NU_MARK_ALL, 0);
    return 1;
}

int32_t patchopen(nurbs *nu, int32_t direction)
{
    if (!patch_with_points(nu, direction))
        return 0;
    knotvector *kv = &nu->knotv[direction];
    if (!is_closed(*kv))
        return 1;
    const int32_t k = kv->order, c = k - 1;
    if (k < 2 || kv->n - c < k) {
        debug_message(1, "patchopen", "%d points with order %d cannot be opened", kv->n, k);
        return 0;
    }
    knotvector open = {};
    if (!knotuniform(&open, kv->n - c, k) || !open.knots) {
        free(open.knots);
        return 0;
    }
    netagrows(nu, direction, kv->n - c, c, 0);
    // Has to run before the knot vector is replaced, because it reads the old row length, copies
    // included, from the record. In v the surplus rows at the end simply fall outside the new n.
    patchcpyopenpoints(nu->points, direction, nu->knotv[KNOT_U].n, direction == KNOT_U ? c : 0,
                       nu->knotv[KNOT_V].n);
    knotfree(kv);
    *kv = open;
    nurbsflags(nu, NU_MARK_ALL, 0);
    return 1;
}

// With set 0, or when the direction is already in the wanted state, this returns without marking
// the record. Otherwise the record is marked even if the change was refused.
int32_t nurbsclose(nurbs *nu, int32_t direction, int32_t set, int32_t closed)
{
    if (!nu || !direction_valid(nu, direction))
        return 0;
    const knotvector &kv = nu->knotv[direction];
    const int32_t state = is_closed(kv) ? 1 : 0;
    if (!set)
        return state;
    const int32_t want = closed ? 1 : 0;
    if (state == want)
        return state;
    if (nu->type == Curve) {
        want ? curveclose(nu) : curveopen(nu);
    } else if (nu->type == Patch && set == 2) {
        want ? patchclose(nu, direction) : patchopen(nu, direction);
    } else {
        debug_message(1, "nurbsclose", "%d type cannot be closed", nu->type);
    }
    nurbsflags(nu, NU_MARK_ALL, 0);
    // The state the direction really has: a refused change leaves it as it was.
    return is_closed(nu->knotv[direction]) ? 1 : 0;
}

void chkclose(nurbs *nu, int32_t what, int32_t refresh)
{
    if (!nu)
        return;
    if (nu->type == HyperPatch) {
        debug_message(1, "chkclose", "%d type not supported", nu->type);
        return;
    }
    knotvector *ku = &nu->knotv[KNOT_U];
    if (nu->type == Curve) {
        if (!is_closed(*ku))
            return;
        if (refresh)
            knotends(ku);
        const int32_t n = ku->n, c = ku->order - 1;
        if (!nu->points || c < 1 || c > n)
            return;
        // Lets an edit of the first wrapped copy win. With order 4 and n = 7, points 4 .. 6 repeat
        // 0 .. 2: a moved point 4 is first taken over by point 0, then the wrap rewrites 4 .. 6.
        // Changes made to points 5 and 6 are replaced by points 1 and 2.
        if (what & 0x2)
            nu->points[0] = nu->points[n - c];
        if (what)
            hpointwrap(nu->points, n, c);
        return;
    }
    if (nu->type != Patch)
        return;
    const int32_t n_u = ku->n, n_v = nu->knotv[KNOT_V].n;
    // When both directions are closed the corners agree as well: the u pass covers all n_v rows,
    // and the v pass copies whole rows with their u copies. Bit 0x2 has no separate meaning here;
    // the first rows or columns win.
    for (int32_t d : {KNOT_U, KNOT_V}) {
        knotvector *k = &nu->knotv[d];
        if (!is_closed(*k))
            continue;
        if (refresh)
            knotends(k);
        const int32_t c = k->order - 1;
        // The bounds on c keep the start of the copies, n - c, from becoming negative.
        if (what && nu->points && c >= 1 && c <= k->n)
            patchcpyclosepoints(nu->points, d, n_u, d == KNOT_U ? c : 0, n_v, d == KNOT_V ? c : 0);
    }
}

// ---- Shape queries ------------------------------------------------------------

int32_t pointsclosed(const hpoint *points, const knotvector *kv, int32_t flags)
{
    if (!kv)
        return 0;
    // Tested before points, so a periodic vector counts as closed even when points is null.
    if (is_closed(*kv))
        return 1;
    if (!points || kv->n < 1)
        return 0;
    const hpoint &first = points[0], &last = points[kv->n - 1];
    if ((flags & CLOSED_ENDS_MEET) && hpointequal(&first, &last, 1))
        return 1;
    if ((flags & CLOSED_ON_AXIS) && on_axis(first) && on_axis(last))
        return 1;
    return 0;
}

int32_t curveisclosed(const nurbs *nu, int32_t flags)
{
    return nu ? pointsclosed(nu->points, &nu->knotv[KNOT_U], flags) : 0;
}

int32_t patchedgesequal(const nurbs *nu, int32_t direction)
{
    if (!patch_with_points(nu, direction))
        return 0;
    const int32_t len = edge_length(nu, direction);
    int32_t shift = 0;
    // Looks for the place in the last edge where the first edge starts. For a first edge A B C D
    // and a last edge C D A B the shift is 2, and the loop below then compares A with index 2 and
    // D with index (2 + 3) % 4 = 1.
    while (shift < len && !hpointequal(&edge_point(nu, direction, true, shift), &edge_point(nu, direction, false, 0), 0))
        shift++;
    if (shift == len)
        return 0;
    for (int32_t i = 0; i < len; i++)
        if (!hpointequal(&edge_point(nu, direction, false, i), &edge_point(nu, direction, true, (shift + i) % len), 0))
            return 0;
    return 1;
}

int32_t patchedgesdegenerate(const nurbs *nu, int32_t direction)
{
    if (!patch_with_points(nu, direction))
        return 0;
    const int32_t len = edge_length(nu, direction);
    // Both edges must collapse, though they may collapse to different points, as at the two poles
    // of a sphere.
    for (bool last : {false, true}) {
        const hpoint &first = edge_point(nu, direction, last, 0);
        for (int32_t i = 1; i < len; i++)
            if (!hpointequal(&edge_point(nu, direction, last, i), &first, 1))
                return 0;
    }
    return 1;
}

int32_t nurbsclosedshape(const nurbs *nu)
{
    if (!nu || !(nu->flags & NU_BEZIER_CLOSED))
        return 0;
    if (nu->type == Curve)
        return curveisclosed(nu, CLOSED_ENDS_MEET);
    if (nu->type == Patch && nu->oper == Nonoperator) {
        // A direction passes if it is periodic, if its two edges coincide, or if both collapse to
        // points; one direction that meets none of these makes the patch open.
        for (int32_t d : {KNOT_V, KNOT_U})
            if (!is_closed(nu->knotv[d]) && !patchedgesequal(nu, d) && !patchedgesdegenerate(nu, d))
                return 0;
        return 1;
    }
    if (nu->oper == Sweep || nu->oper == Swing)
        return (nu->flags & NU_CLOSED_BOTH) ? 1 : 0;
    return 0;
}

int32_t nurbschkchain(nurbs *nu)
{
    int32_t changed = 0;
    // The bitwise OR calls nurbschktree for every record of the chain, even once a change has been
    // found.
    for (nurbs *r = nu; r; r = r->Next2)
        changed |= nurbschktree(r, 1);
    return changed;
}

void nurbsclampparm(nurbs *nu, double *t)
{
    if (!nu || !t)
        return;
    float lo, hi;
    knotrange(&nu->knotv[KNOT_U], &lo, &hi);
    if (!(hi > lo))
        return;
    if (curveisclosed(nu, CLOSED_ENDS_MEET)) {
        // fmod keeps the sign of its first argument, so a t below lo gives r <= 0 and is counted
        // back from hi. In a range 0 .. 1, 2.25 becomes 0.25 and -0.25 becomes 0.75; 1 becomes 0,
        // while -1 ends on 1.
        double r = std::fmod(*t - lo, double(hi) - lo);
        *t = *t - lo >= 0 ? lo + r : hi + r;
    } else {
        *t = std::clamp(*t, double(lo), double(hi));
    }
}
