// Frame-number substitution into the words of a command.
//
// In each word the first run of two or more '?' or '#' characters is replaced
// by a frame number: the plain frame when the run ends in '?', the shifted
// (and optionally reversed) frame when it ends in '#'.  The number is padded
// on the left with '0' to the run's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quendo {

// Limits of the command: words and their length, and the size of the command
// line handed to the shell (terminating NUL included).
inline constexpr std::size_t kMaxWords = 255;
inline constexpr std::size_t kMaxWordLength = 511;
inline constexpr std::size_t kCommandLineSize = 131072;

// The range and the substitution settings of one run.
struct FrameSettings {
    int32_t start = 0;
    int32_t end = 100;
    int32_t shift = 0;
    bool reverse = false;
};

// The first run of a word: where it starts, how long it is, and whether it
// takes the shifted number (it ends in '#').
struct FrameRun {
    std::size_t pos = 0;
    std::size_t len = 0;
    bool shifted = false;
};

// Number of characters of the value's decimal text, a minus sign included.
int frame_digit_count(int64_t value);

// The first run of two or more '?'/'#' characters in the word, if any.
std::optional<FrameRun> find_frame_run(std::string_view word);

// The number a run of the given kind stands for at frame f.
int64_t frame_run_value(bool shifted, int64_t f, const FrameSettings &s);

// Appends the word to the command line with its first run replaced by the
// number for frame f.
void substitute_frame_run(std::string &line, std::string_view word, int64_t f,
                          const FrameSettings &s);

// The command split into its maximal runs of non-white-space characters.
std::vector<std::string> split_words(std::string_view command);

// The command line for frame f: every word substituted and followed by one
// space.
std::string build_command_line(const std::vector<std::string> &words, int64_t f,
                               const FrameSettings &s);

// Checks that the words fit their limits and that every command line of the
// range fits the command-line buffer, with shifted numbers inside the 32-bit
// range.  Returns an empty string when they do, otherwise the reason.
std::string check_command_limits(const std::vector<std::string> &words, const FrameSettings &s);

}  // namespace quendo
