// 3D window slots (a drawing area with its GC and up to three buffers), the
// drawing matrices, the pick ray, colours and the point buffer through which
// every line, point and text is drawn. The drawing modules draw only
// through these primitives.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>
#include <vector>

#include "base/kerneltypes.h"

inline constexpr int NUM_3D_WINS = 10;
inline constexpr int POINT_BUFFER_SIZE = 1024;

// ---- Slots and buffers ------------------------------------------------------
// 0 with the slot in slot_out; -1 with slot_out -1 when no slot is free.
int32_t open_3D_win(Widget widget, int32_t *slot_out, int32_t num_buffers);
int32_t find_free_3D_win();
void allocate_buffers(int32_t slot);
void free_3D_buffers(int32_t slot);
void reallocate_buffers(int32_t slot);
int32_t update_3D_win_size(int32_t slot, int32_t *shrunk_out);
void get_3D_win_geometry(int32_t slot, int32_t *x, int32_t *y, int32_t *w, int32_t *h);
int32_t chk_buffer_number(int32_t slot, int32_t buf);
// For a slot that is not used: the message, and nothing is drawn until the
// next set_3D_buffer of a used slot.
int32_t set_3D_buffer(int32_t slot, int32_t buf, int32_t clear);
void clear_3D_buffer();
int32_t flush_3D_buffer(int32_t slot, int32_t to, int32_t from);
int32_t get_3D_flat_mode(int32_t slot, int32_t *out);
int32_t toggle_3D_flat_mode();
// The slot's drawable of buffer buf (0 for a free slot): for tests and
// screen reads.
Drawable slot_buffer(int32_t slot, int32_t buf);
// 1 while the slot belongs to a drawing area.
int32_t slot_used(int32_t slot);
// The slot drawn into since the last set_3D_buffer, -1 while none.
int32_t current_3D_win();
// The drawing font: the custom buttons' default font once that module
// registers its getter; without one (or when it answers null) the X font
// "fixed", loaded once.
using drawing_font_func = XFontStruct *(*)(Display *display);
void set_drawing_font_source(drawing_font_func f);

// ---- Matrices ---------------------------------------------------------------
void get_3D_cam_to_pixel_mat(int32_t slot, const matrix4 camera_matrix, matrix4 out,
                             float *scale_out, int32_t square);
void get_3D_cam_to_pixel(int32_t slot, const matrix4 camera_matrix, matrix4 out, int32_t square);
// The camera-to-pixel matrix of a w x h window (what the slot functions use
// with the slot's size); scale_out (optional) receives the x scale.
void cam_to_pixel_matrix(int32_t w, int32_t h, const matrix4 camera_matrix, matrix4 out,
                         float *scale_out, int32_t square);
void set_3D_camera(int32_t slot, const matrix4 camera_matrix, int32_t square);
void set_3D_modmat(const matrix4 model);
void set_3D_modmat_double(const dmatrix4 model);
// The matrix every drawn coordinate goes through.
const float *drawing_matrix();
void begin_fixed_size_mode();
void set_fixed_size_origin(const float p[4]);
void set_fixed_size_origin_double(double x, double y, double z, double w);
void end_fixed_size_mode();
// Current window size as floats, set whenever a camera-to-pixel matrix is built.
float current_window_width();
float current_window_height();

// ---- Pick ray ---------------------------------------------------------------
void init_pixel_to_3D(int32_t slot, const matrix4 camera_matrix, int32_t square);
// init_pixel_to_3D for a window of w x h pixels.
void init_pixel_to_3D_size(int32_t w, int32_t h, const matrix4 camera_matrix, int32_t square);
void view_origin(float px, float py, float out[3]);
void pixel_to_3D_ray(int32_t slot, const matrix4 camera_matrix, float px, float py,
                     float origin_out[3], float point_out[3], int32_t square);
// pixel_to_3D_ray for a window of w x h pixels.
void pixel_to_3D_ray_size(int32_t w, int32_t h, const matrix4 camera_matrix, float px, float py,
                          float origin_out[3], float point_out[3], int32_t square);

// ---- Colours ----------------------------------------------------------------
void set_3D_coloridx(Pixel pixel);
void set_3D_color(Pixel pixel);
void get_pixel_color(Pixel pixel, int32_t *r, int32_t *g, int32_t *b);
void fetch_colour(Pixel *out, const char *name);
void set_background_colour(Pixel pixel);
void set_axis_colours();
Pixel background_colour();
// Colour of axis 0..2 (x, y, z) of the triple for a selected (1) or
// unselected (0) axis entity.
Pixel axis_colour(int32_t selected, int32_t axis);

// ---- Point buffer and drawing -----------------------------------------------
// Projected points are truncated toward zero to 16-bit pixels. A point that
// projects to infinity (w = 0) breaks the polyline; segments reaching beyond
// the 16-bit range are clipped to it. Polylines of any length are drawn
// whole: X requests carry at most POINT_BUFFER_SIZE points each.
void reset_points();
void add_hpoint(const float p[4]);
void add_point3(const float p[3]);
void add_point3_double(const double p[3]);
void add_hpoint_double(const double p[4]);
void move_to_point(float x, float y, float z);
void draw_lines();
void draw_closed_lines();
void draw_points();
void draw_text(const char *text);
// Returns the font's descent (the last value stored).
int32_t text_extents(const char *text, int32_t *width, int32_t *ascent, int32_t *descent);
// The points buffered since the last reset, in drawing order.
const XPoint *buffered_points(int32_t *count_out);

// What one polyline became in pixels through one drawing matrix: the X
// requests draw_lines sent for it. A drawing keeps one memo per polyline it
// draws again and again (the same points redrawn after an expose, or in
// another window); the memo holds the pixels of the drawing matrices used
// last (one per window, as a rule): a full memo gives up the one used
// longest ago, so a view turning in one window leaves the others' pixels.
struct projection_memo {
    struct entry {
        float matrix[16];
        std::vector<XPoint> points;
        std::vector<uint32_t> run_starts;
        uint64_t used; // when last drawn (a count of memo uses)
    };
    std::vector<entry> entries;
};
inline constexpr size_t PROJECTION_MEMO_ENTRIES = NUM_3D_WINS;
// One polyline through count homogeneous points (x, y, z, w, four floats
// each, in a row; count at most POINT_BUFFER_SIZE): the same as
// reset_points, add_hpoint of each point, draw_lines and reset_points. With
// a memo, a drawing matrix the memo has seen sends the remembered requests
// again without projecting: the caller hands the same memo only with the
// same points.
void draw_hpoint_lines(const float *xyzw, int32_t count, projection_memo *memo);

// ---- Overlay rectangle ------------------------------------------------------
void begin_overlay_mode(int32_t slot, Pixel colour);
void draw_overlay_rectangle(int32_t x, int32_t y, int32_t w, int32_t h);
void end_overlay_mode();
