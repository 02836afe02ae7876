/*
 * Checks the single precision matrix routines, including what they do with input they cannot
 * handle: a singular matrix, a zero axis, a vanishing distance or a point at infinity. Products,
 * inverses and point transforms write to their first argument, and diagnostics go to standard
 * output, which the tests capture and compare. The debug flags and the registered snap routine
 * outlive a single call, so the tests that set them reset them at the end.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "base/errlog.h"
#include "linalg/matrix4.h"

namespace {

// The point goes through the library's own matrix4point, so a failure can lie there as well as in
// the routine that built m.
void expect_point(const matrix4 m, const float in[3], const float want[3], float tol)
{
    float got[3];
    matrix4point(got, m, in);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(got[i], want[i], tol) << "coordinate " << i;
}

// Compares bytes, which is stricter than comparing values: 0.0 and -0.0 count as different.
bool same(const matrix4 a, const matrix4 b)
{
    return std::memcmp(a, b, sizeof(matrix4)) == 0;
}

// Snap routine of the tests: rounds to multiples of 0.5 and records calls.
int snap_calls = 0;
// The point as it arrived, before rounding; half_grid must copy it before it changes p.
float snap_seen[3];
// The grid argument is ignored, so a test may pass any pointer. std::round takes halves away from
// zero; for example -0.3 becomes -0.6, then -1, then -0.5.
void half_grid(grid *, float p[3])
{
    snap_calls++;
    std::memcpy(snap_seen, p, sizeof snap_seen);
    for (int i = 0; i < 3; i++)
        p[i] = std::round(p[i] * 2) / 2;
}

}  // namespace

TEST(Matrix4, ProductOfTranslateAndScale)
{
    matrix4 t, s, out;
    matrix4translate(t, 1, 2, 3);
    matrix4scale(s, 2, 2, 2);
    // The scale acts first, so the translation stays 1, 2, 3; the product s t would give 2, 4, 6.
    matrix4mult(out, t, s);
    EXPECT_EQ(out[3], 1);
    EXPECT_EQ(out[7], 2);
    EXPECT_EQ(out[11], 3);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[5], 2);
    EXPECT_EQ(out[10], 2);
    EXPECT_EQ(out[15], 1);

    matrix4mult(out, t, matrix4identity);
    EXPECT_TRUE(same(out, t));
    matrix4mult(t, t, t);  // aliasing: translation doubles
    EXPECT_EQ(t[3], 2);
    EXPECT_EQ(t[11], 6);
}

TEST(Matrix4, PartialCopies)
{
    matrix4 src, a, b;
    // Sixteen different source values and a -1 that occurs in none of them show for each element
    // whether it was copied.
    for (int k = 0; k < 16; k++)
        src[k] = float(k + 1), a[k] = b[k] = -1;
    // Despite the name, columns 0 to 2 of all four rows are copied, the bottom row included.
    matrix4copy3x3(a, src);
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(a[k], k % 4 == 3 ? -1.0f : src[k]) << k;
    // This takes the whole last column, element 15 included, so together the two partial copies
    // fill a matrix completely.
    matrix4copytranslation(b, src);
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(b[k], k % 4 == 3 ? src[k] : -1.0f) << k;
    matrix4copytranslation(a, src);
    EXPECT_TRUE(same(a, src));

    dmatrix4 d;
    // Each float is exactly representable as a double, so the round trip must return the same
    // bytes.
    matrix4todouble(d, src);
    matrix4fromdouble(b, d);
    EXPECT_TRUE(same(b, src));
}

TEST(Matrix4, AxisRotations)
{
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    matrix4 m;
    // As a float, pi / 2 is off by about 4e-8, which leaves a cosine of that size where 0 is
    // expected; the tolerance leaves room for it.
    matrix4rotatez(m, float(M_PI / 2));
    expect_point(m, x, y, 1e-7f);
    matrix4rotatex(m, float(M_PI / 2));
    expect_point(m, y, z, 1e-7f);
    matrix4rotatey(m, float(M_PI / 2));
    expect_point(m, z, x, 1e-7f);
}

TEST(Matrix4, RotationAboutLine)
{
    // A line is given by a point p and a direction r whose length must not matter. In the second
    // case the line is x = 1 parallel to z: the point (2, 0, 0) lies 1 to its right, and a half
    // turn puts it 1 to its left, at the origin.
    struct Case {
        float p[3], r[3], phi, in[3], out[3];
    } cases[] = {
        {{0, 0, 0}, {0, 0, 5}, float(M_PI / 2), {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, float(M_PI), {2, 0, 0}, {0, 0, 0}},
        // Along the y axis: a = 0 and the frame angle is asin(+-1).
        {{0, 0, 0}, {0, 1, 0}, float(M_PI / 2), {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 0}, {0, -1, 0}, float(M_PI / 2), {0, 0, 1}, {-1, 0, 0}},
        {{0, 2, 0}, {0, 7, 0}, float(M_PI / 2), {0, 3, 1}, {1, 3, 0}},
        // Tiny and huge directions along y.
        {{0, 0, 0}, {0, 1e-30f, 0}, float(M_PI / 2), {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 0}, {0, -1e30f, 0}, float(M_PI / 2), {0, 0, 1}, {-1, 0, 0}},
    };
    for (const Case &c : cases) {
        matrix4 m;
        matrix4rotatel(m, c.p, c.r, c.phi);
        // The squares of 1e-30 and 1e30 do not fit a float, so a length computed carelessly would
        // become 0 or infinite and spread NaN or infinity through the matrix.
        for (float v : m)
            ASSERT_TRUE(std::isfinite(v));
        expect_point(m, c.in, c.out, 1e-6f);
    }
}

TEST(Matrix4, RotationAboutZeroDirectionIsIdentityWithMessage)
{
    const float p[3] = {1, 2, 3}, r[3] = {0, 0, 0};
    matrix4 m;
    testing::internal::CaptureStdout();
    matrix4rotatel(m, p, r, 1.0f);
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 tests for a prefix, so the text after the routine's name is left open.
    EXPECT_EQ(out.rfind("matrix4rotatel : ", 0), 0u) << out;
    EXPECT_TRUE(same(m, matrix4identity));
}

TEST(Matrix4, SingularInverse)
{
    matrix4 src, dst;
    // The 9 marks dst as unwritten; a refused inverse must leave it in place.
    for (int k = 0; k < 16; k++)
        src[k] = float(k), dst[k] = 9;
    src[4] = src[5] = src[6] = src[7] = 0;

    testing::internal::CaptureStdout();
    // matrix4invert fails silently. matrix4itraf, below, also prints a message headed by the name
    // it is given, followed by the matrix.
    EXPECT_EQ(matrix4invert(dst, src), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (float v : dst)
        EXPECT_EQ(v, 9);

    testing::internal::CaptureStdout();
    EXPECT_EQ(matrix4itraf(dst, src, "chk_itraf_axis"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "chk_itraf_axis : traf is singular\n"
              "0 : 0.00000 1.00000 2.00000 3.00000\n"
              "1 : 0.00000 0.00000 0.00000 0.00000\n"
              "2 : 8.00000 9.00000 10.00000 11.00000\n"
              "3 : 12.00000 13.00000 14.00000 15.00000\n");

    // Conjugation by a singular frame keeps r.
    matrix4 r, out;
    matrix4rotatez(r, 0.5f);
    testing::internal::CaptureStdout();
    // The message carries the name matrix4colinear, so the user sees which operation met the
    // singular frame.
    matrix4colinear(out, src, r);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("matrix4colinear : traf is singular\n", 0), 0u);
    EXPECT_TRUE(same(out, r));

    matrix4 inv;
    // Powers of two have exact reciprocals, so the inverse can be compared without a tolerance.
    matrix4scale(src, 2, 4, 8);
    ASSERT_EQ(matrix4itraf(inv, src, "test"), 1);
    EXPECT_EQ(inv[0], 0.5f);
    EXPECT_EQ(inv[10], 0.125f);
}

TEST(Matrix4, Perspective)
{
    matrix4 m;
    testing::internal::CaptureStdout();
    matrix4perspective(m, 0.000001f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "matrix4perspective : dist 0.000001 almost zero\n");
    EXPECT_TRUE(same(m, matrix4identity));

    // A negative distance is accepted. Element 14 becomes 1 / -2, so a point at height z gets w =
    // 1 - z / 2.
    matrix4perspective(m, -2);
    EXPECT_EQ(m[14], -0.5f);
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_EQ(m[11], 0.0f) << "the perspective term is in the bottom row";
}

TEST(Matrix4, StandardCamera)
{
    matrix4 m;
    standard_camera_matrix4(m);
    // This is the perspective for distance 10 applied after a shift of 10 along z: w = 0.1 * (z +
    // 10) + 1, which gives the 0.1 and the 2 of the bottom row.
    const matrix4 want = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0.1f, 2};
    EXPECT_TRUE(same(m, want));
    const float origin[3] = {0, 0, 0};
    float h[4];
    matrix4pointh(h, m, origin);
    // The homogeneous result is not divided by w: the origin gives z = 10 and w = 2, not z = 5.
    EXPECT_EQ(h[2], 10);
    EXPECT_EQ(h[3], 2);

    // Under the trace bit both matrices are printed.
    set_debug_flags(DEBUG_TRACE);
    testing::internal::CaptureStdout();
    standard_camera_matrix4(m);
    const std::string out = testing::internal::GetCapturedStdout();
    // The flags are cleared before the comparison, so the trace output does not carry over into
    // later tests.
    set_debug_flags(0);
    EXPECT_EQ(out,
              "perspectief matrix\n"
              "0 : 1.00000 0.00000 0.00000 0.00000\n"
              "1 : 0.00000 1.00000 0.00000 0.00000\n"
              "2 : 0.00000 0.00000 1.00000 0.00000\n"
              "3 : 0.00000 0.00000 0.10000 1.00000\n"
              "standard_camera_matrix4\n"
              "0 : 1.00000 0.00000 0.00000 0.00000\n"
              "1 : 0.00000 1.00000 0.00000 0.00000\n"
              "2 : 0.00000 0.00000 1.00000 10.00000\n"
              "3 : 0.00000 0.00000 0.10000 2.00000\n");
}

TEST(Matrix4, IsPerspective)
{
    // Entries 12 to 14 count by magnitude once they exceed about 1e-7, and index names the first
    // that does: with -3 and 1 it is 0. If none does, index keeps the caller's -1.
    struct Case {
        float e12, e13, e14;
        int result, index;
    } cases[] = {
        {5e-8f, -5e-8f, 5e-8f, 0, -1},
        {0, 2e-7f, 0, 1, 1},
        {0, 0, 1e-7f, 1, 2},  // float 1e-7 lies above the double 1e-7
        {-3, 1, 0, 1, 0},
    };
    for (const Case &c : cases) {
        matrix4 m;
        matrix4copy(m, matrix4identity);
        m[12] = c.e12, m[13] = c.e13, m[14] = c.e14;
        int index = -1;
        EXPECT_EQ(matrix4isperspective(m, &index), c.result);
        EXPECT_EQ(index, c.index);
    }
}

TEST(Matrix4, NormalAxes)
{
    matrix4 src, dst;
    matrix4scale(src, 2, 2, 2);
    // Dividing by the corner 2 turns the translation 4, 6, 8 into 2, 3, 4 and the axes into unit
    // length; the perspective entry 13 must vanish from the result.
    src[3] = 4, src[7] = 6, src[11] = 8, src[15] = 2, src[13] = 0.5f;
    matrix4normalaxes(dst, src);
    matrix4 want;
    matrix4translate(want, 2, 3, 4);
    EXPECT_TRUE(same(dst, want));

    // A collapsed axis is reported and left as it is.
    src[5] = 0;
    testing::internal::CaptureStdout();
    matrix4normalaxes(dst, src);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[5], 0);
    EXPECT_TRUE(std::isfinite(dst[1]));
}

TEST(Matrix4, ScreenDistance)
{
    // The points are homogeneous, so b is the origin despite its w of 2, and c lies at (3, 4), a
    // distance of 5. With w = 0 there is no screen position, and FLT_MAX stands for the distance.
    const float a[4] = {1, 0, 0, 1}, b[4] = {0, 0, 0, 2}, c[4] = {3, 4, 7, 1}, at_infinity[4] = {1, 1, 0, 0};
    EXPECT_EQ(matrix4screendist(matrix4identity, a, b), 1);
    EXPECT_EQ(matrix4screendist(matrix4identity, c, c), 0);
    EXPECT_EQ(matrix4screendist(matrix4identity, b, c), 5) << "z is ignored";
    EXPECT_EQ(matrix4screendist(matrix4identity, a, at_infinity), FLT_MAX);
}

TEST(Matrix4, PointTransforms)
{
    matrix4 m;
    for (int k = 0; k < 16; k++)
        m[k] = float(k + 1);
    const float h[4] = {1, -1, 2, 0.5f};
    float out[4];
    // The first three rows leave out the translation column, so out[0] is 5 and not 7, while the
    // bottom row includes it: 16 * 0.5 = 8.
    matrix4hvector(out, m, h);
    EXPECT_EQ(out[0], 1 - 2 + 6);
    EXPECT_EQ(out[3], 13 - 14 + 30 + 8);
    matrix4vector(out, m, h);
    EXPECT_EQ(out[1], 5 - 6 + 14);
}

TEST(Matrix4, SnapGoesThroughRegisteredRoutine)
{
    set_snap_point_to_grid(half_grid);
    matrix4 m;
    matrix4translate(m, 1.2f, -0.3f, 2.8f);
    m[0] = 3;
    snap_calls = 0;
    // Without a grid the routine must not be called, even though one is registered, and the
    // translation stays as it was.
    matrix4snap(m, nullptr);
    EXPECT_EQ(snap_calls, 0);
    EXPECT_EQ(m[3], 1.2f);

    grid *g = reinterpret_cast<grid *>(&snap_calls);  // any non-null record
    matrix4snap(m, g);
    EXPECT_EQ(snap_calls, 1);
    EXPECT_EQ(snap_seen[0], 1.2f);
    EXPECT_EQ(snap_seen[1], -0.3f);
    EXPECT_EQ(snap_seen[2], 2.8f);
    // Only the translation is replaced by the rounded point: 1.2 becomes 1, -0.3 becomes -0.5 and
    // 2.8 becomes 3, while the scale in m[0] is kept.
    EXPECT_EQ(m[3], 1.0f);
    EXPECT_EQ(m[7], -0.5f);
    EXPECT_EQ(m[11], 3.0f);
    EXPECT_EQ(m[0], 3.0f);
    // Unregisters half_grid, so that later tests do not snap through it.
    set_snap_point_to_grid(nullptr);
}

TEST(Matrix4, PrintFormats)
{
    testing::internal::CaptureStdout();
    // These values are exact in binary, so the five printed decimals do not depend on rounding.
    printvec4(1, -2.5f, 0.125f, 100);
    printvec3(0, 1, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1.00000 -2.50000 0.12500 100.00000\n0.00000 1.00000 2.00000\n");
}
