/*
 * Bounds where a Bernstein polynomial can be zero and does the basic algebra on control points:
 * splitting, multiplying, raising, adding and differentiating. The float and double root functions
 * share one template that picks its method by degree, and the split functions share another, so a
 * change there reaches both precisions. Products read a binomial table that is filled on first
 * use; sums of unequal degree first raise the lower one. Outputs may overlay inputs because the
 * routines work from local copies or write each point only after reading what it needs.
 */
#include "bezier/bezierhull.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/errlog.h"
#include "core/hpoint.h"

// All entries are 0 until binomial_table_fill has run, and those with k > n stay 0. Code that
// reads the table must call that function first; bezprod divides by its entries.
float binomial_table[BINOMIAL_ROWS][BINOMIAL_ROWS];

const float reciprocal_table[BEZ_MAXROOTDEGREE + 1] = {
    0.0f, 1.0f, 1.0f / 2, 1.0f / 3, 1.0f / 4, 1.0f / 5, 1.0f / 6, 1.0f / 7, 1.0f / 8, 1.0f / 9, 1.0f / 10, 1.0f / 11,
};

namespace {

// Set until the binomial table has been filled.
bool binomial_table_empty = true;

// Zero falls in the same class as negative values. A polynomial whose coefficients are all 0
// therefore shows no sign change and yields no interval.
template <typename T> bool positive(T v)
{
    return v > 0;
}

// Degree 2: the region is the quadrilateral P0, M0 = (1/4, (d0 + d1)/2),
// M1 = (3/4, (d1 + d2)/2), P2, which the parabola touches at both ends and at
// t = 1/2; it is tighter than the control polygon. T is the type of the
// coefficients and results: the single-precision form rounds every result
// once, the double form keeps all of it.
template <typename T> int32_t rootinterval2(const T *d, T *tmin, T *tmax, int32_t *flags)
{
    const double d0 = d[0], d1 = d[1], d2 = d[2];
    const bool s0 = positive(d[0]), s1 = positive(d[1]), s2 = positive(d[2]);
    // Where each edge of the quadrilateral meets zero.
    auto chord = [&] { return T(-d0 / (d2 - d0)); };
    auto leg0 = [&] { return T(d0 / (2 * (d0 - d1))); };
    auto middle = [&] { return T(0.25 - ((d0 + d1) / 2) / (d2 - d0)); };
    auto leg2 = [&] { return T(0.5 - (d1 / 2) / (d2 - d1)); };
    const double a0 = std::fabs(d0), a1 = std::fabs(d1), a2 = std::fabs(d2);

    *flags = 0;
    T u, v;
    int32_t f;
    if (s0 == s1 && s1 == s2) {
        return 0;
    } else if (s0 == s1) {
        u = chord();
        // The chord gives one end of the interval; the size of d1 decides which other edge crosses
        // zero. If d2 outweighs d1, M1 already has the sign of d2 and the crossing lies between M0
        // and M1, otherwise between M1 and P2. For d = 1, 1, -3 the chord gives 0.25 and the
        // middle edge 0.5, the true root.
        v = a1 < a2 ? middle() : leg2();
        f = s2 ? 3 : 0;
    } else if (s1 == s2) {
        u = chord();
        v = a1 < a0 ? middle() : leg0();
        f = s0 ? 0 : 3;
    } else {
        // The middle coefficient lies on the other side of both ends.
        f = s1 ? 1 : 2;
        // M0 and M1 both keep the sign of the ends, so the region misses zero although a
        // coefficient changes sign: d = 4, -1, 4 puts both at 1.5.
        if (a1 < a0 && a1 < a2)
            return 0;
        // The chord cannot cross zero here, as both ends share a sign. A leg is crossed when d1 at
        // least balances the end it leads to; the middle edge is crossed when d1 outweighs only
        // one end.
        if (a1 >= a0 && a1 >= a2) {
            u = leg0();
            v = leg2();
        } else if (a1 < a0) {
            u = middle();
            v = leg2();
        } else {
            u = leg0();
            v = middle();
        }
    }
    *tmin = std::min(u, v);
    *tmax = std::max(u, v);
    *flags = f;
    return 1;
}

// Degrees 3 to 11: the convex hull of the points (i/n, d[i]). factor[i] is
// n/i.
template <typename T>
int32_t rootintervalhull(int32_t n, const T *d, const T *factor, T *tmin, T *tmax, int32_t *flags)
{
    const bool s0 = positive(d[0]);
    bool change = false;
    for (int32_t i = 1; i <= n; i++)
        if (positive(d[i]) != s0)
            change = true;
    if (!change)
        return 0;

    // Slope of the hull edge leaving the first point: the steepest descent
    // from a positive start, the steepest ascent otherwise.
    T s = T((double(d[1]) - d[0]) * factor[1]);
    for (int32_t i = 2; i <= n; i++) {
        const T si = T((double(d[i]) - d[0]) * factor[i]);
        s = s0 ? std::min(s, si) : std::max(s, si);
    }
    const T S0 = s;
    // Slope of the hull edge reaching the last point.
    const bool sn = positive(d[n]);
    s = T((double(d[n]) - d[0]) * factor[n]);
    for (int32_t i = 1; i < n; i++) {
        const T si = T((double(d[n]) - d[i]) * factor[n - i]);
        s = sn ? std::max(s, si) : std::min(s, si);
    }
    // Neither slope can be 0 in the divisions below: with a sign change, some point lies in the
    // other class than the end in question, and the steepest slope leads towards it. For d = 1, 1,
    // -1, -1 both slopes are -3, so the interval is [1/3, 2/3] with no rising flag.
    const T S1 = s;

    *tmin = T(-double(d[0]) / S0);
    *tmax = T(1.0 - double(d[n]) / S1);
    *flags = (S0 > 0 ? BEZROOT_RISING_MIN : 0) | (S1 > 0 ? BEZROOT_RISING_MAX : 0);
    return 1;
}

// The factors n/i of the hull slopes: the fixed single-precision values for
// degrees 3 and 4 and the reciprocal table otherwise; exact in double.
void hull_factors(int32_t n, float *f)
{
    static const float f3[4] = {0.0f, 3.0f, 1.5f, 1.0f};
    static const float f4[5] = {0.0f, 4.0f, 2.0f, 1.3333334f, 1.0f};
    for (int32_t i = 0; i <= n; i++)
        f[i] = n == 3 ? f3[i] : n == 4 ? f4[i] : float(n * double(reciprocal_table[i]));
}

void hull_factors(int32_t n, double *f)
{
    // Entry 0 would divide by zero; the hull code starts at index 1 and does not use it.
    f[0] = 0;
    for (int32_t i = 1; i <= n; i++)
        f[i] = double(n) / i;
}

template <typename T> int32_t rootinterval(int32_t n, const T *d, T *tmin, T *tmax, int32_t *flags)
{
    if (n <= 0)
        return 0;
    if (n > BEZ_MAXROOTDEGREE) {
        debug_message(1, "bezrootinterval", "degree %d above %d", n, BEZ_MAXROOTDEGREE);
        return 0;
    }
    if (n == 1) {
        // A line has one exact root, so both bounds are equal. The differing sign classes also
        // guarantee that diff is not 0.
        if (positive(d[0]) == positive(d[1]))
            return 0;
        const double diff = double(d[1]) - d[0];
        *tmin = *tmax = T(-double(d[0]) / diff);
        *flags = diff > 0 ? 3 : 0;
        return 1;
    }
    if (n == 2)
        return rootinterval2(d, tmin, tmax, flags);
    // From degree 5 on, the flags keep the caller's old value when the result is 0, so they may be
    // read only after a result of 1.
    if (n <= 4)
        *flags = 0;
    T f[BEZ_MAXROOTDEGREE + 1];
    hull_factors(n, f);
    return rootintervalhull(n, d, f, tmin, tmax, flags);
}

template <int C, typename T>
void split(const T *points, int32_t n, T t, T *point, T *left, T *right, const char *name)
{
    if (n < 0 || n >= BEZ_MAXPOINTS) {
        debug_message(1, name, "degree %d out of range", n);
        return;
    }
    // Working on a copy, and storing the results only at the end, lets any output overlay the
    // input.
    T row[BEZ_MAXPOINTS][C];
    std::memcpy(row, points, sizeof(T) * C * size_t(n + 1));
    const T u = T(1.0 - double(t));
    T l[BEZ_MAXPOINTS][C], r[BEZ_MAXPOINTS][C];
    std::memcpy(l[0], row[0], sizeof(T) * C);
    std::memcpy(r[n], row[n], sizeof(T) * C);
    // Each round blends neighbours and shortens the row by one. Its first entry is the next left
    // point and its last entry the next right point, counted from the end. Coefficients 0, 2, 0 at
    // t = 1/2 become 1, 1 and then 1, giving left 0, 1, 1 and right 1, 1, 0. Ascending i matters,
    // since row[i + 1] must still hold the previous round's value.
    for (int32_t k = 1; k <= n; k++) {
        for (int32_t i = 0; i <= n - k; i++)
            for (int c = 0; c < C; c++)
                row[i][c] = T(double(u) * row[i][c] + double(t) * row[i + 1][c]);
        std::memcpy(l[k], row[0], sizeof(T) * C);
        std::memcpy(r[n - k], row[n - k], sizeof(T) * C);
    }
    if (point)
        std::memcpy(point, row[0], sizeof(T) * C);
    if (left)
        std::memcpy(left, l, sizeof(T) * C * size_t(n + 1));
    if (right)
        std::memcpy(right, r, sizeof(T) * C * size_t(n + 1));
}

}  // namespace

int32_t bezrootinterval(int32_t n, const float *d, float *tmin, float *tmax, int32_t *flags)
{
    return rootinterval(n, d, tmin, tmax, flags);
}

int32_t bezrootinterval_double(int32_t n, const double *d, double *tmin, double *tmax, int32_t *flags)
{
    return rootinterval(n, d, tmin, tmax, flags);
}

void bezsplit3(const float *points, int32_t n, float t, float *point, float *left, float *right)
{
    split<3>(points, n, t, point, left, right, "bezsplit3");
}

void bezsplit3_double(const double *points, int32_t n, double t, double *point, double *left, double *right)
{
    split<3>(points, n, t, point, left, right, "bezsplit3_double");
}

void bezsplit4(const hpoint *points, int32_t n, float t, hpoint *point, hpoint *left, hpoint *right)
{
    // The casts below treat the points as packed groups of four floats, which padding or an extra
    // member in hpoint would break.
    static_assert(sizeof(hpoint) == 4 * sizeof(float));
    split<4, float>(reinterpret_cast<const float *>(points), n, t, reinterpret_cast<float *>(point),
             reinterpret_cast<float *>(left), reinterpret_cast<float *>(right), "bezsplit4");
}

double binomial(int32_t n, int32_t k)
{
    if (k < 0 || n < 0 || k > n)
        return 0;
    k = std::min(k, n - k);
    // Each partial product is itself a binomial coefficient, so the division
    // is exact while the values fit the double's mantissa.
    double r = 1;
    // For 5 over 2 the steps are 1 * 4 / 1 = 4 and 4 * 5 / 2 = 10. Multiplying before dividing
    // keeps every step a whole number.
    for (int32_t i = 1; i <= k; i++)
        r = r * (n - k + i) / i;
    return r;
}

void binomial_table_fill()
{
    if (!binomial_table_empty)
        return;
    // The largest entry, 21 over 10 = 352716, is below 2^24, so the conversion to float loses
    // nothing.
    for (int32_t n = 0; n < BINOMIAL_ROWS; n++)
        for (int32_t k = 0; k <= n; k++)
            binomial_table[n][k] = float(binomial(n, k));
    binomial_table_empty = false;
}

int32_t bezprod(hpoint *out, const hpoint *A, int32_t d1, const hpoint *B, int32_t d2)
{
    const int32_t last = BINOMIAL_ROWS - 1;
    // Testing each degree before the sum keeps the addition from overflowing. The refusal value 0
    // is also the proper result for two constants, so callers cannot tell the two apart by it.
    if (d1 < 0 || d2 < 0 || d1 > last || d2 > last || d1 + d2 > last) {
        debug_message(1, "bezprod", "d1 %2d d2 %2d", d1, d2);
        return 0;
    }
    binomial_table_fill();
    double sum[BINOMIAL_ROWS][4] = {};
    for (int32_t i = 0; i <= d1; i++)
        for (int32_t j = 0; j <= d2; j++) {
            // Terms with the same i + j add up to one coefficient. For two lines the middle one
            // gets factor 1 * 1 / 2 twice, that is (A0 B1 + A1 B0) / 2.
            const double factor =
                double(binomial_table[d1][i]) * binomial_table[d2][j] / binomial_table[d1 + d2][i + j];
            for (int c = 0; c < 4; c++)
                sum[i + j][c] += factor * hpointcomponent(A[i], c) * hpointcomponent(B[j], c);
        }
    for (int32_t i = 0; i <= d1 + d2; i++)
        out[i] = hpoint{float(sum[i][0]), float(sum[i][1]), float(sum[i][2]), float(sum[i][3])};
    return d1 + d2;
}

int32_t bezraise(hpoint *out, const hpoint *in, int32_t n, int32_t rational)
{
    if (n < 0 || n + 1 >= BEZ_MAXPOINTS) {
        debug_message(1, "bezraise", "degree %d out of range", n);
        return n;
    }
    hpoint src[BEZ_MAXPOINTS];
    std::memcpy(src, in, sizeof(hpoint) * size_t(n + 1));
    out[0] = src[0];
    for (int32_t i = 1; i <= n; i++) {
        // The new point i takes the share i / (n + 1) from the old point before it and the rest
        // from old point i. A line gains its midpoint, since a = 1/2.
        const double a = double(i) / (n + 1);
        const hpoint &p = src[i - 1], &q = src[i];
        if (!rational) {
            out[i] = hpoint{float(a * p.wx + (1 - a) * q.wx), float(a * p.wy + (1 - a) * q.wy),
                            float(a * p.wz + (1 - a) * q.wz), float(a * p.w + (1 - a) * q.w)};
        } else {
            // Weights blend linearly, and each point counts by its share of the new weight. With a
            // = 1/2 and weights 1 and 3 the new weight is 2 and the shares are 1/4 and 3/4.
            const double c = a * p.w, e = (1 - a) * q.w, s = c + e;
            // Weights of 0 lie outside the data model; blend by parameter then.
            const double cp = s != 0 ? c / s : a, ep = s != 0 ? e / s : 1 - a;
            out[i] = hpoint{float(cp * p.wx + ep * q.wx), float(cp * p.wy + ep * q.wy), float(cp * p.wz + ep * q.wz),
                            float(s)};
        }
    }
    out[n + 1] = src[n];
    return n + 1;
}

int32_t bezraiseto(hpoint *out, const hpoint *in, int32_t from, int32_t to, int32_t rational)
{
    // These limits also ensure that bezraise accepts every step of the loop below. A refused step
    // would return n unchanged and the loop would not end.
    if (from < 0 || from >= BEZ_MAXPOINTS || to >= BEZ_MAXPOINTS) {
        debug_message(1, "bezraiseto", "degree %d to %d out of range", from, to);
        return from;
    }
    if (to <= from) {
        std::memmove(out, in, sizeof(hpoint) * size_t(from + 1));
        return from;
    }
    hpoint work[2][BEZ_MAXPOINTS];
    const hpoint *src = in;
    int32_t n = from;
    // The two buffers alternate and only the last step writes to out: from 2 to 5 the results go
    // to work[0], work[1] and out.
    for (int w = 0; n < to; w ^= 1) {
        hpoint *dst = n + 1 == to ? out : work[w];
        n = bezraise(dst, src, n, rational);
        src = dst;
    }
    return n;
}

int32_t bezcombine(hpoint *out, const hpoint *A, int32_t dA, float a, const hpoint *B, int32_t dB, float b)
{
    if (dA < 0 || dB < 0 || dA >= BEZ_MAXPOINTS || dB >= BEZ_MAXPOINTS) {
        debug_message(1, "bezcombine", "degrees %d and %d out of range", dA, dB);
        return -1;
    }
    const int32_t n = std::max(dA, dB);
    hpoint ra[BEZ_MAXPOINTS], rb[BEZ_MAXPOINTS];
    // Raised as not rational, because the sum is linear in all four components and the fourth must
    // not act as a weight. The local copies let out be A or B.
    bezraiseto(ra, A, dA, n, 0);
    bezraiseto(rb, B, dB, n, 0);
    for (int32_t i = 0; i <= n; i++)
        out[i] = hpoint{float(double(a) * ra[i].wx + double(b) * rb[i].wx),
                        float(double(a) * ra[i].wy + double(b) * rb[i].wy),
                        float(double(a) * ra[i].wz + double(b) * rb[i].wz),
                        float(double(a) * ra[i].w + double(b) * rb[i].w)};
    return n;
}

int32_t bezderiv(hpoint *out, const hpoint *in, int32_t n)
{
    for (int32_t i = 0; i < n; i++) {
        // Both points are copied before out[i] is stored, and later rounds read only higher
        // indices, so in-place use works. A constant (n = 0) writes nothing and returns -1.
        const hpoint p = in[i], q = in[i + 1];
        out[i] = hpoint{float(n * (double(q.wx) - p.wx)), float(n * (double(q.wy) - p.wy)),
                        float(n * (double(q.wz) - p.wz)), float(n * (double(q.w) - p.w))};
    }
    return n - 1;
}

void bezscalew(hpoint *out, const hpoint *in, int32_t n, float s, float sw)
{
    for (int32_t i = 0; i <= n; i++)
        out[i] = hpoint{s * in[i].wx, s * in[i].wy, s * in[i].wz, sw * in[i].w};
}

// Turns Euclidean points with weights into homogeneous ones, on which componentwise sums and
// products act linearly. Applying it twice would multiply by the weight again.
void bezhomog(hpoint *out, const hpoint *in, int32_t n)
{
    for (int32_t i = 0; i <= n; i++) {
        const float w = in[i].w;
        out[i] = hpoint{w * in[i].wx, w * in[i].wy, w * in[i].wz, w};
    }
}

// Since bezprod multiplies component by component, a spread polynomial serves there as a scalar
// factor for all four components of the other operand.
void bezspread(hpoint *out, const hpoint *in, int32_t n, int32_t c)
{
    for (int32_t i = 0; i <= n; i++) {
        const float v = hpointcomponent(in[i], c);
        out[i] = hpoint{v, v, v, v};
    }
}

void printbezhpoints(const hpoint *points, int32_t n)
{
    for (int32_t i = 0; i <= n; i++)
        printf("%7.5lf %7.5lf %7.5lf %7.5lf\n", double(points[i].wx), double(points[i].wy), double(points[i].wz),
               double(points[i].w));
    // Flushing makes the lines appear at once, even if the program stops soon afterwards.
    fflush(stdout);
}

void printbezpoints3(const float *points, int32_t n)
{
    for (int32_t i = 0; i <= n; i++)
        printf("%6.4lf %6.4lf %6.4lf\n", double(points[3 * i]), double(points[3 * i + 1]), double(points[3 * i + 2]));
    fflush(stdout);
}
