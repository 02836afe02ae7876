// Face triangulation: every face (outer boundary plus holes) becomes a face of
// triangles with the same plane and attribute.
//
// The face is projected onto the coordinate plane across the dominant axis of
// its normal, its holes are joined to the outer boundary into one closed index
// list, and ears are clipped, always the ear with the shortest closing diagonal.
#pragma once

#include "mesh.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tessum {

struct Projection {
    int n = 2;  // dominant axis of the normal: 0 x, 1 y, 2 z
    int u = 0;  // projection axes, cyclic after n
    int v = 1;
    int s = 0;  // 1 when the normal's n component is negative
};

Projection select_projection(const MeshFace& face);

// 1 when the projected triangle a, b, c turns clockwise (d < 0), else 0.
int triangle_orientation(const Projection& proj, const Vertex& a, const Vertex& b, const Vertex& c);

// True when no entry of `list` (other than the vertices p, c, n themselves) lies
// inside the projected triangle p, c, n.
bool ear_is_empty(const Projection& proj, int32_t p, int32_t c, int32_t n,
                  const std::vector<Vertex>& vertices, const std::vector<int32_t>& list);

// The face's loops joined into one closed index list. Holes are chained: each
// is bridged from the loop reached before it at their closest vertex pair; when
// that bridge would leave the face or cross another loop, the shortest bridge
// from anywhere on the list built so far that stays inside is taken instead.
// Each loop is closed by repeating its entry vertex, and the outer boundary's
// first vertex ends the list.
std::vector<int32_t> merge_face_loops(const Mesh& mesh, size_t face, const Projection& proj);
std::vector<int32_t> merge_face_loops(const std::vector<Vertex>& vertices, const MeshFace& face,
                                      const Projection& proj);
// The same list found by comparing every pair of vertices and testing each
// bridge against every edge: quadratic time, what merge_face_loops falls back
// on where its indexes cannot give the same list.
std::vector<int32_t> merge_loops_by_scan(const std::vector<Vertex>& vertices, const MeshFace& face,
                                         const Projection& proj);

// Merged lists of at least this many entries are clipped through a spatial
// index (same triangles, near n log n time); shorter ones by the plain loop,
// which is quicker for them. Tests set it to compare the two.
extern size_t indexed_clipping_from;

using Triangle = std::array<int32_t, 3>;

// The triangles of the face, in the order triangulate_face gives them, into
// out (emptied first). False, with out empty, for a face triangulate_face
// leaves as it is.
bool face_triangles(const Mesh& mesh, size_t face, std::vector<Triangle>& out);
// The same for a face whose indices name `vertices`.
bool face_triangles(const std::vector<Vertex>& vertices, const MeshFace& face, std::vector<Triangle>& out);

// The same, each triangle handed to `sink` (with `context`) as it is cut, so
// that none needs to be kept. Nothing is handed over when false is returned.
using TriangleSink = void (*)(void* context, int32_t a, int32_t b, int32_t c);
bool face_triangles(const std::vector<Vertex>& vertices, const MeshFace& face, TriangleSink sink, void* context);

// A new face with the plane and attribute of `face` and no loops.
inline MeshFace copy_face_header(const MeshFace& face) {
    MeshFace copy;
    copy.plane = face.plane;
    copy.attribute = face.attribute;
    return copy;
}

// Appends the triangle (i, j, k) to the face as a loop of three indices.
inline void append_triangle(MeshFace& face, int32_t i, int32_t j, int32_t k) {
    face.loops.push_back(FaceLoop{{i, j, k}});
}

// Replaces the face by its triangles. A face without a loop, with a loop of
// fewer than 3 indices or with an index outside the vertices is left as it is
// and false is returned.
bool triangulate_face(Mesh& mesh, size_t face);

// Triangulates every face of every mesh. Returns the number of faces that had
// to be left as they were.
size_t triangulate_faces(MeshList& list);

}  // namespace tessum
