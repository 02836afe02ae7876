// Wire-frame drawing through the recording stand-in of the drawing
// primitives: what is drawn, where, in which colour and through which matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "build/animation.h"
#include "build/arc.h"
#include "build/ruledswing.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/tmppoint.h"
#include "edit/closing.h"
#include "edit/pointinsert.h"
#include "eval/evaluate.h"
#include "linalg/dmatrix.h"
#include "nurbs_testutil.h"
#include "recording_win3d.h"
#include "view/win3d.h"
#include "view/wireframe.h"
#include "x/colours.h"

namespace {

using nurbstest::make_curve;
using nurbstest::make_patch;

// Looks the colour up through the recorder's own table, so the tests compare pixels with what the
// recording primitives report and not with fixed numbers.
Pixel pixel_of(colour c)
{
    return recorded_colour_pixel(static_cast<int>(c));
}

// These four are filled in while the program's static objects are set up, before SetUp runs, so
// recorded_colour_pixel has to work without init_draw_settings having been called.
const Pixel ACTIVE = pixel_of(colour::primactive);
const Pixel INACTIVE = pixel_of(colour::priminactive);
// Also the colour in which trims are looked up below, so a search for this pixel must tell trims
// from tagged markers by the fixed flag.
const Pixel TAGGED = pixel_of(colour::ctpset);
const Pixel UNTAGGED = pixel_of(colour::ctpunset);

// Divides the homogeneous x, y and z by w, in double so that the division adds no float rounding
// to the comparison. There is no test for w = 0, which gives infinities or NaN.
point3 euclid(const std::array<float, 4> &p)
{
    return {p[0] / double(p[3]), p[1] / double(p[3]), p[2] / double(p[3])};
}

// The same division for a control point, whose coordinates are stored already multiplied by the
// weight.
point3 euclid(const hpoint &p)
{
    return {p.wx / double(p.w), p.wy / double(p.w), p.wz / double(p.w)};
}

// A NaN coordinate makes the result NaN, and since a comparison with NaN is false, EXPECT_LT on it
// fails instead of passing unnoticed.
double distance(const point3 &a, const point3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// Reference value for drawn curve points: curveeval gives the homogeneous point at t and euclid
// divides it. With the knots from uniform_knots, t runs from 0 to 1.
point3 curve_at(const nurbs *nu, double t)
{
    hpoint p{};
    curveeval(nu, t, &p, nullptr, nullptr);
    return euclid(p);
}

// Takes v before u, the order of patcheval. Swapping them would compile and silently compare with
// the wrong point, since both are doubles.
point3 patch_at(const nurbs *nu, double v, double u)
{
    hpoint p{};
    patcheval(nu, v, u, &p, nullptr, nullptr);
    return euclid(p);
}

// Gives the n + order knot values as a vector, for example 8 values for 4 points of order 4. They
// are copied out before knotfree releases the knot vector's own storage.
std::vector<float> uniform_knots(int n, int order)
{
    knotvector kv{};
    knotuniform(&kv, n, order);
    std::vector<float> k(kv.knots, kv.knots + n + order);
    knotfree(&kv);
    return k;
}

// A curved, rational, non-planar row of n points.
std::vector<hpoint> wavy_points(int n, float z0 = 0)
{
    std::vector<hpoint> p;
    for (int i = 0; i < n; i++) {
        // Weights alternate between 1 and 1.25, and the coordinates are stored multiplied by them.
        // Point 3 has x = 3 but wx = 3.75, so code that forgets to divide by w shows up as a wrong
        // position.
        const float w = 1.0f + 0.25f * float(i % 2);
        const float x = float(i), y = std::sin(float(i)), z = z0 + 0.1f * float(i * i);
        p.push_back({x * w, y * w, z * w, w});
    }
    return p;
}

// A bicubic Bezier patch over a curved 4 x 4 net.
nurbs *bezier_patch()
{
    std::vector<hpoint> pts;
    for (int v = 0; v < 4; v++)
        for (int u = 0; u < 4; u++) {
            // A single weight of 2 makes the patch rational. The points are pushed with u running
            // fastest, so this one, at v = 2 and u = 1, has index 2 * 4 + 1 = 9.
            const float w = (u == 1 && v == 2) ? 2.0f : 1.0f;
            pts.push_back({float(u) * w, float(v) * w,
                           float(std::sin(u + 0.5 * v)) * w, w});
        }
    return make_patch(4, uniform_knots(4, 4), 4, 4, uniform_knots(4, 4), 4, pts);
}

// Gives each test the same starting state, because the draw settings, the current frame and the
// recording are global and would otherwise carry over from the test before. It also checks
// afterwards that the test released its records.
class WireframeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Taken before anything else, as the baseline for the leak check in TearDown.
        live_ = nurbs_live_count();
        // The reset has to come before the initialisation: it leaves the colours at Pixel(-1), as
        // SettingsRules checks, and init_draw_settings then fills in the real pixels.
        reset_draw_settings();
        init_draw_settings();
        set_current_frame(0);
        clear_recording();
    }
    // The live count must return to its value from SetUp, so a test has to delete what it creates,
    // including its own reference to a record it has linked into another. An ASSERT that leaves a
    // test early skips those deletes and makes this check fail as well.
    void TearDown() override
    {
        EXPECT_EQ(recorded().fixed_depth, 0);
        EXPECT_EQ(recorded().fixed_unbalanced, 0);
        EXPECT_EQ(nurbs_live_count(), live_);
    }
    // Returns copies, so the result stays usable after clear_recording. By default the fixed-size
    // polylines, which make up the marker crosses, are left out; pass true to get those instead.
    std::vector<recorded_polyline> lines_in(Pixel c, bool fixed = false)
    {
        std::vector<recorded_polyline> out;
        for (const auto &l : recorded().lines)
            if (l.colour == c && l.fixed == fixed)
                out.push_back(l);
        return out;
    }
    int64_t live_ = 0;
};

// ---- Curves ---------------------------------------------------------------------------

TEST_F(WireframeTest, CurvePointsLieOnTheCurveWithStepsPerSpanByPointCount)
{
    // The steps fall as the point count grows and stay at 7 from 8 points on. For n = 6 and order
    // 4, n - k is 2 and floor(2 * 13 * 0.5 + 1) = 14.
    struct Case {
        int n;
        int steps; // per span with facets 13
    };
    const Case cases[] = {{4, 20}, {5, 17}, {6, 14}, {7, 10}, {8, 7}, {9, 7}, {12, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        nurbs *nu = make_curve(4, uniform_knots(c.n, 4), wavy_points(c.n));
        clear_recording();
        draw_nurbs(nu, DRAW_SURFACE, 0);
        const auto lines = lines_in(ACTIVE);
        ASSERT_EQ(lines.size(), 1u);
        // Order 4 with uniform knots leaves n - 3 non-empty spans: one for 4 points, nine for 12.
        const int spans = c.n - 3;
        // Neighbouring spans share their joint, which is drawn once, hence the single extra point.
        // Six points give 1 + 3 * 14 = 43.
        ASSERT_EQ(lines[0].points.size(), size_t(1 + spans * c.steps));
        for (int s = 0; s < spans; s++)
            for (int q = 0; q <= c.steps; q++) {
                // The first step of a later span has the same index as the last step of the span
                // before, so it has been checked already.
                if (s > 0 && q == 0)
                    continue;
                const size_t i = size_t(s * c.steps + q);
                // The spans are equally long, so the parameter follows from the span and the step
                // within it: with 3 spans of 14 steps, s = 1 and q = 7 give 1.5 / 3 = 0.5.
                const double t = (s + double(q) / c.steps) / spans;
                EXPECT_LT(distance(euclid(lines[0].points[i]), curve_at(nu, t)), 2e-4)
                    << "point " << i;
            }
        nurbsdel(nu);
    }
}

TEST_F(WireframeTest, CurveDrawsThroughItsDisplayMatrixInTheActiveColour)
{
    // The twelve matrix entries run from -1.0 to 4.5 and are all different, so a transposed or
    // shifted copy would be noticed.
    nurbs *nu = make_curve(3, uniform_knots(5, 3), wavy_points(5));
    for (int i = 0; i < 12; i++)
        nu->displaymatrix[i] = 0.5 * i - 1.0;
    draw_nurbs(nu, DRAW_CURVE, 0);
    ASSERT_EQ(recorded().lines.size(), 1u);
    const auto &line = recorded().lines[0];
    EXPECT_EQ(line.colour, ACTIVE);
    for (int i = 0; i < 12; i++)
        EXPECT_DOUBLE_EQ(line.matrix[i], 0.5 * i - 1.0);
    // The record holds only twelve entries, while the recorded matrix has sixteen. The corner must
    // be 1 for points to keep their w.
    EXPECT_DOUBLE_EQ(line.matrix[15], 1.0);
    nurbsdel(nu);
}

TEST_F(WireframeTest, RepeatedKnotsAddNoPoints)
{
    // Order 3, interior knot 0.5 twice: two spans of 7 steps (n - k = 2 gives
    // the factor 2, floor(2 * 13 * 0.5 + 1) = 14)... checked against the
    // same curve without the repetition.
    nurbs *doubled = make_curve(3, {0, 0, 0, 0.5f, 0.5f, 1, 1, 1}, wavy_points(5));
    draw_nurbs(doubled, DRAW_SURFACE, 0);
    ASSERT_EQ(recorded().lines.size(), 1u);
    const auto pts = recorded().lines[0].points;
    // m counts the steps of one non-empty span. There are two of these, 0 to 0.5 and 0.5 to 1, so
    // the line has 1 + 2 * 14 = 29 points.
    const int m = curve_span_steps(5, 3, 13);
    EXPECT_EQ(m, 14);
    ASSERT_EQ(pts.size(), size_t(1 + 2 * m));
    // If the empty span between the two equal knots were drawn too, it would put several points on
    // the same spot; a minimum distance between neighbours rules that out.
    for (size_t i = 1; i < pts.size(); i++)
        EXPECT_GT(distance(euclid(pts[i]), euclid(pts[i - 1])), 1e-4) << "point " << i;
    // Index m is the end of the first span, so the joint has to fall exactly on the repeated knot.
    EXPECT_LT(distance(euclid(pts[size_t(m)]), curve_at(doubled, 0.5)), 1e-4);
    nurbsdel(doubled);
}

TEST_F(WireframeTest, LongCurvesAreSplitAtTheBufferAndStayContinuous)
{
    // Many facets on 37 spans produce more points than POINT_BUFFER_SIZE allows in one polyline,
    // which forces the split this test is about.
    set_facets(200);
    nurbs *nu = make_curve(4, uniform_knots(40, 4), wavy_points(40));
    draw_nurbs(nu, DRAW_SURFACE, 0);
    const auto lines = lines_in(ACTIVE);
    ASSERT_GT(lines.size(), 1u);
    size_t total = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_LE(lines[i].points.size(), size_t(POINT_BUFFER_SIZE));
        total += lines[i].points.size();
        if (i > 0) {
            // Each piece has to repeat the last point of the one before. Without that the wire
            // would show a gap at every split.
            EXPECT_EQ(lines[i].points.front(), lines[i - 1].points.back());
        }
    }
    const int m = curve_span_steps(40, 4, 200);
    // The repeated joints are counted twice in total, once for each split: with three pieces, two
    // points are taken off before comparing with the unsplit count of 1 + 37 * m.
    EXPECT_EQ(total - (lines.size() - 1), size_t(1 + 37 * m));
    // The last step lands within the knot tolerance of the end (the curve is
    // 40 units long, so 0.01 is a parameter error of about 1e-4).
    EXPECT_LT(distance(euclid(lines.back().points.back()), curve_at(nu, 1.0)), 0.01);
    nurbsdel(nu);
}

TEST_F(WireframeTest, ClosedCurveCloses)
{
    // curveclose changes the record in place, and the test relies on its result of 1 for success
    // before it draws.
    nurbs *nu = make_curve(3, uniform_knots(6, 3), wavy_points(6));
    ASSERT_EQ(curveclose(nu), 1);
    draw_nurbs(nu, DRAW_SURFACE, 0);
    const auto lines = lines_in(ACTIVE);
    ASSERT_EQ(lines.size(), 1u);
    const auto &pts = lines[0].points;
    // Guards the check below, since a line reduced to a single point would also have equal ends.
    ASSERT_GT(pts.size(), 20u);
    EXPECT_LT(distance(euclid(pts.front()), euclid(pts.back())), 1e-4);
    nurbsdel(nu);
}

TEST_F(WireframeTest, ControlPolygonInTheInactiveColour)
{
    const auto pts = wavy_points(5);
    nurbs *nu = make_curve(3, uniform_knots(5, 3), pts);
    draw_nurbs(nu, DRAW_POLYGON, 0);
    const auto lines = lines_in(INACTIVE);
    // Counts the lines of every colour, so that together with the next check it shows the polygon
    // is the only thing drawn for this flag.
    ASSERT_EQ(recorded().lines.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].points.size(), 5u);
    for (size_t i = 0; i < 5; i++)
        EXPECT_LT(distance(euclid(lines[0].points[i]), euclid(pts[i])), 1e-6);
    nurbsdel(nu);
}

// ---- Markers ----------------------------------------------------------------------------

struct cross {
    // The marked position after division by w, taken from the origin of the fixed-size block in
    // which the strokes are drawn.
    point3 origin;
    // Half the length of a stroke, which runs from -arm to +arm around the origin.
    double arm;
    Pixel colour;
};

// The crosses of a recording: pairs of two-point fixed-size polylines.
std::vector<cross> crosses(const drawing_record &rec)
{
    std::vector<cross> out;
    // Relies on the two strokes of a cross being recorded one right after the other, the
    // horizontal one first. A caller must therefore pass a record that holds marker lines only;
    // with no lines the result is empty.
    for (size_t i = 0; i + 1 < rec.lines.size(); i += 2) {
        const auto &h = rec.lines[i];
        const auto &v = rec.lines[i + 1];
        EXPECT_TRUE(h.fixed && v.fixed);
        EXPECT_EQ(h.points.size(), 2u);
        EXPECT_EQ(v.points.size(), 2u);
        EXPECT_EQ(h.origin, v.origin);
        // The horizontal stroke must be symmetric about the origin, and the vertical one must lie
        // on x = 0 and reach up as far as the horizontal one reaches to the right.
        EXPECT_FLOAT_EQ(h.points[0][0], -h.points[1][0]);
        EXPECT_FLOAT_EQ(h.points[0][1], 0);
        EXPECT_FLOAT_EQ(v.points[0][0], 0);
        EXPECT_FLOAT_EQ(v.points[1][1], h.points[1][0]);
        out.push_back({euclid(h.origin), h.points[1][0], h.colour});
    }
    return out;
}

TEST_F(WireframeTest, MarkersAtControlPointsWithEndMarksAndTagColours)
{
    struct Case {
        const char *name;
        bool closed;
        std::vector<uint8_t> tags; // empty: no tag array
    };
    // Only the tag value 1 is expected in the tagged colour. In the second case points 1 and 3 are
    // tagged, while point 2, with tag 3, keeps the untagged colour.
    const Case cases[] = {
        {"open, untagged", false, {}},
        {"open, tagged and excluded", false, {0, 1, 3, 1, 0, 0}},
        {"closed", true, {}},
        {"tag array shorter than the points", false, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pts = wavy_points(6);
        nurbs *nu = make_curve(3, uniform_knots(6, 3), pts);
        if (c.closed) {
            ASSERT_EQ(curveclose(nu), 1);
        }
        if (!c.tags.empty()) {
            // Sized by the case's list and not by the number of points, so the last case has two
            // tags for six points. Points 2 to 5 then have no tag and must be drawn untagged
            // without reading past the array.
            nu->tags = newnetag(int32_t(c.tags.size()));
            std::copy(c.tags.begin(), c.tags.end(), nu->tags->data);
        }
        clear_recording();
        draw_nurbs(nu, DRAW_MARKERS, 0);
        // Read from the record after curveclose, and not taken from pts, so the loop covers the
        // points the record holds at the time of drawing.
        const int n = nu->knotv[KNOT_U].n;
        const auto cs = crosses(recorded());
        ASSERT_EQ(cs.size(), size_t(n));
        for (int i = 0; i < n; i++) {
            EXPECT_LT(distance(cs[i].origin, euclid(nu->points[i])), 1e-6) << i;
            // Only an open curve has ends to mark. Its first and last crosses are larger by half,
            // 1.5 * 5.4 = 8.1; a closed curve gets 5.4 throughout.
            const bool end = !c.closed && (i == 0 || i == n - 1);
            EXPECT_NEAR(cs[i].arm, end ? 8.1 : 5.4, 1e-5) << i;
            const bool tagged = i < int(c.tags.size()) && c.tags[i] == 1;
            EXPECT_EQ(cs[i].colour, tagged ? TAGGED : UNTAGGED) << i;
        }
        nurbsdel(nu);
    }
}

// Enlarged end marks belong to curves, so the first and last of a patch's 16 points must have the
// same 5.4 arm as the rest.
TEST_F(WireframeTest, PatchMarkersAreAllSmall)
{
    nurbs *nu = bezier_patch();
    draw_nurbs(nu, DRAW_MARKERS, 0);
    const auto cs = crosses(recorded());
    ASSERT_EQ(cs.size(), 16u);
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(cs[i].arm, 5.4, 1e-5);
        EXPECT_LT(distance(cs[i].origin, euclid(nu->points[i])), 1e-6);
    }
    nurbsdel(nu);
}

// ---- Patches ----------------------------------------------------------------------------

TEST_F(WireframeTest, PatchBoundsAreTheIsoCurvesAtTheKnots)
{
    set_wire_mode(WIRE_PATCH_BOUNDS);
    nurbs *nu = bezier_patch();
    draw_nurbs(nu, DRAW_SURFACE, 0);
    const auto lines = lines_in(ACTIVE);
    ASSERT_EQ(lines.size(), 4u);
    // v-curves at u = 0 and 1, then u-curves at v = 0 and 1; 21 points each.
    for (int l = 0; l < 4; l++) {
        // 21 points are 20 steps and the starting point, the same count as for a four-point curve
        // of order 4.
        ASSERT_EQ(lines[l].points.size(), 21u);
        for (int j = 0; j <= 20; j++) {
            const double s = j / 20.0, fixed = l % 2;
            const point3 want = l < 2 ? patch_at(nu, s, fixed) : patch_at(nu, fixed, s);
            EXPECT_LT(distance(euclid(lines[l].points[j]), want), 2e-4) << l << " " << j;
        }
    }
    nurbsdel(nu);
}

TEST_F(WireframeTest, IsoLinesFollowTheFacets)
{
    nurbs *nu = bezier_patch();
    draw_nurbs(nu, DRAW_SURFACE, 0);
    const auto lines = lines_in(ACTIVE);
    // Two v-curves at the u knots, then u-curves at v = i / 13 (Bezier
    // direction: floor(3 * 13 * 0.3334) = 13 steps).
    ASSERT_EQ(lines.size(), 2u + 14u);
    for (int i = 0; i <= 13; i++) {
        const auto &l = lines[size_t(2 + i)];
        ASSERT_EQ(l.points.size(), 21u);
        for (int j = 0; j <= 20; j++)
            EXPECT_LT(distance(euclid(l.points[j]), patch_at(nu, i / 13.0, j / 20.0)), 3e-4)
                << i << " " << j;
    }
    nurbsdel(nu);
}

// A straight order-2 trim from (u, v) = (-0.5, 0.5) to (1.5, 0.5): trim
// points are (x, y, w) with u = y / w and v = x / w.
nurbs *crossing_trim()
{
    // The first point has wx = 0.5 and wy = -0.5, which is v = 0.5 and u = -0.5. Both ends lie off
    // the patch, so only the middle half of the line, from u = 0 to u = 1, can be drawn.
    return make_curve(2, {0, 0, 1, 1}, {{0.5f, -0.5f, 0, 1}, {0.5f, 1.5f, 0, 1}});
}

TEST_F(WireframeTest, TrimsByWireMode)
{
    struct Case {
        int32_t mode;
        int32_t eval_flag;
        int32_t flags;
        bool trims_drawn;
        // The 4 x 4 net counts as 8 lines, four rows and four columns. Zero means that the count
        // is not checked, because the active colour then holds the wire of the surface.
        size_t net_lines; // control net in the active colour
    };
    const Case cases[] = {
        {WIRE_ISO_LINES, 1, DRAW_SURFACE | DRAW_TRIMS, true, 0},
        {WIRE_ISO_LINES, 1, DRAW_SURFACE, false, 0},
        {WIRE_CONT_POLYGON, 1, DRAW_SURFACE | DRAW_TRIMS, false, 8},
        {WIRE_TRIANGLES, 0, DRAW_SURFACE | DRAW_TRIMS, true, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // The flag has to be set before the mode, because set_wire_mode takes it into account:
        // SettingsRules shows that input 2 is kept with flag 0 but becomes 3 with flag 1. The
        // assertion after it makes sure the mode of the case is really in force.
        set_eval_flag(c.eval_flag);
        set_wire_mode(c.mode);
        ASSERT_EQ(get_wire_mode(), c.mode);
        nurbs *nu = bezier_patch();
        nurbs *trim = crossing_trim();
        // After linking, the patch holds its own reference to the trim, so the local one is given
        // up at once and the final nurbsdel of the patch releases both.
        nurbslink(nu, SLOT_TRIMS, trim, 1, 0);
        nurbsdel(trim);
        clear_recording();
        draw_nurbs(nu, c.flags, 0);
        const auto trims = lines_in(TAGGED);
        if (c.net_lines > 0) {
            EXPECT_EQ(lines_in(ACTIVE).size(), c.net_lines);
        }
        if (!c.trims_drawn) {
            EXPECT_TRUE(trims.empty());
        } else {
            // The piece inside [0, 1] in u, cut exactly on the border.
            ASSERT_EQ(trims.size(), 1u);
            const auto &pts = trims[0].points;
            // A trim inside the patch has to follow the curved surface; two points would be just a
            // straight chord between the borders.
            ASSERT_GE(pts.size(), 3u);
            EXPECT_LT(distance(euclid(pts.front()), patch_at(nu, 0.5, 0.0)), 1e-5);
            EXPECT_LT(distance(euclid(pts.back()), patch_at(nu, 0.5, 1.0)), 1e-5);
            // The parameters of the drawn points are not recorded, so each point is searched for
            // among 201 samples of the row v = 0.5. The tolerance of 0.02 leaves room for the
            // distance between samples.
            for (const auto &p : pts) {
                bool on_row = false;
                for (int j = 0; j <= 200 && !on_row; j++)
                    on_row = distance(euclid(p), patch_at(nu, 0.5, j / 200.0)) < 0.02;
                EXPECT_TRUE(on_row);
            }
        }
        nurbsdel(nu);
    }
    // The last case leaves the flag at 0, which would change the mode that a later set_wire_mode
    // stores.
    set_eval_flag(1);
}

TEST_F(WireframeTest, TrimLeavingAndReenteringIsDrawnInPieces)
{
    // A v-shaped trim in (u, v): from u = 0.2 out through u = 0 to -0.5
    // and back in to u = 0.8 (an order-2 polyline).
    nurbs *nu = bezier_patch();
    // At order 2 the curve runs straight from point to point, with the corner at the knot 0.5. The
    // first leg meets u = 0 after 0.2 / 0.7 of its length, near v = 0.36, and the second after 0.5
    // / 1.3, near v = 0.58.
    nurbs *trim = make_curve(2, {0, 0, 0.5f, 1, 1},
                             {{0.3f, 0.2f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.7f, 0.8f, 0, 1}});
    nurbslink(nu, SLOT_TRIMS, trim, 1, 0);
    nurbsdel(trim);
    draw_nurbs(nu, DRAW_SURFACE | DRAW_TRIMS, 0);
    std::vector<recorded_polyline> pieces;
    // Pieces of a single point show no line and are dropped, leaving the two visible parts.
    for (const auto &l : lines_in(TAGGED))
        if (l.points.size() > 1)
            pieces.push_back(l);
    ASSERT_EQ(pieces.size(), 2u);
    // Each piece has one end on the border u = 0.
    auto on_u0 = [&](const std::array<float, 4> &p) {
        // Where the trim crosses the border is not worked out here; the point only has to be close
        // to one of 1001 samples along u = 0.
        for (int j = 0; j <= 1000; j++)
            if (distance(euclid(p), patch_at(nu, j / 1000.0, 0.0)) < 2e-3)
                return true;
        return false;
    };
    // The pieces keep the direction of the trim: the first ends where it leaves the patch, and the
    // second begins where it comes back.
    EXPECT_TRUE(on_u0(pieces[0].points.back()));
    EXPECT_TRUE(on_u0(pieces[1].points.front()));
    EXPECT_LT(distance(euclid(pieces[0].points.front()), patch_at(nu, 0.3, 0.2)), 1e-4);
    EXPECT_LT(distance(euclid(pieces[1].points.back()), patch_at(nu, 0.7, 0.8)), 1e-4);
    nurbsdel(nu);
}

// ---- Operator objects --------------------------------------------------------------------

nurbs *unit_circle_xz()
{
    // The same point is passed as start and end, which makes the arc a full circle. The quarter
    // turn is applied to the record itself, so the caller gets the rotated circle and has to
    // delete it.
    const point3 c{0, 0, 0}, s{0, 1, 0};
    nurbs *circle = makearc(&c, &s, &s);
    dmatrix4 m;
    dmatrix4rotate(m, M_PI / 2, 0);
    nutransf(circle, m, nullptr);
    return circle;
}

nurbs *half_circle_profile()
{
    // Runs from (0, -1, 0) to (0, 1, 0) around the origin with radius 1. Swung around the circle,
    // it yields the sphere on which the test below checks the drawn points.
    const point3 c{0, 0, 0}, s{0, -1, 0}, e{0, 1, 0};
    return makearc(&c, &s, &e);
}

TEST_F(WireframeTest, SwingSphereIsDrawnOnTheSphereAndRebuiltBeforeDrawing)
{
    nurbs *trajectory = unit_circle_xz();
    nurbs *profile = half_circle_profile();
    ASSERT_NE(trajectory, nullptr);
    ASSERT_NE(profile, nullptr);
    // The operator object stays connected to its two curves, which is what lets a later change of
    // the profile reach the surface. The caller still owns its references and deletes all three
    // records at the end.
    nurbs *ball = makeoper(Swing, trajectory, profile);
    ASSERT_NE(ball, nullptr);
    // The loop does not set the radius; it expects it. The profile is doubled at the end of the
    // first pass, so the second finds a sphere of radius 2. The doubling after the second pass is
    // not drawn any more.
    for (double radius : {1.0, 2.0}) {
        SCOPED_TRACE("radius " + std::to_string(radius));
        clear_recording();
        draw_nurbs(ball, DRAW_SURFACE | DRAW_POLYGON | DRAW_MARKERS, 0);
        const auto surface = lines_in(ACTIVE);
        // This and the point count further down make sure that the sphere check did not run over
        // an almost empty drawing.
        ASSERT_GT(surface.size(), 10u);
        size_t points = 0;
        for (const auto &l : surface)
            for (const auto &p : l.points) {
                const point3 q = euclid(p);
                EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z), radius, 2e-4);
                points++;
            }
        EXPECT_GT(points, 200u);
        // The control net has one line for each row and one for each column, so the line count is
        // the sum of the two point counts.
        EXPECT_EQ(lines_in(INACTIVE).size(),
                  size_t(ball->knotv[KNOT_U].n + ball->knotv[KNOT_V].n));
        // The drawing also holds surface and net lines, while crosses expects pairs of strokes, so
        // it is given a record made up of the fixed-size lines alone.
        EXPECT_EQ(crosses(drawing_record{lines_in(UNTAGGED, true), {}, 0, 0}).size(),
                  size_t(nurbspointcount(ball)));
        // Doubling the profile is seen by the next drawing.
        dmatrix4 twice;
        dmatrix4identity(twice);
        // Entries 0, 5 and 10 are the x, y and z scales on the diagonal of the 4 x 4 matrix. Entry
        // 15 stays 1, as a 2 there would cancel the scaling.
        twice[0] = twice[5] = twice[10] = 2.0;
        nutransf(profile, twice, nullptr);
    }
    nurbsdel(ball);
    nurbsdel(trajectory);
    nurbsdel(profile);
}

TEST_F(WireframeTest, SweepKeyRowsOfASwing)
{
    nurbs *trajectory = unit_circle_xz();
    nurbs *profile = half_circle_profile();
    nurbs *ball = makeoper(Swing, trajectory, profile);
    ASSERT_NE(ball, nullptr);
    // The key position is set on the profile after the operator object was made, and the drawing
    // has to pick it up from there.
    profile->pos = 0.0;
    draw_nurbs(ball, DRAW_KEYS, 0);
    const auto rows = lines_in(ACTIVE);
    ASSERT_EQ(rows.size(), 1u);
    // The key at 0 is the row v = 0: the profile itself, turned onto the
    // trajectory's start.
    const auto &pts = rows[0].points;
    // The first argument after the record is v, so both ends are looked up on the row v = 0, at u
    // = 0 and u = 1.
    EXPECT_LT(distance(euclid(pts.front()), patch_at(ball, 0, 0)), 1e-4);
    EXPECT_LT(distance(euclid(pts.back()), patch_at(ball, 0, 1)), 1e-4);
    nurbsdel(ball);
    nurbsdel(trajectory);
    nurbsdel(profile);
}

// ---- Animations inside a model's tree -----------------------------------------------------

// Two key shapes fixed at frames 0 and 10: the time curve runs 0, 0 -> 10, 1
// with flat ends, so the time value at frame f is 3 t^2 - 2 t^3 (t = f / 10)
// and the shape there is the keys' blend by that value.
double smoothstep_at(double frame)
{
    // Frames outside 0 to 10 hold the nearest key. Frame 5 gives 0.5, and frame 2 gives 3 * 0.04 -
    // 2 * 0.008 = 0.104.
    const double t = std::clamp(frame / 10.0, 0.0, 1.0);
    return 3 * t * t - 2 * t * t * t;
}

std::vector<hpoint> lifted(const std::vector<hpoint> &points, float lift)
{
    std::vector<hpoint> out = points;
    for (size_t i = 0; i < out.size(); i++) {
        // The offset is multiplied by the weight, so the real point moves by lift * (1 + i % 3) in
        // z and the weight is left alone. With lift 1, point 1 rises by 2 and point 2 by 3: the
        // shape bends instead of just moving. Lift 0 gives the points back unchanged.
        out[i].wz += lift * out[i].w * float(1 + i % 3);
        out[i].wy -= 0.5f * lift * out[i].w;
    }
    return out;
}

// One place in the tree to try. The patch flag chooses the kind of the holder as well as of the
// animation.
struct nested_animation_case {
    const char *name;
    bool patch;
    int32_t slot;    // where the animation hangs below a plain holder; -1: it is the model
};

TEST_F(WireframeTest, AnAnimationAnywhereInTheDrawnTreeShowsTheCurrentFrame)
{
    const std::vector<hpoint> curve_points = wavy_points(5);
    std::vector<hpoint> patch_points;
    for (int v = 0; v < 3; v++)
        for (int u = 0; u < 3; u++)
            patch_points.push_back({float(u), float(v), 0.2f * float(u * v), 1});
    // The holder and the keys are all built here with equal orders, knots and point counts and
    // differ only in lift, so two keys can be blended point by point.
    const auto make = [&](bool patch, float lift) {
        return patch ? make_patch(3, uniform_knots(3, 3), 3, 3, uniform_knots(3, 3), 3,
                                  lifted(patch_points, lift))
                     : make_curve(3, uniform_knots(5, 3), lifted(curve_points, lift));
    };
    const nested_animation_case cases[] = {
        {"curve model", false, -1},
        {"curve on a curve's Next", false, SLOT_NEXT},
        {"curve on a curve's In", false, SLOT_IN},
        {"patch model", true, -1},
        {"patch on a patch's Next", true, SLOT_NEXT},
        {"patch on a patch's In", true, SLOT_IN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nurbs *anim = make(c.patch, 0);
        nurbs *key = make(c.patch, 1);
        // A null first argument starts the animation with this record itself at frame 0; the next
        // call adds the second shape at frame 10. The key's local reference is then released,
        // since the test does not use it again.
        fix_nurbs_shape(nullptr, anim, 0);
        fix_nurbs_shape(anim, key, 10);
        nurbsdel(key);
        nurbs *model = anim;
        if (c.slot >= 0) {
            // A lift of -2 keeps the holder's shape away from both keys, so its own wire cannot
            // satisfy the check for the animated end point.
            model = make(c.patch, -2);
            nurbslink(model, c.slot, anim, 1, 0);
            // Only the local reference goes. The holder keeps the animation alive, and the pointer
            // is still used below to read the points.
            nurbsdel(anim);
        }
        const std::vector<hpoint> low = lifted(c.patch ? patch_points : curve_points, 0);
        const std::vector<hpoint> high = lifted(c.patch ? patch_points : curve_points, 1);
        // The last step goes back from 10 to 3, so the shape has to be worked out from the frame
        // asked for and not from the one before.
        for (double frame : {0.0, 2.0, 5.0, 10.0, 3.0}) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            set_current_frame(float(frame));
            clear_recording();
            draw_nurbs(model, DRAW_SURFACE, 0);
            const double v = smoothstep_at(frame);
            ASSERT_EQ(size_t(nurbspointcount(anim)), low.size());
            for (size_t i = 0; i < low.size(); i++) {
                // Drawing is what brings the record's points up to the current frame, so they are
                // read after draw_nurbs. The blend is taken on the weighted coordinates and on w
                // itself, not on divided positions.
                const hpoint &p = anim->points[i];
                EXPECT_NEAR(p.wx, (1 - v) * low[i].wx + v * high[i].wx, 1e-5);
                EXPECT_NEAR(p.wy, (1 - v) * low[i].wy + v * high[i].wy, 1e-5);
                EXPECT_NEAR(p.wz, (1 - v) * low[i].wz + v * high[i].wz, 1e-5);
                EXPECT_NEAR(p.w, (1 - v) * low[i].w + v * high[i].w, 1e-6);
            }
            // What is drawn is that shape: the curve ends at its last
            // control point, the patch's wire reaches its far corner.
            const hpoint &last = anim->points[low.size() - 1];
            bool reached = false;
            for (const auto &l : lines_in(ACTIVE))
                for (const auto &q : l.points)
                    reached |= distance(euclid(q), euclid(last)) < 1e-4;
            EXPECT_TRUE(reached);
        }
        // Put back so that the next case fixes its keys from the same frame as the first one did.
        set_current_frame(0);
        nurbsdel(model);
    }
}

// ---- Settings and labels -----------------------------------------------------------------

// ---- Redraws of unchanged and changed records ------------------------------------------

using point_rows = std::vector<std::vector<std::array<float, 4>>>;

// Clears the recording first, so the rows come from this drawing alone. They are copies of the raw
// homogeneous floats, and comparing two results with == is therefore an exact test, without
// tolerance.
point_rows drawn_rows(nurbs *nu, Pixel colour, int32_t flags = DRAW_SURFACE)
{
    clear_recording();
    draw_nurbs(nu, flags, 0);
    point_rows rows;
    for (const auto &l : recorded().lines)
        if (l.colour == colour && !l.fixed)
            rows.push_back(l.points);
    return rows;
}

// Each change is made to a record that has been drawn twice (the second
// time from what the first kept); the next drawing must be the one a fresh
// copy of the changed record gets, and differ from before.
struct redraw_case {
    const char *name;
    // Receives the record that was drawn, but may ignore it and change a global setting instead,
    // as the facets and wire mode cases do.
    std::function<void(nurbs *)> change;
};

void expect_changes_redrawn(const std::function<nurbs *()> &make,
                            const std::vector<redraw_case> &cases, Pixel colour = ACTIVE,
                            int32_t flags = DRAW_SURFACE)
{
    for (const redraw_case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case may have changed the facets or the wire mode, so each one starts again from the
        // defaults.
        reset_draw_settings();
        init_draw_settings();
        nurbs *nu = make();
        const point_rows before = drawn_rows(nu, colour, flags);
        ASSERT_FALSE(before.empty());
        // Repeating the drawing without a change must give exactly the same floats, whether they
        // are kept or worked out again.
        EXPECT_EQ(drawn_rows(nu, colour, flags), before);
        c.change(nu);
        const point_rows after = drawn_rows(nu, colour, flags);
        EXPECT_FALSE(after.empty());
        // The copy is a new record for which no drawing can have been kept, so it shows what a
        // full calculation gives. Comparing after with before as well makes sure that the change
        // was visible at all.
        nurbs *copy = nurbscopy(nu, 0);
        EXPECT_EQ(after, drawn_rows(copy, colour, flags));
        EXPECT_NE(after, before);
        nurbsdel(copy);
        nurbsdel(nu);
    }
}

TEST_F(WireframeTest, RedrawAfterAChangeDrawsTheChangedCurve)
{
    // Inserting a knot keeps the shape of the curve but changes the points drawn: from 6 points
    // with 3 spans of 14 steps, 43 in all, to 7 points with 4 spans of 10 steps, 41 in all.
    expect_changes_redrawn(
        [] { return make_curve(4, uniform_knots(6, 4), wavy_points(6)); },
        {
            {"point set through the accessor",
             [](nurbs *nu) {
                 hpoint p{2, 3, 1, 1};
                 nurbspoint(nu, 0, 0, 2, &p, 1);
             }},
            // Nothing marks the record: the drawing must see the change all
            // the same.
            {"point written directly", [](nurbs *nu) { nu->points[2].wy += 0.5f; }},
            {"weight written directly", [](nurbs *nu) { nu->points[3].w *= 2.0f; }},
            {"change bits cleared after an edit",
             [](nurbs *nu) {
                 nu->points[4].wx -= 1.0f;
                 // Clears the marks that would announce the edit, so a drawing that trusted the
                 // flags alone would repeat the old line.
                 nu->flags &= ~(NU_CHANGEBITS | NU_REDISPLAY);
             }},
            {"knot value", [](nurbs *nu) { nu->knotv[KNOT_U].knots[4] = 0.2f; }},
            {"knot inserted", [](nurbs *nu) { ASSERT_EQ(nuinsertknot(nu, KNOT_U, 0.5f), 1); }},
            {"facets", [](nurbs *) { set_facets(5); }},
            // So many points that the drawing keeps none of them.
            {"huge facets", [](nurbs *) { set_facets(30000); }},
        });
}

TEST_F(WireframeTest, RedrawAfterAChangeDrawsTheChangedPatchWire)
{
    // Some cases edit the record and others only the global settings, so both must count when kept
    // lines are compared. Knot 3 is the start of the v range at order 4; moving it from 0 to 0.5
    // keeps the knots in ascending order.
    expect_changes_redrawn(bezier_patch,
                           {
                               {"point written directly",
                                [](nurbs *nu) { nu->points[5].wz += 1.0f; }},
                               {"knot value", [](nurbs *nu) { nu->knotv[KNOT_V].knots[3] = 0.5f; }},
                               {"wire mode", [](nurbs *) { set_wire_mode(WIRE_PATCH_BOUNDS); }},
                               {"facets", [](nurbs *) { set_facets(4); }},
                               {"huge facets", [](nurbs *) { set_facets(250); }},
                           });
}

TEST_F(WireframeTest, RedrawAfterAChangeDrawsTheChangedTrims)
{
    // Builds the patch with the trim that leaves through u = 0 and comes back, so the kept trim
    // drawing consists of more than one piece.
    const auto trimmed = [] {
        nurbs *nu = bezier_patch();
        nurbs *trim = make_curve(2, {0, 0, 0.5f, 1, 1},
                                 {{0.3f, 0.2f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.7f, 0.8f, 0, 1}});
        nurbslink(nu, SLOT_TRIMS, trim, 1, 0);
        nurbsdel(trim);
        return nu;
    };
    // Hangs a straight trim, from v = 0.1, u = 0.1 to v = 0.9, u = 0.6, on an existing one. It
    // stays inside the patch, so it must add to what is drawn.
    const auto link_new_trim = [](nurbs *owner, int32_t slot) {
        nurbs *more = make_curve(2, {0, 0, 1, 1}, {{0.1f, 0.1f, 0, 1}, {0.9f, 0.6f, 0, 1}});
        nurbslink(owner, slot, more, 1, 0);
        nurbsdel(more);
    };
    // Only trim lines are compared here. They lie on the surface, so moving a patch point must
    // change them even though the trim itself is untouched, and so must a trim added to the chain
    // through either link.
    expect_changes_redrawn(
        trimmed,
        {
            {"trim point written directly", [](nurbs *nu) { nu->Trims->points[1].wx += 0.2f; }},
            {"patch point written directly", [](nurbs *nu) { nu->points[5].wz += 1.0f; }},
            {"trim added on Next", [&](nurbs *nu) { link_new_trim(nu->Trims, SLOT_NEXT); }},
            {"trim added on In", [&](nurbs *nu) { link_new_trim(nu->Trims, SLOT_IN); }},
            {"facets", [](nurbs *) { set_facets(4); }},
        },
        TAGGED, DRAW_SURFACE | DRAW_TRIMS);
}

// Each step draws copies of a model (a trimmed patch and a curve) in place
// of the records drawn before, as an undo or an opened model puts new
// records in place of the old ones.
TEST_F(WireframeTest, TheCacheKeepsWhatIsDrawnNotWhatWasDrawnBefore)
{
    // The two cases ask for different limits: entries of freed records must go, while those of
    // living but undrawn records may pile up only to a fixed bound.
    struct Case {
        const char *name;
        bool freed;      // the records replaced are freed, else kept alive
        size_t at_most;  // cache entries at any time
    };
    const Case cases[] = {
        // Only the last copies keep entries: the patch wire, its trims, the curve.
        {"replaced records freed", true, 3},
        // Held but never drawn again (an undo history): what the cache holds
        // before its first prune, about a thousand entries, and no more.
        {"replaced records kept alive", false, 1100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_draw_settings();
        init_draw_settings();
        nurbs *patch = bezier_patch();
        nurbs *trim = crossing_trim();
        nurbslink(patch, SLOT_TRIMS, trim, 1, 0);
        nurbsdel(trim);
        nurbs *curve = make_curve(4, uniform_knots(6, 4), wavy_points(6));
        std::vector<nurbs *> held;
        std::vector<void *> spacers;
        size_t most = 0;
        // Each step adds a patch wire, its trims and a curve, so without any pruning the 2500
        // steps would leave 7500 entries, far above either limit.
        for (int step = 0; step < 2500; step++) {
            nurbs *p = nurbscopy(patch, NU_COPY_DEEP);
            nurbs *k = nurbscopy(curve, NU_COPY_DEEP);
            clear_recording();
            draw_nurbs(p, DRAW_SURFACE | DRAW_TRIMS, 0);
            draw_nurbs(k, DRAW_SURFACE, 0);
            ASSERT_FALSE(lines_in(TAGGED).empty());
            // Measured after both drawings and before the copies are freed, when the entries of
            // this step are all present. The largest value of all the steps is kept, so a passing
            // peak counts too.
            most = std::max(most, wireframe_cache_entries());
            if (c.freed) {
                nurbsdel(p);
                nurbsdel(k);
                // The program allocates on meanwhile, so that the next
                // copies seldom get the addresses just freed: blocks of a
                // record's size taken now stand for that.
                for (int i = 0; i < 3; i++)
                    spacers.push_back(std::malloc(sizeof(nurbs)));
            } else {
                // Kept until the loop is over, so that the cache cannot shrink because records
                // were freed.
                held.push_back(p);
                held.push_back(k);
            }
        }
        EXPECT_LE(most, c.at_most);
        for (nurbs *nu : held)
            nurbsdel(nu);
        for (void *block : spacers)
            std::free(block);
        nurbsdel(patch);
        nurbsdel(curve);
    }
}

TEST_F(WireframeTest, SettingsRules)
{
    EXPECT_EQ(get_facets(), 13);
    // Zero and negative values are ignored and leave the earlier setting in place.
    set_facets(0);
    set_facets(-5);
    EXPECT_EQ(get_facets(), 13);
    set_facets(7);
    EXPECT_EQ(get_facets(), 7);

    struct Case {
        int32_t eval;
        int32_t in;
        int32_t out;
    };
    // Input 2 is turned into 3 when the flag is 1 and kept when it is 0. Values above 3 fall back
    // to 0, while -1 becomes 3 and -2 is stored as it is.
    const Case cases[] = {{1, 0, 0}, {1, 1, 1}, {1, 2, 3}, {0, 2, 2}, {1, 3, 3},
                          {1, 4, 0}, {1, 99, 0}, {1, -1, 3}, {0, -1, 3}, {1, -2, -2}};
    for (const Case &c : cases) {
        set_eval_flag(c.eval);
        set_wire_mode(c.in);
        EXPECT_EQ(get_wire_mode(), c.out) << c.in << " eval " << c.eval;
    }
    set_eval_flag(1);

    // Looks at the state between reset and initialisation, where the colours must read Pixel(-1),
    // before init_draw_settings replaces them with real pixels.
    reset_draw_settings();
    Pixel a = 0, i = 0, t = 0, u = 0, th = 0;
    get_curve_colors(&a, &i);
    get_point_colors(&t, &u, &th);
    EXPECT_EQ(a, Pixel(-1));
    EXPECT_EQ(th, Pixel(-1));
    init_draw_settings();
    get_curve_colors(&a, &i);
    get_point_colors(&t, &u, &th);
    EXPECT_EQ(a, ACTIVE);
    EXPECT_EQ(i, INACTIVE);
    EXPECT_EQ(t, TAGGED);
    EXPECT_EQ(u, UNTAGGED);
    EXPECT_EQ(th, TAGGED);
    double size = 0;
    get_marker_size(&size);
    // The arm length that the marker tests expect for a cross that is not an end mark.
    EXPECT_DOUBLE_EQ(size, 5.4);
}

TEST_F(WireframeTest, NumberLabels)
{
    struct Case {
        float value;
        const char *text;
    };
    // Halves are rounded upwards, as floor(x + 0.5) does: 2.5 becomes 3 and -0.5 becomes 0, not
    // -1. A value too large for a 32-bit integer is written as inf.
    const Case texts[] = {{99.5f, "100"}, {0.4f, "0"}, {-0.6f, "-1"}, {2.5f, "3"},
                          {-0.5f, "0"}, {3e10f, "inf"}};
    for (const Case &c : texts) {
        // Twelve characters are enough for the longest 32-bit number, a sign and ten digits, with
        // the terminating zero.
        char buf[12];
        number_label_text(buf, c.value);
        EXPECT_STREQ(buf, c.text) << c.value;
    }
    // Offsets in pixels from the point: (vertical, horizontal) modes.
    struct Offset {
        int32_t v, h;
        float dx, dy;
    };
    const float w = 3 * RECORDED_CHAR_WIDTH; // "100"
    // Mode 1 starts the text 2 pixels from the point, mode 2 centres it and mode 3 puts it on the
    // other side, so the horizontal offset there includes the full text width. Mode 0 leaves it on
    // the point.
    const Offset offsets[] = {{1, 1, 2, -(RECORDED_ASCENT + 2)},
                              {2, 2, -w / 2, -RECORDED_ASCENT / 2.0f},
                              {3, 3, -(w + 2), 2},
                              {0, 0, 0, 0}};
    for (const Offset &o : offsets) {
        clear_recording();
        draw_number_label(1, 2, 3, o.v, o.h, 100.0f);
        ASSERT_EQ(recorded().texts.size(), 1u);
        const auto &t = recorded().texts[0];
        EXPECT_EQ(t.text, "100");
        EXPECT_FLOAT_EQ(t.dx, o.dx) << o.v << o.h;
        EXPECT_FLOAT_EQ(t.dy, o.dy) << o.v << o.h;
        EXPECT_EQ(euclid(t.origin).z, 3.0);
    }
}

// ---- Bad records ------------------------------------------------------------------------------

TEST_F(WireframeTest, BadRecordsDrawNothingWrong)
{
    struct Case {
        const char *name;
        std::function<nurbs *()> make;
    };
    // Makes an operator object whose curve has one point at order 2. Its knots 0, 0, 1 leave an
    // empty parameter range, from knot 1 to knot 1. The same curve is linked in three slots, each
    // with its own reference, so the local one can be released.
    auto one_point_spine = [](int32_t oper) {
        nurbs *sweep = bezier_patch();
        sweep->oper = oper;
        nurbs *spine = nurbsalloc(Curve, Nonoperator);
        nurbsallocpoints(spine, 1, nullptr);
        knotresize(&spine->knotv[KNOT_U], 1, 2);
        spine->knotv[KNOT_U].knots[0] = 0;
        spine->knotv[KNOT_U].knots[1] = 0;
        spine->knotv[KNOT_U].knots[2] = 1;
        nurbslink(sweep, SLOT_OPERATOR_NU, spine, 1, 0);
        nurbslink(sweep, SLOT_DEFCURVES, spine, 1, 0);
        nurbslink(sweep, SLOT_TARGET, spine, 1, 0);
        spine->flags |= NU_ACTIVE;
        nurbsdel(spine);
        return sweep;
    };
    // The order matters: the loop at the end of the test takes the first four entries as those
    // with no usable geometry.
    const Case cases[] = {
        {"empty curve", [] { return nurbsalloc(Curve, Nonoperator); }},
        {"empty patch", [] { return nurbsalloc(Patch, Nonoperator); }},
        {"empty hyperpatch", [] { return nurbsalloc(HyperPatch, Nonoperator); }},
        {"more points promised than held",
         [] {
             // The record now claims 50 points while its arrays still hold 5 points and 8 knots,
             // so trusting the count would read far past both.
             nurbs *nu = make_curve(3, uniform_knots(5, 3), wavy_points(5));
             nu->knotv[KNOT_U].n = 50;
             return nu;
         }},
        {"order 0",
         [] {
             nurbs *nu = make_curve(3, uniform_knots(5, 3), wavy_points(5));
             nu->knotv[KNOT_U].order = 0;
             return nu;
         }},
        {"order above the count",
         [] {
             nurbs *nu = make_curve(3, uniform_knots(5, 3), wavy_points(5));
             nu->knotv[KNOT_U].order = 6;
             return nu;
         }},
        {"order beyond the evaluator",
         [] {
             nurbs *nu = make_curve(3, uniform_knots(5, 3), wavy_points(5));
             nu->knotv[KNOT_U].order = 40;
             return nu;
         }},
        {"no knots",
         [] {
             nurbs *nu = make_curve(3, uniform_knots(5, 3), wavy_points(5));
             knotfree(&nu->knotv[KNOT_U]);
             return nu;
         }},
        {"patch with a one-row tag array",
         [] {
             // Three tags for sixteen points: the tag of point 1 can be used, but most points have
             // none.
             nurbs *nu = bezier_patch();
             nu->tags = newnetag(3);
             nu->tags->data[1] = 1;
             return nu;
         }},
        {"huge knots",
         [] {
             // Near 1e9 neighbouring floats are 64 apart, so this knot range is a single float
             // step wide and no parameter between its ends can be represented. A loop that adds
             // small float steps would never advance.
             return make_curve(2, {1e9f, 1e9f, 1e9f + 64, 1e9f + 64}, wavy_points(2));
         }},
        {"sweep with a one-point spine", [=] { return one_point_spine(Sweep); }},
        {"swing with a one-point spine", [=] { return one_point_spine(Swing); }},
        {"NaN points",
         [] {
             // One NaN coordinate and one weight of 0, which divides to infinity. Neither may stop
             // the drawing or leave a fixed-size block open.
             auto pts = wavy_points(4);
             pts[2].wx = std::numeric_limits<float>::quiet_NaN();
             pts[1].w = 0;
             return make_curve(4, uniform_knots(4, 4), pts);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nurbs *nu = c.make();
        ASSERT_NE(nu, nullptr);
        for (int32_t flags : {0x7FF, 0x3FF, DRAW_KEYS, DRAW_MARKERS}) {
            clear_recording();
            // The result must be 1 for bad records as well, and every fixed-size block that was
            // begun must have been ended.
            EXPECT_EQ(draw_nurbs(nu, flags, 0), 1);
            EXPECT_EQ(recorded().fixed_depth, 0);
        }
        nurbsdel(nu);
    }
    // Records that hold no usable geometry draw nothing at all.
    for (int i = 0; i < 4; i++) {
        nurbs *nu = cases[i].make();
        clear_recording();
        draw_nurbs(nu, 0x7FF, 0);
        EXPECT_TRUE(recorded().lines.empty()) << cases[i].name;
        nurbsdel(nu);
    }
    EXPECT_EQ(draw_nurbs(nullptr, 0x7FF, 0), 1);
}

TEST_F(WireframeTest, LinkCyclesEndTheDrawing)
{
    nurbs *a = make_curve(2, {0, 0, 1, 1}, wavy_points(2));
    nurbs *b = make_curve(2, {0, 0, 1, 1}, wavy_points(2, 1));
    a->Next = b; // no references taken: undone before release
    b->Next = a;
    // A record that is its own In, on top of the two-record loop through Next, so both kinds of
    // link have to be followed with a guard against visiting a record again.
    a->In = a;
    draw_nurbs(a, DRAW_SURFACE, 0);
    // Reaching this line shows that the drawing ended; more than one line shows that it got past
    // the first record before stopping.
    EXPECT_GT(recorded().lines.size(), 1u);
    // The links were set without taking references, so they are cleared before nurbsdel, which
    // would otherwise release references that nobody holds.
    a->Next = nullptr;
    b->Next = nullptr;
    a->In = nullptr;
    nurbsdel(a);
    nurbsdel(b);
}

TEST_F(WireframeTest, HpointCopyXyw)
{
    EXPECT_EQ(hpoint_copy_xyw(nullptr, 4), nullptr);
    const auto pts = wavy_points(3);
    // A single point is refused with null, just like a null source.
    EXPECT_EQ(hpoint_copy_xyw(pts.data(), 1), nullptr);
    float *xyw = hpoint_copy_xyw(pts.data(), 3);
    ASSERT_NE(xyw, nullptr);
    for (int i = 0; i < 3; i++) {
        // The result is a packed row of three floats per point with z left out and no division by
        // w: point 1 fills entries 3 to 5, and its wx is 1.25.
        EXPECT_EQ(xyw[3 * i], pts[i].wx);
        EXPECT_EQ(xyw[3 * i + 1], pts[i].wy);
        EXPECT_EQ(xyw[3 * i + 2], pts[i].w);
    }
    // The caller owns the returned block and releases it with free, not delete.
    std::free(xyw);
}

} // namespace
