#include "linalg/eigen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/errlog.h"
#include "linalg/dmatrix.h"

int32_t linalg_debug_level = 0;

namespace {

// Tolerances of the decomposition.
constexpr double nonzero_tol = 1e-12;  // moduli above count as non-zero; equal eigenvalues
constexpr double snap_tol = 3e-12;     // neighbouring diagonal entries made equal
constexpr double clean_tol = 1e-6;     // entries below are rounding noise
constexpr double order_tol = 0.0001;   // eigenvalue ordering
// Eigenvalues closer than this, relative to their modulus, form a cluster,
// which jordan keeps as one triangular block: separating such values into
// chains would divide by their difference. eigval tells values apart down
// to about 1e-6 of their modulus and returns closer ones as one triple
// root (equal values, ordinary chains), so a cluster holds values from
// about 1e-6 to 1e-3 apart.
constexpr double cluster_tol = 1e-3;

// Loop bounds: the bracketing doubles at most past the double range, the
// bisection halves an interval of at most 2^1100 down to one unit of the
// last place.
constexpr int max_doublings = 1100;
constexpr int max_bisections = 2300;

// Coefficients of the characteristic polynomial of the last eigval call.
double charpoly_coeff[4];

bool debug(int level)
{
    return linalg_debug_level >= level;
}

cmplx &at(cmplx *m, int r, int c)
{
    return m[4 * r + c];
}

cmplx at(const cmplx *m, int r, int c)
{
    return m[4 * r + c];
}

cmplx neg(cmplx a)
{
    return cmplxsub(cmplx_zero, a);
}

// Entries of the n x n block with modulus below clean_tol become 0.
void clean_small(int n, cmplx *m)
{
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (cmplxabs(at(m, i, j)) < clean_tol)
                at(m, i, j) = cmplx_zero;
}

// p(x) of the cubic with coefficients c (c3 = -1).
double cubiceval(const double *c, double x)
{
    return ((c[3] * x + c[2]) * x + c[1]) * x + c[0];
}

// Sum of the moduli of the terms of p(x): the size of the rounding error of
// an evaluation is a small multiple of this times the unit round-off.
double cubicsize(const double *c, double x)
{
    const double ax = std::fabs(x);
    return ((ax + std::fabs(c[2])) * ax + std::fabs(c[1])) * ax + std::fabs(c[0]);
}

// The roots of the cubic p with coefficients c (c3 = -1), as
// p(l) = -(l - r)(l^2 + b l + cq); a triple root is the mean.
struct Cubic {
    double r, b, cq, disc, mean;
    bool triple;
};

Cubic cubicroots(const double *c, bool allow_triple)
{
    // A real root r of p (c3 = -1: p falls from +inf to -inf), bracketed by
    // doubling and found by bisection down to the last place.
    double lo = -1.0, hi = 1.0;
    for (int i = 0; i < max_doublings && cubiceval(c, lo) < 0; i++)
        lo *= 2;
    for (int i = 0; i < max_doublings && cubiceval(c, hi) > 0; i++)
        hi *= 2;
    double mid = 0.0;
    for (int i = 0; i < max_bisections && mid != lo && mid != hi; i++) {
        if (cubiceval(c, mid) > 0)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    Cubic q;
    const double r = q.r = mid;
    const double b = q.b = r - c[2];
    const double cq = q.cq = r * b - c[1];
    // Evaluations of p carry a rounding error that grows with the size of
    // its terms; below that size a value counts as zero. For eigenvalues of
    // modulus up to 1 the size is 1e-12.
    const double size = std::max(1.0, cubicsize(c, r));
    const double tol = std::max(std::fabs(cubiceval(c, r)), 1e-12 * size);
    q.disc = b * b - 4 * cq;
    if (std::fabs(q.disc) < 1e-12 * std::max(1.0, b * b))
        q.disc = 0.0;

    // A triple root m = the mean of the three roots: m must be a root, and
    // so must w, which equals m exactly when the two other roots do.
    q.triple = false;
    q.mean = (r - b) / 3;
    if (allow_triple && std::fabs(cubiceval(c, q.mean)) <= tol && cq > 0) {
        const double w = std::copysign(std::sqrt(std::max(0.0, (2 * cq + r * r) / 3)), q.mean);
        q.triple = std::fabs(cubiceval(c, w)) <= tol;
    }
    return q;
}

}  // namespace

// --- Characteristic polynomial -------------------------------------------

void lambdacofactor(int n, const double *a, const int32_t *d, int r, int c, double *out)
{
    double ma[9] = {};
    int32_t md[9] = {};
    for (int i = 0; i < n - 1; i++) {
        const int si = i < r ? i : i + 1;
        for (int j = 0; j < n - 1; j++) {
            const int sj = j < c ? j : j + 1;
            ma[3 * i + j] = a[3 * si + sj];
            md[3 * i + j] = d[3 * si + sj];
        }
    }
    lambdadet(n - 1, ma, md, out);
    if ((r + c) & 1)
        for (int k = 0; k < n; k++)
            out[k] = -out[k];
}

void lambdadet(int n, const double *a, const int32_t *d, double *c)
{
    if (n < 1)
        n = 1;
    if (n > 3)
        n = 3;
    for (int k = 0; k <= n; k++)
        c[k] = 0.0;
    if (n == 1) {
        c[0] = a[0];
        if (d[0] == 1)
            c[1] = -1.0;
        return;
    }
    for (int j = 0; j < n; j++) {
        if (a[j] == 0.0 && d[j] != 1)
            continue;
        double q[3];
        lambdacofactor(n, a, d, 0, j, q);
        if (a[j] != 0.0)
            for (int k = 0; k < n; k++)
                c[k] += a[j] * q[k];
        if (d[j] == 1)
            for (int k = 0; k < n; k++)
                c[k + 1] -= q[k];
    }
}

void charpoly(int n, const double *a, double *c)
{
    static const int32_t identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    lambdadet(n, a, identity, c);
}

double charpolyeval(double x)
{
    return cubiceval(charpoly_coeff, x);
}

int isnegreal(cmplx z)
{
    return std::fabs(z.im) < nonzero_tol && z.re < 0.0;
}

int eigcompare(const void *pa, const void *pb)
{
    const cmplx a = *static_cast<const cmplx *>(pa);
    const cmplx b = *static_cast<const cmplx *>(pb);
    const int na = isnegreal(a), nb = isnegreal(b);
    if (na != nb)
        return na ? 1 : -1;
    const double ma = cmplxabs(a), mb = cmplxabs(b);
    if (std::fabs(ma - mb) > order_tol)
        return ma > mb ? -1 : 1;
    if (std::fabs(a.re - b.re) > order_tol)
        return a.re > b.re ? -1 : 1;
    if (std::fabs(a.im - b.im) > order_tol)
        return a.im > b.im ? -1 : 1;
    if (a.re != b.re)
        return a.re > b.re ? -1 : 1;
    if (a.im != b.im)
        return a.im > b.im ? -1 : 1;
    return 0;
}

void eigval(const dmatrix4 m, cmplx eig[4])
{
    if (debug(1))
        std::printf("eigval in\n");
    double a[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            a[3 * i + j] = m[4 * i + j];
    double *c = charpoly_coeff;
    charpoly(3, a, c);
    if (debug(2))
        dvectorprint(4, c);

    Cubic q = cubicroots(c, true);
    // The triple-root test accepts roots up to about the cube root of its
    // tolerance apart (some 1e-4). The characteristic polynomial of
    // A - mean I, formed from the matrix itself, tells them apart where its
    // two lower coefficients are not rounding noise (above 1e-12 of their
    // sizes); they grow with the square and the cube of the roots'
    // distances, so that holds for values more than about 1e-6 apart,
    // relative to their size: then its roots, moved by the mean, are the
    // eigenvalues. Closer values stay one triple root, the mean.
    double shift = 0.0;
    if (q.triple) {
        double b3[9], cs[4];
        double spread = 0.0;
        for (int k = 0; k < 9; k++) {
            b3[k] = a[k] - (k % 4 == 0 ? q.mean : 0.0);
            spread = std::max(spread, std::fabs(b3[k]));
        }
        charpoly(3, b3, cs);
        const double sa = std::max(1.0, std::fabs(q.mean));
        const double sb = std::max(sa, spread);
        if (std::fabs(cs[1]) > 1e-12 * sa * sb || std::fabs(cs[0]) > 1e-12 * sa * sb * sb) {
            shift = q.mean;
            q = cubicroots(cs, false);
        }
    }
    const bool triple = q.triple;
    const double r = q.r + shift, b = q.b - 2 * shift, disc = q.disc, mean = q.mean;

    eig[0] = cmplx_one;
    if (triple) {
        eig[1] = eig[2] = eig[3] = cmplxfromreal(mean);
    } else if (disc >= 0) {
        const double sq = std::sqrt(disc);
        eig[1] = cmplxfromreal(r);
        eig[2] = cmplxfromreal((-b - sq) / 2);
        eig[3] = cmplxfromreal((-b + sq) / 2);
        for (int i = 0; i < 4; i++)
            for (int j = i + 1; j < 4; j++)
                if (std::fabs(eig[i].re - eig[j].re) < nonzero_tol)
                    eig[j].re = eig[i].re;
    } else {
        const double sq = std::sqrt(-disc);
        eig[1] = cmplxfromreal(std::fabs(r - 1) <= nonzero_tol ? 1.0 : r);
        eig[2] = {-b / 2, sq / 2};
        eig[3] = {-b / 2, -sq / 2};
    }
    // Insertion sort: the comparator has tolerances and need not be a strict
    // weak ordering, so a plain stable pass over four entries keeps the order
    // deterministic.
    for (int i = 1; i < 4; i++)
        for (int k = i; k > 0 && eigcompare(&eig[k - 1], &eig[k]) > 0; k--)
            std::swap(eig[k - 1], eig[k]);
    if (debug(2))
        cvectorprint(4, eig);
    if (debug(1))
        std::printf("eigval uit\n");
}

// --- Elementary similarities ----------------------------------------------

void rowcol1(cmatrix4 j, cmatrix4 h, cmatrix4 hinv, int a, int b)
{
    if (debug(1))
        std::printf("rowcol1 in\n");
    for (int c = 0; c < 4; c++) {
        std::swap(at(j, a, c), at(j, b, c));
        std::swap(at(h, a, c), at(h, b, c));
    }
    for (int r = 0; r < 4; r++) {
        std::swap(at(j, r, a), at(j, r, b));
        std::swap(at(hinv, r, a), at(hinv, r, b));
    }
    if (debug(3))
        cmatprint(4, j);
    if (debug(1))
        std::printf("rowcol1 uit\n");
}

void rowcol2(cmatrix4 j, cmatrix4 h, cmatrix4 hinv, int i, int jj, cmplx s)
{
    if (debug(1))
        std::printf("rowcol2 in\n");
    for (int c = 0; c < 4; c++) {
        at(j, i, c) = cmplxadd(at(j, i, c), cmplxmul(s, at(j, jj, c)));
        at(h, i, c) = cmplxadd(at(h, i, c), cmplxmul(s, at(h, jj, c)));
    }
    for (int r = 0; r < 4; r++) {
        at(j, r, jj) = cmplxsub(at(j, r, jj), cmplxmul(s, at(j, r, i)));
        at(hinv, r, jj) = cmplxsub(at(hinv, r, jj), cmplxmul(s, at(hinv, r, i)));
    }
    if (debug(1))
        std::printf("rowcol2 uit\n");
}

void rowcol3(cmatrix4 j, cmatrix4 h, cmatrix4 hinv, int a, cmplx s)
{
    if (debug(1))
        std::printf("rowcol3 in\n");
    for (int c = 0; c < 4; c++) {
        at(j, a, c) = cmplxmul(at(j, a, c), s);
        at(h, a, c) = cmplxmul(at(h, a, c), s);
    }
    for (int r = 0; r < 4; r++) {
        at(j, r, a) = cmplxdiv(at(j, r, a), s);
        at(hinv, r, a) = cmplxdiv(at(hinv, r, a), s);
    }
    if (debug(3))
        cmatprint(4, j);
    if (debug(1))
        std::printf("rowcol3 uit\n");
}

// --- Homogeneous systems ---------------------------------------------------

void cichrow(int n, int a, int b, cmplx *m)
{
    for (int c = 0; c < n; c++) {
        const cmplx t = at(m, a, c);
        at(m, a, c) = at(m, b, c);
        at(m, b, c) = t;
    }
    if (debug(3)) {
        std::printf("cichrow %d %d\n", a, b);
        cmatprint(n, m);
    }
}

void cichcol(int n, int a, int b, cmplx *m)
{
    for (int r = 0; r < n; r++) {
        const cmplx t = at(m, r, a);
        at(m, r, a) = at(m, r, b);
        at(m, r, b) = t;
    }
    if (debug(3)) {
        std::fprintf(stderr, "cichcol %d %d\n", a, b);
        cmatprint(n, m);
    }
}

cmplx cmatrowdot(const cmplx *m, int from, int to, int row, const cmplx *v)
{
    cmplx sum = cmplx_zero;
    for (int c = from; c < to; c++)
        sum = cmplxadd(sum, cmplxmul(at(m, row, c), v[c]));
    return sum;
}

int cmaxelmrow(int n, int from, int i, int j, cmplx *a, cmplx s)
{
    int best = from;
    double best_mod = -1.0;
    for (int c = from; c < n; c++) {
        at(a, i, c) = cmplxadd(at(a, i, c), cmplxmul(s, at(a, j, c)));
        const double mod = cmplxabs(at(a, i, c));
        if (mod > best_mod) {
            best_mod = mod;
            best = c;
        }
    }
    if (debug(3)) {
        std::printf("cmaxelmrow %d %d %d %23.14g %23.14g\n", from, i, j, s.re, s.im);
        cmatprint(n, a);
    }
    return best;
}

int crnkelm(int n, cmplx *a, int *perm)
{
    if (debug(1))
        std::printf("crnkelm in\n");
    if (debug(2))
        cmatprint(n, a);
    // Row scales and the first pivot: the entry whose modulus is largest
    // relative to the sum of the moduli of its row.
    double scale[4];
    int prow = 0, pcol = 0;
    double best = 0.0;
    for (int i = 0; i < n; i++) {
        double sum = 0.0, mx = -1.0;
        int mc = 0;
        for (int j = 0; j < n; j++) {
            const double mod = cmplxabs(at(a, i, j));
            sum += mod;
            if (mod > mx) {
                mx = mod;
                mc = j;
            }
        }
        // A zero row gets scale 0 instead of 1/0: its criterion is 0 either way.
        scale[i] = sum > 0.0 ? 1.0 / sum : 0.0;
        const double crit = mx * scale[i];
        if (crit > best) {
            best = crit;
            prow = i;
            pcol = mc;
        }
    }
    int rank = n;
    for (int r = 0; r < n; r++) {
        if (debug(3))
            std::printf("r: %d crit: %# 23.15g\n", r, best);
        if (!(best > nonzero_tol)) {
            rank = r;
            break;
        }
        if (prow != r) {
            cichrow(n, r, prow, a);
            scale[prow] = scale[r];
        }
        if (pcol != r)
            cichcol(n, r, pcol, a);
        perm[r] = pcol;
        const cmplx pivot = at(a, r, r);
        for (int j = r + 1; j < n; j++)
            at(a, r, j) = cmplxdiv(at(a, r, j), pivot);
        best = 0.0;
        for (int i = r + 1; i < n; i++) {
            const int m = cmaxelmrow(n, r + 1, i, r, a, neg(at(a, i, r)));
            const double crit = cmplxabs(at(a, i, m)) * scale[i];
            if (crit > best) {
                best = crit;
                prow = i;
                pcol = m;
            }
        }
    }
    if (debug(2))
        cmatprint(n, a);
    if (debug(1))
        std::printf("crnkelm uit\n");
    return rank;
}

void csolhom(int n, cmplx *a, int *k, cmplx *v)
{
    if (debug(1))
        std::printf("csolhom in\n");
    clean_small(n, a);
    bool nonzero[4] = {};
    int last = -1;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++)
            if (at(a, i, j).re != 0.0 || at(a, i, j).im != 0.0)
                nonzero[i] = true;
        if (nonzero[i])
            last = i;
    }
    if (last < 0) {
        v[0] = cmplx_one;
        for (int i = 1; i < n; i++)
            v[i] = cmplx_zero;
    } else {
        // A zero row says nothing; a copy of a non-zero one keeps the rank
        // and gives the eliminator a full set of rows.
        for (int i = 0; i < n; i++)
            if (!nonzero[i])
                for (int j = 0; j < n; j++)
                    at(a, i, j) = at(a, last, j);
        int perm[4];
        for (int i = 0; i < n; i++)
            perm[i] = i;
        crnkelm(n, a, perm);
        // Back substitution on the unit upper triangle with v[n-1] = 1.
        v[n - 1] = cmplx_one;
        for (int r = n - 2; r >= 0; r--)
            v[r] = neg(cmplxadd(cmatrowdot(a, r + 1, n - 1, r, v), at(a, r, n - 1)));
        for (int r = n - 2; r >= 0; r--)
            if (perm[r] != r) {
                const cmplx t = v[r];
                v[r] = v[perm[r]];
                v[perm[r]] = t;
            }
    }
    int kk = 0;
    double mx = -1.0;
    for (int i = 0; i < n; i++) {
        const double mod = cmplxabs(v[i]);
        if (mod > mx) {
            mx = mod;
            kk = i;
        }
    }
    const cmplx d = v[kk];
    for (int i = 0; i < n; i++)
        v[i] = cmplxdiv(v[i], d);
    *k = kk;
    if (debug(2)) {
        cmatprint(n, a);
        cvectorprint(n, v);
    }
    if (debug(1))
        std::printf("csolhom uit\n");
}

// --- Deflation and Jordan form ----------------------------------------------

void cmatsubblock(int k, cmplx *b, const cmatrix4 j)
{
    for (int r = 0; r < 4 - k; r++)
        for (int c = 0; c < 4 - k; c++)
            at(b, r, c) = at(j, k + r, k + c);
}

void cmatembed(int k, cmatrix4 s)
{
    // From the bottom right up: each entry moves down and right by k.
    for (int r = 3 - k; r >= 0; r--)
        for (int c = 3 - k; c >= 0; c--)
            at(s, k + r, k + c) = at(s, r, c);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            if (r < k || c < k)
                at(s, r, c) = (r == c) ? cmplx_one : cmplx_zero;
}

void hsubjac(int n, const cmplx *a, cmplx lambda, cmplx *s)
{
    if (debug(1))
        std::printf("hsubjac in\n");
    if (debug(3))
        std::printf("lambda : %# 23.15g, %# 23.15g\n", lambda.re, lambda.im);
    if (debug(2))
        cmatprint(n, a);
    cmatrix4 b = {};
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++)
            at(b, r, c) = at(a, r, c);
    for (int i = 0; i < n; i++)
        at(b, i, i) = cmplxsub(at(b, i, i), lambda);
    cvector4 v;
    int k = 0;
    csolhom(n, b, &k, v);
    for (int i = 0; i < 16; i++)
        s[i] = cmplx_zero;
    for (int i = 0; i < n; i++)
        at(s, i, k) = v[(k + i) % n];
    for (int i = 1; i < n; i++)
        at(s, i, (k + i) % n) = {-1.0, 0.0};
    if (debug(2))
        cmatprint(n, s);
    if (debug(1))
        std::printf("hsubjac uit\n");
}

int jacobi(cmatrix4 j, const cmplx eig[4], cmatrix4 h, cmatrix4 hinv)
{
    if (debug(1))
        std::printf("jacobi in\n");
    if (debug(2))
        cmatprint(4, j);
    int ok = 1;
    clean_small(4, j);
    for (int k = 0; k < 3; k++) {
        cmatrix4 b, t, tinv;
        cmatsubblock(k, b, j);
        hsubjac(4 - k, b, eig[k], t);
        cmatembed(k, t);
        cmatrix4copy(tinv, t);
        // The transform maps a null vector to a unit vector; it is singular
        // only when the eigenvalue does not belong to the matrix.
        if (!cmat4invert(tinv) && ok) {
            debug_message(1, "jacobi", "cannot invert the transform of step %d", k);
            ok = 0;
        }
        if (k == 0) {
            cmatrix4copy(h, t);
            cmatrix4copy(hinv, tinv);
        } else {
            cmatmult(t, h);
            cmatpostmult(hinv, tinv);
        }
        cmatmult(t, j);
        cmatpostmult(j, tinv);
        if (debug(3)) {
            std::printf("k = %d\n", k);
            cmatprint(4, j);
        }
    }
    for (int r = 1; r < 4; r++)
        for (int c = 0; c < r; c++)
            at(j, r, c) = cmplx_zero;
    if (debug(2))
        cmatprint(4, j);
    if (debug(1))
        std::printf("jacobi uit\n");
    return ok;
}

void sjor(cmatrix4 j, cmatrix4 h, cmatrix4 hinv, int l, int u)
{
    if (u - l < 2)
        return;
    if (debug(1))
        std::printf("sjor in\n");
    sjor(j, h, hinv, l, u - 1);
    if (debug(2)) {
        std::printf("l, u: %d %d\n", l, u);
        cmatprint(4, j);
    }
    const int b = u - 1;

    // An entry of column b in a row that is the image of the next row of its
    // chain is moved into that next row's basis vector.
    for (int q = l; q < u - 2; q++)
        if (cmplxabs(at(j, q, b)) > nonzero_tol && cmplxabs(at(j, q, q + 1)) > nonzero_tol)
            rowcol2(j, h, hinv, q + 1, b, at(j, q, b));

    // The longest chain that column b links to.
    int p = 0, longest = 0;
    for (int q = l; q <= u - 2; q++) {
        int count = 0;
        if (cmplxabs(at(j, q, b)) > nonzero_tol) {
            count = 1;
            for (int i = q - 1; i >= l && cmplxabs(at(j, i, i + 1)) > nonzero_tol; i--)
                count++;
        }
        if (count > longest) {
            longest = count;
            p = q;
        }
    }
    if (longest > 0) {
        // Every other link of column b is cleared along its chain with the
        // matching links of the longest chain.
        for (int q = l; q <= u - 2; q++) {
            if (q == p)
                continue;
            // The walk ends where this chain ends: the entry to clear then
            // lies on the diagonal (i == c), which is no link at all.
            int i = q, d = p, c = b;
            while (d >= 0 && i >= l && i != d && i < c && cmplxabs(at(j, i, c)) > nonzero_tol) {
                // The longest chain has a link wherever this one has; a
                // missing one (rounding) ends the walk instead of dividing
                // by nothing.
                if (!(cmplxabs(at(j, d, c)) > nonzero_tol))
                    break;
                rowcol2(j, h, hinv, i, d, neg(cmplxdiv(at(j, i, c), at(j, d, c))));
                i--;
                c = d;
                d--;
            }
        }
        // Column b becomes the next member of the longest chain.
        for (int q = b; q > p + 1; q--)
            rowcol1(j, h, hinv, q - 1, q);
        const cmplx v = at(j, p, p + 1);
        if (cmplxabs(cmplxsub(v, cmplx_one)) > nonzero_tol)
            rowcol3(j, h, hinv, p + 1, v);
    }
    if (debug(1))
        std::printf("sjor uit\n");
}

int jordancluster(const cmatrix4 j, int a)
{
    const cmplx first = at(j, a, a);
    const double size = cmplxabs(first);
    if (isnegreal(first))
        return a + 1;
    int e = a + 1;
    bool distinct = false;
    for (; e <= 3; e++) {
        const cmplx v = at(j, e, e);
        const double d = cmplxabs(cmplxsub(v, first));
        if (isnegreal(v) || !(d < cluster_tol * std::max(size, cmplxabs(v))))
            break;
        if (d >= nonzero_tol)
            distinct = true;
    }
    return distinct ? e : a + 1;
}

int jordan(cmatrix4 j, const cmplx eig[4], cmatrix4 h, cmatrix4 hinv)
{
    if (debug(1))
        std::printf("jordan in\n");
    const int ok = jacobi(j, eig, h, hinv);
    clean_small(4, j);
    for (int i = 0; i < 3; i++)
        if (cmplxabs(cmplxsub(at(j, i, i), at(j, i + 1, i + 1))) < snap_tol)
            at(j, i + 1, i + 1) = at(j, i, i);
    if (debug(2)) {
        std::printf("start jordan voor verschillende eigenwaardes\n");
        cmatprint(4, j);
    }
    // Clusters of nearly equal eigenvalues: cluster[r] is the first row of
    // the cluster that row r belongs to.
    int cluster[4];
    for (int r = 0; r <= 3;) {
        const int e = jordancluster(j, r);
        for (int i = r; i < e; i++)
            cluster[i] = r;
        r = e;
    }
    // Couplings between different eigenvalues are cleared, last row first;
    // couplings within a cluster stay.
    for (int q = 3; q >= 0; q--)
        for (int c = q + 1; c < 4; c++) {
            const cmplx d = cmplxsub(at(j, q, q), at(j, c, c));
            if (cmplxabs(at(j, q, c)) > nonzero_tol && cmplxabs(d) > nonzero_tol &&
                cluster[q] != cluster[c]) {
                if (debug(3))
                    std::printf("i, j: %d %d\n", q, c);
                rowcol2(j, h, hinv, q, c, cmplxdiv(at(j, q, c), d));
                at(j, q, c) = cmplx_zero;
            }
        }
    if (debug(3)) {
        std::printf("versch. eigw. klaar\n");
        cmatprint(4, j);
    }
    // Runs of equal eigenvalues get their Jordan chains.
    for (int r = 0; r <= 3;) {
        int i = r + 1;
        while (i <= 3 && cluster[i] == r)
            i++;
        if (i > r + 1) {  // a cluster: one triangular block, no chains
            r = i;
            continue;
        }
        while (i <= 3 && cmplxabs(cmplxsub(at(j, r, r), at(j, i, i))) < nonzero_tol)
            i++;
        sjor(j, h, hinv, r, i);
        r = i;
    }
    // The chain steps leave rounding noise off the chains; the power of
    // matroot reads only the diagonal and the superdiagonal.
    clean_small(4, j);
    for (int r = 1; r < 4; r++)
        for (int c = 0; c < r; c++)
            at(j, r, c) = cmplx_zero;
    if (debug(1))
        std::printf("jordan uit\n");
    return ok;
}
