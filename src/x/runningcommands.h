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
// 1 when a command of one kind runs and has changed nothing shown yet (a
// transformation picked but not moved, a question waiting for the number
// that makes the change); 0 otherwise.
using running_idle_func = int32_t (*)();
// Adds such a query (start-up); adding the same one again changes nothing.
void add_running_idle(running_idle_func idle);
// 1 when some running command has changed nothing shown yet: ending it
// gives back nothing the user sees.
int32_t running_commands_idle();
// Forgets the end functions and the queries (tests).
void reset_running_ends();
