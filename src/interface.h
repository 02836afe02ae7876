// The interface's glue at the top of the program: the hooks through which
// the lower rooms reach the question box, the pointer streams, the info
// line, the window menus and the overlay items, and what the main loop does
// with the interface once the windows exist.
#pragma once

#include <cstdint>

struct typed_window;

// Installs the hooks; before the typed windows are set up.
void install_interface_hooks();
// The extra instances of a typed window: its axis and grid, its name and
// camera-name labels, cross markers, the unit frame of the trim window.
void add_window_extras(typed_window *tw, int32_t index, int32_t label_id);
// Once the windows are realised and the model shown: the select sets named
// by the interface, the event masks and the idle cursor of the main window,
// the window menus.
void start_interface();
