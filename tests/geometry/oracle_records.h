// Records on the text lines the oracle scripts exchange with their drivers:
// "C" or "P", then per knot vector "order n closed" and its knots, then the
// homogeneous points (x*w y*w z*w w); a curve without its letter where the
// request says it is one. Shared by the oracle drivers.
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

// A patch (with kv) or a curve (kv null): the knot vectors, then the points.
inline nurbs *read_knots_and_points(knotvector *kv)
{
    knotvector ku{};
    std::vector<float> knots_v, knots_u, pts;
    if (kv != nullptr && !read_vector(*kv, knots_v))
        return nullptr;
    if (!read_vector(ku, knots_u))
        return nullptr;
    if (!read_floats(pts, size_t(4 * ku.n * (kv != nullptr ? kv->n : 1))))
        return nullptr;
    return makenurbs(nullptr, kv, &ku, reinterpret_cast<const hpoint *>(pts.data()));
}

// A curve without its letter: "order n closed", the knots, the points.
inline nurbs *read_curve()
{
    return read_knots_and_points(nullptr);
}

inline nurbs *read_record()
{
    char kind[4];
    if (scanf("%3s", kind) != 1)
        return nullptr;
    knotvector kv{};
    return read_knots_and_points(strcmp(kind, "P") == 0 ? &kv : nullptr);
}

// " %.9g" per value.
inline void print_floats(const float *v, size_t count)
{
    for (size_t i = 0; i < count; i++)
        printf(" %.9g", double(v[i]));
}

// " x*w y*w z*w w" per point.
inline void print_points(const hpoint *p, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        printf(" %.9g %.9g %.9g %.9g", double(p[i].wx), double(p[i].wy), double(p[i].wz), double(p[i].w));
}

inline void print_vector(const knotvector &kv)
{
    printf(" %d %d %d", kv.order, kv.n, kv.flags & KNOT_CLOSED);
    print_floats(kv.knots, size_t(kv.order + kv.n));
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
    print_points(nu->points, nurbspointcount(nu));
    printf("\n");
}

// A chain of curves (through Next): "curves count", then per curve the line
// "curve n order", a line of its knots and a line of its points.
inline void print_path(const nurbs *first)
{
    int count = 0;
    for (const nurbs *nu = first; nu; nu = nu->Next)
        count++;
    printf("curves %d\n", count);
    for (const nurbs *nu = first; nu; nu = nu->Next) {
        const knotvector &kv = nu->knotv[KNOT_U];
        printf("curve %d %d\n", kv.n, kv.order);
        for (int i = 0; i < kv.n + kv.order; i++)
            printf("%.9g ", double(kv.knots[i]));
        printf("\n");
        for (int i = 0; i < kv.n; i++) {
            const hpoint &p = nu->points[i];
            printf("%.9g %.9g %.9g %.9g ", double(p.wx), double(p.wy), double(p.wz), double(p.w));
        }
        printf("\n");
    }
}

}  // namespace oracle_records
