// File names between the program's texts and the file system. The name
// fields, lists and labels hold Latin-1 text (one byte a letter, as typed
// keys give it); the file system holds names in the encoding of the user's
// locale (LC_ALL, LC_CTYPE, LANG). Under a UTF-8 locale names are converted
// both ways; under any other locale their letters pass unchanged.
#pragma once

#include <string>

// The file name for a typed or listed name.
std::string name_for_file(const std::string &text);
// The text shown for a file name: bytes that do not decode in the locale's
// encoding, control characters (below 0x20, 0x7f) and letters that Latin-1
// cannot show appear as \xhh of their bytes, and a backslash as \\, so that
// no two file names show as one text.
std::string name_for_display(const std::string &file_name);
// The first control character of a name (a byte below 0x20, or 0x7f) as
// \xhh, null when it holds none. Names typed for files, projects and tag
// sets must hold none (the text lives until the next call).
const char *control_character_in(const std::string &name);
