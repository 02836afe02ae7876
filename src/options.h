// The command line of kurvo: option words matched with or without one
// leading '-', the last occurrence winning, an option's value the next word.
#pragma once

#include <cstdint>
#include <string>

// Index of the last word (from argc-1 down to 1) equal to name, directly or
// after one leading '-'; 0 when no word matches.
int find_option(const char *name, int argc, const char *const argv[]);

// The value word of an option, null when the option is absent or is the
// last word.
const char *option_value(const char *name, int argc, const char *const argv[]);

// The start-up options, read once from the command line before the toolkit
// sees it (Xt removes the words it knows from argv).
struct start_options {
    bool test = false;        // "test"
    bool debug_given = false; // "debug" n
    int32_t debug = 0;
    bool font_given = false; // "font" name
    std::string font;
    bool xdebug = false;     // "xdebug"
    bool wire_given = false; // "wire" n
    int32_t wire = 0;
    bool prof = false; // "prof" [n]
    int32_t prof_value = 0;
    bool prof3 = false; // "prof3" [n]
    int32_t prof3_value = 0;
    bool model_given = false; // "f" name
    std::string model;
};

start_options read_start_options(int argc, const char *const argv[]);

// Redraw passes of a profiling run: "prof" n (default 100) wins over
// "prof3" n (default 50); a value of 4 or less means the default. 0 when
// neither option is given.
int32_t profile_passes(const start_options &o, bool *all_windows);
