// Trim curves and plane curves: the Bezier span buffer that ray tests and
// curve intersections work on, the orientation of a closed plane curve, the
// reversal of a curve, the orientation walks over nested trim loops and the
// node array of the trim-loop tree.
//
// Trim curves are Curve records in the parameter plane of their patch; only
// x/w and y/w of their control points count. A patch's Trims link holds its
// first trim; further loops hang on Next (side by side) and In (nested
// inside).
//
// Span buffer of a curve of degree p with m Bezier spans: one float block
// held in the record's spanbuf field, its span count m kept in the order
// field of the record's v knot vector (which a curve does not otherwise use;
// 0 without a buffer). It holds, in this order:
//   m p + 1 points (X, Y, W), span j using points j p .. j p + p;
//   m + 1 boxes (x min, y min, x max, y max) in x/w, y/w: box 0 encloses the
//   whole curve, box 1 + j span j;
//   m + 1 break values: span j covers [break j, break j + 1].
// A buffer lives within one operation: whoever builds it frees it with
// free_ray_bezier before returning. The record never frees it itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;

// ---- Trim-loop nodes --------------------------------------------------------------

struct trim_struct {
    nurbs *curve;        // the loop (borrowed)
    trim_struct *next;   // next node of the same level
    trim_struct *child;  // first loop nested inside
};

// The kernel-wide node array, grown to at least count nodes; it never
// shrinks and is reused by every later call. Null with "cannot allocate trim
// structure space" under get_trim_structs when it cannot grow (the old
// array and its capacity are kept).
trim_struct *get_trim_structs(int32_t count);
// Capacity of the node array (0 before the first get_trim_structs).
int32_t trim_structs_capacity();

// Fills nodes[*index], nodes[*index + 1], ... with curve, its Next chain and
// its In chain (recursively, in that order), linked by next into one flat
// list with no children; *index is advanced past the nodes filled. Returns
// the first node filled; null for a null curve, null nodes or a negative
// index. nodes must hold count_nurbs_records(curve) nodes from *index on.
trim_struct *build_trim_list(nurbs *curve, trim_struct *nodes, int32_t *index);

// Number of records of the walk over nu, its Next, In and Link2 subtrees.
int32_t count_nurbs_records(nurbs *nu);

// ---- Span buffers ------------------------------------------------------------------

// Floats of the span buffer of m spans of degree p.
constexpr size_t ray_bezier_floats(int32_t p, int32_t m)
{
    return 3 * (size_t(m) * size_t(p) + 1) + 5 * (size_t(m) + 1);
}

// A view into a curve's span buffer.
struct ray_bezier_view {
    int32_t degree;  // p
    int32_t spans;   // m
    float *points;   // (m p + 1) * 3 floats
    float *boxes;    // (m + 1) * 4 floats, box 0 the whole curve
    float *breaks;   // m + 1 floats
};

// 1 and the view when the curve holds a span buffer, else 0 (view zeroed).
int32_t ray_bezier_spans(const nurbs *curve, ray_bezier_view *view);

// Builds the span buffer of curve (releasing a working copy held in its
// scratch first) when the curve is a closed loop (flag 0x200 and closed ends
// or a periodic u vector) or force is set; other curves keep none. An
// allocation failure logs "cannot allocate tmp space" under init_ray_bezier
// and leaves the span count 0. With recurse, then the same for the Next
// record and the In record, recursively.
void init_ray_bezier(nurbs *curve, int32_t recurse, int32_t force);
// Frees the span buffer and sets the span count to 0; with recurse first
// the same for the Next record, then the In record, recursively.
void free_ray_bezier(nurbs *curve, int32_t recurse);

// ---- Orientation and reversal ------------------------------------------------------

// New array (malloc; release with free) of count pairs (x/w, y/w) of the
// points. Null for no points or count < 1; null with "cannot allocate" under
// getprojectedcurve when it cannot be allocated.
float *getprojectedcurve(const hpoint *points, int32_t count);

// 1 when the control polygon of the curve (x/w, y/w) runs clockwise, 0 when
// it runs counter-clockwise, by the sign of its shoelace area (positive:
// counter-clockwise; zero counts as clockwise). A periodic curve counts its
// points up to the repeat of its first. The polygon is closed from its last
// point back to its first (an edge of length 0 for a closed loop), so that an
// open curve is judged by the area it encloses with its chord. A null record,
// one that is not a curve, or a failed projection gives 1.
int32_t iscurveclockwise(nurbs *curve);

// Reverses the curve in place: its control points (and the bytes of its tag
// arrays that hold one per point), its u knots reflected within their range;
// marks 0x200F and toggles the orientation flag 0x20. With recurse then the
// Link2, Next and In records, each recursively. A record that is not a curve
// logs "works only for Curves" under reversecurveordering and nothing
// changes (no recursion).
void reversecurveordering(nurbs *curve, int32_t recurse);

// Over a node tree: with expectation e (1 = clockwise; the top level's is 1
// when flag is non-zero) for each node whose curve has a span buffer, sets
// 0x800 when the curve's orientation differs from e and clears it when they
// agree, sets 0x20 when e is 1 and clears it otherwise; children are walked
// with 1 - e.
void orient_trim_tree(trim_struct *first, int32_t flag);
// Over a linked trim structure (Next chains, In nested): every curve with a
// span buffer whose orientation differs from its level's expectation is
// reversed (without recursion); 0x20 follows the expectation; In chains are
// walked with the opposite one.
void orient_trim_links(nurbs *first, int32_t flag);

// ---- Test hook ----------------------------------------------------------------------

// The allocator the routines above use (realloc semantics; null: the C
// library's realloc). Returns the previous one. Tests install one that fails.
typedef void *(*trim_alloc_function)(void *old, size_t bytes);
trim_alloc_function set_trim_alloc_function(trim_alloc_function fn);
