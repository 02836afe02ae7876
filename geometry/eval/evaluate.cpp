// Evaluation of NURBS curves and patches (see evaluate.h).
#include "eval/evaluate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

inline hpoint scaled_difference(double f, const hpoint &hi, const hpoint &lo)
{
    return combine(f, hi, -f, lo);
}

inline bool valid_direction(const float *knots, int order, int n)
{
    return knots && order >= 2 && order <= NU_MAXORDER && n >= order;
}

// Euclidean first derivative from the homogeneous point P = (X, w) and its
// homogeneous derivative D = (X', w'): (w X' - w' X) / w^2.
hpoint euclid_first(const hpoint &P, const hpoint &D)
{
    double w = P.w, w2 = w * w;
    return hpoint{float((w * D.wx - D.w * P.wx) / w2), float((w * D.wy - D.w * P.wy) / w2),
                  float((w * D.wz - D.w * P.wz) / w2), 0.0f};
}

// Euclidean second derivative: ((w X'' - w'' X) w^2 - 2 w w' (w X' - w' X)) / w^4.
hpoint euclid_second(const hpoint &P, const hpoint &D, const hpoint &DD)
{
    double w = P.w, w1 = D.w, w2 = DD.w, w4 = w * w * w * w;
    auto comp = [&](double X, double X1, double X2) {
        return float(((w * X2 - w2 * X) * w * w - 2.0 * w * w1 * (w * X1 - w1 * X)) / w4);
    };
    return hpoint{comp(P.wx, D.wx, DD.wx), comp(P.wy, D.wy, DD.wy), comp(P.wz, D.wz, DD.wz), 0.0f};
}

// Homogeneous second derivative of the span s of degree c >= 2 from the three
// points R0, R1, R2 of the table level c-3 (the control points s-2..s for
// degree 2): c (c-1) ((R2 - R1) / (u[s+2] - u[s]) - (R1 - R0) / (u[s+1] - u[s-1]))
// / (u[s+1] - u[s]).
hpoint second_difference(const float *kn, int s, int c, const hpoint *R)
{
    double h = double(kn[s + 1]) - kn[s];
    double hr = double(kn[s + 2]) - kn[s];
    double hl = double(kn[s + 1]) - kn[s - 1];
    if (h <= 0 || hr <= 0 || hl <= 0)
        return hpoint{0, 0, 0, 0};
    double f = double(c) * (c - 1) / h;
    double fr = f / hr, fl = f / hl;
    auto comp = [&](double r0, double r1, double r2) {
        return float(fr * (r2 - r1) - fl * (r1 - r0));
    };
    return hpoint{comp(R[0].wx, R[1].wx, R[2].wx), comp(R[0].wy, R[1].wy, R[2].wy),
                  comp(R[0].wz, R[1].wz, R[2].wz), comp(R[0].w, R[1].w, R[2].w)};
}

// Builds the table of c levels, all arguments t, for the span s.
void span_table(blossomtab *tab, const float *kn, int c, int s, double t)
{
    double args[BLOSSOM_MAX];
    std::fill(args, args + c, t);
    blossomtable(tab, c, c, kn + s - c + 1, args);
}

// The homogeneous first derivative c / (u[s+1] - u[s]) (Q1 - Q0) from the
// level c-2 of a table run on the points p (level -1 = p itself).
hpoint table_first_derivative(const blossomtab &tab, const float *kn, int s, const hpoint *p,
                              int stride)
{
    int c = tab.degree;
    double h = double(kn[s + 1]) - kn[s];
    double f = h > 0 ? c / h : 0.0;
    if (c >= 2)
        return scaled_difference(f, tab.q[c - 2][1], tab.q[c - 2][0]);
    return scaled_difference(f, p[stride], p[0]);
}

}  // namespace

// ---- spans and basis ----

int evalspan(const float *knots, int order, int n, double t)
{
    int lo = order - 1, hi = n - 1;
    if (!(t >= knots[lo + 1]))
        return lo;
    if (t >= knots[hi])
        return hi;
    // knots[lo+1] <= t < knots[hi]: the last knot not above t lies in lo+1 .. hi-1.
    const float *p = std::upper_bound(knots + lo + 1, knots + hi, t,
                                      [](double x, float k) { return x < double(k); });
    return int(p - knots) - 1;
}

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

void polylinederivraw(int s, const float *kn, int n, int closed, const hpoint *P, double t, hpoint *D1,
                      hpoint *D2)
{
    if (!D1 || n < 2)
        return;
    s = std::clamp(s, 1, n - 1);
    // Segment i runs from P[i-1] to P[i] over the knots i .. i+1.
    auto seg = [&](int i) {
        double h = double(kn[i + 1]) - kn[i];
        return scaled_difference(h != 0 ? 1.0 / h : 0.0, P[i], P[i - 1]);
    };
    auto mid = [](const hpoint &a, const hpoint &b) { return combine(0.5, a, 0.5, b); };
    hpoint cur = seg(s);
    if (n == 2) {
        *D1 = cur;
        if (D2)
            *D2 = hpoint{0, 0, 0, 0};
        return;
    }
    hpoint A, B;
    if (s > 1)
        A = mid(seg(s - 1), cur);
    else
        A = closed ? mid(seg(n - 1), cur) : cur;
    if (s < n - 1)
        B = mid(cur, seg(s + 1));
    else
        B = closed ? mid(cur, seg(1)) : cur;
    double h = double(kn[s + 1]) - kn[s];
    double x = h != 0 ? (t - kn[s]) / h : 0.0;
    *D1 = combine(1.0 - x, A, x, B);
    if (D2)
        *D2 = combine(h, B, -h, A);
}

void curveevalraw(const float *kn, int k, int n, int closed, const hpoint *points, double t, hpoint *P,
                  hpoint *D1, hpoint *D2)
{
    if (!valid_direction(kn, k, n) || !points)
        return;
    const int c = k - 1;
    const int s = evalspan(kn, k, n, t);
    blossomtab tab;
    span_table(&tab, kn, c, s, t);
    const hpoint *window = points + s - c;
    blossomrun(&tab, window, 1);
    hpoint point = tab.q[c - 1][0];
    if (P)
        *P = point;
    if (!D1)
        return;
    hpoint d1, d2{0, 0, 0, 0};
    if (c == 1) {
        polylinederivraw(s, kn, n, closed, points, t, &d1, &d2);
    } else {
        d1 = table_first_derivative(tab, kn, s, window, 1);
        if (D2)
            d2 = second_difference(kn, s, c, c >= 3 ? tab.q[c - 3] : window);
    }
    *D1 = euclid_first(point, d1);
    if (D2)
        *D2 = euclid_second(point, d1, d2);
}

void patchevalraw(const float *kv_v, int kvo, int n_v, const float *kv_u, int kuo, int n_u,
                  const hpoint *points, double v, double u, hpoint *P, hpoint *Dv, hpoint *Du)
{
    if (!valid_direction(kv_v, kvo, n_v) || !valid_direction(kv_u, kuo, n_u) || !points)
        return;
    const int cu = kuo - 1, cv = kvo - 1;
    const int su = evalspan(kv_u, kuo, n_u, u);
    const int sv = evalspan(kv_v, kvo, n_v, v);
    blossomtab tu, tv;
    span_table(&tu, kv_u, cu, su, u);
    hpoint R[NU_MAXORDER], RU[NU_MAXORDER];
    for (int r = 0; r <= cv; r++) {
        const hpoint *row = points + size_t(sv - cv + r) * n_u + (su - cu);
        blossomrun(&tu, row, 1);
        R[r] = tu.q[cu - 1][0];
        if (Du)
            RU[r] = table_first_derivative(tu, kv_u, su, row, 1);
    }
    span_table(&tv, kv_v, cv, sv, v);
    blossomrun(&tv, R, 1);
    hpoint point = tv.q[cv - 1][0];
    if (P)
        *P = point;
    if (Dv)
        *Dv = euclid_first(point, table_first_derivative(tv, kv_v, sv, R, 1));
    if (Du) {
        blossomrun(&tv, RU, 1);
        *Du = euclid_first(point, tv.q[cv - 1][0]);
    }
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
    return nu->points && nurbspointcount(nu) > 0 && nurbspointcount(nu) <= nu->maxpoints;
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
    if (!nu || nu->type != Curve || !has_points(nu))
        return;
    const knotvector &kv = nu->knotv[KNOT_U];
    curveevalraw(kv.knots, kv.order, kv.n, closed_vector(kv), nu->points, t, P, D1, D2);
}

void patcheval(const nurbs *nu, double v, double u, hpoint *P, hpoint *Dv, hpoint *Du)
{
    if (!nu || nu->type != Patch || !has_points(nu))
        return;
    const knotvector &kv = nu->knotv[KNOT_V], &ku = nu->knotv[KNOT_U];
    patchevalraw(kv.knots, kv.order, kv.n, ku.knots, ku.order, ku.n, nu->points, v, u, P, Dv, Du);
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
