// Face triangulation: projection choice, loop merging, ear order, and that the
// triangles cover the face exactly (area sums) even where the closest bridge
// would cut across another hole.
#include "triangulate.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tessum;
using namespace tessum_test;

namespace {

constexpr std::array<float, 4> kUp = {0, 0, 1, 0};

Mesh mesh_of(std::vector<Vertex> vertices, MeshFace face) {
    Mesh m;
    m.vertices = std::move(vertices);
    m.faces.push_back(std::move(face));
    return m;
}

std::vector<std::vector<int32_t>> triangles_of(const MeshFace& f) {
    std::vector<std::vector<int32_t>> t;
    for (const FaceLoop& l : f.loops) t.push_back(l.indices);
    return t;
}

// Signed area of loop `ix` in the plane's projection.
double loop_area(const Mesh& m, const Projection& pr, const std::vector<int32_t>& ix) {
    double a = 0;
    for (size_t k = 0; k < ix.size(); ++k) {
        const Vertex &p = m.vertices[ix[k]], &q = m.vertices[ix[(k + 1) % ix.size()]];
        a += double(p[pr.u]) * q[pr.v] - double(q[pr.u]) * p[pr.v];
    }
    return a / 2;
}

// Triangulates face 0 and checks that the triangles' unsigned areas add up to
// the face's area (outer minus holes) and all turn the outer loop's way: an
// overlap, a lost piece or a triangle outside the face breaks the sum.
void expect_exact_cover(Mesh m) {
    Projection pr = select_projection(m.faces[0]);
    double outer = loop_area(m, pr, m.faces[0].loops[0].indices), want = std::fabs(outer);
    size_t entries = 0;
    for (size_t l = 0; l < m.faces[0].loops.size(); ++l) {
        if (l) want -= std::fabs(loop_area(m, pr, m.faces[0].loops[l].indices));
        entries += m.faces[0].loops[l].indices.size() + 2;
    }
    if (m.faces[0].loops.size() == 1) entries -= 2; else entries -= 1;
    ASSERT_TRUE(triangulate_face(m, 0));
    EXPECT_EQ(m.faces[0].loops.size(), entries - 2);
    double sum = 0;
    for (const FaceLoop& t : m.faces[0].loops) {
        double a = loop_area(m, pr, t.indices);
        sum += std::fabs(a);
        EXPECT_GE(a * outer, -1e-9) << t.indices[0] << " " << t.indices[1] << " " << t.indices[2];
    }
    EXPECT_NEAR(sum, want, 1e-6 * want);
}

}  // namespace

TEST(TessumTriangulate, ProjectionFollowsTheDominantNormalAxis) {
    struct Case {
        std::array<float, 4> plane;
        int n, u, v, s;
    } cases[] = {
        {{1, 1, 1, 0}, 0, 1, 2, 0},   {{0, 1, 1, 0}, 1, 2, 0, 0},  {{0, 0, -1, 3}, 2, 0, 1, 1},
        {{-3, 1, 2, 0}, 0, 1, 2, 1},  {{0.5f, -2, 1, 0}, 1, 2, 0, 1}, {{1, 1, 2, 0}, 2, 0, 1, 0},
    };
    for (const Case& c : cases) {
        Projection pr = select_projection(make_face(c.plane, {{0, 1, 2}}));
        EXPECT_EQ((std::array{pr.n, pr.u, pr.v, pr.s}), (std::array{c.n, c.u, c.v, c.s}))
            << c.plane[0] << " " << c.plane[1] << " " << c.plane[2];
    }
}

TEST(TessumTriangulate, QuadIsCutAtTheShortestDiagonal) {
    // A kite whose diagonal 0-2 is the short one: the first ear is at 1 or 3,
    // and 1 comes first.
    Mesh kite = mesh_of({{0, 0, 0}, {2, -1, 0}, {4, 0, 0}, {2, 5, 0}}, make_face(kUp, {{0, 1, 2, 3}}, 9));
    ASSERT_TRUE(triangulate_face(kite, 0));
    EXPECT_EQ(triangles_of(kite.faces[0]), (std::vector<std::vector<int32_t>>{{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(kite.faces[0].attribute, 9);
    EXPECT_EQ(kite.faces[0].plane, kUp);

    // A square: all diagonals equal, so position 0 is cut first.
    Mesh square = mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, make_face(kUp, {{0, 1, 2, 3}}));
    ASSERT_TRUE(triangulate_face(square, 0));
    EXPECT_EQ(triangles_of(square.faces[0]), (std::vector<std::vector<int32_t>>{{3, 0, 1}, {1, 2, 3}}));
}

TEST(TessumTriangulate, NormalAlongNegativeZExpectsAClockwiseBoundary) {
    // Seen from -z the square 0,1,2,3 runs counter-clockwise; in (x, y) it is
    // clockwise. A concave notch at 4 must not be cut.
    std::vector<Vertex> v = {{0, 0, 0}, {0, 4, 0}, {4, 4, 0}, {4, 0, 0}, {2, 3, 0}};
    Mesh m = mesh_of(v, make_face({0, 0, -1, 0}, {{0, 1, 2, 3, 4}}));
    Projection pr = select_projection(m.faces[0]);
    EXPECT_EQ(pr.s, 1);
    expect_exact_cover(m);
    ASSERT_TRUE(triangulate_face(m, 0));
    for (const FaceLoop& t : m.faces[0].loops)
        EXPECT_EQ(triangle_orientation(pr, v[t.indices[0]], v[t.indices[1]], v[t.indices[2]]), 1);
}

TEST(TessumTriangulate, SquareWithHoleMergesIntoElevenEntries) {
    std::vector<Vertex> v = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0},
                             {1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};
    Mesh m = mesh_of(v, make_face(kUp, {{0, 1, 2, 3}, {4, 5, 6, 7}}));
    // 0-4 and 1-7 are equally close; the first pair found wins.
    EXPECT_EQ(merge_face_loops(m, 0, select_projection(m.faces[0])),
              (std::vector<int32_t>{0, 4, 5, 6, 7, 4, 0, 1, 2, 3, 0}));
    expect_exact_cover(m);
}

TEST(TessumTriangulate, HolesAreChainedAndBridgesStayInsideTheFace) {
    // Outer square 10x10; hole A, a small square at (2.5..3, 2.5..3); hole B, a
    // thin bar across the line from corner 0 to A, whose vertices are all
    // farther from the corners than A is. The closest pair (corner 0, A) would
    // bridge straight through B.
    std::vector<Vertex> v = {{0, 0, 0},        {10, 0, 0},        {10, 10, 0},       {0, 10, 0},
                             {2.5f, 2.5f, 0},  {2.5f, 3, 0},      {3, 3, 0},         {3, 2.5f, 0},
                             {4, 0.2f, 0},     {0.2f, 4, 0},      {0.4f, 4.2f, 0},   {4.2f, 0.4f, 0}};
    Mesh m = mesh_of(v, make_face(kUp, {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}}));
    std::vector<int32_t> merged = merge_face_loops(m, 0, select_projection(m.faces[0]));
    EXPECT_EQ(merged.size(), 6u + 6u + 5u);
    expect_exact_cover(m);
}

TEST(TessumTriangulate, TrianglesAndUnsoundFaces) {
    std::vector<Vertex> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Mesh tri = mesh_of(v, make_face(kUp, {{2, 0, 1}}));
    ASSERT_TRUE(triangulate_face(tri, 0));
    EXPECT_EQ(triangles_of(tri.faces[0]), (std::vector<std::vector<int32_t>>{{2, 0, 1}}));

    // Faces the triangulation cannot work on are left as they are.
    for (auto loops : std::vector<std::vector<std::vector<int32_t>>>{{}, {{0, 1}}, {{0, 1, 5}}, {{0, 1, 2}, {0, 1}}}) {
        Mesh bad = mesh_of(v, make_face(kUp, loops));
        EXPECT_FALSE(triangulate_face(bad, 0));
        EXPECT_EQ(triangles_of(bad.faces[0]), loops);
    }
}

// The working face that the triangles collect in: the face's plane and
// attribute, no loops, then one loop of three indices per triangle.
TEST(TessumTriangulate, WorkingFaceTakesPlaneAttributeAndTriangles) {
    const MeshFace face = make_face({0.5f, -1, 2, 3}, {{0, 1, 2, 3}, {4, 5, 6}}, 41);
    MeshFace work = copy_face_header(face);
    EXPECT_EQ(work.plane, face.plane);
    EXPECT_EQ(work.attribute, 41);
    EXPECT_TRUE(work.loops.empty());
    append_triangle(work, 3, 0, 1);
    append_triangle(work, 1, 2, 3);
    EXPECT_EQ(triangles_of(work), (std::vector<std::vector<int32_t>>{{3, 0, 1}, {1, 2, 3}}));

    // triangulate_face puts the working face in the face's place.
    Mesh quad = mesh_of({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, make_face(kUp, {{0, 1, 2, 3}}, 41));
    ASSERT_TRUE(triangulate_face(quad, 0));
    EXPECT_EQ(quad.faces[0].plane, kUp);
    EXPECT_EQ(quad.faces[0].attribute, 41);
    EXPECT_EQ(quad.faces[0].loops.size(), 2u);
}

TEST(TessumTriangulate, DegenerateFacesKeepEveryTriangle) {
    // Collinear points along the edges, repeated positions and an all-collinear
    // face: n - 2 triangles always, covering the same area.
    std::vector<Vertex> v = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {3, 2, 0},
                             {2, 2, 0}, {1, 2, 0}, {0, 2, 0}, {0, 1, 0}, {3, 1, 0}};
    expect_exact_cover(mesh_of(v, make_face(kUp, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})));
    expect_exact_cover(mesh_of(v, make_face({0, 0, -1, 0}, {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}})));
    expect_exact_cover(mesh_of(v, make_face(kUp, {{0, 1, 2, 3, 10, 4, 5, 6, 7, 8, 9}})));
    Mesh line = mesh_of(v, make_face(kUp, {{0, 1, 2, 3}}));
    ASSERT_TRUE(triangulate_face(line, 0));
    EXPECT_EQ(line.faces[0].loops.size(), 2u);
}

// The indexed clipper of long lists cuts exactly the triangles of the plain
// loop: random outlines of every kind (star-shaped, self-crossing, on a coarse
// grid so that many diagonals tie, with runs of points on one line and repeated
// points, with holes, naming one vertex again and again, with many vertices at
// one point), on both sides of each projection axis.
TEST(TessumTriangulate, IndexedClippingCutsTheSameTriangles) {
    std::mt19937 rng(4711);
    auto unit = [&] { return double(rng() >> 8) / double(1 << 24); };
    struct Restore {
        size_t was = indexed_clipping_from;
        ~Restore() { indexed_clipping_from = was; }
    } restore;
    for (int round = 0; round < 400; ++round) {
        const int kind = round % 7, n = 5 + int(rng() % 150);
        const int axis = int(rng() % 3), u = (axis + 1) % 3, w = (axis + 2) % 3;
        const bool flip = rng() % 2;
        Mesh m;
        std::vector<std::vector<int32_t>> loops(1);
        auto add = [&](double x, double y, size_t loop) {
            Vertex p{};
            p[size_t(u)] = float(flip ? -x : x);
            p[size_t(w)] = float(y);
            p[size_t(axis)] = float(0.1 * x - 0.2 * y);
            loops[loop].push_back(int32_t(m.vertices.size()));
            m.vertices.push_back(p);
        };
        for (int i = 0; i < n; ++i) {
            double a = 2 * M_PI * (i + 0.5 * unit()) / n, r = 10 * (0.3 + 0.7 * unit());
            switch (kind) {
            case 0: add(r * std::cos(a), r * std::sin(a), 0); break;      // star-shaped
            case 1: add(20 * unit(), 20 * unit(), 0); break;              // crossing itself
            case 2: add(std::round(r * std::cos(a)), std::round(r * std::sin(a)), 0); break;  // grid: ties
            case 3:                                                       // lines and repeats
                if (i % 7 < 3) add(i, 0, 0);
                else if (i % 7 == 3) add(i - 1, 0, 0);
                else add(r * std::cos(a), r * std::sin(a) + 12, 0);
                break;
            case 5:  // every third entry names the first vertex again
                if (i > 0 && i % 3 == 0)
                    loops[0].push_back(loops[0][0]);
                else
                    add(r * std::cos(a), r * std::sin(a), 0);
                break;
            case 6:  // every third entry a new vertex at the first point
                if (i > 0 && i % 3 == 0)
                    add(m.vertices[0][size_t(u)] * (flip ? -1 : 1), m.vertices[0][size_t(w)], 0);
                else
                    add(r * std::cos(a), r * std::sin(a), 0);
                break;
            default: add(r * std::cos(a) * 2, r * std::sin(a) * 2, 0); break;
            }
        }
        if (kind == 4) {  // two holes near the middle, turning the other way
            for (int h = 0; h < 2; ++h) {
                loops.emplace_back();
                for (int i = 0; i < 4 + h; ++i) {
                    double a = -2 * M_PI * i / (4 + h);
                    add(1.5 * std::cos(a) + (h ? 2.5 : -2.5), 1.5 * std::sin(a), loops.size() - 1);
                }
            }
        }
        std::array<float, 4> plane{};
        plane[size_t(axis)] = flip ? -1.0f : 1.0f;
        m.faces.push_back(make_face(plane, loops, round));
        Mesh plain = m, indexed = m;
        indexed_clipping_from = SIZE_MAX;
        ASSERT_TRUE(triangulate_face(plain, 0));
        indexed_clipping_from = 4;
        ASSERT_TRUE(triangulate_face(indexed, 0));
        ASSERT_EQ(triangles_of(indexed.faces[0]), triangles_of(plain.faces[0])) << "round " << round << " kind " << kind;
    }
}
