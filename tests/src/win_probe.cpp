// A small X client for the tests of the 3D window slots and drawing.
//
//   win_probe areas <kurvo> [words...]  kurvo's start-up with its interface
//                        file; prints each 3D drawing area's name, position,
//                        size and whether it was registered as a display window
//   win_probe draw <buffers>  one 400x300 drawing area; draws a known picture
//                        through the identity camera and prints the lit
//                        pixels of the window before and after the flush (and,
//                        double-buffered, with rubber-band rectangles on it)
//   win_probe slots      eleven drawing areas: opens slots until none is left,
//                        checks buffer numbers, sizes after resizes, geometry,
//                        colour queries and text extents
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "callbacks.h"
#include "framework/displaywindow.h"
#include "linalg/matrix4.h"
#include "probe_app.h"
#include "view/win3d.h"
#include "x/widgetmap.h"
#include "x/xapp.h"

namespace {

void settle()
{
    app_state &a = app();
    XSync(a.app_display, False);
    while (XtAppPending(a.app_context) & XtIMXEvent) {
        XEvent e;
        XtAppNextEvent(a.app_context, &e);
        XtDispatchEvent(&e);
    }
    XSync(a.app_display, False);
}

Widget make_shell(int argc, char **argv)
{
    if (!open_probe_app("win_probe", argc, argv))
        return nullptr;
    app_state &a = app();
    XSetErrorHandler(report_x_error);
    return a.app_shell;
}

Widget make_area(Widget parent, const char *name, int x, int y, int w, int h)
{
    Display *d = app().app_display;
    Arg args[6];
    Cardinal n = 0;
    XtSetArg(args[n], XmNwidth, w), n++;
    XtSetArg(args[n], XmNheight, h), n++;
    XtSetArg(args[n], XmNx, x), n++;
    XtSetArg(args[n], XmNy, y), n++;
    XtSetArg(args[n], XmNbackground, BlackPixel(d, DefaultScreen(d))), n++;
    XtSetArg(args[n], XmNborderWidth, 0), n++;
    Widget area = XmCreateDrawingArea(parent, const_cast<char *>(name), args, n);
    XtManageChild(area);
    return area;
}

// The window's pixels that differ from black, as "x,y" words.
void print_lit(const char *label, Widget area)
{
    Display *d = app().app_display;
    XSync(d, False);
    const int w = 400, h = 300;
    XImage *image = XGetImage(d, XtWindow(area), 0, 0, w, h, AllPlanes, ZPixmap);
    printf("%s", label);
    const unsigned long black = BlackPixel(d, DefaultScreen(d));
    for (int y = 0; y < h && image != nullptr; y++)
        for (int x = 0; x < w; x++)
            if (XGetPixel(image, x, y) != black)
                printf(" %d,%d", x, y);
    printf("\n");
    fflush(stdout);
    if (image != nullptr)
        XDestroyImage(image);
}

void line(float x0, float y0, float x1, float y1)
{
    reset_points();
    const float a[3] = {x0, y0, 0}, b[3] = {x1, y1, 0};
    add_point3(a);
    add_point3(b);
    draw_lines();
}

// Pixel (px, py) of the 400x300 window as a camera point of the square
// mapping (scale 200, centre 200,150).
void add_pixel(float px, float py)
{
    const float p[3] = {(px - 200) / 200, (150 - py) / 200, 0};
    add_point3(p);
}

int draw_mode(int argc, char **argv, int buffers)
{
    Widget shell = make_shell(argc, argv);
    if (shell == nullptr)
        return 1;
    Display *d = app().app_display;
    Widget form = XmCreateForm(shell, const_cast<char *>("form"), nullptr, 0);
    Widget area = make_area(form, "win_window1", 0, 0, 400, 300);
    XtManageChild(form);
    XtRealizeWidget(shell);
    settle();

    int32_t slot = -1;
    open_3D_win(area, &slot, buffers);
    set_background_colour(BlackPixel(d, DefaultScreen(d)));
    set_3D_buffer(slot, buffers - 1, 1);
    set_3D_camera(slot, matrix4identity, 1);
    set_3D_coloridx(WhitePixel(d, DefaultScreen(d)));

    // Camera values here are binary fractions, so the pixels are exact.
    line(-0.5f, 0, 0.5f, 0);         // row 150, x 100..300
    line(0.75f, -0.5f, 0.75f, 0.5f); // column 350, y 50..250
    // A point at infinity breaks the polyline in row 25 between x 50 and 75.
    reset_points();
    add_pixel(25, 25);
    add_pixel(50, 25);
    const float at_infinity[4] = {1, 1, 0, 0};
    add_hpoint(at_infinity);
    add_pixel(75, 25);
    add_pixel(100, 25);
    draw_lines();
    // Far beyond the 16-bit range: row 225 from x 200 to the edge.
    line(0, -0.375f, 1e6f, -0.375f);
    // 5000 points along row 275 from x 0 to 399.
    reset_points();
    for (int i = 0; i < 5000; i++)
        add_pixel(float(i) * 399.0f / 4999.0f, 275);
    draw_lines();
    // 3000 points right along row 175 from x 150 to 250 and down to row 200;
    // closing runs back up to the very first point (150, 175).
    reset_points();
    for (int i = 0; i < 2000; i++)
        add_pixel(150 + float(i) * 100.0f / 1999.0f, 175);
    for (int i = 1; i <= 1000; i++)
        add_pixel(250, 175 + float(i) * 25.0f / 1000.0f);
    draw_closed_lines();
    // A text at pixel (20, 120).
    reset_points();
    add_pixel(20, 120);
    draw_text("T");

    print_lit("before", area);
    flush_3D_buffer(slot, 0, buffers - 1);
    print_lit("after", area);
    if (buffers > 1) {
        // Rubber bands on the window, erased from the back buffer.
        begin_overlay_mode(slot, WhitePixel(d, DefaultScreen(d)));
        draw_overlay_rectangle(300, 100, -50, -40);
        print_lit("band1", area);
        draw_overlay_rectangle(10, 200, 30, 20);
        print_lit("band2", area);
        end_overlay_mode();
        print_lit("erased", area);
    }
    return 0;
}

int areas_mode(int argc, char **argv)
{
    std::vector<char *> words(argv + 2, argv + argc);
    int n = int(words.size());
    words.push_back(nullptr);
    install_callbacks();
    init_x_toolkit(n, words.data(), false);
    XtRealizeWidget(app().app_shell);
    settle();
    for (const char *name : {"win_window1", "win_window2", "win_window3", "win_window4"}) {
        Widget w = find_widget_by_name(app().app_shell, name);
        if (w == nullptr) {
            printf("%s missing\n", name);
            continue;
        }
        Position x = 0, y = 0;
        XtTranslateCoords(w, 0, 0, &x, &y);
        Dimension width = 0, height = 0;
        XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
        display_window *dw = find_display_window(name);
        printf("%s %d %d %d %d realized %d registered %d buffers %d\n", name, x, y, width, height,
               XtIsRealized(w) ? 1 : 0, dw != nullptr && dw->widget == w ? 1 : 0,
               dw != nullptr ? dw->num_buffers : 0);
    }
    return 0;
}

int slots_mode(int argc, char **argv)
{
    Widget shell = make_shell(argc, argv);
    if (shell == nullptr)
        return 1;
    Widget form = XmCreateForm(shell, const_cast<char *>("form"), nullptr, 0);
    std::vector<Widget> areas;
    for (int i = 0; i < 11; i++) {
        const std::string name = "area" + std::to_string(i);
        areas.push_back(make_area(form, name.c_str(), 10 + 60 * i, 20, 50, 40));
    }
    XtManageChild(form);
    XtRealizeWidget(shell);
    settle();

    for (int i = 0; i < 9; i++) {
        int32_t slot = -1;
        open_3D_win(areas[size_t(i)], &slot, 1 + i % 3);
    }
    printf("free %d\n", find_free_3D_win());
    int32_t slot = -1;
    open_3D_win(areas[9], &slot, 2);
    printf("opened %d\n", slot);
    fflush(stdout);
    int32_t none = 5;
    int result = open_3D_win(areas[10], &none, 2);
    printf("eleventh %d slot %d\n", result, none);

    // Slot 4 has two buffers (1 + 4 % 3): buffer 2 is clamped to 1.
    set_3D_buffer(4, 2, 0);
    printf("buffer 2 of slot 4 is buffer 1: %d\n",
           slot_buffer(4, 1) != 0 && current_3D_win() == 4 ? 1 : 0);
    int32_t x, y, w, h;
    get_3D_win_geometry(4, &x, &y, &w, &h);
    printf("geometry %d %d %d %d\n", x, y, w, h);

    // Resizes of slot 4's area: no change, smaller, larger, larger in one
    // direction only.
    const int sizes[][2] = {{50, 40}, {30, 30}, {80, 60}, {40, 90}};
    for (auto [sw, sh] : sizes) {
        XtVaSetValues(areas[4], XmNwidth, sw, XmNheight, sh, nullptr);
        settle();
        int32_t shrunk = -1;
        int32_t changed = update_3D_win_size(4, &shrunk);
        printf("resize %dx%d changed %d shrunk %d\n", sw, sh, changed, shrunk);
    }
    const Drawable old_pixmap = slot_buffer(4, 1);
    reallocate_buffers(4);
    settle();
    printf("pixmap renewed %d\n", slot_buffer(4, 1) != 0 && slot_buffer(4, 1) != old_pixmap);
    // Drawing into the renewed back buffer of the resized window.
    set_3D_buffer(4, 1, 1);
    set_3D_camera(4, matrix4identity, 1);
    reset_points();
    const float a[3] = {-1, 0, 0}, b[3] = {1, 0, 0};
    add_point3(a);
    add_point3(b);
    draw_lines();
    flush_3D_buffer(4, 0, 1);
    XSync(app().app_display, False);

    int32_t r = -1, g = -1, b2 = -1;
    get_pixel_color(WhitePixel(app().app_display, DefaultScreen(app().app_display)), &r, &g, &b2);
    printf("white %d %d %d\n", r, g, b2);
    fflush(stdout);
    get_pixel_color(Pixel(1) << 30, &r, &g, &b2);
    printf("beyond %d %d %d\n", r, g, b2);

    int32_t tw = -1, ta = -1, td = -1;
    int32_t last = text_extents("abc", &tw, &ta, &td);
    printf("extents %d %d %d returns %d\n", tw, ta, td, last);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "areas") == 0)
        return areas_mode(argc, argv);
    if (argc >= 3 && strcmp(argv[1], "draw") == 0)
        return draw_mode(argc, argv, atoi(argv[2]));
    if (argc >= 2 && strcmp(argv[1], "slots") == 0)
        return slots_mode(argc, argv);
    fprintf(stderr, "usage: win_probe areas <kurvo> | draw <buffers> | slots\n");
    return 2;
}
