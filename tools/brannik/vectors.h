// Small vector arithmetic of the polyline converter: 3D sums, differences,
// negation and cross products in single precision, the zero-component guard
// of directions, and the 2D angle and line intersection of outline work.
#pragma once

#include "state.h"

namespace brannik {

struct Vec2 {
    float x = 0, y = 0;
};

inline Vec3 vector_sum(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 vector_difference(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 vector_negation(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 vector_cross(const Vec3& u, const Vec3& v)
{
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// A component that is 0 becomes 1e-9, so that a direction has no exact zero
// (its angle then never meets atan2's signed zeros).
inline float nonzero(float v) { return v == 0.0f ? 1e-9f : v; }
inline Vec3 nonzero_components(const Vec3& v) { return {nonzero(v.x), nonzero(v.y), nonzero(v.z)}; }

// The angle of (x, y) from the x axis, counter-clockwise, in [0, 2 pi); the
// zero vector has the angle 0.
float angle_2d(const Vec2& v);

// The point where the line through a0 and a1 meets the line through b0 and
// b1. False, with `at` unchanged, when the lines are parallel (or a line is
// given by one point twice).
bool intersect_lines_2d(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1, Vec2& at);

} // namespace brannik
