// Complex numbers and complex 4x4 matrices for the kernel's linear algebra.
//
// The matrix root works in the complex Jordan form of a real 4x4 matrix, so
// the kernel carries its own small complex arithmetic: numbers in
// rectangular and polar form, powers and roots on a selectable branch, and
// complex 4x4 matrices (matrix-vector product, determinant, cofactors,
// inverse); conversions and matrix products are in dmatrix.h. It also holds the debug
// printers of real and complex matrices and vectors and the fixed-size copy
// routines of these types.
//
// Matrices are row-major with rows of four entries, like dmatrix4. Routines
// that take a size n work on the upper-left n x n block of such an array.
// Nothing here allocates memory or reports errors; failures are return
// values. Every routine that writes a matrix may be given the same array as
// result and operand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/kerneltypes.h"

// A complex number, or a polar pair (modulus, angle in radians) where an
// operation says so. Passed and returned by value.
struct cmplx {
    double re, im;
};

typedef cmplx cmatrix4[16];   // 16 entries, row-major
typedef cmplx cmatrix34[12];  // rows 0..2 of an affine complex matrix
typedef cmplx cvector4[4];

extern const cmplx cmplx_zero;  // (0, 0)
extern const cmplx cmplx_one;   // (1, 0)

// Branch of powers and roots: the angle phi of a polar form is taken as
// phi + 2 pi n (phi > 0) or phi - 2 pi n (otherwise). 0 gives the principal
// value; the modeller never changes it.
extern int32_t cmplx_branch;

// --- Numbers -------------------------------------------------------------

double cmplxabs(cmplx a);
cmplx cmplxfromreal(double x);
// (modulus, atan2(im, re)); the angle is 0 for the zero number.
cmplx cmplxtopolar(cmplx a);
// (r cos phi, r sin phi); the real part is r itself when phi is exactly 0.
cmplx cmplxfrompolar(cmplx polar);
cmplx cmplxadd(cmplx a, cmplx b);
cmplx cmplxsub(cmplx a, cmplx b);
cmplx cmplxmul(cmplx a, cmplx b);
// a / b; a zero divisor gives infinite or not-a-number parts (IEEE rules).
cmplx cmplxdiv(cmplx a, cmplx b);
cmplx cmplxpolmul(cmplx a, cmplx b);
cmplx cmplxpoldiv(cmplx a, cmplx b);
// Polar form of the power p/q of a polar pair, on the branch cmplx_branch.
// The zero number results for r <= 0 or q == 0. Angles within 1e-12 of 0
// count as 0, so a nearly positive real number keeps a real power.
cmplx cmplxpolroot(cmplx polar, int32_t p, uint32_t q);
cmplx cmplxroot(cmplx a, int32_t p, uint32_t q);
// Polar form of the real power x of a polar pair (same branch and angle
// rules as cmplxpolroot).
cmplx cmplxpolpow(cmplx polar, double x);
cmplx cmplxpow(cmplx a, double x);

// --- Complex matrices ----------------------------------------------------

// v := m v.
void cmatvecmult(const cmatrix4 m, cvector4 v);
// Determinant of the n x n block (n = 1..4) by Laplace expansion along the
// first row; terms whose element is exactly zero are skipped.
cmplx cmatdet(int n, const cmplx *a);
// (-1)^(r+c) times the determinant of the minor without row r and column c.
cmplx cmatcofactor(int n, const cmplx *a, int r, int c);
cmplx cmat4det(const cmatrix4 a);
// m := m^-1 and 1, or 0 with m unchanged when the determinant is exactly 0.
int cmat4invert(cmatrix4 m);

// --- Debug printers (standard output) -------------------------------------

void dmatrixprint(int n, const double *m);  // n x n block, rows of four
void dmatrix34print(const dmatrix34 m);
void cmatprint(int n, const cmplx *m);  // n x n block, rows of four
void dvectorprint(int n, const double *v);
void cvectorprint(int n, const cmplx *v);

// --- Fixed-size copies (dst, src) ------------------------------------------

void cmatrix4copy(cmatrix4 dst, const cmatrix4 src);
void cmatrix34copy(cmatrix34 dst, const cmatrix34 src);
void cvector4copy(cvector4 dst, const cvector4 src);
void point3copy(point3 *dst, const point3 *src);
void dmatrix34move(dmatrix34 dst, const dmatrix34 src);
void cmplxpaircopy(cmplx dst[2], const cmplx src[2]);
// dst := (x, y, z, 1), a homogeneous point.
void dpointfrompoint3(double dst[4], const point3 *src);
// n bytes; overlapping regions are copied correctly.
void bytecopy(void *dst, const void *src, size_t n);
