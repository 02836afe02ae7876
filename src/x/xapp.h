// Process-wide start-up state of kurvo and the X, Xt and Mrm start-up.
#pragma once

#include <Mrm/MrmPublic.h>
#include <X11/Intrinsic.h>

#include <cstdint>
#include <string>
#include <vector>

struct app_state {
    int program_argc = 0;
    char **program_argv = nullptr;
    bool test_mode = false;
    XtAppContext app_context = nullptr;
    Display *app_display = nullptr;
    Widget app_shell = nullptr;
    MrmHierarchy app_hierarchy = nullptr;
    std::string geometry;       // "%dx%d+%d+%d" of the shell, empty without
    std::string interface_file; // "%s.uid" of the program's first word
    Colormap root_colormap = 0; // 0 until get_root_attributes runs
};

// The one start-up state of the program.
app_state &app();

// Prints text and a newline on standard output and exits with status.
[[noreturn]] void quit_with_message(const char *text, int status = 0);

// Name under which Xt knows the program: the last path component of its
// first word (a path in a widget name would break resource lookups).
std::string program_name(const char *argv0);

// Interface file names to try, in order: "%s.uid" of the first word as
// given (for a program started by path, the file beside it); the file of the
// program's name, searched by Mrm along UIDPATH; the file of that name beside
// the running executable.
std::vector<std::string> interface_file_names(const char *argv0);

// kurvo's own resource defaults, as resource lines. Drag and drop is off
// everywhere: the program exchanges nothing that way, and a drag started by
// button 2 on a menu entry would hold the display. Menu labels are compiled
// as ISO8859-1 compound strings, so their mnemonics are looked up in that
// character set (and drawn underlined).
extern const char *const default_resources[];
// Adds the defaults to a resource database: a resource the database already
// holds (from -xrm, the resource manager property, application defaults)
// keeps its value.
void merge_default_resources(XrmDatabase *database);

// Starts Mrm and Xt, opens the display with application class "example",
// adds kurvo's resource defaults to the display's database, creates the
// application shell, registers the custom widget classes, opens
// the interface file, registers the callbacks and fetches and manages
// "kurvo_main". Exits on a display or interface file that cannot be opened,
// and with status 1 when "kurvo_main" cannot be fetched from it.
void init_x_toolkit(int argc, char **argv, bool use_geometry);

// Makes the connection synchronous when flag is non-zero or XSYNC is set.
void set_x_synchronous(int flag);
// 1 while the connection is synchronous.
int x_is_synchronous();

// Records the root window's colour map and ends synchronous mode.
void get_root_attributes();

// The error handler of the connection: reports a protocol error in the
// application's message form and goes on.
int report_x_error(Display *display, XErrorEvent *error);
