/*
 * Tests connectcurves, which joins a second curve onto the end of a first in place, and
 * hpointmirror, which reflects one homogeneous point through another. Fixed control points are
 * turned into curves, copies are kept of what the join will overwrite, and the joined curve is
 * then sampled against those copies with its parameter rescaled. The joins need a registered curve
 * reversal, so the fixture installs one around each test and puts the previous one back. Expected
 * point counts and knot indices follow from the order and from the 5 and 6 points of the inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "build/curveconnect.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "eval/evaluate.h"
#include "nurbs_testutil.h"
#include "surface_testutil.h"

using nurbstest::knots_of;
using nurbstest::LogCapture;
using surfacetest::curve_at;
using surfacetest::dist;

namespace {

point3 euclid(const hpoint &p)
{
    return {p.wx / p.w, p.wy / p.w, p.wz / p.w};
}

// An open curve of the given order on uniform clamped knots through the
// given Euclidean points (x, y, z, w: weight w).
nurbs *curve(int order, const std::vector<hpoint> &xyzw)
{
    nurbs *nu = newnurbs(0, 0, int32_t(xyzw.size()), 0, 0, order);
    for (size_t i = 0; i < xyzw.size(); i++) {
        const hpoint &p = xyzw[i];
        // Stored coordinates are premultiplied by the weight: (2, 0, 0) with weight 2 becomes {4,
        // 0, 0, 2}, and euclid divides it back.
        nu->points[i] = {p.wx * p.w, p.wy * p.w, p.wz * p.w, p.w};
    }
    return nu;
}

void reverse_curve(nurbs *nu)
{
    // Points and knots have to be reversed together; with uneven knots, turning only the points
    // would trace a different curve.
    hpointreverse(nu->points, nu->knotv[KNOT_U].n);
    knotreverse(&nu->knotv[KNOT_U]);
}

// Registers the test's curve reversal for one test.
class Connect : public ::testing::Test {
  protected:
    // The setter returns the function it replaces, which TearDown reinstates even after a test has
    // registered something else, as RefusalsChangeNothing does with nullptr.
    void SetUp() override { previous_ = set_curve_reverse_function(reverse_curve); }
    void TearDown() override { set_curve_reverse_function(previous_); }

  private:
    curve_reverse_function previous_ = nullptr;
};

// Angle between the curve's tangents just before and just after t.
double turn_at(const nurbs *nu, double t)
{
    // Only directions are compared, so a jump in speed across t does not count as a turn. t must
    // lie more than 1e-5 inside the range, since both sides are evaluated.
    hpoint P, L, R;
    curveeval(nu, t - 1e-5, &P, &L, nullptr);
    curveeval(nu, t + 1e-5, &P, &R, nullptr);
    const double dot = L.wx * R.wx + L.wy * R.wy + L.wz * R.wz;
    const double ll = std::sqrt(L.wx * L.wx + L.wy * L.wy + L.wz * L.wz);
    const double rr = std::sqrt(R.wx * R.wx + R.wy * R.wy + R.wz * R.wz);
    // Rounding can push the cosine of nearly parallel tangents just past 1, where acos would
    // return NaN.
    return std::acos(std::clamp(dot / (ll * rr), -1.0, 1.0));
}

bool clamped_and_sorted(const nurbs *nu)
{
    const std::vector<float> k = knots_of(nu);
    const int order = nu->knotv[KNOT_U].order;
    for (size_t i = 1; i < k.size(); i++)
        if (k[i] < k[i - 1])
            return false;
    // The end knots are compared exactly: the first order knots must be 0 and the last order knots
    // 1, so a joined curve always covers 0 to 1.
    for (int i = 0; i < order; i++)
        if (k[size_t(i)] != 0 || k[k.size() - 1 - size_t(i)] != 1)
            return false;
    return true;
}

// The weight of 2 makes the curve rational. Both ends have y = 0, which the closing test relies
// on, and the end (4, 0, 0) is where b_points(4, ...) starts.
const std::vector<hpoint> a_points{{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 2}, {3, 1, 0, 1}, {4, 0, 0, 1}};

std::vector<hpoint> b_points(float x0, int count)
{
    std::vector<hpoint> p;
    for (int i = 0; i < count; i++)
        p.push_back({x0 + float(i), float(i % 2) * 2.0f, 0.5f * float(i), i == 2 ? 0.5f : 1.0f});
    return p;
}

}  // namespace

TEST_F(Connect, TwoCurvesStraightOrSmoothMeetingOrNot)
{
    struct Case {
        int order, type;
        bool meet;
        // Expected points of the result. A shared end is stored once, giving 10. A straight bridge
        // adds order - 2 points between the ends, so order 4 gives 13, and a smooth bridge adds 2
        // for orders 3 and 4.
        int count;
    };
    // n_a = 5, n_b = 6.
    const Case cases[] = {
        {4, CONNECT_STRAIGHT, false, 5 + 6 + 4 - 2}, {4, CONNECT_STRAIGHT, true, 5 + 6 - 1},
        {4, CONNECT_SMOOTH, false, 5 + 6 + 2},       {4, CONNECT_SMOOTH, true, 5 + 6 - 1},
        {3, CONNECT_STRAIGHT, false, 5 + 6 + 3 - 2}, {3, CONNECT_SMOOTH, false, 5 + 6 + 2},
        {2, CONNECT_SMOOTH, false, 5 + 6 + 2 - 2},  // polygons have no tangents: straight
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " type " << c.type << " meet " << c.meet);
        nurbs *a = curve(c.order, a_points);
        nurbs *b = curve(c.order, b_points(c.meet ? 4.0f : 6.0f, 6));
        // The join overwrites a and rescales b's knots, so the shape checks need copies taken
        // beforehand.
        nurbs *a0 = nurbscopy(a, 0), *b0 = nurbscopy(b, 0);
        // Tags are created and flags cleared first, so that the null tags and full change marks
        // expected below can only come from the join.
        nurbsnewtags(a);
        a->flags = 0;
        ASSERT_EQ(connectcurves(a, 0, b, 1, c.type), 1);
        const int k = c.order, n_a = 5;
        EXPECT_EQ(a->knotv[KNOT_U].order, k);
        EXPECT_EQ(a->knotv[KNOT_U].n, c.count);
        EXPECT_TRUE(clamped_and_sorted(a));
        EXPECT_EQ(a->tags, nullptr);
        EXPECT_EQ(a->flags & 0xFFFF, NU_MARK_ALL);
        const std::vector<float> K = knots_of(a);
        const double ka = K[size_t(n_a)];  // where a's range ends now
        // a's own spans: on all of them for a corner, on those the bridge
        // does not reach for a smooth join.
        const bool straight = c.type == CONNECT_STRAIGHT || c.meet || k == 2;
        // For a smooth join of order 3 this is K[3], the first interior knot; for order 4 it is
        // K[2] = 0, so just the start point is compared.
        const double a_end = straight ? ka : K[size_t(n_a - k + 1)];
        for (int i = 0; i <= 20; i++) {
            const double s = a_end * i / 20;
            EXPECT_LT(dist(curve_at(a, s), curve_at(a0, s / ka)), 1e-5) << s;
        }
        EXPECT_LT(dist(curve_at(a, 1), euclid(b0->points[5])), 1e-5);
        if (straight) {
            // b's spans follow the bridge unchanged.
            const double kb = c.meet ? ka : K[size_t(n_a + k - 1)];
            for (int i = 0; i <= 20; i++) {
                const double s = kb + (1 - kb) * i / 20;
                EXPECT_LT(dist(curve_at(a, s), curve_at(b0, (s - kb) / (1 - kb))), 1e-5) << s;
            }
            if (!c.meet) {
                // The bridge is the straight segment between the ends.
                const point3 p = euclid(a0->points[4]), q = euclid(b0->points[0]), m = curve_at(a, 0.5 * (ka + kb));
                // Projects the bridge's middle onto the line from p to q as a fraction of its
                // length: with ends at x = 4 and x = 6, a point at x = 5 gives 0.5. The fraction
                // need only lie strictly between the ends.
                const double along = ((m.x - p.x) * (q.x - p.x) + (m.y - p.y) * (q.y - p.y) + (m.z - p.z) * (q.z - p.z)) /
                                     (dist(p, q) * dist(p, q));
                const point3 foot{p.x + along * (q.x - p.x), p.y + along * (q.y - p.y), p.z + along * (q.z - p.z)};
                EXPECT_LT(dist(m, foot), 1e-5);
                EXPECT_GT(along, 0.0);
                EXPECT_LT(along, 1.0);
            }
        } else {
            // Tangent continuous at every knot of the bridge.
            for (size_t i = size_t(n_a - 1); i < K.size() && K[i] < 1; i++) {
                // A knot at 0 has no curve before it, so no turn can be measured there.
                if (K[i] > 0) {
                    EXPECT_LT(turn_at(a, K[i]), 1e-2) << "knot " << K[i];
                }
            }
        }
        // b stays a record of its own, rescaled to the end of the range.
        EXPECT_EQ(b->knotv[KNOT_U].n, 6);
        nurbsdel(a0);
        nurbsdel(b0);
        nurbsdel(a);
        nurbsdel(b);
    }
}

TEST_F(Connect, ClosingACurveOntoItself)
{
    for (int type : {CONNECT_STRAIGHT, CONNECT_SMOOTH}) {
        SCOPED_TRACE(type);
        nurbs *a = curve(4, a_points);
        nurbs *a0 = nurbscopy(a, 0);
        ASSERT_EQ(connectcurves(a, 0, a, 0, type), 1);
        const int n = a->knotv[KNOT_U].n;
        // Both forms come to 8 points. The straight one adds order - 2 bridge points and a repeat
        // of the first point.
        EXPECT_EQ(n, type == CONNECT_STRAIGHT ? 5 + 4 - 1 : 5 + 3);
        EXPECT_TRUE(clamped_and_sorted(a));
        // The closing point must match the first bit for bit, not just within a tolerance.
        EXPECT_EQ(std::memcmp(&a->points[n - 1], &a->points[0], sizeof(hpoint)), 0);
        EXPECT_LT(dist(curve_at(a, 1), curve_at(a, 0)), 1e-6);
        if (type == CONNECT_STRAIGHT) {
            // The added points lie on the segment back to the first point.
            for (int i = 5; i < n; i++)
                EXPECT_NEAR(a->points[i].wy, 0.0f, 1e-6);
        } else {
            // The ends meet with one tangent direction.
            hpoint P, D0, D1;
            curveeval(a, 0, &P, &D0, nullptr);
            curveeval(a, 1, &P, &D1, nullptr);
            // The curve lies in z = 0, so this cross product over both lengths is the sine of the
            // angle between the end tangents. It is also near 0 for opposite directions, which the
            // positive dot product rules out.
            const double cross = D0.wx * D1.wy - D0.wy * D1.wx;
            EXPECT_LT(std::fabs(cross) / (std::hypot(D0.wx, D0.wy) * std::hypot(D1.wx, D1.wy)), 1e-4);
            EXPECT_GT(D0.wx * D1.wx + D0.wy * D1.wy, 0.0);
        }
        // Closed already: refused.
        const std::vector<float> before = knots_of(a);
        EXPECT_EQ(connectcurves(a, 0, a, 0, type), 0);
        EXPECT_EQ(knots_of(a), before);
        nurbsdel(a0);
        nurbsdel(a);
    }
}

TEST_F(Connect, ReversalsChooseTheEndsThatJoin)
{
    struct Case {
        // The two switches have opposite senses: nonzero reverse_a turns a round, while zero
        // keep_b turns b round. Turned round, a starts at its old end (4, 0, 0) and b finishes at
        // its old start (6, 0, 0).
        int reverse_a, keep_b;
        point3 start, end;
    };
    const Case cases[] = {
        {0, 1, {0, 0, 0}, {11, 2, 2.5}},
        {0, 0, {0, 0, 0}, {6, 0, 0}},
        {1, 1, {4, 0, 0}, {11, 2, 2.5}},
    };
    for (const Case &c : cases) {
        nurbs *a = curve(3, a_points);
        nurbs *b = curve(3, b_points(6, 6));
        ASSERT_EQ(connectcurves(a, c.reverse_a, b, c.keep_b, CONNECT_STRAIGHT), 1);
        EXPECT_LT(dist(curve_at(a, 0), c.start), 1e-5) << c.reverse_a << c.keep_b;
        EXPECT_LT(dist(curve_at(a, 1), c.end), 1e-5) << c.reverse_a << c.keep_b;
        nurbsdel(a);
        nurbsdel(b);
    }
}

TEST_F(Connect, TheLowerOrderIsRaised)
{
    nurbs *a = curve(3, a_points);
    nurbs *b = curve(4, b_points(6, 6));
    nurbs *a0 = nurbscopy(a, 0);
    ASSERT_EQ(connectcurves(a, 0, b, 1, CONNECT_STRAIGHT), 1);
    EXPECT_EQ(a->knotv[KNOT_U].order, 4);
    // Raising the order by one adds a point per span; a has 3 spans at order 3, so its range ends
    // at knot 8.
    const double ka = a->knotv[KNOT_U].knots[5 + 3];  // a raised has 5 + 3 points
    for (int i = 0; i <= 20; i++)
        EXPECT_LT(dist(curve_at(a, ka * i / 20), curve_at(a0, i / 20.0)), 1e-5);
    nurbsdel(a0);
    nurbsdel(a);
    nurbsdel(b);

    a = curve(4, a_points);
    b = curve(2, b_points(6, 6));
    ASSERT_EQ(connectcurves(a, 0, b, 1, CONNECT_SMOOTH), 1);
    EXPECT_EQ(b->knotv[KNOT_U].order, 4);  // b was raised and keeps the raised form
    // Five spans raised by two orders gain 10 points, from 6 to 16.
    EXPECT_EQ(b->knotv[KNOT_U].n, 6 + 5 * 2);
    nurbsdel(a);
    nurbsdel(b);
}

TEST_F(Connect, RefusalsChangeNothing)
{
    // The same two curves go through every refusal below, so the checks at the end catch a change
    // made by any of them.
    nurbs *a = curve(4, a_points);
    nurbs *b = curve(4, b_points(6, 6));
    const std::vector<float> ka = knots_of(a);
    EXPECT_EQ(connectcurves(a, 0, b, 1, 2), 0);
    EXPECT_EQ(connectcurves(nullptr, 0, b, 1, 0), 0);
    nurbs *patch = newnurbs(0, 2, 2, 0, 2, 2);
    EXPECT_EQ(connectcurves(a, 0, patch, 1, 0), 0);
    nurbsdel(patch);
    // A periodic curve has no free ends.
    nurbs *ring = nurbstest::make_curve(2, {-0.5f, 0, 0.5f, 1, 1.5f}, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 0, 1}}, true);
    EXPECT_EQ(connectcurves(a, 0, ring, 1, 0), 0);
    EXPECT_EQ(connectcurves(ring, 0, ring, 0, 0), 0);
    nurbsdel(ring);

    set_curve_reverse_function(nullptr);
    {
        LogCapture log;
        // A keep_b of 0 asks for b to be reversed, which cannot be done with no function
        // registered.
        EXPECT_EQ(connectcurves(a, 0, b, 0, CONNECT_STRAIGHT), 0);
        EXPECT_EQ(log.text(), "connectcurves: cannot reverse a curve\n");
    }
    EXPECT_EQ(knots_of(a), ka);
    EXPECT_EQ(a->knotv[KNOT_U].n, 5);
    EXPECT_EQ(b->points[0].wx, 6.0f);
    nurbsdel(a);
    nurbsdel(b);
}

TEST(HpointMirror, ReflectsThroughTheFirstPointWithTheWeightRatio)
{
    const hpoint a{2, 4, 0, 2};  // (1, 2, 0)
    const hpoint b{3, 3, 3, 3};  // (1, 1, 1)
    hpoint out;
    hpointmirror(&out, &a, &b);
    // The weight is b's over a's, 3 / 2, while the position is 2a - b in Euclidean terms: (1, 3,
    // -1).
    EXPECT_FLOAT_EQ(out.w, 1.5f);
    const point3 e = euclid(out);
    EXPECT_NEAR(e.x, 1, 1e-6);
    EXPECT_NEAR(e.y, 3, 1e-6);
    EXPECT_NEAR(e.z, -1, 1e-6);
}
