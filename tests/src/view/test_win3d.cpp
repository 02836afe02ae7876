// The drawing matrices, fixed-size mode, the pick ray and the point buffer's
// projection, without an X server: no slot is ever opened here, so the base
// camera-to-pixel matrix stays the identity and set_3D_modmat(m) draws
// through m alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "linalg/matrix4.h"
#include "view/win3d.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using pixels = std::vector<std::pair<int, int>>;

pixels buffered()
{
    int32_t n = 0;
    const XPoint *p = buffered_points(&n);
    pixels out;
    for (int32_t i = 0; i < n; i++)
        out.emplace_back(p[i].x, p[i].y);
    return out;
}

void project(const matrix4 m, float x, float y, float out[2])
{
    const float p[4] = {x, y, 0, 1};
    float q[4];
    matrix4hpoint(q, m, p);
    out[0] = q[0] / q[3];
    out[1] = q[1] / q[3];
}

TEST(CameraToPixel, CameraSquareSpansTheLargerSideCentredWithYUp)
{
    const struct {
        int32_t square;
        float cx, cy, px, py;
    } cases[] = {
        {1, 0, 0, 200, 150}, {1, 1, 0, 400, 150}, {1, 0, 1, 200, -50}, {1, -1, -1, 0, 350},
        // Without the square mapping -1..1 spans each side.
        {0, 1, 1, 400, 0},   {0, -1, -1, 0, 300}, {0, 0, 0, 200, 150},
    };
    for (const auto &c : cases) {
        matrix4 m;
        float scale = 0;
        cam_to_pixel_matrix(400, 300, matrix4identity, m, &scale, c.square);
        float px[2];
        project(m, c.cx, c.cy, px);
        EXPECT_FLOAT_EQ(px[0], c.px) << c.square << " " << c.cx << "," << c.cy;
        EXPECT_FLOAT_EQ(px[1], c.py) << c.square << " " << c.cx << "," << c.cy;
        EXPECT_FLOAT_EQ(scale, 200.0f);
    }
    EXPECT_FLOAT_EQ(current_window_width(), 400.0f);
    EXPECT_FLOAT_EQ(current_window_height(), 300.0f);

    // A portrait window: the height is the larger side.
    matrix4 m;
    float scale = 0;
    cam_to_pixel_matrix(100, 300, matrix4identity, m, &scale, 1);
    float px[2];
    project(m, 0, 1, px);
    EXPECT_FLOAT_EQ(scale, 150.0f);
    EXPECT_FLOAT_EQ(px[0], 50.0f);
    EXPECT_FLOAT_EQ(px[1], 0.0f);
}

TEST(PointBuffer, ProjectionsAreTruncatedTowardZero)
{
    set_3D_modmat(matrix4identity);
    const struct {
        float p[4];
        int x, y;
    } cases[] = {
        {{-0.7f, 2.9f, 0, 1}, 0, 2},
        {{-1.5f, -2.5f, 0, 1}, -1, -2},
        {{3, 5, 7, 2}, 1, 2}, // homogeneous: (1.5, 2.5)
        {{-3, -5, 0, -2}, 1, 2},
        {{32767.0f, -32767.0f, 0, 1}, 32767, -32767},
    };
    for (const auto &c : cases) {
        reset_points();
        add_hpoint(c.p);
        EXPECT_EQ(buffered(), (pixels{{c.x, c.y}})) << c.p[0] << "," << c.p[1];
    }
    // The same through the other entry points.
    reset_points();
    const float p3[3] = {2.9f, -0.7f, 0};
    const double d3[3] = {9.99, 0.5, 0};
    const double d4[4] = {9.0, -9.0, 0, 2.0};
    add_point3(p3);
    add_point3_double(d3);
    add_hpoint_double(d4);
    EXPECT_EQ(buffered(), (pixels{{2, 0}, {9, 0}, {4, -4}}));
    move_to_point(7.5f, 8.5f, 0);
    EXPECT_EQ(buffered(), (pixels{{7, 8}}));
}

TEST(PointBuffer, PointsAtInfinityAndBeyondSixteenBitsAreCutNotConverted)
{
    set_3D_modmat(matrix4identity);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *what;
        std::vector<std::vector<float>> points; // x, y, w
        pixels expected;
    } cases[] = {
        {"w = 0 in the middle", {{0, 0, 1}, {10, 0, 1}, {5, 5, 0}, {20, 0, 1}, {30, 0, 1}},
         {{0, 0}, {10, 0}, {20, 0}, {30, 0}}},
        {"far end cut at the range", {{0, 0, 1}, {1e6f, 0, 1}}, {{0, 0}, {32767, 0}}},
        {"far start cut at the range", {{-1e6f, 0, 1}, {0, 0, 1}}, {{-32767, 0}, {0, 0}}},
        {"both ends cut", {{-1e6f, -5e5f, 1}, {1e6f, 5e5f, 1}}, {{-32767, -16383}, {32767, 16383}}},
        {"segment wholly outside", {{1e6f, 0, 1}, {2e6f, 1e6f, 1}}, {}},
        {"back inside after a far point", {{0, 0, 1}, {1e9f, 0, 1}, {0, 10, 1}},
         {{0, 0}, {32767, 0}, {32767, 9}, {0, 10}}},
        {"a run after a cut goes on", {{0, 0, 1}, {1e9f, 0, 1}, {0, 10, 1}, {0, 20, 1}},
         {{0, 0}, {32767, 0}, {32767, 9}, {0, 10}, {0, 20}}},
        {"along the edges of the range",
         {{32767, -32767, 1}, {32767, 32767, 1}, {-32767, 32767, 1}, {-32767, 0, 1}},
         {{32767, -32767}, {32767, 32767}, {-32767, 32767}, {-32767, 0}}},
        {"lone point beyond the range", {{32768, 0, 1}}, {}},
        {"non-finite coordinates", {{inf, 0, 1}, {nan, 1, 1}, {1, nan, 1}, {4, 4, 1}}, {{4, 4}}},
        {"far point cut without losing the line", {{3e38f, 3e38f, 1e-30f}, {1, 1, 1}},
         {{32767, 32767}, {1, 1}}},
    };
    for (const auto &c : cases) {
        reset_points();
        for (const auto &p : c.points) {
            const float h[4] = {p[0], p[1], 0, p[2]};
            add_hpoint(h);
        }
        EXPECT_EQ(buffered(), c.expected) << c.what;
    }
}

TEST(PointBuffer, MemoKeepsThePixelsOfEachDrawingMatrix)
{
    // No slot is open: nothing is sent, and the memo shows what would be.
    const float line[3][4] = {{0, 0, 0, 1}, {10.5f, 5, 0, 1}, {20, -5, 3, 2}};
    const auto through = [&](const matrix4 m) {
        set_3D_modmat(m);
        reset_points();
        for (const auto &p : line)
            add_hpoint(p);
        return buffered();
    };
    const auto pixels_of = [](const projection_memo::entry &e) {
        pixels out;
        for (const XPoint &p : e.points)
            out.emplace_back(p.x, p.y);
        return out;
    };
    const pixels plain = through(matrix4identity);
    projection_memo memo;
    draw_hpoint_lines(&line[0][0], 3, &memo);
    ASSERT_EQ(memo.entries.size(), 1u);
    EXPECT_EQ(pixels_of(memo.entries[0]), plain);
    EXPECT_TRUE(buffered().empty());

    // The same matrix is answered from the memo: the caller promises the
    // same points, so other points are not looked at.
    const float elsewhere[2][4] = {{100, 100, 0, 1}, {200, 200, 0, 1}};
    draw_hpoint_lines(&elsewhere[0][0], 2, &memo);
    ASSERT_EQ(memo.entries.size(), 1u);
    EXPECT_EQ(pixels_of(memo.entries[0]), plain);

    // Another matrix gets an entry of its own.
    matrix4 shift;
    matrix4translate(shift, 3, 4, 0);
    const pixels shifted = through(shift);
    ASSERT_NE(shifted, plain);
    draw_hpoint_lines(&line[0][0], 3, &memo);
    ASSERT_EQ(memo.entries.size(), 2u);
    EXPECT_EQ(pixels_of(memo.entries[1]), shifted);

    // A full memo gives up the matrix used longest ago: a window turning
    // its view (a new matrix every time) leaves alone a window that keeps
    // drawing through the identity (which, were it projected anew, would
    // show the other points handed in).
    for (size_t i = 0; i < PROJECTION_MEMO_ENTRIES; i++) {
        matrix4translate(shift, 100.0f + float(i), 0, 0);
        set_3D_modmat(shift);
        draw_hpoint_lines(&line[0][0], 3, &memo);
        set_3D_modmat(matrix4identity);
        draw_hpoint_lines(&elsewhere[0][0], 2, &memo);
    }
    EXPECT_EQ(memo.entries.size(), PROJECTION_MEMO_ENTRIES);
    int identity_entries = 0;
    for (const auto &e : memo.entries) {
        EXPECT_NE(pixels_of(e), shifted);
        identity_entries += pixels_of(e) == plain;
    }
    EXPECT_EQ(identity_entries, 1);

    // Lines that leave the pixel box or break at infinity become what the
    // point buffer makes of them.
    const std::vector<std::vector<float>> awkward[] = {
        {{0, 0, 0, 1}, {1e9f, 0, 0, 1}, {0, 10, 0, 1}, {0, 20, 0, 1}},
        {{0, 0, 0, 1}, {5, 5, 0, 0}, {7, 8, 0, 1}, {9, 9, 0, 1}},
        {{40000, 0, 0, 1}, {3, 4, 0, 1}},
    };
    for (const auto &line_points : awkward) {
        std::vector<float> flat;
        reset_points();
        for (const auto &p : line_points) {
            flat.insert(flat.end(), p.begin(), p.end());
            add_hpoint(p.data());
        }
        const pixels want = buffered();
        projection_memo fresh;
        draw_hpoint_lines(flat.data(), int32_t(line_points.size()), &fresh);
        ASSERT_EQ(fresh.entries.size(), 1u);
        EXPECT_EQ(pixels_of(fresh.entries[0]), want);
    }
}

TEST(PointBuffer, ClosedLinesEndAtTheVeryFirstPoint)
{
    set_3D_modmat(matrix4identity);
    reset_points();
    for (int i = 0; i < 3000; i++) {
        const float p[3] = {float(i % 100), float(i / 100), 0};
        add_point3(p);
    }
    draw_closed_lines(); // no slot: nothing drawn, the closing point is added
    pixels got = buffered();
    ASSERT_EQ(got.size(), 3001u);
    EXPECT_EQ(got.back(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(got[2999], (std::pair<int, int>{99, 29}));

    // A first point at infinity has nothing to close to.
    reset_points();
    const float w0[4] = {1, 1, 0, 0};
    const float a[3] = {5, 5, 0}, b[3] = {6, 5, 0};
    add_hpoint(w0);
    add_point3(a);
    add_point3(b);
    draw_closed_lines();
    EXPECT_EQ(buffered(), (pixels{{5, 5}, {6, 5}}));
}

TEST(FixedSizeMode, NestsAndPlacesPixelOffsetsAtTheProjectedOrigin)
{
    matrix4 model;
    matrix4translate(model, 100, 50, 0);
    set_3D_modmat(model);
    begin_fixed_size_mode();
    begin_fixed_size_mode();
    // The origin (10, 20, 0) projects through the saved matrix to (110, 70).
    const float origin[4] = {10, 20, 0, 1};
    set_fixed_size_origin(origin);
    reset_points();
    const float offset[4] = {3, 4, 0, 1};
    add_hpoint(offset);
    EXPECT_EQ(buffered(), (pixels{{113, 66}})); // 3 right, 4 up
    end_fixed_size_mode();
    // Still in fixed-size mode: the matrix is not restored yet.
    reset_points();
    add_hpoint(offset);
    EXPECT_EQ(buffered(), (pixels{{113, 66}}));
    end_fixed_size_mode();
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(drawing_matrix()[i], model[i]) << i;
    // An end too many changes nothing, and a later begin nests from zero.
    end_fixed_size_mode();
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(drawing_matrix()[i], model[i]) << i;
    begin_fixed_size_mode();
    EXPECT_EQ(drawing_matrix()[3], 0.0f);
    end_fixed_size_mode();
    EXPECT_EQ(drawing_matrix()[3], 100.0f);

    // Outside the mode the origin is ignored.
    set_fixed_size_origin(origin);
    EXPECT_EQ(drawing_matrix()[3], 100.0f);
}

TEST(PickRay, ParallelRayRunsAlongTheViewThroughThePixel)
{
    init_pixel_to_3D_size(400, 300, matrix4identity, 1);
    const struct {
        float px, py, x, y;
    } cases[] = {{200, 150, 0, 0}, {400, 150, 1, 0}, {200, -50, 0, 1}, {300, 250, 0.5f, -0.5f}};
    for (const auto &c : cases) {
        float point[3];
        view_origin(c.px, c.py, point);
        EXPECT_NEAR(point[0], c.x, 1e-6) << c.px << "," << c.py;
        EXPECT_NEAR(point[1], c.y, 1e-6) << c.px << "," << c.py;
        EXPECT_NEAR(point[2], 10.0f, 1e-5);
    }
}

TEST(PickRay, PerspectiveRayRunsFromTheCentresOriginThroughThePixel)
{
    matrix4 cam;
    standard_camera_matrix4(cam);
    matrix4 m;
    cam_to_pixel_matrix(400, 300, cam, m, nullptr, 1);
    const std::pair<float, float> pixels_to_try[] = {{200, 150}, {10, 290}, {399, 0}};
    for (auto [px, py] : pixels_to_try) {
        float origin[3], point[3];
        // No slot: the sized form; the slot form with a free slot keeps it.
        init_pixel_to_3D_size(400, 300, cam, 1);
        pixel_to_3D_ray(-1, cam, px, py, origin, point, 1);
        // The second point projects onto the pixel, on the camera's z = 0
        // plane (depth 1/0.1 times the z scale).
        const float h[4] = {point[0], point[1], point[2], 1};
        float q[4];
        matrix4hpoint(q, m, h);
        EXPECT_NEAR(q[0] / q[3], px, 1e-2);
        EXPECT_NEAR(q[1] / q[3], py, 1e-2);
        EXPECT_NEAR(point[2], 0.0f, 1e-4);
        // The origin is the window centre's inverse image at pixel depth 0,
        // the same for every pixel: (0, 0, -10) for this camera.
        EXPECT_NEAR(origin[0], 0.0f, 1e-5);
        EXPECT_NEAR(origin[1], 0.0f, 1e-5);
        EXPECT_NEAR(origin[2], -10.0f, 1e-4);
    }

    // A singular camera leaves the ray state from before.
    const matrix4 zero = {};
    float before[3], after[3];
    view_origin(10, 290, before);
    CaptureStdout();
    init_pixel_to_3D_size(400, 300, zero, 1);
    EXPECT_NE(GetCapturedStdout().find("init_pixel_to_3D : traf is singular"), std::string::npos);
    view_origin(10, 290, after);
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(after[i], before[i]);
}

TEST(Slots, FreeSlotsAreReportedAndDrawNothing)
{
    EXPECT_EQ(slot_used(0), 0);
    EXPECT_EQ(slot_used(-1), 0);
    EXPECT_EQ(slot_used(NUM_3D_WINS), 0);
    EXPECT_EQ(slot_buffer(3, 0), 0u);
    EXPECT_EQ(find_free_3D_win(), 0);
    const struct {
        int32_t slot;
        const char *message;
    } cases[] = {{2, "set_3D_buffer : winid 2 not used\n"},
                 {-1, "set_3D_buffer : winid -1 not used\n"},
                 {99, "set_3D_buffer : winid 99 not used\n"}};
    for (const auto &c : cases) {
        CaptureStdout();
        set_3D_buffer(c.slot, 0, 1);
        EXPECT_EQ(GetCapturedStdout(), c.message);
        EXPECT_EQ(current_3D_win(), -1);
        CaptureStdout();
        flush_3D_buffer(c.slot, 0, 1);
        EXPECT_NE(GetCapturedStdout().find("flush_3D_buffer : winid"), std::string::npos);
    }
    int32_t shrunk = 7;
    EXPECT_EQ(update_3D_win_size(4, &shrunk), 0);
    EXPECT_EQ(shrunk, 7);
    // Drawing without a target is harmless.
    reset_points();
    move_to_point(1, 2, 3);
    draw_lines();
    draw_points();
    draw_text("x");
    CaptureStdout();
    draw_overlay_rectangle(1, 2, 3, 4);
    EXPECT_EQ(GetCapturedStdout(), "draw_overlay_rectangle : cur_winid -1 not used\n");
}

} // namespace
