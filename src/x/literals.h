// String and colour literals fetched by name from the interface file.
#pragma once

#include <X11/Intrinsic.h>

// Reports a failed Mrm call on standard error (failure, not found and bad
// hierarchy; other statuses print nothing).
void report_mrm_error(const char *routine, int status, const char *name);

// Pixel value of an exported colour literal; out is left unchanged when the
// literal cannot be fetched.
void fetch_color_literal(Pixel *out, const char *name);

// Text of an exported string literal, null when absent or not a plain string.
// The text belongs to the literal cache of the program.
const char *get_string_literal(const char *name);

// An exported colour literal as a pixel and its RGB values; a colour that
// cannot be queried is reported and the outputs keep what the fetch left.
void get_xcolor_literal(Pixel *pixel, XColor *color, const char *name);
