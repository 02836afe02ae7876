// A small X client for the redraw tests: kurvo's redraw scheduling and
// drawing-area callbacks on two drawing areas bound to one typed window.
//
//   redraw_probe
//
// "win_window1" stretches with the shell; "win_window2" keeps 150x150;
// "stray" has the input callback but is no display window. Pointer motion
// in a window asks for a forced redraw of all windows (as a view drag
// does, through the event loop's stream filter); a button-2 press asks 100 times in a row. A button-1 click runs the
// typed window's pick entry, which prints "picked". Changes of the current
// window print "current <name> <on>". Prints "ready <window ids>" once the
// windows are up; traces come with debug word 2.
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include <array>
#include <cstdio>

#include "base/errlog.h"
#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "probe_app.h"
#include "view/redraw.h"
#include "view/win3d.h"
#include "x/eventloop.h"
#include "x/xapp.h"

namespace {

int two_buffers = 2;
int forced_expose = 1;

void ask_on_button_2(Widget, XtPointer, XEvent *event, Boolean *)
{
    if (event->type == ButtonPress && event->xbutton.button == Button2)
        for (int i = 0; i < 100; i++)
            request_all_display_forced();
}

// Motions reach the redraw requests the way a view drag's do: taken by the
// pointer-stream filter of the event loop, one request per motion event.
int ask_on_motion(XEvent *event)
{
    if (event->type != MotionNotify)
        return 0;
    Widget w = XtWindowToWidget(event->xany.display, event->xany.window);
    if (find_display_window_by_widget(w) == nullptr)
        return 0;
    request_all_display_forced();
    return 1;
}

void print_ready()
{
    Widget areas[3];
    int i = 0;
    for (const char *name : {"win_window1", "win_window2"})
        areas[i++] = find_display_window(name)->widget;
    areas[2] = XtNameToWidget(app().app_shell, "*stray");
    printf("ready %lu %lu %lu\n", (unsigned long)XtWindow(areas[0]),
           (unsigned long)XtWindow(areas[1]), (unsigned long)XtWindow(areas[2]));
    fflush(stdout);
}

int print_pick(display_window *dw, int32_t, selected_callback_func, int32_t x, int32_t y)
{
    printf("picked %s %d %d\n", dw->name, x, y);
    fflush(stdout);
    return 1;
}

void print_current(display_window *dw, opdata *, int32_t on)
{
    printf("current %s %d\n", dw != nullptr ? dw->name : "-", on);
    fflush(stdout);
}

// A diagonal in every window, so that a drawn window is not blank.
void draw_diagonal(opdata *)
{
    reset_points();
    add_point3(std::array<float, 3>{-1, -1, 0}.data());
    add_point3(std::array<float, 3>{1, 1, 0}.data());
    draw_lines();
}

Widget make_area(Widget form, const char *name, Arg *args, Cardinal n, bool display)
{
    Widget w = XmCreateDrawingArea(form, const_cast<char *>(name), args, n);
    XtAddCallback(w, XmNinputCallback, cb_pick_3D_win, const_cast<char *>(name));
    if (display) {
        cb_add_3D_win(w, &two_buffers, nullptr);
        XtAddCallback(w, XmNexposeCallback, cb_disp_3D_win, &forced_expose);
        XtAddCallback(w, XmNresizeCallback, cb_resize_3D_win, nullptr);
        XtAddEventHandler(w, PointerMotionMask | ButtonPressMask, False, ask_on_button_2, nullptr);
    }
    XtManageChild(w);
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    set_debug_flags(DEBUG_TRACE);
    if (!open_probe_app("redraw_probe", argc, argv))
        return 1;
    app_state &a = app();
    Widget form = XmCreateForm(a.app_shell, const_cast<char *>("form"), nullptr, 0);

    Arg args[10];
    Cardinal n = 0;
    XtSetArg(args[n], XmNwidth, 150), n++;
    XtSetArg(args[n], XmNheight, 150), n++;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
    Widget fixed = make_area(form, "win_window2", args, n, true);
    n = 0;
    XtSetArg(args[n], XmNwidth, 40), n++;
    XtSetArg(args[n], XmNheight, 40), n++;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
    XtSetArg(args[n], XmNtopWidget, fixed), n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
    make_area(form, "stray", args, n, false);
    n = 0;
    XtSetArg(args[n], XmNwidth, 300), n++;
    XtSetArg(args[n], XmNheight, 300), n++;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_WIDGET), n++;
    XtSetArg(args[n], XmNleftWidget, fixed), n++;
    XtSetArg(args[n], XmNleftOffset, 10), n++;
    make_area(form, "win_window1", args, n, true);
    XtManageChild(form);

    typed_window *tw = add_typed_window("model");
    matrix4 std_cam;
    standard_camera_matrix4(std_cam);
    add_camera(&tw->cameras, "xy", std_cam);
    entity *diagonal = make_entity("diagonal", 0, draw_diagonal, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
    opdata none{};
    add_display_callback(tw, diagonal, &none);
    set_proces_selection(tw, 0, 1, print_pick, no_selected_callback);
    for (const char *name : {"win_window1", "win_window2"}) {
        display_window *dw = find_display_window(name);
        connect_typed_window(dw, "model");
        connect_camera(dw, "xy");
    }
    add_cw_callback(print_current, nullptr);

    set_stream_event_filter(ask_on_motion);
    MyAppMainLoop(print_ready, false);
}
