#include "commands/transformcommand.h"

#include <Xm/ToggleB.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/errlog.h"
#include "commands/keyposition.h"
#include "commands/operations.h"
#include "commands/selectcommand.h"
#include "commands/transformhandlers.h"
#include "commands/transformstream.h"
#include "entities/axis.h"
#include "entities/grid.h"
#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/property.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "model/nurbsentity.h"
#include "model/undo.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "view/stream.h"
#include "view/view.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/infoline.h"
#include "x/questionbox.h"
#include "x/widgetmap.h"
#include "x/widgetnames.h"
#include "x/yotbutton.h"

namespace {

// An instance a transformation started on, kept by the typed window that
// lists it (whether or not a view shows that typed window now), with the
// data it held once started and a reference of the transformation's own to
// that data, so that its records can be ended even when the instance lets
// go of them.
struct started_instance {
    typed_window *tw;
    display_callback *dc;
    entity *cls;
    opdata data;
    opdata held;
};

struct transform_state {
    int32_t type = TRANSFORM_TRANSLATE;
    int32_t property = -1;
    int32_t trans_edit = 0;
    int32_t keyboard = 0;
    int32_t deselect_after = 0;
    int32_t running = 0;
    // A step of the running transformation applied a matrix other than the
    // identity (until then, keeping it changes nothing).
    int32_t moved = 0;
    pick_selection *candidates = nullptr; // owned copy
    // The instances whose pre-operation ran: the steps and the end act on
    // these and no others, so that every record started is ended once,
    // whatever the selection, the current window or the views did meanwhile.
    std::vector<started_instance> started;
    coord_system cs{};
    grid *snap_grid = nullptr; // the grid the running transformation snaps to
    // The matrices the operation data points to during a step.
    matrix4 world{}, camera_world{};
};

transform_state &state()
{
    static transform_state s;
    return s;
}

void forget_candidates()
{
    transform_state &s = state();
    s.candidates = free_pick_selections(s.candidates, -1);
}

int32_t armed_property(int32_t type)
{
    if (type == TRANSFORM_WEIGHT)
        return property_id("weight");
    return property_id(state().trans_edit ? "trans_edit" : "transformation");
}

// 1 when tw is still a typed window and lists dc among its instances. The
// instance itself is not looked at before it is found listed: an instance
// no typed window lists any more may be freed.
bool listed(const typed_window *tw, const display_callback *dc)
{
    for (typed_window *t = typed_window_list(); t != nullptr; t = t->next) {
        if (t != tw)
            continue;
        for (display_callback *i = t->world; i != nullptr; i = i->next)
            if (i == dc)
                return true;
        return false;
    }
    return false;
}

// 1 when the instance is listed where it was and still shows the record it
// showed once started. The rest of its data (the display-mode flags that
// Edit trims or a pick mode sets, the copy of the window set-up) may change
// meanwhile: the steps and the end still land on that record.
bool unchanged(const started_instance &si)
{
    return listed(si.tw, si.dc) &&
           si.dc->data.cell[ENTITY_RECORD_CELL].p == si.data.cell[ENTITY_RECORD_CELL].p;
}

bool all_unchanged()
{
    for (const started_instance &si : state().started)
        if (!unchanged(si))
            return false;
    return true;
}

// 1 when the records of the started instances may have changed: the NURBS
// records, whose transformation keeps copies of their points, are compared
// with those copies (a mirror of points in the mirror plane leaves them as
// they were); a record of any other kind has changed once a step applied a
// matrix other than the identity.
bool started_changed()
{
    const transform_state &s = state();
    if (!s.moved)
        return false;
    for (const started_instance &si : s.started) {
        const entity_property *ep =
            si.cls != nullptr ? find_entity_property(si.cls, s.property) : nullptr;
        if (ep == nullptr || ep->preop != nurbs_pre_transf || nurbs_transf_changed(&si.held))
            return true;
    }
    return false;
}

// Starts a phase-0 run on dc of typed window tw; remembers it when it took
// part.
void start_instance(typed_window *tw, display_callback *dc, int32_t mode)
{
    transform_state &s = state();
    if (!do_property_phase(dc, s.property, mode, 0, nullptr, 0))
        return;
    started_instance si{tw, dc, dc->entity, {}, {}};
    copy_opdata(&si.data, &dc->data);
    if (si.cls != nullptr && si.cls->copy_data != nullptr)
        si.cls->copy_data(&si.held, &dc->data, 0);
    else
        copy_opdata(&si.held, &dc->data);
    s.started.push_back(si);
}

// The typed window whose instances include dc (null when none does).
typed_window *listing_window(const display_callback *dc)
{
    for (typed_window *t = typed_window_list(); t != nullptr; t = t->next)
        if (listed(t, dc))
            return t;
    return nullptr;
}

// Runs a step (phase 1) on every started instance.
void started_step(void *argument)
{
    transform_state &s = state();
    for (started_instance &si : s.started)
        do_property_phase(si.dc, s.property, int32_t(select_mode::all), 1, argument, 0);
}

// Ends every started instance (phase 2) and lets go of the references.
// Those that are unchanged end on the instance; the records of the others
// end through the reference held since the start, so that every start gets
// its end.
void started_end(int32_t cancel)
{
    transform_state &s = state();
    for (started_instance &si : s.started) {
        if (unchanged(si)) {
            do_property_phase(si.dc, s.property, int32_t(select_mode::all), 2, nullptr, cancel);
        } else {
            display_callback gone{};
            gone.entity = si.cls;
            copy_opdata(&gone.data, &si.held);
            do_property_phase(&gone, s.property, int32_t(select_mode::all), 2, nullptr, cancel);
            copy_opdata(&si.held, &gone.data);
        }
        if (si.cls != nullptr && si.cls->copy_data != nullptr)
            free_opdata(&si.held, si.cls);
    }
    s.started.clear();
}

// A record the transformation started on left its instance (the instance
// is gone or shows another record): the transformation is given up as a
// whole, every record given back its points.
void give_up_transform()
{
    transform_state &s = state();
    s.running = 0;
    started_end(1);
    forget_candidates();
    s.trans_edit = 0;
    request_all_display();
    app_message("end_transform", "a record it started on was replaced: transformation given up\n");
    set_info_text("transformation given up: a record it started on was replaced; its points are back");
}

// The pick selects the points it hits before the transformation takes its
// snapshots: the picked instances are snapshotted first, so that the undo
// of the transformation gives back the selection before the pick too (a
// later transformation then moves only what is selected then). The
// transformation's own snapshots of these instances are then no new ones,
// and when it keeps nothing, its cancel drops these with its own. 1 when
// a snapshot was taken.
bool snapshot_before_pick(const pick_selection *candidates, int32_t property)
{
    bool taken = false;
    for (const pick_selection *c = candidates; c != nullptr && c->priority == candidates->priority;
         c = c->next) {
        display_callback *dc = c->instance;
        if (dc == nullptr || dc->entity == nullptr)
            continue;
        remember_prep_undo(dc, find_entity_property(dc->entity, property));
        const UndoTyp *before = undo_pending_list();
        force_prep_undo();
        taken = taken || undo_pending_list() != before;
    }
    return taken;
}

void apply_transform_matrix(const matrix4 p)
{
    transform_state &s = state();
    if (std::memcmp(p, matrix4identity, sizeof(matrix4)) != 0)
        s.moved = 1;
    world_transform_matrices(&s.cs, p, s.world, s.camera_world);
    transform_data td{};
    td.cell[TD_MATRIX].p = s.world;
    td.cell[TD_GRID].p = s.snap_grid;
    td.cell[TD_CAMERA_MATRIX].p = s.camera_world;
    if (!all_unchanged()) {
        give_up_transform();
        return;
    }
    if (s.trans_edit) {
        if (s.candidates == nullptr)
            return;
        for (int i = 0; i < OPDATA_CELLS; i++)
            td.cell[TD_PICK + i] = s.candidates->pick_data.cell[i];
    }
    started_step(&td);
    request_current_typed_window_display();
}

void typed_answer(const double *values, int32_t count)
{
    matrix4 p;
    if (!state().running)
        return;
    if (typed_transform_matrix(state().type, values, count, p)) {
        apply_transform_matrix(p);
        end_transform(0);
    } else {
        end_transform(1);
    }
}

// The typed numbers will not come (another command asked its own question,
// or the questions were cancelled): the transformation gives back the points.
void typed_answer_dropped()
{
    cancel_transform();
}

} // namespace

void register_transform_properties()
{
    for (const char *name :
         {"transformation", "trans_edit", "weight", "setaxis", "addpoint", "delpoint", "localize",
          "get_snap", "set_snap", "reset_traf", "make", "get_key_position", "set_key_position",
          "multiply"})
        add_property(name);
}

grid *current_snap_grid()
{
    display_window *dw = current_display_window();
    grid *g = dw != nullptr ? get_typed_window_grid(dw->tw) : nullptr;
    return grid_snap_active(g) ? g : nullptr;
}

int32_t transform_running()
{
    return state().running;
}

int32_t transform_idle()
{
    return state().running && !state().moved;
}

void set_transform_keyboard(int32_t on)
{
    state().keyboard = on != 0;
}

int32_t transform_keyboard()
{
    return state().keyboard;
}

void set_deselect_after(int32_t on)
{
    state().deselect_after = on != 0;
}

int all_picks_on_curve(const pick_selection *list)
{
    if (list == nullptr)
        return 0;
    for (const pick_selection *c = list; c != nullptr; c = c->next)
        if (!pick_kind_is(&c->pick_data, PICK_KIND_ON_CURVE))
            return 0;
    return 1;
}

int any_selected_in_window(display_window *dw)
{
    if (dw == nullptr || dw->tw == nullptr)
        return 0;
    for (display_callback *i = dw->tw->world; i != nullptr; i = i->next)
        if (i->entity != nullptr && i->entity->selected != nullptr &&
            i->entity->selected(&i->data, nullptr))
            return 1;
    return 0;
}

void select_all_in_window(display_window *dw, int on)
{
    if (dw == nullptr || dw->tw == nullptr)
        return;
    for (display_callback *i = dw->tw->world; i != nullptr; i = i->next)
        if (i->entity != nullptr && i->entity->select != nullptr)
            i->entity->select(&i->data, nullptr, on);
}

void arm_transform(int32_t type)
{
    transform_state &s = state();
    s.property = armed_property(type);
    s.type = type;
    set_proces_selection_all(1, s.property, pick_3D_handler, transform_selected);
}

void transform_selected(pick_selection *candidates)
{
    transform_state &s = state();
    if (s.running) {
        // The main loop gives clicks to a running stream; a pick gets here
        // only while typed numbers are awaited.
        refusal_message("transform_selected", "a transformation is running: answer or cancel it first\n");
        return;
    }
    s.trans_edit = all_picks_on_curve(candidates);
    s.property = armed_property(s.type);
    bool taken = false;
    if (!s.trans_edit) {
        taken = snapshot_before_pick(candidates, s.property);
        apply_pick_selection(candidates, 1, 1);
    }
    request_all_display();
    if (candidates != nullptr)
        show_key_position(candidates);
    if ((s.trans_edit && candidates != nullptr) ||
        any_selected_in_window(current_display_window())) {
        forget_candidates();
        s.candidates = copy_pick_selections(candidates);
        do_transform(s.type);
    } else if (candidates == nullptr) {
        refusal_message("transform_selected", "nothing picked\n");
    }
    // A transformation that did not start leaves no snapshot of the pick
    // pending for the next command's step.
    if (taken && !s.running)
        commit_undo(1);
}

void do_transform(int32_t type)
{
    transform_state &s = state();
    display_window *dw = current_display_window();
    if (dw == nullptr) {
        refusal_message("do_transform", "no current window\n");
        return;
    }
    s.type = type;
    const matrix4 *traf = dw->cam != nullptr ? &dw->cam->traf : &matrix4identity;
    // A shown axis is the coordinate system of its window.
    axis *a = get_typed_window_axis(dw->tw);
    get_coord_system(*traf, axis_is_coord_system(a) ? a->frame.traf : nullptr, &s.cs);
    s.snap_grid = current_snap_grid();
    s.started.clear();
    s.moved = 0;
    if (s.trans_edit) {
        if (s.candidates == nullptr)
            return;
        display_callback *dc = s.candidates->instance;
        start_instance(listing_window(dc), dc, int32_t(select_mode::all));
        s.running = 1;
        apply_transform_matrix(matrix4identity);
        if (!s.running)
            return;
    } else {
        for (display_callback *dc = dw->tw != nullptr ? dw->tw->world : nullptr; dc != nullptr;
             dc = dc->next)
            start_instance(dw->tw, dc, int32_t(select_mode::selected));
        s.running = 1;
    }
    if (is_mirror_type(type)) {
        stream_transform_step(0, 0);
        return;
    }
    if (s.keyboard) {
        int count = 0;
        const char *const *labels = transform_questions(type, &count);
        if (labels == nullptr ||
            !ask_number_questions(count, labels, typed_answer, typed_answer_dropped))
            end_transform(1);
        return;
    }
    Widget main = nullptr;
    lookup_widget_name("kurvo_main", &main);
    if (!start_stream(main, select_stream_function(type, nullptr), stream_transform_step, end_transform))
        end_transform(1);
}

int stream_transform_step(double dx, double dy)
{
    transform_state &s = state();
    if (!s.running)
        return 0;
    matrix4 p;
    if (!stream_transform_matrix(s.type, dx, dy, stream_gain(), p))
        return 0;
    apply_transform_matrix(p);
    if (is_mirror_type(s.type))
        end_transform(0);
    return 1;
}

void end_transform(int cancel)
{
    transform_state &s = state();
    if (!s.running)
        return;
    // Kept without a move (a click that starts and ends it), or with one
    // that left every point where it was, it ends as cancelled: the same
    // shape, and no undo step that does nothing.
    if (!started_changed())
        cancel = 1;
    // Kept only when it can land whole on the records it started with.
    if (!cancel && !all_unchanged()) {
        give_up_transform();
        return;
    }
    s.running = 0;
    started_end(cancel);
    request_all_display();
    // The picked instances are only used while some typed window lists them.
    bool picks_listed = true;
    for (const pick_selection *c = s.candidates; c != nullptr; c = c->next)
        if (listing_window(c->instance) == nullptr)
            picks_listed = false;
    if (picks_listed) {
        if (s.deselect_after && !s.trans_edit)
            apply_pick_selection(s.candidates, 1, 0);
        // The fields show where the picked point went.
        if (s.candidates != nullptr)
            show_key_position(s.candidates);
    }
    forget_candidates();
    s.trans_edit = 0;
}

void cancel_transform()
{
    transform_state &s = state();
    if (s.running)
        end_transform(1);
}

// ---- Callbacks -------------------------------------------------------------------

namespace {

// What an armed transformation asks for, by the way its numbers come: a
// drag with button 2, or typed answers (Keyboard input).
const char *transform_prompt(int32_t type, int32_t keyboard)
{
    struct prompt {
        int32_t type;
        const char *drag;
        const char *typed;
    };
    static const prompt prompts[] = {
        {TRANSFORM_TRANSLATE, "move: pick what to move, drag with B2; B1 keeps, B3 cancels",
         "move: pick what to move, then type x, y and z"},
        {TRANSFORM_SCALE, "scale: pick what to scale, drag with B2; B1 keeps, B3 cancels",
         "scale: pick what to scale, then type the factor"},
        {TRANSFORM_SCALE_XY,
         "scale x and y: pick what to scale, drag with B2; B1 keeps, B3 cancels",
         "scale x and y: pick what to scale, then type the factors"},
        {TRANSFORM_ROTATE, "rotate: pick what to rotate, drag with B2; B1 keeps, B3 cancels",
         "rotate: pick what to rotate, then type the angles about x, y and z"},
        {TRANSFORM_ROTATE_Z,
         "rotate about z: pick what to rotate, drag with B2; B1 keeps, B3 cancels",
         "rotate about z: pick what to rotate, then type the angle"},
        {TRANSFORM_STRETCH, "stretch: pick what to stretch, drag with B2; B1 keeps, B3 cancels",
         "stretch: pick what to stretch, then type the factors"},
        {TRANSFORM_SHEAR, "shear: pick what to shear, drag with B2; B1 keeps, B3 cancels",
         "shear: pick what to shear, then type the six shears"},
        {TRANSFORM_WEIGHT, "weight: pick the points, drag with B2; B1 keeps, B3 cancels",
         "weight: pick the points, then type the weight factor"},
    };
    for (const prompt &p : prompts)
        if (p.type == type)
            return keyboard ? p.typed : p.drag;
    if (is_mirror_type(type))
        return "mirror: pick what to mirror";
    return nullptr;
}

void show_transform_prompt()
{
    const transform_state &s = state();
    if (const char *text = transform_prompt(s.type, s.keyboard))
        set_info_prompt(text);
}

} // namespace

void cb_stream_transform(Widget w, XtPointer client_data, XtPointer)
{
    const int32_t type = callback_tag(client_data);
    set_transform_button(w);
    make_stop();
    trace(DEBUG_TRACE, "cb_stream_transform", "\n");
    arm_transform(type);
    show_transform_prompt();
}

namespace {

// Disarms a mirror when it is the command armed, resets its button and
// ends its prompt (the arming of nothing does).
void disarm_mirror()
{
    const transform_state &s = state();
    if (!is_mirror_type(s.type) ||
        !test_proces_selection_all(1, s.property, pick_3D_handler, transform_selected))
        return;
    set_transform_button(nullptr);
    set_proces_selection_all(1, 0, nullptr, nullptr);
}

} // namespace

void cb_mirror(Widget w, XtPointer client_data, XtPointer)
{
    // The mirror menu: its button, and whether its panels are shown in place
    // of the plain ones.
    static Widget mirror_button = nullptr;
    static int32_t mirror_menu_shown = 0;
    const int32_t reason = callback_tag(client_data);
    switch (reason) {
    case 0: {
        // As wide as either label: the panels right of it stay in place
        // when the label changes, and the strip wraps the same way.
        mirror_button = w;
        const char *const labels[] = {"mirror", "transform"};
        size_button_for_labels(w, labels, 2);
        return;
    }
    case 1:
    case 2:
        if (reason == 1 || mirror_menu_shown) {
            const int32_t leaving = mirror_menu_shown;
            mirror_menu_shown = swap_points_menu(mirror_menu_shown, "mirror", nullptr);
            set_button_label(mirror_button, mirror_menu_shown ? "transform" : "mirror");
            // A mirror armed by the panel goes with it: its lit button is
            // no longer seen, and a click must not mirror unannounced.
            if (leaving)
                disarm_mirror();
        }
        return;
    default:
        break;
    }
    if (!is_mirror_type(reason))
        return;
    set_transform_button(w);
    trace(DEBUG_TRACE, "cb_mirror", "\n");
    arm_transform(reason);
    show_transform_prompt();
}

void cb_keyboard(Widget, XtPointer, XtPointer call_data)
{
    const auto *toggle = static_cast<const XmToggleButtonCallbackStruct *>(call_data);
    if (toggle == nullptr)
        return;
    // Views and transformations alike ask numbers instead of streaming.
    const char *prompt = transform_prompt(state().type, state().keyboard);
    set_transform_keyboard(toggle->set);
    set_view_keyboard_input(toggle->set);
    // The armed transformation's prompt, while it shows, follows the switch.
    const info_record *global = find_info_record("global");
    if (prompt != nullptr && global != nullptr && info_record_text(global) == prompt)
        show_transform_prompt();
}
