// The polyline converter's vector arithmetic: 3D sums, differences, negation,
// cross products and the zero-component guard; the 2D angle and the
// intersection of two lines.
#include "vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace brannik;

namespace {

bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST(BrannikVectors, SumDifferenceNegationCrossAndZeroGuard)
{
    const Vec3 a{1, -2, 0.5f}, b{-3, 4, 0};
    EXPECT_TRUE(same(vector_sum(a, b), Vec3{-2, 2, 0.5f}));
    EXPECT_TRUE(same(vector_difference(a, b), Vec3{4, -6, 0.5f}));
    EXPECT_TRUE(same(vector_negation(a), Vec3{-1, 2, -0.5f}));
    EXPECT_TRUE(same(vector_sum(a, vector_negation(a)), Vec3{}));
    const struct {
        Vec3 u, v, cross;
    } crosses[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{2, 3, 4}, {5, 6, 7}, {-3, 6, -3}},
        {{2, 3, 4}, {4, 6, 8}, {0, 0, 0}},   // parallel
    };
    for (const auto& c : crosses)
        EXPECT_TRUE(same(vector_cross(c.u, c.v), c.cross)) << c.u.x << " " << c.v.x;
    EXPECT_TRUE(same(nonzero_components({0, -0.0f, 3}), Vec3{1e-9f, 1e-9f, 3}));
    EXPECT_TRUE(same(nonzero_components({-1e-30f, 2, -4}), Vec3{-1e-30f, 2, -4}));
}

TEST(BrannikVectors, AngleRunsFromZeroToTwoPi)
{
    const double pi = std::numbers::pi;
    const struct {
        Vec2 v;
        double angle;
    } cases[] = {
        {{1, 0}, 0},           {{1, 1}, pi / 4},      {{0, 2}, pi / 2},     {{-1, 0}, pi},
        {{-1, -1}, 5 * pi / 4}, {{0, -3}, 3 * pi / 2}, {{1, -1}, 7 * pi / 4}, {{0, 0}, 0},
        {{-1, -0.0f}, pi},     // a negative zero does not turn half round into minus half round
        {{1, -1e-30f}, 0},     // just below the x axis: 2 pi in single precision, the same direction as 0
    };
    for (const auto& c : cases) {
        const float a = angle_2d(c.v);
        EXPECT_NEAR(a, c.angle, 1e-6) << c.v.x << "," << c.v.y;
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, float(2 * pi));
    }
}

TEST(BrannikVectors, LinesMeetOrAreParallel)
{
    const struct {
        Vec2 a0, a1, b0, b1;
        bool meet;
        Vec2 at;
    } cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, {1, 1}},
        {{0, 0}, {1, 0}, {5, -3}, {5, 7}, true, {5, 0}},          // beyond both given segments
        {{1, 1}, {3, 2}, {1, 1}, {-4, 6}, true, {1, 1}},          // at a shared point
        {{0, 0}, {1, 1}, {0, 1}, {2, 3}, false, {}},              // parallel
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}, false, {}},              // the same line
        {{4, 4}, {4, 4}, {0, 0}, {1, 0}, false, {}},              // a line of one point
        {{0, 0}, {1e30f, 1e30f}, {0, 1e30f}, {1e30f, 0}, true, {5e29f, 5e29f}},
    };
    for (const auto& c : cases) {
        Vec2 at{-7, -7};
        EXPECT_EQ(intersect_lines_2d(c.a0, c.a1, c.b0, c.b1, at), c.meet);
        const Vec2 want = c.meet ? c.at : Vec2{-7, -7};
        EXPECT_NEAR(at.x, want.x, 1e-6 * (1 + std::fabs(want.x)));
        EXPECT_NEAR(at.y, want.y, 1e-6 * (1 + std::fabs(want.y)));
    }
}

} // namespace
