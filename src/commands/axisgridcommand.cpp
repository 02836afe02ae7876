/*
 * Carries out the axis and grid commands on the typed window of the current display window. The
 * two callbacks choose an action by their integer tag and keep the widgets they must update later
 * in one shared state record. Each callback also registers a window-change hook on first use, so
 * the axis toggle and the grid dialog follow the current window. Placing the axis takes two steps:
 * arm_setaxis installs the pick handling, then setaxis_selected runs for the picked candidate.
 */
#include "commands/axisgridcommand.h"

#include "base/errlog.h"
#include "commands/filemenu.h"
#include "commands/transformhandlers.h"
#include "entities/axis.h"
#include "entities/grid.h"
#include "entities/griddialog.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "model/undo.h"
#include "model/windowcontext.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/widgetmap.h"
#include "x/widgetnames.h"
#include "x/yotbutton.h"

namespace {

// Both bits must be set for the axis to count as shown. With only AXIS_VISIBLE set,
// toggle_current_axis sees it as hidden, sets both bits and returns 1.
constexpr uint32_t AXIS_SHOWN = AXIS_VISIBLE | AXIS_COORD_SYSTEM;

struct command_state {
    Widget axis_toggle = nullptr;
    bool axis_hook = false;
    Widget grid_button = nullptr;
    bool grid_hook = false;
    bool grid_menu_shown = false;
};

command_state &state()
{
    static command_state s;
    return s;
}

typed_window *current_typed_window()
{
    display_window *dw = current_display_window();
    return dw != nullptr ? dw->tw : nullptr;
}

void axis_toggle_window_changed(display_window *dw, opdata *, int32_t on)
{
    // Calls with on at zero are ignored, so the button is set just from the window being switched
    // on.
    if (!on || dw == nullptr || state().axis_toggle == nullptr)
        return;
    axis *a = get_typed_window_axis(dw->tw);
    set_button_state(state().axis_toggle,
                     a != nullptr && (a->frame.flags & AXIS_SHOWN) == AXIS_SHOWN);
}

void grid_menu_window_changed(display_window *dw, opdata *, int32_t on)
{
    // An open dialog follows the current window.
    if (on && dw != nullptr)
        follow_grid_dialog(get_typed_window_grid(dw->tw));
}

void open_current_grid_options()
{
    // Refuses with a message when no window is current, so the lookup below has a typed window to
    // work on.
    if (!window_is_current("Grid options"))
        return;
    display_callback *dc = find_grid_instance(current_typed_window());
    if (dc != nullptr && dc->entity != nullptr && dc->entity->options != nullptr)
        dc->entity->options(&dc->data);
}

void toggle_grid_menu()
{
    command_state &s = state();
    // The dialog is filled before its panel is swapped in, and only on the way to showing it.
    if (!s.grid_menu_shown)
        if (grid *g = get_typed_window_grid(current_typed_window()))
            fill_grid_dialog(g);
    s.grid_menu_shown = swap_points_menu(s.grid_menu_shown, "grid", "points_menu_col[23]") != 0;
    // The label names the panel the next press brings back: "transform" while the grid panel is
    // up, "grid" otherwise.
    set_button_label(s.grid_button, s.grid_menu_shown ? "transform" : "grid");
}

} // namespace

int toggle_current_axis()
{
    typed_window *tw = current_typed_window();
    axis *a = get_typed_window_axis(tw);
    if (a == nullptr)
        return 0;
    const bool shown = (a->frame.flags & AXIS_SHOWN) == AXIS_SHOWN;
    if (shown)
        axis_flags(a, 0, AXIS_SHOWN);
    else
        axis_flags(a, AXIS_SHOWN, 0);
    request_typed_window_display(tw);
    return !shown;
}

void arm_setaxis()
{
    const int32_t id = property_id("setaxis");
    // Without an axis in the contour window the picks do nothing.
    typed_window *contour = typed_window_by_index(TW_CONTOUR);
    // Checked once, at arming: the pick handler stays as chosen here until the command is armed
    // again.
    const bool has_axis = find_axis_instance(contour) != nullptr;
    set_proces_selection_all(1, id, has_axis ? pick_3D_handler : nullptr, setaxis_selected);
}

void setaxis_selected(pick_selection *candidates)
{
    typed_window *tw = current_typed_window();
    display_callback *axis_dc = find_axis_instance(tw);
    axis *a = get_typed_window_axis(tw);
    if (a == nullptr || (a->frame.flags & AXIS_VISIBLE) == 0 || candidates == nullptr ||
        candidates->instance == nullptr)
        return;
    matrix4 m;
    axis_matrix_io(a, SLOT_TRAF, 0, m);
    // The undo step has to precede the phases and the write-back, or it would record the axis
    // already moved.
    prep_undo(axis_dc, property_id("transformation"));
    opcell cells[2 * OPDATA_CELLS] = {};
    for (int i = 0; i < OPDATA_CELLS; i++)
        cells[i] = candidates->pick_data.cell[i];
    // Set after the copy so that pick data cannot overwrite it. The cell points to the local
    // matrix, which is valid only during this call; what the phases leave in it is written back to
    // the axis below.
    cells[SETAXIS_MATRIX].p = m;
    const int32_t id = property_id("setaxis");
    for (int32_t phase = 0; phase < 3; phase++)
        do_property_phase(candidates->instance, id, int32_t(select_mode::all), phase, cells, 0);
    axis_matrix_io(a, SLOT_TRAF, 1, m);
    request_current_typed_window_display();
}

// ---- Callbacks -------------------------------------------------------------------

void cb_transform_options(Widget w, XtPointer client_data, XtPointer)
{
    command_state &s = state();
    const int32_t reason = callback_tag(client_data);
    trace(DEBUG_TRACE, "cb_transform_options", "reason %d\n", reason);
    switch (reason) {
    case 1:
        open_current_grid_options();
        break;
    case 2: {
        const int shown = toggle_current_axis();
        // The tool strip's toggle shows the state; a menu entry cannot.
        if (w != nullptr && XtIsSubclass(w, yotButtonWidgetClass))
            s.axis_toggle = w;
        else if (s.axis_toggle == nullptr)
            lookup_widget_name("axis_toggle", &s.axis_toggle);
        if (s.axis_toggle != nullptr)
            set_button_state(s.axis_toggle, shown);
        // The flag keeps the hook to a single registration, however often the toggle is pressed.
        if (!s.axis_hook) {
            s.axis_hook = true;
            add_cw_callback(axis_toggle_window_changed, nullptr);
        }
        break;
    }
    default:
        break;
    }
}

void cb_grid(Widget w, XtPointer client_data, XtPointer)
{
    command_state &s = state();
    switch (callback_tag(client_data)) {
    case 0:
        // Tag 0 has to arrive before tag 1, since toggle_grid_menu relabels the button stored
        // here.
        s.grid_button = w;
        if (!s.grid_hook) {
            s.grid_hook = true;
            add_cw_callback(grid_menu_window_changed, nullptr);
        }
        break;
    case 1:
        toggle_grid_menu();
        break;
    case 2:
        // Putting away a panel that is not shown must do nothing, as a bare toggle would open it.
        if (s.grid_menu_shown)
            toggle_grid_menu();
        break;
    default:
        break;
    }
}
