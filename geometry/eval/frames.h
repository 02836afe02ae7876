// Moving frames along curves and on patches.
//
// A frame is a dmatrix4 whose columns are the first axis, the second axis,
// the third axis and the position, each multiplied by the point's weight w,
// with w in the bottom-right corner (dmatrix4to34norm gives the Euclidean
// 3x4 frame).  Along a curve the axes are binormal, normal and tangent.
//
// Curve frames carry state from one call to the next (the last normal and
// tangent and their flip states), prepared for one curve by init_curve_frame:
// a caller walking along a curve calls init_curve_frame once, then
// curve_frame for increasing parameters.  The state is kernel-wide, so frames
// of two curves cannot be interleaved.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;

// The plane of a control polygon (a, b, c, d with a unit normal), signed so
// that an even number of a, b, c is clearly negative.
void polygonplane(float plane[4], const hpoint *points, int32_t n);

// The frame-normal mode of a curve: 1 (the normal follows the second
// derivative; the mode at creation) or 0 (the normal is carried over from the
// previous frame).  With set (and mode given) stores *mode and marks the
// curve changed.  A null record or a non-curve reads 1.
int32_t curve_frame_mode(nurbs *nu, int32_t *mode, int32_t set);

// Prepares the curve-frame state for curve nu; track turns on flip tracking
// of the normal for non-planar curves.
void init_curve_frame(const nurbs *nu, int32_t track);

// The moving frame of the prepared curve at t.  A parameter where the
// tangent (or, for a non-planar curve, the second derivative) vanishes is
// moved by 0.00001, at most twice; where the curve stays degenerate the frame
// keeps its position and takes its axes from the last frame, the polygon
// plane or the coordinate axes.  A record that is not a curve gives the
// identity and a logged message.
void curve_frame(dmatrix4 M, const nurbs *nu, double t);

// The frame of curve nu at t formed in double precision and turned like ref,
// a frame of the same curve at a parameter close to t (from curve_frame):
// the tangent on the side of ref's, the normal by the curve's rule (from the
// second vector for a curve that is not planar in mode 1, on ref's side;
// otherwise ref's normal made perpendicular to the tangent, which carries it
// over and keeps a planar curve's plane normal).  The differences of two such
// frames over a tiny parameter step are the frame's change to first order,
// which single-precision frames lose in rounding.  Neither reads nor changes
// the curve-frame state; ref is copied where nothing better can be formed.
void curve_frame_near(dmatrix4 M, const nurbs *nu, double t, const dmatrix4 ref);

// The frame of a patch at (v, u): columns Dv, Du (both normalised), Du x Dv
// and the position.  A vanishing partial derivative moves the parameters by
// 0.00001, at most twice; beyond that a missing axis is made up
// perpendicular to the other one (coordinate axes when both vanish).
void patchframe(dmatrix4 M, const nurbs *nu, double v, double u);

// The Euclidean frame of a curve at u or a patch at (v, u); the identity for
// null, and with a logged message for another type.
void nurbsframe(const nurbs *nu, double v, double u, dmatrix34 out);
