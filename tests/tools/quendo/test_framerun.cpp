// Limits of the command: word count, word length, the command-line buffer and
// the 32-bit range of shifted numbers, at their exact boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline.h"
#include "framerun.h"

using quendo::FrameSettings;

namespace {

// Checks the two functions that judge input before frames run, each through a table of cases on
// both sides of a limit. check_command_limits gets a word list and FrameSettings built by the
// helpers here and answers with an empty string or a refusal text; parse_frame_number answers with
// a bool and writes the number through its argument.
std::vector<std::string> words_of(std::size_t count, const std::string &word)
{
    return std::vector<std::string>(count, word);
}

FrameSettings range(int32_t start, int32_t end, int32_t shift = 0, bool reverse = false)
{
    FrameSettings s;
    s.start = start;
    s.end = end;
    s.shift = shift;
    s.reverse = reverse;
    return s;
}

}  // namespace

TEST(CommandLimits, Boundaries)
{
    const std::string w511(511, 'x');
    // 255 words of 511 characters: 73 of them carry a two-character run that a
    // nine-digit frame widens by 7, which fills the 131072-byte buffer to its
    // last byte (255 * 512 + 73 * 7 = 131071 characters and the NUL).  One
    // more digit in the shifted number no longer fits.
    std::vector<std::string> full = words_of(72, std::string(509, 'x') + "??");
    // The only # run in the line, so a shift lengthens just this word: 100000000 + 900000000 has
    // ten digits while the ? runs keep nine, giving 131072 characters. With it the list has 72 + 1
    // + 182 = 255 words.
    full.push_back(std::string(509, 'x') + "##");
    for (std::size_t i = 0; i < 182; ++i)
        full.push_back(w511);

    // The refusal is matched as a part of the message. The top is reached by 2 + 2147483645 =
    // 2147483647, and one more shift leaves the range. Reversed, frame -2 becomes 2147483647 + 2,
    // also too large.
    struct Case {
        const char *name;
        std::vector<std::string> words;
        FrameSettings s;
        const char *refusal;  // nullptr: accepted
    } cases[] = {
        {"255 words", words_of(255, "a"), range(1, 4), nullptr},
        {"256 words", words_of(256, "a"), range(1, 4), "256 words, more than 255"},
        {"511 characters", {w511}, range(1, 4), nullptr},
        {"512 characters", {"a", w511 + "y"}, range(1, 4), "word 2 of the command has 512"},
        {"line fills the buffer", full, range(100000000, 100000000), nullptr},
        {"line one past the buffer", full, range(100000000, 100000000, 900000000),
         "131072 characters, more than 131071"},
        {"empty range forms no number", full, range(1000000000, 999999999, 900000000), nullptr},
        {"shift at the top", {"f##"}, range(0, 2, 2147483645), nullptr},
        {"shift past the top", {"f##"}, range(0, 2, 2147483646), "leave the 32-bit range"},
        {"reverse span past the top", {"f##"}, range(-2, 2147483647, 0, true),
         "leave the 32-bit range"},
        {"shift past the bottom", {"f##"}, range(-2, 0, -2147483647), "leave the 32-bit range"},
        {"shift ignored without # run", {"f??"}, range(0, 2, 2147483647), nullptr},
    };
    for (const Case &c : cases) {
        std::string why = quendo::check_command_limits(c.words, c.s);
        if (c.refusal == nullptr)
            EXPECT_EQ(why, "") << c.name;
        else
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.name << ": " << why;
    }
}

TEST(FrameNumber, AcceptsWholeInt32AndNothingElse)
{
    // The value counts only when ok is true. The lowest number is written as -2147483647 - 1
    // because 2147483648 alone does not fit a 32-bit int.
    struct Case {
        const char *text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"17", true, 17},
        {"-5", true, -5},
        {"+8", true, 8},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"12x", false, 0},
        {"1.5", false, 0},
        {"-", false, 0},
    };
    for (const Case &c : cases) {
        // A marker that no accepted case yields, so a refused text that still changed the output
        // would show.
        int32_t v = 12345;
        std::string why;
        EXPECT_EQ(quendo::parse_frame_number(c.text, v, why), c.ok) << "'" << c.text << "'";
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, 12345) << c.text;
    }
}
