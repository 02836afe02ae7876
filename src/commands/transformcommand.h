// Running a transformation: the Transform menu arms a type in every typed
// window; a pick selects what it hits and starts a pointer stream (or asks
// the numbers in keyboard mode); each stream step builds the type's matrix
// in the window's coordinate system and hands it to the armed property's
// operation; button 1 confirms, button 3 cancels (the points come back).
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

struct display_window;
struct grid;
struct pick_selection;

// Kind of pick data of a point on a curve under the "transformation" pick.
inline constexpr int32_t PICK_KIND_ON_CURVE = 512;

// Registers the fourteen properties of the transformation commands, in the
// order that gives them consecutive ids: "transformation", "trans_edit",
// "weight", "setaxis", "addpoint", "delpoint", "localize", "get_snap",
// "set_snap", "reset_traf", "make", "get_key_position", "set_key_position",
// "multiply".
void register_transform_properties();

void arm_transform(int32_t type);
void transform_selected(pick_selection *candidates);
void do_transform(int32_t type);
int stream_transform_step(double dx, double dy);
void end_transform(int cancel);
// Ends a running transformation (streamed or waiting for typed numbers) as
// button 3 does; nothing when none runs.
void cancel_transform();

// The grid of the current window's typed window when it snaps, else null.
grid *current_snap_grid();

int any_selected_in_window(display_window *dw);
void select_all_in_window(display_window *dw, int on);
int all_picks_on_curve(const pick_selection *list);

// Flags of the toggle buttons.
void set_transform_keyboard(int32_t on);
int32_t transform_keyboard();
void set_deselect_after(int32_t on);

// 1 while a transformation's operations may run (between its pre- and
// post-operation).
int32_t transform_running();
// 1 while a transformation runs that has moved nothing yet (picked, not
// dragged; or waiting for its typed numbers).
int32_t transform_idle();

// Motif callbacks of the Transform menu.
void cb_stream_transform(Widget w, XtPointer client_data, XtPointer call_data);
void cb_mirror(Widget w, XtPointer client_data, XtPointer call_data);
void cb_keyboard(Widget w, XtPointer client_data, XtPointer call_data);
