// Small helpers shared by the tests of evaluation, walks and the dump.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "logcapture.h"

namespace nurbstest {

using logcapture::LogCapture;

// The order + n knots of a knot vector (none when it has no knots), of a
// record's vector in direction d.
inline std::vector<float> knots_of(const knotvector &kv)
{
    return kv.knots ? std::vector<float>(kv.knots, kv.knots + kv.order + kv.n) : std::vector<float>();
}

inline std::vector<float> knots_of(const nurbs *nu, int d = KNOT_U)
{
    return knots_of(nu->knotv[d]);
}

// A record deleted at the end of the scope.
struct curve_ptr {
    nurbs *nu;
    explicit curve_ptr(nurbs *n) : nu(n) {}
    ~curve_ptr() { nurbsdel(nu); }
    curve_ptr(const curve_ptr &) = delete;
    curve_ptr &operator=(const curve_ptr &) = delete;
};

// A Curve record with the given knots (order + n of them) and points.
inline nurbs *make_curve(int order, std::vector<float> knots, const std::vector<hpoint> &points,
                         bool closed = false)
{
    knotvector kv{closed ? KNOT_CLOSED : 0, order, int32_t(points.size()), 0, knots.data()};
    return makenurbs(nullptr, nullptr, &kv, points.data());
}

// A Patch record, points u fastest.
inline nurbs *make_patch(int order_v, std::vector<float> knots_v, int n_v, int order_u,
                         std::vector<float> knots_u, int n_u, const std::vector<hpoint> &points)
{
    knotvector kv{0, order_v, n_v, 0, knots_v.data()};
    knotvector ku{0, order_u, n_u, 0, knots_u.data()};
    return makenurbs(nullptr, &kv, &ku, points.data());
}

}  // namespace nurbstest
