// The selection and point-editing commands of the Edit, Points and Transform
// menus: selecting and deselecting by pick, tagging all points, selecting
// all in a window, saving tag sets, arming the one-pick properties (add and
// delete point, move to origin, place the axis, refine, make), the add/change
// mode, the axis lock of the pointer drags, the axis and grid options and the
// one transformation button shown active at a time, and the switch into
// sketching.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "linalg/matrix4.h"

struct display_callback;
struct pick_selection;
struct typed_window;

// ---- Flags and the active button ----------------------------------------------
// The add/change mode handed to the point operations (0: added points keep
// the shape, 1: plain control points).
int32_t add_change_mode();
void set_add_change_mode(int32_t mode);

// Resets the previously active transformation button and remembers w (null
// remembers nothing); forget_transform_button makes the next call reset
// nothing.
void set_transform_button(Widget w);
void forget_transform_button();

// ---- Direct-pick properties ----------------------------------------------------
// Arms "selection" in every typed window: picks select (and show the key
// position of) or deselect what they hit.
void arm_selection(int32_t on);
void select_picked(pick_selection *candidates);
void deselect_picked(pick_selection *candidates);

// Arms a property whose operation runs once per pick (property_selected);
// a negative id disarms.
void arm_property(int32_t property);
void property_selected(pick_selection *candidates);

// Puts the handlers of "addpoint", "delpoint", the key positions, the snaps
// and "multiply" into the NURBS classes (after register_nurbs_entities).
void install_select_handlers();

// Help > Diagnostics: prints the record the current window shows, after
// that many empty lines. With no window current, or one that shows no model
// (the time-curve window), nothing is printed and the user is told why, on
// standard output and in the info line.
void print_current_record(int32_t blank_lines);

// ---- Motif callbacks ----------------------------------------------------------------
void cb_set_and_clear(Widget w, XtPointer client_data, XtPointer call_data);
void cb_add_change_mode(Widget w, XtPointer client_data, XtPointer call_data);
void cb_xy_transform(Widget w, XtPointer client_data, XtPointer call_data);
// The Curve menu's "Sketch curve": reason 2 resets the active
// transformation button and switches sketch mode on.
void cb_sketch(Widget w, XtPointer client_data, XtPointer call_data);

// Forgets the remembered widgets and flags (tests).
void reset_select_commands();
