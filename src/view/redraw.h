// Redraw scheduling: a change never draws at once, it requests a redraw,
// and a work procedure performs one redraw when the X event queue has been
// quiet for a few idle passes. Also the drawing of one display window, the
// bookkeeping after it, the update mode of the windows, the switch between
// select sets and the Motif callbacks of the 3D drawing areas.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "base/kerneltypes.h"
#include "framework/property.h"

struct display_window;
struct typed_window;

// ---- Requests ---------------------------------------------------------------
// Idle passes the work procedure waits, once the queue is empty, before it
// draws.
inline constexpr int32_t REDRAW_IDLE_PASSES = 5;

// The one redraw request of the program.
struct redraw_request {
    int32_t all;            // every window
    int32_t typed;          // the windows of typed_win
    typed_window *typed_win;
    int32_t window;         // the windows of window_of's typed window
    display_window *window_of;
    int32_t pending_force;  // OR of the force arguments since the last redraw
    int32_t installed;      // the work procedure is installed
    int32_t num_waits;      // idle passes still to wait
};
const redraw_request &current_redraw_request();

// Each returns 1 when it installed the work procedure, 0 when it was
// installed already.
int32_t display_request(int32_t force);
int32_t request_all_display();
int32_t request_all_display_forced();
int32_t request_window_display(display_window *dw);
int32_t request_typed_window_display(typed_window *tw);
int32_t request_current_window_display();
int32_t request_current_typed_window_display();
// Draws all windows at once (animation playback, enabling a window).
void display_all_now(int32_t force);

// The work procedure: False keeps it installed, True removes it.
Boolean work_disp_all_3D_wins_once(XtPointer client_data);
void perform_display(int32_t force);

// One forced redraw pass of a profiling run: every display window, or the
// current one (what start-up registers with set_redraw_pass).
void profile_redraw_pass(bool all_windows);

// Number of events in the X queue (the display is flushed first); 0 without
// a display.
int count_pending_events();

// ---- Drawing one window -----------------------------------------------------
void redisplay_window(display_window *dw, int32_t force);
void redisplay_current_window(int32_t force);
// All windows of the list are drawn before any of them is ended, so every
// window of a changed typed window is drawn before the flag is cleared.
void redisplay_windows(display_window *list, int32_t force);
void redisplay_typed_window(typed_window *tw, int32_t force);
void redisplay_typed_window_of(display_window *dw, int32_t force);
void display_3D_window(display_window *dw, int32_t force);
void end_display_3D_window(display_window *dw);
// The window display_3D_window is drawing (null outside a draw).
display_window *window_being_drawn();

// Maps window-fixed coordinates (0, 0)..(1, 1) onto -1..1.
extern const matrix4 window_fixed_matrix;

// ---- Update mode and enabled windows ----------------------------------------
// With set non-zero stores the two switches, else reads them into the
// non-null pointers.
void display_update_mode(int32_t set, int32_t *all, int32_t *one);
void set_window_enabled(display_window *dw, int32_t on);
// value for dw, others for every other display window.
void set_windows_enabled(int32_t others, display_window *dw, int32_t value);

// Program-wide flat switch of cb_set_flatmode (nothing draws differently).
int32_t flat_mode();

// ---- Continuous display -----------------------------------------------------
using continuous_func = void (*)(opdata *data);
void continuous_display(int32_t on, continuous_func fn, const opdata *data);
Boolean continuous_display_proc(XtPointer client_data);

// ---- Select sets ------------------------------------------------------------
inline constexpr size_t SELECT_SET_SIZE = 200;
// Returns 0 when name is the set in force already, else 1.
int32_t save_restore_select(const char *name);
const char *current_select_set();

// ---- Motif callbacks of the drawing areas -----------------------------------
void cb_add_3D_win(Widget w, XtPointer client_data, XtPointer call_data);
void cb_disp_3D_win(Widget w, XtPointer client_data, XtPointer call_data);
void cb_resize_3D_win(Widget w, XtPointer client_data, XtPointer call_data);
void cb_pick_3D_win(Widget w, XtPointer client_data, XtPointer call_data);
void cb_set_flatmode(Widget w, XtPointer client_data, XtPointer call_data);
void cb_set_current_window(Widget w, XtPointer client_data, XtPointer call_data);
void cb_save_restore_select(Widget w, XtPointer client_data, XtPointer call_data);
void cb_undo(Widget w, XtPointer client_data, XtPointer call_data);

// ---- Hooks of modules built elsewhere ---------------------------------------
// Each setter replaces one function; a null function (the start) does
// nothing, or answers 0.
struct redraw_hooks {
    // Undo: the snapshot taken after every redraw, and n undo steps (0
    // commits) returning the number of steps taken.
    void (*force_prep_undo)() = nullptr;
    int32_t (*last_undo)(int32_t steps) = nullptr;
    // Custom buttons: release the latched button of a latch slot, set a
    // button's state and its label.
    void (*release_latched_button)(int32_t slot) = nullptr;
    void (*set_button_state)(Widget button, int32_t on) = nullptr;
    void (*set_button_label)(Widget button, const char *label) = nullptr;
    // Info texts of the select sets: saved and restored under a set's name.
    void (*save_info_texts)(const char *name) = nullptr;
    void (*restore_info_texts)(const char *name) = nullptr;
    // Picking: the modifiers of a button-1 click, before the pick.
    void (*set_pick_modifiers)(int32_t shift, int32_t ctrl) = nullptr;
};
redraw_hooks &redraw_hook_table();

// The X side of the scheduler and of the drawing, replaceable so that the
// scheduling can run without a server.
struct redraw_backend {
    XtWorkProcId (*add_work_proc)(XtWorkProc proc, XtPointer data);
    void (*remove_work_proc)(XtWorkProcId id);
    int (*pending_events)();
    int (*is_managed)(Widget w);
    int32_t (*open_3D_win)(Widget w, int32_t *slot_out, int32_t num_buffers);
    int32_t (*set_3D_buffer)(int32_t slot, int32_t buf, int32_t clear);
    void (*set_3D_camera)(int32_t slot, const matrix4 camera_matrix, int32_t square);
    int32_t (*flush_3D_buffer)(int32_t slot, int32_t to, int32_t from);
};
// The X backend.
const redraw_backend &x_redraw_backend();
// Installs a backend (null: the X backend).
void set_redraw_backend(const redraw_backend *backend);

// Back to the start state: no request, no work procedure, both update
// switches off, flat mode off, no select set (tests).
void reset_redraw_state();
