/*
 * Changes the current window's camera in answer to button callbacks, pointer drags and typed
 * numbers. A view command picks a drag kind, begin_view_drag copies the camera's traf to start,
 * and then either a stream is started or, with keyboard input on, questions are asked. Each motion
 * or answer becomes a small matrix that is combined with start and written back as the new traf.
 * One shared view_state carries the kind, the camera and the orbit's data between these calls, so
 * begin_view_drag has to run before a matrix is applied. The rest handles buttons and hooks that
 * follow the current window.
 */
#include "view/view.h"

#include <Xm/Xm.h>

#include <cmath>
#include <cstdio>

#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "linalg/matrix4.h"
#include "view/redraw.h"
#include "view/stream.h"
#include "view/win3d.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/literals.h"
#include "x/questionbox.h"
#include "x/widgetnames.h"

namespace {

constexpr double pi = 3.141592653589793;

// Everything the view commands keep between calls.
struct view_state {
    int32_t kind = VIEW_PAN;
    int32_t keyboard = 0;
    // Not owned. It is left set when a drag ends, and typed answers rely on it because they arrive
    // without a camera of their own.
    camera *cam = nullptr;  // camera of the running drag
    matrix4 frame = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // R
    matrix4 iframe = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // R^-1
    // Both buttons stay null until they are first pressed, and set_button_state skips a null
    // button, so a refresh before that is harmless.
    Widget flat_button = nullptr;
    Widget parallel_button = nullptr;
    // These two flags stop a hook from being added again at each press of its button.
    bool buttons_hook_registered = false;
    bool one_window_hook_registered = false;
    // The continuous orbit (off unless set): traf when the orbit started, the
    // last two orbit values and the point the orbit turns about.
    int32_t continuous_orbit = 0;
    matrix4 orbit_traf = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // orbit_x is the turn that continuous_orbit_step repeats. orbit_y is the tilt already applied,
    // kept so that the next motion can add just the difference.
    double orbit_x = 0.0, orbit_y = 0.0;
    float orbit_point[3] = {0.0f, 0.0f, 0.0f};
};

view_state &state()
{
    static view_state s;
    return s;
}

const char *const xyz_labels[] = {"x ?", "y ?", "z ?"};
const char *const zoom_labels[] = {"zoom ? "};

void release_drag_button()
{
    // The hook is optional. Button 2 is the one the stream drags with by default.
    if (redraw_hook_table().release_latched_button != nullptr)
        redraw_hook_table().release_latched_button(2);
}

void set_button_state(Widget button, int32_t on)
{
    if (button != nullptr && redraw_hook_table().set_button_state != nullptr)
        redraw_hook_table().set_button_state(button, on);
}

void set_button_label(Widget button, const char *label)
{
    if (button != nullptr && redraw_hook_table().set_button_label != nullptr)
        redraw_hook_table().set_button_label(button, label);
}

// Puts the drag's camera back to where the drag started.
void restore_start()
{
    camera *cam = state().cam;
    if (cam == nullptr)
        return;
    // Same effect as apply_view_matrix with an identity matrix: start is still the traf copied by
    // begin_view_drag, since applying a matrix writes traf and not start.
    set_camera_matrix(cam, 1, CAM_TRAF, cam->start);
    recompute_stream_gain(cam);
    request_all_display();
}

void ask_view_questions()
{
    const view_hooks &h = view_hook_table();
    if (h.ask_questions == nullptr)
        return;
    // The count has to match the length of the label array: one for the zoom, three for the
    // others. The answers come back through view_keyboard_answer, which also ends the command.
    if (state().kind == VIEW_ZOOM)
        h.ask_questions(1, zoom_labels, view_keyboard_answer);
    else
        h.ask_questions(3, xyz_labels, view_keyboard_answer);
}

void start_view_stream(int32_t axes, stream_function fn, stream_end_function end)
{
    Widget main = nullptr;
    lookup_widget_name("kurvo_main", &main);
    start_stream(main, axes, fn, end);
}

void register_buttons_hook()
{
    view_state &s = state();
    if (s.buttons_hook_registered)
        return;
    add_cw_callback(refresh_view_buttons, nullptr);
    s.buttons_hook_registered = true;
}

// all windows (0, 0) -> update windows (1, 0) -> one window (0, 1) -> all.
void cycle_update_mode(Widget button, display_window *current)
{
    // A first argument of 0 reads the two flags and 1 writes them. Both flags clear means all
    // windows.
    int32_t all = 0, one = 0;
    display_update_mode(0, &all, &one);
    if (!all && !one) {
        all = 1;
        display_update_mode(1, &all, &one);
        set_button_label(button, "update windows");
        set_button_state(button, 1);
    } else if (all) {
        all = 0;
        one = 1;
        display_update_mode(1, &all, &one);
        set_button_label(button, "one window");
        set_button_state(button, 1);
        view_state &s = state();
        // The hook stays registered after this mode is left. That does no harm, because
        // one_window_hook tests the mode itself on each call.
        if (!s.one_window_hook_registered) {
            add_cw_callback(one_window_hook, nullptr);
            s.one_window_hook_registered = true;
        }
        set_windows_enabled(0, current, 1);
    } else {
        all = one = 0;
        display_update_mode(1, &all, &one);
        set_button_label(button, "all windows");
        set_button_state(button, 0);
        set_windows_enabled(1, nullptr, 1);
    }
}

} // namespace

void view_ask_questions(int32_t count, const char *const *labels, answer_function answer)
{
    ask_number_questions(count, labels, answer);
}

view_hooks &view_hook_table()
{
    static view_hooks hooks;
    return hooks;
}

void reset_view_state()
{
    // The hooks stay registered: the current-window hook list keeps them.
    view_state &s = state();
    // Clearing these flags too would make the next button press add the same hook a second time.
    const bool buttons = s.buttons_hook_registered, one = s.one_window_hook_registered;
    s = view_state{};
    s.buttons_hook_registered = buttons;
    s.one_window_hook_registered = one;
}

// ---- Matrices ---------------------------------------------------------------

float clamp_zoom_element(double element)
{
    element = std::fabs(element);
    // Written as a negated comparison so that a non-number, which fails every comparison, takes
    // this branch and gives the lower bound. The sign is already gone here: -2 becomes 2.
    if (!(element >= double(ZOOM_ELEMENT_MIN)))
        return ZOOM_ELEMENT_MIN;
    if (element > double(ZOOM_ELEMENT_MAX))
        return ZOOM_ELEMENT_MAX;
    return float(element);
}

void view_drag_matrix(int32_t kind, double dx, double dy, float gain, matrix4 out)
{
    const double g = gain;
    switch (kind) {
    case VIEW_PAN:
        // The signs are reversed because the matrix moves the camera: for the picture to follow
        // the pointer, the camera goes the other way.
        matrix4translate(out, float(-dx * g), float(-dy * g), 0.0f);
        return;
    case VIEW_ROTATE: {
        matrix4 rx, ry;
        // At gain 1 a drag of one window width turns by pi/4, that is 45 degrees. The horizontal
        // drag turns about y and the vertical one about x.
        matrix4rotatex(rx, float(dy * g * 0.25 * pi));
        matrix4rotatey(ry, float(dx * g * 0.25 * pi));
        matrix4mult(out, rx, ry);
        return;
    }
    case VIEW_ZOOM:
        matrix4copy(out, matrix4identity);
        // Exponential, so equal drags zoom by equal factors and opposite drags cancel: dx 0 gives
        // 1, dx 0.5 gives about 0.37 and dx -0.5 about 2.72. Beyond dx of about 4.6 the result
        // drops under 0.0001 and is held there. The gain and dy play no part.
        out[15] = clamp_zoom_element(1.0 / std::exp(dx * 2.0));
        return;
    default:
        matrix4copy(out, matrix4identity);
    }
}

void view_pan_answer(double x, double y, double z, matrix4 out)
{
    matrix4translate(out, float(-x), float(-y), float(-z));
}

void view_zoom_answer(double value, matrix4 out)
{
    // Zero stands for no zoom and avoids the division by zero. Otherwise a value of 2 gives an
    // element of 0.5, and so does -2, since the clamp drops the sign.
    if (value == 0.0)
        value = 1.0;
    matrix4copy(out, matrix4identity);
    out[15] = clamp_zoom_element(1.0 / value);
}

void view_rotate_answer(double x, double y, double z, matrix4 out)
{
    const double to_radians = pi / 180.0;
    matrix4 rx, ry, rz, zy;
    matrix4rotatex(rx, float(x * to_radians));
    matrix4rotatey(ry, float(y * to_radians));
    matrix4rotatez(rz, float(z * to_radians));
    // The matrices act on column vectors, so in Rz Ry Rx the x rotation is applied first and the z
    // rotation last. Another order gives another orientation for the same three numbers.
    matrix4mult(zy, rz, ry);
    matrix4mult(out, zy, rx);
}

// ---- Drags ------------------------------------------------------------------

int32_t select_view_stream_function(int32_t kind)
{
    // The zoom asks for the x axis alone because its matrix reads just dx. An unknown kind leaves
    // the stored kind as it was but still gets both axes.
    switch (kind) {
    case VIEW_ZOOM:
        state().kind = kind;
        return 1;
    case VIEW_PAN:
    case VIEW_ROTATE:
        state().kind = kind;
        return 3;
    default:
        return 3;
    }
}

int32_t view_stream_kind()
{
    return state().kind;
}

void begin_view_drag(camera *cam)
{
    view_state &s = state();
    if (cam == nullptr && current_display_window() != nullptr)
        cam = current_display_window()->cam;
    // Stored even when null, so that a later apply or cancel does nothing instead of moving the
    // camera of an earlier drag.
    s.cam = cam;
    if (cam == nullptr)
        return;
    // Later motions are computed from this copy, and a cancel goes back to it.
    matrix4copy(cam->start, cam->traf);
    // The camera frame K: the rotation of traf (translation cleared, axes
    // normalised). The orbit turns about the camera's own axes, so it is
    // expressed through R = K^-1.
    matrix4 k;
    matrix4copy(k, cam->traf);
    // A zoom leaves a value other than 1 in element 15, so it is reset along with the translation.
    // What remains for the axis normalisation is the rotation part.
    k[3] = k[7] = k[11] = 0.0f;
    k[15] = 1.0f;
    matrix4normalaxes(k, k);
    matrix4 r;
    matrix4copy(r, matrix4identity);
    // If K cannot be inverted, both matrices become the identity and an orbit reduces to start
    // times M.
    if (matrix4itraf(r, k, "get_coord_system")) {
        matrix4copy(s.frame, r);
        matrix4copy(s.iframe, k);
    } else {
        matrix4copy(s.frame, matrix4identity);
        matrix4copy(s.iframe, matrix4identity);
    }
}

camera *view_drag_camera()
{
    return state().cam;
}

void apply_view_matrix(const matrix4 m)
{
    camera *cam = state().cam;
    if (cam == nullptr)
        return;
    matrix4 traf;
    // Computed from start and not from the present traf, so the drag values have to be totals
    // since the drag began. Repeating a motion gives the same camera, and rounding doesn't pile up
    // over a long drag.
    matrix4mult(traf, m, cam->start);
    set_camera_matrix(cam, 1, CAM_TRAF, traf);
    request_all_display();
    // view_stream_function reads the gain again at the next motion, so it is renewed after each
    // change of traf.
    recompute_stream_gain(cam);
}

int view_stream_function(double dx, double dy)
{
    // With keyboard input the drag values are ignored. The camera changes later, when
    // view_keyboard_answer gets the numbers.
    if (state().keyboard) {
        ask_view_questions();
        return 0;
    }
    matrix4 m;
    view_drag_matrix(state().kind, dx, dy, stream_gain(), m);
    apply_view_matrix(m);
    return 0;
}

void view_stream_end(int cancel)
{
    // A confirmed drag needs no work on the camera, since its last motion already set traf. The
    // button is released in both cases.
    if (cancel)
        restore_start();
    release_drag_button();
}

void apply_orbit_matrix(const matrix4 m)
{
    view_state &s = state();
    camera *cam = s.cam;
    if (cam == nullptr)
        return;
    if (s.continuous_orbit) {
        // The continuous orbit's rotations are in the camera's axes already
        // and add up: each one turns the camera further.
        matrix4 traf;
        // Multiplying the present traf makes repeated calls add up. start is left alone, so a
        // cancel still undoes the whole orbit.
        matrix4mult(traf, cam->traf, m);
        set_camera_matrix(cam, 1, CAM_TRAF, traf);
        request_all_display();
        return;
    }
    matrix4 rm, orbit, traf;
    // The product is start R M K. When start is a translation T times the rotation K, start R
    // leaves T and the result is T M K: the turn goes in between the two and the camera's position
    // stays as it was.
    matrix4mult(rm, s.frame, m);
    matrix4mult(orbit, rm, s.iframe);
    matrix4mult(traf, cam->start, orbit);
    set_camera_matrix(cam, 1, CAM_TRAF, traf);
    request_all_display();
}

int orbit_stream_function(double dx, double dy)
{
    if (state().keyboard) {
        ask_view_questions();
        return 0;
    }
    view_state &s = state();
    matrix4 m;
    if (s.continuous_orbit) {
        // The angles the plain orbit would turn by: the first one keeps
        // turning the camera while the pointer stays, the second one turns
        // it once by what it changed.
        const double g = stream_gain() * 0.25 * pi;
        // These match the angles of the plain orbit below, which passes -dx to view_drag_matrix.
        const double x = -dx * g, y = dy * g;
        std::printf("orbit_stream_matrix: x %7.5lg y %7.5lf\n", x, y);
        std::fflush(stdout);
        // The tilt is a difference because the result is multiplied into the present traf: after a
        // tilt of 0.2, a motion to 0.3 adds 0.1. The turn goes in whole at each motion, so it acts
        // as a speed. orbit_y must be updated after this call, not before.
        continuous_orbit_matrix(x, y - s.orbit_y, m);
        s.orbit_x = x;
        s.orbit_y = y;
    } else {
        view_drag_matrix(VIEW_ROTATE, -dx, dy, stream_gain(), m);
    }
    apply_orbit_matrix(m);
    return 0;
}

void continuous_orbit_matrix(double turn, double tilt, matrix4 out)
{
    const view_state &s = state();
    // Columns 1 and 0 of the traf saved when the orbit started. Using the saved matrix keeps both
    // axes fixed while traf itself turns.
    const float second[3] = {s.orbit_traf[1], s.orbit_traf[5], s.orbit_traf[9]};
    const float first[3] = {s.orbit_traf[0], s.orbit_traf[4], s.orbit_traf[8]};
    matrix4 about_second, about_first;
    matrix4rotatel(about_second, s.orbit_point, second, float(turn));
    if (tilt == 0.0)
        matrix4copy(about_first, matrix4identity);
    else
        matrix4rotatel(about_first, s.orbit_point, first, float(tilt));
    matrix4mult(out, about_second, about_first);
}

void continuous_orbit_step(opdata *)
{
    matrix4 m;
    // The tilt is zero here because the motion that caused it has already applied it. Before the
    // first motion orbit_x is 0 and the step turns nothing.
    continuous_orbit_matrix(state().orbit_x, 0.0, m);
    apply_orbit_matrix(m);
}

void set_continuous_orbit(int32_t on)
{
    state().continuous_orbit = on != 0;
}

int32_t continuous_orbit()
{
    return state().continuous_orbit;
}

void orbit_stream_end(int cancel)
{
    // Stopped before the camera is restored, so that no further step turns it away from start.
    // Plain orbits and typed rotations pass through here as well.
    continuous_display(0, nullptr, nullptr);
    if (cancel)
        restore_start();
    release_drag_button();
}

void win_transform(int32_t kind)
{
    // The kind is stored before the window is checked, so it changes even when the command is
    // refused.
    const int32_t axes = select_view_stream_function(kind);
    display_window *dw = current_display_window();
    if (dw == nullptr) {
        refusal_message("win_transform", "no current window\n");
        return;
    }
    begin_view_drag(dw->cam);
    if (dw->cam == nullptr)
        return;
    // One direct call takes the place of the stream: with keyboard input on it asks the questions
    // and returns.
    if (state().keyboard)
        view_stream_function(0.0, 0.0);
    else
        start_view_stream(axes, view_stream_function, view_stream_end);
}

void orbit_transform()
{
    const int32_t axes = select_view_stream_function(VIEW_ROTATE);
    display_window *dw = current_display_window();
    if (dw == nullptr) {
        refusal_message("orbit_transform", "no current window\n");
        return;
    }
    begin_view_drag(dw->cam);
    if (dw->cam == nullptr)
        return;
    view_state &s = state();
    // All of this is set before the continuous display starts, because its step function reads the
    // saved axes and the last turn.
    if (s.continuous_orbit) {
        matrix4copy(s.orbit_traf, dw->cam->traf);
        s.orbit_x = s.orbit_y = 0.0;
        continuous_display(1, continuous_orbit_step, nullptr);
    }
    if (s.keyboard)
        orbit_stream_function(0.0, 0.0);
    else
        start_view_stream(axes, orbit_stream_function, orbit_stream_end);
}

// ---- Typed values -----------------------------------------------------------

void set_view_keyboard_input(int32_t on)
{
    state().keyboard = on != 0;
}

int32_t view_keyboard_input()
{
    return state().keyboard;
}

void view_keyboard_answer(const double *values, int32_t count)
{
    // Missing answers count as 0, which the zoom takes as 1 and the pan and rotation take as no
    // movement. Answers past the third are ignored.
    double v[3] = {0.0, 0.0, 0.0};
    for (int32_t i = 0; i < count && i < 3 && values != nullptr; i++)
        v[i] = values[i];
    matrix4 m;
    // The kind chosen when the command began decides how the numbers are read. Each branch ends
    // the command itself, since no stream is running to do it.
    switch (state().kind) {
    case VIEW_ZOOM:
        view_zoom_answer(v[0], m);
        apply_view_matrix(m);
        view_stream_end(0);
        return;
    case VIEW_ROTATE:
        view_rotate_answer(v[0], v[1], v[2], m);
        apply_orbit_matrix(m);
        orbit_stream_end(0);
        return;
    default:
        view_pan_answer(v[0], v[1], v[2], m);
        apply_view_matrix(m);
        view_stream_end(0);
    }
}

// ---- Callbacks --------------------------------------------------------------

void cb_stream_win_transform(Widget, XtPointer client_data, XtPointer)
{
    const int32_t tag = callback_tag(client_data);
    // 13 is also VIEW_ROTATE, so rotation by this callback goes through the orbit. Other tags go
    // to win_transform, where an unknown one keeps the previous kind.
    if (tag == 13 || tag == 15)
        orbit_transform();
    else
        win_transform(tag);
}

void cb_win_transform(Widget w, XtPointer client_data, XtPointer)
{
    display_window *dw = current_display_window();
    if (dw == nullptr)
        return;
    view_state &s = state();
    // These tags are numbered apart from the drag kinds: 13 cycles the camera here but means
    // rotation in cb_stream_win_transform.
    switch (callback_tag(client_data)) {
    case VIEW_HOME:
        if (dw->cam == nullptr)
            return;
        set_camera_matrix(dw->cam, 1, CAM_TRAF, dw->cam->home);
        set_camera_parallel(dw->cam, 0);
        request_all_display();
        // Called by hand because going home switches parallel off without a change of current
        // window, so the hook would not run and the button would keep its old state.
        refresh_view_buttons(dw, nullptr, 1);
        recompute_stream_gain(dw->cam);
        return;
    case VIEW_CYCLE_CAMERA:
        set_current_display_window(dw);
        if (view_hook_table().cycle_camera != nullptr)
            view_hook_table().cycle_camera(dw);
        return;
    case VIEW_FLAT:
        toggle_3D_flat_mode();
        dw->forced = 1;
        request_current_window_display();
        s.flat_button = w;
        register_buttons_hook();
        return;
    case VIEW_PARALLEL:
        if (dw->cam == nullptr)
            return;
        set_camera_parallel(dw->cam, camera_is_parallel(dw->cam) ? 0 : 1);
        request_all_display();
        // Remembered so that refresh_view_buttons can show the right state when another window
        // becomes current.
        s.parallel_button = w;
        register_buttons_hook();
        return;
    case VIEW_UPDATE_MODE:
        cycle_update_mode(w, dw);
        return;
    default:
        return;
    }
}

// ---- Current-window hooks ---------------------------------------------------

void set_window_border(display_window *dw, opdata *, int32_t on)
{
    if (dw == nullptr || dw->widget == nullptr)
        return;
    Dimension border = 0;
    XtVaGetValues(dw->widget, XmNborderWidth, &border, nullptr);
    // A widget with no border of its own has nothing to colour, so its parent's border is used
    // instead.
    Widget target = border != 0 ? dw->widget : XtParent(dw->widget);
    if (target == nullptr)
        return;
    // A colour that cannot be fetched leaves the border as it is.
    Pixel pixel = 0;
    XtVaGetValues(target, XmNborderColor, &pixel, nullptr);
    const Pixel before = pixel;
    fetch_color_literal(&pixel, on ? "wb_red_color" : "wb_blue_color");
    if (pixel != before)
        XtVaSetValues(target, XmNborderColor, pixel, nullptr);
}

void refresh_view_buttons(display_window *, opdata *, int32_t on)
{
    // The window passed in is ignored in favour of the current one. Calls with on 0 are skipped,
    // since the buttons describe the window that is current now.
    display_window *current = current_display_window();
    if (!on || current == nullptr)
        return;
    set_button_state(state().flat_button, 0);
    set_button_state(state().parallel_button, camera_is_parallel(current->cam) ? 1 : 0);
}

void one_window_hook(display_window *dw, opdata *, int32_t on)
{
    int32_t one = 0;
    display_update_mode(0, nullptr, &one);
    if (one)
        set_window_enabled(dw, on);
}

void register_window_border_hook()
{
    add_cw_callback(set_window_border, nullptr);
}
