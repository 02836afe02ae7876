// Double-precision 4x4 and affine 3x4 matrices.
//
// Layout (see kerneltypes.h): row-major, element k is row k / 4, column
// k % 4; points are column vectors (p' = M p) and the translation lies in
// elements 3, 7 and 11. A dmatrix34 holds rows 0..2 of an affine dmatrix4,
// the fourth row 0 0 0 1 being implied.
//
// Nothing here allocates or reports errors: failures are return values.
// Every routine that writes a matrix may be given the same array as result
// and operand.
#pragma once

#include "base/kerneltypes.h"
#include "linalg/complex.h"

// Shared read-only identity; new records copy it into their display matrix.
extern const dmatrix34 dmatrix34identity;

// dst := src widened to 4x4 with the bottom row 0 0 0 1.
void dmatrix34to4(dmatrix4 dst, const dmatrix34 src);
void dmatrix34copy(dmatrix34 dst, const dmatrix34 src);
// dst := rows 0..2 of src.
void dmatrix4to34(dmatrix34 dst, const dmatrix4 src);
void dmatrix4copy(dmatrix4 dst, const dmatrix4 src);
void dmatrix4identity(dmatrix4 m);

// m := right-handed rotation by angle (radians) about axis 0 (x), 1 (y) or
// 2 (z). Any other axis number gives the identity.
void dmatrix4rotate(dmatrix4 m, double angle, int axis);

// b := a b. a and b may be the same array.
void dmatrix4mult(const dmatrix4 a, dmatrix4 b);

// Determinant of the upper-left n x n block (n = 1..4) of an array whose
// rows are four doubles apart; Laplace expansion along the first row, terms
// with an exactly zero element skipped.
double dmatrixdet(int n, const double *a);
double dmatrix4det(const dmatrix4 a);
// (-1)^(r+c) times the determinant of the minor of the n x n block without
// row r and column c.
double dmatrixcofactor(int n, const double *a, int r, int c);

// m := m^-1 (adjugate over determinant) and 1, or 0 with m unchanged when
// the determinant is exactly 0. Nearly singular matrices are inverted.
int dmatrix4invert(dmatrix4 m);
// The same for an affine matrix (widened with 0 0 0 1, inverted, narrowed).
int dmatrix34invert(dmatrix34 m);

// p := m p (affine, with translation).
void dmatrix34point(const dmatrix34 m, point3 *p);

// M := the x-th power of the affine matrix M, through matroot (matroot.h):
// 0 when M is singular (M and N unchanged); 1 with M := M^x; 2 when M has no
// real x-th power, with M := the real and N := the imaginary part of the
// complex answer.
int dmatrix34power(dmatrix34 m, dmatrix34 n, double x);

// --- Complex 4x4 matrices (cmplx, cmatrix4: complex.h) ----------------------

// dst := src with zero imaginary parts.
void cmatfromreal(cmatrix4 dst, const dmatrix4 src);
// dst := re + i im.
void cmatfromparts(cmatrix4 dst, const dmatrix4 re, const dmatrix4 im);
// dst := the real parts. Returns 1 when every entry counts as real,
// |im / d| < 1e-6 with d = re, or d = 1 when |re| < 0.01; else 0.
int cmatrealpart(dmatrix4 dst, const cmatrix4 src);
// dst := the imaginary parts.
void cmatimagpart(dmatrix4 dst, const cmatrix4 src);
// b := a b; a := a b. Either operand may be the same array as the result.
void cmatmult(const cmatrix4 a, cmatrix4 b);
void cmatpostmult(cmatrix4 a, const cmatrix4 b);
// The same for affine 3x4 complex matrices (fourth row 0 0 0 1 implied).
void cmat34mult(const cmatrix34 a, cmatrix34 b);
void cmat34postmult(cmatrix34 a, const cmatrix34 b);
