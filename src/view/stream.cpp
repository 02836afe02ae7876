/*
 * Turns mouse drags into a pair of scaled offsets for a running command, and switches popup menus
 * off while such a stream runs. start_stream stores the callbacks, axes, buttons and window size
 * in one static record; the event filter then hands pointer events to handle_stream, which calls
 * the stream function on motion and ends the stream on a confirm or cancel button. Ending restores
 * the menu handlers and the cursor before the owner's end function runs. The filter and direct
 * event masks act only when direct_mode is set in that record.
 */
#include "view/stream.h"

#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <new>

#include "base/errlog.h"
#include "framework/displaywindow.h"
#include "view/win3d.h"
#include "x/appmsg.h"
#include "x/cursors.h"
#include "x/eventloop.h"
#include "x/widgetmap.h"
#include "x/widgetprops.h"

namespace {

struct postmenu_pair {
    Widget widget;
    Widget menu;
    postmenu_pair *next;
};

// The list owns its pairs but not the widgets in them. The list and masks_set sit outside stream,
// so reset_stream_state leaves both as they are.
struct stream_module {
    stream_state stream;
    postmenu_pair *menus = nullptr;
    bool masks_set = false;
};

stream_module &mod()
{
    static stream_module m;
    return m;
}

const char *widget_name(Widget w)
{
    return w != nullptr ? XtName(w) : "(null)";
}

// Returns 0 for a null, non-widget or unrealized stream widget, because XtWindow has no window to
// give before realization. Callers treat 0 as nothing to do.
Window stream_window()
{
    Widget w = mod().stream.widget;
    return w != nullptr && XtIsWidget(w) && XtIsRealized(w) ? XtWindow(w) : 0;
}

// Size of the current display window's drawing area.
void current_area_size(float *w, float *h)
{
    *w = *h = 0.0f;
    // Without a usable window both sizes stay 0, and handle_stream then adds up the drag but
    // doesn't call the stream function.
    display_window *dw = current_display_window();
    if (dw == nullptr || dw->slot < 0 || !slot_used(dw->slot))
        return;
    int32_t x = 0, y = 0, width = 0, height = 0;
    get_3D_win_geometry(dw->slot, &x, &y, &width, &height);
    *w = float(width);
    *h = float(height);
}

// Whether a button event lands outside every 3D window: on the menu bar,
// a pulled-down menu, the tool strip. An event whose window is not one of
// this program's widgets counts as inside.
bool outside_the_views(const XEvent *event)
{
    if (event->xany.display == nullptr || event->xany.window == 0)
        return false;
    Widget w = XtWindowToWidget(event->xany.display, event->xany.window);
    if (w == nullptr)
        return false;
    // The event window may be a descendant of a drawing area, so the parents are searched up to
    // the shell before the event counts as outside.
    for (; w != nullptr; w = XtParent(w))
        if (find_display_window_by_widget(w) != nullptr)
            return false;
    return true;
}

} // namespace

stream_state &current_stream()
{
    return mod().stream;
}

// Starts a stream, replacing one that is still active. The replaced stream is ended without a call
// to its end function, so its owner isn't told. Always returns 1.
int32_t start_stream(Widget widget, int32_t axes, StreamFunc fn, EndStreamFunc end)
{
    stream_state &s = mod().stream;
    trace(DEBUG_TRACE, "start_stream", "Widget %s StreamFunc %lx EndStreamFunc %lx\n",
          widget_name(widget), (unsigned long)fn, (unsigned long)end);
    // Nothing here removes the filter when a stream ends; it lets events through by itself while
    // active is 0.
    set_stream_event_filter(stream_event_filter_func);
    if (s.active > 0)
        end_stream();
    s.active++;
    // If the allowed axes leave nothing, the request wins over the restriction. With allowed_axes
    // 1, a request of 3 gives 1, but a request of 2 gives 0 and falls back to 2.
    s.axes = axes & s.allowed_axes;
    if (s.axes == 0)
        s.axes = axes;
    s.stream_func = fn;
    s.end_func = end;
    s.widget = widget;
    s.stream_button = 2;
    s.cancel_button = 3;
    s.confirm_button = 1;
    s.totals[0] = s.totals[1] = 0.0f;
    s.dragging = 0;
    // Until button 2 goes down there is no position to measure from.
    s.have_last = 0;
    current_area_size(&s.stream_width, &s.stream_height);
    trace(DEBUG_TRACE, "start_stream", "stream_width %f stream_height %f\n", double(s.stream_width),
          double(s.stream_height));
    // Button 3 cancels a stream and also posts menus, so the menu handlers are taken off until
    // end_stream puts them back.
    set_postmenu_handlers(1);
    if (Window w = stream_window())
        widget_event_mask(w, ButtonMotionMask, 0, 0, 0);
    update_stream_cursor();
    return 1;
}

void end_stream()
{
    stream_state &s = mod().stream;
    // A stream ended twice must not count as running again.
    if (s.active > 0)
        s.active--;
    set_postmenu_handlers(0);
    update_stream_cursor();
}

// Ends the stream, then tells its owner (which may start a new one).
static void finish_stream(int cancel)
{
    // The stream is ended before the callback runs, so a stream started inside the callback finds
    // active at 0 and isn't ended by this call.
    EndStreamFunc end = mod().stream.end_func;
    end_stream();
    if (end != nullptr)
        end(cancel);
}

void cancel_stream()
{
    if (mod().stream.active > 0)
        finish_stream(1);
}

// Handles one pointer event. Returns the stream function's result for a motion that reaches it,
// otherwise 0.
int handle_stream(Widget, XtPointer, XEvent *event, Boolean *)
{
    stream_state &s = mod().stream;
    if (event == nullptr)
        return 0;
    switch (event->type) {
    case MotionNotify: {
        const XMotionEvent &m = event->xmotion;
        if (s.trace)
            app_message("handle_stream",
                        "MotionNotify x %d y %d rx %d ry %d state %x hint %d samescreen %d "
                        "stream mask %x\n",
                        m.x, m.y, m.x_root, m.y_root, m.state, int(m.is_hint),
                        int(m.same_screen), button_to_button_mask(s.stream_button));
        // Motion counts only while the stream button is held, as told by the event's own state
        // bits and not by s.dragging.
        if (!(m.state & button_to_button_mask(s.stream_button)))
            return 0;
        if (!s.have_last) {
            // Button 2 was down before the stream knew: measure from here.
            s.last_position[0] = m.x_root;
            s.last_position[1] = m.y_root;
            s.have_last = 1;
            return 0;
        }
        // Root coordinates keep the difference right even when successive events are reported
        // relative to different windows.
        const int32_t dx = m.x_root - s.last_position[0];
        const int32_t dy = m.y_root - s.last_position[1];
        if (dx == 0 && dy == 0)
            return 0;
        s.last_delta[0] = dx;
        s.last_delta[1] = dy;
        // The totals run from the start of the stream, not from the last press. Releasing and
        // pressing again continues from the offset reached so far, and the callback gets the whole
        // offset, not a step.
        s.totals[0] += float(dx);
        s.totals[1] += float(dy);
        s.last_position[0] = m.x_root;
        s.last_position[1] = m.y_root;
        // Without a window size there is nothing to scale the drag by.
        if (!(s.stream_width > 0.0f))
            return 0;
        // Both axes are divided by the width, so equal pixel distances give equal values, and y is
        // negated because X counts downwards. With width 500 and totals 50 and -25, x is 0.1 and y
        // is 0.05. An axis that is off gives 0.
        const double x = (s.axes & 1) ? double(s.totals[0]) / double(s.stream_width) : 0.0;
        const double y = (s.axes & 2) ? -double(s.totals[1]) / double(s.stream_width) : 0.0;
        if (s.trace)
            app_message("stream_debug", "x %6.4f y %6.4f\n", x, y);
        return s.stream_func != nullptr ? s.stream_func(x, y) : 0;
    }
    case ButtonPress: {
        const XButtonEvent &b = event->xbutton;
        if (s.trace)
            app_message("handle_stream",
                        "ButtonPress x %d y %d rx %d ry %d button %d state %x samescreen %d\n",
                        b.x, b.y, b.x_root, b.y_root, int(b.button), b.state, int(b.same_screen));
        if (int32_t(b.button) == s.stream_button) {
            // Restarting from the press position keeps pointer travel made with the button up out
            // of the totals.
            s.last_position[0] = b.x_root;
            s.last_position[1] = b.y_root;
            s.have_last = 1;
            s.dragging = 1;
            update_stream_cursor();
        } else if (int32_t(b.button) == s.confirm_button || int32_t(b.button) == s.cancel_button) {
            // Decided before finish_stream, whose callback may start a new stream and rewrite the
            // record s refers to.
            const int cancel = int32_t(b.button) == s.cancel_button ? 1 : 0;
            finish_stream(cancel);
            if (s.trace)
                printf("stop dispatch : %s\n", cancel ? "canceled" : "confirmed");
        }
        return 0;
    }
    case ButtonRelease: {
        const XButtonEvent &b = event->xbutton;
        if (s.trace)
            app_message("handle_stream",
                        "ButtonRelease x %d y %d rx %d ry %d button %d state %x samescreen %d\n",
                        b.x, b.y, b.x_root, b.y_root, int(b.button), b.state, int(b.same_screen));
        if (int32_t(b.button) == s.stream_button) {
            s.dragging = 0;
            update_stream_cursor();
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Returns 1 when the stream has consumed the event, 0 to let normal dispatch go on. While a direct
// stream runs, motion is consumed even with no button down, whatever handle_stream returns.
int stream_event_filter_func(XEvent *event)
{
    const stream_state &s = mod().stream;
    if (s.active <= 0 || !s.direct_mode)
        return 0;
    if (event->type != ButtonPress && event->type != ButtonRelease && event->type != MotionNotify)
        return 0;
    // Outside the views, buttons 1 and 3 work the menus and the tool strip
    // as they do without a stream, as the keys do: the stream neither keeps
    // nor drops for them, and the command chosen decides (an undo drops the
    // stream's command, button 1 or 3 in a view still keeps or drops it).
    if (event->type != MotionNotify && int32_t(event->xbutton.button) != s.stream_button &&
        outside_the_views(event))
        return 0;
    handle_stream(nullptr, nullptr, event, nullptr);
    return 1;
}

// Bits in clear win over the same bits in set, and two zeros just read the value. The result is
// applied when start_stream next picks its axes; a running stream keeps its own.
int32_t set_stream_axes(int32_t set, int32_t clear)
{
    stream_state &s = mod().stream;
    s.allowed_axes = (s.allowed_axes | set) & ~clear;
    return s.allowed_axes;
}

unsigned int button_to_button_mask(int32_t button)
{
    switch (button) {
    case 1:
        return Button1Mask;
    case 2:
        return Button2Mask;
    case 3:
        return Button3Mask;
    // An unknown button is reported and then treated as button 1.
    default:
        app_message("button_to_button_mask", "unknown button %d\n", button);
        return Button1Mask;
    }
}

void update_stream_cursor()
{
    const stream_state &s = mod().stream;
    const Window w = stream_window();
    if (w == 0)
        return;
    if (s.active <= 0)
        set_default_cursor(w);
    else
        set_stream_cursor(w, s.axes & 1, (s.axes & 2) >> 1, s.dragging);
}

void get_stream_pointer(int32_t kind, double *x, double *y)
{
    if (kind != 1)
        return;
    *x = mod().stream.last_position[0];
    *y = mod().stream.last_position[1];
}

void get_stream_window_pointer(int32_t slot, int32_t kind, double *x, double *y)
{
    // Must return before the subtraction: for other kinds get_stream_pointer leaves x and y
    // unwritten.
    if (kind != 1)
        return;
    int32_t wx = 0, wy = 0, w = 0, h = 0;
    get_3D_win_geometry(slot, &wx, &wy, &w, &h);
    get_stream_pointer(kind, x, y);
    *x -= wx;
    *y -= wy;
}

// ---- Event masks ----------------------------------------------------------------

void set_widget_motion_mask(Widget widget, long mask)
{
    if (widget == nullptr || !XtIsManaged(widget))
        return;
    // The sign picks the pair of arguments that receives the mask, and a negative mask is passed
    // as its absolute value. Zero changes nothing.
    if (mask > 0)
        widget_event_mask_of(widget, 0, mask, 0, mask);
    else if (mask < 0)
        widget_event_mask_of(widget, -mask, 0, -mask, 0);
}

void set_children_motion_masks(Widget widget, long mask, int32_t)
{
    // Carries the mask through the void pointer, since a lambda used as a plain function pointer
    // can't capture. It lives on this stack frame, so it is valid only during the walks below.
    struct job {
        long mask;
    } j{mask};
    WidgetList children = nullptr;
    const int n = get_widget_children(widget, &children);
    for (int i = 0; i < n; i++)
        walk_widget_tree(
            children[i],
            [](Widget w, void *data) {
                set_widget_motion_mask(w, static_cast<job *>(data)->mask);
                return 0;
            },
            &j);
}

void set_event_masks(Widget widget)
{
    stream_module &m = mod();
    // The flag is set only once all conditions hold, so a call made too early, with direct_mode
    // off or a null widget, doesn't use up the single run.
    if (m.masks_set || !m.stream.direct_mode || widget == nullptr)
        return;
    m.masks_set = true;
    set_children_motion_masks(widget, -long(ButtonMotionMask), 0);
}

// ---- Popup menus ----------------------------------------------------------------

void PostMenu(Widget, XtPointer menu, XEvent *event, Boolean *)
{
    if (event == nullptr || event->type != ButtonPress)
        return;
    trace(DEBUG_TRACE, "PostMenu", "button %d Button3 %d\n", int(event->xbutton.button), Button3);
    if (event->xbutton.button == Button3 && menu != nullptr) {
        // The menu has to be positioned before it is managed, since managing a popup menu is what
        // shows it.
        XmMenuPosition(static_cast<Widget>(menu), &event->xbutton);
        XtManageChild(static_cast<Widget>(menu));
    }
}

void add_postmenu(Widget widget, Widget menu)
{
    // Allocated before the handler is added, so a failed allocation leaves no handler that the
    // list doesn't know of.
    auto *pair = new (std::nothrow) postmenu_pair{widget, menu, mod().menus};
    if (pair == nullptr) {
        app_message("add_postmenu", "cannot allocat\n");
        return;
    }
    XtAddEventHandler(widget, ButtonPressMask, False, PostMenu, menu);
    mod().menus = pair;
    trace(DEBUG_TRACE, "add_postmenu", "widget \"%s\"\n", widget_name(widget));
}

void remove_menu_from_list(Widget widget, Widget menu)
{
    // Walks the links rather than the nodes, so unlinking the head needs no special case. Only the
    // first match goes, which is the newest, as add_postmenu inserts at the front.
    for (postmenu_pair **link = &mod().menus; *link != nullptr; link = &(*link)->next) {
        if ((*link)->widget == widget && (*link)->menu == menu) {
            postmenu_pair *gone = *link;
            *link = gone->next;
            delete gone;
            return;
        }
    }
    app_message("remove_menu_from_list", "cannot find posted menu on widget \"%s\"\n",
                widget_name(widget));
}

void remove_postmenu(Widget widget, Widget menu)
{
    // Xt finds a handler by procedure and client data together, so menu must be the same pointer
    // that add_postmenu was given.
    XtRemoveEventHandler(widget, ButtonPressMask, False, PostMenu, menu);
    remove_menu_from_list(widget, menu);
    trace(DEBUG_TRACE, "remove_postmenu", "widget \"%s\"\n", widget_name(widget));
}

// Non-zero takes the handlers off, zero puts them on. The pairs stay listed either way, which is
// what lets end_stream restore them. Adding a handler that is already there is harmless, because
// Xt keeps one registration per procedure and client data.
void set_postmenu_handlers(int32_t remove)
{
    for (postmenu_pair *p = mod().menus; p != nullptr; p = p->next) {
        if (remove)
            XtRemoveEventHandler(p->widget, ButtonPressMask, False, PostMenu, p->menu);
        else
            XtAddEventHandler(p->widget, ButtonPressMask, False, PostMenu, p->menu);
    }
}

void reset_stream_state()
{
    stream_module &m = mod();
    m.stream = stream_state{};
}
