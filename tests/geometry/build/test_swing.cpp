// Swing surfaces: the default sphere, the surface against its trajectory and
// profile, closedness, rebuilds through the operator dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "build/arc.h"
#include "build/ruledswing.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "core/tmppoint.h"
#include "eval/evaluate.h"
#include "linalg/dmatrix.h"
#include "nurbs_testutil.h"
#include "surface_testutil.h"

namespace {

using nurbstest::make_curve;
using namespace surfacetest;

constexpr double PI = 3.14159265358979323846;

// The full unit circle in the plane y = 0, built as the modeller builds the
// trajectory of its default sphere: the circle about the origin through
// (0, 1, 0), turned by +pi/2 about the x axis.
nurbs *unit_circle_xz()
{
    // Start and end are the same point, which gives the full turn and not an empty arc. The circle
    // lies in the plane z = 0 at this stage, so the rotation below is what brings it into the xz
    // plane.
    nurbs *c = arc({0, 0, 0}, {0, 1, 0}, {0, 1, 0});
    dmatrix4 m;
    dmatrix4rotate(m, PI / 2, 0);
    nutransf(c, m, nullptr);
    return c;
}

// The default sphere: a swing of the right half circle from (0, -1, 0)
// through (1, 0, 0) to (0, 1, 0) along the unit circle in the xz plane.
nurbs *default_sphere()
{
    // The caller gets one reference to the ball and none to its operands. The operator holds its
    // own references to both curves, so the creation references go here, and tests reach the
    // curves through ball->Operator_nu and ball->Target as long as the ball lives.
    nurbs *trajectory = unit_circle_xz();
    nurbs *profile = arc({0, 0, 0}, {0, -1, 0}, {0, 1, 0});
    nurbs *ball = makeoper(Swing, trajectory, profile);
    nurbsdel(trajectory);
    nurbsdel(profile);
    return ball;
}

using SwingTest = NoLostRecords;

TEST_F(SwingTest, DefaultSphereLiesOnTheUnitSphere)
{
    nurbs *ball = default_sphere();
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->type, Patch);
    EXPECT_EQ(ball->oper, Swing);
    // u from the half circle (4 points), v from the full circle (7 points).
    EXPECT_EQ(ball->knotv[KNOT_U].n, 4);
    EXPECT_EQ(ball->knotv[KNOT_V].n, 7);
    // One control point for each pair of a profile point and a trajectory point: 4 * 7 = 28. It is
    // an assertion because the evaluations below rely on a complete net.
    ASSERT_EQ(nurbspointcount(ball), 28);
    EXPECT_TRUE(ball->flags & NU_CLOSED_BOTH);
    EXPECT_TRUE(ball->flags & NU_REDISPLAY);

    const int grid = 60;
    // The bounds start at the opposite poles, so that samples have to move them: lowest comes down
    // from 1 and highest up from -1. A patch covering just part of the sphere would pass the
    // radius check but fail here.
    double lowest = 1, highest = -1;
    for (int i = 0; i <= grid; i++)
        for (int j = 0; j <= grid; j++) {
            const point3 p = patch_at(ball, double(i) / grid, double(j) / grid);
            const double r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            ASSERT_NEAR(r, 1.0, 2e-6) << "v " << double(i) / grid << " u " << double(j) / grid;
            lowest = std::min(lowest, p.y);
            highest = std::max(highest, p.y);
        }
    // It reaches both poles.
    EXPECT_NEAR(lowest, -1, 1e-6);
    EXPECT_NEAR(highest, 1, 1e-6);
    // The seam where the trajectory closes: v = 0 and v = 1 give one curve.
    for (int j = 0; j <= grid; j++) {
        const point3 a = patch_at(ball, 0, double(j) / grid), b = patch_at(ball, 1, double(j) / grid);
        EXPECT_NEAR(a.x, b.x, 1e-6);
        EXPECT_NEAR(a.y, b.y, 1e-6);
        EXPECT_NEAR(a.z, b.z, 1e-6);
    }
    nurbsdel(ball);
}

// A point of a swing surface is (scale x_s x_c, scale y_c, z_s x_c) for the
// trajectory point s and the profile point c at the same parameters.
struct SwingShape {
    const char *name;
    // Factories, not finished curves: the parameter lists are evaluated when the tests are
    // registered, while the curves have to be created and released inside the running test.
    std::function<nurbs *()> trajectory, profile;
    // Multiplies x and y but not z. With scale 2.5, trajectory point (0.6, 0, 0.8) and profile
    // point (2, -0.5, 0.3) give (3, -1.25, 1.6). The trajectory's y and the profile's z do not
    // enter.
    float scale;
};

class SwingShapes : public SwingTest, public ::testing::WithParamInterface<SwingShape> {};

TEST_P(SwingShapes, EveryPointIsTrajectoryTimesProfile)
{
    const SwingShape &c = GetParam();
    nurbs *trajectory = c.trajectory(), *profile = c.profile();
    ASSERT_NE(trajectory, nullptr);
    ASSERT_NE(profile, nullptr);
    // With no record passed in, makeswing creates one. The caller owns its single reference, and
    // it is a plain patch with oper Nonoperator, unlike the result of makeoper, which keeps its
    // operands for rebuilding.
    nurbs *surface = makeswing(nullptr, trajectory, 1, profile, c.scale);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->refcnt, 1);
    EXPECT_EQ(surface->oper, Nonoperator);
    EXPECT_EQ(surface->knotv[KNOT_U].n, profile->knotv[KNOT_U].n);
    // A curve keeps its knots under KNOT_U, so the trajectory's U count becomes the surface's V
    // count.
    EXPECT_EQ(surface->knotv[KNOT_V].n, trajectory->knotv[KNOT_U].n);

    const int grid = 25;
    for (int i = 0; i <= grid; i++)
        for (int j = 0; j <= grid; j++) {
            const double v = double(i) / grid, u = double(j) / grid;
            const point3 s = curve_at(trajectory, v), p = curve_at(profile, u);
            const point3 got = patch_at(surface, v, u);
            // The tolerance grows with the products being compared, since float rounding is
            // relative to their size. With s.x = 3, s.z = 0 and p = (2, 1, 0) it is 2e-5 * (1 + 6
            // + 1 + 0) = 1.6e-4.
            const double tol = 2e-5 * (1 + std::fabs(s.x * p.x) + std::fabs(p.y) + std::fabs(s.z * p.x));
            EXPECT_NEAR(got.x, c.scale * s.x * p.x, tol) << v << " " << u;
            EXPECT_NEAR(got.y, c.scale * p.y, tol) << v << " " << u;
            EXPECT_NEAR(got.z, s.z * p.x, tol) << v << " " << u;
        }
    nurbsdel(surface);
    nurbsdel(trajectory);
    nurbsdel(profile);
}

nurbs *cubic_profile()
{
    // Five points of order 4 need nine knots; the inner knot 0.4 makes two spans of unequal
    // length. The second point has z = 0.3, so a surface that wrongly used the profile's z would
    // differ.
    return make_curve(4, {0, 0, 0, 0, 0.4f, 1, 1, 1, 1},
                      {{0.5f, -1, 0, 1}, {2, -0.5f, 0.3f, 1}, {1, 0, 0, 1}, {3, 0.5f, 0, 1}, {1, 2, 0, 1}});
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SwingShapes,
    ::testing::Values(
        SwingShape{"rational_trajectory_off_centre", [] { return arc({1, 0, 0}, {3, 0, 0}, {1, 1, 0}); },
                   cubic_profile, 1.0f},
        SwingShape{"scaled", unit_circle_xz, cubic_profile, 2.5f},
        SwingShape{"rational_profile_with_weights",
                   [] {
                       // Coordinates are stored already multiplied by the weight: {1, 0.5, 1, 0.5}
                       // is the point (2, 1, 2) and {0, 0, 2, 2} is (0, 0, 1). The nonzero y must
                       // not show in the surface.
                       return make_curve(3, {0, 0, 0, 0.5f, 1, 1, 1},
                                         {{1, 0, 0, 1}, {1, 0.5f, 1, 0.5f}, {0, 0, 2, 2}, {-1, 0, 1, 1}});
                   },
                   [] { return arc({2, 0, 0}, {3, 0, 0}, {1, 0, 0}); }, 1.0f}),
    [](const ::testing::TestParamInfo<SwingShape> &info) { return std::string(info.param.name); });

struct ClosedCase {
    const char *name;
    std::function<nurbs *()> trajectory, profile;
    bool closed;
};

class SwingClosed : public SwingTest, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(SwingClosed, ClosedFlagFollowsBothOperands)
{
    const ClosedCase &c = GetParam();
    // Both operands are created in the call and no local variable keeps them. Their creation
    // references are therefore dropped through op's own slots, which has to happen before op
    // itself is released.
    nurbs *op = makeoper(Swing, c.trajectory(), c.profile());
    ASSERT_NE(op, nullptr);
    EXPECT_EQ((op->flags & NU_CLOSED_BOTH) != 0, c.closed);
    nurbsdel(op->Operator_nu);  // the creation references of the operands
    nurbsdel(op->Target);
    nurbsdel(op);
}

nurbs *half_circle_profile()
{
    return arc({0, 0, 0}, {0, -1, 0}, {0, 1, 0});
}

// Closed needs a full-turn trajectory and a profile without a free edge. The half circle's ends
// have x = 0, so they shrink to poles; the torus profile meets itself. The cylinder's ends at x =
// 1 sweep out two open rims, and the half turn leaves its trajectory open.
INSTANTIATE_TEST_SUITE_P(
    Closedness, SwingClosed,
    ::testing::Values(
        ClosedCase{"sphere", unit_circle_xz, half_circle_profile, true},
        ClosedCase{"torus", unit_circle_xz, [] { return arc({2, 0, 0}, {3, 0, 0}, {3, 0, 0}); }, true},
        ClosedCase{"open_cylinder", unit_circle_xz,
                   [] { return make_curve(2, {0, 0, 1, 1}, {{1, -1, 0, 1}, {1, 1, 0, 1}}); }, false},
        ClosedCase{"half_turn", [] { return arc({0, 0, 0}, {1, 0, 0}, {-1, 0, 0}); }, half_circle_profile,
                   false},
        // One end on the axis is not enough.
        ClosedCase{"cone", unit_circle_xz,
                   [] { return make_curve(2, {0, 0, 1, 1}, {{0, 1, 0, 1}, {1, -1, 0, 1}}); }, false}),
    [](const ::testing::TestParamInfo<ClosedCase> &info) { return std::string(info.param.name); });

struct ChangeCase {
    const char *name;
    std::function<void(nurbs *)> change;
};

class SwingRebuild : public SwingTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SwingRebuild, OneChangeOneRebuild)
{
    nurbs *ball = default_sphere();
    ASSERT_NE(ball, nullptr);
    // The ball was already built by makeoper, so checking it without a change must not build it
    // again. The counts 0, 1, 0 then show that a change is used up by one rebuild and is not
    // reported twice.
    EXPECT_EQ(rebuilds_in(ball, 3), 0);
    GetParam().change(ball);
    EXPECT_EQ(rebuilds_in(ball, 3), 1);
    EXPECT_EQ(rebuilds_in(ball, 3), 0);
    nurbsdel(ball);
}

// Changes that move no point count too: marking the profile's flags, or hanging another curve on
// the trajectory's In slot, must each cause one rebuild.
INSTANTIATE_TEST_SUITE_P(
    Changes, SwingRebuild,
    ::testing::Values(ChangeCase{"profile_point", [](nurbs *op) { move_point(op->Target, 1, 0.25f); }},
                      ChangeCase{"trajectory_point", [](nurbs *op) { move_point(op->Operator_nu, 2, 0.25f); }},
                      ChangeCase{"profile_flags_only", [](nurbs *op) { nurbsflags(op->Target, NU_MARK_ALL, 0); }},
                      ChangeCase{"trajectory_in_list",
                                 [](nurbs *op) {
                                     nurbs *inner = arc({0, 0, 0}, {0.5, 0, 0}, {0.5, 0, 0});
                                     nurbslink(op->Operator_nu, SLOT_IN, inner, 1, 0);
                                     // The link holds its own reference, so inner now lives
                                     // exactly as long as the trajectory keeps it.
                                     nurbsdel(inner);
                                 }}),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

TEST_F(SwingTest, RebuildFollowsTheNewProfile)
{
    nurbs *ball = default_sphere();
    ASSERT_NE(ball, nullptr);
    // Stretch the half circle to radius 2 in x: the surface becomes an
    // ellipsoid of revolution.
    nurbs *profile = ball->Target;
    for (int i = 0; i < profile->knotv[KNOT_U].n; i++) {
        hpoint p = profile->points[i];
        // Since x is wx / w, doubling wx alone doubles x whatever the weight. The profile's x
        // multiplies both x and z of the surface, so the equator grows to radius 2 while the poles
        // stay at y = -1 and 1.
        p.wx *= 2;
        nurbspoint(profile, 0, 0, i, &p, 1);
    }
    EXPECT_NE(chknurbs(ball), 0);
    for (int i = 0; i <= 20; i++)
        for (int j = 0; j <= 20; j++) {
            const point3 p = patch_at(ball, i / 20.0, j / 20.0);
            // A point on the equator has x * x + z * z = 4 and y = 0, giving 4 / 4 + 0 = 1; a pole
            // gives 0 + 1 = 1.
            EXPECT_NEAR((p.x * p.x + p.z * p.z) / 4 + p.y * p.y, 1.0, 1e-5);
        }
    nurbsdel(ball);
}

TEST_F(SwingTest, ProfileNextGivesResultNextAndItsRemovalReleasesIt)
{
    nurbs *trajectory = unit_circle_xz();
    nurbs *profile = half_circle_profile();
    nurbs *piece = arc({0, 0, 0}, {0, -2, 0}, {0, 2, 0});  // a larger half circle
    nurbslink(profile, SLOT_NEXT, piece, 1, 0);
    nurbs *op = makeoper(Swing, trajectory, profile);
    ASSERT_NE(op, nullptr);
    nurbs *next = op->Next;
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->type, Patch);
    EXPECT_EQ(next->refcnt, 1);
    // The Next patch is the same trajectory with the larger profile: radius 2.
    for (int i = 0; i <= 10; i++)
        for (int j = 0; j <= 10; j++) {
            const point3 p = patch_at(next, i / 10.0, j / 10.0);
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 2.0, 4e-6);
        }
    EXPECT_EQ(op->In, nullptr);

    // Removing the profile's Next releases the result's Next at the rebuild.
    nurbsref(next);
    nurbslink(profile, SLOT_NEXT, nullptr, 1, 0);
    // Emptying the slot changes just the profile; the result's Next goes when the operator is
    // checked.
    chknurbs(op);
    EXPECT_EQ(op->Next, nullptr);
    EXPECT_EQ(next->refcnt, 1);
    nurbsdel(next);

    nurbsdel(piece);
    nurbsdel(trajectory);
    nurbsdel(profile);
    nurbsdel(op);
}

TEST_F(SwingTest, RebuildDropsTagsAndKeepsTheRecord)
{
    nurbs *ball = default_sphere();
    ASSERT_NE(ball, nullptr);
    nurbsnewtags(ball);
    ASSERT_NE(ball->tags, nullptr);
    move_point(ball->Target, 1, 0.1f);
    chknurbs(ball);
    EXPECT_EQ(ball->tags, nullptr);
    // The rebuild works in place: ball is still the same record with its one reference, and it
    // must remain a Swing or later changes would no longer rebuild it.
    EXPECT_EQ(ball->refcnt, 1);
    EXPECT_EQ(ball->oper, Swing);
    nurbsdel(ball);
}

TEST_F(SwingTest, MissingOperandGivesNone)
{
    nurbs *profile = half_circle_profile();
    EXPECT_EQ(makeswing(nullptr, nullptr, 1, profile, 1.0f), nullptr);
    // The profile stands in as the trajectory here, as any curve will do when the other operand is
    // null. The failed calls take no reference, so one release is enough.
    EXPECT_EQ(makeswing(nullptr, profile, 1, nullptr, 1.0f), nullptr);
    nurbsdel(profile);
}

TEST_F(SwingTest, HandlersIgnoreOtherOperators)
{
    nurbs *a = half_circle_profile(), *b = unit_circle_xz();
    nurbs *ruled = makeoper(Ruled, a, b);
    ASSERT_NE(ruled, nullptr);
    nurbs *plain = half_circle_profile();
    // Marks an operand as changed, so that a handler which failed to look at the operator first
    // would have a reason to rebuild and would overwrite the ruled surface's points.
    nurbsflags(a, NU_MARK_ALL, 0);
    const std::vector<hpoint> before(ruled->points, ruled->points + nurbspointcount(ruled));
    EXPECT_EQ(chkswing(ruled), 0);
    EXPECT_EQ(chkswing(plain), 0);
    EXPECT_EQ(chkswing(nullptr), 0);
    // Nothing was checked: the operand still reports its change.
    EXPECT_EQ(a->flags & NU_CHANGEBITS, NU_CHANGEBITS);
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(ruled->points[i].wx, before[i].wx);
    nurbsdel(plain);
    nurbsdel(ruled);
    nurbsdel(a);
    nurbsdel(b);
}

}  // namespace
