// Records on the text lines the oracle scripts exchange with their drivers:
// "C" or "P", then per knot vector "order n closed" and its knots, then the
// homogeneous points (x*w y*w z*w w). Shared by the oracle drivers.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/knotvector.h"
#include "core/nurbs.h"

namespace oracle_records {

inline bool read_floats(std::vector<float> &out, size_t count)
{
    out.resize(count);
    for (size_t i = 0; i < count; i++)
        if (scanf("%f", &out[i]) != 1)
            return false;
    return true;
}

inline bool read_vector(knotvector &kv, std::vector<float> &knots)
{
    int k, n, closed;
    if (scanf("%d %d %d", &k, &n, &closed) != 3 || k < 2 || n < k || n > 10000 ||
        !read_floats(knots, size_t(k + n)))
        return false;
    kv = knotvector{closed ? KNOT_CLOSED : 0, k, n, 0, knots.data()};
    return true;
}

inline nurbs *read_record()
{
    char kind[4];
    if (scanf("%3s", kind) != 1)
        return nullptr;
    knotvector kv{}, ku{};
    std::vector<float> knots_v, knots_u, pts;
    const bool patch = strcmp(kind, "P") == 0;
    if (patch && !read_vector(kv, knots_v))
        return nullptr;
    if (!read_vector(ku, knots_u))
        return nullptr;
    if (!read_floats(pts, size_t(4 * ku.n * (patch ? kv.n : 1))))
        return nullptr;
    return makenurbs(nullptr, patch ? &kv : nullptr, &ku, reinterpret_cast<const hpoint *>(pts.data()));
}

inline void print_vector(const knotvector &kv)
{
    printf(" %d %d %d", kv.order, kv.n, kv.flags & KNOT_CLOSED);
    for (int i = 0; i < kv.order + kv.n; i++)
        printf(" %.9g", double(kv.knots[i]));
}

inline void print_record(const nurbs *nu)
{
    if (!nu) {
        printf("null\n");
        return;
    }
    printf(nu->type == Patch ? "P" : "C");
    if (nu->type == Patch)
        print_vector(nu->knotv[KNOT_V]);
    print_vector(nu->knotv[KNOT_U]);
    const int32_t count = nurbspointcount(nu);
    for (int i = 0; i < count; i++) {
        const hpoint &p = nu->points[i];
        printf(" %.9g %.9g %.9g %.9g", double(p.wx), double(p.wy), double(p.wz), double(p.w));
    }
    printf("\n");
}


}  // namespace oracle_records
