// The last-error word shared by the directory lister and the built-in
// outline font reader: the number of the last error either of them met
// (0 for none).
#pragma once

#include <cstdint>

// Error numbers of the lister.
inline constexpr int32_t LIST_ERR_MEMORY = 781;   // building a list failed
inline constexpr int32_t LIST_ERR_OPENDIR = 782;  // the directory cannot be opened

void set_last_error(int32_t code);
int32_t last_error();
// Back to 0. A reader that starts a new job clears the word first, so that
// an error of an earlier job (of either module) does not stop it.
void clear_last_error();
