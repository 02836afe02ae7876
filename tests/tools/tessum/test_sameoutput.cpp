// The files tessum writes stay the same byte for byte: every output form of the
// example mesh and of generated meshes (grids, star-shaped faces with holes on
// all six projection sides, combs, long outlines, points on edges, repeated
// points, extreme and non-finite floats) is compared by digest with what the
// converter wrote when these digests were taken.
#include "facewriters.h"
#include "meshfile.h"
#include "test_support.h"
#include "triangulate.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <limits>
#include <random>

using namespace tessum;
using namespace tessum_test;

namespace {

// 64-bit FNV-1a.
uint64_t digest(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string render(const std::function<void(std::FILE*)>& write) {
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    write(f);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

// Deterministic numbers that do not depend on the standard library's
// distributions.
class Numbers {
public:
    explicit Numbers(uint32_t seed) : rng_(seed) {}
    double unit() { return double(rng_() >> 8) / double(1 << 24); }  // [0, 1)
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    uint32_t below(uint32_t n) { return rng_() % n; }

private:
    std::mt19937 rng_;
};

// Places 2D points on a plane across axis `axis`, the normal pointing to the
// negative side when `flip`; returns the vertex indices (the loop turns as the
// 2D points do, seen from the normal's side when not flipped).
struct Placer {
    Mesh& mesh;
    int axis;
    bool flip;
    double offset, slope_u, slope_v;

    std::vector<int32_t> place(const std::vector<std::array<double, 2>>& pts) {
        std::vector<int32_t> ix;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (auto [x, y] : pts) {
            // Flipped faces mirror x, so the loop keeps its turn as seen from
            // the side its normal points to.
            double px = flip ? -x : x;
            Vertex p{};
            p[size_t(u)] = float(px);
            p[size_t(v)] = float(y);
            p[size_t(axis)] = float(offset + slope_u * px + slope_v * y);
            ix.push_back(int32_t(mesh.vertices.size()));
            mesh.vertices.push_back(p);
        }
        return ix;
    }
    std::array<float, 4> plane() const {
        std::array<float, 4> pl{};
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        double n[3];
        n[axis] = 1;
        n[u] = -slope_u;
        n[v] = -slope_v;
        double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        double s = flip ? -1 : 1;
        for (int i = 0; i < 3; ++i) pl[size_t(i)] = float(s * n[i] / len);
        pl[3] = float(-s * offset / len);
        return pl;
    }
};

std::vector<std::array<double, 2>> star(Numbers& r, double cx, double cy, double radius, int n, bool clockwise) {
    std::vector<std::array<double, 2>> pts;
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * (i + 0.8 * r.unit()) / n;
        double rr = radius * (0.55 + 0.45 * r.unit());
        pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    if (clockwise) std::reverse(pts.begin(), pts.end());
    return pts;
}

// A counter-clockwise comb: a bar with `teeth` teeth of random heights.
std::vector<std::array<double, 2>> comb(Numbers& r, int teeth) {
    std::vector<std::array<double, 2>> pts = {{0, 0}, {double(2 * teeth + 1), 0}, {double(2 * teeth + 1), 1}};
    for (int t = teeth - 1; t >= 0; --t) {
        double x0 = 2 * t + 1, h = 2 + 5 * r.unit();
        pts.push_back({x0 + 1, 1});
        pts.push_back({x0 + 1, h});
        pts.push_back({x0, h});
        pts.push_back({x0, 1});
    }
    pts.push_back({0, 1});
    return pts;
}

// Points on (or repeated at) the middle of some edges.
std::vector<std::array<double, 2>> with_edge_points(Numbers& r, std::vector<std::array<double, 2>> pts) {
    std::vector<std::array<double, 2>> out;
    for (size_t i = 0; i < pts.size(); ++i) {
        out.push_back(pts[i]);
        auto q = pts[(i + 1) % pts.size()];
        switch (r.below(4)) {
        case 0: out.push_back({(pts[i][0] + q[0]) / 2, (pts[i][1] + q[1]) / 2}); break;
        case 1: out.push_back(pts[i]); break;
        default: break;
        }
    }
    return out;
}

MeshList generated_meshes() {
    MeshList list;
    Numbers r(20261213);

    Mesh grid = grid_mesh(30, 20);
    for (Vertex& v : grid.vertices) v[2] = float(r.range(-1, 1));
    for (size_t f = 0; f < grid.faces.size(); ++f) grid.faces[f].attribute = int32_t(f % 11) - 5;
    grid.paths.push_back(MeshPath{{'L', 'R', 'R', 0}});
    list.push_back(std::move(grid));

    Mesh faces;
    int32_t attribute = 0;
    auto add_face = [&](Placer& pl, std::vector<std::vector<std::array<double, 2>>> loops) {
        MeshFace f;
        f.attribute = attribute++;
        for (auto& l : loops) f.loops.push_back(FaceLoop{pl.place(l)});
        f.plane = pl.plane();
        faces.faces.push_back(std::move(f));
    };
    const int sizes[] = {3, 4, 5, 6, 8, 13, 40, 200, 1000, 2500};
    for (int axis = 0; axis < 3; ++axis)
        for (bool flip : {false, true}) {
            Placer pl{faces, axis, flip, r.range(-50, 50), r.range(-0.4, 0.4), r.range(-0.4, 0.4)};
            for (int n : sizes) {
                double radius = r.range(0.5, 100);
                add_face(pl, {star(r, r.range(-100, 100), r.range(-100, 100), radius, n, false)});
            }
            for (int holes = 1; holes <= 4; ++holes) {
                double cx = r.range(-10, 10), cy = r.range(-10, 10), radius = 20;
                std::vector<std::vector<std::array<double, 2>>> loops = {star(r, cx, cy, radius, 24 * holes, false)};
                for (int h = 0; h < holes; ++h) {
                    double a = 2 * M_PI * h / holes;
                    loops.push_back(star(r, cx + 6 * std::cos(a), cy + 6 * std::sin(a), 2.5, 5 + 3 * h, true));
                }
                add_face(pl, loops);
            }
            add_face(pl, {comb(r, 30)});
            add_face(pl, {with_edge_points(r, star(r, 0, 0, 10, 60, false))});
            add_face(pl, {with_edge_points(r, comb(r, 12)),
                          with_edge_points(r, {{1.2, 0.2}, {1.2, 0.8}, {2.8, 0.8}, {2.8, 0.2}})});
            // A square with a square hole, exactly.
            add_face(pl, {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}});
        }
    list.push_back(std::move(faces));

    // Floats at the edges of what the formats print.
    Mesh odd;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    odd.vertices = {{0.0f, -0.0f, 1e-40f},      {3.4028235e38f, -3.4028235e38f, 1.17549435e-38f},
                    {123456.789f, -0.0000001f, 0.5f}, {1.0f, 2.0f, 3.0f},
                    {nan, 1.0f, 2.0f},          {inf, -inf, 0.0f},
                    {0.4999995f, -0.0000005f, 999999.5f}, {2.0f, 3.0f, 3.0f},
                    // Halfway cases of "%e" with six decimals.
                    {12345665.0f, 16777215.0f, -98765435.0f}};
    odd.faces.push_back(make_face({0, 0, 1, 0}, {{0, 2, 3, 7}}, 1));
    odd.faces.push_back(make_face({0, 0, -1, 0}, {{3, 4, 7, 2}}, 2));
    odd.faces.push_back(make_face({1, 1, 1, 0}, {{5, 6, 3, 1}}, 3));
    odd.faces.push_back(make_face({nan, 0, 1, inf}, {{0, 1, 2, 3, 6}}, 4));
    odd.faces.push_back(make_face({12345665.0f, 0, 1, 16777215.0f}, {{8, 3, 7}}, 5));
    list.push_back(std::move(odd));
    return list;
}

struct Outputs {
    uint64_t text, binary, vbl, dxf, triangulated_text;
};

Outputs outputs_of(MeshList list) {
    Outputs o{};
    o.text = digest(render([&](std::FILE* f) { write_mesh_stream(f, list, true); }));
    o.binary = digest(render([&](std::FILE* f) { write_mesh_stream(f, list, false); }));
    // The converter's DXF: triangulated face by face while it is written.
    const uint64_t dxf_while_writing = digest(render([&](std::FILE* f) { write_dxf_triangulating_stream(f, list); }));
    triangulate_faces(list);
    o.vbl = digest(render([&](std::FILE* f) { write_vbl_stream(f, list); }));
    o.dxf = digest(render([&](std::FILE* f) { write_dxf_stream(f, list); }));
    EXPECT_EQ(dxf_while_writing, o.dxf) << "the DXF triangulated while written differs";
    o.triangulated_text = digest(render([&](std::FILE* f) { write_mesh_stream(f, list, true); }));
    return o;
}

void expect_outputs(const Outputs& got, const Outputs& want) {
    EXPECT_EQ(got.text, want.text) << std::hex << "text: 0x" << got.text;
    EXPECT_EQ(got.binary, want.binary) << std::hex << "binary: 0x" << got.binary;
    EXPECT_EQ(got.vbl, want.vbl) << std::hex << "vbl: 0x" << got.vbl;
    EXPECT_EQ(got.dxf, want.dxf) << std::hex << "dxf: 0x" << got.dxf;
    EXPECT_EQ(got.triangulated_text, want.triangulated_text) << std::hex << "triangulated: 0x" << got.triangulated_text;
}

}  // namespace

TEST(TessumSameOutput, ExampleMesh) {
    MeshList list;
    ASSERT_TRUE(yotout_read((fs::path(KURVO_SOURCE_DIR) / "examples/tessum/frame.yxm").string(), list));
    expect_outputs(outputs_of(std::move(list)), {0x246d9e6eb4704389, 0x250302078b0eecca, 0x78ae1b4a124e2ebe,
                                                 0xbed1f1a4b3b5fcdd, 0x2338734d4b56f67b});
}

TEST(TessumSameOutput, GeneratedMeshes) {
    expect_outputs(outputs_of(generated_meshes()), {0xe78333b552ec8cb0, 0x0ebdfa1e82e0ed8f, 0x18baf085279f27d9,
                                                    0x92146a1e8aebb951, 0xd220c9ad3f7f6064});
}

// Text written, read back and written again gives the same bytes.
TEST(TessumSameOutput, GeneratedMeshesReadBack) {
    MeshList list = generated_meshes();
    std::string text = render([&](std::FILE* f) { write_mesh_stream(f, list, true); });
    std::string binary = render([&](std::FILE* f) { write_mesh_stream(f, list, false); });
    for (const std::string* image : {&text, &binary}) {
        MeshList back;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(read_mesh_image(*image, "generated", back));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(render([&](std::FILE* f) { write_mesh_stream(f, back, image == &text); }), *image);
    }
}

// The converter writes the mesh file forms and the DXF while it reads its
// input; what it writes equals what the writers above give for the list read
// whole, from text and from binary input alike.
TEST(TessumSameOutput, ConverterWritesWhileReadingWhatTheListWritersGive) {
    TempDir dir;
    const MeshList list = generated_meshes();
    ASSERT_TRUE(write_mesh_file(list, (dir / "in.txt").string(), true));
    ASSERT_TRUE(write_mesh_file(list, (dir / "in.bin").string(), false));
    for (const char* input : {"in.txt", "in.bin"}) {
        MeshList read;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(yotout_read((dir / input).string(), read));
        testing::internal::GetCapturedStderr();
        const struct {
            const char* form;
            std::string want;
        } forms[] = {
            {"-a", render([&](std::FILE* f) { write_mesh_stream(f, read, true); })},
            {"-b", render([&](std::FILE* f) { write_mesh_stream(f, read, false); })},
            {"-d", render([&](std::FILE* f) { write_dxf_triangulating_stream(f, read); })},
        };
        for (const auto& c : forms) {
            SCOPED_TRACE(std::string(input) + " " + c.form);
            RunResult r = run_tessum({c.form, "-i", input, "-o", "out"}, dir.path());
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string got = read_file(dir / "out");
            EXPECT_EQ(got.size(), c.want.size());
            EXPECT_TRUE(got == c.want);
        }
    }
}
