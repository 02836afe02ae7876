// The mirror and grid menus swap the panels of the points_menu_col family
// through the mapping registry: reason 1 shows the family's panels in place
// of the plain ones they end alike with, and back; reason 2 only goes back.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "commands/axisgridcommand.h"
#include "commands/transformcommand.h"
#include "x/widgetmap.h"

namespace {

Widget fake(int i)
{
    return reinterpret_cast<Widget>(static_cast<uintptr_t>(0x3000 + 16 * i));
}

std::map<Widget, int32_t> &window_state()
{
    static std::map<Widget, int32_t> m;
    return m;
}

class Panels : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_mw_registry();
        window_state().clear();
        set_mw_window_func([](Widget w, int32_t map) { window_state()[w] = map; });
        int i = 0;
        for (const char *name : {"points_menu_col1", "points_menu_col2", "mirrorpoints_menu_col1",
                                 "gridpoints_menu_col2", "question_menu"})
            names[fake(i)] = name, add_mw(name, fake(i++), 0);
        // The plain panels show from the start.
        swap_points_menu(1, nullptr, nullptr);
    }
    void TearDown() override
    {
        reset_mw_registry();
        set_mw_window_func(nullptr);
    }
    std::set<std::string> mapped() const
    {
        std::set<std::string> s;
        for (const auto &[w, on] : window_state())
            if (on)
                s.insert(names.at(w));
        return s;
    }
    std::map<Widget, std::string> names;
};

TEST_F(Panels, ReasonOneSwapsAndReasonTwoOnlyGoesBack)
{
    using callback = void (*)(Widget, XtPointer, XtPointer);
    const std::set<std::string> plain = {"points_menu_col1", "points_menu_col2"};
    const struct {
        callback cb;
        std::set<std::string> family;
    } cases[] = {
        {cb_mirror, {"mirrorpoints_menu_col1", "points_menu_col2"}},
        {cb_grid, {"points_menu_col1", "gridpoints_menu_col2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(*c.family.begin());
        int reason = 0;
        c.cb(nullptr, &reason, nullptr);
        ASSERT_EQ(mapped(), plain);
        reason = 2; // nothing shown: nothing to go back from
        c.cb(nullptr, &reason, nullptr);
        EXPECT_EQ(mapped(), plain);
        reason = 1;
        c.cb(nullptr, &reason, nullptr);
        EXPECT_EQ(mapped(), c.family);
        // A question takes the panels away; its answer brings back the shown ones.
        do_map_and_unmap(1, "question_menu", ".*menu_col.");
        EXPECT_EQ(mapped(), std::set<std::string>{"question_menu"});
        do_map_and_unmap(2, "REMAP", "question_menu");
        EXPECT_EQ(mapped(), c.family);
        reason = 2;
        c.cb(nullptr, &reason, nullptr);
        EXPECT_EQ(mapped(), plain);
        reason = 1;
        c.cb(nullptr, &reason, nullptr);
        c.cb(nullptr, &reason, nullptr);
        EXPECT_EQ(mapped(), plain);
    }
}

TEST_F(Panels, AModelOptionKeepsThePlainPanelsOfTheFamily)
{
    // A model kind's option prefixes the expression: the plain and the
    // family's panels still match (the option is optional in the names).
    set_map_option("sweep");
    int reason = 1;
    cb_mirror(nullptr, &reason, nullptr);
    EXPECT_EQ(mapped(), (std::set<std::string>{"mirrorpoints_menu_col1", "points_menu_col2"}));
    cb_mirror(nullptr, &reason, nullptr);
    EXPECT_EQ(mapped(), (std::set<std::string>{"points_menu_col1", "points_menu_col2"}));
}

} // namespace
