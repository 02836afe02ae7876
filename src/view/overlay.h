// Window overlay items: texts and frames that belong to a 3D window rather
// than to the scene (the typed window's name, the camera name, the unit
// square of a parameter window), placed in pixels from the window's edges
// and clickable; and the cross markers of the views. All are display
// structures.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>
#include <string>

#include "base/kerneltypes.h"
#include "framework/property.h"

struct typed_window;
struct ds;

struct window_item;
using window_item_callback = void (*)(window_item *item);

// x >= 0 from the left edge; x < 0 puts the text's right end |x| pixels
// from the right edge. y >= 0 from the bottom edge to the text's lowest
// point; y < 0 puts the text's top |y| pixels below the top edge.
struct window_item {
    int32_t key;
    float x, y;
    std::string text;              // a label item's text
    window_item_callback callback; // null: not clickable
    int32_t measure;               // 1 until the text was measured
    int32_t descent, width, ascent;
};

// The item of a display structure's data (its first cell).
window_item *item_of(opdata *data);

// The items live as long as the program (they are few: a couple per typed
// window); a structure and its copies share one.
int32_t add_window_item(typed_window *tw, void (*draw)(opdata *), int32_t key, Pixel colour,
                        float x, float y, const char *text, window_item_callback callback);
int32_t add_label_item(typed_window *tw, int32_t unused, Pixel colour, float x, float y,
                       const char *text, window_item_callback callback);
ds *find_label_item(typed_window *tw, int32_t key);
void set_label_item_text(typed_window *tw, int32_t key, const char *text);
int32_t new_item_id();
int32_t add_unit_frame(typed_window *tw, Pixel colour);
int no_pick(opdata *data, float matrix[16], float pixel[2]);

void draw_label_item(opdata *data);
void draw_unit_frame(opdata *data);
void measure_label(window_item *item);
// The text box of an item in a w x h window, in window-fixed units.
void label_item_box(const window_item *item, float w, float h, float lower[2], float upper[2]);
// 1 when pixel lies in the item's box mapped by matrix.
int hit_label_item(const window_item *item, const float matrix[16], const float pixel[2], float w,
                   float h);
int pick_window_item(opdata *data, float matrix[16], float pixel[2]);

// The camera name of the window being drawn, as a window item.
void add_camera_name_overlay(typed_window *tw, float x, float y, int32_t flags,
                             window_item_callback callback);
void draw_camera_name(opdata *data);

// A cross of half-lengths a (vertical) and b (horizontal) in the world.
void add_cross_marker(typed_window *tw, Pixel colour, float a, float b);
void draw_cross(opdata *data);
void show_cross_marker(typed_window *tw, int32_t on);
void set_cross_marker_matrix(typed_window *tw, const matrix4 m);

// The line of the y axis from (0, a, 0) to (0, b, 0) in the world, which the
// contour and deformation-curve windows show as the axis their curves turn
// about or run along.
void add_axis_lines(typed_window *tw, Pixel colour, float a, float b);
void draw_axis_lines(opdata *data);
void enable_axis_lines(typed_window *tw, int32_t on);

// The window size the items are placed in (tests replace it); null: the
// window being drawn.
using item_window_size_func = void (*)(float *w, float *h);
void set_item_window_size_func(item_window_size_func f);
