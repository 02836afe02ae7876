// The grid record, its snapping, the lines it draws and picks, and the
// "grid" entity's operations, with recording stand-ins for the drawing and
// the pick candidates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "entities/grid.h"
#include "entity_stubs.h"
#include "framework/entity.h"
#include "framework/property.h"
#include "linalg/matrix4.h"
#include "recording_win3d.h"
#include "x/colours.h"

namespace {

// Owns one grid for the length of a scope and converts to the plain pointer the grid functions
// take. Pass it on as that pointer: a copy of the struct would free the same grid twice.
struct grid_ptr {
    grid *g = new_grid();
    ~grid_ptr() { free_grid(g); }
    grid *operator->() { return g; }
    operator grid *() { return g; }
};

// Snapping needs two switches, one per axis and one for the whole grid. Both are set here, so x
// snaps while y and z pass through.
void snap_x_only(grid *g)
{
    const int32_t snap[3] = {1, 0, 0};
    set_grid_snap(g, snap);
    set_grid_snapon(g, 1);
}

// Drawing also needs a switch per plane as well as the one for the whole grid. The planes are
// ordered xy, xz, yz, which is the order in which their line families come out.
void draw_planes(grid *g, int32_t xy, int32_t xz, int32_t yz)
{
    const int32_t draw[3] = {xy, xz, yz};
    set_grid_draw(g, draw);
    set_grid_drawon(g, 1);
}

TEST(GridRecord, NewGridIsResetWithEverySwitchOff)
{
    grid_ptr g;
    ASSERT_NE(g.g, nullptr);
    EXPECT_EQ(g->frame.flags & PLACED_CHANGED_DISPLAY, PLACED_CHANGED_DISPLAY);
    // These defaults carry the numbers of later tests: a unit of 0.25 is the snap step, and with a
    // drawmod of 2 lines are drawn 0.5 apart, which gives five across the box from -1 to 1.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(g->units[i], 0.25f);
        EXPECT_EQ(g->drawmod[i], 2);
        EXPECT_EQ(g->box_min[i], -1.0f);
        EXPECT_EQ(g->box_max[i], 1.0f);
        EXPECT_EQ(g->snap[i], 0);
        EXPECT_EQ(g->draw[i], 0);
    }
    EXPECT_EQ(g->snapon, 0);
    EXPECT_EQ(g->drawon, 0);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(g->frame.traf[i], matrix4identity[i]);
}

TEST(GridRecord, NullGridAnswersZero)
{
    float f[3] = {1, 2, 3};
    int32_t n[3] = {1, 1, 1};
    EXPECT_EQ(reset_grid(nullptr), 0);
    EXPECT_EQ(set_grid_units(nullptr, f), 0);
    EXPECT_EQ(get_grid_steps(nullptr, f), 0);
    EXPECT_EQ(set_grid_drawmod(nullptr, n), 0);
    EXPECT_EQ(grid_snap_active(nullptr), 0);
    EXPECT_EQ(grid_matrix(nullptr, 0), nullptr);
    // With no grid the point must come back unchanged, so callers may pass a null grid to mean no
    // snapping.
    snap_point_to_grid(nullptr, f);
    EXPECT_EQ(f[0], 1.0f);
}

TEST(GridRecord, UnitsAreClampedAndNonNumbersKeepTheOldValue)
{
    grid_ptr g;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The three inputs take different paths: 1e-8 is a number and is raised to the smallest unit,
    // while NaN and infinity are skipped and leave the default of 0.25. The call still returns 1,
    // unlike set_grid_drawmod, which returns 0 when it skips a value.
    const float in[3] = {1e-8f, nan, inf};
    EXPECT_EQ(set_grid_units(g, in), 1);
    EXPECT_EQ(g->units[0], GRID_MIN_UNIT);
    EXPECT_EQ(g->units[1], 0.25f);
    EXPECT_EQ(g->units[2], 0.25f);
}

TEST(GridRecord, DrawmodKeepsValuesThatAreNotPositive)
{
    grid_ptr g;
    // The values are judged one by one: 3 is stored although its neighbours 0 and -1 are refused.
    // The result is 1 when all three were taken, so a 0 does not mean that nothing changed.
    const int32_t in[3] = {0, 3, -1};
    EXPECT_EQ(set_grid_drawmod(g, in), 0);
    EXPECT_EQ(g->drawmod[0], 2);
    EXPECT_EQ(g->drawmod[1], 3);
    EXPECT_EQ(g->drawmod[2], 2);
    const int32_t all[3] = {1, 4, 7};
    EXPECT_EQ(set_grid_drawmod(g, all), 1);
}

// A grid that draws nothing cannot stay selected. Both ways of getting there are tried: switching
// off the last plane while the grid switch is on, and switching off the grid while a plane is
// still on.
TEST(GridRecord, NothingDrawnClearsTheSelection)
{
    grid_ptr g;
    draw_planes(g, 1, 0, 0);
    g->frame.flags |= PLACED_SELECTED;
    const int32_t none[3] = {0, 0, 0};
    set_grid_draw(g, none);
    EXPECT_EQ(g->frame.flags & PLACED_SELECTED, 0u);
    draw_planes(g, 0, 1, 0);
    g->frame.flags |= PLACED_SELECTED;
    set_grid_drawon(g, 0);
    EXPECT_EQ(g->frame.flags & PLACED_SELECTED, 0u);
}

TEST(GridRecord, SingularTrafKeepsTheInverse)
{
    grid_ptr g;
    matrix4 m;
    matrix4scale(m, 2, 2, 2);
    grid_matrix_io(g, 0, 1, m);
    EXPECT_EQ(grid_matrix(g, 1)[0], 0.5f);
    matrix4scale(m, 0, 1, 1);
    grid_matrix_io(g, 0, 1, m);
    // Capturing starts after the singular matrix is stored, so the message has to come from
    // reading slot 1: the inverse is worked out on demand, not when traf is set. The read keeps
    // the 0.5 of the last good inverse and still clears the stale bit.
    testing::internal::CaptureStdout();
    const float *inv = grid_matrix(g, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(inv[0], 0.5f);
    EXPECT_NE(out.find("chk_itraf_grid : traf is singular"), std::string::npos) << out;
    EXPECT_EQ(g->frame.flags & PLACED_ITRAF_STALE, 0u);
}

// ---- Snapping ----------------------------------------------------------------------

struct snap_case {
    float in[3];
    float out[3];
};

TEST(GridSnap, FreshGridSnapsTheSwitchedAxesOnly)
{
    grid_ptr g;
    snap_x_only(g);
    // The results follow floor(x / 0.25 + 0.5) * 0.25. For -0.38 that is floor(-1.02) = -2 steps,
    // or -0.5; for -0.125 it is floor(0) = 0. Rounding halves away from zero would give -0.25
    // there instead.
    const snap_case cases[] = {
        {{0.13f, 0.4f, 7}, {0.25f, 0.4f, 7}},
        {{0.12f, 0, 0}, {0, 0, 0}},
        {{0.125f, 1, 1}, {0.25f, 1, 1}},  // half a step goes up
        {{-0.125f, 1, 1}, {0, 1, 1}},     // and so does minus half a step
        {{-0.38f, -5, 3}, {-0.5f, -5, 3}},
    };
    for (const snap_case &c : cases) {
        float p[3] = {c.in[0], c.in[1], c.in[2]};
        snap_point_to_grid(g, p);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(p[i], c.out[i]) << c.in[0] << " axis " << i;
    }
}

TEST(GridSnap, SwitchedOffLeavesThePointExactly)
{
    grid_ptr g;
    matrix4 m;
    matrix4rotatez(m, 0.3f);
    grid_matrix_io(g, 0, 1, m);
    const double in[3] = {0.1234567890123, -7.77, 3.3};
    // Variant 0 has the grid switch on and the axis switches off, variant 1 the reverse. The
    // comparison is exact: taking the point through the rotated traf and its inverse would disturb
    // the last digits, so an inactive grid has to leave the doubles alone.
    for (int variant = 0; variant < 2; variant++) {
        const int32_t snap[3] = {variant, variant, variant};
        set_grid_snap(g, snap);
        set_grid_snapon(g, 1 - variant);
        double p[3] = {in[0], in[1], in[2]};
        snap_dpoint_to_grid(g, p);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(p[i], in[i]);
    }
}

TEST(GridSnap, ScaledTrafSnapsInWorldUnits)
{
    grid_ptr g;
    matrix4 m;
    matrix4scale(m, 2, 2, 2);
    grid_matrix_io(g, 0, 1, m);
    float s[3];
    get_grid_steps(g, s);
    // Steps are measured in grid coordinates: a unit of 0.25 divided by the column length 2 gives
    // 0.125. The point 0.3 becomes 0.15 in the grid, or 1.2 steps, rounds to 1 step and returns to
    // the world as 0.25.
    EXPECT_EQ(s[0], 0.125f);
    snap_x_only(g);
    float p[3] = {0.3f, 0, 0};
    snap_point_to_grid(g, p);
    EXPECT_FLOAT_EQ(p[0], 0.25f);
    // A column shorter than the smallest unit counts as length 1.
    matrix4scale(m, 1e-7f, 1, 1);
    grid_matrix_io(g, 0, 1, m);
    get_grid_steps(g, s);
    EXPECT_EQ(s[0], 0.25f);
}

TEST(GridSnap, FarPointsSnapWithoutAnIntegerStepCount)
{
    grid_ptr g;
    const int32_t snap[3] = {1, 1, 1};
    set_grid_snap(g, snap);
    set_grid_snapon(g, 1);
    const float units[3] = {GRID_MIN_UNIT, GRID_MIN_UNIT, GRID_MIN_UNIT};
    set_grid_units(g, units);
    // 1e12 / 1e-5 steps is far beyond any integer.
    float p[3] = {1e12f, -3e15f, 7.5e30f};
    const float in[3] = {p[0], p[1], p[2]};
    snap_point_to_grid(g, p);
    // The largest point is 7.5e35 steps out, past even a 64-bit integer, so the count has to stay
    // in floating point. Near 1e12 neighbouring floats are 65536 apart, far more than one step,
    // which is why the check is relative to the input.
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(std::isfinite(p[i]));
        EXPECT_NEAR(p[i], in[i], std::fabs(in[i]) * 1e-6);
    }
}

// ---- Lines -------------------------------------------------------------------------

TEST(GridLines, CountTable)
{
    // Counts are odd: one line at the centre and equal numbers on both sides, as for a box from -1
    // to 1. A spacing of 0.0021 fits 476 times on each side, giving 953. For 0.5001 the second
    // pair still counts, although it falls just outside at 1.0002.
    const struct {
        double d;
        int32_t n;
    } cases[] = {
        {0.5, 5}, {0.4, 5}, {0.5001, 5}, {0.25, 9}, {4.0, 1}, {0.0021, 953},
        {0.002, 1}, // 1001 lines: more than drawn
        {0.0, 1}, {1e-30, 1}, {1e30, 1}, {-0.5, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 1},
    };
    // A spacing that is zero, negative, infinite or not a number gives the centre line alone, so
    // the result can be used as a loop bound without a further check.
    for (const auto &c : cases)
        EXPECT_EQ(grid_line_count(c.d), c.n) << c.d;
}

TEST(GridLines, ResetGridDrawsFiveLinesEachWay)
{
    grid_ptr g;
    draw_planes(g, 1, 0, 0);
    clear_recording();
    draw_grid(g, 77);
    const auto &lines = recorded().lines;
    ASSERT_EQ(lines.size(), 10u);
    const float at[5] = {-1, -0.5f, 0, 0.5f, 1};
    for (int j = 0; j < 10; j++) {
        const auto &l = lines[size_t(j)];
        EXPECT_EQ(l.colour, 77u);
        ASSERT_EQ(l.points.size(), 2u);
        // The first five lines step along x and run along y, the next five the other way round.
        // The index j % 5 therefore gives the position within either family.
        const int step = j < 5 ? 0 : 1, along = 1 - step;
        EXPECT_FLOAT_EQ(l.points[0][step], at[j % 5]);
        EXPECT_FLOAT_EQ(l.points[1][step], at[j % 5]);
        EXPECT_FLOAT_EQ(l.points[0][along], -1);
        EXPECT_FLOAT_EQ(l.points[1][along], 1);
        EXPECT_EQ(l.points[0][2], 0);
    }
}

TEST(GridLines, PlanesAndFamiliesInDrawingOrder)
{
    grid_ptr g;
    const int32_t drawmod[3] = {2, 4, 8}; // spacings 0.5, 1, 2: 5, 3, 1 lines
    set_grid_drawmod(g, drawmod);
    draw_planes(g, 1, 1, 1);
    grid_line_family fams[6];
    ASSERT_EQ(grid_line_families(g, fams), 6);
    // (stepping axis, count) of xy, xz, yz.
    const int want[6][2] = {{0, 5}, {1, 3}, {0, 5}, {2, 1}, {1, 3}, {2, 1}};
    // A plane has two families, one stepping along each of its axes, and the count belongs to the
    // stepping axis whichever plane it is in. Steps along x therefore give five lines in both xy
    // and xz.
    for (int f = 0; f < 6; f++) {
        EXPECT_EQ(fams[f].count, want[f][1]) << f;
        const int step = want[f][0];
        // A single line lies at the centre: no step to the next.
        EXPECT_EQ(fams[f].offset[step], want[f][1] == 1 ? 0.0f : float(0.25 * drawmod[step])) << f;
    }
    clear_recording();
    draw_grid(g, 1);
    EXPECT_EQ(recorded().lines.size(), 5u + 3 + 5 + 1 + 3 + 1);
    draw_planes(g, 0, 0, 0);
    // The grid switch is still on here; with no plane chosen there are no families to fill in.
    EXPECT_EQ(grid_line_families(g, fams), 0);
}

// Spacings of 0, 1e-30 and 1e30 (through the units and traf) draw and pick
// one line per family instead of hanging.
TEST(GridLines, ExtremeSpacingsDrawAndPickOneLinePerFamily)
{
    const struct {
        float unit;
        float scale;
    } cases[] = {{GRID_MIN_UNIT, 1e30f}, {1e30f, 1.0f}, {GRID_MIN_UNIT, 1.0f}, {0.0f, 1e-30f}};
    // The first case makes the steps tiny through the scale, the second makes them wider than the
    // box. The other two both end at a unit of 1e-5: a unit of 0 is clamped to it, and a scale of
    // 1e-30 is short enough to count as 1. Their spacing of 2e-5 asks for about 100000 lines, over
    // the limit, so one is drawn.
    for (const auto &c : cases) {
        grid_ptr g;
        const float units[3] = {c.unit, c.unit, c.unit};
        set_grid_units(g, units);
        matrix4 m;
        matrix4scale(m, c.scale, c.scale, c.scale);
        grid_matrix_io(g, 0, 1, m);
        draw_planes(g, 1, 1, 1);
        clear_recording();
        draw_grid(g, 1);
        EXPECT_EQ(recorded().lines.size(), 6u) << c.unit << " " << c.scale;
        matrix4 pix;
        matrix4scale(pix, 100, 100, 100);
        const float pixel[2] = {0.5f, 0.5f};
        recorded_candidates().clear();
        pick_grid(g, pix, nullptr, pixel);
        // How many of the six lines lie near the pointer does not matter here; the bound shows
        // that the pick tries no more than one line per family.
        EXPECT_LE(recorded_candidates().size(), 6u);
    }
}

// ---- Picking -----------------------------------------------------------------------

// Grid coordinates to pixels: x -> 300 + 100 x, y -> 300 - 100 y.
void pixel_matrix(matrix4 m)
{
    matrix4copy(m, matrix4identity);
    m[0] = 100;
    m[3] = 300;
    m[5] = -100;
    m[7] = 300;
}

TEST(GridPick, LinesWithinTheMarkerSizeAreHit)
{
    grid_ptr g;
    draw_planes(g, 1, 0, 0);
    matrix4 pix;
    pixel_matrix(pix);
    const struct {
        float x, y;
        bool hit;
        float dist;
    } cases[] = {
        {353, 280, true, 81},   // 3 px right of the line x = 0.5: distance 3^4
        {356, 280, false, 0},   // 6 px from every line
        {325, 225, false, 0},   // between the lines
        {300, 250.2f, true, 0}, // on two lines: both enter
        {300, 410, false, 0},   // beyond the box's ends
    };
    // The line x = 0.5 is at pixel 350, so 353 is 3 pixels off and 356 is 6 pixels off. Pixel
    // (325, 225) is 25 from its nearest lines. The box ends at pixel 400 in y, which puts 410
    // outside. A table distance of 0 means that distance and candidate count are not checked, as
    // in the row where two lines enter.
    for (const auto &c : cases) {
        recorded_candidates().clear();
        const float pixel[2] = {c.x, c.y};
        EXPECT_EQ(pick_grid(g, pix, nullptr, pixel), c.hit ? 1 : 0) << c.x << " " << c.y;
        if (c.hit && c.dist > 0) {
            ASSERT_EQ(recorded_candidates().size(), 1u);
            EXPECT_NEAR(recorded_candidates()[0].dist, c.dist, 1e-3);
            EXPECT_EQ(recorded_candidates()[0].priority, 0);
        }
    }
}

TEST(GridPick, SegmentsBehindTheEyeAreNotHit)
{
    matrix4 pix;
    pixel_matrix(pix);
    // w = -1: the projection would mirror the segment onto the screen.
    pix[15] = -1;
    const float a[3] = {-1, 0, 0}, b[3] = {1, 0, 0};
    // Dividing by w = -1 puts the ends at (-200, -300) and (-400, -300), with the pointer exactly
    // midway. By distance alone this would be a perfect hit, so the rejection has to come from the
    // sign of w.
    const float pixel[2] = {-300, -300};
    recorded_candidates().clear();
    EXPECT_EQ(pick_line_segment(pix, a, b, pixel), 0);
    EXPECT_TRUE(recorded_candidates().empty());
}

TEST(GridPick, NearestPointsOfARayAndASegment)
{
    const float d[3] = {0, 0, -1};
    const struct {
        float p[3], s[3], e[3];
        int result;
        float p1[3], p2[3];
    } cases[] = {
        // The ray down the z axis from z = 5 crosses a segment along x at z = 1.
        {{0, 0, 5}, {-1, 0.5f, 1}, {1, 0.5f, 1}, 1, {0, 0, 1}, {0, 0.5f, 1}},
        // The segment's end lies before the crossing.
        {{0, 0, 5}, {1, 0.5f, 1}, {3, 0.5f, 1}, 0, {}, {}},
        // Parallel: the foot of the start on the ray.
        {{0, 0, 5}, {2, 0, 3}, {2, 0, 1}, 1, {0, 0, 3}, {2, 0, 3}},
        // A segment of zero length is its start point.
        {{0, 0, 5}, {2, 1, 1}, {2, 1, 1}, 1, {0, 0, 1}, {2, 1, 1}},
    };
    for (const auto &c : cases) {
        // The function returns the nearest points p1 on the ray and p2 on the segment, their
        // difference p1 - p2, and its squared length. A result of 0 means there is no such pair
        // within the segment, so the outputs are then not looked at.
        float p1[3], p2[3], diff[3], len2 = -1;
        ASSERT_EQ(dist_line_bounded_line(c.p, d, c.s, c.e, p1, p2, diff, &len2), c.result);
        if (!c.result)
            continue;
        float want = 0;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(p1[i], c.p1[i], 1e-6);
            EXPECT_NEAR(p2[i], c.p2[i], 1e-6);
            EXPECT_NEAR(diff[i], c.p1[i] - c.p2[i], 1e-6);
            want += (c.p1[i] - c.p2[i]) * (c.p1[i] - c.p2[i]);
        }
        EXPECT_NEAR(len2, want, 1e-5);
    }
}

// Lines along y at x = 0, 0.5, 1 (world = grid); the ray comes down at
// x = 0.52; pixels = 100 x world.
struct three_lines {
    matrix4 traf, pix;
    // Nine floats in three groups: the start of the ray, a second point on it, and its direction.
    // The lines are given by the ends a and b of the first one and the step off to the next.
    const float ray[9] = {0.52f, 0.1f, 5, 0.52f, 0.1f, 0, 0, 0, -1};
    const float a[3] = {0, -1, 0}, b[3] = {0, 1, 0}, off[3] = {0.5f, 0, 0};
    // The matrices are arrays, which cannot be initialised from a function's result, so they are
    // filled here. That also lets the tests hold the whole set as a const object.
    three_lines()
    {
        matrix4copy(traf, matrix4identity);
        matrix4scale(pix, 100, 100, 100);
    }
};

TEST(GridPick, GroupOfParallelLinesFindsTheNearestIndex)
{
    const three_lines l;
    // The names bind to the members of three_lines in the order they are declared. Moving or
    // adding a member there means changing this line and its twin in the trace test.
    const auto &[traf, pix, ray, a, b, off] = l;
    recorded_candidates().clear();
    EXPECT_EQ(pick_group_of_parallel_lines(traf, pix, ray, a, b, off, 3), 1);
    ASSERT_EQ(recorded_candidates().size(), 1u);
    EXPECT_NEAR(recorded_candidates()[0].dist, 4.0f, 1e-2); // 2 px, squared
    // Beyond the last line nothing enters.
    const float far[9] = {1.8f, 0.1f, 5, 1.8f, 0.1f, 0, 0, 0, -1};
    // At x = 1.8 the index is 3.6, past the last index of 2. The pick must give up there instead
    // of falling back to the line at x = 1.
    EXPECT_EQ(pick_group_of_parallel_lines(traf, pix, far, a, b, off, 3), 0);
}

// The traces of the line distance (debug bit 0x10) and of the pick of a
// family of parallel lines (0x4 its input, 0x8 its steps), line for line.
TEST(GridPick, DistanceAndParallelLineTraces)
{
    // The nearest of the three lines is the second, 2 pixels away.
    const three_lines l;
    const auto &[traf, pix, ray, a, b, off] = l;
    const std::vector<std::string> parallel_input = {
        "pick_group_of_parallel_lines : start",
        "pl  : 0.52000 0.10000 5.00000",
        "rl  : 0.00000 0.00000 -1.00000",
        "bl  : 0.00000 -1.00000 0.00000",
        "el  : 0.00000 1.00000 0.00000",
    };
    // The steps find the index by projection: plen is the squared offset, 0.5 * 0.5 = 0.25, and in
    // is first 0.52 * 0.5 = 0.26. Their quotient 1.04 is printed as the second in and rounds to
    // idist 1. The value of len2, 0.2704, is 0.52 squared, from the distance to the line at 0.
    const std::vector<std::string> parallel_steps = {
        "pick_g : len2 0.270400 distv 0.520000 0.000000 0.000000 plen 0.250000",
        "numlines 3 in 0.260000 dist 0.520000",
        "offset : 0.50000 0.00000 0.00000",
        "in 1.040000 idist 1",
        "p1     : 0.52000 0.10000 0.00000",
        "p2     : 0.50000 0.10000 0.00000",
        "dist 2.000000",
    };
    // The first of the two distances the pick measures (to the line at 0).
    const std::vector<std::string> distance = {
        "len 2.000000 rbl  : 0.00000 1.00000 0.00000",
        "bdiff  : 0.52000 1.10000 5.00000",
        "in  : 0.000000",
        "a12 -5.000000 a21 -1.100000 r1 5.000000 r2 1.100000",
        "p1  : 0.52000 0.10000 0.00000",
        "p2  : 0.00000 0.10000 0.00000",
    };
    // In the distance trace r1 and r2 are lengths along the ray and the line: 5 down from z = 5
    // reaches z = 0, and 1.1 up from y = -1 reaches y = 0.1. That fixes p1 and p2. Six lines are
    // printed per measurement and two lines are measured, hence 12.
    const struct {
        int32_t bits;
        std::vector<std::string> lines;  // the first lines printed
        size_t count;                    // all lines printed
    } cases[] = {
        {0, {}, 0},
        {0x4, parallel_input, 5},
        {0x8, parallel_steps, 7},
        {0x10, distance, 12},  // twice: the line at 0, then the nearest
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        set_debug_flags(c.bits);
        recorded_candidates().clear();
        testing::internal::CaptureStdout();
        const int hit = pick_group_of_parallel_lines(traf, pix, ray, a, b, off, 3);
        const std::string out = testing::internal::GetCapturedStdout();
        // The flags are global, so they are cleared right after the call. This comes before the
        // checks, because a failing ASSERT leaves the test and would otherwise keep the traces on
        // for later tests.
        set_debug_flags(0);
        EXPECT_EQ(hit, 1);
        std::vector<std::string> lines;
        // Splits the output at its newlines. Text after the last newline is not counted, so a
        // trace line that lacks its ending shows up as a wrong count.
        for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(out.substr(at, nl - at));
        EXPECT_EQ(lines.size(), c.count) << out;
        ASSERT_GE(lines.size(), c.lines.size()) << out;
        for (size_t i = 0; i < c.lines.size(); i++)
            EXPECT_EQ(lines[i], c.lines[i]) << i;
    }
    // A segment the ray passes beside: the rejection under 0x8.
    const float d[3] = {0, 0, -1}, p[3] = {0, 0, 5}, s0[3] = {1, 0.5f, 1}, e0[3] = {3, 0.5f, 1};
    float p1[3], p2[3], diff[3], len2;
    set_debug_flags(0x8);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dist_line_bounded_line(p, d, s0, e0, p1, p2, diff, &len2), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    set_debug_flags(0);
    // The ray meets the height of the segment after 4 units, at z = 1. On the segment that
    // crossing is at x = 0, one unit before the start at x = 1, so r2 is -1. It lies outside 0 to
    // 2, the segment's length, and the pair is refused.
    EXPECT_EQ(out, "dist_line_bounded_line : r1 4.000000 r2 -1.000000 len 2.000000\n");
}

// ---- The entity --------------------------------------------------------------------

struct GridEntity : testing::Test {
    entity *cls = make_grid_entity();
    opdata data{};
    void SetUp() override
    {
        // The kernel snaps matrices through the grid, as the start-up sets up.
        set_snap_point_to_grid(snap_point_to_grid);
        ASSERT_NE(cls, nullptr);
        clear_opdata(&data);
        // The operations find their grid through cell 0, so a new one is put there for each test
        // and TearDown hands it back through the class.
        data.cell[0].p = new_grid();
    }
    void TearDown() override { cls->free_data(&data); }
    grid *g() { return static_cast<grid *>(data.cell[0].p); }
    entity_property *prop(const char *name)
    {
        entity_property *ep = find_entity_property(cls, property_id(name));
        EXPECT_NE(ep, nullptr) << name;
        return ep;
    }
};

TEST_F(GridEntity, ClassIsMadeOnce)
{
    EXPECT_EQ(make_grid_entity(), cls);
    EXPECT_STREQ(cls->name, "grid");
    EXPECT_EQ(cls->priority, 6);
    for (const char *name : {"selection", "undo", "get_key_position", "set_key_position",
                             "transformation", "trans_edit", "setaxis", "reset_traf", "get_snap",
                             "set_snap"})
        prop(name);
    // A property the grid does not have must be answered with null, which is how a caller tells
    // that an operation does not apply.
    EXPECT_EQ(find_entity_property(cls, property_id("weight")), nullptr);
}

TEST_F(GridEntity, TransformationSnapsAndCancelGivesBackTraf)
{
    entity_property *ep = prop("transformation");
    EXPECT_EQ(ep->undoable, 1);
    matrix4 before;
    matrix4copy(before, g()->frame.traf);
    // The pre-operation has to come first, since the cancel at the end can give back only what was
    // saved here.
    ep->preop(&data);
    matrix4 move;
    matrix4translate(move, 0.3f, 0.1f, 0);
    // Snapping to a second grid with x snapping in steps of 0.25.
    grid_ptr snap;
    // The snapping grid is separate from the one being moved, whose own snapping is off. The move
    // of 0.3 in x is 1.2 steps and becomes 0.25; y has no snapping and stays at 0.1.
    snap_x_only(snap);
    opcell cells[10] = {};
    cells[OP_WORLD_MATRIX].p = move;
    cells[OP_SNAP_GRID].p = snap.g;
    ep->op(&data, cells);
    EXPECT_EQ(g()->frame.traf[3], 0.25f);
    EXPECT_FLOAT_EQ(g()->frame.traf[7], 0.1f);
    EXPECT_EQ(g()->frame.flags & 0x1003, 0x1003u);
    // A second argument of 1 cancels the edit. Traf must then match the saved matrix exactly, so
    // it is put back, not worked out by undoing the move.
    ep->postop(&data, 1);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(g()->frame.traf[i], before[i]);
}

TEST_F(GridEntity, KeyPositionsAndSnapKinds)
{
    opcell cells[10] = {};
    cells[OP_ARG].i = 1;
    cells[OP_ARG + 1].d = 2.5;
    prop("set_key_position")->op(&data, cells);
    EXPECT_EQ(g()->frame.traf[7], 2.5f);
    cells[OP_ARG].i = 3;
    cells[OP_ARG + 1].d = 9;
    prop("set_key_position")->op(&data, cells);
    // Index 3 names no axis. All four elements of the last column are checked, so the 9 may not
    // land in the translation or in the homogeneous element.
    for (int i : {3, 7, 11, 15})
        EXPECT_NE(g()->frame.traf[i], 9.0f);

    opcell out[10] = {};
    prop("get_key_position")->op(&data, out);
    EXPECT_EQ(out[OP_ARG + 1].d, 2.5);
    EXPECT_EQ(out[OP_ARG + 4].i, 1);

    matrix4 m;
    int32_t kind = 0;
    grid *where = nullptr;
    opcell snap[10] = {};
    snap[OP_ARG].p = m;
    snap[OP_ARG + 1].p = &kind;
    snap[OP_ARG + 2].p = &where;
    // With its own snapping off the grid offers itself as a whole frame, kind 3. Once x snapping
    // is on, the same call gives 4, the kind for which set_snap on an axis snaps its translation
    // to the grid passed along.
    prop("get_snap")->op(&data, snap);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(where, g());
    EXPECT_EQ(m[7], 2.5f);
    snap_x_only(g());
    prop("get_snap")->op(&data, snap);
    EXPECT_EQ(kind, 4);
}

TEST_F(GridEntity, UndoSnapshotsAreCopies)
{
    opdata snapshot;
    copy_opdata(&snapshot, &data);
    // Until this call the snapshot may point at the live grid; save_undo replaces that pointer
    // with a copy, so the units set below do not reach it.
    ASSERT_EQ(cls->save_undo(nullptr, &snapshot), 1);
    ASSERT_NE(snapshot.cell[0].p, data.cell[0].p);
    const grid saved = *g();
    grid *live = g();
    const float units[3] = {1, 2, 3};
    set_grid_units(g(), units);
    // The saved values are written into the existing record. The snapshot keeps its own grid and
    // can be freed separately afterwards.
    cls->restore_undo(&data, &snapshot);
    EXPECT_EQ(g()->units[2], saved.units[2]);
    EXPECT_NE(data.cell[0].p, snapshot.cell[0].p);
    // The dialog holds the record: an undo keeps its address.
    EXPECT_EQ(g(), live);
    cls->free_data(&snapshot);
}

TEST_F(GridEntity, DisplayColourFollowsTheSelection)
{
    // A plane must be on before anything else: a grid that draws nothing records no lines, and its
    // selection is cleared when its drawing is switched off.
    draw_planes(g(), 1, 0, 0);
    clear_recording();
    cls->display(&data);
    ASSERT_FALSE(recorded().lines.empty());
    EXPECT_EQ(recorded().lines[0].colour, colour_pixel(colour::priminactive));
    cls->select(&data, nullptr, 1);
    EXPECT_TRUE(cls->selected(&data, nullptr));
    clear_recording();
    cls->display(&data);
    EXPECT_EQ(recorded().lines[0].colour, colour_pixel(colour::primactive));
    // Drawing does not clear the need to redraw. The grid stays due after display until displayed
    // is called, so one change can be drawn several times before it is marked as done.
    EXPECT_TRUE(cls->must_be_displayed(&data));
    cls->displayed(&data);
    EXPECT_FALSE(cls->must_be_displayed(&data));
}

} // namespace
