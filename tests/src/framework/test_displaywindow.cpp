// Display windows: the sorted list, the bindings to typed windows and
// cameras, the current window with its hooks and the stream gain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/typedwindow.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Display windows made by a test, removed again at its end.
struct scoped_windows {
    std::vector<display_window *> made;
    display_window *add(const char *name, int32_t buffers = 2)
    {
        display_window *dw = add_display_window(name, nullptr, buffers);
        made.push_back(dw);
        return dw;
    }
    ~scoped_windows()
    {
        for (display_window *dw : made)
            if (find_display_window(dw->name) == dw)
                del_display_window(dw);
    }
};

// A camera record filled by hand: traf's element (3,3) is the zoom.
camera make_camera(const char *name, float zoom, camera *next = nullptr)
{
    // The braces zero the fields not set below. The record lives in the caller's variable, outside
    // the lists that add_camera fills, so it must outlive whatever is made to point at it.
    camera c{};
    copy_name(c.name, name);
    // Indices 0, 5, 10 and 15 are the diagonal, so this writes the identity before element 15 is
    // replaced by the zoom.
    for (int i = 0; i < 16; i++)
        c.traf[i] = i % 5 == 0 ? 1.0f : 0.0f;
    c.traf[15] = zoom;
    c.next = next;
    return c;
}

// Walks the program-wide list in its own order and keeps the matching names, so that windows left
// by other tests do not disturb the comparison. The call rfind(prefix, 0) can match at position 0
// only, which makes it a test for the beginning of the name.
std::vector<std::string> names_with_prefix(const std::string &prefix)
{
    std::vector<std::string> names;
    for (display_window *dw = display_window_list(); dw != nullptr; dw = dw->next)
        if (std::string(dw->name).rfind(prefix, 0) == 0)
            names.push_back(dw->name);
    return names;
}

TEST(DisplayWindow, ListStaysSortedByName)
{
    scoped_windows w;
    // The names are added out of order. "dw_sort10" tells string order from numeric order: it
    // comes after "dw_sort1", which is its beginning, and before "dw_sort2", because '1' is less
    // than '2'.
    for (const char *name : {"dw_sort3", "dw_sort1", "dw_sort2", "dw_sort10"})
        ASSERT_NE(w.add(name), nullptr);
    EXPECT_EQ(names_with_prefix("dw_sort"),
              (std::vector<std::string>{"dw_sort1", "dw_sort10", "dw_sort2", "dw_sort3"}));
    // The whole list is sorted, whatever else is in it.
    for (display_window *dw = display_window_list(); dw != nullptr && dw->next != nullptr;
         dw = dw->next)
        EXPECT_LE(std::string(dw->name), std::string(dw->next->name));
}

TEST(DisplayWindow, NewRecordStartsUnboundAndAnExistingNameKeepsItsBuffers)
{
    scoped_windows w;
    display_window *dw = w.add("dw_fresh", 3);
    ASSERT_NE(dw, nullptr);
    EXPECT_EQ(dw->slot, -1);
    EXPECT_EQ(dw->slot_open, 0);
    EXPECT_EQ(dw->enabled, 1);
    EXPECT_EQ(dw->forced, 1);
    EXPECT_EQ(dw->cam, nullptr);
    EXPECT_EQ(dw->tw, nullptr);
    // Asks for one buffer under a name that has three. The present record is returned and the new
    // count is ignored.
    EXPECT_EQ(add_display_window("dw_fresh", nullptr, 1), dw);
    EXPECT_EQ(dw->num_buffers, 3);
    EXPECT_EQ(find_display_window("dw_fresh"), dw);
}

TEST(DisplayWindow, BufferCountOutsideOneToThreeIsRefused)
{
    // 0 and 4 are the nearest counts outside the permitted range of 1 to 3.
    for (int32_t n : {0, 4, -1}) {
        CaptureStdout();
        EXPECT_EQ(add_display_window("dw_bad_buffers", nullptr, n), nullptr);
        EXPECT_EQ(GetCapturedStdout(), "add_display_window : num_buffers must be > 0 and <= 3 (" +
                                           std::to_string(n) + ")\n");
    }
    // A refused call must not leave a half-made record in the list.
    EXPECT_EQ(find_display_window("dw_bad_buffers"), nullptr);
}

TEST(DisplayWindow, ConnectingTypedWindowsAndCameras)
{
    scoped_windows w;
    typed_window *tw = add_typed_window("tw_dw_connect");
    camera xz = make_camera("xz", 0.5f);
    camera xy = make_camera("xy", 3.0f, &xz);
    // The cameras are locals chained by hand, xy first and then xz. A typed window offers its
    // cameras through this pointer, and connect_camera searches them by name.
    tw->cameras = &xy;
    display_window *dw = w.add("dw_connect");

    // Without a camera, a null name looks for "" and says nothing.
    dw->forced = 0;
    EXPECT_EQ(connect_typed_window(dw, "tw_dw_connect"), tw);
    EXPECT_EQ(dw->forced, 1);
    dw->forced = 0;
    // A known gain of 4 goes in before the calls that must not touch it, so that any change shows.
    set_stream_gain(4.0f);
    CaptureStdout();
    connect_camera(dw, nullptr);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(dw->cam, nullptr);
    EXPECT_STREQ(display_camera_name(dw), "");

    CaptureStdout();
    // An unknown name is reported, and the window keeps its state: no camera is bound and no
    // redraw is forced.
    connect_camera(dw, "yz");
    EXPECT_EQ(GetCapturedStdout(), "connect_camera : cannot find camera \"yz\"\n");
    EXPECT_EQ(dw->forced, 0);

    connect_camera(dw, "xy");
    EXPECT_EQ(dw->cam, &xy);
    EXPECT_EQ(dw->forced, 1);
    // Binding a camera brings the gain to twice its zoom: 2 * 3.0 = 6 here, and 2 * 0.5 = 1 for xz
    // further down.
    EXPECT_FLOAT_EQ(stream_gain(), 6.0f);
    EXPECT_STREQ(display_camera_name(dw), "xy");

    // The same camera again, or the present one by a null name: nothing.
    dw->forced = 0;
    // Set back to 4, because a needless second binding to xy would bring the gain to 6 again.
    set_stream_gain(4.0f);
    connect_camera(dw, "xy");
    connect_camera(dw, nullptr);
    EXPECT_EQ(dw->forced, 0);
    EXPECT_FLOAT_EQ(stream_gain(), 4.0f);

    connect_camera(dw, "xz");
    EXPECT_FLOAT_EQ(stream_gain(), 1.0f);

    // Rebinding to the same typed window forces nothing; an unknown name
    // unbinds and forces.
    dw->forced = 0;
    connect_typed_window(dw, "tw_dw_connect");
    EXPECT_EQ(dw->forced, 0);
    // The lookup fails and the window loses its typed window. That counts as a change, so forced
    // is set.
    EXPECT_EQ(connect_typed_window(dw, "tw_no_such"), nullptr);
    EXPECT_EQ(dw->tw, nullptr);
    EXPECT_EQ(dw->forced, 1);
    // A window without typed window takes no camera.
    CaptureStdout();
    connect_camera(dw, "xy");
    EXPECT_EQ(GetCapturedStdout(), "");
    // Takes the local cameras off the typed window before it is deleted, so that the deletion does
    // not meet records living on the stack.
    tw->cameras = nullptr;
    del_typed_window(tw);
}

// What the current-window hooks saw.
std::vector<std::string> &hook_calls()
{
    static std::vector<std::string> c;
    return c;
}

// Writes one string per call: the number in the hook's data, the window's name and the on flag. "2
// dw_cur_a 1" means that the hook registered with 2 saw dw_cur_a become current; a final 0 means
// it stopped being current.
void record_hook(display_window *dw, opdata *data, int32_t on)
{
    hook_calls().push_back(std::to_string(data->cell[0].i) + " " + dw->name + " " +
                           std::to_string(on));
}

TEST(CurrentWindow, HooksRunForTheOldAndTheNewWindowButNotOnReselection)
{
    scoped_windows w;
    display_window *a = w.add("dw_cur_a");
    display_window *b = w.add("dw_cur_b");
    camera cam = make_camera("xy", 2.5f);
    // Bound by hand, not through connect_camera, so the gain changes only when b becomes current.
    b->cam = &cam;
    // Starts from no current window, so that the first selection below has no old window to
    // announce.
    set_current_display_window(nullptr);

    // The hooks stay registered for the whole run. If the test is repeated in one process, a
    // second registration would double the recorded calls.
    static bool registered = false;
    if (!registered) {
        registered = true;
        opdata d{};
        d.cell[0].i = 1;
        add_cw_callback(record_hook, &d);
        d.cell[0].i = 2; // the first hook kept its own copy
        add_cw_callback(record_hook, &d);
    }

    hook_calls().clear();
    set_current_display_window(a);
    // The hook added last runs first. There is no entry ending in 0, because no window was current
    // before.
    EXPECT_EQ(hook_calls(), (std::vector<std::string>{"2 dw_cur_a 1", "1 dw_cur_a 1"}));
    EXPECT_EQ(current_display_window(), a);
    EXPECT_EQ(reselected_display_window(), nullptr);

    hook_calls().clear();
    set_current_display_window(a);
    EXPECT_TRUE(hook_calls().empty());
    // Selecting the current window again runs no hook but leaves a trace here. Selecting a
    // different window sets it back to null.
    EXPECT_EQ(reselected_display_window(), a);

    set_stream_gain(4.0f);
    hook_calls().clear();
    set_current_display_window(b);
    // Both hooks first hear that the old window is left, and only then does either hear of the new
    // one.
    EXPECT_EQ(hook_calls(), (std::vector<std::string>{"2 dw_cur_a 0", "1 dw_cur_a 0",
                                                      "2 dw_cur_b 1", "1 dw_cur_b 1"}));
    EXPECT_EQ(reselected_display_window(), nullptr);
    // The camera of b has zoom 2.5, which gives 2 * 2.5 = 5.
    EXPECT_FLOAT_EQ(stream_gain(), 5.0f);

    // A deleted current window is current no more.
    del_display_window(b);
    EXPECT_EQ(current_display_window(), nullptr);
    hook_calls().clear();
    // Going from no window to no window has nothing to announce, so the hooks stay silent.
    set_current_display_window(nullptr);
    EXPECT_TRUE(hook_calls().empty());
}

TEST(DisplayWindow, DeletingAnUnknownWindowSaysSo)
{
    display_window stranger{};
    CaptureStdout();
    del_display_window(&stranger);
    // This message ends without a line break, and the comparison is exact.
    EXPECT_EQ(GetCapturedStdout(), "del_display_window : cannot find dw");
}

} // namespace
