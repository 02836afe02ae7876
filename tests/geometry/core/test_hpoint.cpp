/*
 * Checks the homogeneous point, plane, vector and matrix helpers on inputs small enough to work
 * out by hand. Points hold coordinates already multiplied by the weight, so results are compared
 * as the four stored numbers, and the division by w is tested as a step of its own. Arrays
 * returned by the functions are released with free. The snap test swaps a function registered for
 * the whole process and puts the previous one back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/hpoint.h"

namespace {

// Compares the stored fields without dividing by w, so (1, 0, 0, 1) and (2, 0, 0, 2) count as
// different although they are the same Euclidean point.
void expect_hpoint(const hpoint &p, float wx, float wy, float wz, float w, float tol = 1e-6f)
{
    EXPECT_NEAR(p.wx, wx, tol);
    EXPECT_NEAR(p.wy, wy, tol);
    EXPECT_NEAR(p.wz, wz, tol);
    EXPECT_NEAR(p.w, w, tol);
}

// Grid snap of the tests: every coordinate to the nearest integer.
int snap_calls = 0;
void round_to_integers(void *, point3 *p)
{
    // The call count lets a test tell a snap that was skipped from one that ran without changing
    // the point.
    snap_calls++;
    p->x = std::round(p->x);
    p->y = std::round(p->y);
    p->z = std::round(p->z);
}

}  // namespace

TEST(HPoint, WeightKeepsTheEuclideanPoint)
{
    hpoint p{2, 4, 6, 2};
    hpointweight(&p, 4);
    expect_hpoint(p, 4, 8, 12, 4);
    point3 e;
    hpointto3d(&p, &e);
    EXPECT_DOUBLE_EQ(e.x, 1);
    EXPECT_DOUBLE_EQ(e.y, 2);
    EXPECT_DOUBLE_EQ(e.z, 3);
}

TEST(HPoint, EqualityEuclideanOrHomogeneous)
{
    const hpoint a{1, 0, 0, 1}, b{2, 0, 0, 2}, c{1.0004f, 0, 0, 1}, d{1.0006f, 0, 0, 1};
    // With the last argument 1 the points are compared after division by w, with 0 as stored, so
    // (2, 0, 0, 2) passes only the first. The limit applies to the squared distance: 0.0004
    // squared is 1.6e-7.
    EXPECT_EQ(hpointequal(&a, &b, 1), 1);
    EXPECT_EQ(hpointequal(&a, &b, 0), 0);
    EXPECT_EQ(hpointequal(&a, &c, 0), 1);  // 1.6e-7 below 2.5e-7
    EXPECT_EQ(hpointequal(&a, &d, 1), 0);  // 3.6e-7
}

TEST(HPoint, ConversionsAndEuclid)
{
    const point3 p{1.5, -2, 3};
    hpoint h;
    hpointfrom3d(&p, &h);
    expect_hpoint(h, 1.5f, -2, 3, 1);
    hpoint arr[2] = {{2, 4, 6, 2}, {-3, 0, 3, -3}};
    hpointeuclid(arr, 2);
    // Only x, y and z are divided; w keeps its value, so the array no longer holds weighted
    // coordinates. A negative weight divides as well: 3 / -3 gives -1.
    expect_hpoint(arr[0], 1, 2, 3, 2);
    expect_hpoint(arr[1], 1, 0, -1, -3);
    float p2[6] = {4, 2, 2, 3, 9, 3};
    // The floats are triples x, y, w and keep their stride of three: 4/2 and 2/2 land in places 0
    // and 1, and place 2 still holds the weight.
    point2dproject(p2, 2);
    EXPECT_EQ(p2[0], 2.0f);
    EXPECT_EQ(p2[1], 1.0f);
    EXPECT_EQ(p2[2], 2.0f);
    EXPECT_EQ(p2[3], 1.0f);
    EXPECT_EQ(p2[4], 3.0f);
}

TEST(HPoint, CentripetalParameters)
{
    const hpoint pts[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {5, 0, 0, 1}};
    float total = 0;
    // A step is the square root of the distance: 1 and 4 give steps 1 and 2, total 3, and the
    // parameters are the running sums over the total: 0, 1/3, 1.
    float *u = centripetalparms(3, nullptr, pts, 1, 0, &total);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u[0], 0.0f);
    EXPECT_NEAR(u[1], 1.0f / 3, 1e-6f);
    EXPECT_NEAR(u[2], 1.0f, 1e-6f);
    EXPECT_NEAR(total, 3.0f, 1e-6f);
    free(u);

    // Coincident points still advance by 0.0001; a stride skips points.
    const hpoint same[4] = {{0, 0, 0, 1}, {9, 9, 9, 1}, {0, 0, 0, 2}, {9, 9, 9, 1}};
    u = centripetalparms(2, nullptr, same, 2, 0, &total);
    ASSERT_NE(u, nullptr);
    EXPECT_NEAR(total, 0.0001f, 1e-9f);
    EXPECT_NEAR(u[1], 1.0f, 1e-6f);
    free(u);

    // One point carried through a sequence of matrices.
    dmatrix4 m[3];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 16; j++)
            m[i][j] = (j % 5 == 0) ? 1 : 0;
        m[i][3] = i * i;  // x moves 0, 1, 4: steps 1 and sqrt(3)
    }
    u = centripetalparms(3, m, pts, 1, 1, &total);
    ASSERT_NE(u, nullptr);
    EXPECT_NEAR(total, 1 + std::sqrt(3.0f), 1e-5f);
    EXPECT_NEAR(u[1], 1 / (1 + std::sqrt(3.0f)), 1e-6f);
    free(u);

    u = centripetalparms(1, nullptr, pts, 1, 0, &total);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u[0], 0.0f);
    free(u);
    EXPECT_EQ(centripetalparms(0, nullptr, pts, 1, 0, nullptr), nullptr);
    EXPECT_EQ(centripetalparms(3, nullptr, nullptr, 1, 0, nullptr), nullptr);
}

TEST(HPoint, PlaneThroughThreePoints)
{
    const point3 p{0, 0, 0}, q{1, 0, 0}, r{0, 1, 0}, s{2, 0, 0};
    float plane[4] = {9, 9, 9, 9};
    ASSERT_EQ(hpointplane(plane, &p, &q, &r), 1);
    EXPECT_EQ(plane[0], 0.0f);
    EXPECT_EQ(plane[1], 0.0f);
    // The cross product of q - p and r - p is (0, 0, 1); the stored normal is its opposite. The
    // fourth number makes the plane equation zero on the plane: at height 2 it is -2 + 2.
    EXPECT_EQ(plane[2], -1.0f);
    EXPECT_EQ(plane[3], 0.0f);
    const point3 lifted{0, 1, 2}, q2{1, 0, 2};
    const point3 p2{0, 0, 2};
    ASSERT_EQ(hpointplane(plane, &p2, &q2, &lifted), 1);
    EXPECT_FLOAT_EQ(plane[3], 2.0f);  // -(p . (0, 0, -1))
    EXPECT_EQ(hpointplane(plane, &p, &q, &s), 0);  // collinear
}

TEST(HPoint, NormalizeAndVectors)
{
    float v[3] = {3, 4, 0};
    EXPECT_FLOAT_EQ(vec3normalize(v), 5.0f);
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], 0.8f);
    float tiny[3] = {1e-6f, 0, 0};
    vec3normalize(tiny);
    EXPECT_EQ(tiny[0], 1e-6f);
    float c[3];
    vec3copy(c, v);
    EXPECT_EQ(c[1], v[1]);
    const point3 a{1, 5, -2}, b{3, 0, -1};
    point3 hi, lo;
    point3max(&hi, &a, &b);
    point3min(&lo, &a, &b);
    EXPECT_EQ(hi.x, 3);
    EXPECT_EQ(hi.y, 5);
    EXPECT_EQ(hi.z, -1);
    EXPECT_EQ(lo.x, 1);
    EXPECT_EQ(lo.y, 0);
    EXPECT_EQ(lo.z, -2);
    point3max(&lo, &lo, &a);  // dst may be an operand
    EXPECT_EQ(lo.y, 5);
}

TEST(HPoint, CombinationsAndReverse)
{
    const hpoint a{1, 2, 3, 1}, b{3, 2, 1, 1}, c{0, 0, 4, 2};
    hpoint d;
    hpointblend(&d, &a, 0.25f, &b, 0.75f);
    expect_hpoint(d, 2.5f, 2, 1.5f, 1);
    hpointblend3(&d, &a, 1, &b, 1, &c, 0.5f);
    expect_hpoint(d, 4, 4, 6, 3);
    hpoint arr[3] = {a, b, c}, out[3];
    hpointblendn(out, 3, arr, 2, arr, -1);
    expect_hpoint(out[2], 0, 0, 4, 2);
    hpointoffsetn(out, 3, arr, &a);
    expect_hpoint(out[1], 4, 4, 4, 2);
    // If the offset were read again after arr[0] had changed, the later points would get (2, 4, 6,
    // 2) and arr[2].wx would be 2 instead of 1.
    hpointoffsetn(arr, 3, arr, &arr[0]);  // offset that lies in the array
    expect_hpoint(arr[2], 1, 2, 7, 3);
    hpoint rev[3] = {a, b, c};
    hpointreverse(rev, 3);
    expect_hpoint(rev[0], 0, 0, 4, 2);
    expect_hpoint(rev[1], 3, 2, 1, 1);
    expect_hpoint(rev[2], 1, 2, 3, 1);
    hpoint two[2] = {a, b};
    hpointreverse(two, 2);
    expect_hpoint(two[0], 3, 2, 1, 1);
    hpoint m;
    const hpoint cen[2] = {{2, 2, 2, 2}, {0, 4, 0, 1}};
    hpointcentroid(cen, 2, 1, &m);
    // Mode 1 averages the Euclidean points (1, 1, 1) and (0, 4, 0) and sets w to 0; mode 0
    // averages the stored numbers, weight included: (2 + 1) / 2 = 1.5.
    expect_hpoint(m, 0.5f, 2.5f, 0.5f, 0);
    hpointcentroid(cen, 2, 0, &m);
    expect_hpoint(m, 1, 3, 1, 1.5f);
    hpointcentroid(nullptr, 2, 0, &m);
    expect_hpoint(m, 0, 0, 0, 0);
}

TEST(HPoint, MatrixTransforms)
{
    // Scale x by 2, translate y by 3, w row 0 0 0 2.
    const dmatrix4 M = {2, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1, 0, 0, 0, 0, 2};
    const hpoint p{1, 1, 1, 1};
    hpoint q;
    dmatrix4hpoint(&q, M, &p);
    expect_hpoint(q, 2, 4, 1, 2);
    hpoint r = p;
    hpointtransf(M, &r);
    expect_hpoint(r, 2, 4, 1, 2);
    float xy[2];
    dmatrix4project2d(xy, M, &p);
    EXPECT_FLOAT_EQ(xy[0], 1.0f);
    EXPECT_FLOAT_EQ(xy[1], 2.0f);
    dmatrix34 n;
    dmatrix4to34norm(M, n);
    // The matrix is divided by its last entry, 2, before the bottom row is dropped: 2/2, 3/2 and
    // 1/2.
    EXPECT_DOUBLE_EQ(n[0], 1.0);
    EXPECT_DOUBLE_EQ(n[7], 1.5);
    EXPECT_DOUBLE_EQ(n[10], 0.5);
}

TEST(HPoint, SnapGoesThroughTheRegisteredFunction)
{
    hpoint p{2.6f, 4.2f, -1.4f, 2};
    int grid = 0;
    hpoint_snap_function old = set_hpoint_snap_function(nullptr);
    hpointsnap(&grid, &p);  // nothing registered
    expect_hpoint(p, 2.6f, 4.2f, -1.4f, 2);
    set_hpoint_snap_function(round_to_integers);
    snap_calls = 0;
    hpointsnap(nullptr, &p);  // no grid
    EXPECT_EQ(snap_calls, 0);
    hpointsnap(&grid, &p);
    EXPECT_EQ(snap_calls, 1);
    // Rounding happens on the Euclidean point (1.3, 2.1, -0.7), which becomes (1, 2, -1) and is
    // multiplied by the weight 2 again. Rounding the stored numbers would give (3, 4, -1).
    expect_hpoint(p, 2, 4, -2, 2);
    set_hpoint_snap_function(old);
}

TEST(HPoint, AllocationAndCopies)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(hpointalloc(-1), nullptr);
    EXPECT_EQ(hpointalloc(HPOINT_MAXCOUNT + 1), nullptr);
    EXPECT_EQ(hpointdefault(-5), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "hpointalloc: cannot allocate\nhpointalloc: cannot allocate\n"
              "hpointalloc: cannot allocate\n");
    EXPECT_EQ(hpointalloc(0), nullptr);
    hpoint *d = hpointdefault(3);
    ASSERT_NE(d, nullptr);
    expect_hpoint(d[2], 0, 0, 0, 1);
    d[1] = hpoint{1, 2, 3, 4};
    hpoint *e = hpointdup(d, 3);
    ASSERT_NE(e, nullptr);
    expect_hpoint(e[1], 1, 2, 3, 4);
    hpointcopyn(e, e + 1, 2);  // overlapping copy
    expect_hpoint(e[0], 1, 2, 3, 4);
    hpointcopy(e + 2, d);
    expect_hpoint(e[2], 0, 0, 0, 1);
    hpoint *f = hpointdup(nullptr, 2);
    EXPECT_NE(f, nullptr);
    free(f);
    free(e);
    free(d);
}

TEST(HPoint, Prints)
{
    const hpoint pts[2] = {{1, 2, 3, 1}, {0.5f, 0, -1, 2}};
    const dmatrix4 M = {1, 0, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float v[3] = {1, 0.5f, -0.25f};
    testing::internal::CaptureStdout();
    hpointprint(&pts[0]);
    // A dimension of 0 counts as 1, giving 1 * 1 * 2 points. The null array after it still prints
    // its count, 2 * 2 * 3 = 12, but no rows.
    hpointprintgrid(pts, 0, 1, 2);
    hpointprintgrid(nullptr, 2, 2, 3);
    dmatrix4print(M);
    vec3print(v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1.00000 2.00000 3.00000 1.00000\n"
              "points: 2\n"
              "  0   0   0: 1.00000 2.00000 3.00000 1.00000\n"
              "  0   0   1: 0.50000 0.00000 -1.00000 2.00000\n"
              "points: 12\n"
              " 1.00000  0.00000 0.00000 2.00000\n"
              " 0.00000  1.00000 0.00000 0.00000\n"
              " 0.00000  0.00000 1.00000 0.00000\n"
              " 0.00000  0.00000 0.00000 1.00000\n"
              "1.0000 0.5000 -0.2500\n");
}
