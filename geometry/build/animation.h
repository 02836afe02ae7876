// Animations: records whose shape changes over the frames of an animation.
//
// An Animation record (operator Animation) holds key shapes, each fixed at a
// time position pos in [0, 1], and a time curve that maps frame numbers to
// time values. Its links and fields:
//   Operator_nu       the time curve (operator NurbsTimecurve);
//   Target + Next2    the key shapes, Target the first, chained by Next2;
//   auxmat[AUX_FRAME] the frame the shape was evaluated for;
//   auxmat[AUX_TIME]  the time value at that frame;
//   Next, In          the blended sub-records, mirroring the keys' Next/In.
// For the kernel-wide current frame, chkanimation finds the time value,
// picks the two keys that bracket it and blends their compatible copies
// (same orders and knots for all keys, kept in each key's scratch slot)
// into the Animation record itself, which is then drawn like any curve or
// patch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;

// Keys whose positions lie within this distance are at the same time.
inline constexpr double ANIMATION_POS_EPS = 0.0001;

// ---- The current frame ------------------------------------------------------

// current frame := floor(frame + 0.5).
void set_current_frame(float frame);
// The current frame (0 at start).
float get_current_frame();

// ---- Fields -----------------------------------------------------------------

// With set: stores the frame (flags 0x2040). Returns the stored frame; 0 for
// null.
double animation_frame(nurbs *anim, double value, int32_t set);
// With set: stores the time value (flags 0x2080). Returns it; 0 for null.
double animation_timevalue(nurbs *anim, double value, int32_t set);
// With set: pos := value clamped to [0, 1] (flag 0x400). Returns pos; 0 for
// null.
double shape_pos(nurbs *shape, double value, int32_t set);

// ---- Queries ----------------------------------------------------------------

// 1 when shape is root or lies below it through any of the eight links
// (depth first over slots 0 to 7); *anim := shape when it is an Animation,
// else the nearest Animation above it on the path from root, else null.
// 0 (and *anim null) when the shape is not in the tree.
int32_t find_animation(nurbs *root, nurbs *shape, nurbs **anim);
// 1 when anim is an Animation and shape is anim itself or one of its keys.
int32_t is_key_shape(nurbs *anim, nurbs *shape);
// The key whose pos lies within 0.0001 of value; *prev (may be null) := the
// record before it on the chain (anim itself for the first key). Null when
// there is none.
nurbs *find_key_shape(nurbs *anim, double value, nurbs **prev);
// Union of the frame ranges of every time curve in the tree: a Nonoperator
// visits Next, Next2 and In; Sweep, Swing, FFD and Ruled visit Operator_nu
// and Target; an Animation adds its time curve's range and visits Next2;
// every Patch also visits Trims. *first starts at FLT_MAX, *last at
// -FLT_MAX. 1 when a range was found.
int32_t animation_frame_range(nurbs *tree, float *first, float *last);

// ---- Evaluation -------------------------------------------------------------

// Operator handler of Animation records: brings the frame and time value up
// to date, recombines the keys when one changed and blends the keys that
// bracket the time value into the record. Returns the change report (the
// time-value and key-position bits and the keys' change bits), 0 when
// nothing was rebuilt.
int32_t chkanimation(nurbs *anim);
// result := (1 - u) lower + u upper over the homogeneous points of the two
// keys' compatible copies (lower's alone without upper), with the copy's
// knots, and so for the Next and In sub-records. result is reused (its tags
// released) or, when null, made ("cannot allocate nu"). Null when there is
// no key. A key without a compatible copy (or copies of different sizes)
// leaves result as it was ("no compatible copy").
nurbs *rec_eval_animation(nurbs *result, nurbs *lower, nurbs *upper, double u);
// Number of blends of Animation records since the start: a test hook.
int64_t animation_rebuild_count();

// ---- Editing ----------------------------------------------------------------

// Unlinks the key found by find_key_shape (value) and releases it. 1 when a
// key was removed.
int32_t remove_key_shape(nurbs *anim, double value);
// Records the shape that shape has now as the key shape of frame: in anim
// when given, else in shape itself, which becomes an Animation on the first
// fix. A key already at that frame is replaced. Returns the Animation; shape
// itself when the copy cannot be made ("couldn't allocate copy for frame
// %f"); null for a null shape.
nurbs *fix_nurbs_shape(nurbs *anim, nurbs *shape, double frame);
// Removes the time curve's keys from the key at or after frame a up to, not
// including, the key at or after frame end, each with the key shape at its
// value, then fixes the animation's present shape at frame a. Stops at a
// key the time curve cannot lose (it keeps at least two). Returns the
// number of keys removed.
int32_t unfix_frames(nurbs *anim, double a, double end);
// Every Animation in the tree (through all eight links) whose keys lack
// their compatible copies (a tree copied from a snapshot) gets them made,
// its blended shape left as it is, so that it is blended again only when
// the frame or a key changes. Returns the number of Animations done.
int32_t remake_key_copies(nurbs *tree);
// An Animation becomes a plain record keeping its current blended shape:
// operator Nonoperator, Target and Operator_nu released. Others unchanged.
void drop_animation(nurbs *anim);

// ---- Test hook --------------------------------------------------------------

// The allocator of the records made here (nurbsalloc semantics). Registers
// fn (null: nurbsalloc) and returns the previous one; tests install a
// failing one to reach the refusals.
typedef nurbs *(*animation_alloc_fn)(int32_t type, int32_t oper);
animation_alloc_fn set_animation_alloc_hook(animation_alloc_fn fn);
// The same for the copies fix_nurbs_shape makes (nurbscopy semantics).
typedef nurbs *(*animation_copy_fn)(const nurbs *nu, int32_t copyflags);
animation_copy_fn set_animation_copy_hook(animation_copy_fn fn);
