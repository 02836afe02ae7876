/*
 * Parses typed text with strtod and strtol and writes the result only after every test has passed.
 */
#include "x/typednumber.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// 1 when nothing but blanks follows end.
int32_t only_blanks_after(const char *end)
{
    while (*end == ' ' || *end == '\t')
        end++;
    return *end == '\0';
}

} // namespace

int32_t typed_number(const char *text, double *value)
{
    if (text == nullptr)
        return 0;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // No digits leave end at text; isfinite refuses "inf", "nan" and an overflow such as "1e999".
    if (end == text || !only_blanks_after(end) || !std::isfinite(v))
        return 0;
    *value = v;
    return 1;
}

int32_t typed_whole_number(const char *text, int32_t *value)
{
    if (text == nullptr)
        return 0;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // ERANGE catches what overflows long, the bounds what overflows 32 bits where long is wider:
    // 3000000000 is refused either way.
    if (end == text || errno == ERANGE || !only_blanks_after(end) || v < INT32_MIN ||
        v > INT32_MAX)
        return 0;
    *value = int32_t(v);
    return 1;
}
