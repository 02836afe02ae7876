// Typed windows: a named kind of view that owns the entity instances it
// shows. This header holds the record; the lists, lookups, cameras and
// process selections of typed windows are built on it.
#pragma once

#include <cstdint>

#include "property.h"

struct display_callback;

struct typed_window {
    char name[NAME_SIZE];
    // 1 when what it shows has changed and its display windows must be redrawn.
    int32_t changed;
    // Non-zero when it is offered in the window-type option menu.
    int32_t in_menu;
    // Non-zero for views whose camera is neither cycled nor offered.
    int32_t fixed_camera;
    // Instances drawn through the camera, picked in 3D and operated on.
    display_callback *world;
    // Instances drawn through the fixed unit-square matrix.
    display_callback *window_fixed;
    typed_window *next;
};
