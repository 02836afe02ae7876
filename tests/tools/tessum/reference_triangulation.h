// The straightforward triangulation of a face, kept as the reference the
// indexed one (k-d tree and grids for the hole chain, heaps and a grid for the
// ear clipping) must equal entry for entry: every pair compared in the hole
// merge, every position looked at in every cut. Shared by the tests and the
// mesh reader's fuzz target.
#pragma once

#include "triangulate.h"

#include <cstdint>
#include <vector>

namespace tessum_test {

// The hole chain: the outline and the holes joined by bridges into one closed
// list (its first entry repeated at the end).
std::vector<int32_t> reference_merge(const std::vector<tessum::Vertex>& v, const tessum::MeshFace& face,
                                     const tessum::Projection& pr);

// The triangles the ear clipping cuts from the face, in the order cut.
std::vector<tessum::Triangle> reference_triangles(const std::vector<tessum::Vertex>& v, const tessum::MeshFace& face);

}  // namespace tessum_test
