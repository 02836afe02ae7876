// 3D faces: written at once inside block definitions, otherwise collected per
// layer and turned into one indexed triangle mesh per layer at the end.
#pragma once

#include "state.h"

#include <array>
#include <cstdio>
#include <vector>

namespace brannik {

struct TriMesh {
    std::vector<std::array<int32_t, 3>> triangles;
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;   // one per vertex
};

void convert_3dface(std::FILE* in);

// Adds a face with the four corners of the entity record to the list.
void new_face(FaceList& faces);
// Adds such a face to the layer of that index (none: nothing happens).
void add_face_to_layer(int32_t layer);

// Writes every face, oldest first, as a four-vertex mesh of its own, as the
// faces of block definitions are written.
void write_face_list(const FaceList& faces);

// Prints the face's four corners on standard output, "%f %f %f" a line.
void print_face_corners(const Face& face);

// The face's normal: that of its first corner triple that is not degenerate
// among (1,2,3), (2,3,4), (3,4,1), (4,1,2); (0, 0, 0) with a message when all are.
Vec3 calc_face_normal(const Face& face);

// True when every corner triple of the face is degenerate: the face has no
// normal and makes no triangle.
bool face_degenerate(const Face& face);

// Adds the normals of the faces that use vertex `vertex` of the mesh built
// from them (one of their corners is exactly that vertex) into `sum`, once a
// face, and counts those faces in `counter`. An id outside the mesh adds
// nothing.
void sum_vertex_face_normals(int32_t vertex, const TriMesh& mesh, const FaceList& faces, Vec3& sum,
                             int32_t& counter);

// Builds the mesh of faces given in the order they were read. Corners that
// coincide exactly share one vertex; vertex ids follow first appearance,
// walking the faces from the newest.
TriMesh build_face_mesh(const FaceList& faces, bool normals);
// The same into a mesh whose storage is reused from one call to the next.
void build_face_mesh(const FaceList& faces, bool normals, TriMesh& mesh);

// Empties the mesh (no vertices, normals or triangles). Its arrays keep their
// room, so that the next mesh built into it allocates nothing.
void free_face_mesh(TriMesh& mesh);

// Writes the mesh as the script polymesh "yotpol".
void write_face_mesh(TriMesh& mesh, bool normals);

// Adds the triangle (p0, p1, p2) as a face (its fourth corner is p2) unless
// two of the points coincide. Returns true when it was added.
bool new_face_from_points(FaceList& faces, const Vec3& p0, const Vec3& p1, const Vec3& p2);

// Writes v as printf's "%f" does (six decimals, exactly rounded) at `at`;
// returns the end of the text.
char* put_fixed(char* at, char* end, double v);

bool points_equal(const Vec3& p, const Vec3& q);
bool triangle_degenerate(const Vec3& p0, const Vec3& p1, const Vec3& p2);
Vec3 triangle_normal(const Vec3& p0, const Vec3& p1, const Vec3& p2);
Vec3 normalvector(const Vec3& v);

} // namespace brannik
