// Interpolation: control points of a curve or patch that passes through
// sampled points, from the banded (or, for closed directions, cyclically
// banded) system of B-spline basis values at the samples' parameters.
//
// One system exists at a time: makeinterpolsystem builds and factors it for
// a knot vector and n sample parameters, the caller fills the record's
// control points of that direction with the samples, and
// solveinterpolsystem replaces them by the solution and frees the system.
// The three calls must not interleave with another interpolation.
//
// Directions are numbered as the knot vectors: 2 is u (rows), 1 is v
// (columns).
#pragma once

#include <cstdint>

struct knotvector;
struct nurbs;

// Clears the stored system, then builds the n x n system of the basis
// values of kv at params[0 .. n-1] and factors it. n is the number of
// distinct control points of the direction: kv's n for an open vector, n
// less the order - 1 wrapped copies for a closed one, whose band wraps
// around. 1 on success; 1 without a system for order 2 or below (the
// samples are the control points already); 0 when the system cannot be
// factored (a zero pivot, reported by the factoring), or with a message
// under makeinterpolsystem when n does not fit kv or is below the order.
int32_t makeinterpolsystem(const knotvector *kv, const float *params, int32_t n);

// When direction d of nu has an order above 2 and a system is stored:
// replaces the first n control points of each column (d 1) or row (d 2) by
// the solution of the system with those points as right-hand sides (all
// four homogeneous components), each in its own column order. Then always
// frees the stored system and re-copies the wrapped points of closed
// directions. A system that does not fit the direction is refused with a
// message (points unchanged, system freed). Returns 1 when solved.
int32_t solveinterpolsystem(nurbs *nu, int32_t d);

// 1 while a system is stored (between the two calls above).
int32_t interpolsystemstored();

// Rotates the control points of a patch (or curve) by count places in
// direction d: d 2 moves the first count points of every row to its end,
// d 1 the first count rows to the end; count 0 or a multiple of the length
// changes nothing. A negative count logs "shift negative : not
// implemented", a buffer that cannot be allocated "cannot allocate
// temporary points", both under nu_shift_patch, and nothing moves.
void nu_shift_patch(nurbs *nu, int32_t d, int32_t count);
