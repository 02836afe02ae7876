// Offsets: a curve running at a distance beside a curve, a patch at a
// distance from a patch.
//
// The offset direction is the first axis of the curve's moving frame
// (normal x tangent) and the normal Du x Dv of a patch, both taken at unit
// length.  A kernel-wide method word picks how the offset is made:
//   2 (the word at start): the offset points at the Greville abscissae of the
//     source's knot vectors are interpolated with the source's knot vectors,
//     so the result passes through them;
//   1: the result's control points are moved along the direction at their
//     Greville abscissae (no interpolation).
// Closed directions are sampled once per distinct control point; the wrapped
// copies are made again afterwards.  When the interpolation system cannot be
// made (a knot of full multiplicity gives two samples at one parameter, a
// logged zero pivot), the control points are moved as by method 1 instead.
//
// The result is the given record, or a new copy of the source with its links
// released (reference count 1, the caller's).  Either way it becomes a
// Nonoperator and is marked 0x200F.  A given result of the source's type
// whose knot vectors or point count differ from the source's first takes the
// source's knot vectors and control points.
#pragma once

#include <cstdint>

struct nurbs;

// The offset method word: with set, stores *method first.  Returns the word.
int32_t nuoffsetmethod(const int32_t *method, int32_t set);

// The offset of a Curve source by distance.  Returns the result (given or
// new); the given result untouched when the source is null or not a Curve,
// when the method word is neither 1 nor 2, or when the given result is not a
// Curve (logged); null when a new result cannot be made.
nurbs *nucurveoffset(nurbs *source, nurbs *result, float distance);

// The same for a Patch source.  Prints "nusurfaceoffset<method>" on standard
// output first.
nurbs *nusurfaceoffset(nurbs *source, nurbs *result, float distance);
