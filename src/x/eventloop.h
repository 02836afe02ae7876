// The main event loop of kurvo and its small pieces of X glue: the
// input-window stack, the pending-event drain and the window-id translation.
#pragma once

#include <X11/Intrinsic.h>

#include <chrono>
#include <cstddef>

inline constexpr int INPUT_WINDOW_DEPTH = 8;

// Puts window on top of the input-window stack (a ninth push is ignored).
// A window pushed for keys only takes the key presses but lets button
// presses and releases go where they fall: a field waiting for an answer
// keeps the keys while the user clicks elsewhere (a view, a menu, a drag).
void push_input_window(Window window, bool keys_only = false);
// Removes the top window; returns the new depth (0 when it was empty).
int pop_input_window();
// Removes the topmost entry of window wherever it lies (a field whose
// editing ends below another field's); returns the new depth.
int remove_input_window(Window window);
// The top window, 0 when the stack is empty.
Window top_input_window();
int input_window_depth();

// Takes the button and motion events of an active pointer stream in direct
// mode; returns non-zero when it took the event. Installed by the pointer
// streams; absent until then.
using stream_event_filter = int (*)(XEvent *event);
void set_stream_event_filter(stream_event_filter filter);

// Dispatches one X event: key presses (but those held with Control, the
// menus' accelerators) and button events go to the top of the input-window
// stack (button events only when it was not pushed for keys only);
// pointer-stream events go to the stream.
void do_one_event(XEvent *event);

// Dispatches queued X events; true when a key or button press was taken
// (that event is consumed), false when the queue ran empty first.
bool drain_pending_events();
// Dispatches X events as they come until the given moment; true as soon as
// a key or button press was taken (that event is consumed).
bool drain_events_until(std::chrono::steady_clock::time_point until);

using start_callback_func = void (*)();

// Realises the shell, runs the start callback and loops for ever dispatching
// X events.
[[noreturn]] void MyAppMainLoop(start_callback_func start, bool test_flag);

// Realises the shell and runs Xt's own loop.
[[noreturn]] void run_plain_main_loop();

// The window-id translation table.
void add_win_win_link(Window old_window, Window new_window);
Window find_win_win_translation(Window window);

// Border width of an X window, -1 for window 0.
int get_border_width(Window window);
