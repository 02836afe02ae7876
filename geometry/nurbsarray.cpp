// Arrays of NURBS records and their combination onto common knots and order.
#include "nurbsarray.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "closing.h"
#include "errlog.h"
#include "knotvector.h"
#include "nurbs.h"
#include "nurbswalk.h"
#include "orderraise.h"
#include "pointinsert.h"

namespace {

nuarray_alloc_fn alloc_hook = nullptr;

// Prints the merged vector of every combination; a developer switch.
constexpr bool trace_merge = false;

void *array_realloc(void *old, size_t bytes)
{
    return alloc_hook ? alloc_hook(old, bytes) : realloc(old, bytes);
}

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

bool same_vector_shape(const knotvector &a, const knotvector &b)
{
    return a.order == b.order && a.n == b.n && (a.flags & KNOT_CLOSED) == (b.flags & KNOT_CLOSED) &&
           a.knots && b.knots;
}

// One period [lo, lo + 1) of a periodic vector: each knot value with its
// multiplicity (the array reaches beyond both range ends, so every knot of
// the period is in it with all its copies).
void period_knots(const knotvector &kv, std::vector<std::pair<float, int32_t>> &runs)
{
    const float lo = kv.knots[kv.order - 1];
    const int32_t total = kv.order + kv.n;
    for (int32_t i = 0; i < total;) {
        int32_t j = i + 1;
        while (j < total && kv.knots[j] - kv.knots[i] < KNOT_EPS)
            j++;
        const float x = kv.knots[i];
        if (x > lo - KNOT_EPS && x < lo + 1 - KNOT_EPS) {
            auto at = std::find_if(runs.begin(), runs.end(),
                                   [x](const auto &r) { return std::fabs(r.first - x) < KNOT_EPS; });
            if (at == runs.end())
                runs.emplace_back(x, j - i);
            else
                at->second = std::max(at->second, j - i);
        }
        i = j;
    }
}

// The common refinement of periodic vectors of one order and one range start:
// every knot of a period with its largest multiplicity. The range start is
// the last copy of its knot (knots[k-1]), as the exact degree elevation lays
// periodic vectors out, and the period repeats on both sides. 1, or 0 when
// the knots cannot be allocated.
int32_t merge_periodic(knotvector *dst, const knotvector *const *vectors, int32_t count)
{
    std::vector<std::pair<float, int32_t>> runs;
    for (int32_t i = 0; i < count; i++)
        period_knots(*vectors[i], runs);
    std::sort(runs.begin(), runs.end());
    std::vector<float> period;
    for (const auto &r : runs)
        for (int32_t c = 0; c < r.second; c++)
            period.push_back(r.first);
    const int32_t k = vectors[0]->order, c = k - 1;
    const int32_t L = int32_t(period.size());
    if (L < 1 || runs[0].second > k)
        return 0;
    const int32_t n = L + c;
    float *knots = knotalloc(n + k);
    if (!knots)
        return 0;
    const int32_t first = k - runs[0].second;  // index of the range start's first copy
    for (int32_t i = 0; i < n + k; i++) {
        const int32_t rel = i - first;
        const int32_t shift = rel >= 0 ? rel / L : -((-rel + L - 1) / L);
        knots[i] = period[size_t(rel - shift * L)] + float(shift);
    }
    knotfree(dst);
    *dst = knotvector{KNOT_CLOSED, k, n, dst->reserved, knots};
    return 1;
}

bool all_periodic(const knotvector *const *vectors, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (!(vectors[i]->flags & KNOT_CLOSED) || !vectors[i]->knots)
            return false;
    return true;
}

}  // namespace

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
        nurbswalk(key, setpos, &pos);
        arr[count++] = key;
    }
    if (count == 0) {
        free(arr);
        return 0;
    }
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
    for (int32_t i = 0; i < count && !first; i++)
        if (array[i])
            first = slot == SLOT_NEXT ? array[i]->Next : array[i]->In;
    if (!first) {
        free(arr);
        return 0;
    }
    nurbs *last = first;  // the leading gap takes the first child found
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
    if (!array || count < 1)
        return 0;
    if (d < 0 || d > 2) {
        debug_message(1, "combine_nurbs_bis", "direction %d not supported", d);
        return 1;
    }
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
    auto fail = [&]() {
        free(ks);
        drop_working_copies(array, count);
        return 1;
    };

    int32_t maxorder = 0;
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
        if (fresh || !e->scratch) {
            nurbs *w = e;
            if (e->knotv[d].order < maxorder) {
                w = nuraiseorderto(e, d, maxorder);
                if (!w) {
                    debug_message(1, "combine_nurbs_bis", "cannot raise to order %d", maxorder);
                    return fail();
                }
            } else {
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
                set_working_copy(e, raised);
            }
        }
        ks[i] = &e->scratch->knotv[d];
    }

    knotvector local{0, 0, 1, 0, nullptr};
    knotvector *merged = kv ? kv : &local;
    knotfree(merged);
    knotempty(merged);
    // Periodic vectors are merged period by period, so that every working
    // copy's vector lays out its knots as the merged one does.
    if (count > 1 && all_periodic(ks, count))
        merge_periodic(merged, ks, count);
    else
        knotmerge(merged, ks, count);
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
        if (i > 0 && e == array[0])
            continue;
        nurbs *w = e->scratch;
        nurbs *r = nusetknotv(w, w == e ? 1 : 0, d, merged);
        if (!r) {
            ok = false;
            break;
        }
        set_working_copy(e, r);
        if (!same_vector_shape(r->knotv[d], *merged))
            ok = false;
    }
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

int32_t combinenuarray(nurbs *const *array, int32_t count)
{
    if (!array || count < 1 || !array[0])
        return 1;
    switch (array[0]->type) {
    case Curve:
        return combine_nurbs_bis(nullptr, array, count, count, KNOT_U, 1);
    case Patch:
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
    for (int32_t i = 0; i < count; i++)
        if (!array[i] || !curveisclosed(array[i]->scratch, flags))
            return 0;
    return 1;
}
