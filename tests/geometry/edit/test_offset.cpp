/*
 * Builds small NURBS curves and patches, offsets them by a signed distance, and compares the
 * results either by evaluation or by their raw control points. The offset method is a single
 * setting shared by all calls, so a test that changes it holds a MethodWord to put it back, and
 * the zero-distance test relies on finding method 2 in place. With that method the distance is
 * checked at Greville abscissae, where the result interpolates, while method 1 is checked on the
 * control points themselves. Surface offsets also print their name and method number to stdout,
 * which is why those calls are wrapped in a stdout capture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "build/arc.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "edit/offset.h"
#include "eval/evaluate.h"
#include "nurbs_testutil.h"
#include "surface_testutil.h"

using nurbstest::LogCapture;
using nurbstest::make_curve;
using nurbstest::make_patch;
using surfacetest::curve_at;
using surfacetest::dist;
using surfacetest::patch_at;

namespace {

// Nine knots fit five points of order 4 (5 + 4). The single inner knot at 0.5 gives two spans, and
// the fourfold end knots make the curve start and end on its end points.
const std::vector<float> cubic_knots{0, 0, 0, 0, 0.5f, 1, 1, 1, 1};

nurbs *wavy_cubic()
{
    return make_curve(4, cubic_knots, {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, -1, 0, 1}, {3, 2, 0, 1}, {4, 0, 0, 1}});
}

nurbs *wavy_patch()
{
    // Points go in row by row with u running fastest, so point (u, v) sits at index v * 4 + u. The
    // height term mixes u and v, so the patch bends in both directions and its normal varies.
    std::vector<hpoint> pts;
    for (int v = 0; v < 3; v++)
        for (int u = 0; u < 4; u++)
            pts.push_back({float(u), float(v), float(0.3 * std::sin(u + 2.0 * v)), 1});
    return make_patch(3, {0, 0, 0, 1, 1, 1}, 3, 3, {0, 0, 0, 0.5f, 1, 1, 1}, 4, pts);
}

// Looks at the weight as well as the coordinates, since a bad weight would spoil the point after
// the division even if wx, wy and wz were finite.
bool all_finite(const nurbs *nu)
{
    for (int32_t i = 0; i < nurbspointcount(nu); i++) {
        const hpoint &p = nu->points[i];
        if (!std::isfinite(p.wx) || !std::isfinite(p.wy) || !std::isfinite(p.wz) || !std::isfinite(p.w))
            return false;
    }
    return true;
}

// Compares bit for bit, without a tolerance, so it only suits results expected from identical
// arithmetic. The count is tested first, which keeps memcmp from reading past the shorter array.
bool same_points(const nurbs *a, const nurbs *b)
{
    return nurbspointcount(a) == nurbspointcount(b) &&
           std::memcmp(a->points, b->points, sizeof(hpoint) * size_t(nurbspointcount(a))) == 0;
}

// One abscissa per control point, each the mean of order - 1 successive knots. For cubic_knots
// that gives 0, 1/6, 1/2, 5/6 and 1.
std::vector<float> greville(const nurbs *nu, int d)
{
    std::vector<float> g(size_t(nu->knotv[d].n));
    knotgreville(&nu->knotv[d], g.data(), 1);
    return g;
}

// Restores the offset method word after a test changes it.
struct MethodWord {
    // A null pointer with 0 reads the current method and a pointer with 1 stores one. Doing the
    // restore in the destructor also covers a test that leaves early through a failed ASSERT.
    int32_t saved = nuoffsetmethod(nullptr, 0);
    ~MethodWord() { nuoffsetmethod(&saved, 1); }
};

}  // namespace

TEST(Offset, CircleOffsetIsConcentricEverywhere)
{
    // Full circles and a half circle from the arc constructor, inward and
    // outward: the offset stays a circle about the same centre.
    struct Case {
        point3 centre, start, end;
        float d;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, 0.25f},
        {{1, -2, 0.5}, {3, -2, 0.5}, {3, -2, 0.5}, -0.5f},
        {{0, 0, 0}, {0, 1.5, 0}, {0, -1.5, 0}, 1.0f},
    };
    for (const Case &c : cases) {
        nurbs *circle = surfacetest::arc(c.centre, c.start, c.end);
        ASSERT_NE(circle, nullptr);
        const double r = dist(c.start, c.centre);
        nurbs *off = nucurveoffset(circle, nullptr, c.d);
        ASSERT_NE(off, nullptr);
        const double first = dist(curve_at(off, 0.0), c.centre);
        // Only the size of the radius change is checked, not which way a positive distance goes.
        // With radius 1.5 and distance 1 the half circle may come out at radius 2.5 or 0.5.
        EXPECT_NEAR(std::fabs(first - r), c.d < 0 ? -c.d : c.d, 1e-5);
        for (int i = 0; i <= 200; i++) {
            const point3 p = curve_at(off, i / 200.0);
            // Comparing with the first radius rather than with r ± d also catches an offset that
            // changes sides partway along the curve.
            EXPECT_NEAR(dist(p, c.centre), first, 1e-5) << i;
            EXPECT_NEAR(p.z, c.centre.z, 1e-6);
        }
        nurbsdel(off);
        nurbsdel(circle);
    }
}

TEST(Offset, ResultLayoutIdentityAndMarks)
{
    nurbs *src = wavy_cubic();
    nurbs *linked = wavy_cubic();
    // The link and the operator are set on the source so that their absence from the new result
    // below means something.
    nurbslink(src, SLOT_NEXT, linked, 1, 0);
    src->oper = Animation;
    const std::vector<hpoint> before(src->points, src->points + 5);

    // A new result: the source's knots and count, no links, a Nonoperator.
    nurbs *off = nucurveoffset(src, nullptr, 0.5f);
    ASSERT_NE(off, nullptr);
    EXPECT_NE(off, src);
    EXPECT_EQ(off->refcnt, 1);
    EXPECT_EQ(off->knotv[KNOT_U].n, 5);
    EXPECT_EQ(off->knotv[KNOT_U].order, 4);
    EXPECT_EQ(std::memcmp(off->knotv[KNOT_U].knots, cubic_knots.data(), sizeof(float) * 9), 0);
    EXPECT_EQ(off->Next, nullptr);
    EXPECT_EQ(off->oper, Nonoperator);
    EXPECT_EQ(std::memcmp(src->points, before.data(), sizeof(hpoint) * 5), 0);  // source untouched
    EXPECT_EQ(src->Next, linked);

    // A given result keeps its identity, is rebuilt and marked.
    nurbs *given = nurbscopy(src, 0);
    // Starts the given record without links, without marks and with one wrong point, so each later
    // check can pass only if the offset call did the work.
    nurbsdellinks(given);
    given->flags &= ~NU_MARK_ALL;
    given->points[2] = {99, 99, 99, 1};
    EXPECT_EQ(nucurveoffset(src, given, 0.5f), given);
    EXPECT_EQ(given->flags & NU_MARK_ALL, NU_MARK_ALL);
    EXPECT_EQ(given->oper, Nonoperator);
    EXPECT_TRUE(same_points(given, off));

    // The source as its own result gives the same offset.
    nurbs *self = wavy_cubic();
    // With source and result the same record, every normal has to come from the original points.
    // Overwriting points while later normals still depend on them would make this differ from off.
    EXPECT_EQ(nucurveoffset(self, self, 0.5f), self);
    EXPECT_TRUE(same_points(self, off));

    for (nurbs *nu : {self, given, off, src, linked})
        nurbsdel(nu);
}

TEST(Offset, GivenResultOfAnotherLayoutIsMadeToFit)
{
    // A result with fewer points and other knots would be written past its
    // end; it takes the source's layout first.
    nurbs *src = wavy_cubic();
    // Two points and four knots, against the five points and nine knots the offset needs.
    nurbs *small = make_curve(2, {0, 0, 1, 1}, {{0, 0, 0, 1}, {1, 0, 0, 1}});
    nurbs *want = nucurveoffset(src, nullptr, -0.3f);
    EXPECT_EQ(nucurveoffset(src, small, -0.3f), small);
    EXPECT_EQ(small->knotv[KNOT_U].order, 4);
    EXPECT_EQ(small->knotv[KNOT_U].n, 5);
    EXPECT_TRUE(same_points(small, want));

    // A result of another type is left alone.
    nurbs *patch = wavy_patch();
    const std::vector<hpoint> before(patch->points, patch->points + 12);
    {
        LogCapture log;
        EXPECT_EQ(nucurveoffset(src, patch, 0.3f), patch);
        EXPECT_EQ(log.text(), "nucurveoffset: result is not a Curve\n");
    }
    EXPECT_EQ(std::memcmp(patch->points, before.data(), sizeof(hpoint) * 12), 0);
    for (nurbs *nu : {patch, want, small, src})
        nurbsdel(nu);
}

TEST(Offset, RefusedSourcesReturnTheResultArgument)
{
    MethodWord word;
    nurbs *curve = wavy_cubic();
    nurbs *patch = wavy_patch();
    nurbs *given = wavy_cubic();
    nurbs *given_patch = wavy_patch();
    // Counted after all four fixtures exist, so a refused call that leaves a record behind shows
    // up as a higher count.
    const int32_t live = int32_t(nurbs_live_count());
    struct Case {
        nurbs *source;
        bool surface;
        int32_t method;
        nurbs *result;
    };
    // Covers a null source, a source of the wrong kind, and the method numbers 0, 3 and 7, each
    // refused. The distance is nonzero, so an offset done by mistake would alter the given result.
    const Case cases[] = {
        {nullptr, false, 2, nullptr},     {nullptr, false, 2, given},  {patch, false, 2, nullptr},
        {patch, false, 2, given},         {curve, true, 2, nullptr},   {curve, true, 2, given_patch},
        {nullptr, true, 2, given_patch},  {curve, false, 0, nullptr},  {curve, false, 3, given},
        {patch, true, 7, given_patch},
    };
    for (const Case &c : cases) {
        nuoffsetmethod(&c.method, 1);
        const std::vector<hpoint> before =
            c.result ? std::vector<hpoint>(c.result->points, c.result->points + nurbspointcount(c.result))
                     : std::vector<hpoint>{};
        testing::internal::CaptureStdout();
        nurbs *r = c.surface ? nusurfaceoffset(c.source, c.result, 1.0f) : nucurveoffset(c.source, c.result, 1.0f);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, c.result);
        // The surface routine prints its line even when it refuses, for example nusurfaceoffset7
        // for method 7, whereas the curve routine prints nothing.
        EXPECT_EQ(out, c.surface ? "nusurfaceoffset" + std::to_string(c.method) + "\n" : "");
        if (c.result) {
            EXPECT_EQ(std::memcmp(c.result->points, before.data(), sizeof(hpoint) * before.size()), 0);
        }
        EXPECT_EQ(nurbs_live_count(), live);
    }
    for (nurbs *nu : {given_patch, given, patch, curve})
        nurbsdel(nu);
}

TEST(Offset, ZeroDistanceReproducesCurveAndPatch)
{
    nurbs *curve = wavy_cubic();
    nurbs *off = nucurveoffset(curve, nullptr, 0.0f);
    for (int i = 0; i < 5; i++)
        EXPECT_NEAR(dist(curve_at(off, i / 4.0), curve_at(curve, i / 4.0)), 0, 1e-5) << i;
    nurbs *patch = wavy_patch();
    testing::internal::CaptureStdout();
    nurbs *poff = nusurfaceoffset(patch, nullptr, 0.0f);
    // No method is set here, so the 2 in this line is the value left in place at the start of the
    // test.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "nusurfaceoffset2\n");
    // Since 5 and 12 have no common factor, i * 5 % 12 visits all of 0 to 11 once. The twelve
    // samples therefore spread over the patch instead of following its diagonal: i = 1 pairs with
    // 5 and i = 2 with 10.
    for (int i = 0; i < 12; i++)
        EXPECT_NEAR(dist(patch_at(poff, i / 11.0, (i * 5 % 12) / 11.0), patch_at(patch, i / 11.0, (i * 5 % 12) / 11.0)),
                    0, 1e-5);
    for (nurbs *nu : {poff, patch, off, curve})
        nurbsdel(nu);
}

TEST(Offset, DegenerateTangentsAndNormalsGiveNoNaN)
{
    // Each curve has points where the tangent vanishes or the curvature
    // normal is missing; the offset stays finite and, where the curve has a
    // tangent, at the distance.
    struct Case {
        const char *what;
        std::vector<hpoint> points;
    };
    // Doubled ends make the tangent zero at both ends. The line has tangents but no curvature. The
    // three equal points control the curve at the knot 0.5, so it stops there. Five equal points
    // leave no tangent at all.
    const Case cases[] = {
        {"doubled end points", {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 0, 1}, {2, 2, 0, 1}, {2, 2, 0, 1}}},
        {"straight line", {{0, 0, 0, 1}, {1, 1, 1, 1}, {2, 2, 2, 1}, {3, 3, 3, 1}, {4, 4, 4, 1}}},
        {"cusp in space", {{0, 0, 0, 1}, {1, 1, 0, 1}, {1, 1, 0, 1}, {1, 1, 0, 1}, {0, 2, 1, 1}}},
        {"one point", std::vector<hpoint>(5, hpoint{1, 2, 3, 1})},
    };
    for (const Case &c : cases) {
        nurbs *src = make_curve(4, cubic_knots, c.points);
        nurbs *off = nucurveoffset(src, nullptr, 0.5f);
        ASSERT_NE(off, nullptr) << c.what;
        EXPECT_TRUE(all_finite(off)) << c.what;
        // Samples at the interpolation sites, because between them the offset is only an
        // approximation and need not hold the distance to 1e-5.
        for (float g : greville(src, KNOT_U)) {
            hpoint d1{};
            hpoint p{};
            curveeval(src, g, &p, &d1, nullptr);
            // Parameters with a vanishing tangent have no defined normal, so only finiteness is
            // required there. The one-point case skips this distance check at every abscissa.
            if (std::hypot(d1.wx, d1.wy, d1.wz) > 1e-3) {
                EXPECT_NEAR(dist(curve_at(off, g), curve_at(src, g)), 0.5, 1e-5) << c.what << " " << g;
            }
        }
        nurbsdel(off);
        nurbsdel(src);
    }

    // A patch with a pole (one edge collapsed to a point): finite, and at the
    // distance away from the pole.
    std::vector<hpoint> pts;
    for (int v = 0; v < 3; v++)
        for (int u = 0; u < 3; u++)
            pts.push_back(v == 0 ? hpoint{0, 0, 1, 1} : hpoint{float(v * std::cos(u)), float(v * std::sin(u)), 0, 1});
    nurbs *cone = make_patch(3, {0, 0, 0, 1, 1, 1}, 3, 3, {0, 0, 0, 1, 1, 1}, 3, pts);
    testing::internal::CaptureStdout();
    nurbs *off = nusurfaceoffset(cone, nullptr, 0.25f);
    // Ends the capture and drops the text, which other tests check.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(all_finite(off));
    // Both parameters are Greville abscissae of the knots 0, 0, 0, 1, 1, 1, namely 0, 0.5 and 1,
    // so the distance should be met here without approximation error.
    EXPECT_NEAR(dist(patch_at(off, 1, 0.5), patch_at(cone, 1, 0.5)), 0.25, 1e-5);
    nurbsdel(off);
    nurbsdel(cone);
}

TEST(Offset, KnotOfFullMultiplicityMovesTheControlPoints)
{
    // Two Greville abscissae coincide at a knot of full multiplicity: no
    // interpolant exists, and the control points are moved instead.
    const std::vector<hpoint> pts{{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}, {5, 0, 0, 1}};
    // At order 3 each abscissa is the mean of two knots, giving 0, 0.25, 0.5, 0.5, 0.75 and 1.
    // Points 2 and 3 share 0.5, which gives the interpolation matrix two equal rows and hence no
    // pivot.
    nurbs *src = make_curve(3, {0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1}, pts);
    nurbs *off = nullptr;
    {
        LogCapture log;
        off = nucurveoffset(src, nullptr, 0.5f);
        EXPECT_NE(log.text().find("pivot"), std::string::npos) << log.text();
    }
    ASSERT_NE(off, nullptr);
    // The points lie on the x axis, so a move along the normal within the plane leaves wx alone
    // and changes wy by the full distance.
    for (int i = 0; i < 6; i++) {
        EXPECT_FLOAT_EQ(off->points[i].wx, pts[size_t(i)].wx) << i;
        EXPECT_NEAR(std::fabs(off->points[i].wy), 0.5, 1e-6) << i;
        EXPECT_EQ(off->points[i].wy, off->points[0].wy) << i;  // all to one side
    }
    nurbsdel(off);
    nurbsdel(src);
}

TEST(Offset, MethodOneMovesControlPointsOnly)
{
    MethodWord word;
    const int32_t one = 1;
    nuoffsetmethod(&one, 1);
    // A straight plane curve and a plane patch: method 1 moves every control
    // point by the distance along the normal, weights kept.
    nurbs *line = make_curve(3, {0, 0, 0, 0.5f, 1, 1, 1},
                             {{0, 0, 0, 1}, {2, 0, 0, 2}, {2, 0, 0, 1}, {3, 0, 0, 1}});
    nurbs *off = nucurveoffset(line, nullptr, 0.75f);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(off->points[i].w, line->points[i].w);
        EXPECT_FLOAT_EQ(off->points[i].wx, line->points[i].wx);
        // The coordinates are stored multiplied by the weight, so they are divided before
        // measuring. The second point has weight 2, and its wy must be 1.5 in size to mean a move
        // of 0.75.
        EXPECT_NEAR(std::fabs(off->points[i].wy / off->points[i].w), 0.75, 1e-6) << i;
    }
    std::vector<hpoint> pts;
    for (int v = 0; v < 3; v++)
        for (int u = 0; u < 3; u++)
            pts.push_back({float(u), float(v), 1, 1});
    nurbs *plane = make_patch(3, {0, 0, 0, 1, 1, 1}, 3, 2, {0, 0, 0.5f, 1, 1}, 3, pts);
    testing::internal::CaptureStdout();
    nurbs *poff = nusurfaceoffset(plane, nullptr, 0.75f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "nusurfaceoffset1\n");
    // All weights are 1, so wz is the height itself, and the plane starts at height 1.
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(std::fabs(poff->points[i].wz - 1), 0.75, 1e-6) << i;
    for (nurbs *nu : {poff, plane, off, line})
        nurbsdel(nu);
}
