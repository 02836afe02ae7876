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
// /dev/null) are written directly. A symbolic link (even one whose target does
// not exist yet) gets its target written; a loop of links, and an existing file
// that is read-only for its owner, are refused. The temporary file is removed
// when writing fails, when `write` throws (std::bad_alloc) and when SIGINT,
// SIGTERM or SIGHUP end the program meanwhile.
bool write_output_file(const std::string& path, const std::function<void(std::FILE*)>& write);

// How write_output_file_streamed ended.
enum class OutputEnd {
    written,      // in place
    abandoned,    // `write` returned false; the target was left as it was
    failed,       // a message was printed; the target was left as it was
    not_started,  // nothing was done nor printed
};

// write_output_file for a writer that produces its output while it reads its
// input, and so may find out half way that there is nothing to convert: when
// `write` returns false, the temporary file is removed and the target left
// alone, with no message. The temporary file is made before `write` runs; a
// target that is not a regular file (a pipe would already have received
// part of the output), a target that would be refused, or a temporary file
// that cannot be made give not_started, with no message, so that the caller
// can convert the whole input first and then write as write_output_file does.
OutputEnd write_output_file_streamed(const std::string& path, const std::function<bool(std::FILE*)>& write);

// Follows the symbolic links that `given` names, as opening it would, to the
// file that would be written. Returns 0, or errno (ELOOP for a loop).
int resolve_output_links(const std::string& given, std::string& target);

// EEXIST when both names exist and are the same file (same device and inode,
// through links too), else 0.
int check_output_not_input(const std::string& input, const std::string& output);

}  // namespace tessum
