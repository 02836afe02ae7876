// Offsets of curves and patches (see offset.h).
#include "edit/offset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "edit/closing.h"
#include "edit/interpolate.h"
#include "eval/evaluate.h"
#include "eval/frames.h"

namespace {

// The kernel-wide offset method word.
int32_t offset_method = 2;

// Number of distinct control points of a direction (the wrapped copies of a
// closed direction left out).
int32_t distinct_points(const knotvector &kv)
{
    return (kv.flags & KNOT_CLOSED) ? kv.n - (kv.order - 1) : kv.n;
}

// The Greville abscissae of the distinct control points of kv.  Those of a
// closed vector that fall before the start of its range are moved on by one
// period, so that they name the same point of the curve inside the range,
// where evaluation and the interpolation system see it.
bool sample_parameters(const knotvector &kv, std::vector<float> &out)
{
    if (!kv.knots || kv.order < 2 || kv.order > KNOT_MAXORDER || kv.n < kv.order)
        return false;
    const int32_t m = distinct_points(kv);
    if (m < 1)
        return false;
    try {
        out.assign(static_cast<size_t>(kv.n), 0.0f);
    } catch (const std::bad_alloc &) {
        return false;
    }
    knotgreville(&kv, out.data(), 1);
    out.resize(static_cast<size_t>(m));
    if (kv.flags & KNOT_CLOSED) {
        float lo, hi;
        knotrange(&kv, &lo, &hi);
        const double period = double(hi) - double(lo);
        if (period > 0) {
            for (float &g : out) {
                double t = std::fmod(double(g) - double(lo), period);
                if (t < 0)
                    t += period;
                g = float(double(lo) + t);
                if (g >= hi)
                    g = lo;
            }
        }
    }
    return true;
}

// The unit vector along axis column c of the homogeneous frame F (whose
// axes are scaled by the weight in F[15]); zero when the frame has none.
point3 unit_axis(const dmatrix4 F, int c)
{
    const double ax = F[c], ay = F[4 + c], az = F[8 + c];
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    if (!(len > 1e-12) || F[15] == 0 || !std::isfinite(len))
        return {0, 0, 0};
    const double s = (F[15] < 0 ? -1.0 : 1.0) / len;
    return {ax * s, ay * s, az * s};
}

// p moved by distance along the unit vector dir, in p's own weight.
void move_point(hpoint &p, const point3 &dir, double distance)
{
    const double s = double(p.w) * distance;
    p.wx = float(double(p.wx) + s * dir.x);
    p.wy = float(double(p.wy) + s * dir.y);
    p.wz = float(double(p.wz) + s * dir.z);
}

bool same_knots(const knotvector &a, const knotvector &b)
{
    if ((a.flags & KNOT_CLOSED) != (b.flags & KNOT_CLOSED) || a.order != b.order || a.n != b.n)
        return false;
    if (!a.knots || !b.knots)
        return a.knots == b.knots;
    return std::memcmp(a.knots, b.knots, sizeof(float) * size_t(a.order + a.n)) == 0;
}

// The knot vectors the offset uses: u for a curve, v and u for a patch.
bool fits(const nurbs *src, const nurbs *result)
{
    if (!same_knots(src->knotv[KNOT_U], result->knotv[KNOT_U]))
        return false;
    if (src->type == Patch && !same_knots(src->knotv[KNOT_V], result->knotv[KNOT_V]))
        return false;
    return result->points && nurbspointcount(result) == nurbspointcount(src);
}

// Gives a result that does not fit the source the source's knot vectors and
// points; false (result untouched) when memory runs out.
bool refit(const nurbs *src, nurbs *result)
{
    const int32_t count = nurbspointcount(src);
    hpoint *points = hpointdup(src->points, count);
    if (!points)
        return false;
    const int32_t dirs[2] = {KNOT_U, KNOT_V};
    knotvector copies[2] = {};
    const int ndirs = src->type == Patch ? 2 : 1;
    for (int d = 0; d < ndirs; d++) {
        knotcopy(&copies[d], &src->knotv[dirs[d]]);
        if (!copies[d].knots) {
            for (knotvector &kv : copies)
                knotfree(&kv);
            free(points);
            return false;
        }
    }
    for (int d = 0; d < ndirs; d++) {
        knotfree(&result->knotv[dirs[d]]);
        result->knotv[dirs[d]] = copies[d];
    }
    nurbsallocpoints(result, count, points);
    return true;
}

// The record the offset goes into: the given result, made to fit, or a new
// copy of the source without links.  ok false: leave the given result as it
// is (it is returned untouched); a null return with ok: no copy was made.
nurbs *prepare_result(nurbs *src, nurbs *result, const char *name, bool &ok)
{
    ok = true;
    if (!result) {
        nurbs *r = nurbscopy(src, 0);
        if (!r)
            return nullptr;
        nurbsdellinks(r);
        r->oper = Nonoperator;
        nurbsflags(r, NU_MARK_ALL, 0);
        return r;
    }
    if (result->type != src->type) {
        debug_message(1, name, "result is not a %s", nurbstypename(src->type));
        ok = false;
        return result;
    }
    if (result != src && !fits(src, result) && !refit(src, result)) {
        ok = false;
        return result;
    }
    result->oper = Nonoperator;
    nurbsflags(result, NU_MARK_ALL, 0);
    return result;
}

bool source_usable(const nurbs *src)
{
    return src->points && nurbspointcount(src) > 0;
}

// ---- curves ----

// Unit offset directions of the curve at params, each from the curve's
// frame.  The frames are taken in increasing parameter order, so that the
// frame's flip tracking sees the curve as a walk along it.
std::vector<point3> curve_directions(const nurbs *src, const std::vector<float> &params)
{
    std::vector<int32_t> order(params.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return params[size_t(a)] < params[size_t(b)]; });
    std::vector<point3> dirs(params.size());
    init_curve_frame(src, 1);
    for (int32_t i : order) {
        dmatrix4 F;
        curve_frame(F, src, params[size_t(i)]);
        dirs[size_t(i)] = unit_axis(F, 0);
    }
    return dirs;
}

// Moves the first m points of r along dirs, then re-copies wrapped points.
void move_points(nurbs *r, const std::vector<point3> &dirs, int32_t n_u, int32_t m_u, int32_t m_v,
                 double distance)
{
    for (int32_t j = 0; j < m_v; j++)
        for (int32_t i = 0; i < m_u; i++)
            move_point(r->points[int64_t(j) * n_u + i], dirs[size_t(j) * size_t(m_u) + size_t(i)], distance);
    nurbsflags(r, NU_MARK_POINTS, 0);
    chkclose(r, 1, 0);
}

void offset_curve(nurbs *src, nurbs *r, double distance, int32_t method)
{
    const knotvector &kv = src->knotv[KNOT_U];
    std::vector<float> g;
    if (!sample_parameters(kv, g))
        return;
    const int32_t m = int32_t(g.size());
    std::vector<point3> dirs;
    std::vector<hpoint> base;
    try {
        dirs = curve_directions(src, g);
        base.assign(src->points, src->points + kv.n);
    } catch (const std::bad_alloc &) {
        return;
    }
    if (method == 1) {
        move_points(r, dirs, kv.n, m, 1, distance);
        return;
    }
    std::vector<hpoint> samples(size_t(m), hpoint{0, 0, 0, 1});
    for (int32_t i = 0; i < m; i++) {
        curveeval(src, g[size_t(i)], &samples[size_t(i)], nullptr, nullptr);
        move_point(samples[size_t(i)], dirs[size_t(i)], distance);
    }
    if (!makeinterpolsystem(&kv, g.data(), m)) {
        // No interpolant through these samples: move the control points.
        std::copy(base.begin(), base.end(), r->points);
        move_points(r, dirs, kv.n, m, 1, distance);
        return;
    }
    std::copy(samples.begin(), samples.end(), r->points);
    solveinterpolsystem(r, KNOT_U);
}

// ---- patches ----

void offset_patch(nurbs *src, nurbs *r, double distance, int32_t method)
{
    const knotvector &ku = src->knotv[KNOT_U], &kv = src->knotv[KNOT_V];
    std::vector<float> gu, gv;
    if (!sample_parameters(ku, gu) || !sample_parameters(kv, gv))
        return;
    const int32_t m_u = int32_t(gu.size()), m_v = int32_t(gv.size()), n_u = ku.n;
    const int32_t count = nurbspointcount(src);
    std::vector<point3> dirs;
    std::vector<hpoint> base, samples;
    try {
        dirs.resize(size_t(m_u) * size_t(m_v));
        base.assign(src->points, src->points + count);
        samples.assign(dirs.size(), hpoint{0, 0, 0, 1});
    } catch (const std::bad_alloc &) {
        return;
    }
    for (int32_t j = 0; j < m_v; j++) {
        for (int32_t i = 0; i < m_u; i++) {
            const size_t s = size_t(j) * size_t(m_u) + size_t(i);
            dmatrix4 F;
            patchframe(F, src, gv[size_t(j)], gu[size_t(i)]);
            dirs[s] = unit_axis(F, 2);
            patcheval(src, gv[size_t(j)], gu[size_t(i)], &samples[s], nullptr, nullptr);
            move_point(samples[s], dirs[s], distance);
        }
    }
    if (method == 1) {
        move_points(r, dirs, n_u, m_u, m_v, distance);
        return;
    }
    bool solved = makeinterpolsystem(&ku, gu.data(), m_u) != 0;
    if (solved) {
        for (int32_t j = 0; j < m_v; j++)
            for (int32_t i = 0; i < m_u; i++)
                r->points[int64_t(j) * n_u + i] = samples[size_t(j) * size_t(m_u) + size_t(i)];
        solveinterpolsystem(r, KNOT_U);
        solved = makeinterpolsystem(&kv, gv.data(), m_v) != 0;
        if (solved)
            solveinterpolsystem(r, KNOT_V);
    }
    if (!solved) {
        // No interpolant through these samples: move the control points.
        std::copy(base.begin(), base.end(), r->points);
        move_points(r, dirs, n_u, m_u, m_v, distance);
    }
}

nurbs *offset(nurbs *src, nurbs *result, float distance, int32_t type, const char *name)
{
    const int32_t method = offset_method;
    if (!src || src->type != type || (method != 1 && method != 2))
        return result;
    bool ok = true;
    nurbs *r = prepare_result(src, result, name, ok);
    if (!ok || !r || !source_usable(src))
        return r;
    if (type == Curve)
        offset_curve(src, r, distance, method);
    else
        offset_patch(src, r, distance, method);
    return r;
}

}  // namespace

int32_t nuoffsetmethod(const int32_t *method, int32_t set)
{
    if (set && method)
        offset_method = *method;
    return offset_method;
}

nurbs *nucurveoffset(nurbs *source, nurbs *result, float distance)
{
    return offset(source, result, distance, Curve, "nucurveoffset");
}

nurbs *nusurfaceoffset(nurbs *source, nurbs *result, float distance)
{
    printf("nusurfaceoffset%d\n", offset_method);
    fflush(stdout);
    return offset(source, result, distance, Patch, "nusurfaceoffset");
}
