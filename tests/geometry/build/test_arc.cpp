// Circular and conic arcs: geometry checked against the circle or conic they
// lie on, knot layouts and end points against the construction's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "build/arc.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "eval/evaluate.h"
#include "surface_testutil.h"

namespace {

using namespace surfacetest;

constexpr double PI = 3.14159265358979323846;

struct ArcCase {
    const char *name;
    point3 centre, start, end;
    int npoints;
    std::vector<float> knots;
    double sweep;  // expected counter-clockwise sweep in radians
};

point3 euclid(const hpoint &p)
{
    return {p.wx / p.w, p.wy / p.w, p.wz / p.w};
}

// Angle from a to b, counter-clockwise, in [0, 2 pi).
double ccw(double a, double b)
{
    double d = std::fmod(b - a, 2 * PI);
    return d < 0 ? d + 2 * PI : d;
}

class ArcTable : public ::testing::TestWithParam<ArcCase> {};

TEST_P(ArcTable, LiesOnItsCircleAndSweepsCounterClockwise)
{
    const ArcCase &c = GetParam();
    nurbs *nu = makearc(&c.centre, &c.start, &c.end);
    ASSERT_NE(nu, nullptr);
    EXPECT_EQ(nu->type, Curve);
    EXPECT_EQ(nu->oper, Nonoperator);
    EXPECT_EQ(nu->refcnt, 1);
    const knotvector &kv = nu->knotv[KNOT_U];
    EXPECT_EQ(kv.order, 3);
    EXPECT_EQ(kv.flags, 0);
    ASSERT_EQ(kv.n, c.npoints);
    ASSERT_EQ(int(c.knots.size()), kv.order + kv.n);
    for (int i = 0; i < kv.order + kv.n; i++)
        EXPECT_NEAR(kv.knots[i], c.knots[i], 1e-6) << "knot " << i;

    const double dx = c.start.x - c.centre.x, dy = c.start.y - c.centre.y, dz = c.start.z - c.centre.z;
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double alpha = std::atan2(dy, dx);
    const double beta = std::atan2(c.end.y - c.centre.y, c.end.x - c.centre.x);

    // End points: at the start's and the end's directions, at radius r, in
    // the centre's plane.
    const point3 first = euclid(nu->points[0]);
    const point3 last = euclid(nu->points[kv.n - 1]);
    const point3 want_first{c.centre.x + r * std::cos(alpha), c.centre.y + r * std::sin(alpha), c.centre.z};
    const point3 want_last{c.centre.x + r * std::cos(beta), c.centre.y + r * std::sin(beta), c.centre.z};
    EXPECT_LT(dist(first, want_first), 2e-6 * (1 + r));
    EXPECT_LT(dist(last, want_last), 2e-6 * (1 + r));
    EXPECT_LT(dist(curve_at(nu, 0), want_first), 2e-6 * (1 + r));
    EXPECT_LT(dist(curve_at(nu, 1), want_last), 2e-6 * (1 + r));

    // Every evaluated point at radius r in the plane z = centre.z; the angle
    // grows monotonically with the parameter.
    const int samples = 400;
    double previous = 0;
    for (int i = 0; i <= samples; i++) {
        const double t = double(i) / samples;
        const point3 p = curve_at(nu, t);
        const double px = p.x - c.centre.x, py = p.y - c.centre.y;
        EXPECT_NEAR(std::sqrt(px * px + py * py), r, 3e-6 * (1 + r)) << "t " << t;
        EXPECT_NEAR(p.z, c.centre.z, 1e-6 * (1 + std::fabs(c.centre.z))) << "t " << t;
        double swept = ccw(alpha, std::atan2(py, px));
        if (i == 0 && swept > PI)
            swept -= 2 * PI;  // the start, a rounding below alpha
        if (i == samples && swept < 1e-4)
            swept = 2 * PI;  // a full circle ends where it started
        if (i > 0 && i < samples) {
            EXPECT_GT(swept, previous - 1e-6) << "t " << t;
        }
        previous = swept;
    }
    EXPECT_NEAR(previous, c.sweep, 1e-5);
    nurbsdel(nu);
}

const float F13 = 1.0f / 3, F23 = 2.0f / 3;

INSTANTIATE_TEST_SUITE_P(
    Arcs, ArcTable,
    ::testing::Values(
        ArcCase{"full_circle_end_equals_start", {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, 7,
                {0, 0, 0, 0.25f, 0.5f, 0.5f, 0.75f, 1, 1, 1}, 2 * PI},
        ArcCase{"full_circle_end_same_direction", {1, 2, 3}, {3, 2, 3}, {7, 2, 3}, 7,
                {0, 0, 0, 0.25f, 0.5f, 0.5f, 0.75f, 1, 1, 1}, 2 * PI},
        ArcCase{"half_circle", {0, 0, 0}, {0, -1, 0}, {0, 1, 0}, 4, {0, 0, 0, 0.5f, 1, 1, 1}, PI},
        ArcCase{"quarter_circle", {0, 0, 0}, {2, 0, 0}, {0, 2, 0}, 3, {0, 0, 0, 1, 1, 1}, PI / 2},
        ArcCase{"three_quarters", {0, 0, 0}, {1, 0, 0}, {0, -1, 0}, 6,
                {0, 0, 0, F13, F23, F23, 1, 1, 1}, 1.5 * PI},
        ArcCase{"hundred_degrees", {0, 0, 0}, {1, 0, 0}, {std::cos(100 * PI / 180), std::sin(100 * PI / 180), 0},
                5, {0, 0, 0, 0.9f, 0.9f, 1, 1, 1}, 100 * PI / 180},
        ArcCase{"clockwise_end_gives_complement", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 6,
                {0, 0, 0, F13, F23, F23, 1, 1, 1}, 1.5 * PI},
        // 5 radians: a half circle, a quarter and a remainder (8 points);
        // the knots are the piece ends in quarter turns over 5 / (pi / 2).
        ArcCase{"half_plus_quarter_plus_rest", {-2, 5, 1}, {-1, 5, 1}, {-2 + std::cos(5.0), 5 + std::sin(5.0), 1}, 8,
                {0, 0, 0, float(PI / 10), float(2 * PI / 10), float(2 * PI / 10), float(3 * PI / 10),
                 float(3 * PI / 10), 1, 1, 1},
                5.0},
        ArcCase{"small_arc_is_one_remainder", {0, 0, 0}, {5, 0, 0}, {std::cos(0.01), std::sin(0.01), 0}, 3,
                {0, 0, 0, 1, 1, 1}, 0.01},
        ArcCase{"start_above_the_plane", {0, 0, 0}, {3, 0, 4}, {0, 1, 0}, 3, {0, 0, 0, 1, 1, 1}, PI / 2}),
    [](const ::testing::TestParamInfo<ArcCase> &info) { return std::string(info.param.name); });

TEST(Arc, HalfCircleControlPoints)
{
    const point3 centre{0, 0, 0}, start{0, -1, 0}, end{0, 1, 0};
    nurbs *nu = makearc(&centre, &start, &end);
    ASSERT_NE(nu, nullptr);
    ASSERT_EQ(nu->knotv[KNOT_U].n, 4);
    const point3 want[4] = {{0, -1, 0}, {1, -1, 0}, {1, 1, 0}, {0, 1, 0}};
    const float weights[4] = {1, 0.5f, 0.5f, 1};
    for (int i = 0; i < 4; i++) {
        EXPECT_LT(dist(euclid(nu->points[i]), want[i]), 1e-6) << i;
        EXPECT_NEAR(nu->points[i].w, weights[i], 1e-6) << i;
    }
    nurbsdel(nu);
}

TEST(Arc, RemainderWeightIsCosineOfHalfItsAngle)
{
    const point3 centre{0, 0, 0}, start{1, 0, 0};
    const point3 end{std::cos(100 * PI / 180), std::sin(100 * PI / 180), 0};
    nurbs *nu = makearc(&centre, &start, &end);
    ASSERT_NE(nu, nullptr);
    ASSERT_EQ(nu->knotv[KNOT_U].n, 5);
    EXPECT_NEAR(nu->points[3].w, std::cos(5 * PI / 180), 1e-6);
    nurbsdel(nu);
}

TEST(Arc, RadiusIncludesHeightButArcStaysInCentrePlane)
{
    const point3 centre{1, 1, 2}, start{4, 1, 6}, end{1, 5, 2};
    nurbs *nu = makearc(&centre, &start, &end);
    ASSERT_NE(nu, nullptr);
    for (int i = 0; i < nu->knotv[KNOT_U].n; i++)
        EXPECT_NEAR(nu->points[i].wz / nu->points[i].w, 2.0, 1e-6);
    const point3 mid = curve_at(nu, 0.5);
    EXPECT_NEAR(std::hypot(mid.x - 1, mid.y - 1), 5.0, 1e-5);
    nurbsdel(nu);
}

TEST(Arc, TooShortSweepGivesNone)
{
    const point3 centre{0, 0, 0}, start{1, 0, 0};
    for (double sweep : {2e-6, 5e-6, 9e-6}) {
        const point3 end{std::cos(sweep), std::sin(sweep), 0};
        EXPECT_EQ(makearc(&centre, &start, &end), nullptr) << sweep;
    }
    const point3 end{std::cos(3e-5), std::sin(3e-5), 0};
    nurbs *nu = makearc(&centre, &start, &end);
    ASSERT_NE(nu, nullptr);
    EXPECT_EQ(nu->knotv[KNOT_U].n, 3);
    nurbsdel(nu);
    EXPECT_EQ(makearc(nullptr, &start, &end), nullptr);
}

// ---- Conic arcs ------------------------------------------------------------------

struct ConicCase {
    const char *name;
    float a, b, c, d, e, f;
    point3 p0, p2;
    int npoints;
    point3 on_arc;  // a point the arc passes through
};

double conic_value(const ConicCase &c, double x, double y)
{
    return c.a * x * x + c.b * x * y + c.c * y * y + c.d * x + c.e * y + c.f;
}

class ConicTable : public ::testing::TestWithParam<ConicCase> {};

TEST_P(ConicTable, EveryPointLiesOnTheConic)
{
    const ConicCase &c = GetParam();
    nurbs *nu = makeconicarc(c.a, c.b, c.c, c.d, c.e, c.f, &c.p0, &c.p2);
    ASSERT_NE(nu, nullptr);
    ASSERT_EQ(nu->knotv[KNOT_U].n, c.npoints);
    EXPECT_EQ(nu->knotv[KNOT_U].order, 3);
    EXPECT_LT(dist(curve_at(nu, 0), c.p0), 1e-5);
    EXPECT_LT(dist(curve_at(nu, 1), c.p2), 1e-5);
    double nearest = 1e9;
    for (int i = 0; i <= 200; i++) {
        const point3 p = curve_at(nu, i / 200.0);
        EXPECT_NEAR(conic_value(c, p.x, p.y), 0, 2e-5) << "t " << i / 200.0;
        nearest = std::min(nearest, std::hypot(p.x - c.on_arc.x, p.y - c.on_arc.y));
    }
    EXPECT_LT(nearest, 0.02);
    nurbsdel(nu);
}

const double S2 = std::sqrt(0.5);

// x > 0 of the point of x^2 + xy + y^2 = 3 at height y.
double ellipse_x(double y)
{
    return (-y + std::sqrt(12 - 3 * y * y)) / 2;
}

INSTANTIATE_TEST_SUITE_P(
    Conics, ConicTable,
    ::testing::Values(
        ConicCase{"unit_circle_quarter", 1, 0, 1, 0, 0, -1, {1, 0, 0}, {0, 1, 0}, 3, {S2, S2, 0}},
        ConicCase{"unit_circle_three_quarters_split", 1, 0, 1, 0, 0, -1, {0, 1, 0}, {1, 0, 0}, 4, {-1, 0, 0}},
        ConicCase{"ellipse", 0.25f, 0, 1, 0, 0, -1, {2, 0, 0}, {0, 1, 0}, 3, {std::sqrt(2.0), S2, 0}},
        // x^2 + xy + y^2 = 3 centred at the origin: with the cross term the
        // centre is still the origin, so the short arc from (1, 1) to (-1, 2)
        // runs counter-clockwise without a split.
        ConicCase{"rotated_ellipse", 1, 1, 1, 0, 0, -3, {1, 1, 0}, {-1, 2, 0}, 3, {0, std::sqrt(3.0), 0}},
        // The same ellipse moved to centre (1, 2) (x' = x - 1, y' = y - 2);
        // from just above the centre's horizontal to the upper right the arc
        // does not pass angle 0, which only the true centre of an ellipse
        // with a cross term shows (the centre (-d/2a, -e/2c) = (2, 2.5)
        // would put the start below its horizontal).
        ConicCase{"moved_rotated_ellipse", 1, 1, 1, -4, -5, 4, {1 + ellipse_x(0.25), 2.25, 0}, {2, 3, 0}, 3,
                  {1 + ellipse_x(0.6), 2.6, 0}},
        ConicCase{"hyperbola", 1, 0, -1, 0, 0, -1, {1, 0, 0}, {std::sqrt(2.0), 1, 0}, 3,
                  {std::sqrt(1 + 0.25), 0.5, 0}}),
    [](const ::testing::TestParamInfo<ConicCase> &info) { return std::string(info.param.name); });

TEST(ConicArc, UnitCircleMiddlePoint)
{
    const point3 p0{1, 0, 0.5}, p2{0, 1, 0};
    nurbs *nu = makeconicarc(1, 0, 1, 0, 0, -1, &p0, &p2);
    ASSERT_NE(nu, nullptr);
    const hpoint &q = nu->points[1];
    EXPECT_NEAR(q.w, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(q.wx / q.w, 1, 1e-6);
    EXPECT_NEAR(q.wy / q.w, 1, 1e-6);
    EXPECT_NEAR(q.wz / q.w, 0.5, 1e-6);  // the middle point takes p0's z
    const float *k = nu->knotv[KNOT_U].knots;
    const float want[6] = {0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(k[i], want[i]);
    nurbsdel(nu);
}

TEST(ConicArc, SplitArcHasMiddleKnot)
{
    const point3 p0{0, 1, 0}, p2{1, 0, 0};
    nurbs *nu = makeconicarc(1, 0, 1, 0, 0, -1, &p0, &p2);
    ASSERT_NE(nu, nullptr);
    const float want[7] = {0, 0, 0, 0.5f, 1, 1, 1};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(nu->knotv[KNOT_U].knots[i], want[i]);
    // The middle of the long way round from (0, 1) to (1, 0).
    const point3 mid = curve_at(nu, 0.5);
    EXPECT_NEAR(mid.x, -S2, 1e-5);
    EXPECT_NEAR(mid.y, -S2, 1e-5);
    for (int i = 0; i < 4; i++)
        EXPECT_GT(nu->points[i].w, 0) << i;
    nurbsdel(nu);
}

TEST(ConicArc, ParallelTangentsGiveNone)
{
    // Opposite points of the unit circle (vertical tangents: the slope of
    // neither tangent exists), and of a circle where both tangents are
    // horizontal.
    const point3 right{1, 0, 0}, left{-1, 0, 0}, top{0, 1, 0}, bottom{0, -1, 0};
    EXPECT_EQ(makeconicarc(1, 0, 1, 0, 0, -1, &right, &left), nullptr);
    EXPECT_EQ(makeconicarc(1, 0, 1, 0, 0, -1, &top, &bottom), nullptr);
    // A point pair on a line pair (degenerate conic x^2 - y^2 = 0): the
    // tangents are the lines themselves and meet at the origin, which lies
    // on the conic, so no weight puts the middle on it.
    const point3 a{1, 1, 0}, b{2, -2, 0};
    EXPECT_EQ(makeconicarc(1, 0, -1, 0, 0, 0, &a, &b), nullptr);
}

}  // namespace
