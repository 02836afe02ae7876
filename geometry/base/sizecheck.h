// Products of array sizes, with every factor checked against a limit before
// it is multiplied, so that no product can wrap: sizes that come from files
// or from corrupted records are refused instead of giving a small array that
// is then indexed by the real sizes.
#pragma once

#include <cstdint>

// Limits are at most 2^31, so that the product of two checked factors fits
// 64 bits.
inline constexpr int64_t SIZE_LIMIT_MAX = int64_t(1) << 31;

// a * b when a and b lie in [0, limit] and the product is not above limit;
// otherwise -1. limit must not exceed SIZE_LIMIT_MAX.
constexpr int64_t sizeproduct(int64_t a, int64_t b, int64_t limit)
{
    if (limit > SIZE_LIMIT_MAX || a < 0 || b < 0 || a > limit || b > limit)
        return -1;
    const int64_t ab = a * b;
    return ab <= limit ? ab : -1;
}

// a * b * c under the same rule.
constexpr int64_t sizeproduct(int64_t a, int64_t b, int64_t c, int64_t limit)
{
    const int64_t ab = sizeproduct(a, b, limit);
    if (ab < 0 || c < 0 || c > limit)
        return -1;
    return sizeproduct(ab, c, limit);
}
