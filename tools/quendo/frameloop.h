// Running the command once per frame through the shell.
#pragma once

#include <string>
#include <vector>

#include "framerun.h"

namespace quendo {

// Prints the banner, then for every frame from start to end echoes the
// substituted command line on standard output and runs it with "/bin/sh -c".
// A failing command does not stop the loop.  Returns 0 when every frame
// command exited with status 0 (or when the range is empty), 1 when any
// failed, or when the command lines could not be written to standard
// output (each frame still runs; the problem is reported once).  SIGINT or
// SIGQUIT, sent to quendo (alone or with its process group) or ending a
// frame's command, stops the loop after the running frame, and quendo then
// ends by the same signal so that its caller sees the interrupt.
int run_frames(const std::string &command, const std::vector<std::string> &words,
               const FrameSettings &s);

}  // namespace quendo
