// The table of Motif callbacks that the interface file calls by name. The
// rooms above fill it (see install_callbacks at the top of the program);
// the toolkit start-up registers it with Mrm before the first fetch.
#pragma once

#include <Mrm/MrmPublic.h>

#include <vector>

// The callbacks added so far, in the order of adding.
const std::vector<MrmRegisterArg> &callback_table();

// Adds a callback under its interface-file name; a name added again takes
// the new procedure in its old place.
void add_callback(const char *name, XtCallbackProc proc);

// Registers the table with Mrm.
void register_callbacks();

// Integer client data of a callback: the interface file hands a pointer to
// the integer.
int callback_tag(XtPointer client_data);
