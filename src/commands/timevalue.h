// The key-shape operations of the time-curve window ("timevalue" class):
// dragging the current frame along the time axis, and moving, activating
// and deleting key shapes of an animation.
#pragma once

#include <cstdint>

#include "framework/property.h"

struct nurbs;
struct pick_selection;
struct typed_window;

// The selected callback of "framenr" in the time-curve window: a pick on
// the current-frame line starts the frame drag.
void frame_drag_selected(pick_selection *candidates);
// Remembers the current frame and the frame range of the model's
// animations; 1 when there are animations (the drag may start).
int32_t begin_frame_drag();
// Starts a horizontal pointer stream that moves the current frame over the
// frame range of the model's animations (nothing without animations).
void start_frame_drag();
// One step of the frame drag: frame = round(dx * 2 * (last - first)) +
// the frame at the start.
int frame_drag_step(double dx, double dy);
void end_frame_drag(int cancel);

// The key shape is marked for redisplay and activated in the typed window
// where time-curve editing was started.
void activate_key_in_window(nurbs *key);

// Operations of "animation" and "animation_nondestro"; argument: the pick
// data (cells 0-4) with the command code in cell 5.
void timevalue_animation(opdata *data, void *argument);
void timevalue_animation_nondestro(opdata *data, void *argument);

// Activates the key and remembers it (one reference) with its position.
void begin_move_key(nurbs *key);
// Moving a key shape: its position := the starting position + dy (clamped
// to [0, 1]); cancel puts the starting position back.
int move_key_step(double dx, double dy);
void end_move_key(int cancel);
// The key shape being moved (null when none).
nurbs *key_being_moved();

// Installs the operations into the "timevalue" class and the frame drag
// into entry 0 of the time-curve window in every select set.
void install_animation_key_handlers();
