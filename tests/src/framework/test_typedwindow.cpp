// Typed windows, their process selections, select sets and the pick dispatch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/displaywindow.h"
#include "framework/typedwindow.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Typed windows live for the whole run in the program; each test removes
// the ones it made, so the program-wide list is the same before and after.
struct scoped_typed_windows {
    // The windows added through this object, in order. Tests that make typed windows should go
    // through add(), otherwise a window stays in the program-wide list and changes what later
    // tests see there.
    std::vector<typed_window *> made;
    typed_window *add(const char *name)
    {
        typed_window *tw = add_typed_window(name);
        made.push_back(tw);
        return tw;
    }
    ~scoped_typed_windows()
    {
        for (typed_window *tw : made)
            if (find_typed_window(tw->name) == tw)
                del_typed_window(tw);
    }
};

// What the pick handlers saw, in call order.
std::vector<std::string> &calls()
{
    static std::vector<std::string> c;
    return c;
}

// Two callbacks that do nothing. They serve only as distinct addresses, by which handler_answer
// and the entry tests tell which one was stored.
void selected_a(pick_selection *) {}
void selected_b(pick_selection *) {}

// Logs the window, the entry's key, the callback and the position, and answers ten times the key.
// The answer of a dispatch thus tells which entry it came from: 10 belongs to key 1, 50 to key 5.
int handler_answer(display_window *dw, int32_t key, selected_callback_func selected, int32_t x,
                   int32_t y)
{
    calls().push_back(std::string(dw->name) + " key " + std::to_string(key) +
                      (selected == selected_a ? " a" : selected == selected_b ? " b" : " none") +
                      " at " + std::to_string(x) + "," + std::to_string(y));
    return key * 10;
}

// What fixed_pick returns. 0 means that no window-fixed instance was hit; another value ends the
// dispatch.
int fixed_answer = 0;
int fixed_pick(display_window *, int32_t, int32_t)
{
    calls().push_back("fixed");
    return fixed_answer;
}

TEST(TypedWindow, AddReturnsTheExistingWindowAndInitialisesANewOne)
{
    scoped_typed_windows tws;
    typed_window *tw = tws.add("tw_contour_test_long_name");
    ASSERT_NE(tw, nullptr);
    EXPECT_EQ(typed_window_list(), tw); // newest first
    EXPECT_STREQ(tw->name, "tw_contour_test_lon");
    // Compared on 19 characters: another tail finds the same window.
    EXPECT_EQ(add_typed_window("tw_contour_test_lonXYZ"), tw);
    EXPECT_EQ(find_typed_window("tw_contour_test_lon"), tw);
    // One character shorter than the stored 19, so it does not match.
    EXPECT_EQ(find_typed_window("tw_contour_test_lo"), nullptr);
    EXPECT_EQ(tw->changed, 0);
    EXPECT_EQ(tw->world, nullptr);
    EXPECT_EQ(tw->cameras, nullptr);
    // The current selection is a record inside the window and carries the window's name, by which
    // find_proces_selection can find it.
    EXPECT_STREQ(tw->current.name, "tw_contour_test_lon");
    EXPECT_EQ(tw->current.next, nullptr);
    for (const proces_selection_entry &e : tw->current.entries) {
        EXPECT_EQ(e.key, 0);
        EXPECT_EQ(e.handler, nullptr);
        // An empty entry holds a real function here and not null, unlike its handler.
        EXPECT_EQ(e.selected, no_selected_callback);
    }
}

TEST(TypedWindow, MenuArrayKeepsListOrderAndDeleteOfAnUnknownWindowSaysSo)
{
    scoped_typed_windows tws;
    typed_window *a = tws.add("tw_menu_a");
    tws.add("tw_menu_b");
    typed_window *c = tws.add("tw_menu_c");
    set_typed_window_in_menu(a, 1);
    set_typed_window_in_menu(c, 1);
    int32_t count = -1;
    // The list reads c, b, a, newest first. The array keeps that order and leaves out b, which was
    // never put in the menu.
    typed_window **menu = typed_windows_in_menu(&count);
    ASSERT_NE(menu, nullptr);
    // Stops the test on a wrong count, since the lines below index the array.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(menu[0], c);
    EXPECT_EQ(menu[1], a);
    // The caller frees the array only; the typed windows it points to remain in the list.
    free(menu);

    typed_window stranger{};
    CaptureStdout();
    del_typed_window(&stranger);
    // The message has no line break at its end, and the comparison is exact.
    EXPECT_EQ(GetCapturedStdout(), "del_typed_window : cannot find typedwin");
}

TEST(TypedWindow, ForEachHandsEachCallTheSumSoFar)
{
    scoped_typed_windows tws;
    tws.add("tw_sum_1");
    tws.add("tw_sum_2");
    std::vector<int32_t> seen;
    // Counts the windows and records the running sums it was given.
    auto fn = [](typed_window *tw, void *arg, int32_t sum) -> int32_t {
        // Receives the sum of the answers before this call and adds its own 1 or 0 to it by
        // returning it. The vector comes in through arg, because a lambda used as a plain function
        // pointer cannot capture anything.
        static_cast<std::vector<int32_t> *>(arg)->push_back(sum);
        return std::string(tw->name).rfind("tw_sum_", 0) == 0 ? 1 : 0;
    };
    // Counts every typed window in the list, the two made here included, to check that the
    // function was called once for each.
    int32_t others = 0;
    for (typed_window *tw = typed_window_list(); tw != nullptr; tw = tw->next)
        others++;
    EXPECT_EQ(for_each_typed_window(fn, &seen), 2);
    ASSERT_EQ(int(seen.size()), others);
    EXPECT_EQ(seen[0], 0);
    // The two windows made here are newest and so visited first. The first call gets 0, the second
    // gets the 1 returned by the first.
    EXPECT_EQ(seen[1], 1);
}

TEST(ProcesSelection, EntryOutsideTheRangeIsReportedAndChangesNothing)
{
    scoped_typed_windows tws;
    typed_window *tw = tws.add("tw_range");
    // Entry 4 is the last valid one. Its known contents let the loop tell a match from a refusal.
    set_proces_selection(tw, 4, 7, handler_answer, selected_a);
    const struct {
        int32_t entry;
        const char *message;
    } cases[] = {
        {5, "set_proces_selection : name \"tw_range\" entry 5 not in range 0-4\n"},
        {-1, "set_proces_selection : name \"tw_range\" entry -1 not in range 0-4\n"},
        {4, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        CaptureStdout();
        // Runs before the set below, so for entry 4 it still finds key 7. For an entry out of
        // range it prints the message and answers 0.
        int32_t found = test_proces_selection(tw, c.entry, 7, handler_answer, selected_a);
        EXPECT_EQ(GetCapturedStdout(), c.message);
        EXPECT_EQ(found, c.entry == 4 ? 1 : 0);
        // Captured separately from the test call, because both functions report under the same
        // name and one message could otherwise stand in for the other.
        CaptureStdout();
        set_proces_selection(tw, c.entry, 9, handler_answer, selected_b);
        EXPECT_EQ(GetCapturedStdout(), c.message);
    }
    // Only entry 4 changed; the out-of-range calls wrote nowhere.
    EXPECT_EQ(tw->current.entries[4].key, 9);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(tw->current.entries[i].key, 0);
}

TEST(ProcesSelection, TestMatchesKeySelectedAndTheHandlerOrAnEmptyHandler)
{
    scoped_typed_windows tws;
    typed_window *tw = tws.add("tw_test_entry");
    set_proces_selection(tw, 1, 3, handler_answer, selected_a);
    // Same key and callback as entry 1 but without a handler, to show how an empty handler is
    // matched.
    set_proces_selection(tw, 2, 3, nullptr, selected_a);
    const struct {
        int32_t entry, key;
        pick_handler_func handler;
        selected_callback_func selected;
        int32_t expected;
    } cases[] = {
        {1, 3, handler_answer, selected_a, 1},
        {1, 4, handler_answer, selected_a, 0}, // other key
        {1, 3, handler_answer, selected_b, 0}, // other selected callback
        {1, 3, nullptr, selected_a, 0},        // other handler
        {2, 3, handler_answer, selected_a, 1}, // the entry has no handler
    };
    // An entry stored without a handler matches whichever handler is asked for, as entry 2 shows.
    // It does not work the other way round: asking for null does not match entry 1, which has one.
    for (const auto &c : cases)
        EXPECT_EQ(test_proces_selection(tw, c.entry, c.key, c.handler, c.selected), c.expected)
            << "entry " << c.entry << " key " << c.key;
}

TEST(ProcesSelection, SelectSetsSwitchOnlyTheWindowsThatSavedThem)
{
    scoped_typed_windows tws;
    typed_window *saver = tws.add("tw_sets_saver");
    typed_window *newcomer = tws.add("tw_sets_new");
    // The saver keeps key 1 under "points"; then both windows get key 2.
    set_proces_selection(saver, 0, 1, handler_answer, selected_a);
    save_proces_selection(saver, "points");
    set_proces_selection(saver, 0, 2, handler_answer, selected_b);
    set_proces_selection(newcomer, 0, 2, handler_answer, selected_b);

    // Goes over the typed windows and switches those that have a saved record of this name. The
    // saver returns to key 1, while the newcomer has none and keeps key 2.
    restore_proces_selection_all("points");
    EXPECT_EQ(saver->current.entries[0].key, 1);
    EXPECT_EQ(saver->current.entries[0].selected, selected_a);
    EXPECT_EQ(newcomer->current.entries[0].key, 2);
    EXPECT_EQ(newcomer->current.entries[0].selected, selected_b);
    // The restore does not create a record for a window that lacks one.
    EXPECT_EQ(find_proces_selection(newcomer, "points"), nullptr);

    // Saving again overwrites the one saved record, adds none.
    save_proces_selection_all("points");
    proces_selection *points = find_proces_selection(newcomer, "points");
    ASSERT_NE(points, nullptr);
    // Saving for all windows did give the newcomer a record, with its present key 2.
    EXPECT_EQ(points->entries[0].key, 2);
    set_proces_selection(saver, 0, 5, nullptr, nullptr);
    save_proces_selection(saver, "points");
    EXPECT_EQ(find_proces_selection(saver, "points")->entries[0].key, 5);
    // The chain starts at the current selection inside the window and holds one saved record,
    // "points", although that name was saved three times for this window.
    EXPECT_EQ(saver->current.next->next, nullptr);
    // The window's own name names the current selection, which stays.
    EXPECT_EQ(find_proces_selection(saver, "tw_sets_saver"), &saver->current);
}

TEST(PickDispatch, EntriesRunFromFourDownWhenTheWindowFixedInstancesDoNotAnswer)
{
    scoped_typed_windows tws;
    typed_window *tw = tws.add("tw_pick");
    display_window *dw = add_display_window("dw_pick", nullptr, 1);
    ASSERT_NE(dw, nullptr);
    // Without this binding the dispatch has no entries to run and answers 0.
    connect_typed_window(dw, "tw_pick");
    // Entries 1 and 2 stay empty. The dispatch passes over them, which is why the log below has
    // three handler lines.
    set_proces_selection(tw, 0, 1, handler_answer, selected_a);
    set_proces_selection(tw, 3, 4, handler_answer, selected_b);
    set_proces_selection(tw, 4, 5, handler_answer, nullptr);
    // This registration is program-wide, so it is undone further down in the test.
    set_pick_2D_display_window(fixed_pick);

    fixed_answer = 0;
    calls().clear();
    // The answers are 50, 40 and 10, in the order of the entries 4, 3 and 0. A non-zero answer
    // from an entry does not stop the others, and the last one is returned.
    EXPECT_EQ(pick_display_window(dw, 12, 34), 10); // the last handler's answer
    EXPECT_EQ(calls(), (std::vector<std::string>{"fixed", "dw_pick key 5 none at 12,34",
                                                 "dw_pick key 4 b at 12,34",
                                                 "dw_pick key 1 a at 12,34"}));

    // The same dispatch again, from the remembered arguments.
    calls().clear();
    // Takes no arguments: the window and the position 12, 34 come from the last pick.
    EXPECT_EQ(repick_display_window(), 10);
    // Four entries are the window-fixed pick and the three handlers, so a repick goes through the
    // whole dispatch again.
    EXPECT_EQ(calls().size(), 4u);
    EXPECT_EQ(calls()[3], "dw_pick key 1 a at 12,34");

    // A window-fixed answer ends the dispatch: no entry runs.
    fixed_answer = 3;
    calls().clear();
    EXPECT_EQ(pick_display_window(dw, 1, 2), 3);
    EXPECT_EQ(calls(), std::vector<std::string>{"fixed"});

    // Without a registered window-fixed pick the entries run at once.
    set_pick_2D_display_window(nullptr);
    calls().clear();
    EXPECT_EQ(pick_display_window(dw, 1, 2), 10);
    EXPECT_EQ(calls().size(), 3u);

    // A deleted window is no longer repicked.
    del_display_window(dw);
    calls().clear();
    // The remembered window is forgotten when it is deleted, so the repick has nothing to work on
    // and answers 0.
    EXPECT_EQ(repick_display_window(), 0);
    EXPECT_TRUE(calls().empty());
}

TEST(PickDispatch, WindowWithoutTypedWindowAnswersZero)
{
    display_window *dw = add_display_window("dw_pick_bare", nullptr, 1);
    calls().clear();
    // A window that shows nothing has no selection entries, and a null window is answered in the
    // same way.
    EXPECT_EQ(pick_display_window(dw, 0, 0), 0);
    EXPECT_EQ(pick_display_window(nullptr, 0, 0), 0);
    EXPECT_TRUE(calls().empty());
    del_display_window(dw);
}

} // namespace
