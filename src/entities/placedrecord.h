// What the axis and the grid have in common: a placed frame (traf) with its
// inverse, the copy taken when a transformation begins and the home it is
// reset to, a flags word, and the entity slots and property operations that
// select, move, snap and show such a frame. Every write of traf goes through
// placed_matrix_io, which marks the inverse stale and the record changed.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"
#include "framework/property.h"

struct entity;
struct grid;

inline constexpr uint32_t PLACED_CHANGED = 0x0001;
inline constexpr uint32_t PLACED_ITRAF_STALE = 0x0002;
inline constexpr uint32_t PLACED_SELECTED = 0x0010;
inline constexpr uint32_t PLACED_MUST_DISPLAY = 0x1000;
inline constexpr uint32_t PLACED_CHANGED_DISPLAY = 0x1001;

// Matrix slots of placed_matrix_io.
enum placed_slot : int32_t { SLOT_TRAF = 0, SLOT_ITRAF = 1, SLOT_START = 2, SLOT_HOME = 3 };

struct placed_record {
    uint32_t flags;
    matrix4 traf;  // frame to world
    matrix4 itraf; // inverse of traf, recomputed when PLACED_ITRAF_STALE is set
    matrix4 start; // traf when a transformation began
    matrix4 home;  // what "reset_traf" restores
};

// Cells of the operation data the property operations read (the layout the
// transformation, key-position and snap drivers hand over).
inline constexpr int OP_WORLD_MATRIX = 0; // transformation: float 4x4 world matrix
inline constexpr int OP_SNAP_GRID = 1;    // transformation: the grid to snap to, or null
inline constexpr int OP_ARG = 5;          // first cell after the pick data

// When the inverse is stale: recomputes it (a singular traf prints
// "<name> : traf is singular" with the matrix and keeps the old inverse).
void placed_chk_itraf(placed_record *r, const char *name);
// The matrix of a slot: 1 itraf (brought up to date), 2 start, 3 home, any
// other traf. Null for a null record.
float *placed_matrix_slot(placed_record *r, int32_t slot, const char *chk_name);
// Reads (write 0) or writes a slot; writing traf marks the inverse stale,
// the record changed and to be displayed.
void placed_matrix_io(placed_record *r, int32_t slot, int32_t write, matrix4 m,
                      const char *chk_name);
// flags := (flags | set) & ~clear; returns the new flags.
uint32_t placed_flags(placed_record *r, uint32_t set, uint32_t clear);

// The snap result (cells OP_ARG.. of the snap operation data: the snap
// matrix pointer, the kind, the grid) applied to m: kind 3 copies the whole
// snap matrix, 1 its translation, 4 snaps m's translation to the grid, 6
// takes the snap matrix's rotation with m's translation snapped to the grid.
// Other kinds leave m as it is.
void apply_snap_to_matrix(const opcell *cells, matrix4 m);

// ---- Entity slots and property operations -----------------------------------
// The record is in cell 0 of the instance data (a grid or an axis, whose
// first member is its placed_record).
placed_record *placed_of(const opdata *data);

int placed_must_be_displayed(opdata *data);
void placed_displayed(opdata *data);
void placed_select(opdata *data, opdata *pick_data, int on);
int placed_selected(opdata *data, opdata *pick_data);

// "selection", "transformation", "trans_edit": start := traf; traf := world
// matrix times start, snapped to the grid of the operation data; a cancel
// restores start.
void placed_save_start(opdata *data);
void placed_transform(opdata *data, void *argument);
void placed_finish(opdata *data, int cancel);
// "get_key_position": the translation into cells 5-7, the flag word 1 (a
// position, no weight) into cell 9.
void placed_get_key_position(opdata *data, void *argument);
// "set_key_position": element 4a+3 of traf := the value of cell 6 for the
// axis a of cell 5 (0..2; others change nothing).
void placed_set_key_position(opdata *data, void *argument);
// "reset_traf": traf := home.
void placed_reset_traf(opdata *data, void *argument);
// "set_snap": traf := the snap result applied to traf.
void placed_set_snap(opdata *data, void *argument);

// ---- The class's property table -----------------------------------------------
// What a placed frame's class adds to the common operations: its own
// "get_snap", and optionally "setaxis" and an undoable "undo" entry.
struct placed_class_ops {
    void (*get_snap)(opdata *data, void *argument);
    void (*setaxis)(opdata *data, void *argument) = nullptr; // null: no "setaxis"
    bool undo = false;                                       // lists "undo"
};
// Adds the property operations of a placed frame's class, in this order:
// "selection", "undo", "get_key_position", "set_key_position",
// "transformation", "trans_edit", "setaxis", "reset_traf", "get_snap",
// "set_snap" (leaving out what ops does not give).
void add_placed_properties(entity *cls, const placed_class_ops &ops);
