// The current model: the one NURBS record (a plain curve or patch, or an
// operator object with its operands linked to it) that the modeller edits.
// What each typed window shows of it, the default objects, the set-up of the
// four 3D windows for the model's kind, and the edit modes (trims, time
// curve, deformation curves), which push and pop window contexts.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

struct nurbs;
struct typed_window;
struct display_window;
struct display_callback;
struct entity;

// Base mode of the instances that show the model (points, polygon and
// surface pickable).
inline constexpr int32_t BASE_INSTANCE_MODE = 7;

// ---- The model ------------------------------------------------------------------
// The current model (no new reference), null before the first.
nurbs *get_current_model();
// A non-null record becomes the current model (its count raised, the old
// model released) and the model menus are refreshed; in every case the
// windows show the model again. The caller keeps its own reference.
void set_current_model(nurbs *record);
// The "nurbs" instance of the "model" typed window ("get_current_nurbs_dc:
// dc = NULL" and null without one).
display_callback *get_current_nurbs_dc();
// The instance of that class in the typed window of the current 3D window
// ("get_current_entity_dc: dc = NULL" and null without one).
display_callback *get_current_entity_dc(entity *e);

// ---- Default objects --------------------------------------------------------------
// Each returns a new record with one reference for the caller, or null.
// A unit sphere as a swing surface.
nurbs *make_ball();
// A ruled surface between two parallel quadratic curves.
nurbs *make_default_ruled();
// Sweeps: built by the sweep module through the hook below; null (with a
// message) while none is installed.
nurbs *make_default_sweep();
nurbs *make_square_sweep();
// The default sphere becomes the current model, with the windows set up for
// it and cameras set.
void make_default_model();

// ---- Queries over the model tree ---------------------------------------------------
nurbs *active_key_shape(nurbs *record);
nurbs *first_active_in_chain(nurbs *record);
void activate_key_shape(nurbs *animation, nurbs *record);
nurbs *find_trim_edit(nurbs *model, nurbs **trimmed_out);
nurbs *active_defcurve(nurbs *model);
nurbs *active_animation(nurbs *model);
void activate_animation(nurbs *model, nurbs *animation);

// ---- Showing -------------------------------------------------------------------------
// Stores {record with its count raised, mode} as the data of that class's
// instance in the typed window.
void set_typed_window_instance(typed_window *tw, entity *e, nurbs *record, int32_t mode);
void show_nurbs_instance(typed_window *tw, nurbs *record, int32_t mode);
void show_timecurve_instance(typed_window *tw, nurbs *record, int32_t mode);
void show_timevalue_instance(typed_window *tw, nurbs *record, int32_t mode);
void show_sweep_contour_instance(typed_window *tw, nurbs *record, int32_t mode);

// Show handlers (typed window, model) and activation handlers (model, record).
void show_contour_window(typed_window *tw, nurbs *model);
void show_trim_window(typed_window *tw, nurbs *model);
void show_defcurve_window(typed_window *tw, nurbs *model);
void show_spine_window(typed_window *tw, nurbs *model);
void show_timecurve_window(typed_window *tw, nurbs *model);
void show_model_window(typed_window *tw, nurbs *model);
void activate_contour(nurbs *model, nurbs *record);
void activate_trim(nurbs *model, nurbs *record);
void activate_defcurve(nurbs *model, nurbs *record);
void activate_spine(nurbs *model, nurbs *record);
void activate_model_shape(nurbs *model, nurbs *record);

// Each existing 3D window's typed window shows the current model; a redraw of
// all windows is asked for.
void show_model_in_windows();
void activate_in_typed_window(typed_window *tw, nurbs *record);
// Sets (on) or clears the bits in the mode of the class's instance; non-zero
// when the mode changed.
int32_t set_instance_mode_bits(typed_window *tw, entity *e, int32_t bits, int32_t on);
// Whether add_nurbs_to_model (without a target) takes a record of the type
// in the window: the model window takes patches, the other windows of the
// model curves, and a window that takes no records any type (placed nowhere).
int32_t window_takes_record_type(const display_window *dw, int32_t type);
// Places a newly made record into the model: behind target when given, else
// where the typed window of the 3D window puts it. 1 when placed or when it
// needs no placing, 0 when it does not fit (the caller keeps its reference).
int32_t add_nurbs_to_model(nurbs *target, nurbs *record, display_window *dw);
void refresh_trim_window(nurbs *record);

// ---- Window set-up and edit modes ----------------------------------------------------
// Sets the four 3D windows up for the model's kind (set_cameras: also their
// cameras); the ignored argument is kept for the callers.
void set_model_windows(nurbs *model, int32_t ignored, int32_t set_cameras);
void sweep_window_setup();
void swing_window_setup();
void ruled_window_setup();
void model_window_setup();

void enter_trim_edit(nurbs *patch);
int32_t leave_trim_edit();
int32_t in_trim_edit();
void enter_timecurve_edit(nurbs *animation);
int32_t leave_timecurve_edit();
int32_t in_timecurve_edit();
// 1 when leave_timecurve_edit would leave something: the time curve's
// set-up is on the stack, whether or not another mode lies above it.
int32_t timecurve_edit_open();
void select_contour(nurbs *record);
void enter_defcurve_edit(nurbs *curve);
int32_t leave_defcurve_edit(int32_t oper);
int32_t in_defcurve_edit(int32_t oper);
nurbs *current_edit_target(nurbs *model, nurbs *candidate, nurbs **trimmed_out, int32_t *kind);

// The context ids of the modes (0 until first needed).
uint16_t model_context_id();
uint16_t trim_context_id();
uint16_t timecurve_context_id();
uint16_t defcurve_context_id();

// ---- Interface callback ---------------------------------------------------------------
// Reason 2: default sweep, 3: ruled surface, 4: square sweep, other: sphere.
// The new object becomes the current model with its windows set up.
void create_default_object(int32_t reason);
// The Motif callback of the create menu (integer reason as client data).
void cb_create(Widget w, XtPointer client_data, XtPointer call_data);

// ---- Hooks of modules not built here -------------------------------------------------
struct current_model_hooks {
    // The model menus (edit surface, edit trims, sweep options) after a model
    // change.
    void (*refresh_model_menus)() = nullptr;
    // Undo snapshot of the model under the named property, committed at once.
    void (*undo_snapshot)(const char *property) = nullptr;
    // The widget-mapping option of a set-up ("sweep", "swing", "ruled",
    // "model").
    void (*set_map_option)(const char *option) = nullptr;
    // Axis lines of the contour window; centre crosses of a typed window.
    void (*enable_axis_lines)(typed_window *tw, int32_t on) = nullptr;
    void (*show_cross_marker)(typed_window *tw, int32_t on) = nullptr;
    // The windows' option menus after their typed windows changed.
    void (*update_window_menus)() = nullptr;
    // After the model's windows were set up anew (a new or opened model) or
    // brought back by an undo: the buttons that show an edit mode (the time
    // curve's) follow the mode now in force.
    void (*edit_modes_changed)() = nullptr;
    // A new model took the place of the old one (File > New, an opened
    // model), not an undo: what showed a part of the old model forgets it.
    void (*model_replaced)() = nullptr;
};
// Runs the model_replaced hook.
void model_replaced();
void set_current_model_hooks(const current_model_hooks &hooks);
const current_model_hooks &get_current_model_hooks();

// Installs this module's entries into the NURBS classes' hooks (current
// model, model instance, window-context copies).
void install_current_model_hooks();
