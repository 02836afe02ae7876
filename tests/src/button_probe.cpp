// The custom buttons under X: a board of YotButtons of each action type and a
// YotEditButton, run by kurvo's main loop. Every callback prints
// "<reason> <button> <set>"; commands on standard input query and change the
// buttons and print one answer line each:
//   get <button>          "label <button> <text> editing <n> depth <d>"
//   state <button> <v>    set_button_state; "state <button> <returned> <get>"
//   release <slot>        release_latched_button; "released <slot>"
//   states                "states <button>=<set> ..."
//   edit <button> <text>  set_button_label_and_edit; "edit <depth>"
//   destroy <button>      destroys it; "destroyed <depth>"
//   pixel <button> <x> <y>  "pixel <r> <g> <b>" read from the server
//   key <button>          sends a KeyPress of 'z' to its window; "sent"
// Start: button_probe [font <name>] [debug <n>]
#include <Xm/BulletinB.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

#include "base/errlog.h"
#include "options.h"
#include "probe_app.h"
#include "startup.h"
#include "x/eventloop.h"
#include "x/xapp.h"
#include "x/yotbutton.h"

namespace {

// Builds a fixed board of widgets, records them by name in one shared map, and hands over to the
// main loop, from which widget callbacks print through report and typed commands are answered
// through command. main fills the map before the loop starts, because start lists sizes from it
// and command looks names up in it. The board is stored there beside the buttons, so code that
// walks the map for buttons has to skip it. Walks go in name order, not creation order, which
// fixes the order of the printed lines.
std::map<std::string, Widget> &buttons()
{
    static std::map<std::string, Widget> b;
    return b;
}

// Shared by the arm and activate callbacks; the widget's own name tells the buttons apart. The
// reason indexes names directly, so the range test must come first: 2 prints "activate", 3 prints
// "?". The flush gets the line out at once even when standard output is a pipe.
void report(Widget w, XtPointer, XtPointer call_data)
{
    const auto *cb = static_cast<const yot_button_callback_struct *>(call_data);
    static const char *names[] = {"create", "arm", "activate"};
    const char *reason = cb->reason >= 0 && cb->reason <= 2 ? names[cb->reason] : "?";
    char *label = get_button_label(w);
    printf("%s %s %d %s\n", reason, XtName(w), cb->set, label != nullptr ? label : "(none)");
    XtFree(label);
    fflush(stdout);
}

// An unknown name, or the empty one left by a command without a second word, gives nullptr rather
// than adding an entry as operator[] would.
Widget find(const char *name)
{
    auto it = buttons().find(name);
    return it == buttons().end() ? nullptr : it->second;
}

void command(XtPointer, int *fd, XtInputId *)
{
    // Reads do not respect line ends, so the unfinished tail has to survive between calls. If "get
    // push\nsta" arrives, "get push" is answered now and "sta" waits for the rest of its line.
    static std::string pending;
    char chunk[256];
    ssize_t n = read(*fd, chunk, sizeof chunk);
    // End of input, or a failed read, ends the whole program, so closing the pipe is how a driver
    // stops it.
    if (n <= 0)
        exit(0);
    pending.append(chunk, size_t(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        char word[64] = "", name[64] = "", text[128] = "";
        int a = 0, b = 0;
        // The widths are one less than the buffers, leaving room for the terminating zero. Both
        // arrays start empty, so a missing word reads as "".
        sscanf(line.c_str(), "%63s %63s", word, name);
        Widget w = find(name);
        std::string cmd = word;
        if (cmd == "get") {
            char *label = get_button_label(w);
            printf("label %s %s editing %d depth %d\n", name, label != nullptr ? label : "(none)",
                   button_is_editing(w), input_window_depth());
            XtFree(label);
        } else if (cmd == "state") {
            sscanf(line.c_str(), "%*s %*s %d", &a);
            // An unknown name sends the board, a widget that is not a YotButton, to the setter,
            // while the getter below receives the null widget itself.
            int r = set_button_state(w != nullptr ? w : find("board"), a);
            printf("state %s %d %d\n", name, r, get_button_state(w));
        } else if (cmd == "release") {
            // The second word is a slot number here, not a button name, so w is not used.
            release_latched_button(atoi(name));
            printf("released %s\n", name);
        } else if (cmd == "states") {
            printf("states");
            for (auto &[n2, b2] : buttons())
                if (n2 != "board")
                    printf(" %s=%d", n2.c_str(), get_button_state(b2));
            printf("\n");
        } else if (cmd == "edit") {
            // Takes a single word of at most 127 characters, so the new label cannot contain
            // spaces; with no third word it is empty.
            sscanf(line.c_str(), "%*s %*s %127s", text);
            set_button_label_and_edit(w, text);
            printf("edit %d\n", input_window_depth());
        } else if (cmd == "destroy") {
            XtDestroyWidget(w);
            // The entry must go as well, or find and the states loop would hand out a dangling
            // widget.
            buttons().erase(name);
            printf("destroyed %d\n", input_window_depth());
        } else if (cmd == "pixel" && w != nullptr) {
            // The position is relative to the button's window and must lie inside its visible
            // part, or XGetImage raises a BadMatch error.
            sscanf(line.c_str(), "%*s %*s %d %d", &a, &b);
            XImage *image = XGetImage(XtDisplay(w), XtWindow(w), a, b, 1, 1, AllPlanes, ZPixmap);
            XColor c{};
            c.pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            XQueryColor(XtDisplay(w), DefaultColormapOfScreen(XtScreen(w)), &c);
            // X colour components have 16 bits; the shift keeps the high byte, so 65535 prints as
            // 255 and a pure yellow background reads "pixel 255 255 0".
            printf("pixel %d %d %d\n", c.red >> 8, c.green >> 8, c.blue >> 8);
        } else {
            printf("unknown %s\n", line.c_str());
        }
        fflush(stdout);
    }
}

// One row of the table in main; arm tells whether report is also attached to the arm callback.
struct spec {
    const char *name;
    const char *label;
    int action;
    bool arm;
};

void start()
{
    printf("margin %d\n", button_label_margin());
    for (auto &[name, w] : buttons()) {
        if (name == "board")
            continue;
        Dimension width = 0, height = 0;
        XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
        // After the name come actual width and height, horizontal margin, label height, preferred
        // width and height, then the window id, by which another X client can address the button.
        printf("size %s %d %d %d %d %d %d %lu\n", name.c_str(), int(width), int(height), button_horizontal_margin(w), button_label_height(w),
               button_preferred_width(w), button_preferred_height(w), (unsigned long)XtWindow(w));
    }
    printf("ready\n");
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const start_options o = read_start_options(argc, argv);
    if (o.debug_given)
        set_debug_flags(o.debug);
    set_button_font_name(o.font_given ? o.font.c_str() : nullptr);
    install_button_hooks();

    MrmInitialize();
    if (!open_probe_app("button_probe", argc, argv))
        return 1;
    app_state &a = app();
    XmGetXmDisplay(a.app_display);
    register_button_classes();

    Arg args[12];
    Cardinal n = 0;
    // The increment stands outside because XtSetArg is a macro that uses its first argument twice;
    // args[n++] would advance n twice. Zero margins let children sit at x or y 0, since a bulletin
    // board otherwise moves them inside its margin.
    XtSetArg(args[n], XmNmarginWidth, 0), n++;
    XtSetArg(args[n], XmNmarginHeight, 0), n++;
    XtSetArg(args[n], XmNwidth, 600), n++;
    XtSetArg(args[n], XmNheight, 300), n++;
    Widget board = XmCreateBulletinBoard(a.app_shell, const_cast<char *>("board"), args, n);
    buttons()["board"] = board;
    // Yellow stays at pixel 0 if the colour cannot be allocated.
    Pixel yellow = 0, black = BlackPixelOfScreen(XtScreen(board));
    XColor c, exact;
    if (XAllocNamedColor(a.app_display, DefaultColormapOfScreen(XtScreen(board)), "yellow", &c, &exact))
        yellow = c.pixel;

    // latch1 and latch1bare share an action type and differ only in the arm callback, so
    // latch1bare never prints an "arm" line. The row is spaced 80 apart, putting the seven buttons
    // at x 0 to 480.
    const spec specs[] = {
        {"push", "push", YB_PUSH, true},          {"latch0", "redraw", YB_LATCH_REDRAW, true},
        {"latch1", "loop", YB_LATCH_LOOP, true},  {"latch1bare", "bare", YB_LATCH_LOOP, false},
        {"latch2", "view", YB_LATCH_VIEW, true},  {"toggle", "toggle", YB_TOGGLE, true},
        {"other", "other", 9, true},
    };
    int x = 0;
    for (const spec &s : specs) {
        XmString label = XmStringCreateLocalized(const_cast<char *>(s.label));
        n = 0;
        XtSetArg(args[n], XmNx, x), n++;
        XtSetArg(args[n], XmNy, 0), n++;
        XtSetArg(args[n], XmNlabelString, label), n++;
        XtSetArg(args[n], const_cast<char *>(YbNactionType), s.action), n++;
        XtSetArg(args[n], XmNbackground, yellow), n++;
        XtSetArg(args[n], XmNforeground, black), n++;
        Widget w = YotButtonCreate(board, const_cast<char *>(s.name), args, n);
        XmStringFree(label);
        if (s.arm)
            XtAddCallback(w, XmNarmCallback, report, nullptr);
        // Callbacks are added after creation, so one called while the widget is being created
        // would not reach report.
        XtAddCallback(w, XmNactivateCallback, report, nullptr);
        XtManageChild(w);
        buttons()[s.name] = w;
        x += 80;
    }
    // A button with an empty label, one asked for 1 x 1, and the edit buttons.
    for (const char *name : {"empty", "tiny"}) {
        XmString label = XmStringCreateLocalized(const_cast<char *>(""));
        n = 0;
        XtSetArg(args[n], XmNx, name[0] == 'e' ? 0 : 60), n++;
        XtSetArg(args[n], XmNy, 100), n++;
        XtSetArg(args[n], XmNlabelString, label), n++;
        // Only "tiny" requests a size; "empty" is left to size itself. Neither gets a callback, so
        // they print nothing when pressed.
        if (name[0] == 't') {
            XtSetArg(args[n], XmNwidth, 1), n++;
            XtSetArg(args[n], XmNheight, 1), n++;
        }
        Widget w = YotButtonCreate(board, const_cast<char *>(name), args, n);
        XmStringFree(label);
        XtManageChild(w);
        buttons()[name] = w;
    }
    // With width 120 and a border of 1 on each side, the first edit button covers x 100 to 222 and
    // the second starts at 250, so they do not overlap.
    x = 100;
    for (const char *name : {"edit", "edit2"}) {
        XmString label = XmStringCreateLocalized(const_cast<char *>("12.5"));
        n = 0;
        XtSetArg(args[n], XmNx, x), n++;
        XtSetArg(args[n], XmNy, 100), n++;
        XtSetArg(args[n], XmNlabelString, label), n++;
        XtSetArg(args[n], XmNwidth, 120), n++;
        XtSetArg(args[n], XmNborderWidth, 1), n++;
        Widget w = YotEditButtonCreate(board, const_cast<char *>(name), args, n);
        XmStringFree(label);
        XtAddCallback(w, XmNarmCallback, report, nullptr);
        XtAddCallback(w, XmNactivateCallback, report, nullptr);
        XtManageChild(w);
        buttons()[name] = w;
        x += 150;
    }
    XtManageChild(board);
    // Descriptor 0 is standard input. Commands run between X events in the same loop, and any sent
    // early wait in the pipe until it starts.
    XtAppAddInput(a.app_context, 0, reinterpret_cast<XtPointer>(XtInputReadMask), command, nullptr);
    MyAppMainLoop(start, false);
}
