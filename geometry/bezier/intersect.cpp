#include "bezier/intersect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/errlog.h"
#include "bezier/bezierhull.h"
#include "bezier/trim.h"
#include "core/nurbs.h"

intersection_list_t intersection_list = {nullptr, 0, 0};
int32_t intersect_trace = 0;

namespace {

constexpr int32_t MAXPOINTS = INTERSECT_MAXDEGREE + 1;
using span_array = double[3 * MAXPOINTS];

// Working state of the running search.
struct search_state {
    int32_t depth = 0;      // nesting depth of bcib
    bool stopped = false;   // the list could not grow: the search ends
    intersect_alloc_function alloc = nullptr;
};
search_state state;

void *list_realloc(void *old, size_t bytes)
{
    return state.alloc ? state.alloc(old, bytes) : realloc(old, bytes);
}

// Makes room for one more pair; false (search stopped) when the list cannot
// grow.
bool list_room()
{
    intersection_list_t &L = intersection_list;
    if (L.pairs && L.count < L.capacity)
        return true;
    const int32_t cap = L.pairs ? L.capacity + INTERSECT_LIST_STEP : INTERSECT_LIST_STEP;
    void *p = list_realloc(L.pairs, size_t(cap) * sizeof(intersection_pair));
    if (!p) {
        if (!state.stopped)
            debug_message(1, "cic", "cannot grow the intersection list");
        state.stopped = true;
        return false;
    }
    L.pairs = static_cast<intersection_pair *>(p);
    L.capacity = cap;
    return true;
}

void record(float u, float v)
{
    if (state.stopped || !list_room())
        return;
    intersection_list_t &L = intersection_list;
    if (intersect_trace & 0x4) {
        printf("num %d : u %7.5lf v %7.5lf\n", L.count, double(u), double(v));
        fflush(stdout);
    }
    L.pairs[L.count++] = intersection_pair{u, v};
}

double midpoint(double x, double y)
{
    return (x + y) * 0.5;
}

double lerp(double t0, double L, double s)
{
    return t0 + L * s;
}

template <typename T> bool boxes_disjoint(const T *P, const T *Q)
{
    return Q[2] < P[0] || Q[0] > P[2] || Q[3] < P[1] || Q[1] > P[3];
}

// Box (x min, y min, x max, y max) of the Euclidean control points of span S
// of degree p.
void span_box(const double *S, int32_t p, double box[4])
{
    box[0] = box[2] = S[0] / S[2];
    box[1] = box[3] = S[1] / S[2];
    for (int32_t i = 1; i <= p; i++) {
        const double x = S[3 * i] / S[3 * i + 2], y = S[3 * i + 1] / S[3 * i + 2];
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
    }
}

// Whether the part [s0, s1] of span S (degree p) and span F (degree q) can
// meet: their boxes overlap, with a margin for the rounding of subdivision
// (a piece shrunk to a point on a straight span whose box has no width).
// A span that has converged inside the fat line of the other need not meet
// it: the fat line runs on beyond the other span's ends.
bool part_meets(const double *S, int32_t p, double s0, double s1, const double *F, int32_t q)
{
    span_array part;
    bezsplit3_double(S, p, s0, nullptr, nullptr, part);
    if (s0 < 1)
        bezsplit3_double(part, p, (s1 - s0) / (1.0 - s0), nullptr, part, nullptr);
    double P[4], Q[4];
    span_box(part, p, P);
    span_box(F, q, Q);
    const double size = std::max({1.0, std::fabs(P[0]), std::fabs(P[1]), std::fabs(P[2]), std::fabs(P[3])});
    const double margin = 1e-9 * size;
    P[0] -= margin;
    P[1] -= margin;
    P[2] += margin;
    P[3] += margin;
    return !boxes_disjoint(P, Q);
}

double dist2(const double *P, const double *Q)
{
    const double dx = P[0] / P[2] - Q[0] / Q[2];
    const double dy = P[1] / P[2] - Q[1] / Q[2];
    return dx * dx + dy * dy;
}

// Fat line of span F of degree q: a x + b y + c through its end points, and
// the range [dmin, dmax] (containing 0) of the Euclidean values a x + b y + c
// of its inner control points. A rational span lies within its Euclidean
// control points' hull (positive weights), so the band holds all of it; the
// weighted values a X + b Y + c W would narrow it wherever weights are below
// 1 and let intersections slip out of it.
void fat_line(const double *F, int32_t q, double &a, double &b, double &c, double &dmin, double &dmax)
{
    const double xs = F[0] / F[2], ys = F[1] / F[2];
    const double *E = F + 3 * q;
    const double xe = E[0] / E[2], ye = E[1] / E[2];
    a = ye - ys;
    b = xs - xe;
    c = -(a * xs + b * ys);
    dmin = 0;
    dmax = 0;
    for (int32_t i = 1; i < q; i++) {
        const double *P = F + 3 * i;
        double d = a * P[0] + b * P[1] + c * P[2];
        if (P[2] > 0)
            d /= P[2];
        dmin = std::min(dmin, d);
        dmax = std::max(dmax, d);
    }
}

// Whether the end points of span F (degree q) lie far enough apart (relative
// to their size) to give its chord a direction.
bool has_chord(const double *F, int32_t q)
{
    const double *E = F + 3 * q;
    const double xs = F[0] / F[2], ys = F[1] / F[2];
    const double dx = E[0] / E[2] - xs, dy = E[1] / E[2] - ys;
    return dx * dx + dy * dy > 1e-24 * (1.0 + xs * xs + ys * ys);
}

void print_values(const char *label, const double *d, int32_t p)
{
    printf("%s", label);
    for (int32_t i = 0; i <= p; i++)
        printf("%9.7lf ", d[i]);
    printf("\n");
}

struct depth_guard {
    depth_guard() { state.depth++; }
    ~depth_guard() { state.depth--; }
    depth_guard(const depth_guard &) = delete;
    depth_guard &operator=(const depth_guard &) = delete;
};

// Cuts span S (degree p) back to its part after t (keep_after) or before t.
void cut(double *S, int32_t p, double t, bool keep_after)
{
    if (keep_after)
        bezsplit3_double(S, p, t, nullptr, nullptr, S);
    else
        bezsplit3_double(S, p, t, nullptr, S, nullptr);
}

// The clipping step in double precision (see clip).
int32_t clip_span(const double *S, int32_t p, double a, double b, double c, double dmin, double dmax, double *s0,
                  double *s1)
{
    if (p < 1 || p > INTERSECT_MAXDEGREE)
        return 0;
    double lo[MAXPOINTS], hi[MAXPOINTS];
    for (int32_t i = 0; i <= p; i++) {
        const double *P = S + 3 * i;
        const double ab = a * P[0] + b * P[1];
        lo[i] = ab + (c - dmin) * P[2];
        hi[i] = ab + (c - dmax) * P[2];
    }
    if (intersect_trace & 0x8) {
        print_values("min : ", lo, p);
        print_values("max : ", hi, p);
        fflush(stdout);
    }
    double l0 = 0, l1 = 0, h0 = 0, h1 = 0;
    int32_t fl = 0, fh = 0;
    const int32_t okL = bezrootinterval_double(p, lo, &l0, &l1, &fl);
    const int32_t okH = bezrootinterval_double(p, hi, &h0, &h1, &fh);
    if (intersect_trace & 0x2) {
        printf("clip: min %d f %d i %9.7lf a %9.7lf max %d f %d i %9.7lf a %9.7lf\n", okL, fl, l0, l1, okH, fh, h0,
               h1);
        fflush(stdout);
    }
    if (okL && okH) {
        if (lo[0] > 0)
            l0 = h0;
        if (lo[p] > 0)
            l1 = h1;
        if (hi[0] < 0)
            h0 = l0;
        if (hi[p] < 0)
            h1 = l1;
        *s0 = h0 < l0 ? h0 : l0;
        *s1 = h1 > l1 ? h1 : l1;
        // An end that lies inside the fat line stays: the crossings of the
        // two bounds lie beyond it, and the part between them and the end
        // may hold an intersection.
        if (lo[0] >= 0 && hi[0] <= 0)
            *s0 = 0;
        if (lo[p] >= 0 && hi[p] <= 0)
            *s1 = 1;
    } else if (okL) {
        if (lo[0] > 0)
            l0 = 0;
        if (lo[p] > 0)
            l1 = 1;
        *s0 = l0;
        *s1 = l1;
    } else if (okH) {
        if (hi[0] < 0)
            h0 = 0;
        if (hi[p] < 0)
            h1 = 1;
        *s0 = h0;
        *s1 = h1;
    } else {
        // Wholly on one side of each bound: inside the fat line exactly when
        // the two bounds see the span on different sides.
        if ((lo[0] < 0) == (hi[0] < 0))
            return 0;
        *s0 = 0;
        *s1 = 1;
    }
    if (intersect_trace & 0x2) {
        printf("clip: v1 %7.5lf v2 %7.5lf\n", *s0, *s1);
        fflush(stdout);
    }
    return 1;
}

// The clipping search in double precision (see bcib).
void search(const double *A, int32_t pA, double v0, double v1, const double *B, int32_t pB, double u0, double u1,
            int32_t f, int32_t alt)
{
    if (state.stopped || pA < 1 || pB < 1 || pA > INTERSECT_MAXDEGREE || pB > INTERSECT_MAXDEGREE)
        return;
    depth_guard guard;
    if (alt)
        f = !f;
    if (intersect_trace & 0x1) {
        printf("bcib: %2d d1 %d d2 %d v0 %7.5f v1 %7.5f u0 %7.5f u1 %7.5f f %d alt %d\n", state.depth, pA, pB, v0, v1,
               u0, u1, f, alt);
        fflush(stdout);
    }
    // Pieces whose boxes are apart cannot meet (the fat line alone cannot
    // tell pieces of a straight span lying along the other's tangent apart).
    double boxA[4], boxB[4];
    span_box(A, pA, boxA);
    span_box(B, pB, boxB);
    if (boxes_disjoint(boxA, boxB))
        return;
    // The clipped span S with interval [t0, t1], the fixed span F.
    const double *S = f ? B : A;
    const int32_t p = f ? pB : pA;
    const double *F = f ? A : B;
    const int32_t q = f ? pA : pB;
    const double t0 = f ? u0 : v0, t1 = f ? u1 : v1;

    if (!has_chord(F, q)) {
        // The fixed span starts and ends at one point (a loop): it has no
        // fat line, so its halves are used in turn. A span shrunk to a
        // point has nothing to clip against.
        const double *boxF = f ? boxA : boxB;
        if (boxF[2] - boxF[0] + boxF[3] - boxF[1] == 0)
            return;
        span_array left, right;
        bezsplit3_double(F, q, 0.5, nullptr, left, right);
        const double f0 = f ? v0 : u0, f1 = f ? v1 : u1, fm = midpoint(f0, f1);
        const int32_t same_f = alt ? !f : f;  // toggled back on entry
        if (f) {
            search(left, q, f0, fm, S, p, u0, u1, same_f, alt);
            search(right, q, fm, f1, S, p, u0, u1, same_f, alt);
        } else {
            search(S, p, v0, v1, left, q, f0, fm, same_f, alt);
            search(S, p, v0, v1, right, q, fm, f1, same_f, alt);
        }
        return;
    }

    double a, b, c, dmin, dmax;
    fat_line(F, q, a, b, c, dmin, dmax);
    double s0 = 0, s1 = 0;
    if (!clip_span(S, p, a, b, c, dmin, dmax, &s0, &s1))
        return;

    const double L = t1 - t0;
    const double n0 = lerp(t0, L, s0), n1 = lerp(t0, L, s1);
    const bool converged = L * (s1 - s0) < double(INTERSECT_TOLERANCE);
    if ((converged && !alt) || state.depth >= INTERSECT_MAXDEPTH) {
        // Converged, or nested as deep as allowed: the pair of midpoints,
        // with the new interval of the clipped span, when the two pieces
        // meet.
        if (!part_meets(S, p, s0, s1, F, q))
            return;
        record(float(f ? midpoint(v0, v1) : midpoint(n0, n1)), float(f ? midpoint(n0, n1) : midpoint(u0, u1)));
        return;
    }

    const double *other = F;
    span_array part;
    if (converged || s1 - s0 < double(INTERSECT_CLIP_GAIN)) {
        // The clipped span cut to its part [s0, s1]. When it has converged,
        // the other span is clipped against this part until it converges
        // too (against the uncut span the fat line would stay as wide as
        // before and the other span would be located only that roughly).
        bezsplit3_double(S, p, s0, nullptr, nullptr, part);
        if (s0 < 1)
            bezsplit3_double(part, p, (s1 - s0) / (1.0 - s0), nullptr, part, nullptr);
        const int32_t next_f = converged ? !f : f;
        const int32_t next_alt = converged ? 0 : alt;
        // A part shrunk (nearly) to a point has no usable chord: the other
        // span is then clipped against the uncut span.
        const double *piece = converged && !has_chord(part, p) ? S : part;
        if (f)
            search(other, q, v0, v1, piece, p, n0, n1, next_f, next_alt);
        else
            search(piece, p, n0, n1, other, q, u0, u1, next_f, next_alt);
        return;
    }

    span_array left, right;
    bezsplit3_double(S, p, 0.5, nullptr, left, right);
    const double tm = midpoint(t0, t1);
    if (!(t0 < tm && tm < t1)) {
        // The interval cannot be halved any further.
        record(float(f ? midpoint(v0, v1) : midpoint(t0, t1)), float(f ? midpoint(t0, t1) : midpoint(u0, u1)));
        return;
    }
    if (f) {
        search(other, q, v0, v1, left, p, t0, tm, f, alt);
        search(other, q, v0, v1, right, p, tm, t1, f, alt);
    } else {
        search(left, p, t0, tm, other, q, u0, u1, f, alt);
        search(right, p, tm, t1, other, q, u0, u1, f, alt);
    }
}

// The span's points widened to double.
void widen(const float *in, int32_t p, double *out)
{
    for (int32_t i = 0; i < 3 * (p + 1); i++)
        out[i] = in[i];
}

// The search of one span pair (interval [a0, a1] of A on the first curve,
// [b0, b1] of B on the second).
void span_pair(const float *Ain, int32_t pA, const float *boxA, float a0, float a1, const float *Bin, int32_t pB,
               const float *boxB, float b0, float b1)
{
    if (boxes_disjoint(boxA, boxB))
        return;
    if (pA == pB && memcmp(Ain, Bin, 3 * size_t(pA + 1) * sizeof(float)) == 0)
        return;  // coinciding spans
    span_array A, B;
    widen(Ain, pA, A);
    widen(Bin, pB, B);
    double sA = 0, eA = 1, sB = 0, eB = 1;
    const double start = INTERSECT_END_START, end = INTERSECT_END_END;
    const double *A0 = A, *An = A + 3 * pA, *B0 = B, *Bn = B + 3 * pB;
    if (dist2(A0, B0) < double(INTERSECT_END_EPS2)) {
        sA = sB = start;
        cut(A, pA, start, true);
        cut(B, pB, start, true);
    }
    if (dist2(An, Bn) < double(INTERSECT_END_EPS2)) {
        eA = eB = end;
        cut(A, pA, end, false);
        cut(B, pB, end, false);
    }
    if (dist2(A0, Bn) < double(INTERSECT_END_EPS2)) {
        sA = start;
        eB = end;
        cut(A, pA, start, true);
        cut(B, pB, end, false);
    }
    if (dist2(An, B0) < double(INTERSECT_END_EPS2)) {
        eA = end;
        sB = start;
        cut(A, pA, end, false);
        cut(B, pB, start, true);
    }
    const double LA = double(a1) - a0, LB = double(b1) - b0;
    search(A, pA, lerp(a0, LA, sA), lerp(a0, LA, eA), B, pB, lerp(b0, LB, sB), lerp(b0, LB, eB), 0, 1);
}

}  // namespace

void free_intersection_list()
{
    free(intersection_list.pairs);
    intersection_list = intersection_list_t{nullptr, 0, 0};
}

intersect_alloc_function set_intersect_alloc_function(intersect_alloc_function fn)
{
    const intersect_alloc_function old = state.alloc;
    state.alloc = fn;
    return old;
}

int32_t clip(const float *S, int32_t p, float a, float b, float c, float dmin, float dmax, float *s0, float *s1)
{
    if (p < 1 || p > INTERSECT_MAXDEGREE)
        return 0;
    span_array span;
    widen(S, p, span);
    double t0 = 0, t1 = 0;
    if (!clip_span(span, p, a, b, c, dmin, dmax, &t0, &t1))
        return 0;
    *s0 = float(t0);
    *s1 = float(t1);
    return 1;
}

void bcib(const float *A, int32_t pA, float v0, float v1, const float *B, int32_t pB, float u0, float u1,
          int32_t f, int32_t alt)
{
    if (pA < 1 || pB < 1 || pA > INTERSECT_MAXDEGREE || pB > INTERSECT_MAXDEGREE)
        return;
    span_array a, b;
    widen(A, pA, a);
    widen(B, pB, b);
    search(a, pA, v0, v1, b, pB, u0, u1, f, alt);
}

int32_t cic(nurbs *c1, nurbs *c2)
{
    intersection_list.count = 0;
    state.stopped = false;
    state.depth = 0;
    if (!intersection_list.pairs && !list_room())
        return 0;

    ray_bezier_view V1, V2;
    if (!c1 || !c2 || !ray_bezier_spans(c1, &V1) || !ray_bezier_spans(c2, &V2) || V1.spans < 1 || V2.spans < 1)
        return 0;
    if (intersect_trace & 0x10) {
        printf("cic : nu1 0x%lx nu2 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c1)),
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c2)));
        fflush(stdout);
    }
    if (boxes_disjoint(V1.boxes, V2.boxes))
        return 0;
    const int32_t p1 = V1.degree, p2 = V2.degree;
    if (p1 < 1 || p2 < 1 || p1 > INTERSECT_MAXDEGREE || p2 > INTERSECT_MAXDEGREE)
        return 0;
    for (int32_t i = 0; i < V1.spans && !state.stopped; i++) {
        const float *boxA = V1.boxes + 4 * (i + 1);
        if (boxes_disjoint(boxA, V2.boxes))
            continue;
        for (int32_t j = 0; j < V2.spans && !state.stopped; j++) {
            const float *A = V1.points + 3 * size_t(i) * p1;
            const float *B = V2.points + 3 * size_t(j) * p2;
            const float *boxB = V2.boxes + 4 * (j + 1);
            span_pair(A, p1, boxA, V1.breaks[i], V1.breaks[i + 1], B, p2, boxB, V2.breaks[j], V2.breaks[j + 1]);
        }
    }
    return intersection_list.count;
}

int32_t intersectcurves(nurbs *c1, nurbs *c2, intersection_pair **result)
{
    if (!c1 || !c2 || c1->type != Curve || c2->type != Curve)
        return 0;
    init_ray_bezier(c1, 0, 1);
    if (c2 != c1)
        init_ray_bezier(c2, 0, 1);
    const int32_t n = cic(c1, c2);
    if (c2 != c1)
        free_ray_bezier(c2, 0);
    free_ray_bezier(c1, 0);
    if (result)
        *result = intersection_list.pairs;
    return n;
}
