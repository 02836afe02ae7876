/*
 * Implements scalar complex arithmetic, powers and roots on a selectable branch, and determinants
 * and inverses of complex 4x4 matrices, plus debug printing and fixed-size copies. Powers and
 * roots convert to polar form, scale the angle and convert back, and the branch comes from the
 * shared global cmplx_branch. Determinant and cofactor call each other, losing one row and column
 * per round, and the inverse is built from both. Smaller blocks keep the row stride of four, so
 * one indexing rule serves all sizes.
 */
#include "linalg/complex.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const cmplx cmplx_zero = {0.0, 0.0};
const cmplx cmplx_one = {1.0, 0.0};

// Read afresh at each power or root, so a change affects all later calls. Angles within zero_angle
// of 0 bypass it.
int32_t cmplx_branch = 0;

namespace {

// Angles this close to 0 count as 0: a real number with a rounding-size
// imaginary part keeps a real power.
constexpr double zero_angle = 1e-12;

// The angle of a polar form moved to the chosen branch.
double branch_angle(double phi)
{
    const double turn = 2.0 * M_PI * cmplx_branch;
    // The turns are added away from zero, so conjugate inputs keep conjugate results: on branch 1,
    // pi/2 becomes 5 pi/2 and -pi/2 becomes -5 pi/2.
    return phi > 0 ? phi + turn : phi - turn;
}

bool is_zero(cmplx a)
{
    return a.re == 0.0 && a.im == 0.0;
}

}  // namespace

// --- Numbers -------------------------------------------------------------

double cmplxabs(cmplx a)
{
    return std::hypot(a.re, a.im);
}

cmplx cmplxfromreal(double x)
{
    return {x, 0.0};
}

cmplx cmplxtopolar(cmplx a)
{
    const double r = cmplxabs(a);
    return {r, r == 0.0 ? 0.0 : std::atan2(a.im, a.re)};
}

cmplx cmplxfrompolar(cmplx polar)
{
    // Skipping the sine keeps an infinite modulus on the real axis from producing infinity times
    // 0, which is NaN.
    if (polar.im == 0.0)
        return {polar.re, 0.0};
    return {polar.re * std::cos(polar.im), polar.re * std::sin(polar.im)};
}

cmplx cmplxadd(cmplx a, cmplx b)
{
    return {a.re + b.re, a.im + b.im};
}

cmplx cmplxsub(cmplx a, cmplx b)
{
    return {a.re - b.re, a.im - b.im};
}

cmplx cmplxmul(cmplx a, cmplx b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + b.re * a.im};
}

cmplx cmplxdiv(cmplx a, cmplx b)
{
    // Multiplies through by the conjugate of b. For (1, 2) / (3, 4), d is 25 and the quotient is
    // (11 / 25, 2 / 25) = (0.44, 0.08).
    const double d = b.re * b.re + b.im * b.im;
    return {(b.re * a.re + b.im * a.im) / d, (b.re * a.im - b.im * a.re) / d};
}

cmplx cmplxpolmul(cmplx a, cmplx b)
{
    return {a.re * b.re, a.im + b.im};
}

cmplx cmplxpoldiv(cmplx a, cmplx b)
{
    return {a.re / b.re, a.im - b.im};
}

cmplx cmplxpolroot(cmplx polar, int32_t p, uint32_t q)
{
    // Written as a negated comparison so that a NaN modulus also ends here; the logarithm below
    // needs a positive value.
    if (!(polar.re > 0.0) || q == 0)
        return cmplx_zero;
    // In double: a negative p must not be converted to unsigned.
    const double dp = p, dq = q;
    // For modulus 8, p = -2 and q = 3 this is exp(log 8 * -2 / 3) = 0.25.
    const double modulus = std::exp(std::log(polar.re) * dp / dq);
    // The turns must be added before dividing by q, or they would not select another root. The
    // square root of -1 has angle pi / 2 on branch 0, giving i, and 3 pi / 2 on branch 1, giving
    // -i.
    const double angle = std::fabs(polar.im) > zero_angle ? branch_angle(polar.im) / dq * dp : 0.0;
    return {modulus, angle};
}

cmplx cmplxroot(cmplx a, int32_t p, uint32_t q)
{
    return cmplxfrompolar(cmplxpolroot(cmplxtopolar(a), p, q));
}

cmplx cmplxpolpow(cmplx polar, double x)
{
    // This test comes before the exponent is looked at, so a zero base gives zero even for x = 0,
    // where std::pow would give 1.
    if (!(polar.re > 0.0))
        return cmplx_zero;
    const double angle = std::fabs(polar.im) > zero_angle ? branch_angle(polar.im) * x : 0.0;
    return {std::pow(polar.re, x), angle};
}

cmplx cmplxpow(cmplx a, double x)
{
    return cmplxfrompolar(cmplxpolpow(cmplxtopolar(a), x));
}

// --- Complex matrices ----------------------------------------------------

void cmatvecmult(const cmatrix4 m, cvector4 v)
{
    cvector4 t;
    // Each row needs all four old components, while v is overwritten row by row.
    cvector4copy(t, v);
    for (int i = 0; i < 4; i++) {
        cmplx sum = cmplx_zero;
        for (int k = 0; k < 4; k++)
            sum = cmplxadd(sum, cmplxmul(m[4 * i + k], t[k]));
        v[i] = sum;
    }
}

cmplx cmatcofactor(int n, const cmplx *a, int r, int c)
{
    cmatrix4 minor = {};
    for (int i = 0; i < n - 1; i++) {
        // Steps over the removed row: for n = 4 and r = 1, minor rows 0, 1, 2 come from rows 0, 2,
        // 3. Columns work alike.
        const int si = i < r ? i : i + 1;
        for (int j = 0; j < n - 1; j++) {
            const int sj = j < c ? j : j + 1;
            minor[4 * i + j] = a[4 * si + sj];
        }
    }
    const cmplx d = cmatdet(n - 1, minor);
    return ((r + c) & 1) ? cmplxsub(cmplx_zero, d) : d;
}

cmplx cmatdet(int n, const cmplx *a)
{
    // Ends the mutual recursion with cmatcofactor.
    if (n <= 1)
        return a[0];
    if (n > 4)
        n = 4;
    cmplx det = cmplx_zero;
    for (int j = 0; j < n; j++) {
        // Saves the whole recursion below this element, and keeps a non-finite minor from turning
        // a zero term into NaN.
        if (is_zero(a[j]))
            continue;
        det = cmplxadd(det, cmplxmul(a[j], cmatcofactor(n, a, 0, j)));
    }
    return det;
}

cmplx cmat4det(const cmatrix4 a)
{
    return cmatdet(4, a);
}

int cmat4invert(cmatrix4 m)
{
    cmatrix4 t;
    cmatrix4copy(t, m);
    const cmplx d = cmat4det(t);
    // A NaN modulus fails this test too, so m is still untouched when 0 is returned.
    if (!(cmplxabs(d) > 0.0))
        return 0;
    // The cofactor indices are swapped (j, i) because the adjugate is the transposed cofactor
    // matrix. Cofactors are read from the copy t, since m changes during the loop.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            m[4 * i + j] = cmplxdiv(cmatcofactor(4, t, j, i), d);
    return 1;
}

// --- Debug printers ------------------------------------------------------

void dmatrixprint(int n, const double *m)
{
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++)
            std::printf("% #18.10g", m[4 * i + j]);
        std::printf("\n");
    }
    std::printf("\n");
}

void dmatrix34print(const dmatrix34 m)
{
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 4; j++)
            std::printf("% #18.10g ", m[4 * i + j]);
        std::printf("\n");
    }
    std::printf("\n");
}

void cmatprint(int n, const cmplx *m)
{
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++)
            std::printf("%# 8.4g,%# 8.4g ", m[4 * i + j].re, m[4 * i + j].im);
        std::printf("\n");
    }
    std::printf("\n");
}

void dvectorprint(int n, const double *v)
{
    for (int i = 0; i < n; i++)
        std::printf("%# 23.15g\n", v[i]);
    std::printf("\n");
}

void cvectorprint(int n, const cmplx *v)
{
    for (int i = 0; i < n; i++)
        std::printf("% #23.15g,% #23.15g\n", v[i].re, v[i].im);
    std::printf("\n");
}

// --- Copies ----------------------------------------------------------------

void cmatrix4copy(cmatrix4 dst, const cmatrix4 src)
{
    // The size is taken from the type: dst is an array parameter, hence a pointer, and sizeof(dst)
    // would give the pointer's size.
    std::memmove(dst, src, sizeof(cmatrix4));
}

void cmatrix34copy(cmatrix34 dst, const cmatrix34 src)
{
    std::memmove(dst, src, sizeof(cmatrix34));
}

void cvector4copy(cvector4 dst, const cvector4 src)
{
    std::memmove(dst, src, sizeof(cvector4));
}

void point3copy(point3 *dst, const point3 *src)
{
    *dst = *src;
}

void dmatrix34move(dmatrix34 dst, const dmatrix34 src)
{
    std::memmove(dst, src, sizeof(dmatrix34));
}

void cmplxpaircopy(cmplx dst[2], const cmplx src[2])
{
    std::memmove(dst, src, 2 * sizeof(cmplx));
}

void dpointfrompoint3(double dst[4], const point3 *src)
{
    dst[0] = src->x;
    dst[1] = src->y;
    dst[2] = src->z;
    dst[3] = 1.0;
}

void bytecopy(void *dst, const void *src, size_t n)
{
    std::memmove(dst, src, n);
}
