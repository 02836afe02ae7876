// In-memory mesh list of the mesh converter and its file format helpers.
//
// A mesh file holds a list of meshes; each mesh holds paths (strings of 'L'/'R'
// direction characters, carried through unchanged), vertices, and planar faces
// whose boundaries are loops of 0-based vertex indices. The first loop of a face
// is its outer boundary, the others are holes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessum {

using Vertex = std::array<float, 3>;

struct FaceLoop {
    std::vector<int32_t> indices;
};

struct MeshFace {
    std::array<float, 4> plane{};  // a, b, c, d; (a, b, c) is the normal
    int32_t attribute = 0;         // carried through, never interpreted
    std::vector<FaceLoop> loops;
};

struct MeshPath {
    // The count read from the file; only 'L' and 'R' are kept, packed at the
    // front, and the places after them stay zero.
    std::vector<char> directions;
};

struct Mesh {
    std::vector<MeshPath> paths;
    std::vector<Vertex> vertices;
    std::vector<MeshFace> faces;
};

// The mesh list in file order. An empty vector is the empty list.
using MeshList = std::vector<Mesh>;

// The 32-bit integer whose four bytes in memory are the characters '1' '2' '3'
// '4': 875770417 on a little-endian machine.
int32_t byte_order_word();

// Prints "yotout_read:\n", the message, "\n" on standard error.
void mesh_read_error(const std::string& message);

}  // namespace tessum
