// Commands that run across events: a pointer stream, a transformation
// waiting for its typed numbers, a series of questions. Each such command
// holds instances and records of the model until it ends. A command that
// replaces or frees records of the model (a new or loaded model, a delete,
// an undo) first ends whatever runs, as button 3 would, so that nothing
// running is left holding what the command frees, and the running
// command's pending undo records are dropped rather than merged into the
// new command's step.
#pragma once

#include <cstdint>

// Ends one kind of running command (with cancel); nothing when it does not
// run.
using running_end_func = void (*)();

// Adds an end function (start-up); they run in the order added. Adding
// the same function again changes nothing.
void add_running_end(running_end_func end);
// Runs every end function. A call made while they run (an ending command
// that takes an undo step) does nothing.
void end_running_commands();
// Forgets the end functions (tests).
void reset_running_ends();
