// The input-window stack, the window-id translation and the fixed order of
// the start-up properties.
#include <gtest/gtest.h>

#include "framework/property.h"
#include "startup.h"
#include "x/eventloop.h"

namespace {

TEST(InputWindowStack, EightDeepNinthPushIgnored)
{
    EXPECT_EQ(pop_input_window(), 0); // popping an empty stack does nothing
    EXPECT_EQ(top_input_window(), 0u);
    for (Window w = 101; w <= 109; w++)
        push_input_window(w);
    EXPECT_EQ(input_window_depth(), 8);
    EXPECT_EQ(top_input_window(), 108u);
    EXPECT_EQ(pop_input_window(), 7);
    EXPECT_EQ(top_input_window(), 107u);
    push_input_window(200);
    EXPECT_EQ(top_input_window(), 200u);
    while (pop_input_window() > 0) {
    }
    EXPECT_EQ(input_window_depth(), 0);
}

// A field that keeps the keys while its question waits can end below a
// field edited meanwhile: its own window leaves, the other stays on top.
TEST(InputWindowStack, AWindowLeavesFromWhereverItLies)
{
    push_input_window(301, true);
    push_input_window(302);
    push_input_window(303);
    EXPECT_EQ(remove_input_window(302), 2);
    EXPECT_EQ(top_input_window(), 303u);
    EXPECT_EQ(remove_input_window(999), 2); // not on the stack: nothing changes
    EXPECT_EQ(remove_input_window(303), 1);
    EXPECT_EQ(top_input_window(), 301u);
    EXPECT_EQ(remove_input_window(301), 0);
    EXPECT_EQ(top_input_window(), 0u);
}

TEST(WinWinTranslation, NewestLinkWinsAndUnknownIdsStay)
{
    EXPECT_EQ(find_win_win_translation(77), 77u);
    // More pairs than one growth step holds.
    for (Window w = 1; w <= 12; w++)
        add_win_win_link(1000 + w, 2000 + w);
    add_win_win_link(5000, 2003);
    EXPECT_EQ(find_win_win_translation(2003), 5000u);
    EXPECT_EQ(find_win_win_translation(2012), 1012u);
    EXPECT_EQ(find_win_win_translation(1005), 1005u); // only new ids translate
}

TEST(StartupProperties, IdsFollowTheRegistrationOrder)
{
    register_properties_and_classes();
    const int32_t base = property_id("selection");
    ASSERT_GT(base, 0);
    const struct {
        const char *name;
        int32_t offset;
    } expected[] = {
        {"undo", 1},       {"transformation", 2}, {"multiply", 15}, {"primitive", 16},
        {"connect", 20},   {"framenr", 21},       {"animation_nondestro", 23},
        {"sketch", 24},
    };
    for (const auto &e : expected)
        EXPECT_EQ(property_id(e.name), base + e.offset) << e.name;
    // Registering again (as each subsystem does for its own names) changes nothing.
    register_properties_and_classes();
    EXPECT_EQ(add_property("weight"), base + 4);
    EXPECT_EQ(property_id("selection"), base);
}

} // namespace
