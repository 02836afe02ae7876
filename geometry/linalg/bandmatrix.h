// Banded and cyclically banded square systems.
//
// Interpolation and fitting solve square systems whose rows hold the k
// non-zero B-spline basis values of one sample: a band around the diagonal,
// or a band that wraps around the matrix ends for closed curves. A
// matrixtyp is a dense single-precision matrix with the bookkeeping for
// such systems; it is allocated, cleared, filled by its caller, factored
// once (LU without pivoting) and then used for any number of solves.
//
// Element (i, j) is rows[i][j]. After factoring, the strictly lower part
// holds the multipliers of L (unit diagonal), the rest holds U.
//
// Errors go to the kernel's error log under the routine's name.
#pragma once

#include <cstdint>

struct matrixtyp {
    float **rows;    // dim pointers; row i starts at element i * dim of one block
    int32_t *first;  // per row: the first column elimination touched (starts at i)
    int32_t band;    // order of the B-splines: elimination updates columns up
                     // to i + band; factoring widens it to dim when the matrix
                     // has entries right of that band
    int32_t shift;   // cyclic column shift applied by factoring (0 or negative)
    int32_t dim;     // order of the matrix
    int32_t *pivot;  // per row: the row exchanged with it at that elimination step
};

// Largest order of a matrix (a block of 1 GiB); larger requests are refused.
inline constexpr int32_t MATRIX_MAXDIM = 1 << 14;
// Largest rotation matrixshift accepts.
inline constexpr int32_t MATRIX_MAXSHIFT = 20;

// New dim x dim matrix with the given band, shift 0, profile first[i] = i,
// no row exchanges (pivot[i] = i) and undefined elements. Null when it cannot be made, logged under matrixalloc:
// "cannot allocate matrixtyp" (the record), "cannot allocate %d pointers to
// rows" (the row pointers, the profile or the pivot rows), "cannot allocate %d rows of size
// %d" (the block, also for dim <= 0 or above MATRIX_MAXDIM). A partly made
// record is freed, never returned.
matrixtyp *matrixalloc(int32_t dim, int32_t band);

// Frees the block, the profile, the row pointers and the record; null is
// ignored.
void matrixfree(matrixtyp *M);

// Every element := 0; the profile, the row exchanges and the shift are reset.
void matrixclear(matrixtyp *M);

// Copies src's dim * dim elements, its profile and its row exchanges into
// dst. Matrices of
// different order are refused with a message under matrixcopy.
void matrixcopy(matrixtyp *dst, const matrixtyp *src);

// Rotates every row by |s| columns: to the left for s < 0 (the first |s|
// elements move to the end), to the right for s > 0; s = 0 does nothing.
// Returns 1, or 0 with the matrix unchanged when |s| > MATRIX_MAXSHIFT.
// The shift field is not changed.
int32_t matrixshift(matrixtyp *M, int32_t s);

// Factors M in place. First a cyclic system is rotated left by a columns
// (shift := -a), chosen so that wrapped entries of the last rows fall near
// the diagonal; a band system keeps a = 0. A band system is then eliminated
// within its band without pivoting (B-spline collocation matrices need
// none). Elimination that covers whole rows (a shifted system, or a band as
// wide as the matrix) exchanges rows for the largest pivot of each column:
// without that, cyclic systems lose digits or stop on a zero pivot although
// they are well conditioned. Returns 1 when factored, or 0 with "pivot %2d
// zero" under matrixLUdecompose when a pivot is zero, negligible against the
// values eliminated into its row (a singular system) or not finite; the
// matrix is then left partly eliminated. A matrix holding a non-finite
// element is refused before elimination.
int32_t matrixLUdecompose(matrixtyp *M);

// Solves M x = b with the factored M for one right-hand side whose elements
// lie stride floats apart (x likewise). x may be b. After a shift of a
// columns the value at position j belongs to column (j + a) mod dim of the
// unshifted system. A stride below 1 is refused with a message.
void matrixsolve1(const matrixtyp *M, float *x, const float *b, int32_t stride);

// matrixsolve1 for count interleaved right-hand sides starting at b, b + 1,
// ..., b + count - 1 (the components of homogeneous points, for example)
// into x, x + 1, .... Returns M's shift.
int32_t matrixsolve(const matrixtyp *M, float *x, const float *b, int32_t count, int32_t stride);

// y[i] = sum over j < min(dim, band + i + 1) of M[i][j] x[j], elements stride
// apart; y must not overlap x.
void matrixmult(const matrixtyp *M, const float *x, float *y, int32_t stride);

// A line break, then each row as "%6.4lf " per element and a line break, on
// standard output.
void matrixprint(const matrixtyp *M);
