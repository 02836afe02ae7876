/*
 * Finds the parameters where the vector from a point p to a Bezier span is perpendicular to the
 * span's tangent, and measures how far a span bends from its chord. beznearest turns the span into
 * a scalar Bezier form made of triples (t, value, 1); bezfindroots then isolates its zeros by
 * counting sign changes and halving. The degree returned by nearestbezierform links the two steps:
 * 0 means no form, and so no roots. The recursion depth and the trace switches are globals shared
 * between calls, so searches must not run concurrently.
 */
#include "bezier/bezierflat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/errlog.h"
#include "bezier/bezierhull.h"
#include "core/hpoint.h"

int32_t findroots_depth = 0;
// From depth 0, a limit of 15 lets a piece with one crossing shrink to 1/32768 of the interval
// before its middle is taken as the root.
int32_t findroots_maxdepth = 15;
int32_t chordflatness_relative = 0;
int32_t chordflatness_trace = 0;
int32_t beznearest_trace = 0;

namespace {

// Bits of beznearest_trace.
constexpr int32_t TRACE_FLAT = 0x2;
constexpr int32_t TRACE_FORMS = 0x4;

// Most subdivisions of one root search. Subdivision never raises the number
// of sign changes in exact arithmetic, but rounding noise on a form that is
// nearly zero over an interval can; this keeps such a search finite.
constexpr int32_t FINDROOTS_MAXSPLITS = 1 << 14;

struct RootSearch {
    int32_t maxdepth;
    int32_t room;    // roots that may still be written
    int32_t splits;  // subdivisions so far
};

float tparam(const float *form, int32_t i)
{
    return form[3 * i] / form[3 * i + 2];
}

void printtriple(const float *v)
{
    printf("%6.4lf %6.4lf %6.4lf\n", double(v[0]), double(v[1]), double(v[2]));
}

void printform(const char *label, const float *form, int32_t k)
{
    for (int32_t i = 0; i <= k; i++) {
        printf(label, i);
        printtriple(form + 3 * i);
    }
}

// Needs s.room > 0, which findroots checks on entry. The result 1 is the number of roots added.
int32_t putroot(float *roots, RootSearch &s, float t)
{
    roots[0] = t;
    s.room--;
    return 1;
}

int32_t findroots(const float *form, int32_t k, float *roots, RootSearch &s)
{
    // A Bezier form stays within the range of its control values, so without a sign change among
    // them it cannot cross zero.
    if (s.room <= 0 || crossingcount(form, k) == 0)
        return 0;
    const float t0 = tparam(form, 0), tk = tparam(form, k);
    const float mid = float((double(t0) + tk) / 2);
    if (crossingcount(form, k) == 1) {
        if (findroots_depth >= s.maxdepth) {
            if (beznearest_trace & TRACE_FLAT)
                printf("more than max_depth\n");
            return putroot(roots, s, mid);
        }
        // With exactly one sign change the two end values differ in sign, so the chord does meet
        // the t axis.
        if (flatenough(form, k)) {
            if (beznearest_trace & TRACE_FLAT)
                printf("flat enough\n");
            return putroot(roots, s, chordxintercept(form, k));
        }
    }
    // Several crossings are split further; a piece that cannot be split any
    // more counts as one root.
    if (findroots_depth >= FINDROOTS_HARDDEPTH || t0 == tk || mid == t0 || mid == tk ||
        s.splits >= FINDROOTS_MAXSPLITS)
        return putroot(roots, s, mid);
    // Counted over the whole search tree, not per branch, while the depth is undone on the way
    // back.
    s.splits++;
    float left[3 * NEARFORM_MAXPOINTS], right[3 * NEARFORM_MAXPOINTS];
    bezsplit3(form, k, 0.5f, nullptr, left, right);
    findroots_depth++;
    // The left half goes first and the right half appends after its r roots, so roots come out in
    // increasing t.
    int32_t r = findroots(left, k, roots, s);
    r += findroots(right, k, roots + r, s);
    findroots_depth--;
    return r;
}

}  // namespace

// Largest distance of an inner control point from its projection onto the chord. For (0,0,0),
// (1,2,0), (4,0,0): dd = 16, s = 4/16 = 0.25, e = (0,-2,0), result 2; with chordflatness_relative
// it is divided by the chord length 4, giving 0.5.
float chordflatness(const hpoint *P, int32_t n)
{
    if (n < 2)
        return 0;
    const float d[3] = {P[n].wx - P[0].wx, P[n].wy - P[0].wy, P[n].wz - P[0].wz};
    const double dd = double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2];
    float m = 0;
    float q = 0;
    if (dd > 0) {
        q = float(1 / dd);
        for (int32_t i = 1; i < n; i++) {
            const float v[3] = {P[i].wx - P[0].wx, P[i].wy - P[0].wy, P[i].wz - P[0].wz};
            const float s = float((double(v[0]) * d[0] + double(v[1]) * d[1] + double(v[2]) * d[2]) * q);
            const float e[3] = {s * d[0] - v[0], s * d[1] - v[1], s * d[2] - v[2]};
            m = std::max(m, float(double(e[0]) * e[0] + double(e[1]) * e[1] + double(e[2]) * e[2]));
        }
    } else {
        // No chord direction: measure from the first point, so that a closed
        // loop of a span still has a size for the sampler to subdivide.
        for (int32_t i = 1; i < n; i++) {
            const float v[3] = {P[i].wx - P[0].wx, P[i].wy - P[0].wy, P[i].wz - P[0].wz};
            m = std::max(m, float(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]));
        }
    }
    float r = float(std::sqrt(double(m)));
    if (chordflatness_relative && dd > 0)
        r = float(r * std::sqrt(double(q)));
    if (chordflatness_trace) {
        printf("flatness %lf\n", double(r));
        fflush(stdout);
    }
    return r;
}

float componentrange(const hpoint *P, int32_t n, int32_t c)
{
    auto get = [c](const hpoint &p) { return hpointcomponent(p, c); };
    if (n < 0 || c < 0 || c > 3)
        return 0;
    float lo = get(P[0]), hi = lo;
    for (int32_t i = 1; i <= n; i++) {
        lo = std::min(lo, get(P[i]));
        hi = std::max(hi, get(P[i]));
    }
    return hi - lo;
}

// Tests for differing weights, not for weights other than 1: a common weight of 2 counts as not
// rational.
int32_t isrational(const hpoint *span, int32_t n)
{
    for (int32_t i = 1; i <= n; i++)
        if (span[i].w != span[0].w)
            return 1;
    return 0;
}

// Writes the control triples of (Q - p) . Q' and returns its degree k; form needs room for 3(k +
// 1) floats. For equal weights k is 2n - 1. On a refused degree only the first triple is set.
int32_t nearestbezierform(const hpoint *span, int32_t n, const double p[3], float *form)
{
    binomial_table_fill();
    form[0] = 0, form[1] = 0, form[2] = 1;
    if (n < 1)
        return 0;
    if (n > NEAREST_MAXDEGREE) {
        debug_message(1, "nearestbezierform", "degree %d above %d", n, NEAREST_MAXDEGREE);
        return 0;
    }
    if (!isrational(span, n)) {
        const float pf[3] = {float(p[0]), float(p[1]), float(p[2])};
        float c[NEAREST_MAXDEGREE + 1][3], e[NEAREST_MAXDEGREE][3];
        for (int32_t i = 0; i <= n; i++) {
            const float xyz[3] = {span[i].wx, span[i].wy, span[i].wz};
            for (int a = 0; a < 3; a++)
                c[i][a] = xyz[a] - pf[a];
        }
        // Control vectors of the derivative, which has degree n - 1 and so one point fewer than
        // the span.
        for (int32_t j = 0; j < n; j++) {
            e[j][0] = float(n * (double(span[j + 1].wx) - span[j].wx));
            e[j][1] = float(n * (double(span[j + 1].wy) - span[j].wy));
            e[j][2] = float(n * (double(span[j + 1].wz) - span[j].wz));
        }
        const int32_t k = 2 * n - 1;
        double f[2 * NEAREST_MAXDEGREE] = {};
        for (int32_t i = 0; i <= n; i++)
            for (int32_t j = 0; j < n; j++) {
                // Weight of a product of Bernstein polynomials: C(n,i) C(n-1,j) / C(2n-1,i+j). For
                // n = 3, i = j = 1 it is 3 * 2 / 10 = 0.6, added to coefficient 2.
                const double z = double(binomial_table[n][i]) * binomial_table[n - 1][j] / binomial_table[k][i + j];
                f[i + j] += z * (double(c[i][0]) * e[j][0] + double(c[i][1]) * e[j][1] + double(c[i][2]) * e[j][2]);
            }
        for (int32_t i = 0; i <= k; i++) {
            // Evenly spaced abscissas make the first component equal to t itself, so each piece of
            // a split form still carries its parameter interval. For k = 5 they are 0, 0.2, ...,
            // 1.
            form[3 * i] = float(double(i) / k);
            form[3 * i + 1] = float(f[i]);
            form[3 * i + 2] = 1;
        }
        if (beznearest_trace & TRACE_FORMS) {
            printf("p : %6.4lf %6.4lf %6.4lf\n", p[0], p[1], p[2]);
            printform("dpi %2d : ", form, k);
        }
        return k;
    }

    // Different weights: H the homogeneous span, W its weight function, H'
    // and W' their derivatives. W^3 (Q - p) . Q' = (H - p W) . (W H' - H W').
    hpoint H[NEAREST_MAXDEGREE + 1], W[NEAREST_MAXDEGREE + 1], Hd[NEAREST_MAXDEGREE], Wd[NEAREST_MAXDEGREE];
    hpoint R[NEAREST_MAXDEGREE + 1], T1[BINOMIAL_ROWS], T2[BINOMIAL_ROWS], D[BINOMIAL_ROWS], F[BINOMIAL_ROWS];
    bezhomog(H, span, n);
    bezspread(W, H, n, 3);
    bezderiv(Hd, H, n);
    bezspread(Wd, Hd, n - 1, 3);
    // R is H - p W, the vector from p to the curve times the weight function, which keeps it
    // polynomial.
    for (int32_t i = 0; i <= n; i++) {
        const double w = W[i].w;
        R[i] = hpoint{float(H[i].wx - p[0] * w), float(H[i].wy - p[1] * w), float(H[i].wz - p[2] * w), W[i].w};
    }
    if (!bezprod(T1, W, n, Hd, n - 1) || !bezprod(T2, H, n, Wd, n - 1))
        return 0;
    // D is W H' - H W', the numerator of the quotient rule for Q'.
    const int32_t dd = bezcombine(D, T1, 2 * n - 1, 1.0f, T2, 2 * n - 1, -1.0f);
    if (beznearest_trace & TRACE_FORMS) {
        for (int32_t i = 0; i <= n; i++) {
            printf("c i %2d : ", i);
            printtriple(&R[i].wx);
        }
        for (int32_t i = 0; i <= dd; i++) {
            printf("d i %2d : ", i);
            printtriple(&D[i].wx);
        }
    }
    const int32_t k = bezprod(F, R, n, D, dd);
    if (k == 0)
        return 0;
    for (int32_t i = 0; i <= k; i++) {
        form[3 * i] = float(double(i) / k);
        // The product F was formed per coordinate; adding its three coordinates completes the dot
        // product.
        form[3 * i + 1] = float(double(F[i].wx) + F[i].wy + F[i].wz);
        form[3 * i + 2] = 1;
    }
    if (beznearest_trace & TRACE_FORMS)
        printform("dpi %2d : ", form, k);
    return k;
}

// roots needs room for k values: a form of degree k crosses zero at most k times, and the search
// stops writing there even if rounding suggests more.
int32_t bezfindroots(const float *form, int32_t k, float *roots, int32_t maxdepth)
{
    // The k + 1 points must fit the fixed left and right arrays of findroots.
    if (k < 1 || k >= NEARFORM_MAXPOINTS)
        return 0;
    RootSearch s{maxdepth, k, 0};
    const int32_t depth = findroots_depth;
    const int32_t r = findroots(form, k, roots, s);
    findroots_depth = depth;
    if (beznearest_trace & TRACE_FORMS) {
        for (int32_t i = 0; i < r; i++)
            printf("t %6.3lf : \n", double(roots[i]));
        fflush(stdout);
    }
    return r;
}

// The roots are stationary points of the distance, so maxima can be among them, and the span's
// ends are not added. A caller wanting the nearest point has to compare distances itself.
int32_t beznearest(const hpoint *span, int32_t n, const double p[3], float *roots)
{
    float form[3 * NEARFORM_MAXPOINTS];
    const int32_t k = nearestbezierform(span, n, p, form);
    return bezfindroots(form, k, roots, findroots_maxdepth);
}

// Zero counts as not positive: values 1, 0, -1, 2 give two changes, while -1, 0, -2 give none.
int32_t crossingcount(const float *form, int32_t k)
{
    int32_t count = 0;
    bool sign = form[1] > 0;
    for (int32_t i = 1; i <= k; i++) {
        const bool s = form[3 * i + 1] > 0;
        if (s != sign)
            count++;
        sign = s;
    }
    return count;
}

// Line a t + b f + c = 0 through the first and last control points. Ends (0,-1) and (1,3) give a =
// -4, b = 1, c = 1, so the line meets f = 0 at -c/a = 0.25.
void chordline(const float *form, int32_t k, float *a, float *b, float *c)
{
    const double t0 = form[0], f0 = form[1], tk = form[3 * k], fk = form[3 * k + 1];
    *a = float(f0 - fk);
    *b = float(tk - t0);
    *c = float(t0 * fk - tk * f0);
}

int32_t flatenough(const float *form, int32_t k)
{
    float a, b, c;
    chordline(form, k, &a, &b, &c);
    // A chord parallel to the t axis has no intercept to estimate, so the piece is reported as not
    // flat.
    if (a == 0)
        return 0;
    const float q = float(1 / std::sqrt(double(a) * a + double(b) * b));
    // Both extremes start at 0, so the band around the control points includes the chord itself.
    double dmax = 0, dmin = 0;
    for (int32_t i = 1; i < k; i++) {
        const double g = (double(a) * form[3 * i] + double(b) * form[3 * i + 1] + c) * form[3 * i + 2];
        if (beznearest_trace & TRACE_FLAT)
            printf("i %2d : %6.4lf %6.4lf %6.4lf dist %lf\n", i, double(form[3 * i]), double(form[3 * i + 1]),
                   double(form[3 * i + 2]), g);
        dmax = std::max(dmax, g);
        dmin = std::min(dmin, g);
    }
    const float fmax = float(dmax * q), fmin = float(dmin * q);
    const double i1 = -double(b) * (double(c) + fmax) / a;
    const double i2 = -double(b) * (double(c) + fmin) / a;
    if (beznearest_trace & TRACE_FLAT) {
        printf("flat min %lf max %lf\n", double(fmin), double(fmax));
        printf("flat i1 %lf i2 %lf\n", i1, i2);
    }
    return (std::max(i1, i2) - std::min(i1, i2)) * 0.5 < double(FINDROOTS_FLATNESS) ? 1 : 0;
}

float chordxintercept(const float *form, int32_t k)
{
    float a, b, c;
    chordline(form, k, &a, &b, &c);
    const float t0 = form[0], tk = form[3 * k];
    if (a == 0)
        return float((double(t0) + tk) / 2);
    // Rounding may put the intercept a hair outside the chord's interval.
    const float t = float(-double(c) / a);
    return std::clamp(t, std::min(t0, tk), std::max(t0, tk));
}
