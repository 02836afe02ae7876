// Point evaluation of a cubic curve and a bicubic patch, 1e6 points per
// iteration, through the kernel's evaluators and through a plain de Boor
// evaluation written here (binary span search, repeated linear
// interpolation), so that the ratio shows the cost of the kernel's way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "eval/evaluate.h"

namespace {

constexpr int kPoints = 1000000;
constexpr int kGrid = 1000;  // kGrid x kGrid patch parameters
constexpr int kOrder = 4;
constexpr int kCurvePoints = 24;
constexpr int kNet = 12;  // kNet x kNet patch points

std::vector<float> clamped_knots(int n, int k)
{
    std::vector<float> kn(size_t(n + k));
    for (int i = 0; i < n + k; i++)
        kn[size_t(i)] = i < k ? 0.0f : i >= n ? 1.0f : float(i - k + 1) / float(n - k + 1);
    return kn;
}

hpoint sample_point(int i, int j)
{
    float w = 1.0f + 0.5f * float((i + 2 * j) % 3);
    return hpoint{float(std::sin(0.7 * i + j)) * w, float(std::cos(0.3 * i - j)) * w, float(0.1 * i * j) * w, w};
}

nurbs *bench_curve()
{
    std::vector<float> kn = clamped_knots(kCurvePoints, kOrder);
    std::vector<hpoint> p;
    for (int i = 0; i < kCurvePoints; i++)
        p.push_back(sample_point(i, 0));
    knotvector kv{0, kOrder, kCurvePoints, 0, kn.data()};
    return makenurbs(nullptr, nullptr, &kv, p.data());
}

nurbs *bench_patch()
{
    std::vector<float> kn = clamped_knots(kNet, kOrder);
    std::vector<hpoint> p;
    for (int v = 0; v < kNet; v++)
        for (int u = 0; u < kNet; u++)
            p.push_back(sample_point(u, v));
    knotvector kv{0, kOrder, kNet, 0, kn.data()};
    return makenurbs(nullptr, &kv, &kv, p.data());
}

// ---- textbook de Boor ----

int find_span(const float *kn, int n, int p, double t)
{
    if (t >= kn[n])
        return n - 1;
    if (t <= kn[p])
        return p;
    return int(std::upper_bound(kn + p, kn + n + 1, float(t)) - kn) - 1;
}

// Repeated linear interpolation of the p + 1 points d of the span s, in place.
hpoint de_boor_levels(const float *kn, hpoint *d, int s, int p, double t)
{
    for (int r = 1; r <= p; r++) {
        for (int j = p; j >= r; j--) {
            const int i = s - p + j;
            double a = (t - kn[i]) / (double(kn[i + p + 1 - r]) - kn[i]);
            d[j] = hpoint{float((1 - a) * d[j - 1].wx + a * d[j].wx), float((1 - a) * d[j - 1].wy + a * d[j].wy),
                          float((1 - a) * d[j - 1].wz + a * d[j].wz), float((1 - a) * d[j - 1].w + a * d[j].w)};
        }
    }
    return d[p];
}

hpoint de_boor(const float *kn, const hpoint *P, int n, int p, double t)
{
    const int s = find_span(kn, n, p, t);
    hpoint d[kOrder];
    std::copy(P + s - p, P + s + 1, d);
    return de_boor_levels(kn, d, s, p, t);
}

// Each of the p + 1 rows of the v span along u, then those points along v.
hpoint de_boor_patch(const float *kn, const hpoint *P, int n, int p, double v, double u)
{
    const int sv = find_span(kn, n, p, v);
    hpoint rows[kOrder];
    for (int r = 0; r <= p; r++)
        rows[r] = de_boor(kn, P + size_t(sv - p + r) * n, n, p, u);
    return de_boor_levels(kn, rows, sv, p, v);
}

double sum(const hpoint &p)
{
    return double(p.wx) + p.wy + p.wz + p.w;
}

// The reference must compute the same points as the kernel.
bool agrees(const hpoint &a, const hpoint &b)
{
    return std::fabs(a.wx - b.wx) + std::fabs(a.wy - b.wy) + std::fabs(a.wz - b.wz) + std::fabs(a.w - b.w) < 1e-4;
}

// ---- benchmarks ----

void BM_CurveEval(benchmark::State &state)
{
    nurbs *nu = bench_curve();
    for (auto _ : state) {
        double acc = 0;
        for (int i = 0; i < kPoints; i++) {
            hpoint P;
            curveeval(nu, double(i) / (kPoints - 1), &P, nullptr, nullptr);
            acc += sum(P);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    nurbsdel(nu);
}

void BM_CurveDeBoorReference(benchmark::State &state)
{
    nurbs *nu = bench_curve();
    const float *kn = nu->knotv[KNOT_U].knots;
    for (double t : {0.0, 0.37, 0.5, 1.0}) {
        hpoint P;
        curveeval(nu, t, &P, nullptr, nullptr);
        if (!agrees(P, de_boor(kn, nu->points, kCurvePoints, kOrder - 1, t)))
            state.SkipWithError("reference differs from the kernel");
    }
    for (auto _ : state) {
        double acc = 0;
        for (int i = 0; i < kPoints; i++)
            acc += sum(de_boor(kn, nu->points, kCurvePoints, kOrder - 1, double(i) / (kPoints - 1)));
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    nurbsdel(nu);
}

void BM_PatchEval(benchmark::State &state)
{
    nurbs *nu = bench_patch();
    for (auto _ : state) {
        double acc = 0;
        for (int i = 0; i < kGrid; i++)
            for (int j = 0; j < kGrid; j++) {
                hpoint P;
                patcheval(nu, double(i) / (kGrid - 1), double(j) / (kGrid - 1), &P, nullptr, nullptr);
                acc += sum(P);
            }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kGrid * kGrid);
    nurbsdel(nu);
}

void BM_PatchDeBoorReference(benchmark::State &state)
{
    nurbs *nu = bench_patch();
    const float *kn = nu->knotv[KNOT_U].knots;
    for (double t : {0.0, 0.37, 0.5, 1.0}) {
        hpoint P;
        patcheval(nu, t, 1 - t * t, &P, nullptr, nullptr);
        if (!agrees(P, de_boor_patch(kn, nu->points, kNet, kOrder - 1, t, 1 - t * t)))
            state.SkipWithError("reference differs from the kernel");
    }
    for (auto _ : state) {
        double acc = 0;
        for (int i = 0; i < kGrid; i++)
            for (int j = 0; j < kGrid; j++)
                acc += sum(de_boor_patch(kn, nu->points, kNet, kOrder - 1, double(i) / (kGrid - 1),
                                         double(j) / (kGrid - 1)));
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kGrid * kGrid);
    nurbsdel(nu);
}

}  // namespace

BENCHMARK(BM_CurveEval)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveDeBoorReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchEval)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchDeBoorReference)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
