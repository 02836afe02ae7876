/*
 * Checks two different ways of changing the order of a NURBS record, then the queries that
 * describe and write out its Bezier spans. Degree elevation builds a new record of the same shape
 * with more control points, so those tests compare evaluated points. The order commands edit the
 * record in place and keep its distinct points, so those tests compare control points bit for bit.
 * For closed records the last order - 1 points along the closed direction repeat the first ones,
 * and every change of order has to keep those copies in step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "edit/closing.h"
#include "edit/orderraise.h"
#include "nurbs_testutil.h"
#include "surface_testutil.h"

using nurbstest::knots_of;
using nurbstest::LogCapture;
using nurbstest::make_curve;
using nurbstest::make_patch;
using surfacetest::curve_at;
using surfacetest::curve_gap;
using surfacetest::dist;
using surfacetest::patch_at;

namespace {

// A periodic cubic with four distinct points (seven with the wrapped copies)
// on uniform knots of period 1.
nurbs *closed_cubic()
{
    // Eleven knots for seven points of order 4. The parameter range runs from knot 3, which is 0,
    // to knot 7, which is 1. Coordinates are stored multiplied by the weight, so {2, 2, 0, 2} is
    // the point (1, 1, 0).
    return make_curve(4, {-0.75f, -0.5f, -0.25f, 0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f},
                      {{0, 0, 0, 1}, {2, 0, 1, 1}, {2, 2, 0, 2}, {0, 2, 0, 1}, {0, 0, 0, 1}, {2, 0, 1, 1}, {2, 2, 0, 2}},
                      true);
}

bool equal_points(const hpoint &a, const hpoint &b)
{
    // An exact comparison of all four floats, fit for points that are copied rather than
    // recomputed.
    return std::memcmp(&a, &b, sizeof(hpoint)) == 0;
}

}  // namespace

TEST(DegreeElevation, QuadraticBezierArcBecomesACubicWithFourPoints)
{
    // A rational quadratic arc: a quarter circle.
    const float h = std::sqrt(0.5f);
    // The middle point is stored multiplied by its weight h, so it stands at (1, 1), the corner
    // where the two end tangents meet. That weight, the cosine of 45 degrees, is what makes the
    // arc circular.
    nurbs *q = make_curve(3, {0, 0, 0, 1, 1, 1}, {{1, 0, 0, 1}, {h, h, 0, h}, {0, 1, 0, 1}});
    nurbs *c = nuraiseorder(q, KNOT_U);
    ASSERT_NE(c, nullptr);
    // Raising the order adds one to the multiplicity of each distinct knot. Both end knots go from
    // three to four, and eight knots minus order 4 leaves four points.
    EXPECT_EQ(knots_of(c, KNOT_U), (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(c->knotv[KNOT_U].n, 4);
    EXPECT_LT(curve_gap(q, c), 1e-6);
    for (int i = 0; i <= 10; i++) {
        const point3 p = curve_at(c, i / 10.0);
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-6);
    }
    nurbsdel(c);
    nurbsdel(q);
}

TEST(DegreeElevation, ClosedCurveStaysPeriodicWithOneMorePointPerKnot)
{
    nurbs *nu = closed_cubic();
    nurbs *r = nuraiseorder(nu, KNOT_U);
    ASSERT_NE(r, nullptr);
    const knotvector &kv = r->knotv[KNOT_U];
    EXPECT_TRUE(kv.flags & KNOT_CLOSED);
    EXPECT_EQ(kv.order, 5);
    EXPECT_EQ(kv.n, 8 + 4);  // 4 distinct knots a period, each doubled, and 4 wrapped copies
    // Points 8 to 11 must equal points 0 to 3 exactly, since a small difference would open the
    // curve at its seam.
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(equal_points(r->points[kv.n - 4 + i], r->points[i])) << i;
    EXPECT_LT(curve_gap(nu, r), 1e-5);
    nurbsdel(r);
    nurbsdel(nu);
}

TEST(DegreeElevation, CopySharesLinksWithoutTagsAndLeavesTheOriginal)
{
    nurbs *nu = make_curve(3, {0, 0, 0, 0.5f, 1, 1, 1}, {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 0, 0, 1}, {3, 1, 0, 1}});
    nurbs *next = newnurbs(0, 0, 3, 0, 0, 2);
    nurbslink(nu, SLOT_NEXT, next, 1, 0);
    // Tags belong to individual points of the original, and the raised record has a different
    // number of points, so it is expected to start with none.
    nurbsnewtags(nu);
    const std::vector<float> before = knots_of(nu, KNOT_U);
    // Taken after the link from nu is made, so the single extra reference seen later comes from
    // the raised copy.
    const int32_t refs = next->refcnt;
    const int64_t live = nurbs_live_count();
    nurbs *r = nuraiseorder(nu, KNOT_U);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->refcnt, 1);
    EXPECT_EQ(r->Next, next);
    EXPECT_EQ(next->refcnt, refs + 1);
    EXPECT_EQ(r->tags, nullptr);
    EXPECT_EQ(knots_of(nu, KNOT_U), before);
    EXPECT_EQ(nu->knotv[KNOT_U].order, 3);
    nurbsdel(r);
    // Deleting the copy must give back just the reference it took, leaving next alive for the
    // original.
    EXPECT_EQ(next->refcnt, refs);
    EXPECT_EQ(nurbs_live_count(), live);
    nurbsdel(next);
    nurbsdel(nu);
}

TEST(DegreeElevation, PatchRaisedInEitherDirectionKeepsItsShape)
{
    std::vector<hpoint> pts;
    // The points are uneven on purpose: every second row is stretched and the column u == 2 has
    // weight 1.25, so a mix-up of rows and columns or a lost weight would change the shape.
    for (int v = 0; v < 3; v++)
        for (int u = 0; u < 4; u++)
            pts.push_back({float(u) * (1 + v % 2), float(v), float((u * v) % 3), 1.0f + 0.25f * float(u == 2)});
    nurbs *p = make_patch(2, {0, 0, 0.5f, 1, 1}, 3, 3, {0, 0, 0, 0.4f, 1, 1, 1}, 4, pts);
    for (int d : {KNOT_V, KNOT_U}) {
        nurbs *r = nuraiseorder(p, d);
        ASSERT_NE(r, nullptr) << d;
        EXPECT_EQ(r->knotv[d].order, p->knotv[d].order + 1);
        // The direction constants add up to 3, so 3 - d is the other direction, whose knots must
        // not change.
        EXPECT_EQ(knots_of(r, 3 - d), knots_of(p, 3 - d));
        double worst = 0;
        for (int i = 0; i <= 20; i++)
            for (int j = 0; j <= 20; j++)
                worst = std::max(worst, dist(patch_at(r, i / 20.0, j / 20.0), patch_at(p, i / 20.0, j / 20.0)));
        EXPECT_LT(worst, 1e-5) << d;
        nurbsdel(r);
    }
    nurbsdel(p);
}

TEST(DegreeElevation, RaisingToAnOrderStepsUpOrGivesNull)
{
    nurbs *cubic = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0, 1}, {1, 2, 0, 1}, {3, 2, 0, 1}, {4, 0, 0, 1}});
    const int64_t live = nurbs_live_count();
    // The target must lie above the present order. Asking for the same order, or a lower one,
    // yields null rather than a copy.
    EXPECT_EQ(nuraiseorderto(cubic, KNOT_U, 4), nullptr);
    EXPECT_EQ(curveraiseorderto(cubic, 3), nullptr);
    nurbs *r = curveraiseorderto(cubic, 7);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->knotv[KNOT_U].order, 7);
    // Going from 4 to 7 takes three steps, and each adds one point to a single Bezier span, so
    // four points become seven.
    EXPECT_EQ(r->knotv[KNOT_U].n, 7);
    EXPECT_LT(curve_gap(cubic, r), 1e-5);
    nurbsdel(r);
    EXPECT_EQ(nurbs_live_count(), live);  // the intermediate records are gone
    nurbsdel(cubic);
}

TEST(DegreeElevation, RefusalsAndTheirMessages)
{
    nurbs *hp = newnurbs(2, 2, 2, 2, 2, 2);
    ASSERT_EQ(hp->type, HyperPatch);
    {
        // Each capture has its own block, so its text holds just the message of the call made
        // inside it.
        LogCapture log;
        EXPECT_EQ(nuraiseorder(hp, KNOT_U), nullptr);
        EXPECT_EQ(log.text(), "nuraiseorder: works not for type 2\n");
    }
    {
        LogCapture log;
        EXPECT_EQ(raisenurbs(hp, hp, KNOT_U), 0);
        EXPECT_EQ(log.text(), "raisenurbs: hpatch not done\n");
    }
    EXPECT_EQ(nuraiseorder(nullptr, KNOT_U), nullptr);
    nurbs *curve = newnurbs(0, 0, 12, 0, 0, 11);
    EXPECT_EQ(nuraiseorder(curve, KNOT_U), nullptr);  // the kernel's highest order
    EXPECT_EQ(nuraiseorder(curve, KNOT_V), nullptr);  // a curve has no v
    nurbsdel(curve);
    nurbsdel(hp);
}

// ---- Order commands ----------------------------------------------------------------

TEST(OrderCommands, IncreaseKeepsPointsOrRefuses)
{
    nurbs *four = make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1}, {{0, 0, 0, 1}, {1, 2, 0, 1}, {3, 2, 0, 1}, {4, 0, 0, 1}});
    // The order may not exceed the number of points. Four points already carry order 4, so the
    // command returns 0 and changes nothing.
    EXPECT_EQ(nuincorder(four, KNOT_U), 0);
    EXPECT_EQ(four->knotv[KNOT_U].order, 4);
    nurbsdel(four);

    nurbs *six = newnurbs(0, 0, 6, 0, 0, 4);
    for (int i = 0; i < 6; i++)
        six->points[i] = {float(i), float(i % 2), 0, 1};
    const std::vector<hpoint> before(six->points, six->points + 6);
    // Cleared so that the mark found afterwards is the one set by the command.
    six->flags = 0;
    EXPECT_EQ(nuincorder(six, KNOT_U), 1);
    EXPECT_EQ(six->knotv[KNOT_U].order, 5);
    EXPECT_EQ(six->knotv[KNOT_U].n, 6);
    // Unlike degree elevation, this keeps the points and lets the curve's shape change.
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(equal_points(six->points[i], before[size_t(i)]));
    EXPECT_EQ(six->flags & 0xFFFF, NU_MARK_ORDER);
    EXPECT_EQ(nudecorder(six, KNOT_U), 1);
    EXPECT_EQ(six->knotv[KNOT_U].order, 4);
    nurbsdel(six);

    // Order 2 is already straight segments, and the command will not go below it.
    nurbs *line = newnurbs(0, 0, 3, 0, 0, 2);
    EXPECT_EQ(nudecorder(line, KNOT_U), 0);
    nurbsdel(line);
}

TEST(OrderCommands, ClosedCurveGetsAWrappedPointAndItsTag)
{
    nurbs *nu = closed_cubic();
    nurbsnewtags(nu);
    // Point 1 and its copy at index 5 are tagged together, because they stand for the same point
    // of the closed curve.
    setnetagpoint(nu->tags, 1, NETAG_TAGGED, 0);
    setnetagpoint(nu->tags, 5, NETAG_TAGGED, 0);  // the wrapped copy of point 1
    const std::vector<hpoint> before(nu->points, nu->points + 7);
    ASSERT_EQ(nuincorder(nu, KNOT_U), 1);
    // This reference stays usable through both commands because they change nu in place, so the
    // later checks on kv see the new values.
    const knotvector &kv = nu->knotv[KNOT_U];
    EXPECT_EQ(kv.order, 5);
    // Four distinct points stay, while the wrapped copies grow from three to four, as order - 1
    // requires.
    EXPECT_EQ(kv.n, 8);
    EXPECT_TRUE(kv.flags & KNOT_CLOSED);
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(equal_points(nu->points[i], before[size_t(i)])) << i;
        EXPECT_TRUE(equal_points(nu->points[4 + i], before[size_t(i)])) << i;
    }
    ASSERT_EQ(nu->tags->size, 8);
    // The added point at index 7 copies point 3, which is untagged, so only 1 and 5 may carry the
    // tag.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(nu->tags->data[i] & NETAG_TAGGED, (i == 1 || i == 5) ? 1 : 0) << i;

    // And back: order, count and points as they were.
    ASSERT_EQ(nudecorder(nu, KNOT_U), 1);
    EXPECT_EQ(kv.order, 4);
    ASSERT_EQ(kv.n, 7);
    for (int i = 0; i < 7; i++)
        EXPECT_TRUE(equal_points(nu->points[i], before[size_t(i)])) << i;
    EXPECT_EQ(nu->tags->size, 7);
    nurbsdel(nu);
}

TEST(OrderCommands, PatchClosedInURowsStayAligned)
{
    // Three rows of a closed quadratic in u: four distinct points, two wrapped.
    std::vector<hpoint> pts;
    for (int v = 0; v < 3; v++)
        for (int u = 0; u < 6; u++)
            pts.push_back({float(u % 4) + 10.0f * float(v), float(v), 0, 1});
    // Six points a row at order 3 need nine u knots, and the range runs from knot 2 to knot 6,
    // that is from 0 to 1.
    knotvector kv{0, 2, 3, 0, nullptr}, ku{KNOT_CLOSED, 3, 6, 0, nullptr};
    std::vector<float> knots_v{0, 0, 0.5f, 1, 1}, knots_u{-0.5f, -0.25f, 0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f};
    kv.knots = knots_v.data();
    ku.knots = knots_u.data();
    nurbs *p = makenurbs(nullptr, &kv, &ku, pts.data());
    ASSERT_EQ(nuincorder(p, KNOT_U), 1);
    ASSERT_EQ(p->knotv[KNOT_U].n, 7);
    // Each row grows from six points to seven, so rows 1 and 2 must shift in the array. The x
    // value encodes the place: row 2, column 6 must read 6 % 4 + 20 = 22, and a row left at the
    // old stride would show a wrong value.
    for (int v = 0; v < 3; v++)
        for (int u = 0; u < 7; u++)
            EXPECT_EQ(p->points[v * 7 + u].wx, float(u % 4) + 10.0f * float(v)) << v << " " << u;
    nurbsdel(p);
}

// ---- Layout queries -------------------------------------------------------------------

TEST(BezierLayout, ClosedCubicCurve)
{
    // Period knots 0.5, 0.5, 1, 1: three distinct values in the range, two spans.
    nurbs *nu = make_curve(4, {-0.5f, -0.5f, 0, 0, 0.5f, 0.5f, 1, 1, 1.5f, 1.5f, 2},
                           {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}},
                           true);
    // Started at -1 so that an output the query fails to write cannot pass for a genuine 0.
    int32_t deg1 = -1, deg2 = -1, spans1 = -1, spans2 = -1, flags = -1, orient = -1;
    EXPECT_EQ(nurbs_bezier_layout(nu, &deg1, &deg2, &spans1, &spans2, &flags, &orient), 1);
    EXPECT_EQ(deg1, 3);
    EXPECT_EQ(spans1, 2);
    EXPECT_EQ(deg2, 0);
    EXPECT_EQ(spans2, 0);
    EXPECT_EQ(flags, BEZLAYOUT_CLOSED);
    EXPECT_EQ(orient, 1);
    // After this call both the return value and orient go from 1 to 0 and the closed flag
    // disappears, although the points are unchanged.
    nurbsflags(nu, NU_REVERSED, NU_BEZIER_CLOSED);
    EXPECT_EQ(nurbs_bezier_layout(nu, &deg1, &deg2, &spans1, &spans2, &flags, &orient), 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(orient, 0);

    // The spans, written into arrays of the sizes reported, with a guard after each.
    int32_t nf = 0, nb1 = 0, nb2 = 0;
    ASSERT_EQ(nurbs_bezier_sizes(nu, &nf, &nb1, &nb2), 1);
    // Two cubic spans that share their joint need 2 * 3 + 1 = 7 points, each of three floats. The
    // breaks number one more than the spans.
    EXPECT_EQ(nf, 3 * 7);
    EXPECT_EQ(nb1, 3);
    EXPECT_EQ(nb2, 0);
    std::vector<float> points(size_t(nf) + 1, -7), breaks(size_t(nb1) + 1, -7);
    ASSERT_EQ(nurbs_bezier_spans(nu, points.data(), breaks.data(), nullptr), 1);
    // The guard stands just past the reported size, so a changed value would mean the writer ran
    // over its array.
    EXPECT_EQ(points.back(), -7);
    EXPECT_EQ(breaks, (std::vector<float>{0, 0.5f, 1, -7}));
    for (int i = 0; i < 7; i++)
        EXPECT_FLOAT_EQ(points[size_t(3 * i + 2)], 1.0f);  // (wx, wy, w)
    const point3 start = curve_at(nu, 0);
    EXPECT_NEAR(points[0], start.x, 1e-6);
    EXPECT_NEAR(points[1], start.y, 1e-6);
    // Index 18 is 3 * 6, the wx of the seventh and last point.
    EXPECT_NEAR(points[18], start.x, 1e-6);  // closed: the last Bezier point is the first
    nurbsdel(nu);
}

TEST(BezierLayout, OpenPatchRowsAndOtherTypes)
{
    // First row closed in u (its ends coincide), last row open.
    std::vector<hpoint> pts{{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 0, 0, 1},
                            {0, 0, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}, {2, 0, 1, 1}};
    nurbs *p = make_patch(2, {0, 0, 1, 1}, 2, 3, {0, 0, 0, 0.5f, 1, 1, 1}, 4, pts);
    int32_t deg1, deg2, spans1, spans2, flags, orient;
    nurbs_bezier_layout(p, &deg1, &deg2, &spans1, &spans2, &flags, &orient);
    EXPECT_EQ(deg1, 1);
    EXPECT_EQ(spans1, 1);
    EXPECT_EQ(deg2, 2);
    EXPECT_EQ(spans2, 2);
    // The first row starts and ends at the same point, while the last row runs from x = 0 to x =
    // 2, so only the first row's bit is expected.
    EXPECT_EQ(flags, BEZLAYOUT_VOPEN | BEZLAYOUT_FIRSTROW);
    int32_t nf = 0, nb1 = 0, nb2 = 0;
    nurbs_bezier_sizes(p, &nf, &nb1, &nb2);
    // Four floats a point, two points across the single linear span in v, and 2 * 2 + 1 = 5 along
    // the two quadratic spans in u, 40 in all.
    EXPECT_EQ(nf, 4 * 2 * 5);
    std::vector<float> points(static_cast<size_t>(nf)), b1(static_cast<size_t>(nb1)), b2(static_cast<size_t>(nb2));
    ASSERT_EQ(nurbs_bezier_spans(p, points.data(), b1.data(), b2.data()), 1);
    EXPECT_EQ(b1, (std::vector<float>{0, 1}));
    EXPECT_EQ(b2, (std::vector<float>{0, 0.5f, 1}));
    nurbsdel(p);

    nurbs *hp = newnurbs(2, 2, 2, 2, 2, 2);
    {
        LogCapture log;
        // The layout query returns 1 even for a type it does not know, so its return value does
        // not tell success from failure. The span writer returns 0 for the same record.
        EXPECT_EQ(nurbs_bezier_layout(hp, &deg1, &deg2, &spans1, &spans2, &flags, &orient), 1);
        EXPECT_EQ(nurbs_bezier_spans(hp, points.data(), b1.data(), b2.data()), 0);
        EXPECT_EQ(log.text(), "nurbs_bezier_layout: unknown nurbs type 2\nnurbs_bezier_spans: unknown nurbs type 2\n");
    }
    nurbsdel(hp);
    EXPECT_EQ(nurbs_bezier_layout(nullptr, &deg1, &deg2, &spans1, &spans2, &flags, &orient), 0);
    EXPECT_EQ(deg1, 0);

    float out[4] = {-7, -7, -7, -7};
    std::vector<float> k{0, 0, 1, 1};
    // Order 3 with one point gives no valid range to walk. The result is 0 breaks, and the first
    // output slot keeps its -7.
    knotvector short_kv{0, 3, 1, 0, k.data()};  // n < k - 1
    EXPECT_EQ(knotbreaks(&short_kv, out), 0);
    EXPECT_EQ(out[0], -7);
}
