// The exit command: asks for confirmation, then ends the program.
#pragma once

#include <X11/Intrinsic.h>

// Remembers the calling button and asks "Are you sure?"; an answer starting
// with y or Y ends the program with status 0, any other answer sets the
// button off again.
void cb_exit(Widget w, XtPointer client_data, XtPointer call_data);
// The answer of the question (tests call it with a stand-in for exit).
void exit_answer(char **answers);
using exit_func = void (*)(int status);
void set_exit_func(exit_func f);
