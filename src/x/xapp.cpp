#include "x/xapp.h"

#include <Xm/Xm.h>
#include <Xm/Display.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/widgetnames.h"
#include "x/yotbutton.h"

app_state &app()
{
    static app_state s;
    return s;
}

void quit_with_message(const char *text, int status)
{
    printf("%s\n", text);
    fflush(stdout);
    exit(status);
}

std::string program_name(const char *argv0)
{
    std::string name = argv0 != nullptr ? argv0 : "kurvo";
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < name.size())
        name.erase(0, slash + 1);
    return name;
}

std::vector<std::string> interface_file_names(const char *argv0)
{
    const std::string first = argv0 != nullptr ? argv0 : "kurvo";
    const std::string file = program_name(argv0) + ".uid";
    std::vector<std::string> names{first + ".uid"};
    if (names.back() != file)
        names.push_back(file);
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        std::string beside(exe);
        beside.erase(beside.find_last_of('/') + 1);
        beside += file;
        if (beside != names.front())
            names.push_back(beside);
    }
    return names;
}

namespace {

bool open_hierarchy(const std::string &file)
{
    char *files[] = {const_cast<char *>(file.c_str())};
    return MrmOpenHierarchyPerDisplay(app().app_display, 1, files, nullptr, &app().app_hierarchy) ==
           MrmSUCCESS;
}

} // namespace

const char *const default_resources[] = {
    "*dragInitiatorProtocolStyle: DRAG_NONE",
    "*dragReceiverProtocolStyle: DRAG_NONE",
    "*mnemonicCharSet: ISO8859-1",
    nullptr,
};

void merge_default_resources(XrmDatabase *database)
{
    if (database == nullptr)
        return;
    XrmDatabase defaults = nullptr;
    for (const char *const *line = default_resources; *line != nullptr; line++)
        XrmPutLineResource(&defaults, *line);
    // Not overriding: entries of the target win; the source is consumed.
    XrmCombineDatabase(defaults, database, False);
}

int report_x_error(Display *display, XErrorEvent *error)
{
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    app_message("report_x_error", "%s (request %d.%d, resource 0x%lx, serial %lu)\n", text,
                int(error->request_code), int(error->minor_code),
                (unsigned long)error->resourceid, (unsigned long)error->serial);
    return 0;
}

void init_x_toolkit(int argc, char **argv, bool use_geometry)
{
    app_state &a = app();
    MrmInitialize();
    XtToolkitInitialize();
    a.app_context = XtCreateApplicationContext();

    // Xt removes the words it knows from the vector it is given; the
    // program's own copy stays whole.
    std::vector<char *> xt_argv(argv, argv + argc);
    xt_argv.push_back(nullptr);
    int xt_argc = argc;
    const std::string name = program_name(argv[0]);
    a.app_display = XtOpenDisplay(a.app_context, nullptr, name.c_str(), "example", nullptr, 0, &xt_argc,
                              xt_argv.data());
    if (a.app_display == nullptr) {
        fprintf(stderr, "%s:  Can't open display\n", argv[0]);
        exit(1);
    }
    // A protocol error on one window is reported and the program goes on.
    XSetErrorHandler(report_x_error);
    // Before any widget reads its resources (Motif's display object included).
    XrmDatabase database = XtScreenDatabase(DefaultScreenOfDisplay(a.app_display));
    const bool had_database = database != nullptr;
    merge_default_resources(&database);
    if (!had_database)
        XrmSetDatabase(a.app_display, database);

    Arg args[4];
    Cardinal n = 0;
    XtSetArg(args[n], XmNallowShellResize, True);
    n++;
    // Keys go to the window under the pointer (and from there to the field
    // being edited, through the input-window stack), not to a focus widget
    // that would take every key of the shell.
    XtSetArg(args[n], XmNkeyboardFocusPolicy, XmPOINTER);
    n++;
    if (use_geometry) {
        Screen *screen = DefaultScreenOfDisplay(a.app_display);
        char text[100];
        snprintf(text, sizeof text, "%dx%d+%d+%d", WidthOfScreen(screen), HeightOfScreen(screen),
                 -5, -5);
        a.geometry = text;
        XtSetArg(args[n], XmNgeometry, a.geometry.c_str());
        n++;
    }
    XtSetArg(args[n], XmNmwmDecorations, 0);
    n++;
    a.app_shell = XtAppCreateShell(name.c_str(), "example", applicationShellWidgetClass, a.app_display,
                               args, n);
    // Motif's display object must exist before the first fetch.
    XmGetXmDisplay(a.app_display);
    register_button_classes();

    bool opened = false;
    for (const std::string &file : interface_file_names(argv[0])) {
        if (open_hierarchy(file)) {
            a.interface_file = file;
            opened = true;
            break;
        }
    }
    // A missing interface file is a failed start.
    if (!opened)
        quit_with_message("can't open hierarchy", 1);
    register_callbacks();
    // Without its main window the program has no interface: a damaged
    // interface file (reported by the fetch) ends it.
    if (fetch_and_manage_widget("kurvo_main") == nullptr)
        exit(1);
}

void set_x_synchronous(int flag)
{
    if (flag != 0 || getenv("XSYNC") != nullptr)
        XSynchronize(app().app_display, True);
}

int x_is_synchronous()
{
    // Xlib marks a synchronous connection by its after-function; asking
    // means setting it, so the present mode is put back at once.
    Display *d = app().app_display;
    if (d == nullptr)
        return 0;
    auto previous = XSynchronize(d, False);
    bool sync = previous != nullptr;
    if (sync)
        XSynchronize(d, True);
    return sync ? 1 : 0;
}

void get_root_attributes()
{
    Display *d = app().app_display;
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, RootWindow(d, DefaultScreen(d)), &attributes);
    XSynchronize(d, False);
    app().root_colormap = attributes.colormap;
}
