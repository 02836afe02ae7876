// Safe creation of output files: the data goes to a temporary file beside the
// target, which is renamed over the target only once everything was written.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace tessum {

// Calls `write` with a stream and puts the result in place at `path`. Returns
// false (after a "tessum: cannot write ..." message on standard error) when the
// file cannot be created, written or renamed; an existing file at `path` is then
// left as it was. Targets that are not regular files (a terminal, a pipe,
// /dev/null) are written directly.
bool write_output_file(const std::string& path, const std::function<void(std::FILE*)>& write);

}  // namespace tessum
