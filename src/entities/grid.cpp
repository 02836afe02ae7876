#include "entities/grid.h"

// The grid entity is not built yet: no typed window has a grid.
grid *get_typed_window_grid(typed_window *) { return nullptr; }
int grid_snap_active(grid *) { return 0; }
void snap_point_to_grid(grid *, float[3]) {}
void snap_dpoint_to_grid(grid *, double[3]) {}
