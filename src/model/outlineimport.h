// Outline curves of a typed text or an EPS drawing, made by the outline
// tool yot_font and read back from the file it writes.
//
// The tool runs without a shell, with one argument per word:
//   yot_font -n -f <font> -o <outline file> -t <text>
//   yot_font -n -p <library dir>/<name>.eps -o <outline file>
// so quotes, $(...), backquotes, semicolons and newlines in a text or a
// name reach it as they are. It is looked for on PATH and then in the
// directory of the running program (the build puts it beside kurvo). The
// outline file lies in a private directory made for the one run (mode 0700
// under $TMPDIR or /tmp) and is removed with it after reading.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct nurbs;

// The curves of the text in the font (further sub-paths on the Next chain),
// or null when there are none (the tool missing or failing included; a
// tool that fails half-way gives none either, whatever it wrote). With
// why, a null result leaves the reason there in words: the tool's own
// message, or that it is missing, or that the outline is empty.
nurbs *text_outline(const char *font_name, const char *text, std::string *why = nullptr);
// The curves of the EPS drawing of that name in the project's library.
nurbs *eps_outline(const char *name, std::string *why = nullptr);

// Parses an outline file into the current path of the Bezier path builder
// (begin_bezier_path must have been called): items separated by white
// space, each a path code and its numbers. 0 starts a new sub-path with the
// next segment; 1 and four numbers is a line; 3 and eight numbers a cubic
// segment; any other code is skipped without numbers. A group with too few
// numbers is skipped; the parse ends at the end of the file or at the first
// item that is not an integer. A file that cannot be opened adds nothing.
void read_outline_file(const char *path);
// The same from an open stream (not closed here).
void read_outline_stream(FILE *f);

// The path of the outline tool: the first executable "yot_font" on PATH,
// else beside the running program; empty when there is none.
std::string find_outline_tool();
// Runs the outline tool with the arguments (without the program name),
// without a shell, and waits for it; with errors, the tool's standard error
// goes to that file. The tool's exit status, or -1 when it could not be run.
int32_t run_outline_tool(const std::vector<std::string> &args, const char *errors = nullptr);
