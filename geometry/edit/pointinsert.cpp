#include "edit/pointinsert.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "edit/closing.h"
#include "eval/evaluate.h"

namespace {

// The time-curve module keeps a time curve's derivative companion in step;
// it installs itself here when the kernel is loaded (build/handlers.cpp).
point_insert_hook insert_hook = nullptr;

bool is_closed(const knotvector &kv)
{
    return (kv.flags & KNOT_CLOSED) != 0;
}

// The directions whose points can be inserted or deleted: u of a curve, v
// and u of a patch.
bool direction_ok(const nurbs *nu, int32_t direction)
{
    if (nu->type == Curve)
        return direction == KNOT_U;
    if (nu->type == Patch)
        return direction == KNOT_U || direction == KNOT_V;
    return false;
}

int32_t count_u(const nurbs *nu)
{
    return nu->knotv[KNOT_U].n;
}

int32_t count_v(const nurbs *nu)
{
    return nu->type == Curve ? 1 : nu->knotv[KNOT_V].n;
}

// A usable direction: order 2 .. max, at least order points, knots present.
bool usable(const knotvector &kv)
{
    return kv.knots && kv.order >= 2 && kv.order <= KNOT_MAXORDER && kv.n >= kv.order;
}

bool usable_record(const nurbs *nu, int32_t direction)
{
    if (!nu->points || !usable(nu->knotv[direction]))
        return false;
    if (nu->type == Patch && !usable(nu->knotv[direction == KNOT_U ? KNOT_V : KNOT_U]))
        return false;
    return true;
}

// Ranges of a gap for a record with n_u columns and n_v rows (the counts
// without the gap); see the table of initarrinsert.
void gap_ranges(bool curve, int32_t direction, int32_t n_u, int32_t n_v, int32_t pos, int32_t count,
                bool insert, int32_t r[RANGE_WORDS])
{
    int32_t src_first, dst_first, src_step = 0, dst_step = 0, rows = 1, first_len, row_len;
    if (curve) {
        src_first = pos;
        dst_first = pos + count;
        first_len = n_u - pos;
        row_len = n_u;
    } else if (direction == KNOT_U) {
        // Blocks from the last row back to the first; each full block covers
        // the tail of one row and the head of the next.
        src_first = pos + n_u * (n_v - 1);
        dst_first = pos + count + (n_v - 1) * (count + n_u);
        src_step = -n_u;
        dst_step = -(count + n_u);
        rows = n_v;
        first_len = n_u - pos;
        row_len = n_u;
    } else {
        src_first = pos * n_u;
        dst_first = (pos + count) * n_u;
        first_len = (n_v - pos) * n_u;
        row_len = n_u * n_v;
    }
    if (!insert) {
        std::swap(src_first, dst_first);
        std::swap(src_step, dst_step);
    }
    r[RANGE_SRC_FIRST] = src_first;
    r[RANGE_DST_FIRST] = dst_first;
    r[RANGE_SRC_STEP] = src_step;
    r[RANGE_DST_STEP] = dst_step;
    r[RANGE_ROWS] = rows;
    r[RANGE_FIRST_LEN] = first_len;
    r[RANGE_ROW_LEN] = row_len;
}

int32_t ranges_for(const nurbs *nu, const char *name, int32_t direction, int32_t pos, int32_t count,
                   bool insert, int32_t r[RANGE_WORDS])
{
    if (!nu || !r)
        return -1;
    if (nu->type == HyperPatch) {
        debug_message(1, name, "dim == 3 not yet implemented");
        return -1;
    }
    if (nu->type != Curve && nu->type != Patch) {
        debug_message(1, name, "dim not 1, 2,3");
        return -1;
    }
    if (nu->type == Patch && direction != KNOT_U && direction != KNOT_V)
        return -1;
    int32_t n_u = count_u(nu), n_v = count_v(nu);
    if (!insert) {
        // The ranges are stated with the counts after the deletion.
        if (nu->type == Curve || direction == KNOT_U)
            n_u -= count;
        else
            n_v -= count;
    }
    gap_ranges(nu->type == Curve, direction, n_u, n_v, pos, count, insert, r);
    return 0;
}

// Size of an array of before elements after the ranges were applied.
int32_t resized(int32_t before, const int32_t r[RANGE_WORDS])
{
    return before + r[RANGE_DST_FIRST] - r[RANGE_SRC_FIRST];
}

// A new point array copied from src (before points) through the ranges;
// the points of an opened gap are (0, 0, 0, 1). Null when it cannot be made.
hpoint *regap_points(const hpoint *src, int32_t before, const int32_t r[RANGE_WORDS])
{
    const int32_t after = resized(before, r);
    if (after < 1)
        return nullptr;
    hpoint *dst = hpointdefault(after);
    if (!dst)
        return nullptr;
    if (!arrayrangecopy(dst, after, src, before, int32_t(sizeof(hpoint)), r)) {
        free(dst);
        return nullptr;
    }
    return dst;
}

// Point arrays of one edit: the control points and, during a
// transformation, the saved copy; both get the same treatment.
struct point_arrays {
    hpoint *points = nullptr;
    hpoint *saved = nullptr;
    void release()
    {
        free(points);
        free(saved);
        points = saved = nullptr;
    }
};

// Installs new arrays into nu (the old ones are freed).
void adopt(nurbs *nu, point_arrays &a, int32_t count)
{
    nurbsallocpoints(nu, count, a.points);
    if (nu->tmppoint) {
        free(nu->tmppoint);
        nu->tmppoint = a.saved;
    } else {
        free(a.saved);
    }
    a.points = a.saved = nullptr;
}

// ---- refinement ----------------------------------------------------------

bool same_knot(float a, float b)
{
    return std::fabs(a - b) < KNOT_EPS;
}

// Number of interior knots (indices k .. n-1) of kv equal to x.
int32_t interior_mult(const knotvector &kv, float x)
{
    int32_t m = 0;
    for (int32_t i = kv.order; i < kv.n; i++)
        if (same_knot(kv.knots[i], x))
            m++;
    return m;
}

// A copy of kv whose end knots are rewritten from its range.
struct owned_knots {
    knotvector kv{};
    explicit owned_knots(const knotvector *src)
    {
        knotcopy(&kv, src);
        knotends(&kv);
    }
    ~owned_knots() { knotfree(&kv); }
    owned_knots(const owned_knots &) = delete;
    owned_knots &operator=(const owned_knots &) = delete;
};

// Whether dk refines sk: one order, one range, every interior knot of sk in
// dk at least as often, non-decreasing knots, interior multiplicities of dk
// at most the order; an open sk cannot become closed.
bool refines(const knotvector &sk, const knotvector &dk)
{
    // A periodic sk opened into a clamped dk loses its wrapped points and
    // may end up with fewer points than it had.
    if (!usable(sk) || !usable(dk) || sk.order != dk.order ||
        (dk.n < sk.n && is_closed(sk) == is_closed(dk)))
        return false;
    if (!is_closed(sk) && is_closed(dk))
        return false;
    const int32_t k = sk.order;
    if (!same_knot(sk.knots[k - 1], dk.knots[k - 1]) || !same_knot(sk.knots[sk.n], dk.knots[dk.n]))
        return false;
    if (!(dk.knots[dk.n] > dk.knots[k - 1]))
        return false;
    for (int32_t i = 1; i < dk.order + dk.n; i++)
        if (!(dk.knots[i] >= dk.knots[i - 1]))
            return false;
    for (int32_t i = k; i < dk.n; i++)
        if (interior_mult(dk, dk.knots[i]) > k)
            return false;
    for (int32_t i = k; i < sk.n; i++) {
        // A periodic sk with a multiple knot at its range start has copies
        // of the range end among its interior knots; a clamped dk has them
        // as its end knots.
        if (!is_closed(dk) &&
            (same_knot(sk.knots[i], dk.knots[k - 1]) || same_knot(sk.knots[i], dk.knots[dk.n])))
            continue;
        if (interior_mult(dk, sk.knots[i]) < interior_mult(sk, sk.knots[i]))
            return false;
    }
    return true;
}

// Writes the points of dk from those of sk (both with rewritten ends).
// Point j of the refined curve is the blossom at dk[j+1 .. j+c] of the
// polynomial piece on any non-empty span of dk within its support; that
// span lies inside one span s of sk, whose piece is blossomed from sk's
// points s-c .. s. A closed sk opened into a clamped dk thus gets its
// clamped end points, and wrapped points come out as their originals.
void refine_rows(const knotvector &sk, const knotvector &dk, const hpoint *in, hpoint *out,
                 int32_t stride, int32_t in_step, int32_t out_step, int32_t rows)
{
    const int32_t k = dk.order, c = k - 1;
    const float *d = dk.knots;
    double args[BLOSSOM_MAX];
    blossomtab tab;
    for (int32_t j = 0; j < dk.n; j++) {
        // The longest span of dk inside the range that j's basis covers.
        int32_t best = -1;
        float len = 0;
        for (int32_t l = std::max(j, k - 1); l <= std::min(j + c, dk.n - 1); l++)
            if (d[l + 1] - d[l] > len) {
                len = d[l + 1] - d[l];
                best = l;
            }
        const double mid = best >= 0 ? 0.5 * (double(d[best]) + d[best + 1]) : double(d[j + 1]);
        const int32_t s = evalspan(sk.knots, k, sk.n, mid);
        for (int32_t r = 0; r < c; r++)
            args[r] = d[j + 1 + r];
        blossomtable(&tab, c, c, sk.knots + s - c + 1, args);
        for (int32_t row = 0; row < rows; row++) {
            blossomrun(&tab, in + size_t(row) * in_step + size_t(s - c) * stride, stride);
            out[size_t(row) * out_step + size_t(j) * stride] = tab.q[c - 1][0];
        }
    }
}

// Point layout of a re-expression in direction: rows, strides and the new
// point count for dk.n points along the direction.
struct layout {
    int32_t stride, in_step, out_step, rows, count;
};

layout layout_for(const nurbs *nu, int32_t direction, int32_t n_new)
{
    const int32_t n_u = count_u(nu), n_v = count_v(nu);
    if (nu->type == Curve)
        return {1, 0, 0, 1, n_new};
    if (direction == KNOT_U)
        return {1, n_u, n_new, n_v, n_v * n_new};
    return {n_u, 1, 1, n_u, n_new * n_u};
}

// chkclose with the saved copy of the points (tmppoint) in place of the
// points.
void chkclose_saved(nurbs *nu, int32_t mode)
{
    hpoint *keep = nu->points;
    nu->points = nu->tmppoint;
    chkclose(nu, mode, 0);
    nu->points = keep;
}

// After a point was added or removed: the wrapped points of a closed record
// (and of its saved copy) follow their originals, the record is marked
// changed and the tags wrap like the points.
void close_after_resize(nurbs *nu)
{
    chkclose(nu, 1, 1);
    if (nu->tmppoint)
        chkclose_saved(nu, 1);
    nurbsflags(nu, NU_MARK_POINTS_KNOTS, 0);
    netagwrap(nu);
}

// Drops the tag list when its arrays no longer match the point count.
void drop_stale_tags(nurbs *nu)
{
    const int32_t count = nurbspointcount(nu);
    for (const netag *t = nu->tags; t; t = t->next)
        if (t->data && t->size != count) {
            freenetag(nu->tags, 1);
            nu->tags = nullptr;
            return;
        }
}

// Re-expresses nu in place on kv (points and saved copy); tags untouched.
// Returns true when done; false with nu unchanged.
bool reexpress(nurbs *nu, int32_t direction, const knotvector *kv)
{
    if (!direction_ok(nu, direction) || !usable_record(nu, direction)) {
        debug_message(1, "nusetknotv", "type %d direction %d not supported", nu->type, direction);
        return false;
    }
    if (kv->order != nu->knotv[direction].order) {
        debug_message(1, "nusetknotv", "orders differ");
        return false;
    }
    owned_knots sk(&nu->knotv[direction]), dk(kv);
    if (!refines(sk.kv, dk.kv)) {
        debug_message(1, "nusetknotv", "knot vector is no refinement");
        return false;
    }
    const layout L = layout_for(nu, direction, dk.kv.n);
    point_arrays a;
    a.points = hpointalloc(L.count);
    if (nu->tmppoint)
        a.saved = hpointalloc(L.count);
    if (!a.points || (nu->tmppoint && !a.saved)) {
        debug_message(1, "nusetknotv", "cannot allocate new points");
        a.release();
        return false;
    }
    if (a.saved)
        refine_rows(sk.kv, dk.kv, nu->tmppoint, a.saved, L.stride, L.in_step, L.out_step, L.rows);
    if (!nusetknotvector(nu, &sk.kv, &dk.kv, direction, nu->points, a.points, L.stride, L.in_step,
                         L.out_step, L.rows)) {
        a.release();
        return false;
    }
    a.points = nullptr;  // adopted
    if (nu->tmppoint) {
        free(nu->tmppoint);
        nu->tmppoint = a.saved;
        // The saved copy's wrapped points follow its originals too.
        chkclose_saved(nu, 3);
    }
    return true;
}

// Applies one column or row insertion to an array: the gap at pos gets
// (1 - frac) old[pos-1] + frac old[pos] in every row.
hpoint *insert_polygon_points(const nurbs *nu, const hpoint *old, int32_t direction, int32_t pos,
                              float frac, const int32_t r[RANGE_WORDS])
{
    const int32_t before = nurbspointcount(nu);
    hpoint *p = regap_points(old, before, r);
    if (!p)
        return nullptr;
    const int32_t n_u = count_u(nu), n_v = count_v(nu);
    auto blend = [frac](const hpoint &a, const hpoint &b) {
        const double f = frac, g = 1.0 - double(frac);
        return hpoint{float(g * a.wx + f * b.wx), float(g * a.wy + f * b.wy), float(g * a.wz + f * b.wz),
                      float(g * a.w + f * b.w)};
    };
    if (nu->type == Curve || direction == KNOT_U) {
        for (int32_t v = 0; v < n_v; v++)
            p[v * (n_u + 1) + pos] = blend(old[v * n_u + pos - 1], old[v * n_u + pos]);
    } else {
        for (int32_t u = 0; u < n_u; u++)
            p[pos * n_u + u] = blend(old[(pos - 1) * n_u + u], old[pos * n_u + u]);
    }
    return p;
}

void call_insert_hook(nurbs *nu, int32_t pos)
{
    if (insert_hook && nu->oper == NurbsTimecurve)
        insert_hook(nu, pos);
}

// ---- end points -----------------------------------------------------------------

// A curve array of n points grown by H at the chosen end; with mode 0 the
// old end point j is moved so that the curve over knots (n + 1 points)
// passes at s through where the old end point was.
hpoint *add_end_point(const hpoint *old, int32_t n, const hpoint &H, int32_t end, int32_t mode,
                      const knotvector &knots, double s)
{
    hpoint *p = hpointalloc(n + 1);
    if (!p)
        return nullptr;
    if (end) {
        std::memcpy(p, old, size_t(n) * sizeof(hpoint));
        p[n] = H;
    } else {
        p[0] = H;
        std::memcpy(p + 1, old, size_t(n) * sizeof(hpoint));
    }
    if (mode != 0) {
        return p;
    }
    const int32_t j = end ? n - 1 : 1;
    float B[KNOT_MAXORDER];
    int32_t first = 0;
    nubasis(B, &first, &knots, s);
    const int32_t k = knots.order;
    if (j < first || j >= first + k || !(B[j - first] > 0.0001f))
        return p;
    double q[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < k; i++) {
        if (first + i == j)
            continue;
        const hpoint &P = p[first + i];
        q[0] += double(B[i]) * P.wx;
        q[1] += double(B[i]) * P.wy;
        q[2] += double(B[i]) * P.wz;
        q[3] += double(B[i]) * P.w;
    }
    const double b = B[j - first];
    hpoint &P = p[j];
    P = hpoint{float((P.wx - q[0]) / b), float((P.wy - q[1]) / b), float((P.wz - q[2]) / b),
               float((P.w - q[3]) / b)};
    return p;
}

double end_distance(const hpoint &a, const point3 &p)
{
    point3 e;
    hpointto3d(&a, &e);
    const double dx = e.x - p.x, dy = e.y - p.y, dz = e.z - p.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

point_insert_hook set_point_insert_hook(point_insert_hook fn)
{
    point_insert_hook old = insert_hook;
    insert_hook = fn;
    return old;
}

// ---- ranges and tags ----------------------------------------------------------

int32_t initarrinsert(const nurbs *nu, int32_t direction, int32_t pos, int32_t count,
                      int32_t ranges[RANGE_WORDS])
{
    return ranges_for(nu, "initarrinsert", direction, pos, count, true, ranges);
}

int32_t initarrdelete(const nurbs *nu, int32_t direction, int32_t pos, int32_t count,
                      int32_t ranges[RANGE_WORDS])
{
    return ranges_for(nu, "initarrdelete", direction, pos, count, false, ranges);
}

int32_t netagrows(nurbs *nu, int32_t direction, int32_t pos, int32_t count, int32_t insert)
{
    if (!nu)
        return 0;
    if (!nu->tags)
        return 1;
    int32_t r[RANGE_WORDS];
    const int32_t before = nurbspointcount(nu);
    int32_t ok = 0;
    if (insert ? initarrinsert(nu, direction, pos, count, r) == 0
               : initarrdelete(nu, direction, pos, count, r) == 0)
        ok = insert ? netaginsertrows(nu->tags, before, r) : netagdeleterows(nu->tags, before, r);
    if (!ok) {
        freenetag(nu->tags, 1);
        nu->tags = nullptr;
    }
    return ok;
}

void netagmarkrow(nurbs *nu, int32_t direction, int32_t index)
{
    if (!nu || !direction_ok(nu, direction))
        return;
    nurbsnewtags(nu);
    netag *t = nu->tags;
    const int32_t n_u = count_u(nu), n_v = count_v(nu);
    if (!t || !t->data || t->size != n_u * n_v)
        return;
    setnetagall(t, 0, NETAG_TAGGED);
    const knotvector &kv = nu->knotv[direction];
    const int32_t n = kv.n, c = kv.order - 1;
    std::vector<int32_t> lines{index};
    if (is_closed(kv) && c > 0) {
        if (index < c)
            lines.push_back(index + n - c);
        else if (index >= n - c)
            lines.push_back(index - (n - c));
    }
    for (int32_t line : lines) {
        if (line < 0 || line >= n)
            continue;
        if (direction == KNOT_U)
            for (int32_t v = 0; v < n_v; v++)
                t->data[v * n_u + line] |= NETAG_TAGGED;
        else
            for (int32_t u = 0; u < n_u; u++)
                t->data[line * n_u + u] |= NETAG_TAGGED;
    }
}

void netagwrap(nurbs *nu)
{
    if (!nu || (nu->type != Curve && nu->type != Patch))
        return;
    const int32_t n_u = count_u(nu), n_v = count_v(nu);
    const int32_t c_u = nu->knotv[KNOT_U].order - 1;
    const int32_t c_v = nu->type == Curve ? 0 : nu->knotv[KNOT_V].order - 1;
    const int32_t count = nurbspointcount(nu);
    for (netag *t = nu->tags; t; t = t->next) {
        if (!t->data || t->size != count)
            continue;
        if (is_closed(nu->knotv[KNOT_U]) && c_u > 0 && c_u <= n_u)
            for (int32_t v = 0; v < n_v; v++)
                std::memmove(t->data + v * n_u + n_u - c_u, t->data + v * n_u, size_t(c_u));
        if (nu->type == Patch && is_closed(nu->knotv[KNOT_V]) && c_v > 0 && c_v <= n_v)
            std::memmove(t->data + (n_v - c_v) * n_u, t->data, size_t(c_v) * size_t(n_u));
    }
}

// ---- re-expression --------------------------------------------------------------

int32_t nusetknotvector(nurbs *nu, const knotvector *sk, const knotvector *dk, int32_t direction,
                        const hpoint *oldpoints, hpoint *newpoints, int32_t stride, int32_t in_step,
                        int32_t out_step, int32_t rows)
{
    if (!nu || !sk || !dk || !oldpoints || !newpoints || direction < 0 || direction > 2)
        return 0;
    // sk may be the record's own vector: work on copies with fresh ends.
    owned_knots s(sk), d(dk);
    if (!refines(s.kv, d.kv)) {
        debug_message(1, "nusetknotvector", "knot vector is no refinement");
        return 0;
    }
    refine_rows(s.kv, d.kv, oldpoints, newpoints, stride, in_step, out_step, rows);
    knotvector &kv = nu->knotv[direction];
    const int32_t reserved = kv.reserved;
    knotfree(&kv);
    kv = d.kv;
    kv.reserved = reserved;
    d.kv = knotvector{};
    nurbsallocpoints(nu, nurbspointcount(nu), newpoints);
    chkclose(nu, 3, 1);
    nurbsflags(nu, NU_MARK_POINTS_KNOTS, 0);
    return 1;
}

nurbs *nusetknotv(nurbs *nu, int32_t copy, int32_t direction, const knotvector *kv)
{
    if (!nu || !kv || direction < 0 || direction > 2)
        return nullptr;
    const knotvector &cur = nu->knotv[direction];
    if (kv->n <= cur.n && is_closed(*kv) == is_closed(cur)) {
        nurbsref(nu);
        return nu;
    }
    nurbs *target = nu;
    if (copy) {
        target = nurbscopy(nu, 0);
        if (!target) {
            debug_message(1, "nusetknotv", "cannot allocate a copy of nu");
            return nullptr;
        }
    } else {
        nurbsref(nu);
    }
    if (reexpress(target, direction, kv))
        drop_stale_tags(target);
    return target;
}

// ---- insertion ------------------------------------------------------------------

int32_t nuinsertknot(nurbs *nu, int32_t direction, float t)
{
    if (!nu)
        return 0;
    if (nu->type == HyperPatch) {
        debug_message(1, "nuinsertknot", "dim == 3 not yet implemented");
        return 0;
    }
    if (!direction_ok(nu, direction) || !usable_record(nu, direction))
        return 0;
    knotvector &cur = nu->knotv[direction];
    if (!knotinsertable(&cur, t))
        return 0;
    knotvector kv{};
    const int32_t s = knotinsert(&kv, &cur, t);
    if (s < 0) {
        knotfree(&kv);
        return 0;
    }
    const int32_t pos = s + 2 - cur.order;
    // The tag gap is stated for the counts before the change.
    int32_t r[RANGE_WORDS];
    const int32_t before = nurbspointcount(nu);
    initarrinsert(nu, direction, pos, 1, r);
    const bool done = reexpress(nu, direction, &kv);
    knotfree(&kv);
    if (!done)
        return 0;
    if (nu->tags && !netaginsertrows(nu->tags, before, r)) {
        freenetag(nu->tags, 1);
        nu->tags = nullptr;
    }
    netagwrap(nu);
    call_insert_hook(nu, pos);
    return 1;
}

int32_t nurbs_insert_ctp(nurbs *nu, int32_t direction, int32_t pos, float t, float frac)
{
    if (!nu)
        return -1;
    if (nu->type == HyperPatch) {
        debug_message(1, "nurbs_insert_ctp", "hpatch not done");
        return -1;
    }
    if (!direction_ok(nu, direction) || !usable_record(nu, direction))
        return -1;
    knotvector &cur = nu->knotv[direction];
    if (!knotinsertable(&cur, t))
        return -1;
    knotvector kv{};
    const int32_t s = knotinsert(&kv, &cur, t);
    if (s < 0) {
        knotfree(&kv);
        return -1;
    }
    if (pos < 0)
        pos = s - cur.order + 2;
    // Both neighbours must exist, and a closed direction takes new points
    // only before its wrapped copies.
    const int32_t last = is_closed(cur) ? cur.n - cur.order + 1 : cur.n - 1;
    int32_t r[RANGE_WORDS];
    if (pos < 1 || pos > last || initarrinsert(nu, direction, pos, 1, r) != 0) {
        knotfree(&kv);
        return -1;
    }
    point_arrays a;
    a.points = insert_polygon_points(nu, nu->points, direction, pos, frac, r);
    if (nu->tmppoint)
        a.saved = insert_polygon_points(nu, nu->tmppoint, direction, pos, frac, r);
    if (!a.points || (nu->tmppoint && !a.saved)) {
        a.release();
        knotfree(&kv);
        return -1;
    }
    const int32_t count = resized(nurbspointcount(nu), r);
    // The tags open at the new points' position.
    netagrows(nu, direction, pos, 1, 1);
    knotfree(&cur);
    cur = kv;
    adopt(nu, a, count);
    call_insert_hook(nu, pos);
    close_after_resize(nu);
    return pos;
}

int32_t nurbs_insert_poly(nurbs *nu, double w, double v, double u, int32_t tagflag, int32_t mode)
{
    (void)w;
    if (!nu)
        return 0;
    if (nu->type == HyperPatch) {
        debug_message(1, "nurbs_insert_poly", "hpatch not done");
        return 0;
    }
    int32_t d;
    double x;
    if (nu->type == Curve) {
        d = KNOT_U;
        x = u;
    } else if (nu->type == Patch) {
        if (u == std::floor(u)) {
            d = KNOT_V;
            x = v;
        } else if (v == std::floor(v)) {
            d = KNOT_U;
            x = u;
        } else {
            return 0;
        }
    } else {
        return 0;
    }
    if (!usable_record(nu, d) || !std::isfinite(x))
        return 0;
    const knotvector &kv = nu->knotv[d];
    const int32_t k = kv.order, n = kv.n;
    if (x < 0 || x >= n)
        return 0;
    const int32_t i = int32_t(std::floor(x));
    const double f = x - i;
    if (is_closed(kv) && i >= n - k + 1)
        return 0;
    int32_t ok;
    if (mode == 0) {
        const float *K = kv.knots;
        double t = K[i + 1] + f * (double(K[i + k]) - K[i + 1]);
        const double lo = K[k - 1], hi = K[n];
        if (t < lo)
            t = hi - (lo - t);
        else if (t > hi)
            t = lo + (t - hi);
        ok = nuinsertknot(nu, d, float(t));
    } else {
        // A control point needs the polygon leg to the next point.
        if (i + 1 >= n)
            return 0;
        std::vector<float> G(static_cast<size_t>(n));
        knotgreville(&kv, G.data(), 1);
        const double t = G[i] + f * (double(G[i + 1]) - G[i]);
        ok = nurbs_insert_ctp(nu, d, i + 1, float(t), float(f)) >= 0;
    }
    if (ok && tagflag)
        netagmarkrow(nu, d, i + 1);
    return ok ? 1 : 0;
}

int32_t nurbsnearestend(nurbs *nu, const point3 *p, nurbs **best, int32_t *end, double *dist)
{
    if (!nu || !p || !dist)
        return 0;
    int32_t found = 0;
    const int32_t count = nurbspointcount(nu);
    if (nu->points && count > 0 && !curveisclosed(nu, 0)) {
        const hpoint *ends[2] = {&nu->points[0], &nu->points[count - 1]};
        for (int32_t e = 0; e < 2; e++) {
            if (ends[e]->w == 0.0f)
                continue;
            const double dd = end_distance(*ends[e], *p);
            if (dd < *dist) {
                *dist = dd;
                if (best)
                    *best = nu;
                if (end)
                    *end = e;
                found = 1;
            }
        }
    }
    for (nurbs *sub : {nu->Next, nu->In, nu->Next2})
        if (nurbsnearestend(sub, p, best, end, dist))
            found = 1;
    return found;
}

int32_t nurbs_add(nurbs *nu, const point3 *p, int32_t search, int32_t *end, int32_t mode)
{
    if (!nu || !p || !end)
        return 0;
    nurbs *K = nu;
    int32_t e = *end ? 1 : 0;
    double dist;
    if (search) {
        nurbs *best = nullptr;
        dist = DBL_MAX;
        if (!nurbsnearestend(nu, p, &best, &e, &dist) || !best)
            return 0;
        K = best;
        *end = e;
    }
    // Only a plain open curve grows at an end: the points of a closed
    // direction wrap, and a time curve's companion would fall out of step.
    if (K->type != Curve || K->oper == NurbsTimecurve || !usable_record(K, KNOT_U) ||
        is_closed(K->knotv[KNOT_U]))
        return 0;
    knotvector &kv = K->knotv[KNOT_U];
    const int32_t k = kv.order, n = kv.n;
    if (!search)
        dist = end_distance(K->points[e ? n - 1 : 0], *p);

    float total = 0;
    float *u = centripetalparms(n, nullptr, K->points, 1, 0, &total);
    if (!u) {
        debug_message(1, "nurbs_add", "cannot allocate hp");
        return 0;
    }
    const double d = std::max(std::sqrt(dist), 0.0001);
    const double T = d + total;
    double s, t, sum = 0;
    if (e) {
        // The old last point moves to parameter s; the new interior knot is
        // the average of the parameters of the last k-1 old points.
        s = total / T;
        for (int32_t i = n - k + 1; i <= n - 2; i++)
            sum += u[i];
        t = (s * sum + s) / (k - 1);
    } else {
        s = d / T;
        for (int32_t i = 1; i <= k - 2; i++)
            sum += u[i];
        t = (sum * total / T + s) / (k - 1);
    }
    free(u);

    // Everything is obtained before the record changes.
    knotvector grown{kv.flags, k, n + 1, kv.reserved, knotalloc(k + n + 1)};
    if (!grown.knots) {
        debug_message(1, "nurbs_add", "cannot allocate hp");
        return 0;
    }
    knotvector scaled{};
    knotcopy(&scaled, &kv);
    if (e)
        knotscale(&scaled, t, 0);
    else
        knotscale(&scaled, 1 - t, t);
    const int32_t at = e ? n : k;
    knotarrayinsert(grown.knots, scaled.knots, k + n, at, float(t), 1);
    knotfree(&scaled);

    hpoint H;
    hpointfrom3d(p, &H);
    point_arrays a;
    a.points = add_end_point(K->points, n, H, e, mode, grown, s);
    if (K->tmppoint)
        a.saved = add_end_point(K->tmppoint, n, H, e, mode, grown, s);
    if (!a.points || (K->tmppoint && !a.saved)) {
        debug_message(1, "nurbs_add", "cannot allocate hp");
        a.release();
        knotfree(&grown);
        return 0;
    }
    netagrows(K, KNOT_U, e ? n : 0, 1, 1);
    knotfree(&kv);
    kv = grown;
    adopt(K, a, n + 1);
    nurbsflags(K, NU_MARK_POINTS_KNOTS, 0);
    return 1;
}

// ---- deletion and refinement -------------------------------------------------------

int32_t nurbs_delete_ctp(nurbs *nu, double w, double v, double u)
{
    (void)w;
    (void)v;
    if (!nu)
        return 0;
    if (nu->type != Curve) {
        debug_message(1, "nurbs_delete_ctp", "patch and hpatch not done");
        return 0;
    }
    if (!usable_record(nu, KNOT_U) || !std::isfinite(u))
        return 0;
    knotvector &kv = nu->knotv[KNOT_U];
    const int32_t k = kv.order, n = kv.n;
    const int32_t c = is_closed(kv) ? k - 1 : 0;
    if (u < 0 || u >= n - c || n <= k + c)
        return 0;
    const int32_t e = int32_t(std::floor(u));

    netagrows(nu, KNOT_U, e, 1, 0);
    // Knot e + k goes, or the last interior knot when that is beyond.
    const int32_t drop = std::min(e + k, n - 1);
    std::memmove(kv.knots + drop, kv.knots + drop + 1, size_t(k + n - drop - 1) * sizeof(float));
    kv.n = n - 1;
    std::memmove(nu->points + e, nu->points + e + 1, size_t(n - e - 1) * sizeof(hpoint));
    if (nu->tmppoint)
        std::memmove(nu->tmppoint + e, nu->tmppoint + e + 1, size_t(n - e - 1) * sizeof(hpoint));
    nu->maxpoints = n - 1;
    close_after_resize(nu);
    if (nu->oper == NurbsTimecurve && nu->Target)
        nurbs_delete_ctp(nu->Target, 0, 0, e);
    return 0;
}

void nurbslocalize(nurbs *nu, double a, double b)
{
    if (!nu || nu->type != Curve || !usable_record(nu, KNOT_U))
        return;
    if (a > b)
        std::swap(a, b);
    float lo, hi;
    knotrange(&nu->knotv[KNOT_U], &lo, &hi);
    a = std::clamp(a, double(lo), double(hi));
    b = std::clamp(b, double(lo), double(hi));
    knotvector kv{};
    if (!knotlocalize(&kv, &nu->knotv[KNOT_U], float(a), float(b)) || !kv.knots) {
        knotfree(&kv);
        return;
    }
    if (reexpress(nu, KNOT_U, &kv)) {
        freenetag(nu->tags, 1);
        nu->tags = nullptr;
    }
    knotfree(&kv);
}
