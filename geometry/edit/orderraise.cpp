/*
 * Changes the order of spline directions in two ways and reports a record's Bezier layout. Exact
 * elevation leaves the source alone: a raised knot vector is built first, put into a copy without
 * points, and the copy's points are then computed from the source, one order per pass. The order
 * commands instead edit the record in place and keep its control points, so the shape may change.
 * The Bezier queries belong together: the sizes tell the caller how large the buffers must be that
 * the span export fills without checking.
 */
#include "edit/orderraise.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/bezierform.h"
#include "edit/closing.h"
#include "edit/pointinsert.h"
#include "eval/nurbsdump.h"

namespace {

bool same_knot(float a, float b)
{
    // The test is strict: knots exactly KNOT_EPS apart count as different.
    return std::fabs(a - b) < KNOT_EPS;
}

bool periodic(const knotvector &kv)
{
    return (kv.flags & KNOT_CLOSED) != 0;
}

// Directions a record of its type has: u for a Curve, v and u for a Patch,
// all three for a HyperPatch.
bool has_direction(const nurbs *nu, int32_t d)
{
    switch (nu->type) {
    case Curve:
        return d == KNOT_U;
    case Patch:
        return d == KNOT_U || d == KNOT_V;
    case HyperPatch:
        return d >= KNOT_W && d <= KNOT_U;
    default:
        return false;
    }
}

int32_t count_u(const nurbs *nu)
{
    return nu->knotv[KNOT_U].n;
}

int32_t count_v(const nurbs *nu)
{
    // A curve counts as one row and its v vector is not consulted, so the row loops serve curves
    // and patches alike.
    return nu->type == Curve ? 1 : nu->knotv[KNOT_V].n;
}

// Copies a u-fastest array of n_v rows of n_u points into dst with one
// column (d 2) or row (d 1) added at pos (insert) or the one at pos removed.
// An added line is a copy of its neighbour before it.
void copy_lines(const hpoint *src, hpoint *dst, int32_t n_v, int32_t n_u, int32_t d, int32_t pos,
                bool insert)
{
    // With 4 columns, inserting at pos 3 reads columns 0, 1, 2, 2, 3, while removing pos 1 reads
    // 0, 2, 3. Row length changes from n_u to n2, so source and destination need separate row
    // offsets.
    if (d == KNOT_U) {
        const int32_t n2 = insert ? n_u + 1 : n_u - 1;
        for (int32_t r = 0; r < n_v; r++)
            for (int32_t i = 0; i < n2; i++) {
                int32_t from = i;
                if (insert && i >= pos)
                    from = i == pos ? pos - 1 : i - 1;
                else if (!insert && i >= pos)
                    from = i + 1;
                dst[r * n2 + i] = src[r * n_u + (from < 0 ? 0 : from)];
            }
    } else {
        const int32_t n2 = insert ? n_v + 1 : n_v - 1;
        for (int32_t r = 0; r < n2; r++) {
            int32_t from = r;
            if (insert && r >= pos)
                from = r == pos ? pos - 1 : r - 1;
            else if (!insert && r >= pos)
                from = r + 1;
            if (from < 0)
                from = 0;
            memcpy(dst + r * n_u, src + from * n_u, sizeof(hpoint) * size_t(n_u));
        }
    }
}

// Adds (insert) or removes the line before the last (insert) or the last
// line of direction d in the points and the saved transformation copy, and
// in the tags. 1, or 0 with nothing changed when memory runs out.
bool change_lines(nurbs *nu, int32_t d, bool insert)
{
    // The sizes come from the knot vectors, so this has to run while the record still holds its
    // old vector of d.
    const int32_t n_u = count_u(nu), n_v = count_v(nu);
    const int32_t n_d = d == KNOT_U ? n_u : n_v;
    const int32_t pos = insert ? n_d - 1 : n_d - 1;
    const int32_t other = d == KNOT_U ? n_v : n_u;
    const int32_t count = (insert ? n_d + 1 : n_d - 1) * other;
    // Both new arrays are obtained before anything is altered, which lets a failed allocation
    // leave points, saved copy and tags as they were.
    hpoint *points = nu->points ? hpointalloc(count) : nullptr;
    hpoint *saved = nu->tmppoint ? hpointalloc(count) : nullptr;
    if ((nu->points && !points) || (nu->tmppoint && !saved)) {
        free(points);
        free(saved);
        return false;
    }
    if (points)
        copy_lines(nu->points, points, n_v, n_u, d, pos, insert);
    if (saved)
        copy_lines(nu->tmppoint, saved, n_v, n_u, d, pos, insert);
    netagrows(nu, d, pos, 1, insert ? 1 : 0);
    free(nu->points);
    free(nu->tmppoint);
    nu->points = points;
    nu->tmppoint = saved;
    nu->maxpoints = count;
    return true;
}

}  // namespace

// ---- Exact degree elevation -------------------------------------------------------

int32_t knotraiseexact(knotvector *dst, const knotvector *src)
{
    // The result has order + 1, so a source already at KNOT_MAXORDER is refused.
    if (!dst || !src || !src->knots || src->order < 2 || src->order >= KNOT_MAXORDER ||
        src->n < src->order - 1)
        return 0;
    // knotraise keeps a periodic vector's period (every knot of one period
    // once more); built apart so that dst stays as it was on failure.
    knotvector tmp{0, 0, 1, 0, nullptr};
    knotraise(&tmp, src);
    if (!tmp.knots)
        return 0;
    // src is not read after this point, so dst may be the same vector. The array of tmp passes to
    // dst and must not be freed here as well.
    knotfree(dst);
    dst->knots = tmp.knots;
    dst->flags = tmp.flags;
    dst->order = tmp.order;
    dst->n = tmp.n;
    return 1;
}

int32_t raisenurbs(nurbs *dst, const nurbs *src, int32_t d)
{
    // The caller prepares dst: its vector of d is already the raised one and its point array is
    // large enough for it. Only the points are written here.
    if (!dst || !src)
        return 0;
    if (src->type == HyperPatch) {
        debug_message(1, "raisenurbs", "hpatch not done");
        return 0;
    }
    if (!has_direction(src, d) || !src->points || !dst->points || src->type != dst->type)
        return 0;
    const knotvector &old = src->knotv[d];
    const knotvector &raised = dst->knotv[d];
    if (!raised.knots || raised.order != old.order + 1)
        return 0;
    // A closed direction repeats its first order - 1 points at the end. Raised to order 5 with n
    // 11, it has 4 wrapped points and 7 unique ones, and only the 7 are computed.
    const int32_t c2 = raised.order - 1;
    const int32_t wrapped = periodic(raised) ? c2 : 0;
    const int32_t unique = raised.n - wrapped;
    if (unique < 1)
        return 0;
    // Lines along u are rows: neighbours lie 1 apart, but rows start at different offsets in
    // source and result because the raised rows are longer. Lines along v are columns: they start
    // 1 apart and their neighbours lie one row length apart in both arrays.
    int32_t rows, stride, in_step, out_step;
    if (d == KNOT_U) {
        rows = count_v(src);
        stride = 1;
        in_step = count_u(src);
        out_step = raised.n;
        if (count_v(dst) != rows)
            return 0;
    } else {
        rows = count_u(src);
        stride = rows;
        in_step = 1;
        out_step = 1;
        if (count_u(dst) != rows)
            return 0;
    }
    for (int32_t r = 0; r < rows; r++) {
        hpoint *out = dst->points + int64_t(r) * out_step;
        // A failure here can leave earlier lines of dst already written, so the caller has to
        // discard dst.
        if (!splinerefinerow(&old, src->points + int64_t(r) * in_step, stride, raised.knots,
                             raised.order, raised.n, 0, unique, out, stride))
            return 0;
        // Ascending order matters when there are fewer unique points than wrapped ones: with 3 and
        // 4, the last copy reads the point that the first copy wrote.
        for (int32_t j = 0; j < wrapped; j++)
            out[int64_t(unique + j) * stride] = out[int64_t(j) * stride];
    }
    return 1;
}

nurbs *nuraiseorder(nurbs *nu, int32_t d)
{
    // nu is left unchanged; the caller owns the returned record.
    if (!nu)
        return nullptr;
    if (nu->type != Curve && nu->type != Patch) {
        debug_message(1, "nuraiseorder", "works not for type %d", nu->type);
        return nullptr;
    }
    if (!has_direction(nu, d) || !nu->points || nu->knotv[d].order >= KNOT_MAXORDER)
        return nullptr;
    knotvector raised{0, 0, 1, 0, nullptr};
    if (!knotraiseexact(&raised, &nu->knotv[d]))
        return nullptr;
    nurbs *copy = nurbscopy(nu, NU_COPY_NOPOINTS);
    if (!copy) {
        knotfree(&raised);
        return nullptr;
    }
    // The copy takes over the raised array, so later failures delete only the copy. The vector
    // must be in place before the point count is taken, since that count follows from it.
    knotfree(&copy->knotv[d]);
    copy->knotv[d] = raised;
    const int32_t count = nurbspointcount(copy);
    if (count < 1 || nurbsallocpoints(copy, count, nullptr) != count || !raisenurbs(copy, nu, d)) {
        nurbsdel(copy);
        return nullptr;
    }
    nurbsflags(copy, NU_MARK_ALL, 0);
    return copy;
}

nurbs *nuraiseorderto(nurbs *nu, int32_t d, int32_t order)
{
    // Null also means that the order is already reached, so a caller that must tell this from a
    // failure compares the orders first.
    if (!nu || !has_direction(nu, d) || nu->knotv[d].order >= order)
        return nullptr;
    nurbs *cur = nu;
    while (cur->knotv[d].order < order) {
        nurbs *next = nuraiseorder(cur, d);
        // Going from order 3 to 5 makes a record of order 4 on the way, which is released once it
        // has been used, even if the next raise fails. The caller's own record is never deleted.
        if (cur != nu)
            nurbsdel(cur);
        if (!next)
            return nullptr;
        cur = next;
    }
    return cur;
}

nurbs *curveraiseorderto(nurbs *nu, int32_t order)
{
    return nuraiseorderto(nu, KNOT_U, order);
}

// ---- Order commands ----------------------------------------------------------------

namespace {

// Changes the order of direction d by one (up with knotincorder, down with
// knotdecorder), keeping the points; a closed direction gains or loses one
// wrapped line of points and tags.
int32_t change_order(nurbs *nu, int32_t d, bool up)
{
    if (!nu || !has_direction(nu, d))
        return 0;
    knotvector *kv = &nu->knotv[d];
    const bool closed = periodic(*kv);
    // change_lines handles only rows and columns, so a closed HyperPatch is refused. An open one
    // passes, because its points stay as they are.
    if (closed && nu->type == HyperPatch)
        return 0;
    knotvector next{0, 0, 1, 0, nullptr};
    if (!(up ? knotincorder(&next, kv) : knotdecorder(&next, kv)))
        return 0;
    // The line is changed before the vector is swapped, because change_lines reads the old point
    // counts. Until both steps have succeeded the record is untouched.
    if (closed && !change_lines(nu, d, up)) {
        knotfree(&next);
        return 0;
    }
    knotfree(kv);
    *kv = next;
    if (closed) {
        // The added line is merely a copy of its neighbour, so the wrapped points and tags are
        // made again from the first ones under the new vector.
        chkclose(nu, 1, 0);
        netagwrap(nu);
    }
    nurbsflags(nu, NU_MARK_ORDER, 0);
    return 1;
}

}  // namespace

int32_t nuincorder(nurbs *nu, int32_t d)
{
    return change_order(nu, d, true);
}

int32_t nudecorder(nurbs *nu, int32_t d)
{
    return change_order(nu, d, false);
}

// ---- Bezier layout queries ------------------------------------------------------------

int32_t knotbreaks(const knotvector *kv, float *out)
{
    if (!kv || !kv->knots || !out || kv->order < 1 || kv->n < kv->order - 1)
        return 0;
    // Only the range from knot order - 1 to knot n is read. For order 4, n 5 and knots 0 0 0 0 0.5
    // 1 1 1 1 the result is 0, 0.5, 1. out needs room for up to n - order + 2 values. The first
    // knot is taken without a comparison: it usually equals its predecessor, and for order 1 it
    // has none.
    int32_t w = 0;
    for (int32_t i = kv->order - 1; i <= kv->n; i++)
        if (i == kv->order - 1 || !same_knot(kv->knots[i], kv->knots[i - 1]))
            out[w++] = kv->knots[i];
    return w;
}

int32_t nurbs_bezier_layout(nurbs *nu, int32_t *deg1, int32_t *deg2, int32_t *spans1,
                            int32_t *spans2, int32_t *flags, int32_t *orientation)
{
    // Null outputs are pointed at local slots, so the code below can write and read back every
    // output without testing it.
    int32_t dummy[6];
    int32_t *outs[6] = {deg1, deg2, spans1, spans2, flags, orientation};
    for (int i = 0; i < 6; i++) {
        if (!outs[i])
            outs[i] = &dummy[i];
        *outs[i] = 0;
    }
    if (!nu)
        return 0;
    chknurbs(nu);
    const knotvector &ku = nu->knotv[KNOT_U], &kv = nu->knotv[KNOT_V];
    // For a curve the return value repeats the orientation, 0 when NU_REVERSED is set and 1
    // otherwise; it is no success flag.
    if (nu->type == Curve) {
        *outs[0] = ku.order - 1;
        *outs[2] = knotdistinct(&ku) - 1;
        if (nurbsclosedshape(nu))
            *outs[4] |= BEZLAYOUT_CLOSED;
        *outs[5] = (nu->flags & NU_REVERSED) ? 0 : 1;
        return *outs[5];
    }
    if (nu->type == Patch) {
        *outs[0] = kv.order - 1;
        *outs[2] = knotdistinct(&kv) - 1;
        *outs[1] = ku.order - 1;
        *outs[3] = knotdistinct(&ku) - 1;
        // A degree below 1 only triggers a dump of the record; the query still goes on.
        if (*outs[0] <= 0 || *outs[1] <= 0)
            nurbsprint(nu);
        if (nurbsclosedshape(nu)) {
            *outs[4] |= BEZLAYOUT_CLOSED;
        } else {
            *outs[4] |= BEZLAYOUT_VOPEN;
            // With v edges that differ, the first and last rows are each tested as a curve over
            // the u knots. The last row starts at (n_v - 1) * n_u, point 15 for 4 rows of 5.
            if (!patchedgesequal(nu, KNOT_V) && nu->points && kv.n >= 1) {
                if (pointsclosed(nu->points, &ku, CLOSED_ENDS_MEET))
                    *outs[4] |= BEZLAYOUT_FIRSTROW;
                if (pointsclosed(nu->points + int64_t(kv.n - 1) * ku.n, &ku, CLOSED_ENDS_MEET))
                    *outs[4] |= BEZLAYOUT_LASTROW;
            }
        }
        return 0;
    }
    debug_message(1, "nurbs_bezier_layout", "unknown nurbs type %d", nu->type);
    return 1;
}

int32_t nurbs_bezier_sizes(const nurbs *nu, int32_t *point_floats, int32_t *breaks1_count,
                           int32_t *breaks2_count)
{
    int32_t pf = 0, b1 = 0, b2 = 0;
    int32_t ok = 0;
    if (nu && nu->type == Curve) {
        // Curve points take 3 floats and patch points 4, matching what nurbs_bezier_spans writes:
        // a patch of 7 by 4 Bezier points needs 112 floats.
        pf = 3 * bezpointcount(&nu->knotv[KNOT_U]);
        b1 = knotdistinct(&nu->knotv[KNOT_U]);
        ok = 1;
    } else if (nu && nu->type == Patch) {
        pf = 4 * bezpointcount(&nu->knotv[KNOT_V]) * bezpointcount(&nu->knotv[KNOT_U]);
        b1 = knotdistinct(&nu->knotv[KNOT_V]);
        b2 = knotdistinct(&nu->knotv[KNOT_U]);
        ok = 1;
    }
    if (point_floats)
        *point_floats = pf;
    if (breaks1_count)
        *breaks1_count = b1;
    if (breaks2_count)
        *breaks2_count = b2;
    return ok;
}

int32_t nurbs_bezier_spans(nurbs *nu, float *points, float *breaks1, float *breaks2)
{
    if (!nu)
        return 0;
    if (nu->type == Curve) {
        int32_t total = 0;
        hpoint *bez = curvebezpoints(nu->points, &nu->knotv[KNOT_U], nullptr, &total);
        if (!bez)
            return 0;
        // wz is dropped, and wx and wy are stored still multiplied by the weight. Point 2 fills
        // floats 6 to 8.
        if (points)
            for (int32_t i = 0; i < total; i++) {
                points[3 * i] = bez[i].wx;
                points[3 * i + 1] = bez[i].wy;
                points[3 * i + 2] = bez[i].w;
            }
        free(bez);
        if (breaks1)
            knotbreaks(&nu->knotv[KNOT_U], breaks1);
        return 1;
    }
    if (nu->type == Patch) {
        int32_t cv = 0, cu = 0, total = 0;
        hpoint *bez = patchbezpoints(nu->points, &nu->knotv[KNOT_V], &nu->knotv[KNOT_U], nullptr, &cv,
                                     &cu, &total);
        if (!bez)
            return 0;
        // The points are copied whole, u fastest, which relies on hpoint being exactly four
        // floats.
        if (points)
            memcpy(points, bez, sizeof(hpoint) * size_t(total));
        free(bez);
        if (breaks1)
            knotbreaks(&nu->knotv[KNOT_V], breaks1);
        if (breaks2)
            knotbreaks(&nu->knotv[KNOT_U], breaks2);
        return 1;
    }
    debug_message(1, "nurbs_bezier_spans", "unknown nurbs type %d", nu->type);
    return 0;
}
