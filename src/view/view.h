// View commands: panning, zooming, rotating and orbiting the camera of the
// current display window by pointer drags or typed values, the home, camera,
// flat, parallel and update-mode buttons, and the hooks that run when the
// current window changes.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "base/kerneltypes.h"
#include "framework/property.h"

struct camera;
struct display_window;

// Kinds of view drag (the tags of the view buttons).
inline constexpr int32_t VIEW_ZOOM = 6;
inline constexpr int32_t VIEW_PAN = 9;
inline constexpr int32_t VIEW_ROTATE = 13;

// Tags of cb_win_transform.
inline constexpr int32_t VIEW_HOME = 7;
inline constexpr int32_t VIEW_CYCLE_CAMERA = 13;
inline constexpr int32_t VIEW_FLAT = 14;
inline constexpr int32_t VIEW_PARALLEL = 15;
inline constexpr int32_t VIEW_UPDATE_MODE = 16;

// Bounds of the zoom element of a zoom matrix. The lower bound keeps the
// camera invertible: a zero element would collapse its bottom row.
inline constexpr float ZOOM_ELEMENT_MAX = 10000.0f;
inline constexpr float ZOOM_ELEMENT_MIN = 1.0f / ZOOM_ELEMENT_MAX;

// The zoom element made non-negative and kept within the bounds (a zero,
// a non-number or an underflow gives the lower bound).
float clamp_zoom_element(double element);

// The matrix of a drag of (dx, dy) window widths of the given kind and gain.
void view_drag_matrix(int32_t kind, double dx, double dy, float gain, matrix4 out);
// The matrices of typed values: a pan by (x, y, z); a zoom by value (0
// counts as 1); a rotation by x, y, z degrees (Rz Ry Rx).
void view_pan_answer(double x, double y, double z, matrix4 out);
void view_zoom_answer(double value, matrix4 out);
void view_rotate_answer(double x, double y, double z, matrix4 out);

// ---- Drags ------------------------------------------------------------------
// Makes kind the drag kind (zoom, pan and rotate; other kinds keep the
// previous one) and returns its stream axes (bit 1 x, bit 2 y).
int32_t select_view_stream_function(int32_t kind);
int32_t view_stream_kind();

// Starts a view drag on a camera: start := traf, and the camera frame of
// the orbit is taken from it. Null: the current window's camera.
void begin_view_drag(camera *cam);
// The camera of the running view drag.
camera *view_drag_camera();

// traf := M start.
void apply_view_matrix(const matrix4 m);
int view_stream_function(double dx, double dy);
void view_stream_end(int cancel);
// traf := start R M R^-1, with R the rotation of the camera's inverse.
void apply_orbit_matrix(const matrix4 m);
int orbit_stream_function(double dx, double dy);
void orbit_stream_end(int cancel);

void win_transform(int32_t kind);
void orbit_transform();

// ---- Continuous orbit -------------------------------------------------------
// With the continuous orbit set, an orbit drag turns the camera on its own:
// the horizontal drag sets a speed about the camera's second axis, applied
// at every motion and again by the continuous display while the pointer
// rests; the vertical drag tilts it once about the first axis by what it
// changed. Each turn multiplies traf directly. The program leaves it off.
void set_continuous_orbit(int32_t on);
int32_t continuous_orbit();
// The rotation by turn about the second axis of traf as the orbit started,
// times the rotation by tilt about its first axis (identity for tilt 0),
// both through the orbit's point (the origin). Angles in radians.
void continuous_orbit_matrix(double turn, double tilt, matrix4 out);
// Turns the camera again by the orbit's last turn (the continuous display's
// function while the orbit runs).
void continuous_orbit_step(opdata *data);

// ---- Typed values -----------------------------------------------------------
// Keyboard input: the view commands ask for values instead of starting a
// drag (switched by the keyboard button of the transformations).
void set_view_keyboard_input(int32_t on);
int32_t view_keyboard_input();
// Applies typed values to the running drag as the drag kind says, and ends
// it: the pan and zoom through apply_view_matrix, the rotation as an orbit.
void view_keyboard_answer(const double *values, int32_t count);

// ---- Callbacks --------------------------------------------------------------
void cb_stream_win_transform(Widget w, XtPointer client_data, XtPointer call_data);
void cb_win_transform(Widget w, XtPointer client_data, XtPointer call_data);

// ---- Current-window hooks ---------------------------------------------------
void set_window_border(display_window *dw, opdata *data, int32_t on);
void refresh_view_buttons(display_window *dw, opdata *data, int32_t on);
void one_window_hook(display_window *dw, opdata *data, int32_t on);
// Registers set_window_border as a current-window hook.
void register_window_border_hook();

// ---- Providers of the view commands -----------------------------------------
using stream_function = int (*)(double dx, double dy);
using stream_end_function = void (*)(int cancel);
using answer_function = void (*)(const double *values, int32_t count);
// The question box, called through the table below.
void view_ask_questions(int32_t count, const char *const *labels, answer_function answer);
struct view_hooks {
    // Asks count questions with the labels; the answers go to answer. The
    // real question box unless a test puts a recorder in.
    void (*ask_questions)(int32_t count, const char *const *labels,
                          answer_function answer) = view_ask_questions;
    // Cycles the camera of the window (the click handler of the typed
    // windows' set-up), registered by the window contexts above.
    void (*cycle_camera)(display_window *dw) = nullptr;
};
view_hooks &view_hook_table();

// Back to the start state (tests): no drag, mouse input, no buttons known.
void reset_view_state();
