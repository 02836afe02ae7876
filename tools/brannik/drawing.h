// The two passes over a drawing and the section drivers.
#pragma once

#include <cstdio>

namespace brannik {

// Check pass, prologue and list lines, conversion pass. Returns 1 when the
// drawing began like a DXF file, else 0.
int convert_drawing(std::FILE* in);

// The end of the script after a conversion: the per-layer meshes, the line
// that assembles the drawing, the colours and the camera macro.
void write_drawing_end();

void write_not_dxf_warning();

} // namespace brannik
