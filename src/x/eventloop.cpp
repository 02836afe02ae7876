/*
 * Runs the X event loop and decides which window each event reaches. MyAppMainLoop and the two
 * drains pass events through do_one_event, which may redirect them to the top of a small window
 * stack, then offers pointer events to an installed filter and leaves the rest to Xt. The stack,
 * the filter and the window-id table are function-local statics that last for the whole run. Both
 * drains hold back a key or button press from dispatch and report it to the caller.
 */
#include "x/eventloop.h"

#include <poll.h>

#include <cstdlib>
#include <vector>

#include "base/errlog.h"
#include "x/appmsg.h"
#include "x/widgetmap.h"
#include "x/widgetnames.h"
#include "x/xapp.h"
#include "x/yotbutton.h"

namespace {

// Live entries are 0 to depth - 1, with the top at depth - 1; free window slots hold Window(-1).
struct input_stack {
    Window window[INPUT_WINDOW_DEPTH];
    bool keys_only[INPUT_WINDOW_DEPTH] = {};
    int depth = 0;
    input_stack()
    {
        for (Window &w : window)
            w = Window(-1);
    }
};

input_stack &input_window_stack()
{
    static input_stack s;
    return s;
}

stream_event_filter &stream_filter()
{
    static stream_event_filter f = nullptr;
    return f;
}

struct win_win_pair {
    Window old_window, new_window;
};

struct win_win_table {
    win_win_pair *pairs = nullptr;
    int used = 0;
    int allocated = 0;
};

win_win_table &win_win_translate()
{
    static win_win_table t;
    return t;
}

} // namespace

void push_input_window(Window window, bool keys_only)
{
    input_stack &s = input_window_stack();
    if (s.depth < INPUT_WINDOW_DEPTH) {
        s.keys_only[s.depth] = keys_only;
        s.window[s.depth++] = window;
    }
}

int pop_input_window()
{
    input_stack &s = input_window_stack();
    if (s.depth > 0) {
        s.window[--s.depth] = Window(-1);
        s.keys_only[s.depth] = false;
    }
    return s.depth;
}

int remove_input_window(Window window)
{
    input_stack &s = input_window_stack();
    for (int i = s.depth - 1; i >= 0; i--) {
        if (s.window[i] != window)
            continue;
        // Closes the gap so the others keep their order, then pops the duplicate left on top:
        // removing A from A, B, C gives B, C, C and then B, C with depth 2.
        for (int j = i; j + 1 < s.depth; j++) {
            s.window[j] = s.window[j + 1];
            s.keys_only[j] = s.keys_only[j + 1];
        }
        return pop_input_window();
    }
    return s.depth;
}

Window top_input_window()
{
    const input_stack &s = input_window_stack();
    return s.depth > 0 ? s.window[s.depth - 1] : 0;
}

int input_window_depth()
{
    return input_window_stack().depth;
}

void set_stream_event_filter(stream_event_filter filter)
{
    stream_filter() = filter;
}

void do_one_event(XEvent *event)
{
    const int type = event->type;
    // A key held with Control is a menu's accelerator (Ctrl+Z while a
    // question waits): it stays on the window the server sent it to, from
    // which the menus take it; the field being edited has no use for it.
    const bool accelerator = type == KeyPress && (event->xkey.state & ControlMask) != 0;
    const input_stack &s = input_window_stack();
    const bool button = type == ButtonPress || type == ButtonRelease;
    // With a keys-only top, a plain key is redirected but a click keeps its window; motion is
    // never redirected. The rewrite comes before the filter, which therefore sees the new window.
    if (s.depth > 0 && !accelerator && (type == KeyPress || (button && !s.keys_only[s.depth - 1])))
        event->xany.window = top_input_window();
    if (stream_filter() != nullptr &&
        (type == ButtonPress || type == ButtonRelease || type == MotionNotify) &&
        stream_filter()(event) != 0)
        return;
    XtDispatchEvent(event);
}

bool drain_pending_events()
{
    // XtAppNextEvent blocks on an empty queue, so it is called only once an X event is known to be
    // waiting.
    while (XtAppPending(app().app_context) & XtIMXEvent) {
        XEvent event;
        XtAppNextEvent(app().app_context, &event);
        if (event.type == ButtonPress || event.type == KeyPress)
            return true;
        do_one_event(&event);
    }
    return false;
}

bool drain_events_until(std::chrono::steady_clock::time_point until)
{
    const int fd = ConnectionNumber(app().app_display);
    for (;;) {
        if (drain_pending_events())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        // The cast above drops the fraction, so one millisecond is added: with 2.7 ms left, the
        // count is 2 and the wait 3. Whatever ends the wait, the loop drains and reads the clock
        // again.
        poll(&p, 1, int(left.count()) + 1);
    }
}

void MyAppMainLoop(start_callback_func start, bool test_flag)
{
    XtRealizeWidget(app().app_shell);
    if (start != nullptr)
        start();
    // "####" matches no name: it stands for "none".
    if (test_flag)
        map_and_unmap(app().app_shell, "test.*", "####");
    map_and_unmap(app().app_shell, "####", "widget-0-2824-17");
    map_and_unmap(app().app_shell, "####", "widget-0-441-3");
    trace(DEBUG_TRACE, "MyAppMainLoop", "Started\n");
    for (;;) {
        // A button latched until the loop turns pops up before the wait.
        release_latched_button(1);
        XEvent event;
        XtAppNextEvent(app().app_context, &event);
        do_one_event(&event);
    }
}

void run_plain_main_loop()
{
    XtRealizeWidget(app().app_shell);
    XtAppMainLoop(app().app_context);
    // Reached when Xt's loop returns, as it does once the context's exit flag is set; this
    // function itself must not return.
    exit(0);
}

void add_win_win_link(Window old_window, Window new_window)
{
    win_win_table &t = win_win_translate();
    trace(DEBUG_EVENTS, "add_win_win_link", "orignal %lx --> new %lx allocated %d curr %d\n",
          (unsigned long)old_window, (unsigned long)new_window, t.allocated, t.used);
    if (t.used == t.allocated) {
        int want = t.allocated + 5;
        // On failure realloc leaves the old block untouched, so only this link is lost.
        void *grown = realloc(t.pairs, size_t(want) * sizeof(win_win_pair));
        if (grown == nullptr) {
            app_message("add_win_win_link",
                        "cannot (re)allocate win_win_translate with %d entries\n", want);
            return;
        }
        t.pairs = static_cast<win_win_pair *>(grown);
        t.allocated = want;
    }
    t.pairs[t.used++] = {old_window, new_window};
}

Window find_win_win_translation(Window window)
{
    const win_win_table &t = win_win_translate();
    // Searched from the newest, so a later link for the same new window wins. One step only: the
    // result is not looked up again.
    for (int i = t.used - 1; i >= 0; i--) {
        if (t.pairs[i].new_window == window) {
            trace(DEBUG_DETAIL, "find_win_win_translation", "%lx --> %lx\n",
                  (unsigned long)window, (unsigned long)t.pairs[i].old_window);
            return t.pairs[i].old_window;
        }
    }
    return window;
}

int get_border_width(Window window)
{
    if (window == 0)
        return -1;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(app().app_display, window, &attributes))
        return -1;
    return attributes.border_width;
}
