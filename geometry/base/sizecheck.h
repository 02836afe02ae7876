// Products of array sizes, with every factor checked against a limit before
// it is multiplied, so that no product can wrap: sizes that come from files
// or from corrupted records are refused instead of giving a small array that
// is then indexed by the real sizes.
#pragma once

#include <cstdint>

// a * b when a and b lie in [0, limit] and the product is not above limit;
// otherwise -1.
constexpr int64_t sizeproduct(int64_t a, int64_t b, int64_t limit)
{
    if (a < 0 || b < 0 || a > limit || b > limit)
        return -1;
    if (a != 0 && b > limit / a)
        return -1;
    return a * b;
}

// a * b * c under the same rule.
constexpr int64_t sizeproduct(int64_t a, int64_t b, int64_t c, int64_t limit)
{
    const int64_t ab = sizeproduct(a, b, limit);
    if (ab < 0 || c < 0 || c > limit)
        return -1;
    return sizeproduct(ab, c, limit);
}
