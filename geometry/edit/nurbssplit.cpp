#include "edit/nurbssplit.h"

#include <cstdlib>
#include <cstring>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "edit/closing.h"
#include "edit/pointinsert.h"

namespace {

// Maps the knots of a piece onto [0, 1]: the interior ones from [a, b], the
// ends clamped.
void piece_knots(knotvector &kv, double a, double b)
{
    const int32_t k = kv.order;
    for (int32_t j = k; j < kv.n; j++)
        kv.knots[j] = float((double(kv.knots[j]) - a) / (b - a));
    kv.knots[k - 1] = 0;
    kv.knots[kv.n] = 1;
    knotends(&kv);
}

// Keeps count of the total points along direction (u: in every row; v:
// whole rows) from first on, moved to the front of the array.
void keep_points(nurbs *nu, int32_t direction, int32_t total, int32_t first, int32_t count)
{
    if (nu->type == Patch && direction == KNOT_U) {
        const int32_t rows = nu->knotv[KNOT_V].n;
        for (int32_t v = 0; v < rows; v++)
            memmove(nu->points + size_t(v) * count, nu->points + size_t(v) * total + first,
                    size_t(count) * sizeof(hpoint));
    } else {
        const int32_t row = nu->type == Patch ? nu->knotv[KNOT_U].n : 1;
        memmove(nu->points, nu->points + size_t(first) * row, size_t(count) * row * sizeof(hpoint));
    }
    nu->knotv[direction].n = count;
    nurbsallocpoints(nu, nurbspointcount(nu), nullptr);
}

} // namespace

nurbs *nurbssplit(nurbs *nu, int32_t direction, double t)
{
    if (!nu)
        return nullptr;
    if (nu->type == HyperPatch && direction >= 0 && direction <= 2) {
        debug_message(1, "nurbssplit", "unsupported type %d", nu->type);
        return nullptr;
    }
    const bool curve = nu->type == Curve && direction == KNOT_U;
    const bool patch = nu->type == Patch && (direction == KNOT_U || direction == KNOT_V);
    if ((!curve && !patch) || !nu->points)
        return nullptr;
    knotvector kv{};
    int32_t i = 0;
    if (!knotsplit(&kv, &nu->knotv[direction], float(t), &i)) {
        knotfree(&kv);
        return nullptr;
    }
    // The same shape on the split vector: t (or the stored knot within
    // 0.0001 of it) becomes a knot of full multiplicity at i .. i + order -
    // 1, and a closed direction opens there and at its range ends.
    float lo, hi;
    knotrange(&nu->knotv[direction], &lo, &hi);
    const float at = kv.knots[i];
    nurbsdel(nusetknotv(nu, 0, direction, &kv));
    const bool refined = nu->knotv[direction].n == kv.n;
    knotfree(&kv);
    if (!refined)
        return nullptr;

    nurbs *copy = nurbscopy(nu, 0);
    if (!copy) {
        debug_message(1, "nurbssplit", "cannot copy nu");
        return nullptr;
    }
    copy->oper = Nonoperator;
    nurbsdellinks(copy);
    nurbslink(nu, SLOT_NEXT, copy, 1, 1);

    // Both pieces are mapped onto [0, 1]: [lo, t] and [t, hi].
    const int32_t k = nu->knotv[direction].order, total = nu->knotv[direction].n;
    keep_points(nu, direction, total, 0, i);
    piece_knots(nu->knotv[direction], lo, at);
    freenetag(nu->tags, 1);
    nu->tags = nullptr;
    nurbsflags(nu, NU_MARK_ALL, 0);

    knotvector &k2 = copy->knotv[direction];
    const int32_t n2 = total - i;
    memmove(k2.knots, k2.knots + i, size_t(n2 + k) * sizeof(float));
    keep_points(copy, direction, total, i, n2);
    piece_knots(k2, at, hi);
    nurbsflags(copy, NU_MARK_ALL, 0);
    return copy;
}

uint32_t nurbsreparam(nurbs *nu)
{
    if (!nu)
        return 0;
    if (nu->type != Curve) {
        debug_message(1, "nurbsreparam", "only implemented for curves");
        return 1;
    }
    knotvector &kv = nu->knotv[KNOT_U];
    const int32_t n = kv.n, c = kv.order - 1;
    if (!kv.knots || c < 1 || !nu->points || nurbspointcount(nu) < n)
        return nu->flags;
    if (kv.flags & KNOT_CLOSED) {
        const int32_t m = n - c + 1;
        float *u = centripetalparms(m, nullptr, nu->points, 1, 0, nullptr);
        if (!u)
            return nu->flags;
        if (m % 2 == 1) {
            // Smooth the steps: each parameter from the new previous one plus
            // the mean of the two original steps around it.
            float prev_orig = u[0];
            for (int32_t i = 1; i <= m - 2; i++) {
                float here = u[i];
                u[i] = u[i - 1] + ((here - prev_orig) + (u[i + 1] - here)) / 2;
                prev_orig = here;
            }
        }
        for (int32_t i = 0; i < m; i++)
            kv.knots[c + i] = u[i];
        free(u);
        chkclose(nu, 0, 1);
    } else {
        float *u = centripetalparms(n, nullptr, nu->points, 1, 0, nullptr);
        if (!u)
            return nu->flags;
        knotaverage(&kv, u, n, 0);
        free(u);
    }
    return nurbsflags(nu, NU_MARK_POINTS, 0);
}
