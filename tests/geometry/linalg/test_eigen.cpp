/*
 * Checks the eigenvalue code in the order its results build on each other: polynomial
 * coefficients, eigenvalues, null vectors, then the Jordan form, which takes the eigenvalues as
 * input. Null vectors and Jordan bases are not unique, so general cases are tested by the
 * equations they must satisfy, A v = 0 and H^-1 J H = M, and not against stored bases. The debug
 * level is a global, so the test that raises it also puts it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "linalg/dmatrix.h"
#include "linalg/eigen.h"

namespace {

void rotz(dmatrix4 m, double angle)
{
    dmatrix4rotate(m, angle, 2);
}

// The corner stays 1, so each matrix built here has 1 as its fourth eigenvalue besides a, b and c.
void diag(dmatrix4 m, double a, double b, double c)
{
    dmatrix4identity(m);
    m[0] = a, m[5] = b, m[10] = c;
}

// |H^-1 J H - M| over all entries.
double similarity_error(const cmatrix4 j, const cmatrix4 h, const cmatrix4 hinv, const dmatrix4 m)
{
    // Both products overwrite t, first to hinv j and then to hinv j h, so the work is done on a
    // copy and j stays usable by the caller.
    cmatrix4 t;
    cmatrix4copy(t, j);
    cmatmult(hinv, t);
    cmatpostmult(t, h);
    double err = 0;
    // M enters with zero imaginary part, so an imaginary remainder in the product counts as error
    // too.
    for (int k = 0; k < 16; k++)
        err = std::fmax(err, cmplxabs(cmplxsub(t[k], cmplxfromreal(m[k]))));
    return err;
}

}  // namespace

TEST(Eigen, CharacteristicPolynomial)
{
    const double a[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
    double c[4];
    // The coefficients are those of det(A - x I), lowest power first: (2 - x)(3 - x)(4 - x) = 24 -
    // 26x + 9x^2 - x^3. A size n needs room for n + 1 of them.
    charpoly(3, a, c);
    EXPECT_EQ(c[0], 24);
    EXPECT_EQ(c[1], -26);
    EXPECT_EQ(c[2], 9);
    EXPECT_EQ(c[3], -1);
    // A full matrix: trace and determinant appear as c2 and c0.
    const double b[9] = {1, 2, 3, -1, 0.5, 2, 4, 1, -2};
    charpoly(3, b, c);
    EXPECT_NEAR(c[2], 1 + 0.5 - 2, 1e-15);
    // The same matrix padded to four columns, since dmatrixdet steps four elements per row while
    // charpoly steps n. The determinant is -3 + 12 - 9 = 0, hence the absolute tolerance.
    const double rows4[16] = {1, 2, 3, 0, -1, 0.5, 2, 0, 4, 1, -2, 0};
    EXPECT_NEAR(c[0], dmatrixdet(3, rows4), 1e-13);
}

TEST(Eigen, EigenvaluesInTheirOrder)
{
    // The position in want matters as much as the value. Larger modulus comes first; at equal
    // modulus positive reals precede a conjugate pair or negative values, and i precedes -i.
    struct Case {
        const char *what;
        dmatrix4 m;
        cmplx want[4];
    } cases[] = {
        {"identity", {}, {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},
        {"quarter turn about z", {}, {{1, 0}, {1, 0}, {0, 1}, {0, -1}}},
        {"half turn: negative values last", {}, {{1, 0}, {1, 0}, {-1, 0}, {-1, 0}}},
        {"point reflection: a negative triple root", {}, {{1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}},
        {"scale: larger modulus first", {}, {{9, 0}, {4, 0}, {1, 0}, {1, 0}}},
        {"uniform scale 3 with translation", {}, {{3, 0}, {3, 0}, {3, 0}, {1, 0}}},
    };
    dmatrix4identity(cases[0].m);
    rotz(cases[1].m, M_PI / 2);
    diag(cases[2].m, -1, -1, 1);
    diag(cases[3].m, -1, -1, -1);
    // The diagonal is deliberately unsorted: 4, 1, 9 and the corner 1 must come out as 9, 4, 1, 1.
    diag(cases[4].m, 4, 1, 9);
    diag(cases[5].m, 3, 3, 3);
    // The bottom row is 0 0 0 1, so a translation leaves the eigenvalues unchanged but makes the
    // matrix non-diagonal.
    cases[5].m[3] = 5, cases[5].m[7] = -2;
    for (Case &c : cases) {
        cmplx eig[4];
        eigval(c.m, eig);
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(eig[k].re, c.want[k].re, 1e-12) << c.what << " " << k;
            EXPECT_NEAR(eig[k].im, c.want[k].im, 1e-12) << c.what << " " << k;
        }
    }
}

TEST(Eigen, NullVectors)
{
    // Zero matrix: the first unit vector, k = 0.
    cmatrix4 z = {};
    cvector4 v;
    // Starts at an impossible index, so that k = 0 afterwards proves csolhom wrote it.
    int k = -1;
    csolhom(4, z, &k, v);
    EXPECT_EQ(k, 0);
    EXPECT_EQ(v[0].re, 1);
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(cmplxabs(v[i]), 0);

    // Shear minus I (one 1 at row 0, column 1) and a translation-like
    // coupling to column 3: the null space is spanned by e0 and e2; with a
    // rank 3 system the null vector is the fourth unit vector.
    dmatrix4 shear;
    dmatrix4identity(shear);
    shear[1] = 1;
    cmatrix4 a;
    cmatfromreal(a, shear);
    // Index 5 * i walks the diagonal. Only a[1] = 1 remains, which forces v[1] = 0 and leaves the
    // other entries free; the expected choice sets v[3] to 1 and the rest to 0.
    for (int i = 0; i < 4; i++)
        a[5 * i] = cmplxsub(a[5 * i], cmplx_one);
    csolhom(4, a, &k, v);
    EXPECT_EQ(k, 3);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(cmplxabs(cmplxsub(v[i], i == 3 ? cmplx_one : cmplx_zero)), 0, 1e-15) << i;

    // A rank-3 complex system: A v = 0 and the largest entry is 1.
    cmatrix4 b;
    const double seed[12] = {1, 2, -1, 0.5, 0, 3, 1, -2, 2, 1, 0.5, 4};
    for (int c = 0; c < 4; c++) {
        b[c] = {seed[c], 0.5 * seed[c + 4]};
        b[4 + c] = {seed[c + 4], -seed[c + 8]};
        b[8 + c] = {seed[c + 8], 1};
        // Row 3 is row 0 plus 2i times row 1, so the rank cannot exceed 3 and a nonzero solution
        // exists. In column 0 this is 1 + 2i * (-2i) = 5.
        b[12 + c] = cmplxadd(b[c], cmplxmul({0, 2}, b[4 + c]));  // dependent row
    }
    cmatrix4 copy;
    // The solver gets a copy, so the residual below is computed from the untouched b.
    cmatrix4copy(copy, b);
    csolhom(4, copy, &k, v);
    // Entry k is the one the vector is scaled by, so it must be exactly 1 and no other entry may
    // be larger in modulus.
    EXPECT_EQ(v[k].re, 1);
    EXPECT_EQ(v[k].im, 0);
    for (int r = 0; r < 4; r++) {
        cmplx sum = cmplx_zero;
        for (int c = 0; c < 4; c++) {
            sum = cmplxadd(sum, cmplxmul(b[4 * r + c], v[c]));
            EXPECT_LE(cmplxabs(v[c]), 1.0 + 1e-15);
        }
        EXPECT_NEAR(cmplxabs(sum), 0, 1e-12) << r;
    }
}

TEST(Eigen, JordanFormsOfDefectiveMatrices)
{
    struct Case {
        const char *what;
        dmatrix4 m;
        int links;  // ones on the superdiagonal of J
    } cases[] = {
        {"shear", {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1},
        {"pure translation", {1, 0, 0, 2, 0, 1, 0, -3, 0, 0, 1, 0.5, 0, 0, 0, 1}, 1},
        {"shear with translation: a chain of three",
         {1, 0.585, 0, -1.25, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}, 2},
        {"two shears and a translation: a chain of four",
         {1, 2, 0, 0, 0, 1, -1, 0, 0, 0, 1, 4, 0, 0, 0, 1}, 3},
        {"repeated diagonal value, not defective", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1}, 0},
        {"scale 2 in a chain with a shear", {2, 1, 0, 0, 0, 2, 0, 0, 0, 0, 3, 1, 0, 0, 0, 1}, 1},
    };
    for (Case &c : cases) {
        cmplx eig[4];
        eigval(c.m, eig);
        cmatrix4 j, h, hinv;
        // jordan receives M in j and replaces it by J, so the comparison afterwards uses c.m.
        cmatfromreal(j, c.m);
        ASSERT_EQ(jordan(j, eig, h, hinv), 1) << c.what;
        EXPECT_LT(similarity_error(j, h, hinv, c.m), 1e-12) << c.what;
        // Off the diagonal only chain links: ones between equal values.
        int links = 0;
        for (int r = 0; r < 4; r++)
            for (int col = 0; col < 4; col++) {
                const cmplx e = j[4 * r + col];
                if (col == r + 1 && cmplxabs(e) != 0) {
                    links++;
                    EXPECT_NEAR(cmplxabs(cmplxsub(e, cmplx_one)), 0, 1e-12) << c.what << " link " << r;
                    EXPECT_NEAR(cmplxabs(cmplxsub(j[5 * r], j[5 * r + 5])), 0, 1e-12) << c.what;
                } else if (col != r) {
                    // Exact zero is required here: rounding remainders may not be left outside the
                    // diagonal and the links.
                    EXPECT_EQ(cmplxabs(e), 0) << c.what << " " << r << "," << col;
                }
            }
        EXPECT_EQ(links, c.links) << c.what;
    }
}

// Two calls but one pair of lines: the call at level 0 must print nothing.
TEST(Eigen, DebugLinesFollowTheLevel)
{
    dmatrix4 m;
    rotz(m, 0.3);
    cmplx eig[4];
    testing::internal::CaptureStdout();
    linalg_debug_level = 1;
    eigval(m, eig);
    linalg_debug_level = 0;
    eigval(m, eig);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "eigval in\neigval uit\n");
}
