// Pointer streams: once started, dragging with button 2 turns the pointer's
// motion into normalised drag values for a stream function, button 1
// confirms and button 3 cancels. The main loop hands button and motion
// events to the stream while one runs. Also the cursor that shows the
// stream's state and a list of button-3 popup menus suspended meanwhile.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

using StreamFunc = int (*)(double x, double y);
using EndStreamFunc = void (*)(int cancel);

struct stream_state {
    int32_t active = 0;
    int32_t direct_mode = 1;
    int32_t dragging = 0;
    int32_t allowed_axes = 3; // bit 0x1 x, bit 0x2 y
    int32_t axes = 3;
    int32_t stream_button = 2, confirm_button = 1, cancel_button = 3;
    int32_t last_position[2] = {0, 0}; // root coordinates
    int32_t have_last = 0;             // last_position holds a real position
    int32_t last_delta[2] = {0, 0};
    float totals[2] = {0.0f, 0.0f};
    float stream_width = 0.0f, stream_height = 0.0f;
    StreamFunc stream_func = nullptr;
    EndStreamFunc end_func = nullptr;
    Widget widget = nullptr;
    int32_t trace = 0;
};

// The program's one stream.
stream_state &current_stream();

int32_t start_stream(Widget widget, int32_t axes, StreamFunc fn, EndStreamFunc end);
// Ends the running stream (a stream ended twice stays ended).
void end_stream();
// Ends the running stream as button 3 does: its end function is called
// with cancel 1 after the stream has ended. Nothing when none runs.
void cancel_stream();
// The event handler: returns the stream function's result for a motion.
int handle_stream(Widget widget, XtPointer client, XEvent *event, Boolean *continue_dispatch);
// The main loop's filter: hands button and motion events to a running
// stream; 1 when it took the event.
int stream_event_filter_func(XEvent *event);
int32_t set_stream_axes(int32_t set, int32_t clear);
unsigned int button_to_button_mask(int32_t button);
void update_stream_cursor();
void get_stream_pointer(int32_t kind, double *x, double *y);
void get_stream_window_pointer(int32_t slot, int32_t kind, double *x, double *y);

// Adds ButtonMotionMask to the windows of the managed widgets below widget
// (once).
void set_event_masks(Widget widget);
void set_children_motion_masks(Widget widget, long mask, int32_t remove);
void set_widget_motion_mask(Widget widget, long mask);

// Popup menus posted by button 3 outside streams.
void add_postmenu(Widget widget, Widget menu);
void remove_postmenu(Widget widget, Widget menu);
void remove_menu_from_list(Widget widget, Widget menu);
void set_postmenu_handlers(int32_t remove);
void PostMenu(Widget widget, XtPointer menu, XEvent *event, Boolean *continue_dispatch);

// Back to the start state (tests).
void reset_stream_state();
