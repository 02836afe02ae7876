// Splitting a curve in two at a parameter, and new centripetal parameters
// for a curve's knots.
#pragma once

#include <cstdint>

struct nurbs;

// Splits a curve at t of direction 2 (u), or a patch at t of direction 1
// (v) or 2 (u): nu keeps the part before t, a new Nonoperator record without
// links gets the part after t and is appended to nu's Next chain; both
// pieces are reparametrised onto [0, 1] in that direction and marked 0x200F,
// and nu loses its tags (its links, trims included, stay as they were). A t
// within 0.0001 of a stored knot splits at that knot. Returns the second
// piece, whose reference the caller holds besides the one of the chain;
// null when t is not inside the range by more than 0.0001 or the record
// cannot be re-expressed ("cannot copy nu" when the copy fails). A
// HyperPatch in 0 to 2 logs "unsupported type %d"; other combinations give
// null silently.
nurbs *nurbssplit(nurbs *nu, int32_t direction, double t);

// New centripetal parameters for a curve's knots (periodic knots refreshed
// for a closed curve); marks the curve 0x2001 and returns its flags.  A
// record that is not a curve logs "only implemented for curves" and gives 1.
uint32_t nurbsreparam(nurbs *nu);
