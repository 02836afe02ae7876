// Display structures: generic drawables put into a typed window without an
// entity class of their own: a colour, a placement matrix, the owner's
// operation data and the owner's draw and pick functions. All are
// instances of the one entity class "ds".
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

#include "base/kerneltypes.h"
#include "framework/property.h"

struct typed_window;
struct entity;

inline constexpr int32_t DS_CHANGED = 0x01;
inline constexpr int32_t DS_TRAF_CHANGED = 0x02;
inline constexpr int32_t DS_SELECTED = 0x04;
inline constexpr int32_t DS_DISPLAY = 0x08;
inline constexpr int32_t DS_ENABLED = 0x10;

using ds_draw_func = void (*)(opdata *data);
// The owner's pick test: 1 on a hit.
using ds_pick_func = int (*)(opdata *data, float matrix[16], float pixel[2]);

struct ds {
    int32_t flags;
    Pixel colour;
    matrix4 traf;
    opdata data;
    ds_draw_func draw;
    ds_pick_func pick;
};

ds *make_ds(Pixel colour, const opdata *data, ds_draw_func draw, ds_pick_func pick);
void free_ds(ds *d);
ds *dup_ds(const ds *d);
void print_ds(const ds *d);
int32_t ds_flags(ds *d, int32_t set, int32_t clear);
// Reads (write 0) or writes the traf; a write with slot 1 marks it changed.
void ds_traf_io(ds *d, int32_t write, int32_t slot, matrix4 m);
const float *ds_traf(const ds *d);
// traf := traf x m, marked changed.
void ds_transform(ds *d, const matrix4 m);
int32_t set_ds_enabled(ds *d, int32_t on);
int32_t ds_enabled(const ds *d);
// Adds an enabled structure to the typed window's window-fixed list (fixed
// non-zero) or world list; the instance id, 0 when none was made.
int32_t add_ds(typed_window *tw, int32_t fixed, Pixel colour, const opdata *data, ds_draw_func draw,
               ds_pick_func pick);
// The first structure of the world list (or, with find_ds_fixed, the
// window-fixed list) drawn by draw.
ds *find_ds(typed_window *tw, ds_draw_func draw);
ds *find_ds_fixed(typed_window *tw, ds_draw_func draw);
ds *first_ds(typed_window *tw);

// The "ds" class (made once).
entity *make_ds_entity();
entity *ds_entity();
