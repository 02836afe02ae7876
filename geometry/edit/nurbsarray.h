// Arrays of NURBS records and their combination.
//
// Operators that build one surface from a row of records (the contours of a
// sweep, the two curves of a ruled surface, the key shapes of an animation)
// need the records compatible: the same order and knot vector in every
// combined direction. A nuarray is a plain array of borrowed record
// pointers (the caller keeps the count); combine_nurbs_bis brings every
// element to the highest order and onto the merged knot vector without
// touching the element itself: the result, the element's working copy, sits
// in the element's scratch slot as one counted reference, either to the
// element itself (nothing needed changing) or to a new record. Operators
// build from the working copies.
//
// Directions are numbered as the knot vectors: 2 is u, 1 is v, 0 is w.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;
struct knotvector;

using nuarray = nurbs **;

// ---- Building arrays ---------------------------------------------------------

// out := a new array of the key shapes of an animation record (its Target
// and the Target's Next2 chain), sorted by pos ascending (a stable sort:
// keys at equal positions keep their chain order). Before that, each key's
// In lists are flattened into its Next chain and every record of the key's
// tree gets the key's pos. Returns the number of keys. 0 with out null when
// there are none or memory runs out ("cannot allocate first" for the first
// allocation, "cannot allocate" when growing, under makenuarray).
int32_t makenuarray(nurbs *anim, nuarray *out);
// out := a new array of count pointers, element i's Next (slot 4) or In
// (slot 5). A missing child is taken from the nearest earlier element that
// has one, a leading gap from the first child found. 1 when at least one
// element has a child; else 0 with out null. Another slot logs "type %d not
// supported", a failed allocation "cannot allocate" (under ptrnuarray); both
// give 0 with out null.
int32_t ptrnuarray(nuarray *out, nurbs *const *array, int32_t slot, int32_t count);
// With release, every element whose working copy is the element itself
// gives up that reference (scratch := null); separate working copies stay in
// their slots for the next combination. Then the array is freed.
void freenuarray(nuarray array, int32_t count, int32_t release);

// ---- Combination ------------------------------------------------------------

// Brings the count elements to a common order and knot vector in direction
// d. maxorder is the elements' highest order in d. fresh 1: each element's
// old working copy is released and the element (with a new reference) or,
// below maxorder, a raised copy of it becomes the working copy. fresh 0:
// the existing working copies (an element without one starts from itself)
// are raised when below maxorder; one above it logs "nurbs order %d higher
// than maxorder %d". kv (its old array freed) := the merge of the working
// copies' vectors of d; then the working copies of the first m elements (an
// element that is the same record as element 0 is done once) are
// re-expressed on kv: a copy is made of a working copy that is the element
// itself, a separate copy is refined in place.
// Returns 0 when every element has its compatible working copy. Returns 1,
// and leaves no element with a working copy, when the pointer array cannot
// be allocated ("cannot allocate ks"), an element is null or a HyperPatch
// ("hpatch not done"), or an element cannot be raised ("cannot raise to
// order %d") or re-expressed ("cannot re-express on the merged knots").
// The elements themselves are never changed. kv may be null (the merged
// vector is then only kept in the working copies).
int32_t combine_nurbs_bis(knotvector *kv, nurbs *const *array, int32_t m, int32_t count,
                          int32_t d, int32_t fresh);
// combine_nurbs_bis(kv, array, count, count, 2, 1).
int32_t combinenuarrayu(knotvector *kv, nurbs *const *array, int32_t count);
// By the first element's type: Curve: u with fresh copies; Patch: u with
// fresh copies, then v on the copies; HyperPatch: u, v, w (which the
// combination refuses). The merged vectors are kept only in the working
// copies. 0 when done, 1 when a step failed (or count < 1, a null first
// element, or another type: "unknown nurbs type %d").
int32_t combinenuarray(nurbs *const *array, int32_t count);
// 1 when every element's working copy is closed by curveisclosed(copy,
// flags); stops at the first that is not (a missing copy is not closed).
int32_t nuarrayclosed(nurbs *const *array, int32_t count, int32_t flags);

// ---- Positions --------------------------------------------------------------

// -1 when a's pos is below b's, 1 when above, 0 when equal.
int32_t comparepos(const nurbs *a, const nurbs *b);
// Walk callback: record's pos := *(double *)value; returns 0.
int32_t setpos(nurbs *record, void *value);

// ---- Test hook --------------------------------------------------------------

// The allocator of the arrays made here (realloc semantics: old may be
// null). Registers fn (null: the C library's realloc) and returns the
// previous one; tests install a failing one to reach the refusals.
typedef void *(*nuarray_alloc_fn)(void *old, size_t bytes);
nuarray_alloc_fn set_nuarray_alloc_hook(nuarray_alloc_fn fn);
