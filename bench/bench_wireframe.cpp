// Redraws per second of four 3D windows that show a model of 10,000 curve
// segments (100 cubic curves of 10 spans, 10 steps per span) through
// draw_nurbs, beside the time plain Xlib needs to draw polylines of the
// same shape with XDrawLines (the floor). Three kinds of redraw: the model
// and cameras unchanged (an expose, another window's change), the camera
// turning on every redraw, and every curve edited before every redraw.
// Runs on a private Xvfb that it starts itself; without one the benchmarks
// are skipped. After the Google Benchmark runs it times the redraws and the
// floor in alternating rounds and prints one line per kind,
//   ratio <what>: <ratio> (<redraw ms> / <floor ms>)
// from the medians of the rounds.
#include <benchmark/benchmark.h>

#include <Xm/DrawingA.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/nurbs.h"
#include "eval/evaluate.h"
#include "linalg/matrix4.h"
#include "view/win3d.h"
#include "view/wireframe.h"
#include "probe_app.h"
#include "x/xapp.h"

namespace {

constexpr int kWindows = 4;
constexpr int kSize = 300;
constexpr int kCurves = 100;
constexpr int kOrder = 4;
constexpr int kPointsPerCurve = 13; // 10 spans
constexpr int kFacets = 18;         // 10 steps per span

struct bench_x {
    pid_t server = -1;
    bool ok = false;
    int32_t slots[kWindows] = {-1, -1, -1, -1};
    Window windows[kWindows] = {};
    GC gc = nullptr;
    nurbs *model = nullptr;
    std::vector<std::vector<XPoint>> floor_lines;
} bx;

// Starts Xvfb on a display number it picks itself; false when it cannot.
// Like the tests' servers it does not reset when a client leaves, which
// would drop a client connecting in that moment.
bool start_server()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number.push_back(c);
    close(fds[0]);
    bx.server = pid;
    if (number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

void stop_server()
{
    if (bx.server > 0) {
        kill(bx.server, SIGTERM);
        waitpid(bx.server, nullptr, 0);
        bx.server = -1;
    }
}

nurbs *make_model()
{
    nurbs *first = nullptr, *last = nullptr;
    for (int c = 0; c < kCurves; c++) {
        nurbs *nu = newnurbs(0, 0, kPointsPerCurve, 0, 0, kOrder);
        for (int i = 0; i < kPointsPerCurve; i++) {
            hpoint p{float(-0.9 + 1.8 * i / (kPointsPerCurve - 1)),
                     float(-0.9 + 1.8 * c / (kCurves - 1) + 0.05 * std::sin(i + c)), 0, 1};
            nurbspoint(nu, 0, 0, i, &p, 1);
        }
        if (first == nullptr)
            first = nu;
        else {
            nurbslink(last, SLOT_NEXT, nu, 1, 0);
            nurbsdel(nu);
        }
        last = nu;
    }
    return first;
}

// The floor's polylines: the same number of points per curve, on the
// curves, mapped to the window like the standard camera does (about 75
// pixels per unit about the centre).
void make_floor_lines()
{
    const int steps = kPointsPerCurve - kOrder + 1;
    const int per_span = curve_span_steps(kPointsPerCurve, kOrder, kFacets);
    for (nurbs *nu = bx.model; nu != nullptr; nu = nu->Next) {
        std::vector<XPoint> line;
        for (int i = 0; i <= steps * per_span; i++) {
            hpoint p{};
            curveeval(nu, double(i) / (steps * per_span), &p, nullptr, nullptr);
            line.push_back({short(150 + 75 * p.wx / p.w), short(150 - 75 * p.wy / p.w)});
        }
        bx.floor_lines.push_back(std::move(line));
    }
}

bool set_up()
{
    if (!start_server())
        return false;
    int argc = 1;
    char name[] = "bench_wireframe";
    char *argv[] = {name, nullptr};
    if (!open_probe_app(name, argc, argv))
        return false;
    app_state &a = app();
    Widget rc = XmCreateRowColumn(a.app_shell, const_cast<char *>("rc"), nullptr, 0);
    Widget areas[kWindows];
    for (int i = 0; i < kWindows; i++) {
        Arg args[2];
        XtSetArg(args[0], XmNwidth, kSize);
        XtSetArg(args[1], XmNheight, kSize);
        areas[i] = XmCreateDrawingArea(rc, const_cast<char *>("area"), args, 2);
        XtManageChild(areas[i]);
    }
    XtManageChild(rc);
    XtRealizeWidget(a.app_shell);
    XSync(a.app_display, False);
    while (XtAppPending(a.app_context))
        XtAppProcessEvent(a.app_context, XtIMAll);
    XColor green{}, exact{};
    XAllocNamedColor(a.app_display, DefaultColormap(a.app_display, 0), "green", &green, &exact);
    set_background_colour(BlackPixel(a.app_display, 0));
    set_curve_colors(green.pixel, green.pixel);
    set_point_colors(green.pixel, green.pixel, green.pixel);
    set_facets(kFacets);
    for (int i = 0; i < kWindows; i++) {
        open_3D_win(areas[i], &bx.slots[i], 1);
        int32_t shrunk = 0;
        update_3D_win_size(bx.slots[i], &shrunk);
        bx.windows[i] = XtWindow(areas[i]);
    }
    bx.gc = XCreateGC(a.app_display, bx.windows[0], 0, nullptr);
    XSetForeground(a.app_display, bx.gc, green.pixel);
    bx.model = make_model();
    make_floor_lines();
    return true;
}

enum class redraw_kind { unchanged, turning, edited };

// One redraw of the four windows; `round` makes each turning camera and
// each edit new.
void redraw_four(redraw_kind kind, long round)
{
    matrix4 cam;
    standard_camera_matrix4(cam);
    if (kind == redraw_kind::turning) {
        matrix4 turn, turned;
        matrix4rotatez(turn, 0.001f * float(round % 1000));
        matrix4mult(turned, cam, turn);
        matrix4copy(cam, turned);
    } else if (kind == redraw_kind::edited) {
        // Written the way a drag writes control points: every curve's
        // middle point moves a little.
        const float dz = round % 2 == 0 ? 0.01f : -0.01f;
        for (nurbs *nu = bx.model; nu != nullptr; nu = nu->Next)
            nu->points[kPointsPerCurve / 2].wz += dz;
    }
    for (int32_t slot : bx.slots) {
        set_3D_buffer(slot, 0, 1);
        set_3D_camera(slot, cam, 1);
        draw_nurbs(bx.model, DRAW_SURFACE, 0);
    }
    XSync(app().app_display, False);
}

void floor_four()
{
    Display *d = app().app_display;
    for (Window w : bx.windows) {
        XSetForeground(d, bx.gc, BlackPixel(d, 0));
        XFillRectangle(d, w, bx.gc, 0, 0, kSize, kSize);
        XSetForeground(d, bx.gc, WhitePixel(d, 0));
        for (auto &line : bx.floor_lines)
            XDrawLines(d, w, bx.gc, line.data(), int(line.size()), CoordModeOrigin);
    }
    XSync(d, False);
}

void BM_DrawNurbsFourWindows(benchmark::State &state)
{
    if (!bx.ok) {
        state.SkipWithError("no X server");
        return;
    }
    const auto kind = static_cast<redraw_kind>(state.range(0));
    long round = 0;
    for (auto _ : state)
        redraw_four(kind, round++);
    state.SetItemsProcessed(state.iterations() * kWindows);
    state.counters["segments_per_window"] =
        double(kCurves * (kPointsPerCurve - kOrder + 1) *
               curve_span_steps(kPointsPerCurve, kOrder, kFacets));
}
BENCHMARK(BM_DrawNurbsFourWindows)
    ->ArgName("unchanged0_turning1_edited2")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_XlibFloorFourWindows(benchmark::State &state)
{
    if (!bx.ok) {
        state.SkipWithError("no X server");
        return;
    }
    for (auto _ : state)
        floor_four();
    state.SetItemsProcessed(state.iterations() * kWindows);
}
BENCHMARK(BM_XlibFloorFourWindows)->Unit(benchmark::kMillisecond)->UseRealTime();

// Milliseconds per call of fn over reps calls.
template <typename Fn> double ms_per_call(int reps, Fn fn)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; i++)
        fn(i);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / reps;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Rounds of each redraw kind and of the floor, one after the other, so that
// both see the same load on the machine.
void print_ratios()
{
    const struct {
        redraw_kind kind;
        const char *what;
    } kinds[] = {
        {redraw_kind::unchanged, "four-window redraw / XDrawLines, unchanged model"},
        {redraw_kind::turning, "four-window redraw / XDrawLines, camera turning"},
        {redraw_kind::edited, "four-window redraw / XDrawLines, every curve edited"},
    };
    if (!bx.ok) {
        for (const auto &k : kinds)
            std::printf("ratio %s: skipped (no X server)\n", k.what);
        return;
    }
    constexpr int kRounds = 41, kReps = 10;
    std::vector<double> floor_ms, draw_ms[3];
    long round = 0;
    for (int r = 0; r < kRounds; r++) {
        floor_ms.push_back(ms_per_call(kReps, [](int) { floor_four(); }));
        for (int k = 0; k < 3; k++)
            draw_ms[k].push_back(
                ms_per_call(kReps, [&](int) { redraw_four(kinds[k].kind, round++); }));
    }
    const double floor = median(floor_ms);
    for (int k = 0; k < 3; k++) {
        const double draw = median(draw_ms[k]);
        std::printf("ratio %s: %.2f (%.3f ms / %.3f ms)\n", kinds[k].what, draw / floor, draw,
                    floor);
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    bx.ok = set_up();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    std::fflush(stdout);
    if (bx.model != nullptr)
        nurbsdel(bx.model);
    stop_server();
    return 0;
}
