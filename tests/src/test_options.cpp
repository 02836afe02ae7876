// Command-line words: option lookup, values and profiling passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

// Puts a program name in slot 0, so indices match a real command line: {"debug", "2"} gives argc 3
// with "debug" at index 1. Only the pointers are stored, so the strings must outlive the object;
// literals do. No null pointer ends the array, so readers must stop at argc.
struct words {
    std::vector<const char *> v;
    words(std::initializer_list<const char *> w) : v(w) { v.insert(v.begin(), "kurvo"); }
    int argc() const { return int(v.size()); }
    const char *const *argv() const { return v.data(); }
};

struct find_case {
    words line;
    const char *option;
    int index;
};

TEST(FindOption, MatchesWithOneDashAndTakesTheLastWord)
{
    // Index 0 stands for not found, which is unambiguous because slot 0 holds the program name.
    const find_case cases[] = {
        {{"debug", "2"}, "debug", 1},
        {{"-debug", "2"}, "debug", 1},
        {{"--debug", "2"}, "debug", 0},
        {{"debug", "2", "debug", "6"}, "debug", 3},
        {{"wire", "1", "-wire", "2"}, "wire", 3},
        {{"xdebug"}, "debug", 0},
        {{"f", "test"}, "test", 2}, // a value word is scanned like any other
        {{}, "test", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(find_option(c.option, c.line.argc(), c.line.argv()), c.index) << c.option;
    // The program name never counts.
    const char *argv[] = {"test", "x"};
    // Slot 0 matches the option's text here, yet the result must still be 0.
    EXPECT_EQ(find_option("test", 2, argv), 0);
}

TEST(StartOptions, LastOccurrenceWinsAndMissingValuesMeanAbsent)
{
    words a{"debug", "2", "-debug", "6", "wire", "3", "font", "fixed", "f", "car"};
    start_options o = read_start_options(a.argc(), a.argv());
    EXPECT_TRUE(o.debug_given);
    EXPECT_EQ(o.debug, 6);
    EXPECT_EQ(o.wire, 3);
    EXPECT_EQ(o.font, "fixed");
    EXPECT_EQ(o.model, "car");
    EXPECT_FALSE(o.test);

    // Each option is the final word, so no value follows it and its given flag must stay false;
    // "test" takes no value and still counts.
    for (const char *last : {"f", "debug", "font", "wire"}) {
        words b{"test", last};
        start_options p = read_start_options(b.argc(), b.argv());
        EXPECT_TRUE(p.test);
        EXPECT_FALSE(p.model_given || p.debug_given || p.font_given || p.wire_given) << last;
    }

    words c{"debug", "0x10"}; // strtol base 10 reads the leading 0
    EXPECT_EQ(read_start_options(c.argc(), c.argv()).debug, 0);
}

TEST(StartOptions, ProfilingPasses)
{
    struct pass_case {
        words line;
        int32_t passes;
        bool all;
    };
    // Small or negative values give the default, 100 for prof and 50 for prof3; without either
    // word the count is 0.
    const pass_case cases[] = {
        {{"prof", "3"}, 100, false},
        {{"prof", "5"}, 5, false},
        {{"prof"}, 100, false},
        {{"prof3"}, 50, true},
        {{"prof3", "4"}, 50, true},
        {{"prof3", "7"}, 7, true},
        {{"prof3", "8", "prof", "9"}, 9, false},
        {{"prof", "-3"}, 100, false},
        {{"debug", "2"}, 0, false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails, even in the row with 0 passes.
        bool all = !c.all;
        start_options o = read_start_options(c.line.argc(), c.line.argv());
        EXPECT_EQ(profile_passes(o, &all), c.passes);
        EXPECT_EQ(all, c.all);
    }
}

} // namespace
