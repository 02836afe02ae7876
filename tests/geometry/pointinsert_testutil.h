// Random curves and patches and shape comparison for the tests of point
// insertion, deletion and splitting.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/nurbs.h"
#include "edit/closing.h"
#include "eval/evaluate.h"
#include "nurbs_testutil.h"

namespace pointtest {

// k + n knots over [0, 1] with random interior breaks at least 0.05 apart:
// clamped, or periodic with period 1.
inline std::vector<float> random_knots(std::mt19937 &rng, int k, int n, bool closed)
{
    std::uniform_real_distribution<double> U(0.0, 1.0);
    const int spans = n - k + 1;
    std::vector<double> b(size_t(spans) + 1);
    for (int i = 0; i <= spans; i++)
        b[size_t(i)] = i + 0.2 + 0.6 * U(rng);  // one break per unit, jittered
    b.front() = 0;
    b.back() = spans;
    std::vector<float> kn(size_t(k + n));
    for (int i = 0; i <= spans; i++)
        kn[size_t(k - 1 + i)] = float(b[size_t(i)] / spans);
    for (int i = 0; i < k - 1; i++) {
        kn[size_t(i)] = closed ? kn[size_t(n - k + 1 + i)] - 1 : 0;
        kn[size_t(n + 1 + i)] = closed ? kn[size_t(k + i)] + 1 : 1;
    }
    return kn;
}

// count homogeneous points in [-2, 2]^3, weights in [0.5, 2] when rational;
// the last wrap points repeat the first ones.
inline std::vector<hpoint> random_points(std::mt19937 &rng, int count, bool rational, int wrap = 0)
{
    std::uniform_real_distribution<float> X(-2, 2), W(0.5f, 2.0f);
    std::vector<hpoint> p;
    for (int i = 0; i < count - wrap; i++) {
        const float w = rational ? W(rng) : 1.0f;
        p.push_back({X(rng) * w, X(rng) * w, X(rng) * w, w});
    }
    for (int i = 0; i < wrap; i++)
        p.push_back(p[size_t(i)]);
    return p;
}

inline nurbs *random_curve(std::mt19937 &rng, int k, int n, bool closed, bool rational)
{
    return nurbstest::make_curve(k, random_knots(rng, k, n, closed),
                                 random_points(rng, n, rational, closed ? k - 1 : 0), closed);
}

// A patch with open directions, then closed in the directions asked for.
inline nurbs *random_patch(std::mt19937 &rng, int kv, int nv, int ku, int nu_, bool rational,
                           bool close_v = false, bool close_u = false)
{
    nurbs *p = nurbstest::make_patch(kv, random_knots(rng, kv, nv, false), nv, ku,
                                     random_knots(rng, ku, nu_, false), nu_,
                                     random_points(rng, nv * nu_, rational));
    if (close_v) {
        EXPECT_EQ(patchclose(p, KNOT_V), 1);
    }
    if (close_u) {
        EXPECT_EQ(patchclose(p, KNOT_U), 1);
    }
    return p;
}

inline point3 euclid(const hpoint &h)
{
    return {double(h.wx) / h.w, double(h.wy) / h.w, double(h.wz) / h.w};
}

inline point3 curve_at(const nurbs *nu, double t)
{
    hpoint p{};
    curveeval(nu, t, &p, nullptr, nullptr);
    return euclid(p);
}

inline point3 patch_at(const nurbs *nu, double v, double u)
{
    hpoint p{};
    patcheval(nu, v, u, &p, nullptr, nullptr);
    return euclid(p);
}

inline double dist(const point3 &a, const point3 &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

inline void range(const nurbs *nu, int d, double &lo, double &hi)
{
    const knotvector &kv = nu->knotv[d];
    lo = kv.knots[kv.order - 1];
    hi = kv.knots[kv.n];
}

// Samples of a curve over its range (ends included).
inline std::vector<point3> curve_samples(const nurbs *nu, int count = 61)
{
    double lo, hi;
    range(nu, KNOT_U, lo, hi);
    std::vector<point3> s;
    for (int i = 0; i < count; i++)
        s.push_back(curve_at(nu, lo + (hi - lo) * i / (count - 1)));
    return s;
}

inline std::vector<point3> patch_samples(const nurbs *nu, int count = 13)
{
    double vlo, vhi, ulo, uhi;
    range(nu, KNOT_V, vlo, vhi);
    range(nu, KNOT_U, ulo, uhi);
    std::vector<point3> s;
    for (int i = 0; i < count; i++)
        for (int j = 0; j < count; j++)
            s.push_back(patch_at(nu, vlo + (vhi - vlo) * i / (count - 1), ulo + (uhi - ulo) * j / (count - 1)));
    return s;
}

// Largest distance between corresponding samples.
inline double max_deviation(const std::vector<point3> &a, const std::vector<point3> &b)
{
    EXPECT_EQ(a.size(), b.size());
    double m = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++)
        m = std::max(m, dist(a[i], b[i]));
    return m;
}

// Tolerance of shape comparisons for coordinates up to about 2 (rational
// curves with weights down to 0.5 magnify the float rounding).
inline constexpr double SHAPE_TOL = 2e-4;

// A value that lies inside a span, away from every knot.
inline float inner_parameter(std::mt19937 &rng, const knotvector &kv)
{
    std::uniform_int_distribution<int> S(kv.order - 1, kv.n - 1);
    for (;;) {
        const int s = S(rng);
        const float a = kv.knots[s], b = kv.knots[s + 1];
        if (b - a > 0.01f)
            return a + (b - a) * std::uniform_real_distribution<float>(0.2f, 0.8f)(rng);
    }
}

using nurbstest::knots_of;

inline std::vector<uint8_t> tag_bytes(const netag *t)
{
    return t && t->data ? std::vector<uint8_t>(t->data, t->data + t->size) : std::vector<uint8_t>{};
}

// Main tag array with byte i = i + 1 (so every byte tells its point).
inline void number_tags(nurbs *nu)
{
    nurbsnewtags(nu);
    for (int i = 0; i < nu->tags->size; i++)
        nu->tags->data[i] = uint8_t(i + 1);
}

}  // namespace pointtest
