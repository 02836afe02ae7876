// Sweep samples, frames, deformations and sections (see sweepframe.h).
#include "build/sweepframe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "base/errlog.h"
#include "bezier/bezierflat.h"
#include "bezier/bezierhull.h"
#include "core/hpoint.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/bezierform.h"
#include "edit/nurbsarray.h"
#include "eval/evaluate.h"
#include "eval/frames.h"
#include "linalg/dmatrix.h"

namespace {

// Turns a sweep's spine, deformation curves and key contours into what the builders need:
// parameters along the spine, a frame at each of them, and cross-sections blended from the keys.
// The build steps share this one context and the current deformation set, so their order matters.
// chksweepparts fills the spine and curve slots, sweepsettings derives the tolerances,
// initlongitudinal picks samples and frames, and endlongitudinal releases the knots. In between,
// sections are evaluated at the samples, and makeparmsamples and setlongknots give the parameters
// and knots to interpolate them.
sweep_context context;

constexpr double DEFAULT_TOLERANCE = 0.15;
constexpr double MIN_TOLERANCE = 0.001;
constexpr int32_t MAX_DEPTH = 5;
// Gaps narrower than this get no extra samples, so nearly coincident samples do not attract
// further sections.
constexpr float GAP_IGNORED = 0.0001f;

// Trace words nothing sets.
int32_t defcurvemat_trace = 0;
int32_t makeparmsamples_trace = 0;

// x / w of the curve at t, in double precision (tangent-mode rows divide
// differences of these over a step of 0.000001).
double curvevalue(const nurbs *nu, double t)
{
    dhpoint P{0, 0, 0, 1};
    curveevald(nu, t, &P, nullptr, nullptr);
    return P.w != 0 ? P.wx / P.w : 0.0;
}

// Keeps a scale at least 0.0001 away from zero with its sign, so that a section never collapses to
// a point or line: 0 becomes 0.0001 and -0.00002 becomes -0.0001.
double clampscale(double s)
{
    if (std::fabs(s) < 0.0001)
        return s < 0 ? -0.0001 : 0.0001;
    return s;
}

hpoint euclid(const hpoint &p)
{
    // A point with w = 0 cannot be divided; its coordinates are kept as they stand.
    if (p.w == 0)
        return {p.wx, p.wy, p.wz, 1};
    return {p.wx / p.w, p.wy / p.w, p.wz / p.w, 1};
}

// Bezier spans of one compatible copy, made Euclidean.
std::vector<hpoint> euclidspans(const nurbs *copy, const knotvector *kv)
{
    // An empty vector means the conversion failed; initlongitudinal then finds no span in it.
    std::vector<hpoint> out;
    int32_t total = 0;
    hpoint *bez = curvebezpoints(copy->points, kv, nullptr, &total);
    if (!bez)
        return out;
    out.resize(size_t(total));
    for (int32_t i = 0; i < total; i++)
        out[size_t(i)] = euclid(bez[i]);
    free(bez);
    return out;
}

// One Bezier span of each curve over the same parameter interval. All share the degree, so they
// can be split at the same place; the pointers are borrowed and each refers to degree + 1 points.
struct span_set {
    int32_t degree;
    hpoint *spine;
    hpoint *scale;  // null: no scale kind
    hpoint *twist;  // null: no twist
    int32_t scalekinds;  // found bits of the scale kinds
};

bool spanflat(const span_set &s)
{
    if (chordflatness(s.spine, s.degree) > context.tol1)
        return false;
    if (s.scale) {
        float f;
        // With both kinds the span is a plane curve of (x scale, y scale) and its distance from
        // the chord counts. With one kind only that component carries a curve, so its range is
        // tested instead.
        if ((s.scalekinds & (DEFCURVE_SCALEX | DEFCURVE_SCALEY)) ==
            (DEFCURVE_SCALEX | DEFCURVE_SCALEY))
            f = chordflatness(s.scale, s.degree);
        else
            f = componentrange(s.scale, s.degree, (s.scalekinds & DEFCURVE_SCALEX) ? 0 : 1);
        if (f > context.tol2)
            return false;
    }
    if (s.twist && componentrange(s.twist, s.degree, 0) > context.tol3)
        return false;
    return true;
}

// Halves the span until spine, scale and twist all pass spanflat, recording the start of each
// piece in increasing order. Pieces at depth 6 return before recording anything, so one Bezier
// span yields at most 32 samples, 1/32 of the span apart.
void subdivide(const span_set &s, double t0, double t1, bool left)
{
    if (context.depth > MAX_DEPTH)
        return;
    // A left half starts where its parent starts, and the parent has already recorded that
    // parameter.
    if (!left)
        context.samples.push_back(float(t0));
    if (spanflat(s))
        return;
    const size_t n = size_t(s.degree + 1);
    // Six blocks of degree + 1 points: left and right halves of spine, scale and twist. The buffer
    // must outlive both recursive calls, which read from it.
    std::vector<hpoint> buf(6 * n);
    span_set l = s, r = s;
    l.spine = &buf[0], r.spine = &buf[n];
    bezsplit4(s.spine, s.degree, 0.5f, nullptr, l.spine, r.spine);
    if (s.scale) {
        l.scale = &buf[2 * n], r.scale = &buf[3 * n];
        bezsplit4(s.scale, s.degree, 0.5f, nullptr, l.scale, r.scale);
    }
    if (s.twist) {
        l.twist = &buf[4 * n], r.twist = &buf[5 * n];
        bezsplit4(s.twist, s.degree, 0.5f, nullptr, l.twist, r.twist);
    }
    const double mid = (t0 + t1) / 2;
    context.depth++;
    subdivide(l, t0, mid, true);
    subdivide(r, mid, t1, false);
    context.depth--;
}

// Fills the sample list up to order samples.
void fillsamples(int32_t order)
{
    auto &v = context.samples;
    if (v.size() < 2 || int32_t(v.size()) >= order)
        return;
    // Finds the widest usable gap and also reports the first usable one. The comparison is strict,
    // so among equal gaps the earliest wins; v.size() means that no gap is usable.
    auto widest = [&](size_t *first_used) {
        size_t best = v.size();
        float gap = -1;
        *first_used = v.size();
        for (size_t i = 0; i + 1 < v.size(); i++) {
            const float g = v[i + 1] - v[i];
            if (g < GAP_IGNORED)
                continue;
            if (*first_used == v.size())
                *first_used = i;
            if (g > gap)
                gap = g, best = i;
        }
        return best;
    };
    size_t first = 0;
    size_t best = widest(&first);
    if (best == v.size())
        return;
    // When the first usable gap is also the widest, all missing samples go into it evenly: {0, 1}
    // with order 4 becomes 0, 1/3, 2/3, 1. Otherwise the widest gap is halved repeatedly: {0, 0.2,
    // 1} gains 0.6.
    if (best == first) {
        const int32_t missing = order - int32_t(v.size());
        const float a = v[best], b = v[best + 1];
        std::vector<float> fill;
        for (int32_t i = 1; i <= missing; i++)
            fill.push_back(float(a + double(b - a) * i / (missing + 1)));
        v.insert(v.begin() + long(best) + 1, fill.begin(), fill.end());
        return;
    }
    while (int32_t(v.size()) < order) {
        best = widest(&first);
        if (best == v.size())
            return;
        v.insert(v.begin() + long(best) + 1, (v[best] + v[best + 1]) / 2);
    }
}

// The longitudinal knot vector from the key positions.
bool makelongkv(nurbs *const *keys, int32_t count, int32_t m)
{
    const knotvector &sk = context.spine->knotv[KNOT_U];
    knotempty(&context.longkv);
    context.longkv_shared = false;
    // A single key adds no positions, so the spine's knots are borrowed. The shared flag keeps
    // endlongitudinal from freeing an array that belongs to the spine.
    if (count <= 1) {
        knotshare(&context.longkv, &sk);
        context.longkv_shared = true;
        return true;
    }
    float lo = 0, hi = 1;
    knotrange(&sk, &lo, &hi);
    // Positions pushed apart; only those strictly inside the range make knots
    // (a position pushed past the range end stays a key but adds no knot).
    std::vector<float> inner;
    // Equal or reversed positions would give coincident knots and a zero blend span. This changes
    // the keys themselves: three keys at 0.5 end up at 0.5, 0.5002 and 0.5004.
    for (int32_t i = 1; i < count; i++)
        if (keys[i]->pos <= keys[i - 1]->pos)
            keys[i]->pos = keys[i - 1]->pos + 0.0002;
    for (int32_t i = 0; i < count; i++) {
        const float p = float(keys[i]->pos);
        if (p > lo && p < hi)
            inner.push_back(p);
    }
    // For order 4 on the range 0 to 1 with keys at 0, 0.4 and 1, only 0.4 is inner: 9 knots and n
    // = 5.
    const int32_t nk = 2 * m + int32_t(inner.size());
    float *knots = knotalloc(nk);
    if (!knots)
        return false;
    int32_t j = 0;
    // If the spine has the build's order, its own end knots and flags are copied, which keeps a
    // closed spine closed. A raised order gets clamped ends and no flags.
    const bool own_ends = m == sk.order;
    for (int32_t i = 0; i < m; i++)
        knots[j++] = own_ends ? sk.knots[i] : lo;
    for (float p : inner)
        knots[j++] = p;
    for (int32_t i = 0; i < m; i++)
        knots[j++] = own_ends ? sk.knots[sk.n + i] : hi;
    context.longkv.knots = knots;
    context.longkv.order = m;
    context.longkv.n = nk - m;
    context.longkv.flags = own_ends ? sk.flags : 0;
    return true;
}

void dropscratch(nurbs *nu)
{
    // The link is cleared before the delete, so the record never points at a freed copy.
    if (nu && nu->scratch) {
        nurbs *s = nu->scratch;
        nu->scratch = nullptr;
        nurbsdel(s);
    }
}

}  // namespace

sweep_context *current_sweep_context()
{
    return &context;
}

double sweeptolerance(nurbs *sweep, double value, int32_t set)
{
    if (!sweep)
        return MIN_TOLERANCE;
    if (set) {
        // Passing 0 stores 0.001, not the default; only a stored 0 means DEFAULT_TOLERANCE.
        sweep->auxmat[AUX_TOLERANCE] = std::max(value, MIN_TOLERANCE);
        // The setting itself is not part of the change report. Marking the spine makes the next
        // chksweepparts report a change.
        if (sweep->Operator_nu)
            nurbsflags(sweep->Operator_nu, NU_MARK_ALL, 0);
    }
    const double t = sweep->auxmat[AUX_TOLERANCE];
    return t == 0 ? DEFAULT_TOLERANCE : t;
}

int32_t sweeptangmode(nurbs *sweep, double value, int32_t set)
{
    if (!sweep)
        return 0;
    if (set) {
        sweep->auxmat[AUX_TANGENT] = value;
        if (sweep->Operator_nu)
            nurbsflags(sweep->Operator_nu, NU_MARK_ALL, 0);
    }
    return sweep->auxmat[AUX_TANGENT] != 0 ? 1 : 0;
}

int32_t chksweepparts(nurbs *record)
{
    if (!record)
        return 0;
    context.spine = record->Operator_nu;
    int32_t c = nurbschktree(record->Operator_nu, 1);
    c |= chkdefcurves(record->Defcurves);
    defcurve_set *d = current_defcurves();
    // The fallbacks give initlongitudinal a curve in each slot, provided the record has a spine.
    // Order matters: scale y takes whatever scale x holds by then.
    if (!d->scalex)
        d->scalex = context.spine;
    if (!d->scaley)
        d->scaley = d->scalex;
    if (!d->twist)
        d->twist = context.spine;
    return c;
}

void sweepsettings(nurbs *sweep)
{
    const double t = sweeptolerance(sweep, 0, 0);
    if (t > 0.0001) {
        // The three limits keep fixed proportions: 0.15 gives 0.15, 0.2 and 0.07, while 0.3 gives
        // 0.3, 0.4 and 0.14. A stored tolerance of 0.0001 or less leaves the previous limits in
        // place.
        context.tol1 = float(t);
        context.tol2 = float(t * 0.2 / 0.15);
        context.tol3 = float(t * 0.07 / 0.15);
    }
    // Tangent rows are made for longitudinal orders up to 4 only: a
    // deformation curve of higher order than the spine also turns them off.
    int32_t order = sweep && sweep->Operator_nu ? sweep->Operator_nu->knotv[KNOT_U].order : 99;
    const defcurve_set *d = current_defcurves();
    for (const nurbs *c : {d->scalex, d->scaley, d->twist})
        if (c)
            order = std::max(order, c->knotv[KNOT_U].order);
    context.tangent = sweeptangmode(sweep, 0, 0) && order <= 4;
}

int32_t defcurvemat(dmatrix4 M, double t)
{
    dmatrix4identity(M);
    const defcurve_set *d = current_defcurves();
    if (!d->found)
        return 0;
    double sx = 1;
    if (d->found & DEFCURVE_SCALEX)
        sx = clampscale(curvevalue(d->scalex, t));
    // A lone x scale acts on both axes; a lone y scale leaves x at 1.
    double sy = sx;
    if (d->found & DEFCURVE_SCALEY)
        sy = clampscale(curvevalue(d->scaley, t));
    double tw = 0;
    M[0] = sx;
    M[5] = sy;
    if (d->found & DEFCURVE_TWIST) {
        tw = curvevalue(d->twist, t);
        // Twist counts whole turns, so 0.25 is a quarter turn and the matrix takes the section's x
        // axis to its y axis. Scaling comes first, in the section's own axes, and rotation after
        // it.
        const double a = 2 * M_PI * tw;
        const double c = std::cos(a), s = std::sin(a);
        M[0] = c * sx, M[1] = -s * sy;
        M[4] = s * sx, M[5] = c * sy;
    }
    if (defcurvemat_trace)
        debug_message(0, "defcurvemat", "defcurvemat: t %7.5lf sx %7.5lf sy %7.5lf t %7.5lf\n", t,
                      sx, sy, tw);
    return 1;
}

// Merges the knots of the spine, the deformation curves and the key positions, then samples each
// span finely enough for all the curves. On return *samples points into the context and stays
// valid only until the list next changes, so it must be used before endlongitudinal. The frames
// can be null even when the result is 0 or 1.
int32_t initlongitudinal(nurbs *const *keys, int32_t count, int32_t *degree, float **samples,
                         int32_t *nsamples, dmatrix4 **frames)
{
    *frames = nullptr;
    *samples = nullptr;
    *nsamples = 0;
    *degree = 0;
    context.samples.clear();
    nurbs *spine = context.spine;
    defcurve_set *d = current_defcurves();
    if (!spine || !d->scalex)
        return -1;
    int32_t m = spine->knotv[KNOT_U].order;
    // Only the spine and scale x are tested above; scale y and twist are read unconditionally, so
    // chksweepparts must have filled them.
    for (nurbs *s : {d->scalex, d->scaley, d->twist})
        m = std::max(m, s->knotv[KNOT_U].order);
    if (!context.longcurve) {
        context.longcurve = nurbsalloc(Curve, Nonoperator);
        if (!context.longcurve)
            return -1;
    }
    if (!makelongkv(keys, count, m))
        return -1;
    nurbs *lc = context.longcurve;
    // The longitudinal curve serves only through its knots: they make the inner key positions
    // break points of the merged vector. Its points are allocated but never given values here.
    knotfree(&lc->knotv[KNOT_U]);
    knotcopy(&lc->knotv[KNOT_U], &context.longkv);
    if (nurbsallocpoints(lc, lc->knotv[KNOT_U].n, nullptr) != lc->knotv[KNOT_U].n)
        return -1;

    // The distinct curves: spine, found deformation curves, longitudinal curve.
    std::vector<nurbs *> parts{spine};
    // Empty slots were filled with the spine or scale x, so the same curve can turn up several
    // times; it must enter the merge once.
    for (nurbs *s : {d->scalex, d->scaley, d->twist})
        if (std::find(parts.begin(), parts.end(), s) == parts.end())
            parts.push_back(s);
    parts.push_back(lc);
    knotvector merged{};
    if (combine_nurbs_bis(&merged, parts.data(), int32_t(parts.size()) - 1, int32_t(parts.size()),
                          KNOT_U, 1) != 0) {
        knotfree(&merged);
        for (nurbs *p : parts)
            dropscratch(p);
        return -1;
    }
    const int32_t k = merged.order;
    const int32_t closed = merged.flags & KNOT_CLOSED;
    *degree = k - 1;
    if (k == 2) {
        // Order 2 curves are straight between knots, so the knots themselves suffice: 0 0 0.5 1 1
        // gives 0, 0.5, 1. When closed the last is dropped, because it repeats the first.
        const int32_t n = closed ? merged.n - 1 : merged.n;
        for (int32_t i = 0; i < n; i++)
            context.samples.push_back(merged.knots[1 + i]);
    } else {
        std::vector<hpoint> sp = euclidspans(spine->scratch, &merged);
        std::vector<hpoint> sc, tw;
        const int32_t scalekinds = d->found & (DEFCURVE_SCALEX | DEFCURVE_SCALEY);
        if (scalekinds) {
            std::vector<hpoint> xs, ys;
            if (d->found & DEFCURVE_SCALEX)
                xs = euclidspans(d->scalex->scratch, &merged);
            if (d->found & DEFCURVE_SCALEY)
                ys = euclidspans(d->scaley->scratch, &merged);
            sc.resize(sp.size());
            // The x values of both scale curves are packed into one point, x scale in wx and y
            // scale in wy, for the joint test in spanflat.
            for (size_t i = 0; i < sc.size(); i++)
                sc[i] = {i < xs.size() ? xs[i].wx : 0.0f, i < ys.size() ? ys[i].wx : 0.0f, 0, 1};
        }
        if (d->found & DEFCURVE_TWIST)
            tw = euclidspans(d->twist->scratch, &merged);
        const int32_t c = k - 1;
        std::vector<float> breaks;
        // Collects the distinct knots of the valid range; repeated knots bound no span and are
        // skipped.
        for (int32_t i = c; i <= merged.n; i++)
            if (breaks.empty() || merged.knots[i] - breaks.back() >= KNOT_EPS)
                breaks.push_back(merged.knots[i]);
        context.depth = 0;
        for (size_t j = 0; j + 1 < breaks.size(); j++) {
            // Neighbouring spans share an end point, so span j starts at point j times the degree:
            // cubic spans use points 0 to 3, 3 to 6, and so on.
            const size_t at = j * size_t(c);
            if (at + size_t(c) >= sp.size())
                break;
            span_set s{c, &sp[at], sc.size() > at + size_t(c) ? &sc[at] : nullptr,
                       tw.size() > at + size_t(c) ? &tw[at] : nullptr, scalekinds};
            subdivide(s, breaks[j], breaks[j + 1], false);
        }
        // subdivide records only the starts of pieces, so the range end is added here. A closed
        // interpolated surface omits it, since that section would repeat the first.
        if (!(closed && !context.tangent))
            context.samples.push_back(merged.knots[merged.n]);
        if (!context.tangent)
            fillsamples(k);
    }
    knotfree(&merged);
    for (nurbs *p : parts)
        dropscratch(p);

    const int32_t n = int32_t(context.samples.size());
    // In tangent mode the two end samples have one neighbour frame each and the inner ones two: 3
    // samples give 7 frames, in increasing t. The builder must index them in that layout.
    const int32_t nframes = context.tangent ? std::max(3 * n - 2, n) : n;
    dmatrix4 *f = n > 0 ? new (std::nothrow) dmatrix4[size_t(nframes)] : nullptr;
    if (!f) {
        debug_message(1, "initlongitudinal", "cannot allocate %d frames", nframes);
    } else {
        init_curve_frame(spine, 1);
        int32_t j = 0;
        for (int32_t i = 0; i < n; i++) {
            const double t = context.samples[size_t(i)];
            if (context.tangent && i > 0)
                curve_frame(f[j++], spine, t - double(context.delta));
            curve_frame(f[j++], spine, t);
            if (context.tangent && i < n - 1)
                curve_frame(f[j++], spine, t + double(context.delta));
        }
    }
    *frames = f;
    *samples = context.samples.data();
    *nsamples = n;
    return closed ? 1 : 0;
}

void endlongitudinal()
{
    // A borrowed array is only forgotten, while an owned one is freed. makelongkv empties the slot
    // without freeing, so this has to run between two builds.
    if (context.longkv_shared)
        knotempty(&context.longkv);
    else
        knotfree(&context.longkv);
    context.longkv_shared = false;
    context.samples.clear();
}

// The weight is 1 at the lower key and 0 at the upper one. With c = d = L the cubic reduces to x,
// so evenly spaced keys blend linearly; with c = d = 0 it eases in and out with zero slope at both
// keys.
double sweepblend(double t, double lower, double h, double L, double c, double d)
{
    const double x = 1 - ((t - lower) + h) / L;
    return (x * x * x - x * x) * c / L + (3 * x * x - 2 * x * x * x) +
           (x * x * x - 2 * x * x + x) * d / L;
}

// Finds the keys around t and blends their working copies point by point. The keys must be sorted
// by pos, and all must have working copies of equal point count, because the loop reads both keys
// with the lower one's count.
void sweepsectiond(double *out, nurbs *const *keys, int32_t count, double t, int32_t closed,
                   const dmatrix4 M)
{
    if (count < 1 || !keys[0]->scratch)
        return;
    auto pos = [&](int32_t i) { return keys[i]->pos; };
    int32_t i = 0;
    while (i < count && pos(i) <= t)
        i++;
    int32_t lower = -1, upper = -1;
    double L = 1, h = 0, c = 0, d = 0;
    if (i == 0) {
        // Before the first key of a closed sweep the blend runs from the last key across the seam,
        // with a period of 1. For keys at 0.2 and 0.8 and t = 0.1, L is 0.4 and h = 1 makes the
        // distance from the last key 0.3, so x = 0.25.
        if (closed && count > 1)
            lower = count - 1, upper = 0, L = pos(0) - pos(count - 1) + 1, h = 1;
        else
            lower = 0;
    } else if (t == pos(i - 1) || i == count) {
        if (closed && i == count && t > pos(count - 1) && count > 1)
            lower = count - 1, upper = 0, L = pos(0) - pos(count - 1) + 1, h = 0;
        else
            lower = i - 1;
    } else {
        lower = i - 1, upper = i;
        L = pos(upper) - pos(lower);
        c = lower > 0 ? pos(lower) - pos(lower - 1) : 0;
        d = upper < count - 1 ? pos(upper + 1) - pos(upper) : 0;
    }
    // Keys closer than 0.001 are not blended, which avoids dividing by a tiny L; the lower key
    // holds until the next. Keys pushed 0.0002 apart fall under this.
    if (upper >= 0 && L < 0.001)
        upper = -1;
    const nurbs *lo = keys[lower]->scratch;
    const int32_t n = nurbspointcount(lo);
    const double s = upper >= 0 ? sweepblend(t, pos(lower), h, L, c, d) : 1;
    const hpoint *a = lo->points;
    const hpoint *b = upper >= 0 && keys[upper]->scratch ? keys[upper]->scratch->points : a;
    for (int32_t j = 0; j < n; j++) {
        // Blending and the matrix both work on homogeneous coordinates, so rational contours keep
        // their weights. wz is dropped because contours lie in the xy plane.
        const double p[4] = {s * a[j].wx + (1 - s) * b[j].wx, s * a[j].wy + (1 - s) * b[j].wy, 0,
                             s * a[j].w + (1 - s) * b[j].w};
        for (int r = 0; r < 4; r++)
            out[4 * j + r] =
                M[4 * r] * p[0] + M[4 * r + 1] * p[1] + M[4 * r + 2] * p[2] + M[4 * r + 3] * p[3];
    }
}

void sweepsection(hpoint *out, nurbs *const *keys, int32_t count, double t, int32_t closed,
                  const dmatrix4 M)
{
    if (count < 1 || !keys[0]->scratch)
        return;
    const int32_t n = nurbspointcount(keys[0]->scratch);
    std::vector<double> buf(4 * size_t(n));
    sweepsectiond(buf.data(), keys, count, t, closed, M);
    for (int32_t j = 0; j < n; j++)
        out[j] = {float(buf[4 * j]), float(buf[4 * j + 1]), float(buf[4 * j + 2]),
                  float(buf[4 * j + 3])};
}

float *makeparmsamples(const hpoint *points, int32_t rows, int32_t columns)
{
    if (rows < 1 || columns < 1)
        return nullptr;
    // The rows are parametrised in each column separately and then averaged, so that one knot
    // vector can serve the whole grid: 0.4 and 0.6 for the same row give 0.5.
    std::vector<double> sum(size_t(rows), 0.0);
    for (int32_t c = 0; c < columns; c++) {
        float *p = centripetalparms(rows, nullptr, points + c, columns, 0, nullptr);
        if (!p)
            return nullptr;
        for (int32_t r = 0; r < rows; r++)
            sum[size_t(r)] += p[r];
        free(p);
    }
    float *out = new (std::nothrow) float[size_t(rows)];
    if (!out)
        return nullptr;
    for (int32_t r = 0; r < rows; r++)
        out[r] = float(sum[size_t(r)] / columns);
    if (makeparmsamples_trace) {
        debug_message(0, "makeparmsamples", "makeparmsamples : ");
        for (int32_t r = 0; r < rows; r++)
            debug_message(0, "makeparmsamples", "%7.5lf ", double(out[r]));
    }
    return out;
}

int32_t setlongknots(knotvector *kv, int32_t degree, int32_t closed, float *params, int32_t n)
{
    const int32_t k = degree + 1;
    if (!kv || !params || degree < 1 || n < 1)
        return 0;
    if (!closed) {
        // Open interpolation needs at least as many parameters as the order, for example 4 for a
        // cubic.
        if (n < k || !knotresize(kv, n, k))
            return 0;
        kv->flags = 0;
        knotaverage(kv, params, n, 1);
        return 1;
    }
    if (!knotresize(kv, n + degree, k))
        return 0;
    kv->flags = KNOT_CLOSED;
    // The n + 1 parameters become the knots of the valid range; the degree knots outside it on
    // each side are left to knotends, which relies on the closed flag set above.
    for (int32_t i = 0; i <= n; i++)
        kv->knots[degree + i] = params[i];
    knotends(kv);
    // Periodic quadratic interpolation at its own knots can be singular, so the sections are
    // placed midway: 0, 0.5, 1 with n = 2 becomes 0.25, 0.75. The last entry is read but not
    // changed.
    if (degree == 2)
        for (int32_t i = 0; i < n; i++)
            params[i] = (params[i] + params[i + 1]) / 2;
    return 1;
}
