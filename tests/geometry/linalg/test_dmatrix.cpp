/*
 * Checks the double precision matrix routines on small inputs whose answers can be worked out by
 * hand. Matrices are flat row-major arrays acting on column vectors, so element 4 * r + c is row
 * r, column c, and the translation sits at 3, 7 and 11. Inversion and products overwrite an
 * argument, so inputs are copied first wherever the old value is still needed. Exactly
 * representable results are compared exactly, rotations and general inverses with a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "linalg/dmatrix.h"

namespace {

// Takes in as a point with w = 1 and skips the bottom row, so there is no perspective divide. The
// two arrays must be distinct, because out[0] is written before the later rows read in[0].
void apply(const dmatrix4 m, const double in[3], double out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = m[4 * i] * in[0] + m[4 * i + 1] * in[1] + m[4 * i + 2] * in[2] + m[4 * i + 3];
}

}  // namespace

TEST(DMatrix, AxisRotationsAreRightHanded)
{
    struct Case {
        int axis;
        double in[3], out[3];
    } cases[] = {
        {2, {1, 0, 0}, {0, 1, 0}},
        {0, {0, 1, 0}, {0, 0, 1}},
        {1, {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case &c : cases) {
        dmatrix4 m;
        dmatrix4rotate(m, M_PI / 2, c.axis);
        double got[3];
        apply(m, c.in, got);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(got[i], c.out[i], 1e-15) << "axis " << c.axis;
        // apply does not read the bottom row, so the corner needs its own check.
        EXPECT_EQ(m[15], 1.0);
    }
}

TEST(DMatrix, InvertTable)
{
    dmatrix4 identity, zero_row, diag = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1};
    dmatrix4identity(identity);
    double seq[16];
    for (int k = 0; k < 16; k++)
        seq[k] = k + 1;
    // Each determinant term takes one factor from row 1, so zeroing that row makes the determinant
    // exactly 0 instead of a rounding remainder.
    std::memcpy(zero_row, seq, sizeof zero_row);
    for (int k = 4; k < 8; k++)
        zero_row[k] = 0;

    dmatrix4 m;
    dmatrix4copy(m, identity);
    EXPECT_EQ(dmatrix4invert(m), 1);
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(m[k], identity[k]) << k;  // -0.0 counts as 0

    dmatrix4copy(m, zero_row);
    EXPECT_EQ(dmatrix4invert(m), 0);
    EXPECT_EQ(std::memcmp(m, zero_row, sizeof m), 0) << "a refused inverse leaves the matrix alone";

    dmatrix4copy(m, diag);
    EXPECT_EQ(dmatrix4invert(m), 1);
    const double want[16] = {0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.125, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(m[k], want[k]) << k;

    // No tolerance: a determinant of 1e-300 is still inverted.
    dmatrix4identity(m);
    m[0] = 1e-300;
    EXPECT_EQ(dmatrix4det(m), 1e-300);
    EXPECT_EQ(dmatrix4invert(m), 1);
    EXPECT_DOUBLE_EQ(m[0], 1e300);
}

TEST(DMatrix, DeterminantSkipsZeroTermsOfFirstRow)
{
    // First row (0, 0, 0, 5): -5 times the block of rows 1-3, columns 0-2.
    const dmatrix4 a = {0, 0, 0, 5, 2, 1, 3, 9, 0, 4, 1, 9, 1, 1, 2, 9};
    // The block is 2 * 7 - 1 * (-1) + 3 * (-4) = 3, so the determinant is -15; the minus is the
    // sign of row 0, column 3.
    const double block = 2 * (4 * 2 - 1 * 1) - 1 * (0 * 2 - 1 * 1) + 3 * (0 * 1 - 4 * 1);
    EXPECT_DOUBLE_EQ(dmatrix4det(a), -5 * block);
    // Smaller sizes still step four elements per row: from a + 4 the 2x2 block is (2, 1), (0, 4),
    // with determinant 8.
    EXPECT_DOUBLE_EQ(dmatrixdet(1, a + 4), 2.0);
    EXPECT_DOUBLE_EQ(dmatrixdet(2, a + 4), 2 * 4 - 1 * 0);
    // Cofactor sign: (-1)^(r+c).
    EXPECT_DOUBLE_EQ(dmatrixcofactor(2, a + 4, 0, 1), -0.0);
    EXPECT_DOUBLE_EQ(dmatrixcofactor(2, a + 4, 1, 0), -1.0);
}

TEST(DMatrix, AffineRoundTripsAndInverse)
{
    // With 1 and 11 in place of 0.5 and 11.25 the linear part would be singular; as written its
    // determinant is 0.25.
    const dmatrix34 m = {0.5, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11.25, 12};
    dmatrix4 w;
    dmatrix34to4(w, m);
    EXPECT_EQ(w[12], 0.0);
    EXPECT_EQ(w[15], 1.0);
    dmatrix34 back;
    dmatrix4to34(back, w);
    EXPECT_EQ(std::memcmp(back, m, sizeof back), 0);

    // Inverse, then the point through both: back where it started.
    dmatrix34 inv;
    dmatrix34copy(inv, m);
    ASSERT_EQ(dmatrix34invert(inv), 1);
    point3 p = {1.5, -2, 3};
    // The point is changed in place: (1.5, -2, 3) becomes (9.75, 24.5, 39.25), which the inverse
    // must bring back.
    dmatrix34point(m, &p);
    dmatrix34point(inv, &p);
    EXPECT_NEAR(p.x, 1.5, 1e-12);
    EXPECT_NEAR(p.y, -2, 1e-12);
    EXPECT_NEAR(p.z, 3, 1e-12);

    // A flat affine matrix is refused and kept.
    dmatrix34 flat = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 3};
    dmatrix34 keep;
    dmatrix34copy(keep, flat);
    EXPECT_EQ(dmatrix34invert(flat), 0);
    EXPECT_EQ(std::memcmp(flat, keep, sizeof flat), 0);

    dmatrix34to4(w, dmatrix34identity);
    dmatrix4 id;
    dmatrix4identity(id);
    EXPECT_EQ(std::memcmp(w, id, sizeof w), 0);
}

TEST(DMatrix, ProductAppliesRightOperandFirstAndAllowsAliasing)
{
    dmatrix4 rz, rx, b;
    dmatrix4rotate(rz, M_PI / 2, 2);
    dmatrix4rotate(rx, M_PI / 2, 0);
    dmatrix4copy(b, rx);
    // The product lands in the second argument. In the opposite order y would end at -x instead of
    // z.
    dmatrix4mult(rz, b);  // b = rz rx: x rotation first
    const double y[3] = {0, 1, 0};
    double got[3];
    apply(b, y, got);  // y -> z (rx), z stays under rz
    EXPECT_NEAR(got[0], 0, 1e-15);
    EXPECT_NEAR(got[1], 0, 1e-15);
    EXPECT_NEAR(got[2], 1, 1e-15);

    dmatrix4 sq;
    dmatrix4copy(sq, rz);
    dmatrix4mult(sq, sq);  // a half turn about z
    const double x[3] = {1, 0, 0};
    apply(sq, x, got);
    EXPECT_NEAR(got[0], -1, 1e-15);
    EXPECT_NEAR(got[1], 0, 1e-15);
}
