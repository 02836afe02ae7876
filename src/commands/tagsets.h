// Named tag sets: the tags of every record of the current window's tree
// saved under a name, listed in the list dialog, where clicking a name
// switches that set on or off and the records' tags become the union of the
// sets that are on.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

// Saves the current tags of every record of the current window's tree as a
// tag set named after the first 10 characters of name.
void new_tag_answer(const char *name);

// Builds the list of set names (with their on states) of the current
// window's tree and opens the list dialog on it.
void init_select_tags();
// The list's iterators: the next name (non-zero while more follow) and the
// on state of item i.
int tag_name_next(const char **name);
void tag_state_at(int32_t item, int32_t *flags);
// Switches the named set on or off in every record of the tree.
void toggle_tag(int32_t item, const char *name);
void tag_dialog_closed(const char *text, int32_t cancel);
// Closes the dialog when it is open, else builds it.
void toggle_tag_dialog();
// Builds an open dialog again from the records as they are now: after a
// change of the current window (the new window's sets) and after an undo
// (the sets and their states the undo gave back).
void refresh_tag_dialog();
// The names listed (tests): count and the i-th name.
int32_t tag_list_count();
const char *tag_list_name(int32_t i);

// The Edit > Tag sets button (reset when the dialog closes).
void set_tag_dialog_button(Widget w);

// Back to the start state (tests).
void reset_tag_sets();
