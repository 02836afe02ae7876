/*
 * Checks boxes, subdivision and ray-crossing classification of rational Bezier spans, held as flat
 * arrays of x, y, w triples with x and y already multiplied by the weight. Point cases go through
 * a helper that works out degree and box before calling the classifier, which returns a crossing
 * count and sets an on-curve flag. The classifier shares its nesting counter and its ray switch
 * with the tests as globals, so a test that changes one puts it back. The log is captured because
 * the nesting limit is reported there, while the returned count is just 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bezier/rationalbezier.h"
#include "nurbs_testutil.h"

using nurbstest::LogCapture;

namespace {

struct Classified {
    int count, on;
};

// The degree follows from the array length: 9 floats are 3 points, so degree 2. The flag starts at
// -1, so a classifier that fails to write it matches neither 0 nor 1. The depth check makes sure a
// finished call has unwound the nesting counter.
Classified classify(const std::vector<float> &span, float x, float y)
{
    const int n = int(span.size()) / 3 - 1;
    float box[4];
    bezbox(span.data(), n, box);
    const float p[2] = {x, y};
    int32_t on = -1;
    const int count = bez2fhclassify(span.data(), box, n, p, &on);
    EXPECT_EQ(classify_depth, 0);
    return {count, on};
}

// With the corner (1, 1) weighted by sqrt(0.5), a quadratic traces an exact quarter circle; the
// stored middle triple is then h, h, h.
const float h = float(std::sqrt(0.5));

}  // namespace

TEST(RationalBezier, BoxesOfSpans)
{
    // The middle point is (2, 4) over weight 2, that is (1, 2). A box taken from the raw values
    // would reach y = 4 instead of 2.
    const float one[] = {0, 0, 1, 2, 4, 2, 3, 0, 1};
    float box[4], boxes[4];
    bezboxes(one, 2, 1, box, boxes);
    const float want[4] = {0, 0, 3, 2};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(box[i], want[i]);
        EXPECT_FLOAT_EQ(boxes[i], want[i]);
    }

    // Two lines sharing the point (2, 1): their boxes and the union.
    const float two[] = {0, 0, 1, 4, 2, 2, 3, -1, 1};
    float spans[8];
    bezboxes(two, 1, 2, box, spans);
    const float want2[8] = {0, 0, 2, 1, 2, -1, 3, 1};
    for (int i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(spans[i], want2[i]);
    const float wantu[4] = {0, -1, 3, 1};
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(box[i], wantu[i]);

    float lo[3], hi[3];
    // The same three points are read here as one quadratic. The upper x is 3 because the middle
    // point counts as 4 / 2 = 2, not as 4.
    bezminmax(two, 2, lo, hi);
    EXPECT_FLOAT_EQ(lo[2], 1);
    EXPECT_FLOAT_EQ(hi[0], 3);
}

TEST(RationalBezier, SubdivideLine)
{
    float line[] = {0, 0, 1, 2, 0, 1};
    float left[6], right[6];
    bezsubdivide(line, 1, 0.5f, left, right);
    const float wl[6] = {0, 0, 1, 1, 0, 1}, wr[6] = {1, 0, 1, 2, 0, 1};
    for (int i = 0; i < 6; i++) {
        EXPECT_FLOAT_EQ(left[i], wl[i]);
        EXPECT_FLOAT_EQ(right[i], wr[i]);
    }
    // In place, keeping only the left part.
    bezsubdivide(line, 1, 0.25f, line, nullptr);
    EXPECT_FLOAT_EQ(line[3], 0.5f);
}

TEST(RationalBezier, RayCrossingTable)
{
    const std::vector<float> diagonal = {0, 0, 1, 1, 1, 1};
    const std::vector<float> valley = {0, 1, 1, 0.5f, -1, 1, 1, 1, 1};  // lowest point (0.5, 0)
    const std::vector<float> arch = {0, 0, 1, 1, 2, 1, 2, 0, 1};        // ends on y = 0
    const std::vector<float> arc = {1, 0, 1, h, h, h, 0, 1, 1};         // quarter of the unit circle
    // Different triples, same place: 0.5 / 1, 1 / 2 and 1.5 / 3 are all 0.5.
    const std::vector<float> dot = {0.5f, 0.5f, 1, 1, 1, 2, 1.5f, 1.5f, 3};
    // A teardrop: one cubic whose ends meet at the origin.
    const std::vector<float> drop = {0, 0, 1, 3, 3, 1, -3, 3, 1, 0, 0, 1};
    // Rows refer to the vectors above instead of copying them, so those must outlive the table.
    // The last row's point is the teardrop at t = 0.25: y = 9 * 0.25 * 0.75 = 1.6875 and x = y *
    // (1 - 2 * 0.25) = 0.84375.
    struct Case {
        const char *what;
        const std::vector<float> &span;
        float x, y;
        int count, on;
        bool limit = false;  // the nesting limit is reached (and logged)
    } cases[] = {
        {"left of the box, ends on both sides", diagonal, -1, 0.5f, 1, 0},
        {"left of the box, both ends above", valley, -1, 0.5f, 0, 0},
        {"left of the box, level with both ends", valley, -1, 1, 0, 0},
        {"right of the box", diagonal, 2, 0.5f, 0, 0},
        {"above the box", diagonal, 0.5f, 2, 0, 0},
        {"below the box", diagonal, 0.5f, -0.1f, 0, 0},
        {"ray through the first end point: it counts as above", diagonal, -1, 0, 0, 0},
        {"ray through the last end point: the first lies below", diagonal, -1, 1, 1, 0},
        {"within the box, before the crossing", diagonal, 0.2f, 0.5f, 1, 0},
        {"within the box, after the crossing", diagonal, 0.8f, 0.5f, 0, 0},
        {"on the line", diagonal, 0.25f, 0.25f, 0, 1},
        // Counts tell inside from outside by their parity only: a piece whose
        // ends lie on the same side of the ray counts 0.
        {"valley: two crossings, even", valley, 0.1f, 0.5f, 0, 0},
        {"valley: between its arms", valley, 0.5f, 0.5f, 1, 0},
        {"ray touching the valley's bottom from outside the box", valley, -1, 0, 0, 0},
        {"ray touching the valley's bottom", valley, 0.25f, 0, 0, 0},
        {"arch: ray along the line through both ends", arch, 0.5f, 0, 0, 0},
        {"arch: on its first end point", arch, 0, 0, 0, 1},
        {"arch: inside", arch, 1, 0.5f, 1, 0},
        {"rational arc: inside the circle", arc, 0.5f, 0.5f, 1, 0},
        {"rational arc: outside the circle, inside the box", arc, 0.75f, 0.75f, 0, 0},
        {"rational arc: on it", arc, float(std::cos(0.5)), float(std::sin(0.5)), 0, 1},
        {"all points equal: on it", dot, 0.5f, 0.5f, 0, 1},
        {"all points equal: level with it", dot, 0, 0.5f, 0, 0},
        {"teardrop: inside", drop, 0, 1, 1, 0},
        {"teardrop: level with the meeting ends", drop, -1, 0, 0, 0},
        // Both ends on the point: the clip keeps the whole span each time.
        {"teardrop: on the meeting ends", drop, 0, 0, 0, 0, true},
        {"teardrop: on it", drop, 0.84375f, 1.6875f, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const Classified r = classify(c.span, c.x, c.y);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.on, c.on);
        std::string text = log.text();
        if (c.limit) {
            // How often the limit is hit is left open, so the text may be any number of whole
            // copies of this line. The check for empty text is needed because the loop would pass
            // without a single comparison.
            const std::string line = "bez2fhclassify: depth > 7\n";
            ASSERT_FALSE(text.empty());
            for (size_t i = 0; i < text.size(); i += line.size())
                EXPECT_EQ(text.substr(i, line.size()), line);
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

TEST(RationalBezier, QuadrantRayOnlyWithoutTheFixedRay)
{
    // A horizontal line below the point: the +x ray misses it; the ray to
    // the nearest edge of the unit square (down, here) crosses it.
    const std::vector<float> line = {0, 0.1f, 1, 1, 0.1f, 1};
    EXPECT_EQ(classify(line, 0.2f, 0.3f).count, 0);
    // This switch is global, so it has to be 1 again before another test classifies a point.
    classify_fixed_ray = 0;
    EXPECT_EQ(classify(line, 0.2f, 0.3f).count, 1);
    classify_fixed_ray = 1;
}

TEST(RationalBezier, NestingLimit)
{
    const std::vector<float> diagonal = {0, 0, 1, 1, 1, 1};
    float box[4];
    bezbox(diagonal.data(), 1, box);
    const float p[2] = {-1, 0.5f};
    int32_t on = 0;
    LogCapture log;
    // The limit itself is still allowed and gives the normal count of 1; one level more is refused
    // with 0 and a log line.
    classify_depth = CLASSIFY_MAXDEPTH;
    EXPECT_EQ(bez2fhclassify(diagonal.data(), box, 1, p, &on), 1);
    EXPECT_EQ(log.text(), "");
    classify_depth = CLASSIFY_MAXDEPTH + 1;
    EXPECT_EQ(bez2fhclassify(diagonal.data(), box, 1, p, &on), 0);
    EXPECT_EQ(log.text(), "bez2fhclassify: depth > 7\n");
    // A refused call must leave the counter as it found it, or callers further up would unwind to
    // a wrong depth.
    EXPECT_EQ(classify_depth, CLASSIFY_MAXDEPTH + 1);
    classify_depth = 0;
}
