// Layer and block lists: the script list variables and the solids added to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brannik {

// Adds a name (from the check pass) to the layer or block list.
void add_layer_name(std::string_view name);
void add_block_name(std::string_view name);

void write_layer_lines();
void write_block_lines();

// Writes empty heads of the two name lists spelled "Blockname" and
// "Layername". The conversion does not use it: the heads it writes, and that
// the list lines append to, are "BlockName" and "LayerName".
void write_list_heads();

// Appends the script variable sol to the current layer's list, or inside a
// block definition to the block's list.
void add_solid_to_list(int32_t index);

} // namespace brannik
