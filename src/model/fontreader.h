// The built-in reader of outline font files.
#pragma once

struct nurbs;

// The outline curves of a text in the font file of the fonts directory, or
// null.
nurbs *font_text_to_curves(const char *font_file, const char *text);
