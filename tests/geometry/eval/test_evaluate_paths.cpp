// Curve and patch points against a plain evaluation written here: the span
// by its definition, the Cox-de Boor recursion over every basis function of
// order 1 .. k started from that span's indicator, one sum over all control
// points. Knot vectors chosen to trip the shortcuts of the evaluator (kept
// spans and reciprocals, the span map and table, the basis kept along a
// grid row, the short paths of the point alone): repeated knots, knots of
// multiplicity equal to the order, very uneven spans, parameters exactly on
// knots and at the range end, in order and in no order, orders 2 to 6.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/nurbs.h"
#include "eval/evaluate.h"
#include "nurbs_testutil.h"

using nurbstest::make_curve;
using nurbstest::make_patch;

namespace {

// The span of t as evalspan defines it: the one holding t, beyond the range
// end the last that is not empty, below it the first that is not empty.
int defined_span(const std::vector<float> &kn, int k, int n, double t)
{
    const int lo = k - 1, hi = n - 1;
    for (int s = lo; s <= hi; s++)
        if (kn[size_t(s)] <= t && t < kn[size_t(s) + 1])
            return s;
    if (t >= kn[size_t(hi) + 1]) {
        int s = hi;
        while (s > lo && !(kn[size_t(s)] < kn[size_t(s) + 1]))
            s--;
        return s;
    }
    int s = lo;
    while (s < hi && !(kn[size_t(s)] < kn[size_t(s) + 1]))
        s++;
    return s;
}

// All n basis values at t on the span s (0 / 0 taken as 0).
std::vector<double> all_basis(const std::vector<float> &kn, int k, int n, double t)
{
    const int s = defined_span(kn, k, n, t);
    const size_t m = kn.size() - 1;
    std::vector<double> N(m, 0.0);
    N[size_t(s)] = 1.0;
    for (int r = 2; r <= k; r++) {
        for (size_t i = 0; i + size_t(r) < kn.size(); i++) {
            const double dl = double(kn[i + size_t(r) - 1]) - kn[i];
            const double dr = double(kn[i + size_t(r)]) - kn[i + 1];
            const double a = dl > 0 ? (t - kn[i]) / dl * N[i] : 0.0;
            const double b = dr > 0 ? (kn[i + size_t(r)] - t) / dr * N[i + 1] : 0.0;
            N[i] = a + b;
        }
    }
    N.resize(size_t(n));
    return N;
}

struct Sum {
    double v[4] = {0, 0, 0, 0};
    double scale[4] = {0, 0, 0, 0};  // sum of |terms|, for the tolerance
    void add(double c, const hpoint &p)
    {
        const double q[4] = {p.wx, p.wy, p.wz, p.w};
        for (int i = 0; i < 4; i++) {
            v[i] += c * q[i];
            scale[i] += std::fabs(c * q[i]);
        }
    }
};

// The kernel rounds a sum formed in double once to float: it may differ
// from the plain sum by a float's rounding and the rounding of the terms.
void expect_point(const hpoint &got, const Sum &want, const std::string &where)
{
    const double g[4] = {got.wx, got.wy, got.wz, got.w};
    for (int i = 0; i < 4; i++)
        ASSERT_NEAR(g[i], want.v[i], 1e-7 * std::fabs(want.v[i]) + 1e-13 * want.scale[i] + 1e-30)
            << where << " component " << i;
}

hpoint test_point(int i, int j)
{
    const float w = 0.5f + 0.25f * float((3 * i + 5 * j) % 7);
    return hpoint{float(std::sin(1.3 * i + 0.4 * j)) * w, float(std::cos(0.7 * i - j)) * w,
                  float(0.1 * i - 0.3 * j) * w, w};
}

struct KnotCase {
    std::string name;
    std::vector<float> knots;  // n + k of them
};

// Knot vectors of order k over about n points.
std::vector<KnotCase> knot_cases(int k)
{
    std::vector<KnotCase> out;
    auto clamped = [k](std::vector<float> interior) {
        std::vector<float> kn(size_t(k), 0.0f);
        kn.insert(kn.end(), interior.begin(), interior.end());
        kn.insert(kn.end(), size_t(k), 1.0f);
        return kn;
    };
    std::vector<float> even;
    for (int i = 1; i < 12; i++)
        even.push_back(float(i) / 12.0f);
    out.push_back({"even", clamped(even)});
    // An interior knot repeated k - 1 times (a corner) and one k times (a
    // break: the point jumps there, the span rule takes the right side).
    std::vector<float> repeated = {0.1f, 0.3f};
    repeated.insert(repeated.end(), size_t(k - 1), 0.4f);
    repeated.push_back(0.5f);
    repeated.insert(repeated.end(), size_t(k), 0.7f);
    repeated.push_back(0.9f);
    out.push_back({"repeated", clamped(repeated)});
    // Spans from 1e-5 wide to half the range side by side.
    out.push_back({"very uneven", clamped({1e-5f, 2e-5f, 2.5e-5f, 0.5f, 0.500001f, 0.75f, 0.99999f})});
    std::vector<float> squares;
    for (int i = 1; i < 40; i++)
        squares.push_back(float(i * i) / 1600.0f);
    out.push_back({"squares", clamped(squares)});
    // Unclamped (periodic style), a range away from 0.
    std::vector<float> open;
    for (int i = 0; i < 14 + k; i++)
        open.push_back(100.0f + 0.5f * float(i) + (i % 3 == 0 ? 0.125f : 0.0f));
    out.push_back({"unclamped, offset range", open});
    return out;
}

// Knots, the floats next to them, midpoints, the range ends, a few
// parameters past them, and points spread over the range.
std::vector<double> parameters(const std::vector<float> &kn, int k, int n)
{
    const double lo = kn[size_t(k - 1)], hi = kn[size_t(n)];
    std::vector<double> ts = {lo, hi, std::nextafter(hi, hi - 1.0)};
    for (size_t i = size_t(k - 1); i <= size_t(n); i++) {
        ts.push_back(kn[i]);
        ts.push_back(std::nextafter(kn[i], 1e9f));
        if (kn[i] > lo)
            ts.push_back(std::nextafter(kn[i], -1e9f));
        if (i < size_t(n))
            ts.push_back(0.5 * (double(kn[i]) + kn[i + 1]));
    }
    for (int i = 0; i <= 300; i++)
        ts.push_back(lo + (hi - lo) * double(i) / 300.0);
    ts.erase(std::remove_if(ts.begin(), ts.end(), [&](double t) { return t < lo || t > hi; }), ts.end());
    return ts;
}

// The parameters in order, in no order, then in order again (the
// evaluator's memory in every state).
std::vector<double> three_orders(std::vector<double> ts)
{
    std::sort(ts.begin(), ts.end());
    std::vector<double> shuffled = ts;
    for (size_t i = shuffled.size() - 1; i > 0; i--)
        std::swap(shuffled[i], shuffled[(i * 7919 + 13) % (i + 1)]);
    std::vector<double> all = ts;
    all.insert(all.end(), shuffled.begin(), shuffled.end());
    all.insert(all.end(), ts.begin(), ts.end());
    return all;
}

}  // namespace

TEST(EvaluatePaths, CurvePointsAgreeWithThePlainSumOnTrickyKnots)
{
    for (int k = 2; k <= 6; k++) {
        for (const KnotCase &c : knot_cases(k)) {
            const int n = int(c.knots.size()) - k;
            std::vector<hpoint> p;
            for (int i = 0; i < n; i++)
                p.push_back(test_point(i, k));
            nurbs *nu = make_curve(k, c.knots, p);
            ASSERT_NE(nu, nullptr);
            for (double t : three_orders(parameters(c.knots, k, n))) {
                const std::vector<double> N = all_basis(c.knots, k, n, t);
                Sum want;
                for (int i = 0; i < n; i++)
                    want.add(N[size_t(i)], p[size_t(i)]);
                const std::string where = c.name + ", order " + std::to_string(k) + ", t " + std::to_string(t);
                hpoint alone, with_d1, raw;
                hpoint d1;
                curveeval(nu, t, &alone, nullptr, nullptr);
                curveeval(nu, t, &with_d1, &d1, nullptr);
                curveevalraw(nu->knotv[KNOT_U].knots, k, n, 0, nu->points, t, &raw, nullptr, nullptr);
                expect_point(alone, want, where + " (point alone)");
                expect_point(with_d1, want, where + " (with derivative)");
                expect_point(raw, want, where + " (raw arrays)");
            }
            nurbsdel(nu);
        }
    }
}

TEST(EvaluatePaths, PatchPointsAgreeWithThePlainSumOnTrickyKnots)
{
    for (int k = 2; k <= 5; k++) {
        const std::vector<KnotCase> cases = knot_cases(k);
        // Each case along u with the next along v, so that every vector
        // meets another.
        for (size_t ci = 0; ci < cases.size(); ci++) {
            const KnotCase &cu = cases[ci], &cv = cases[(ci + 1) % cases.size()];
            const int nu_ = int(cu.knots.size()) - k, nv = int(cv.knots.size()) - k;
            std::vector<hpoint> p;
            for (int v = 0; v < nv; v++)
                for (int u = 0; u < nu_; u++)
                    p.push_back(test_point(u, v));
            nurbs *nu = make_patch(k, cv.knots, nv, k, cu.knots, nu_, p);
            ASSERT_NE(nu, nullptr);
            // A grid row by row (v fixed along each row), then in no order.
            std::vector<double> us = parameters(cu.knots, k, nu_), vs = parameters(cv.knots, k, nv);
            std::vector<std::pair<size_t, size_t>> grid;
            for (size_t i = 0; i < vs.size(); i += 7)
                for (size_t j = 0; j < us.size(); j += 3)
                    grid.push_back({i, j});
            const size_t rows = grid.size();
            for (size_t i = 0; i < rows; i += 5)
                grid.push_back(grid[(i * 7919) % rows]);
            std::vector<std::vector<double>> basis_u, basis_v;
            for (double u : us)
                basis_u.push_back(all_basis(cu.knots, k, nu_, u));
            for (double v : vs)
                basis_v.push_back(all_basis(cv.knots, k, nv, v));
            for (const auto &[i, j] : grid) {
                const double v = vs[i], u = us[j];
                const std::vector<double> &Nu = basis_u[j], &Nv = basis_v[i];
                Sum want;
                for (int r = 0; r < nv; r++)
                    for (int j = 0; j < nu_; j++)
                        if (Nv[size_t(r)] != 0 && Nu[size_t(j)] != 0)
                            want.add(Nv[size_t(r)] * Nu[size_t(j)], p[size_t(r * nu_ + j)]);
                const std::string where = cu.name + " x " + cv.name + ", order " + std::to_string(k) + ", v " +
                                          std::to_string(v) + " u " + std::to_string(u);
                hpoint alone, with_du, du;
                patcheval(nu, v, u, &alone, nullptr, nullptr);
                patcheval(nu, v, u, &with_du, nullptr, &du);
                expect_point(alone, want, where + " (point alone)");
                expect_point(with_du, want, where + " (with derivative)");
            }
            nurbsdel(nu);
        }
    }
}

// The v basis kept along a grid row is the one of the knots as they are:
// a knot of the v vector changed in place between two calls at the same
// parameters gives the point of the changed patch.
TEST(EvaluatePaths, PatchRowBasisFollowsKnotsChangedInPlace)
{
    std::vector<float> kv = {0, 0, 0, 0, 0.3f, 0.6f, 1, 1, 1, 1}, ku = {0, 0, 0, 0.5f, 1, 1, 1};
    std::vector<hpoint> p;
    for (int v = 0; v < 6; v++)
        for (int u = 0; u < 4; u++)
            p.push_back(test_point(u, v));
    nurbs *nu = make_patch(4, kv, 6, 3, ku, 4, p);
    nurbs *nu4 = make_patch(4, kv, 6, 4, {0, 0, 0, 0, 1, 1, 1, 1}, 4, p);
    std::vector<float> moved = kv;
    moved[5] = 0.55f;
    nurbs *fresh = make_patch(4, moved, 6, 3, ku, 4, p);
    nurbs *fresh4 = make_patch(4, moved, 6, 4, {0, 0, 0, 0, 1, 1, 1, 1}, 4, p);
    for (double u : {0.2, 0.7}) {
        for (auto [a, b] : {std::pair{nu, fresh}, std::pair{nu4, fresh4}}) {
            hpoint before, after, want;
            a->knotv[KNOT_V].knots[5] = 0.6f;
            patcheval(a, 0.45, u, &before, nullptr, nullptr);
            patcheval(a, 0.45, u, &before, nullptr, nullptr);
            a->knotv[KNOT_V].knots[5] = 0.55f;
            patcheval(a, 0.45, u, &after, nullptr, nullptr);
            patcheval(b, 0.45, u, &want, nullptr, nullptr);
            EXPECT_NE(before.wx, after.wx) << u;
            EXPECT_EQ(after.wx, want.wx) << u;
            EXPECT_EQ(after.wy, want.wy) << u;
            EXPECT_EQ(after.wz, want.wz) << u;
            EXPECT_EQ(after.w, want.w) << u;
        }
    }
    nurbsdel(fresh4);
    nurbsdel(fresh);
    nurbsdel(nu4);
    nurbsdel(nu);
}
