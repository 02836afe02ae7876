// The operation data that a direct pick hands to the property it runs on
// the picked instance: the pick data of the candidate in cells 0-4, then
// five cells whose meaning the property gives (the command code, the
// property id and the add/change mode; or the snap matrix, kind and grid;
// or a key-position field and its value).
#pragma once

#include <cstdint>

#include "framework/property.h"

struct pick_selection;

struct pick_operation {
    opcell cell[2 * OPDATA_CELLS];
};
static_assert(sizeof(pick_operation) == 80);

// Cells after the pick data.
inline constexpr int PO_CODE = 5;  // command code; snap matrix; key field index
inline constexpr int PO_PROPERTY = 6; // property id; snap kind; key value
inline constexpr int PO_MODE = 7;  // add/change mode; snap grid

// A block with the candidate's pick data (none: cleared) and the rest cleared.
pick_operation make_pick_operation(const pick_selection *candidate);

// Runs phases 0, 1 and 2 of property on the candidate's instance with block
// as the operation data. Nothing without a candidate or instance.
void run_pick_operation(const pick_selection *candidate, int32_t property, pick_operation *block);

// Runs the pre-operation, operation and post-operation of a property that
// only reads (such as "get_key_position") on the candidate's instance,
// outside the undo protocol: nothing is remembered, taken or committed.
void read_pick_operation(const pick_selection *candidate, int32_t property, pick_operation *block);

// The pick data cell i of an operation's argument (cells 0-9).
inline opcell *operation_cells(void *argument)
{
    return static_cast<pick_operation *>(argument)->cell;
}
