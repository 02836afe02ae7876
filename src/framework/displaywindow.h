// Display windows: drawing areas of the interface bound to a typed window,
// one of its cameras and a 3D window slot; the current display window and
// the hooks that run when it changes.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "framework/property.h"

struct typed_window;
struct camera;

struct display_window {
    char name[NAME_SIZE];   // the drawing area's name, e.g. "win_window1"
    camera *cam;            // the camera it looks through, null until connected
    Widget widget;
    int32_t slot_open;      // 0 until the slot is opened
    int32_t slot;           // 3D window slot, -1 while none
    int32_t enabled;        // 1 at creation
    int32_t num_buffers;    // 1, 2 or 3
    int32_t forced;         // 1: redraw whatever the typed window says
    typed_window *tw;       // what it shows, null until connected
    display_window *next;   // sorted by name (strcmp)
};

display_window *add_display_window(const char *name, Widget widget, int32_t num_buffers);
void del_display_window(display_window *dw);
display_window *find_display_window(const char *name);
display_window *find_display_window_by_widget(Widget widget);
Widget display_window_widget(display_window *dw);
// Head of the program-wide list, sorted by name.
display_window *display_window_list();
typed_window *connect_typed_window(display_window *dw, const char *name);
void connect_camera(display_window *dw, const char *name);
const char *display_camera_name(display_window *dw);

// ---- Current window ---------------------------------------------------------
using cw_callback_func = void (*)(display_window *dw, opdata *data, int32_t on);
struct cw_callback {
    cw_callback_func fn;
    opdata data;
    cw_callback *next;
};
void add_cw_callback(cw_callback_func fn, const opdata *data);
void run_cw_callbacks(display_window *dw, int32_t on);
void set_current_display_window(display_window *dw);
display_window *current_display_window();
display_window *reselected_display_window();

// Gain of the pointer-stream transformations.
inline constexpr float stream_gain_base = 2.0f;
float stream_gain();
void set_stream_gain(float gain);
// stream_gain := stream_gain_base x element (3,3) of the camera's traf.
void recompute_stream_gain(const camera *cam);
