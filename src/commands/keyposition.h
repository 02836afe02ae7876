// The key position: the x, y, z and weight of the picked control point (or
// the point of a picked curve) shown in four editable fields of the tool
// strip, where typing a value moves the point or changes its weight.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "framework/property.h"

struct pick_selection;

// Flag bits of the value the "get_key_position" operation leaves in cell 9.
inline constexpr int32_t KEY_POSITION_SHOWN = 0x1;
inline constexpr int32_t KEY_WEIGHT_SHOWN = 0x2;

// Cells of the key-position operation data after the pick data.
inline constexpr int KP_X = 5, KP_Y = 6, KP_Z = 7, KP_W = 8, KP_FLAGS = 9;

// Runs "get_key_position" on the candidate's instance and shows the result;
// with remember the candidate is kept (a copy) for typed values.
void set_sel_key_position_bis(const pick_selection *candidate, int32_t remember);
void show_key_position(const pick_selection *candidate);
// Forgets the candidate and blanks the fields.
void clear_key_position();
// Shows the remembered point's values in force again: after an undo, the
// point at the same place of the copy that the undo put in; blank fields
// when there is no such point any more.
void refresh_key_position();
// 1 (with the message) when a value cannot be set in field index: not a
// finite number, beyond 1e30, or a weight not above 0.
int32_t key_value_refused(int32_t index, double value);
// A field's text as a number; NaN when the text (blanks around it aside)
// is not wholly a number.
double key_field_value(const char *text);
// Sets field index (0 x, 1 y, 2 z, 3 weight) of the remembered point and
// shows it again; 0 without a remembered point (or one that is gone).
int32_t set_key_position_value(int32_t index, double value);

// Writes the four fields (four decimals up to +-99.9999, fewer beyond, so
// that a text takes at most eight characters); without the position flag
// all are blank, the weight field unless both flags are set.
void show_key_fields(double x, double y, double z, double w, int32_t position,
                     int32_t weight);
// How a field's text is shown (tests replace it); null: the field buttons.
using key_field_show_func = void (*)(int32_t index, const char *text);
void set_key_field_show_func(key_field_show_func f);

// The operations of "get_key_position" and "set_key_position".
void nurbs_get_key_position(opdata *data, void *argument);
void nurbs_set_key_position(opdata *data, void *argument);

void cb_key_position(Widget w, XtPointer client_data, XtPointer call_data);

// Back to the start state (tests).
void reset_key_position();
