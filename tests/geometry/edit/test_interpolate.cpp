/*
 * Checks that makeinterpolsystem and solveinterpolsystem turn sample points into control points
 * whose curve passes through the samples, and that nu_shift_patch rotates points cyclically. The
 * two interpolation calls share one stored system: the first builds it for a knot vector and
 * parameters, the second applies it to a record's points in place and frees it, so they have to
 * run in that order. The samples are loaded as the record's points beforehand, and a copy is kept
 * for the comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "edit/interpolate.h"
#include "nurbs_testutil.h"
#include "surface_testutil.h"

using nurbstest::LogCapture;
using nurbstest::make_curve;
using surfacetest::curve_at;
using surfacetest::dist;

namespace {

// Points are stored multiplied by their weight, so dividing by w gives the position; w must not be
// zero.
point3 euclid(const hpoint &p)
{
    return {p.wx / p.w, p.wy / p.w, p.wz / p.w};
}

}  // namespace

TEST(Interpolation, FiveSamplesOnAClampedCubic)
{
    const std::vector<hpoint> samples{{0, 0, 0, 1}, {1, 2, 0, 1}, {2, -1, 1, 1}, {3, 2, 0, 1}, {4, 0, 0, 1}};
    nurbs *nu = make_curve(4, {0, 0, 0, 0, 0.5f, 1, 1, 1, 1}, samples);
    const float params[5] = {0, 0.25f, 0.5f, 0.75f, 1};
    ASSERT_EQ(makeinterpolsystem(&nu->knotv[KNOT_U], params, 5), 1);
    EXPECT_EQ(interpolsystemstored(), 1);
    ASSERT_EQ(solveinterpolsystem(nu, KNOT_U), 1);
    EXPECT_EQ(interpolsystemstored(), 0);
    // The solve has overwritten nu->points with control points, so the comparison needs the
    // separate samples vector.
    for (int i = 0; i < 5; i++)
        EXPECT_LT(dist(curve_at(nu, params[i]), euclid(samples[size_t(i)])), 1e-5) << i;
    nurbsdel(nu);
}

TEST(Interpolation, ClosedCubicThroughPointsOfACircle)
{
    // Eight points of a unit circle at uniform parameters on a periodic cubic:
    // a cyclic system, so the factoring rotates its columns.
    const int m = 8, c = 3, n = m + c;
    // Fifteen knots (n + order = 11 + 4) from -0.375 to 1.375; knots[3] = 0 and knots[11] = 1
    // bound the range, and the three on either side continue the period.
    std::vector<float> knots;
    for (int i = -c; i <= n; i++)
        knots.push_back(float(i) / m);
    // Only the first eight entries become samples. The last three stay at the origin until the
    // solve fills them as copies of points 0 to 2.
    std::vector<hpoint> pts(size_t(n), hpoint{0, 0, 0, 1});
    std::vector<float> params;
    for (int i = 0; i < m; i++) {
        // The 0.3 offset puts each sample inside a knot span, from 0.0375 up to 0.9125, so no
        // sample falls on a knot or on the seam.
        const double t = (i + 0.3) / m;
        params.push_back(float(t));
        pts[size_t(i)] = {float(std::cos(2 * M_PI * t)), float(std::sin(2 * M_PI * t)), 0, 1};
    }
    nurbs *nu = make_curve(4, knots, pts, true);
    ASSERT_EQ(makeinterpolsystem(&nu->knotv[KNOT_U], params.data(), m), 1);
    ASSERT_EQ(solveinterpolsystem(nu, KNOT_U), 1);
    for (int i = 0; i < m; i++)
        EXPECT_LT(dist(curve_at(nu, params[size_t(i)]), euclid(pts[size_t(i)])), 1e-5) << i;
    for (int i = 0; i < c; i++)  // wrapped copies made again
        EXPECT_EQ(nu->points[m + i].wx, nu->points[i].wx);
    // Between the samples the curve stays near the circle.
    for (int i = 0; i < 64; i++) {
        const point3 p = curve_at(nu, i / 64.0);
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 0.01);
    }
    nurbsdel(nu);
}

TEST(Interpolation, OrderTwoNeedsNoSystem)
{
    // An order 2 curve is a polyline that reaches its control points at the knots 0, 0.5 and 1.
    // Those are the sample parameters, so the points are already the solution: both calls succeed,
    // nothing is stored and the points stay put.
    nurbs *nu = make_curve(2, {0, 0, 0.5f, 1, 1}, {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}});
    const float params[3] = {0, 0.5f, 1};
    EXPECT_EQ(makeinterpolsystem(&nu->knotv[KNOT_U], params, 3), 1);
    EXPECT_EQ(interpolsystemstored(), 0);
    EXPECT_EQ(solveinterpolsystem(nu, KNOT_U), 1);
    EXPECT_EQ(nu->points[1].wx, 1.0f);
    nurbsdel(nu);
}

TEST(Interpolation, BadSystemsAreRefused)
{
    std::vector<float> k{0, 0, 0, 0, 0.5f, 1, 1, 1, 1};
    // The knot vector borrows k's storage, so k must neither be resized nor go away while kv is in
    // use.
    knotvector kv{0, 4, 5, 0, k.data()};
    struct Case {
        std::vector<float> params;
        int n;
        const char *log;
    };
    const Case cases[] = {
        {{0, 0.5f, 1}, 3, "makeinterpolsystem: 3 samples fewer than order 4\n"},
        {{0, 0.2f, 0.4f, 0.6f, 0.8f, 1}, 6, "makeinterpolsystem: 6 samples do not fit 5 control points\n"},
        // Two samples at one parameter: a singular system.
        {{0, 0.25f, 0.25f, 0.75f, 1}, 5, "matrixLUdecompose: pivot"},
    };
    for (const Case &c : cases) {
        LogCapture log;
        EXPECT_EQ(makeinterpolsystem(&kv, c.params.data(), c.n), 0) << c.n;
        // rfind with position 0 is a prefix test, because the pivot message continues with details
        // not pinned here.
        EXPECT_EQ(log.text().rfind(c.log, 0), 0u) << log.text();
        EXPECT_EQ(interpolsystemstored(), 0);
    }
    // A system made for one direction does not fit another count: refused, freed.
    nurbs *nu = make_curve(4, {0, 0, 0, 0, 1.0f / 3, 2.0f / 3, 1, 1, 1, 1},
                           std::vector<hpoint>(6, hpoint{1, 2, 3, 1}));
    const float params[5] = {0, 0.25f, 0.5f, 0.75f, 1};
    ASSERT_EQ(makeinterpolsystem(&kv, params, 5), 1);
    {
        LogCapture log;
        EXPECT_EQ(solveinterpolsystem(nu, KNOT_U), 0);
        EXPECT_EQ(log.text(), "solveinterpolsystem: system of 5 samples does not fit 6 points\n");
    }
    // A refused solve also drops the stored system, so no stale one is left for the next caller.
    EXPECT_EQ(interpolsystemstored(), 0);
    EXPECT_EQ(nu->points[0].wx, 1.0f);
    nurbsdel(nu);
}

TEST(Interpolation, ShiftingRowsAndColumns)
{
    // A 2 x 3 patch whose points carry their own (v, u) index.
    std::vector<hpoint> pts;
    for (int v = 0; v < 2; v++)
        for (int u = 0; u < 3; u++)
            pts.push_back({float(u), float(v), 0, 1});
    struct Case {
        int d, count;
        std::vector<float> u, v;  // the indices found afterwards, u fastest
    };
    // A shift by one moves the second column (or row) to the front. Counts wrap: 5 on three
    // columns acts as 5 mod 3 = 2, giving 2, 0, 1.
    const Case cases[] = {
        {KNOT_U, 0, {0, 1, 2, 0, 1, 2}, {0, 0, 0, 1, 1, 1}},
        {KNOT_U, 1, {1, 2, 0, 1, 2, 0}, {0, 0, 0, 1, 1, 1}},
        {KNOT_U, 5, {2, 0, 1, 2, 0, 1}, {0, 0, 0, 1, 1, 1}},
        {KNOT_V, 1, {0, 1, 2, 0, 1, 2}, {1, 1, 1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The shift works in place, so each case starts from a new patch.
        nurbs *p = nurbstest::make_patch(2, {0, 0, 1, 1}, 2, 2, {0, 0, 0.5f, 1, 1}, 3, pts);
        nu_shift_patch(p, c.d, c.count);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(p->points[i].wx, c.u[size_t(i)]) << c.d << " " << c.count << " " << i;
            EXPECT_EQ(p->points[i].wy, c.v[size_t(i)]) << c.d << " " << c.count << " " << i;
        }
        nurbsdel(p);
    }
    nurbs *curve = make_curve(2, {0, 0, 0.5f, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}});
    {
        LogCapture log;
        nu_shift_patch(curve, KNOT_U, -1);
        EXPECT_EQ(log.text(), "nu_shift_patch: shift negative : not implemented\n");
    }
    EXPECT_EQ(curve->points[0].wx, 0.0f);
    nu_shift_patch(curve, KNOT_U, 2);
    EXPECT_EQ(curve->points[0].wx, 2.0f);
    EXPECT_EQ(curve->points[1].wx, 0.0f);
    nurbsdel(curve);
}
