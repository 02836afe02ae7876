/*
 * Turns the command line into a start_options record and derives the redraw passes of a profiling
 * run from it. read_start_options asks find_option for plain switches and option_value for words
 * that need a value. The *_given flags keep an absent option apart from one given as 0.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

int find_option(const char *name, int argc, const char *const argv[])
{
    // Index 0 is never examined, which leaves 0 free to mean "no match". With {"kurvo", "-debug",
    // "3", "debug", "5"} the search for "debug" stops at 3, so option_value yields "5".
    for (int i = argc - 1; i >= 1; i--) {
        const char *w = argv[i];
        if (w == nullptr)
            continue;
        if (strcmp(w, name) == 0 || (w[0] == '-' && strcmp(w + 1, name) == 0))
            return i;
    }
    return 0;
}

const char *option_value(const char *name, int argc, const char *const argv[])
{
    int i = find_option(name, argc, argv);
    if (i == 0 || i + 1 >= argc)
        return nullptr;
    return argv[i + 1];
}

namespace {

// Decimal value as strtol reads it (no check of the text).
int32_t decimal(const char *text)
{
    return static_cast<int32_t>(strtol(text, nullptr, 10));
}

} // namespace

start_options read_start_options(int argc, const char *const argv[])
{
    start_options o;
    o.test = find_option("test", argc, argv) != 0;
    if (const char *v = option_value("debug", argc, argv)) {
        o.debug_given = true;
        o.debug = decimal(v);
    }
    if (const char *v = option_value("font", argc, argv)) {
        o.font_given = true;
        o.font = v;
    }
    o.xdebug = find_option("xdebug", argc, argv) != 0;
    if (const char *v = option_value("wire", argc, argv)) {
        o.wire_given = true;
        o.wire = decimal(v);
    }
    // A profiling option without a value is still present.
    if (int i = find_option("prof", argc, argv)) {
        o.prof = true;
        // A bare "prof" as the last word stores 0, which profile_passes turns into 100 passes.
        o.prof_value = i + 1 < argc ? decimal(argv[i + 1]) : 0;
    }
    if (int i = find_option("prof3", argc, argv)) {
        o.prof3 = true;
        o.prof3_value = i + 1 < argc ? decimal(argv[i + 1]) : 0;
    }
    if (const char *v = option_value("f", argc, argv)) {
        o.model_given = true;
        o.model = v;
    }
    return o;
}

int32_t profile_passes(const start_options &o, bool *all_windows)
{
    if (all_windows != nullptr)
        *all_windows = false;
    // Tested before prof3, so with both given all_windows stays false.
    if (o.prof)
        return o.prof_value <= 4 ? 100 : o.prof_value;
    if (o.prof3) {
        if (all_windows != nullptr)
            *all_windows = true;
        return o.prof3_value <= 4 ? 50 : o.prof3_value;
    }
    return 0;
}
