// Point evaluation through the kernel (curveeval, patcheval) beside a
// textbook evaluation written here without any kernel call: binary span
// search, the Cox-de Boor basis functions, one weighted sum of the
// single-precision control points in double precision.
//
//   a rational cubic curve of 200 control points, 1e6 parameters in order
//   the same curve, the same parameters shuffled
//   the same with unevenly spread knots (spans growing along the curve),
//   parameters in order and shuffled
//   a bicubic rational patch of 20 x 20 points, a 1000 x 1000 grid
//
// Every iteration times one pass of the kernel and one pass of the textbook
// loop, interleaved, over the same record and parameters. The reported time
// is the kernel's; the counters give both passes in ms, their ratio
// (kernel / textbook: below 1 the kernel is faster), the same in processor
// time of the thread (cpu_ratio: steadier on a loaded machine) and the
// largest difference between the points of the two (Euclidean, x/w).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <time.h>

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "eval/evaluate.h"

namespace {

constexpr int kPoints = 1000000;
constexpr int kGrid = 1000;  // kGrid x kGrid patch parameters
constexpr int kOrder = 4;
constexpr int kCurvePoints = 200;
constexpr int kNet = 20;  // kNet x kNet patch points

// Clamped knots on [0, 1]; uneven: the interior knots at the squares of
// even steps, so that the spans grow along the range.
std::vector<float> clamped_knots(int n, int k, bool uneven = false)
{
    std::vector<float> kn(size_t(n + k));
    for (int i = 0; i < n + k; i++) {
        const float x = i < k ? 0.0f : i >= n ? 1.0f : float(i - k + 1) / float(n - k + 1);
        kn[size_t(i)] = uneven ? x * x : x;
    }
    return kn;
}

// Homogeneous control points with weights between 0.5 and 2.
hpoint sample_point(int i, int j)
{
    const float w = 0.5f + 1.5f * float((i * 7 + j * 3) % 11) / 10.0f;
    return hpoint{float(std::sin(0.7 * i + j)) * w, float(std::cos(0.3 * i - j)) * w, float(0.01 * i * j) * w, w};
}

nurbs *bench_curve(bool uneven)
{
    std::vector<float> kn = clamped_knots(kCurvePoints, kOrder, uneven);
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

// ---- the textbook evaluation ----

// The span s with U[s] <= t < U[s+1] among p .. n-1 (n control points),
// the last one at the end of the range.
int find_span(const float *U, int n, int p, double t)
{
    if (t >= U[n])
        return n - 1;
    if (t <= U[p])
        return p;
    int lo = p, hi = n;
    int mid = (lo + hi) / 2;
    while (t < U[mid] || t >= U[mid + 1]) {
        if (t < U[mid])
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    return mid;
}

// The p + 1 basis functions that are not zero on span s (Cox-de Boor).
void basis_funs(const float *U, int s, double t, int p, double *N)
{
    double left[kOrder + 1], right[kOrder + 1];
    N[0] = 1.0;
    for (int j = 1; j <= p; j++) {
        left[j] = t - U[s + 1 - j];
        right[j] = U[s + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; r++) {
            const double temp = N[r] / (right[r + 1] + left[j - r]);
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
}

hpoint textbook_curve(const float *U, const hpoint *P, int n, double t)
{
    constexpr int p = kOrder - 1;
    const int s = find_span(U, n, p, t);
    double N[kOrder];
    basis_funs(U, s, t, p, N);
    double x = 0, y = 0, z = 0, w = 0;
    for (int j = 0; j <= p; j++) {
        const hpoint &q = P[s - p + j];
        x += N[j] * q.wx;
        y += N[j] * q.wy;
        z += N[j] * q.wz;
        w += N[j] * q.w;
    }
    return hpoint{float(x), float(y), float(z), float(w)};
}

hpoint textbook_patch(const float *U, const hpoint *P, int n, double v, double u)
{
    constexpr int p = kOrder - 1;
    const int su = find_span(U, n, p, u), sv = find_span(U, n, p, v);
    double Nu[kOrder], Nv[kOrder];
    basis_funs(U, su, u, p, Nu);
    basis_funs(U, sv, v, p, Nv);
    double x = 0, y = 0, z = 0, w = 0;
    for (int r = 0; r <= p; r++) {
        const hpoint *row = P + size_t(sv - p + r) * n + (su - p);
        for (int j = 0; j <= p; j++) {
            const double c = Nv[r] * Nu[j];
            x += c * row[j].wx;
            y += c * row[j].wy;
            z += c * row[j].wz;
            w += c * row[j].w;
        }
    }
    return hpoint{float(x), float(y), float(z), float(w)};
}

// ---- the comparison ----

double euclidean_difference(const hpoint &a, const hpoint &b)
{
    return std::max({std::fabs(double(a.wx) / a.w - double(b.wx) / b.w), std::fabs(double(a.wy) / a.w - double(b.wy) / b.w),
                     std::fabs(double(a.wz) / a.w - double(b.wz) / b.w)});
}

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Processor time of the calling thread in seconds.
double thread_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Runs kernel and textbook passes interleaved; each pass fills its own
// output so that neither can be optimised away.
template <class Kernel, class Textbook>
void side_by_side(benchmark::State &state, int count, Kernel kernel, Textbook textbook)
{
    std::vector<hpoint> mine(static_cast<size_t>(count)), theirs(static_cast<size_t>(count));
    double kernel_s = 0, textbook_s = 0, kernel_cpu = 0, textbook_cpu = 0;
    for (auto _ : state) {
        const double ca = thread_seconds();
        const auto a = clock_type::now();
        kernel(mine.data());
        const double k = seconds_since(a);
        const double cb = thread_seconds();
        const auto b = clock_type::now();
        textbook(theirs.data());
        const double t = seconds_since(b);
        kernel_cpu += cb - ca;
        textbook_cpu += thread_seconds() - cb;
        benchmark::DoNotOptimize(mine.data());
        benchmark::DoNotOptimize(theirs.data());
        state.SetIterationTime(k);
        kernel_s += k;
        textbook_s += t;
    }
    double worst = 0;
    for (size_t i = 0; i < mine.size(); i++)
        worst = std::max(worst, euclidean_difference(mine[i], theirs[i]));
    const double n = double(state.iterations());
    state.counters["kernel_ms"] = 1e3 * kernel_s / n;
    state.counters["textbook_ms"] = 1e3 * textbook_s / n;
    state.counters["ratio"] = kernel_s / textbook_s;
    state.counters["cpu_ratio"] = kernel_cpu / textbook_cpu;
    state.counters["maxdiff"] = worst;
}

void curve_row(benchmark::State &state, bool shuffled, bool uneven = false)
{
    nurbs *nu = bench_curve(uneven);
    std::vector<double> ts(kPoints);
    for (int i = 0; i < kPoints; i++)
        ts[size_t(i)] = double(i) / (kPoints - 1);
    if (shuffled)
        std::shuffle(ts.begin(), ts.end(), std::mt19937(25));
    const float *U = nu->knotv[KNOT_U].knots;
    const hpoint *P = nu->points;
    side_by_side(
        state, kPoints,
        [&](hpoint *out) {
            for (int i = 0; i < kPoints; i++)
                curveeval(nu, ts[size_t(i)], &out[i], nullptr, nullptr);
        },
        [&](hpoint *out) {
            for (int i = 0; i < kPoints; i++)
                out[i] = textbook_curve(U, P, kCurvePoints, ts[size_t(i)]);
        });
    nurbsdel(nu);
}

void BM_CurveInOrder(benchmark::State &state)
{
    curve_row(state, false);
}

void BM_CurveShuffled(benchmark::State &state)
{
    curve_row(state, true);
}

void BM_CurveUnevenInOrder(benchmark::State &state)
{
    curve_row(state, false, true);
}

void BM_CurveUnevenShuffled(benchmark::State &state)
{
    curve_row(state, true, true);
}

void BM_Patch(benchmark::State &state)
{
    nurbs *nu = bench_patch();
    const float *U = nu->knotv[KNOT_U].knots;
    const hpoint *P = nu->points;
    side_by_side(
        state, kGrid * kGrid,
        [&](hpoint *out) {
            for (int i = 0; i < kGrid; i++)
                for (int j = 0; j < kGrid; j++)
                    patcheval(nu, double(i) / (kGrid - 1), double(j) / (kGrid - 1), &out[i * kGrid + j], nullptr,
                              nullptr);
        },
        [&](hpoint *out) {
            for (int i = 0; i < kGrid; i++)
                for (int j = 0; j < kGrid; j++)
                    out[i * kGrid + j] =
                        textbook_patch(U, P, kNet, double(i) / (kGrid - 1), double(j) / (kGrid - 1));
        });
    nurbsdel(nu);
}

}  // namespace

BENCHMARK(BM_CurveInOrder)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CurveShuffled)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CurveUnevenInOrder)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CurveUnevenShuffled)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Patch)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
