// Command line and main flow of the mesh converter.
#pragma once

namespace tessum {

// Output forms, by their command-line option.
enum class OutputForm { binary = 0, text = 1, vbl = 2, dxf = 3 };

// Runs the converter on the command line; returns the exit status.
int tessum_main(int argc, char** argv);

}  // namespace tessum
