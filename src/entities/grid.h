// The construction grid of a typed window: a placed box of lines in up to
// three planes that points snap to. One "grid" instance lives in each typed
// window's world list; the kernel snaps through snap_point_to_grid and
// snap_dpoint_to_grid, which the start-up registers with it.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "entities/placedrecord.h"
#include "linalg/matrix4.h"

struct entity;
struct typed_window;
struct display_callback;

// Smallest snap step a grid keeps.
inline constexpr float GRID_MIN_UNIT = 0.00001f;
// Most lines of one family that are drawn and picked; a spacing that would
// give more draws (and picks) one line through the centre.
inline constexpr int32_t GRID_MAX_LINES = 1000;
// Pick tolerance in pixels (the marker size of the wire-frame drawing).
inline constexpr double GRID_PICK_PIXELS = 5.4;

struct grid {
    placed_record frame; // flags, traf (grid box [-1, 1]^3 to world), itraf, start, home
    float units[3];      // snap step along x, y, z in world units, at least GRID_MIN_UNIT
    int32_t snap[3];     // per-axis snap switches
    int32_t snapon;      // master snap switch
    int32_t draw[3];     // plane switches xy, xz, yz
    int32_t drawon;      // master draw switch
    float box_min[3];
    float box_max[3];
    int32_t drawmod[3]; // a drawn line every drawmod-th snap step, > 0
};
static_assert(fits_opdata<grid *>);

// ---- The record ------------------------------------------------------------------
// A reset grid with every switch off; null when it cannot be allocated.
grid *new_grid();
// traf, itraf and home the identity, units 0.25, drawmod 2, box -1..1; the
// switches and start stay. Marks the grid changed. 1, or 0 for null.
int reset_grid(grid *g);
int clear_grid(grid *g);
int free_grid(grid *g);
// A fresh copy of g into cell 0 of data; 0 (cell 0 null) when out of memory.
int dup_grid(grid *g, opdata *data);
int copy_grid(grid *dst, const grid *src);

// Setters return 1 (0 for a null grid) and mark the grid changed where they
// change what is drawn. A unit below GRID_MIN_UNIT is stored as that; a
// unit that is not a finite number keeps the old one.
int set_grid_units(grid *g, const float units[3]);
int get_grid_units(grid *g, float units[3]);
// Per axis: units / length of column i of traf (a length below
// GRID_MIN_UNIT counts as 1): the snap step in grid coordinates.
int get_grid_steps(grid *g, float steps[3]);
int set_grid_snap(grid *g, const int32_t snap[3]);
int get_grid_snap(grid *g, int32_t snap[3]);
int set_grid_snapon(grid *g, int32_t on);
int get_grid_snapon(grid *g, int32_t *on);
// Turning everything off that draws (drawon 0 or all planes 0) also clears
// the selected flag.
int set_grid_draw(grid *g, const int32_t draw[3]);
int get_grid_draw(grid *g, int32_t draw[3]);
int set_grid_drawon(grid *g, int32_t on);
int get_grid_drawon(grid *g, int32_t *on);
// A value <= 0 keeps the old one; 1 only when all three were > 0.
int set_grid_drawmod(grid *g, const int32_t drawmod[3]);
int get_grid_drawmod(grid *g, int32_t drawmod[3]);
int set_grid_box(grid *g, const float a[3], const float b[3]);
uint32_t grid_flags(grid *g, uint32_t set, uint32_t clear);
int grid_test_and_clear_changed(uint32_t *flags);
// Slot 0 traf, 1 itraf (brought up to date), 2 start, 3 home.
float *grid_matrix(grid *g, int32_t slot);
void grid_matrix_io(grid *g, int32_t slot, int32_t write, matrix4 m);
void chk_itraf_grid(grid *g);

// 1 when the grid exists, its master snap switch is on and one axis snaps.
int grid_snap_active(grid *g);
// Snaps a float or double 3D point in place; a null grid, or one that does
// not snap, leaves it exactly as it is.
void snap_point_to_grid(grid *g, float p[3]);
void snap_dpoint_to_grid(grid *g, double p[3]);

void print_grid(grid *g);
void print_grid_detail(grid *g, const char *text);

// ---- Lines -----------------------------------------------------------------------
// Number of lines of a family with spacing d: floor(2/d + 0.5), made odd; 1
// when that exceeds GRID_MAX_LINES, is negative or d is not a usable number.
int32_t grid_line_count(double d);

// One family of parallel lines in grid coordinates: line j runs from a + j
// offset to b + j offset, j = 0 .. count - 1.
struct grid_line_family {
    float a[3], b[3], offset[3];
    int32_t count;
};
// The families of the enabled planes in drawing order (xy: lines along y,
// then along x; xz: along z, then x; yz: along z, then y); returns how many
// (0 when drawon is off or no plane is on; at most 6).
int grid_line_families(grid *g, grid_line_family out[6]);

void draw_grid(grid *g, Pixel colour);
void draw_grid_line(const float a[3], const float b[3]);

// Picking: pixel_matrix maps world to pixels; a line within GRID_PICK_PIXELS
// of the pointer enters a candidate. 1 when any line was hit.
int pick_grid(grid *g, const matrix4 pixel_matrix, const float ray[9], const float pixel[2]);
int pick_parallel_lines(const matrix4 m, const float a[3], const float b[3],
                        const float offset[3], int32_t n, const float pixel[2]);
// A segment whose ends project behind the eye (w <= 0) is not hit.
int pick_line_segment(const matrix4 m, const float a[3], const float b[3], const float pixel[2]);
// Nearest points of the ray p + r d (d of unit length, r >= 0) and the
// segment s..e: p1 on the ray, p2 on the segment, diff = p1 - p2 and its
// squared length. 0 when they lie beyond the ray's start or the segment. A
// segment of zero length is its start point.
int dist_line_bounded_line(const float p[3], const float d[3], const float s[3], const float e[3],
                           float p1[3], float p2[3], float diff[3], float *len2);
int pick_group_of_parallel_lines(const matrix4 traf, const matrix4 pixel_matrix,
                                 const float ray[9], const float a[3], const float b[3],
                                 const float offset[3], int32_t n);

// ---- The entity ------------------------------------------------------------------
// The "grid" class with its properties; made once, later calls return it.
entity *make_grid_entity();
// The grid instance of a typed window with a new grid (nothing when none can
// be made).
void init_grid(typed_window *tw);
display_callback *find_grid_instance(typed_window *tw);
// The record of the "grid" instance in a typed window's world list, or null.
grid *get_typed_window_grid(typed_window *tw);

// What the class's options slot opens (the grid dialog registers itself).
using grid_options_func = void (*)(grid *g);
void set_grid_options_opener(grid_options_func f);
// Called after an undo restored a grid (the dialog shows it anew).
void set_grid_restored_hook(grid_options_func f);
