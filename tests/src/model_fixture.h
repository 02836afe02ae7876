// The part of kurvo's start-up that the model tests need, without an X
// server: properties and classes, the typed windows with their cameras, the
// four 3D display windows (without widgets) and a redraw scheduler that
// only counts requests.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

#include "framework/displaywindow.h"
#include "model/currentmodel.h"
#include "model/windowcontext.h"
#include "startup.h"
#include "view/redraw.h"

namespace modeltest {

inline int redraw_requests = 0;

inline XtWorkProcId count_work_proc(XtWorkProc, XtPointer)
{
    return XtWorkProcId(++redraw_requests);
}

inline void ignore_work_proc(XtWorkProcId) {}

// Runs once per process.
inline void start_program_without_x()
{
    static const bool started = [] {
        static redraw_backend backend = x_redraw_backend();
        backend.add_work_proc = count_work_proc;
        backend.remove_work_proc = ignore_work_proc;
        set_redraw_backend(&backend);
        register_properties_and_classes();
        set_up_window_contexts();
        install_current_model_hooks();
        for (int i = 1; i <= 4; i++)
            add_display_window(("win_window" + std::to_string(i)).c_str(), nullptr, 1);
        return true;
    }();
    (void)started;
}

} // namespace modeltest
