// Stroke fitting: what each kind of stroke turns into (lines, one cubic,
// corners, splits, Newton refinement) and refused input. How close the
// curves come to the points is checked in curvefit_oracle.py.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "build/bezierpath.h"
#include "build/curvefit.h"
#include "core/nurbs.h"
#include "nurbs_testutil.h"

namespace {

using nurbstest::LogCapture;
using points2 = std::vector<std::pair<double, double>>;

std::unique_ptr<stroke_point_buffer> stroke(const points2 &pts)
{
    auto rec = std::make_unique<stroke_point_buffer>();
    rec->count = int32_t(pts.size());
    rec->capacity = STROKE_CAPACITY;
    rec->ignored = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        rec->points[i][0] = pts[i].first;
        rec->points[i][1] = pts[i].second;
    }
    rec->fill = rec->points[pts.size()];
    return rec;
}

nurbs *fit(stroke_point_buffer *rec, double error, double iteration_error)
{
    begin_bezier_path();
    fitcurve(rec, error, iteration_error);
    return end_bezier_path();
}

// Points along a turn of the given angle (degrees) at (10, 0): a straight
// stretch, then a straight stretch in the new direction.
points2 turn(double degrees)
{
    const double a = degrees * M_PI / 180;
    points2 p;
    for (int i = 0; i <= 4; i++)
        p.push_back({2.5 * i, 0});
    for (int i = 1; i <= 4; i++)
        p.push_back({10 + 2.5 * i * std::cos(a), 2.5 * i * std::sin(a)});
    return p;
}

points2 arc(int n, double radius, double sweep)
{
    points2 p;
    for (int i = 0; i < n; i++) {
        const double a = sweep * i / (n - 1);
        p.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return p;
}

TEST(CurveFit, StrokeKinds)
{
    struct fit_case {
        const char *name;
        points2 pts;
        double error, iteration_error;
        int cubics, lines, corners;
        int splits;  // -1: not checked
    };
    const std::vector<fit_case> cases = {
        {"two points give a line", {{1, 2}, {7, -3}}, 15, 75, 0, 1, 0, 0},
        {"collinear points give one cubic", {{0, 0}, {1, 2}, {1.5, 3}, {4, 8}, {9, 18}}, 1e-9, 5e-9, 1, 0, 0, 0},
        {"a turn of exactly 90 degrees is a corner", turn(90), 15, 75, 2, 0, 1, 0},
        {"a turn of 89 degrees is not", turn(89), 15, 75, -1, -1, 0, -1},
        {"a turn of 135 degrees is a corner", turn(135), 15, 75, 2, 0, 1, 0},
        {"error 0 accepts no cubic", arc(9, 50, 1.0), 0, 0, 0, 8, 0, -1},
        {"an arc within the error is one cubic", arc(12, 100, 1.2), 15, 75, 1, 0, 0, 0},
    };
    for (const fit_case &c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = stroke(c.pts);
        nurbs *nu = fit(rec.get(), c.error, c.iteration_error);
        const fitcurve_statistics st = fitcurve_last_statistics();
        if (c.cubics >= 0) {
            EXPECT_EQ(st.cubics, c.cubics);
        }
        if (c.lines >= 0) {
            EXPECT_EQ(st.lines, c.lines);
        }
        EXPECT_EQ(st.corners, c.corners);
        if (c.splits >= 0) {
            EXPECT_EQ(st.splits, c.splits);
        }
        ASSERT_NE(nu, nullptr);
        EXPECT_EQ(nu->Next, nullptr);
        const int32_t n = nu->knotv[KNOT_U].n;
        // The path runs from the first point to the last.
        EXPECT_NEAR(nu->points[0].wx, c.pts.front().first, 1e-4);
        EXPECT_NEAR(nu->points[0].wy, c.pts.front().second, 1e-4);
        EXPECT_NEAR(nu->points[n - 1].wx, c.pts.back().first, 1e-4);
        EXPECT_NEAR(nu->points[n - 1].wy, c.pts.back().second, 1e-4);
        nurbsdel(nu);
    }
}

TEST(CurveFit, CollinearPointsKeepTheHandlesOnTheLine)
{
    auto rec = stroke({{0, 0}, {1, 2}, {1.5, 3}, {4, 8}, {9, 18}});
    nurbs *nu = fit(rec.get(), 1e-9, 5e-9);
    ASSERT_NE(nu, nullptr);
    ASSERT_EQ(nu->knotv[KNOT_U].n, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(nu->points[i].wy, 2 * nu->points[i].wx, 1e-4) << "point " << i;
    nurbsdel(nu);
}

TEST(CurveFit, NewtonRefinementIsTriedAtMostFourTimesPerRun)
{
    // A quarter circle fitted far more tightly than one cubic can: within
    // the iteration bound every run is refined, then split.
    auto rec = stroke(arc(40, 100, M_PI / 2));
    nurbs *nu = fit(rec.get(), 1e-4, 1e9);
    EXPECT_EQ(fitcurve_last_statistics().newton_most, 4);
    EXPECT_GT(fitcurve_last_statistics().splits, 0);
    nurbsdel(nu);
    // With both bounds equal no refinement is tried.
    nu = fit(rec.get(), 1e-4, 1e-4);
    EXPECT_EQ(fitcurve_last_statistics().newton_most, 0);
    nurbsdel(nu);
    // Refinement that reaches the bound ends the run as one cubic.
    auto sparse = stroke(arc(12, 100, 1.2));
    nu = fit(sparse.get(), 0.05, 1e9);
    const fitcurve_statistics st = fitcurve_last_statistics();
    EXPECT_GE(st.newton_most, 1);
    EXPECT_LE(st.newton_most, 4);
    nurbsdel(nu);
}

TEST(CurveFit, RepeatedPointsGiveAFiniteCurveOrNone)
{
    // Every point repeated: only empty lines, which the path ignores.
    auto same = stroke(points2(10, {5, 5}));
    EXPECT_EQ(fit(same.get(), 15, 75), nullptr);
    EXPECT_EQ(fitcurve_last_statistics().lines, 9);

    points2 pts = arc(30, 100, 2.0);
    pts.insert(pts.begin() + 10, pts[10]);
    pts.insert(pts.begin() + 20, 3, pts[20]);
    pts.push_back(pts.back());
    auto rec = stroke(pts);
    for (double error : {0.0, 1.0, 15.0}) {
        nurbs *nu = fit(rec.get(), error, 5 * error);
        ASSERT_NE(nu, nullptr);
        EXPECT_EQ(nu->Next, nullptr);
        for (int i = 0; i < nu->knotv[KNOT_U].n; i++)
            EXPECT_TRUE(std::isfinite(nu->points[i].wx) && std::isfinite(nu->points[i].wy));
        nurbsdel(nu);
    }
}

TEST(CurveFit, BadStrokesAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct bad_case {
        const char *name;
        points2 pts;
        int32_t count;  // stored count (may differ from the points given)
        const char *message;
    };
    const std::vector<bad_case> cases = {
        {"NaN", {{0, 0}, {1, 1}, {2, nan}, {3, 3}}, 4, "fitcurve: point 2 not finite"},
        {"infinite", {{0, 0}, {-inf, 1}, {2, 2}}, 3, "fitcurve: point 1 not finite"},
        {"beyond single precision", {{0, 0}, {1, 1}, {2, 2}, {1e300, 3}}, 4, "fitcurve: point 3 not finite"},
        {"count above the capacity", {{0, 0}, {1, 1}}, STROKE_CAPACITY + 1,
         "fitcurve: point count 4097 out of range"},
        {"one point", {{0, 0}}, 1, nullptr},
        {"no points", {}, 0, nullptr},
        {"negative count", {{0, 0}, {1, 1}}, -5, nullptr},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = stroke(c.pts);
        rec->count = c.count;
        LogCapture log;
        EXPECT_EQ(fit(rec.get(), 15, 75), nullptr);
        if (c.message)
            EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
        else
            EXPECT_EQ(log.text(), "");
        EXPECT_EQ(fitcurve_last_statistics().cubics + fitcurve_last_statistics().lines, 0);
    }
    LogCapture log;
    begin_bezier_path();
    fitcurve(nullptr, 15, 75);
    EXPECT_EQ(end_bezier_path(), nullptr);
    EXPECT_NE(log.text().find("fitcurve: no point buffer"), std::string::npos);
}

TEST(CurveFit, FullStrokeFittedToLinesIsOneCurve)
{
    // A full buffer of a jagged stroke with error 0: one line per pair of
    // neighbours, all in one sub-path.
    points2 pts;
    for (int i = 0; i < STROKE_CAPACITY; i++)
        pts.push_back({i * 3.0, (i % 3) * 2.0 + (i % 7)});
    auto rec = stroke(pts);
    nurbs *nu = fit(rec.get(), 0, 0);
    EXPECT_EQ(fitcurve_last_statistics().lines, STROKE_CAPACITY - 1);
    ASSERT_NE(nu, nullptr);
    EXPECT_EQ(nu->Next, nullptr);
    EXPECT_EQ(knotdistinct(&nu->knotv[KNOT_U]), STROKE_CAPACITY);
    const int32_t n = nu->knotv[KNOT_U].n;
    EXPECT_FLOAT_EQ(nu->points[n - 1].wx, float(pts.back().first));
    nurbsdel(nu);
}

}  // namespace
