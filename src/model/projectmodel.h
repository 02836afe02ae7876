// The project model named at start-up: "<name>_p" of the current project's
// model directory becomes the current model.
#pragma once

#include <cstdint>

// Reads the pair, makes the model current and sets the four 3D windows up
// for its kind, as for the default model. 0 when it cannot be read (the
// windows stay as they are), else 1.
int load_project_model(const char *name);
