// Sweeps: deformation matrices, section blends, samples and frames, and the
// built surfaces checked point by point against their construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "build/sweep.h"
#include "build/sweepframe.h"
#include "core/hpoint.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/nurbsarray.h"
#include "eval/evaluate.h"
#include "eval/frames.h"
#include "linalg/dmatrix.h"
#include "nurbs_testutil.h"

using nurbstest::LogCapture;
using nurbstest::make_curve;

namespace {

// A rational circle of radius r about the origin in the xy plane (open
// clamped, ends meeting), or the same shape in the xz plane.
nurbs *circle(float r, bool xz = false)
{
    const float h = std::sqrt(2.0f) / 2;
    const float c[9][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}, {-1, 1, h}, {-1, 0, 1},
                           {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    std::vector<hpoint> p;
    for (auto &q : c) {
        const float x = r * q[0] * q[2], y = r * q[1] * q[2];
        p.push_back(xz ? hpoint{x, 0, y, q[2]} : hpoint{x, y, 0, q[2]});
    }
    return make_curve(3, {0, 0, 0, .25f, .25f, .5f, .5f, .75f, .75f, 1, 1, 1}, p);
}

nurbs *line(int order, float length)
{
    std::vector<hpoint> p;
    std::vector<float> k(size_t(order), 0.0f);
    for (int i = 0; i < order; i++)
        p.push_back({0, 0, length * i / (order - 1), 1});
    k.insert(k.end(), size_t(order), 1.0f);
    return make_curve(order, k, p);
}

// A deformation curve of one operator with a constant value.
nurbs *defcurve(int32_t oper, float value)
{
    nurbs *c = make_curve(2, {0, 0, 1, 1}, {{value, 0, 0, 1}, {value, 1, 0, 1}});
    c->oper = oper;
    return c;
}

// A Sweep record over spine with the given keys (at their pos) and
// deformation curves; the record holds the only references.
nurbs *makesweeprecord(nurbs *spine, std::vector<nurbs *> keys, std::vector<nurbs *> defs = {})
{
    nurbs *s = nurbsalloc(Patch, Sweep);
    nurbslink(s, SLOT_OPERATOR_NU, spine, 1, 0);
    nurbsdel(spine);
    for (size_t i = 0; i < keys.size(); i++) {
        if (i == 0)
            nurbslink(s, SLOT_TARGET, keys[i], 1, 0);
        else
            nurbslink(s->Target, SLOT_NEXT2, keys[i], 1, 1);
        nurbsdel(keys[i]);
    }
    for (size_t i = 0; i < defs.size(); i++) {
        if (i == 0)
            nurbslink(s, SLOT_DEFCURVES, defs[i], 1, 0);
        else
            nurbslink(s->Defcurves, SLOT_NEXT, defs[i], 1, 1);
        nurbsdel(defs[i]);
    }
    nurbsflags(spine, NU_MARK_ALL, 0);
    return s;
}

point3 surf(const nurbs *s, double v, double u)
{
    point3 p{};
    nurbseval(s, v, u, &p);
    return p;
}

point3 curvept(const nurbs *c, double u)
{
    hpoint P{};
    curveeval(c, u, &P, nullptr, nullptr);
    return {P.wx / P.w, P.wy / P.w, P.wz / P.w};
}

void vrange(const nurbs *s, int d, float *lo, float *hi)
{
    knotrange(&s->knotv[d], lo, hi);
}

}  // namespace

TEST(SweepDeformation, MatrixByCurvesFound)
{
    struct Case {
        std::vector<std::pair<int32_t, float>> curves;
        int32_t ret;
        double m00, m01, m10, m11;
    };
    const Case cases[] = {
        {{}, 0, 1, 0, 0, 1},
        {{{DefScalex, 2}}, 1, 2, 0, 0, 2},
        {{{DefScalex, 0}}, 1, 0.0001, 0, 0, 0.0001},
        {{{DefScalex, -0.00001f}}, 1, -0.0001, 0, 0, -0.0001},
        {{{DefScalex, 2}, {DefScaley, 3}}, 1, 2, 0, 0, 3},
        {{{DefScaley, 3}}, 1, 1, 0, 0, 3},
        {{{DefTwist, 0.25f}}, 1, 0, -1, 1, 0},
        {{{DefScalex, 2}, {DefScaley, 3}, {DefTwist, 0.25f}}, 1, 0, -3, 2, 0},
        // the first curve of a kind counts
        {{{DefScalex, 2}, {DefScalex, 5}}, 1, 2, 0, 0, 2},
    };
    for (const auto &c : cases) {
        std::vector<nurbs *> list;
        for (auto [op, v] : c.curves)
            list.push_back(defcurve(op, v));
        for (size_t i = 1; i < list.size(); i++)
            list[i - 1]->Next = list[i];
        collect_defcurves(list.empty() ? nullptr : list[0]);
        dmatrix4 M;
        EXPECT_EQ(defcurvemat(M, 0.4), c.ret);
        EXPECT_NEAR(M[0], c.m00, 1e-6);
        EXPECT_NEAR(M[1], c.m01, 1e-6);
        EXPECT_NEAR(M[4], c.m10, 1e-6);
        EXPECT_NEAR(M[5], c.m11, 1e-6);
        EXPECT_EQ(M[10], 1);
        EXPECT_EQ(M[15], 1);
        for (size_t i = 0; i < list.size(); i++) {
            list[i]->Next = nullptr;
            nurbsdel(list[i]);
        }
        collect_defcurves(nullptr);
    }
}

TEST(SweepDeformation, BlendWeights)
{
    // equal spacing: s = x
    for (double t : {0.0, 0.1, 0.3, 0.5})
        EXPECT_NEAR(sweepblend(t, 0, 0, 0.5, 0.5, 0.5), 1 - t / 0.5, 1e-12);
    // keys 0, 0.25, 1: between 0 and 0.25 the Hermite with c 0 and d 0.75
    const double x = 1 - 0.1 / 0.25;
    EXPECT_NEAR(sweepblend(0.1, 0, 0, 0.25, 0, 0.75),
                3 * x * x - 2 * x * x * x + (x * x * x - 2 * x * x + x) * 3, 1e-12);
    // no neighbours: smoothstep
    EXPECT_NEAR(sweepblend(0.3, 0.2, 0, 0.4, 0, 0), 3 * 0.75 * 0.75 - 2 * 0.75 * 0.75 * 0.75, 1e-12);
}

TEST(SweepDeformation, SectionsPickAndBlendKeys)
{
    // Three point-keys at 0, 0.25 and 1 with x 0, 1 and 2.
    std::vector<nurbs *> keys;
    const float pos[3] = {0, 0.25f, 1};
    for (int i = 0; i < 3; i++) {
        keys.push_back(make_curve(2, {0, 0, 1, 1}, {{float(i), 5, 7, 1}, {float(i), 6, 7, 1}}));
        keys[size_t(i)]->pos = pos[i];
    }
    ASSERT_EQ(combinenuarrayu(nullptr, keys.data(), 3), 0);
    dmatrix4 I;
    dmatrix4identity(I);
    hpoint out[2];
    struct Case {
        double t;
        int closed;
        double x;
    };
    const double x1 = 1 - 0.1 / 0.25;
    const double s1 = 3 * x1 * x1 - 2 * x1 * x1 * x1 + (x1 * x1 * x1 - 2 * x1 * x1 + x1) * 3;
    const Case cases[] = {
        {0.25, 0, 1},                  // at a key: that key alone
        {0.1, 0, s1 * 0 + (1 - s1) * 1},  // Hermite with d = 0.75
        {1.0, 0, 2},
        {-0.5, 0, 0},  // before the first key, open: the first key
        {1.5, 0, 2},   // beyond the last, open: the last key
    };
    for (const auto &c : cases) {
        sweepsection(out, keys.data(), 3, c.t, c.closed, I);
        EXPECT_NEAR(out[0].wx, c.x, 1e-5) << c.t;
        EXPECT_EQ(out[0].wy, 5);
        EXPECT_EQ(out[0].wz, 0) << "z cleared";
    }
    // Closed wrap before the first key: keys at 0.25 (x 1) and 1 (x 2) only.
    nurbs *wrap[2] = {keys[1], keys[2]};
    sweepsection(out, wrap, 2, 0.0, 1, I);
    const double xw = 1 - ((0.0 - 1.0) + 1) / 0.25;  // lower = last key, h = 1
    const double sw = 3 * xw * xw - 2 * xw * xw * xw;
    EXPECT_NEAR(out[0].wx, sw * 2 + (1 - sw) * 1, 1e-5);
    for (nurbs *k : keys) {
        nurbs *s = k->scratch;
        k->scratch = nullptr;
        nurbsdel(s);
        nurbsdel(k);
    }
}

TEST(SweepFrames, SamplesAndFrameCounts)
{
    struct Case {
        nurbs *spine;
        double tangent;
        std::vector<float> samples;
        int frames;
    };
    // order-2 spine with 5 points: its 5 parameters
    nurbs *poly = make_curve(2, {0, 0, 0.2f, 0.5f, 0.7f, 1, 1},
                             {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {2, 2, 0, 1}});
    // straight cubic with two spans: span starts and the end, filled to 4
    nurbs *cubic = make_curve(4, {0, 0, 0, 0, 0.5f, 1, 1, 1, 1},
                              {{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 2, 1}, {0, 0, 3, 1}, {0, 0, 4, 1}});
    nurbs *cubic2 = nurbscopy(cubic, 0);
    const std::vector<Case> cases = {
        {poly, 0, {0, 0.2f, 0.5f, 0.7f, 1}, 5},
        {cubic, 0, {0, 0.25f, 0.5f, 1}, 4},
        // tangent mode: no filling, three frames per inner sample
        {cubic2, 1, {0, 0.5f, 1}, 7},
    };
    for (const auto &c : cases) {
        nurbs *key = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 1}});
        nurbs *s = makesweeprecord(c.spine, {key});
        sweeptangmode(s, c.tangent, 1);
        chksweepparts(s);
        sweepsettings(s);
        nuarray keys = nullptr;
        const int32_t n = makenuarray(s, &keys);
        int32_t degree = 0, ns = 0;
        float *samples = nullptr;
        dmatrix4 *frames = nullptr;
        EXPECT_EQ(initlongitudinal(keys, n, &degree, &samples, &ns, &frames), 0);
        ASSERT_EQ(ns, int32_t(c.samples.size()));
        for (int32_t i = 0; i < ns; i++)
            EXPECT_NEAR(samples[i], c.samples[size_t(i)], 1e-6);
        ASSERT_NE(frames, nullptr);
        // the frame at each sample sits at the spine point
        int32_t f = 0;
        for (int32_t i = 0; i < ns; i++) {
            if (c.tangent && i > 0)
                f++;
            const point3 p = curvept(c.spine, samples[i]);
            EXPECT_NEAR(frames[f][3] / frames[f][15], p.x, 1e-5);
            EXPECT_NEAR(frames[f][11] / frames[f][15], p.z, 1e-5);
            f++;
            if (c.tangent && i < ns - 1)
                f++;
        }
        EXPECT_EQ(f, c.frames);
        endlongitudinal();
        delete[] frames;
        freenuarray(keys, n, 1);
        nurbsdel(s);
    }
}

TEST(SweepFrames, CurvedSpineSamplesDenserWithSmallerTolerance)
{
    int32_t last = 0;
    for (double tol : {0.5, 0.1, 0.01}) {
        nurbs *key = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 1}});
        nurbs *s = makesweeprecord(circle(3), {key});
        sweeptolerance(s, tol, 1);
        EXPECT_NEAR(sweeptolerance(s, 0, 0), tol, 1e-12);
        chksweepparts(s);
        sweepsettings(s);
        nuarray keys = nullptr;
        const int32_t n = makenuarray(s, &keys);
        int32_t degree = 0, ns = 0;
        float *samples = nullptr;
        dmatrix4 *frames = nullptr;
        initlongitudinal(keys, n, &degree, &samples, &ns, &frames);
        EXPECT_GT(ns, last);
        for (int32_t i = 1; i < ns; i++)
            EXPECT_GT(samples[i], samples[i - 1]);
        last = ns;
        endlongitudinal();
        delete[] frames;
        freenuarray(keys, n, 1);
        nurbsdel(s);
    }
}

TEST(SweepSettings, DefaultsMarksAndNull)
{
    EXPECT_EQ(sweeptolerance(nullptr, 1, 1), 0.001);
    EXPECT_EQ(sweeptangmode(nullptr, 1, 1), 0);
    nurbs *s = nurbsalloc(Patch, Sweep);
    EXPECT_EQ(sweeptolerance(s, 0, 0), 0.15);
    EXPECT_EQ(sweeptolerance(s, 0.00001, 1), 0.001);  // no spine: nothing to mark
    nurbs *spine = line(2, 1);
    nurbslink(s, SLOT_OPERATOR_NU, spine, 1, 0);
    spine->flags &= ~NU_CHANGEBITS;
    EXPECT_EQ(sweeptangmode(s, 1, 1), 1);
    EXPECT_EQ(spine->flags & NU_MARK_ALL, NU_MARK_ALL);
    nurbsdel(spine);
    nurbsdel(s);
}

TEST(SweepFrames, EqualKeyPositionsArePushedApart)
{
    nurbs *a = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 1}});
    nurbs *b = nurbscopy(a, 0);
    nurbs *c = nurbscopy(a, 0);
    a->pos = 0.5, b->pos = 0.5, c->pos = 1;
    nurbs *s = makesweeprecord(line(4, 2), {a, b, c});
    EXPECT_NE(chknurbs(s), 0);
    EXPECT_NEAR(b->pos, 0.5002, 1e-12);
    EXPECT_EQ(a->pos, 0.5);
    nurbsdel(s);
}

// Every surface point of a straight sweep lies at the contour's offset in
// the spine's (constant) frame, scaled and turned by the deformation curves.
TEST(SweepBuild, StraightSpineIsAnExtrusion)
{
    struct Case {
        std::vector<std::pair<int32_t, float>> defs;
        double a, b, c, d;  // contour (x, y) -> (a x + b y, c x + d y)
        int tangent;
    };
    const Case cases[] = {
        {{}, 1, 0, 0, 1, 0},
        {{}, 1, 0, 0, 1, 1},
        {{{DefScalex, 2}}, 2, 0, 0, 2, 0},
        {{{DefScalex, 2}, {DefScaley, 0.5f}}, 2, 0, 0, 0.5, 0},
        {{{DefTwist, 0.25f}}, 0, -1, 1, 0, 0},
    };
    for (const auto &cs : cases) {
        nurbs *contour = circle(1);
        contour->pos = 0;
        std::vector<nurbs *> defs;
        for (auto [op, v] : cs.defs)
            defs.push_back(defcurve(op, v));
        nurbs *s = makesweeprecord(line(4, 5), {contour}, defs);
        sweeptangmode(s, cs.tangent, 1);
        EXPECT_NE(chknurbs(s), 0);
        ASSERT_EQ(s->type, Patch);
        ASSERT_GT(s->knotv[KNOT_V].n, 1);
        dmatrix4 F;
        init_curve_frame(s->Operator_nu, 1);
        curve_frame(F, s->Operator_nu, 0.5);
        const double B[3] = {F[0] / F[15], F[4] / F[15], F[8] / F[15]};
        const double N[3] = {F[1] / F[15], F[5] / F[15], F[9] / F[15]};
        float v0, v1, u0, u1;
        vrange(s, KNOT_V, &v0, &v1);
        vrange(s, KNOT_U, &u0, &u1);
        double worst = 0;
        for (int i = 0; i <= 40; i++)
            for (int j = 0; j <= 40; j++) {
                const double v = v0 + (v1 - v0) * i / 40, u = u0 + (u1 - u0) * j / 40;
                const point3 p = surf(s, v, u);
                const point3 q = curvept(contour, u);
                const double x = cs.a * q.x + cs.b * q.y, y = cs.c * q.x + cs.d * q.y;
                const double px = p.x * B[0] + p.y * B[1] + p.z * B[2];
                const double py = p.x * N[0] + p.y * N[1] + p.z * N[2];
                worst = std::max({worst, std::fabs(px - x), std::fabs(py - y)});
                EXPECT_GE(p.z, -1e-4);
                EXPECT_LE(p.z, 5 + 1e-4);
            }
        EXPECT_LT(worst, 1e-4);
        // the ends of the surface are the ends of the spine
        EXPECT_NEAR(surf(s, v0, u0).z, 0, 1e-4);
        EXPECT_NEAR(surf(s, v1, u0).z, 5, 1e-4);
        nurbsdel(s);
    }
}

// A small circle swept along a big one: every point at the small radius from
// the big circle.
TEST(SweepBuild, CircularSpineIsATorus)
{
    for (int tangent : {0, 1}) {
        nurbs *contour = circle(0.5f);
        nurbs *s = makesweeprecord(circle(3), {contour});
        sweeptangmode(s, tangent, 1);
        sweeptolerance(s, 0.01, 1);
        EXPECT_NE(chknurbs(s), 0);
        float v0, v1, u0, u1;
        vrange(s, KNOT_V, &v0, &v1);
        vrange(s, KNOT_U, &u0, &u1);
        double worst = 0;
        for (int i = 0; i <= 200; i++)
            for (int j = 0; j <= 30; j++) {
                const point3 p =
                    surf(s, v0 + (v1 - v0) * i / 200.0, u0 + (u1 - u0) * j / 30.0);
                const double d = std::hypot(std::hypot(p.x, p.y) - 3, p.z);
                worst = std::max(worst, std::fabs(d - 0.5));
            }
        EXPECT_LT(worst, 0.002) << "tangent " << tangent;
        RecordProperty(tangent ? "torus_tangent" : "torus", std::to_string(worst));
        EXPECT_TRUE(s->flags & NU_CLOSED_BOTH);
        nurbsdel(s);
    }
}

TEST(SweepBuild, RebuildsOnlyWhenAnOperandChanges)
{
    nurbs *contour = circle(1);
    nurbs *scale = defcurve(DefScalex, 1);
    nurbs *s = makesweeprecord(line(4, 5), {contour}, {scale});
    auto rebuilt = [&] {
        s->flags &= ~NU_REDISPLAY;
        const int32_t c = chknurbs(s);
        return (s->flags & NU_REDISPLAY) != 0 && c != 0;
    };
    EXPECT_TRUE(rebuilt());
    EXPECT_FALSE(rebuilt());
    EXPECT_FALSE(rebuilt());
    const point3 before = surf(s, 0.5, 0);
    // a contour point moves: rebuilt, and the surface follows
    hpoint p{2, 0, 0, 1};
    nurbspoint(contour, 0, 0, 0, &p, 1);
    nurbspoint(contour, 0, 0, 8, &p, 1);
    EXPECT_TRUE(rebuilt());
    EXPECT_FALSE(rebuilt());
    EXPECT_GT(std::hypot(surf(s, 0.5, 0).x - before.x, surf(s, 0.5, 0).y - before.y), 0.5);
    // a deformation curve changes
    hpoint q{3, 0, 0, 1};
    nurbspoint(scale, 0, 0, 0, &q, 1);
    EXPECT_TRUE(rebuilt());
    EXPECT_FALSE(rebuilt());
    // a setting marks the spine
    sweeptolerance(s, 0.05, 1);
    EXPECT_TRUE(rebuilt());
    EXPECT_FALSE(rebuilt());
    nurbsdel(s);
}

TEST(SweepBuild, RefusalsLeaveTheSurface)
{
    // no keys: 0, nothing built
    nurbs *s = makesweeprecord(line(4, 5), {});
    EXPECT_EQ(chksweep(s), 0);
    EXPECT_EQ(s->points, nullptr);
    nurbsdel(s);
    // no spine: the change report, nothing built
    nurbs *key = circle(1);
    nurbs *t = nurbsalloc(Patch, Sweep);
    nurbslink(t, SLOT_TARGET, key, 1, 0);
    nurbsdel(key);
    EXPECT_NE(chksweep(t), 0);
    EXPECT_EQ(t->points, nullptr);
    // insertcontour refuses other operators and sweeps without keys
    nurbs *r = nurbsalloc(Patch, Ruled);
    EXPECT_EQ(insertcontour(r, 0.5), nullptr);
    EXPECT_EQ(insertcontour(nullptr, 0.5), nullptr);
    nurbs *u = makesweeprecord(line(2, 1), {});
    EXPECT_EQ(insertcontour(u, 0.5), nullptr);
    EXPECT_EQ(interpolcontour(nullptr, 0, 0.5, 0), nullptr);
    nurbsdel(u);
    nurbsdel(r);
    nurbsdel(t);
}

TEST(SweepBuild, ClosedSpineAndTangentKnots)
{
    // a periodic cubic spine: closed v, nsamples + degree rows
    std::vector<hpoint> ring;
    for (int i = 0; i < 6; i++)
        ring.push_back({3 * std::cos(i * float(M_PI) / 3), 3 * std::sin(i * float(M_PI) / 3), 0, 1});
    for (int i = 0; i < 3; i++)
        ring.push_back(ring[size_t(i)]);
    std::vector<float> knots;
    for (int i = -3; i <= 9 - 0 + 0; i++)
        knots.push_back(i / 6.0f);
    nurbs *spine = make_curve(4, std::vector<float>(knots.begin(), knots.begin() + 13), ring, true);
    nurbs *s = makesweeprecord(spine, {circle(0.5f)});
    EXPECT_NE(chknurbs(s), 0);
    EXPECT_EQ(s->knotv[KNOT_V].flags & KNOT_CLOSED, KNOT_CLOSED);
    EXPECT_EQ(s->knotv[KNOT_V].order, 4);
    EXPECT_TRUE(s->flags & NU_CLOSED_BOTH);
    // the wrapped rows repeat the first ones
    const int32_t nu = s->knotv[KNOT_U].n, nv = s->knotv[KNOT_V].n;
    for (int32_t r = 0; r < 3; r++)
        for (int32_t j = 0; j < nu; j++)
            EXPECT_EQ(s->points[(nv - 3 + r) * nu + j].wx, s->points[r * nu + j].wx);
    nurbsdel(s);

    // tangent mode on cubic and quadratic spines
    for (int order : {3, 4}) {
        std::vector<hpoint> p;
        for (int i = 0; i < order + 2; i++)
            p.push_back({float(i), float((i % 2) * 2), 0, 1});
        std::vector<float> k(size_t(order), 0.0f);
        k.push_back(0.33f), k.push_back(0.66f);
        k.insert(k.end(), size_t(order), 1.0f);
        nurbs *sp = make_curve(order, k, p);
        nurbs *t = makesweeprecord(sp, {circle(0.2f)});
        sweeptangmode(t, 1, 1);
        EXPECT_NE(chknurbs(t), 0);
        const knotvector &kv = t->knotv[KNOT_V];
        ASSERT_EQ(kv.order, order);
        const int32_t n = (kv.n - 1) / 3 + 1;
        EXPECT_EQ(kv.n, 3 * (n - 1) + 1);
        for (int32_t i = 0; i < kv.n + kv.order - 1; i++)
            EXPECT_LE(kv.knots[i], kv.knots[i + 1]);
        if (order == 4) {
            // every inner sample three times
            EXPECT_EQ(kv.knots[4], kv.knots[5]);
            EXPECT_EQ(kv.knots[5], kv.knots[6]);
        } else {
            // the midpoint between the first two samples
            EXPECT_NEAR(kv.knots[3], (kv.knots[2] + kv.knots[4]) / 2, 1e-6);
        }
        nurbsdel(t);
    }

    // tangent mode with a spine of order 5 builds by interpolation
    nurbs *t = makesweeprecord(line(5, 4), {circle(1)});
    sweeptangmode(t, 1, 1);
    chknurbs(t);
    EXPECT_EQ(t->knotv[KNOT_V].order, 5);
    EXPECT_EQ(t->knotv[KNOT_V].n, 5);
    nurbsdel(t);
}

TEST(SweepBuild, CornerRowIsHalfwayBetweenSides)
{
    // an L-shaped polyline spine of order 2 turned to cubic by a cubic scale
    // curve is not needed: a quadratic with a double knot has a corner.
    nurbs *sp = make_curve(3, {0, 0, 0, 0.5f, 0.5f, 1, 1, 1},
                           {{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 2, 1}, {0, 2, 2, 1}, {0, 4, 2, 1}});
    nurbs *t = makesweeprecord(sp, {circle(0.2f)});
    sweeptangmode(t, 1, 1);
    EXPECT_NE(chknurbs(t), 0);
    const knotvector &kv = t->knotv[KNOT_V];
    const int32_t nu = t->knotv[KNOT_U].n;
    // find the row of sample 0.5
    int32_t corner = -1;
    for (int32_t i = 1; i < kv.n - 1; i++)
        if (i % 3 == 0 && std::fabs(kv.knots[i + 1] - 0.5f) < 1e-6f)
            corner = i;
    ASSERT_GT(corner, 0);
    // centre row: the contour's centre at the corner point (0, 0, 2)
    double cx = 0, cy = 0, cz = 0;
    for (int32_t j = 0; j < nu - 1; j++) {
        const hpoint &p = t->points[corner * nu + j];
        cx += p.wx / p.w, cy += p.wy / p.w, cz += p.wz / p.w;
    }
    EXPECT_NEAR(cy / (nu - 1), 0, 0.05);
    EXPECT_NEAR(cz / (nu - 1), 2, 0.05);
    nurbsdel(t);
}

TEST(SweepContours, InsertBlendsNeighbours)
{
    auto key = [](float x, double pos) {
        nurbs *c = make_curve(2, {0, 0, 1, 1}, {{x, 0, 3, 1}, {x, 1, 3, 1}});
        c->pos = pos;
        return c;
    };
    struct Case {
        double t;
        double x;
    };
    const double xs = 1 - (0.3 - 0.2) / 0.4, s = 3 * xs * xs - 2 * xs * xs * xs;
    const Case cases[] = {
        {0.3, s * 1 + (1 - s) * 5},
        {0.2, 1},
        {0.6, 5},
        {0.1, 1},  // below the first key of an open spine
        {0.9, 5},
        {-2, 1},   // clamped into the range
    };
    for (const auto &c : cases) {
        nurbs *sw = makesweeprecord(line(2, 1), {key(1, 0.2), key(5, 0.6)});
        nurbs *added = insertcontour(sw, c.t);
        ASSERT_NE(added, nullptr);
        EXPECT_NEAR(added->points[0].wx, c.x, 1e-5) << c.t;
        EXPECT_EQ(added->points[0].wz, 0);
        EXPECT_EQ(added->points[1].wy, 1);
        EXPECT_NEAR(added->pos, std::max(c.t, 0.0), 1e-6);
        EXPECT_EQ(sw->Target->Next2->Next2, added);
        EXPECT_EQ(added->refcnt, 2);
        // the sweep rebuilds through the new key
        EXPECT_NE(chknurbs(sw), 0);
        nurbsdel(added);
        nurbsdel(sw);
    }
}

TEST(SweepBuild, KeysAtBothEndsAndSubContours)
{
    // radius 1 at the start, 2 at the end of a straight spine; each key has a
    // second contour on its Next chain (a smaller circle)
    nurbs *k0 = circle(1), *k1 = circle(2);
    k0->pos = 0, k1->pos = 1;
    nurbs *n0 = circle(0.25f), *n1 = circle(0.5f);
    nurbslink(k0, SLOT_NEXT, n0, 1, 0);
    nurbslink(k1, SLOT_NEXT, n1, 1, 0);
    nurbsdel(n0);
    nurbsdel(n1);
    nurbs *s = makesweeprecord(line(4, 5), {k0, k1});
    EXPECT_NE(chknurbs(s), 0);
    ASSERT_NE(s->Next, nullptr);
    EXPECT_EQ(s->Next->type, Patch);
    EXPECT_EQ(s->In, nullptr);
    float v0, v1, u0, u1;
    vrange(s, KNOT_V, &v0, &v1);
    vrange(s, KNOT_U, &u0, &u1);
    double last = 0;
    for (int i = 0; i <= 20; i++) {
        const double v = v0 + (v1 - v0) * i / 20;
        double r = 0, rn = 0;
        for (int j = 0; j <= 16; j++) {
            const double u = u0 + (u1 - u0) * j / 16;
            const point3 p = surf(s, v, u), q = surf(s->Next, v, u);
            r = std::max(r, std::hypot(p.x, p.y));
            rn = std::max(rn, std::hypot(q.x, q.y));
        }
        if (i == 0) {
            EXPECT_NEAR(r, 1, 1e-4);
            EXPECT_NEAR(rn, 0.25, 1e-4);
        } else if (i == 20) {
            EXPECT_NEAR(r, 2, 1e-4);
            EXPECT_NEAR(rn, 0.5, 1e-4);
        }
        EXPECT_GE(r, last - 1e-4);  // widening along the spine
        EXPECT_NEAR(rn, r / 4, 1e-3);
        last = r;
    }
    // the sub-contours go: the sub-surface goes with them
    nurbs *gone = k0->Next;
    k0->Next = nullptr;
    nurbsdel(gone);
    gone = k1->Next;
    k1->Next = nullptr;
    nurbsdel(gone);
    nurbsflags(k0, NU_MARK_ALL, 0);
    EXPECT_NE(chknurbs(s), 0);
    EXPECT_EQ(s->Next, nullptr);
    nurbsdel(s);
}

// In tangent mode the rows around each inner sample follow the section's
// derivative: the legs of the Bezier rows on both sides of a sample are
// parallel and in proportion to the spans (the surface is C1 in v).
TEST(SweepBuild, TangentModeIsSmoothAcrossSamples)
{
    for (int order : {3, 4}) {
        // A quadratic spine is only C1 at its knots, where the curvature (and
        // so the turning of the frame) jumps: one span for it.
        const int np = order == 3 ? 3 : 6;
        std::vector<hpoint> p;
        for (int i = 0; i < np; i++)
            p.push_back({float(i), float(i * i) * 0.5f, 0, 1});
        std::vector<float> k(size_t(order), 0.0f);
        for (int i = 1; i < np - order + 1; i++)
            k.push_back(float(i) / float(np - order + 1));
        k.insert(k.end(), size_t(order), 1.0f);
        nurbs *t = makesweeprecord(make_curve(order, k, p), {circle(0.2f)});
        sweeptangmode(t, 1, 1);
        EXPECT_NE(chknurbs(t), 0);
        const knotvector &kv = t->knotv[KNOT_V];
        ASSERT_EQ(kv.order, order);
        const int32_t nu = t->knotv[KNOT_U].n;
        const int32_t n = (kv.n - 1) / 3 + 1;  // samples
        // sample i sits at knot index (order 4) 1 + 3i, (order 3) 3i + 1
        double worst = 0;
        EXPECT_GT(n, 2);
        for (int32_t i = 1; i < n - 1; i++) {
            const double ti = kv.knots[3 * i + 1];
            const double tp = kv.knots[3 * (i - 1) + 1], tn = kv.knots[3 * (i + 1) + 1];
            for (int32_t j = 0; j < nu; j++) {
                const hpoint &P = t->points[(3 * i - 1) * nu + j], &Q = t->points[3 * i * nu + j],
                             &R = t->points[(3 * i + 1) * nu + j];
                const double l[3] = {(Q.wx - P.wx) / (ti - tp), (Q.wy - P.wy) / (ti - tp),
                                     (Q.wz - P.wz) / (ti - tp)};
                const double r[3] = {(R.wx - Q.wx) / (tn - ti), (R.wy - Q.wy) / (tn - ti),
                                     (R.wz - Q.wz) / (tn - ti)};
                worst = std::max(worst, std::hypot(l[0] - r[0], l[1] - r[1], l[2] - r[2]) /
                                            std::hypot(r[0], r[1], r[2]));
            }
        }
        EXPECT_LT(worst, 0.02) << "order " << order;
        RecordProperty("c1_order" + std::to_string(order), std::to_string(worst));
        nurbsdel(t);
    }
}

// A circle swept along a straight spine is a cylinder of its radius in both
// modes: in tangent mode the rows beside each sample come from frames a
// step of 0.000001 away, and only frames formed in double precision keep
// their difference free of rounding.
TEST(SweepBuild, CircleAlongAStraightSpineIsACylinderInBothModes)
{
    struct Case {
        const char *what;
        int order;
        std::vector<float> knots;
        std::vector<hpoint> points;
        double origin[3], dir[3];
    } cases[] = {
        {"quadratic, uneven speed", 3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0, 1}, {1, 1, 1, 1}, {4, 4, 4, 1}}, {0, 0, 0}, {1, 1, 1}},
        {"cubic, uneven speed", 4, {0, 0, 0, 0, 1, 1, 1, 1},
         {{1, 2, 3, 1}, {2, 1.5f, 3.25f, 1}, {7, -1, 4.5f, 1}, {9, -2, 5, 1}}, {1, 2, 3}, {2, -1, 0.5}},
    };
    for (const Case &c : cases) {
        for (int tangent : {0, 1}) {
            nurbs *key = circle(1);
            key->pos = 0;
            nurbs *s = makesweeprecord(make_curve(c.order, c.knots, c.points), {key});
            sweeptangmode(s, tangent, 1);
            chknurbs(s);
            ASSERT_EQ(s->type, Patch) << c.what;
            const double len = std::sqrt(c.dir[0] * c.dir[0] + c.dir[1] * c.dir[1] + c.dir[2] * c.dir[2]);
            const double d[3] = {c.dir[0] / len, c.dir[1] / len, c.dir[2] / len};
            double worst = 0;
            for (int i = 0; i <= 40; i++) {
                for (int j = 0; j <= 40; j++) {
                    point3 q;
                    nurbseval(s, i / 40.0, j / 40.0, &q);
                    const double v[3] = {q.x - c.origin[0], q.y - c.origin[1], q.z - c.origin[2]};
                    const double along = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
                    const double off[3] = {v[0] - along * d[0], v[1] - along * d[1], v[2] - along * d[2]};
                    const double r = std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
                    worst = std::max(worst, std::fabs(r - 1));
                }
            }
            EXPECT_LT(worst, 1e-5) << c.what << (tangent ? ", tangent mode" : "");
            nurbsdel(s);
        }
    }
}
