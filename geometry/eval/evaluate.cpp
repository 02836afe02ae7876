// Evaluation of NURBS curves and patches (see evaluate.h).
#include "eval/evaluate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"

namespace {

// a * p + b * q over all four components, formed in double, rounded once.
inline hpoint combine(double a, const hpoint &p, double b, const hpoint &q)
{
    return hpoint{float(a * p.wx + b * q.wx), float(a * p.wy + b * q.wy), float(a * p.wz + b * q.wz),
                  float(a * p.w + b * q.w)};
}

inline bool valid_direction(const float *knots, int order, int n)
{
    return knots && order >= 2 && order <= NU_MAXORDER && n >= order;
}

// Builds the table of c levels, all arguments t, for the span s.
void span_table(blossomtab *tab, const float *kn, int c, int s, double t)
{
    double args[BLOSSOM_MAX];
    std::fill(args, args + c, t);
    blossomtable(tab, c, c, kn + s - c + 1, args);
}

}  // namespace

// ---- spans and basis ----

namespace {

// The spans found last, for two knot arrays (a patch alternates its two):
// points along a curve or a grid row mostly lie in the span of the point
// before or in the next one. A remembered span is only a guess, checked
// against the knots before it is used, so a stale entry costs nothing but
// the check.
//
// For parameters in no order, each slot also keeps a linear map from the
// parameter to a span (from the range's end knots and the number of spans):
// on evenly spread knots it names the span at once, on others it lands
// near it. Its guess is checked like the remembered span, and the map is
// only used while the end knots and the span range it was made from are
// still those of the vector, and while its guesses mostly hold: a miss
// costs a mispredicted branch before the search, so on knots where the map
// keeps missing it rests for a while (trust below 0) before it is tried
// again.
//
// Where searches go on all the same (unevenly spread knots, parameters in
// no order), the slot makes a table instead: the range cut into even
// cells, each naming the span that holds its start. A parameter's cell
// then bounds its span between two table entries, mostly the same span or
// two neighbours told apart by one knot; many knots in one cell are
// narrowed down like a search. The table's answer is checked against the
// knots like any guess, so a table made from knots since changed in place
// costs searches, never a wrong span; when its misses mount it is made
// anew.
constexpr int SPAN_CELLS_MAX = 1024;
struct span_memory {
    const float *knots = nullptr;
    int span = 0;
    int lo = 0, hi = -1;          // span range the map was made for
    float start = 0, end = 0;     // knots[lo] and knots[hi + 1] then
    double scale = 0;             // spans per parameter unit (0: no map)
    int trust = 0;                // hits raise it, a miss lowers it
    int searches = 0;             // searches (less map hits) since made
    int cells = 0;                // cells of the table (0: none)
    double cell_scale = 0;        // cells per parameter unit
    int table[SPAN_CELLS_MAX + 1];  // span holding each cell's start; the end
};

// Searches that make a slot build its table (and, with a table, its
// misses that make it build the table anew).
constexpr int SEARCHES_FOR_TABLE = 32;
span_memory remembered[2];
int remembered_next = 0;

// The span of t by search (see evalspan).
int findspan(const float *knots, int lo, int hi, double t);

// The slot of knots, taken over from the older one when it has none.
span_memory &memory_slot(const float *knots)
{
    for (span_memory &m : remembered)
        if (m.knots == knots)
            return m;
    span_memory &m = remembered[remembered_next];
    remembered_next ^= 1;
    m.knots = knots;
    m.span = 0;
    m.lo = 0;
    m.hi = -1;  // the map and table are made at the first use
    m.cells = 0;
    m.searches = 0;
    return m;
}

// Makes the slot's map for the spans lo..hi of knots.
void make_span_map(span_memory &m, const float *knots, int lo, int hi)
{
    m.lo = lo;
    m.hi = hi;
    m.start = knots[lo];
    m.end = knots[hi + 1];
    const double width = double(m.end) - double(m.start);
    const double scale = width > 0 ? double(hi + 1 - lo) / width : 0.0;
    m.scale = std::isfinite(scale) ? scale : 0.0;
    m.trust = 0;
    m.cells = 0;
    m.searches = 0;
}

// The last index in base .. base+len-1 whose knot is not above t, for
// knots[base] <= t (base itself when len <= 1). Narrowing without branches
// on the comparisons (parameters in no order would mispredict half of
// them), by quarters while the range is long: three knots compared at once
// make the chain of dependent loads half as long as halving does. Cutting
// len by three quarters whichever quarter holds the knot keeps the
// candidates in base .. base+len-1 (the last quarter is the longest).
inline int narrow_span(const float *knots, int base, int len, double t)
{
    while (len > 4) {
        const int q = len / 4;
        const int below = (double(knots[base + q]) <= t) + (double(knots[base + 2 * q]) <= t) +
                          (double(knots[base + 3 * q]) <= t);
        base += q * below;
        len -= 3 * q;
    }
    while (len > 1) {
        const int half = len / 2;
        base = double(knots[base + half]) <= t ? base + half : base;
        len -= half;
    }
    return base;
}

// Makes the slot's table of cells over its map's range (the map made and
// its scale above 0). Cell i starts at start + i / cell_scale; the span
// holding it is the last one whose first knot is not above it.
void make_span_table(span_memory &m, const float *knots)
{
    const int spans = m.hi + 1 - m.lo;
    const int cells = std::min(SPAN_CELLS_MAX, 2 * spans);
    const double width = double(m.end) - double(m.start);
    m.cell_scale = double(cells) / width;
    if (!std::isfinite(m.cell_scale) || !(m.cell_scale > 0)) {
        m.cells = 0;
        return;
    }
    int s = m.lo;
    for (int i = 0; i <= cells; i++) {
        const double x = double(m.start) + double(i) / m.cell_scale;
        while (s < m.hi && double(knots[s + 1]) <= x)
            s++;
        m.table[i] = s;
    }
    m.cells = cells;
    m.searches = 0;
}

// Trust gained by a hit, lost by a miss, the most it can hold, and the
// number of searches the map rests after a miss leaves it below 0.
constexpr int MAP_HIT = 1, MAP_MISS = 8, MAP_TRUST_MAX = 16, MAP_REST = 64;

// s when knots[s] <= t < knots[s+1] and s lies in lo..hi, else -1.
inline int checked_span(const float *knots, int lo, int hi, int s, double t)
{
    return (s >= lo) & (s <= hi) && (knots[s] <= t) & (t < knots[s + 1]) ? s : -1;
}

// The span of t through the slot's map, or -1 when the map has no answer
// (no map, t outside the range or NaN, or the guess and its neighbours
// are not the span).
inline int mapped_span(span_memory &m, const float *knots, int lo, int hi, double t)
{
    if (m.lo != lo || m.hi != hi || m.start != knots[lo] || m.end != knots[hi + 1])
        make_span_map(m, knots, lo, hi);
    if (m.trust < 0) {
        m.trust++;
        return -1;
    }
    if (!(m.scale > 0) || !((t >= m.start) & (t < m.end)))
        return -1;
    if (m.cells) {
        // t in cell i lies in one of the spans table[i] .. table[i+1].
        const int i = std::min(int((t - m.start) * m.cell_scale), m.cells - 1);
        // Mostly one span or two neighbours: told apart without a branch
        // (knots[a + 1] is in the array for any a <= hi).
        const int a = m.table[i], b = m.table[i + 1];
        const int s =
            b <= a + 1 ? a + ((b > a) & (double(knots[a + 1]) <= t)) : narrow_span(knots, a, b - a + 1, t);
        return checked_span(knots, lo, hi, s, t);
    }
    const int g = std::min(lo + int((t - m.start) * m.scale), hi);
    int s;
    if (knots[g] <= t)
        s = t < knots[g + 1] ? g : checked_span(knots, lo, hi, g + 1, t);
    else
        s = checked_span(knots, lo, hi, g - 1, t);
    if (s >= 0) {
        m.trust = std::min(m.trust + MAP_HIT, MAP_TRUST_MAX);
        m.searches -= m.searches > 0;  // rare misses never add up to a table
    } else if ((m.trust -= MAP_MISS) < 0) {
        m.trust = -MAP_REST;
    }
    return s;
}

}  // namespace

namespace {

// The span of t: the remembered one or the next when t lies in it, else
// through the map or by search. knots[s] <= t < knots[s+1] for s in
// lo..hi is exactly the span the search finds.
// *recalled tells whether the span came from memory (the last one or the
// next), when given.
[[gnu::always_inline]] inline int span_of(const float *knots, int order, int n, double t, bool *recalled = nullptr)
{
    if (recalled)
        *recalled = true;
    const int lo = order - 1, hi = n - 1;
    span_memory *m = remembered[0].knots == knots ? &remembered[0]
                     : remembered[1].knots == knots ? &remembered[1]
                                                    : nullptr;
    if (m) {
        // Each test is one branch (bitwise and): parameters in no order
        // then fail them all alike instead of mispredicting half of them.
        const int s = m->span;
        if (s >= lo && s < hi) {
            const float a = knots[s], b = knots[s + 1], c = knots[s + 2];
            if ((a <= t) & (t < b))
                return s;
            if ((b <= t) & (t < c)) {
                m->span = s + 1;
                return s + 1;
            }
        } else if (s == hi && (knots[s] <= t) & (t < knots[s + 1])) {
            return s;
        }
    } else {
        m = &memory_slot(knots);
    }
    if (recalled)
        *recalled = false;
    int s = mapped_span(*m, knots, lo, hi, t);
    if (s < 0) {
        s = findspan(knots, lo, hi, t);
        if (++m->searches >= SEARCHES_FOR_TABLE && m->scale > 0)
            make_span_table(*m, knots);
    }
    m->span = s;
    return s;
}

}  // namespace

int evalspan(const float *knots, int order, int n, double t)
{
    return span_of(knots, order, n, t);
}

namespace {

int findspan(const float *knots, int lo, int hi, double t)
{
    if (!(t >= knots[lo + 1])) {
        // Below the range, or NaN: the first span that is not empty.
        int s = lo;
        while (s < hi && !(knots[s] < knots[s + 1]))
            s++;
        return s;
    }
    if (t >= knots[hi]) {
        // At or beyond the end: the last span that is not empty (a periodic
        // vector may repeat its end knot, leaving span n-1 empty).
        int s = hi;
        while (s > lo && !(knots[s] < knots[s + 1]))
            s--;
        return s;
    }
    // knots[lo+1] <= t < knots[hi]: the last knot not above t lies in
    // lo+1 .. hi-1. Knots out of order can lead here with lo + 1 > hi - 1
    // (a vector of exactly order points): the span stays on the control
    // points.
    return std::min(narrow_span(knots, lo + 1, hi - (lo + 1), t), hi);
}

}  // namespace

float basisvalue(const float *knots, int order, int n, int i, double t)
{
    if (!knots || order < 1 || order > NU_MAXORDER || i < 0 || i >= n)
        return 0.0f;
    const float *K = knots + i;
    const int k = order;
    bool endrule = false;
    if (t >= knots[n]) {
        t = knots[n];
        endrule = true;
    }
    double N[NU_MAXORDER + 1];
    for (int j = 0; j < k; j++) {
        if (endrule)
            N[j] = (K[j] < t && t <= K[j + 1]) ? 1.0 : 0.0;
        else
            N[j] = (K[j] <= t && t < K[j + 1]) ? 1.0 : 0.0;
    }
    for (int m = 2; m <= k; m++) {
        for (int j = 0; j <= k - m; j++) {
            double left = 0, right = 0;
            double dl = double(K[j + m - 1]) - K[j];
            double dr = double(K[j + m]) - K[j + 1];
            if (dl != 0)
                left = (t - K[j]) / dl * N[j];
            if (dr != 0)
                right = (K[j + m] - t) / dr * N[j + 1];
            N[j] = left + right;
        }
    }
    return float(N[0]);
}

int basisvalues(const float *knots, int order, int n, double t, float *values)
{
    if (!valid_direction(knots, order, n))
        return 0;
    double lo = knots[order - 1], hi = knots[n];
    if (!(t >= lo))
        t = lo;
    if (t > hi)
        t = hi;
    int first = evalspan(knots, order, n, t) - order + 1;
    for (int i = 0; i < order; i++)
        values[i] = basisvalue(knots, order, n, first + i, t);
    return first;
}

// ---- evaluation table ----

void blossomtable(blossomtab *tab, int c, int L, const float *knots, const double *args)
{
    c = std::clamp(c, 0, BLOSSOM_MAX);
    L = std::clamp(L, 0, c);
    tab->degree = c;
    tab->levels = L;
    for (int j = 0; j < L; j++) {
        for (int i = 0; i < c - j; i++) {
            double x = double(knots[c + i]) - knots[j + i];
            if (x == 0) {
                tab->a[j][i] = tab->b[j][i] = 0;
            } else {
                const double r = 1.0 / x;
                tab->a[j][i] = (knots[c + i] - args[j]) * r;
                tab->b[j][i] = (args[j] - knots[j + i]) * r;
            }
        }
    }
}

void blossomrun(blossomtab *tab, const hpoint *points, int stride)
{
    const int c = tab->degree;
    tab->first = points[0];
    tab->last = points[c * stride];
    if (tab->levels < 1)
        return;
    for (int i = 0; i < c; i++)
        tab->q[0][i] = combine(tab->a[0][i], points[i * stride], tab->b[0][i], points[(i + 1) * stride]);
    for (int j = 1; j < tab->levels; j++)
        for (int i = 0; i < c - j; i++)
            tab->q[j][i] = combine(tab->a[j][i], tab->q[j - 1][i], tab->b[j][i], tab->q[j - 1][i + 1]);
}

int blossomextract(const blossomtab *tab, hpoint *out, int stride, int mode)
{
    const int c = tab->degree, L = tab->levels;
    int count = 0;
    auto put = [&](const hpoint &p) { out[(count++) * stride] = p; };
    auto lastof = [&](int j) -> const hpoint & { return tab->q[j][c - j - 1]; };
    auto whole_last_level = [&](int from) {
        for (int i = from; i < c - (L - 1); i++)
            put(tab->q[L - 1][i]);
    };
    // Point i of the levels 0 .. levels-1.
    auto column = [&](int i, int levels) {
        for (int j = 0; j < levels; j++)
            put(tab->q[j][i]);
    };
    auto right_edge = [&](int lowest) {
        for (int j = L - 2; j >= lowest; j--)
            put(lastof(j));
    };
    if (L < 1)
        return 0;
    if (mode & BLOSSOM_LEFTALL) {
        column(0, L - 1);
        whole_last_level(0);
        right_edge(0);
    } else if (mode & BLOSSOM_SECOND) {
        if (c == 2) {
            put(tab->q[0][0]);
            put(tab->q[0][1]);
        } else {
            column(1, L - 1);
            whole_last_level(1);
            right_edge(0);
        }
    } else if (mode & BLOSSOM_LEFTLAST) {
        column(0, L - 1);
        whole_last_level(0);
    } else if (mode & BLOSSOM_FIRSTS) {
        column(0, L);
    } else if (mode & BLOSSOM_RIGHT) {
        for (int j = L - 1; j >= 0; j--)
            put(lastof(j));
    } else if (mode & BLOSSOM_LASTRIGHT) {
        whole_last_level(0);
        right_edge(0);
    } else if (mode & BLOSSOM_SECOND1) {
        column(1, L - 1);
        whole_last_level(1);
        right_edge(1);
    }
    if (mode & BLOSSOM_ADDLAST)
        put(tab->last);
    return count;
}

int blossomrows(blossomtab *tab, const hpoint *in, hpoint *out, int stride, int rows, int in_step,
                int out_step, int mode)
{
    int count = 0;
    for (int r = 0; r < rows; r++) {
        blossomrun(tab, in, stride);
        count = blossomextract(tab, out, stride, mode);
        in += in_step;
        out += out_step;
    }
    return count;
}

void hpointcopyblock(const hpoint *src, hpoint *dst, int width, int rows, int stride, int src_step,
                     int dst_step)
{
    for (int r = 0; r < rows; r++) {
        for (int i = 0; i < width; i++)
            dst[i * stride] = src[i * stride];
        src += src_step;
        dst += dst_step;
    }
}

void blossomprint(const blossomtab *tab)
{
    for (int j = 0; j < tab->levels; j++) {
        for (int i = 0; i < tab->degree - j; i++) {
            const hpoint &p = tab->q[j][i];
            printf("%7.5lf %7.5lf %7.5lf %7.5lf\n", double(p.wx), double(p.wy), double(p.wz), double(p.w));
        }
        printf("\n");
    }
}

// ---- curves and patches on raw arrays ----

namespace {

// Homogeneous point in double precision while it is being formed.
struct dh {
    double x, y, z, w;
};

inline dh load(const hpoint &p)
{
    return dh{p.wx, p.wy, p.wz, p.w};
}

inline hpoint rounded(const dh &d)
{
    return hpoint{float(d.x), float(d.y), float(d.z), float(d.w)};
}

inline dhpoint widened(const dh &d)
{
    return dhpoint{d.x, d.y, d.z, d.w};
}

inline dh sub(const dh &a, const dh &b)
{
    return dh{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}

inline dh mid(const dh &a, const dh &b)
{
    return dh{0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z), 0.5 * (a.w + b.w)};
}

inline dh scaled(double f, const dh &a)
{
    return dh{f * a.x, f * a.y, f * a.z, f * a.w};
}

// sum of c[j] * p[j], j = 0 .. count-1 (K: count known at compile time,
// else 0). With SSE2 a point is summed as its (x, y) and (z, w) halves, two
// lanes at a time: each lane takes the same operations in the same order as
// the sum of a single component, so the results are the same bit for bit,
// in a third of the instructions; the rounding to single precision takes
// the halves as they are.
#if defined(__SSE2__)
struct hsum {
    __m128d xy, zw;
};

template <int K = 0>
inline hsum weighted_sum(const double *c, const hpoint *p, int count)
{
    __m128d xy = _mm_setzero_pd(), zw = _mm_setzero_pd();
    const int m = K ? K : count;
    for (int j = 0; j < m; j++) {
        const __m128 q = _mm_loadu_ps(&p[j].wx);
        const __m128d cj = _mm_set1_pd(c[j]);
        xy = _mm_add_pd(xy, _mm_mul_pd(cj, _mm_cvtps_pd(q)));
        zw = _mm_add_pd(zw, _mm_mul_pd(cj, _mm_cvtps_pd(_mm_movehl_ps(q, q))));
    }
    return hsum{xy, zw};
}

template <int K = 0>
inline dh weighted(const double *c, const dh *p, int count)
{
    __m128d xy = _mm_setzero_pd(), zw = _mm_setzero_pd();
    const int m = K ? K : count;
    for (int j = 0; j < m; j++) {
        const __m128d cj = _mm_set1_pd(c[j]);
        xy = _mm_add_pd(xy, _mm_mul_pd(cj, _mm_loadu_pd(&p[j].x)));
        zw = _mm_add_pd(zw, _mm_mul_pd(cj, _mm_loadu_pd(&p[j].z)));
    }
    dh out;
    _mm_storeu_pd(&out.x, xy);
    _mm_storeu_pd(&out.z, zw);
    return out;
}

// sum of c[r] * R[r], r = 0 .. K-1.
template <int K>
inline hsum weighted_rows(const double *c, const hsum *R)
{
    __m128d xy = _mm_setzero_pd(), zw = _mm_setzero_pd();
    for (int r = 0; r < K; r++) {
        const __m128d cr = _mm_set1_pd(c[r]);
        xy = _mm_add_pd(xy, _mm_mul_pd(cr, R[r].xy));
        zw = _mm_add_pd(zw, _mm_mul_pd(cr, R[r].zw));
    }
    return hsum{xy, zw};
}

inline dh sum_dh(const hsum &h)
{
    dh out;
    _mm_storeu_pd(&out.x, h.xy);
    _mm_storeu_pd(&out.z, h.zw);
    return out;
}

inline void store_rounded(const hsum &h, hpoint *out)
{
    _mm_storeu_ps(&out->wx, _mm_movelh_ps(_mm_cvtpd_ps(h.xy), _mm_cvtpd_ps(h.zw)));
}
#else
struct hsum {
    dh d;
};

template <int K = 0>
inline hsum weighted_sum(const double *c, const hpoint *p, int count)
{
    double x = 0, y = 0, z = 0, w = 0;
    const int m = K ? K : count;
    for (int j = 0; j < m; j++) {
        x += c[j] * p[j].wx;
        y += c[j] * p[j].wy;
        z += c[j] * p[j].wz;
        w += c[j] * p[j].w;
    }
    return hsum{dh{x, y, z, w}};
}

template <int K = 0>
inline dh weighted(const double *c, const dh *p, int count)
{
    double x = 0, y = 0, z = 0, w = 0;
    const int m = K ? K : count;
    for (int j = 0; j < m; j++) {
        x += c[j] * p[j].x;
        y += c[j] * p[j].y;
        z += c[j] * p[j].z;
        w += c[j] * p[j].w;
    }
    return dh{x, y, z, w};
}

template <int K>
inline hsum weighted_rows(const double *c, const hsum *R)
{
    dh rows[K];
    for (int r = 0; r < K; r++)
        rows[r] = R[r].d;
    return hsum{weighted<K>(c, rows, K)};
}

inline dh sum_dh(const hsum &h)
{
    return h.d;
}

inline void store_rounded(const hsum &h, hpoint *out)
{
    *out = rounded(h.d);
}
#endif

template <int K = 0>
inline dh weighted(const double *c, const hpoint *p, int count)
{
    return sum_dh(weighted_sum<K>(c, p, count));
}

// Euclidean first derivative from the homogeneous point P = (X, w) and its
// homogeneous derivative D = (X', w'): (w X' - w' X) / w^2.
dh euclid_first(const dh &P, const dh &D)
{
    const double w = P.w, w2 = w * w;
    return dh{(w * D.x - D.w * P.x) / w2, (w * D.y - D.w * P.y) / w2, (w * D.z - D.w * P.z) / w2, 0.0};
}

// Euclidean second derivative: ((w X'' - w'' X) w^2 - 2 w w' (w X' - w' X)) / w^4.
dh euclid_second(const dh &P, const dh &D, const dh &DD)
{
    const double w = P.w, w1 = D.w, w2 = DD.w, w4 = w * w * w * w;
    auto comp = [&](double X, double X1, double X2) {
        return ((w * X2 - w2 * X) * w * w - 2.0 * w * w1 * (w * X1 - w1 * X)) / w4;
    };
    return dh{comp(P.x, D.x, DD.x), comp(P.y, D.y, DD.y), comp(P.z, D.z, DD.z), 0.0};
}

// The evaluation table of span s at t as weights on its c + 1 input points.
//
// Level r (1..c) of the table combines the points of level r-1 pairwise:
// q[r][j] = A * q[r-1][j-1] + B * q[r-1][j] (j = r..c, level 0 the input
// points P[s-c .. s]) with A = (u_hi - t) / x, B = (t - u_lo) / x,
// x = u_hi - u_lo the knots u[s-c+j] and u[s+1+j-r] (both 0 when x is 0).
// Every output of the table is a fixed linear combination of the input
// points, so its weights are found by running the table backwards from the
// output; the point and the derivatives then take one weighted sum each.
//
//   N   the apex, level c: the point;
//   W1  c / (u[s+1] - u[s]) (Q1 - Q0), Q the two points of level c-1 (the
//       input points when c is 1): the homogeneous first derivative;
//   W2  the same factor times (R0 - 2 R1 + R2), R the three points of level
//       c-2 (the input points when c is 2): the second difference that
//       frames take their normal from (its direction is what they use).
//
// K is the order when it is known at compile time, else 0 (korder counts).
// The reciprocals 1 / x of the knot differences of one span's table
// (0 where x is 0), kept for the spans met last: evaluating many points of
// one span then takes no division. The window of knots they come from is
// kept with them and compared (bit for bit) before they are used again, so
// knots changed in place are never met with stale reciprocals. The basis
// values of the last parameter met on the span are kept too: they depend
// on nothing but the window and the parameter, and a patch evaluated over
// a grid asks for the same parameter along a whole row. The window is also
// kept widened to double for the basis.
struct span_reciprocals {
    const float *knots;
    int order;
    int span;
    bool has_basis;
    uint64_t basis_t;  // bits of the parameter of basis
    float window[2 * BLOSSOM_MAX];
    double kd[2 * BLOSSOM_MAX];
    double inv[NU_MAXORDER][NU_MAXORDER];
    double basis[NU_MAXORDER];
};
span_reciprocals reciprocal_memory[2];
int reciprocal_last = 0;  // the entry met last

// The 2c floats at a and b are the same bit for bit (c = K - 1 when K is
// known).
template <int K>
[[gnu::always_inline]] inline bool same_window(const float *a, const float *b, int c)
{
    const int m = K ? K - 1 : c;
    uint64_t diff = 0;
    for (int i = 0; i < m; i++) {
        uint64_t x, y;
        std::memcpy(&x, a + 2 * i, sizeof x);
        std::memcpy(&y, b + 2 * i, sizeof y);
        diff |= x ^ y;
    }
    return diff == 0;
}

inline uint64_t bits_of(double t)
{
    uint64_t b;
    std::memcpy(&b, &t, sizeof b);
    return b;
}

// The widened window and the reciprocals of span s (c = k - 1 levels).
template <int K>
[[gnu::always_inline]] inline void fill_reciprocals(const float *kn, int korder, int s, span_reciprocals &R)
{
    const int c = (K ? K : korder) - 1;
    for (int i = 0; i < 2 * c; i++)
        R.kd[i] = kn[s - c + 1 + i];
    for (int r = 1; r <= c; r++)
        for (int j = r; j <= c; j++) {
            const double x = double(kn[s + 1 + j - r]) - kn[s - c + j];
            R.inv[r][j] = x > 0 ? 1.0 / x : 0.0;
        }
    R.has_basis = false;
}

// The reciprocals of span s: from memory or computed into it when memory
// is asked for (a span met again), else computed into local (a span found
// by search, which the next point is not likely to share).
template <int K>
[[gnu::always_inline]] inline span_reciprocals &reciprocals(const float *kn, int korder, int s, bool memory,
                                                            span_reciprocals &local)
{
    const int k = K ? K : korder;
    const int c = k - 1;
    const float *window = kn + s - c + 1;  // knots s-c+1 .. s+c
    if (!memory) {
        fill_reciprocals<K>(kn, k, s, local);
        return local;
    }
    // The entry met last first (a curve), then the other (a patch
    // alternates its two directions); a new span replaces the other one.
    for (int i : {reciprocal_last, reciprocal_last ^ 1}) {
        span_reciprocals &m = reciprocal_memory[i];
        if (m.knots == kn && m.order == k && m.span == s && same_window<K>(m.window, window, c)) {
            reciprocal_last = i;
            return m;
        }
    }
    reciprocal_last ^= 1;
    span_reciprocals &m = reciprocal_memory[reciprocal_last];
    m.knots = kn;
    m.order = k;
    m.span = s;
    std::memcpy(m.window, window, 2 * size_t(c) * sizeof(float));
    fill_reciprocals<K>(kn, k, s, m);
    return m;
}

// The k basis values of span s at t (Cox-de Boor, the divisions taken from
// the reciprocals R.inv: level j of the table combines with the knot
// differences u[s+1+r] - u[s+1+r-j], whose reciprocals are
// inv[c+1-j][c+1+r-j]; the knots s-c+1 .. s+c from R.kd).
template <int K>
[[gnu::always_inline]] inline void basis_of_span(int korder, double t, const span_reciprocals &R, double *N)
{
    constexpr int KM = K ? K : NU_MAXORDER;
    const int c = (K ? K : korder) - 1;
    double left[KM], right[KM];
    for (int j = 1; j <= c; j++) {
        left[j] = t - R.kd[c - j];
        right[j] = R.kd[c - 1 + j] - t;
    }
    N[0] = 1.0;
    for (int j = 1; j <= c; j++) {
        double saved = 0.0;
        for (int r = 0; r < j; r++) {
            const double temp = N[r] * R.inv[c + 1 - j][c + 1 + r - j];
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
}

// The basis values of span s at t, from memory when the span was met at
// the same parameter last (recalled: the span came from memory, so its
// reciprocals are kept and the values are kept with them).
template <int K>
[[gnu::always_inline]] inline void kept_basis(const float *kn, int korder, int s, double t, bool recalled,
                                              double *N)
{
    const int k = K ? K : korder;
    span_reciprocals local;
    span_reciprocals &R = reciprocals<K>(kn, k, s, recalled, local);
    if (R.has_basis && R.basis_t == bits_of(t)) {
        for (int j = 0; j < k; j++)
            N[j] = R.basis[j];
        return;
    }
    basis_of_span<K>(k, t, R, N);
    if (recalled) {
        for (int j = 0; j < k; j++)
            R.basis[j] = N[j];
        R.basis_t = bits_of(t);
        R.has_basis = true;
    }
}

template <int K>
[[gnu::always_inline]] inline void span_weights(const float *kn, int korder, int s, double t, double *N, double *W1,
                                                double *W2, bool recalled = true)
{
    constexpr int KM = K ? K : NU_MAXORDER;
    const int k = K ? K : korder;
    const int c = k - 1;
    if (N && !W1 && !W2) {
        kept_basis<K>(kn, k, s, t, recalled, N);
        return;
    }
    span_reciprocals local;
    span_reciprocals &R = reciprocals<K>(kn, k, s, recalled, local);
    double A[KM][KM], B[KM][KM];
    for (int r = 1; r <= c; r++) {
        for (int j = r; j <= c; j++) {
            const double inv = R.inv[r][j];
            A[r][j] = (double(kn[s + 1 + j - r]) - t) * inv;
            B[r][j] = (t - double(kn[s - c + j])) * inv;
        }
    }
    // Weights held on level 'from' (entries from..c) pushed down to level 0.
    auto down = [&](double *w, int from) {
        for (int r = from; r >= 1; r--) {
            w[r - 1] = 0.0;
            for (int j = r; j <= c; j++) {
                const double v = w[j];
                w[j - 1] += A[r][j] * v;
                w[j] = B[r][j] * v;
            }
        }
    };
    if (N) {
        N[c] = 1.0;
        down(N, c);
    }
    if (!W1 && !W2)
        return;
    const double h = double(kn[s + 1]) - kn[s];
    const double f = h > 0 ? c / h : 0.0;
    if (W1) {
        W1[c - 1] = -f;
        W1[c] = f;
        down(W1, c - 1);
    }
    if (W2 && c >= 2) {
        W2[c - 2] = f;
        W2[c - 1] = -2.0 * f;
        W2[c] = f;
        down(W2, c - 2);
    }
}


// Homogeneous derivatives of an order-2 curve at span s (see polylinederiv).
void polyline_derivs(int s, const float *kn, int n, int closed, const hpoint *P, double t, dh *D1, dh *D2)
{
    s = std::clamp(s, 1, n - 1);
    // Segment i runs from P[i-1] to P[i] over the knots i .. i+1.
    auto seg = [&](int i) {
        const double h = double(kn[i + 1]) - kn[i];
        return scaled(h != 0 ? 1.0 / h : 0.0, sub(load(P[i]), load(P[i - 1])));
    };
    const dh cur = seg(s);
    if (n == 2) {
        *D1 = cur;
        if (D2)
            *D2 = dh{0, 0, 0, 0};
        return;
    }
    dh A, B;
    if (s > 1)
        A = mid(seg(s - 1), cur);
    else
        A = closed ? mid(seg(n - 1), cur) : cur;
    if (s < n - 1)
        B = mid(cur, seg(s + 1));
    else
        B = closed ? mid(cur, seg(1)) : cur;
    const double h = double(kn[s + 1]) - kn[s];
    const double x = h != 0 ? (t - kn[s]) / h : 0.0;
    *D1 = dh{(1 - x) * A.x + x * B.x, (1 - x) * A.y + x * B.y, (1 - x) * A.z + x * B.z, (1 - x) * A.w + x * B.w};
    if (D2)
        *D2 = scaled(h, sub(B, A));
}

// The point and the Euclidean derivatives (as asked) of a curve, in double.
// K is the order when known at compile time, else 0.
template <int K>
[[gnu::always_inline]] inline void curve_point_k(const float *kn, int korder, int n, int closed, const hpoint *points, double t, dh *P,
                   dh *D1, dh *D2)
{
    const int k = K ? K : korder;
    const int c = k - 1;
    bool recalled;
    const int s = span_of(kn, k, n, t, &recalled);
    const hpoint *window = points + (s - c);
    const bool first = D1 != nullptr, second = first && D2 != nullptr;
    double N[NU_MAXORDER], W1[NU_MAXORDER], W2[NU_MAXORDER];
    const bool table_derivs = first && c >= 2;
    span_weights<K>(kn, k, s, t, N, table_derivs ? W1 : nullptr, table_derivs && second ? W2 : nullptr, recalled);
    *P = weighted<K>(N, window, k);
    if (!first)
        return;
    dh d1, d2{0, 0, 0, 0};
    if (c == 1) {
        polyline_derivs(s, kn, n, closed, points, t, &d1, &d2);
    } else {
        d1 = weighted<K>(W1, window, k);
        if (second)
            d2 = weighted<K>(W2, window, k);
    }
    *D1 = euclid_first(*P, d1);
    if (second)
        *D2 = euclid_second(*P, d1, d2);
}

[[gnu::always_inline]] inline bool curve_point(const float *kn, int k, int n, int closed, const hpoint *points,
                                               double t, dh *P, dh *D1, dh *D2)
{
    if (!valid_direction(kn, k, n) || !points)
        return false;
    switch (k) {
    case 2:
        curve_point_k<2>(kn, k, n, closed, points, t, P, D1, D2);
        break;
    case 3:
        curve_point_k<3>(kn, k, n, closed, points, t, P, D1, D2);
        break;
    case 4:
        curve_point_k<4>(kn, k, n, closed, points, t, P, D1, D2);
        break;
    default:
        curve_point_k<0>(kn, k, n, closed, points, t, P, D1, D2);
        break;
    }
    return true;
}

// The point and the homogeneous partial derivatives (as asked) of a patch;
// KV and KU are the orders when known at compile time, else 0.
template <int KV, int KU>
void patch_point_k(const float *kv_v, int korder_v, int n_v, const float *kv_u, int korder_u, int n_u,
                   const hpoint *points, double v, double u, dh *P, dh *Dv, dh *Du)
{
    const int kvo = KV ? KV : korder_v, kuo = KU ? KU : korder_u;
    const int cu = kuo - 1, cv = kvo - 1;
    bool recalled_u, recalled_v;
    const int su = span_of(kv_u, kuo, n_u, u, &recalled_u);
    const int sv = span_of(kv_v, kvo, n_v, v, &recalled_v);
    double Nu[NU_MAXORDER], Wu[NU_MAXORDER], Nv[NU_MAXORDER], Wv[NU_MAXORDER];
    span_weights<KU>(kv_u, kuo, su, u, Nu, Du ? Wu : nullptr, nullptr, recalled_u);
    span_weights<KV>(kv_v, kvo, sv, v, Nv, Dv ? Wv : nullptr, nullptr, recalled_v);
    // Each row of the window evaluated along u, then the rows along v.
    dh R[NU_MAXORDER], RU[NU_MAXORDER];
    const hpoint *window = points + size_t(sv - cv) * n_u + (su - cu);
    for (int r = 0; r <= cv; r++) {
        const hpoint *row = window + size_t(r) * n_u;
        R[r] = weighted<KU>(Nu, row, kuo);
        if (Du)
            RU[r] = weighted<KU>(Wu, row, kuo);
    }
    *P = weighted<KV>(Nv, R, kvo);
    if (Dv)
        *Dv = weighted<KV>(Wv, R, kvo);
    if (Du)
        *Du = weighted<KV>(Nv, RU, kvo);
}

}  // namespace

void polylinederivraw(int s, const float *kn, int n, int closed, const hpoint *P, double t, hpoint *D1,
                      hpoint *D2)
{
    if (!D1 || n < 2)
        return;
    dh d1, d2;
    polyline_derivs(s, kn, n, closed, P, t, &d1, D2 ? &d2 : nullptr);
    *D1 = rounded(d1);
    if (D2)
        *D2 = rounded(d2);
}

namespace {

// The point alone of a curve of order K (valid direction, points given):
// the span, its basis and one weighted sum rounded as it is stored.
template <int K>
[[gnu::noinline]] void curve_point_only(const float *kn, int n, const hpoint *points, double t, hpoint *P)
{
    bool recalled;
    const int s = span_of(kn, K, n, t, &recalled);
    span_reciprocals local;
    const span_reciprocals &R = reciprocals<K>(kn, K, s, recalled, local);
    double N[K];
    basis_of_span<K>(K, t, R, N);
    store_rounded(weighted_sum<K>(N, points + (s - (K - 1)), K), P);
}

// The point and derivatives of a curve, rounded (curve_rounded's general
// path, kept out of line so that the point alone is reached without its
// set-up).
[[gnu::noinline]] void curve_rounded_general(const float *kn, int k, int n, int closed, const hpoint *points,
                                              double t, hpoint *P, hpoint *D1, hpoint *D2)
{
    dh p, d1, d2;
    if (!curve_point(kn, k, n, closed, points, t, &p, D1 ? &d1 : nullptr, D1 && D2 ? &d2 : nullptr))
        return;
    if (P)
        *P = rounded(p);
    if (D1)
        *D1 = rounded(d1);
    if (D1 && D2)
        *D2 = rounded(d2);
}

// curveevalraw's work, for curveeval to have in line.
[[gnu::always_inline]] inline void curve_rounded(const float *kn, int k, int n, int closed, const hpoint *points,
                                                 double t, hpoint *P, hpoint *D1, hpoint *D2)
{
    if (P && !D1 && valid_direction(kn, k, n) && points) {
        switch (k) {
        case 2:
            return curve_point_only<2>(kn, n, points, t, P);
        case 3:
            return curve_point_only<3>(kn, n, points, t, P);
        case 4:
            return curve_point_only<4>(kn, n, points, t, P);
        case 5:
            return curve_point_only<5>(kn, n, points, t, P);
        case 6:
            return curve_point_only<6>(kn, n, points, t, P);
        default:
            break;
        }
    }
    curve_rounded_general(kn, k, n, closed, points, t, P, D1, D2);
}

}  // namespace

void curveevalraw(const float *kn, int k, int n, int closed, const hpoint *points, double t, hpoint *P,
                  hpoint *D1, hpoint *D2)
{
    curve_rounded(kn, k, n, closed, points, t, P, D1, D2);
}

void curveevalrawd(const float *kn, int k, int n, int closed, const hpoint *points, double t, dhpoint *P,
                   dhpoint *D1, dhpoint *D2)
{
    dh p, d1, d2;
    if (!curve_point(kn, k, n, closed, points, t, &p, D1 ? &d1 : nullptr, D1 && D2 ? &d2 : nullptr))
        return;
    if (P)
        *P = widened(p);
    if (D1)
        *D1 = widened(d1);
    if (D1 && D2)
        *D2 = widened(d2);
}

namespace {

// The point alone of a patch of orders KV and KU (valid directions, points
// given): each row of the window summed along u, the rows along v, rounded
// as stored. Along a grid row the v basis is the one kept from the call
// before.
template <int KV, int KU>
[[gnu::noinline]] void patch_point_only(const float *kv_v, int n_v, const float *kv_u, int n_u,
                                        const hpoint *points, double v, double u, hpoint *P)
{
    bool recalled_u, recalled_v;
    const int su = span_of(kv_u, KU, n_u, u, &recalled_u);
    const int sv = span_of(kv_v, KV, n_v, v, &recalled_v);
    double Nu[KU], Nv[KV];
    kept_basis<KU>(kv_u, KU, su, u, recalled_u, Nu);
    kept_basis<KV>(kv_v, KV, sv, v, recalled_v, Nv);
    hsum R[KV];
    const hpoint *window = points + size_t(sv - (KV - 1)) * n_u + (su - (KU - 1));
    for (int r = 0; r < KV; r++)
        R[r] = weighted_sum<KU>(Nu, window + size_t(r) * n_u, KU);
    store_rounded(weighted_rows<KV>(Nv, R), P);
}

}  // namespace

namespace {

// patchevalraw's general path (derivatives, other orders), out of line so
// that the point alone is reached without its set-up.
[[gnu::noinline]] void patch_rounded_general(const float *kv_v, int kvo, int n_v, const float *kv_u, int kuo,
                                             int n_u, const hpoint *points, double v, double u, hpoint *P,
                                             hpoint *Dv, hpoint *Du)
{
    dh point, dv, du;
    dh *pdv = Dv ? &dv : nullptr, *pdu = Du ? &du : nullptr;
    if (kvo == 4 && kuo == 4)
        patch_point_k<4, 4>(kv_v, kvo, n_v, kv_u, kuo, n_u, points, v, u, &point, pdv, pdu);
    else if (kvo == 3 && kuo == 3)
        patch_point_k<3, 3>(kv_v, kvo, n_v, kv_u, kuo, n_u, points, v, u, &point, pdv, pdu);
    else
        patch_point_k<0, 0>(kv_v, kvo, n_v, kv_u, kuo, n_u, points, v, u, &point, pdv, pdu);
    if (P)
        *P = rounded(point);
    if (Dv)
        *Dv = rounded(euclid_first(point, dv));
    if (Du)
        *Du = rounded(euclid_first(point, du));
}

// patchevalraw's work, for patcheval to have in line.
[[gnu::always_inline]] inline void patch_rounded(const float *kv_v, int kvo, int n_v, const float *kv_u, int kuo,
                                                 int n_u, const hpoint *points, double v, double u, hpoint *P,
                                                 hpoint *Dv, hpoint *Du)
{
    if (!valid_direction(kv_v, kvo, n_v) || !valid_direction(kv_u, kuo, n_u) || !points)
        return;
    if (P && !Dv && !Du && kvo == kuo) {
        switch (kvo) {
        case 2:
            return patch_point_only<2, 2>(kv_v, n_v, kv_u, n_u, points, v, u, P);
        case 3:
            return patch_point_only<3, 3>(kv_v, n_v, kv_u, n_u, points, v, u, P);
        case 4:
            return patch_point_only<4, 4>(kv_v, n_v, kv_u, n_u, points, v, u, P);
        default:
            break;
        }
    }
    patch_rounded_general(kv_v, kvo, n_v, kv_u, kuo, n_u, points, v, u, P, Dv, Du);
}

}  // namespace

void patchevalraw(const float *kv_v, int kvo, int n_v, const float *kv_u, int kuo, int n_u,
                  const hpoint *points, double v, double u, hpoint *P, hpoint *Dv, hpoint *Du)
{
    patch_rounded(kv_v, kvo, n_v, kv_u, kuo, n_u, points, v, u, P, Dv, Du);
}

void deboorpoint(const float *knots, const hpoint *points, int a, int c, int index, double t, hpoint *out)
{
    if (c <= 0) {
        *out = points[index];
        return;
    }
    c = std::min(c, BLOSSOM_MAX);
    const int b = index - a + 1;
    int e = index - a + 2;
    hpoint R[NU_MAXORDER];
    for (int i = 0; i <= c; i++)
        R[i] = points[b + i];
    for (int cnt = c; cnt >= 1; cnt--, e++) {
        for (int i = 0; i < cnt; i++) {
            double x = double(knots[e + cnt + i]) - knots[e + i];
            if (x == 0) {
                R[i] = hpoint{0, 0, 0, 1};
            } else {
                double alpha = (t - knots[e + i]) / x;
                R[i] = combine(1.0 - alpha, R[i], alpha, R[i + 1]);
            }
        }
    }
    *out = R[0];
}

// ---- record evaluation ----

namespace {

inline bool closed_vector(const knotvector &kv)
{
    return (kv.flags & KNOT_CLOSED) != 0;
}

// The record holds the points its knot vectors promise.
bool has_points(const nurbs *nu)
{
    if (!nu->points)
        return false;
    const int32_t count = nurbspointcount(nu);
    return count > 0 && count <= nu->maxpoints;
}

// The points that evaluating a curve reads (n_u of them) or a patch (n_v
// rows of n_u) are in the array.
bool has_curve_points(const nurbs *nu)
{
    const int32_t n = nu->knotv[KNOT_U].n;
    return nu->points && n > 0 && n <= nu->maxpoints;
}

bool has_patch_points(const nurbs *nu)
{
    const int64_t nv = nu->knotv[KNOT_V].n, nuu = nu->knotv[KNOT_U].n;
    return nu->points && nv > 0 && nuu > 0 && nv <= nu->maxpoints && nuu <= nu->maxpoints &&
           nv * nuu <= nu->maxpoints;
}

}  // namespace

void nubasis(float *values, int32_t *first, const knotvector *kv, double t)
{
    if (!kv)
        return;
    int f = basisvalues(kv->knots, kv->order, kv->n, t, values);
    if (first)
        *first = f;
}

float nubasisvalue(const knotvector *kv, int i, double t)
{
    return kv ? basisvalue(kv->knots, kv->order, kv->n, i, t) : 0.0f;
}

void curveeval(const nurbs *nu, double t, hpoint *P, hpoint *D1, hpoint *D2)
{
    if (!nu || nu->type != Curve || !has_curve_points(nu))
        return;
    const knotvector &kv = nu->knotv[KNOT_U];
    curve_rounded(kv.knots, kv.order, kv.n, closed_vector(kv), nu->points, t, P, D1, D2);
}

void curveevald(const nurbs *nu, double t, dhpoint *P, dhpoint *D1, dhpoint *D2)
{
    if (!nu || nu->type != Curve || !has_curve_points(nu))
        return;
    const knotvector &kv = nu->knotv[KNOT_U];
    curveevalrawd(kv.knots, kv.order, kv.n, closed_vector(kv), nu->points, t, P, D1, D2);
}

void patcheval(const nurbs *nu, double v, double u, hpoint *P, hpoint *Dv, hpoint *Du)
{
    if (!nu || nu->type != Patch || !has_patch_points(nu))
        return;
    const knotvector &kv = nu->knotv[KNOT_V], &ku = nu->knotv[KNOT_U];
    patch_rounded(kv.knots, kv.order, kv.n, ku.knots, ku.order, ku.n, nu->points, v, u, P, Dv, Du);
}

void polylinederiv(int s, const knotvector *kv, const hpoint *points, double t, hpoint *D1, hpoint *D2)
{
    if (!kv || !kv->knots || !points)
        return;
    polylinederivraw(s, kv->knots, kv->n, closed_vector(*kv), points, t, D1, D2);
}

void nurbseval(const nurbs *nu, double v, double u, point3 *out)
{
    *out = point3{0, 0, 0};
    if (!nu)
        return;
    hpoint P{0, 0, 0, 1};
    if (nu->type == Curve)
        curveeval(nu, u, &P, nullptr, nullptr);
    else if (nu->type == Patch)
        patcheval(nu, v, u, &P, nullptr, nullptr);
    else {
        debug_message(1, "nurbseval", "cannot evaluate hyperpatch");
        return;
    }
    hpointto3d(&P, out);
}

void isocurvepoints(const nurbs *nu, int direction, double t, hpoint *out)
{
    if (!nu || nu->type != Patch || !has_points(nu) || (direction != 1 && direction != 2))
        return;
    const knotvector &kv = nu->knotv[KNOT_V], &ku = nu->knotv[KNOT_U];
    // Direction 1: every column (points n_u apart) along v; direction 2: every row along u.
    const knotvector &along = direction == 1 ? kv : ku;
    const int count = direction == 1 ? ku.n : kv.n;
    const int stride = direction == 1 ? ku.n : 1;
    const int step = direction == 1 ? 1 : ku.n;
    if (!valid_direction(along.knots, along.order, along.n))
        return;
    const int c = along.order - 1;
    const int s = evalspan(along.knots, along.order, along.n, t);
    blossomtab tab;
    span_table(&tab, along.knots, c, s, t);
    for (int i = 0; i < count; i++) {
        blossomrun(&tab, nu->points + size_t(i) * step + size_t(s - c) * stride, stride);
        out[i] = tab.q[c - 1][0];
    }
}

nurbs *nurbsisocurve(const nurbs *nu, int direction, double t)
{
    if (!nu || nu->type != Patch || !has_points(nu) || (direction != 1 && direction != 2))
        return nullptr;
    const knotvector &other = nu->knotv[direction == 1 ? KNOT_U : KNOT_V];
    if (other.n < 1 || other.n > HPOINT_MAXCOUNT)
        return nullptr;
    hpoint *pts = hpointdefault(other.n);
    if (!pts)
        return nullptr;
    isocurvepoints(nu, direction, t, pts);
    nurbs *curve = makenurbs(nullptr, nullptr, &other, pts);
    free(pts);
    return curve;
}
