// Arrays of NURBS records and their combination onto common knots and order.
#include "edit/nurbsarray.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "base/errlog.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/closing.h"
#include "edit/orderraise.h"
#include "edit/pointinsert.h"

namespace {

// Null selects realloc. The arrays are released with free, so a hook must return memory that free
// accepts.
nuarray_alloc_fn alloc_hook = nullptr;

// Prints the merged vector of every combination; a developer switch.
constexpr bool trace_merge = false;

void *array_realloc(void *old, size_t bytes)
{
    return alloc_hook ? alloc_hook(old, bytes) : realloc(old, bytes);
}

// Grows or creates an array of slots pointers. On failure old is still allocated, as with realloc,
// and remains the caller's to free.
nuarray new_array(nuarray old, int32_t slots)
{
    return static_cast<nuarray>(array_realloc(old, sizeof(nurbs *) * size_t(slots)));
}

// Puts rec (whose reference the caller hands over, may be null) into nu's
// working-copy slot and releases the old one. The new reference is taken
// before the old one goes, so a record whose only holder is its own slot
// survives being put back.
void set_working_copy(nurbs *nu, nurbs *rec)
{
    nurbs *old = nu->scratch;
    nu->scratch = rec;
    if (old)
        nurbsdel(old);
}

// After a failed combination no element keeps a working copy: half of them
// would be compatible and the rest not.
void drop_working_copies(nurbs *const *array, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (array[i])
            set_working_copy(array[i], nullptr);
}

// Compares order, count and closedness and requires knots on both sides; the knot values
// themselves are not compared.
bool same_vector_shape(const knotvector &a, const knotvector &b)
{
    return a.order == b.order && a.n == b.n && (a.flags & KNOT_CLOSED) == (b.flags & KNOT_CLOSED) &&
           a.knots && b.knots;
}

}  // namespace

// Returns the previous hook so that a caller can put it back afterwards.
nuarray_alloc_fn set_nuarray_alloc_hook(nuarray_alloc_fn fn)
{
    nuarray_alloc_fn old = alloc_hook;
    alloc_hook = fn;
    return old;
}

// ---- Positions ------------------------------------------------------------------

int32_t comparepos(const nurbs *a, const nurbs *b)
{
    if (a->pos < b->pos)
        return -1;
    if (a->pos > b->pos)
        return 1;
    return 0;
}

// Callback for nurbswalk; value must point to a double.
int32_t setpos(nurbs *record, void *value)
{
    record->pos = *static_cast<const double *>(value);
    return 0;
}

// ---- Building arrays ---------------------------------------------------------

int32_t makenuarray(nurbs *anim, nuarray *out)
{
    if (!out)
        return 0;
    *out = nullptr;
    int32_t slots = 4;
    nuarray arr = new_array(nullptr, slots);
    if (!arr) {
        debug_message(1, "makenuarray", "cannot allocate first");
        return 0;
    }
    int32_t count = 0;
    for (nurbs *key = anim ? anim->Target : nullptr; key; key = key->Next2) {
        // Grows by four slots at a time: a fifth key makes the array eight slots long.
        if (count == slots) {
            nuarray grown = new_array(arr, slots + 4);
            if (!grown) {
                debug_message(1, "makenuarray", "cannot allocate");
                free(arr);
                return 0;
            }
            arr = grown;
            slots += 4;
        }
        nurbsflattenin(key);
        double pos = key->pos;
        // Gives the key's position to the records the walk visits, so that they agree with the key
        // they belong to.
        nurbswalk(key, setpos, &pos);
        // The array borrows the records: no reference is taken, and freeing the array alone leaves
        // the keys as they are.
        arr[count++] = key;
    }
    if (count == 0) {
        free(arr);
        return 0;
    }
    // The stable sort keeps keys of equal position in chain order: positions 0.5 (first), 0.2, 0.5
    // (second) come out as 0.2, 0.5 (first), 0.5 (second).
    std::stable_sort(arr, arr + count,
                     [](const nurbs *a, const nurbs *b) { return comparepos(a, b) < 0; });
    *out = arr;
    return count;
}

int32_t ptrnuarray(nuarray *out, nurbs *const *array, int32_t slot, int32_t count)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (slot != SLOT_NEXT && slot != SLOT_IN) {
        debug_message(1, "ptrnuarray", "type %d not supported", slot);
        return 0;
    }
    if (!array || count < 1)
        return 0;
    nuarray arr = new_array(nullptr, count);
    if (!arr) {
        debug_message(1, "ptrnuarray", "cannot allocate");
        return 0;
    }
    nurbs *first = nullptr;
    // Finds the first element that has a child in the slot. If there is none, the call gives 0 and
    // *out stays null.
    for (int32_t i = 0; i < count && !first; i++)
        if (array[i])
            first = slot == SLOT_NEXT ? array[i]->Next : array[i]->In;
    if (!first) {
        free(arr);
        return 0;
    }
    nurbs *last = first;  // the leading gap takes the first child found
    // A gap repeats the child before it, so children -, A, -, B give A, A, A, B. The result has no
    // null entries but may hold the same record several times, which the duplicate handling in
    // combine_nurbs_bis allows for.
    for (int32_t i = 0; i < count; i++) {
        nurbs *child = array[i] ? (slot == SLOT_NEXT ? array[i]->Next : array[i]->In) : nullptr;
        if (child)
            last = child;
        arr[i] = last;
    }
    *out = arr;
    return 1;
}

void freenuarray(nuarray array, int32_t count, int32_t release)
{
    if (!array)
        return;
    if (release)
        for (int32_t i = 0; i < count; i++) {
            nurbs *nu = array[i];
            // A duplicate slot finds the reference already given up.
            if (nu && nu->scratch == nu) {
                // Cleared before nurbsdel, because the record may no longer exist after it. This
                // gives up the reference that combine_nurbs_bis took when an element served as its
                // own working copy; separate working copies stay in their slots.
                nu->scratch = nullptr;
                nurbsdel(nu);
            }
        }
    free(array);
}

// ---- Combination ----------------------------------------------------------------

int32_t combine_nurbs_bis(knotvector *kv, nurbs *const *array, int32_t m, int32_t count,
                          int32_t d, int32_t fresh)
{
    // Works in three stages: bring a working copy of each element to the highest order, merge the
    // copies' knot vectors, then re-express the first m copies on the merged vector. The results
    // are left in the elements' scratch slots. Returns 0 on success and also for an empty array, 1
    // on failure.
    if (!array || count < 1)
        return 0;
    if (d < 0 || d > 2) {
        debug_message(1, "combine_nurbs_bis", "direction %d not supported", d);
        return 1;
    }
    // Elements from m on still contribute their order and knots to the merge, but their copies are
    // not re-expressed. With m 0 the call just raises orders and fills kv.
    m = std::clamp(m, 0, count);
    for (int32_t i = 0; i < count; i++) {
        if (!array[i]) {
            debug_message(1, "combine_nurbs_bis", "element %d missing", i);
            return 1;
        }
        if (array[i]->type == HyperPatch) {
            // Re-expression has no point layout for a hyperpatch.
            debug_message(1, "combine_nurbs_bis", "hpatch not done");
            drop_working_copies(array, count);
            return 1;
        }
    }
    auto ks = static_cast<const knotvector **>(array_realloc(nullptr, sizeof(knotvector *) * size_t(count)));
    if (!ks) {
        debug_message(1, "combine_nurbs_bis", "cannot allocate ks");
        return 1;
    }
    // Valid while ks is still allocated; the failures after the merge clean up by themselves.
    auto fail = [&]() {
        free(ks);
        drop_working_copies(array, count);
        return 1;
    };

    int32_t maxorder = 0;
    // Taken from the elements, not from their working copies, which is why a kept copy can turn
    // out to have a higher order below.
    for (int32_t i = 0; i < count; i++)
        maxorder = std::max(maxorder, array[i]->knotv[d].order);

    for (int32_t i = 0; i < count; i++) {
        nurbs *e = array[i];
        // A record in several slots is made compatible once: remaking its
        // working copy would release the copy whose vector is already noted.
        if (std::find(array, array + i, e) != array + i) {
            ks[i] = &e->scratch->knotv[d];
            continue;
        }
        // fresh starts again from the element itself. Without it, a copy left by an earlier pass
        // in another direction is kept and developed further.
        if (fresh || !e->scratch) {
            nurbs *w = e;
            if (e->knotv[d].order < maxorder) {
                w = nuraiseorderto(e, d, maxorder);
                if (!w) {
                    debug_message(1, "combine_nurbs_bis", "cannot raise to order %d", maxorder);
                    return fail();
                }
            } else {
                // An element that already has the highest order becomes its own working copy. It
                // needs a reference of its own, since set_working_copy takes one over and releases
                // it later.
                nurbsref(e);
            }
            set_working_copy(e, w);
        } else {
            nurbs *w = e->scratch;
            const int32_t order = w->knotv[d].order;
            if (order > maxorder) {
                debug_message(1, "combine_nurbs_bis", "nurbs order %d higher than maxorder %d",
                              order, maxorder);
                return fail();
            }
            if (order < maxorder) {
                nurbs *raised = nuraiseorderto(w, d, maxorder);
                if (!raised) {
                    debug_message(1, "combine_nurbs_bis", "cannot raise to order %d", maxorder);
                    return fail();
                }
                // Releases the copy of lower order, so the vector noted in ks must be read after
                // this step.
                set_working_copy(e, raised);
            }
        }
        ks[i] = &e->scratch->knotv[d];
    }

    knotvector local{0, 0, 1, 0, nullptr};
    knotvector *merged = kv ? kv : &local;
    // kv is emptied before the merge reads its inputs, so it must be initialised on entry and must
    // not be the knot vector of one of the working copies.
    knotfree(merged);
    knotempty(merged);
    // Periodic vectors merge period by period, laid out as the raised
    // working copies' vectors are.
    knotmerge(merged, ks, count);
    // The noted pointers lead into the working copies, which the next stage replaces, so they are
    // given up here.
    free(ks);
    ks = nullptr;
    if (trace_merge) {
        printf("cs: ");
        knotprint(merged);
    }
    if (!merged->knots) {
        debug_message(1, "combine_nurbs_bis", "cannot merge the knot vectors");
        drop_working_copies(array, count);
        return 1;
    }

    bool ok = true;
    for (int32_t i = 0; i < m && ok; i++) {
        nurbs *e = array[i];
        // An array that returns to its first element at the end, as a closed sequence does, has
        // that element's copy done already.
        if (i > 0 && e == array[0])
            continue;
        nurbs *w = e->scratch;
        // The flag tells nusetknotv whether the working copy is the caller's own element or a
        // separate record.
        nurbs *r = nusetknotv(w, w == e ? 1 : 0, d, merged);
        if (!r) {
            ok = false;
            break;
        }
        // Stored before the shape check, so that if the check fails drop_working_copies releases
        // this record too.
        set_working_copy(e, r);
        if (!same_vector_shape(r->knotv[d], *merged))
            ok = false;
    }
    // Precedes the test of ok so that the local vector is freed on both paths. A caller's kv keeps
    // the merged knots even when re-expression fails.
    if (!kv)
        knotfree(&local);
    if (!ok) {
        debug_message(1, "combine_nurbs_bis", "cannot re-express on the merged knots");
        drop_working_copies(array, count);
        return 1;
    }
    return 0;
}

int32_t combinenuarrayu(knotvector *kv, nurbs *const *array, int32_t count)
{
    return combine_nurbs_bis(kv, array, count, count, KNOT_U, 1);
}

// The type of the first element decides which directions are combined. Returns 0 on success;
// unlike combine_nurbs_bis it gives 1 for an empty array.
int32_t combinenuarray(nurbs *const *array, int32_t count)
{
    if (!array || count < 1 || !array[0])
        return 1;
    switch (array[0]->type) {
    case Curve:
        return combine_nurbs_bis(nullptr, array, count, count, KNOT_U, 1);
    case Patch:
        // The u pass comes first with fresh 1 and discards older working copies. The v pass uses
        // fresh 0 to continue from its results; with 1 it would start from the elements again and
        // lose the common u knots.
        if (combine_nurbs_bis(nullptr, array, count, count, KNOT_U, 1))
            return 1;
        return combine_nurbs_bis(nullptr, array, count, count, KNOT_V, 0);
    case HyperPatch:
        if (combine_nurbs_bis(nullptr, array, count, count, KNOT_U, 1) ||
            combine_nurbs_bis(nullptr, array, count, count, KNOT_V, 0))
            return 1;
        return combine_nurbs_bis(nullptr, array, count, count, KNOT_W, 0);
    default:
        debug_message(1, "combinenuarray", "unknown nurbs type %d", array[0]->type);
        return 1;
    }
}

int32_t nuarrayclosed(nurbs *const *array, int32_t count, int32_t flags)
{
    if (!array)
        return 0;
    // Tests the working copies rather than the elements, so the array has to be combined first: an
    // element without a copy makes the result 0. A count of 0 gives 1.
    for (int32_t i = 0; i < count; i++)
        if (!array[i] || !curveisclosed(array[i]->scratch, flags))
            return 0;
    return 1;
}
