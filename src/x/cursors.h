// The pointer cursors of the 3D windows: a crosshair when idle, arrows that
// show the directions a pointer stream accepts (in a normal and an active
// colour), and a watch. Made once, on first use, from bitmaps drawn here and
// from the X cursor font, coloured by three colour literals.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

inline constexpr int32_t NUM_CURSORS = 10;

// 1 for 0..9, else the message and 0.
int32_t check_cursor_index(int32_t index);
// Defines cursor index on window (set-up on the first call; window 0 only
// sets up).
void set_cursor(Window window, int32_t index);
// 5 when x is not allowed, else 1 when y is allowed too, else 3; one more
// while active.
int32_t stream_cursor_index(int32_t x_allowed, int32_t y_allowed, int32_t active);
void set_stream_cursor(Window window, int32_t x_allowed, int32_t y_allowed, int32_t active);
void set_default_cursor(Window window);
void set_busy_cursor(Window window);

void make_bitmap_cursor(const unsigned char *bits, int32_t width, int32_t height, int32_t hot_x,
                        int32_t hot_y, int32_t index, XColor *foreground, XColor *background);
void make_cursor(int32_t index, unsigned int shape, XColor *foreground, XColor *background);
// The X id of a table entry (0 while undefined or out of range).
Cursor cursor_id(int32_t index);

// The one-time set-up (runs on the first set_cursor).
void init_cursors();
