// Intersections of two plane curves by Bezier clipping.
//
// Both curves are cut into rational Bezier spans (their span buffers, see
// trim.h); every pair of spans whose boxes overlap is searched by clipping
// one span against the fat line of the other, alternating between the two,
// and halving a span where a clip gains too little. A pair of parameters
// (u on the first curve, v on the second) is recorded once both parameter
// intervals have shrunk below INTERSECT_TOLERANCE. Only x/w and y/w of the
// control points count.
//
// The spans come from the records in single precision; the search itself
// subdivides and clips them in double precision, so that pieces a few
// millionths long still lie where the curve is, and the fat line of a
// rational span bounds the Euclidean distances of its control points (its
// curve lies in their hull), so weights below 1 cannot narrow it. Either
// argument order therefore finds the same crossings. A pair is recorded only
// when the two converged pieces' boxes meet.
//
// The pairs go into the kernel-wide intersection list, which every search
// refills from the start; the list stays owned by this module.
#pragma once

#include <cstddef>
#include <cstdint>

struct nurbs;

// One intersection: u on the first curve, v on the second.
struct intersection_pair {
    float u;
    float v;
};

// The kernel-wide intersection list: room for capacity pairs (grown by
// INTERSECT_LIST_STEP pairs when full), count of them in use.
struct intersection_list_t {
    intersection_pair *pairs;
    int32_t count;
    int32_t capacity;
};
extern intersection_list_t intersection_list;

// Trace bits (the word starts at 0 and nothing in the system changes it):
// 0x1 bcib calls, 0x2 clip results, 0x4 recorded pairs, 0x8 the distance
// values of a clip, 0x10 cic calls. Trace lines go to standard output.
extern int32_t intersect_trace;

// Parameter tolerance below which an interval counts as converged.
inline constexpr float INTERSECT_TOLERANCE = 0.00005f;
// A clip that keeps this fraction of a span or more is followed by halving.
inline constexpr float INTERSECT_CLIP_GAIN = 0.7f;
// Squared Euclidean distance below which two span end points coincide.
inline constexpr float INTERSECT_END_EPS2 = 1e-8f;
// Fractions at which a span is cut back from an end point it shares.
inline constexpr float INTERSECT_END_START = 0.003f;
inline constexpr float INTERSECT_END_END = 0.997f;
// Pairs the list starts with and grows by.
inline constexpr int32_t INTERSECT_LIST_STEP = 10;
// Highest span degree searched (spans hold at most 11 points).
inline constexpr int32_t INTERSECT_MAXDEGREE = 10;
// Nesting depth of bcib at which a branch stops narrowing and records the
// midpoints of its intervals (when its pieces still meet).
inline constexpr int32_t INTERSECT_MAXDEPTH = 128;

// Intersections of the curves c1 and c2 (which may be the same record):
// builds their span buffers, searches every span pair, frees the buffers
// again, points *result at the list's pairs and returns their number. 0 with
// *result untouched when either record is null or not a Curve. Curves of
// degree above INTERSECT_MAXDEGREE get no span buffer and give 0.
int32_t intersectcurves(nurbs *c1, nurbs *c2, intersection_pair **result);

// Intersections of two curves that hold span buffers: empties the list
// (allocating it on first use), searches the span pairs (c1's spans outer,
// c2's inner) and returns the number of pairs found. 0 when either curve is
// null, has no span buffer, or the two whole-curve boxes are disjoint.
// Spans sharing an end point are cut back from it (the common point is not
// reported); spans with bit-identical control points are not searched.
int32_t cic(nurbs *c1, nurbs *c2);

// Clipping search on span A (pA + 1 triples X, Y, W; interval [v0, v1] on the
// first curve) and span B (pB + 1 triples; interval [u0, u1] on the second
// curve); f chooses which span is clipped (toggled first when alt is set:
// f set clips B against A). Appends the pairs (midpoint of A's interval,
// midpoint of B's interval) it finds to the list. Pieces whose boxes are
// disjoint are dropped. Once the clipped span's interval falls below the
// tolerance (with alt set), the other span is clipped against the part that
// remains until its interval falls below it too. A fixed span whose ends
// coincide (a loop) has no fat line: its halves are used instead. Degrees
// outside 1 .. INTERSECT_MAXDEGREE are not searched.
void bcib(const float *A, int32_t pA, float v0, float v1, const float *B, int32_t pB, float u0, float u1,
          int32_t f, int32_t alt);

// One clipping step: 1 and the fraction [*s0, *s1] of span S (degree p, at
// most INTERSECT_MAXDEGREE) that can lie between the lines
// a x + b y + c = dmin and = dmax, or 0 when no part can.
int32_t clip(const float *S, int32_t p, float a, float b, float c, float dmin, float dmax, float *s0, float *s1);

// Releases the intersection list (pairs handed out before become invalid);
// the next search allocates it again.
void free_intersection_list();

// The allocator the list grows with (realloc semantics; null: the C
// library's realloc). Returns the previous one. When the list cannot grow,
// "cannot grow the intersection list" is logged under cic, the search stops
// and the pairs found so far are kept. Tests install one that fails.
typedef void *(*intersect_alloc_function)(void *old, size_t bytes);
intersect_alloc_function set_intersect_alloc_function(intersect_alloc_function fn);
