/*
 * Keeps one dialog in step with the grid it edits. Widgets register in a table by type and index.
 * A change callback turns its tag back into that pair, reads the widget, takes the undo step if
 * the session has none yet, and writes the grid. Filling goes the other way, from the grid to the
 * widgets. Both directions share one static state, whose entered count stops the program's own
 * widget writes from being handled as user input.
 */
#include "entities/griddialog.h"

#include <Xm/Xm.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/errlog.h"
#include "entities/grid.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "model/undo.h"
#include "view/redraw.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/typednumber.h"
#include "x/widgetnames.h"
#include "x/yotbutton.h"

namespace {

// One instance serves the single dialog. The grid pointer is borrowed and never freed here. While
// entered is nonzero, grid_value_changed ignores calls. A table entry stays null until cb_grid_box
// registers its widget.
struct dialog_state {
    grid *g = nullptr;
    int32_t entered = 0;
    // Whether the dialog session has taken its undo step: the first change
    // takes it, so that a session that changes nothing takes none.
    bool stepped = false;
    Widget table[GRID_DIALOG_TYPES][GRID_DIALOG_INDICES] = {};
};

dialog_state &state()
{
    static dialog_state s;
    return s;
}

// The instance whose record is g, in any typed window.
display_callback *instance_of(grid *g)
{
    // The undo call needs an instance, while the dialog holds just the grid record, so the windows
    // are searched for the instance whose cell 0 is that very pointer. Null means no typed window
    // has it.
    for (typed_window *tw = typed_window_list(); tw != nullptr; tw = tw->next) {
        display_callback *dc = find_grid_instance(tw);
        if (dc != nullptr && dc->data.cell[0].p == g)
            return dc;
    }
    return nullptr;
}

// The field's text, or empty; the caller frees it with XtFree.
char *field_text(Widget w)
{
    return w != nullptr ? get_button_label(w) : nullptr;
}

int toggle_state(int32_t type, int32_t index)
{
    // A widget that has not registered reads as off.
    Widget w = state().table[type][index];
    return w != nullptr ? get_button_state(w) : 0;
}

void set_toggle(int32_t type, int32_t index, int on)
{
    Widget w = state().table[type][index];
    if (w != nullptr)
        set_button_state(w, on ? 1 : 0);
}

// The dialog session's one undo step, taken before its first change.
void take_session_step(grid *g)
{
    // Must run before the grid is written, because the undo step has to capture the old values.
    // Later calls in the same session return at once, so ten edits in a row are undone together.
    dialog_state &s = state();
    if (s.stepped)
        return;
    s.stepped = true;
    if (display_callback *dc = instance_of(g))
        prep_undo(dc, undo_property_id());
}

const char *const axis_names[GRID_DIALOG_INDICES] = {"x", "y", "z"};

void units_changed(grid *g, int32_t index)
{
    char *text = field_text(state().table[GRID_UNITS_FIELD][index]);
    double typed = 0;
    const bool number = typed_number(text, &typed);
    const auto v = float(typed);
    // The current units are read before the text is judged, because a refusal shows the old value
    // again and an accepted entry replaces just one of the three.
    float units[3];
    get_grid_units(g, units);
    // Text that is no number, or a unit too small or too large for a
    // float, is refused: the grid stays and the field shows its unit again.
    if (!number || !std::isfinite(v) || !(v > 0.0001f)) {
        refusal_message("cb_grid_value_changed",
                        "grid unit %s \"%s\" refused: type a number above 0.0001\n",
                        axis_names[index], text != nullptr ? text : "");
        // The text is freed only after the message has printed it.
        if (text != nullptr)
            XtFree(text);
        show_grid_float(GRID_UNITS_FIELD, index, double(units[index]));
        return;
    }
    if (text != nullptr)
        XtFree(text);
    action_accepted();
    // Retyping the present value takes no undo step and asks for no redraw.
    if (v != units[index]) {
        take_session_step(g);
        request_current_typed_window_display();
        units[index] = v;
        set_grid_units(g, units);
    }
    // Reads back from the grid, so the field shows what the grid holds in the fixed format: a
    // typed .5 turns into 0.5000.
    show_grid_float(GRID_UNITS_FIELD, index, double(g->units[index]));
}

void drawmod_changed(grid *g, int32_t index)
{
    char *text = field_text(state().table[GRID_DRAWMOD_FIELD][index]);
    int32_t n = 0;
    const bool number = typed_whole_number(text, &n);
    int32_t drawmod[3];
    get_grid_drawmod(g, drawmod);
    // Follows the same course as units_changed, but with whole numbers: 1 is the smallest accepted
    // value, and 0 or a negative count brings the old number back into the field.
    if (!number || n <= 0) {
        refusal_message("cb_grid_value_changed",
                        "grid lines %s \"%s\" refused: type a whole number above 0\n",
                        axis_names[index], text != nullptr ? text : "");
        if (text != nullptr)
            XtFree(text);
        show_grid_integer(GRID_DRAWMOD_FIELD, index, drawmod[index]);
        return;
    }
    if (text != nullptr)
        XtFree(text);
    action_accepted();
    if (n != drawmod[index]) {
        take_session_step(g);
        request_current_typed_window_display();
        drawmod[index] = n;
        set_grid_drawmod(g, drawmod);
    }
    show_grid_integer(GRID_DRAWMOD_FIELD, index, n);
}

} // namespace

int tag_to_type_and_index(int32_t tag, int32_t *type, int32_t *index)
{
    // The low two bits are the index and the rest is the type: tag 9 gives type 2, index 1, the y
    // field of the drawn lines. Tag 7 gives index 3 and tag 20 gives type 5, so both are refused.
    const int32_t t = tag >> 2, i = tag & 3;
    // Index 3 would lie beyond a row of the table.
    if (t < 0 || t >= GRID_DIALOG_TYPES || i >= GRID_DIALOG_INDICES) {
        app_message("tag_to_type_and_index", "tag %d type %d index %d out of range\n", tag, t, i);
        return 0;
    }
    if (type != nullptr)
        *type = t;
    if (index != nullptr)
        *index = i;
    return 1;
}

void show_grid_float(int32_t type, int32_t index, double value)
{
    if (type < 0 || type >= GRID_DIALOG_TYPES || index < 0 || index >= GRID_DIALOG_INDICES)
        return;
    // Room enough for a widened float: the largest has 39 digits before the point, which with the
    // point and four decimals makes 44 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%6.4f", value);
    set_button_label(state().table[type][index], text);
}

void show_grid_integer(int32_t type, int32_t index, int32_t value)
{
    if (type < 0 || type >= GRID_DIALOG_TYPES || index < 0 || index >= GRID_DIALOG_INDICES)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    set_button_label(state().table[type][index], text);
}

void fill_grid_dialog(grid *g)
{
    dialog_state &s = state();
    // Stored even when null; grid_value_changed then finds no grid and does nothing.
    s.g = g;
    if (g == nullptr)
        return;
    // Writing a widget can call back: the guard keeps those calls out.
    s.entered++;
    // Counting up and down, rather than setting 1 and 0, lets a fill nest inside another guarded
    // section without ending its guard.
    for (int32_t i = 0; i < 3; i++) {
        set_toggle(GRID_SNAP_TOGGLE, i, g->snap[i]);
        set_toggle(GRID_PLANE_TOGGLE, i, g->draw[i]);
        show_grid_float(GRID_UNITS_FIELD, i, double(g->units[i]));
        show_grid_integer(GRID_DRAWMOD_FIELD, i, g->drawmod[i]);
    }
    set_toggle(GRID_SWITCHES, 0, g->drawon);
    set_toggle(GRID_SWITCHES, 1, g->snapon);
    s.entered--;
}

void grid_value_changed(int32_t tag)
{
    dialog_state &s = state();
    // A call that arrives while the dialog writes its own widgets is dropped here, before it can
    // take an undo step or alter the grid.
    if (s.entered != 0)
        return;
    int32_t type = 0, index = 0;
    if (!tag_to_type_and_index(tag, &type, &index))
        return;
    grid *g = s.g;
    if (g == nullptr)
        return;
    s.entered = 1;
    switch (type) {
    case GRID_SNAP_TOGGLE: {
        take_session_step(g);
        int32_t snap[3];
        get_grid_snap(g, snap);
        snap[index] = toggle_state(type, index);
        // Switching an axis on also switches the master snap on, in the grid and in its toggle, so
        // the choice takes effect at once. Switching an axis off leaves the master as it is.
        if (snap[index]) {
            set_grid_snapon(g, 1);
            set_toggle(GRID_SWITCHES, 1, 1);
        }
        set_grid_snap(g, snap);
        break;
    }
    case GRID_UNITS_FIELD:
        units_changed(g, index);
        break;
    case GRID_DRAWMOD_FIELD:
        drawmod_changed(g, index);
        break;
    case GRID_PLANE_TOGGLE: {
        take_session_step(g);
        int32_t draw[3];
        get_grid_draw(g, draw);
        draw[index] = toggle_state(type, index);
        // The same rule for planes: turning one on turns the master draw switch on, turning one
        // off leaves it.
        if (draw[index]) {
            set_grid_drawon(g, 1);
            set_toggle(GRID_SWITCHES, 0, 1);
        }
        request_current_typed_window_display();
        set_grid_draw(g, draw);
        break;
    }
    case GRID_SWITCHES:
        take_session_step(g);
        if (index == 0) {
            set_grid_drawon(g, toggle_state(GRID_SWITCHES, 0));
            request_current_typed_window_display();
        } else if (index == 1) {
            set_grid_snapon(g, toggle_state(GRID_SWITCHES, 1));
        } else {
            // Index 2 is the reset button. The grid changes as a whole, so every widget is filled
            // again from it.
            reset_grid(g);
            s.entered = 0;
            fill_grid_dialog(g);
            s.entered = 1;
            request_current_typed_window_display();
        }
        break;
    default:
        break;
    }
    s.entered = 0;
}

void open_grid_options(grid *g)
{
    // The whole dialog session is one undo step of the grid, taken at its
    // first change.
    state().stepped = false;
    int fresh = 0;
    Widget w = fetch_widget("grid_options", &fresh);
    if (w == nullptr)
        return;
    XtRealizeWidget(w);
    // Filled before it is managed, so the dialog appears with this grid's values already in place.
    fill_grid_dialog(g);
    XtManageChild(w);
    // Placed only when newly created; afterwards the dialog stays where the user has moved it.
    if (!fresh)
        return;
    Widget main = nullptr;
    if (!lookup_widget_name("kurvo_main", &main) || main == nullptr)
        return;
    Position x = 0;
    Dimension main_height = 0, height = 0;
    // Xt writes through these pointers in the size of the resource, so the variables must be
    // exactly Position and Dimension.
    XtVaGetValues(main, XmNx, &x, XmNheight, &main_height, nullptr);
    XtVaGetValues(w, XmNheight, &height, nullptr);
    // The height difference becomes y: a main window 900 high and a dialog 300 high give y = 600.
    XtVaSetValues(w, XmNx, Position(x), XmNy, Position(int(main_height) - int(height)), nullptr);
}

void follow_grid_dialog(grid *g)
{
    Widget w = nullptr;
    // The widget is looked up rather than fetched, so following a window never creates the dialog.
    if (g == nullptr || g == state().g || !lookup_widget_name("grid_options", &w) ||
        w == nullptr || !XtIsManaged(w))
        return;
    // Editing another window's grid from now on: one undo step for it too,
    // at its first change.
    state().stepped = false;
    fill_grid_dialog(g);
}

void install_grid_dialog()
{
    set_grid_options_opener(open_grid_options);
    // An undo of the grid being edited shows its restored values; a change
    // after it is a step again.
    set_grid_restored_hook([](grid *g) {
        if (g != nullptr && g == state().g) {
            fill_grid_dialog(g);
            state().stepped = false;
        }
    });
}

// ---- Callbacks ---------------------------------------------------------------------

void cb_grid_box(Widget w, XtPointer client_data, XtPointer)
{
    // A tag out of range leaves the table alone; a second widget with the same tag replaces the
    // first.
    int32_t type = 0, index = 0;
    if (tag_to_type_and_index(callback_tag(client_data), &type, &index))
        state().table[type][index] = w;
}

void cb_grid_value_changed(Widget, XtPointer client_data, XtPointer)
{
    // Traced before the guard is tested, so dropped calls show up in the trace too.
    trace(DEBUG_TRACE, "cb_grid_value_changed", "entered %d\n", state().entered);
    grid_value_changed(callback_tag(client_data));
}
