// Bytes of an input file or a name quoted in a message: printable ASCII as
// it stands, every other byte as \xHH, so that a damaged file never sends
// control sequences (ESC, BEL, ...) to the user's terminal. Shared by the
// modeller and the converters, which can reach this room and no other.
#pragma once

#include <string>
#include <string_view>

// text with each byte outside 0x20..0x7e written as a backslash, 'x' and
// two lower-case hex digits (ESC is "\x1b", a zero byte "\x00").
std::string escape_bytes(std::string_view text);
