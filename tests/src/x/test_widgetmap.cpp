// The mapping registry: which registered widgets a map text shows and
// hides, with the option prefix, "REMAP" and the longest-name rule. The
// windows are recorded instead of mapped, so no X server is needed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "x/widgetmap.h"

namespace {

// Drives the widget registry with made-up handles and checks which of them it maps and unmaps. The
// fixture installs a recording function in place of the window call, so each request lands in one
// table keyed by widget, in call order. Tests compare that table with the selected flags in the
// registry's linked list. Registry and table outlive a single test, so the fixture resets both
// before a test starts.
Widget fake(int i)
{
    // Handles are distinct and not null, 16 apart: fake(1) is 0x1010. They point at nothing and
    // must not be dereferenced.
    return reinterpret_cast<Widget>(static_cast<uintptr_t>(0x1000 + 16 * i));
}

// Widget -> list of map (1) and unmap (0) calls.
std::map<Widget, std::vector<int>> &calls()
{
    static std::map<Widget, std::vector<int>> c;
    return c;
}

void record(Widget w, int32_t map)
{
    calls()[w].push_back(map);
}

class Registry : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_mw_registry();
        calls().clear();
        set_mw_window_func(record);
    }
    void TearDown() override
    {
        reset_mw_registry();
        set_mw_window_func(nullptr);
    }
    // Registers the names in order (the last is the newest) as unmapped.
    void add(std::initializer_list<const char *> names)
    {
        int i = 0;
        for (const char *n : names) {
            // Both lines must use the same i, so it is raised only in the second one.
            add_mw(n, fake(i), 0);
            widgets[n] = fake(i++);
        }
    }
    std::set<std::string> selected() const
    {
        std::set<std::string> s;
        for (mw_entry *e = mw_registry(); e != nullptr; e = e->next)
            if (e->selected)
                s.insert(e->name);
        return s;
    }
    // The lookups create what they do not find, so a widget without requests gives an empty list.
    std::vector<int> of(const char *name) { return calls()[widgets[name]]; }
    std::map<std::string, Widget> widgets;
};

TEST_F(Registry, SelectionKeepsOnlyTheLongestOfNamesThatEndAlike)
{
    struct select_case {
        std::vector<const char *> names;
        const char *expression;
        std::set<std::string> mapped;
    };
    // In the third row the anchored pattern lets "gridpoints_menu_col1" out and matches the other
    // two; "points_menu_col1" is the tail of the mirror name, so the longer one stays.
    const select_case cases[] = {
        {{"panel", "edit_panel", "other"}, "^.*panel", {"edit_panel"}},
        {{"panel", "edit_panel", "other"}, "^panel", {"panel"}},
        {{"points_menu_col1", "mirrorpoints_menu_col1", "gridpoints_menu_col1"},
         "^(mirror)*points_menu_col.",
         {"mirrorpoints_menu_col1"}},
        {{"a", "xa", "yxa", "b"}, "^.*a$", {"yxa"}},
        {{"question_menu", "x"}, "^question_menu", {"question_menu"}},
    };
    for (const select_case &c : cases) {
        SCOPED_TRACE(c.expression);
        // SetUp runs once per test, not once per row, so each row starts afresh by hand.
        reset_mw_registry();
        calls().clear();
        widgets.clear();
        int i = 0;
        for (const char *n : c.names) {
            add_mw(n, fake(i), 0);
            widgets[n] = fake(i++);
        }
        mw_select(c.expression);
        EXPECT_EQ(selected(), c.mapped);
        // A widget that loses gets no request at all, not an unmap, since it was registered as
        // unmapped.
        for (const char *n : c.names)
            EXPECT_EQ(of(n), c.mapped.count(n) ? std::vector<int>{1} : std::vector<int>{}) << n;
    }
}

TEST_F(Registry, EqualNamesKeepTheFirstInRegistryOrder)
{
    add_mw("panel", fake(1), 0);
    add_mw("panel", fake(2), 0); // newest: first in the registry
    mw_select("^panel");
    EXPECT_EQ(calls()[fake(2)], std::vector<int>{1});
    EXPECT_TRUE(calls()[fake(1)].empty());
}

TEST_F(Registry, SelectingTwiceChangesNothingTheSecondTime)
{
    add({"panel", "other"});
    mw_select("^panel");
    mw_select("^panel");
    EXPECT_EQ(of("panel"), std::vector<int>{1});
    // Moving the selection unmaps the old widget, so "panel" now holds 1 and then 0.
    mw_select("^other");
    EXPECT_EQ(of("panel"), (std::vector<int>{1, 0}));
    EXPECT_EQ(of("other"), std::vector<int>{1});
}

TEST_F(Registry, AnExpressionThatDoesNotCompileLeavesTheMapping)
{
    add({"panel", "other"});
    mw_select("^panel");
    // The complaint goes to standard output, which is captured so that its exact text can be
    // compared.
    testing::internal::CaptureStdout();
    mw_select("^(panel");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mw_select : mapexp invalid \"^(panel\"\n");
    EXPECT_EQ(selected(), std::set<std::string>{"panel"});
    EXPECT_EQ(of("panel"), std::vector<int>{1});
}

TEST_F(Registry, OptionTextAndRemapRestoreThePreviousOption)
{
    set_map_option("sweep");
    set_map_option("swing");
    EXPECT_STREQ(map_option(), "swing");
    // "REMAP" is not stored as an option; it brings back the one before "swing".
    set_map_option("REMAP");
    EXPECT_STREQ(map_option(), "sweep");
    // An option longer than its buffer is cut, not written past the end.
    const std::string long_option(300, 'o');
    set_map_option(long_option.c_str());
    // 300 characters come back as 99, which with the closing zero makes 100 bytes.
    EXPECT_EQ(std::string(map_option()), std::string(99, 'o'));
}

TEST_F(Registry, QuestionBoxShownAndHiddenWithTheOptionPrefix)
{
    add({"question_menu", "sweeppanel", "panel"});
    set_map_option("sweep");
    do_map_and_unmap(1, "question_menu", ".*menu_col.");
    EXPECT_EQ(of("question_menu"), std::vector<int>{1});
    // Kind 1 does not remember its text.
    EXPECT_STREQ(previous_map_expression(), "####");
    // Here "REMAP" stands as the map text and the second text names what to hide. The remembered
    // text stays "####", as after kind 1.
    do_map_and_unmap(2, "REMAP", "question_menu");
    EXPECT_EQ(of("question_menu"), (std::vector<int>{1, 0}));
    EXPECT_STREQ(previous_map_expression(), "####");
    // A panel under the option: the optioned name wins over the plain one.
    do_map_and_unmap(2, "panel", nullptr);
    EXPECT_EQ(selected(), std::set<std::string>{"sweeppanel"});
    EXPECT_STREQ(previous_map_expression(), "panel");
}

TEST_F(Registry, SameTextAsBeforeOnlyStoresItAgain)
{
    add({"panel", "other"});
    do_map_and_unmap(2, "panel", nullptr);
    mw_select("^other"); // changed behind the registry's back
    // If the repeated text were applied again, "panel" would be selected; "other" staying selected
    // proves that it was not.
    do_map_and_unmap(2, "panel", nullptr);
    EXPECT_EQ(selected(), std::set<std::string>{"other"});
    EXPECT_STREQ(previous_map_expression(), "panel");
}

TEST_F(Registry, RemovedWidgetsLeaveTheRegistry)
{
    add({"panel", "other"});
    remove_mw(widgets["panel"]);
    mw_select("^panel");
    EXPECT_TRUE(selected().empty());
    EXPECT_TRUE(of("panel").empty());
}

TEST(Regex, RejectedExpressionsMatchNothing)
{
    regex_ptr bad = compile_regex("a(");
    // A rejected expression still gives an object, so callers must ask regex_ok. Matching against
    // it gives 0 even for the very text it was made from.
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(regex_ok(bad.get()));
    EXPECT_EQ(match_regex(bad.get(), "a("), 0);
    regex_ptr good = compile_regex("^test");
    EXPECT_EQ(match_regex(good.get(), "test_mode_label"), 1);
    EXPECT_EQ(match_regex(good.get(), "a_test"), 0);
}

} // namespace
