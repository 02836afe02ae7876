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
//
//   wire_probe cache
//
// Draws curves (some reaching far beyond the window) and a trimmed patch
// again and again: unchanged, through a turned camera, and after their points were
// written directly; each time the window's pixels are compared with a
// drawing that starts from nothing kept. Prints "cache same <unchanged>
// <turned> <edited> changed <turned> <edited>" (1 for true), where "same"
// compares with the fresh drawing and "changed" with the drawing before.
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <string>
#include <vector>

#include "build/arc.h"
#include "core/nurbs.h"
#include "linalg/matrix4.h"
#include "probe_app.h"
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
        while (XtAppPending(app().app_context))
            XtAppProcessEvent(app().app_context, XtIMAll);
        if (XGetWindowAttributes(d, w, &attr) && attr.map_state == IsViewable)
            return;
    }
}

using pixel_image = std::vector<unsigned long>;

pixel_image window_pixels(Display *d, Window w)
{
    pixel_image out;
    XImage *image = XGetImage(d, w, 0, 0, 300, 300, AllPlanes, ZPixmap);
    if (image == nullptr)
        return out;
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 300; x++)
            out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
}

struct cache_scene {
    Display *d;
    Window w;
    int32_t slot;
    Pixel black, green, grey, orange;
    nurbs *curves = nullptr;
    nurbs *patch = nullptr;

    void settings(bool forget)
    {
        if (forget)
            reset_draw_settings(); // drops everything the drawing kept
        set_background_colour(black);
        set_curve_colors(green, grey);
        set_point_colors(orange, orange, orange);
    }
    pixel_image draw(const matrix4 cam, bool fresh)
    {
        settings(fresh);
        set_3D_buffer(slot, 0, 1);
        set_3D_camera(slot, cam, 1);
        draw_nurbs(curves, DRAW_SURFACE | DRAW_POLYGON | DRAW_MARKERS, 0);
        draw_nurbs(patch, DRAW_SURFACE | DRAW_TRIMS, 0);
        XSync(d, False);
        return window_pixels(d, w);
    }
};

// Three curves on a Next chain (the last one reaching a thousand units out)
// and a bicubic patch with a trim curve.
void make_cache_scene(cache_scene &s)
{
    nurbs *last = nullptr;
    for (int c = 0; c < 3; c++) {
        nurbs *nu = newnurbs(0, 0, 7, 0, 0, 4);
        for (int i = 0; i < 7; i++) {
            const float reach = c == 2 && i == 6 ? 1000.0f : 1.0f;
            hpoint p{reach * float(-0.8 + 0.25 * i), float(-0.6 + 0.3 * c + 0.2 * ((i + c) % 3)),
                     0.1f * float(i), 1};
            nurbspoint(nu, 0, 0, i, &p, 1);
        }
        if (last == nullptr) {
            s.curves = nu;
        } else {
            nurbslink(last, SLOT_NEXT, nu, 1, 0);
            nurbsdel(nu);
        }
        last = nu;
    }
    s.patch = newnurbs(0, 4, 4, 0, 4, 4);
    for (int v = 0; v < 4; v++)
        for (int u = 0; u < 4; u++) {
            hpoint p{float(-0.5 + 0.3 * u), float(0.2 + 0.2 * v), float(0.3 * ((u + v) % 2)), 1};
            nurbspoint(s.patch, 0, v, u, &p, 1);
        }
    // A trim that leaves the patch's parameter square and comes back.
    nurbs *trim = newnurbs(0, 0, 3, 0, 0, 2);
    hpoint corners[3] = {{0.3f, 0.2f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0.7f, 0.8f, 0, 1}};
    for (int i = 0; i < 3; i++)
        nurbspoint(trim, 0, 0, i, &corners[i], 1);
    nurbslink(s.patch, SLOT_TRIMS, trim, 1, 0);
    nurbsdel(trim);
}

int run_cache_probe(cache_scene &s)
{
    make_cache_scene(s);
    matrix4 cam1, cam2, turn;
    standard_camera_matrix4(cam1);
    matrix4rotatey(turn, 0.4f);
    matrix4mult(cam2, cam1, turn);

    const pixel_image first = s.draw(cam1, true);
    const pixel_image again = s.draw(cam1, false);
    const pixel_image turned = s.draw(cam2, false);
    const pixel_image turned_fresh = s.draw(cam2, true);
    s.draw(cam2, false);
    s.curves->Next->points[2].wy += 0.3f;
    s.patch->points[5].wz += 0.5f;
    s.patch->Trims->points[2].wy -= 0.3f;
    const pixel_image edited = s.draw(cam2, false);
    const pixel_image edited_fresh = s.draw(cam2, true);
    printf("cache same %d %d %d changed %d %d\n", int(again == first),
           int(turned == turned_fresh), int(edited == edited_fresh), int(turned != first),
           int(edited != turned));
    fflush(stdout);
    nurbsdel(s.curves);
    nurbsdel(s.patch);
    return first.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool cache_mode = argc > 1 && std::string(argv[1]) == "cache";
    if (!open_probe_app("wire_probe", argc, argv))
        return 1;
    app_state &a = app();
    Arg args[2];
    XtSetArg(args[0], XmNwidth, 300);
    XtSetArg(args[1], XmNheight, 300);
    Widget area = XmCreateDrawingArea(a.app_shell, const_cast<char *>("win_window1"), args, 2);
    XtManageChild(area);
    XtRealizeWidget(a.app_shell);
    Display *d = a.app_display;
    wait_mapped(d, XtWindow(area));

    const Pixel black = named_pixel(d, "black");
    const Pixel green = named_pixel(d, "green");
    const Pixel grey = named_pixel(d, "grey50");
    const Pixel orange = named_pixel(d, "orange");
    if (cache_mode) {
        cache_scene scene{d, XtWindow(area), -1, black, green, grey, orange};
        open_3D_win(area, &scene.slot, 1);
        int32_t changed = 0;
        update_3D_win_size(scene.slot, &changed);
        return run_cache_probe(scene);
    }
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
