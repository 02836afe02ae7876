// The table of widgets by name: every widget fetched from the interface file
// and every widget that the file enters with its creation callback.
#pragma once

#include <X11/Intrinsic.h>

// 501 slots; names hash to 0..499, slot 500 is reached only by probing.
inline constexpr int WIDGET_NAME_SLOTS = 501;
inline constexpr int WIDGET_NAME_HASH_SIZE = 500;

// Slot number 0..size-1 of a name: XOR of its 16-bit little-endian character
// pairs, pair i shifted left by i bits, an odd last character XORed as an
// unsigned byte, then the low 15 bits modulo size.
int widget_name_hash(const char *name, int size);

// Enters name in the home slot or the next free one up to slot 500, else the
// first free slot from 0. 1 when entered, 0 when the table is full. Does not
// look for an existing entry of the same name.
int enter_widget_name(const char *name, Widget widget);

// 1 and the widget when name is in the table, else 0.
int lookup_widget_name(const char *name, Widget *out_widget);

// Slot that holds name, -1 when absent (tests check the probing with it).
int widget_name_slot(const char *name);

// Empties the table (tests only; the program never does).
void clear_widget_names();

// The Motif creation callback: enters the widget under the name given as
// client data unless that name is already taken.
void hash_enter_widget(Widget widget, XtPointer client_data, XtPointer call_data);

// The widget of that name: from the table (raising its parent's window when
// it is managed; out_new := 0), else fetched from the interface file under
// the application shell and entered (out_new := 1). Null when the interface
// file has no such widget (reported on standard error).
Widget fetch_widget(const char *name, int *out_new);
// fetch_widget, then manage it. Null when there is no such widget.
Widget fetch_and_manage_widget(const char *name);
// Unmanages the widget entered under name; nothing when absent.
void unmanage_fetched_widget(const char *name);
