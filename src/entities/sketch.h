// Sketches: freehand curves drawn with the pointer. Every contour, trim and
// spine window holds one "sketch" instance. In sketch mode a click in such a
// window picks its sketch (behind every other candidate) and starts a
// pointer stream: dragging with button 2 collects the stroke (a point is
// kept once it lies more than 7.5 pixels from the last one kept) and shows
// it at once; button 1 fits the stroke with cubic segments (the kernel's
// fitcurve), lifts the curve onto the window's view plane and adds it to the
// model with one undo step; button 3 drops the stroke.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "base/kerneltypes.h"
#include "entities/strokepoints.h"
#include "framework/property.h"

struct display_callback;
struct entity;
struct nurbs;
struct pick_selection;
struct typed_window;

// Flags of a sketch record.
inline constexpr int32_t SKETCH_CHANGED = 0x0001;
inline constexpr int32_t SKETCH_ITRAF_STALE = 0x0002;
inline constexpr int32_t SKETCH_SELECTED = 0x0010;
// No meaning of its own: setting or clearing it marks the sketch changed.
inline constexpr int32_t SKETCH_TOUCH = 0x0100;
inline constexpr int32_t SKETCH_DISPLAY = 0x1000;

struct sketch {
    int32_t flags;
    matrix4 traf;   // stroke coordinates (window pixels) to world
    matrix4 itraf;  // inverse of traf, recomputed while SKETCH_ITRAF_STALE
    matrix4 start;  // traf at the start of a transformation
    matrix4 home;   // the traf a reset restores
    // The program's stroke buffer while this sketch's stroke is drawn, else
    // null. Lent by this module: never freed or copied with the record.
    stroke_point_buffer *points;
};

// ---- Records ---------------------------------------------------------------------
// A new record: identity matrices, flags 0x1003, no points; null after the
// message "make_sketch : cannot allocate" when memory runs out.
sketch *make_sketch();
void free_sketch(sketch *s);
// A copy without the lent stroke (null when out of memory or for null).
sketch *dup_sketch(const sketch *s);
void print_sketch(const sketch *s);
// flags := (flags | set) & ~clear; a mask holding SKETCH_TOUCH adds 0x1001.
// Returns the flags (0 for null).
int32_t sketch_flags(sketch *s, int32_t set, int32_t clear);
// Bit 0 of *flags, which is cleared.
int32_t sketch_test_and_clear_changed(int32_t *flags);
// Recomputes itraf when it is stale.
void chk_itraf_sketch(sketch *s);
// Slot 1 itraf (brought up to date), 2 start, 3 home, any other traf.
float *sketch_matrix_slot(sketch *s, int32_t slot);
// Reads (write 0) or writes a slot; writing slot 0 marks itraf stale and
// the sketch changed.
void sketch_matrix_io(sketch *s, int32_t write, int32_t slot, matrix4 m);

// ---- Instances ---------------------------------------------------------------------
// Adds a new sketch as a "sketch" instance to the typed window's world list;
// 0 when none could be made.
int32_t init_sketch(typed_window *tw);
display_callback *find_sketch_instance(typed_window *tw);
sketch *get_typed_window_sketch(typed_window *tw);

// ---- Sketch mode ---------------------------------------------------------------------
// With off, or with the mode on and keep clear: the mode goes off and entry 1
// of every typed window's selection becomes "sketch" without handlers.
// Otherwise the mode goes on: entry 1 picks sketches.
void set_sketch_mode(int32_t off, int32_t keep);
int32_t sketch_mode();

// ---- The class, the pick and the stream ----------------------------------------------
// The "sketch" property and class (made once).
entity *make_sketch_entity();
int32_t sketch_property_id();
// Offers the sketch as a candidate (level 5, distance 1000) with the pixel
// and the inverse of the pixel matrix. Returns 1.
int pick_sketch(sketch *s, float matrix[16], float pixel[2]);
void sketch_selected(pick_selection *candidates);
void sketch_op(opdata *data, void *argument);
int sketch_stream_point(double x, double y);
void sketch_stream_end(int cancel);

