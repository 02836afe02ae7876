/*
 * Turns a command into the text run for one frame, and checks beforehand that such text fits the
 * limits for a whole range. The command is split at white space once, and the words are then
 * reused for each frame: a line is built by appending word after word, with the frame's number in
 * place of a word's first run. The limit check builds no lines; it works out the longest length
 * from the same run search and number formula, so a change to padding, spacing or numbering must
 * be made in both paths. No state is kept between calls.
 */
#include "framerun.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace quendo {

namespace {

bool is_run_char(char c) { return c == '?' || c == '#'; }

// The cast matters because isspace is undefined for negative values other than EOF, which bytes
// above 127 give where char is signed.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Smallest and largest number a run of the given kind takes over a non-empty
// range.  The value is monotonic in the frame, so the ends of the range give
// the extremes.
void run_value_bounds(bool shifted, const FrameSettings &s, int64_t &lo, int64_t &hi)
{
    int64_t a = frame_run_value(shifted, s.start, s);
    int64_t b = frame_run_value(shifted, s.end, s);
    lo = std::min(a, b);
    hi = std::max(a, b);
}

}  // namespace

int frame_digit_count(int64_t value)
{
    // An int64_t needs at most 20 characters with its sign, so the text and its NUL fit.
    char buf[32];
    return std::snprintf(buf, sizeof buf, "%" PRId64, value);
}

std::optional<FrameRun> find_frame_run(std::string_view word)
{
    std::size_t count = 0;
    // Goes one step past the last character so that a run ending the word is closed too.
    for (std::size_t i = 0; i <= word.size(); ++i) {
        if (i < word.size() && is_run_char(word[i])) {
            ++count;
            continue;
        }
        // In "a?#b" the run closes at i = 3 with count 2, giving pos 1, len 2 and shifted true; a
        // lone '?' or '#' stays literal.
        if (count >= 2)
            return FrameRun{i - count, count, word[i - 1] == '#'};
        count = 0;
    }
    return std::nullopt;
}

int64_t frame_run_value(bool shifted, int64_t f, const FrameSettings &s)
{
    if (!shifted)
        return f;
    // Reversed, with start 1, end 10 and shift 0, frame 1 gives 10 and frame 10 gives 1. Widening
    // to 64 bits before adding keeps the sum from overflowing.
    return s.reverse ? int64_t{s.shift} + (int64_t{s.end} - f) : int64_t{s.shift} + f;
}

void substitute_frame_run(std::string &line, std::string_view word, int64_t f,
                          const FrameSettings &s)
{
    std::optional<FrameRun> run = find_frame_run(word);
    if (!run) {
        line += word;
        return;
    }
    char number[32];
    int n = std::snprintf(number, sizeof number, "%" PRId64, frame_run_value(run->shifted, f, s));
    line += word.substr(0, run->pos);
    // A number longer than the run is written whole, never cut. Zeros go before a minus sign: -5
    // in a run of four gives "00-5".
    if (static_cast<std::size_t>(n) < run->len)
        line.append(run->len - static_cast<std::size_t>(n), '0');
    line.append(number, static_cast<std::size_t>(n));
    line += word.substr(run->pos + run->len);
}

std::vector<std::string> split_words(std::string_view command)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && is_blank(command[i]))
            ++i;
        std::size_t begin = i;
        while (i < command.size() && !is_blank(command[i]))
            ++i;
        // Trailing white space leaves begin at the end, and no empty word is added.
        if (i > begin)
            words.emplace_back(command.substr(begin, i - begin));
    }
    return words;
}

std::string build_command_line(const std::vector<std::string> &words, int64_t f,
                               const FrameSettings &s)
{
    std::string line;
    for (const std::string &w : words) {
        substitute_frame_run(line, w, f, s);
        line += ' ';
    }
    return line;
}

std::string check_command_limits(const std::vector<std::string> &words, const FrameSettings &s)
{
    char msg[160];
    if (words.size() > kMaxWords) {
        std::snprintf(msg, sizeof msg, "the command has %zu words, more than %zu", words.size(),
                      kMaxWords);
        return msg;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].size() > kMaxWordLength) {
            std::snprintf(msg, sizeof msg,
                          "word %zu of the command has %zu characters, more than %zu", i + 1,
                          words[i].size(), kMaxWordLength);
            return msg;
        }
    }
    // This must precede the bounds below, which assume a non-empty range.
    if (s.end < s.start)
        return {};  // no frame runs, so no number is ever formed

    // Longest command line of the range: each number is widest at one end.
    std::size_t longest = 0;
    for (const std::string &w : words) {
        std::size_t len = w.size();
        if (std::optional<FrameRun> run = find_frame_run(w)) {
            int64_t lo, hi;
            run_value_bounds(run->shifted, s, lo, hi);
            // Plain frames lie between two int32_t values, so only shifted ones can leave the
            // range.
            if (run->shifted && (lo < std::numeric_limits<int32_t>::min() ||
                                 hi > std::numeric_limits<int32_t>::max())) {
                std::snprintf(msg, sizeof msg,
                              "shifted frame numbers from %" PRId64 " to %" PRId64
                              " leave the 32-bit range",
                              lo, hi);
                return msg;
            }
            // Both ends are measured, as the smaller number can be the wider: -10 takes three
            // characters, 5 only one.
            std::size_t digits = static_cast<std::size_t>(
                std::max(frame_digit_count(lo), frame_digit_count(hi)));
            len = len - run->len + std::max(run->len, digits);
        }
        // The extra one is the space build_command_line puts after each word, the last included.
        longest += len + 1;
    }
    if (longest > kCommandLineSize - 1) {
        std::snprintf(msg, sizeof msg, "the command line would have %zu characters, more than %zu",
                      longest, kCommandLineSize - 1);
        return msg;
    }
    return {};
}

}  // namespace quendo
