/*
 * Checks the Bezier building blocks on small inputs whose answers can be worked out by hand: the
 * interval where a control hull crosses zero, splitting, products, degree raising, derivatives,
 * combinations and changes of point form. Outputs are preset to impossible values where a test
 * must show that nothing was written, and refused degrees are recognised by a returned 0 or by the
 * captured log text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bezier/bezierhull.h"
#include "nurbs_testutil.h"

using nurbstest::LogCapture;

TEST(BezierHull, RootIntervalTable)
{
    struct Case {
        const char *what;
        // The value d[i] stands at i / n. From degree 3 on the bounds come from the hull of these
        // points: {-1, 1, 1, 1} meets zero on its first edge at 1/6 and on its chord at 1/2. A
        // quadratic gets a tighter hull, with its corner cut between M0 = (1/4, (d0 + d1) / 2) and
        // M1 = (3/4, (d1 + d2) / 2). That is why {1, -0.1, 1} has no crossing: both cut points are
        // at 0.45.
        std::vector<float> d;
        int result;
        float tmin, tmax;
        // Bit 0 is set when the first value is not positive, bit 1 when the last one is positive.
        // Without a crossing a line leaves the preset -1, while the higher degrees in the table
        // store 0.
        int flags;
    } cases[] = {
        {"line rising through the middle", {-1, 1}, 1, 0.5f, 0.5f, 3},
        {"line falling", {3, -1}, 1, 0.75f, 0.75f, 0},
        {"line above zero", {1, 2}, 0, 0, 0, -1},
        {"zero counts as not positive", {0, 1}, 1, 0, 0, 3},
        {"zero to negative: no crossing", {0, -1}, 0, 0, 0, -1},
        {"quadratic, equal legs", {1, -1, 1}, 1, 0.25f, 0.75f, 2},
        {"quadratic above zero although its polygon crosses", {1, -0.1f, 1}, 0, 0, 0, 0},
        // Chord at 1/3; |d1| < |d2| so the middle edge, at 1/4 + 1/3 = 7/12.
        {"quadratic, end below zero, middle edge", {1, 1, -2}, 1, 1.0f / 3, 7.0f / 12, 0},
        // Chord at 0.5; |d1| >= |d2| so the leg M1 P2, at 1/2 - 1/(-1 - 2) = 5/6.
        {"quadratic, end below zero, leg", {1, 2, -1}, 1, 0.5f, 5.0f / 6, 0},
        // Chord at 1/3; |d1| >= |d0|: leg P0 M0 at -1/(2 (-1 - 3)) = 1/8.
        {"quadratic, start below zero, leg", {-1, 3, 2}, 1, 0.125f, 1.0f / 3, 3},
        // An end exactly 0 is not positive: chord at 1, middle edge at 7/12.
        {"quadratic ending on zero", {3, -1, 0}, 1, 7.0f / 12, 1, 0},
        // Middle edge from (1/4, 0.75) to (3/4, -0.25): zero at 5/8; leg M1 P2 at 0.8.
        {"quadratic, middle edge and far leg", {3, -1.5f, 1}, 1, 0.625f, 0.8f, 2},
        // Leg P0 M0 at 0.2 and the middle edge at 0.375.
        {"quadratic, near leg and middle edge", {1, -1.5f, 3}, 1, 0.2f, 0.375f, 2},
        {"quadratic, negative ends and a high middle", {-1, 2, -1}, 1, 1.0f / 6, 5.0f / 6, 1},
        {"cubic", {-1, 1, 1, 1}, 1, 1.0f / 6, 0.5f, 3},
        {"cubic above zero", {1, 2, 0.5f, 3}, 0, 0, 0, 0},
        {"quartic falling", {1, 1, 1, 1, -1}, 1, 0.5f, 0.875f, 0},
        {"degree 6", {-1, -1, -1, -1, -1, -1, 5}, 1, 1.0f / 6, 1 - 5.0f / 36, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Crossings lie in [0, 1], so -7 can only remain if nothing was stored.
        float tmin = -7, tmax = -7;
        int32_t flags = -1;
        const int n = int(c.d.size()) - 1;
        EXPECT_EQ(bezrootinterval(n, c.d.data(), &tmin, &tmax, &flags), c.result);
        if (c.result) {
            EXPECT_NEAR(tmin, c.tmin, 1e-6);
            EXPECT_NEAR(tmax, c.tmax, 1e-6);
        } else {
            EXPECT_EQ(tmin, -7);  // nothing written without a crossing
        }
        EXPECT_EQ(flags, c.flags);
    }
}

TEST(BezierHull, RootIntervalRefusesDegreesBeyondItsTable)
{
    std::vector<float> d(13, 1.0f);
    // The sign change gives the hull a real crossing, so the 0 returned below comes from the
    // degree limit and not from a lack of crossings.
    d[12] = -1;
    float tmin = -7, tmax = -7;
    int32_t flags = -1;
    LogCapture log;
    EXPECT_EQ(bezrootinterval(12, d.data(), &tmin, &tmax, &flags), 0);
    EXPECT_EQ(log.text(), "bezrootinterval: degree 12 above 11\n");
    EXPECT_EQ(bezrootinterval(0, d.data(), &tmin, &tmax, &flags), 0);
    EXPECT_EQ(tmin, -7);
}

TEST(BezierHull, SplitLineAtHalf)
{
    const hpoint line[2] = {{0, 0, 0, 1}, {2, 0, 0, 1}};
    hpoint point, left[2], right[2];
    bezsplit4(line, 1, 0.5f, &point, left, right);
    // The split point closes the left half and opens the right one.
    EXPECT_FLOAT_EQ(point.wx, 1);
    EXPECT_FLOAT_EQ(left[0].wx, 0);
    EXPECT_FLOAT_EQ(left[1].wx, 1);
    EXPECT_FLOAT_EQ(right[0].wx, 1);
    EXPECT_FLOAT_EQ(right[1].wx, 2);
    EXPECT_FLOAT_EQ(right[1].w, 1);
}

TEST(BezierHull, SplitOutputsOptionalAndInPlace)
{
    // Cubic in three components; split in place into its right half, and with
    // only the point asked for.
    float P[4][3] = {{0, 0, 1}, {1, 3, 1}, {3, 3, 1}, {4, 0, 1}};
    float point[3] = {-1, -1, -1};
    // At 1/2 the point is (P0 + 3 P1 + 3 P2 + P3) / 8, so x = (0 + 3 + 9 + 4) / 8 = 2. This call
    // has to precede the next one, which overwrites P.
    bezsplit3(&P[0][0], 3, 0.5f, point, nullptr, nullptr);
    EXPECT_FLOAT_EQ(point[0], 2);
    EXPECT_FLOAT_EQ(point[1], 2.25f);
    // The right half is written over its own input. Its second point is (P1 + 2 P2 + P3) / 4, with
    // x = (1 + 6 + 4) / 4 = 2.75, and its third is (P2 + P3) / 2.
    bezsplit3(&P[0][0], 3, 0.5f, nullptr, nullptr, &P[0][0]);
    EXPECT_FLOAT_EQ(P[0][0], 2);
    EXPECT_FLOAT_EQ(P[0][1], 2.25f);
    EXPECT_FLOAT_EQ(P[1][0], 2.75f);
    EXPECT_FLOAT_EQ(P[1][1], 2.25f);
    EXPECT_FLOAT_EQ(P[2][0], 3.5f);
    EXPECT_FLOAT_EQ(P[2][1], 1.5f);
    EXPECT_FLOAT_EQ(P[3][0], 4);

    LogCapture log;
    // P holds only four points, so the degree must be refused before any of them is read.
    bezsplit3(&P[0][0], BEZ_MAXPOINTS, 0.5f, point, nullptr, nullptr);
    EXPECT_EQ(log.text(), "bezsplit3: degree 33 out of range\n");
}

TEST(BezierHull, BinomialTable)
{
    EXPECT_EQ(binomial(21, 10), 352716.0);
    EXPECT_EQ(binomial(5, 7), 0.0);
    const hpoint a[1] = {{1, 1, 1, 1}};
    hpoint out[2];
    bezprod(out, a, 0, a, 0);  // fills the table
    // The table holds floats, yet exact comparison works: integers up to 2^24 are exact in a
    // float, and 352716 is the largest entry of row 21.
    EXPECT_EQ(binomial_table[21][10], 352716.0f);
    EXPECT_EQ(binomial_table[21][21], 1.0f);
    EXPECT_EQ(binomial_table[0][0], 1.0f);
    EXPECT_EQ(binomial_table[13][6], 1716.0f);
    EXPECT_FLOAT_EQ(reciprocal_table[7], 1.0f / 7);
}

TEST(BezierHull, ProductOfTwoLines)
{
    const hpoint A[2] = {{1, 0, 0, 1}, {2, 1, 0, 1}};
    const hpoint B[2] = {{3, 1, 5, 1}, {5, 1, 5, 1}};
    hpoint out[3];
    // Components are multiplied separately. The middle wx is the mean of the two cross products,
    // (1 * 5 + 2 * 3) / 2 = 5.5.
    ASSERT_EQ(bezprod(out, A, 1, B, 1), 2);
    EXPECT_FLOAT_EQ(out[0].wx, 3);
    EXPECT_FLOAT_EQ(out[1].wx, 5.5f);
    EXPECT_FLOAT_EQ(out[2].wx, 10);
    // (0, 1) times the constant 1: t again, now of degree 2.
    EXPECT_FLOAT_EQ(out[0].wy, 0);
    EXPECT_FLOAT_EQ(out[1].wy, 0.5f);
    EXPECT_FLOAT_EQ(out[2].wy, 1);
    EXPECT_FLOAT_EQ(out[1].wz, 0);
}

TEST(BezierHull, ProductRefusesDegreesBeyondTheTable)
{
    std::vector<hpoint> A(13, hpoint{1, 1, 1, 1}), B(11, hpoint{1, 1, 1, 1}), out(30, hpoint{9, 9, 9, 9});
    LogCapture log;
    // The degrees add up to 22, one more than the limit; 11 and 10 below just fit. The 9 left in
    // out shows that a refused product writes nothing.
    EXPECT_EQ(bezprod(out.data(), A.data(), 12, B.data(), 10), 0);
    EXPECT_EQ(log.text(), "bezprod: d1 12 d2 10\n");
    EXPECT_EQ(out[0].wx, 9);
    EXPECT_EQ(bezprod(out.data(), A.data(), 11, B.data(), 10), 21);
}

TEST(BezierHull, RaiseAndDerivative)
{
    const hpoint line[2] = {{0, 0, 0, 1}, {1, 2, 0, 1}};
    hpoint out[3];
    ASSERT_EQ(bezraise(out, line, 1, 0), 2);
    EXPECT_FLOAT_EQ(out[1].wx, 0.5f);
    EXPECT_FLOAT_EQ(out[1].wy, 1);
    EXPECT_FLOAT_EQ(out[2].wx, 1);

    // Rational: the points are Euclidean with weights 1 and 3; the middle
    // point is weighted towards the heavier end.
    const hpoint rat[2] = {{0, 0, 0, 1}, {4, 0, 0, 3}};
    // The last argument selects the rational rule, which averages the weighted points and divides
    // by the new weight: w = (1 + 3) / 2 = 2 and wx = (0 * 1 + 4 * 3) / 2 / 2 = 3. Averaging the
    // points alone would give 2.
    ASSERT_EQ(bezraise(out, rat, 1, 1), 2);
    EXPECT_FLOAT_EQ(out[1].w, 2);
    EXPECT_FLOAT_EQ(out[1].wx, 3);

    hpoint big[6];
    ASSERT_EQ(bezraiseto(big, line, 1, 5, 0), 5);
    for (int i = 0; i <= 5; i++)
        EXPECT_FLOAT_EQ(big[i].wx, i / 5.0f);

    hpoint d[5];
    // Each derivative point is the degree times the difference of two neighbours, 5 * (1/5) = 1 in
    // wx. Constant weights therefore give w = 0.
    ASSERT_EQ(bezderiv(d, big, 5), 4);
    for (int i = 0; i < 5; i++) {
        EXPECT_FLOAT_EQ(d[i].wx, 1);
        EXPECT_FLOAT_EQ(d[i].wy, 2);
        EXPECT_FLOAT_EQ(d[i].w, 0);
    }
}

TEST(BezierHull, CombineRaisesTheLowerDegree)
{
    const hpoint line[2] = {{0, 0, 0, 1}, {2, 0, 0, 1}};
    const hpoint quad[3] = {{1, 0, 0, 1}, {1, 0, 0, 1}, {3, 0, 0, 1}};
    hpoint out[3];
    // The line is first raised to wx 0, 1, 2; then 2 * (0, 1, 2) - (1, 1, 3) = (-1, 1, 1). The
    // weights combine in the same way, 2 - 1 = 1.
    ASSERT_EQ(bezcombine(out, line, 1, 2, quad, 2, -1), 2);
    EXPECT_FLOAT_EQ(out[0].wx, -1);
    EXPECT_FLOAT_EQ(out[1].wx, 1);
    EXPECT_FLOAT_EQ(out[2].wx, 1);
    EXPECT_FLOAT_EQ(out[2].w, 1);
}

TEST(BezierHull, PointForms)
{
    const hpoint in[2] = {{1, 2, 3, 2}, {-1, 0, 1, 0.5f}};
    hpoint out[2];
    // Multiplies the coordinates by the weight and keeps the weight: (1, 2, 3, 2) becomes (2, 4,
    // 6, 2).
    bezhomog(out, in, 1);
    EXPECT_FLOAT_EQ(out[0].wx, 2);
    EXPECT_FLOAT_EQ(out[0].wz, 6);
    EXPECT_FLOAT_EQ(out[1].wx, -0.5f);
    EXPECT_FLOAT_EQ(out[1].w, 0.5f);
    // Component 1, wy, is copied over the others, giving 2 for the first point and 0 for the
    // second.
    bezspread(out, in, 1, 1);
    EXPECT_FLOAT_EQ(out[0].w, 2);
    EXPECT_FLOAT_EQ(out[1].wx, 0);
    // The coordinates take the factor 2 and the weight takes 10, so wy = 2 * 2 and w = 2 * 10.
    bezscalew(out, in, 1, 2, 10);
    EXPECT_FLOAT_EQ(out[0].wy, 4);
    EXPECT_FLOAT_EQ(out[0].w, 20);
}
