// Time curves: the mapping from frame numbers to time values in [0, 1] that
// an Animation record uses to place the current frame between its key shapes.
//
// A time curve is a Curve record of operator NurbsTimecurve and order 2 whose
// control points are the keys (x = frame, y = value, z = 0, w = 1) and whose
// u knots are the key frames (x_0, x_0, x_1, ..., x_(n-1), x_(n-1)), so that
// its parameter is the frame number. Its links:
//   Target       the derivative companion ("din_dout"): a Curve of order 2
//                with one point per key: x = din (incoming derivative), y =
//                dout (outgoing derivative), z = the key's mode;
//   Operator_nu  the Hermite curve: a Curve of order 4 with 3n - 2 points
//                over the frames, rebuilt from the keys by chktimecurve.
// Its display matrix maps the frames [x_0, x_(n-1)] onto [0, 1] in x.
//
// Derivatives are changes of value over a whole span between keys (the
// Hermite tangent of the span parameter), not slopes per frame. Frames within
// TIMECURVE_EPS of each other are the same frame.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;

// Mode bits of a key (z of its companion entry).
inline constexpr int32_t TC_MODE_SPLIT = 1;  // din and dout split by the adjacent frame spans
inline constexpr int32_t TC_MODE_AUTO = 2;   // derivatives computed from the neighbouring keys
inline constexpr int32_t TC_MODE_NEW = 3;    // mode of every new key
inline constexpr double TIMECURVE_EPS = 0.0001;

// ---- Creation and the handler ----------------------------------------------------

// New time curve with n keys (n below 2 makes 2): the first two at (frame, 0),
// further ones (0, 0); a companion with n entries of mode 3. Reference count
// 1, marked changed. Null when a record cannot be made.
nurbs *new_timecurve(double frame, int32_t n);

// Operator handler. When tc's change bits are set: sorts the keys by frame
// (moving their tag bytes, saved transformation copies and companion entries
// along), sets the display matrix and the knots from the sorted frames,
// brings the companion up to date (update_din_dout), rebuilds the Hermite
// curve (make_hermite_tc) and sets flag 0x80, then clears the change bits.
// Returns the change bits found (0 when there were none: nothing is done).
int32_t chktimecurve(nurbs *tc);

// The companion brought to one entry per key (a new one, all mode 3, when it
// is missing or of another length) and the derivatives of the keys with mode
// bits recomputed: an end key with bit 2 gets din = dout = 0; an inner key i
// with bit 2 gets din = dout = (y_(i+1) - y_(i-1)) / 2, then with bit 1 the
// mean g of din and dout is split as din = 2g (x_i - x_(i-1)) / f and
// dout = 2g (x_(i+1) - x_i) / f with f = x_(i+1) - x_(i-1) (1 below 0.00001).
// 1, or 0 when the companion cannot be made.
int32_t update_din_dout(nurbs *tc);

// (Re)builds the Hermite curve from the keys and the companion: knots x_0,
// every frame three times, x_(n-1); per key i the incoming point
// (0.667 x_i + 0.333 x_(i-1), y_i - 0.333 din_i) when i > 0, the key point,
// and the outgoing point (0.667 x_i + 0.333 x_(i+1), y_i + 0.333 dout_i)
// when i < n - 1. Sets flag 0x80. 1, or 0 ("couldn't allocate hermite nurbs"
// under make_hermite_tc; also 0 without a message for fewer than two keys).
int32_t make_hermite_tc(nurbs *tc);

// Number of Hermite rebuilds since the program started: a test hook.
int64_t timecurve_rebuild_count();

// ---- Queries ---------------------------------------------------------------------

// The value at frame: the frame clamped into the keys' span, then y / w of the
// Hermite curve (or of the keys' polyline before the first rebuild) at it.
// 0 for null, another operator, or a key range shorter than 0.0001.
double eval_timecurve(nurbs *tc, double frame);

// first = x of the first key, last = x of the last key (stored order); 1.
// For null or a record without keys: first = FLT_MAX, last = -FLT_MAX, 0.
int timecurve_range(nurbs *tc, float *first, float *last);

// Index of the key at frame (*found = 1), else where a key for it would go
// (*found = 0): the first key whose frame exceeds it by more than 0.0001, or
// n. 0 for a curve without points; -1 for null or another operator.
int32_t find_timecurve_frame(nurbs *tc, double frame, int32_t *found);

// Frame, value and, when the companion has the entry, din, dout and mode of
// key i (any pointer may be null). 1, or 0 for another operator or an index
// out of range.
int32_t get_timecurve_key(nurbs *tc, int32_t i, double *frame, double *value, double *din,
                          double *dout, int32_t *mode);

// ---- Editing ---------------------------------------------------------------------

// Inserts a key at frame a and index (from find_timecurve_frame) and returns
// its value; *scale and *offset (may be null) receive how the old values map
// (new = offset + scale * old): before all keys the new key is (a, 0), after
// all keys (a, 1), and with rescale the old values are mapped; in between the
// new key takes the curve's current value at a. A new curve's two coinciding
// keys are set up instead of grown: index 2 makes the second key (a, 1);
// index 0 makes the first key (a, 0) and, with rescale, the second key 1
// (scale 0, offset 1), so that the old key stays distinct from the new one.
// The curve is marked 0x200F and its knots follow the key frames. Value 0
// with "couldn't allocate hpointvector" when the points cannot grow, and
// with "index %d out of range" for an index outside 0..n.
double insert_frame_into_timecurve(nurbs *tc, double a, int32_t index, int32_t rescale,
                                   double *scale, double *offset);

// When the companion has fewer entries than tc has keys: grows it to n
// entries, opening entry index (new entries get mode 3 and derivatives 0).
// "couldn't allocate hpointvector" (nothing inserted) or "couldn't allocate
// knotvector" (entry inserted, count not raised) under
// insert_frame_into_din_dout.
void insert_frame_into_din_dout(nurbs *tc, int32_t index);
// The same for a record of operator NurbsTimecurve only: the hook that
// control-point insertion calls with the new point's index.
void timecurve_insert_din_dout(nurbs *tc, int32_t index);

// The value of the key at frame (*found = 1); when there is none a key is
// inserted with rescaling, with its companion entry (*found = 0). *scale and
// *offset as for insert_frame_into_timecurve (1 and 0 when nothing was
// inserted). 0 for null or another operator.
double timecurve_value_at(nurbs *tc, double frame, int32_t *found, double *scale,
                          double *offset);

// Finds or inserts (without rescaling) the key at frame, sets its value,
// marks the curve 0x200F and returns the key's control point; null for null
// or another operator.
hpoint *set_timecurve_value(nurbs *tc, double frame, double value);

// Writes frame, value and (when the companion has the entry) din, dout and
// mode of key i and marks the curve 0x200F. 1, or 0 as get_timecurve_key.
int32_t set_timecurve_key(nurbs *tc, int32_t i, double frame, double value, double din,
                          double dout, int32_t mode);

// Every key's value := offset + scale * value; marks the curve 0x200F.
void scale_timecurve_values(nurbs *tc, double scale, double offset);
