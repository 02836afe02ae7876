#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "core/hpoint.h"
#include "core/nurbs.h"
#include "eval/evaluate.h"
#include "eval/frames.h"
#include "edit/orderraise.h"
#include "nurbs_testutil.h"

using nurbstest::LogCapture;
using nurbstest::make_curve;
using nurbstest::make_patch;

namespace {

constexpr double kHalfRoot2 = 0.70710678118654752;

// The unit circle as a rational quadratic of 9 points (weights 1 and 1/sqrt 2).
nurbs *unit_circle()
{
    const float w = float(kHalfRoot2);
    std::vector<hpoint> p = {{1, 0, 0, 1},  {w, w, 0, w},   {0, 1, 0, 1},   {-w, w, 0, w}, {-1, 0, 0, 1},
                             {-w, -w, 0, w}, {0, -1, 0, 1}, {w, -w, 0, w}, {1, 0, 0, 1}};
    return make_curve(3, {0, 0, 0, .25f, .25f, .5f, .5f, .75f, .75f, 1, 1, 1}, p);
}

// A closed (periodic) cubic through a square-ish polygon in the plane z = 0:
// 5 free points and 3 wrapped copies.
nurbs *closed_planar_cubic()
{
    std::vector<hpoint> free = {{1, 0, 0, 1}, {0.3f, 1, 0, 1}, {-1, 0.8f, 0, 1}, {-0.9f, -1, 0, 1}, {0.5f, -1.2f, 0, 1}};
    std::vector<hpoint> p = free;
    for (int i = 0; i < 3; i++)
        p.push_back(free[i]);
    // n = 8, order 4: range knots[3..8] = 0 .. 1 in 5 spans, periodic ends.
    std::vector<float> kn(12);
    for (int i = 0; i < 12; i++)
        kn[i] = float(i - 3) / 5.0f;
    return make_curve(4, kn, p, true);
}

point3 euclid(const hpoint &p)
{
    point3 q;
    hpointto3d(&p, &q);
    return q;
}

void column(const dmatrix4 M, int c, double out[3])
{
    double w = M[15];
    for (int r = 0; r < 3; r++)
        out[r] = M[r * 4 + c] / w;
}

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The first three columns are orthonormal and right-handed (B = N x T).
void expect_orthonormal_frame(const dmatrix4 M)
{
    double B[3], N[3], T[3];
    column(M, 0, B);
    column(M, 1, N);
    column(M, 2, T);
    EXPECT_NEAR(dot(B, B), 1.0, 1e-5);
    EXPECT_NEAR(dot(N, N), 1.0, 1e-5);
    EXPECT_NEAR(dot(T, T), 1.0, 1e-5);
    EXPECT_NEAR(dot(B, N), 0.0, 1e-5);
    EXPECT_NEAR(dot(B, T), 0.0, 1e-5);
    EXPECT_NEAR(dot(N, T), 0.0, 1e-5);
    double NxT[3] = {N[1] * T[2] - N[2] * T[1], N[2] * T[0] - N[0] * T[2], N[0] * T[1] - N[1] * T[0]};
    EXPECT_NEAR(dot(NxT, B), 1.0, 1e-5);
}

bool is_identity(const dmatrix4 M)
{
    for (int i = 0; i < 16; i++)
        if (M[i] != (i % 5 == 0 ? 1.0 : 0.0))
            return false;
    return true;
}

}  // namespace

// ---- basis ----

TEST(Basis, ClampedCubicValuesInsideAndAtTheEnd)
{
    float kn[] = {0, 0, 0, 0, 1, 1, 1, 1};
    knotvector kv{0, 4, 4, 0, kn};
    struct {
        double t;
        float v[4];
    } cases[] = {{0.5, {0.125f, 0.375f, 0.375f, 0.125f}}, {1.0, {0, 0, 0, 1}}, {0.0, {1, 0, 0, 0}}};
    for (const auto &c : cases) {
        float v[4];
        int32_t first = -5;
        nubasis(v, &first, &kv, c.t);
        EXPECT_EQ(first, 0) << c.t;
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(v[i], c.v[i], 1e-7) << "t " << c.t << " i " << i;
    }
}

// On a periodic vector the basis sums to 1 over the whole range, the range end
// included, and the first index stays inside the point array.
TEST(Basis, PeriodicVectorPartitionOfUnityUpToTheRangeEnd)
{
    nurbs *nu = closed_planar_cubic();
    const knotvector &kv = nu->knotv[KNOT_U];
    for (double t : {0.0, 0.013, 0.2, 0.5, 0.77, 0.999, 1.0}) {
        float v[4];
        int32_t first;
        nubasis(v, &first, &kv, t);
        ASSERT_GE(first, 0);
        ASSERT_LE(first + 3, kv.n - 1) << t;
        EXPECT_NEAR(v[0] + v[1] + v[2] + v[3], 1.0, 1e-6) << t;
        // The basis reproduces the curve point.
        hpoint P;
        curveeval(nu, t, &P, nullptr, nullptr);
        double x = 0, y = 0;
        for (int i = 0; i < 4; i++) {
            x += v[i] * nu->points[first + i].wx;
            y += v[i] * nu->points[first + i].wy;
        }
        EXPECT_NEAR(x, P.wx, 1e-5) << t;
        EXPECT_NEAR(y, P.wy, 1e-5) << t;
    }
    nurbsdel(nu);
}

// ---- points and derivatives ----

TEST(CurveEval, LineOfTwoPoints)
{
    nurbs *nu = make_curve(2, {0, 0, 2, 2}, {{1, 1, 1, 1}, {5, 1, 1, 1}});
    hpoint P, D1, D2;
    curveeval(nu, 0.5, &P, &D1, &D2);
    EXPECT_NEAR(P.wx, 2.0, 1e-6);
    EXPECT_NEAR(P.wy, 1.0, 1e-6);
    EXPECT_NEAR(D1.wx, 2.0, 1e-6);  // segment (4, 0, 0) over the knot span 2
    EXPECT_NEAR(D1.wy, 0.0, 1e-6);
    EXPECT_EQ(D1.w, 0.0f);
    EXPECT_EQ(D2.wx, 0.0f);
    nurbsdel(nu);
}

TEST(CurveEval, RationalCircleStaysOnTheUnitCircle)
{
    nurbs *nu = unit_circle();
    for (int i = 0; i <= 400; i++) {
        double t = i / 400.0;
        hpoint P, D1, D2;
        curveeval(nu, t, &P, &D1, &D2);
        point3 p = euclid(P);
        ASSERT_NEAR(std::hypot(p.x, p.y), 1.0, 2e-6) << t;
        EXPECT_EQ(p.z, 0.0);
        // The tangent is perpendicular to the radius, counter-clockwise.
        double tangent = std::hypot(D1.wx, D1.wy);
        ASSERT_GT(tangent, 1.0);
        EXPECT_NEAR((p.x * D1.wx + p.y * D1.wy) / tangent, 0.0, 1e-5) << t;
        EXPECT_GT(p.x * D1.wy - p.y * D1.wx, 0.0) << t;
    }
    nurbsdel(nu);
}

// At the end of a periodic range the evaluation must neither read past the
// point array nor jump: point and derivatives equal those at the start.
TEST(CurveEval, PeriodicSeamMatchesAndStaysInsideTheArrays)
{
    struct Case {
        int order;
        int free_points;
    } cases[] = {{2, 4}, {3, 4}, {4, 5}, {6, 6}};
    for (const Case &c : cases) {
        const int k = c.order, m = c.free_points, n = m + k - 1;
        std::vector<hpoint> pts;
        for (int i = 0; i < n; i++) {
            double a = 2 * M_PI * (i % m) / m;
            float w = (i % m) % 2 ? 1.5f : 1.0f;
            pts.push_back({float(std::cos(a)) * w, float(std::sin(a)) * w, float(0.3 * (i % m)) * w, w});
        }
        std::vector<float> kn(size_t(k + n));
        for (int i = 0; i < k + n; i++)
            kn[size_t(i)] = float(i - (k - 1)) / float(m);
        // Exact-size arrays: any read past them shows under the address sanitizer.
        std::vector<float> knots(kn);
        std::vector<hpoint> points(pts);
        hpoint P0, A0, B0, P1, A1, B1;
        curveevalraw(knots.data(), k, n, 1, points.data(), 0.0, &P0, &A0, &B0);
        curveevalraw(knots.data(), k, n, 1, points.data(), 1.0, &P1, &A1, &B1);
        for (auto [x, y] : {std::pair{P0.wx, P1.wx}, {P0.wy, P1.wy}, {P0.wz, P1.wz}, {P0.w, P1.w}, {A0.wx, A1.wx},
                            {A0.wy, A1.wy}, {A0.wz, A1.wz}})
            EXPECT_NEAR(x, y, 1e-4) << "order " << k;
        if (k > 3) {
            EXPECT_NEAR(B0.wx, B1.wx, 1e-3 * (1 + std::fabs(B0.wx))) << "order " << k;
        }
        // Parameters beyond the range stay on the end spans: the point is the
        // end span's polynomial carried on, found here by extrapolating k
        // points sampled inside that span (Lagrange form, per component).
        const float first_lo = knots[size_t(k - 1)], first_hi = knots[size_t(k)];
        const float last_lo = knots[size_t(n - 1)], last_hi = knots[size_t(n)];
        for (auto [t, lo, hi] : {std::tuple{-0.5, first_lo, first_hi}, {1.5, last_lo, last_hi}}) {
            std::vector<double> xs;
            std::vector<dhpoint> ys;
            for (int i = 0; i < k; i++) {
                const double x = lo + (hi - lo) * (0.1 + 0.8 * i / (k - 1));
                dhpoint Q;
                curveevalrawd(knots.data(), k, n, 1, points.data(), x, &Q, nullptr, nullptr);
                xs.push_back(x);
                ys.push_back(Q);
            }
            double want[4] = {0, 0, 0, 0};
            for (int i = 0; i < k; i++) {
                double l = 1;
                for (int j = 0; j < k; j++)
                    if (j != i)
                        l *= (t - xs[size_t(j)]) / (xs[size_t(i)] - xs[size_t(j)]);
                const dhpoint &y = ys[size_t(i)];
                want[0] += l * y.wx;
                want[1] += l * y.wy;
                want[2] += l * y.wz;
                want[3] += l * y.w;
            }
            dhpoint P{9, 9, 9, 9};
            curveevalrawd(knots.data(), k, n, 1, points.data(), t, &P, nullptr, nullptr);
            const double got[4] = {P.wx, P.wy, P.wz, P.w};
            for (int i = 0; i < 4; i++)
                EXPECT_NEAR(got[i], want[i], 1e-7 * (1 + std::fabs(want[i]))) << "order " << k << " t " << t;
        }
        // NaN reads only the first span's points and knots (the arrays are
        // exact-size) and gives NaN, not some point of the curve.
        hpoint P{9, 9, 9, 9};
        curveevalraw(knots.data(), k, n, 1, points.data(), std::nan(""), &P, nullptr, nullptr);
        EXPECT_TRUE(std::isnan(P.wx)) << "order " << k;
    }
}

// A periodic vector may repeat its end knot (order raising makes such vectors
// for every closed direction): the span before the range end is then empty,
// and the end of the range is evaluated on the last span that is not.
TEST(CurveEval, PeriodicEndWithARepeatedEndKnot)
{
    nurbs *nu = make_curve(3, {-0.5f, 0, 0, 0.25f, 0.5f, 1, 1, 1.25f, 1.5f},
                           {{1, 0, 0, 1}, {0, 1, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}},
                           true);
    hpoint P{9, 9, 9, 9}, D1, D2;
    curveeval(nu, 1.0, &P, &D1, &D2);
    // The curve's value at 0 and its limit from the left.
    EXPECT_NEAR(P.wx, 1.0, 1e-6);
    EXPECT_NEAR(P.wy, 0.0, 1e-6);
    EXPECT_NEAR(P.w, 1.0, 1e-6);
    hpoint L;
    curveeval(nu, 1.0 - 1e-6, &L, nullptr, nullptr);
    EXPECT_NEAR(L.wx, P.wx, 1e-5);
    EXPECT_NEAR(L.wy, P.wy, 1e-5);
    dmatrix34 F;
    nurbsframe(nu, 0, 1.0, F);
    for (int i = 0; i < 12; i++)
        EXPECT_TRUE(std::isfinite(F[i])) << i;
    EXPECT_NEAR(F[3], 1.0, 1e-6);
    EXPECT_NEAR(F[7], 0.0, 1e-6);
    nurbsdel(nu);
}

// Raising the order of closed directions: the raised curve and patch are the
// old ones at every parameter, the range end included.
TEST(CurveEval, RaisedClosedCurveAndPatchKeepTheirEndPoint)
{
    std::vector<hpoint> free = {{1, 0, 0, 1}, {0.6f, 1.2f, 0.4f, 2}, {-1, 0.8f, 0, 1}, {-0.9f, -1, 0.2f, 1}, {0.5f, -1.2f, 0, 1}};
    std::vector<hpoint> p = free;
    for (int i = 0; i < 3; i++)
        p.push_back(free[size_t(i)]);
    std::vector<float> kn(12);
    for (int i = 0; i < 12; i++)
        kn[size_t(i)] = -0.6f + 0.2f * float(i);
    nurbs *curve = make_curve(4, kn, p, true);
    nurbs *raised = nuraiseorder(curve, KNOT_U);
    ASSERT_NE(raised, nullptr);
    // The patch: two rows of the same closed cubic, one lifted in z.
    std::vector<hpoint> grid = p;
    for (hpoint q : p) {
        q.wz += 2 * q.w;
        grid.push_back(q);
    }
    nurbs *patch = make_patch(2, {0, 0, 1, 1}, 2, 4, kn, 8, grid);
    patch->knotv[KNOT_U].flags |= KNOT_CLOSED;
    nurbs *rpatch = nuraiseorder(patch, KNOT_U);
    ASSERT_NE(rpatch, nullptr);
    for (double t : {0.0, 0.37, 0.9, 1.0}) {
        hpoint A, B, C, D;
        curveeval(curve, t, &A, nullptr, nullptr);
        curveeval(raised, t, &B, nullptr, nullptr);
        patcheval(patch, 0.5, t, &C, nullptr, nullptr);
        patcheval(rpatch, 0.5, t, &D, nullptr, nullptr);
        for (auto [x, y] : {std::pair{A.wx, B.wx}, {A.wy, B.wy}, {A.wz, B.wz}, {A.w, B.w}, {C.wx, D.wx},
                            {C.wy, D.wy}, {C.wz, D.wz}, {C.w, D.w}})
            EXPECT_NEAR(x, y, 1e-5) << "t " << t;
    }
    nurbsdel(rpatch);
    nurbsdel(patch);
    nurbsdel(raised);
    nurbsdel(curve);
}

// The second vector of curveeval is the scaled second difference c / h times
// (R0 - 2 R1 + R2) of the evaluation table, not the exact second derivative
// (which is 2 (0, -3, 0) and (-4, -4, 4) in these two cases).
TEST(CurveEval, SecondVectorIsTheScaledSecondDifference)
{
    struct Case {
        int order;
        std::vector<float> knots;
        std::vector<hpoint> points;
        double t;
        float want[3];
    } cases[] = {
        {4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1}}, 0.0, {0, -3, 0}},
        {3, {0, 0, 0, 0.2f, 1, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}}, 0.6, {-2.5f, -2.5f, 2.5f}},
    };
    for (const Case &c : cases) {
        nurbs *nu = make_curve(c.order, c.knots, c.points);
        hpoint P, D1, D2{9, 9, 9, 9};
        curveeval(nu, c.t, &P, &D1, &D2);
        EXPECT_NEAR(D2.wx, c.want[0], 1e-5) << "order " << c.order;
        EXPECT_NEAR(D2.wy, c.want[1], 1e-5) << "order " << c.order;
        EXPECT_NEAR(D2.wz, c.want[2], 1e-5) << "order " << c.order;
        EXPECT_EQ(D2.w, 0.0f);
        dhpoint Pd, D1d, D2d;
        curveevald(nu, c.t, &Pd, &D1d, &D2d);
        EXPECT_NEAR(D2d.wx, c.want[0], 1e-7);
        EXPECT_NEAR(D2d.wy, c.want[1], 1e-7);
        EXPECT_NEAR(D2d.wz, c.want[2], 1e-7);
        nurbsdel(nu);
    }
}

TEST(CurveEval, WrongRecordsWriteNothing)
{
    // Orders beyond the evaluation tables, or fewer points than the order.
    std::vector<float> kn(24, 0.0f);
    std::vector<hpoint> pts(12, hpoint{1, 1, 1, 1});
    for (auto [order, n] : {std::pair{12, 12}, {1, 12}, {4, 3}}) {
        hpoint Q{7, 7, 7, 7};
        curveevalraw(kn.data(), order, n, 0, pts.data(), 0.5, &Q, nullptr, nullptr);
        EXPECT_EQ(Q.wx, 7.0f) << order;
    }

    nurbs *patch = newnurbs(0, 3, 3, 0, 2, 2);
    nurbs *curve = newnurbs(0, 0, 4, 0, 0, 4);
    hpoint P{7, 7, 7, 7}, D{7, 7, 7, 7};
    curveeval(patch, 0.5, &P, &D, nullptr);
    curveeval(nullptr, 0.5, &P, &D, nullptr);
    patcheval(curve, 0.5, 0.5, &P, &D, nullptr);
    EXPECT_EQ(P.wx, 7.0f);
    EXPECT_EQ(D.wx, 7.0f);

    nurbs *hyper = newnurbs(2, 2, 2, 2, 2, 2);
    point3 out{5, 5, 5};
    LogCapture log;
    nurbseval(hyper, 0.5, 0.5, &out);
    EXPECT_EQ(log.text(), "nurbseval: cannot evaluate hyperpatch\n");
    EXPECT_EQ(out.x, 0.0);
    nurbseval(nullptr, 0.5, 0.5, &out);
    EXPECT_EQ(out.x, 0.0);
    nurbsdel(patch);
    nurbsdel(curve);
    nurbsdel(hyper);
}

// Knots out of order (as a damaged record image may hold them) never give a
// span off the control points: a vector of exactly order points has only
// span order - 1, and evaluation there reads the points it has.
TEST(CurveEval, KnotsOutOfOrderKeepTheSpanOnThePoints)
{
    const std::vector<float> knots = {1.5e-36f, 0, 0, 0, 0, 1.875f, 0, 0, 0, 1.875f, 0, 0};
    for (double t : {-1.0, 0.0, 0.37, 1.0, 2.0})
        EXPECT_EQ(evalspan(knots.data(), 6, 6, t), 5) << "t " << t;
    std::vector<hpoint> p(6, hpoint{1, 2, 3, 1});
    nurbs *nu = make_curve(6, knots, p);
    hpoint P{}, D1{}, D2{};
    curveeval(nu, 0.0, &P, &D1, &D2);
    nurbsdel(nu);
}

// deboorpoint with index = span - 1 evaluates that span like curveeval.
TEST(CurveEval, DeboorPointOfOneSpan)
{
    std::vector<hpoint> p = {{0, 0, 0, 1}, {1, 2, 0, 2}, {2, -1, 1, 1}, {3, 0, 2, 1}, {4, 3, 0, 0.5f}, {5, 0, 0, 1}};
    nurbs *nu = make_curve(4, {0, 0, 0, 0, .3f, .6f, 1, 1, 1, 1}, p);
    for (double t : {0.1, 0.35, 0.7, 0.99}) {
        int s = evalspan(nu->knotv[KNOT_U].knots, 4, 6, t);
        hpoint a, b;
        deboorpoint(nu->knotv[KNOT_U].knots, nu->points, 3, 3, s - 1, t, &a);
        curveeval(nu, t, &b, nullptr, nullptr);
        EXPECT_NEAR(a.wx, b.wx, 1e-5);
        EXPECT_NEAR(a.wy, b.wy, 1e-5);
        EXPECT_NEAR(a.w, b.w, 1e-6);
    }
    hpoint c;
    deboorpoint(nu->knotv[KNOT_U].knots, nu->points, 3, 0, 2, 0.5, &c);
    EXPECT_EQ(c.wx, 2.0f);
    nurbsdel(nu);
}

// The table's edges are the two halves of a Bezier subdivision.
TEST(Blossom, ExtractModesGiveSubdivisionHalves)
{
    const hpoint P[4] = {{0, 0, 0, 1}, {1, 3, 0, 1}, {3, 3, 0, 1}, {4, 0, 0, 1}};
    const float bez[6] = {0, 0, 0, 1, 1, 1};
    const double t = 0.3;
    double args[3] = {t, t, t};
    blossomtab tab;
    blossomtable(&tab, 3, 3, bez, args);
    blossomrun(&tab, P, 1);
    auto bezier = [](const hpoint *q, double s) {
        double a = (1 - s) * (1 - s) * (1 - s), b = 3 * s * (1 - s) * (1 - s), c = 3 * s * s * (1 - s), d = s * s * s;
        return std::pair{a * q[0].wx + b * q[1].wx + c * q[2].wx + d * q[3].wx,
                         a * q[0].wy + b * q[1].wy + c * q[2].wy + d * q[3].wy};
    };
    hpoint all[8];
    all[0] = P[0];
    ASSERT_EQ(blossomextract(&tab, all + 1, 1, BLOSSOM_LEFTALL | BLOSSOM_ADDLAST), 6);
    hpoint firsts[3], right[4];
    ASSERT_EQ(blossomextract(&tab, firsts, 1, BLOSSOM_FIRSTS), 3);
    ASSERT_EQ(blossomextract(&tab, right, 1, BLOSSOM_RIGHT | BLOSSOM_ADDLAST), 4);
    hpoint left[4] = {P[0], firsts[0], firsts[1], firsts[2]};
    for (double s : {0.0, 0.25, 0.5, 1.0}) {
        auto whole_left = bezier(P, s * t), whole_right = bezier(P, t + s * (1 - t));
        auto l = bezier(left, s), r = bezier(right, s), l2 = bezier(all, s), r2 = bezier(all + 3, s);
        EXPECT_NEAR(l.first, whole_left.first, 1e-5);
        EXPECT_NEAR(l.second, whole_left.second, 1e-5);
        EXPECT_NEAR(r.first, whole_right.first, 1e-5);
        EXPECT_NEAR(l2.second, whole_left.second, 1e-5);
        EXPECT_NEAR(r2.second, whole_right.second, 1e-5);
    }
    // The other modes pick these counts of points from a cubic table.
    struct {
        int mode, count;
    } counts[] = {{BLOSSOM_SECOND, 4}, {BLOSSOM_LEFTLAST, 3}, {BLOSSOM_LASTRIGHT, 3}, {BLOSSOM_SECOND1, 3}, {0, 0}};
    hpoint out[8];
    for (auto c : counts)
        EXPECT_EQ(blossomextract(&tab, out, 1, c.mode), c.count) << c.mode;
}

TEST(PatchEval, IsoCurveAgreesWithThePatch)
{
    std::vector<hpoint> p;
    for (int v = 0; v < 4; v++)
        for (int u = 0; u < 5; u++)
            p.push_back({float(u), float(v), float((u * v) % 3), 1.0f + 0.25f * float((u + v) % 2)});
    nurbs *nu = make_patch(3, {0, 0, 0, .4f, 1, 1, 1}, 4, 4, {0, 0, 0, 0, .5f, 1, 1, 1, 1}, 5, p);
    ASSERT_EQ(nu->type, Patch);
    nurbs *iso_u = nurbsisocurve(nu, 2, 0.3);  // the curve u = 0.3, running along v
    nurbs *iso_v = nurbsisocurve(nu, 1, 0.6);  // the curve v = 0.6, running along u
    ASSERT_TRUE(iso_u && iso_v);
    EXPECT_EQ(iso_u->knotv[KNOT_U].n, 4);
    EXPECT_EQ(iso_v->knotv[KNOT_U].n, 5);
    for (double s : {0.0, 0.2, 0.45, 0.8, 1.0}) {
        hpoint a, b;
        patcheval(nu, s, 0.3, &a, nullptr, nullptr);
        curveeval(iso_u, s, &b, nullptr, nullptr);
        EXPECT_NEAR(a.wx, b.wx, 1e-5);
        EXPECT_NEAR(a.wz, b.wz, 1e-5);
        patcheval(nu, 0.6, s, &a, nullptr, nullptr);
        curveeval(iso_v, s, &b, nullptr, nullptr);
        EXPECT_NEAR(a.wy, b.wy, 1e-5);
        EXPECT_NEAR(a.w, b.w, 1e-6);
    }
    EXPECT_EQ(nurbsisocurve(nu, 3, 0.5), nullptr);
    nurbsdel(iso_u);
    nurbsdel(iso_v);
    nurbsdel(nu);
}

// ---- frames ----

TEST(PolygonPlane, TriangleCoincidentAndCollinearPoints)
{
    float plane[4];
    hpoint tri[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    polygonplane(plane, tri, 3);
    // Normal (0, 0, -1) has one clearly negative component: negated.
    EXPECT_FLOAT_EQ(plane[2], 1.0f);
    EXPECT_FLOAT_EQ(plane[3], 0.0f);

    hpoint same[3] = {{2, 3, 4, 1}, {4, 6, 8, 2}, {2, 3, 4, 1}};
    polygonplane(plane, same, 3);
    // A plane through the points: a x + b y + c z + d = 0 at (2, 3, 4).
    EXPECT_NEAR(plane[0] * 2 + plane[1] * 3 + plane[2] * 4 + plane[3], 0.0, 1e-6);

    hpoint line[3] = {{0, 0, 1, 1}, {1, 1, 1, 1}, {2, 2, 1, 1}};
    polygonplane(plane, line, 3);
    for (const hpoint &p : line)
        EXPECT_NEAR(plane[0] * p.wx + plane[1] * p.wy + plane[2] * p.wz + plane[3], 0.0, 1e-5);
}

TEST(CurveFrame, PlanarClosedCurveKeepsItsNormalAndTurnsSmoothly)
{
    nurbs *nu = closed_planar_cubic();
    init_curve_frame(nu, 1);
    double last_T[3] = {0, 0, 0};
    for (int i = 0; i <= 100; i++) {
        double t = i / 100.0;
        dmatrix4 M;
        curve_frame(M, nu, t);
        expect_orthonormal_frame(M);
        double N[3], T[3];
        column(M, 1, N);
        column(M, 2, T);
        EXPECT_NEAR(N[2], 1.0, 1e-6) << t;  // the plane normal, sign normalised
        if (i > 0) {
            EXPECT_GT(dot(T, last_T), 0.8) << t;
        }
        std::copy(T, T + 3, last_T);
        hpoint P;
        curveeval(nu, t, &P, nullptr, nullptr);
        EXPECT_NEAR(M[3] / M[15], P.wx / P.w, 1e-6);
        EXPECT_NEAR(M[7] / M[15], P.wy / P.w, 1e-6);
    }
    nurbsdel(nu);
}

// A non-planar curve that starts with an S in the plane z = 0: the normal
// T x D2 turns over at the inflection; with flip tracking the frames stay
// continuous there (also on the frames right after the flip).
TEST(CurveFrame, FlipTrackingKeepsTheNormalContinuous)
{
    std::vector<hpoint> p = {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, -1, 0, 1}, {4, -1, 0, 1}, {5, 0, 0, 1}, {6, 0, 2, 1}};
    nurbs *nu = make_curve(4, {0, 0, 0, 0, .25f, .5f, .75f, 1, 1, 1, 1}, p);
    for (int track : {0, 1}) {
        init_curve_frame(nu, track);
        double last_N[3] = {0, 0, 0};
        int jumps = 0;
        for (int i = 0; i <= 200; i++) {
            dmatrix4 M;
            curve_frame(M, nu, i / 200.0);
            expect_orthonormal_frame(M);
            double N[3];
            column(M, 1, N);
            if (i > 0 && dot(N, last_N) < 0)
                jumps++;
            std::copy(N, N + 3, last_N);
        }
        if (track) {
            EXPECT_EQ(jumps, 0);
        } else {
            EXPECT_GT(jumps, 0);  // the curve really has an inflection
        }
    }
    nurbsdel(nu);
}

// Frames along a non-planar curve whose first span is straight (D2 = 0 there)
// and whose first points coincide (no tangent at 0): the frame keeps its
// position and a valid set of axes in every mode.
TEST(CurveFrame, DegenerateTangentAndCurvatureFallBack)
{
    std::vector<hpoint> p = {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 1, 1, 1}, {4, 3, 2, 1}};
    nurbs *nu = make_curve(4, {0, 0, 0, 0, .25f, .5f, .75f, 1, 1, 1, 1}, p);
    for (int32_t mode : {1, 0}) {
        curve_frame_mode(nu, &mode, 1);
        init_curve_frame(nu, 1);
        for (double t : {0.0, 0.3, 0.4, 0.6, 1.0}) {
            dmatrix4 M;
            curve_frame(M, nu, t);
            SCOPED_TRACE(testing::Message() << "mode " << mode << " t " << t);
            EXPECT_FALSE(is_identity(M));
            expect_orthonormal_frame(M);
            hpoint P;
            curveeval(nu, t, &P, nullptr, nullptr);
            EXPECT_NEAR(M[3] / M[15], P.wx, 1e-3);
            EXPECT_NEAR(M[7] / M[15], P.wy, 1e-3);
            if (t < 0.5) {
                double T[3];
                column(M, 2, T);
                EXPECT_NEAR(T[0], 1.0, 1e-4);  // along the straight start
            }
        }
    }
    nurbsdel(nu);
}

TEST(CurveFrame, NormalFollowsTheCurvatureSide)
{
    // A helix-like cubic.  With N = T x D2, the first column B = N x T is the
    // direction of D2's part normal to T: the side the curve bends to.
    std::vector<hpoint> p = {{1, 0, 0, 1}, {1, 1, 0.3f, 1}, {0, 1.4f, 0.6f, 1}, {-1, 1, 0.9f, 1}, {-1, 0, 1.2f, 1}};
    nurbs *nu = make_curve(4, {0, 0, 0, 0, .5f, 1, 1, 1, 1}, p);
    init_curve_frame(nu, 0);
    for (double t : {0.1, 0.5, 0.9}) {
        dmatrix4 M;
        curve_frame(M, nu, t);
        expect_orthonormal_frame(M);
        hpoint P, D1, D2;
        curveeval(nu, t, &P, &D1, &D2);
        double d2[3] = {D2.wx, D2.wy, D2.wz}, d1[3] = {D1.wx, D1.wy, D1.wz};
        double T[3], B[3];
        column(M, 2, T);
        column(M, 0, B);
        EXPECT_NEAR(dot(T, d1), std::sqrt(dot(d1, d1)), 1e-4);
        EXPECT_GT(dot(B, d2), 0.0) << t;
    }
    nurbsdel(nu);
}

TEST(CurveFrame, ModeIsStoredInvertedInTheAuxiliaryMatrix)
{
    nurbs *nu = newnurbs(0, 0, 4, 0, 0, 4);
    EXPECT_EQ(curve_frame_mode(nu, nullptr, 0), 1);
    nu->flags = 0;
    int32_t zero = 0, one = 1;
    EXPECT_EQ(curve_frame_mode(nu, &zero, 1), 0);
    EXPECT_EQ(nu->auxmat[AUX_FRAMEMODE], 1.0);
    EXPECT_EQ(nu->flags & 0x200F, 0x200Fu);
    EXPECT_EQ(curve_frame_mode(nu, &one, 1), 1);
    EXPECT_EQ(nu->auxmat[AUX_FRAMEMODE], 0.0);
    nurbs *patch = newnurbs(0, 2, 2, 0, 2, 2);
    EXPECT_EQ(curve_frame_mode(patch, &zero, 1), 1);
    EXPECT_EQ(curve_frame_mode(nullptr, nullptr, 0), 1);
    nurbsdel(nu);
    nurbsdel(patch);
}

TEST(CurveFrame, OtherRecordsGiveTheIdentityAndAMessage)
{
    nurbs *patch = newnurbs(0, 2, 2, 0, 2, 2);
    nurbs *hyper = newnurbs(2, 2, 2, 2, 2, 2);
    LogCapture log;
    dmatrix4 M;
    M[0] = 5;
    curve_frame(M, patch, 0.5);
    EXPECT_TRUE(is_identity(M));
    EXPECT_NE(log.text().find("only defined for curves\n"), std::string::npos);
    EXPECT_EQ(log.text().rfind("curve_frame: ", 0), 0u);

    LogCapture log2;
    dmatrix34 F;
    nurbsframe(hyper, 0.5, 0.5, F);
    EXPECT_EQ(log2.text(), "nurbsframe: unsupported type for frame 2\n");
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(F[i], i % 5 == 0 ? 1.0 : 0.0);
    nurbsdel(patch);
    nurbsdel(hyper);
}

TEST(PatchFrame, ColumnsArePartialDerivativesAndTheirCross)
{
    // A bilinear patch over the rectangle [0, 2] x [0, 3] in z = 1, weight 2.
    std::vector<hpoint> p = {{0, 0, 2, 2}, {4, 0, 2, 2}, {0, 6, 2, 2}, {4, 6, 2, 2}};
    nurbs *nu = make_patch(2, {0, 0, 1, 1}, 2, 2, {0, 0, 1, 1}, 2, p);
    dmatrix4 M;
    patchframe(M, nu, 0.5, 0.25);
    double Dv[3], Du[3], Nn[3];
    column(M, 0, Dv);
    column(M, 1, Du);
    column(M, 2, Nn);
    EXPECT_NEAR(Dv[1], 1.0, 1e-6);
    EXPECT_NEAR(Du[0], 1.0, 1e-6);
    EXPECT_NEAR(Nn[2], 1.0, 1e-6);  // Du x Dv = x cross y
    EXPECT_NEAR(M[3] / M[15], 0.5, 1e-6);
    EXPECT_NEAR(M[7] / M[15], 1.5, 1e-6);
    EXPECT_NEAR(M[11] / M[15], 1.0, 1e-6);
    EXPECT_EQ(M[15], 2.0);
    nurbsdel(nu);
}

// A patch with a collapsed edge (every point of row v = 0 the same) has no Du
// there: the frame is taken a little inside.  A patch collapsed to one point
// ends after a bounded number of tries with its position and some axes.
TEST(PatchFrame, DegeneratePatchesEndWithAFrame)
{
    std::vector<hpoint> pole = {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {-1, 0, 0, 1}};
    nurbs *nu = make_patch(2, {0, 0, 1, 1}, 2, 3, {0, 0, 0, 1, 1, 1}, 3, pole);
    dmatrix4 M;
    patchframe(M, nu, 0.0, 0.5);
    double Du[3];
    column(M, 1, Du);
    EXPECT_NEAR(dot(Du, Du), 1.0, 1e-5);
    EXPECT_NEAR(M[11] / M[15], 1.0, 1e-3);
    nurbsdel(nu);

    std::vector<hpoint> point(9, hpoint{3, 4, 5, 1});
    nurbs *dot_patch = make_patch(3, {0, 0, 0, 1, 1, 1}, 3, 3, {0, 0, 0, 1, 1, 1}, 3, point);
    patchframe(M, dot_patch, 0.5, 0.5);
    EXPECT_EQ(M[3], 3.0);
    EXPECT_EQ(M[7], 4.0);
    EXPECT_EQ(M[11], 5.0);
    double a[3], b[3];
    column(M, 0, a);
    column(M, 1, b);
    EXPECT_NEAR(dot(a, a), 1.0, 1e-6);
    EXPECT_NEAR(dot(a, b), 0.0, 1e-6);
    nurbsdel(dot_patch);
}

TEST(NurbsFrame, EuclideanFrameOfACurve)
{
    nurbs *nu = unit_circle();
    dmatrix34 F;
    nurbsframe(nu, 0, 0.25, F);
    // At a quarter of the circle: position (0, 1, 0), tangent (-1, 0, 0),
    // normal the polygon plane's (0, 0, 1), binormal N x T = (0, -1, 0).
    const double want[12] = {0, 0, -1, 0, -1, 0, 0, 1, 0, 1, 0, 0};
    for (int i = 0; i < 12; i++)
        EXPECT_NEAR(F[i], want[i], 1e-6) << i;
    nurbsframe(nullptr, 0, 0, F);
    EXPECT_EQ(F[0], 1.0);
    EXPECT_EQ(F[3], 0.0);
    nurbsdel(nu);
}

// Evaluation remembers the span and the knot reciprocals it met last; knots
// changed in place (same array) must give the new curve at once, as a fresh
// record with those knots does.
TEST(CurveEval, KnotsChangedInPlaceAreSeenAtOnce)
{
    std::vector<float> kn = {0, 0, 0, 0, 0.3f, 0.6f, 1, 1, 1, 1};
    std::vector<hpoint> p = {{0, 0, 0, 1}, {1, 2, 0, 2}, {2, -1, 1, 1}, {3, 0, 0, 0.5f}, {4, 1, 0, 1}, {5, 0, 2, 1}};
    nurbs *nu = make_curve(4, kn, p);
    nu->knotv[KNOT_U].knots[4] = 0.45f;  // the span [0.6, 1) keeps its place
    kn[4] = 0.45f;
    nurbs *fresh = make_curve(4, kn, p);
    for (double t : {0.65, 0.7, 0.8, 0.999}) {
        // The old knots, in the span [0.6, 1), then the new ones in place.
        hpoint A, B, DA, DB;
        nu->knotv[KNOT_U].knots[4] = 0.3f;
        curveeval(nu, t, &A, &DA, nullptr);
        curveeval(nu, t, &A, nullptr, nullptr);
        nu->knotv[KNOT_U].knots[4] = 0.45f;
        curveeval(nu, t, &A, nullptr, nullptr);
        curveeval(fresh, t, &B, nullptr, nullptr);
        EXPECT_EQ(A.wx, B.wx) << t;
        curveeval(nu, t, &A, &DA, nullptr);
        curveeval(fresh, t, &B, &DB, nullptr);
        EXPECT_EQ(A.wx, B.wx) << t;
        EXPECT_EQ(A.wy, B.wy) << t;
        EXPECT_EQ(A.w, B.w) << t;
        EXPECT_EQ(DA.wx, DB.wx) << t;
    }
    nurbsdel(fresh);
    nurbsdel(nu);
}

namespace {

// The span by its definition, scanning every span: the one holding t, else
// (beyond the range end) the last span that is not empty, else (below the
// range, or NaN) the first one that is not empty.
int scanned_span(const std::vector<float> &kn, int k, int n, double t)
{
    const int lo = k - 1, hi = n - 1;
    for (int s = lo; s <= hi; s++)
        if (kn[s] <= t && t < kn[s + 1])
            return s;
    if (t >= kn[hi + 1]) {
        int s = hi;
        while (s > lo && !(kn[s] < kn[s + 1]))
            s--;
        return s;
    }
    int s = lo;
    while (s < hi && !(kn[s] < kn[s + 1]))
        s++;
    return s;
}

// Every knot, the floats next to it, points between knots and outside the
// range, NaN, in a fixed shuffled order.
std::vector<double> probe_parameters(const std::vector<float> &kn)
{
    std::vector<double> ts = {-1.0, 2.5, std::nan("")};
    for (size_t i = 0; i < kn.size(); i++) {
        ts.push_back(kn[i]);
        ts.push_back(std::nextafter(kn[i], -1.0f));
        ts.push_back(std::nextafter(kn[i], 2.0f));
        if (i + 1 < kn.size())
            ts.push_back(0.5 * (double(kn[i]) + kn[i + 1]));
    }
    for (size_t i = ts.size() - 1; i > 0; i--)
        std::swap(ts[i], ts[(i * 7919) % (i + 1)]);
    return ts;
}

}  // namespace

// The span found for parameters in no order, in order and after the knots
// changed in place is always the span by definition, whatever the span
// finder remembered or guessed from the knots it met before.
TEST(CurveEval, SpanIsTheDefinedOneInAnyOrder)
{
    struct Case {
        const char *name;
        int order;
        std::vector<float> knots;
    };
    auto clamped = [](int n, int k, auto place) {
        std::vector<float> kn(size_t(n + k));
        for (int i = 0; i < n + k; i++)
            kn[size_t(i)] = i < k ? 0.0f : i >= n ? 1.0f : place(float(i - k + 1) / float(n - k + 1));
        return kn;
    };
    std::vector<Case> cases = {
        {"even, 200 points", 4, clamped(200, 4, [](float x) { return x; })},
        {"squares, 200 points", 4, clamped(200, 4, [](float x) { return x * x; })},
        {"clustered near one end", 3, clamped(60, 3, [](float x) { return std::pow(x, 8.0f); })},
        {"repeated interior knots", 4, {0, 0, 0, 0, .2f, .2f, .2f, .5f, .7f, .7f, 1, 1, 1, 1}},
        {"periodic, repeated end knot", 4, {-.6f, -.4f, -.2f, 0, .2f, .4f, .6f, .8f, 1, 1, 1.2f, 1.4f}},
        {"exactly order points", 4, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"order 2, wide range", 2, {-1000, -1000, -3, 0, 0.001f, 7, 500, 500}},
    };
    for (Case &c : cases) {
        const int n = int(c.knots.size()) - c.order;
        std::vector<double> ts = probe_parameters(c.knots);
        std::vector<double> in_order = ts;
        std::sort(in_order.begin(), in_order.end());
        for (int pass = 0; pass < 3; pass++) {
            for (const std::vector<double> *seq : {&ts, &in_order, &ts})
                for (double t : *seq)
                    ASSERT_EQ(evalspan(c.knots.data(), c.order, n, t), scanned_span(c.knots, c.order, n, t))
                        << c.name << " pass " << pass << " t " << t;
            // Interior knots moved in place (same array, same ends), then
            // the ends too: what was remembered must not hold any more.
            const float lo = c.knots[size_t(c.order - 1)], hi = c.knots[size_t(n)];
            for (int i = c.order; i < n; i++)
                c.knots[size_t(i)] = lo + (hi - lo) * std::sqrt((c.knots[size_t(i)] - lo) / (hi - lo));
            if (pass == 1)
                for (int i = 0; i < n + c.order; i++)
                    c.knots[size_t(i)] = 2.0f * c.knots[size_t(i)] - 0.25f;
        }
    }
}

// ---- every path against a plain evaluation ----
//
// Curve and patch points against a plain evaluation written here: the span
// by its definition, the Cox-de Boor recursion over every basis function of
// order 1 .. k started from that span's indicator, one sum over all control
// points. Knot vectors chosen to trip the shortcuts of the evaluator (kept
// spans and reciprocals, the span map and table, the basis kept along a
// grid row, the short paths of the point alone): repeated knots, knots of
// multiplicity equal to the order, very uneven spans, parameters exactly on
// knots and at the range end, in order and in no order, orders 2 to 6.

namespace {

// All n basis values at t on the span s (0 / 0 taken as 0).
std::vector<double> all_basis(const std::vector<float> &kn, int k, int n, double t)
{
    const int s = scanned_span(kn, k, n, t);
    const size_t m = kn.size() - 1;
    std::vector<double> N(m, 0.0);
    N[size_t(s)] = 1.0;
    for (int r = 2; r <= k; r++) {
        for (size_t i = 0; i + size_t(r) < kn.size(); i++) {
            const double dl = double(kn[i + size_t(r) - 1]) - kn[i];
            const double dr = double(kn[i + size_t(r)]) - kn[i + 1];
            const double a = dl > 0 ? (t - kn[i]) / dl * N[i] : 0.0;
            const double b = dr > 0 ? (kn[i + size_t(r)] - t) / dr * N[i + 1] : 0.0;
            N[i] = a + b;
        }
    }
    N.resize(size_t(n));
    return N;
}

struct Sum {
    double v[4] = {0, 0, 0, 0};
    double scale[4] = {0, 0, 0, 0};  // sum of |terms|, for the tolerance
    void add(double c, const hpoint &p)
    {
        const double q[4] = {p.wx, p.wy, p.wz, p.w};
        for (int i = 0; i < 4; i++) {
            v[i] += c * q[i];
            scale[i] += std::fabs(c * q[i]);
        }
    }
};

// The kernel rounds a sum formed in double once to float: it may differ
// from the plain sum by a float's rounding and the rounding of the terms.
void expect_point(const hpoint &got, const Sum &want, const std::string &where)
{
    const double g[4] = {got.wx, got.wy, got.wz, got.w};
    for (int i = 0; i < 4; i++)
        ASSERT_NEAR(g[i], want.v[i], 1e-7 * std::fabs(want.v[i]) + 1e-13 * want.scale[i] + 1e-30)
            << where << " component " << i;
}

hpoint test_point(int i, int j)
{
    const float w = 0.5f + 0.25f * float((3 * i + 5 * j) % 7);
    return hpoint{float(std::sin(1.3 * i + 0.4 * j)) * w, float(std::cos(0.7 * i - j)) * w,
                  float(0.1 * i - 0.3 * j) * w, w};
}

struct KnotCase {
    std::string name;
    std::vector<float> knots;  // n + k of them
};

// Knot vectors of order k over about n points.
std::vector<KnotCase> knot_cases(int k)
{
    std::vector<KnotCase> out;
    auto clamped = [k](std::vector<float> interior) {
        std::vector<float> kn(size_t(k), 0.0f);
        kn.insert(kn.end(), interior.begin(), interior.end());
        kn.insert(kn.end(), size_t(k), 1.0f);
        return kn;
    };
    std::vector<float> even;
    for (int i = 1; i < 12; i++)
        even.push_back(float(i) / 12.0f);
    out.push_back({"even", clamped(even)});
    // An interior knot repeated k - 1 times (a corner) and one k times (a
    // break: the point jumps there, the span rule takes the right side).
    std::vector<float> repeated = {0.1f, 0.3f};
    repeated.insert(repeated.end(), size_t(k - 1), 0.4f);
    repeated.push_back(0.5f);
    repeated.insert(repeated.end(), size_t(k), 0.7f);
    repeated.push_back(0.9f);
    out.push_back({"repeated", clamped(repeated)});
    // Spans from 1e-5 wide to half the range side by side.
    out.push_back({"very uneven", clamped({1e-5f, 2e-5f, 2.5e-5f, 0.5f, 0.500001f, 0.75f, 0.99999f})});
    std::vector<float> squares;
    for (int i = 1; i < 40; i++)
        squares.push_back(float(i * i) / 1600.0f);
    out.push_back({"squares", clamped(squares)});
    // Unclamped (periodic style), a range away from 0.
    std::vector<float> open;
    for (int i = 0; i < 14 + k; i++)
        open.push_back(100.0f + 0.5f * float(i) + (i % 3 == 0 ? 0.125f : 0.0f));
    out.push_back({"unclamped, offset range", open});
    return out;
}

// Knots, the floats next to them, midpoints, the range ends, a few
// parameters past them, and points spread over the range.
std::vector<double> parameters(const std::vector<float> &kn, int k, int n)
{
    const double lo = kn[size_t(k - 1)], hi = kn[size_t(n)];
    std::vector<double> ts = {lo, hi, std::nextafter(hi, hi - 1.0)};
    for (size_t i = size_t(k - 1); i <= size_t(n); i++) {
        ts.push_back(kn[i]);
        ts.push_back(std::nextafter(kn[i], 1e9f));
        if (kn[i] > lo)
            ts.push_back(std::nextafter(kn[i], -1e9f));
        if (i < size_t(n))
            ts.push_back(0.5 * (double(kn[i]) + kn[i + 1]));
    }
    for (int i = 0; i <= 300; i++)
        ts.push_back(lo + (hi - lo) * double(i) / 300.0);
    ts.erase(std::remove_if(ts.begin(), ts.end(), [&](double t) { return t < lo || t > hi; }), ts.end());
    return ts;
}

// The parameters in order, in no order, then in order again (the
// evaluator's memory in every state).
std::vector<double> three_orders(std::vector<double> ts)
{
    std::sort(ts.begin(), ts.end());
    std::vector<double> shuffled = ts;
    for (size_t i = shuffled.size() - 1; i > 0; i--)
        std::swap(shuffled[i], shuffled[(i * 7919 + 13) % (i + 1)]);
    std::vector<double> all = ts;
    all.insert(all.end(), shuffled.begin(), shuffled.end());
    all.insert(all.end(), ts.begin(), ts.end());
    return all;
}

}  // namespace

TEST(EvaluatePaths, CurvePointsAgreeWithThePlainSumOnTrickyKnots)
{
    for (int k = 2; k <= 6; k++) {
        for (const KnotCase &c : knot_cases(k)) {
            const int n = int(c.knots.size()) - k;
            std::vector<hpoint> p;
            for (int i = 0; i < n; i++)
                p.push_back(test_point(i, k));
            nurbs *nu = make_curve(k, c.knots, p);
            ASSERT_NE(nu, nullptr);
            for (double t : three_orders(parameters(c.knots, k, n))) {
                const std::vector<double> N = all_basis(c.knots, k, n, t);
                Sum want;
                for (int i = 0; i < n; i++)
                    want.add(N[size_t(i)], p[size_t(i)]);
                const std::string where = c.name + ", order " + std::to_string(k) + ", t " + std::to_string(t);
                hpoint alone, with_d1, raw;
                hpoint d1;
                curveeval(nu, t, &alone, nullptr, nullptr);
                curveeval(nu, t, &with_d1, &d1, nullptr);
                curveevalraw(nu->knotv[KNOT_U].knots, k, n, 0, nu->points, t, &raw, nullptr, nullptr);
                expect_point(alone, want, where + " (point alone)");
                expect_point(with_d1, want, where + " (with derivative)");
                expect_point(raw, want, where + " (raw arrays)");
            }
            nurbsdel(nu);
        }
    }
}

TEST(EvaluatePaths, PatchPointsAgreeWithThePlainSumOnTrickyKnots)
{
    for (int k = 2; k <= 5; k++) {
        const std::vector<KnotCase> cases = knot_cases(k);
        // Each case along u with the next along v, so that every vector
        // meets another.
        for (size_t ci = 0; ci < cases.size(); ci++) {
            const KnotCase &cu = cases[ci], &cv = cases[(ci + 1) % cases.size()];
            const int nu_ = int(cu.knots.size()) - k, nv = int(cv.knots.size()) - k;
            std::vector<hpoint> p;
            for (int v = 0; v < nv; v++)
                for (int u = 0; u < nu_; u++)
                    p.push_back(test_point(u, v));
            nurbs *nu = make_patch(k, cv.knots, nv, k, cu.knots, nu_, p);
            ASSERT_NE(nu, nullptr);
            // A grid row by row (v fixed along each row), then in no order.
            std::vector<double> us = parameters(cu.knots, k, nu_), vs = parameters(cv.knots, k, nv);
            std::vector<std::pair<size_t, size_t>> grid;
            for (size_t i = 0; i < vs.size(); i += 7)
                for (size_t j = 0; j < us.size(); j += 3)
                    grid.push_back({i, j});
            const size_t rows = grid.size();
            for (size_t i = 0; i < rows; i += 5)
                grid.push_back(grid[(i * 7919) % rows]);
            std::vector<std::vector<double>> basis_u, basis_v;
            for (double u : us)
                basis_u.push_back(all_basis(cu.knots, k, nu_, u));
            for (double v : vs)
                basis_v.push_back(all_basis(cv.knots, k, nv, v));
            for (const auto &[i, j] : grid) {
                const double v = vs[i], u = us[j];
                const std::vector<double> &Nu = basis_u[j], &Nv = basis_v[i];
                Sum want;
                for (int r = 0; r < nv; r++)
                    for (int j = 0; j < nu_; j++)
                        if (Nv[size_t(r)] != 0 && Nu[size_t(j)] != 0)
                            want.add(Nv[size_t(r)] * Nu[size_t(j)], p[size_t(r * nu_ + j)]);
                const std::string where = cu.name + " x " + cv.name + ", order " + std::to_string(k) + ", v " +
                                          std::to_string(v) + " u " + std::to_string(u);
                hpoint alone, with_du, du;
                patcheval(nu, v, u, &alone, nullptr, nullptr);
                patcheval(nu, v, u, &with_du, nullptr, &du);
                expect_point(alone, want, where + " (point alone)");
                expect_point(with_du, want, where + " (with derivative)");
            }
            nurbsdel(nu);
        }
    }
}

// The v basis kept along a grid row is the one of the knots as they are:
// a knot of the v vector changed in place between two calls at the same
// parameters gives the point of the changed patch.
TEST(EvaluatePaths, PatchRowBasisFollowsKnotsChangedInPlace)
{
    std::vector<float> kv = {0, 0, 0, 0, 0.3f, 0.6f, 1, 1, 1, 1}, ku = {0, 0, 0, 0.5f, 1, 1, 1};
    std::vector<hpoint> p;
    for (int v = 0; v < 6; v++)
        for (int u = 0; u < 4; u++)
            p.push_back(test_point(u, v));
    nurbs *nu = make_patch(4, kv, 6, 3, ku, 4, p);
    nurbs *nu4 = make_patch(4, kv, 6, 4, {0, 0, 0, 0, 1, 1, 1, 1}, 4, p);
    std::vector<float> moved = kv;
    moved[5] = 0.55f;
    nurbs *fresh = make_patch(4, moved, 6, 3, ku, 4, p);
    nurbs *fresh4 = make_patch(4, moved, 6, 4, {0, 0, 0, 0, 1, 1, 1, 1}, 4, p);
    for (double u : {0.2, 0.7}) {
        for (auto [a, b] : {std::pair{nu, fresh}, std::pair{nu4, fresh4}}) {
            hpoint before, after, want;
            a->knotv[KNOT_V].knots[5] = 0.6f;
            patcheval(a, 0.45, u, &before, nullptr, nullptr);
            patcheval(a, 0.45, u, &before, nullptr, nullptr);
            a->knotv[KNOT_V].knots[5] = 0.55f;
            patcheval(a, 0.45, u, &after, nullptr, nullptr);
            patcheval(b, 0.45, u, &want, nullptr, nullptr);
            EXPECT_NE(before.wx, after.wx) << u;
            EXPECT_EQ(after.wx, want.wx) << u;
            EXPECT_EQ(after.wy, want.wy) << u;
            EXPECT_EQ(after.wz, want.wz) << u;
            EXPECT_EQ(after.w, want.w) << u;
        }
    }
    nurbsdel(fresh4);
    nurbsdel(fresh);
    nurbsdel(nu4);
    nurbsdel(nu);
}
