// View commands without an X server: drags and their cancel, the zoom
// bounds, typed values, the home, parallel and update-mode buttons, the
// one-window hook and the continuous orbit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "view/redraw.h"
#include "view/stream.h"
#include "view/view.h"
#include "stdout_capture.h"

namespace {

std::vector<std::string> &log()
{
    static std::vector<std::string> l;
    return l;
}

// The redraw side: requests are only recorded, windows are always managed.
// The work procedures installed and not removed are kept by their ids.
std::vector<std::pair<XtWorkProcId, XtWorkProc>> &work_procs()
{
    static std::vector<std::pair<XtWorkProcId, XtWorkProc>> procs;
    return procs;
}
XtWorkProcId no_add(XtWorkProc proc, XtPointer)
{
    static XtWorkProcId next = 0;
    work_procs().emplace_back(++next, proc);
    return next;
}
void no_remove(XtWorkProcId id)
{
    std::erase_if(work_procs(), [id](const auto &p) { return p.first == id; });
}
bool continuous_display_on()
{
    return std::any_of(work_procs().begin(), work_procs().end(),
                       [](const auto &p) { return p.second == continuous_display_proc; });
}
int no_events()
{
    return 0;
}
int managed(Widget w)
{
    return w != nullptr;
}
int32_t open_slot(Widget, int32_t *slot, int32_t)
{
    *slot = 0;
    return 1;
}
int32_t set_buffer(int32_t, int32_t, int32_t)
{
    return 1;
}
void set_camera(int32_t, const matrix4, int32_t) {}
int32_t flush(int32_t, int32_t, int32_t)
{
    return 1;
}
const redraw_backend quiet_backend = {no_add,    no_remove,  no_events,  managed,
                                      open_slot, set_buffer, set_camera, flush};

void button_state(Widget w, int32_t on)
{
    log().push_back("state " + std::to_string(reinterpret_cast<uintptr_t>(w)) + " " +
                    std::to_string(on));
}
void button_label(Widget w, const char *label)
{
    log().push_back("label " + std::to_string(reinterpret_cast<uintptr_t>(w)) + " " + label);
}
void release(int32_t slot)
{
    log().push_back("release " + std::to_string(slot));
}

// The functions of the running pointer stream.
int started_fn(double dx, double dy)
{
    return current_stream().stream_func(dx, dy);
}
void started_end(int cancel)
{
    current_stream().end_func(cancel);
}

answer_function asked = nullptr;
void ask(int32_t count, const char *const *labels, answer_function answer)
{
    std::string line = "ask";
    for (int32_t i = 0; i < count; i++)
        line += std::string(" [") + labels[i] + "]";
    log().push_back(line);
    asked = answer;
}

Widget fake_widget(uintptr_t n)
{
    return reinterpret_cast<Widget>(n);
}

using testout::captured_stdout;

bool same_matrix(const float *a, const float *b)
{
    return std::memcmp(a, b, sizeof(matrix4)) == 0;
}

// Three windows on one typed window "view" with cameras "xy" (a turned
// perspective camera) and "xz"; v2 is current.
class View : public testing::Test {
public:
    typed_window *tw = nullptr;
    display_window *v1 = nullptr, *v2 = nullptr, *v3 = nullptr;
    camera *cam = nullptr;

    void SetUp() override
    {
        log().clear();
        set_redraw_backend(&quiet_backend);
        reset_redraw_state();
        reset_view_state();
        redraw_hook_table() = redraw_hooks{};
        redraw_hook_table().set_button_state = button_state;
        redraw_hook_table().set_button_label = button_label;
        redraw_hook_table().release_latched_button = release;
        view_hook_table() = view_hooks{};
        reset_stream_state();
        view_hook_table().ask_questions = ask;
        tw = add_typed_window("view");
        matrix4 std_cam, turn, traf;
        standard_camera_matrix4(std_cam);
        matrix4rotatey(turn, 0.4f);
        matrix4mult(traf, std_cam, turn);
        cam = add_camera(&tw->cameras, "xy", traf);
        v1 = add_display_window("v1", fake_widget(1), 1);
        v2 = add_display_window("v2", fake_widget(2), 1);
        v3 = add_display_window("v3", fake_widget(3), 1);
        for (display_window *dw : {v1, v2, v3}) {
            connect_typed_window(dw, "view");
            connect_camera(dw, "xy");
        }
        set_current_display_window(v2);
        log().clear();
    }

    void TearDown() override
    {
        // Back to all windows, so that the one-window hook stays idle.
        int32_t off = 0;
        display_update_mode(1, &off, &off);
        set_current_display_window(nullptr);
        for (display_window *dw : {v1, v2, v3})
            del_display_window(dw);
        del_typed_window(tw);
        reset_view_state();
        reset_redraw_state();
        redraw_hook_table() = redraw_hooks{};
        view_hook_table() = view_hooks{};
        reset_stream_state();
        set_redraw_backend(nullptr);
    }

    void click(int tag, uintptr_t button = 50)
    {
        cb_win_transform(fake_widget(button), &tag, nullptr);
    }
};

TEST_F(View, StreamButtonsStartTheirDragOnTheCurrentCamera)
{
    struct {
        int tag;
        int32_t axes;
        stream_function fn;
        int32_t kind;
    } cases[] = {
        {VIEW_ZOOM, 1, view_stream_function, VIEW_ZOOM},
        {VIEW_PAN, 3, view_stream_function, VIEW_PAN},
        {13, 3, orbit_stream_function, VIEW_ROTATE},
        {15, 3, orbit_stream_function, VIEW_ROTATE},
    };
    for (const auto &c : cases) {
        log().clear();
        cam->traf[3] += 1.0f;   // a traf the drag must take as its start
        int tag = c.tag;
        cb_stream_win_transform(nullptr, &tag, nullptr);
        EXPECT_TRUE(log().empty()) << "tag " << c.tag;
        EXPECT_EQ(current_stream().active, 1) << "tag " << c.tag;
        EXPECT_EQ(current_stream().axes, c.axes) << "tag " << c.tag;
        EXPECT_EQ(current_stream().stream_func, c.fn) << "tag " << c.tag;
        EXPECT_EQ(view_stream_kind(), c.kind) << "tag " << c.tag;
        EXPECT_EQ(view_drag_camera(), cam);
        EXPECT_TRUE(same_matrix(cam->start, cam->traf));
    }
    // A kind without a drag keeps the previous one and asks for both axes.
    EXPECT_EQ(select_view_stream_function(4), 3);
    EXPECT_EQ(view_stream_kind(), VIEW_ROTATE);
}

TEST_F(View, NoCurrentWindowIsReported)
{
    set_current_display_window(nullptr);
    EXPECT_EQ(captured_stdout([] { win_transform(VIEW_PAN); }),
              "win_transform : no current window\n");
    EXPECT_EQ(captured_stdout([] { orbit_transform(); }),
              "orbit_transform : no current window\n");
    EXPECT_EQ(current_stream().active, 0);
    click(VIEW_HOME);
    click(VIEW_UPDATE_MODE);
    int32_t all = 0, one = 0;
    display_update_mode(0, &all, &one);
    EXPECT_EQ(all + one, 0) << "the buttons need a current window";
}

TEST_F(View, CancelRestoresTheCameraExactlyAfterAnyDrag)
{
    matrix4 before;
    matrix4copy(before, cam->traf);
    const float gain_before = stream_gain();
    struct {
        int tag;
    } cases[] = {{VIEW_PAN}, {VIEW_ZOOM}, {13}};
    for (const auto &c : cases) {
        int tag = c.tag;
        cb_stream_win_transform(nullptr, &tag, nullptr);
        for (int step = 1; step <= 25; step++)
            started_fn(0.013 * step, -0.007 * step);
        EXPECT_FALSE(same_matrix(cam->traf, before)) << "tag " << c.tag;
        log().clear();
        started_end(1);
        EXPECT_TRUE(same_matrix(cam->traf, before)) << "tag " << c.tag;
        EXPECT_FLOAT_EQ(stream_gain(), gain_before) << "tag " << c.tag;
        EXPECT_EQ(log(), std::vector<std::string>{"release 2"});
        EXPECT_TRUE(current_redraw_request().all);
    }
}

TEST_F(View, DragFollowsTheTotalWithoutAccumulating)
{
    // Many small motions reach the same camera as one motion to the total.
    for (int tag : {VIEW_PAN, 13}) {
        cb_stream_win_transform(nullptr, &tag, nullptr);
        for (int step = 1; step <= 40; step++)
            started_fn(0.01 * step, 0.005 * step);
        matrix4 many;
        matrix4copy(many, cam->traf);
        started_fn(0.4, 0.2);
        EXPECT_TRUE(same_matrix(cam->traf, many)) << "tag " << tag;
        started_end(0);
    }
}

TEST_F(View, ConfirmedDragKeepsTheCameraAndGainFollowsTheZoom)
{
    win_transform(VIEW_ZOOM);
    started_fn(0.25, 0.0);
    started_end(0);
    EXPECT_FLOAT_EQ(cam->traf[15], float(cam->start[15] * (1.0 / std::exp(0.5))));
    EXPECT_FLOAT_EQ(stream_gain(), 2.0f * cam->traf[15]);
    EXPECT_NE(cam->flags & CAMERA_CHANGED, 0);
}

TEST_F(View, ZoomElementStaysWithinItsBounds)
{
    struct {
        double dx;
        float element;
    } drags[] = {
        {0.0, 1.0f}, {0.5, float(1.0 / std::exp(1.0))}, {-0.5, float(std::exp(1.0))},
        {10.0, ZOOM_ELEMENT_MIN}, {-10.0, ZOOM_ELEMENT_MAX},
        {1e6, ZOOM_ELEMENT_MIN}, {-1e6, ZOOM_ELEMENT_MAX},
    };
    for (const auto &d : drags) {
        matrix4 m;
        view_drag_matrix(VIEW_ZOOM, d.dx, 0.3, 4.0f, m);
        EXPECT_FLOAT_EQ(m[15], d.element) << "dx " << d.dx;
        EXPECT_EQ(m[0] + m[5] + m[10], 3.0f);
    }
    struct {
        double value;
        float element;
    } typed[] = {
        {0.0, 1.0f}, {2.0, 0.5f}, {0.00001, ZOOM_ELEMENT_MAX}, {-4.0, 0.25f},
        {1e12, ZOOM_ELEMENT_MIN}, {-0.0, 1.0f},
    };
    for (const auto &t : typed) {
        matrix4 m;
        view_zoom_answer(t.value, m);
        EXPECT_FLOAT_EQ(m[15], t.element) << "value " << t.value;
    }
    EXPECT_EQ(clamp_zoom_element(std::nan("")), ZOOM_ELEMENT_MIN);
}

TEST_F(View, HugeZoomDragsLeaveAnInvertibleCamera)
{
    for (double dx : {1e9, -1e9}) {
        win_transform(VIEW_ZOOM);
        started_fn(dx, 0.0);
        started_end(0);
        EXPECT_GT(std::fabs(cam->traf[15]), 0.0f);
        std::string out = captured_stdout([&] { camera_matrix(cam, CAM_ITRAF); });
        EXPECT_EQ(out, "") << "dx " << dx;
        EXPECT_EQ(cam->flags & CAMERA_ITRAF_STALE, 0);
        click(VIEW_HOME);
    }
}

TEST_F(View, KeyboardInputAsksAndAppliesTheAnswer)
{
    set_view_keyboard_input(1);
    matrix4 start;
    matrix4copy(start, cam->traf);
    win_transform(VIEW_PAN);
    EXPECT_EQ(log(), std::vector<std::string>{"ask [x ?] [y ?] [z ?]"});
    EXPECT_EQ(current_stream().active, 0) << "no stream";
    log().clear();
    const double pan[3] = {1.0, -2.0, 3.0};
    asked(pan, 3);
    matrix4 t, want;
    matrix4translate(t, -1.0f, 2.0f, -3.0f);
    matrix4mult(want, t, start);
    EXPECT_TRUE(same_matrix(cam->traf, want));
    EXPECT_EQ(log(), std::vector<std::string>{"release 2"}) << "the answer ends the command";

    log().clear();
    win_transform(VIEW_ZOOM);
    EXPECT_EQ(log(), std::vector<std::string>{"ask [zoom ? ]"});
    const double zero[1] = {0.0};
    matrix4copy(want, cam->traf);
    asked(zero, 1);
    EXPECT_TRUE(same_matrix(cam->traf, want)) << "a zoom of 0 counts as 1";

    log().clear();
    orbit_transform();
    EXPECT_EQ(log(), std::vector<std::string>{"ask [x ?] [y ?] [z ?]"});
    const double none[3] = {0.0, 0.0, 0.0};
    matrix4copy(want, cam->traf);
    asked(none, 3);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(cam->traf[i], want[i], 1e-5f) << "a rotation by nothing, element " << i;
}

TEST_F(View, HomeResetsTrafAndParallel)
{
    int tag = VIEW_PAN;
    cb_stream_win_transform(nullptr, &tag, nullptr);
    started_fn(0.3, 0.1);
    started_end(0);
    click(VIEW_PARALLEL, 60);
    EXPECT_NE(camera_is_parallel(cam), 0);
    EXPECT_EQ(cam->view[14], 0.0f);
    log().clear();
    click(VIEW_HOME);
    EXPECT_TRUE(same_matrix(cam->traf, cam->home));
    EXPECT_TRUE(same_matrix(cam->view, cam->home));
    EXPECT_EQ(camera_is_parallel(cam), 0);
    EXPECT_FLOAT_EQ(stream_gain(), 2.0f * cam->home[15]);
    // The parallel button shows the camera's state again.
    EXPECT_EQ(log(), std::vector<std::string>{"state 60 0"});
}

TEST_F(View, ToggleButtonsFollowTheCurrentWindowsCamera)
{
    click(VIEW_FLAT, 70);
    EXPECT_EQ(v2->forced, 1);
    EXPECT_TRUE(current_redraw_request().window);
    click(VIEW_PARALLEL, 60);
    // v3 looks through another camera, which is not parallel.
    add_camera(&tw->cameras, "xz", matrix4identity);
    connect_camera(v3, "xz");
    log().clear();
    set_current_display_window(v3);
    EXPECT_EQ(log(), (std::vector<std::string>{"state 70 0", "state 60 0"}));
    log().clear();
    set_current_display_window(v1);
    EXPECT_EQ(log(), (std::vector<std::string>{"state 70 0", "state 60 1"}));
}

TEST_F(View, UpdateModeCyclesThroughThreeStatesAndBack)
{
    struct {
        int32_t all, one;
        const char *label;
        int32_t state;
        int32_t enabled[3];
    } steps[] = {
        {1, 0, "update windows", 1, {1, 1, 1}},
        {0, 1, "one window", 1, {0, 1, 0}},
        {0, 0, "all windows", 0, {1, 1, 1}},
    };
    for (const auto &s : steps) {
        log().clear();
        click(VIEW_UPDATE_MODE, 80);
        int32_t all = -1, one = -1;
        display_update_mode(0, &all, &one);
        EXPECT_EQ(all, s.all) << s.label;
        EXPECT_EQ(one, s.one) << s.label;
        std::vector<std::string> button;
        for (const auto &l : log())
            if (l.rfind("release", 0) != 0)
                button.push_back(l);
        EXPECT_EQ(button, (std::vector<std::string>{std::string("label 80 ") + s.label,
                                                    "state 80 " + std::to_string(s.state)}));
        EXPECT_EQ(v1->enabled, s.enabled[0]) << s.label;
        EXPECT_EQ(v2->enabled, s.enabled[1]) << s.label;
        EXPECT_EQ(v3->enabled, s.enabled[2]) << s.label;
    }
}

TEST_F(View, InOneWindowModeOnlyTheCurrentWindowIsEnabled)
{
    click(VIEW_UPDATE_MODE);
    click(VIEW_UPDATE_MODE);
    set_current_display_window(v3);
    EXPECT_EQ(v1->enabled, 0);
    EXPECT_EQ(v2->enabled, 0);
    EXPECT_EQ(v3->enabled, 1);
    click(VIEW_UPDATE_MODE);
    set_current_display_window(v1);
    EXPECT_EQ(v3->enabled, 1) << "outside one-window mode the hook does nothing";
}

// The rotation by angle about the direction (x, y, z) through the origin,
// right-handed, in double precision.
void axis_rotation(double x, double y, double z, double angle, double out[16])
{
    const double len = std::sqrt(x * x + y * y + z * z);
    x /= len, y /= len, z /= len;
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    const double r[16] = {t * x * x + c,     t * x * y - s * z, t * x * z + s * y, 0,
                          t * x * y + s * z, t * y * y + c,     t * y * z - s * x, 0,
                          t * x * z - s * y, t * y * z + s * x, t * z * z + c,     0,
                          0,                 0,                 0,                 1};
    std::copy(r, r + 16, out);
}

void multiply(double a[16], const double b[16])
{
    double out[16] = {};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++)
                out[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
    std::copy(out, out + 16, a);
}

// The continuous orbit, which only a test switches on: every motion turns the
// camera by the drag's first angle about its second axis and tilts it by the
// change of the second angle about its first (axes as the orbit started);
// while the pointer rests the continuous display turns it again by the first
// angle. Judged by the rotation the camera has made in the end, worked out
// in one piece: n turns by an angle about one axis are one turn by n times
// the angle; tilts about one axis add up to the last angle; a turn by a and
// a tilt by b about perpendicular axes, in either order, make a rotation by
// theta with cos(theta/2) = cos(a/2) cos(b/2). With both axes and rests the
// order tells: the motion turns by a about u (the second axis) and tilts by
// b about v (the first), then the rests turn n times by a about u again, so
// the rotation from the start is T(a) B(b) T(na): its angle follows from
// (n + 1) a and b as above (the trace does not see the order), and it takes
// u to u cos b + sin b (cos a (v x u) + sin a v): the rests leave u where it
// is, the motion's turn swings the tilted u by a alone. Any other order
// (tilt first, the rests before the motion's tilt) swings it by 0 or by
// (n + 1) a. Button 3 brings back the start exactly.
TEST_F(View, ContinuousOrbitTurnsOnWhileThePointerRests)
{
    struct motion {
        double dx, dy;
    };
    const struct {
        std::vector<motion> motions;
        int rests;   // passes of the continuous display that turn the camera
        int cancel;
    } cases[] = {
        {{{0.1, 0.0}}, 0, 0},
        {{{0.1, 0.0}}, 3, 0},
        {{{0.05, 0.0}, {0.08, 0.0}}, 7, 0},
        {{{0.0, 0.05}, {0.0, 0.12}, {0.0, -0.03}}, 4, 0},
        {{{0.07, 0.11}}, 0, 0},
        {{{0.06, 0.1}}, 3, 0},
        {{{-0.08, -0.12}}, 1, 0},
        {{{-0.2, 0.1}, {-0.25, 0.1}}, 5, 1},
    };
    EXPECT_EQ(continuous_orbit(), 0) << "the program's setting";
    set_continuous_orbit(1);
    for (const auto &c : cases) {
        const std::string label = std::to_string(&c - cases);
        matrix4 start;
        matrix4copy(start, cam->traf);
        const double first[3] = {start[0], start[4], start[8]}, second[3] = {start[1], start[5], start[9]};
        const double g = stream_gain() * 0.25 * 3.141592653589793;

        int tag = 13;
        cb_stream_win_transform(nullptr, &tag, nullptr);
        EXPECT_EQ(current_stream().axes, 3) << label;
        ASSERT_TRUE(continuous_display_on()) << label;
        // The first pass draws at once; the orbit has not turned yet.
        continuous_display_proc(nullptr);
        std::string expected_out;
        double turned = 0.0, last_x = 0.0, last_y = 0.0;
        for (const motion &m : c.motions) {
            const double x = -m.dx * g, y = m.dy * g;
            char line[100];
            std::snprintf(line, sizeof line, "orbit_stream_matrix: x %7.5g y %7.5f\n", x, y);
            expected_out += line;
            turned += x;
            last_x = x;
            last_y = y;
        }
        turned += c.rests * last_x;
        EXPECT_EQ(captured_stdout([&] {
                      for (const motion &m : c.motions)
                          started_fn(m.dx, m.dy);
                  }),
                  expected_out)
            << label;
        for (int r = 0; r < c.rests; r++)
            for (int pass = 0; pass < 21; pass++)
                continuous_display_proc(nullptr);
        if (c.cancel) {
            started_end(1);
            EXPECT_TRUE(same_matrix(cam->traf, start)) << label;
            EXPECT_FALSE(continuous_display_on()) << label;
            continue;
        }
        const bool turns = std::any_of(c.motions.begin(), c.motions.end(), [](const motion &m) { return m.dx != 0; });
        const bool tilts = std::any_of(c.motions.begin(), c.motions.end(), [](const motion &m) { return m.dy != 0; });
        if (turns != tilts) {
            // One axis: the start times one rotation by the total angle.
            double want[16], rotation[16];
            std::copy(start, start + 16, want);
            if (turns)
                axis_rotation(second[0], second[1], second[2], turned, rotation);
            else
                axis_rotation(first[0], first[1], first[2], last_y, rotation);
            multiply(want, rotation);
            for (int i = 0; i < 16; i++)
                EXPECT_NEAR(cam->traf[i], want[i], 2e-4 * (1.0 + std::fabs(want[i])))
                    << label << " element " << i;
        } else {
            // Both axes, one motion: the rotation from the start to now,
            // d = start^T * traf (both orthonormal in their 3 x 3 part).
            ASSERT_EQ(c.motions.size(), 1u) << label;
            double d[3][3] = {};
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    for (int k = 0; k < 3; k++)
                        d[i][j] += double(start[k * 4 + i]) * double(cam->traf[k * 4 + j]);
            const double angle = std::acos(std::clamp((d[0][0] + d[1][1] + d[2][2] - 1.0) / 2.0, -1.0, 1.0));
            const double want = 2.0 * std::acos(std::cos(turned / 2.0) * std::cos(last_y / 2.0));
            EXPECT_NEAR(angle, want, 2e-4) << label;
            EXPECT_GT(angle, std::max(std::fabs(turned), std::fabs(last_y)) + 1e-3) << label;
            // Where d takes the turn axis u (the start's second axis).
            const double *u = second, *v = first;
            const double w[3] = {v[1] * u[2] - v[2] * u[1], v[2] * u[0] - v[0] * u[2], v[0] * u[1] - v[1] * u[0]};
            const double a = last_x, b = last_y;
            for (int i = 0; i < 3; i++) {
                const double image = d[i][0] * u[0] + d[i][1] * u[1] + d[i][2] * u[2];
                const double want_image =
                    u[i] * std::cos(b) + std::sin(b) * (std::cos(a) * w[i] + std::sin(a) * v[i]);
                EXPECT_NEAR(image, want_image, 2e-4) << label << " turn axis, component " << i;
            }
        }
        started_end(0);
        EXPECT_FALSE(continuous_display_on()) << label;
    }
    // Off again, an orbit neither prints nor starts the continuous display.
    set_continuous_orbit(0);
    int tag = 13;
    EXPECT_EQ(captured_stdout([&] {
                  cb_stream_win_transform(nullptr, &tag, nullptr);
                  started_fn(0.1, 0.1);
              }),
              "");
    EXPECT_FALSE(continuous_display_on());
    started_end(0);
}

} // namespace
