/*
 * Checks complex numbers and 4x4 complex matrices against std::complex, against values worked by
 * hand and against identities such as a matrix times its inverse. Matrices are flat arrays of
 * sixteen entries, with row r and column c at 4 * r + c. Two helpers serve the tests: one fills an
 * identity matrix, the other converts a number to std::complex so that expected values come from
 * independent arithmetic. Results that involve no rounding are compared exactly or byte by byte,
 * the others within a tolerance. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>

#include "linalg/complex.h"
#include "linalg/dmatrix.h"

namespace {

void cidentity(cmatrix4 m)
{
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 array stored by rows, hence the test for
    // multiples of 5.
    for (int k = 0; k < 16; k++)
        m[k] = (k % 5 == 0) ? cmplx_one : cmplx_zero;
}

std::complex<double> s(cmplx a)
{
    return {a.re, a.im};
}

}  // namespace

TEST(Complex, PolarFormsPowersAndRoots)
{
    struct Case {
        const char *what;
        cmplx got, want;
        // Chooses between comparing with == and allowing 1e-15 in each part.
        bool exact;
    } cases[] = {
        {"topolar of zero", cmplxtopolar({0, 0}), {0, 0}, true},
        {"topolar of -1", cmplxtopolar({-1, 0}), {1, M_PI}, true},
        {"frompolar with angle 0", cmplxfrompolar({2, 0}), {2, 0}, true},
        {"principal square root of -4", cmplxpow({-4, 0}, 0.5), {2 * std::cos(M_PI / 2), 2}, false},
        {"polroot with q = 0", cmplxpolroot({3, 1}, 1, 0), {0, 0}, true},
        {"polroot of modulus 0", cmplxpolroot({0, 1}, 1, 2), {0, 0}, true},
        {"angle below 1e-12 counts as 0", cmplxpow({4, 1e-13}, 0.5), {2, 0}, true},
        // A negative p must not be converted to unsigned: 4^(-1/2).
        {"negative p", cmplxroot({4, 0}, -1, 2), {0.5, 0}, false},
        {"cube root of i", cmplxroot({0, 1}, 1, 3), {std::cos(M_PI / 6), std::sin(M_PI / 6)}, false},
        {"pow of a polar pair", cmplxfrompolar(cmplxpolpow({2, 0.3}, 3)), {8 * std::cos(0.9), 8 * std::sin(0.9)}, false},
    };
    for (const Case &c : cases) {
        if (c.exact) {
            EXPECT_EQ(c.got.re, c.want.re) << c.what;
            EXPECT_EQ(c.got.im, c.want.im) << c.what;
        } else {
            EXPECT_NEAR(c.got.re, c.want.re, 1e-15) << c.what;
            EXPECT_NEAR(c.got.im, c.want.im, 1e-15) << c.what;
        }
    }
    EXPECT_GT(cmplxpow({-4, 0}, 0.5).re, 0.0);  // cos(pi/2) rounding, not a clean 0
}

TEST(Complex, ArithmeticAgreesWithStdComplex)
{
    // None of the values is zero, so each can serve as divisor. Two of them lie on an axis, and
    // the magnitudes run from 1e-3 to above 1e5.
    const cmplx values[] = {{1.5, -2}, {-0.25, 3}, {7, 0}, {0, -1e-3}, {-3e5, 2e5}};
    for (cmplx a : values)
        for (cmplx b : values) {
            const std::complex<double> want[] = {s(a) + s(b), s(a) - s(b), s(a) * s(b), s(a) / s(b)};
            const cmplx got[] = {cmplxadd(a, b), cmplxsub(a, b), cmplxmul(a, b), cmplxdiv(a, b)};
            for (int k = 0; k < 4; k++) {
                // The bound scales with the modulus of the result, not with the single part, since
                // one part may be small through cancellation. When a is subtracted from itself the
                // relative term vanishes and only 1e-300 is allowed.
                EXPECT_NEAR(got[k].re, want[k].real(), 1e-12 * std::abs(want[k]) + 1e-300) << k;
                EXPECT_NEAR(got[k].im, want[k].imag(), 1e-12 * std::abs(want[k]) + 1e-300) << k;
            }
            EXPECT_DOUBLE_EQ(cmplxabs(a), std::abs(s(a)));
        }
}

TEST(Complex, InvertAndDeterminant)
{
    // diag(2, i, 1, 1) -> diag(0.5, -i, 1, 1).
    cmatrix4 m;
    cidentity(m);
    m[0] = {2, 0};
    m[5] = {0, 1};
    // The inverse replaces the matrix in place, and 1 reports success.
    ASSERT_EQ(cmat4invert(m), 1);
    const cmplx want[4] = {{0.5, 0}, {0, -1}, {1, 0}, {1, 0}};
    for (int k = 0; k < 16; k++) {
        const cmplx w = (k % 5 == 0) ? want[k / 5] : cmplx_zero;
        EXPECT_NEAR(m[k].re, w.re, 1e-15) << k;
        EXPECT_NEAR(m[k].im, w.im, 1e-15) << k;
    }

    // A zero row: refused, matrix unchanged.
    cmatrix4 z, before;
    for (int k = 0; k < 16; k++)
        z[k] = {k + 1.0, 0.5 * k};
    // Entries 8 to 11 form row 2. The other entries are non-zero, so a partly finished elimination
    // would show in the byte comparison.
    for (int c = 0; c < 4; c++)
        z[8 + c] = cmplx_zero;
    cmatrix4copy(before, z);
    EXPECT_EQ(cmat4invert(z), 0);
    EXPECT_EQ(std::memcmp(z, before, sizeof z), 0);

    // A general complex matrix: M M^-1 = I, and the determinant agrees with
    // the product of a triangular factorisation done by hand.
    cmatrix4 g, gi;
    const double seed[16] = {2, -1, 0.5, 3, 1, 4, -2, 0.25, -1.5, 0.5, 3, 1, 0.75, -2, 1, 5};
    // The imaginary parts are the same numbers read backwards and scaled by 0.3, so entry 0 is 2 +
    // 1.5i and the matrix has no special structure.
    for (int k = 0; k < 16; k++)
        g[k] = {seed[k], seed[15 - k] * 0.3};
    cmatrix4copy(gi, g);
    ASSERT_EQ(cmat4invert(gi), 1);
    // The product goes into the second argument, so gi turns from the inverse into what should be
    // the identity.
    cmatmult(g, gi);  // gi := g gi
    for (int k = 0; k < 16; k++) {
        EXPECT_NEAR(gi[k].re, k % 5 == 0 ? 1.0 : 0.0, 1e-13) << k;
        EXPECT_NEAR(gi[k].im, 0.0, 1e-13) << k;
    }
    // First row zero but its last entry: -a03 times the minor of rows 1-3,
    // columns 0-2.
    cmatrix4 f;
    cmatrix4copy(f, g);
    f[0] = f[1] = f[2] = cmplx_zero;
    // The value is multiplied by f[3] without a change of sign, so the routine must return the
    // signed cofactor: the minus sign for row 0, column 3 is already in it.
    const cmplx minor = cmatcofactor(4, f, 0, 3);
    const cmplx d = cmat4det(f);
    EXPECT_NEAR(d.re, cmplxmul(f[3], minor).re, 1e-12);
    EXPECT_NEAR(d.im, cmplxmul(f[3], minor).im, 1e-12);
}

TEST(ComplexMatrix, RealPartTolerance)
{
    struct Case {
        cmplx entry;
        int real;
    } cases[] = {
        {{1, 0.0000009}, 1},
        {{0.005, 0.0000009}, 1},   // |re| < 0.01: divisor 1
        {{0.5, 0.0000005}, 0},     // quotient exactly 1e-6 is not below it
        {{2, 0.00001}, 0},
        {{-3, -0.000002}, 1},      // negative real part: the quotient's modulus
        {{1, NAN}, 0},
    };
    for (const Case &c : cases) {
        cmatrix4 m;
        cidentity(m);
        // Only this entry can decide the answer, since the rest of the identity matrix is real.
        m[6] = c.entry;
        dmatrix4 re;
        EXPECT_EQ(cmatrealpart(re, m), c.real) << c.entry.re << " " << c.entry.im;
        // The real parts must be delivered even when the answer is 0.
        EXPECT_EQ(re[6], c.entry.re);
        EXPECT_EQ(re[0], 1.0);
    }
}

TEST(ComplexMatrix, ConversionsAndProducts)
{
    dmatrix4 a, b;
    for (int k = 0; k < 16; k++)
        a[k] = 0.5 * k - 3, b[k] = k * k * 0.1 - 1;
    cmatrix4 ca, cb, id;
    cmatfromparts(ca, a, b);
    cmatfromreal(cb, b);
    dmatrix4 re, im;
    cmatimagpart(im, ca);
    EXPECT_EQ(cmatrealpart(re, cb), 1);
    // Conversions only move values, so the bytes must match without any tolerance.
    EXPECT_EQ(std::memcmp(re, b, sizeof re), 0);
    EXPECT_EQ(std::memcmp(im, b, sizeof im), 0);

    // Products with the identity leave the other factor unchanged.
    cidentity(id);
    cmatrix4 t;
    cmatrix4copy(t, ca);
    cmatmult(id, t);
    EXPECT_EQ(std::memcmp(t, ca, sizeof t), 0);
    cmatpostmult(t, id);
    EXPECT_EQ(std::memcmp(t, ca, sizeof t), 0);

    // b := a b and a := a b against std::complex; the same array on both
    // sides squares the matrix.
    cmatrix4 p, q, sq;
    // The first routine overwrites its right factor and the second its left one, so each starts
    // from a copy of the factor it will replace.
    cmatrix4copy(p, cb);
    cmatmult(ca, p);
    cmatrix4copy(q, ca);
    cmatpostmult(q, cb);
    cmatrix4copy(sq, ca);
    // With one array as both factors and target, an entry overwritten too early would spoil later
    // sums.
    cmatmult(sq, sq);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            std::complex<double> want = 0, want_sq = 0;
            for (int k = 0; k < 4; k++) {
                want += s(ca[4 * r + k]) * s(cb[4 * k + c]);
                want_sq += s(ca[4 * r + k]) * s(ca[4 * k + c]);
            }
            EXPECT_NEAR(std::abs(s(p[4 * r + c]) - want), 0, 1e-12);
            EXPECT_NEAR(std::abs(s(q[4 * r + c]) - want), 0, 1e-12);
            EXPECT_NEAR(std::abs(s(sq[4 * r + c]) - want_sq), 0, 1e-12);
        }

    // Affine 3x4 products equal the 4x4 products of the widened matrices.
    cmatrix4 wa, wb;
    cmatrix4copy(wa, ca);
    cmatrix4copy(wb, cb);
    // The bottom row 0 0 0 1 is what a 3x4 matrix implies. Both factors need it, or the 4x4
    // product used as reference would differ in its upper rows.
    for (int c = 0; c < 4; c++)
        wa[12 + c] = wb[12 + c] = (c == 3) ? cmplx_one : cmplx_zero;
    cmatrix34 a34, b34, a34post;
    cmatrix34copy(a34, wa);
    cmatrix34copy(b34, wb);
    cmatrix34copy(a34post, wa);
    cmat34mult(a34, b34);
    cmat34postmult(a34post, wb);
    cmatrix4 w;
    // The product overwrites its second argument, so it works on a copy. Afterwards w holds the
    // reference result, whose first twelve entries are compared.
    cmatrix4copy(w, wb);
    cmatmult(wa, w);
    for (int k = 0; k < 12; k++) {
        EXPECT_NEAR(std::abs(s(b34[k]) - s(w[k])), 0, 1e-12) << k;
        EXPECT_NEAR(std::abs(s(a34post[k]) - s(w[k])), 0, 1e-12) << k;
    }
}

TEST(Complex, CopiesAndPrinters)
{
    char buf[40];
    for (int k = 0; k < 40; k++)
        buf[k] = static_cast<char>(k);
    // Copying upwards byte by byte from the start would overwrite source bytes before they are
    // read and repeat 0, 1, 2; an overlapping copy must avoid that.
    bytecopy(buf + 3, buf, 24);  // overlapping, destination above
    for (int k = 0; k < 24; k++)
        EXPECT_EQ(buf[3 + k], k);
    point3 p = {1, 2, 3};
    double h[4];
    dpointfrompoint3(h, &p);
    EXPECT_EQ(h[3], 1.0);
    EXPECT_EQ(h[2], 3.0);

    cmatrix4 m;
    cidentity(m);
    m[1] = {-0.5, 2};
    testing::internal::CaptureStdout();
    // The size is 2 but the rows still lie four entries apart. The second row must show m[4] and
    // m[5], that is 0 and 1; a row step of 2 would print m[2] and m[3], both 0.
    cmatprint(2, m);
    const cmplx v[2] = {{1, -2}, {0.125, 0}};
    cvectorprint(2, v);
    const double d[1] = {3};
    dvectorprint(1, d);
    // The text pins the number formats: matrix entries carry four significant digits, as in 1.000
    // and -0.5000, and vector entries fifteen. Each block ends with an empty line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "   1.000,   0.000  -0.5000,   2.000 \n"
              "   0.000,   0.000    1.000,   0.000 \n"
              "\n"
              "       1.00000000000000,      -2.00000000000000\n"
              "      0.125000000000000,       0.00000000000000\n"
              "\n"
              "       3.00000000000000\n"
              "\n");
}
