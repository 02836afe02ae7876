/*
 * Compares escape_bytes with a table: control bytes, 0x7f and high bytes turn into \x and two
 * lower-case hex digits, while backslashes and quotes pass unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/escapebytes.h"

TEST(EscapeBytes, ControlAndHighBytesAreWrittenAsHex)
{
    using namespace std::string_literals;
    struct Case {
        // std::string keeps its length, so an embedded zero byte survives.
        std::string in, out;
    };
    const Case cases[] = {
        {"plain text 0..9 ~!", "plain text 0..9 ~!"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"bell\a", "bell\\x07"},
        {"a\0b"s, "a\\x00b"},
        {"caf\xc3\xa9 \xff\x80", "caf\\xc3\\xa9 \\xff\\x80"},
        {"\x7f\t\r\n", "\\x7f\\x09\\x0d\\x0a"},
        {"back\\slash \"quoted\"", "back\\slash \"quoted\""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escape_bytes(c.in), c.out) << c.in;
}
