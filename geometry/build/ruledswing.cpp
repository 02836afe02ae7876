// Ruled and swing surfaces (see ruledswing.h).
#include "build/ruledswing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/errlog.h"
#include "base/sizecheck.h"
#include "build/buildresult.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/closing.h"

namespace {

// Switches that nothing turns on: the y of every swing point also carries the
// trajectory's weighted x; every swing point is traced on standard output.
int swing_y_coupling = 0;
int swing_trace = 0;

// The builders follow the operands' Next and In structure recursively; this
// bounds the depth (links are assumed to form no cycle).
constexpr int MAX_NESTING = 4096;
int nesting = 0;

class nesting_guard {
  public:
    explicit nesting_guard(const char *name) : ok_(++nesting <= MAX_NESTING)
    {
        if (nesting == MAX_NESTING + 1)
            debug_message(1, name, "links too deep (cycle?)");
    }
    ~nesting_guard() { --nesting; }
    nesting_guard(const nesting_guard &) = delete;
    nesting_guard &operator=(const nesting_guard &) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_;
};

// A curve whose u direction can be read: knots, an order of 2 or more, at
// least order points, and the points themselves.
bool readable_curve(const nurbs *c)
{
    const knotvector &kv = c->knotv[KNOT_U];
    return kv.knots && kv.order >= 2 && kv.order <= KNOT_MAXORDER && kv.n >= kv.order && c->points &&
           nurbspointcount(c) >= kv.n;
}

// Both operands readable as curves; otherwise logged under name.
bool readable_curves(const nurbs *a, const nurbs *b, const char *name)
{
    if (readable_curve(a) && readable_curve(b))
        return true;
    debug_message(1, name, "operand without knots or points");
    return false;
}

// ---- Curves on a common order and knot vector ------------------------------------
//
// The rows of a ruled surface must share one u parametrisation: both curves
// are raised to the higher order and refined onto the merged knot vector,
// each exactly (the shape stays). Working copies only; the operands are not
// changed.

struct curve_form {
    int32_t flags = 0;
    int32_t order = 0;
    int32_t n = 0;
    std::vector<float> knots;
    std::vector<hpoint> points;

    knotvector view() { return knotvector{flags, order, n, 0, knots.data()}; }
};

curve_form load_form(const nurbs *c)
{
    const knotvector &kv = c->knotv[KNOT_U];
    curve_form f;
    f.flags = kv.flags;
    f.order = kv.order;
    f.n = kv.n;
    f.knots.assign(kv.knots, kv.knots + kv.order + kv.n);
    f.points.assign(c->points, c->points + kv.n);
    return f;
}

bool same_form(const curve_form &a, const curve_form &b)
{
    if (a.order != b.order || a.n != b.n || (a.flags & KNOT_CLOSED) != (b.flags & KNOT_CLOSED))
        return false;
    for (size_t i = 0; i < a.knots.size(); i++)
        if (std::fabs(a.knots[i] - b.knots[i]) >= KNOT_EPS)
            return false;
    return true;
}

// Blossom of the polynomial piece of span s (knots[s] <= t < knots[s+1]) at
// the order - 1 arguments, by de Boor's scheme with one argument per level.
void blossom(const curve_form &f, int32_t s, const double *args, double out[4])
{
    const int32_t p = f.order - 1;
    double d[KNOT_MAXORDER + 1][4];
    for (int32_t i = 0; i <= p; i++) {
        const hpoint &q = f.points[s - p + i];
        d[i][0] = q.wx;
        d[i][1] = q.wy;
        d[i][2] = q.wz;
        d[i][3] = q.w;
    }
    for (int32_t r = 1; r <= p; r++)
        for (int32_t i = p; i >= r; i--) {
            const int32_t idx = s - p + i;
            const double lo = f.knots[idx], hi = f.knots[idx + p + 1 - r];
            const double a = hi > lo ? (args[r - 1] - lo) / (hi - lo) : 0;
            for (int c = 0; c < 4; c++)
                d[i][c] = (1 - a) * d[i - 1][c] + a * d[i][c];
        }
    for (int c = 0; c < 4; c++)
        out[c] = d[p][c];
}

// Exact degree elevation of an open curve by one: the new control point j is
// the blossom of the raised piece at knots j+1 .. j+k of the raised vector,
// the mean of the old piece's blossoms leaving out one argument at a time.
bool raise_once(curve_form &f)
{
    const int32_t k = f.order;
    if (k + 1 > KNOT_MAXORDER)
        return false;
    knotvector src = f.view();
    knotvector dst{};
    knotraise(&dst, &src);
    if (!dst.knots || dst.order != k + 1)
        return false;
    curve_form g;
    g.flags = dst.flags;
    g.order = dst.order;
    g.n = dst.n;
    g.knots.assign(dst.knots, dst.knots + dst.order + dst.n);
    knotfree(&dst);
    g.points.resize(static_cast<size_t>(g.n));

    for (int32_t j = 0; j < g.n; j++) {
        // A non-empty interval of the raised vector inside the support of
        // the new basis function j and inside the range.
        int32_t l = -1;
        for (int32_t i = std::max(j, k); i <= std::min(j + k, g.n - 1) && l < 0; i++)
            if (g.knots[i] < g.knots[i + 1])
                l = i;
        if (l < 0)
            return false;
        const int32_t s = knotspan(&src, g.knots[l]);
        if (s < k - 1 || s > f.n - 1)
            return false;
        double sum[4] = {0, 0, 0, 0};
        double args[KNOT_MAXORDER];
        for (int32_t leave = 0; leave < k; leave++) {
            int32_t a = 0;
            for (int32_t m = 0; m < k; m++)
                if (m != leave)
                    args[a++] = g.knots[j + 1 + m];
            double b[4];
            blossom(f, s, args, b);
            for (int c = 0; c < 4; c++)
                sum[c] += b[c];
        }
        g.points[j] = hpoint{static_cast<float>(sum[0] / k), static_cast<float>(sum[1] / k),
                             static_cast<float>(sum[2] / k), static_cast<float>(sum[3] / k)};
    }
    f = std::move(g);
    return true;
}

// Inserts the knot t once (shape kept), t inside the range.
void insert_knot(curve_form &f, float t)
{
    knotvector kv = f.view();
    const int32_t s = knotspan(&kv, t);
    const int32_t p = f.order - 1;
    std::vector<hpoint> q(static_cast<size_t>(f.n + 1));
    for (int32_t j = 0; j <= f.n; j++) {
        if (j <= s - p) {
            q[j] = f.points[j];
        } else if (j >= s + 1) {
            q[j] = f.points[j - 1];
        } else {
            const double lo = f.knots[j], hi = f.knots[j + p];
            const double a = hi > lo ? (t - lo) / (hi - lo) : 0;
            const hpoint &u = f.points[j - 1], &v = f.points[j];
            q[j] = hpoint{static_cast<float>((1 - a) * u.wx + a * v.wx), static_cast<float>((1 - a) * u.wy + a * v.wy),
                          static_cast<float>((1 - a) * u.wz + a * v.wz), static_cast<float>((1 - a) * u.w + a * v.w)};
        }
    }
    f.points = std::move(q);
    f.knots.insert(f.knots.begin() + s + 1, t);
    f.n++;
}

// Inserts every interior knot of merged that f lacks, up to merged's
// multiplicity; f then has merged's knots (within KNOT_EPS).
bool refine_to(curve_form &f, const knotvector &merged)
{
    const int32_t m = merged.order;
    for (int32_t i = m; i < merged.n; i++) {
        const float t = merged.knots[i];
        if (i > m && t - merged.knots[i - 1] < KNOT_EPS)
            continue;  // the rest of a run already handled
        int32_t want = 1;
        while (i + want < merged.n && merged.knots[i + want] - t < KNOT_EPS)
            want++;
        knotvector kv = f.view();
        for (int32_t have = knotmult(&kv, t); have < want; have++)
            insert_knot(f, t);
    }
    return f.n == merged.n && f.order == merged.order;
}

// Brings both curves to one order and one u knot vector: merged receives the
// common vector (its own array), a and b the control points on it. Closed
// curves are combined only when they already share their form.
bool make_compatible(const nurbs *first, const nurbs *second, knotvector *merged, curve_form &a,
                     curve_form &b)
{
    a = load_form(first);
    b = load_form(second);
    if (same_form(a, b)) {
        knotvector kv = a.view();
        knotcopy(merged, &kv);
        return merged->knots != nullptr;
    }
    if ((a.flags | b.flags) & KNOT_CLOSED) {
        debug_message(1, "makeruled", "cannot combine closed curves of different form");
        return false;
    }
    while (a.order < b.order)
        if (!raise_once(a))
            return false;
    while (b.order < a.order)
        if (!raise_once(b))
            return false;
    knotvector va = a.view(), vb = b.view();
    const knotvector *vectors[2] = {&va, &vb};
    knotempty(merged);
    knotmerge(merged, vectors, 2);
    if (!merged->knots)
        return false;
    if (!refine_to(a, *merged) || !refine_to(b, *merged)) {
        knotfree(merged);
        return false;
    }
    return true;
}

// ---- Ruled surface ----------------------------------------------------------------

constexpr float LINEAR_KNOTS[4] = {0, 0, 1, 1};

nurbs *build_ruled(nurbs *result, nurbs *first, nurbs *second)
{
    result = reuse_result(result, "makeruled");
    if (!result)
        return nullptr;
    if (!readable_curves(first, second, "makeruled"))
        return result;

    knotvector merged{};
    knotempty(&merged);
    curve_form a, b;
    if (!make_compatible(first, second, &merged, a, b)) {
        debug_message(1, "makeruled", "cannot combine the curves");
        return result;
    }
    const int32_t n_u = merged.n;
    if (sizeproduct(2, n_u, HPOINT_MAXCOUNT) < 0 || nurbsallocpoints(result, 2 * n_u, nullptr) != 2 * n_u) {
        knotfree(&merged);
        return result;
    }
    knotcopy(&result->knotv[KNOT_U], &merged);
    knotfree(&merged);
    // v: straight rulings, two rows. A v vector the result already has is
    // kept as long as it describes those two rows.
    knotvector &kv = result->knotv[KNOT_V];
    if (!kv.knots || kv.order != 2 || kv.n != 2) {
        knotvector linear{0, 2, 2, 0, const_cast<float *>(LINEAR_KNOTS)};
        knotcopy(&kv, &linear);
    }
    for (int32_t i = 0; i < n_u; i++) {
        result->points[i] = a.points[i];
        result->points[n_u + i] = b.points[i];
    }
    return result;
}

// ---- Swing surface ----------------------------------------------------------------

nurbs *build_swing(nurbs *result, nurbs *trajectory, int32_t closed, nurbs *profile, float scale)
{
    result = reuse_result(result, "makeswing");
    if (!result)
        return nullptr;
    if (!readable_curves(trajectory, profile, "makeswing"))
        return result;
    const int32_t n_u = profile->knotv[KNOT_U].n;
    const int32_t n_v = trajectory->knotv[KNOT_U].n;
    if (sizeproduct(n_u, n_v, HPOINT_MAXCOUNT) < 0) {
        debug_message(1, "makeswing", "too many points %d x %d", n_v, n_u);
        return result;
    }
    if (nurbsallocpoints(result, n_u * n_v, nullptr) != n_u * n_v)
        return result;
    knotcopy(&result->knotv[KNOT_U], &profile->knotv[KNOT_U]);
    knotcopy(&result->knotv[KNOT_V], &trajectory->knotv[KNOT_U]);

    if (closed && curveisclosed(profile, CLOSED_ON_AXIS | CLOSED_ENDS_MEET))
        result->flags |= NU_CLOSED_BOTH;
    else
        result->flags &= ~NU_CLOSED_BOTH;

    for (int32_t i = 0; i < n_v; i++) {
        const hpoint &s = trajectory->points[i];
        for (int32_t j = 0; j < n_u; j++) {
            const hpoint &c = profile->points[j];
            hpoint &h = result->points[i * n_u + j];
            h.wx = static_cast<float>(static_cast<double>(scale) * s.wx * c.wx);
            if (swing_y_coupling)
                h.wy = static_cast<float>(static_cast<double>(scale) * s.w * s.wx * c.wy);
            else
                h.wy = static_cast<float>(static_cast<double>(scale) * s.w * c.wy);
            h.wz = static_cast<float>(static_cast<double>(s.wz) * c.wx);
            h.w = static_cast<float>(static_cast<double>(s.w) * c.w);
            if (swing_trace) {
                printf("i %2d j %2d ", i, j);
                printf("hp ");
                hpointprint(&h);
                printf("        sp ");
                hpointprint(&s);
                printf("        co ");
                hpointprint(&c);
            }
        }
    }
    return result;
}

}  // namespace

nurbs *makeruled(nurbs *result, nurbs *first, nurbs *second)
{
    if (!first || !second)
        return nullptr;
    nesting_guard guard("makeruled");
    if (!guard.ok())
        return nullptr;
    result = build_ruled(result, first, second);
    if (!result)
        return nullptr;
    replace_sub(&result->Next, makeruled(result->Next, first->Next, second->Next));
    replace_sub(&result->In, makeruled(result->In, first->In, second->In));
    return result;
}

nurbs *makeswing(nurbs *result, nurbs *trajectory, int32_t closed, nurbs *profile, float scale)
{
    if (!trajectory || !profile)
        return nullptr;
    nesting_guard guard("makeswing");
    if (!guard.ok())
        return nullptr;
    result = build_swing(result, trajectory, closed, profile, scale);
    if (!result)
        return nullptr;
    // The trajectory stays; only the profile's structure is followed.
    replace_sub(&result->Next, makeswing(result->Next, trajectory, closed, profile->Next, scale));
    replace_sub(&result->In, makeswing(result->In, trajectory, closed, profile->In, scale));
    return result;
}

int32_t chkruled(nurbs *nu)
{
    if (!nu || nu->oper != Ruled)
        return 0;
    const int32_t c = nurbschkchain(nu->Operator_nu) | nurbschkchain(nu->Target);
    if (c) {
        makeruled(nu, nu->Operator_nu, nu->Target);
        nurbsflags(nu, NU_REDISPLAY, 0);
    }
    return c;
}

int32_t chkswing(nurbs *nu)
{
    if (!nu || nu->oper != Swing)
        return 0;
    // The trajectory's tree and the deformation curves (which a swing does
    // not use) are re-evaluated and their change bits cleared, as for a
    // sweep; then the profile's key chain.
    int32_t c = nurbschktree(nu->Operator_nu, 1);
    for (nurbs *d = nu->Defcurves; d; d = d->Next) {
        c |= chknurbs(d);
        d->flags &= ~NU_CHANGEBITS;
    }
    c |= nurbschkchain(nu->Target);
    if (c) {
        makeswing(nu, nu->Operator_nu, curveisclosed(nu->Operator_nu, CLOSED_ENDS_MEET), nu->Target, 1.0f);
        nurbsflags(nu, NU_REDISPLAY, 0);
    }
    return c;
}
