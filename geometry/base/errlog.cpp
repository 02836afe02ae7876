/*
 * Routes messages to a switchable stream and trace lines to standard output. Both paths share one
 * state record, but messages are filtered by level and traces by the debug word, so changing the
 * word leaves messages alone.
 */
#include "base/errlog.h"

#include <cstdarg>

namespace {

struct DebugState {
    FILE *stream = nullptr;  // null means standard error
    int32_t level_mask = 0;
    int32_t word = 0;
};

DebugState &state()
{
    // Built on first use, so that calls from other static initializers find it ready.
    static DebugState s;
    return s;
}

FILE *debug_stream()
{
    return state().stream ? state().stream : stderr;
}

}  // namespace

int debug_message(int level, const char *name, const char *format, ...)
{
    if ((level & 1) == 0 && (level & state().level_mask) == 0)
        return 1;
    FILE *f = debug_stream();
    fprintf(f, "%s: ", name);
    va_list ap;
    va_start(ap, format);
    vfprintf(f, format, ap);
    va_end(ap);
    fputc('\n', f);
    return 1;
}

void set_debug_flags(int32_t n)
{
    state().word = n;
}

int32_t debug_flags()
{
    return state().word;
}

int open_debug_file()
{
    FILE *f = fopen("debug", "w");
    if (!f) {
        debug_message(1, "open_debug_file", "cannot open %s", "debug");
        return 1;
    }
    // Closed only once the new file is open: a failed open leaves the old stream in use.
    if (state().stream)
        fclose(state().stream);
    state().stream = f;
    return 1;
}

void set_debug_stream(FILE *f)
{
    state().stream = f;
}

void trace(int32_t bits, const char *name, const char *format, ...)
{
    if ((state().word & bits) == 0)
        return;
    printf("%s : ", name);
    va_list ap;
    va_start(ap, format);
    vprintf(format, ap);
    va_end(ap);
    fflush(stdout);
}
