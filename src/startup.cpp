#include "startup.h"

#include "callbacks.h"
#include "interface.h"

#include <csignal>
#include <cstdlib>

#include "base/errlog.h"
#include "commands/animationcommand.h"
#include "commands/keyposition.h"
#include "commands/multiply.h"
#include "commands/operations.h"
#include "commands/primitivemenu.h"
#include "commands/selectcommand.h"
#include "commands/tagsets.h"
#include "commands/timevalue.h"
#include "commands/transformcommand.h"
#include "commands/transformhandlers.h"
#include "core/hpoint.h"
#include "entities/axis.h"
#include "entities/grid.h"
#include "entities/griddialog.h"
#include "entities/sketch.h"
#include "framework/property.h"
#include "framework/typedwindow.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "model/projectenv.h"
#include "model/projectmodel.h"
#include "model/undo.h"
#include "model/windowcontext.h"
#include "pick/boxpick.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "view/win3d.h"
#include "view/wireframe.h"
#include "x/colours.h"
#include "view/stream.h"
#include "x/eventloop.h"
#include "x/infoline.h"
#include "x/questionbox.h"
#include "x/runningcommands.h"
#include "x/widgetmap.h"
#include "x/xapp.h"
#include "x/yotbutton.h"

namespace {

start_options &options()
{
    static start_options o;
    return o;
}

// Property names in registration order: selection and undo, the
// transformation properties (register_transform_properties), the model
// commands, then the animation properties of the NURBS classes and the
// sketch. The ids follow this order.
constexpr const char *first_property_names[] = {"selection", "undo"};
constexpr const char *property_names[] = {
    "primitive", "primitive_nondestro", "sweep_contour", "sweep_contour_nondestro", "connect",
    "framenr", "animation", "animation_nondestro",
    "sketch",
};

project_model_loader_func &project_model_loader()
{
    // The project model of the model files; tests may install their own.
    static project_model_loader_func f = load_project_model;
    return f;
}

redraw_pass_func &redraw_pass()
{
    static redraw_pass_func f = nullptr;
    return f;
}

// Redraw passes of a profiling run. The passes come before the start
// callback, when no display window is bound to a typed window and camera,
// so they draw nothing.
int profile_run(int32_t passes, bool all_windows)
{
    XtRealizeWidget(app().app_shell);
    if (redraw_pass() != nullptr)
        for (int32_t i = 0; i < passes; i++)
            redraw_pass()(all_windows);
    XSync(app().app_display, False);
    return 0;
}

} // namespace

void set_redraw_pass(redraw_pass_func f)
{
    redraw_pass() = f;
}

const start_options &startup_options()
{
    return options();
}

void register_properties_and_classes()
{
    // Every later registration of these names finds the record made here and
    // gets the same id.
    register_selection();
    for (const char *name : first_property_names)
        add_property(name);
    register_transform_properties();
    for (const char *name : property_names)
        add_property(name);
    register_undo();
    register_nurbs_entities();
    make_sketch_entity();
    install_transform_handlers();
    make_axis_entity();
    make_grid_entity();
    install_operation_handlers();
    register_model_properties();
    install_select_handlers();
}

// What runs across events, ended in this order by a command that changes
// the model: a stream as button 3 ends it (its owner cancels), a
// transformation waiting for typed numbers, the curve operations' pending
// picks and keyboard steps, and last any question still waiting.
void install_running_ends()
{
    add_running_end(cancel_stream);
    add_running_end(cancel_transform);
    add_running_end(cancel_pending_operations);
    add_running_end(cancel_questions);
    // An undo given while one of them has changed nothing yet ends it and
    // goes on to the step before, so that the undo shows something.
    add_running_idle(transform_idle);
    add_running_idle(pending_operations_idle);
}

void install_grid_snapping()
{
    // The kernel snaps matrices and points through the typed window's grid.
    set_snap_point_to_grid(snap_point_to_grid);
    set_hpoint_snap_function(
        [](void *g, point3 *p) {
            double q[3] = {p->x, p->y, p->z};
            snap_dpoint_to_grid(static_cast<grid *>(g), q);
            *p = {q[0], q[1], q[2]};
        });
    install_grid_dialog();
}

void set_project_model_loader(project_model_loader_func f)
{
    project_model_loader() = f;
}

void start_callback()
{
    const start_options &o = options();
    if (!o.model_given) {
        make_default_model();
        return;
    }
    // The project model named by "f"; until model files can be read (or when
    // this one cannot be), the windows stay empty.
    if (project_model_loader() != nullptr)
        project_model_loader()(o.model.c_str());
}

void install_button_hooks()
{
    redraw_hooks &h = redraw_hook_table();
    h.release_latched_button = [](int32_t slot) { release_latched_button(slot); };
    h.set_button_state = [](Widget w, int32_t on) { set_button_state(w, on); };
    h.set_button_label = [](Widget w, const char *label) { set_button_label(w, label); };
    set_drawing_font_source(button_default_font);
}

// An undo puts copies in place of the records that the key fields show
// and that a multiply copies, and may give back the frame the model was
// shown at: after it the multiply follows its object, and the key fields,
// the frame field and an open Tag sets dialog show the values in force.
void install_key_position_hooks()
{
    redraw_hook_table().last_undo = [](int32_t steps) {
        if (steps > 0)
            multiply_before_undo();
        const int32_t done = last_undo(steps);
        if (steps > 0)
            multiply_after_undo();
        if (done != 0) {
            refresh_key_position();
            refresh_frame_field();
            refresh_tag_dialog();
        }
        return done;
    };
}

int kurvo_main(int argc, char **argv)
{
    app_state &a = app();
    a.program_argc = argc;
    a.program_argv = argv;
    options() = read_start_options(argc, argv);
    const start_options &o = options();

    a.test_mode = o.test || getenv("NU_TEST") != nullptr;
    if (o.debug_given)
        set_debug_flags(o.debug);
    // The project directories and the current project.
    read_environment();
    // A write past the file-size limit fails with an error that the file
    // code reports (keeping the previous file) instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);

    register_properties_and_classes();
    // The custom buttons' X font; before the toolkit starts.
    set_button_font_name(o.font_given ? o.font.c_str() : nullptr);
    install_callbacks();
    install_interface_hooks();
    install_button_hooks();
    install_undo_hooks();
    install_key_position_hooks();
    // A command armed takes the prompt of the command before it away, and
    // Refine, when another command takes over, lets its first pick go.
    set_proces_selection_arm_hook([](int32_t key) {
        end_prompt();
        if (key != property_id("localize"))
            localize_clear();
    });
    install_model_menu_hooks();
    {
        current_model_hooks h = get_current_model_hooks();
        h.edit_modes_changed = [] {
            refresh_timecurve_button();
            refresh_trim_mode();
        };
        // The key fields show no point of a model that is gone.
        h.model_replaced = clear_key_position;
        set_current_model_hooks(h);
    }
    install_picking_hooks();
    install_grid_snapping();
    install_running_ends();
    nurbs_hooks().enter_pick_selection = enter_pick_selection;
    // The kernel's screen-space box pick and the kind of its current hit.
    nurbs_hooks().pick_nurbs_in_box = pick_nurbs_in_box;
    nurbs_hooks().nurbs_sel_type = current_nurbs_sel_type;
    register_border_hook();
    set_redraw_pass(profile_redraw_pass);

    init_x_toolkit(argc, argv, !a.test_mode);
    set_x_synchronous(o.xdebug ? 1 : 0);
    fetch_colours();
    // The colours of the axis lines (x, y, z), for selected and other axes.
    set_axis_colours();
    init_draw_settings();
    if (o.wire_given)
        set_wire_mode(o.wire);
    get_root_attributes();
    // The window contexts and the six typed windows with their cameras and
    // select sets.
    set_up_window_contexts();
    install_window_context_hooks();
    install_current_model_hooks();
    // The key-shape operations and the frame drag of the time-curve window.
    install_animation_key_handlers();

    bool all_windows = false;
    if (int32_t passes = profile_passes(o, &all_windows))
        return profile_run(passes, all_windows);

    MyAppMainLoop(
        [] {
            start_callback();
            start_interface();
        },
        a.test_mode);
}
