// The entity record and the common group codes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace brannik {

void reset_entity();
void clear_entity_indices();

// Reads the groups of one entity into cv().entity up to the next group 0,
// which is pushed back. Returns the block index in the BLOCKS section and the
// layer index elsewhere.
int32_t read_entity(std::FILE* in);

// Reads a block definition's header groups up to the next group 0 (pushed
// back). The name from its group 2 is left in `name`; the flags are reset first.
int32_t read_block_header(std::FILE* in, std::string& name);

// Stores one group of the current entity.
int parse_group(std::FILE* in, int32_t code);

float angle_out(float angle);
float vector_length(float x, float y, float z);

// Tilt and rotation of an extrusion direction (both 0 for +z).
void extrusion_angles(float ex, float ey, float ez, float& tilt, float& rotation);

} // namespace brannik
