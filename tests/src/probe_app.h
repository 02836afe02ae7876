// The X start of the probes that build their own windows: the toolkit, the
// display named by the command line (or DISPLAY) and the application shell,
// kept in app() as kurvo keeps them.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Shell.h>

#include "x/xapp.h"

// false when the display cannot be opened.
inline bool open_probe_app(const char *name, int &argc, char **argv)
{
    app_state &a = app();
    XtToolkitInitialize();
    a.app_context = XtCreateApplicationContext();
    a.app_display = XtOpenDisplay(a.app_context, nullptr, name, "example", nullptr, 0, &argc, argv);
    if (a.app_display == nullptr)
        return false;
    a.app_shell = XtAppCreateShell(name, "example", applicationShellWidgetClass, a.app_display, nullptr, 0);
    return true;
}
