// Banded matrices: allocation, rotation, factoring and solving. Solutions
// are checked by their residual against the original matrix; numpy checks
// them on B-spline systems in bandmatrix_oracle.py.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "linalg/bandmatrix.h"
#include "nurbs_testutil.h"

namespace {

using Dense = std::vector<std::vector<double>>;
using nurbstest::LogCapture;

// Builds a matrix from exact doubles, rounding each element to float. It passes on the null of a
// refused allocation; otherwise the caller owns the result and frees it with matrixfree.
matrixtyp *make(const Dense &a, int32_t band)
{
    matrixtyp *M = matrixalloc(int32_t(a.size()), band);
    if (!M)
        return nullptr;
    matrixclear(M);
    for (size_t i = 0; i < a.size(); i++)
        for (size_t j = 0; j < a.size(); j++)
            M->rows[i][j] = float(a[i][j]);
    return M;
}

// Right-hand side with distinct, non-trivial values.
std::vector<float> rhs(size_t n, size_t count = 1)
{
    std::vector<float> b(n * count);
    // The period of 7 breaks up the steady fall: entry 0 is 1.5, entry 1 is 1.95, and entry 7 is
    // back to 1.5 - 2.1 = -0.6.
    for (size_t i = 0; i < b.size(); i++)
        b[i] = float(1.5 + 0.75 * double(i % 7) - 0.3 * double(i));
    return b;
}

// Largest |A x - b| / (1 + |b|) of component c of interleaved solutions x
// that come in the shifted order: after a shift of -a, position j holds
// column (j + a) mod n.
double residual(const Dense &a, const std::vector<float> &x, const std::vector<float> &b, int32_t shift,
                size_t count = 1, size_t c = 0)
{
    const size_t n = a.size();
    std::vector<double> col(n);
    // The shift must be zero or negative for this conversion to give the rotation. With n = 9 and
    // shift -2, rot is 2: position 0 holds column 2 and position 8 holds column 1.
    const size_t rot = size_t(-shift) % n;
    for (size_t j = 0; j < n; j++)
        col[(j + rot) % n] = x[j * count + c];
    double worst = 0;
    for (size_t i = 0; i < n; i++) {
        // Starting from -b makes the finished sum A x - b. The product uses the double matrix, so
        // the residual also includes the rounding of the elements to float.
        double s = -b[i * count + c];
        for (size_t j = 0; j < n; j++)
            s += a[i][j] * col[j];
        // The 1 in the divisor makes the measure absolute for small right-hand sides and relative
        // for large ones, and rules out division by zero.
        worst = std::max(worst, std::fabs(s) / (1 + std::fabs(b[i * count + c])));
    }
    return worst;
}

// Row i holds values at columns i + offset, i + offset + 1, ... (mod n).
Dense cyclic(size_t n, std::vector<double> values, int offset = 0)
{
    Dense a(n, std::vector<double>(n, 0.0));
    // A negative offset wraps around when converted to size_t, and adding i + n brings the sum
    // back into range as long as offset is at least -n. For n = 11, offset -1 and i = j = 0 the
    // column is 10.
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < values.size(); j++)
            a[i][(i + n + size_t(offset) + j) % n] = values[j];
    return a;
}

// The same without wrapping: an open band system.
Dense banded(size_t n, std::vector<double> values, int offset)
{
    Dense a(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < values.size(); j++) {
            // The arithmetic is signed so that a column left of the matrix comes out negative and
            // is dropped. With offset -1, row 0 loses its first value, which would belong in
            // column -1.
            const long c = long(i) + offset + long(j);
            if (c >= 0 && c < long(n))
                a[i][size_t(c)] = values[j];
        }
    return a;
}

TEST(BandMatrix, AllocationLaysRowsInOneBlock)
{
    for (int32_t dim : {1, 5, 40}) {
        matrixtyp *M = matrixalloc(dim, 3);
        ASSERT_NE(M, nullptr);
        EXPECT_EQ(M->dim, dim);
        EXPECT_EQ(M->band, 3);
        EXPECT_EQ(M->shift, 0);
        for (int32_t i = 0; i < dim; i++) {
            // Rows lie dim floats apart without padding, so the elements form one contiguous block
            // starting at rows[0].
            EXPECT_EQ(M->rows[i], M->rows[0] + size_t(i) * size_t(dim));
            EXPECT_EQ(M->first[i], i);
            EXPECT_EQ(M->pivot[i], i);
        }
        matrixfree(M);
    }
    // Freeing a null pointer has to be harmless.
    matrixfree(nullptr);
}

TEST(BandMatrix, AbsurdOrdersAreRefused)
{
    // 46341 squared no longer fits 32 bits.
    for (int32_t dim : {0, -1, -7, MATRIX_MAXDIM + 1, 46341, INT32_MAX, INT32_MIN}) {
        // A fresh capture for each order keeps the comparison below to the one message that this
        // allocation logs.
        LogCapture log;
        EXPECT_EQ(matrixalloc(dim, 4), nullptr) << dim;
        EXPECT_EQ(log.text(), "matrixalloc: cannot allocate " + std::to_string(dim) + " rows of size " +
                                  std::to_string(dim) + "\n");
    }
}

TEST(BandMatrix, ShiftRotatesRows)
{
    struct Case {
        int32_t s;
        int32_t ok;
    };
    // Left for s < 0, right for s > 0, by |s| mod dim; beyond 20 refused.
    for (const Case c : {Case{-2, 1}, Case{2, 1}, Case{0, 1}, Case{-5, 1}, Case{7, 1}, Case{-20, 1},
                         Case{20, 1}, Case{-21, 0}, Case{21, 0}}) {
        // With five columns, 7 turns the rows right by 2, while -5, 20 and -20 are whole turns
        // that leave them as they were.
        const int32_t n = 5;
        matrixtyp *M = matrixalloc(n, 2);
        for (int32_t i = 0; i < n; i++)
            for (int32_t j = 0; j < n; j++)
                M->rows[i][j] = float(10 * i + j);
        EXPECT_EQ(matrixshift(M, c.s), c.ok) << c.s;
        // A refused shift must leave the elements alone, so the expected rotation is then 0.
        const int32_t s = c.ok ? c.s : 0;
        // Each element encodes its original row and column, and column j must now hold what stood
        // at column j - s. Adding n before the second remainder keeps the index non-negative: for
        // s = -2 and j = 4, 6 % 5 = 1, so column 1 has moved to column 4.
        for (int32_t i = 0; i < n; i++)
            for (int32_t j = 0; j < n; j++)
                EXPECT_EQ(M->rows[i][j], float(10 * i + ((j - s) % n + n) % n)) << c.s;
        // Rotating by hand is not recorded in shift; that field belongs to the factoring.
        EXPECT_EQ(M->shift, 0);
        matrixfree(M);
    }
}

TEST(BandMatrix, IdentitySolvesToRightHandSide)
{
    matrixtyp *M = make({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2);
    ASSERT_EQ(matrixLUdecompose(M), 1);
    const std::vector<float> b = {3.5f, -2.0f, 7.25f};
    std::vector<float> x(3);
    EXPECT_EQ(matrixsolve(M, x.data(), b.data(), 1, 1), 0);
    // Exact equality is fair here, because eliminating with zeros and dividing by 1 introduce no
    // rounding.
    EXPECT_EQ(x, b);
    matrixfree(M);
}

TEST(BandMatrix, TridiagonalFactorsWithinTheBand)
{
    const Dense a = banded(5, {1, 4, 2}, -1);
    matrixtyp *M = make(a, 2);
    ASSERT_EQ(matrixLUdecompose(M), 1);
    EXPECT_EQ(M->shift, 0);
    EXPECT_EQ(M->band, 2);
    // After factoring, first[i] is the column where row i starts, here one left of the diagonal
    // except in row 0. Elimination must not fill in anything outside the three diagonals.
    for (int32_t i = 0; i < 5; i++) {
        EXPECT_EQ(M->first[i], i == 0 ? 0 : i - 1);
        for (int32_t j = 0; j < 5; j++)
            if (j < i - 1 || j > i + 1) {
                EXPECT_EQ(M->rows[i][j], 0.0f) << i << "," << j;
            }
    }
    const std::vector<float> b = rhs(5);
    std::vector<float> x(5);
    matrixsolve(M, x.data(), b.data(), 1, 1);
    EXPECT_LT(residual(a, x, b, 0), 1e-6);
    matrixfree(M);
}

// Open and cyclic systems: the shift chosen by the ratio rule, and a solution
// that, put back in column order, satisfies the original system.
TEST(BandMatrix, SolvesBandAndCyclicSystems)
{
    struct Case {
        const char *what;
        Dense a;
        int32_t band;
        // What matrixsolve is expected to return: minus the number of columns by which the
        // solution is rotated.
        int32_t shift;
    };
    Dense violated = banded(5, {3, 1}, 0);
    violated[0][4] = 2;   // right of the band, nothing wrapped into column 0
    // Besides ordinary systems, the table holds bands that do not describe the matrix: 0,
    // negative, far too large, or too narrow for an entry. Each of these must still be solved
    // correctly, with no rotation.
    const Case cases[] = {
        {"open cubic band", banded(9, {1.0 / 6, 2.0 / 3, 1.0 / 6}, -1), 4, 0},
        {"open with clamped ends", [] {
             // The end rows are replaced by unit rows, which fix the first and last unknowns to
             // their right-hand sides.
             Dense a = banded(7, {0.25, 0.5, 0.25}, -1);
             a[0] = {1, 0, 0, 0, 0, 0, 0};
             a[6] = {0, 0, 0, 0, 0, 0, 1};
             return a;
         }(), 3, 0},
        // Columns 0 and 1 both come back in the last rows; column 1's
        // largest ratio (1/4) is below column 0's (4).
        {"cyclic, column 1 wins", cyclic(6, {1, 4, 1}), 3, -1},
        // Column 0's largest ratio (1/4) is below column 1's (1).
        {"cyclic, column 0 wins", cyclic(6, {4, 1, 1}), 3, 0},
        {"cyclic quadratic at mid-span", cyclic(7, {0.125, 0.75, 0.125}), 3, -1},
        {"cyclic cubic at mid-span", cyclic(9, {1.0 / 48, 23.0 / 48, 23.0 / 48, 1.0 / 48}), 4, -2},
        {"cyclic linear off the diagonal", cyclic(8, {0.3, 0.7}, 1), 2, -1},
        {"band wider than the matrix", {{2, 1}, {1, 3}}, 6, 0},
        {"band of 0", banded(6, {1, 5, 2}, -1), 0, 0},
        {"band of -3", banded(6, {1, 5, 2}, -1), -3, 0},
        {"band of INT32_MAX", banded(6, {1, 5, 2}, -1), INT32_MAX, 0},
        {"entry right of the band", violated, 1, 0},
    };
    for (const Case &c : cases) {
        matrixtyp *M = make(c.a, c.band);
        // The capture begins after the matrix is built, so the empty log expected below covers the
        // factoring and the solve.
        LogCapture log;
        ASSERT_EQ(matrixLUdecompose(M), 1) << c.what;
        const std::vector<float> b = rhs(c.a.size());
        std::vector<float> x(b.size());
        EXPECT_EQ(matrixsolve(M, x.data(), b.data(), 1, 1), c.shift) << c.what;
        EXPECT_LT(residual(c.a, x, b, c.shift), 2e-6) << c.what;
        EXPECT_EQ(log.text(), "") << c.what;
        matrixfree(M);
    }
}

TEST(BandMatrix, InterleavedRightHandSidesInPlace)
{
    // Offset -1 makes the system wrap on both sides: row 0 reaches back to column 10, while the
    // last two rows run on into columns 0 and 1.
    const Dense a = cyclic(11, {1.0 / 24, 11.0 / 24, 11.0 / 24, 1.0 / 24}, -1);
    matrixtyp *M = make(a, 4);
    ASSERT_EQ(matrixLUdecompose(M), 1);
    const std::vector<float> b = rhs(11, 4);
    // The 44 floats are 11 rows of four values, one for each right-hand side. The second vector
    // starts as a copy of b because the in-place solve reads and overwrites the same storage.
    std::vector<float> x(b.size(), 0.0f), inplace = b;
    const int32_t shift = matrixsolve(M, x.data(), b.data(), 4, 4);
    // This second solve reuses the factors of the first, so matrixsolve must leave the matrix
    // unchanged. The results are then compared exactly, not within a tolerance.
    EXPECT_EQ(matrixsolve(M, inplace.data(), inplace.data(), 4, 4), shift);
    EXPECT_EQ(inplace, x);
    for (size_t c = 0; c < 4; c++)
        EXPECT_LT(residual(a, x, b, shift, 4, c), 2e-6) << c;
    matrixfree(M);
}

// A zero, negligible or non-finite pivot is reported with its row and the
// factoring refused: never a solution full of infinities.
TEST(BandMatrix, ZeroPivotsAreRefused)
{
    struct Case {
        const char *what;
        Dense a;
        int32_t band;
        // The whole expected log text, or null where only the start of a pivot message is
        // required.
        const char *message;
    };
    // Makes the last row of its case 0.1 times row 0 plus 0.3 times row 1: 0.17 + 0.12 = 0.29 in
    // column 0, then 0.3 and 0.1. Rounding to float may leave a tiny remainder instead of 0 in the
    // last pivot, and this must still be reported as zero.
    const float third = 0.1f * 1.7f + 0.3f * 0.4f;
    const Case cases[] = {
        {"zero first pivot", {{0, 1, 0, 0}, {0, 2, 1, 0}, {0, 1, 2, 1}, {0, 0, 1, 2}}, 1,
         "matrixLUdecompose: pivot  0 zero\n"},
        {"rows equal within the band",
         {{1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 1, 2, 1, 0}, {0, 0, 1, 2, 1}, {0, 0, 0, 1, 2}}, 1,
         "matrixLUdecompose: pivot  1 zero\n"},
        {"zero last pivot", {{2, 1, 0, 0}, {0, 2, 1, 0}, {0, 0, 2, 1}, {0, 0, 0, 0}}, 1,
         "matrixLUdecompose: pivot  3 zero\n"},
        {"last pivot eliminated to zero", {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 1, 1}, {0, 0, 1, 1}}, 1,
         "matrixLUdecompose: pivot  3 zero\n"},
        {"cyclic with a repeated row", [] {
             // Two equal rows make the matrix singular, but the thirds and sixths are rounded in
             // float, so the case does not fix which row is named.
             Dense a = cyclic(7, {1.0 / 6, 2.0 / 3, 1.0 / 6});
             a[5] = a[2];
             return a;
         }(), 3, nullptr},
        {"row combination rounded to float", {{1.7, 0.0, 1.0}, {0.4, 1.0, 0.0}, {third, 0.3, 0.1}}, 3,
         "matrixLUdecompose: pivot  2 zero\n"},
        {"not a number", {{1, 0, 0}, {0, NAN, 0}, {0, 0, 1}}, 1, "matrixLUdecompose: element 1 1 not finite\n"},
        {"infinity off the diagonal", {{1, INFINITY, 0}, {0, 1, 0}, {0, 0, 1}}, 1,
         "matrixLUdecompose: element 0 1 not finite\n"},
    };
    for (const Case &c : cases) {
        matrixtyp *M = make(c.a, c.band);
        LogCapture log;
        EXPECT_EQ(matrixLUdecompose(M), 0) << c.what;
        if (c.message) {
            EXPECT_EQ(log.text(), c.message) << c.what;
        } else {
            EXPECT_NE(log.text().find("matrixLUdecompose: pivot "), std::string::npos) << c.what;
        }
        matrixfree(M);
    }
}

TEST(BandMatrix, BadStrideIsRefused)
{
    matrixtyp *M = make({{2, 0}, {0, 2}}, 1);
    ASSERT_EQ(matrixLUdecompose(M), 1);
    const float b[2] = {1, 1};
    // The 9s show whether anything was stored: a stride of 0 must be logged and x[0] left as it
    // was.
    float x[2] = {9, 9};
    LogCapture log;
    matrixsolve1(M, x, b, 0);
    EXPECT_EQ(log.text(), "matrixsolve1: bad stride 0\n");
    EXPECT_EQ(x[0], 9.0f);
    matrixfree(M);
}

TEST(BandMatrix, CopyOfAFactoredMatrixSolvesAlike)
{
    const Dense a = cyclic(8, {0.2, 0.6, 0.2});
    matrixtyp *M = make(a, 3);
    ASSERT_EQ(matrixLUdecompose(M), 1);
    matrixtyp *C = matrixalloc(8, 3);
    // The clear must come before the two assignments below, since it sets shift back to 0. Without
    // the right shift, the copy would not treat its rows as the factored matrix does.
    matrixclear(C);
    C->shift = M->shift;  // the copy takes elements and bookkeeping only
    C->band = M->band;
    matrixcopy(C, M);
    const std::vector<float> b = rhs(8);
    std::vector<float> x1(8), x2(8);
    matrixsolve(M, x1.data(), b.data(), 1, 1);
    matrixsolve(C, x2.data(), b.data(), 1, 1);
    // Equal factors and equal bookkeeping lead through the same arithmetic, so the solutions must
    // agree to the last bit.
    EXPECT_EQ(x1, x2);

    // Order 8 does not fit into order 3. The copy must be refused as a whole, with a message, and
    // the cleared target must keep its zero.
    matrixtyp *small = matrixalloc(3, 3);
    matrixclear(small);
    LogCapture log;
    matrixcopy(small, M);
    EXPECT_EQ(log.text(), "matrixcopy: cannot copy order 8 into order 3\n");
    EXPECT_EQ(small->rows[0][0], 0.0f);
    matrixfree(small);
    matrixfree(C);
    matrixfree(M);
}

TEST(BandMatrix, ClearResetsElementsAndBookkeeping)
{
    // Factoring this system gives a shift of -1 in the table of cases above, so the clear has real
    // bookkeeping to undo as well as elements.
    matrixtyp *M = make(cyclic(6, {1, 4, 1}), 3);
    ASSERT_EQ(matrixLUdecompose(M), 1);
    matrixclear(M);
    EXPECT_EQ(M->shift, 0);
    for (int32_t i = 0; i < 6; i++) {
        EXPECT_EQ(M->first[i], i);
        EXPECT_EQ(M->pivot[i], i);
        for (int32_t j = 0; j < 6; j++)
            EXPECT_EQ(M->rows[i][j], 0.0f);
    }
    matrixfree(M);
}

TEST(BandMatrix, MultiplyWithinTheBand)
{
    // The values cover columns i - 1 to i + 2. The expected sums below run over the full rows, so
    // a band of 3 has to take in the entry two columns right of the diagonal.
    const Dense a = banded(6, {-1, 3, 0.5, 2}, -1);
    matrixtyp *M = make(a, 3);
    // With a stride of 2 only the even positions belong to the vectors. The -1 in the odd
    // positions of y must survive, which shows that the product steps over them.
    std::vector<float> x(12), y(12, -1.0f);
    for (size_t i = 0; i < 6; i++)
        x[2 * i] = float(1 + i);
    matrixmult(M, x.data(), y.data(), 2);
    for (size_t i = 0; i < 6; i++) {
        double want = 0;
        for (size_t j = 0; j < 6; j++)
            want += a[i][j] * x[2 * j];
        EXPECT_FLOAT_EQ(y[2 * i], float(want)) << i;
        EXPECT_EQ(y[2 * i + 1], -1.0f);
    }
    matrixfree(M);
}

TEST(BandMatrix, PrintFormat)
{
    // The matrix is printed as filled, without factoring. The values exercise a negative number,
    // padding to four decimals and rounding, where 12.34567 becomes 12.3457.
    matrixtyp *M = make({{1, -0.5}, {0.125, 12.34567}}, 1);
    testing::internal::CaptureStdout();
    matrixprint(M);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n1.0000 -0.5000 \n0.1250 12.3457 \n");
    matrixfree(M);
}

}  // namespace
