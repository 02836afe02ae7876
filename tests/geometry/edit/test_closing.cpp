/*
 * Checks closing and opening of curves and patches, where a closed direction of order k carries k
 * - 1 wrapped copies of its first points at the end. The sample builders give repeatable rational
 * shapes; the tests evaluate them or copy their points beforehand, then close, open or edit them
 * and compare. Shapes are compared as Euclidean points within a tolerance, wrapped copies exactly
 * as homogeneous points. Further tests cover tags, refused calls, the closedness queries and the
 * point copying routines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "edit/closing.h"
#include "eval/evaluate.h"
#include "nurbs_testutil.h"

namespace {

using nurbstest::LogCapture;

// A Euclidean point in double precision, that is, after the division by the weight.
struct P3 {
    double x, y, z;
};

// Needs a nonzero weight; widening to double before the division keeps rounding out of the
// comparison.
P3 euclid(const hpoint &h)
{
    return {double(h.wx) / h.w, double(h.wy) / h.w, double(h.wz) / h.w};
}

// Passes the closed flag on to the evaluator, so the same helper samples a curve before, during
// and after closing.
P3 curve_at(const nurbs *nu, double t)
{
    const knotvector &kv = nu->knotv[KNOT_U];
    hpoint p = {0, 0, 0, 0};
    curveevalraw(kv.knots, kv.order, kv.n, kv.flags & KNOT_CLOSED, nu->points, t, &p, nullptr, nullptr);
    return euclid(p);
}

// Takes v before u, as the evaluator does. No closed flag is passed, and the tests here sample
// patches only while they are open.
P3 patch_at(const nurbs *nu, double v, double u)
{
    const knotvector &ku = nu->knotv[KNOT_U], &kv = nu->knotv[KNOT_V];
    hpoint p = {0, 0, 0, 0};
    patchevalraw(kv.knots, kv.order, kv.n, ku.knots, ku.order, ku.n, nu->points, v, u, &p, nullptr, nullptr);
    return euclid(p);
}

void expect_near(const P3 &a, const P3 &b, double tol, const std::string &what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Depends only on i (along u) and j (the row), so a test can recompute an expected point instead
// of storing it. Weights cycle through 1, 1.25 and 1.5, and coordinates are stored multiplied: i =
// 1, j = 0 has z = 0.5, weight 1.25 and wz = 0.625.
hpoint sample_point(int i, int j = 0)
{
    const float w = 1.0f + 0.25f * float((i + 2 * j) % 3);
    const float x = float(std::cos(i * 1.3) * 3 + i), y = float(std::sin(i * 0.7 + j) * 2 + j);
    const float z = 0.5f * float(i) - float(j * j) * 0.3f;
    return {x * w, y * w, z * w, w};
}

// An open curve of the given order and count with non-uniform clamped knots
// on [0, 1] and rational points.
nurbs *sample_curve(int order, int n)
{
    nurbs *nu = newnurbs(1, 1, n, 0, 0, order);
    knotvector &kv = nu->knotv[KNOT_U];
    // The exponent keeps the knots increasing inside (0, 1): order 3 with 5 points gives about
    // 0.215 and 0.567. When n equals order the loop does not run and there is a single span.
    for (int i = order; i < n; i++)  // interior knots, unevenly spaced
        kv.knots[i] = float(std::pow(double(i - order + 1) / (n - order + 1), 1.4));
    for (int i = 0; i < n; i++)
        nu->points[i] = sample_point(i);
    return nu;
}

// Keeps the knots that newnurbs sets up and fills the points row by row, u fastest.
nurbs *sample_patch(int order_v, int n_v, int order_u, int n_u)
{
    nurbs *nu = newnurbs(1, n_v, n_u, 0, order_v, order_u);
    for (int r = 0; r < n_v; r++)
        for (int i = 0; i < n_u; i++)
            nu->points[r * n_u + i] = sample_point(i, r);
    return nu;
}

// Exact on purpose: wrapping copies points and must not recompute them. Equal positions with
// different weights count as different.
bool same_point(const hpoint &a, const hpoint &b)
{
    return a.wx == b.wx && a.wy == b.wy && a.wz == b.wz && a.w == b.w;
}

}  // namespace

TEST(Closing, CloseThenOpenCurveKeepsShape)
{
    for (int order = 2; order <= 5; order++) {
        // The first count gives one span without interior knots, the second adds three interior
        // knots.
        for (int n : {order, order + 3}) {
            SCOPED_TRACE("order " + std::to_string(order) + " points " + std::to_string(n));
            nurbs *nu = sample_curve(order, n);
            std::vector<P3> before;
            for (int s = 0; s <= 40; s++)
                before.push_back(curve_at(nu, s / 40.0));

            // The last argument asks for closed (1) or open (0); the result is the state after the
            // call, not a success code.
            ASSERT_EQ(nurbsclose(nu, KNOT_U, 1, 1), 1);
            // Refers to the record's own knot vector, so the checks after opening read the updated
            // count and knots.
            const knotvector &kv = nu->knotv[KNOT_U];
            const int c = order - 1;
            ASSERT_EQ(kv.n, n + c);
            EXPECT_TRUE(kv.flags & KNOT_CLOSED);
            EXPECT_EQ(nu->flags & NU_MARK_ALL, NU_MARK_ALL);
            for (int i = 0; i < c; i++)
                EXPECT_TRUE(same_point(nu->points[n + i], nu->points[i])) << "wrapped copy " << i;
            // The valid range runs from knots[order - 1] to knots[n] and must stay [0, 1] although
            // n has grown.
            EXPECT_FLOAT_EQ(kv.knots[order - 1], 0.0f);
            EXPECT_FLOAT_EQ(kv.knots[kv.n], 1.0f);
            for (int i = 0; i + 1 < kv.order + kv.n; i++)
                EXPECT_LE(kv.knots[i], kv.knots[i + 1]) << "knot " << i;
            for (int i = 0; i < order - 1; i++) {
                // The knots outside the range repeat those inside, shifted by the period 1. For
                // order 3 and 5 points n becomes 7, so knots[0] = knots[5] - 1 and knots[8] =
                // knots[3] + 1.
                EXPECT_NEAR(kv.knots[i], kv.knots[kv.n - order + 1 + i] - 1, 1e-6) << "periodic start " << i;
                EXPECT_NEAR(kv.knots[kv.n + 1 + i], kv.knots[order + i] + 1, 1e-6) << "periodic end " << i;
            }
            // The closed curve ends where it starts.
            expect_near(curve_at(nu, 0.0), curve_at(nu, 1.0), 1e-5, "closed ends");
            // The closed knot flag decides on its own, so no combination of end tests can change
            // the answer.
            for (int flags = 0; flags < 4; flags++)
                EXPECT_EQ(curveisclosed(nu, flags), 1);
            // With 0 as the third argument the request to open has no effect, and the call reports
            // that the curve is still closed.
            EXPECT_EQ(nurbsclose(nu, KNOT_U, 0, 0), 1);

            ASSERT_EQ(nurbsclose(nu, KNOT_U, 1, 0), 0);
            EXPECT_EQ(kv.n, n);
            EXPECT_FALSE(kv.flags & KNOT_CLOSED);
            EXPECT_EQ(kv.knots[kv.n], 1.0f);
            // Opening clamps the ends again: with the range ends checked above, each end value
            // appears order times.
            for (int i = 0; i < order - 1; i++) {
                EXPECT_EQ(kv.knots[i], 0.0f);
                EXPECT_EQ(kv.knots[kv.n + 1 + i], 1.0f);
            }
            // Closing changed the shape, as the original ends lie apart. The samples agree again
            // only if opening restores the interior knots along with the points.
            for (int s = 0; s <= 40; s++)
                expect_near(curve_at(nu, s / 40.0), before[size_t(s)], 1e-4, "t = " + std::to_string(s / 40.0));
            nurbsdel(nu);
        }
    }
}

TEST(Closing, CloseThenOpenPatchDirectionKeepsShape)
{
    for (int order = 2; order <= 5; order++) {
        for (int direction : {KNOT_U, KNOT_V}) {
            SCOPED_TRACE("order " + std::to_string(order) + " direction " + std::to_string(direction));
            const int n_u = order + 2, n_v = order + 1;
            nurbs *nu = sample_patch(order, n_v, order, n_u);
            std::vector<P3> before;
            for (int a = 0; a <= 8; a++)
                for (int b = 0; b <= 8; b++)
                    before.push_back(patch_at(nu, a / 8.0, b / 8.0));

            ASSERT_EQ(nurbsclose(nu, direction, 2, 1), 1);
            const int c = order - 1;
            const int cn_u = nu->knotv[KNOT_U].n, cn_v = nu->knotv[KNOT_V].n;
            EXPECT_EQ(cn_u, direction == KNOT_U ? n_u + c : n_u);
            EXPECT_EQ(cn_v, direction == KNOT_V ? n_v + c : n_v);
            EXPECT_TRUE(nu->knotv[direction].flags & KNOT_CLOSED);
            // Wrapped copies in every row (u) or of the first rows (v).
            for (int r = 0; r < cn_v; r++)
                for (int i = 0; i < cn_u; i++) {
                    // Maps a wrapped row back to its source row. With order 3 and n_v = 4, c is 2
                    // and cn_v is 6, so rows 4 and 5 map to rows 0 and 1.
                    const int sr = direction == KNOT_V && r >= cn_v - c ? r - (cn_v - c) : r;
                    const int si = direction == KNOT_U && i >= cn_u - c ? i - (cn_u - c) : i;
                    EXPECT_TRUE(same_point(nu->points[r * cn_u + i], sample_point(si, sr))) << r << " " << i;
                }
            // The last edge repeats the first only with one wrapped copy.
            EXPECT_EQ(patchedgesequal(nu, direction), order == 2 ? 1 : 0);

            ASSERT_EQ(nurbsclose(nu, direction, 2, 0), 0);
            EXPECT_EQ(nu->knotv[KNOT_U].n, n_u);
            EXPECT_EQ(nu->knotv[KNOT_V].n, n_v);
            // Runs through the earlier samples in the order they were stored, v outside and u
            // inside.
            size_t s = 0;
            for (int a = 0; a <= 8; a++)
                for (int b = 0; b <= 8; b++)
                    expect_near(patch_at(nu, a / 8.0, b / 8.0), before[s++], 1e-4, "patch point");
            nurbsdel(nu);
        }
    }
}

TEST(Closing, CubicWithFourPointsGetsSevenAndBack)
{
    nurbs *nu = sample_curve(4, 4);
    // Copied by value, because closing and opening change the record's point array.
    const hpoint first[4] = {nu->points[0], nu->points[1], nu->points[2], nu->points[3]};
    ASSERT_EQ(nurbsclose(nu, KNOT_U, 1, 1), 1);
    EXPECT_EQ(nurbspointcount(nu), 7);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(same_point(nu->points[4 + i], first[i]));
    ASSERT_EQ(nurbsclose(nu, KNOT_U, 1, 0), 0);
    EXPECT_EQ(nurbspointcount(nu), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(same_point(nu->points[i], first[i]));
    nurbsdel(nu);
}

TEST(Closing, TagsFollowTheWrappedPoints)
{
    nurbs *nu = sample_curve(3, 5);
    nurbsnewtags(nu);
    ASSERT_NE(nu->tags, nullptr);
    ASSERT_EQ(nu->tags->size, 5);
    nu->tags->data[0] = NETAG_TAGGED;
    nu->tags->data[4] = NETAG_TAGGED | NETAG_EXCLUDED;
    ASSERT_EQ(nurbsclose(nu, KNOT_U, 1, 1), 1);
    ASSERT_EQ(nu->tags->size, 7);
    // Order 3 wraps two points, so entries 5 and 6 repeat the tags of points 0 and 1. The 3 is
    // both tag bits together, and opening then simply drops the last two entries.
    const uint8_t closed[7] = {1, 0, 0, 0, 3, 1, 0};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(nu->tags->data[i], closed[i]) << i;
    ASSERT_EQ(nurbsclose(nu, KNOT_U, 1, 0), 0);
    ASSERT_EQ(nu->tags->size, 5);
    const uint8_t open[5] = {1, 0, 0, 0, 3};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(nu->tags->data[i], open[i]) << i;
    nurbsdel(nu);
}

TEST(Closing, RefusedCloseReportsTheRealState)
{
    // An order_w of 0 makes a patch, 3 a record with three directions. The number in the message
    // follows the record (1 for the patch, 2 for three directions) and not the set argument, as
    // the third case shows.
    struct Case {
        int order_w, order_v, direction, set;
        const char *log;
    } cases[] = {
        {0, 3, KNOT_U, 1, "nurbsclose: 1 type cannot be closed\n"},
        {0, 3, KNOT_V, 1, "nurbsclose: 1 type cannot be closed\n"},
        {3, 3, KNOT_W, 1, "nurbsclose: 2 type cannot be closed\n"},
        {3, 3, KNOT_U, 2, "nurbsclose: 2 type cannot be closed\n"},
    };
    for (const Case &c : cases) {
        nurbs *nu = newnurbs(4, 4, 5, c.order_w, c.order_v, 3);
        ASSERT_NE(nu, nullptr);
        nu->points[3] = sample_point(3);
        const int32_t count = nurbspointcount(nu);
        std::vector<hpoint> keep(nu->points, nu->points + count);
        // This flag alone makes the record look closed; the refused call must still return 0, the
        // state of the knot vector.
        nu->flags = NU_BEZIER_CLOSED;
        LogCapture log;
        EXPECT_EQ(nurbsclose(nu, c.direction, c.set, 1), 0) << c.log;
        EXPECT_EQ(log.text(), c.log);
        EXPECT_FALSE(nu->knotv[c.direction].flags & KNOT_CLOSED);
        EXPECT_EQ(nurbspointcount(nu), count);
        for (int32_t i = 0; i < count; i++)
            EXPECT_TRUE(same_point(nu->points[i], keep[size_t(i)]));
        nurbsdel(nu);
    }

    // A direction the type does not have: nothing done, nothing marked.
    nurbs *curve = sample_curve(3, 4);
    // Cleared first, since a successful close sets the NU_MARK_ALL bits and this call must set
    // none.
    curve->flags = 0;
    EXPECT_EQ(nurbsclose(curve, KNOT_V, 1, 1), 0);
    EXPECT_EQ(curve->flags, 0u);
    nurbsdel(curve);
}

TEST(Closing, OpeningTooFewPointsIsRefused)
{
    // A closed cubic of 5 points (2 of its own) read from a file cannot
    // become an open curve of order 4.
    nurbs *nu = sample_curve(4, 5);
    // Sets the flag by hand because nurbsclose would append copies; here the 5 points already
    // include the 3 wrapped ones.
    nu->knotv[KNOT_U].flags |= KNOT_CLOSED;
    knotends(&nu->knotv[KNOT_U]);
    LogCapture log;
    // The result 1 means still closed: the refused opening leaves the state and the point count
    // alone.
    EXPECT_EQ(nurbsclose(nu, KNOT_U, 1, 0), 1);
    EXPECT_NE(log.text().find("curveopen: "), std::string::npos);
    EXPECT_EQ(nu->knotv[KNOT_U].n, 5);
    nurbsdel(nu);
}

TEST(Closing, CurveIsClosedFlags)
{
    // The end tests are chosen by flag, and with both flags one passing test is enough, as the
    // last case shows. An end 0.001 away from x = 0 is already off the axis.
    struct Case {
        float first_x, last_x, last_y;
        int flags, result;
    } cases[] = {
        {0, 0, 5, CLOSED_ON_AXIS, 1},     // both ends on x = 0
        {0, 0, 5, CLOSED_ENDS_MEET, 0},   // ... but apart
        {0, 0.001f, 5, CLOSED_ON_AXIS, 0},
        {2, 2, 0, CLOSED_ENDS_MEET, 1},   // ends meet
        {2, 2, 0, CLOSED_ON_AXIS, 0},
        {2, 2, 0, 0, 0},
        {0, 0, 5, CLOSED_ON_AXIS | CLOSED_ENDS_MEET, 1},
    };
    for (const Case &c : cases) {
        nurbs *nu = sample_curve(3, 4);
        // Weight 2 for both ends: the tests run on x/w and on Euclidean points.
        nu->points[0] = {c.first_x * 2, 0, 2, 2};
        // Ends that meet differ as stored: x = 2 becomes 4 at weight 2 and 8 at weight 4, yet both
        // are the point (2, 0, 1). Comparing without dividing would miss this.
        nu->points[3] = {c.last_x * 4, c.last_y * 4, 4, 4};
        EXPECT_EQ(curveisclosed(nu, c.flags), c.result) << c.first_x << " " << c.last_x << " " << c.flags;
        EXPECT_EQ(pointsclosed(nu->points, &nu->knotv[KNOT_U], c.flags), c.result);
        nurbsdel(nu);
    }
    EXPECT_EQ(curveisclosed(nullptr, 3), 0);
}

TEST(Closing, PatchEdges)
{
    // Rows of 5: the last row is the first shifted by two points.
    nurbs *nu = sample_patch(3, 3, 3, 5);
    // The last row reads points 3, 4, 0, 1, 2 of the first, so the edge comparison has to accept a
    // cyclic shift.
    for (int i = 0; i < 5; i++)
        nu->points[10 + i] = nu->points[(i + 3) % 5];
    EXPECT_EQ(patchedgesequal(nu, KNOT_V), 1);
    EXPECT_EQ(patchedgesequal(nu, KNOT_U), 0);
    // Point 12 is the copy of point 0; a changed weight alone is enough to make the edges differ.
    nu->points[12].w += 0.5f;
    EXPECT_EQ(patchedgesequal(nu, KNOT_V), 0);

    // Columns collapsed to a point each (a pole at both ends of u).
    for (int r = 0; r < 3; r++) {
        nu->points[r * 5] = {2, 2, 2, 2};      // (1, 1, 1)
        nu->points[r * 5 + 4] = {0, 0, 3, 3};  // (0, 0, 1)
    }
    nu->points[5] = {1, 1, 1, 1};  // the same Euclidean point, another weight
    EXPECT_EQ(patchedgesdegenerate(nu, KNOT_U), 1);
    EXPECT_EQ(patchedgesdegenerate(nu, KNOT_V), 0);
    // Moves one point of the last column away from (0, 0, 1). The first column is still collapsed,
    // but both edges have to be.
    nu->points[9] = {0, 0.1f, 1, 1};
    EXPECT_EQ(patchedgesdegenerate(nu, KNOT_U), 0);
    nurbsdel(nu);

    nurbs *curve = sample_curve(3, 4);
    EXPECT_EQ(patchedgesequal(curve, KNOT_U), 0);
    EXPECT_EQ(patchedgesdegenerate(curve, KNOT_U), 0);
    nurbsdel(curve);
}

TEST(Closing, ClosedShape)
{
    nurbs *curve = sample_curve(3, 5);
    // The second argument sets flags, the third clears them. A closed shape needs this flag and
    // closed knots together, so the flag alone gives 0.
    nurbsflags(curve, NU_BEZIER_CLOSED, 0);
    EXPECT_EQ(nurbsclosedshape(curve), 0);
    curveclose(curve);
    EXPECT_EQ(nurbsclosedshape(curve), 1);
    nurbsflags(curve, 0, NU_BEZIER_CLOSED);
    EXPECT_EQ(nurbsclosedshape(curve), 0);
    nurbsdel(curve);

    // A patch counts as closed when closed in both directions.
    nurbs *patch = sample_patch(3, 4, 3, 4);
    nurbsflags(patch, NU_BEZIER_CLOSED, 0);
    patchclose(patch, KNOT_U);
    EXPECT_EQ(nurbsclosedshape(patch), 0);
    patchclose(patch, KNOT_V);
    EXPECT_EQ(nurbsclosedshape(patch), 1);
    // For these operators closed knots and the Bezier flag are not enough; the sweep counts as
    // closed only once NU_CLOSED_BOTH is set.
    patch->oper = Ruled;
    EXPECT_EQ(nurbsclosedshape(patch), 0);
    patch->oper = Sweep;
    EXPECT_EQ(nurbsclosedshape(patch), 0);
    nurbsflags(patch, NU_CLOSED_BOTH, 0);
    EXPECT_EQ(nurbsclosedshape(patch), 1);
    patch->oper = Nonoperator;
    nurbsdel(patch);
}

TEST(Closing, ChkcloseRewrapsCopies)
{
    // With what = 1 the own points overwrite the copies and the edit to point 5 is lost. With 2 or
    // 3 the edited copy first goes back into point 0, so the edit survives in both places.
    struct Case {
        int what;
        bool point0_from_copy, copies_rewrapped;
    } cases[] = {
        {0, false, false},
        {1, false, true},
        {2, true, true},
        {3, true, true},
    };
    for (const Case &c : cases) {
        nurbs *nu = sample_curve(3, 5);
        curveclose(nu);  // 7 points, copies at 5 and 6
        const hpoint p0 = nu->points[0], p1 = nu->points[1];
        const hpoint edited = {9, 9, 9, 1};
        nu->points[5] = edited;  // the wrapped copy of point 0 was dragged
        chkclose(nu, c.what, 0);
        EXPECT_TRUE(same_point(nu->points[0], c.point0_from_copy ? edited : p0)) << c.what;
        EXPECT_TRUE(same_point(nu->points[5], c.copies_rewrapped ? nu->points[0] : edited)) << c.what;
        EXPECT_TRUE(same_point(nu->points[6], p1));
        nurbsdel(nu);
    }

    // refresh recomputes the periodic ends from the range.
    nurbs *nu = sample_curve(3, 5);
    curveclose(nu);
    knotvector &kv = nu->knotv[KNOT_U];
    // Spoils the first and the last knot: with order 3 and n = 7 there are 10 knots, so n + 2 is
    // index 9. Passing what = 0 with refresh repairs the knots without rewrapping points.
    kv.knots[0] = -7;
    kv.knots[kv.n + 2] = 7;
    chkclose(nu, 0, 1);
    EXPECT_NEAR(kv.knots[0], kv.knots[kv.n - 2] - 1, 1e-6);
    EXPECT_NEAR(kv.knots[kv.n + 2], kv.knots[4] + 1, 1e-6);
    nurbsdel(nu);

    nurbs *hyper = newnurbs(3, 3, 3, 2, 2, 2);
    LogCapture log;
    chkclose(hyper, 1, 1);
    EXPECT_EQ(log.text(), "chkclose: 2 type not supported\n");
    nurbsdel(hyper);
}

TEST(Closing, PatchPointRoutines)
{
    // Two rows of three plus two wrapped copies each.
    const hpoint a = {1, 0, 0, 1}, b = {2, 0, 0, 1}, c = {3, 0, 0, 1};
    const hpoint d = {4, 0, 0, 1}, e = {5, 0, 0, 1}, f = {6, 0, 0, 1};
    const hpoint src[6] = {a, b, c, d, e, f};
    hpoint closed[10];
    // The first call spreads the rows of 3 out to a stride of 5 and leaves the last two places of
    // each row for the second call to fill, so their order matters.
    patchcpynonclosepoints(closed, src, KNOT_U, 5, 2, 2, 0);
    patchcpyclosepoints(closed, KNOT_U, 5, 2, 2, 0);
    const hpoint want[10] = {a, b, c, a, b, d, e, f, d, e};
    for (int i = 0; i < 10; i++)
        EXPECT_TRUE(same_point(closed[i], want[i])) << i;
    // Packs the rows in place back to a stride of 3: d moves from index 5 to index 3, over the
    // wrapped copy of a.
    patchcpyopenpoints(closed, KNOT_U, 5, 2, 2);
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(same_point(closed[i], src[i])) << i;

    // By rows: three rows of two, the first row wrapped onto the last.
    hpoint rows[6];
    // Only the first four source points are used: two rows of two, plus one row left for the
    // wrapped copy.
    patchcpynonclosepoints(rows, src, KNOT_V, 2, 0, 3, 1);
    patchcpyclosepoints(rows, KNOT_V, 2, 0, 3, 1);
    const hpoint want_rows[6] = {a, b, c, d, a, b};
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(same_point(rows[i], want_rows[i])) << i;

    LogCapture log;
    // Neither 0 nor 3 is a direction these routines handle, so each call logs one line, in call
    // order.
    patchcpyclosepoints(rows, 0, 2, 0, 3, 1);
    patchcpyopenpoints(rows, 3, 2, 0, 3);
    EXPECT_EQ(log.text(), "patchcpyclosepoints: unsupported dim 0\npatchcpyopenpoints: unsupported dim 3\n");
}
