// Mesh file reader and writer, text ("ascii_format") and binary
// ("binary_format") forms.
//
// The binary form is little-endian 32-bit integers and IEEE floats with no
// padding, read and written field by field, so files match those written on
// i386 machines byte for byte.
#pragma once

#include "mesh.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tessum {

// Receives a mesh file's contents in file order, while the file is read or a
// list is walked: the mesh count, then for each mesh its paths, its vertices
// (in pieces) and its faces one by one, then the end. A converter can so write
// each part as it arrives, without holding the whole list.
class MeshSink {
public:
    virtual ~MeshSink() = default;
    virtual void begin_list(int32_t meshes) = 0;
    virtual void begin_mesh(size_t mesh_no, const std::vector<MeshPath>& paths) = 0;
    virtual void begin_vertices(int32_t count) = 0;
    virtual void add_vertices(const Vertex* v, size_t n) = 0;
    virtual void begin_faces(int32_t count) = 0;
    virtual void add_face(const MeshFace& face) = 0;
    virtual void end_list() = 0;
};

// Hands the list to the sink in file order.
void send_mesh_list(const MeshList& list, MeshSink& sink);

// Reads a mesh file into a sink, with yotout_read's checks and messages. The
// sink may have received part of the file when false is returned.
bool read_mesh_file(const std::string& path, MeshSink& sink);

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
// The same into a sink, which may have received part of the image when false
// is returned.
bool read_mesh_image(const char* data, size_t size, const std::string& name, MeshSink& sink);

// Writes the list as a mesh file: text form when `text` is true, binary form
// otherwise. The file is written beside its final name and renamed into place,
// so a failed write leaves an existing file untouched. Prints a message and
// returns false on failure.
bool write_mesh_file(const MeshList& list, const std::string& path, bool text);

// Writes the mesh file image to an open stream.
void write_mesh_stream(std::FILE* out, const MeshList& list, bool text);

// A sink that writes what it receives to an open stream as a mesh file, text
// form when `text` is true: what write_mesh_stream writes for the same list.
std::unique_ptr<MeshSink> mesh_file_writer(std::FILE* out, bool text);

}  // namespace tessum
