// Script output channel: every script line goes through script_printf, which
// formats it, appends a newline and delivers it to a file, standard output or
// one TCP client, plain or scrambled line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Formats one line printf-style, appends "\n" and delivers it. Returns the
// number of bytes written in file mode (-1 on failure) and 0 in socket mode.
int script_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Delivers a line already formatted (without its newline), as
// script_printf("%s", text) would.
int script_line(const char* text, std::size_t len);

// Delivers several whole lines at once: `text` holds them with their
// newlines. Each line reaches its destination as script_line would deliver
// it; plain output takes them in one write. Returns the number of bytes
// written (-1 when a line failed) in file mode and 0 in socket mode.
long script_lines(const char* text, std::size_t len);

// Opens the destination named by `name`: "" standard output, "socket:PORT" a
// TCP server waiting for one client, anything else a file (".prx" appended
// when the name does not contain it). A file is written to a temporary file
// beside it, put in place by commit_script_output. A later destination drops
// an earlier file unwritten. Returns 0 on success, 1 when the file cannot be
// created. A bad port or a failing socket ends the program with 1.
int open_script_output(const char* name);

// Closes the output (once). Returns 0 when every line reached its destination,
// non-zero when a write, flush or close failed or the socket client went away.
int close_script_output();

// Puts the closed script file in place of the file of its name. Returns 0
// (also for the other destinations) or the error number of a failed rename.
int commit_script_output();

// Drops the script file of a failed run: any file of its name stays as it
// was. Also done at exit for a file that was never committed.
void discard_script_output();

// Forgets the output (name and stream); decision, marker and socket remain.
void reset_script_output();

// Returns the whole channel to its start state (tests and in-process runs).
void reset_script_channel();

// Sends every later line to an already open stream (tests, benchmarks). The
// channel neither closes nor registers anything for this stream.
void attach_script_stream(std::FILE* stream);

int set_finish_at_exit(int value);
int finish_at_exit();

// The file the script replaces when it is committed (a symbolic link
// followed), or "" when the output is not a file written through a temporary.
std::string script_output_target();

// The name of the opened output ("stdout", "socket:", the file name) or "".
const std::string& script_output_name();

// Scrambled form. Each line is scrambled byte by byte with the state reset to
// 0 at its start: out = (p mod 7) ^ key[state] ^ c, next state = (out + 3) & 7.
inline constexpr unsigned char kScrambleKey[8] = {0xA7, 0x93, 0xD1, 0xBC, 0x8E, 0xF5, 0xC2, 0x99};
inline constexpr unsigned char kScrambleMarker[5] = {0x80, 0x80, 0x80, 0x80, 0x0A};

// Scrambles one byte at position `pos` and advances `state`.
unsigned char scramble_byte(unsigned char c, std::size_t pos, int& state);
