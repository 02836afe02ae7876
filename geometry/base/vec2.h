// Plane vectors in double precision and the small routines on them that the
// curve fitting uses.
#pragma once

#include <cmath>

struct vec2 {
    double x, y;
};

inline double vec2_sqlen(vec2 v)
{
    return v.x * v.x + v.y * v.y;
}

inline double vec2_len(vec2 v)
{
    return std::sqrt(vec2_sqlen(v));
}

inline void vec2_neg(vec2 &v)
{
    v.x = -v.x;
    v.y = -v.y;
}

// v := v / |v|; a zero vector stays zero.
inline void vec2_norm(vec2 &v)
{
    const double len = vec2_len(v);
    if (len != 0) {
        v.x /= len;
        v.y /= len;
    }
}

// v := v scaled to the given length; a zero vector stays zero.
inline void vec2_setlen(vec2 &v, double length)
{
    const double len = vec2_len(v);
    if (len != 0) {
        v.x *= length / len;
        v.y *= length / len;
    }
}

inline vec2 vec2_add(vec2 a, vec2 b)
{
    return {a.x + b.x, a.y + b.y};
}

inline double vec2_dot(vec2 a, vec2 b)
{
    return a.x * b.x + a.y * b.y;
}

inline double vec2_dist(vec2 a, vec2 b)
{
    return vec2_len({a.x - b.x, a.y - b.y});
}

inline vec2 vec2_sub(vec2 a, vec2 b)
{
    return {a.x - b.x, a.y - b.y};
}

// (c a.x, c a.y).
inline vec2 vec2_scalexy(vec2 a, double c)
{
    return {c * a.x, c * a.y};
}
