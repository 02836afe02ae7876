// The command line of quendo: options, frame numbers and the usage text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "framerun.h"

namespace quendo {

// Exit status for a command line that cannot be run as given.
inline constexpr int kBadCommandLine = 2;

struct CommandLine {
    FrameSettings frames;
    std::optional<std::string> command;  // -c, the last one given
};

// Reads a frame number, shift or bound: a whole decimal number in the 32-bit
// range, nothing else.  On failure `why` says what is wrong with it.
bool parse_frame_number(const char *text, int32_t &value, std::string &why);

// Parses the options with getopt.  -h prints the usage text and goes on;
// unknown options are reported and skipped.  Returns 0 when the command line
// can be used, otherwise kBadCommandLine after a message on standard error
// (a number that is malformed or out of range, an option without its value,
// a word outside the options).
int parse_command_line(int argc, char **argv, CommandLine &cl);

// The usage text, with its examples, on `out`.
void show_usage(FILE *out);

}  // namespace quendo
