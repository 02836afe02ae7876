// Numbers typed by the user: the whole text is one number, or none.
#include <gtest/gtest.h>

#include <cmath>

#include "x/typednumber.h"

// Runs two parsers of typed text through tables of input, expected result and expected value. Both
// return 1 or 0 and write through a pointer, and on 0 the target must keep what it held.
TEST(TypedNumber, TheWholeTextIsOneFiniteNumber)
{
    const struct {
        const char *text;
        int32_t ok;
        double value;
    } cases[] = {
        {"1.5", 1, 1.5},     {" -2 ", 1, -2},  {"\t3e2\t", 1, 300}, {"0", 1, 0},
        {"abc", 0, 0},       {"", 0, 0},       {"  ", 0, 0},        {"1.5x", 0, 0},
        {"1 2", 0, 0},       {"inf", 0, 0},    {"-1e400", 0, 0},    {"nan", 0, 0},
        {"--1", 0, 0},       {nullptr, 0, 0},
    };
    for (const auto &c : cases) {
        // 42 is in no row, so a write on a failed parse shows up: for "1.5x" the call gives 0 and
        // v must still be 42.
        double v = 42;
        EXPECT_EQ(typed_number(c.text, &v), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(v, c.ok ? c.value : 42.0) << (c.text ? c.text : "null");
    }
}

TEST(TypedNumber, WholeNumbers)
{
    const struct {
        const char *text;
        int32_t ok;
        int32_t value;
    } cases[] = {
        {"12", 1, 12},  {" -3 ", 1, -3}, {"2147483647", 1, 2147483647}, {"2.5", 0, 0},
        {"1e3", 0, 0},  {"3x", 0, 0},    {"", 0, 0},                    {"2147483648", 0, 0},
        {"99999999999999999999", 0, 0},  {"x", 0, 0},                   {nullptr, 0, 0},
    };
    // The limit is exact: 2147483647 is accepted, one more is refused instead of wrapping.
    for (const auto &c : cases) {
        int32_t v = 42;
        EXPECT_EQ(typed_whole_number(c.text, &v), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(v, c.ok ? c.value : 42) << (c.text ? c.text : "null");
    }
}
