#include "build/curvefit.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "base/errlog.h"
#include "base/vec2.h"
#include "build/bezierpath.h"

namespace {

// Consecutive directions whose dot product is at most this turn by 90
// degrees or more: a corner.
constexpr double CORNER_DOT = 0.00001;
// Newton passes tried on a run before it is split.
constexpr int NEWTON_PASSES = 4;

fitcurve_statistics statistics;

// ---- Bezier evaluation -------------------------------------------------------------

vec2 bezier_linear(const vec2 q[2], double t)
{
    return {(1 - t) * q[0].x + t * q[1].x, (1 - t) * q[0].y + t * q[1].y};
}

vec2 bezier_quadratic(const vec2 q[3], double t)
{
    const double s = 1 - t, b0 = s * s, b1 = 2 * t * s, b2 = t * t;
    return {b0 * q[0].x + b1 * q[1].x + b2 * q[2].x, b0 * q[0].y + b1 * q[1].y + b2 * q[2].y};
}

vec2 bezier_cubic(const vec2 q[4], double t)
{
    const double s = 1 - t;
    const double b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
    return {b0 * q[0].x + b1 * q[1].x + b2 * q[2].x + b3 * q[3].x,
            b0 * q[0].y + b1 * q[1].y + b2 * q[2].y + b3 * q[3].y};
}

// ---- Segment output --------------------------------------------------------------------

// A fitted cubic continues the current sub-path.
void fitoutcubic(void *, const vec2 q[4])
{
    add_bezier_segment(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y, 0);
    statistics.cubics++;
}

void fitoutline(void *, vec2 a, vec2 b)
{
    add_bezier_line(a.x, a.y, b.x, b.y, 0);
    statistics.lines++;
}

// ---- Fitting -------------------------------------------------------------------------------

struct fitter {
    stroke_point_buffer *rec;
    double error, iteration_error;

    vec2 point(int32_t i) const { return {rec->points[i][0], rec->points[i][1]}; }
};

// The cubic through P_first and P_last whose inner points lie on the end
// tangents at the least-squares distances for the parameters u (indexed from
// the run's first point).
void leastsquaresbezier(const fitter &f, int32_t first, int32_t last, const double *u, vec2 t1,
                        vec2 t2, vec2 q[4])
{
    const vec2 p0 = f.point(first), p3 = f.point(last);
    double c11 = 0, c12 = 0, c22 = 0, x1 = 0, x2 = 0;
    for (int32_t i = first; i <= last; i++) {
        const double t = u[i - first], s = 1 - t;
        const double b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
        vec2 a1 = t1, a2 = t2;
        vec2_setlen(a1, b1);
        vec2_setlen(a2, b2);
        double(*scratch)[2] = f.rec->lsq[i - first];
        scratch[0][0] = a1.x;
        scratch[0][1] = a1.y;
        scratch[1][0] = a2.x;
        scratch[1][1] = a2.y;
        const vec2 tmp =
            vec2_sub(f.point(i), vec2_add(vec2_scalexy(p0, b0 + b1), vec2_scalexy(p3, b2 + b3)));
        c11 += vec2_dot(a1, a1);
        c12 += vec2_dot(a1, a2);
        c22 += vec2_dot(a2, a2);
        x1 += vec2_dot(a1, tmp);
        x2 += vec2_dot(a2, tmp);
    }
    double det = c11 * c22 - c12 * c12;
    if (det == 0)
        det = c11 * c22 * 1e-11;
    double alpha1 = (x1 * c22 - x2 * c12) / det;
    double alpha2 = (c11 * x2 - c12 * x1) / det;
    // A negative handle turns the segment back on itself; a system without
    // solution (a zero tangent) gives none: both take a third of the chord.
    if (!(alpha1 >= 0) || !(alpha2 >= 0) || !std::isfinite(alpha1) || !std::isfinite(alpha2))
        alpha1 = alpha2 = vec2_dist(p0, p3) / 3;
    q[0] = p0;
    q[1] = vec2_add(p0, vec2_scalexy(t1, alpha1));
    q[2] = vec2_add(p3, vec2_scalexy(t2, alpha2));
    q[3] = p3;
}

// Largest squared distance of the inner points to the cubic at their
// parameters; split receives its index (the last one on ties).
double maxerror(const fitter &f, int32_t first, int32_t last, const double *u, const vec2 q[4],
                int32_t *split)
{
    double worst = -1;
    *split = (first + last) / 2;
    for (int32_t i = first + 1; i < last; i++) {
        const double d = vec2_sqlen(vec2_sub(bezier_cubic(q, u[i - first]), f.point(i)));
        if (!(d < worst)) {
            worst = d;
            *split = i;
        }
    }
    return worst;
}

// One Newton step on the parameter u of p towards the nearest point of the
// cubic q. A step without a defined result (zero denominator, overflow)
// leaves u; the result stays within the segment's range [0, 1].
double newtonparam(const vec2 q[4], vec2 p, double u)
{
    const vec2 qu = bezier_cubic(q, u);
    vec2 q1[3], q2[2];
    for (int i = 0; i < 3; i++)
        q1[i] = vec2_scalexy(vec2_sub(q[i + 1], q[i]), 3);
    for (int i = 0; i < 2; i++)
        q2[i] = vec2_scalexy(vec2_sub(q1[i + 1], q1[i]), 2);
    const vec2 d1 = bezier_quadratic(q1, u), d2 = bezier_linear(q2, u);
    const vec2 diff = vec2_sub(qu, p);
    const double numerator = vec2_dot(diff, d1);
    const double denominator = vec2_dot(d1, d1) + vec2_dot(diff, d2);
    if (denominator == 0)
        return u;
    const double next = u - numerator / denominator;
    if (!std::isfinite(next))
        return u;
    return std::fmin(1.0, std::fmax(0.0, next));
}

struct run {
    int32_t first, last;
    vec2 t1, t2;
};

// Fits first .. last with end tangents t1 and t2, splitting where needed.
// The halves of a split are fitted first half first; a stack of pending runs
// instead of recursion keeps long strokes off the call stack.
void fitsegment(const fitter &f, run whole)
{
    stroke_point_buffer *rec = f.rec;
    std::vector<run> pending{whole};
    while (!pending.empty()) {
        const run r = pending.back();
        pending.pop_back();
        const int32_t first = r.first, last = r.last;
        if (last == first + 1) {
            fitoutline(rec->output, f.point(first), f.point(last));
            continue;
        }
        double *u = rec->chordparam;
        const double total = rec->chord[last] - rec->chord[first];
        for (int32_t i = first; i <= last; i++)
            u[i - first] = total > 0 ? (rec->chord[i] - rec->chord[first]) / total
                                     : double(i - first) / (last - first);
        vec2 q[4];
        leastsquaresbezier(f, first, last, u, r.t1, r.t2, q);
        int32_t split;
        double err = maxerror(f, first, last, u, q, &split);
        if (err < f.error) {
            fitoutcubic(rec->output, q);
            continue;
        }
        bool accepted = false;
        if (err < f.iteration_error) {
            double *v = rec->refined;
            for (int32_t i = first; i <= last; i++)
                v[i - first] = u[i - first];
            for (int pass = 1; pass <= NEWTON_PASSES && !accepted; pass++) {
                if (pass > statistics.newton_most)
                    statistics.newton_most = pass;
                for (int32_t i = first; i <= last; i++)
                    v[i - first] = newtonparam(q, f.point(i), v[i - first]);
                leastsquaresbezier(f, first, last, v, r.t1, r.t2, q);
                err = maxerror(f, first, last, v, q, &split);
                accepted = err < f.error;
            }
        }
        if (accepted) {
            fitoutcubic(rec->output, q);
            continue;
        }
        statistics.splits++;
        const vec2 ps = f.point(split);
        vec2 tc = vec2_scalexy(
            vec2_add(vec2_sub(f.point(split - 1), ps), vec2_sub(ps, f.point(split + 1))), 0.5);
        vec2_norm(tc);
        vec2 back = tc;
        vec2_neg(back);
        pending.push_back({split, last, back, r.t2});
        pending.push_back({first, split, r.t1, tc});
    }
}

// Start tangent towards the run's second point, end tangent towards its
// second last point.
void fitrun(const fitter &f, int32_t first, int32_t last)
{
    vec2 t1 = vec2_sub(f.point(first + 1), f.point(first));
    vec2 t2 = vec2_sub(f.point(last - 1), f.point(last));
    vec2_norm(t1);
    vec2_norm(t2);
    fitsegment(f, {first, last, t1, t2});
}

// Splits the stroke at turns of 90 degrees or more and fits the runs between.
void fitcorners(const fitter &f, int32_t count)
{
    vec2 d = vec2_sub(f.point(1), f.point(0));
    vec2_norm(d);
    int32_t start = 0;
    for (int32_t i = 1; i <= count - 2; i++) {
        vec2 next = vec2_sub(f.point(i + 1), f.point(i));
        vec2_norm(next);
        if (vec2_dot(d, next) <= CORNER_DOT) {
            statistics.corners++;
            fitrun(f, start, i);
            start = i;
        }
        d = next;
    }
    fitrun(f, start, count - 1);
}

}  // namespace

void fitcurve(stroke_point_buffer *rec, double error, double iteration_error)
{
    statistics = {};
    if (!rec) {
        debug_message(1, "fitcurve", "no point buffer");
        return;
    }
    const int32_t count = rec->count;
    if (count > STROKE_CAPACITY) {
        debug_message(1, "fitcurve", "point count %d out of range", count);
        return;
    }
    if (count < 2)
        return;
    for (int32_t i = 0; i < count; i++)
        for (double c : rec->points[i])
            if (!std::isfinite(c) || std::fabs(c) > FLT_MAX) {
                debug_message(1, "fitcurve", "point %d not finite", i);
                return;
            }
    const fitter f{rec, error, iteration_error};
    rec->chord[0] = 0;
    for (int32_t i = 1; i < count; i++)
        rec->chord[i] = rec->chord[i - 1] + vec2_dist(f.point(i), f.point(i - 1));
    fitcorners(f, count);
}

const fitcurve_statistics &fitcurve_last_statistics()
{
    return statistics;
}
