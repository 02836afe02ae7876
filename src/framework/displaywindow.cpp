/*
 * Keeps the display windows in one name-sorted list, ties each to a typed window and one of its
 * cameras, and tracks the current window. A window is added first, then connected to a typed
 * window and only then to a camera, because cameras are looked up in the typed window's list.
 * Changing the current window runs the hooks for the window left and then for the one entered. The
 * stream gain follows the zoom of the camera last connected or made current, unless it is set
 * directly.
 */
#include "framework/displaywindow.h"

#include <cstring>
#include <new>

#include "framework/camera.h"
#include "framework/typedwindow.h"
#include "x/appmsg.h"

namespace {

// The display windows, the current one and its hooks, kept together.
struct display_window_state {
    display_window *head = nullptr; // sorted by name
    display_window *current = nullptr;
    // Equals current once the current window has been set again; a change of window resets it to
    // null.
    display_window *reselected = nullptr;
    cw_callback *hooks = nullptr;   // newest first
    float gain = 4.0f;
};

// Built on first use, so it is ready even when called from another file's static initialiser.
display_window_state &state()
{
    static display_window_state s;
    return s;
}

} // namespace

display_window *display_window_list()
{
    return state().head;
}

display_window *find_display_window(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (display_window *dw = state().head; dw != nullptr; dw = dw->next)
        if (same_name(dw->name, name))
            return dw;
    return nullptr;
}

display_window *find_display_window_by_widget(Widget widget)
{
    if (widget == nullptr)
        return nullptr;
    for (display_window *dw = state().head; dw != nullptr; dw = dw->next)
        if (dw->widget == widget)
            return dw;
    return nullptr;
}

Widget display_window_widget(display_window *dw)
{
    return dw != nullptr ? dw->widget : nullptr;
}

display_window *add_display_window(const char *name, Widget widget, int32_t num_buffers)
{
    if (num_buffers < 1 || num_buffers > 3) {
        app_message("add_display_window", "num_buffers must be > 0 and <= 3 (%d)\n", num_buffers);
        return nullptr;
    }
    if (name == nullptr)
        name = "";
    // Names are unique keys: a known name returns the existing window, and the widget and buffer
    // count passed in are ignored.
    if (display_window *dw = find_display_window(name))
        return dw;
    auto *dw = new (std::nothrow) display_window{};
    if (dw == nullptr)
        return nullptr;
    copy_name(dw->name, name);
    dw->cam = nullptr;
    dw->widget = widget;
    dw->slot_open = 0;
    dw->slot = -1;
    dw->enabled = 1;
    dw->num_buffers = num_buffers;
    dw->forced = 1;
    dw->tw = nullptr;
    display_window **link = &state().head;
    // Walks the links rather than the nodes, so inserting at the head needs no special case.
    // Adding "b" to "a", "c" stops at the link from "a" to "c".
    while (*link != nullptr && strcmp((*link)->name, dw->name) <= 0)
        link = &(*link)->next;
    dw->next = *link;
    *link = dw;
    return dw;
}

void del_display_window(display_window *dw)
{
    display_window_state &s = state();
    for (display_window **link = &s.head; *link != nullptr; link = &(*link)->next) {
        if (*link == dw) {
            *link = dw->next;
            // Nothing may keep pointing at a freed window.
            if (s.current == dw)
                s.current = nullptr;
            if (s.reselected == dw)
                s.reselected = nullptr;
            // Has to come before the delete, while dw is still a valid window.
            forget_picked_display_window(dw);
            delete dw;
            return;
        }
    }
    app_message("del_display_window", "cannot find dw");
}

typed_window *connect_typed_window(display_window *dw, const char *name)
{
    // A null or unknown name gives null, which disconnects the window below. The camera is left as
    // it was; connect_camera changes it.
    typed_window *tw = name != nullptr ? find_typed_window(name) : nullptr;
    if (dw == nullptr)
        return tw;
    if (dw->tw != tw) {
        dw->tw = tw;
        dw->forced = 1;
    }
    return tw;
}

void connect_camera(display_window *dw, const char *name)
{
    if (dw == nullptr || dw->tw == nullptr)
        return;
    // Without a name, the present camera's name is looked up in the typed window's list. After a
    // switch of typed window, a view on "xy" thus moves to the new window's own "xy". If there is
    // none, the camera stays and no message appears.
    const char *wanted = name != nullptr ? name : display_camera_name(dw);
    camera *cam = find_camera(dw->tw->cameras, wanted);
    if (cam == nullptr) {
        if (name != nullptr)
            app_message("connect_camera", "cannot find camera \"%s\"\n", name);
        return;
    }
    // The same camera again forces no redraw and leaves a directly set gain alone.
    if (cam == dw->cam)
        return;
    dw->cam = cam;
    dw->forced = 1;
    recompute_stream_gain(cam);
}

const char *display_camera_name(display_window *dw)
{
    return dw != nullptr && dw->cam != nullptr ? dw->cam->name : "";
}

// ---- Current window ---------------------------------------------------------

void add_cw_callback(cw_callback_func fn, const opdata *data)
{
    auto *hook = new (std::nothrow) cw_callback;
    if (hook == nullptr) {
        app_message("add_cw_callback", "cannot allocate \n");
        return;
    }
    // Filled in completely before it is linked at the head, so hooks run in reverse order of
    // registration.
    hook->fn = fn;
    copy_opdata(&hook->data, data);
    hook->next = state().hooks;
    state().hooks = hook;
}

// Hooks get on as 1 for the window becoming current and 0 for the one being left.
void run_cw_callbacks(display_window *dw, int32_t on)
{
    for (cw_callback *hook = state().hooks; hook != nullptr; hook = hook->next)
        if (hook->fn != nullptr)
            hook->fn(dw, &hook->data, on);
}

void set_current_display_window(display_window *dw)
{
    display_window_state &s = state();
    if (dw == s.current) {
        s.reselected = dw;
        return;
    }
    // Runs before current changes, so a hook asking for the current window still gets the one
    // being left; the hooks run with 1 already see the new one.
    if (s.current != nullptr)
        run_cw_callbacks(s.current, 0);
    s.current = dw;
    if (dw != nullptr)
        run_cw_callbacks(dw, 1);
    s.reselected = nullptr;
    // With no window or no camera the previous gain stays in force.
    if (dw != nullptr && dw->cam != nullptr)
        recompute_stream_gain(dw->cam);
}

display_window *current_display_window()
{
    return state().current;
}

display_window *reselected_display_window()
{
    return state().reselected;
}

float stream_gain()
{
    return state().gain;
}

void set_stream_gain(float gain)
{
    state().gain = gain;
}

void recompute_stream_gain(const camera *cam)
{
    // Element 15 of traf is the zoom, so a zoom of 0.5 halves the base gain. This overwrites
    // whatever set_stream_gain stored.
    if (cam != nullptr)
        state().gain = stream_gain_base * cam->traf[15];
}
