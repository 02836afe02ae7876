// The grid dialog's tag table and its value handling without widgets.
#include <gtest/gtest.h>

#include <string>

#include "entities/grid.h"
#include "entities/griddialog.h"

namespace {

TEST(GridDialog, TagsSplitIntoTypeAndIndex)
{
    const struct {
        // A tag is four times the type plus the index, so 14 gives type 3, index 2. Rounding goes
        // down, not toward zero: -1 gives type -1, index 3.
        int32_t tag;
        int ok;
        int32_t type, index;
    } cases[] = {
        {0, 1, 0, 0}, {2, 1, 0, 2}, {4, 1, 1, 0}, {10, 1, 2, 2}, {14, 1, 3, 2},
        {16, 1, 4, 0}, {18, 1, 4, 2},
        {3, 0, 0, 3},   // index 3 lies beyond a row of the widget table
        {19, 0, 4, 3},
        {20, 0, 5, 0},  // type 5
        {-1, 0, -1, 3}, // negative tags too
    };
    for (const auto &c : cases) {
        // No row expects -7, so a type still at -7 after a rejected tag shows that it was not
        // written.
        int32_t type = -7, index = -7;
        testing::internal::CaptureStdout();
        const int ok = tag_to_type_and_index(c.tag, &type, &index);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok) << c.tag;
        if (c.ok) {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(type, -7);
            EXPECT_EQ(out, "tag_to_type_and_index : tag " + std::to_string(c.tag) + " type " +
                               std::to_string(c.type) + " index " + std::to_string(c.index) +
                               " out of range\n");
        }
    }
}

TEST(GridDialog, ChangesWithoutWidgetsOrWithBadTagsChangeNothing)
{
    grid *g = new_grid();
    // grid_value_changed takes only a tag, so the grid it works on has to be set here first.
    fill_grid_dialog(g);
    const grid before = *g;
    // Tags 3, 20 and 23 are out of range and print a message; the capture keeps that out of the
    // test output.
    testing::internal::CaptureStdout();
    for (int32_t tag : {0, 4, 8, 12, 16, 17, 3, 20, 23})
        grid_value_changed(tag);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g->units[0], before.units[0]);
    EXPECT_EQ(g->drawmod[0], before.drawmod[0]);
    EXPECT_EQ(g->snapon, 0);
    // The reset button (tag 18) resets the dialog's grid.
    const float units[3] = {1, 1, 1};
    // Moves the units off 0.25 first, so that the value checked below can only come from the
    // reset.
    set_grid_units(g, units);
    grid_value_changed(18);
    EXPECT_EQ(g->units[1], 0.25f);
    // Comes before free_grid so that the dialog does not keep a pointer to a freed grid.
    fill_grid_dialog(nullptr);
    free_grid(g);
}

} // namespace
