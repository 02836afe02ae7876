// The start-up of kurvo, from the command line to the main loop.
#pragma once

#include "options.h"

// The options read from the command line at start-up.
const start_options &startup_options();

// Registers the properties in their fixed order (which fixes their ids) and
// the entity classes.
void register_properties_and_classes();

// Registers the grid's snapping with the kernel (matrices and points snap
// through snap_point_to_grid and snap_dpoint_to_grid) and the grid dialog as
// the grid class's options.
void install_grid_snapping();

// Loads the project model of that name and makes it the current model with
// its windows set up (by default the model files' "<name>_p" of the current
// project; a model that cannot be read leaves the windows empty).
using project_model_loader_func = int (*)(const char *name);
void set_project_model_loader(project_model_loader_func f);

// Plugs the custom buttons into the redraw hooks (latch release, state,
// label) and makes their default font the drawing font of the 3D windows.
void install_button_hooks();
// Key fields re-shown after an undo step.
void install_key_position_hooks();

// The start callback of the main loop: loads the model named by "f" or
// builds the default model.
void start_callback();

// One redraw pass of a profiling run: the current display window, or all
// of them. Installed by the redraw scheduling; without it a profiling run
// only realises the shell.
using redraw_pass_func = void (*)(bool all_windows);
void set_redraw_pass(redraw_pass_func f);

// The whole program: returns 0 after a profiling run; otherwise the main
// loop never returns.
int kurvo_main(int argc, char **argv);
