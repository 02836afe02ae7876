// Eigenvalues and the complex Jordan decomposition of a real affine 4x4
// matrix, as needed by the matrix root (matroot.h).
//
// eigval finds the eigenvalues of M's upper-left 3x3 part (the fourth
// eigenvalue of an affine matrix is 1); jordan brings the complex form of M
// to Jordan form J with a similarity M = H^-1 J H: jacobi deflates one
// eigenvector at a time to upper triangular form, couplings between
// different eigenvalues are cleared, and sjor forms the Jordan chains of each
// repeated eigenvalue. Homogeneous systems are solved by csolhom with the
// pivoting eliminator crnkelm.
//
// Matrices are cmatrix4 (rows of four entries); routines with a size n work
// on the upper-left n x n block. Everything is 4x4 and single-threaded: the
// characteristic polynomial of the last eigval call is kept process-wide.
#pragma once

#include <cstdint>

#include "linalg/complex.h"

// Debug level of the linear-algebra routines and of the matrix root: 0 is
// silent; 1 prints entry and exit lines, 2 matrices, 3 every step, all on
// standard output. The modeller leaves it at 0.
extern int32_t linalg_debug_level;

// Eigenvalues of the affine matrix m: eig[0..3], sorted with eigcompare.
void eigval(const dmatrix4 m, cmplx eig[4]);
// Coefficients c[0..n] of det(A - lambda I) for an n x n block (n <= 3) of
// an array with rows of three doubles: p(lambda) = sum c[k] lambda^k.
void charpoly(int n, const double *a, double *c);
// Coefficients c[0..n] of det(A - lambda D), D a 0/1 mask with rows of
// three integers.
void lambdadet(int n, const double *a, const int32_t *d, double *c);
// The n coefficients of the minor of (A, D) without row r and column c,
// negated when r + c is odd.
void lambdacofactor(int n, const double *a, const int32_t *d, int r, int c, double *out);
// The characteristic polynomial of the last eigval call, evaluated at x.
double charpolyeval(double x);
// |z.im| < 1e-12 and z.re < 0.
int isnegreal(cmplx z);
// Comparator (qsort form) of eigenvalues: values that are not negative real
// numbers first; then larger modulus, larger real part, larger imaginary
// part (each by more than 1e-4); then exact real and imaginary parts.
int eigcompare(const void *a, const void *b);

// J (given as the complex form of M) := Jordan form, with H and hinv set so
// that M = hinv J H; a cluster of nearly equal eigenvalues (jordancluster)
// stays one upper triangular block. eig are M's eigenvalues (eigval). Returns 1, or 0 when
// a deflation transform could not be inverted (the eigenvalues do not belong
// to the matrix); J, H and hinv are then meaningless.
int jordan(cmatrix4 j, const cmplx eig[4], cmatrix4 h, cmatrix4 hinv);
// The end e of the cluster of nearly equal eigenvalues that starts at
// diagonal position a of the triangular J: rows and columns a .. e-1 hold
// values within a relative distance of 1e-3 of J[a][a], not all of them
// equal within 1e-12. Such values cannot be separated into Jordan chains
// without dividing by their tiny differences, so jordan leaves the cluster
// as one upper triangular block, and matroot raises that block to its power
// as a whole. Returns a + 1 when there is no such cluster (a lone value, or
// values that are equal and form ordinary chains). Negative real values are
// never clustered: they keep the pair treatment of matroot.
int jordancluster(const cmatrix4 j, int a);
// J := upper triangular form with the same similarity; returns as jordan.
int jacobi(cmatrix4 j, const cmplx eig[4], cmatrix4 h, cmatrix4 hinv);
// s := an n x n transform mapping a null vector of A - lambda I to the first
// unit vector.
void hsubjac(int n, const cmplx *a, cmplx lambda, cmplx *s);
// Jordan chains of rows and columns l .. u-1, which share one eigenvalue.
void sjor(cmatrix4 j, cmatrix4 h, cmatrix4 hinv, int l, int u);

// Elementary similarity steps E: J := E J E^-1, H := E H, hinv := hinv E^-1.
// rowcol1 swaps a and b; rowcol2 adds s times row j to row i (and subtracts
// s times column i from column j); rowcol3 scales row a by s (and divides
// column a by s).
void rowcol1(cmatrix4 j, cmatrix4 h, cmatrix4 hinv, int a, int b);
void rowcol2(cmatrix4 j, cmatrix4 h, cmatrix4 hinv, int i, int jj, cmplx s);
void rowcol3(cmatrix4 j, cmatrix4 h, cmatrix4 hinv, int a, cmplx s);

// A null vector v of the n x n block of a, normalised so that its first
// entry of largest modulus, at index *k, is 1. a is overwritten.
void csolhom(int n, cmplx *a, int *k, cmplx *v);
// Gaussian elimination with scaled complete pivoting; returns the rank
// found. perm[r] is the column swapped into position r.
int crnkelm(int n, cmplx *a, int *perm);
// Row i += s times row j over the columns from .. n-1; returns the column of
// the largest resulting modulus.
int cmaxelmrow(int n, int from, int i, int j, cmplx *a, cmplx s);
void cichrow(int n, int a, int b, cmplx *m);
void cichcol(int n, int a, int b, cmplx *m);
// Sum over c = from .. to-1 of m[row][c] v[c].
cmplx cmatrowdot(const cmplx *m, int from, int to, int row, const cmplx *v);
// b[i][j] = J[k+i][k+j] for i, j < 4 - k (b has rows of four).
void cmatsubblock(int k, cmplx *b, const cmatrix4 j);
// s := diag(I_k, s's top-left (4-k) x (4-k) block), in place.
void cmatembed(int k, cmatrix4 s);
