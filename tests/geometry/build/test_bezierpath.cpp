// The Bezier path builder and the conversion of sub-paths to NURBS curves:
// knots and kept points of the typical joints, sub-path boundaries, the
// builder's state across paths, and refused input. The shape of the curves
// is checked against the segments in bezierpath_oracle.py.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "build/bezierpath.h"
#include "core/nurbs.h"
#include "eval/evaluate.h"
#include "nurbs_testutil.h"

namespace {

using nurbstest::knots_of;
using nurbstest::LogCapture;

struct seg {
    double x0, y0, x1, y1, x2, y2, x3, y3;
    int32_t flag = 0;
    bool line = false;  // a line from (x0, y0) to (x1, y1)
};

seg line(double x0, double y0, double x1, double y1, int32_t flag = 0)
{
    return {x0, y0, x1, y1, 0, 0, 0, 0, flag, true};
}

nurbs *build(const std::vector<seg> &path)
{
    begin_bezier_path();
    for (const seg &s : path) {
        if (s.line)
            add_bezier_line(s.x0, s.y0, s.x1, s.y1, s.flag);
        else
            add_bezier_segment(s.x0, s.y0, s.x1, s.y1, s.x2, s.y2, s.x3, s.y3, s.flag);
    }
    return end_bezier_path();
}

int curves_in(const nurbs *nu)
{
    int n = 0;
    for (; nu; nu = nu->Next)
        n++;
    return n;
}

// Typical joints: the knots and the points the curve keeps.
struct joint_case {
    const char *name;
    std::vector<seg> path;
    std::vector<float> knots;
    std::vector<std::pair<float, float>> points;
};

TEST(BezierPath, JointsGiveTheirKnotsAndKeptPoints)
{
    const float third = 1.0f / 3;
    const std::vector<joint_case> cases = {
        {"single segment", {{0, 0, 1, 2, 3, 2, 4, 0}}, {0, 0, 0, 0, 1, 1, 1, 1},
         {{0, 0}, {1, 2}, {3, 2}, {4, 0}}},
        {"smooth, equal handles",
         {{0, 0, 1, 1, 2, 0, 3, 0}, {3, 0, 4, 0, 5, 1, 6, 0}},
         {0, 0, 0, 0, .5f, .5f, 1, 1, 1, 1},
         {{0, 0}, {1, 1}, {2, 0}, {4, 0}, {5, 1}, {6, 0}}},
        {"smooth, outgoing handle twice as long",
         {{0, 0, 1, 1, 2, 0, 3, 0}, {3, 0, 5, 0, 6, 1, 7, 0}},
         {0, 0, 0, 0, third, third, 1, 1, 1, 1},
         {{0, 0}, {1, 1}, {2, 0}, {5, 0}, {6, 1}, {7, 0}}},
        {"corner",
         {{0, 0, 1, 1, 2, 0, 3, 0}, {3, 0, 3, 1, 5, 1, 6, 0}},
         {0, 0, 0, 0, .5f, .5f, .5f, 1, 1, 1, 1},
         {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {3, 1}, {5, 1}, {6, 0}}},
        // Handles pointing back at each other are collinear but form a cusp.
        {"cusp",
         {{0, 0, 1, 1, 2, 0, 3, 0}, {3, 0, 2, 0, 1, -1, 0, -2}},
         {0, 0, 0, 0, .5f, .5f, .5f, 1, 1, 1, 1},
         {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {2, 0}, {1, -1}, {0, -2}}},
        {"incoming handle of length 0",
         {{0, 0, 1, 1, 3, 0, 3, 0}, {3, 0, 4, 0, 5, 1, 6, 0}},
         {0, 0, 0, 0, .5f, .5f, .5f, 1, 1, 1, 1},
         {{0, 0}, {1, 1}, {3, 0}, {3, 0}, {4, 0}, {5, 1}, {6, 0}}},
        {"closed square of lines",
         {line(0, 0, 3, 0), line(3, 0, 3, 3), line(3, 3, 0, 3), line(0, 3, 0, 0)},
         {0, 0, 0, 0, .25f, .25f, .25f, .5f, .5f, .5f, .75f, .75f, .75f, 1, 1, 1, 1},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 2},
          {0, 1}, {0, 0}}},
        // Lines on one line: the breakpoints follow the lengths, 1 : 3.
        {"collinear lines", {line(0, 0, 1, 1), line(1, 1, 4, 4)},
         {0, 0, 0, 0, .25f, .25f, 1, 1, 1, 1},
         {{0, 0}, {1.0f / 3, 1.0f / 3}, {2.0f / 3, 2.0f / 3}, {2, 2}, {3, 3}, {4, 4}}},
    };
    for (const joint_case &c : cases) {
        SCOPED_TRACE(c.name);
        nurbs *nu = build(c.path);
        ASSERT_NE(nu, nullptr);
        EXPECT_EQ(nu->type, Curve);
        EXPECT_EQ(nu->knotv[KNOT_U].order, 4);
        EXPECT_EQ(curves_in(nu), 1);
        const std::vector<float> k = knots_of(nu);
        ASSERT_EQ(k.size(), c.knots.size());
        for (size_t i = 0; i < k.size(); i++)
            EXPECT_NEAR(k[i], c.knots[i], 1e-6) << "knot " << i;
        ASSERT_EQ(nu->knotv[KNOT_U].n, int32_t(c.points.size()));
        for (size_t i = 0; i < c.points.size(); i++) {
            const hpoint &p = nu->points[i];
            EXPECT_NEAR(p.wx, c.points[i].first, 1e-6) << "point " << i;
            EXPECT_NEAR(p.wy, c.points[i].second, 1e-6) << "point " << i;
            EXPECT_EQ(p.wz, 0.0f);
            EXPECT_EQ(p.w, 1.0f);
        }
        nurbsdel(nu);
    }
}

TEST(BezierPath, SmoothJointIsPassedThroughWithoutItsPoint)
{
    nurbs *nu = build({{0, 0, 1, 1, 2, 0, 3, 0}, {3, 0, 5, 0, 6, 1, 7, 0}});
    ASSERT_NE(nu, nullptr);
    hpoint p{}, d{};
    const knotvector &kv = nu->knotv[KNOT_U];
    curveevalraw(kv.knots, kv.order, kv.n, 0, nu->points, 1.0 / 3, &p, &d, nullptr);
    EXPECT_NEAR(p.wx, 3.0, 1e-5);
    EXPECT_NEAR(p.wy, 0.0, 1e-5);
    nurbsdel(nu);
}

// Where a sub-path ends: a flag, a gap of the continuation tolerance, the
// size limit.
TEST(BezierPath, SubPathsBecomeCurvesOnTheNextChain)
{
    struct sub_case {
        const char *name;
        std::vector<seg> path;
        int curves;
    };
    const std::vector<sub_case> cases = {
        {"gap of 0.001", {line(0, 0, 1, 0), line(1.001, 0, 1.001, 2)}, 2},
        {"gap of 0.00001 continues", {line(0, 0, 1, 0), line(1.00001, 0, 1.00001, 2)}, 1},
        {"flag on a continuing segment", {line(0, 0, 1, 0), line(1, 0, 1, 2, 1), line(1, 2, 3, 3)}, 2},
        {"flag on the first segment", {line(0, 0, 1, 0, 1), line(1, 0, 1, 2)}, 1},
        {"three sub-paths", {line(0, 0, 1, 0), line(5, 5, 6, 5), line(6, 5, 6, 6), line(9, 9, 8, 8)}, 3},
    };
    for (const sub_case &c : cases) {
        SCOPED_TRACE(c.name);
        nurbs *nu = build(c.path);
        ASSERT_NE(nu, nullptr);
        EXPECT_EQ(curves_in(nu), c.curves);
        // Later curves are held by the chain alone.
        for (nurbs *n = nu->Next; n; n = n->Next)
            EXPECT_EQ(n->refcnt, 1);
        nurbsdel(nu);
    }
}

TEST(BezierPath, ShortAndDegenerateSegmentsAddNothing)
{
    EXPECT_EQ(build({line(1, 1, 1.00005, 0.99995)}), nullptr);
    EXPECT_EQ(build({{2, 2, 2, 2, 2.00005, 2, 2, 2.00005}}), nullptr);
    // A line long in one coordinate only is kept.
    nurbs *nu = build({line(1, 1, 1.00005, 3)});
    ASSERT_NE(nu, nullptr);
    nurbsdel(nu);
    // A short line between two segments leaves them in one sub-path.
    nu = build({line(0, 0, 2, 0), line(2, 0, 2.00001, 0), line(2, 0, 2, 2)});
    ASSERT_NE(nu, nullptr);
    EXPECT_EQ(curves_in(nu), 1);
    EXPECT_EQ(nu->knotv[KNOT_U].n, 7);
    nurbsdel(nu);
}

TEST(BezierPath, NonFiniteCoordinatesAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<seg> bad = {
        {0, 0, nan, 1, 2, 1, 3, 0},
        {0, 0, 1, 1, 2, 1, inf, 0},
        {0, 0, 1, 1, 2, 1, 3, -1e39},  // beyond single precision
        line(0, 0, nan, 1),
        line(-inf, 0, 1, 1),
    };
    for (const seg &s : bad) {
        LogCapture log;
        nurbs *nu = build({line(-3, 0, 0, 0), s, line(0, 0, 0, 3)});
        EXPECT_NE(log.text().find("add_bezier_segment: coordinates not finite"), std::string::npos);
        ASSERT_NE(nu, nullptr);
        // The refused segment leaves a gap-free path of the other two.
        EXPECT_EQ(curves_in(nu), 1);
        EXPECT_EQ(nu->knotv[KNOT_U].n, 7);
        for (int i = 0; i < nu->knotv[KNOT_U].n; i++)
            EXPECT_TRUE(std::isfinite(nu->points[i].wx) && std::isfinite(nu->points[i].wy));
        nurbsdel(nu);
    }
}

TEST(BezierPath, BuilderStateAcrossPaths)
{
    // Nothing converted: no curve; a second end hands out nothing again.
    begin_bezier_path();
    EXPECT_EQ(end_bezier_path(), nullptr);
    begin_bezier_path();
    add_bezier_line(0, 0, 1, 0, 0);
    nurbs *nu = end_bezier_path();
    ASSERT_NE(nu, nullptr);
    EXPECT_EQ(nu->refcnt, 1);
    EXPECT_EQ(end_bezier_path(), nullptr);
    EXPECT_EQ(bezier_path_pointcount(), 0);
    nurbsdel(nu);

    // A path begun again before its end is released, converted sub-paths too.
    const int64_t live = nurbs_live_count();
    begin_bezier_path();
    add_bezier_line(0, 0, 1, 0, 0);
    add_bezier_line(5, 0, 6, 0, 0);
    add_bezier_line(6, 0, 7, 1, 0);
    EXPECT_EQ(nurbs_live_count(), live + 1);
    EXPECT_EQ(bezier_path_pointcount(), 7);
    begin_bezier_path();
    EXPECT_EQ(nurbs_live_count(), live);
    EXPECT_EQ(bezier_path_pointcount(), 0);
    EXPECT_EQ(end_bezier_path(), nullptr);

    // The buffer holds at least the first 32 points and grows by 16 when a
    // segment would not fit; it is kept for later paths.
    begin_bezier_path();
    const int32_t capacity = bezier_path_capacity();
    EXPECT_GE(capacity, BEZIER_BUFFER_START);
    double x = 0, y = 0;
    auto zig = [&] {
        add_bezier_line(x, y, x + 1, 1 - y, 0);
        x += 1;
        y = 1 - y;
    };
    zig();
    while (bezier_path_pointcount() + 3 < capacity) {
        zig();
        EXPECT_EQ(bezier_path_capacity(), capacity);
    }
    const int32_t count = bezier_path_pointcount();
    zig();
    EXPECT_EQ(bezier_path_capacity(), capacity + BEZIER_BUFFER_STEP);
    EXPECT_EQ(bezier_path_pointcount(), count + 3);
    nu = end_bezier_path();
    ASSERT_NE(nu, nullptr);
    EXPECT_EQ(nu->knotv[KNOT_U].n, count + 3);
    nurbsdel(nu);
    begin_bezier_path();
    EXPECT_EQ(bezier_path_capacity(), capacity + BEZIER_BUFFER_STEP);
    EXPECT_EQ(end_bezier_path(), nullptr);
}

TEST(BezierPath, OverlongSubPathIsSplitWithoutLosingSegments)
{
    LogCapture log;
    const int total = BEZIER_MAXSEGMENTS + 5;
    begin_bezier_path();
    for (int i = 0; i < total; i++)
        add_bezier_line(i, i % 2, i + 1, (i + 1) % 2, 0);
    nurbs *nu = end_bezier_path();
    EXPECT_NE(log.text().find("add_bezier_segment: sub-path of 4096 segments split"), std::string::npos);
    ASSERT_NE(nu, nullptr);
    ASSERT_EQ(curves_in(nu), 2);
    EXPECT_EQ(nu->knotv[KNOT_U].n, 3 * BEZIER_MAXSEGMENTS + 1);
    EXPECT_EQ(nu->Next->knotv[KNOT_U].n, 3 * 5 + 1);
    const hpoint &end = nu->points[nu->knotv[KNOT_U].n - 1];
    EXPECT_EQ(end.wx, nu->Next->points[0].wx);
    EXPECT_EQ(end.wy, nu->Next->points[0].wy);
    nurbsdel(nu);
}

TEST(BezierPath, ConversionRefusesWhatItCannotConvert)
{
    std::vector<hpoint> pts(size_t(3 * (BEZIER_MAXSEGMENTS + 1) + 1), hpoint{0, 0, 0, 1});
    for (size_t i = 0; i < pts.size(); i++)
        pts[i].wx = float(i);
    {
        LogCapture log;
        EXPECT_EQ(bezier_to_nurbs_bis(pts.data(), int32_t(pts.size()), 3), nullptr);
        EXPECT_NE(log.text().find("bezier_to_nurbs_bis: too many segments 4097"), std::string::npos);
    }
    {
        LogCapture log;
        pts[5].wy = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(bezier_to_nurbs_bis(pts.data(), 7, 3), nullptr);
        EXPECT_NE(log.text().find("bezier_to_nurbs_bis: point 5 not finite"), std::string::npos);
    }
    for (int32_t count : {-1, 0, 1, 3}) {
        LogCapture log;
        EXPECT_EQ(bezier_to_nurbs_bis(pts.data(), count, 3), nullptr);
        EXPECT_EQ(log.text(), "");
    }
    EXPECT_EQ(bezier_to_nurbs_bis(nullptr, 7, 3), nullptr);
}

TEST(BezierPath, OtherDegreesKeepEveryJoint)
{
    // Smooth joints with equal handles, converted without the joint analysis.
    const std::vector<hpoint> pts = {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1},
                                     {4, 0, 0, 1}, {5, 1, 0, 1}, {6, 0, 0, 1}, {99, 99, 0, 1}};
    nurbs *nu = bezier_to_nurbs_bis(pts.data(), int32_t(pts.size()), 2);
    ASSERT_NE(nu, nullptr);
    EXPECT_EQ(nu->knotv[KNOT_U].n, 7);
    const std::vector<float> want = {0, 0, 0, 0, .5f, .5f, .5f, 1, 1, 1, 1};
    const std::vector<float> k = knots_of(nu);
    ASSERT_EQ(k.size(), want.size());
    for (size_t i = 0; i < k.size(); i++)
        EXPECT_NEAR(k[i], want[i], 1e-6);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(nu->points[i].wx, pts[size_t(i)].wx);
    nurbsdel(nu);
}

TEST(BezierPath, ExtremeHandleRatiosKeepKnotsApart)
{
    // Collinear handles whose outgoing one is 1000 times the incoming one at
    // every joint: solved as they are, the spans would shrink a thousandfold
    // per segment, below the knot resolution.
    begin_bezier_path();
    double x = 0, out = 0.01;
    for (int i = 0; i < 4; i++) {
        const double in = 0.01, len = 2 * out + 1;
        add_bezier_segment(x, 0, x + out, 0, x + len - in, 0, x + len, 0, 0);
        x += len;
        out = 1000 * in;
    }
    nurbs *nu = end_bezier_path();
    ASSERT_NE(nu, nullptr);
    const std::vector<float> k = knots_of(nu);
    for (size_t i = 1; i < k.size(); i++)
        EXPECT_TRUE(k[i] == k[i - 1] || k[i] - k[i - 1] >= KNOT_EPS) << "knot " << i;
    EXPECT_EQ(k.front(), 0.0f);
    EXPECT_EQ(k.back(), 1.0f);
    // Four segments, whatever joints had to become corners.
    EXPECT_EQ(knotdistinct(&nu->knotv[KNOT_U]), 5);
    nurbsdel(nu);
}

}  // namespace
