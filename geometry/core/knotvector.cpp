#include "core/knotvector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/errlog.h"

namespace {

bool equal_knots(float a, float b)
{
    return std::fabs(a - b) < KNOT_EPS;
}

// k + n as a count of knots, 0 for an inconsistent header.
int32_t total(const knotvector *kv)
{
    int64_t t = static_cast<int64_t>(kv->order) + kv->n;
    return (t > 0 && t <= KNOT_MAXCOUNT) ? static_cast<int32_t>(t) : 0;
}

// True when the vector has an array with the range indices k-1 and n in it.
bool has_range(const knotvector *kv)
{
    return kv && kv->knots && kv->order >= 1 && kv->n >= kv->order - 1 && total(kv) > 0;
}

// Installs a freshly built array in dst. dst's old array is freed unless it
// belongs to src (a different vector that dst shares it with); when dst is
// src the old array has been read already and goes.
void replace_array(knotvector *dst, const knotvector *src, float *fresh)
{
    float *old = dst->knots;
    if (old && old != fresh && (dst == src || !src || old != src->knots))
        free(old);
    dst->knots = fresh;
}

// Inserts count copies of value before index into a vector of size knots.
std::vector<float> inserted(const float *knots, int32_t size, int32_t index, float value,
                            int32_t count)
{
    index = std::clamp(index, 0, size);
    std::vector<float> out(knots, knots + size);
    out.insert(out.begin() + index, static_cast<size_t>(std::max(count, 0)), value);
    return out;
}

// New malloc'd array holding the values (null and logged when it cannot be
// allocated).
float *to_array(const std::vector<float> &v)
{
    float *a = knotalloc(static_cast<int32_t>(v.size()));
    if (a && !v.empty())
        memcpy(a, v.data(), v.size() * sizeof(float));
    return a;
}

// Makes dst the vector of the given values with flags, order and n (dst may
// be src, whose array is then replaced). False when memory runs out (dst is
// left as it was).
bool install(knotvector *dst, const knotvector *src, const std::vector<float> &v, int32_t flags,
             int32_t order, int32_t n)
{
    float *fresh = to_array(v);
    if (!fresh && !v.empty())
        return false;
    replace_array(dst, src, fresh);
    dst->flags = flags;
    dst->order = order;
    dst->n = n;
    return true;
}

// One period of periodic vectors: each knot value with its multiplicity.
// Values are taken modulo the period 1 into [lo, lo + 1) (within KNOT_EPS),
// lo being the range start of the first vector looked at.
struct period_runs {
    float lo = 0;
    std::vector<std::pair<float, int32_t>> runs;  // value, multiplicity

    explicit period_runs(float start) : lo(start) {}

    // Adds every run of equal knots of kv (a periodic vector of period 1),
    // plus extra copies each, keeping for a value the largest multiplicity
    // found. The array reaches past both range ends, so every run of the
    // period appears in it with all its copies at least once.
    void add(const knotvector &kv, int32_t extra)
    {
        const int32_t count = total(&kv);
        for (int32_t i = 0; i < count;) {
            int32_t j = i + 1;
            while (j < count && equal_knots(kv.knots[j], kv.knots[i]))
                j++;
            const double x = kv.knots[i];
            const double x0 = x - std::floor(x - lo + KNOT_EPS);
            const float v = static_cast<float>(x0);
            auto at = std::find_if(runs.begin(), runs.end(),
                                   [v](const auto &r) { return equal_knots(r.first, v); });
            if (at == runs.end())
                runs.emplace_back(v, j - i + extra);
            else
                at->second = std::max(at->second, j - i + extra);
            i = j;
        }
    }

    // The knots of the periodic vector of order k over [lo, lo + 1] with
    // these runs as its period (each capped at k): the range start knots[k-1]
    // is the last copy of its run and knots[i + L] = knots[i] + 1 throughout
    // (L knots in a period), so n = L + k - 1 and the vector has L + 2k - 1
    // knots. Empty when there is no run.
    std::vector<float> layout(int32_t k)
    {
        std::sort(runs.begin(), runs.end());
        std::vector<float> period;
        for (auto &r : runs) {
            r.second = std::clamp(r.second, 1, k);
            period.insert(period.end(), static_cast<size_t>(r.second), r.first);
        }
        std::vector<float> out;
        const int32_t L = static_cast<int32_t>(period.size());
        if (L == 0 || k < 1)
            return out;
        // The range start's copies end at index k - 1.
        const int32_t first = k - runs.front().second;
        const int32_t count = L + 2 * k - 1;
        out.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; i++) {
            const int32_t rel = i - first;
            const int32_t shift = rel >= 0 ? rel / L : -((-rel + L - 1) / L);
            out[i] = static_cast<float>(static_cast<double>(period[rel - shift * L]) + shift);
        }
        return out;
    }
};

}  // namespace

// ---- Allocation and copying -------------------------------------------------

float *knotalloc(int32_t count)
{
    if (count == 0)
        return nullptr;
    float *p = nullptr;
    if (count > 0 && count <= KNOT_MAXCOUNT)
        p = static_cast<float *>(malloc(static_cast<size_t>(count) * sizeof(float)));
    if (!p)
        debug_message(1, "knotalloc", "cannot allocate");
    return p;
}

float *knotdup(const float *knots, int32_t count)
{
    if (!knots)
        return nullptr;
    float *p = knotalloc(count);
    if (p)
        memcpy(p, knots, static_cast<size_t>(count) * sizeof(float));
    return p;
}

void knotfree(knotvector *kv)
{
    if (!kv)
        return;
    free(kv->knots);
    kv->knots = nullptr;
}

void knotempty(knotvector *kv)
{
    if (!kv)
        return;
    kv->flags = 0;
    kv->order = 0;
    kv->n = 1;
    kv->knots = nullptr;
}

int32_t knotcount(const knotvector *kv)
{
    return (kv && kv->knots) ? total(kv) : 0;
}

void knotcopy(knotvector *dst, const knotvector *src)
{
    if (!dst || !src || dst == src)
        return;
    float *fresh = src->knots ? knotdup(src->knots, total(src)) : nullptr;
    replace_array(dst, src, fresh);
    dst->flags = src->flags;
    dst->order = src->order;
    dst->n = src->n;
}

void knotshare(knotvector *dst, const knotvector *src)
{
    if (!dst || !src || dst == src)
        return;
    if (dst->knots && dst->knots != src->knots)
        free(dst->knots);
    dst->knots = src->knots;
    dst->flags = src->flags;
    dst->order = src->order;
    dst->n = src->n;
}

void knotassign(knotvector *dst, const knotvector *src)
{
    if (!dst || !src || dst == src)
        return;
    if (src->knots) {
        int32_t count = total(src);
        if (!dst->knots || total(dst) != count) {
            float *fresh = knotalloc(count);
            if (!fresh)
                return;
            replace_array(dst, src, fresh);
        }
        if (dst->knots != src->knots)
            memmove(dst->knots, src->knots, static_cast<size_t>(count) * sizeof(float));
    }
    dst->flags = src->flags;
    dst->order = src->order;
    dst->n = src->n;
}

int32_t knotresize(knotvector *kv, int32_t n, int32_t order)
{
    if (!kv)
        return 0;
    int64_t want = static_cast<int64_t>(n) + order;
    if (n < 0 || order < 0 || want > KNOT_MAXCOUNT) {
        debug_message(1, "knotresize", "bad size order %d n %d", order, n);
        return 0;
    }
    int32_t have = kv->knots ? total(kv) : 0;
    if (!kv->knots || want > have) {
        float *p = static_cast<float *>(
            realloc(kv->knots, static_cast<size_t>(std::max<int64_t>(want, 1)) * sizeof(float)));
        if (!p) {
            debug_message(1, "knotalloc", "cannot allocate");
            return 0;
        }
        for (int64_t i = have; i < want; i++)
            p[i] = 0;
        kv->knots = p;
    }
    kv->order = order;
    kv->n = n;
    return 1;
}

int32_t knotflags(knotvector *kv, int32_t set, int32_t clear)
{
    if (!kv)
        return 0;
    kv->flags = (kv->flags | set) & ~clear;
    return kv->flags;
}

void knotprint(const knotvector *kv)
{
    if (!kv || kv->order < 2)
        return;
    // The sum in 64 bits: a header read from a file may hold any n.
    printf("order %d knots %lld flags %x\n", kv->order,
           static_cast<long long>(static_cast<int64_t>(kv->order) + kv->n), static_cast<unsigned>(kv->flags));
    int32_t count = knotcount(kv);
    for (int32_t i = 0; i < count; i++)
        printf("%g ", static_cast<double>(kv->knots[i]));
    printf("\n");
}

// ---- Queries ----------------------------------------------------------------

void knotrange(const knotvector *kv, float *lo, float *hi)
{
    if (!has_range(kv)) {
        *lo = 0;
        *hi = -1;
        return;
    }
    *lo = kv->knots[kv->order - 1];
    *hi = kv->knots[kv->n];
}

int32_t knotspan(const knotvector *kv, float t)
{
    if (!kv || !kv->knots)
        return -1;
    int32_t count = total(kv);
    if (count == 0 || std::isnan(t))
        return -1;
    // Number of knots not above t (the array is non-decreasing).
    int32_t b = static_cast<int32_t>(
        std::upper_bound(kv->knots, kv->knots + count, t,
                         [](float v, float k) { return !(v >= k); }) -
        kv->knots);
    if (b == 0)
        return -1;
    // At or beyond the range end the last span: for a clamped vector that is
    // where every knot is counted; a periodic vector has knots past the range
    // end, whose spans would index control points beyond the last one.
    if (b == count || (kv->n >= 1 && kv->n < count && t >= kv->knots[kv->n]))
        return kv->n - 1;
    return b - 1;
}

int32_t knotfirst(const knotvector *kv, float t)
{
    int32_t s = knotspan(kv, t);
    while (s >= 1 && equal_knots(kv->knots[s - 1], t))
        s--;
    return s;
}

int32_t knotmultiplicity(const knotvector *kv, int32_t i)
{
    if (!kv || !kv->knots)
        return 0;
    int32_t count = total(kv);
    if (i < 0 || i >= count)
        return 0;
    const float *k = kv->knots;
    int32_t m = 1;
    for (int32_t j = i - 1; j >= 0 && equal_knots(k[j], k[i]); j--)
        m++;
    for (int32_t j = i + 1; j < count && equal_knots(k[j], k[i]); j++)
        m++;
    return m;
}

int32_t knotmult(const knotvector *kv, float t)
{
    int32_t s = knotspan(kv, t);
    if (s < 0 || s >= total(kv) || !equal_knots(kv->knots[s], t))
        return 0;
    return knotmultiplicity(kv, s);
}

int32_t knotinside(const knotvector *kv, float t)
{
    float lo, hi;
    knotrange(kv, &lo, &hi);
    return (lo - t < -KNOT_EPS && t - hi < -KNOT_EPS) ? 1 : 0;
}

int32_t knotcaninsert(const knotvector *kv, float t)
{
    if (!kv)
        return 0;
    return knotmult(kv, t) < kv->order - 1 ? 1 : 0;
}

int32_t knotinsertable(const knotvector *kv, float t)
{
    return (knotinside(kv, t) && knotcaninsert(kv, t)) ? 1 : 0;
}

int32_t knotdistinct(const knotvector *kv)
{
    if (!has_range(kv))
        return 0;
    const float *k = kv->knots;
    int32_t d = 1;
    for (int32_t i = kv->order; i <= kv->n; i++)
        if (!equal_knots(k[i], k[i - 1]))
            d++;
    return d;
}

int32_t knotinterval(const knotvector *kv, int32_t i, float *a, float *b)
{
    if (i < 0 || !has_range(kv))
        return 0;
    const float *k = kv->knots;
    int32_t found = 0;
    for (int32_t j = kv->order - 1; j < kv->n; j++) {
        if (equal_knots(k[j + 1], k[j]))
            continue;
        if (found == i) {
            *a = k[j];
            *b = k[j + 1];
            return 1;
        }
        found++;
    }
    return 0;
}

int32_t knotlargestgap(const float *values, int32_t count, float *a, float *b, int32_t *index)
{
    if (!values || count < 2)
        return 0;
    int32_t found = 0;
    float largest = 0;
    float prev = values[0];
    for (int32_t i = 1; i < count; i++) {
        float gap = values[i] - prev;
        if (!(gap >= KNOT_EPS))
            continue;
        if (gap > largest) {
            largest = gap;
            *a = prev;
            *b = values[i];
            *index = i;
            found++;
        }
        prev = values[i];
    }
    return found;
}

void knotgreville(const knotvector *kv, float *out, int32_t stride)
{
    if (!has_range(kv) || kv->order < 2 || !out)
        return;
    const int32_t k = kv->order;
    for (int32_t i = 0; i < kv->n; i++) {
        double s = 0;
        for (int32_t j = i + 1; j <= i + k - 1; j++)
            s += kv->knots[j];
        out[static_cast<ptrdiff_t>(i) * stride] = static_cast<float>(s / (k - 1));
    }
}

// ---- Construction and transformation -------------------------------------------

int32_t knotuniform(knotvector *kv, int32_t n, int32_t order)
{
    if (!kv)
        return 0;
    if (order < 2 || order > KNOT_MAXORDER) {
        debug_message(1, "knotuniform", "bad order %d", order);
        return 0;
    }
    n = std::max(n, order);
    if (n > KNOT_MAXCOUNT - order) {
        debug_message(1, "knotuniform", "bad count %d", n);
        return 0;
    }
    float *k = knotalloc(order + n);
    free(kv->knots);
    kv->knots = k;
    if (!k)
        return 0;
    for (int32_t i = 0; i < order; i++)
        k[i] = 0;
    for (int32_t i = n; i < n + order; i++)
        k[i] = 1;
    const float span = static_cast<float>(n - order + 1);
    for (int32_t i = order; i < n; i++)
        k[i] = static_cast<float>(i - order + 1) / span;
    kv->order = order;
    kv->n = n;
    kv->flags = 0;
    return 1;
}

void knotends(knotvector *kv)
{
    if (!has_range(kv))
        return;
    float *k = kv->knots;
    const int32_t c = kv->order - 1, n = kv->n;
    if ((kv->flags & KNOT_CLOSED) && n - c >= 0) {
        for (int32_t i = 0; i < c; i++)
            k[i] = k[n - c + i] - 1;
        for (int32_t i = 0; i < c; i++)
            k[n + 1 + i] = k[c + 1 + i] + 1;
    } else {
        for (int32_t i = 0; i < c; i++)
            k[i] = k[c];
        for (int32_t i = 0; i < c; i++)
            k[n + 1 + i] = k[n];
    }
}

void knotscale(knotvector *kv, double a, double b)
{
    if (!has_range(kv))
        return;
    for (int32_t i = kv->order; i < kv->n; i++)
        kv->knots[i] = static_cast<float>(a * kv->knots[i] + b);
}

void knotreverse(knotvector *kv)
{
    if (!has_range(kv))
        return;
    const int32_t count = total(kv);
    const double lo = kv->knots[kv->order - 1], hi = kv->knots[kv->n];
    std::vector<float> old(kv->knots, kv->knots + count);
    for (int32_t i = 0; i < count; i++)
        kv->knots[i] = static_cast<float>(lo + (hi - old[count - 1 - i]));
}

void knotarrayinsert(float *dst, const float *src, int32_t count_src, int32_t index,
                     float value, int32_t count)
{
    if (!dst || !src || count_src < 0)
        return;
    index = std::clamp(index, 0, count_src);
    count = std::max(count, 0);
    memmove(dst + index + count, src + index,
            static_cast<size_t>(count_src - index) * sizeof(float));
    if (dst != src)
        memmove(dst, src, static_cast<size_t>(index) * sizeof(float));
    for (int32_t i = 0; i < count; i++)
        dst[index + i] = value;
}

float *knotarrayinsertnew(const float *src, int32_t count_src, int32_t index, float value,
                          int32_t count)
{
    if (!src || count_src < 0)
        return nullptr;
    count = std::max(count, 1);
    if (count > KNOT_MAXCOUNT - count_src) {
        debug_message(1, "knotalloc", "cannot allocate");
        return nullptr;
    }
    float *dst = knotalloc(count_src + count);
    if (dst)
        knotarrayinsert(dst, src, count_src, index, value, count);
    return dst;
}

int32_t knotinsert(knotvector *dst, const knotvector *src, float t)
{
    if (!dst || !src || !src->knots || total(src) == 0)
        return -1;
    const int32_t s = knotspan(src, t);
    if (!install(dst, src, inserted(src->knots, total(src), s + 1, t, 1), src->flags, src->order,
                 src->n + 1))
        return -1;
    return s;
}

int32_t knotsplit(knotvector *dst, const knotvector *src, float t, int32_t *index)
{
    if (!src || !dst || !knotinside(src, t))
        return 0;
    const int32_t k = src->order;
    // A t within 0.0001 of an interior knot splits at that knot: the copies
    // take the value of the first knot of its run and go in before the run,
    // so the vector stays non-decreasing whether t lies a little below or
    // above the stored value (a knot of 0.49999994 split at 0.5).
    int32_t m = 0, at = -1;
    for (int32_t i = k; i < src->n && at < 0; i++)
        if (equal_knots(src->knots[i], t)) {
            at = i;
            while (at > k && equal_knots(src->knots[at - 1], src->knots[at]))
                at--;
            t = src->knots[at];
            m = knotmultiplicity(src, at);
        }
    if (at < 0)
        at = knotspan(src, t) + 1;
    const int32_t copies = std::max(k - m, 0);
    const bool was_closed = (src->flags & KNOT_CLOSED) != 0;
    if (!install(dst, src, inserted(src->knots, total(src), at, t, copies),
                 src->flags & ~KNOT_CLOSED, k, src->n + copies))
        return 0;
    if (was_closed)
        knotends(dst);
    if (index)
        *index = at;
    return 1;
}

int32_t knotlocalize(knotvector *dst, const knotvector *src, float a, float b)
{
    if (!src || !dst || !has_range(src))
        return 0;
    const int32_t k = src->order;
    std::vector<float> v(src->knots, src->knots + total(src));
    const int32_t flags = src->flags, n = src->n;
    replace_array(dst, src, nullptr);
    dst->flags = flags;
    dst->order = k;

    // Spans on the copy (src may be dst, whose array is gone).
    const knotvector copy{flags, k, n, 0, v.data()};
    int32_t ea = knotspan(&copy, a);
    int32_t eb = knotspan(&copy, b);
    const bool a_knot = ea >= 0 && equal_knots(v[ea], a);
    const bool b_knot = eb >= 0 && equal_knots(v[eb], b);
    if (!a_knot)
        ea++;
    if (!b_knot)
        eb++;
    int32_t m = k + 1 + ea - eb + (a_knot ? 1 : 0) + (b_knot ? 1 : 0);
    if (m <= 0)
        return 0;
    int32_t added = 0;
    if (!a_knot) {
        v.insert(v.begin() + ea, a);
        m--;
        eb++;
        added++;
    }
    if (!b_knot) {
        v.insert(v.begin() + eb, b);
        m--;
        added++;
    }
    while (m > 0) {
        int32_t best = -1;
        float longest = 0;
        for (int32_t i = ea; i < eb && i + 1 < static_cast<int32_t>(v.size()); i++) {
            float len = v[i + 1] - v[i];
            if (best < 0 || len > longest) {
                best = i;
                longest = len;
            }
        }
        if (best < 0)
            break;
        v.insert(v.begin() + best + 1, 0.5f * (v[best] + v[best + 1]));
        m--;
        added++;
    }
    dst->knots = to_array(v);
    if (!dst->knots)
        return 0;
    dst->n = n + added;
    return 1;
}

int32_t knotincorder(knotvector *dst, const knotvector *src)
{
    if (!src || !dst || !has_range(src))
        return 0;
    const int32_t k = src->order, n = src->n;
    if (k >= n || k > 10 || k < 2)
        return 0;
    // Read from a copy: dst may be src.
    const std::vector<float> old(src->knots, src->knots + total(src));
    const bool closed = (src->flags & KNOT_CLOSED) != 0;
    const int32_t k2 = k + 1, n2 = closed ? n + 1 : n;
    std::vector<float> v(static_cast<size_t>(k2 + n2), 0.0f);
    if (closed) {
        std::copy(old.begin(), old.end(), v.begin() + 1);
    } else {
        v[k2 - 1] = 0;
        v[n2] = 1;
        for (int32_t i = 0; i <= n - k - 2; i++)
            v[k2 + i] = 0.5f * (old[k + i] + old[k + i + 1]);
    }
    if (!install(dst, src, v, src->flags, k2, n2))
        return 0;
    knotends(dst);
    return 1;
}

int32_t knotdecorder(knotvector *dst, const knotvector *src)
{
    if (!src || !dst || !has_range(src))
        return 0;
    const int32_t k = src->order, n = src->n;
    if (k <= 2)
        return 0;
    const std::vector<float> old(src->knots, src->knots + total(src));
    const bool closed = (src->flags & KNOT_CLOSED) != 0;
    const int32_t k2 = k - 1, n2 = closed ? n - 1 : n;
    if (n2 < k2)
        return 0;
    std::vector<float> v(static_cast<size_t>(k2 + n2), 0.0f);
    if (closed) {
        std::copy(old.begin() + 1, old.begin() + 1 + (k2 + n2), v.begin());
    } else {
        v[k2 - 1] = 0;
        v[n2] = 1;
        for (int32_t i = 0; i <= n - k; i++)
            v[k - 1 + i] = 0.5f * (old[k - 1 + i] + old[k + i]);
        v[n2] = 1;
    }
    if (!install(dst, src, v, src->flags, k2, n2))
        return 0;
    knotends(dst);
    return 1;
}

void knotaverage(knotvector *kv, const float *params, int32_t n, int32_t fresh)
{
    if (!kv || !params || kv->order < 2 || n < kv->order)
        return;
    const int32_t k = kv->order;
    if (!kv->knots || kv->n < n) {
        int32_t flags = kv->flags;
        if (!knotresize(kv, n, k))
            return;
        kv->flags = flags;
        fresh = 1;
    }
    float *knots = kv->knots;
    knots[k - 1] = 0;
    float prev_old = -1.8979878f;  // a value no knot equals
    int32_t run_start = k;
    auto close_run = [&](int32_t end) {  // positions run_start .. end - 1
        if (end - run_start < 2)
            return;
        double s = 0;
        for (int32_t i = run_start; i < end; i++)
            s += knots[i];
        float mean = static_cast<float>(s / (end - run_start));
        for (int32_t i = run_start; i < end; i++)
            knots[i] = mean;
    };
    for (int32_t j = k; j <= n; j++) {
        double s = 0;
        for (int32_t i = j - k + 1; i <= j - 1; i++)
            s += params[i];
        const float value = static_cast<float>(s / (k - 1));
        if (!fresh) {
            const float old = knots[j];
            if (!equal_knots(old, prev_old)) {
                close_run(j);
                run_start = j;
            }
            prev_old = old;
        }
        knots[j] = value;
    }
    kv->n = n;
    knots[n] = 1;
    knotends(kv);
}

void knotbezier(knotvector *dst, const knotvector *src)
{
    if (!dst || !has_range(src) || src->order < 2)
        return;
    const int32_t k = src->order;
    std::vector<float> v;
    v.push_back(src->knots[k - 1]);
    for (int32_t i = k - 1; i <= src->n; i++) {
        if (i > k - 1 && equal_knots(src->knots[i], src->knots[i - 1]))
            continue;
        v.insert(v.end(), static_cast<size_t>(k - 1), src->knots[i]);
    }
    v.push_back(src->knots[src->n]);
    install(dst, src, v, src->flags & ~KNOT_CLOSED, k, static_cast<int32_t>(v.size()) - k);
}

void knotraise(knotvector *dst, const knotvector *src)
{
    if (!dst || !has_range(src) || src->order < 2 || src->order >= KNOT_MAXORDER)
        return;
    const int32_t k = src->order, n = src->n, d = knotdistinct(src);
    if (src->flags & KNOT_CLOSED) {
        // A periodic vector keeps its period: every knot of one period (the
        // range start and end being the same knot) gets one copy more, so n
        // grows by D rather than D - 1.
        period_runs p(src->knots[k - 1]);
        p.add(*src, 1);
        const std::vector<float> v = p.layout(k + 1);
        if (install(dst, src, v, src->flags, k + 1, static_cast<int32_t>(v.size()) - (k + 1)))
            knotends(dst);
        return;
    }
    const int32_t k2 = k + 1, n2 = n + d - 1;
    std::vector<float> v(static_cast<size_t>(k2 + n2), 0.0f);
    // The range knots, each distinct value's first occurrence written twice,
    // from index k - 1 on; knotends fills both ends.
    int32_t w = k - 1;
    for (int32_t i = k - 1; i <= n; i++) {
        const float x = src->knots[i];
        if (i == k - 1 || !equal_knots(x, src->knots[i - 1]))
            v[w++] = x;
        v[w++] = x;
    }
    if (install(dst, src, v, src->flags, k2, n2))
        knotends(dst);
}

void knotmerge(knotvector *dst, const knotvector *const *vectors, int32_t count)
{
    if (!dst || !vectors || count < 1 || !vectors[0] || !vectors[0]->knots)
        return;
    if (count > 256) {
        debug_message(1, "knotmerge", "too many knotvectors %d", count);
        count = 256;
    }
    const knotvector *first = vectors[0];
    const int32_t k = first->order;
    bool mixed = false, all_closed = true;
    for (int32_t i = 0; i < count; i++) {
        if (!vectors[i])
            continue;
        if ((vectors[i]->flags & KNOT_CLOSED) != (first->flags & KNOT_CLOSED))
            mixed = true;
        if (!(vectors[i]->flags & KNOT_CLOSED))
            all_closed = false;
    }

    std::vector<float> out;
    out.reserve(static_cast<size_t>(total(first)));
    std::vector<int32_t> pos(static_cast<size_t>(count), 0);
    auto size_of = [&](int32_t i) { return vectors[i] ? knotcount(vectors[i]) : 0; };
    float last = 0;
    int32_t last_run = 0;
    bool first_round = true;
    for (;;) {
        if (!first_round) {
            for (int32_t i = 0; i < count; i++) {
                const int32_t size = size_of(i);
                for (int32_t skip = 0;
                     skip < last_run && pos[i] < size && vectors[i]->knots[pos[i]] < last + KNOT_EPS;
                     skip++)
                    pos[i]++;
            }
        }
        first_round = false;
        int32_t pick = -1;
        float value = 0;
        for (int32_t i = 0; i < count; i++) {
            if (pos[i] >= size_of(i))
                continue;
            const float x = vectors[i]->knots[pos[i]];
            if (pick < 0 || x < value - KNOT_EPS) {
                pick = i;
                value = x;
            }
        }
        if (pick < 0)
            break;
        const int32_t size = size_of(pick);
        int32_t run = 0;
        while (run < k && pos[pick] + run < size &&
               equal_knots(vectors[pick]->knots[pos[pick] + run], value)) {
            if (out.size() == out.capacity())
                out.reserve(out.size() + 22);
            out.push_back(vectors[pick]->knots[pos[pick] + run]);
            run++;
        }
        if (run == 0) {  // k < 1: nothing can be copied; step past the knot
            pos[pick]++;
            continue;
        }
        pos[pick] += run;
        last = value;
        last_run = run;
    }

    int32_t flags = first->flags;
    if (mixed) {
        auto zero = std::find(out.begin(), out.end(), 0.0f);
        if (zero == out.end())
            debug_message(1, "knotmerge", "close open mix: cannot find 0.0 knot");
        else
            out.erase(out.begin(), zero);
        int32_t one = -1;
        for (int32_t i = static_cast<int32_t>(out.size()) - 1; i >= 1; i--)
            if (out[i] == 1.0f) {
                one = i;
                break;
            }
        if (one < 0)
            debug_message(1, "knotmerge", "close open mix: cannot find 1.0 knot");
        else
            out.resize(static_cast<size_t>(one) + 1);
        flags &= ~KNOT_CLOSED;
    } else if (all_closed && count > 1 && has_range(first)) {
        // Trimming the merged run to k - 1 knots before the first 0.0 and
        // after the last 1.0 keeps both copies' worth of a multiple knot at
        // the range start (one period plus its repeated run): the vector is
        // rebuilt from one period instead, every value with its largest
        // multiplicity, laid out as knotraise lays periodic vectors out.
        bool zero = false, one = false;
        for (float x : out) {
            zero = zero || equal_knots(x, 0.0f);
            one = one || equal_knots(x, 1.0f);
        }
        if (!zero)
            debug_message(1, "knotmerge", "more then 2 closed knotvectors: cannot find 0.0 knot");
        if (!one)
            debug_message(1, "knotmerge", "more then 2 closed knotvectors: cannot find 1.0 knot");
        period_runs p(first->knots[k - 1]);
        for (int32_t i = 0; i < count; i++)
            if (vectors[i] && vectors[i]->knots)
                p.add(*vectors[i], 0);
        out = p.layout(k);
    }

    float *fresh = to_array(out);
    if (!fresh && !out.empty())
        return;
    // dst is expected empty; an array it still had is let go unless it is one
    // of the inputs' arrays.
    bool shared = false;
    for (int32_t i = 0; i < count; i++)
        if (vectors[i] && vectors[i]->knots == dst->knots)
            shared = true;
    if (!shared)
        free(dst->knots);
    dst->knots = fresh;
    dst->flags = flags;
    dst->order = k;
    dst->n = static_cast<int32_t>(out.size()) - k;
}

int32_t knotrepair(knotvector *kv)
{
    if (!has_range(kv) || kv->order < 2 || kv->n < kv->order)
        return 0;
    const int32_t k = kv->order, n = kv->n;
    float *x = kv->knots;
    for (int32_t i = 0; i < k + n; i++)
        if (!std::isfinite(x[i]))
            return 0;
    float lo, hi;
    knotrange(kv, &lo, &hi);
    bool changed = false;
    float prev = x[k];
    int32_t run = 1;
    for (int32_t i = k + 1; i <= n - 1; i++) {
        if (x[i] - prev < KNOT_EPS) {
            run++;
            if (run <= k - 1) {
                x[i] = prev;
            } else {
                x[i] = prev + 0.00015f;
                run = 1;
                changed = true;
            }
        } else {
            run = 1;
        }
        prev = x[i];
    }
    float lo2, hi2;
    knotrange(kv, &lo2, &hi2);
    if (n > k) {
        if (std::fabs(x[k] - lo2) < KNOT_EPS) {
            lo2 -= 0.00015f;
            changed = true;
        }
        if (std::fabs(x[n - 1] - hi2) < KNOT_EPS) {
            hi2 += 0.00015f;
            changed = true;
        }
    }
    if (changed) {
        const double width = static_cast<double>(hi2) - lo2;
        if (width > 0) {
            const double s = (static_cast<double>(hi) - lo) / width;
            knotscale(kv, s, lo - lo2 * s);
        }
        // Keep the interior inside the range and non-decreasing even for
        // knots that a bump pushed past the range end.
        for (int32_t i = k; i <= n - 1; i++)
            x[i] = std::min(std::max(x[i], x[i - 1]), x[n]);
        knotends(kv);
    }
    return changed ? 1 : 0;
}

int32_t knotendrepeat(knotvector *kv)
{
    if (!has_range(kv))
        return 0;
    const int32_t k = kv->order, n = kv->n;
    const float *x = kv->knots;
    bool repeat = false;
    for (int32_t i = 1; i <= k - 1; i++)
        if (equal_knots(x[i], x[0]))
            repeat = true;
    for (int32_t i = n + 1; i <= n + k - 1; i++)
        if (equal_knots(x[i], x[n]))
            repeat = true;
    if (repeat)
        kv->flags |= KNOT_CLOSED;
    else
        kv->flags &= ~KNOT_CLOSED;
    return repeat ? 1 : 0;
}

int32_t knotcheck(knotvector *kv)
{
    if (knotrepair(kv))
        return 1;
    return knotendrepeat(kv) ? 1 : 0;
}
