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

nurbs *nurbssplit(nurbs *nu, int32_t direction, double t)
{
    if (!nu)
        return nullptr;
    if ((nu->type == Patch && (direction == KNOT_V || direction == KNOT_U)) ||
        (nu->type == HyperPatch && direction >= 0 && direction <= 2)) {
        debug_message(1, "nurbssplit", "unsupported type %d", nu->type);
        return nullptr;
    }
    if (nu->type != Curve || direction != KNOT_U || !nu->points)
        return nullptr;
    knotvector kv{};
    int32_t i = 0;
    if (!knotsplit(&kv, &nu->knotv[KNOT_U], float(t), &i)) {
        knotfree(&kv);
        return nullptr;
    }
    // The same shape on the split vector: t becomes a knot of full
    // multiplicity at i .. i + order - 1, and a closed curve opens there and
    // at its range ends.
    float lo, hi;
    knotrange(&nu->knotv[KNOT_U], &lo, &hi);
    const float at = kv.knots[i];
    nurbsdel(nusetknotv(nu, 0, KNOT_U, &kv));
    const bool refined = nu->knotv[KNOT_U].n == kv.n;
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
    knotvector &k1 = nu->knotv[KNOT_U];
    const int32_t k = k1.order, total = k1.n;
    k1.n = i;
    for (int32_t j = k; j < i; j++)
        k1.knots[j] = float((double(k1.knots[j]) - lo) / (double(at) - lo));
    k1.knots[k - 1] = 0;
    k1.knots[i] = 1;
    knotends(&k1);
    nurbsallocpoints(nu, i, nullptr);
    freenetag(nu->tags, 1);
    nu->tags = nullptr;
    nurbsflags(nu, NU_MARK_ALL, 0);

    knotvector &k2 = copy->knotv[KNOT_U];
    const int32_t n2 = total - i;
    memmove(k2.knots, k2.knots + i, size_t(n2 + k) * sizeof(float));
    k2.n = n2;
    for (int32_t j = k; j < n2; j++)
        k2.knots[j] = float((double(k2.knots[j]) - at) / (double(hi) - at));
    k2.knots[k - 1] = 0;
    k2.knots[n2] = 1;
    knotends(&k2);
    memmove(copy->points, copy->points + i, size_t(n2) * sizeof(hpoint));
    nurbsallocpoints(copy, n2, nullptr);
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
