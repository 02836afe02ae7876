// The "grid_options" dialog: toggles for the snap axes and the drawn
// planes, fields for the snap units and for how many snap steps lie between
// drawn lines, the master draw and snap switches, and a reset. Its parts are
// custom buttons that register themselves with cb_grid_box (tag = 4 * type
// + index) and report changes through cb_grid_value_changed.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

struct grid;

// Widget types of the dialog's table.
enum grid_dialog_type : int32_t {
    GRID_SNAP_TOGGLE = 0,   // index 0..2: snap x, y, z
    GRID_UNITS_FIELD = 1,   // index 0..2: units x, y, z
    GRID_DRAWMOD_FIELD = 2, // index 0..2: draw every n-th step along x, y, z
    GRID_PLANE_TOGGLE = 3,  // index 0..2: planes xy, xz, yz
    GRID_SWITCHES = 4,      // index 0 draw on, 1 snap on, 2 reset button
};
inline constexpr int32_t GRID_DIALOG_TYPES = 5;
inline constexpr int32_t GRID_DIALOG_INDICES = 3;

// type = tag >> 2, index = tag & 3. A type outside 0..4 or an index outside
// 0..2 prints "tag_to_type_and_index : tag %d type %d index %d out of range"
// and returns 0.
int tag_to_type_and_index(int32_t tag, int32_t *type, int32_t *index);

// The dialog shows and edits g from now on.
void fill_grid_dialog(grid *g);
void show_grid_float(int32_t type, int32_t index, double value);
void show_grid_integer(int32_t type, int32_t index, int32_t value);
// The class's options slot: an undo step for the grid, then the dialog
// opened on it (placed at the lower left of the main window the first time).
void open_grid_options(grid *g);
// While the dialog is open: it edits g from now on (an undo step for g is
// taken first). Nothing when it is closed or already shows g.
void follow_grid_dialog(grid *g);
// Handles a change of the widget of tag as the dialog's value callback does
// (without the re-entrancy guard's trace).
void grid_value_changed(int32_t tag);

// Makes open_grid_options the grid class's options slot, and refreshes the
// dialog when an undo restores the grid it shows.
void install_grid_dialog();

void cb_grid_box(Widget w, XtPointer client_data, XtPointer call_data);
void cb_grid_value_changed(Widget w, XtPointer client_data, XtPointer call_data);
