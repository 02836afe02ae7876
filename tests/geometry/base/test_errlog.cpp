#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/errlog.h"

namespace {

// Captures what the error log writes while it is alive.
class LogCapture {
public:
    LogCapture() : file_(tmpfile()) { set_debug_stream(file_); }
    ~LogCapture()
    {
        set_debug_stream(nullptr);
        fclose(file_);
    }
    std::string text()
    {
        fflush(file_);
        rewind(file_);
        std::string s;
        int c;
        while ((c = fgetc(file_)) != EOF)
            s.push_back(static_cast<char>(c));
        return s;
    }

private:
    FILE *file_;
};

}  // namespace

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
    set_debug_flags(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cb_create : reason 3\npick : detail\n");
}
