#include "linalg/bandmatrix.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/errlog.h"

namespace {

// Rotates every row left by a columns (0 < a < dim).
void rotate_rows_left(matrixtyp *M, int32_t a)
{
    for (int32_t i = 0; i < M->dim; i++)
        std::rotate(M->rows[i], M->rows[i] + a, M->rows[i] + M->dim);
}

// One past the last column that elimination and back substitution reach in
// row i: the band, or the whole row of a shifted matrix. Computed in 64 bits
// so that an absurd band cannot wrap around.
int32_t row_end(const matrixtyp *M, int32_t i)
{
    if (M->shift != 0)
        return M->dim;
    const int64_t e = int64_t(M->band) + i + 1;
    return int32_t(std::clamp<int64_t>(e, 0, M->dim));
}

// Elimination covers whole rows: the matrix was shifted or its band is as
// wide as the matrix.
bool whole_rows(const matrixtyp *M)
{
    return M->shift != 0 || int64_t(M->band) + 1 >= M->dim;
}

// The cyclic shift a of a system: for each column i < band with a non-zero
// element in row 0, r(i) is the largest ratio M[n-j][i] / M[0][i] over the
// wrapped rows n-j, j = 1 .. band-1, that hold a non-zero element there; a is
// the column with the smallest r(i) (the first on ties), 0 when no r(i)
// exists. Only rows 1 .. n-1 are looked at, however wide the band.
int32_t cyclic_shift(const matrixtyp *M)
{
    const int32_t n = M->dim;
    const int32_t columns = std::clamp(M->band, 0, n);
    const int32_t wrapped = std::clamp(M->band - 1, 0, n - 1);
    const float *row0 = M->rows[0];
    int32_t a = 0;
    bool found = false;
    double best = 0;
    for (int32_t i = 0; i < columns; i++) {
        if (row0[i] == 0)
            continue;
        bool defined = false;
        double r = 0;
        for (int32_t j = 1; j <= wrapped; j++) {
            const float v = M->rows[n - j][i];
            if (v == 0)
                continue;
            const double ratio = double(v) / row0[i];
            if (!defined || ratio > r)
                r = ratio;
            defined = true;
        }
        if (defined && (!found || r < best)) {
            best = r;
            a = i;
            found = true;
        }
    }
    return a;
}

}  // namespace

matrixtyp *matrixalloc(int32_t dim, int32_t band)
{
    if (dim <= 0 || dim > MATRIX_MAXDIM) {
        debug_message(1, "matrixalloc", "cannot allocate %d rows of size %d", dim, dim);
        return nullptr;
    }
    matrixtyp *M = static_cast<matrixtyp *>(calloc(1, sizeof(matrixtyp)));
    if (!M) {
        debug_message(1, "matrixalloc", "cannot allocate matrixtyp");
        return nullptr;
    }
    M->band = band;
    M->shift = 0;
    M->dim = dim;
    const size_t n = size_t(dim);
    M->rows = static_cast<float **>(malloc(n * sizeof(float *)));
    if (M->rows)
        M->rows[0] = nullptr;
    M->first = static_cast<int32_t *>(malloc(n * sizeof(int32_t)));
    M->pivot = static_cast<int32_t *>(malloc(n * sizeof(int32_t)));
    if (!M->rows || !M->first || !M->pivot) {
        debug_message(1, "matrixalloc", "cannot allocate %d pointers to rows", dim);
        matrixfree(M);
        return nullptr;
    }
    float *block = static_cast<float *>(malloc(n * n * sizeof(float)));
    if (!block) {
        debug_message(1, "matrixalloc", "cannot allocate %d rows of size %d", dim, dim);
        matrixfree(M);
        return nullptr;
    }
    for (size_t i = 0; i < n; i++) {
        M->rows[i] = block + i * n;
        M->first[i] = int32_t(i);
        M->pivot[i] = int32_t(i);
    }
    return M;
}

void matrixfree(matrixtyp *M)
{
    if (!M)
        return;
    if (M->rows)
        free(M->rows[0]);
    free(M->rows);
    free(M->first);
    free(M->pivot);
    free(M);
}

void matrixclear(matrixtyp *M)
{
    if (!M)
        return;
    std::fill_n(M->rows[0], size_t(M->dim) * size_t(M->dim), 0.0f);
    for (int32_t i = 0; i < M->dim; i++)
        M->first[i] = M->pivot[i] = i;
    M->shift = 0;
}

void matrixcopy(matrixtyp *dst, const matrixtyp *src)
{
    if (!dst || !src)
        return;
    if (dst->dim != src->dim) {
        debug_message(1, "matrixcopy", "cannot copy order %d into order %d", src->dim, dst->dim);
        return;
    }
    std::copy_n(src->rows[0], size_t(src->dim) * size_t(src->dim), dst->rows[0]);
    std::copy_n(src->first, size_t(src->dim), dst->first);
    std::copy_n(src->pivot, size_t(src->dim), dst->pivot);
}

int32_t matrixshift(matrixtyp *M, int32_t s)
{
    if (s < -MATRIX_MAXSHIFT || s > MATRIX_MAXSHIFT)
        return 0;
    if (!M || s == 0)
        return 1;
    const int32_t a = std::abs(s) % M->dim;
    if (a != 0)
        rotate_rows_left(M, s < 0 ? a : M->dim - a);
    return 1;
}

int32_t matrixLUdecompose(matrixtyp *M)
{
    if (!M || !M->rows) {
        debug_message(1, "matrixLUdecompose", "no matrix");
        return 0;
    }
    const int32_t n = M->dim;
    // Infinities and NaNs would run through the elimination into the
    // solution; such a system is refused before anything is changed.
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = 0; j < n; j++)
            if (!std::isfinite(M->rows[i][j])) {
                debug_message(1, "matrixLUdecompose", "element %d %d not finite", i, j);
                return 0;
            }

    M->shift = 0;
    const int32_t a = cyclic_shift(M);
    if (a > 0) {
        rotate_rows_left(M, a);
        M->shift = -a;
    }
    for (int32_t i = 0; i < n; i++)
        M->first[i] = M->pivot[i] = i;

    // Elimination limited to the band is exact only when no row has an
    // entry right of it (LU without pivoting keeps the upper bandwidth), and
    // safe without row exchanges only for a true band system. A matrix with
    // entries farther from the diagonal than its band (an unshifted cyclic
    // system, say) has its band widened and is eliminated over whole rows.
    if (M->shift == 0) {
        const int64_t b = M->band;
        for (int32_t i = 0; i < n && M->band < n; i++)
            for (int32_t k = 0; k < n; k++)
                if (M->rows[i][k] != 0 && (k > i + b || k < i - b)) {
                    M->band = n;
                    break;
                }
    }

    // Rounding leaves a pivot of a singular system near zero rather than
    // exactly zero. Each row keeps the size of what was eliminated into it
    // and how often; a pivot within that much rounding of zero is zero.
    std::vector<double> scale(size_t(n), 0.0);
    std::vector<int32_t> updates(size_t(n), 0);
    for (int32_t i = 0; i < n; i++)
        for (int32_t k = 0; k < n; k++)
            scale[size_t(i)] = std::max(scale[size_t(i)], double(std::fabs(M->rows[i][k])));

    const bool exchange = whole_rows(M);
    for (int32_t i = 0; i < n; i++) {
        if (exchange) {
            int32_t r = i;
            for (int32_t j = i + 1; j < n; j++)
                if (std::fabs(M->rows[j][i]) > std::fabs(M->rows[r][i]))
                    r = j;
            if (r != i) {
                std::swap_ranges(M->rows[i], M->rows[i] + n, M->rows[r]);
                std::swap(M->first[i], M->first[r]);
                std::swap(scale[size_t(i)], scale[size_t(r)]);
                std::swap(updates[size_t(i)], updates[size_t(r)]);
                M->pivot[i] = r;
            }
        }
        float *pivot_row = M->rows[i];
        const double p = pivot_row[i];
        const int32_t e = row_end(M, i);
        double umax = 0;
        bool finite = true;
        for (int32_t k = i; k < e; k++) {
            finite = finite && std::isfinite(pivot_row[k]);
            umax = std::max(umax, double(std::fabs(pivot_row[k])));
        }
        const double tol = 2.0 * FLT_EPSILON * (updates[size_t(i)] + 1) * scale[size_t(i)];
        if (!finite || !(std::fabs(p) > tol)) {
            debug_message(1, "matrixLUdecompose", "pivot %2d zero", i);
            return 0;
        }
        for (int32_t j = i + 1; j < n; j++) {
            float *row = M->rows[j];
            if (row[i] == 0)
                continue;
            const float f = float(row[i] / p);
            if (!std::isfinite(f)) {
                debug_message(1, "matrixLUdecompose", "pivot %2d zero", i);
                return 0;
            }
            for (int32_t k = i + 1; k < e; k++)
                row[k] = float(row[k] - double(f) * pivot_row[k]);
            row[i] = f;
            M->first[j] = std::min(M->first[j], i);
            scale[size_t(j)] = std::max(scale[size_t(j)], std::fabs(double(f)) * umax);
            updates[size_t(j)]++;
        }
    }
    return 1;
}

void matrixsolve1(const matrixtyp *M, float *x, const float *b, int32_t stride)
{
    if (!M || !x || !b)
        return;
    if (stride < 1) {
        debug_message(1, "matrixsolve1", "bad stride %d", stride);
        return;
    }
    const int32_t n = M->dim;
    const size_t s = size_t(stride);
    if (x != b)
        for (int32_t i = 0; i < n; i++)
            x[size_t(i) * s] = b[size_t(i) * s];
    for (int32_t i = 0; i < n; i++)
        if (M->pivot[i] != i)
            std::swap(x[size_t(i) * s], x[size_t(M->pivot[i]) * s]);
    // Forward: L y = P b, L with unit diagonal, row i non-zero from first[i].
    for (int32_t i = 1; i < n; i++) {
        const float *row = M->rows[i];
        double sum = x[size_t(i) * s];
        for (int32_t j = std::max(M->first[i], 0); j < i; j++)
            sum -= double(row[j]) * x[size_t(j) * s];
        x[size_t(i) * s] = float(sum);
    }
    // Backward: U x = y within the band.
    for (int32_t j = n - 1; j >= 0; j--) {
        const float *row = M->rows[j];
        const int32_t e = row_end(M, j);
        double sum = x[size_t(j) * s];
        for (int32_t k = j + 1; k < e; k++)
            sum -= double(row[k]) * x[size_t(k) * s];
        x[size_t(j) * s] = float(sum / row[j]);
    }
}

int32_t matrixsolve(const matrixtyp *M, float *x, const float *b, int32_t count, int32_t stride)
{
    if (!M)
        return 0;
    for (int32_t c = 0; c < count; c++)
        matrixsolve1(M, x + c, b + c, stride);
    return M->shift;
}

void matrixmult(const matrixtyp *M, const float *x, float *y, int32_t stride)
{
    if (!M || !x || !y || stride < 1)
        return;
    const size_t s = size_t(stride);
    for (int32_t i = 0; i < M->dim; i++) {
        const int64_t end = std::min<int64_t>(M->dim, int64_t(M->band) + i + 1);
        double sum = 0;
        for (int32_t j = 0; j < end; j++)
            sum += double(M->rows[i][j]) * x[size_t(j) * s];
        y[size_t(i) * s] = float(sum);
    }
}

void matrixprint(const matrixtyp *M)
{
    if (!M)
        return;
    printf("\n");
    for (int32_t i = 0; i < M->dim; i++) {
        for (int32_t j = 0; j < M->dim; j++)
            printf("%6.4lf ", double(M->rows[i][j]));
        printf("\n");
    }
}
