// What the kernel's error log writes, captured for the tests.
#pragma once

#include <cstdio>
#include <string>

#include "base/errlog.h"

namespace logcapture {

// Captures what the error log writes while it is alive.
class LogCapture {
  public:
    LogCapture() : file_(tmpfile()) { set_debug_stream(file_); }
    ~LogCapture()
    {
        set_debug_stream(nullptr);
        fclose(file_);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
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

}  // namespace logcapture
