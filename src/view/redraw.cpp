#include "view/redraw.h"

#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <cctype>
#include <cstring>

#include "base/errlog.h"
#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "view/win3d.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/infoline.h"
#include "x/xapp.h"

const matrix4 window_fixed_matrix = {
    2, 0, 0, -1,
    0, 2, 0, -1,
    0, 0, 1, 0,
    0, 0, 0, 1,
};

namespace {

XtWorkProcId x_add_work_proc(XtWorkProc proc, XtPointer data)
{
    if (app().app_context == nullptr)
        return 0;
    return XtAppAddWorkProc(app().app_context, proc, data);
}

void x_remove_work_proc(XtWorkProcId id)
{
    if (id != 0)
        XtRemoveWorkProc(id);
}

int x_is_managed(Widget w)
{
    return w != nullptr && XtIsManaged(w) ? 1 : 0;
}

const redraw_backend x_backend = {
    x_add_work_proc, x_remove_work_proc, count_pending_events, x_is_managed,
    open_3D_win,     set_3D_buffer,      set_3D_camera,        flush_3D_buffer,
};

struct continuous_state {
    XtWorkProcId id = 0;
    bool on = false;
    int32_t flag = 0;
    int32_t calls = 0;
    continuous_func fn = nullptr;
    opdata data{};
};

// Everything this module keeps between calls.
struct redraw_state {
    redraw_request request{};
    XtWorkProcId work_id = 0;
    int32_t update_all = 0;
    int32_t one_window = 0;
    int32_t flat = 0;
    display_window *being_drawn = nullptr;
    char select_set[SELECT_SET_SIZE] = {};
    const redraw_backend *backend = &x_backend;
    continuous_state continuous;
};

redraw_state &state()
{
    static redraw_state s;
    return s;
}

const redraw_backend &backend()
{
    return *state().backend;
}

// Calls a display-like slot of every instance of a list, from its head.
void display_list(display_callback *list)
{
    for (display_callback *dc = list; dc != nullptr; dc = dc->next)
        if (dc->entity != nullptr && dc->entity->display != nullptr)
            dc->entity->display(&dc->data);
}

void displayed_list(display_callback *list)
{
    for (display_callback *dc = list; dc != nullptr; dc = dc->next)
        if (dc->entity != nullptr && dc->entity->displayed != nullptr)
            dc->entity->displayed(&dc->data);
}

// 1 at the first instance of the list that says it must be drawn.
int32_t must_be_displayed_list(display_callback *list)
{
    for (display_callback *dc = list; dc != nullptr; dc = dc->next)
        if (dc->entity != nullptr && dc->entity->must_be_displayed != nullptr &&
            dc->entity->must_be_displayed(&dc->data) != 0)
            return 1;
    return 0;
}

// Opens the window's slot at its first use; 1 when it has one.
bool ensure_slot(display_window *dw)
{
    if (!dw->slot_open) {
        int32_t slot = -1;
        backend().open_3D_win(dw->widget, &slot, dw->num_buffers);
        if (slot < 0)
            return false;
        dw->slot = slot;
        dw->slot_open = 1;
    }
    return dw->slot >= 0;
}

const char *text_of(XtPointer client_data)
{
    return client_data != nullptr ? static_cast<const char *>(client_data) : "";
}

bool has_digit(const char *s)
{
    for (; s != nullptr && *s != '\0'; s++)
        if (isdigit(static_cast<unsigned char>(*s)))
            return true;
    return false;
}

} // namespace

const redraw_backend &x_redraw_backend()
{
    return x_backend;
}

void set_redraw_backend(const redraw_backend *b)
{
    state().backend = b != nullptr ? b : &x_backend;
}

redraw_hooks &redraw_hook_table()
{
    static redraw_hooks hooks;
    return hooks;
}

const redraw_request &current_redraw_request()
{
    return state().request;
}

void reset_redraw_state()
{
    redraw_state &s = state();
    if (s.request.installed)
        backend().remove_work_proc(s.work_id);
    if (s.continuous.on)
        backend().remove_work_proc(s.continuous.id);
    const redraw_backend *b = s.backend;
    s = redraw_state{};
    s.backend = b;
}

// ---- Requests ---------------------------------------------------------------

int count_pending_events()
{
    Display *display = app().app_display;
    if (display == nullptr)
        return 0;
    XFlush(display);
    // The predicate sees every queued event and takes none of them.
    struct counter {
        static Bool count(Display *, XEvent *event, XPointer arg)
        {
            int *n = reinterpret_cast<int *>(arg);
            ++*n;
            trace(DEBUG_DETAIL, "number_event_predicate", "type %d count %d\n", event->type, *n);
            return False;
        }
    };
    int n = 0;
    XEvent event;
    XCheckIfEvent(display, &event, counter::count, reinterpret_cast<XPointer>(&n));
    return n;
}

int32_t display_request(int32_t force)
{
    redraw_request &r = state().request;
    trace(DEBUG_TRACE, "display_request", "display requested %d\n", r.installed);
    r.pending_force |= force;
    if (r.installed)
        return 0;
    state().work_id = backend().add_work_proc(work_disp_all_3D_wins_once, nullptr);
    r.installed = 1;
    r.num_waits = REDRAW_IDLE_PASSES;
    return 1;
}

int32_t request_all_display()
{
    state().request.all = 1;
    return display_request(0);
}

int32_t request_all_display_forced()
{
    state().request.all = 1;
    return display_request(1);
}

int32_t request_window_display(display_window *dw)
{
    state().request.window = 1;
    state().request.window_of = dw;
    return display_request(0);
}

int32_t request_typed_window_display(typed_window *tw)
{
    state().request.typed = 1;
    state().request.typed_win = tw;
    return display_request(0);
}

int32_t request_current_window_display()
{
    return request_window_display(current_display_window());
}

int32_t request_current_typed_window_display()
{
    display_window *dw = current_display_window();
    if (dw == nullptr)
        return 0;
    return request_typed_window_display(dw->tw);
}

void display_all_now(int32_t force)
{
    state().request.all = 1;
    perform_display(force);
}

Boolean work_disp_all_3D_wins_once(XtPointer)
{
    redraw_request &r = state().request;
    if (backend().pending_events() > 0)
        return False;
    if (r.num_waits > 0) {
        r.num_waits--;
        return False;
    }
    const int32_t force = r.pending_force;
    r.pending_force = 0;
    r.installed = 0;
    state().work_id = 0;
    perform_display(force);
    return True;
}

void perform_display(int32_t force)
{
    redraw_state &s = state();
    redraw_request &r = s.request;
    if (r.all || s.update_all) {
        if (s.one_window)
            redisplay_current_window(force);
        else
            redisplay_windows(display_window_list(), force);
    } else if (s.one_window) {
        redisplay_current_window(force);
    } else if (r.typed) {
        redisplay_typed_window(r.typed_win, force);
    } else if (r.window) {
        redisplay_typed_window_of(r.window_of, force);
    }
    r.all = r.typed = r.window = 0;
    r.typed_win = nullptr;
    r.window_of = nullptr;
    if (redraw_hook_table().release_latched_button != nullptr)
        redraw_hook_table().release_latched_button(0);
}

void profile_redraw_pass(bool all_windows)
{
    if (all_windows)
        redisplay_windows(display_window_list(), 1);
    else
        redisplay_current_window(1);
}

// ---- Drawing one window -----------------------------------------------------

namespace {

// Before a pass that drew only some windows clears the change marks of what
// it drew: every other window that shows a changed record (the same record
// in another typed window, or the same typed window in another window) or
// looks through a changed camera (one that a drawn window shares) is
// forced, so that the next redraw that reaches it draws it.
void force_other_windows_showing_changes(bool (*drawn)(const display_window *dw,
                                                       const void *what),
                                         const void *what)
{
    for (display_window *dw = display_window_list(); dw != nullptr; dw = dw->next) {
        typed_window *tw = dw->tw;
        if (tw == nullptr || dw->cam == nullptr || drawn(dw, what))
            continue;
        if (tw->changed || (dw->cam->flags & CAMERA_CHANGED) != 0 ||
            must_be_displayed_list(tw->world) || must_be_displayed_list(tw->window_fixed))
            dw->forced = 1;
    }
}

bool is_window(const display_window *dw, const void *what)
{
    return dw == what;
}

bool shows_typed_window(const display_window *dw, const void *what)
{
    return dw->tw == what;
}

} // namespace

void redisplay_window(display_window *dw, int32_t force)
{
    if (dw == nullptr)
        return;
    display_3D_window(dw, force);
    force_other_windows_showing_changes(is_window, dw);
    end_display_3D_window(dw);
}

void redisplay_current_window(int32_t force)
{
    redisplay_window(current_display_window(), force);
}

void redisplay_windows(display_window *list, int32_t force)
{
    for (display_window *dw = list; dw != nullptr; dw = dw->next)
        display_3D_window(dw, force);
    for (display_window *dw = list; dw != nullptr; dw = dw->next)
        end_display_3D_window(dw);
}

void redisplay_typed_window(typed_window *tw, int32_t force)
{
    if (tw == nullptr)
        return;
    for (display_window *dw = display_window_list(); dw != nullptr; dw = dw->next)
        if (dw->tw == tw)
            display_3D_window(dw, force);
    force_other_windows_showing_changes(shows_typed_window, tw);
    for (display_window *dw = display_window_list(); dw != nullptr; dw = dw->next)
        if (dw->tw == tw)
            end_display_3D_window(dw);
}

void redisplay_typed_window_of(display_window *dw, int32_t force)
{
    if (dw != nullptr)
        redisplay_typed_window(dw->tw, force);
}

display_window *window_being_drawn()
{
    return state().being_drawn;
}

void display_3D_window(display_window *dw, int32_t force)
{
    if (dw == nullptr || !backend().is_managed(dw->widget) || dw->tw == nullptr ||
        dw->cam == nullptr)
        return;
    state().being_drawn = dw;
    // The name of this trace line is the one scripts count redraws by.
    trace(DEBUG_TRACE, "display_3D_winow", "name \"%s\" forced %d\n", dw->name, force);
    if (!ensure_slot(dw)) {
        state().being_drawn = nullptr;
        return;
    }
    const redraw_backend &b = backend();
    if (!dw->enabled) {
        b.set_3D_buffer(dw->slot, 0, 1);
        state().being_drawn = nullptr;
        return;
    }
    typed_window *tw = dw->tw;
    int32_t changed = tw->changed;
    if (!changed) {
        changed = must_be_displayed_list(tw->world);
        if (!changed)
            changed = must_be_displayed_list(tw->window_fixed);
        tw->changed = changed;
    }
    if (!dw->forced && !(dw->cam->flags & CAMERA_CHANGED) && !changed && !force) {
        dw->forced = 0;
        state().being_drawn = nullptr;
        return;
    }
    const int32_t last = dw->num_buffers > 1 ? dw->num_buffers - 1 : 0;
    b.set_3D_buffer(dw->slot, last, 1);
    b.set_3D_camera(dw->slot, dw->cam->view, 1);
    display_list(tw->world);
    b.set_3D_camera(dw->slot, window_fixed_matrix, 0);
    display_list(tw->window_fixed);
    if (last > 0)
        b.flush_3D_buffer(dw->slot, 0, last);
    dw->forced = 0;
    state().being_drawn = nullptr;
}

void end_display_3D_window(display_window *dw)
{
    if (dw == nullptr)
        return;
    camera_flags(dw->cam, 0, CAMERA_CHANGED);
    if (typed_window *tw = dw->tw; tw != nullptr && tw->changed) {
        tw->changed = 0;
        displayed_list(tw->world);
        displayed_list(tw->window_fixed);
    }
    if (redraw_hook_table().force_prep_undo != nullptr)
        redraw_hook_table().force_prep_undo();
}

// ---- Update mode and enabled windows ----------------------------------------

void display_update_mode(int32_t set, int32_t *all, int32_t *one)
{
    redraw_state &s = state();
    if (set) {
        if (all != nullptr)
            s.update_all = *all != 0;
        if (one != nullptr)
            s.one_window = *one != 0;
        return;
    }
    if (all != nullptr)
        *all = s.update_all;
    if (one != nullptr)
        *one = s.one_window;
}

void set_window_enabled(display_window *dw, int32_t on)
{
    if (dw == nullptr || !backend().is_managed(dw->widget))
        return;
    on = on != 0;
    if (dw->enabled == on)
        return;
    dw->enabled = on;
    if (on) {
        display_all_now(1);
        return;
    }
    if (ensure_slot(dw))
        backend().set_3D_buffer(dw->slot, 0, 1);
}

void set_windows_enabled(int32_t others, display_window *dw, int32_t value)
{
    for (display_window *w = display_window_list(); w != nullptr; w = w->next)
        set_window_enabled(w, w == dw ? value : others);
}

int32_t flat_mode()
{
    return state().flat;
}

// ---- Continuous display -----------------------------------------------------

namespace {
void no_continuous_function(opdata *) {}
} // namespace

void continuous_display(int32_t on, continuous_func fn, const opdata *data)
{
    continuous_state &c = state().continuous;
    if (on) {
        if (c.on) {
            app_message("continuous_display", "already on\n");
            return;
        }
        c.fn = fn != nullptr ? fn : no_continuous_function;
        copy_opdata(&c.data, data);
        c.flag = 1;
        c.calls = 0;
        c.id = backend().add_work_proc(continuous_display_proc, nullptr);
        c.on = true;
        return;
    }
    if (!c.on) {
        trace(DEBUG_TRACE, "continuous_display", "already off\n");
        return;
    }
    backend().remove_work_proc(c.id);
    c.id = 0;
    c.on = false;
}

Boolean continuous_display_proc(XtPointer)
{
    continuous_state &c = state().continuous;
    c.calls++;
    if (c.flag || c.calls > 20) {
        if (c.fn != nullptr)
            c.fn(&c.data);
        display_all_now(0);
        c.flag = 0;
        c.calls = 0;
    }
    return False;
}

// ---- Select sets ------------------------------------------------------------

int32_t save_restore_select(const char *name)
{
    if (name == nullptr)
        return 0;
    redraw_state &s = state();
    trace(DEBUG_DETAIL, "save_restore_select", "name \"%s\" prev_namestr \"%s\"\n", name,
          s.select_set);
    if (strncmp(name, s.select_set, SELECT_SET_SIZE - 1) == 0)
        return 0;
    const redraw_hooks &h = redraw_hook_table();
    if (s.select_set[0] != '\0') {
        save_proces_selection_all(s.select_set);
        if (h.save_info_texts != nullptr)
            h.save_info_texts(s.select_set);
    }
    restore_proces_selection_all(name);
    if (h.restore_info_texts != nullptr)
        h.restore_info_texts(name);
    strncpy(s.select_set, name, SELECT_SET_SIZE - 1);
    s.select_set[SELECT_SET_SIZE - 1] = '\0';
    return 1;
}

const char *current_select_set()
{
    return state().select_set;
}

// ---- Motif callbacks --------------------------------------------------------

void cb_add_3D_win(Widget w, XtPointer client_data, XtPointer)
{
    if (w == nullptr)
        return;
    // The window is named after the first of the widget, its parent and its
    // grandparent whose name holds a digit ("win_window1").
    const char *name = XtName(w);
    Widget candidate = w;
    for (int up = 0; up < 3 && candidate != nullptr; up++, candidate = XtParent(candidate)) {
        if (has_digit(XtName(candidate))) {
            name = XtName(candidate);
            break;
        }
    }
    int32_t num_buffers = callback_tag(client_data);
    if (num_buffers < 1)
        num_buffers = 1;
    if (num_buffers > 3)
        num_buffers = 3;
    trace(DEBUG_TRACE, "cb_add_3D_win", "name \"%s\" num_buffers %d\n", name, num_buffers);
    add_display_window(name, w, num_buffers);
    // Motif's drawing area hands a Control-button-1 press to keyboard
    // traversal alone; the pick needs it as well (Control picks only the
    // best candidate).
    if (XmIsDrawingArea(w)) {
        static XtTranslations ctrl_click = XtParseTranslationTable(
            "c<Btn1Down>: DrawingAreaInput() ManagerGadgetTraverseCurrent()\n");
        XtOverrideTranslations(w, ctrl_click);
    }
}

void cb_disp_3D_win(Widget w, XtPointer client_data, XtPointer call_data)
{
    trace(DEBUG_TRACE, "cb_disp_3D_win", "name \"%s\"\n", XtName(w));
    auto *cbs = static_cast<XmDrawingAreaCallbackStruct *>(call_data);
    if (cbs == nullptr || cbs->event == nullptr)
        return;
    const XEvent *e = cbs->event;
    if (e->type != Expose && e->type != GraphicsExpose)
        return;
    const XExposeEvent &x = e->xexpose;
    trace(DEBUG_TRACE, "cb_disp_3D_win", "expe x %d y %d w %d h %d w %lx ww %lx c %d\n", x.x,
          x.y, x.width, x.height, (unsigned long)x.window, (unsigned long)XtWindow(w), x.count);
    if (x.count == 0)
        redisplay_window(find_display_window_by_widget(w), callback_tag(client_data));
}

void cb_resize_3D_win(Widget w, XtPointer, XtPointer)
{
    trace(DEBUG_TRACE, "cb_resize_3D_win", "name \"%s\"\n", XtName(w));
    display_window *dw = find_display_window_by_widget(w);
    if (dw == nullptr || !dw->slot_open || dw->slot < 0)
        return;
    int32_t shrunk = 0;
    if (!update_3D_win_size(dw->slot, &shrunk))
        return;
    reallocate_buffers(dw->slot);
    if (!shrunk || !XtIsRealized(w))
        return;
    // X sends no Expose when a window gets smaller in both directions; the
    // window still has to be drawn at its new size.
    int32_t x = 0, y = 0, width = 0, height = 0;
    get_3D_win_geometry(dw->slot, &x, &y, &width, &height);
    trace(DEBUG_TRACE, "cb_resize_3D_win", "width %d height %d\n", width, height);
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.display = XtDisplay(w);
    event.xexpose.window = XtWindow(w);
    event.xexpose.x = 0;
    event.xexpose.y = 0;
    event.xexpose.width = width;
    event.xexpose.height = height;
    event.xexpose.count = 0;
    trace(DEBUG_TRACE, "cb_resize_3D_win", "voor sendevent x %d y %d w %d h %d w %lx c %d\n", 0,
          0, width, height, (unsigned long)event.xexpose.window, 0);
    Status status = XSendEvent(XtDisplay(w), XtWindow(w), False, NoEventMask, &event);
    trace(DEBUG_TRACE, "cb_resize_3D_win", "status of XSendEvent %d\n", int(status));
}

void cb_pick_3D_win(Widget w, XtPointer client_data, XtPointer call_data)
{
    auto *cbs = static_cast<XmDrawingAreaCallbackStruct *>(call_data);
    const XEvent *e = cbs != nullptr ? cbs->event : nullptr;
    trace(DEBUG_TRACE, "cb_pick_3D_win", "name \"%s\"\n", XtName(w));
    trace(DEBUG_TRACE, "cb_pick_3D_win", "reason %d (%d) event type %d\n",
          cbs != nullptr ? cbs->reason : 0, XmCR_INPUT, e != nullptr ? e->type : 0);
    display_window *dw = find_display_window_by_widget(w);
    if (dw == nullptr) {
        app_message("cb_pick_3D_win", "cannot find picked window \"%s\"\n", text_of(client_data));
        return;
    }
    if (e == nullptr || e->type != ButtonPress)
        return;
    const XButtonEvent &b = e->xbutton;
    trace(DEBUG_TRACE, "cb_pick_3D_win", "state %lx button %lx x %d y %d\n",
          (unsigned long)b.state, (unsigned long)b.button, b.x, b.y);
    set_current_display_window(dw);
    if (b.button != Button1)
        return;
    if (redraw_hook_table().set_pick_modifiers != nullptr)
        redraw_hook_table().set_pick_modifiers((b.state & ShiftMask) != 0,
                                               (b.state & ControlMask) != 0);
    pick_display_window(dw, b.x, b.y);
}

void cb_set_flatmode(Widget w, XtPointer client_data, XtPointer)
{
    const char *name = text_of(client_data);
    redraw_state &s = state();
    trace(DEBUG_TRACE, "cb_set_flatmode", "name \"%s\" tag \"%s\" old flatmode %d\n",
          w != nullptr ? XtName(w) : "", name, s.flat);
    if (find_display_window(name) == nullptr)
        return;
    s.flat = !s.flat;
    toggle_3D_flat_mode();
    request_all_display();
}

void cb_set_current_window(Widget w, XtPointer client_data, XtPointer)
{
    display_window *dw = nullptr;
    if (client_data != nullptr)
        dw = find_display_window(static_cast<const char *>(client_data));
    if (dw == nullptr && w != nullptr)
        dw = find_display_window_by_widget(w);
    if (dw == nullptr && w != nullptr && XtParent(w) != nullptr)
        dw = find_display_window_by_widget(XtParent(w));
    if (dw != nullptr)
        set_current_display_window(dw);
}

void cb_save_restore_select(Widget, XtPointer client_data, XtPointer)
{
    if (client_data != nullptr)
        save_restore_select(static_cast<const char *>(client_data));
}

void cb_undo(Widget w, XtPointer client_data, XtPointer)
{
    const int32_t steps = callback_tag(client_data);
    trace(DEBUG_TRACE, "cb_undo", "tag %d\n", steps);
    const redraw_hooks &h = redraw_hook_table();
    const int32_t done = h.last_undo != nullptr ? h.last_undo(steps) : 0;
    if (done == 0 && h.set_button_state != nullptr)
        h.set_button_state(w, 0);
    // An undo that gives back nothing says so, rather than nothing at all.
    if (done == 0 && steps > 0)
        set_info_text("undo: there is no step left to undo");
}
