// Layer and block lists: the script list variables and the solids added to them.
#pragma once

#include <cstdint>
#include <string>

namespace brannik {

// Adds a name (from the check pass) to the layer or block list.
void add_layer_name(const std::string& name);
void add_block_name(const std::string& name);

void write_layer_lines();
void write_block_lines();

// Appends the script variable sol to the current layer's list, or inside a
// block definition to the block's list.
void add_solid_to_list(int32_t index);

} // namespace brannik
