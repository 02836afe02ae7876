// Command line and main flow of the converter.
#pragma once

#include <cstdio>

// Writes the script of the drawing read from `in` through the output channel
// (the settings of the converter are those of its last reset). Returns true
// when the drawing was read to its end.
bool convert_file(std::FILE* in);

// Runs one conversion as the program does and returns its exit status:
// 0 converted, 1 input or output could not be opened or written,
// 2 the drawing could not be read (not DXF, cut short or malformed), 255 help.
int run_brannik(int argc, char** argv);
