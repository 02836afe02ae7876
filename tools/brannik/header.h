// HEADER variables, the LAYER and VPORT tables, and the camera macro.
#pragma once

#include <cstdio>
#include <string>

namespace brannik {

void read_header_variable(std::FILE* in, const std::string& name);
void read_tables(std::FILE* in);
void write_camera_macro();

} // namespace brannik
