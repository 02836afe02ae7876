// Outlines of a text in an outline font, read through FreeType.
//
// Units: one em of the font is one unit; the text starts at x = 0 and its
// baseline lies at y = -0.5 (the convention of kurvo's own font reader).
// Each further line of the text (after a newline) lies one line height of
// the font lower. A character the font has no glyph for draws nothing and
// advances the pen by one em.
#pragma once

#include <string>
#include <vector>

#include "outlinewriter.h"

// The font file for a font name: the name itself when it names a file
// (contains a '/'); else, in each font directory in turn (the fonts
// directory YOT_D_FONTS when set, then Debian's DejaVu directory), a file
// called name, name.ttf, name.otf, name.pfb or name.pfa; else the same for
// the DejaVu face that stands in for the standard PostScript name
// (Times-Roman is DejaVuSerif, Helvetica DejaVuSans, Courier DejaVuSansMono,
// with their bold and italic faces). Empty when there is none.
std::string find_font_file(const std::string &name);

// The directories searched, in order.
std::vector<std::string> font_directories();

// The code points of UTF-8 text; a byte that does not start a valid
// sequence stands for itself (Latin-1).
std::vector<unsigned long> decode_text(const std::string &text);

// Writes the outline of the text in the font file; false with a message
// when the font cannot be read.
bool text_outline_of_font(const std::string &font_path, const std::string &text,
                          outline_writer &out, std::string *error);
