// Pointer streams fed with synthetic events: drag values, the buttons that
// confirm and cancel, the axis lock, and the cursor index of each state.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "view/stream.h"
#include "x/cursors.h"

namespace {

// Collects what the running stream reports: drag values in order, the cancel argument of each end
// call, and the active flag seen during that call. The -1 means that no end call has come. The
// stream itself is global state, so the fixture resets both before each test.
struct stream_log {
    std::vector<std::pair<double, double>> drags;
    std::vector<int> ends;
    int active_at_end = -1;
};

stream_log &slog()
{
    static stream_log l;
    return l;
}

int record_drag(double x, double y)
{
    slog().drags.emplace_back(x, y);
    return 0;
}

// Reads the flag from inside the callback, which is the only moment that shows whether the stream
// was ended before its end function ran.
void record_end(int cancel)
{
    slog().ends.push_back(cancel);
    slog().active_at_end = current_stream().active;
}

// Zeroes the whole event union and fills the fields the filter needs. Positions are root
// coordinates, so y grows downwards.
XEvent button(int type, unsigned int b, int rx, int ry)
{
    XEvent e{};
    e.type = type;
    e.xbutton.button = b;
    e.xbutton.x_root = rx;
    e.xbutton.y_root = ry;
    return e;
}

// The default state says that button 2 is held, as in a real drag; tests pass another mask to
// break that.
XEvent motion(int rx, int ry, unsigned int state = Button2Mask)
{
    XEvent e{};
    e.type = MotionNotify;
    e.xmotion.x_root = rx;
    e.xmotion.y_root = ry;
    e.xmotion.state = state;
    return e;
}

class Stream : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_stream_state();
        slog() = stream_log{};
    }
    void TearDown() override { reset_stream_state(); }
    // A stream on no widget (no cursor) over a window width wide.
    void start(int32_t axes, float width = 400.0f)
    {
        // Without a widget there is no window to measure, so the width that scales the drags is
        // set by hand after the start.
        start_stream(nullptr, axes, record_drag, record_end);
        current_stream().stream_width = width;
    }
    // Takes a copy, so a temporary event can be passed although the filter wants an address.
    void send(XEvent e) { stream_event_filter_func(&e); }
};

TEST_F(Stream, DragTotalsOverTheWindowWidthYUpwards)
{
    start(3);
    send(button(ButtonPress, 2, 100, 100));
    send(motion(160, 120));
    send(motion(200, 150));
    ASSERT_EQ(slog().drags.size(), 2u);
    // Measured from the press, not from the previous motion: 100 / 400 = 0.25. The pointer went 50
    // down, giving -50 / 400 = -0.125; y is divided by the width as well.
    EXPECT_DOUBLE_EQ(slog().drags.back().first, 0.25);
    EXPECT_DOUBLE_EQ(slog().drags.back().second, -0.125);
}

TEST_F(Stream, MotionWithoutButtonTwoIsIgnored)
{
    start(3);
    send(button(ButtonPress, 2, 0, 0));
    send(motion(50, 0, 0));
    send(motion(50, 0, Button1Mask));
    EXPECT_TRUE(slog().drags.empty());
    // The ignored motions must not enter the totals either, or the next valid drag would jump.
    EXPECT_EQ(current_stream().totals[0], 0.0f);
}

TEST_F(Stream, SeveralDragsOfOneStreamAddUp)
{
    start(3);
    send(button(ButtonPress, 2, 0, 0));
    send(motion(10, 0));
    send(button(ButtonRelease, 2, 10, 0));
    EXPECT_EQ(current_stream().dragging, 0);
    // The way from 10 to 300 between the two drags does not count, because the press sets a new
    // reference point: 10 + 10 = 20.
    send(button(ButtonPress, 2, 300, 0));
    send(motion(310, 0));
    EXPECT_EQ(current_stream().totals[0], 20.0f);
    EXPECT_DOUBLE_EQ(slog().drags.back().first, 20.0 / 400.0);
}

TEST_F(Stream, FirstMotionWithoutAPressMeasuresFromItself)
{
    // Button 2 was already held when the stream started: no jump.
    start(3);
    send(motion(500, 500));
    send(motion(504, 500));
    // The first motion only sets the reference, so two motions give one drag of 4 / 400 = 0.01.
    ASSERT_EQ(slog().drags.size(), 1u);
    EXPECT_DOUBLE_EQ(slog().drags[0].first, 0.01);
}

TEST_F(Stream, AxesAreTheRequestCutByTheAllowedAxes)
{
    struct axes_case {
        int32_t allowed, requested, running;
    };
    // Requested 3 with allowed 2 runs as 2. In the first case 1 and 2 share no axis, and the
    // request is used as it stands instead of leaving a stream without axes.
    for (const axes_case &c : {axes_case{2, 1, 1}, axes_case{3, 1, 1}, axes_case{1, 3, 1},
                               axes_case{2, 3, 2}}) {
        reset_stream_state();
        set_stream_axes(c.allowed, 3 & ~c.allowed);
        start_stream(nullptr, c.requested, record_drag, record_end);
        EXPECT_EQ(current_stream().axes, c.running) << c.allowed << " " << c.requested;
    }
    // Only x: a diagonal drag moves in x alone.
    reset_stream_state();
    slog() = stream_log{};
    set_stream_axes(1, 2);
    start(3);
    send(button(ButtonPress, 2, 0, 0));
    send(motion(40, 40));
    EXPECT_DOUBLE_EQ(slog().drags[0].first, 0.1);
    EXPECT_DOUBLE_EQ(slog().drags[0].second, 0.0);
}

TEST_F(Stream, ConfirmAndCancelEndTheStreamFirst)
{
    for (unsigned int b : {1u, 3u}) {
        reset_stream_state();
        slog() = stream_log{};
        start(3);
        send(button(ButtonPress, b, 0, 0));
        // The end function gets 1 for button 3, which cancels, and 0 for button 1, which confirms.
        EXPECT_EQ(slog().ends, std::vector<int>{b == 3 ? 1 : 0});
        EXPECT_EQ(slog().active_at_end, 0);
        // Once ended, the stream takes no more events.
        XEvent e = button(ButtonPress, 3, 0, 0);
        EXPECT_EQ(stream_event_filter_func(&e), 0);
    }
}

TEST_F(Stream, EndedTwiceStaysEnded)
{
    start(3);
    end_stream();
    end_stream();
    EXPECT_EQ(current_stream().active, 0);
    XEvent e = button(ButtonPress, 1, 0, 0);
    EXPECT_EQ(stream_event_filter_func(&e), 0);
    // Ending from the program does not call the end function; only the buttons do.
    EXPECT_TRUE(slog().ends.empty());
}

TEST_F(Stream, ANewStreamEndsTheOldOneSilently)
{
    start(3);
    // The old stream gets neither a confirm nor a cancel, so its owner is not told.
    start(1);
    EXPECT_EQ(current_stream().active, 1);
    EXPECT_TRUE(slog().ends.empty());
}

TEST_F(Stream, NoWindowWidthNoDragValues)
{
    // A width of 0 cannot scale a drag. The pixels are still added up, but the drag function is
    // not called.
    start(3, 0.0f);
    send(button(ButtonPress, 2, 0, 0));
    send(motion(100, 0));
    EXPECT_TRUE(slog().drags.empty());
    EXPECT_EQ(current_stream().totals[0], 100.0f);
}

TEST_F(Stream, UnknownButtonMask)
{
    testing::internal::CaptureStdout();
    // An unknown button is reported and then treated as button 1.
    EXPECT_EQ(button_to_button_mask(4), unsigned(Button1Mask));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "button_to_button_mask : unknown button 4\n");
    EXPECT_EQ(button_to_button_mask(2), unsigned(Button2Mask));
    EXPECT_EQ(button_to_button_mask(3), unsigned(Button3Mask));
}

TEST(StreamCursor, IndexByAxesAndDrag)
{
    struct cursor_case {
        int32_t x, y, active, index;
    };
    // Both axes start at 1, x alone at 3 and y alone at 5; an active drag adds one.
    const cursor_case cases[] = {
        {1, 1, 0, 1}, {1, 1, 1, 2}, {1, 0, 0, 3}, {1, 0, 1, 4}, {0, 1, 0, 5}, {0, 1, 1, 6},
    };
    for (const cursor_case &c : cases)
        EXPECT_EQ(stream_cursor_index(c.x, c.y, c.active), c.index);
}

TEST(StreamCursor, IndexChecks)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_cursor_index(10), 0);
    EXPECT_EQ(check_cursor_index(-1), 0);
    // The last valid index passes without a message, so the output holds just the two refused
    // ones, in call order.
    EXPECT_EQ(check_cursor_index(9), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "set_cursor : index 10 < 0 or index 10 >= 10\n"
              "set_cursor : index -1 < 0 or index -1 >= 10\n");
}

} // namespace
