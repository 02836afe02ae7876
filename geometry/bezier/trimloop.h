// Bringing the trim loops of a patch into a consistent state: the loops are
// nested into a tree by point-in-loop tests, their orientation flags are set
// so that nested levels alternate, and loops that are closed and cross
// neither themselves nor another loop of their level or their parent are
// marked valid (NU_GOODTRIM).
//
// The tree uses the kernel-wide node array of trim.h; the span buffers the
// tests work on are built for the update and freed again before it returns.
#pragma once

#include <cstdint>

#include "bezier/trim.h"

struct nurbs;

// 1 when the point (x, y) lies inside the loop (odd number of ray crossings
// over the loop's span buffer), 0 outside, on the boundary, or when the loop
// is null or has no span buffer. A point on the edge of the loop's whole box
// counts as outside. *on (may be null) is set to 1 when a span reported the
// point on it, else 0.
int32_t point_in_trim(const float point[2], nurbs *loop, int32_t *on);

// 1 when the curve lies inside the loop: the curve is sampled at 20 evenly
// spaced parameters from the start of its knot range (its end excluded) and
// the first sample that is not on the loop's boundary decides (the last
// sample when all are on it). 0 when either is null or the loop has no span
// buffer.
int32_t curve_in_trim(nurbs *curve, nurbs *loop);

// The deepest node of the list (searching into the children of a container)
// whose loop holds the curve of node; null when none does.
trim_struct *find_trim_container(trim_struct *node, trim_struct *list);

// Moves the nodes of list whose curves lie inside node's loop to the front
// of node's children (each pushed in list order, so the last adopted comes
// first); the others keep their order and follow node. Returns node, the new
// head of the list.
trim_struct *adopt_trim_loops(trim_struct *node, trim_struct *list);

// Turns the flat list that starts at head (built by build_trim_list, no
// children yet) into the nesting tree and returns its top level. The head
// and the nodes right after it without a span buffer start the top level;
// every later node with a span buffer goes below its deepest container (or
// to the top level) and adopts the loops of that level that lie inside it;
// a later node without one is appended to the top level.
trim_struct *nest_trim_loops(trim_struct *head);

// Sets NU_GOODTRIM on every record of first's Next/In walk that holds a
// span buffer and clears it on the others.
void mark_good_trims(nurbs *first);

// Withdraws NU_GOODTRIM from loops that cross: each valid loop of a level is
// checked against itself (self-crossings), the later loops of its level and
// its children; a loop found crossing loses the mark together with every
// loop nested below it. Levels below are checked after their parent.
void check_trim_tree(trim_struct *level);

// Brings the trims of a patch up to date when any of them changed: nesting,
// orientation flags (the top level's expectation taken from the first trim's
// flag 0x20), validity marks; the first trim is marked 0x2000. Returns 1 when
// done or nothing had changed, 0 for a null record, a record that is not a
// Patch, one without trims, or when the node array cannot be had (the trims
// are then left as they were, change marks included).
int32_t update_trims(nurbs *patch);
