#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bezier/intersect.h"
#include "eval/evaluate.h"
#include "nurbs_testutil.h"

using nurbstest::curve_ptr;
using nurbstest::LogCapture;
using nurbstest::make_curve;

namespace {

using xy_list = std::vector<std::pair<float, float>>;

// An order-2 curve through the points, knots lo + i (hi - lo) / (n - 1).
nurbs *polyline(const xy_list &xy, float lo = 0, float hi = 1)
{
    const int n = int(xy.size());
    std::vector<float> knots{lo};
    for (int i = 0; i < n; i++)
        knots.push_back(lo + (hi - lo) * float(i) / float(n - 1));
    knots.push_back(hi);
    std::vector<hpoint> pts;
    for (auto [x, y] : xy)
        pts.push_back(hpoint{x, y, 0, 1});
    return make_curve(2, knots, pts);
}

// A zig-zag between y = 0 and y = 1 with `teeth` rises and falls over x in
// [0, 1]; the line y = 0.5 crosses it 2 teeth times.
xy_list zigzag(int teeth)
{
    xy_list xy;
    for (int i = 0; i <= 2 * teeth; i++)
        xy.push_back({float(i) / float(2 * teeth), float(i % 2)});
    return xy;
}

struct pair_case {
    const char *name;
    xy_list a;
    xy_list b;
    std::vector<std::pair<float, float>> expected;  // distinct pairs, in order
};

// Runs the curves through intersectcurves and returns the pairs, with
// duplicates (within 1e-3) folded together.
std::vector<intersection_pair> distinct(const intersection_pair *p, int32_t n)
{
    std::vector<intersection_pair> out;
    for (int32_t i = 0; i < n; i++) {
        bool seen = false;
        for (auto &q : out)
            seen = seen || (std::fabs(q.u - p[i].u) < 1e-3f && std::fabs(q.v - p[i].v) < 1e-3f);
        if (!seen)
            out.push_back(p[i]);
    }
    return out;
}

TEST(Intersect, PolylineTable)
{
    const std::vector<pair_case> cases = {
        {"diagonals of the unit square", {{0, 0}, {1, 1}}, {{0, 1}, {1, 0}}, {{0.5f, 0.5f}}},
        {"shared end point only", {{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {}},
        {"shared end point, reversed second", {{0, 0}, {1, 0}}, {{1, 1}, {1, 0}}, {}},
        {"disjoint boxes", {{0, 0}, {1, 1}}, {{2, 0}, {3, 1}}, {}},
        {"overlapping collinear segments", {{0, 0}, {1, 0}}, {{0.5f, 0}, {1.5f, 0}}, {}},
        {"crossing at a break of the first", {{0, 0}, {0.5f, 0.5f}, {1, 1}}, {{0, 1}, {1, 0}}, {{0.5f, 0.5f}}},
        {"crossing off-centre", {{0, 0}, {4, 1}}, {{1, -1}, {1, 3}}, {{0.25f, 0.3125f}}},
        {"parallel, no crossing", {{0, 0}, {1, 1}}, {{0.2f, 0}, {1.2f, 1}}, {}},
    };
    for (const auto &tc : cases) {
        curve_ptr a(polyline(tc.a)), b(polyline(tc.b));
        intersection_pair *result = nullptr;
        const int32_t n = intersectcurves(a.nu, b.nu, &result);
        ASSERT_EQ(result, intersection_list.pairs) << tc.name;
        const auto got = distinct(result, n);
        ASSERT_EQ(got.size(), tc.expected.size()) << tc.name;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(got[i].u, tc.expected[i].first, 1e-4) << tc.name;
            EXPECT_NEAR(got[i].v, tc.expected[i].second, 1e-4) << tc.name;
        }
        // The span buffers built for the search are gone again.
        EXPECT_EQ(a.nu->spanbuf, nullptr) << tc.name;
        EXPECT_EQ(b.nu->spanbuf, nullptr) << tc.name;
    }
}

TEST(Intersect, ManyCrossingsGrowTheListAndLaterCallsRefillIt)
{
    curve_ptr zz(polyline(zigzag(8))), line(polyline({{-0.1f, 0.5f}, {1.1f, 0.5f}}));
    intersection_pair *result = nullptr;
    const int32_t n = intersectcurves(zz.nu, line.nu, &result);
    ASSERT_EQ(n, 16);
    EXPECT_GE(intersection_list.capacity, 16);
    EXPECT_EQ(intersection_list.capacity % INTERSECT_LIST_STEP, 0);
    for (int32_t i = 0; i < n; i++) {
        // Crossing k lies halfway along span k of the zig-zag, found in span
        // order.
        EXPECT_NEAR(result[i].u, (float(i) + 0.5f) / 16.0f, 1e-4) << i;
        const float x = (float(i) + 0.5f) / 16.0f;
        EXPECT_NEAR(result[i].v, (x + 0.1f) / 1.2f, 1e-4) << i;
    }
    // A later search starts the list again from the beginning.
    curve_ptr d1(polyline({{0, 0}, {1, 1}})), d2(polyline({{0, 1}, {1, 0}}));
    intersection_pair *again = nullptr;
    ASSERT_EQ(intersectcurves(d1.nu, d2.nu, &again), 1);
    EXPECT_EQ(intersection_list.count, 1);
    EXPECT_NEAR(again[0].u, 0.5f, 1e-4);
}

TEST(Intersect, RefusedRecordsLeaveTheResultUntouched)
{
    curve_ptr line(polyline({{0, 0}, {1, 1}}));
    std::vector<hpoint> pts(4, hpoint{0, 0, 0, 1});
    curve_ptr patch(nurbstest::make_patch(2, {0, 0, 1, 1}, 2, 2, {0, 0, 1, 1}, 2, pts));
    intersection_pair sentinel{};
    intersection_pair *result = &sentinel;
    EXPECT_EQ(intersectcurves(nullptr, line.nu, &result), 0);
    EXPECT_EQ(intersectcurves(line.nu, nullptr, &result), 0);
    EXPECT_EQ(intersectcurves(line.nu, patch.nu, &result), 0);
    EXPECT_EQ(result, &sentinel);
    // cic without span buffers finds nothing.
    EXPECT_EQ(cic(line.nu, line.nu), 0);
}

// A cubic with several spans against itself: the same record twice and an
// identical copy give no pair from coinciding spans, and nothing is leaked or
// freed twice.
TEST(Intersect, CurveAgainstItselfOrItsCopy)
{
    std::vector<hpoint> pts{{0, 0, 0, 1}, {1, 2, 0, 1}, {2, -1, 0, 1}, {3, 1, 0, 1}, {4, 0, 0, 1}, {5, 2, 0, 1}};
    curve_ptr c(make_curve(4, {0, 0, 0, 0, 0.3f, 0.6f, 1, 1, 1, 1}, pts));
    curve_ptr copy(nurbscopy(c.nu, 0));
    intersection_pair *result = nullptr;
    EXPECT_EQ(intersectcurves(c.nu, c.nu, &result), 0);
    EXPECT_EQ(intersectcurves(c.nu, copy.nu, &result), 0);
    EXPECT_EQ(c.nu->spanbuf, nullptr);
}

// Spans of degree above ten are not searched (the work arrays hold eleven
// points); no record can have such a degree, so the search routines are
// called directly.
TEST(Intersect, DegreeAboveTenIsNotSearched)
{
    curve_ptr d1(polyline({{0, 0}, {1, 1}})), d2(polyline({{0, 1}, {1, 0}}));
    intersection_pair *result = nullptr;
    ASSERT_EQ(intersectcurves(d1.nu, d2.nu, &result), 1);
    std::vector<float> high, line{0, 0.5f, 1, 1, 0.5f, 1};
    for (int i = 0; i <= 11; i++) {
        high.push_back(float(i) / 11.0f);
        high.push_back((i % 2) ? 1.0f : 0.0f);
        high.push_back(1);
    }
    bcib(high.data(), 11, 0, 1, line.data(), 1, 0, 1, 0, 1);
    bcib(line.data(), 1, 0, 1, high.data(), 11, 0, 1, 0, 1);
    EXPECT_EQ(intersection_list.count, 1);
    float s0 = 0, s1 = 0;
    EXPECT_EQ(clip(high.data(), 11, 0, 1, -0.5f, 0, 0, &s0, &s1), 0);
}

// Knots near 1000, where one float step exceeds the parameter tolerance:
// the search ends and still finds the crossing.
TEST(Intersect, LargeKnotValuesEnd)
{
    curve_ptr a(polyline({{0, 0}, {1, 1}}, 1000.0f, 1001.0f));
    curve_ptr b(polyline({{0, 1}, {1, 0}}, 2000.0f, 2001.0f));
    intersection_pair *result = nullptr;
    const int32_t n = intersectcurves(a.nu, b.nu, &result);
    ASSERT_GE(n, 1);
    for (int32_t i = 0; i < n; i++) {
        EXPECT_NEAR(result[i].u, 1000.5f, 2e-4);
        EXPECT_NEAR(result[i].v, 2000.5f, 2e-4);
    }
}

// Two copies of a quarter circle (not bit-identical, one on knots near a
// million where a float step is 0.0625): the pieces lying along each other
// are searched until their intervals cannot be halved any more, and every
// pair lies on both curves.
TEST(Intersect, OverlappingArcsOnLargeKnotsEnd)
{
    const float s = 0.70710678f;
    curve_ptr a(make_curve(3, {1e6f, 1e6f, 1e6f, 1e6f + 1, 1e6f + 1, 1e6f + 1},
                           {{1, 0, 0, 1}, {s, s, 0, s}, {0, 1, 0, 1}}));
    curve_ptr b(make_curve(3, {0, 0, 0, 1, 1, 1}, {{1, 0, 0, 1}, {0.7071068f, 0.7071068f, 0, 0.7071068f}, {0, 1, 0, 1}}));
    intersection_pair *result = nullptr;
    const int32_t n = intersectcurves(a.nu, b.nu, &result);
    ASSERT_GE(n, 1);
    for (int32_t i = 0; i < n; i += 97) {
        hpoint P, Q;
        curveeval(a.nu, result[i].u, &P, nullptr, nullptr);
        curveeval(b.nu, result[i].v, &Q, nullptr, nullptr);
        EXPECT_NEAR(std::hypot(P.wx / P.w, P.wy / P.w), 1.0, 1e-3) << i;
        EXPECT_NEAR(std::hypot(Q.wx / Q.w, Q.wy / Q.w), 1.0, 1e-3) << i;
        EXPECT_NEAR(P.wx / P.w, Q.wx / Q.w, 0.1) << i;  // within one float step of the first curve
    }
}

// Lets the list hold at most 20 pairs.
void *small_alloc(void *old, size_t bytes)
{
    return bytes > 20 * sizeof(intersection_pair) ? nullptr : realloc(old, bytes);
}

TEST(Intersect, ListThatCannotGrowKeepsWhatItHolds)
{
    free_intersection_list();
    curve_ptr zz(polyline(zigzag(15))), line(polyline({{-0.1f, 0.5f}, {1.1f, 0.5f}}));
    intersection_pair *result = nullptr;
    LogCapture log;
    const intersect_alloc_function old = set_intersect_alloc_function(small_alloc);
    const int32_t n = intersectcurves(zz.nu, line.nu, &result);
    set_intersect_alloc_function(old);
    EXPECT_EQ(n, 20);
    EXPECT_EQ(intersection_list.capacity, 20);
    EXPECT_NE(log.text().find("cic: cannot grow the intersection list"), std::string::npos);
    for (int32_t i = 0; i < n; i++)
        EXPECT_NEAR(result[i].u, (float(i) + 0.5f) / 30.0f, 1e-4);
    // The next search may grow the list again.
    EXPECT_EQ(intersectcurves(zz.nu, line.nu, &result), 30);
}

TEST(Intersect, ClipKeepsThePartInsideTheFatLine)
{
    // The segment from (0, -1) to (0, 3) against the band 0 <= y <= 1
    // (line y = 0, i.e. a = 0, b = -1, c = 0, widened to dmin = -1).
    const float S[] = {0, -1, 1, 0, 3, 1};
    float s0 = -1, s1 = -1;
    ASSERT_EQ(clip(S, 1, 0, -1, 0, -1, 0, &s0, &s1), 1);
    EXPECT_NEAR(s0, 0.25f, 1e-6);
    EXPECT_NEAR(s1, 0.5f, 1e-6);
    // A segment wholly above the band: nothing remains.
    const float T[] = {0, 2, 1, 1, 3, 1};
    EXPECT_EQ(clip(T, 1, 0, -1, 0, -1, 0, &s0, &s1), 0);
    // A segment wholly inside: all of it remains.
    const float U[] = {0, 0.2f, 1, 1, 0.8f, 1};
    ASSERT_EQ(clip(U, 1, 0, -1, 0, -1, 0, &s0, &s1), 1);
    EXPECT_EQ(s0, 0.0f);
    EXPECT_EQ(s1, 1.0f);
    // A parabola that starts inside the band, rises above it and ends below
    // it: both bounds are crossed, and the start stays (the curve leaves
    // the band only near t = 0.11 and comes back through it near 0.86).
    const float V[] = {0, 0.5f, 1, 0.5f, 3, 1, 1, -1, 1};
    ASSERT_EQ(clip(V, 2, 0, -1, 0, -1, 0, &s0, &s1), 1);
    EXPECT_EQ(s0, 0.0f);
    EXPECT_GE(s1, 0.86f);
    // The same backwards: the end stays.
    const float W[] = {1, -1, 1, 0.5f, 3, 1, 0, 0.5f, 1};
    ASSERT_EQ(clip(W, 2, 0, -1, 0, -1, 0, &s0, &s1), 1);
    EXPECT_LE(s0, 0.14f);
    EXPECT_EQ(s1, 1.0f);
}

// The unit circle as a rational quadratic of 9 points, scaled by r and moved
// to (cx, cy); u runs 0 to 1 counter-clockwise from angle 0.
nurbs *circle(double cx, double cy, double r)
{
    const double h = std::sqrt(0.5);
    const double ring[9][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}, {-1, 1, h}, {-1, 0, 1},
                               {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    std::vector<hpoint> p;
    for (const auto &q : ring)
        p.push_back(hpoint{float((cx + r * q[0]) * q[2]), float((cy + r * q[1]) * q[2]), 0, float(q[2])});
    return make_curve(3, {0, 0, 0, .25f, .25f, .5f, .5f, .75f, .75f, 1, 1, 1}, p);
}

point3 at(nurbs *nu, double t)
{
    point3 q;
    nurbseval(nu, 0, t, &q);
    return q;
}

// Two circles crossing at two points: both argument orders find both, and
// every pair they give lies on both circles.
void expect_both_crossings(double ax, double ay, double ar, double bx, double by, double br, const char *what)
{
    // The crossings, from the circles themselves.
    const double dx = bx - ax, dy = by - ay, d = std::hypot(dx, dy);
    const double along = (d * d + ar * ar - br * br) / (2 * d), off = std::sqrt(ar * ar - along * along);
    const double mx = ax + along * dx / d, my = ay + along * dy / d;
    const point3 want[2] = {{mx - off * dy / d, my + off * dx / d, 0}, {mx + off * dy / d, my - off * dx / d, 0}};
    curve_ptr A(circle(ax, ay, ar)), B(circle(bx, by, br));
    // A pair is recorded once its intervals are below 0.00005; these circles
    // move at most 5.7 r per unit of u.
    const double tol = 5.7 * 0.00005 * std::max(ar, br);
    for (int order = 0; order < 2; order++) {
        nurbs *first = order ? B.nu : A.nu, *second = order ? A.nu : B.nu;
        intersection_pair *pairs = nullptr;
        const int32_t n = intersectcurves(first, second, &pairs);
        std::vector<intersection_pair> got(pairs, pairs + n);
        for (const point3 &w : want) {
            bool found = false;
            for (const intersection_pair &p : got) {
                const point3 q = at(first, p.u);
                found = found || std::hypot(q.x - w.x, q.y - w.y) < tol;
            }
            EXPECT_TRUE(found) << what << (order ? " (B, A)" : " (A, B)") << ": no pair at (" << w.x << ", "
                               << w.y << ")";
        }
        for (const intersection_pair &p : got) {
            const point3 q = at(first, p.u), r = at(second, p.v);
            EXPECT_LT(std::hypot(q.x - r.x, q.y - r.y), tol) << what;
        }
    }
}

TEST(Intersect, CirclesGiveBothCrossingsInEitherOrder)
{
    expect_both_crossings(0, 0, 1, 0.15, 0.55, 0.5, "radius 0.5 about (0.15, 0.55)");
    expect_both_crossings(0, 0, 1, 0.1 * std::cos(0.3), 0.1 * std::sin(0.3), 1, "unit circles 0.1 apart");
    // Random pairs that cross at two points well apart (not tangent).
    srand(2412);
    int done = 0;
    while (done < 300) {
        auto uniform = [](double lo, double hi) { return lo + (hi - lo) * rand() / double(RAND_MAX); };
        const double ar = uniform(0.2, 2), br = uniform(0.2, 2);
        const double d = uniform(std::fabs(ar - br) + 0.05, ar + br - 0.05), angle = uniform(0, 2 * M_PI);
        const double ax = uniform(-1, 1), ay = uniform(-1, 1);
        expect_both_crossings(ax, ay, ar, ax + d * std::cos(angle), ay + d * std::sin(angle), br, "random pair");
        done++;
    }
}

}  // namespace

namespace {

// A parabola touching a line: the touch comes back once or as a few
// neighbouring pairs, not as one pair per piece of the line lying along the
// tangent.
TEST(Intersect, TangentTouchGivesFewPairs)
{
    curve_ptr parabola(make_curve(3, {0, 0, 0, 1, 1, 1}, {{0, 1, 0, 1}, {0.5f, -1, 0, 1}, {1, 1, 0, 1}}));
    curve_ptr line(polyline({{0, 0}, {1, 0}}));
    intersection_pair *result = nullptr;
    const int32_t n = intersectcurves(parabola.nu, line.nu, &result);
    ASSERT_GE(n, 1);
    EXPECT_LE(n, 4);
    for (int32_t i = 0; i < n; i++) {
        EXPECT_NEAR(result[i].u, 0.5f, 1e-3);
        EXPECT_NEAR(result[i].v, 0.5f, 1e-3);
    }
}

}  // namespace

namespace {

TEST(Intersect, TraceOfRecordedPairs)
{
    curve_ptr d1(polyline({{0, 0}, {1, 1}})), d2(polyline({{0, 1}, {1, 0}}));
    intersection_pair *result = nullptr;
    testing::internal::CaptureStdout();
    intersectcurves(d1.nu, d2.nu, &result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    intersect_trace = 0x4;
    testing::internal::CaptureStdout();
    intersectcurves(d1.nu, d2.nu, &result);
    intersect_trace = 0;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "num 0 : u 0.50000 v 0.50000\n");

    // Curves with disjoint boxes are rejected before any clipping.
    curve_ptr far(polyline({{2, 0}, {3, 1}}));
    intersect_trace = 0x1 | 0x2 | 0x10;
    testing::internal::CaptureStdout();
    EXPECT_EQ(intersectcurves(d1.nu, far.nu, &result), 0);
    intersect_trace = 0;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("cic : nu1 0x", 0), 0u) << out;
    EXPECT_EQ(out.find("bcib"), std::string::npos) << out;
    EXPECT_EQ(out.find("clip"), std::string::npos) << out;
}

}  // namespace
