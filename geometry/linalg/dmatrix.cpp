/*
 * Provides real 4x4 and affine 3x4 matrix operations, and the conversions and products that carry
 * them into complex form and back. Affine matrices are widened to 4x4 for inversion and powers and
 * narrowed afterwards, which works by plain prefix copies because both layouts share their first
 * twelve elements. Determinant and cofactor recurse into each other as in the complex code, and
 * inversion divides the transposed cofactors by the determinant. Fractional powers are delegated
 * to matroot. Routines that could overwrite their own operands work from local copies.
 */
#include "linalg/dmatrix.h"

#include <cmath>
#include <cstring>

#include "linalg/matroot.h"

const dmatrix34 dmatrix34identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

void dmatrix34to4(dmatrix4 dst, const dmatrix34 src)
{
    // The rows are moved before the bottom row is written; dst must have room for sixteen elements
    // even when it shares its start with src.
    std::memmove(dst, src, sizeof(dmatrix34));
    dst[12] = 0;
    dst[13] = 0;
    dst[14] = 0;
    dst[15] = 1;
}

void dmatrix34copy(dmatrix34 dst, const dmatrix34 src)
{
    std::memmove(dst, src, sizeof(dmatrix34));
}

void dmatrix4to34(dmatrix34 dst, const dmatrix4 src)
{
    // The bottom row is dropped without a check, so a projective src loses it silently.
    std::memmove(dst, src, sizeof(dmatrix34));
}

void dmatrix4copy(dmatrix4 dst, const dmatrix4 src)
{
    std::memmove(dst, src, sizeof(dmatrix4));
}

void dmatrix4identity(dmatrix4 m)
{
    // Diagonal elements lie five apart: 0, 5, 10 and 15.
    for (int k = 0; k < 16; k++)
        m[k] = (k % 5 == 0) ? 1.0 : 0.0;
}

void dmatrix4rotate(dmatrix4 m, double angle, int axis)
{
    dmatrix4identity(m);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // The sine signs for axis 1 look reversed because the axes follow cyclically: a quarter turn
    // takes z to x there, as it takes x to y for axis 2.
    switch (axis) {
    case 0:
        m[5] = c, m[6] = -s, m[9] = s, m[10] = c;
        break;
    case 1:
        m[0] = c, m[2] = s, m[8] = -s, m[10] = c;
        break;
    case 2:
        m[0] = c, m[1] = -s, m[4] = s, m[5] = c;
        break;
    default:
        break;
    }
}

void dmatrix4mult(const dmatrix4 a, dmatrix4 b)
{
    // Both operands are copied so that a call with a == b squares the matrix.
    dmatrix4 ta, tb;
    dmatrix4copy(ta, a);
    dmatrix4copy(tb, b);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            b[4 * r + c] = ta[4 * r] * tb[c] + ta[4 * r + 1] * tb[4 + c] + ta[4 * r + 2] * tb[8 + c] +
                           ta[4 * r + 3] * tb[12 + c];
}

double dmatrixcofactor(int n, const double *a, int r, int c)
{
    // Kept at stride four so that dmatrixdet can read it like any other block. With n = 1 nothing
    // is copied and the cofactor is 0.
    double minor[16] = {};
    for (int i = 0; i < n - 1; i++) {
        const int si = i < r ? i : i + 1;
        for (int j = 0; j < n - 1; j++) {
            const int sj = j < c ? j : j + 1;
            minor[4 * i + j] = a[4 * si + sj];
        }
    }
    const double d = dmatrixdet(n - 1, minor);
    return ((r + c) & 1) ? -d : d;
}

double dmatrixdet(int n, const double *a)
{
    if (n <= 1)
        return a[0];
    if (n > 4)
        n = 4;
    double det = 0;
    for (int j = 0; j < n; j++) {
        // Beyond saving work, this keeps an infinite minor from making 0 times infinity, a NaN,
        // part of the sum.
        if (a[j] == 0.0)
            continue;
        det += a[j] * dmatrixcofactor(n, a, 0, j);
    }
    return det;
}

double dmatrix4det(const dmatrix4 a)
{
    return dmatrixdet(4, a);
}

int dmatrix4invert(dmatrix4 m)
{
    dmatrix4 t;
    dmatrix4copy(t, m);
    const double d = dmatrix4det(t);
    // The negated form also rejects a NaN determinant, before m is written.
    if (!(std::fabs(d) > 0.0))
        return 0;
    // Element (i, j) takes cofactor (j, i), the transposition that makes the adjugate. All
    // cofactors must come from t, as m is being overwritten.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            m[4 * i + j] = dmatrixcofactor(4, t, j, i) / d;
    return 1;
}

int dmatrix34invert(dmatrix34 m)
{
    dmatrix4 w;
    dmatrix34to4(w, m);
    if (!dmatrix4invert(w))
        return 0;
    // Nothing is lost here, since the inverse of an affine matrix is affine again.
    dmatrix4to34(m, w);
    return 1;
}

void dmatrix34point(const dmatrix34 m, point3 *p)
{
    // Copied first because p->x is overwritten before the y and z rows use it.
    const double x = p->x, y = p->y, z = p->z;
    p->x = m[0] * x + m[1] * y + m[2] * z + m[3];
    p->y = m[4] * x + m[5] * y + m[6] * z + m[7];
    p->z = m[8] * x + m[9] * y + m[10] * z + m[11];
}

int dmatrix34power(dmatrix34 m, dmatrix34 n, double x)
{
    dmatrix4 w, w2;
    dmatrix34to4(w, m);
    // Only the local copies are handed over, so a result of 0 leaves m and n untouched whatever w
    // and w2 then hold.
    const int result = matroot(w, w2, w, x);
    if (result != 0)
        dmatrix4to34(m, w);
    // n is written in this case alone; callers must check the result before reading it.
    if (result == 2)
        dmatrix4to34(n, w2);
    return result;
}

// --- Complex 4x4 matrices ---------------------------------------------------

void cmatfromreal(cmatrix4 dst, const dmatrix4 src)
{
    for (int k = 0; k < 16; k++)
        dst[k] = {src[k], 0.0};
}

void cmatfromparts(cmatrix4 dst, const dmatrix4 re, const dmatrix4 im)
{
    for (int k = 0; k < 16; k++)
        dst[k] = {re[k], im[k]};
}

int cmatrealpart(dmatrix4 dst, const cmatrix4 src)
{
    int real = 1;
    for (int k = 0; k < 16; k++) {
        const cmplx e = src[k];
        dst[k] = e.re;
        // The tolerance is relative for larger entries and absolute near zero. With re = 100, im =
        // 5e-5 gives 5e-7 and counts as real; with re = 0.005, im = 5e-7 also passes, whereas
        // dividing by re would give 1e-4 and fail.
        const double d = std::fabs(e.re) < 0.01 ? 1.0 : e.re;
        // NaN fails the comparison and so counts as not real. The loop continues regardless, so
        // dst receives all sixteen real parts even when 0 is returned.
        if (!(std::fabs(e.im / d) < 1e-6))
            real = 0;
    }
    return real;
}

void cmatimagpart(dmatrix4 dst, const cmatrix4 src)
{
    for (int k = 0; k < 16; k++)
        dst[k] = src[k].im;
}

namespace {

// r := a b for two full 4x4 complex matrices (r distinct from both).
void cmat4product(const cmatrix4 a, const cmatrix4 b, cmatrix4 r)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            cmplx sum = cmplx_zero;
            for (int k = 0; k < 4; k++)
                sum = cmplxadd(sum, cmplxmul(a[4 * i + k], b[4 * k + j]));
            r[4 * i + j] = sum;
        }
}

// r := a b for two affine complex matrices (bottom rows 0 0 0 1 implied).
void cmat34product(const cmatrix34 a, const cmatrix34 b, cmatrix34 r)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) {
            cmplx sum = cmplx_zero;
            // Stops at 3 because b has no fourth row in its twelve entries.
            for (int k = 0; k < 3; k++)
                sum = cmplxadd(sum, cmplxmul(a[4 * i + k], b[4 * k + j]));
            // The implied row 0 0 0 1 of b contributes only in the last column, where it adds a's
            // own translation times 1.
            if (j == 3)
                sum = cmplxadd(sum, a[4 * i + 3]);
            r[4 * i + j] = sum;
        }
}

}  // namespace

// The products compute into a temporary so that either operand may be the
// result (or both the same array).
void cmatmult(const cmatrix4 a, cmatrix4 b)
{
    cmatrix4 r;
    cmat4product(a, b, r);
    cmatrix4copy(b, r);
}

void cmatpostmult(cmatrix4 a, const cmatrix4 b)
{
    cmatrix4 r;
    cmat4product(a, b, r);
    cmatrix4copy(a, r);
}

void cmat34mult(const cmatrix34 a, cmatrix34 b)
{
    cmatrix34 r;
    cmat34product(a, b, r);
    cmatrix34copy(b, r);
}

void cmat34postmult(cmatrix34 a, const cmatrix34 b)
{
    cmatrix34 r;
    cmat34product(a, b, r);
    cmatrix34copy(a, r);
}
