// Knot vectors: one parametric direction of a NURBS record.
//
// A vector holds order k and n control points and owns an array of k + n
// single-precision knots (non-decreasing). The valid parameter range is
// [knots[k-1], knots[n]]. Open vectors are clamped; closed vectors (flag bit
// 0) are periodic with period 1. Two knots are equal when they differ by less
// than KNOT_EPS. An empty vector has flags 0, order 0, n 1 and no array.
//
// Routines that build a vector into dst free dst's previous array (unless it
// is the source's array, which is then read before it is replaced), so dst
// may be the source vector itself.
#pragma once

#include <cstdint>

struct knotvector {
    int32_t flags;     // bit 0: closed (periodic) direction
    int32_t order;     // k = degree + 1; 0 in an empty vector
    int32_t n;         // number of control points along the direction
    int32_t reserved;  // never read or written by the knot routines
    float *knots;      // k + n knots, or null
};

inline constexpr int32_t KNOT_CLOSED = 0x1;
inline constexpr float KNOT_EPS = 0.0001f;
// Largest order the kernel handles (fixed evaluation tables of the evaluator).
inline constexpr int32_t KNOT_MAXORDER = 11;
// Largest knot count an array may have; larger requests are refused.
inline constexpr int32_t KNOT_MAXCOUNT = 1 << 24;

// ---- Allocation and copying -------------------------------------------------

// New array of count floats; null with "cannot allocate" under knotalloc for
// a count that is negative or above KNOT_MAXCOUNT or when memory runs out.
// A count of 0 gives null without a message.
float *knotalloc(int32_t count);
// New array holding a copy of count knots (null when knots is null).
float *knotdup(const float *knots, int32_t count);
// Frees the array and sets it to null.
void knotfree(knotvector *kv);
// Makes kv empty (flags 0, order 0, n 1, no array) without freeing its array;
// the reserved word stays.
void knotempty(knotvector *kv);
// Deep copy of flags, order, n and the knots (null when src has none); the
// reserved word is not copied.
void knotcopy(knotvector *dst, const knotvector *src);
// dst takes flags, order, n and src's array itself: the two then use one array
// and only one of them may free it.
void knotshare(knotvector *dst, const knotvector *src);
// Copies src's knots into dst's array, reusing it when the totals agree; then
// copies flags, order and n. A src without knots leaves dst's array alone.
void knotassign(knotvector *dst, const knotvector *src);
// Sets order and n; allocates or enlarges the array (contents kept), never
// shrinks it. Returns 1, or 0 (vector unchanged) for bad sizes or no memory.
int32_t knotresize(knotvector *kv, int32_t n, int32_t order);
// flags := (flags | set) & ~clear; returns the new flags; null gives 0.
int32_t knotflags(knotvector *kv, int32_t set, int32_t clear);
// "order %d knots %lld flags %x\n" (the knot count order + n summed in 64
// bits) and the knots on standard output (nothing for order below 2).
void knotprint(const knotvector *kv);

// Number of knots k + n of a vector with an array, else 0.
int32_t knotcount(const knotvector *kv);

// ---- Queries ----------------------------------------------------------------

// lo = knots[k-1], hi = knots[n]; lo 0 and hi -1 without knots.
void knotrange(const knotvector *kv, float *lo, float *hi);
// Index of the last knot not above t; -1 without knots or below knots[0]
// (or t not comparable); n - 1 when t is not below the range end knots[n]
// (a periodic vector's knots beyond the range end give no span of their own).
int32_t knotspan(const knotvector *kv, float t);
// First knot index of t's run of equal knots.
int32_t knotfirst(const knotvector *kv, float t);
// 1 + number of consecutive equal neighbours of knots[i] on both sides.
int32_t knotmultiplicity(const knotvector *kv, int32_t i);
// Multiplicity of t as a knot, 0 when t is no knot.
int32_t knotmult(const knotvector *kv, float t);
// 1 when t lies inside the range by more than KNOT_EPS at both ends.
int32_t knotinside(const knotvector *kv, float t);
// 1 when t's multiplicity is below k - 1.
int32_t knotcaninsert(const knotvector *kv, float t);
// knotinside and knotcaninsert.
int32_t knotinsertable(const knotvector *kv, float t);
// Number of distinct values among knots[k-1 .. n].
int32_t knotdistinct(const knotvector *kv);
// 1 and the i-th non-empty interval [a, b] of the range, or 0.
int32_t knotinterval(const knotvector *kv, int32_t i, float *a, float *b);
// Over consecutive distinct values of a parameter array: the number of times a
// larger gap was found; a, b the ends of the largest gap, index its upper end.
int32_t knotlargestgap(const float *values, int32_t count, float *a, float *b,
                       int32_t *index);
// out[i * stride] = (knots[i+1] + ... + knots[i+k-1]) / (k - 1), i < n.
void knotgreville(const knotvector *kv, float *out, int32_t stride);

// ---- Construction and transformation ----------------------------------------

// Uniform clamped vector over [0, 1] with n := max(n, order); flags 0.
// Returns 1, or 0 with the vector unchanged but for a null array when the
// array cannot be allocated; 0 with the vector unchanged for order < 2 or n
// or order beyond the kernel's limits.
int32_t knotuniform(knotvector *kv, int32_t n, int32_t order);
// Rewrites knots[0..k-2] and knots[n+1..n+k-1] from the range: periodically
// for closed vectors, clamped for open ones.
void knotends(knotvector *kv);
// knots[i] := a * knots[i] + b for the interior indices i = k .. n-1.
void knotscale(knotvector *kv, double a, double b);
// Reverses and reflects the whole array within its range.
void knotreverse(knotvector *kv);
// Copies src (count_src knots) into dst with count copies of value inserted
// before position index; dst may be src's array when it has room.
void knotarrayinsert(float *dst, const float *src, int32_t count_src, int32_t index,
                     float value, int32_t count);
// The same into a new array of count_src + count knots (count < 1 counts 1).
float *knotarrayinsertnew(const float *src, int32_t count_src, int32_t index, float value,
                          int32_t count);
// dst := src with t inserted once after its span s; returns s (-1 and dst
// unchanged when src has no knots or memory runs out).
int32_t knotinsert(knotvector *dst, const knotvector *src, float t);
// dst := src with t inserted up to multiplicity k (a closed src gives an open
// dst); index receives the first index of the split knot. A t within 0.0001
// of an interior knot is that knot's run: copies of the run's first value go
// in before it. 1, or 0 when t is not inside src's range.
int32_t knotsplit(knotvector *dst, const knotvector *src, float t, int32_t *index);
// dst := src's vector refined so that a and b are knots with at least k + 1
// knots in [a, b]. 1, or 0 when nothing needs adding (dst then has no array).
int32_t knotlocalize(knotvector *dst, const knotvector *src, float a, float b);
// Order k + 1 over the same control points (closed: one more wrapped point).
// 1 when done; 0 when src is null, its order is not below n or above 10.
int32_t knotincorder(knotvector *dst, const knotvector *src);
// Order k - 1 (closed: one wrapped point less). 1 when done; 0 when src is
// null or its order is 2 or below.
int32_t knotdecorder(knotvector *dst, const knotvector *src);
// Interior knots averaged from n parameter values; fresh 0 keeps runs of
// multiple knots multiple.
void knotaverage(knotvector *kv, const float *params, int32_t n, int32_t fresh);
// The Bezier vector of src's range (every distinct value k - 1 times).
void knotbezier(knotvector *dst, const knotvector *src);
// The vector of the degree-raised curve (order k + 1, each distinct value
// once more). A closed vector keeps its period: every knot of one period (the
// range start and end being one knot) once more, so n grows by the number of
// distinct values of the range; the range start is the last copy of its knot.
void knotraise(knotvector *dst, const knotvector *src);
// Common refinement of count vectors of one order into an empty dst (at most
// 256 vectors are merged). Two or more closed vectors give a closed vector of
// one period of the first one's range start: each value of a period (taken
// modulo 1) with its largest multiplicity, at most k; n = period knots + k - 1
// and the range start is the last copy of its knot, as in knotraise.
void knotmerge(knotvector *dst, const knotvector *const *vectors, int32_t count);
// Repair of a loaded vector: no interior multiplicity of k or more, no
// interior knot at a range end. 1 when it changed the vector.
int32_t knotrepair(knotvector *kv);
// Sets or clears flag bit 0 by whether the end knots repeat; returns the test.
int32_t knotendrepeat(knotvector *kv);
// knotrepair, or else knotendrepeat.
int32_t knotcheck(knotvector *kv);
