// kurvo with an animated curve as its model, for the playback tests under X.
//
//   anim_probe <kurvo program> <last frame> [kurvo words...]
//   anim_probe <kurvo program> model <project model name> [kurvo words...]
//
// Runs kurvo's whole start-up and main loop as <kurvo program> with, as the
// model, a curve of order 3 with four control points animated by three key
// shapes fixed at frames 1, (1 + last) / 2 and last (two keys, at 1 and
// last, when last is below 3); or with the project model of that name, read
// as kurvo reads it, whose first Animation record (the model itself, or one
// met first along its Next chains and In lists) is the one watched.
// Prints, before the loop takes over,
//
//   key <pos> <x y z w of each control point>        (one line per key)
//   timecurve <frame> <value> <din> <dout>           (one line per time-curve key)
//   ready
//
// and whenever a drawn window shows the model at a new frame,
//
//   shown <frame> <x y z w of each control point of the watched Animation>
//
// so that a test can compare what was drawn at each frame with the blend it
// computes itself from the keys and the time curve. With the windows up it
// prints where the frame field and some tool-strip buttons right of it are
// (as X places their windows), again at each redraw after one moved or was
// resized,
//
//   widget <name> <root x> <root y> <width> <height>
//
// and, at each redraw after the field's or the wire-mode button's label
// changed,
//
//   label <name> <text>
#include <X11/Intrinsic.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "build/animation.h"
#include "build/timecurve.h"
#include "core/nurbs.h"
#include "model/currentmodel.h"
#include "model/projectmodel.h"
#include "startup.h"
#include "view/redraw.h"
#include "x/widgetnames.h"
#include "x/yotbutton.h"

namespace {

int last_frame = 9;
const char *model_name = nullptr;
double printed_frame = NAN;
redraw_backend backend;
// The Animation whose frames are reported (a counted reference).
nurbs *watched_anim = nullptr;

void print_points(const nurbs *nu)
{
    for (int32_t i = 0; i < nurbspointcount(nu); i++)
        printf(" %.7g %.7g %.7g %.7g", double(nu->points[i].wx), double(nu->points[i].wy),
               double(nu->points[i].wz), double(nu->points[i].w));
    printf("\n");
}

const char *const watched[] = {"frame_field", "wire_button", "timecurve_button", "pan_button",
                               "mirror_button"};
constexpr int watched_count = 5;
constexpr int labelled_count = 2; // the labels of the first two are reported
std::string labels[labelled_count];
std::string places[watched_count];

void report_widgets()
{
    for (int i = 0; i < watched_count; i++) {
        Widget w = nullptr;
        if (!lookup_widget_name(watched[i], &w) || w == nullptr || !XtIsRealized(w))
            continue;
        // Where X has the widget's window, relative to the root.
        Window child = 0;
        int x = 0, y = 0;
        XWindowAttributes a{};
        XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a);
        XTranslateCoordinates(XtDisplay(w), XtWindow(w), a.root, 0, 0, &x, &y, &child);
        char place[96];
        snprintf(place, sizeof place, "%d %d %d %d", x, y, a.width, a.height);
        if (places[i] != place) {
            places[i] = place;
            printf("widget %s %s\n", watched[i], place);
        }
        if (i >= labelled_count)
            continue;
        char *text = get_button_label(w);
        const std::string now = text != nullptr ? text : "";
        if (text != nullptr)
            XtFree(text);
        if (now != labels[i]) {
            labels[i] = now;
            printf("label %s %s\n", watched[i], now.c_str());
        }
    }
    fflush(stdout);
}

// Each window's world is drawn before its camera is set to the window-fixed
// matrix: by then the Animation shows the current frame.
void set_camera_and_report(int32_t slot, const matrix4 m, int32_t square)
{
    nurbs *model = watched_anim;
    const double frame = get_current_frame();
    if (model != nullptr && model->oper == Animation && model->auxmat[AUX_FRAME] == frame &&
        frame != printed_frame) {
        printed_frame = frame;
        printf("shown %d", int(frame));
        print_points(model);
        fflush(stdout);
    }
    x_redraw_backend().set_3D_camera(slot, m, square);
    report_widgets();
}

nurbs *key_curve(double lift)
{
    nurbs *c = newnurbs(0, 0, 4, 0, 0, 3);
    if (c == nullptr)
        return nullptr;
    const double xs[] = {-1, -0.3, 0.4, 1};
    for (int i = 0; i < 4; i++) {
        // Weights differ between the keys so that the blend is checked on
        // all four homogeneous components.
        const double w = 1 + 0.25 * i * lift;
        c->points[i].wx = float(xs[i] * w);
        c->points[i].wy = float((0.2 * i - 0.3 + lift * (i % 2 ? 0.8 : -0.4)) * w);
        c->points[i].wz = float(0.1 * lift * i * w);
        c->points[i].w = float(w);
    }
    nurbsflags(c, NU_MARK_ALL, 0);
    return c;
}

// The keys and the time curve of the watched Animation, then "ready".
void report_animation(nurbs *anim)
{
    nurbsref(anim);
    watched_anim = anim;
    for (nurbs *k = anim->Target; k != nullptr; k = k->Next2) {
        printf("key %.9g", k->pos);
        print_points(k);
    }
    nurbs *tc = anim->Operator_nu;
    chktimecurve(tc);
    for (int32_t i = 0;; i++) {
        double frame, value, din = 0, dout = 0;
        if (!get_timecurve_key(tc, i, &frame, &value, &din, &dout, nullptr))
            break;
        printf("timecurve %.9g %.9g %.9g %.9g\n", frame, value, din, dout);
    }
    printf("ready\n");
    fflush(stdout);
}

int make_animated_model(const char *)
{
    nurbs *anim = key_curve(0);
    if (anim == nullptr)
        return 0;
    fix_nurbs_shape(nullptr, anim, 1);
    std::vector<int> frames;
    if (last_frame >= 3)
        frames.push_back((1 + last_frame) / 2);
    frames.push_back(last_frame);
    double lift = 1;
    for (int f : frames) {
        nurbs *key = key_curve(lift);
        fix_nurbs_shape(anim, key, f);
        nurbsdel(key);
        lift = -lift * 0.5;
    }
    report_animation(anim);
    set_current_model(anim);
    set_model_windows(anim, 0, 1);
    nurbsdel(anim);
    return 1;
}

nurbs *first_animation(nurbs *nu, int depth = 0)
{
    for (; nu != nullptr && depth < 64; nu = nu->Next, depth++) {
        if (nu->oper == Animation)
            return nu;
        if (nurbs *a = first_animation(nu->In, depth + 1))
            return a;
    }
    return nullptr;
}

int load_watched_model(const char *name)
{
    if (!load_project_model(name))
        return 0;
    nurbs *anim = first_animation(get_current_model());
    if (anim == nullptr) {
        fprintf(stderr, "anim_probe: the model has no animation\n");
        return 1;
    }
    report_animation(anim);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: anim_probe <kurvo program> <last frame> [words...]\n");
        return 2;
    }
    int rest = 3;
    if (std::string(argv[2]) == "model" && argc > 3) {
        model_name = argv[3];
        rest = 4;
    } else {
        last_frame = atoi(argv[2]);
        if (last_frame < 2)
            last_frame = 2;
    }
    backend = x_redraw_backend();
    backend.set_3D_camera = set_camera_and_report;
    set_redraw_backend(&backend);
    std::vector<char *> words{argv[1]};
    words.insert(words.end(), argv + rest, argv + argc);
    words.push_back(const_cast<char *>("f"));
    words.push_back(const_cast<char *>(model_name != nullptr ? model_name : "animated"));
    words.push_back(nullptr);
    set_project_model_loader(model_name != nullptr ? load_watched_model : make_animated_model);
    const int status = kurvo_main(int(words.size()) - 1, words.data());
    nurbsdel(watched_anim);
    return status;
}
