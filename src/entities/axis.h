// The axis: a movable local coordinate system of a typed window, one "axis"
// instance in its world list. Shown, it is drawn as three labelled lines
// and transformations in its window act relative to it.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "entities/placedrecord.h"

struct entity;
struct typed_window;
struct display_callback;

// Flags beyond those of every placed record.
inline constexpr uint32_t AXIS_COORD_SYSTEM = 0x0100; // transforms relate to it; labels drawn
inline constexpr uint32_t AXIS_VISIBLE = 0x2000;      // drawn and pickable

struct axis {
    placed_record frame; // flags, traf (axis frame to world), itraf, start, home
};
static_assert(fits_opdata<axis *>);

// A new axis: traf, itraf and home the identity, written through the slot
// writer (flags 0x1003: changed, inverse stale, to be displayed; invisible).
// Null with "make_axis : cannot allocate" when out of memory.
axis *make_axis();
void free_axis(axis *a);
// A fresh copy, or null when out of memory (or for null).
axis *dup_axis(const axis *a);
void print_axis(axis *a);
// flags := (flags | set) & ~clear; a mask holding AXIS_COORD_SYSTEM also
// marks the axis changed and to be displayed. The new flags (0 for null).
uint32_t axis_flags(axis *a, uint32_t set, uint32_t clear);
int axis_test_and_clear_changed(uint32_t *flags);
void chk_itraf_axis(axis *a);
// Slot 1 itraf (brought up to date), 2 start, 3 home, any other traf.
float *axis_matrix_slot(axis *a, int32_t slot);
void axis_matrix_io(axis *a, int32_t slot, int32_t write, matrix4 m);
int axis_is_coord_system(axis *a);

// traf with its three direction columns of length 1 (a zero column stays
// zero) and its translation.
void axis_matrix(axis *a, matrix4 out);
// The three axis lines (x red, y yellow, z blue) of a visible axis, with the
// labels "x", "y", "z" when it is the coordinate system.
void draw_axis(axis *a);
void draw_axis_line(int32_t i, int32_t with_label, int32_t j, const char *label, Pixel colour);
// 1 when a line of the visible axis lies within the pick distance of the
// pointer (lines tested x, y, z, stopping at the first hit).
int pick_axis(axis *a, const matrix4 pixel_matrix, const float ray[9], const float pixel[2]);

// The "axis" class with its properties; made once, later calls return it.
entity *make_axis_entity();
void init_axis(typed_window *tw);
display_callback *find_axis_instance(typed_window *tw);
axis *get_typed_window_axis(typed_window *tw);
