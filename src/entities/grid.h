// The construction grid of a typed window: a placed box of lines in up to
// three planes that points snap to.
#pragma once

#include "linalg/matrix4.h"

struct typed_window;

// The record of the "grid" instance in a typed window's world list, or null.
grid *get_typed_window_grid(typed_window *tw);
// 1 when the grid exists, its master snap switch is on and one axis snaps.
int grid_snap_active(grid *g);
// Snaps a float or double 3D point in place; a null grid leaves it alone.
void snap_point_to_grid(grid *g, float p[3]);
void snap_dpoint_to_grid(grid *g, double p[3]);
