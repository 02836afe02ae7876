// Triangle outputs of the mesh converter: the VBL triangle list and an ASCII
// DXF drawing of 3D faces. Both write only face loops of exactly three indices
// (triangulate first); other loops are skipped.
#pragma once

#include "mesh.h"
#include "meshfile.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tessum {

// The $MENU value that marks drawings made by this writer; the DXF-to-script
// converter leaves out its axis change for them.
inline constexpr const char* kDxfMenuMarker = "MORV_dxf_outfile";

void write_vbl_stream(std::FILE* out, const MeshList& list);
void write_dxf_stream(std::FILE* out, const MeshList& list);

// The drawing that triangulate_faces followed by write_dxf_stream gives, byte
// for byte, with each face triangulated as it is written: the list is not
// changed and the triangles are not kept.
void write_dxf_triangulating_stream(std::FILE* out, const MeshList& list);

// A sink that writes that drawing as a mesh file is read, face by face.
std::unique_ptr<MeshSink> dxf_triangulating_writer(std::FILE* out);

// Write to a temporary file beside `path` and rename it into place; on failure
// print a message, leave an existing file untouched and return false.
bool write_vbl_file(const MeshList& list, const std::string& path);
bool write_dxf_file(const MeshList& list, const std::string& path);
bool write_dxf_triangulating_file(const MeshList& list, const std::string& path);

// One DXF group: the code right-aligned in three characters, the value on the
// next line.
void write_dxf_group(std::FILE* out, int code, const char* text);

}  // namespace tessum
