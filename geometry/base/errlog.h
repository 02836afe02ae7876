// The kernel's error log and the global debug word.
//
// Errors are reported with debug_message(): one line "name: message" on the
// debug stream (standard error). Trace lines are printed by the routines
// themselves, under a bit of the debug word, in the form "name : message" on
// standard output, flushed at once (see trace()).
#pragma once

#include <cstdint>
#include <cstdio>

// Bits of the debug word.
inline constexpr int32_t DEBUG_TRACE = 0x2;    // entry and progress traces
inline constexpr int32_t DEBUG_DETAIL = 0x4;   // pick, selection, window details
inline constexpr int32_t DEBUG_EVENTS = 0x8;   // event masks and drawing
inline constexpr int32_t DEBUG_MATRIX = 0x10;  // matrix checks of window mapping

// Writes "name: " + formatted message + "\n" to the debug stream when level
// has bit 0 set or shares a bit with the level mask. Always returns 1.
int debug_message(int level, const char *name, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Sets the global debug word (called once at start-up from the "debug" option).
void set_debug_flags(int32_t n);

// The global debug word.
int32_t debug_flags();

// Opens the file "debug" in the current directory as the debug stream.
// Returns 1; on failure reports on the old stream, which stays.
int open_debug_file();

// Redirects the debug stream (tests capture the log this way). Null restores
// standard error.
void set_debug_stream(FILE *f);

// Prints a trace line "name : message" on standard output and flushes, when
// any of the given bits is set in the debug word.
void trace(int32_t bits, const char *name, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
