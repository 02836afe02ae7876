// A small X client for the wire-frame test: one drawing area bound to a 3D
// window slot, a circle drawn into it with draw_nurbs (curve and control
// point markers), then the window's pixels read back.
//
//   wire_probe
//
// Prints "window <id>", then "drawn <curve pixels> <marker pixels>
// <other pixels>" (pixels of the curve colour, of the untagged marker
// colour, and of neither nor the background), then waits until its
// standard input closes, so the test can take a screenshot.
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <cstdio>

#include "build/arc.h"
#include "core/nurbs.h"
#include "linalg/matrix4.h"
#include "view/win3d.h"
#include "view/wireframe.h"
#include "x/xapp.h"

namespace {

Pixel named_pixel(Display *d, const char *name)
{
    XColor screen{}, exact{};
    XAllocNamedColor(d, DefaultColormap(d, DefaultScreen(d)), name, &screen, &exact);
    return screen.pixel;
}

void wait_mapped(Display *d, Window w)
{
    XWindowAttributes attr{};
    for (int i = 0; i < 200; i++) {
        XSync(d, False);
        while (XtAppPending(app().context))
            XtAppProcessEvent(app().context, XtIMAll);
        if (XGetWindowAttributes(d, w, &attr) && attr.map_state == IsViewable)
            return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    app_state &a = app();
    XtToolkitInitialize();
    a.context = XtCreateApplicationContext();
    a.display = XtOpenDisplay(a.context, nullptr, "wire_probe", "example", nullptr, 0, &argc, argv);
    if (a.display == nullptr)
        return 1;
    a.shell = XtAppCreateShell("wire_probe", "example", applicationShellWidgetClass, a.display,
                               nullptr, 0);
    Arg args[2];
    XtSetArg(args[0], XmNwidth, 300);
    XtSetArg(args[1], XmNheight, 300);
    Widget area = XmCreateDrawingArea(a.shell, const_cast<char *>("win_window1"), args, 2);
    XtManageChild(area);
    XtRealizeWidget(a.shell);
    Display *d = a.display;
    wait_mapped(d, XtWindow(area));

    const Pixel black = named_pixel(d, "black");
    const Pixel green = named_pixel(d, "green");
    const Pixel grey = named_pixel(d, "grey50");
    const Pixel orange = named_pixel(d, "orange");
    set_background_colour(black);
    set_curve_colors(green, grey);
    set_point_colors(orange, orange, orange);

    int32_t slot = -1;
    open_3D_win(area, &slot, 1);
    int32_t shrunk = 0;
    update_3D_win_size(slot, &shrunk);
    matrix4 cam;
    standard_camera_matrix4(cam);
    set_3D_buffer(slot, 0, 1);
    set_3D_camera(slot, cam, 1);

    const point3 centre{0, 0, 0}, start{0.8, 0, 0};
    nurbs *circle = makearc(&centre, &start, &start);
    draw_nurbs(circle, DRAW_SURFACE | DRAW_MARKERS, 0);
    nurbsdel(circle);
    XSync(d, False);

    const Window w = XtWindow(area);
    printf("window %lu\n", static_cast<unsigned long>(w));
    XImage *image = XGetImage(d, w, 0, 0, 300, 300, AllPlanes, ZPixmap);
    long curve = 0, marker = 0, other = 0;
    if (image != nullptr) {
        for (int y = 0; y < 300; y++)
            for (int x = 0; x < 300; x++) {
                const unsigned long p = XGetPixel(image, x, y);
                if (p == green)
                    curve++;
                else if (p == orange)
                    marker++;
                else if (p != black)
                    other++;
            }
        XDestroyImage(image);
    }
    printf("drawn %ld %ld %ld\n", curve, marker, other);
    fflush(stdout);
    // Keep the window up for the screenshot until the test closes stdin.
    while (getchar() != EOF) {
    }
    return 0;
}
