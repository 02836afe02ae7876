// A small X client built on kurvo's start-up and event loop, for the X tests.
//
//   x_probe input-stack      two drawing areas "left" and "right"; right's
//                            window is pushed on the input-window stack; every
//                            key and button event prints the widget it reached
//   x_probe drain            queues an Expose and a button press on "left" and
//                            drains the queue twice, printing each result
//   x_probe sync <words...>  kurvo's start-up with the words; prints whether
//                            the connection is synchronous after the toolkit
//                            start-up and after the root-window step
//   x_probe literals <program>  kurvo's start-up with the colours, then the
//                            texts of the select-set literals
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "callbacks.h"
#include "options.h"
#include "probe_app.h"
#include "x/colours.h"
#include "x/eventloop.h"
#include "x/literals.h"
#include "x/xapp.h"

namespace {

const char *event_name(int type)
{
    switch (type) {
    case KeyPress:
        return "KeyPress";
    case KeyRelease:
        return "KeyRelease";
    case ButtonPress:
        return "ButtonPress";
    case ButtonRelease:
        return "ButtonRelease";
    case Expose:
        return "Expose";
    default:
        return "other";
    }
}

void report_event(Widget w, XtPointer, XEvent *event, Boolean *)
{
    printf("%s %s\n", XtName(w), event_name(event->type));
    fflush(stdout);
}

int event_probe(int argc, char **argv, bool drain)
{
    if (!open_probe_app("x_probe", argc, argv))
        return 1;
    app_state &a = app();
    Widget form = XmCreateForm(a.app_shell, const_cast<char *>("form"), nullptr, 0);
    Widget side[2];
    const char *names[2] = {"left", "right"};
    for (int i = 0; i < 2; i++) {
        Arg args[6];
        Cardinal n = 0;
        // Motif moves the keyboard focus to a clicked widget that takes
        // traversal; these do not, so key events stay where the server sends them.
        XtSetArg(args[n], XmNtraversalOn, False), n++;
        XtSetArg(args[n], XmNwidth, 200), n++;
        XtSetArg(args[n], XmNheight, 200), n++;
        XtSetArg(args[n], XmNx, 220 * i), n++;
        XtSetArg(args[n], XmNy, 0), n++;
        side[i] = XmCreateDrawingArea(form, const_cast<char *>(names[i]), args, n);
        XtAddEventHandler(side[i], KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                       ButtonReleaseMask | ExposureMask,
                          False, report_event, nullptr);
        XtManageChild(side[i]);
    }
    XtManageChild(form);
    XtRealizeWidget(a.app_shell);
    XSync(a.app_display, False);
    if (drain) {
        // Let the first exposures through, then queue an Expose and a button
        // press and drain the queue twice.
        while (XtAppPending(a.app_context) & XtIMXEvent) {
            XEvent e;
            XtAppNextEvent(a.app_context, &e);
        }
        for (int type : {Expose, ButtonPress}) {
            XEvent e{};
            e.type = type;
            e.xany.window = XtWindow(side[0]);
            e.xany.display = a.app_display;
            if (type == Expose) {
                e.xexpose.width = 10;
                e.xexpose.height = 10;
            } else {
                e.xbutton.button = Button1;
            }
            XSendEvent(a.app_display, XtWindow(side[0]), False, NoEventMask, &e);
        }
        XSync(a.app_display, False);
        printf("drain %d\n", drain_pending_events() ? 1 : 0);
        printf("drain %d\n", drain_pending_events() ? 1 : 0);
        return 0;
    }
    push_input_window(XtWindow(side[1]));
    XSync(a.app_display, False);
    printf("ready %lu %lu\n", (unsigned long)XtWindow(side[0]), (unsigned long)XtWindow(side[1]));
    fflush(stdout);
    for (;;) {
        XEvent event;
        XtAppNextEvent(a.app_context, &event);
        do_one_event(&event);
    }
}

int sync_mode(int argc, char **argv)
{
    // The words after "sync" stand for kurvo's command line; its first word
    // is the program, so that its interface file is found beside it.
    std::vector<char *> words(argv + 2, argv + argc);
    int n = int(words.size());
    words.push_back(nullptr);
    start_options o = read_start_options(n, words.data());
    install_callbacks();
    init_x_toolkit(n, words.data(), !o.test);
    set_x_synchronous(o.xdebug ? 1 : 0);
    printf("synchronous after start-up %d\n", x_is_synchronous());
    get_root_attributes();
    printf("synchronous after root %d\n", x_is_synchronous());
    return 0;
}

int literals_mode(int argc, char **argv)
{
    // kurvo's start-up up to the colours, then the texts of the select sets.
    std::vector<char *> words(argv + 2, argv + argc);
    int n = int(words.size());
    words.push_back(nullptr);
    install_callbacks();
    init_x_toolkit(n, words.data(), false);
    fetch_colours();
    get_root_attributes();
    for (const char *name : {"points_str", "primitive_str", "operator_str", "animation_str"}) {
        const char *text = get_string_literal(name);
        printf("%s %s\n", name, text != nullptr ? text : "(null)");
    }
    // A colour literal is not a text.
    printf("red_clr %s\n", get_string_literal("red_clr") != nullptr ? "text" : "(null)");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "input-stack") == 0)
        return event_probe(argc, argv, false);
    if (argc >= 2 && strcmp(argv[1], "drain") == 0)
        return event_probe(argc, argv, true);
    if (argc >= 3 && strcmp(argv[1], "sync") == 0)
        return sync_mode(argc, argv);
    if (argc >= 3 && strcmp(argv[1], "literals") == 0)
        return literals_mode(argc, argv);
    fprintf(stderr, "usage: x_probe input-stack | drain | sync | literals <program> [words...]\n");
    return 2;
}
