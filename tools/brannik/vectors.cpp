#include "vectors.h"

#include <cmath>
#include <numbers>

namespace brannik {

float angle_2d(const Vec2& v)
{
    double a = std::atan2(double(v.y), double(v.x));
    if (a < 0)
        a += 2 * std::numbers::pi;
    // Just below 2 pi rounds up to it in single precision: that direction is 0.
    const float f = static_cast<float>(a);
    return f >= static_cast<float>(2 * std::numbers::pi) ? 0.0f : f;
}

bool intersect_lines_2d(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1, Vec2& at)
{
    const double dax = double(a1.x) - a0.x, day = double(a1.y) - a0.y;
    const double dbx = double(b1.x) - b0.x, dby = double(b1.y) - b0.y;
    const double denom = dax * dby - day * dbx;
    if (denom == 0 || !std::isfinite(denom))
        return false;
    // a0 + t (a1 - a0) lies on the second line.
    const double t = ((double(b0.x) - a0.x) * dby - (double(b0.y) - a0.y) * dbx) / denom;
    at = {static_cast<float>(a0.x + t * dax), static_cast<float>(a0.y + t * day)};
    return true;
}

} // namespace brannik
