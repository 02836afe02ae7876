// The numbered error line of the file routines and the answer to their
// overwrite question. Plain standard output; no X.
#pragma once

#include <cstdint>

// Prints "errormsg: <number>" and a newline on standard output and flushes.
void print_errormsg(int32_t number);

// The answer to "overwrite ?": always yes (1).
int32_t confirm_yes();
