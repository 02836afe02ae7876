// File names under a UTF-8 locale: Latin-1 texts become UTF-8 names, and
// names are shown as Latin-1 texts with every byte that is no letter of a
// well-formed UTF-8 sequence, or a letter Latin-1 lacks, as \xHH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "x/filenames.h"

namespace {

// The locale is read once per process, at the first conversion; every
// test runs in a process of its own.
void utf8_locale()
{
    setenv("LC_ALL", "C.UTF-8", 1);
}

struct shown_case {
    std::string file;
    std::string shown;
};

TEST(FileNames, Utf8NamesShowAsTheirLetters)
{
    utf8_locale();
    const shown_case cases[] = {
        {"plain_p", "plain_p"},
        {"\xc3\xb1" "and\xc3\xba", "\xf1" "and\xfa"},           // ñandú
        {"gn\xfa", "gn\\xfa"},                                   // Latin-1 byte alone
        {"a\xc3", "a\\xc3"},                                     // cut off at the end
        {"\xc3\x28", "\\xc3("},                                  // no continuation byte
        {"\xc0\xaf", "\\xc0\\xaf"},                              // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                     // a surrogate
        {"\xe2\x82\xac" "1", "\\xe2\\x82\\xac1"},                // the euro sign: no Latin-1 letter
        {"\xf0\x9f\x98\x80", "\\xf0\\x9f\\x98\\x80"},            // beyond the basic plane
        {"\xc2\x85", "\\xc2\\x85"},                              // a control of the upper half
        {"\xff\xfe", "\\xff\\xfe"},
        {"", ""},
        // The escape's letter doubled, control characters escaped: the
        // byte 0xff and the four letters \xff show apart.
        {"a\\xff", "a\\\\xff"},
        {"a\\", "a\\\\"},
        {"tab\there", "tab\\x09here"},
        {"\x7f\x1b[2J", "\\x7f\\x1b[2J"},
    };
    for (const shown_case &c : cases)
        EXPECT_EQ(name_for_display(c.file), c.shown) << c.file;
}

TEST(FileNames, TypedLatin1TextBecomesUtf8)
{
    utf8_locale();
    EXPECT_EQ(name_for_file("gn\xfa"), "gn\xc3\xba");
    EXPECT_EQ(name_for_file("\xf1" "and\xfa"), "\xc3\xb1" "and\xc3\xba");
    EXPECT_EQ(name_for_file("\xff"), "\xc3\xbf");
    EXPECT_EQ(name_for_file("abc_p"), "abc_p");
    // Every Latin-1 letter comes back as typed.
    for (int c = 0xA0; c <= 0xFF; c++) {
        const std::string text(1, char(c));
        EXPECT_EQ(name_for_display(name_for_file(text)), text) << c;
    }
}

TEST(FileNames, OtherLocalesShowTheBackslashAndControlsEscaped)
{
    setenv("LC_ALL", "C", 1);
    const shown_case cases[] = {
        {"gn\xfa", "gn\xfa"},          // a Latin-1 letter as it is
        {"a\\xff", "a\\\\xff"},       // the four letters \xff
        {"a\xff", "a\xff"},            // the letter y with diaeresis
        {"a\tb\n", "a\\x09b\\x0a"},
        {"\x85\x7f", "\\x85\\x7f"},    // a control of the upper half, DEL
    };
    for (const shown_case &c : cases)
        EXPECT_EQ(name_for_display(c.file), c.shown) << c.file;
}

TEST(FileNames, ControlCharactersInNames)
{
    const struct {
        std::string name;
        const char *control;
    } cases[] = {
        {"plain name", nullptr}, {"gn\xc3\xba", nullptr}, {"a\\x09", nullptr},
        {"a\tb", "\\x09"},     {"\x1b", "\\x1b"},         {"x\x7f", "\\x7f"},
        {"end\n", "\\x0a"},
    };
    for (const auto &c : cases) {
        const char *found = control_character_in(c.name);
        if (c.control == nullptr)
            EXPECT_EQ(found, nullptr) << c.name;
        else
            EXPECT_STREQ(found, c.control) << c.name;
    }
}

} // namespace
