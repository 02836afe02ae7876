/*
 * Pins the text that debug_message sends to the log and trace sends to standard output, and which
 * levels or flags let a line through.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/errlog.h"
#include "logcapture.h"

using logcapture::LogCapture;

TEST(ErrorLog, WritesNameColonMessageLine)
{
    LogCapture log;
    EXPECT_EQ(debug_message(1, "nurbsalloc", "cannot malloc"), 1);
    EXPECT_EQ(debug_message(1, "nurbsdel", "nurbs has refcnt %d", 0), 1);
    EXPECT_EQ(log.text(), "nurbsalloc: cannot malloc\nnurbsdel: nurbs has refcnt 0\n");
}

TEST(ErrorLog, LevelWithoutBitZeroWritesNothing)
{
    LogCapture log;
    EXPECT_EQ(debug_message(0, "x", "hidden"), 1);
    // Level 2 is nonzero but has bit zero clear, so it is as silent as level 0; the return value
    // stays 1.
    EXPECT_EQ(debug_message(2, "x", "hidden"), 1);
    EXPECT_EQ(log.text(), "");
}

TEST(ErrorLog, TraceLinesFollowTheDebugWord)
{
    testing::internal::CaptureStdout();
    set_debug_flags(0);
    trace(DEBUG_TRACE, "cb_create", "hidden\n");
    set_debug_flags(6);
    trace(DEBUG_TRACE, "cb_create", "reason %d\n", 3);
    trace(DEBUG_DETAIL, "pick", "detail\n");
    trace(DEBUG_EVENTS, "draw", "hidden\n");
    // The flags outlive the test, so they go back to 0.
    set_debug_flags(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cb_create : reason 3\npick : detail\n");
}
