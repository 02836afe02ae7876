// File names between the program's texts and the file system. The name
// fields, lists and labels hold Latin-1 text (one byte a letter, as typed
// keys give it); the file system holds names in the encoding of the user's
// locale (LC_ALL, LC_CTYPE, LANG). Under a UTF-8 locale names are converted
// both ways; under any other locale they pass unchanged.
#pragma once

#include <string>

// The file name for a typed or listed name.
std::string name_for_file(const std::string &text);
// The text shown for a file name: bytes that do not decode in the locale's
// encoding, and letters that Latin-1 cannot show, appear as \xHH of their
// bytes.
std::string name_for_display(const std::string &file_name);
