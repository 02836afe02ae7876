// Frame numbers typed on standard input: one line of at most 100
// characters per frame.
#pragma once

#include <cstdint>
#include <cstdio>

// Longest line of standard input taken as a frame number.
inline constexpr int FRAME_LINE_SIZE = 100;
// Largest frame number taken from a typed line or answer (either sign).
inline constexpr long FRAME_NUMBER_LIMIT = 10000000;
enum class frame_line : int32_t { ok, end_of_input, too_long };
// Reads one line of at most FRAME_LINE_SIZE characters (without its
// newline) into buf (FRAME_LINE_SIZE + 1 bytes); the rest of a longer line
// is read and dropped, so that the next read starts on the next line.
frame_line read_frame_line(FILE *in, char *buf);
// The leading whole number of a line (blanks before it allowed); 0 when the
// line does not start with one or it lies outside +-1e7.
int32_t parse_frame_number(const char *line, int32_t *frame);
