#include "commands/primitivemenu.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "base/errlog.h"
#include "bezier/trim.h"
#include "build/sweep.h"
#include "build/sweepframe.h"
#include "commands/filemenu.h"
#include "commands/operations.h"
#include "commands/selectcommand.h"
#include "commands/transformcommand.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "eval/frames.h"
#include "eval/nurbsdump.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "model/undo.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/infoline.h"
#include "x/literals.h"
#include "x/questionbox.h"
#include "x/typednumber.h"
#include "x/yotbutton.h"

namespace {

struct menu_state {
    int32_t code = 0;
    int32_t property = -1;
    Widget model_button = nullptr;
    Widget main_menu_button = nullptr;
    Widget edit_surface_button = nullptr;
    Widget edit_trims_button = nullptr;
    Widget trim_orient_label = nullptr;
    Widget scale_button = nullptr;
    Widget twist_button = nullptr;
    Widget connect_button = nullptr;
    Widget connect_type_button = nullptr;
    Widget tolerance_field = nullptr;
    Widget tangent_button = nullptr;
    Widget frame_mode_button = nullptr;
    Widget closed_flag_button = nullptr;
    // Whether switching trim editing on set the pick bit of the model window.
    int32_t trim_mode_bits_set = 0;
};

menu_state &state()
{
    static menu_state s;
    return s;
}

void button_state(Widget w, int on)
{
    if (w != nullptr)
        set_button_state(w, on);
}

void button_label(Widget w, const char *text)
{
    if (w != nullptr)
        set_button_label(w, text);
}

void full_redraw()
{
    request_all_display_forced();
}

typed_window *model_window()
{
    return find_typed_window("model");
}

void undo_snapshot()
{
    prep_undo(get_current_nurbs_dc(), property_id("primitive"));
}

// The snapshot of undo_snapshot, left pending: a command that may still be
// refused drops it (drop_prepared_undo) and so takes no step; one that
// changed the model commits it (commit_undo).
void pending_undo_snapshot()
{
    display_callback *dc = get_current_nurbs_dc();
    remember_prep_undo(dc, dc != nullptr && dc->entity != nullptr
                               ? find_entity_property(dc->entity, property_id("primitive"))
                               : nullptr);
    force_prep_undo();
}

// The tolerance of the sweep in its field; blank for no sweep (only a sweep
// has one, and an earlier sweep's value would mislead).
void show_tolerance(nurbs *sweep)
{
    menu_state &s = state();
    if (s.tolerance_field == nullptr)
        return;
    char text[64] = "";
    if (sweep != nullptr && sweep->oper == Sweep)
        std::snprintf(text, sizeof text, "%6.4lf", sweeptolerance(sweep, 0.0, 0));
    // Shown only: editing would put the field on the input-window stack,
    // and every key typed after a look at the Sweep menu (mnemonics, the
    // answer to an open question) would land in the field.
    set_button_label(s.tolerance_field, text);
}

// The frame mode of the model's spine; on when there is no model.
int32_t frame_mode_of(nurbs *model)
{
    if (model == nullptr || model->Operator_nu == nullptr)
        return 1;
    int32_t mode = 0;
    return curve_frame_mode(model->Operator_nu, &mode, 0);
}

// The sweep settings on their buttons: the tolerance, the tangent mode and
// the frame mode. Only a sweep has a tolerance and a tangent mode; the same
// slots of other records hold other values.
void show_sweep_settings(nurbs *model)
{
    menu_state &s = state();
    nurbs *sweep = model != nullptr && model->oper == Sweep ? model : nullptr;
    show_tolerance(sweep);
    button_state(s.tangent_button, sweeptangmode(sweep, 0.0, 0));
    button_state(s.frame_mode_button, frame_mode_of(model));
}

// The model when it is a sweep. Only a sweep keeps a tolerance and a
// tangent mode; other records use the same slots for data of their own,
// which a sweep setting would overwrite (and a save would keep): the
// setting is refused with the reason, and null returned.
nurbs *sweep_to_set(nurbs *model, const char *setting)
{
    if (model != nullptr && model->oper == Sweep)
        return model;
    refusal_message("primitive_command", "the model is no sweep: it has no %s\n", setting);
    return nullptr;
}

// The tolerance typed into the field, set on the sweep. The whole text must
// be one number ("0.5x" is none). A tolerance is the distance the built
// surface may lie from the exact sweep: 0 or less cannot be built and is
// refused with that reason, where silently taking the smallest tolerance
// would hide the slip; a value above 0 but below the smallest one the sweep
// builds with is raised to it, and the info line says so.
void set_typed_tolerance(nurbs *sweep, const char *text)
{
    double value = 0;
    if (!typed_number(text, &value)) {
        refusal_message("primitive_command", "tolerance \"%s\" refused: type a number\n", text);
        return;
    }
    if (!(value > 0)) {
        refusal_message("primitive_command", "tolerance %g refused: it must be above 0\n", value);
        return;
    }
    // The tolerance it has already (typed again, or raised to the same
    // smallest one) takes no undo step.
    begin_undo_step(get_current_nurbs_dc(), property_id("primitive"));
    const double before = sweeptolerance(sweep, 0.0, 0);
    const double set = sweeptolerance(sweep, value, 1);
    end_undo_step(set != before);
    full_redraw();
    action_accepted();
    if (set > value) {
        static char raised[96];
        std::snprintf(raised, sizeof raised, "tolerance %g raised to the smallest, %6.4f", value,
                      set);
        app_message("primitive_command", "%s\n", raised);
        set_info_text(raised);
    }
}

// What Insert contour asks for while its question is open.
const char *const insert_contour_typed_prompt = "insert contour: type the spine parameter";

// The typed spine parameter of "insert contour at ?". The question has
// refused any text that is no number; an empty answer inserts nothing.
void insert_contour_answer(char **answers)
{
    // Answered: the question's prompt goes (a message below may follow).
    end_info_text(insert_contour_typed_prompt);
    double t = 0;
    nurbs *model = get_current_model();
    if (answers == nullptr || !typed_number(answers[0], &t) || model == nullptr)
        return;
    pending_undo_snapshot();
    nurbs *contour = insertcontour(model, t);
    if (contour == nullptr) {
        drop_prepared_undo();
        set_info_text("insert contour: the model is not a sweep with contours");
        return;
    }
    commit_undo(0);
    select_contour_and_refresh(contour);
    nurbsdel(contour);
    full_redraw();
}

// The deformation curve of that operator in the model's Defcurves chain.
nurbs *find_defcurve(nurbs *model, int32_t oper)
{
    for (nurbs *d = model != nullptr ? model->Defcurves : nullptr; d != nullptr; d = d->Next)
        if (d->oper == oper)
            return d;
    return nullptr;
}

// The curve is made or entered on any model and kept with it, but only a
// sweep's contours follow it: on another model the info line says that the
// shape stays as it is, so that the edits' lack of effect is no surprise.
void tell_shape_does_not_follow(const nurbs *model, int32_t oper, int made)
{
    if (model->oper == Sweep)
        return;
    static const char *const texts[2][2] = {
        {"scale curve edited: the model is no sweep, its shape does not follow it",
         "scale curve made: the model is no sweep, its shape does not follow it"},
        {"twist curve edited: the model is no sweep, its shape does not follow it",
         "twist curve made: the model is no sweep, its shape does not follow it"}};
    set_info_text(texts[oper == DefTwist ? 1 : 0][made ? 1 : 0]);
}

void sweep_edit(int32_t reason, Widget w, int32_t oper, Widget &button)
{
    switch (reason) {
    case 0: button = w; break;
    case 1: {
        nurbs *model = get_current_model();
        // The curve is made or entered on any model (only a sweep's shape
        // follows it; other operators keep it with their operands); without
        // a model there is nothing to hang it on.
        if (model == nullptr) {
            set_info_text("deformation curves: there is no model");
            button_state(button, 0);
            return;
        }
        if (nurbs *d = find_defcurve(model, oper)) {
            // Entering or leaving changes the windows' set-up: a step of
            // its own, as making the curve is. A transformation waiting for
            // its typed numbers goes on (it lands, or is given up when a
            // record it started on left its view): its pending records
            // stay its own, the step after this one.
            const bool waiting = transform_running() && transform_keyboard();
            if (waiting)
                prep_undo_beside_running(get_current_nurbs_dc(), property_id("primitive"));
            else
                undo_snapshot();
            if (!leave_defcurve_edit(oper)) {
                enter_defcurve_edit(d);
                tell_shape_does_not_follow(model, oper, 0);
            }
            // Both buttons: entering one curve leaves the other's editing.
            refresh_sweep_menus();
            // The waiting transformation has moved nothing yet: its undo
            // gives back the set-up this switch made.
            if (waiting)
                retake_running_undo();
            return;
        }
        undo_snapshot();
        nurbs *d = newnurbs(1, 1, 3, 1, 1, 3);
        if (d == nullptr)
            return;
        if (oper == DefScalex)
            for (int i = 0; i < 3; i++)
                d->points[i] = {1.0f, 0.0f, 0.0f, 1.0f};
        d->oper = oper;
        nurbslink(model, SLOT_DEFCURVES, d, 1, 1);
        nurbsdel(d);
        enter_defcurve_edit(d);
        tell_shape_does_not_follow(model, oper, 1);
        refresh_sweep_menus();
        break;
    }
    case 2: button_state(button, 0); break;
    case 3: button_state(button, in_defcurve_edit(oper)); break;
    default: break;
    }
}

// The buttons that show the model's settings, after the model changed (a
// new or opened model, an undo step): edit surface, edit trims (lit, with
// the trim's orientation, when the model comes back with its trims edited),
// the sweep settings (the tolerance field is only relabelled: it does not
// start taking keys), the scale and twist curves (lit while one is edited)
// and the closed flag.
void refresh_model_menus()
{
    edit_surface(2, nullptr);
    refresh_trim_mode();
    show_sweep_settings(get_current_model());
    refresh_sweep_menus();
    primitive_command(37, nullptr);
}

} // namespace

// ---- Arming --------------------------------------------------------------------------

void register_model_properties()
{
    for (const char *name : {"primitive", "primitive_nondestro", "sweep_contour",
                             "sweep_contour_nondestro", "connect"})
        add_property(name);
    init_file_dialog_names();
}

void install_model_menu_hooks()
{
    current_model_hooks h = get_current_model_hooks();
    h.refresh_model_menus = refresh_model_menus;
    set_current_model_hooks(h);
}

void arm_primitive(int32_t code, const char *property)
{
    menu_state &s = state();
    s.code = code;
    s.property = property_id(property);
    set_proces_selection_all(1, s.property, pick_3D_handler,
                             code < 0 ? nullptr : primitive_selected);
}

int32_t armed_primitive_code()
{
    return state().code;
}

void primitive_selected(pick_selection *candidates)
{
    const menu_state &s = state();
    if (candidates == nullptr || candidates->instance == nullptr)
        return;
    operation_data od{};
    for (int i = 0; i < OPDATA_CELLS; i++)
        od.cell[i] = candidates->pick_data.cell[i];
    od.cell[OD_CODE].i = s.code;
    od.cell[OD_PROPERTY].i = s.property;
    od.cell[OD_MODE].i = add_change_mode();
    display_callback *instance = candidates->instance;
    const auto all = int32_t(select_mode::all);
    do_property_phase(instance, s.property, all, 0, &od, 0);
    do_property_phase(instance, s.property, all, 1, &od, 0);
    do_property_phase(instance, s.property, all, 2, &od, 0);
    full_redraw();
}

void set_model_button(Widget w)
{
    menu_state &s = state();
    if (s.model_button != nullptr && s.model_button != w)
        set_button_state(s.model_button, 0);
    s.model_button = w;
}

// ---- The primitive menu -------------------------------------------------------------

void primitive_command(int32_t reason, Widget w)
{
    menu_state &s = state();
    nurbs *model = get_current_model();
    // A contour is inserted on a sweep's spine: any other model is refused
    // at once, before the command is armed or its question asked (its pick
    // or answer could only be refused); the command armed before stays.
    if (reason == PRIM_INSERT_CONTOUR && (model == nullptr || model->oper != Sweep)) {
        refusal_message("insert_contour",
                        "insert contour: the model is no sweep: it has no spine to insert a "
                        "contour on\n");
        return;
    }
    switch (reason) {
    case 15: case 28: case 30: case 31: case 33: case 35: case 37: break;
    default:
        if (w != nullptr)
            set_model_button(w);
        break;
    }
    switch (reason) {
    case 15: print_current_record(2); break;
    case 18:
        intersect_clear();
        arm_primitive(reason, "primitive");
        break;
    case 20: arm_primitive(20, "sweep_contour_nondestro"); break;
    case 21: arm_primitive(21, "sweep_contour"); break;
    case 22:
        if (transform_keyboard()) {
            static const char *const labels[] = {"insert contour at ?"};
            ask_checked_questions(1, labels, number_or_empty_answer, insert_contour_answer);
            set_info_prompt(insert_contour_typed_prompt);
        } else {
            arm_primitive(reason, "primitive");
            set_info_prompt("insert contour: pick on the spine");
        }
        break;
    case 28: {
        if (s.tolerance_field == nullptr)
            break;
        if (sweep_to_set(model, "sweep tolerance") == nullptr) {
            show_sweep_settings(model);
            break;
        }
        char *text = get_button_label(s.tolerance_field);
        set_typed_tolerance(model, text != nullptr ? text : "");
        if (text != nullptr)
            XtFree(text);
        show_tolerance(model);
        break;
    }
    case 29: {
        // Sized for a tolerance of five digits before the point: blanked
        // off a sweep, the field keeps its place and width.
        s.tolerance_field = w;
        const char *const widest[] = {"99999.9999"};
        size_button_for_labels(w, widest, 1);
        break;
    }
    case 30: show_sweep_settings(model); break;
    case 31:
        if (model == nullptr)
            break;
        if (sweep_to_set(model, "tangent mode") == nullptr) {
            button_state(s.tangent_button, 0);
            break;
        }
        undo_snapshot();
        sweeptangmode(model, sweeptangmode(model, 0.0, 0) ? 0.0 : 1.0, 1);
        button_state(s.tangent_button, sweeptangmode(model, 0.0, 0));
        full_redraw();
        break;
    case 32: s.tangent_button = w; break;
    case 33: {
        if (model != nullptr && model->Operator_nu != nullptr) {
            undo_snapshot();
            int32_t mode = frame_mode_of(model) ? 0 : 1;
            curve_frame_mode(model->Operator_nu, &mode, 1);
        }
        button_state(s.frame_mode_button, frame_mode_of(model));
        full_redraw();
        break;
    }
    case 34: s.frame_mode_button = w; break;
    case 35:
        if (model != nullptr) {
            undo_snapshot();
            model->flags ^= NU_BEZIER_CLOSED;
            nurbsflags(model, NU_MARK_ALL, 0);
            full_redraw();
        }
        primitive_command(37, nullptr);
        break;
    case 36: s.closed_flag_button = w; break;
    case 37:
        button_state(s.closed_flag_button, model != nullptr && (model->flags & NU_BEZIER_CLOSED));
        break;
    default: arm_primitive(reason, "primitive"); break;
    }
}

// ---- Surface menu ----------------------------------------------------------------------

void edit_surface(int32_t reason, Widget w)
{
    menu_state &s = state();
    nurbs *model = get_current_model();
    switch (reason) {
    case 0: s.edit_surface_button = w; break;
    case 1: {
        if (model == nullptr)
            break;
        // A record that is no operator object and never was one stays as
        // it is: no step, and the windows keep their set-up.
        begin_undo_step(get_current_nurbs_dc(), property_id("primitive"));
        const int32_t oper = model->oper;
        nurbstoggleoper(model);
        end_undo_step(model->oper != oper);
        if (model->oper == oper) {
            refusal_message("edit_surface",
                            "the model is no sweep, swing or ruled surface: it is edited as it is\n");
            break;
        }
        set_model_windows(model, 1, 1);
        // Also when the menu entry toggled it, the button shows the form.
        edit_surface(2, nullptr);
        full_redraw();
        break;
    }
    case 2: button_state(s.edit_surface_button, model != nullptr && model->oper == 0); break;
    default: break;
    }
}

void edit_trims(int32_t reason, Widget w)
{
    menu_state &s = state();
    switch (reason) {
    case 0: s.edit_trims_button = w; break;
    case 1: {
        // Leaving gives the windows their set-up back: a step of its own,
        // as entering is.
        // A leaving that fails changes nothing and takes no step.
        const int32_t editing = in_trim_edit();
        if (editing)
            begin_undo_step(get_current_nurbs_dc(), property_id("primitive"));
        const int32_t left = leave_trim_edit();
        if (editing)
            end_undo_step(left);
        if (left) {
            edit_trims(2, nullptr);
            show_info_literal("NURBS_NOTICE_STR");
            break;
        }
        s.trim_mode_bits_set = set_instance_mode_bits(
            model_window(), nurbs_entity_classes().nurbs, NI_MODE_POLYGON, 1);
        arm_primitive(PRIM_TRIMS, "primitive_nondestro");
        full_redraw();
        button_state(s.edit_trims_button, 1);
        show_info_literal("TRIMS_INFO_STR");
        break;
    }
    case 2:
        button_state(s.edit_trims_button, 0);
        trim_orient(4, nullptr);
        break;
    case 3:
        button_state(s.edit_trims_button, 1);
        refresh_trim_orient();
        break;
    case 4: edit_trims(in_trim_edit() ? 3 : 2, nullptr); break;
    default: break;
    }
}

void refresh_trim_mode()
{
    const bool editing = in_trim_edit() != 0;
    edit_trims(editing ? 3 : 2, nullptr);
    // An info line that tells of the other state (the trim editing that an
    // undo switched on or off) tells of this one; any other text (another
    // command's prompt, a message) stays.
    const info_record *global = find_info_record("global");
    const char *shown = global != nullptr ? info_record_text(global) : nullptr;
    if (shown == nullptr)
        return;
    // Texts of trim editing on, and of it off.
    static const char *const on[] = {"TRIMS_SECOND_INFO_STR"};
    static const char *const off[] = {"NURBS_NOTICE_STR", "TRIMS_INFO_STR"};
    const char *now = on[0];
    if (!editing)
        now = armed_primitive_code() == PRIM_TRIMS ? "TRIMS_INFO_STR" : "NURBS_NOTICE_STR";
    const std::span<const char *const> stale = editing ? std::span<const char *const>(off)
                                                       : std::span<const char *const>(on);
    for (const char *name : stale) {
        const char *text = get_string_literal(name);
        if (text != nullptr && std::strcmp(shown, text) == 0) {
            show_info_literal(now);
            return;
        }
    }
}

void clear_trim_pick_mode()
{
    menu_state &s = state();
    if (s.trim_mode_bits_set)
        set_instance_mode_bits(model_window(), nurbs_entity_classes().nurbs, NI_MODE_POLYGON, 0);
    s.trim_mode_bits_set = 0;
}

namespace {

// The trim-orientation label's texts: inside, outside, no trim.
const char *const trim_labels[] = {"trim inside", "trim outside", "no trim"};

} // namespace

const char *trim_orient_label()
{
    nurbs *trimmed = nullptr;
    find_trim_edit(get_current_model(), &trimmed);
    if (trimmed == nullptr)
        return nullptr;
    if (trimmed->Trims == nullptr)
        return trim_labels[2];
    return iscurveclockwise(trimmed->Trims) ? trim_labels[0] : trim_labels[1];
}

void trim_orient(int32_t reason, Widget w)
{
    menu_state &s = state();
    Widget label = s.trim_orient_label;
    const bool managed = label != nullptr && XtIsManaged(label);
    switch (reason) {
    case 0: {
        // As wide as its longest label, so that each is shown whole.
        s.trim_orient_label = w;
        size_button_for_labels(w, trim_labels, 3);
        break;
    }
    case 1: {
        // Reverses the trims of the patch whose trims are edited; without
        // one, or on a patch without trims, nothing changes and the info
        // line says why (no undo step).
        nurbs *trimmed = nullptr;
        find_trim_edit(get_current_model(), &trimmed);
        if (trimmed == nullptr || !in_trim_edit()) {
            refusal_message("trim_orient", "reverse trims: no trims are edited: choose Surface > "
                                           "Edit trims and pick the surface first\n");
            break;
        }
        if (trimmed->Trims == nullptr) {
            refusal_message("trim_orient", "reverse trims: the surface has no trims\n");
            break;
        }
        undo_snapshot();
        reversecurveordering(trimmed->Trims, 1);
        full_redraw();
        trim_orient(2, nullptr);
        break;
    }
    case 2: {
        if (!managed)
            break;
        nurbs *trimmed = nullptr;
        find_trim_edit(get_current_model(), &trimmed);
        if (trimmed == nullptr)
            break;
        trace(DEBUG_TRACE, "cb_trim_orient", "trim_surface %p\n", static_cast<void *>(trimmed));
        if (trimmed->Trims != nullptr)
            trace(DEBUG_TRACE, "cb_trim_orient", "trim orient : flags =  \"%d\"\n",
                  int(trimmed->Trims->flags));
        trace(DEBUG_TRACE, "cb_trim_orient", "trim orient : NU_GOODTRIM \"%d\"\n",
              int(NU_GOODTRIM));
        button_label(label, trim_orient_label());
        break;
    }
    case 3:
        if (managed && XtIsRealized(label))
            XtMapWidget(label);
        break;
    case 4:
        if (managed && XtIsRealized(label))
            XtUnmapWidget(label);
        break;
    default: break;
    }
}

void refresh_trim_orient()
{
    trim_orient(3, nullptr);
    trim_orient(2, nullptr);
}

void sweep_edit_scale(int32_t reason, Widget w)
{
    sweep_edit(reason, w, DefScalex, state().scale_button);
}

void sweep_edit_twist(int32_t reason, Widget w)
{
    sweep_edit(reason, w, DefTwist, state().twist_button);
}

// ---- Connect ---------------------------------------------------------------------------

void connect_command(int32_t reason, Widget w)
{
    menu_state &s = state();
    switch (reason) {
    case 0: s.connect_button = w; break;
    case 1:
        connect_clear();
        if (w != nullptr)
            set_model_button(w);
        arm_primitive(PRIM_CONNECT, "connect");
        break;
    case 2:
        button_state(s.connect_button, 0);
        if (connect_stop())
            arm_primitive(-1, "connect");
        break;
    default: break;
    }
}

void connect_type_command(int32_t reason, Widget w)
{
    menu_state &s = state();
    if (reason == 0)
        s.connect_type_button = w;
    else if (reason == 1)
        set_connect_type(connect_type() ? 0 : 1);
    else
        return;
    button_label(s.connect_type_button, connect_type() ? "connect smooth" : "connect linear");
}

// ---- Motif callbacks ----------------------------------------------------------------------

void cb_primitive(Widget w, XtPointer client_data, XtPointer)
{
    primitive_command(callback_tag(client_data), w);
}

void cb_main_menu(Widget w, XtPointer, XtPointer)
{
    menu_state &s = state();
    if (s.main_menu_button != nullptr && s.main_menu_button != w)
        set_button_state(s.main_menu_button, 0);
    s.main_menu_button = w;
}

void cb_edit_surface(Widget w, XtPointer client_data, XtPointer)
{
    edit_surface(callback_tag(client_data), w);
}

void cb_edit_trims(Widget w, XtPointer client_data, XtPointer)
{
    edit_trims(callback_tag(client_data), w);
}

void cb_trim_orient(Widget w, XtPointer client_data, XtPointer)
{
    trim_orient(callback_tag(client_data), w);
}

void cb_sweep_edit_scale(Widget w, XtPointer client_data, XtPointer)
{
    sweep_edit_scale(callback_tag(client_data), w);
}

void cb_sweep_edit_twist(Widget w, XtPointer client_data, XtPointer)
{
    sweep_edit_twist(callback_tag(client_data), w);
}

void cb_connect(Widget w, XtPointer client_data, XtPointer)
{
    connect_command(callback_tag(client_data), w);
}

void cb_connect_type(Widget w, XtPointer client_data, XtPointer)
{
    connect_type_command(callback_tag(client_data), w);
}
