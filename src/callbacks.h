// The table of Motif callbacks that the interface file calls by name.
#pragma once

#include <Mrm/MrmPublic.h>

#include <vector>

// The registered callbacks, in the order of registration.
const std::vector<MrmRegisterArg> &callback_table();

// Registers the table with Mrm.
void register_callbacks();

// Integer client data of a callback: the interface file hands a pointer to
// the integer.
int callback_tag(XtPointer client_data);
