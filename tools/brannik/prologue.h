// Fixed script text: the prologue, the transform suffixes that place each
// solid, and the colour lines.
#pragma once

namespace brannik {

void write_converter_prologue();
void scale_suffix(float sx, float sy, float sz);
void rotate_suffix(float angle);
void translate_suffix(float x, float y, float z);
void orient_suffix(float tilt, float rotation);
void write_colour_lines();

} // namespace brannik
