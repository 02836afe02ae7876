#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "build/animation.h"
#include "build/timecurve.h"
#include "core/hpoint.h"
#include "eval/frames.h"
#include "linalg/dmatrix.h"
#include "nurbs_testutil.h"
#include "pick/boxpick.h"

using nurbstest::LogCapture;
using nurbstest::make_curve;
using nurbstest::make_patch;

namespace {

struct Hit {
    int32_t kind;
    nurbs *node;
    double a, b, c, d;
};
std::vector<Hit> hits;

void record_hit(nurbs *node, double a, double b, double c, double d)
{
    hits.push_back({nurbs_sel_type, node, a, b, c, d});
}

// Screen = 2 * model + (100, 50): a known view that scales and moves.
void known_view(dmatrix4 m)
{
    dmatrix4identity(m);
    m[0] = 2;
    m[5] = 2;
    m[3] = 100;
    m[7] = 50;
}

// Box centred on (x, y) with half width hw and half height hh.
std::vector<Hit> pick(nurbs *nu, int32_t mask, double x, double y, double hw, double hh,
                      const double *view = nullptr)
{
    dmatrix4 m;
    if (view != nullptr)
        dmatrix4copy(m, view);
    else
        known_view(m);
    const double a[3] = {x - hw, y - hh, 0}, b[3] = {x + hw, y + hh, 0};
    hits.clear();
    pick_nurbs_in_box(nu, m, mask, a, b, record_hit);
    return hits;
}

// A symmetric cubic: point (15, 15) at t = 0.5.
nurbs *cubic()
{
    return make_curve(4, {0, 0, 0, 0, 1, 1, 1, 1},
                      {{0, 0, 0, 1}, {10, 20, 0, 1}, {20, 20, 0, 1}, {30, 0, 0, 1}});
}

}  // namespace

TEST(BoxPick, CurveTable)
{
    nurbs *nu = cubic();
    struct Case {
        const char *what;
        int32_t mask;
        double x, y, hw, hh;  // box on screen
        int32_t kind;         // 0: no hit
        double c, d;          // expected slot c and distance
    };
    // Control point 1 (10, 20) is at screen (120, 90); the curve point at
    // t = 0.5, (15, 15), at (130, 80).
    const Case cases[] = {
        {"around a control point", 0x1, 121, 90, 3, 3, 1, 1, 1},
        {"control point on the box edge", 0x1, 123, 90, 3, 3, 0, 0, 0},
        {"control point in a corner, outside the circle", 0x1, 122.5, 92.5, 3, 3, 1, 1, 12.5},
        {"around a curve point", 0x8, 130, 81, 3, 3, 8, 0.5, 1},
        {"both curve-point bits", 0x208, 130, 81, 3, 3, 520, 0.5, 1},
        {"curve point missed", 0x8, 130, 90, 3, 3, 0, 0, 0},
        {"far from everything", 0xFFF, 500, 500, 3, 3, 0, 0, 0},
        {"curve asked, control point not", 0x8, 120, 90, 1, 1, 0, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const auto h = pick(nu, k.mask, k.x, k.y, k.hw, k.hh);
        if (k.kind == 0) {
            EXPECT_TRUE(h.empty());
            continue;
        }
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].kind, k.kind);
        EXPECT_EQ(h[0].node, nu);
        EXPECT_EQ(h[0].a, 0);
        EXPECT_EQ(h[0].b, 0);
        EXPECT_NEAR(h[0].c, k.c, 1e-4);
        EXPECT_NEAR(h[0].d, k.d, 1e-3);
    }
    nurbsdel(nu);
}

TEST(BoxPick, CurvePointMatchesNearestOfOffCentreBox)
{
    // The nearest point of the cubic to screen (140, 90) is found by dense
    // sampling; the pick must report its parameter.
    nurbs *nu = cubic();
    auto bez = [](double t, int i) {
        const double p[4][2] = {{0, 0}, {10, 20}, {20, 20}, {30, 0}};
        const double s = 1 - t;
        return s * s * s * p[0][i] + 3 * s * s * t * p[1][i] + 3 * s * t * t * p[2][i] +
               t * t * t * p[3][i];
    };
    double best = 1e30, best_t = 0;
    for (int i = 0; i <= 200000; i++) {
        const double t = i / 200000.0;
        const double x = 100 + 2 * bez(t, 0), y = 50 + 2 * bez(t, 1);
        const double d = (x - 140) * (x - 140) + (y - 90) * (y - 90);
        if (d < best) {
            best = d;
            best_t = t;
        }
    }
    const auto h = pick(nu, 0x8, 140, 90, 20, 20);
    ASSERT_FALSE(h.empty());
    double found = -1;
    double dmin = 1e30;
    for (const Hit &x : h)
        if (x.d < dmin) {
            dmin = x.d;
            found = x.c;
        }
    EXPECT_NEAR(found, best_t, 1e-4);
    EXPECT_NEAR(dmin, best, 1e-2);
    nurbsdel(nu);
}

TEST(BoxPick, PolygonSegments)
{
    // Segment (0, 0) weight 1 to (10, 0) weight 3, then (10, 0) to (10, 10):
    // identity view.
    nurbs *nu = make_curve(3, {0, 0, 0, 1, 1, 1},
                           {{0, 0, 0, 1}, {30, 0, 0, 3}, {10, 10, 0, 1}});
    dmatrix4 id;
    dmatrix4identity(id);
    // The foot at the midpoint of the rational segment: position 0.25.
    auto h = pick(nu, 0x2, 5, 1, 2, 2, id);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].kind, 2);
    EXPECT_NEAR(h[0].c, 0.25, 1e-6);
    EXPECT_NEAR(h[0].d, 1, 1e-6);
    // On the second segment (weights 3 and 1) at s = 0.5: 1 + 0.75.
    h = pick(nu, 0x2, 11, 5, 2, 2, id);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_NEAR(h[0].c, 1.75, 1e-6);
    // Beyond the first end: the foot lies off the segment, so no line hit,
    // though the end point is within the radius.
    h = pick(nu, 0x2, -1, -1, 2, 2, id);
    EXPECT_TRUE(h.empty());
    // Within the box but beyond the radius: no hit.
    h = pick(nu, 0x2, 5, 3, 2, 4, id);
    EXPECT_TRUE(h.empty());
    nurbsdel(nu);

    // Coincident projected points give no segment.
    nurbs *flat = make_curve(2, {0, 0, 1, 1}, {{4, 4, 0, 1}, {4, 4, 7, 1}});
    h = pick(flat, 0x2, 4, 4, 2, 2, id);
    EXPECT_TRUE(h.empty());
    nurbsdel(flat);
}

TEST(BoxPick, PatchPointsRowsAndColumns)
{
    // 3 x 2 bilinear-ish patch: u along x (0, 10, 20), v along y (0, 10).
    std::vector<hpoint> pts;
    for (int v = 0; v < 2; v++)
        for (int u = 0; u < 3; u++)
            pts.push_back({float(10 * u), float(10 * v), 0, 1});
    nurbs *nu = make_patch(2, {0, 0, 1, 1}, 2, 2, {0, 0, 0.5f, 1, 1}, 3, pts);
    dmatrix4 id;
    dmatrix4identity(id);
    auto h = pick(nu, 0x1, 20, 10, 1, 1, id);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].kind, 1);
    EXPECT_EQ(h[0].a, 0);
    EXPECT_EQ(h[0].b, 1);
    EXPECT_EQ(h[0].c, 2);
    // On row 1 between u = 0 and 1, a quarter along.
    h = pick(nu, 0x2, 2.5, 10.5, 1, 1, id);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].b, 1);
    EXPECT_NEAR(h[0].c, 0.25, 1e-6);
    // On column 2 at v = 0.7.
    h = pick(nu, 0x2, 20.5, 7, 1, 1, id);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].kind, 2);
    EXPECT_NEAR(h[0].b, 0.7, 1e-6);
    EXPECT_EQ(h[0].c, 2);
    nurbsdel(nu);
}

TEST(BoxPick, HyperpatchGivesOnlyControlPoints)
{
    nurbs *nu = newnurbs(2, 2, 2, 2, 2, 2);
    ASSERT_NE(nu, nullptr);
    ASSERT_EQ(nu->type, HyperPatch);
    dmatrix4 id;
    dmatrix4identity(id);
    const auto h = pick(nu, 0xFFFF, 0, 0, 1, 1, id);
    ASSERT_EQ(h.size(), 8u);
    for (size_t i = 0; i < h.size(); i++) {
        EXPECT_EQ(h[i].kind, 1);
        EXPECT_EQ(h[i].a * 4 + h[i].b * 2 + h[i].c, double(i));
    }
    nurbsdel(nu);
}

TEST(BoxPick, AnimationWithoutTimeCurvePicksNothing)
{
    nurbs *nu = cubic();
    nu->oper = Animation;
    EXPECT_TRUE(pick(nu, 0x41, 100, 50, 3, 3).empty());
    // Without the redirection bit it is picked as a curve.
    EXPECT_EQ(pick(nu, 0x1, 100, 50, 3, 3).size(), 1u);
    nurbsdel(nu);
}

TEST(BoxPick, WalksLinksAndStopsAtDepthBound)
{
    // A chain of In links deeper than the walk follows: the records within
    // the bound are reported (each at the origin), the rest are not.
    nurbs *root = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {50, 50, 0, 1}});
    nurbs *last = root;
    for (int i = 0; i < PICK_MAXDEPTH + 50; i++) {
        last->In = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {50, 50, 0, 1}});
        last = last->In;
    }
    dmatrix4 id;
    dmatrix4identity(id);
    const auto h = pick(root, 0x1, 0, 0, 1, 1, id);
    EXPECT_EQ(h.size(), size_t(PICK_MAXDEPTH + 1));
    // Next, In and Link2 are walked; Trims is not.
    nurbs *a = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {50, 50, 0, 1}});
    a->Next = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {50, 50, 0, 1}});
    a->Link2 = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {50, 50, 0, 1}});
    a->Trims = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {50, 50, 0, 1}});
    const auto h2 = pick(a, 0x1, 0, 0, 1, 1, id);
    ASSERT_EQ(h2.size(), 3u);
    EXPECT_EQ(h2[0].node, a);
    EXPECT_EQ(h2[1].node, a->Next);
    EXPECT_EQ(h2[2].node, a->Link2);
    nurbsdel(a);
    nurbsdel(root);
}

TEST(BoxPick, PointOnCurve)
{
    nurbs *nu = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {10, 0, 0, 1}});
    float t = -1;
    const hpoint near{5, 2, 0, 2};  // (2.5, 1)
    EXPECT_EQ(point_on_curve(nu, &near, &t), 1);
    EXPECT_NEAR(t, 0.25, 1e-5);
    LogCapture log;
    t = 7;
    const hpoint far{2000, 0, 0, 1};
    EXPECT_EQ(point_on_curve(nu, &far, &t), 0);
    EXPECT_EQ(t, 7);
    EXPECT_EQ(log.text(), "point_on_curve: t not found\n");
    nurbsdel(nu);
}

TEST(BoxPick, SweepContours)
{
    // Spine along x from 0 to 20; contours (lines through their anchors) at
    // 0.5 and 0.
    nurbs *spine = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {20, 0, 0, 1}});
    nurbs *c1 = make_curve(2, {0, 0, 1, 1}, {{-3, 0, 0, 1}, {3, 0, 0, 1}});
    nurbs *c2 = make_curve(2, {0, 0, 1, 1}, {{0, -3, 0, 1}, {0, 3, 0, 1}});
    c1->pos = 0.5;
    c2->pos = 0;
    nurbs *s = nurbsalloc(Patch, Sweep);
    nurbslink(s, SLOT_OPERATOR_NU, spine, 1, 0);
    nurbslink(s, SLOT_TARGET, c1, 1, 0);
    nurbslink(s->Target, SLOT_NEXT2, c2, 1, 1);
    dmatrix4 id;
    dmatrix4identity(id);

    // Anchor of c1 at (10, 0): the diamond test hits, the curve search is
    // skipped (the line through the anchor would come nearer than it).
    auto h = pick(s, 0x20, 10, 0.1, 1, 1, id);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].kind, 32);
    EXPECT_EQ(h[0].node, c1);
    EXPECT_EQ(h[0].c, 0);
    EXPECT_NEAR(h[0].d, 0.01, 1e-5);
    // Where the line of c1 lies away from the anchor: found by the curve
    // search, reported once.
    init_curve_frame(spine, 0);
    dmatrix4 F;
    curve_frame(F, spine, 0.5);
    hpoint end{3, 0, 0, 1};
    hpointtransf(F, &end);
    const double ex = 10 + 0.8 * (end.wx - 10), ey = 0.8 * end.wy;
    ASSERT_GT(std::hypot(ex - 10, ey), 1.5) << "contour line seen end-on";
    h = pick(s, 0x20, ex + 0.1, ey, 0.5, 0.5, id);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].node, c1);
    EXPECT_EQ(nurbs_sel_type, 32);
    EXPECT_LT(h[0].d, 0.25);
    // Nothing near; without the contour bit nothing either.
    EXPECT_TRUE(pick(s, 0x20, 5, 8, 1, 1, id).empty());
    EXPECT_TRUE(pick(s, 0x1, 10, 0.1, 1, 1, id).empty());
    nurbsdel(c1);
    nurbsdel(c2);
    nurbsdel(spine);
    nurbsdel(s);
}

TEST(BoxPick, AnimationKeyAndFrameLines)
{
    // Time curve with keys at frames 0 and 10; identity placement, so the
    // key line of a key at position 0.5 runs from (0, 0.5) to (10, 0.5) and
    // the current-frame line from (f, 0) to (f, 1).
    nurbs *tc = new_timecurve(0, 2);
    ASSERT_NE(tc, nullptr);
    ASSERT_EQ(set_timecurve_key(tc, 1, 10, 1, 0, 0, TC_MODE_NEW), 1);
    nurbs *anim = nurbsalloc(Curve, Animation);
    nurbs *key = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 1}});
    shape_pos(key, 0.5, 1);
    nurbslink(anim, SLOT_OPERATOR_NU, tc, 1, 0);
    nurbslink(anim, SLOT_TARGET, key, 1, 0);
    set_current_frame(4);
    dmatrix4 id;
    dmatrix4identity(id);

    auto h = pick(anim, 0x40 | 0x80, 2.5, 0.6, 0.2, 0.2, id);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].kind, 128);
    EXPECT_EQ(h[0].node, key);
    EXPECT_NEAR(h[0].a, 0.5, 1e-6);
    EXPECT_NEAR(h[0].b, 0.25, 1e-6);
    EXPECT_NEAR(h[0].c, 0.5, 1e-6);
    EXPECT_NEAR(h[0].d, 0.01, 1e-5);

    h = pick(anim, 0x40 | 0x100, 4.1, 0.3, 0.2, 0.2, id);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].kind, 256);
    EXPECT_EQ(h[0].node, key);
    EXPECT_NEAR(h[0].a, 4, 1e-6);
    EXPECT_NEAR(h[0].b, 0.3, 1e-6);
    // Without the redirection bit the lines are not asked for.
    EXPECT_TRUE(pick(anim, 0x80 | 0x100, 2.5, 0.6, 0.2, 0.2, id).empty());
    set_current_frame(0);
    nurbsdel(key);
    nurbsdel(tc);
    nurbsdel(anim);
}

TEST(BoxPick, ClosedCurvePolygonLeavesOutWrappedPoints)
{
    // Closed cubic over a square; its last two points repeat the first two,
    // so only the segments between the first four points are tested: the
    // left side, from point 3 to point 4, is not.
    const std::vector<hpoint> pts = {{0, 0, 0, 1},  {10, 0, 0, 1}, {10, 10, 0, 1},
                                     {0, 10, 0, 1}, {0, 0, 0, 1},  {10, 0, 0, 1}};
    nurbs *nu = make_curve(4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, pts, true);
    ASSERT_NE(nu, nullptr);
    dmatrix4 id;
    dmatrix4identity(id);
    struct Case {
        double x, y;
        bool hit;
    } cases[] = {{10.5, 5, true}, {5, 10.5, true}, {-0.5, 5, false}, {5, -0.5, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.y);
        const auto h = pick(nu, 0x2, k.x, k.y, 1, 1, id);
        EXPECT_EQ(h.size(), k.hit ? 1u : 0u);
    }
    nurbsdel(nu);
}

TEST(BoxPick, PointsBehindTheEyeAreNotPicked)
{
    // A perspective view: screen = (x, y) / w with w = 1 + z / 10, so the
    // eye plane is z = -10. A point behind it (w < 0) would be mirrored to
    // the other side of the picture by the division.
    dmatrix4 view;
    dmatrix4identity(view);
    view[14] = 0.1;
    struct row {
        double z;      // of the curve's points
        bool picked;   // seen at the box around the projection of (2, 3)
    };
    for (const row &r : {row{0, true}, row{-5, true}, row{-20, false}, row{-10, false}}) {
        const double w = 1 + r.z / 10;
        // Points placed so that, divided by w, (2, 3) lands at (2, 3) / w.
        nurbs *nu = make_curve(2, {0, 0, 1, 1},
                               {{2, 3, float(r.z), 1}, {2.5f, 3, float(r.z), 1}});
        const double x = w != 0 ? 2 / w : 0, y = w != 0 ? 3 / w : 0;
        for (int32_t mask : {PICK_POINTS, PICK_CURVE}) {
            const auto got = pick(nu, mask, x, y, 0.01, 0.01, view);
            EXPECT_EQ(!got.empty(), r.picked) << "z " << r.z << " mask " << mask;
        }
        nurbsdel(nu);
    }
}
