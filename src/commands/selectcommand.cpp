/*
 * Turns picks and menu callbacks into selection changes and point operations. Arming puts a pick
 * handler and a result callback into process-selection entry 1; the next pick then hands its
 * candidate list to select_picked, deselect_picked or property_selected. The last of these runs
 * the property's operation on the best candidates inside one undo group and arms itself again, so
 * the command lasts beyond one pick. cb_set_and_clear maps the menus' integer reasons onto these
 * paths. The remembered buttons, the add/change mode and the armed property sit in one static
 * record, which reset_select_commands puts back to its defaults.
 */
#include "commands/selectcommand.h"

#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstring>

#include "base/errlog.h"
#include "commands/axisgridcommand.h"
#include "commands/keyposition.h"
#include "commands/multiply.h"
#include "commands/operations.h"
#include "commands/pickoperation.h"
#include "commands/pointedit.h"
#include "commands/snap.h"
#include "commands/tagsets.h"
#include "commands/transformcommand.h"
#include "commands/transformhandlers.h"
#include "commands/transformstream.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "entities/sketch.h"
#include "eval/nurbsdump.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "model/nurbsentity.h"
#include "model/undo.h"
#include "model/windowcontext.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "view/stream.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/questionbox.h"
#include "x/yotbutton.h"

namespace {

struct select_state {
    // Held as 0 or 1 by set_add_change_mode; property_selected copies it into the block of the
    // operations it runs.
    int32_t add_change_mode = 0;
    // The lit command button, to be switched off when another one takes over; null when none is
    // remembered.
    Widget transform_button = nullptr;
    Widget axis_toggle = nullptr;
    // The widget that last accepted a label in cb_xy_transform, so that calls from other widgets
    // can still update it.
    Widget axes_button = nullptr;
    int32_t axis_hook_added = 0;
    // Set once the current-window callback is added, so that opening the tag dialog again does not
    // add a second one.
    int32_t tag_hook_added = 0;
    // The last argument of arm_property. property_selected falls back on it only when there is no
    // current typed window.
    int32_t armed_property = -1;
};

select_state &state()
{
    static select_state s;
    return s;
}

typed_window *current_typed_window()
{
    display_window *dw = current_display_window();
    return dw != nullptr ? dw->tw : nullptr;
}

// The "nurbs" instance of the current window, null without one.
display_callback *current_nurbs_instance()
{
    display_callback *dc = nullptr;
    typed_window *tw = current_typed_window();
    const nurbs_classes &c = nurbs_entity_classes();
    // dc counts only when the lookup succeeds; a failed one gives null whatever dc holds.
    if (tw == nullptr || c.nurbs == nullptr || !find_display_callback(tw, c.nurbs, &dc))
        return nullptr;
    return dc;
}

// The candidates of the first one's priority, in list order.
template <typename Fn> void for_best_level(pick_selection *candidates, Fn fn)
{
    if (candidates == nullptr)
        return;
    // The walk stops at the first different priority: with 5, 5, 3 fn runs on the first two.
    // c->next is read after fn returns, so fn must not free or unlink its candidate.
    const int32_t priority = candidates->priority;
    for (pick_selection *c = candidates; c != nullptr && c->priority == priority; c = c->next)
        fn(c);
}

// The first candidate after the first one's priority level.
pick_selection *next_level(pick_selection *candidates)
{
    if (candidates == nullptr)
        return nullptr;
    // With priorities 5, 5, 3 this ends on the third candidate, and with 5, 5 on null. The result
    // points into the same list and dies with it.
    pick_selection *c = candidates;
    while (c != nullptr && c->priority == candidates->priority)
        c = c->next;
    return c;
}

void tag_all_in_current_window()
{
    display_callback *dc = current_nurbs_instance();
    if (dc == nullptr || dc->entity == nullptr || dc->entity->select == nullptr)
        return;
    // The class's select slot without pick data tags every record of the tree.
    dc->entity->select(&dc->data, nullptr, 1);
}

void tag_name_answer(char **answers)
{
    if (answers != nullptr && answers[0] != nullptr)
        new_tag_answer(answers[0]);
}

} // namespace

void print_current_record(int32_t blank_lines)
{
    display_window *dw = current_display_window();
    typed_window *tw = dw != nullptr ? dw->tw : nullptr;
    nurbs *nu = get_typed_window_nurbs(tw);
    if (nu == nullptr) {
        // Nothing to print: the user is told why, where they look.
        if (dw == nullptr)
            refusal_message("print_model", "nothing printed: no window is current; click a "
                                           "window or choose one in View > Current window\n");
        else if (tw != nullptr && tw == typed_window_by_index(TW_TIMECURVE))
            refusal_message("print_model", "nothing printed: the time-curve window shows no "
                                           "model; make a window of the model current\n");
        else
            refusal_message("print_model", "nothing printed: the current window shows no model\n");
        return;
    }
    // The primitive menu asks for two blank lines to set the record off from earlier output, the
    // select menu for none.
    for (int32_t i = 0; i < blank_lines; i++)
        std::printf("\n");
    nurbsprint(nu);
    // Output to a pipe or file is block buffered; without the flush the print could stay unseen
    // until much later.
    std::fflush(stdout);
}

int32_t add_change_mode()
{
    return state().add_change_mode;
}

void set_add_change_mode(int32_t mode)
{
    // Any nonzero mode becomes 1, so readers can rely on 0 or 1.
    state().add_change_mode = mode != 0;
}

void set_transform_button(Widget w)
{
    select_state &s = state();
    // The previous button goes off only if it is another widget; otherwise pressing the same
    // button twice would unlight the command just chosen.
    if (s.transform_button != nullptr && s.transform_button != w)
        set_button_state(s.transform_button, 0);
    s.transform_button = w;
}

void forget_transform_button()
{
    // The button's own state is left alone; the next set_transform_button simply finds no earlier
    // button to switch off.
    state().transform_button = nullptr;
}

// ---- Selection -------------------------------------------------------------------

void select_picked(pick_selection *candidates)
{
    // The last argument decides: 1 selects here, 0 deselects in deselect_picked. Only selecting
    // also shows the key position.
    apply_pick_selection(candidates, 1, 1);
    show_key_position(candidates);
    request_all_display();
}

void deselect_picked(pick_selection *candidates)
{
    apply_pick_selection(candidates, 1, 0);
    request_all_display();
}

void arm_selection(int32_t on)
{
    // Entry 1 has room for one command, so this displaces whatever property or transformation was
    // armed there.
    set_proces_selection_all(1, selection_property_id(), pick_3D_handler,
                             on ? select_picked : deselect_picked);
}

// ---- One operation per pick -------------------------------------------------------

void arm_property(int32_t property)
{
    state().armed_property = property;
    // A negative property leaves the entry with key 0 and no handlers, and property_selected takes
    // key 0 as nothing to run.
    if (property < 0)
        set_proces_selection_all(1, 0, nullptr, nullptr);
    else
        set_proces_selection_all(1, property, pick_3D_handler, property_selected);
}

void property_selected(pick_selection *candidates)
{
    select_state &s = state();
    // The property of the entry that made the pick (select sets may have
    // brought back another armed one since arm_property ran).
    typed_window *tw = current_typed_window();
    const int32_t property = tw != nullptr ? tw->current.entries[1].key : s.armed_property;
    if (property <= 0)
        return;
    const bool addpoint = property == property_id("addpoint");
    const bool reset_traf = property == property_id("reset_traf");
    // The candidates are copied: an operation may change the list (a new
    // point, a repick).
    pick_selection *list = copy_pick_selections(candidates);
    // One pick is one undo step, however many candidates it runs on (a
    // closed curve's point and its wrapped copy are two).
    begin_undo_group();
    for_best_level(list, [&](pick_selection *c) {
        // The block is built anew per candidate, so nothing an operation writes into it reaches
        // the next one.
        pick_operation block = make_pick_operation(c);
        block.cell[PO_CODE].l = 0;
        // addpoint and delpoint share an operation on the nurbs class and get blocks filled alike
        // here except for this cell.
        block.cell[PO_PROPERTY].l = property;
        block.cell[PO_MODE].l = s.add_change_mode;
        run_pick_operation(c, property, &block);
    });
    end_undo_group();
    if (addpoint || reset_traf) {
        // The best level has just been operated on, so the position comes from the level below it.
        // Without such a level the shown position stays as it was.
        if (pick_selection *next = next_level(list))
            show_key_position(next);
    } else {
        clear_key_position();
    }
    // Noted before the list is freed; the repick below is made only for a pick that had
    // candidates.
    const bool any = list != nullptr;
    free_pick_selections(list, -1);
    // Add point stays the command chosen while it arms the move for its
    // new point and then itself again: its prompt stays up.
    set_proces_selection_quiet(addpoint);
    if (addpoint) {
        // The new point can be dragged at once: the pick is repeated with
        // the move armed.
        arm_transform(TRANSFORM_TRANSLATE);
        if (any)
            repick_display_window();
        request_current_typed_window_display();
    } else {
        request_all_display();
    }
    // Must follow the repick, which needs the move in entry 1. It also brings armed_property into
    // line with a property that was read from the window's entry.
    arm_property(property);
    // Quiet mode ends only after the re-arming, so that the whole exchange of move and add point
    // leaves the prompt alone.
    set_proces_selection_quiet(0);
}

// ---- The axis ------------------------------------------------------------------------

// ---- Installation --------------------------------------------------------------------

void install_select_handlers()
{
    const nurbs_classes &c = nurbs_entity_classes();
    for (entity *e : {c.nurbs, c.sweep_contour}) {
        set_property_handlers(e, "addpoint", dummy_preop_func, nurbs_addpoint, defcurve_changed);
        set_property_handlers(e, "delpoint", dummy_preop_func, nurbs_addpoint, defcurve_changed);
    }
    // The time curve has an add operation of its own but shares the delete operation with the
    // other classes.
    set_property_handlers(c.timecurve, "addpoint", dummy_preop_func, timecurve_addpoint,
                          defcurve_changed);
    set_property_handlers(c.timecurve, "delpoint", dummy_preop_func, nurbs_addpoint,
                          defcurve_changed);
    for (entity *e : {c.nurbs, c.sweep_contour, c.timecurve}) {
        set_property_handlers(e, "get_key_position", dummy_preop_func, nurbs_get_key_position,
                              dummy_postop_func);
        set_property_handlers(e, "set_key_position", dummy_preop_func, nurbs_set_key_position,
                              dummy_postop_func);
        set_property_handlers(e, "get_snap", dummy_preop_func, nurbs_get_snap,
                              dummy_postop_func);
        set_property_handlers(e, "set_snap", dummy_preop_func, nurbs_set_snap,
                              dummy_postop_func);
    }
    // Registered for the nurbs class alone, unlike the key position and snap handlers above.
    set_property_handlers(c.nurbs, "multiply", dummy_preop_func, nurbs_multiply,
                          dummy_postop_func);
}

// ---- Callbacks -------------------------------------------------------------------------

void cb_sketch(Widget w, XtPointer client_data, XtPointer)
{
    if (callback_tag(client_data) != 2)
        return;
    set_transform_button(w);
    set_sketch_mode(0, 1);
}

void cb_set_and_clear(Widget w, XtPointer client_data, XtPointer call_data)
{
    const int32_t reason = callback_tag(client_data);
    // All reasons except 15, which starts a make, first stop one that is running; even printing or
    // opening the tag dialog does so.
    if (reason != 15)
        make_stop();
    switch (reason) {
    case 1:
    case 2:
        set_transform_button(w);
        // Reason 1 arms selecting, reason 2 deselecting.
        arm_selection(reason == 1);
        break;
    case 3:
        if (!state().tag_hook_added) {
            set_tag_dialog_button(w);
            add_cw_callback([](display_window *, opdata *, int32_t on) {
                if (on)
                    refresh_tag_dialog();
            }, nullptr);
            state().tag_hook_added = 1;
        }
        toggle_tag_dialog();
        break;
    case 4:
        tag_all_in_current_window();
        request_all_display();
        break;
    case 5: {
        // Deselecting all drops a selection the user may have built point
        // by point: a step of its own when something was selected, so that
        // an undo gives that selection back (and not the step before).
        display_callback *dc = current_nurbs_instance();
        const bool tagged = dc != nullptr && dc->entity != nullptr &&
                            dc->entity->selected != nullptr &&
                            dc->entity->selected(&dc->data, nullptr) != 0;
        if (tagged)
            begin_undo_step(dc, property_id("primitive"));
        select_all_in_window(current_display_window(), 0);
        // Closes the step under the same test that opened it; with nothing selected neither call
        // is made and no undo step is taken.
        if (tagged)
            end_undo_step(1);
        request_all_display();
        break;
    }
    case 6:
        // Unlike deselecting all, this opens no undo step here.
        select_all_in_window(current_display_window(), 1);
        request_all_display();
        break;
    case 10:
        print_current_record(0);
        break;
    case 11:
        set_transform_button(w);
        arm_setaxis();
        break;
    case 12:
    case 13:
    case 14:
    case 17: {
        static const char *const names[] = {"addpoint", "delpoint", "localize"};
        set_transform_button(w);
        // Reasons 12, 13 and 14 index the names at 0, 1 and 2. Reason 17 has to be tested first,
        // since 17 - 12 = 5 lies past the end of the array.
        arm_property(property_id(reason == 17 ? "reset_traf" : names[reason - 12]));
        break;
    }
    case 15:
        start_make(w);
        break;
    case 16: {
        const auto *toggle = static_cast<const XmToggleButtonCallbackStruct *>(call_data);
        if (toggle != nullptr)
            set_deselect_after(toggle->set);
        break;
    }
    case 18:
        set_transform_button(w);
        arm_snap();
        break;
    case 19: {
        static const char *const label[] = {"Tag name?"};
        ask_questions(1, label, tag_name_answer);
        break;
    }
    default:
        break;
    }
}

void cb_add_change_mode(Widget, XtPointer, XtPointer call_data)
{
    const auto *toggle = static_cast<const XmToggleButtonCallbackStruct *>(call_data);
    if (toggle != nullptr)
        set_add_change_mode(toggle->set);
}

void cb_xy_transform(Widget w, XtPointer client_data, XtPointer)
{
    trace(DEBUG_TRACE, "cb_xy", "\n");
    const int32_t reason = callback_tag(client_data);
    const char *label = "xy";
    if (reason == 0) {
        set_stream_axes(3, 0);
    } else if (reason == 1) {
        // Zero arguments serve to read the present axes. Reason 1 then cycles 3 (xy) to 1 (x) to 2
        // (y) and back to 3. The single-axis labels carry a trailing space to keep two characters
        // like "xy".
        switch (set_stream_axes(0, 0)) {
        case 3:
            set_stream_axes(1, 2);
            label = "x ";
            break;
        case 1:
            set_stream_axes(2, 1);
            label = "y ";
            break;
        default:
            set_stream_axes(3, 0);
            break;
        }
    } else {
        // Other reasons change neither the axes nor the button's label.
        return;
    }
    // The axes button of the tool strip shows the lock, whoever called.
    if (set_button_label(w, label))
        state().axes_button = w;
    else if (state().axes_button != nullptr)
        set_button_label(state().axes_button, label);
}

void reset_select_commands()
{
    // Forgets the remembered widgets without switching them off and leaves entry 1 of the windows
    // as it is; only this record returns to its defaults, with armed_property at -1.
    state() = select_state{};
}
