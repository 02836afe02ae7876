// Mesh file reader and writer, text ("ascii_format") and binary
// ("binary_format") forms.
//
// The binary form is little-endian 32-bit integers and IEEE floats with no
// padding, read and written field by field, so files match those written on
// i386 machines byte for byte.
#pragma once

#include "mesh.h"

#include <cstdio>
#include <string>

namespace tessum {

// Reads a mesh file. On any problem (cannot open, damaged header, byte-order
// mismatch, bad counts or indices, truncation) prints the reason in the
// "yotout_read:" form, leaves `list` empty and returns false.
bool yotout_read(const std::string& path, MeshList& list);

// Called, when set, once yotout_read has mapped its input file and before it
// reads it (tests shorten the file there).
extern void (*input_mapped_hook)(const std::string& path);

// Same, from a file image already in memory. `name` is used in messages. The
// bytes need no terminating NUL: nothing is read beyond data + size.
bool read_mesh_image(const char* data, size_t size, const std::string& name, MeshList& list);
bool read_mesh_image(const std::string& image, const std::string& name, MeshList& list);

// Writes the list as a mesh file: text form when `text` is true, binary form
// otherwise. The file is written beside its final name and renamed into place,
// so a failed write leaves an existing file untouched. Prints a message and
// returns false on failure.
bool write_mesh_file(const MeshList& list, const std::string& path, bool text);

// Writes the mesh file image to an open stream.
void write_mesh_stream(std::FILE* out, const MeshList& list, bool text);

}  // namespace tessum
