/*
 * Checks the flatness, sign-change and root-finding helpers for Bezier spans, and the
 * nearest-point search, against values worked out by hand. form_of turns plain values into the
 * three-float points that the root finder reads, while beznearest is given a span and a point and
 * fills roots with stationary parameters, so a farthest point counts as well as a nearest one.
 * Degree limits are checked through the captured log text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bezier/bezierflat.h"
#include "nurbs_testutil.h"

using nurbstest::LogCapture;

namespace {

// A function form of degree k = values.size() - 1 on [0, 1].
std::vector<float> form_of(const std::vector<float> &values)
{
    // Three floats a point: abscissa i / k, value, weight 1. At least two values are needed, since
    // k = 0 would divide zero by zero.
    std::vector<float> f;
    const int k = int(values.size()) - 1;
    for (int i = 0; i <= k; i++) {
        f.push_back(float(i) / float(k));
        f.push_back(values[size_t(i)]);
        f.push_back(1);
    }
    return f;
}

}  // namespace

TEST(BezierFlat, ChordFlatnessTable)
{
    // The distance is taken to the infinite line through the end points: (5, 2) lies 2 from the x
    // axis, though sqrt(8) from the chord's end at (3, 0). For the diagonal, (0, 0, 2) has squared
    // length 4 and squared projection 4/3, leaving 8/3. The stored (2, 4) with weight 2 gives 4,
    // not the 2 that dividing by the weight would give.
    struct Case {
        const char *what;
        std::vector<hpoint> P;
        float want;
    } cases[] = {
        {"straight cubic", {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}}, 0},
        {"arch", {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1}}, 1},
        {"inner point beyond the chord's end", {{0, 0, 0, 1}, {5, 2, 0, 1}, {3, 0, 0, 1}}, 2},
        {"space diagonal", {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 2, 1}, {2, 2, 2, 1}}, std::sqrt(8.0f / 3)},
        {"components as stored, weight ignored", {{0, 0, 0, 1}, {2, 4, 0, 2}, {4, 0, 0, 5}}, 4},
        {"line: nothing inside", {{0, 0, 0, 1}, {3, 7, 0, 1}}, 0},
        {"closed span: distance from the first point", {{1, 1, 0, 1}, {4, 5, 0, 1}, {1, 1, 12, 1}, {1, 1, 0, 1}},
         12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(chordflatness(c.P.data(), int(c.P.size()) - 1), c.want, 2e-6);
    }
}

TEST(BezierFlat, ComponentRangeAndRationalTest)
{
    // The last argument picks the component, 0 to 3 for wx, wy, wz, w, and the result is maximum
    // minus minimum: wx gives 4 - (-1) = 5.
    const hpoint P[3] = {{1, -2, 5, 1}, {4, 3, 5, 1}, {-1, 0, 5, 2}};
    EXPECT_FLOAT_EQ(componentrange(P, 2, 0), 5);
    EXPECT_FLOAT_EQ(componentrange(P, 2, 1), 5);
    EXPECT_FLOAT_EQ(componentrange(P, 2, 2), 0);
    EXPECT_FLOAT_EQ(componentrange(P, 2, 3), 1);
    // Degree 1 stops before the third point, the only one with another weight, so the range is 0
    // and the span is not rational.
    EXPECT_FLOAT_EQ(componentrange(P, 1, 3), 0);
    EXPECT_EQ(isrational(P, 1), 0);
    EXPECT_EQ(isrational(P, 2), 1);
    EXPECT_EQ(isrational(P, 0), 0);
}

TEST(BezierFlat, FormHelpers)
{
    struct Case {
        const char *what;
        std::vector<float> f;
        // Changes between positive and not positive along the values; 0 sides with the negatives,
        // so {0, 1} has one and {0, -1, 0} none.
        int crossings;
    } cases[] = {
        {"all positive", {1, 2, 0.5f, 3}, 0},
        {"zero is not positive", {0, 1}, 1},
        {"zeros and negatives", {0, -1, 0}, 0},
        {"alternating", {1, -1, 1, -1}, 3},
        {"one change", {-2, -1, 4, 5}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> f = form_of(c.f);
        EXPECT_EQ(crossingcount(f.data(), int(c.f.size()) - 1), c.crossings);
    }

    // A straight form is flat and its chord meets zero at its root; a curved
    // one over the whole interval is not flat.
    std::vector<float> line = form_of({-1, 0, 1, 2, 3});
    float a, b, c;
    // The chord from (0, -1) to (1, 3) as a x + b y + c = 0: a = -1 - 3, b = 1 - 0, c = 0 * 3 - 1
    // * (-1). It meets y = 0 at -c / a = 1/4.
    chordline(line.data(), 4, &a, &b, &c);
    EXPECT_FLOAT_EQ(a, -4);
    EXPECT_FLOAT_EQ(b, 1);
    EXPECT_FLOAT_EQ(c, 1);
    EXPECT_EQ(flatenough(line.data(), 4), 1);
    EXPECT_FLOAT_EQ(chordxintercept(line.data(), 4), 0.25f);
    std::vector<float> bent = form_of({-1, 3, 3, 3});
    EXPECT_EQ(flatenough(bent.data(), 3), 0);
}

TEST(BezierFlat, NearestOnALine)
{
    const hpoint line[2] = {{0, 0, 0, 1}, {2, 0, 0, 1}};
    const double p[3] = {0.5, 1, 0};
    float roots[NEARFORM_MAXPOINTS];
    // The foot of the perpendicular is x = 0.5, and x = 2t on this span, so t = 0.25.
    ASSERT_EQ(beznearest(line, 1, p, roots), 1);
    EXPECT_NEAR(roots[0], 0.25, 1e-6);
    EXPECT_EQ(findroots_depth, 0);
}

TEST(BezierFlat, NearestOnCurvesTable)
{
    const float h = float(std::sqrt(0.5));
    // With s = t - 1/2 the arch is x = 1.5 + 3s, y = 1.5 - 6s^2. Seen from (1.5, 0) the stationary
    // condition is 9s (8s^2 - 1) = 0, hence s = 0 and s = -+sqrt(2)/4. From (3, -1) the nearest
    // and farthest points of the full circle both lie outside the quarter, so no root is expected.
    struct Case {
        const char *what;
        std::vector<hpoint> P;
        double p[3];
        std::vector<float> want;  // every stationary parameter, in order
    } cases[] = {
        {"arch, point above its top", {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 2, 0, 1}, {3, 0, 0, 1}}, {1.5, 5, 0}, {0.5f}},
        // From the middle of the base: nearest points at 1/2 -+ sqrt(2)/4,
        // the farthest at the top.
        {"arch, point below its top",
         {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 2, 0, 1}, {3, 0, 0, 1}},
         {1.5, 0, 0},
         {0.1464466f, 0.5f, 0.8535534f}},
        {"quarter circle, point on its bisector", {{1, 0, 0, 1}, {1, 1, 0, h}, {0, 1, 0, 1}}, {2, 2, 3}, {0.5f}},
        {"quarter circle, point beyond its end", {{1, 0, 0, 1}, {1, 1, 0, h}, {0, 1, 0, 1}}, {3, -1, 0}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float roots[NEARFORM_MAXPOINTS];
        const int r = beznearest(c.P.data(), int(c.P.size()) - 1, c.p, roots);
        // A wrong count has to stop the case here, because the loop indexes want up to r.
        ASSERT_EQ(r, int(c.want.size()));
        for (int i = 0; i < r; i++)
            EXPECT_NEAR(roots[i], c.want[size_t(i)], 1e-4);
        EXPECT_EQ(findroots_depth, 0);
    }
}

TEST(BezierFlat, RootSearchLimits)
{
    float roots[NEARFORM_MAXPOINTS];
    std::vector<float> positive = form_of({1, 0.5f, 0.1f, 2});
    // Positive control values keep the whole curve above zero, so there is nothing to find.
    EXPECT_EQ(bezfindroots(positive.data(), 3, roots, 15), 0);

    // A single crossing, not flat over [0, 1] nor over [0, 1/4]: at the depth
    // limit the midpoint of the interval reached is the root.
    std::vector<float> bent = form_of({-1, 3, 3, 3});
    ASSERT_EQ(bezfindroots(bent.data(), 3, roots, 0), 1);
    EXPECT_FLOAT_EQ(roots[0], 0.5f);
    // Two halvings lead to [0, 1/4], whose midpoint is 0.125. The form is 3 - 4 (1 - t)^3, so the
    // true root is 1 - cbrt(0.75), about 0.0914, which the deeper search below reaches.
    ASSERT_EQ(bezfindroots(bent.data(), 3, roots, 2), 1);
    EXPECT_FLOAT_EQ(roots[0], 0.125f);
    ASSERT_EQ(bezfindroots(bent.data(), 3, roots, 15), 1);
    EXPECT_NEAR(roots[0], 1 - std::cbrt(0.75), 1e-4);

    // (t - 0.3)^3: three sign changes on every interval around the triple
    // root, so subdivision never separates them; the search still ends, with
    // one root there.
    std::vector<float> triple = form_of({-0.027f, 0.063f, -0.147f, 0.343f});
    const int r = bezfindroots(triple.data(), 3, roots, 15);
    ASSERT_GE(r, 1);
    // A cubic has at most three roots. The tolerance is wider than above because an error e in the
    // values moves a triple root by about cbrt(e): 1e-9 already moves it by 1e-3.
    ASSERT_LE(r, 3);
    for (int i = 0; i < r; i++)
        EXPECT_NEAR(roots[i], 0.3, 2e-3);
    EXPECT_EQ(findroots_depth, 0);
}

TEST(BezierFlat, NearestPointAtTheCentreOfAnArc)
{
    // Every point of the arc is stationary: the form is zero up to rounding.
    // The search ends with at most as many roots as the form's degree.
    const float h = float(std::sqrt(0.5));
    const hpoint arc[3] = {{1, 0, 0, 1}, {1, 1, 0, h}, {0, 1, 0, 1}};
    const double centre[3] = {0, 0, 0};
    float roots[NEARFORM_MAXPOINTS];
    const int r = beznearest(arc, 2, centre, roots);
    // For a rational span of degree n the form has degree n + (2n - 1), here 2 + 3 = 5.
    EXPECT_LE(r, 5);
    for (int i = 0; i < r; i++) {
        EXPECT_GE(roots[i], 0);
        EXPECT_LE(roots[i], 1);
    }
    EXPECT_EQ(findroots_depth, 0);
}

TEST(BezierFlat, NearestRefusesFormsBeyondTheBinomialTable)
{
    float roots[NEARFORM_MAXPOINTS];
    const double p[3] = {0.3, 0.2, 0};
    // Point 4 alone has weight 2, and it belongs to the spans of degree 8 and of degree 7, so both
    // are rational.
    std::vector<hpoint> span(13);
    for (int i = 0; i < 13; i++)
        span[size_t(i)] = hpoint{float(i), float(i % 2), 0, i == 4 ? 2.0f : 1.0f};
    {
        LogCapture log;
        // The product would have degree 8 + 15 = 23, above the 21 that bezprod accepts; degree 7
        // needs 7 + 13 = 20 and passes.
        EXPECT_EQ(beznearest(span.data(), 8, p, roots), 0);
        EXPECT_EQ(log.text(), "bezprod: d1  8 d2 15\n");
    }
    {
        LogCapture log;
        EXPECT_GE(beznearest(span.data(), 7, p, roots), 1);
        EXPECT_EQ(log.text(), "");
    }
    // Equal weights make the span polynomial, and its form only has degree 2n - 1: 21 for n = 11,
    // which still fits, and 23 for n = 12.
    for (auto &q : span)
        q.w = 1;
    {
        LogCapture log;
        EXPECT_EQ(beznearest(span.data(), 12, p, roots), 0);
        EXPECT_EQ(log.text(), "nearestbezierform: degree 12 above 11\n");
        EXPECT_GE(beznearest(span.data(), 11, p, roots), 1);
    }
}
