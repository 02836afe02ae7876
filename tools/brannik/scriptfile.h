// The script file on disk: the lines go to a temporary file beside the target,
// which replaces the target only when the run succeeded. A failed or
// superseded run leaves an existing script exactly as it was.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct ScriptFile {
    std::FILE* stream = nullptr;
    std::vector<char> buffer;   // the stream's buffer: scripts run to many megabytes
    std::string target;   // the file to replace (for a symbolic link, the file it names)
    std::string temp;     // the temporary file; empty when the target is written directly
};

// Opens `name` for writing. Regular files (and names not there yet) are
// written through a temporary file created beside the target with the mode of
// the file it replaces, or the mode a new file would get. Other targets (a
// device such as /dev/null, a pipe) are opened directly. Until it is committed
// or discarded, the temporary file is also removed when an interrupt,
// terminate or hang-up signal ends the program. An existing target
// that cannot be written is refused, as opening it would be. Returns false
// with errno set when nothing could be opened.
bool open_script_file(const std::string& name, ScriptFile& file);

// Flushes and closes the stream. Returns 0 or the error number of the first
// failure (a write error reported by the stream counts).
int close_script_file(ScriptFile& file);

// Puts the closed temporary file in place of the target. Returns 0 or the
// error number; on failure the temporary file is removed.
int commit_script_file(ScriptFile& file);

// Closes the stream if still open and removes the temporary file; the target
// stays as it was. Does nothing for a file already committed.
void discard_script_file(ScriptFile& file);
