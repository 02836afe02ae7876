// Snapping to a picked point or curve: a first pick takes a position (a
// control point) or a frame (a point on a curve; an axis or a grid gives its
// own), and every later pick moves what it hits there, or onto the grid.
#pragma once

#include <cstdint>

#include "commands/transformcommand.h"
#include "framework/property.h"
#include "linalg/matrix4.h"

struct pick_selection;

// Snap kinds (bits): 1 position, 2 orientation, 4 onto the grid.
inline constexpr int32_t SNAP_POSITION = 1;
inline constexpr int32_t SNAP_FRAME = 3;
inline constexpr int32_t SNAP_GRID = 4;

// Arms "get_snap": the next pick takes the snap position.
void arm_snap();
void snap_selected(pick_selection *candidates);

// 1 while the first pick of a snap is awaited; the snap kind and matrix taken.
int32_t snap_getting();
int32_t snap_kind();
const float *snap_matrix();

// The matrix m after a "set_snap" of an axis, grid or sketch: argument is
// the operation data with the snap matrix in cell 5, the kind in cell 6 and
// the grid in cell 7. Kind 3 takes the whole snap matrix, 1 its translation,
// 4 snaps m's translation to the grid, 6 takes the snap matrix's axes and
// m's translation snapped to the grid.
void apply_snap_to_matrix(void *argument, matrix4 m);

// The operations of "get_snap" and "set_snap" on NURBS records.
void nurbs_get_snap(opdata *data, void *argument);
void nurbs_set_snap(opdata *data, void *argument);

// Back to the start state (tests).
void reset_snap();
