/*
 * Checks the conversion of B-spline curves and patches to Bezier form. Each shape test builds a
 * record from literal knots and points, converts it, then checks the point count and compares
 * shape or points with the source. The conversion leaves its input intact, so source and result
 * can be evaluated side by side, and both are released at the end. The last test covers refused
 * input and captures the logged messages.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "edit/bezierform.h"
#include "eval/evaluate.h"
#include "nurbs_testutil.h"
#include "surface_testutil.h"

using nurbstest::knots_of;
using nurbstest::LogCapture;
using nurbstest::make_curve;
using surfacetest::curve_at;
using surfacetest::curve_gap;
using surfacetest::dist;

namespace {

}  // namespace

TEST(BezierForm, CubicWithOneInteriorKnotGetsSevenPoints)
{
    nurbs *nu = make_curve(4, {0, 0, 0, 0, 0.5f, 1, 1, 1, 1},
                           {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, -1, 1, 2}, {3, 2, 0, 1}, {4, 0, 0, 1}});
    nurbs *bez = makebezier(nu);
    ASSERT_NE(bez, nullptr);
    EXPECT_EQ(bez->oper, Nonoperator);
    // Two cubic spans need 2 * 3 + 1 = 7 points because neighbours share the joint; the knot 0.5
    // rises from one copy to order - 1 = 3.
    EXPECT_EQ(bez->knotv[KNOT_U].n, 7);
    EXPECT_EQ(knots_of(bez), (std::vector<float>{0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1}));
    EXPECT_LT(curve_gap(nu, bez), 1e-5);
    // The joint point is the curve's point there; its neighbours give the tangent.
    const point3 mid = curve_at(nu, 0.5);
    const hpoint &j = bez->points[3];
    EXPECT_LT(dist({j.wx / j.w, j.wy / j.w, j.wz / j.w}, mid), 1e-5);
    nurbsdel(bez);
    nurbsdel(nu);
}

TEST(BezierForm, OrderTwoKeepsItsPoints)
{
    const std::vector<hpoint> pts{{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 2}, {3, 1, 0, 1}};
    nurbs *nu = make_curve(2, {0, 0, 0.3f, 0.6f, 1, 1}, pts);
    nurbs *bez = makebezier(nu);
    ASSERT_NE(bez, nullptr);
    ASSERT_EQ(bez->knotv[KNOT_U].n, 4);
    // At order 2 a single interior knot already has its full order - 1 copies, so nothing is
    // inserted and the points must match bit for bit.
    EXPECT_EQ(std::memcmp(bez->points, pts.data(), sizeof(hpoint) * 4), 0);
    EXPECT_LT(curve_gap(nu, bez), 1e-6);
    nurbsdel(bez);
    nurbsdel(nu);
}

TEST(BezierForm, ClosedCurveWhoseStartKnotIsAlreadyFull)
{
    // A periodic cubic whose range start 0 (= 1) is a triple knot: the curve
    // passes through a point there and the Bezier form starts and ends on it.
    nurbs *nu = make_curve(4, {-0.5f, 0, 0, 0, 0.5f, 1, 1, 1, 1.5f, 2, 2},
                           {{0, 0, 0, 1}, {2, 0, 1, 1}, {2, 2, 0, 2}, {0, 2, 0, 1}, {0, 0, 0, 1}, {2, 0, 1, 1}, {2, 2, 0, 2}},
                           true);
    nurbs *bez = makebezier(nu);
    ASSERT_NE(bez, nullptr);
    const knotvector &kv = bez->knotv[KNOT_U];
    EXPECT_FALSE(kv.flags & KNOT_CLOSED);
    // The range 0 to 1 holds one interior knot, 0.5, hence two spans and 7 points again, now
    // without wrapped copies.
    EXPECT_EQ(kv.n, 7);
    EXPECT_LT(curve_gap(nu, bez), 1e-5);
    const point3 start = curve_at(nu, 0);
    for (int i : {0, 6}) {
        const hpoint &p = bez->points[i];
        EXPECT_LT(dist({p.wx / p.w, p.wy / p.w, p.wz / p.w}, start), 1e-5) << i;
    }
    nurbsdel(bez);
    nurbsdel(nu);
}

TEST(BezierForm, PatchPointsAreLaidOutUFastest)
{
    // Bilinear in v, cubic in u with one interior knot: 2 x 7 Bezier points.
    std::vector<hpoint> pts;
    // The third component differs between the rows (0 1 2 0 1 and 0 2 1 0 2), so mixed-up rows
    // would show.
    for (int v = 0; v < 2; v++)
        for (int u = 0; u < 5; u++)
            pts.push_back({float(u), float(v), float((u * (v + 1)) % 3), 1});
    nurbs *p = nurbstest::make_patch(2, {0, 0, 1, 1}, 2, 4, {0, 0, 0, 0, 0.5f, 1, 1, 1, 1}, 5, pts);
    int32_t cv = 0, cu = 0, total = 0;
    hpoint *bez = patchbezpoints(p->points, &p->knotv[KNOT_V], &p->knotv[KNOT_U], nullptr, &cv, &cu, &total);
    ASSERT_NE(bez, nullptr);
    EXPECT_EQ(cv, 2);
    EXPECT_EQ(cu, 7);
    EXPECT_EQ(total, 14);
    // Each row is the Bezier form of that row of the patch as a curve.
    for (int v = 0; v < 2; v++) {
        nurbs *row = make_curve(4, {0, 0, 0, 0, 0.5f, 1, 1, 1, 1},
                                std::vector<hpoint>(pts.begin() + 5 * v, pts.begin() + 5 * v + 5));
        // Row v of the patch result starts at index v * 7, the new row length, not at the source's
        // v * 5.
        int32_t n = 0;
        hpoint *want = curvebezpoints(row->points, &row->knotv[KNOT_U], nullptr, &n);
        ASSERT_EQ(n, 7);
        for (int i = 0; i < 7; i++)
            EXPECT_LT(std::abs(bez[v * 7 + i].wx - want[i].wx) + std::abs(bez[v * 7 + i].wz - want[i].wz), 1e-5);
        free(want);
        nurbsdel(row);
    }
    free(bez);
    nurbsdel(p);
}

TEST(BezierForm, RefusalsAndMessages)
{
    EXPECT_EQ(makebezier(nullptr), nullptr);
    nurbs *hp = newnurbs(2, 2, 2, 2, 2, 2);
    {
        LogCapture log;
        EXPECT_EQ(makebezier(hp), nullptr);
        EXPECT_EQ(log.text(), "makebezier: only for curves\n");
    }
    nurbsdel(hp);

    // An output too large to be allocated.
    std::vector<float> k{0, 0, 0, 0, 0.5f, 1, 1, 1, 1};
    knotvector kv{0, 4, 5, 0, k.data()};
    hpoint one{0, 0, 0, 1};
    // Starting from -1 shows that the refused call itself writes the zeros.
    int32_t count = -1, total = -1;
    {
        LogCapture log;
        // Asks for 7 * 2^23 points from a source of one point, so the call has to give up before
        // it reads its input.
        EXPECT_EQ(bezpoints(&one, &kv, nullptr, 1, 5, 1 << 23, &count, &total), nullptr);
        EXPECT_EQ(log.text(), "bezpoints: cannot allocate new points\n");
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(bezpointcount(&kv), 7);
}
