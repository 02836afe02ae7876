// The entity classes that carry NURBS records in the typed windows:
// "nurbs" (the current model and any curve, patch or operator object),
// "sweep_contour" (the parts of a sweep in the contour and spine windows),
// "timecurve" (time curves and animations), "timevalue" (animation records
// that answer frame-number and key operations) and "numult" (the moved copy
// of the multiply command).
#pragma once

#include <cstdint>

#include "framework/entity.h"
#include "framework/property.h"

struct nurbs;
struct typed_window;

// ---- Instance data ----------------------------------------------------------
// Cells of the instance data (the opdata of a display callback of these
// classes).
enum nurbs_instance_cell : int {
    NI_RECORD = ENTITY_RECORD_CELL, // p: the record shown, a counted reference (may be null)
    NI_MODE = 1,     // i: display flags handed to draw_nurbs (see wireframe.h)
    NI_CONTEXTS = 2, // p: owned copy of the window-context stack (may be null)
    NI_FRAME = 3,    // d: undo snapshots only: the current frame the model was shown at
    NI_NUMULT_MATRIX = 4, // p: "numult" during a transformation: malloc double[16]
};

// The same layout as a record, for readers that prefer names to cells.
struct nurbs_instance_data {
    nurbs *record;
    int64_t mode;
    void *contexts;
    double frame;
    double *numult_matrix;
};
static_assert(fits_opdata<nurbs_instance_data>);

// Mode bits the classes themselves read (the rest is for the drawing).
inline constexpr int32_t NI_MODE_POINTS = 0x01;   // control points pickable
inline constexpr int32_t NI_MODE_POLYGON = 0x02;  // polygon / curve pickable
inline constexpr int32_t NI_MODE_SURFACE = 0x04;  // surface pickable
inline constexpr int32_t NI_MODE_TRIMS = 0x08;    // trims count for the redraw test
inline constexpr int32_t NI_MODE_KEYS = 0x40;     // key contours pickable

// Reads and writes of the cells.
nurbs *opdata_nurbs(const opdata *data);
int32_t opdata_nurbs_mode(const opdata *data);
// Clears data and stores record (without taking a reference: the caller
// hands its own reference over) and mode.
void make_nurbs_opdata(opdata *data, nurbs *record, int32_t mode);

// ---- Pick data --------------------------------------------------------------
// Cells of the pick data that these classes enter as pick candidates.
enum nurbs_pick_cell : int {
    NP_RECORD = 0, // p: the record hit (any node of the instance's tree)
    NP_KIND = 1,   // i: the hit kind (below)
    NP_A = 2,      // kind 1: i flat point index; 0x1000: f x; else d first value
    NP_B = 3,      // kind 1: i w index;          0x1000: f y; else d second value
    NP_C = 4,      // kind 1: i v index;          0x1000: f z; else d third value
};

// Kinds of hit (the box pick's selection types, and the whole object).
inline constexpr int32_t PICK_KIND_POINT = 1;
inline constexpr int32_t PICK_KIND_CURVE = 2;
inline constexpr int32_t PICK_KIND_OBJECT = 0x1000;

struct nurbs_pick_data {
    nurbs *record;
    int64_t kind;
    union {
        int64_t i;
        double d;
        float f;
    } value[3];
};
static_assert(fits_opdata<nurbs_pick_data>);

// Non-zero when pick_data exists and its kind cell equals kind.
int pick_kind_is(const opdata *pick_data, int32_t kind);

// ---- Classes and registration -----------------------------------------------
// The five classes and the three properties registered with them; null and
// -1 until register_nurbs_entities has run.
struct nurbs_classes {
    entity *numult = nullptr;
    entity *timecurve = nullptr;
    entity *timevalue = nullptr;
    entity *nurbs = nullptr;
    entity *sweep_contour = nullptr;
    int32_t framenr = -1;
    int32_t animation = -1;
    int32_t animation_nondestro = -1;
};
const nurbs_classes &nurbs_entity_classes();

// Registers "framenr", "animation", "animation_nondestro", creates the five
// classes and attaches their property handlers. Runs once; later calls
// return at once. The properties of the transformation, selection, undo and
// model commands must exist before.
void register_nurbs_entities();

// The record of the typed window's "nurbs" instance, null without one.
nurbs *get_typed_window_nurbs(typed_window *tw);

// Post-operation (also called directly): a deformation curve marks itself
// for redisplay and asks for a redraw of all 3D windows, since the sweep in
// the other windows changes with it.
void defcurve_changed(opdata *data, int cancel);

// ---- Slots ------------------------------------------------------------------
void nurbs_display(opdata *data);
void numult_display(opdata *data);
int nurbs_must_be_displayed(opdata *data);
int sweep_contour_must_be_displayed(opdata *data);
int timecurve_must_be_displayed(opdata *data);
void nurbs_displayed(opdata *data);
void sweep_contour_displayed(opdata *data);
void timecurve_displayed(opdata *data);
int pick_a_nurbs(opdata *data, opdata *property_data, float pixel[2], float matrix[16],
                 float ray[9]);
void nurbs_select(opdata *data, opdata *pick_data, int on);
void numult_select(opdata *data, opdata *pick_data, int on);
int nurbs_selected(opdata *data, opdata *pick_data);
int numult_selected(opdata *data, opdata *pick_data);
void nurbs_free_data(opdata *data);
void nurbs_copy_data(opdata *dst, opdata *src, int deep);
void nurbs_print_data(opdata *data);
int nurbs_save_undo(display_callback **instance, opdata *snapshot);
void nurbs_restore_undo(opdata *data, opdata *snapshot);
int numult_save_undo(display_callback **instance, opdata *snapshot);
void numult_restore_undo(opdata *data, opdata *snapshot);

// Helpers of the slots.
// Flag 0x2000 of nu, OR that of its Next and In trees; with clear the
// flags are cleared on the way.
int test_must_display(nurbs *nu, int clear);
// The kinds of pick that an instance of that mode offers out of kinds.
int32_t nurbs_sel_mask(int32_t mode, int32_t kinds);
// The hit callback handed to the box pick.
void sel_pick_func(nurbs *node, double a1, double a2, double a3, double distance);

// ---- What other modules provide ---------------------------------------------
// The model, window-context, redraw and pick modules each fill in their own
// entries at start-up (nurbs_hooks().current_model = ...). Without them the
// undo slots work on the records alone, the window set-up is not saved, no
// redraw is asked for and nothing is picked.
struct nurbs_entity_hooks {
    // The current model (borrowed) and the "nurbs" instance of the model
    // typed window.
    nurbs *(*current_model)() = nullptr;
    display_callback *(*current_nurbs_dc)() = nullptr;
    // Makes nu the current model; takes its own reference.
    void (*set_current_model)(nurbs *nu) = nullptr;
    // A new copy of the global window-context stack; frees a copy; makes the
    // global stack a copy of a given one and reconnects the 3D windows.
    void *(*copy_window_setups)() = nullptr;
    void (*free_window_setups)(void *stack) = nullptr;
    void (*replace_window_setups)(void *stack) = nullptr;
    // Redraw requests: all 3D windows; the current 3D window.
    void (*request_all_display)() = nullptr;
    void (*request_current_display)() = nullptr;
    // The screen-space box pick of the kernel: walks nu under the view
    // matrix and calls hit for each hit of the kinds in mask inside the box
    // with corners a and b (screen x, y and z); sel_type answers the kind of
    // the hit being reported. Without them nothing is ever hit.
    void (*pick_nurbs_in_box)(nurbs *nu, const double view[16], int32_t mask, const double a[3],
                              const double b[3],
                              void (*hit)(nurbs *node, double a1, double a2, double a3,
                                          double distance)) = nullptr;
    int32_t (*nurbs_sel_type)() = nullptr;
    // Enters a pick candidate of the instance being asked; without it
    // candidates are dropped.
    int (*enter_pick_selection)(int32_t priority, float distance, const opdata *pick_data) = nullptr;
};
nurbs_entity_hooks &nurbs_hooks();
