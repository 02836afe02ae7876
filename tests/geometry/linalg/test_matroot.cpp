#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "linalg/dmatrix.h"
#include "linalg/eigen.h"
#include "linalg/matroot.h"
#include "logcapture.h"

namespace {

void diag(dmatrix4 m, double a, double b, double c)
{
    dmatrix4identity(m);
    m[0] = a, m[5] = b, m[10] = c;
}

double maxdiff(const dmatrix4 a, const dmatrix4 b)
{
    double d = 0;
    for (int k = 0; k < 16; k++)
        d = std::fmax(d, std::fabs(a[k] - b[k]));
    return d;
}

// r := m^k.
void power(const dmatrix4 m, int k, dmatrix4 r)
{
    dmatrix4identity(r);
    for (int i = 0; i < k; i++)
        dmatrix4mult(m, r);
}

}  // namespace

TEST(MatRoot, RootsTable)
{
    struct Case {
        const char *what;
        dmatrix4 m;
        double x;
        int result;
        dmatrix4 want, want2;
    } cases[] = {
        {"identity", {}, 0.5, 1, {}, {}},
        {"quarter turn about z: the eighth turn", {}, 0.5, 1, {}, {}},
        {"diag(4, 9, 1)", {}, 0.5, 1, {}, {}},
        {"shear: half the shear", {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0.5, 1,
         {1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}},
        {"pure translation: a third of it", {1, 0, 0, 3, 0, 1, 0, -6, 0, 0, 1, 1.5, 0, 0, 0, 1}, 1.0 / 3, 1,
         {1, 0, 0, 1, 0, 1, 0, -2, 0, 0, 1, 0.5, 0, 0, 0, 1}, {}},
        {"half turn: an equal negative pair becomes a quarter turn", {}, 0.5, 1, {}, {}},
        {"point reflection: real and imaginary parts", {}, 0.5, 2, {}, {}},
        {"scale -2 in all axes", {}, 0.5, 2, {}, {}},
        // A triple eigenvalue far from 1: the root tests of the eigenvalue
        // search scale with the size of the polynomial's terms.
        {"uniform scale 100 with translation", {100, 0, 0, 55, 0, 100, 0, -22, 0, 0, 100, 11, 0, 0, 0, 1}, 0.5, 1,
         {10, 0, 0, 5, 0, 10, 0, -2, 0, 0, 10, 1, 0, 0, 0, 1}, {}},
        {"inverse of a shear with translation", {1, 2, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, -1, 1,
         {1, -2, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}},
    };
    dmatrix4identity(cases[0].m);
    dmatrix4identity(cases[0].want);
    dmatrix4rotate(cases[1].m, M_PI / 2, 2);
    dmatrix4rotate(cases[1].want, M_PI / 4, 2);
    diag(cases[2].m, 4, 9, 1);
    diag(cases[2].want, 2, 3, 1);
    diag(cases[5].m, -1, -1, 1);
    dmatrix4rotate(cases[5].want, -M_PI / 2, 2);
    diag(cases[6].m, -1, -1, -1);
    diag(cases[6].want, 0, 0, 0);
    diag(cases[6].want2, 1, 1, 1);
    cases[6].want2[15] = 0;
    diag(cases[7].m, -2, -2, -2);
    diag(cases[7].want, 0, 0, 0);
    diag(cases[7].want2, std::sqrt(2.0), std::sqrt(2.0), std::sqrt(2.0));
    cases[7].want2[15] = 0;
    for (Case &c : cases) {
        dmatrix4 out, out2;
        for (int k = 0; k < 16; k++)
            out2[k] = -7;
        EXPECT_EQ(matroot(out, out2, c.m, c.x), c.result) << c.what;
        EXPECT_LT(maxdiff(out, c.want), 1e-12) << c.what;
        if (c.result == 2)
            EXPECT_LT(maxdiff(out2, c.want2), 1e-12) << c.what;
        else
            EXPECT_EQ(out2[0], -7) << c.what << ": second result written";
        if (c.result == 1 && c.x > 0) {
            dmatrix4 back;
            power(out, static_cast<int>(std::lround(1 / c.x)), back);
            EXPECT_LT(maxdiff(back, c.m), 1e-12) << c.what;
        }
    }
}

TEST(MatRoot, SingularOrBrokenMatricesWriteNothing)
{
    dmatrix4 tiny, broken;
    diag(tiny, 1e-13, 1, 1);
    dmatrix4identity(broken);
    broken[3] = NAN;
    for (const double *m : {static_cast<const double *>(tiny), static_cast<const double *>(broken)}) {
        dmatrix4 out, out2;
        for (int k = 0; k < 16; k++)
            out[k] = out2[k] = -7;
        EXPECT_EQ(matroot(out, out2, m, 0.5), 0);
        for (int k = 0; k < 16; k++) {
            EXPECT_EQ(out[k], -7);
            EXPECT_EQ(out2[k], -7);
        }
    }
}

TEST(MatRoot, ResultMayOverwriteTheMatrix)
{
    // The point reflection needs a second pass, which must still see the
    // original matrix when out is the same array.
    dmatrix4 m, out, out2, alias_out2;
    diag(m, -1, -1, -1);
    ASSERT_EQ(matroot(out, out2, m, 0.5), 2);
    dmatrix4 a;
    dmatrix4copy(a, m);
    ASSERT_EQ(matroot(a, alias_out2, a, 0.5), 2);
    EXPECT_EQ(maxdiff(a, out), 0);
    EXPECT_EQ(maxdiff(alias_out2, out2), 0);

    // The 3x4 wrapper works the same way on a rotation with translation.
    dmatrix34 r34, n = {};
    dmatrix4 r;
    dmatrix4rotate(r, 1.2, 0);
    r[3] = 4, r[7] = -1, r[11] = 2;
    dmatrix4to34(r34, r);
    ASSERT_EQ(dmatrix34power(r34, n, 0.25), 1);
    dmatrix4 step, back;
    dmatrix34to4(step, r34);
    power(step, 4, back);
    EXPECT_LT(maxdiff(back, r), 1e-12);
    for (double v : n)
        EXPECT_EQ(v, 0);
}

// Every branch gives back M when its root is raised to k (x = 1/k): the
// real power itself, the principal complex power out + i out2, or, for
// negative values treated in pairs, the two real factors out^k out2^k.
TEST(MatRoot, EveryBranchRaisedToKGivesTheMatrix)
{
    enum Form { Real, Complex, Factors };
    struct Case {
        const char *what;
        dmatrix4 m;
        int k;
        int result;
        Form form;
    } cases[] = {
        {"scale and shear", {4, 1, 0, 2, 0, 4, 0, 0, 0, 0, 9, -1, 0, 0, 0, 1}, 2, 1, Real},
        {"rotation about x with translation", {}, 3, 1, Real},
        {"equal negative pair (half turn)", {-1, 0, 0, 1, 0, -1, 0, 2, 0, 0, 1, 0, 0, 0, 0, 1}, 2, 1, Real},
        {"point reflection", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, 2, 2, Complex},
        {"single negative value", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -9, 0, 0, 0, 0, 1}, 2, 2, Complex},
        {"two different negatives", {-1, 0, 0, 0, 0, -4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 2, 2, Factors},
        {"two different negatives, cube root", {-1, 0, 0, 0, 0, -8, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 3, 2, Factors},
        {"negative value -2 in a chain", {-2, 1, 0, 0, 0, -2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 2, 2, Factors},
        {"negative value -4 in a chain", {-4, 1, 0, 0, 0, -4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 2, 2, Factors},
    };
    dmatrix4rotate(cases[1].m, 2.0, 0);
    cases[1].m[3] = 1, cases[1].m[7] = -2, cases[1].m[11] = 0.5;
    for (Case &c : cases) {
        dmatrix4 out, out2;
        ASSERT_EQ(matroot(out, out2, c.m, 1.0 / c.k), c.result) << c.what;
        dmatrix4 back;
        if (c.form == Real) {
            power(out, c.k, back);
        } else if (c.form == Factors) {
            dmatrix4 second;
            power(out, c.k, back);
            power(out2, c.k, second);
            dmatrix4mult(second, back);  // back := out2^k out^k
        } else {
            // (A + iB)(C + iD) = (AC - BD) + i(AD + BC), k times.
            dmatrix4 re, im;
            dmatrix4identity(re);
            for (double &v : im)
                v = 0;
            for (int i = 0; i < c.k; i++) {
                dmatrix4 ac, bd, ad, bc;
                dmatrix4copy(ac, out), dmatrix4mult(re, ac);
                dmatrix4copy(bd, out2), dmatrix4mult(im, bd);
                dmatrix4copy(ad, out2), dmatrix4mult(re, ad);
                dmatrix4copy(bc, out), dmatrix4mult(im, bc);
                for (int e = 0; e < 16; e++) {
                    re[e] = ac[e] - bd[e];
                    im[e] = ad[e] + bc[e];
                }
            }
            for (double v : im)
                EXPECT_NEAR(v, 0, 1e-12) << c.what;
            dmatrix4copy(back, re);
        }
        EXPECT_LT(maxdiff(back, c.m), 1e-12) << c.what;
    }
}

// The pair treatment of two different negative values: out is the power of
// their moduli, out2 the rotation by pi x in their plane.
TEST(MatRoot, DifferentNegativePairGivesModuliAndAQuarterTurn)
{
    dmatrix4 m, out, out2, want, turn;
    diag(m, -1, -4, 1);
    ASSERT_EQ(matroot(out, out2, m, 0.5), 2);
    diag(want, 1, 2, 1);
    dmatrix4rotate(turn, M_PI / 2, 2);
    EXPECT_LT(maxdiff(out, want), 1e-12);
    EXPECT_LT(maxdiff(out2, turn), 1e-12);
}

TEST(MatRoot, BlockPowerUsesBinomialCoefficients)
{
    // A chain of three with value 4: the square root has 4^(1/2), (1/2)
    // 4^(-1/2) and (1/2)(-1/2)/2 4^(-3/2) on its first row.
    cmatrix4 j = {};
    for (int r = 0; r < 3; r++) {
        j[5 * r] = {4, 0};
        if (r < 2)
            j[5 * r + 1] = {1, 0};
    }
    j[15] = {1, 0};
    jordanblockpow(j, 0, 3, 0.5);
    const double first[3] = {2, 0.25, -1.0 / 64};
    for (int f = 0; f < 3; f++)
        EXPECT_NEAR(j[f].re, first[f], 1e-15) << f;
    EXPECT_NEAR(j[6].re, first[1], 1e-15);   // repeated on the row below
    EXPECT_NEAR(j[10].re, first[0], 1e-15);
    EXPECT_EQ(j[15].re, 1);                  // outside the block: untouched
}

TEST(MatRoot, DebugLines)
{
    dmatrix4 m, out, out2;
    dmatrix4rotate(m, 0.4, 1);
    testing::internal::CaptureStdout();
    linalg_debug_level = 1;
    matroot(out, out2, m, 0.5);
    linalg_debug_level = 0;
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.rfind("matroot in\neigval in\n", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 12), "matroot uit\n") << text;
}

// Eigenvalues that are equal or only slightly apart: a translation (a chain
// of the eigenvalue 1) with a scale close to 1 in another axis. The cube
// root must move a third of the way and scale by the cube root.
TEST(MatRoot, NearlyEqualEigenvaluesGiveTheRoot)
{
    struct Case {
        const char *what;
        dmatrix4 m;
        dmatrix4 want;
    } cases[] = {
        {"exact translation", {1, 0, 0, 1.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}},
        {"translation, y scale 1 - 4e-8", {1, 0, 0, 1.5, 0, 1 - 4e-8, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}},
        {"translation, y scale 1 + 4e-8", {1, 0, 0, 1.5, 0, 1 + 4e-8, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}},
        {"translation, y scale 1 - 1e-6", {1, 0, 0, 1.5, 0, 1 - 1e-6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}},
        {"translation, y scale 1 + 1e-6", {1, 0, 0, 1.5, 0, 1 + 1e-6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}},
        {"translation, y scale 1 - 1e-3", {1, 0, 0, 1.5, 0, 1 - 1e-3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}},
        {"translation, y scale 1 + 1e-3", {1, 0, 0, 1.5, 0, 1 + 1e-3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}},
        {"translation, z scale 1 - 4e-8 and y scale 1 + 4e-8",
         {1, 0, 0, 1.5, 0, 1 + 4e-8, 0, 0, 0, 0, 1 - 4e-8, 0, 0, 0, 0, 1}, {}},
        {"screw: rotation about z with translation along z", {}, {}},
        {"screw by a tiny angle", {}, {}},
        {"chain of the value 2 with translation in z",
         {2, 1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1.5, 0, 0, 0, 1}, {}},
    };
    for (Case &c : cases) {
        if (c.m[15] == 0)
            continue;
        // Scales on the diagonal, translation 1.5 / 3 in x or z.
        dmatrix4identity(c.want);
        for (int i = 0; i < 3; i++)
            c.want[5 * i] = std::cbrt(c.m[5 * i]);
        c.want[3] = c.m[3] / 3;
        c.want[11] = c.m[11] / 3;
    }
    const double angle[2] = {0.9, 3e-4};
    for (int s = 0; s < 2; s++) {
        Case &c = cases[8 + s];
        dmatrix4rotate(c.m, angle[s], 2);
        c.m[11] = 1.5;
        dmatrix4rotate(c.want, angle[s] / 3, 2);
        c.want[11] = 0.5;
    }
    // (2 + N)^(1/3) = 2^(1/3) + (1/3) 2^(-2/3) N.
    cases[10].want[1] = std::pow(2.0, -2.0 / 3) / 3;
    for (Case &c : cases) {
        dmatrix4 out, out2, back;
        ASSERT_EQ(matroot(out, out2, c.m, 1.0 / 3), 1) << c.what;
        EXPECT_LT(maxdiff(out, c.want), 1e-12) << c.what;
        power(out, 3, back);
        EXPECT_LT(maxdiff(back, c.m), 1e-12) << c.what;
    }
}

namespace {

// The change a test makes to matroot's answer before it is checked: the
// element (of out, or of out2 from 16 on) and what is added to it.
int g_changed_element = 0;
double g_change = 0.0;

void change_answer(dmatrix4 out, dmatrix4 out2, int)
{
    (g_changed_element < 16 ? out[g_changed_element] : out2[g_changed_element - 16]) += g_change;
}

struct AnswerHook {
    AnswerHook() { matroot_answer_hook = change_answer; }
    ~AnswerHook() { matroot_answer_hook = nullptr; }
};

}  // namespace

// A root that is wrong by construction: the answer matroot found, changed by
// a known amount before its check, is refused (result 0, nothing written,
// the reason in the error log); the same answer unchanged is taken. The
// roots are known: x' = 8x + 7 has the cube root x' = 2x + 1; the square
// root of -9 is 3i; diag(-1, -4) has the factors diag(1, 2) and a quarter
// turn. A wrong linear part is refused however large the translation, which
// is measured on its own scale.
TEST(MatRoot, WrongRootIsRefused)
{
    const struct {
        const char *what;
        dmatrix4 m;
        int k;
        int result;
        int element;
        double change;
    } cases[] = {
        {"translation of the root off by 1e-3", {8, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 3, 1, 3, 1e-3},
        {"scale off by 2e-4 beside a translation of 1000", {8, 0, 0, 1000, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 3, 1,
         5, 2e-4},
        {"bottom row off by 1e-4", {8, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 3, 1, 14, 1e-4},
        {"imaginary part off by 1e-4", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -9, 0, 0, 0, 0, 1}, 2, 2, 16 + 10, 1e-4},
        {"quarter turn off by 1e-4", {-1, 0, 0, 0, 0, -4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 2, 2, 16 + 1, 1e-4},
    };
    AnswerHook hook;
    for (const auto &c : cases) {
        g_changed_element = c.element;
        for (double change : {0.0, c.change, -c.change}) {
            g_change = change;
            dmatrix4 out, out2;
            for (int k = 0; k < 16; k++)
                out[k] = out2[k] = -7;
            logcapture::LogCapture log;
            const int result = matroot(out, out2, c.m, 1.0 / c.k);
            if (change == 0.0) {
                EXPECT_EQ(result, c.result) << c.what << ": the right root refused";
                continue;
            }
            EXPECT_EQ(result, 0) << c.what << " (" << change << "): a wrong root returned as success";
            for (int k = 0; k < 16; k++) {
                EXPECT_EQ(out[k], -7) << c.what << ": written although refused";
                EXPECT_EQ(out2[k], -7) << c.what << ": written although refused";
            }
            EXPECT_NE(log.text().find("the power does not give back the matrix"), std::string::npos)
                << c.what << ": " << log.text();
        }
    }
}

// Nearly defective transforms (a chain and a second eigenvalue very close to
// it, or three scales close together, seen in turned coordinates) whose root
// the decomposition once missed. Each has only positive real eigenvalues, so
// its real root exists (the principal one): matroot must find it (result 1)
// and its k-th power is M (worked out here). The root 1/26 is one that
// Finish multiply asks for with 27 objects; a fifth root that misses M's
// linear part by 5e-4 of its size is not hidden by M's translation of 67.
TEST(MatRoot, NearlyDefectiveMatricesGiveTheirRealRoot)
{
    const struct {
        dmatrix4 m;
        int k;
    } cases[] = {
        {{0.81053061596700826, 1.9352602085672537, 0.044723358150805782, 0.22738750849141087,
          -0.018251968318134453, 1.1864255520464844, 0.0043082384788659181, -1.0201877546138445,
          -0.0077112881455955323, 0.078763854941216904, 1.0018202119261186, -0.11609888440147595,
          0, 0, 0, 1},
         3},
        {{0.99856027955197812, 0.002770689348186528, -0.0026801781506974598, -2.1483866091529826,
          0.2157576007647366, 0.58474369805804505, 0.40161257445216891, -2.0746467088273701,
          0.2228059735789778, -0.42882290819103658, 1.4147313948816609, 0.49450170255853498,
          0, 0, 0, 1},
         3},
        {{0.9809181947582295, -3.757427340808639e-06, 4.663304700457116e-05, 2.060765887129508,
          -3.757427340815578e-06, 0.9787641626466125, 0.0006099380462166182, -1.5230912102754526,
          4.663304700455728e-05, 0.0006099380462166737, 0.9803977439580974, 0.03963044484601286,
          0, 0, 0, 1},
         26},
        {{0.601229918031548, -3.470427493320466e-05, -2.4597836709272514e-05, 15.863597356887698,
          -3.470427493319772e-05, 0.6008305491497719, -0.00013299408247893774, -42.695899685707154,
          -2.459783670930027e-05, -0.00013299408247893774, 0.6012565986871762, -66.70554538062592,
          0, 0, 0, 1},
         5},
    };
    for (const auto &c : cases) {
        dmatrix4 out, out2;
        for (int k = 0; k < 16; k++)
            out[k] = out2[k] = -7;
        logcapture::LogCapture log;
        const int result = matroot(out, out2, c.m, 1.0 / c.k);
        EXPECT_EQ(result, 1) << "k " << c.k << ": the real root exists but was not found; " << log.text();
        if (result != 1)
            continue;
        dmatrix4 back;
        power(out, c.k, back);
        for (int k = 0; k < 16; k++)
            EXPECT_NEAR(back[k], c.m[k], 1e-5 * (1.0 + std::fabs(c.m[k]))) << "k " << c.k << " element " << k;
    }
}
