// Screen-space picking of NURBS records: see boxpick.h.
#include "pick/boxpick.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/errlog.h"
#include "bezier/bezierflat.h"
#include "build/animation.h"
#include "build/sweepframe.h"
#include "build/timecurve.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbswalk.h"
#include "edit/bezierform.h"
#include "eval/evaluate.h"
#include "eval/frames.h"
#include "linalg/dmatrix.h"

nurbs_pick_state nurbs_pick;
int32_t nurbs_sel_type = 0;

int32_t current_nurbs_sel_type()
{
    return nurbs_sel_type;
}

namespace {

void pick_nurbs_tree(nurbs *nu, const dmatrix4 M, int32_t mask, int32_t depth);

// Projects p by M to screen x and y; false for a point on or behind the
// eye plane (w <= 0): it has no screen position, and dividing by a negative
// w would mirror it into the picture, where a click could pick it.
bool project(float out[2], const dmatrix4 M, const hpoint *p)
{
    hpoint q;
    dmatrix4hpoint(&q, M, p);
    if (!(q.w > 0))
        return false;
    out[0] = q.wx / q.w;
    out[1] = q.wy / q.w;
    return true;
}

bool inside_box(double x, double y)
{
    const nurbs_pick_state &s = nurbs_pick;
    return s.xmin < x && x < s.xmax && s.ymin < y && y < s.ymax;
}

int32_t count_of(const nurbs *nu, int32_t dir)
{
    return nu->knotv[dir].n;
}

// Kind 1: every control point strictly inside the box.
void pick_points(nurbs *nu, const dmatrix4 M)
{
    if (nu->points == nullptr)
        return;
    const int32_t nw = std::max(1, count_of(nu, KNOT_W));
    const int32_t nv = std::max(1, count_of(nu, KNOT_V));
    const int32_t nu_ = count_of(nu, KNOT_U);
    const double cx = nurbs_pick.centre[0], cy = nurbs_pick.centre[1];
    for (int32_t w = 0; w < nw; w++)
        for (int32_t v = 0; v < nv; v++)
            for (int32_t u = 0; u < nu_; u++) {
                float p[2];
                if (!project(p, M, &nu->points[(size_t(w) * nv + v) * nu_ + u]))
                    continue;
                if (!inside_box(p[0], p[1]))
                    continue;
                const double d = (p[0] - cx) * (p[0] - cx) + (p[1] - cy) * (p[1] - cy);
                nurbs_sel_type = SEL_POINT;
                nurbs_pick.primary(nu, w, v, u, d);
            }
}

// Kind 2 along one row of n points stride apart; the position along the row
// goes into slot (0 .. 2) of the three numbers, the other two are fixed.
void pick_control_polygon(nurbs *nu, const dmatrix4 M, const hpoint *row, int32_t n,
                          int32_t stride, int32_t slot, double fixed[3])
{
    if (n < 2)
        return;
    float prev[2];
    bool prev_ok = project(prev, M, &row[0]);
    float wprev = row[0].w;
    for (int32_t i = 1; i < n; i++) {
        const hpoint &pt = row[size_t(i) * stride];
        float cur[2] = {0, 0};
        const bool cur_ok = project(cur, M, &pt);
        const float wi = pt.w;
        float s, d;
        if (prev_ok && cur_ok && pick_segment(prev, cur, &s, &d) != 0) {
            // The fraction of the rational segment whose linear
            // interpolation gives the foot of the perpendicular.
            const double den = double(wi) + double(s) * (double(wprev) - double(wi));
            const double r = den != 0 ? double(s) * wprev / den : double(s);
            if (d < nurbs_pick.radius2) {
                double abc[3] = {fixed[0], fixed[1], fixed[2]};
                abc[slot] = (i - 1) + r;
                nurbs_sel_type = SEL_POLYGON;
                nurbs_pick.primary(nu, abc[0], abc[1], abc[2], d);
            }
        }
        prev[0] = cur[0];
        prev[1] = cur[1];
        prev_ok = cur_ok;
        wprev = wi;
    }
}

void pick_curve_polygon(nurbs *nu, const dmatrix4 M)
{
    if (nu->points == nullptr)
        return;
    const knotvector &ku = nu->knotv[KNOT_U];
    int32_t n = ku.n;
    if ((ku.flags & KNOT_CLOSED) != 0)
        n -= std::max(0, ku.order - 2);
    double fixed[3] = {0, 0, 0};
    pick_control_polygon(nu, M, nu->points, n, 1, 2, fixed);
}

void pick_patch_polygon(nurbs *nu, const dmatrix4 M)
{
    if (nu->points == nullptr)
        return;
    const int32_t nv = count_of(nu, KNOT_V), nu_ = count_of(nu, KNOT_U);
    for (int32_t v = 0; v < nv; v++) {
        double fixed[3] = {0, double(v), 0};
        pick_control_polygon(nu, M, nu->points + size_t(v) * nu_, nu_, 1, 2, fixed);
    }
    for (int32_t u = 0; u < nu_; u++) {
        double fixed[3] = {0, 0, double(u)};
        pick_control_polygon(nu, M, nu->points + u, nv, nu_, 1, fixed);
    }
}

// Kinds 8 and 512: the points of the curve nearest the box centre, found
// span by span on the curve's Bezier form under M.
void pick_curve_points(nurbs *nu, const dmatrix4 M, int32_t kind)
{
    const knotvector &ku = nu->knotv[KNOT_U];
    const int32_t p = ku.order - 1;
    // An order-1 curve has no spans to search.
    if (nu->points == nullptr || p < 1)
        return;
    int32_t m = 0;
    hpoint *bez = curvebezpoints(nu->points, &ku, nullptr, &m);
    if (bez == nullptr)
        return;
    if (m <= 0) {
        free(bez);
        return;
    }
    for (int32_t i = 0; i < m; i++)
        hpointtransf(M, &bez[i]);
    hpointeuclid(bez, m);
    const double *c = nurbs_pick.centre;
    const int32_t spans = (m - 1) / p;
    for (int32_t k = 0; k < spans; k++) {
        float roots[NEARFORM_MAXPOINTS];
        const int32_t nroots = beznearest(&bez[size_t(k) * p], p, c, roots);
        if (nroots <= 0)
            continue;
        float t0, t1;
        if (knotinterval(&ku, k, &t0, &t1) == 0)
            continue;
        for (int32_t r = 0; r < nroots; r++) {
            const float t = t0 + (t1 - t0) * roots[r];
            hpoint P{0, 0, 0, 1};
            curveeval(nu, t, &P, nullptr, nullptr);
            hpointtransf(M, &P);
            if (!(P.w > 0))
                continue;
            const double x = double(P.wx) / P.w, y = double(P.wy) / P.w;
            const float d = float((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]));
            if (d < nurbs_pick.radius2) {
                nurbs_sel_type = kind;
                nurbs_pick.secondary(nu, 0, 0, t, d);
            }
        }
    }
    free(bez);
}

// Keeps the smallest distance given while a contour is searched.
void contour_collector(nurbs *, double, double, double, double d)
{
    nurbs_sel_type = SEL_CONTOUR;
    if (d < nurbs_pick.contour_best)
        nurbs_pick.contour_best = float(d);
}

// The anchor of a contour: hit when its projection lies in the box turned by
// 45 degrees about its centre.
bool diamond_test(const dmatrix4 F)
{
    const hpoint origin{0, 0, 0, 1};
    float p[2];
    if (!project(p, F, &origin))
        return false;
    const double cx = nurbs_pick.centre[0], cy = nurbs_pick.centre[1];
    const float ux = float(p[0] - cx), uy = float(p[1] - cy);
    const double k = 0.7071067811865476;
    const float x = float(cx + k * (double(ux) + uy));
    const float y = float(cy + k * (double(uy) - ux));
    if (!inside_box(x, y))
        return false;
    const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    nurbs_pick.secondary(nullptr, 0, 0, 0, d);
    return true;
}

// Kind 32: the contours of a sweep, each reported at most once.
void pick_contours(nurbs *sweep, const dmatrix4 M, int32_t depth)
{
    const nurbs *spine = sweep->Operator_nu;
    if (spine == nullptr || spine->type != Curve)
        return;
    const nurbs_hit_func saved = nurbs_pick.secondary;
    nurbs_pick.secondary = contour_collector;
    init_curve_frame(spine, 0);
    collect_defcurves(sweep->Defcurves);
    int32_t guard = 0;
    for (nurbs *c = sweep->Target; c != nullptr && guard < KNOT_MAXCOUNT; c = c->Next2, guard++) {
        nurbs_pick.contour_best = 1000000.0f;
        const float t = float(c->pos);
        dmatrix4 F, D;
        curve_frame(F, spine, t);
        if (defcurvemat(D, t) != 0) {
            dmatrix4mult(F, D);
            dmatrix4copy(F, D);
        }
        dmatrix4mult(M, F);
        if (!diamond_test(F))
            pick_nurbs_tree(c, F, PICK_CURVE, depth + 1);
        if (nurbs_pick.contour_best < 100000.0f) {
            nurbs_sel_type = SEL_CONTOUR;
            saved(c, 0, 0, 0, nurbs_pick.contour_best);
        }
    }
    nurbs_pick.secondary = saved;
}

void pick_curve_kinds(nurbs *nu, const dmatrix4 M, int32_t mask)
{
    if ((mask & PICK_POINTS) != 0)
        pick_points(nu, M);
    if ((mask & PICK_POLYGON) != 0)
        pick_curve_polygon(nu, M);
    if ((mask & (PICK_CURVE | PICK_CURVE2)) != 0)
        pick_curve_points(nu, M, mask & (PICK_CURVE | PICK_CURVE2));
}

void report_line(nurbs *rec, double x0, double y0, double x1, double y1, const dmatrix4 T,
                 double pos, int32_t kind)
{
    const hpoint a{float(x0), float(y0), 0, 1}, b{float(x1), float(y1), 0, 1};
    float pa[2], pb[2], s, d;
    if (!project(pa, T, &a) || !project(pb, T, &b))
        return;
    if (pick_segment(pa, pb, &s, &d) != 0 && d < nurbs_pick.radius2) {
        nurbs_sel_type = kind;
        nurbs_pick.primary(rec, pos, s, pos, d);
    }
}

// An animation picked through its time curve, its key lines and the
// current-frame line of the time-curve window.
void pick_animation(nurbs *anim, int32_t mask)
{
    nurbs *tc = anim->Operator_nu;
    if (tc == nullptr)
        return;
    dmatrix4 T;
    dmatrix34to4(T, tc->displaymatrix);
    dmatrix4mult(nurbs_pick.view, T);
    pick_curve_kinds(tc, T, mask & ~PICK_ANIMATION);
    float first, last;
    // Without keys the time curve has no frame range to draw key lines in.
    if ((mask & PICK_KEYLINES) != 0 && timecurve_range(tc, &first, &last) != 0) {
        int32_t guard = 0;
        for (nurbs *key = anim->Target; key != nullptr && guard < KNOT_MAXCOUNT;
             key = key->Next2, guard++) {
            const double pos = shape_pos(key, 0, 0);
            report_line(key, first, pos, last, pos, T, pos, SEL_KEYLINE);
        }
    }
    if ((mask & PICK_FRAMELINE) != 0) {
        const double frame = get_current_frame();
        report_line(anim->Target, frame, 0, frame, 1, T, frame, SEL_FRAMELINE);
    }
}

void pick_record(nurbs *nu, const dmatrix4 M, int32_t mask, int32_t depth)
{
    switch (nu->type) {
    case Curve:
        if ((mask & PICK_ANIMATION) != 0 && nu->oper == Animation)
            pick_animation(nu, mask);
        else
            pick_curve_kinds(nu, M, mask);
        break;
    case Patch:
        if ((mask & PICK_ANIMATION) != 0 && nu->oper == Animation) {
            pick_animation(nu, mask);
            break;
        }
        if ((mask & PICK_POINTS) != 0)
            pick_points(nu, M);
        if ((mask & PICK_POLYGON) != 0)
            pick_patch_polygon(nu, M);
        if ((mask & PICK_CONTOURS) != 0)
            pick_contours(nu, M, depth);
        break;
    case HyperPatch:
        if ((mask & PICK_POINTS) != 0)
            pick_points(nu, M);
        break;
    default:
        break;
    }
}

// Depth first: the record, then Next, In and Link2. The Next chain is
// followed in a loop; In and Link2 nest, up to PICK_MAXDEPTH deep.
void pick_nurbs_tree(nurbs *nu, const dmatrix4 M, int32_t mask, int32_t depth)
{
    if (depth > PICK_MAXDEPTH)
        return;
    // Records after a Next link are walked in order, then (innermost first)
    // the In and Link2 branches of each, which matches the depth-first order.
    std::vector<nurbs *> chain;
    for (nurbs *r = nu; r != nullptr && chain.size() < size_t(KNOT_MAXCOUNT); r = r->Next)
        chain.push_back(r);
    // Recursive order is: pick(r0), walk(r0.Next...), walk(r0.In), walk(r0.Link2).
    // Every Next record is thus picked before any In/Link2 branch, and the
    // branches are walked from the last record of the chain back to the first.
    for (nurbs *r : chain)
        pick_record(r, M, mask, depth);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->In != nullptr)
            pick_nurbs_tree((*it)->In, M, mask, depth + 1);
        if ((*it)->Link2 != nullptr)
            pick_nurbs_tree((*it)->Link2, M, mask, depth + 1);
    }
}

void nearest_collector(nurbs *, double, double, double c, double d)
{
    if (d < nurbs_pick.curve_best) {
        nurbs_pick.curve_best = d;
        nurbs_pick.curve_param = c;
    }
}

}  // namespace

int32_t pick_segment(const float p[2], const float q[2], float *s, float *d)
{
    const float cx = float(nurbs_pick.centre[0]), cy = float(nurbs_pick.centre[1]);
    const float dx = q[0] - p[0], dy = q[1] - p[1];
    const float ux = cx - p[0], uy = cy - p[1];
    const float dd = dx * dx + dy * dy;
    if (!(dd > 0))
        return 0;
    const float t = (ux * dx + uy * dy) / dd;
    if (!(t >= 0 && t <= 1))
        return 0;
    const float ex = p[0] + t * dx - cx, ey = p[1] + t * dy - cy;
    *s = t;
    *d = ex * ex + ey * ey;
    return 1;
}

void pick_nurbs_in_box(nurbs *nu, const dmatrix4 view, int32_t mask, const double a[3],
                       const double b[3], nurbs_hit_func hit)
{
    nurbs_pick_state &s = nurbs_pick;
    s.xmin = std::min(a[0], b[0]);
    s.xmax = std::max(a[0], b[0]);
    s.ymin = std::min(a[1], b[1]);
    s.ymax = std::max(a[1], b[1]);
    for (int i = 0; i < 3; i++)
        s.centre[i] = (a[i] + b[i]) / 2;
    s.radius2 = (b[0] - s.centre[0]) * (b[0] - s.centre[0]);
    dmatrix4copy(s.view, view);
    s.primary = hit;
    s.secondary = hit;
    if (nu == nullptr || hit == nullptr)
        return;
    dmatrix4 M;
    dmatrix34to4(M, nu->displaymatrix);
    dmatrix4mult(view, M);
    pick_nurbs_tree(nu, M, mask, 0);
}

int32_t point_on_curve(nurbs *curve, const hpoint *point, float *t)
{
    const double w = point->w != 0 ? point->w : 1.0;
    const double p[3] = {point->wx / w, point->wy / w, point->wz / w};
    const double a[3] = {p[0] - 1000, p[1] - 1000, p[2] - 1000};
    const double b[3] = {p[0] + 1000, p[1] + 1000, p[2] + 1000};
    dmatrix4 I;
    dmatrix4identity(I);
    nurbs_pick.curve_best = 1000000.0;
    pick_nurbs_in_box(curve, I, PICK_CURVE, a, b, nearest_collector);
    // pick_nurbs_in_box does not touch the best distance: reset above.
    if (nurbs_pick.curve_best < 1000000.0) {
        *t = float(nurbs_pick.curve_param);
        return 1;
    }
    debug_message(1, "point_on_curve", "t not found");
    return 0;
}
