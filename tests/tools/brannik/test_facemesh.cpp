// The face mesh builder, the extrusion angles and the transform suffixes,
// tested through the converter library.
#include "channel.h"
#include "dxfreader.h"
#include "entity.h"
#include "facemesh.h"
#include "lists.h"
#include "prologue.h"
#include "state.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace brannik;

namespace {

Face face(Vec3 a, Vec3 b, Vec3 c, Vec3 d)
{
    Face f;
    f.corners[0] = a;
    f.corners[1] = b;
    f.corners[2] = c;
    f.corners[3] = d;
    return f;
}

bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST(BrannikFaceMesh, SharedEdgeGivesSixVerticesAndFourTriangles)
{
    const FaceList faces = {
        face({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}),
        face({1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}),
    };
    TriMesh m = build_face_mesh(faces, true);
    ASSERT_EQ(m.vertices.size(), 6u);
    ASSERT_EQ(m.triangles.size(), 4u);
    // Ids follow first appearance from the newest face: its corners are 0..3.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(same(m.vertices[static_cast<std::size_t>(i)], faces[1].corners[i]));
    EXPECT_TRUE(same(m.vertices[4], faces[0].corners[0]));
    EXPECT_TRUE(same(m.vertices[5], faces[0].corners[3]));
    // The older face's triangles reuse the shared corners (ids 0 and 3).
    EXPECT_EQ(m.triangles[2], (std::array<int32_t, 3>{4, 0, 3}));
    EXPECT_EQ(m.triangles[3], (std::array<int32_t, 3>{3, 5, 4}));
    for (const Vec3& n : m.normals)
        EXPECT_TRUE(same(n, Vec3{0, 0, 1}));
}

TEST(BrannikFaceMesh, TriangleFaceAndDegenerateFaces)
{
    // Corner 4 equals corner 3: one triangle, and the repeated vertex gets the
    // face normal twice (visible while the normals are not normalised).
    TriMesh m = build_face_mesh({face({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 2, 0})}, false);
    ASSERT_EQ(m.vertices.size(), 3u);
    ASSERT_EQ(m.triangles.size(), 1u);
    EXPECT_TRUE(same(m.normals[0], Vec3{0, 0, 1}));
    EXPECT_TRUE(same(m.normals[2], Vec3{0, 0, 2}));

    // All corners equal: no triangle and a zero normal.
    TriMesh d = build_face_mesh({face({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1})}, false);
    EXPECT_EQ(d.vertices.size(), 1u);
    EXPECT_TRUE(d.triangles.empty());
    EXPECT_TRUE(same(d.normals[0], Vec3{}));
}

// A face is degenerate only when none of its four corner triples has three
// distinct corners; then it has no normal and makes no triangle.
TEST(BrannikFaceMesh, FaceDegenerateOnlyWhenNoCornerTripleIsSound)
{
    const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0}, far{2, 0, 0};
    const struct {
        Face face;
        bool degenerate;
    } cases[] = {
        {face(a, b, c, d), false},
        {face(a, b, c, c), false},                 // a triangle
        {face(a, a, b, c), false},                 // (2,3,4) is sound
        {face(a, b, a, d), false},                 // (1,2,3) and (3,4,1) are not, (2,3,4) is
        {face(a, b, far, b), false},               // three distinct corners on one line
        {face(a, a, a, a), true},
        {face(a, a, b, b), true},
        {face(a, b, a, b), true},
        {face(a, a, a, b), true},
        {face({-0.0f, 0, 0}, a, b, b), true},      // -0 is 0
        {face(b, {std::nextafter(1.0f, 2.0f), 0, 0}, c, c), false},   // one ulp apart: distinct
    };
    for (const auto& k : cases) {
        EXPECT_EQ(face_degenerate(k.face), k.degenerate) << &k - cases;
        // The normal of a degenerate face is the zero vector, with a message.
        testing::internal::CaptureStderr();
        const Vec3 n = calc_face_normal(k.face);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!err.empty(), k.degenerate) << &k - cases;
        if (k.degenerate) {
            EXPECT_TRUE(same(n, Vec3{})) << &k - cases;
        }
    }
}

// The normals of the faces on one vertex, summed once a face (the mesh adds a
// face's normal once for each of its corners on the vertex), added to a
// running sum and counted.
TEST(BrannikFaceMesh, VertexFaceNormalsSumOncePerFace)
{
    const FaceList faces = {
        face({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}),   // normal (0, 0, 1)
        face({1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}),   // (1, 0, 0)
        face({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}),   // (-1, 0, 0), corner 4 = corner 3
        face({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}),   // degenerate: (0, 0, 0)
        face({-0.0f, 2, 0}, {3, 2, 0}, {3, 3, 0}, {0, 3, 0}),
    };
    testing::internal::CaptureStderr();
    const TriMesh mesh = build_face_mesh(faces, false);
    testing::internal::GetCapturedStderr();
    auto id_of = [&](const Vec3& p) {
        for (std::size_t i = 0; i < mesh.vertices.size(); ++i)
            if (same(mesh.vertices[i], p))
                return static_cast<int32_t>(i);
        return int32_t(-1000);
    };
    const struct {
        int32_t vertex;
        Vec3 sum;
        int32_t count;
    } cases[] = {
        {id_of({0, 0, 0}), {-1, 0, 1}, 2},
        {id_of({0, 1, 0}), {-1, 0, 1}, 2},
        {id_of({1, 0, 0}), {1, 0, 1}, 2},
        {id_of({1, 1, 0}), {1, 0, 1}, 2},
        {id_of({1, 1, 1}), {1, 0, 0}, 2},
        {id_of({0, 0, 1}), {-1, 0, 0}, 1},
        {id_of({0, 2, 0}), {0, 0, 1}, 1},
        {-1, {}, 0},
        {static_cast<int32_t>(mesh.vertices.size()), {}, 0},
    };
    // The mesh's own sum counts the repeated corner twice.
    EXPECT_TRUE(same(mesh.normals[static_cast<std::size_t>(id_of({0, 1, 0}))], Vec3{-2, 0, 1}));
    for (const auto& k : cases) {
        Vec3 sum{10, 20, 30};
        int32_t counter = 5;
        testing::internal::CaptureStderr();
        sum_vertex_face_normals(k.vertex, mesh, faces, sum, counter);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(same(sum, Vec3{10 + k.sum.x, 20 + k.sum.y, 30 + k.sum.z}))
            << "vertex " << k.vertex << ": " << sum.x << " " << sum.y << " " << sum.z;
        EXPECT_EQ(counter, 5 + k.count) << "vertex " << k.vertex;
    }
}

// A freed face list is empty and its blocks serve other lists, once: a list
// freed and then dropped gives nothing back twice. A freed mesh is empty and
// keeps its room for the next build.
TEST(BrannikFaceList, FreedListsAndMeshesAreEmptyAndServeAgain)
{
    auto numbered = [](int list, int k) {
        const float v = float(list * 100000 + k);
        return face({v, 0, 0}, {0, v, 0}, {0, 0, v}, {v, v, v});
    };
    const struct {
        int faces;       // in the list freed
        int refill;      // faces put in it again before it is dropped
    } cases[] = {{0, 0}, {1, 0}, {3000, 0}, {3000, 1500}, {1024, 2048}};
    for (const auto& k : cases) {
        {
            FaceList freed;
            for (int i = 0; i < k.faces; ++i)
                freed.push_back(numbered(7, i));
            free_faces(freed);
            EXPECT_TRUE(freed.empty());
            free_faces(freed);
            for (int i = 0; i < k.refill; ++i)
                freed.push_back(numbered(8, i));
            ASSERT_EQ(freed.size(), std::size_t(k.refill));
            for (int i = 0; i < k.refill; ++i)
                ASSERT_TRUE(same(freed[std::size_t(i)].corners[3], numbered(8, i).corners[3]));
        }
        // Lists filled side by side after it each keep their own faces.
        FaceList one, two;
        for (int i = 0; i < 4000; ++i) {
            one.push_back(numbered(1, i));
            two.push_back(numbered(2, i));
        }
        for (int i = 0; i < 4000; ++i) {
            ASSERT_TRUE(same(one[std::size_t(i)].corners[3], numbered(1, i).corners[3])) << k.faces << " " << i;
            ASSERT_TRUE(same(two[std::size_t(i)].corners[3], numbered(2, i).corners[3])) << k.faces << " " << i;
        }

        FaceList faces;
        for (int i = 0; i < k.faces; ++i)
            faces.push_back(face({float(i), 0, 0}, {float(i + 1), 0, 0}, {float(i + 1), 1, 0}, {float(i), 1, 0}));
        TriMesh mesh = build_face_mesh(faces, true);
        const std::size_t room = mesh.vertices.capacity();
        free_face_mesh(mesh);
        EXPECT_TRUE(mesh.vertices.empty() && mesh.normals.empty() && mesh.triangles.empty());
        EXPECT_EQ(mesh.vertices.capacity(), room);
    }
}

TEST(BrannikFaceMesh, VerticesMergeOnlyWhenExactlyEqual)
{
    const float one_up = std::nextafter(1.0f, 2.0f);
    TriMesh m = build_face_mesh({face({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}),
                                 face({-0.0f, 0, 0}, {one_up, 0, 0}, {1, 1, 0}, {0, 1, -0.0f})},
                                false);
    // -0 equals +0; one ulp apart is another vertex.
    EXPECT_EQ(m.vertices.size(), 5u);
}

TEST(BrannikFaceMesh, SortedGridMergesEveryInnerCorner)
{
    const int n = 60;
    FaceList faces;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float x = float(i), y = float(j);
            faces.push_back(face({x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}));
        }
    TriMesh m = build_face_mesh(faces, true);
    EXPECT_EQ(m.vertices.size(), std::size_t((n + 1) * (n + 1)));
    EXPECT_EQ(m.triangles.size(), std::size_t(2 * n * n));
}

// The vertex table keeps its storage from one mesh to the next: meshes of
// very different sizes built in turn, one of them with four corners of its
// own per face (the table must grow), merge as a plain search over the
// vertices already found would.
TEST(BrannikFaceMesh, MeshesInTurnMergeAsASearchWould)
{
    auto reference_ids = [](const FaceList& faces) {
        std::vector<Vec3> seen;
        std::vector<int> ids;
        for (std::size_t k = faces.size(); k-- > 0;)
            for (const Vec3& p : faces[k].corners) {
                std::size_t i = 0;
                while (i < seen.size() && !same(seen[i], p))
                    ++i;
                if (i == seen.size())
                    seen.push_back(p);
                ids.push_back(static_cast<int>(i));
            }
        return std::make_pair(seen, ids);
    };
    uint32_t state = 99;
    auto coordinate = [&state](int range) {
        state = state * 1664525u + 1013904223u;
        return float(int((state >> 8) % uint32_t(range)) - range / 2) * 0.5f;
    };
    TriMesh mesh;
    for (int faces_in_mesh : {900, 5, 1, 700, 40, 1200}) {
        FaceList faces;
        const int range = faces_in_mesh == 700 ? 100000 : 12;   // 700: hardly a corner shared
        for (int k = 0; k < faces_in_mesh; ++k)
            faces.push_back(face({coordinate(range), coordinate(range), 0}, {coordinate(range), 1, 0},
                                 {coordinate(range), 2, -0.0f}, {coordinate(range), coordinate(range), 3}));
        build_face_mesh(faces, false, mesh);
        const auto [vertices, ids] = reference_ids(faces);
        ASSERT_EQ(mesh.vertices.size(), vertices.size()) << faces_in_mesh;
        for (std::size_t i = 0; i < vertices.size(); ++i)
            ASSERT_TRUE(same(mesh.vertices[i], vertices[i])) << faces_in_mesh << " vertex " << i;
        // Each face's first triangle (when not degenerate) names its corners' ids.
        std::size_t t = 0;
        for (std::size_t k = faces.size(), n = 0; k-- > 0; ++n) {
            const Vec3* c = faces[k].corners;
            const int* id = &ids[4 * n];
            if (!triangle_degenerate(c[0], c[1], c[2])) {
                ASSERT_EQ(mesh.triangles[t++], (std::array<int32_t, 3>{id[0], id[1], id[2]}));
            }
            if (!triangle_degenerate(c[2], c[3], c[0])) {
                ASSERT_EQ(mesh.triangles[t++], (std::array<int32_t, 3>{id[2], id[3], id[0]}));
            }
        }
        EXPECT_EQ(t, mesh.triangles.size());
    }
}

// Face lists share one pool of blocks: lists filled in turn, copied, moved,
// and dropped (their blocks then serve other lists) keep their own faces;
// readied room changes nothing of what the lists hold.
TEST(BrannikFaceList, ListsKeepTheirFacesThroughCopiesMovesAndReuse)
{
    auto numbered = [](int list, int k) {
        const float v = float(list * 100000 + k);
        return face({v, 0, 0}, {0, v, 0}, {0, 0, v}, {v, v, v});
    };
    auto holds = [&](const FaceList& faces, int list, int n) {
        if (faces.size() != std::size_t(n))
            return false;
        for (int k = 0; k < n; ++k)
            if (!same(faces[std::size_t(k)].corners[3], numbered(list, k).corners[3]))
                return false;
        return true;
    };
    std::vector<FaceList> lists(3);
    {
        FaceList dropped;
        for (int k = 0; k < 5000; ++k)
            dropped.push_back(numbered(9, k));
    }
    FaceList::expect_faces(7000, 3);
    const int sizes[3] = {3000, 1, 2500};
    for (int k = 0; k < 3000; ++k)
        for (int list = 0; list < 3; ++list)
            if (k < sizes[list])
                lists[std::size_t(list)].push_back(numbered(list, k));
    for (int list = 0; list < 3; ++list)
        EXPECT_TRUE(holds(lists[std::size_t(list)], list, sizes[list])) << list;
    FaceList copy = lists[0];
    FaceList moved = std::move(lists[2]);
    EXPECT_TRUE(lists[2].empty());
    lists[0] = FaceList{};
    lists.push_back(FaceList{numbered(3, 0), numbered(3, 1)});
    for (int k = 0; k < 2100; ++k)
        lists[1].push_back(numbered(1, k + 1));
    EXPECT_TRUE(holds(copy, 0, 3000));
    EXPECT_TRUE(holds(moved, 2, 2500));
    EXPECT_TRUE(holds(lists[1], 1, 2101));
    EXPECT_TRUE(holds(lists[3], 3, 2));
}

// Mesh numbers are written without printf; the text is printf's "%f".
TEST(BrannikFaceMesh, FixedNumbersAsPrintfWritesThem)
{
    std::vector<double> values = {0.0, -0.0, 1e-7, -1e-7, 4.9999995e-7, 5e-7, -5e-7, 0.5, 1.0000005, 2.5e-6,
                                  123456.789, -98765.4321, 1e30, -3.4028235e38, 1.17549435e-38,
                                  // integers and fractions at the edges of the 64-bit reckoning
                                  12.0, -3.0 * 1048576, 16777215.0 * 1048576, 16777215.0 * 2097152,
                                  17592186044415.0, 9007199254740991.0, std::ldexp(1.0, -63),
                                  std::ldexp(1.0, -64), std::ldexp(3.0, -21), std::ldexp(16777215.0, -63),
                                  std::ldexp(17592186044415.0, -40), 0.0000015, 0.0000025, -0.0000035};
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1664525u + 1013904223u;
        float f;
        std::memcpy(&f, &state, sizeof f);
        if (std::isfinite(f))
            values.push_back(double(f));
        values.push_back(double(float(int32_t(state) % 2000001) / 1000.0f));
    }
    values.push_back(std::nan(""));
    values.push_back(-INFINITY);
    for (double v : values) {
        char expected[400], got[400];
        std::snprintf(expected, sizeof expected, "%f", v);
        *put_fixed(got, got + sizeof got, v) = '\0';
        ASSERT_STREQ(got, expected) << v;
    }
}

// Numbers of the drawing are read without strtod where they are plain
// decimals; the value is strtod's, rounded to float.
TEST(BrannikEntity, NumbersAsStrtodReadsThem)
{
    init_converter();
    std::vector<std::string> texts = {"0", "-0", "-0.000000", "12.5", "  7.25", "3.", ".5", "-.5", "1e5", "0x10",
                                      "1.5.", "12abc", "123456789012345", "1234567890123456", "0.1", "0.3",
                                      "999999999999999", "0.000000000000001", "16777217", "1.00000005960464477",
                                      "3.4028235e38", "1e-50", "  -2.5  ", "+4"};
    uint32_t state = 99;
    for (int i = 0; i < 100000; ++i) {
        state = state * 1664525u + 1013904223u;
        const int digits = 1 + int(state % 17), point = int((state >> 8) % (digits + 1));
        std::string t = (state >> 20) & 1 ? "-" : "";
        uint32_t d = state;
        for (int k = 0; k < digits; ++k) {
            if (k == point && k > 0)
                t += '.';
            d = d * 1103515245u + 12345u;
            t += char('0' + (d >> 16) % 10);
        }
        texts.push_back(t);
    }
    testing::internal::CaptureStderr();
    for (const std::string& t : texts) {
        cv().value = t;
        const float expected = static_cast<float>(std::strtod(t.c_str(), nullptr));
        const float got = value_float();
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << t << ": " << got << " vs " << expected;
    }
    testing::internal::GetCapturedStderr();
}

TEST(BrannikFaceMesh, TriangleNormalAndNormalVector)
{
    const Vec3 n = triangle_normal({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(same(n, Vec3{0, 0, 1}));
    const Vec3 u = normalvector({3, 0, 4});
    EXPECT_FLOAT_EQ(u.x, 0.6f);
    EXPECT_FLOAT_EQ(u.z, 0.8f);
    EXPECT_TRUE(same(normalvector({0, 0, 0}), Vec3{}));
}

// Each corner on a line of its own on standard output, as "%f" writes it.
TEST(BrannikFaceMesh, FaceCornersPrintedOneALine)
{
    const struct {
        Face face;
        const char* out;
    } cases[] = {
        {{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}}},
         "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n1.000000 1.000000 0.000000\n"
         "1.000000 1.000000 0.000000\n"},
        {{{{-2.5f, 0.125f, 1e6f}, {1.0f / 3, -0.0f, 7}, {0.0000005f, -0.0000015f, 2}, {3, 2, 1}}},
         "-2.500000 0.125000 1000000.000000\n0.333333 -0.000000 7.000000\n0.000000 -0.000002 2.000000\n"
         "3.000000 2.000000 1.000000\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        print_face_corners(c.face);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    }
}

TEST(BrannikEntity, ExtrusionAngles)
{
    init_converter();
    struct Case {
        Vec3 extrusion;
        int aunits;
        float tilt, rotation;
    } cases[] = {
        {{0, 0, 1}, 0, 0, 0},
        {{0, 0, -1}, 0, 180, 180},
        {{1, 0, 0}, 0, 90, 90},
        {{0, 1, 0}, 0, 90, 180},
        {{0, 0, -1}, 3, 3.1415927f, 3.1415927f},
    };
    for (const Case& c : cases) {
        cv().aunits = c.aunits;
        float tilt = -1, rotation = -1;
        extrusion_angles(c.extrusion.x, c.extrusion.y, c.extrusion.z, tilt, rotation);
        // Against atan2 in double precision on the same formulas.
        const double X = c.extrusion.x, Y = -c.extrusion.y, Z = c.extrusion.z;
        EXPECT_NEAR(tilt, c.tilt, 1e-4) << X << Y << Z;
        EXPECT_NEAR(rotation, c.rotation, 1e-4) << X << Y << Z;
    }
    cv().aunits = 0;
    EXPECT_FLOAT_EQ(angle_out(float(M_PI / 2)), 90.0f);
    cv().aunits = 3;
    EXPECT_FLOAT_EQ(angle_out(float(M_PI / 2)), float(M_PI / 2));
}

// Lines that a writer sends through the channel, captured from a temporary file.
std::string capture(const std::function<void()>& write)
{
    setenv("PLAIN_PRAXTEL", "", 1);
    reset_script_channel();
    std::FILE* f = std::tmpfile();
    attach_script_stream(f);
    write();
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    reset_script_channel();
    return text;
}

TEST(BrannikSuffixes, NeutralValuesWriteNothing)
{
    struct Case {
        std::function<void()> write;
        std::string text;
    } cases[] = {
        {[] { scale_suffix(2, 2, 2); }, "scale( o , 2 )@sol;\n"},
        {[] { scale_suffix(1, 1, 1); }, ""},
        {[] { scale_suffix(0, 0, 0); }, ""},
        {[] { scale_suffix(1, 1, 0.5f); }, "scale(lz,0.5 )@\nsol;\n"},
        {[] { scale_suffix(1, 0, 1); }, "sol;\n"},
        {[] { orient_suffix(90, 0); }, "rotate( lx , 90.000000 )@\nsol;\n"},
        {[] { orient_suffix(0, 0); }, ""},
        {[] { rotate_suffix(30); }, "rotate( lz , 30.000000 )@sol; \n"},
        {[] { translate_suffix(0, 0, 0); }, ""},
        {[] { translate_suffix(0, 0, 1); }, "translate( 0.000000 , 0.000000 , 1.000000 )@sol;\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(capture(c.write), c.text);
}

TEST(BrannikSuffixes, ColourLines)
{
    init_converter();
    const int32_t colours[] = {0, 7, 250, 17, 0};
    const char* names[] = {"0", "A", "B", "C", "D"};
    for (int i = 0; i < 5; ++i) {
        cv().layers.add_name(names[i]);
        cv().layer_colours.push_back(colours[i]);
    }
    const std::string s = capture([] { write_colour_lines(); });
    EXPECT_NE(s.find("Layer0001 _= nill ? 0 : (sol.'A' )#GetYOTAttrb(0,7,0.0000,0.7000);\n"), std::string::npos);
    EXPECT_NE(s.find("Layer0002 _= nill ? 0 : (sol.'B' )#GetYOTAttrb(25,0,1.0000,0.0000);\n"), std::string::npos);
    EXPECT_NE(s.find("Layer0003 _= nill ? 0 : (sol.'C' )#GetYOTAttrb(1,7,0.0000,0.7000);\n"), std::string::npos);
    EXPECT_NE(s.find("Layer0004 _= nill ? 0 : (sol.'D' )#GetYOTAttrb(0,0,0.0000,0.0000);\n"), std::string::npos);
    EXPECT_EQ(s.find("Layer0000 _="), std::string::npos);
    EXPECT_NE(s.find("GetYOTAttrb = \"%1 < 1  ? difcol = dxfcolor . %2 : 0;\n"), std::string::npos);
    init_converter();
}

TEST(BrannikLists, ListLinesAndTheHeadsNoConversionWrites)
{
    init_converter();
    for (const char* name : {"0", "WALLS"})
        add_layer_name(name);
    add_block_name("DOOR");
    const struct {
        std::function<void()> write;
        std::string text;
    } cases[] = {
        {[] { write_list_heads(); }, "Blockname = [);\nLayername = [);\n"},
        {[] { write_layer_lines(); },
         "Layer0000 = [);   LayerName = LayerName#['0');\nLayer0001 = [);   LayerName = LayerName#['WALLS');\n"},
        {[] { write_block_lines(); }, "Block0000 = [);   BlockName = BlockName#['DOOR');\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(capture(c.write), c.text);
    init_converter();
}

} // namespace
