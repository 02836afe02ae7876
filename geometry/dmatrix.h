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

#include "kerneltypes.h"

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
