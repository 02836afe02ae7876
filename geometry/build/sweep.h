// Sweep surfaces: key contours placed along a spine curve by their spine
// parameters, deformed by the sweep's scale and twist curves and joined into
// one patch (u along the contours, v along the spine). The record's own knot
// vectors and points hold the surface; its Next and In sub-records mirror the
// keys' Next and In structure. The handler chksweep sits in the operator
// dispatch, so chknurbs rebuilds a sweep when its spine, deformation curves
// or key contours report a change.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;

// Operator handler of Sweep records: the change report of the operands
// (clearing their change bits); when non-zero and the record has a spine and
// key contours, the patch is rebuilt and marked 0x2000. Returns the report
// (0 when there are no key contours, or for another operator).
int32_t chksweep(nurbs *nu);

// Builders: interpolate sections taken at the samples (makesweep), or build
// quadratic or cubic rows from one-sided sections so that the surface follows
// the spine's tangent (makesweeptang: frames holds 3 nsamples - 2 frames).
// result may be null (a new Patch is returned). keys are sorted by pos.
// Return the result, or null when it cannot be allocated ("cannot allocate
// nu"). When the keys cannot be combined the result keeps its old geometry.
nurbs *makesweep(nurbs *result, nurbs *const *keys, int32_t count, int32_t degree, int32_t closed,
                 const float *samples, int32_t nsamples, const dmatrix4 *frames);
nurbs *makesweeptang(nurbs *result, nurbs *const *keys, int32_t count, int32_t degree,
                     int32_t closed, const float *samples, int32_t nsamples, const dmatrix4 *frames);

// A new key contour at spine parameter t (wrapped or clamped into the spine's
// range), blended from the keys around t, appended to the sweep's key chain;
// the caller holds its own reference. Null for a record that is neither a
// Sweep nor a Swing, or one without key contours.
nurbs *insertcontour(nurbs *sweep, double t);
// A new curve blended from n (at most two) keys at t; null without keys.
nurbs *interpolcontour(nurbs *const *keys, int32_t n, double t, int32_t closed);

// Without set, t := the contour's pos.  With set, when contour is the sweep's
// Target or on its Next2 chain: t is wrapped or clamped to the spine's range,
// the contour's pos := t, the contour is marked 0x200F and the sweep's Target
// 0x2000.
void sweepcontourpos(nurbs *sweep, nurbs *contour, double *t, int32_t set);
