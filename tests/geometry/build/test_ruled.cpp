// Ruled surfaces: the rows against the two curves, the straight rulings
// between them, the common knot vector, rebuilds through the operator
// dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "build/arc.h"
#include "build/ruledswing.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "eval/evaluate.h"
#include "nurbs_testutil.h"
#include "surface_testutil.h"

namespace {

using nurbstest::LogCapture;
using nurbstest::make_curve;
using namespace surfacetest;

using RuledTest = NoLostRecords;

struct RuledCase {
    const char *name;
    std::function<nurbs *()> first, second;
    int order;
    std::vector<float> knots;  // the merged u knot vector
};

class RuledShapes : public RuledTest, public ::testing::WithParamInterface<RuledCase> {};

// Row v = 0 is the first curve, row v = 1 the second, and every point at
// (v, u) lies on the straight segment between the two curve points at u.
TEST_P(RuledShapes, RowsAreTheCurvesJoinedByStraightRulings)
{
    const RuledCase &c = GetParam();
    nurbs *first = c.first(), *second = c.second();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::vector<hpoint> first_before(first->points, first->points + first->knotv[KNOT_U].n);
    nurbs *op = makeoper(Ruled, first, second);
    ASSERT_NE(op, nullptr);
    EXPECT_TRUE(op->flags & NU_REDISPLAY);

    const knotvector &ku = op->knotv[KNOT_U], &kv = op->knotv[KNOT_V];
    EXPECT_EQ(ku.order, c.order);
    ASSERT_EQ(ku.n + ku.order, int(c.knots.size()));
    for (size_t i = 0; i < c.knots.size(); i++)
        EXPECT_NEAR(ku.knots[i], c.knots[i], 1e-6) << "knot " << i;
    EXPECT_EQ(kv.order, 2);
    ASSERT_EQ(kv.n, 2);
    EXPECT_EQ(kv.knots[0], 0);
    EXPECT_EQ(kv.knots[1], 0);
    EXPECT_EQ(kv.knots[2], 1);
    EXPECT_EQ(kv.knots[3], 1);
    EXPECT_EQ(nurbspointcount(op), 2 * ku.n);

    const int grid = 40;
    for (int j = 0; j <= grid; j++) {
        const double u = double(j) / grid;
        const point3 a = curve_at(first, u), b = curve_at(second, u);
        EXPECT_LT(dist(patch_at(op, 0, u), a), 2e-5) << "u " << u;
        EXPECT_LT(dist(patch_at(op, 1, u), b), 2e-5) << "u " << u;
        for (int i = 1; i < 4; i++) {
            // On the segment: the distances to both ends add up to its length.
            const point3 p = patch_at(op, i / 4.0, u);
            EXPECT_NEAR(dist(p, a) + dist(p, b), dist(a, b), 2e-5) << "u " << u << " v " << i / 4.0;
        }
    }
    // The operands themselves are not changed.
    ASSERT_EQ(first->knotv[KNOT_U].n, int(first_before.size()));
    for (size_t i = 0; i < first_before.size(); i++)
        EXPECT_EQ(first->points[i].wx, first_before[i].wx);

    nurbsdel(op);
    nurbsdel(first);
    nurbsdel(second);
}

nurbs *line()
{
    return make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {4, 0, 0, 1}});
}

nurbs *cubic()
{
    return make_curve(4, {0, 0, 0, 0, 0.3f, 1, 1, 1, 1},
                      {{0, 2, 0, 1}, {1, 3, 1, 1}, {2, 2, 2, 1}, {3, 3, 0, 1}, {4, 2, 1, 1}});
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RuledShapes,
    ::testing::Values(
        // The line raised to order 4 has no interior knot: the cubic's vector.
        RuledCase{"line_and_cubic", line, cubic, 4, {0, 0, 0, 0, 0.3f, 1, 1, 1, 1}},
        RuledCase{"cubic_and_line", cubic, line, 4, {0, 0, 0, 0, 0.3f, 1, 1, 1, 1}},
        // A quadratic raised to order 4 has its interior knot twice; the merge
        // keeps every value with its largest multiplicity.
        RuledCase{"quadratic_and_cubic",
                  [] {
                      return make_curve(3, {0, 0, 0, 0.5f, 1, 1, 1},
                                        {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, -1, 0, 1}, {3, 0, 0, 1}});
                  },
                  [] {
                      return make_curve(4, {0, 0, 0, 0, 0.25f, 1, 1, 1, 1},
                                        {{0, 1, 1, 1}, {1, 2, 1, 1}, {2, 1, 1, 1}, {3, 2, 1, 1}, {4, 1, 1, 1}});
                  },
                  4, {0, 0, 0, 0, 0.25f, 0.5f, 0.5f, 1, 1, 1, 1}},
        // A rational quarter circle and a polyline with an interior knot.
        RuledCase{"arc_and_polyline", [] { return arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}); },
                  [] {
                      return make_curve(2, {0, 0, 0.5f, 1, 1}, {{3, 0, 1, 1}, {3, 3, 1, 1}, {0, 3, 1, 1}});
                  },
                  3, {0, 0, 0, 0.5f, 0.5f, 1, 1, 1}},
        // Two full circles of the same form (one above the other): nothing to
        // raise or refine.
        RuledCase{"two_circles", [] { return arc({0, 0, 0}, {1, 0, 0}, {1, 0, 0}); },
                  [] { return arc({0, 0, 2}, {2, 0, 2}, {2, 0, 2}); }, 3,
                  {0, 0, 0, 0.25f, 0.5f, 0.5f, 0.75f, 1, 1, 1}},
        // The modeller's default ruled surface: two quadratics 1 apart in y.
        RuledCase{"default_ruled",
                  [] { return make_curve(3, {0, 0, 0, 1, 1, 1}, {{-0.5f, -0.5f, 0, 1}, {0, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}}); },
                  [] { return make_curve(3, {0, 0, 0, 1, 1, 1}, {{-0.5f, 0.5f, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, 0.5f, 0, 1}}); },
                  3, {0, 0, 0, 1, 1, 1}}),
    [](const ::testing::TestParamInfo<RuledCase> &info) { return std::string(info.param.name); });

TEST_F(RuledTest, NewResultWithoutOperatorRecord)
{
    nurbs *a = line(), *b = cubic();
    nurbs *surface = makeruled(nullptr, a, b);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->type, Patch);
    EXPECT_EQ(surface->oper, Nonoperator);
    EXPECT_EQ(surface->refcnt, 1);
    EXPECT_EQ(surface->knotv[KNOT_U].n, 5);
    EXPECT_EQ(makeruled(nullptr, a, nullptr), nullptr);
    EXPECT_EQ(makeruled(nullptr, nullptr, b), nullptr);
    nurbsdel(surface);
    nurbsdel(a);
    nurbsdel(b);
}

// A ruled surface between line() and cubic().
class LineCubic : public RuledTest {
  protected:
    void SetUp() override
    {
        RuledTest::SetUp();
        a = line();
        b = cubic();
        op = makeoper(Ruled, a, b);
        ASSERT_NE(op, nullptr);
    }
    void TearDown() override
    {
        for (nurbs *r : {op, a, b})
            nurbsdel(r);
        RuledTest::TearDown();
    }
    nurbs *a = nullptr, *b = nullptr, *op = nullptr;
};

TEST_F(LineCubic, RebuildKeepsAnExistingTwoRowVector)
{
    op->knotv[KNOT_V].knots[2] = 2;
    op->knotv[KNOT_V].knots[3] = 2;
    nurbsflags(a, NU_MARK_ALL, 0);
    chknurbs(op);
    EXPECT_EQ(op->knotv[KNOT_V].knots[3], 2);
    EXPECT_EQ(op->knotv[KNOT_V].n, 2);
}

// A v vector with more than two rows (refined while the record was edited as
// a plain patch) would leave the second curve in a middle row and the last
// row stale: the rebuild goes back to two rows.
TEST_F(LineCubic, RebuildOfARefinedVGoesBackToTwoRows)
{
    knotvector three{0, 2, 3, 0, nullptr};
    std::vector<float> k{0, 0, 0.5f, 1, 1};
    three.knots = k.data();
    knotcopy(&op->knotv[KNOT_V], &three);
    nurbsallocpoints(op, -1, nullptr);
    nurbsflags(b, NU_MARK_ALL, 0);
    chknurbs(op);
    EXPECT_EQ(op->knotv[KNOT_V].n, 2);
    EXPECT_EQ(op->knotv[KNOT_V].knots[2], 1);
    for (int j = 0; j <= 10; j++)
        EXPECT_LT(dist(patch_at(op, 1, j / 10.0), curve_at(b, j / 10.0)), 2e-5);
}

TEST_F(RuledTest, NextAndInMirrorBothOperands)
{
    nurbs *a = line(), *b = cubic();
    nurbs *a2 = line(), *b2 = cubic();
    nurbs *a3 = line();
    nurbslink(a, SLOT_NEXT, a2, 1, 0);
    nurbslink(b, SLOT_NEXT, b2, 1, 0);
    nurbslink(a, SLOT_IN, a3, 1, 0);  // b has no In: the result gets none
    nurbs *op = makeoper(Ruled, a, b);
    ASSERT_NE(op, nullptr);
    ASSERT_NE(op->Next, nullptr);
    EXPECT_EQ(op->Next->knotv[KNOT_U].n, 5);
    EXPECT_EQ(op->In, nullptr);

    // Removing the second operand's Next releases the result's Next.
    nurbs *next = op->Next;
    nurbsref(next);
    nurbslink(b, SLOT_NEXT, nullptr, 1, 0);
    chknurbs(op);
    EXPECT_EQ(op->Next, nullptr);
    EXPECT_EQ(next->refcnt, 1);
    nurbsdel(next);

    for (nurbs *r : {op, a, b, a2, b2, a3})
        nurbsdel(r);
}

TEST_F(RuledTest, ClosedCurvesOfDifferentFormKeepTheOldSurface)
{
    nurbs *a = arc({0, 0, 0}, {1, 0, 0}, {1, 0, 0});
    nurbs *b = arc({0, 0, 1}, {1, 0, 1}, {1, 0, 1});
    nurbs *op = makeoper(Ruled, a, b);
    ASSERT_NE(op, nullptr);
    const std::vector<hpoint> before(op->points, op->points + nurbspointcount(op));
    // A periodic curve of another form cannot share a knot vector with a.
    nurbs *closed = make_curve(3, {-0.5f, -0.25f, 0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f},
                               {{1, 0, 1, 1}, {0, 1, 1, 1}, {-1, 0, 1, 1}, {0, -1, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}},
                               true);
    nurbslink(op, SLOT_TARGET, closed, 1, 0);
    LogCapture log;
    chknurbs(op);
    EXPECT_NE(log.text().find("makeruled: "), std::string::npos) << log.text();
    ASSERT_EQ(nurbspointcount(op), int(before.size()));
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(op->points[i].wy, before[i].wy);
    for (nurbs *r : {op, a, b, closed})
        nurbsdel(r);
}

struct ChangeCase {
    const char *name;
    std::function<void(nurbs *)> change;
};

class RuledRebuild : public RuledTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(RuledRebuild, OneChangeOneRebuild)
{
    nurbs *a = line(), *b = cubic(), *key = cubic();
    nurbs *op = makeoper(Ruled, a, b);
    ASSERT_NE(op, nullptr);
    nurbslink(b, SLOT_NEXT2, key, 1, 0);  // a second record on b's key chain
    EXPECT_EQ(rebuilds_in(op, 3), 1);     // the link itself marked b changed
    EXPECT_EQ(rebuilds_in(op, 3), 0);
    GetParam().change(op);
    EXPECT_EQ(rebuilds_in(op, 3), 1);
    EXPECT_EQ(rebuilds_in(op, 3), 0);
    for (nurbs *r : {op, a, b, key})
        nurbsdel(r);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RuledRebuild,
    ::testing::Values(ChangeCase{"first_curve_point", [](nurbs *op) { move_point(op->Operator_nu, 1, 0.5f); }},
                      ChangeCase{"second_curve_point", [](nurbs *op) { move_point(op->Target, 3, 0.5f); }},
                      ChangeCase{"second_key_on_chain", [](nurbs *op) { move_point(op->Target->Next2, 0, 0.5f); }},
                      ChangeCase{"knot_change", [](nurbs *op) { nurbsflags(op->Operator_nu, NU_MARK_ORDER, 0); }}),
    [](const ::testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

TEST_F(LineCubic, RebuildFollowsTheMovedCurve)
{
    move_point(b, 2, -3);
    EXPECT_NE(chknurbs(op), 0);
    for (int j = 0; j <= 20; j++)
        EXPECT_LT(dist(patch_at(op, 1, j / 20.0), curve_at(b, j / 20.0)), 2e-5);
}

TEST_F(RuledTest, HandlerIgnoresOtherOperators)
{
    nurbs *a = line(), *b = cubic();
    nurbs *swing = makeoper(Swing, a, b);
    ASSERT_NE(swing, nullptr);
    nurbsflags(b, NU_MARK_ALL, 0);
    EXPECT_EQ(chkruled(swing), 0);
    EXPECT_EQ(chkruled(a), 0);
    EXPECT_EQ(chkruled(nullptr), 0);
    EXPECT_EQ(b->flags & NU_CHANGEBITS, NU_CHANGEBITS);
    nurbsdel(swing);
    nurbsdel(a);
    nurbsdel(b);
}

}  // namespace
