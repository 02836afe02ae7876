// Command line and main flow of the converter.
#pragma once

// Runs one conversion as the program does and returns its exit status:
// 0 converted, 1 input or output could not be opened or written,
// 2 the drawing could not be read (not DXF, cut short or malformed), 255 help.
int run_brannik(int argc, char** argv);
