// Numbers typed by the user (key fields, answers, dialog fields): the whole
// text, blanks around it aside, must be one number. Letters, an empty text
// or a number followed by other characters are none, and are refused
// rather than read as 0.
#pragma once

#include <cstdint>

// 1 and *value := the number when the text is a finite number; else 0 and
// *value untouched.
int32_t typed_number(const char *text, double *value);
// The same for a whole number written in decimal digits ("12", " -3 "),
// within the range of a 32-bit integer: "2.5", "1e3" or "3x" are none.
int32_t typed_whole_number(const char *text, int32_t *value);
