// The curve and surface operations that a pick runs once a model-menu
// command armed their property: refining, the primitive commands (split,
// intersect, offset, order changes, reverse, open/close, copy, delete ...),
// trim editing, connecting two curves, selecting and moving sweep contours,
// drawing a curve by clicks and moving a point to the origin. Operations
// that span two picks, or a pick and a question or a drag, keep their
// state here; every remembered record is a counted reference and is
// checked to be still part of the current model before it is used again
// (an undo replaces the model by a copy).
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "framework/property.h"

struct nurbs;
struct typed_window;

// The operation data of these properties: two opdata blocks (ten cells).
// Cells 0-4 the pick data of the NURBS classes, cell 5 the command code,
// cell 6 the property id, cell 7 the add/change mode.
struct operation_data {
    opcell cell[2 * OPDATA_CELLS];
};
static_assert(sizeof(operation_data) == 80);

inline constexpr int OD_CODE = 5;
inline constexpr int OD_PROPERTY = 6;
inline constexpr int OD_MODE = 7;

// Command codes of the primitive menu.
enum primitive_code : int32_t {
    PRIM_REPARAM = 2,
    PRIM_CLOSE = 3,
    PRIM_REVERSE = 4,
    PRIM_OFFSET = 5,
    PRIM_RAISE = 6,
    PRIM_LOWER = 7,
    PRIM_DELETE = 8,
    PRIM_SPLIT = 9,
    PRIM_CONNECT = 10,
    PRIM_COPY = 11,
    PRIM_PRINT = 15,
    PRIM_TRIMS = 17,
    PRIM_INTERSECT = 18,
    PRIM_SHIFT_START = 19,
    PRIM_SELECT_CONTOUR = 20,
    PRIM_MOVE_CONTOUR = 21,
    PRIM_INSERT_CONTOUR = 22,
};

// Pick kinds these operations look at.
inline constexpr int32_t PICK_KIND_ON_CURVE_POINT = 8; // cell 4: the curve parameter
inline constexpr int32_t PICK_KIND_CONTOUR = 32;       // a sweep contour on its spine

// ---- Operations (phase 1 of their properties) ------------------------------------
void nurbs_localize(opdata *data, void *argument);
void nurbs_primitive(opdata *data, void *argument);
void nurbs_primitive_nondestro(opdata *data, void *argument);
void nurbs_connect(opdata *data, void *argument);
void nurbs_sweep_contour(opdata *data, void *argument);
void nurbs_sweep_contour_nondestro(opdata *data, void *argument);
void nurbs_make(opdata *data, void *argument);
void nurbs_reset_traf(opdata *data, void *argument);

// Puts the operations above into the NURBS classes' entries of their
// properties. Runs after register_nurbs_entities.
void install_operation_handlers();

// ---- Helpers used by the menus ----------------------------------------------------
// Removes record (whole_tree: every record of its tree) from the current
// model; re-shows the model when something went. 1 when something went.
int32_t delete_from_model(nurbs *record, int32_t whole_tree);
void refresh_sweep_menus();
void select_contour_and_refresh(nurbs *record);
// When the typed window's "nurbs" or "sweep_contour" instance shows the
// record (as its record or within its tree), sets the windows up again for
// the current model (cameras kept) and asks for a full redraw.
void refresh_windows_showing(typed_window *tw, nurbs *record);
// The direction an order change applies to for a pick: 2 (u) for a curve
// point or control point of a curve, 0..2 for a polygon position, -1 for a
// wrong selection.
int32_t pick_direction(const nurbs *record, const opcell pick[OPDATA_CELLS]);
// Shifts the start point of a curve one place along it (code 19): 1 when
// shifted, 0 for anything that is not a curve, SHIFT_START_OPEN (nothing
// changed) for a curve that has no start point to move along it: an open
// curve, whose start is an end, or one whose ends only meet, where moving
// the points round would change its shape (a polygon's excepted).
inline constexpr int32_t SHIFT_START_OPEN = -1;
int32_t shift_start_point(nurbs *curve);
// 1 when node is reachable from root through any of its links.
int32_t tree_contains(const nurbs *root, const nurbs *node);

// Two-pick and stream states: clear forgets the first pick and arms;
// stop does the same, disarms and returns whether it was armed.
void connect_clear();
int32_t connect_stop();
void make_clear();
int32_t make_stop();
// Starts drawing a curve by clicks (the Curve menu's entry and the make
// button alike): restarts the make, shows the make button as the active
// transformation button and arms "make" with one operation per pick.
void start_make(Widget w);
void localize_clear();
void intersect_clear();
// Ends a pending split, offset or contour move (cancelled).
void cancel_pending_operations();
// 1 while a curve operation waits for what makes its change (a split for
// its parameter); a running offset has its curve in the model, and so is
// not idle.
int32_t pending_operations_idle();

// 0 linear, 1 smooth.
int32_t connect_type();
void set_connect_type(int32_t type);

// Offset: the curve made at distance d from source. The result folds back
// (cusps or loops) when |d| passes the curvature radius on the offset side;
// offset_folds tells by comparing the tangents of both curves.
int32_t offset_folds(const nurbs *source, const nurbs *offset);
// The stream / keyboard steps of a running offset and contour move
// (exposed for tests and the keyboard answers).
int offset_step(double d, double unused);
void offset_end(int cancel);
int contour_move_step(double d, double unused);
void contour_move_end(int cancel);


// Makes the keyboard mode of these operations follow a source other than
// the transformation's keyboard switch (tests); null restores it.
using keyboard_source = int32_t (*)();
void set_operation_keyboard_source(keyboard_source f);

// Shows a string literal of the interface in the info line (nothing before
// the info line exists).
void show_info_literal(const char *literal_name);

// ---- Motif callback ------------------------------------------------------------------
// 0 remembers the button; 1 starts drawing a curve by clicks; 2 stops.
void cb_make(Widget w, XtPointer client_data, XtPointer call_data);
