// 3D-face meshes of large drawings: faces of a grid arrive sorted row by row,
// the order that makes an unbalanced search tree degenerate into a list.
#include "channel.h"
#include "converter.h"
#include "facemesh.h"
#include "scriptwriter.h"
#include "state.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kColumns = 500;

brannik::FaceList grid_faces(int n)
{
    brannik::FaceList faces;
    for (int k = 0; k < n; ++k) {
        // A height field: neighbouring faces share their corners exactly.
        const int i = k % kColumns, j = k / kColumns;
        auto corner = [](int x, int y) {
            return brannik::Vec3{float(x), float(y), 0.25f * float((x * 7 + y * 3) % 5)};
        };
        brannik::Face f;
        f.corners[0] = corner(i, j);
        f.corners[1] = corner(i + 1, j);
        f.corners[2] = corner(i + 1, j + 1);
        f.corners[3] = corner(i, j + 1);
        faces.push_back(f);
    }
    return faces;
}

// The mesh's storage serves every build, as it serves every layer of a
// conversion.
void BM_FaceMesh(benchmark::State& state)
{
    const auto faces = grid_faces(static_cast<int>(state.range(0)));
    brannik::TriMesh mesh;
    for (auto _ : state) {
        brannik::build_face_mesh(faces, true, mesh);
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FaceMesh)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// The anchor beside it: only the merging of the corners into vertex ids (in
// order of first appearance from the newest face), through the standard
// library's hash map on the corners' exact bit patterns. Our build does that
// and the normals and triangles besides, so the comparison is on our side's
// cost. Its vertices are compared once with those of our mesh.
struct CornerKey {
    uint32_t x, y, z;
    bool operator==(const CornerKey&) const = default;
};
struct CornerHash {
    std::size_t operator()(const CornerKey& k) const
    {
        return std::hash<uint64_t>()(uint64_t(k.x) << 32 | k.y) ^ std::hash<uint32_t>()(k.z) * 31;
    }
};
CornerKey corner_key(const brannik::Vec3& p)
{
    auto bits = [](float f) {
        if (f == 0.0f)
            f = 0.0f;   // -0 is 0
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    return {bits(p.x), bits(p.y), bits(p.z)};
}

void merge_with_std_hash(const brannik::FaceList& faces, std::vector<brannik::Vec3>& vertices,
                         std::vector<int32_t>& ids)
{
    vertices.clear();
    ids.clear();
    std::unordered_map<CornerKey, int32_t, CornerHash> table;
    table.reserve(2 * faces.size());
    for (std::size_t k = faces.size(); k-- > 0;)
        for (const brannik::Vec3& corner : faces[k].corners) {
            const auto [at, added] = table.try_emplace(corner_key(corner), int32_t(vertices.size()));
            if (added)
                vertices.push_back(corner);
            ids.push_back(at->second);
        }
}

void BM_FaceMeshStdHashAnchor(benchmark::State& state)
{
    const auto faces = grid_faces(static_cast<int>(state.range(0)));
    std::vector<brannik::Vec3> vertices;
    std::vector<int32_t> ids;
    merge_with_std_hash(faces, vertices, ids);
    const brannik::TriMesh ours = brannik::build_face_mesh(faces, true);
    if (vertices.size() != ours.vertices.size() ||
        std::memcmp(vertices.data(), ours.vertices.data(), vertices.size() * sizeof(brannik::Vec3)) != 0)
        state.SkipWithError("the anchor's vertices differ from our mesh's");
    for (auto _ : state) {
        merge_with_std_hash(faces, vertices, ids);
        benchmark::DoNotOptimize(ids.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FaceMeshStdHashAnchor)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

// The drawing as a DXF file: n faces on one layer in the ENTITIES section.
std::string write_drawing(int n)
{
    char path[] = "/tmp/bench-brannik-XXXXXX";
    const int fd = mkstemp(path);
    std::FILE* f = fdopen(fd, "w");
    std::fprintf(f, "  0\nSECTION\n  2\nENTITIES\n");
    const brannik::FaceList faces = grid_faces(n);
    for (std::size_t k = 0; k < faces.size(); ++k) {
        const brannik::Face& face = faces[k];
        std::fprintf(f, "  0\n3DFACE\n  8\nGRID\n");
        for (int c = 0; c < 4; ++c)
            std::fprintf(f, " 1%d\n%f\n 2%d\n%f\n 3%d\n%f\n", c, double(face.corners[c].x), c,
                         double(face.corners[c].y), c, double(face.corners[c].z));
    }
    std::fprintf(f, "  0\nENDSEC\n  0\nEOF\n");
    std::fclose(f);
    return path;
}

void BM_ConvertDrawing(benchmark::State& state)
{
    const std::string path = write_drawing(static_cast<int>(state.range(0)));
    std::FILE* sink = std::fopen("/dev/null", "wb");
    setenv("PLAIN_PRAXTEL", "", 1);
    for (auto _ : state) {
        std::FILE* in = std::fopen(path.c_str(), "r");
        brannik::init_converter();
        reset_script_channel();
        attach_script_stream(sink);
        normal_mode(1);
        brannik::cv().input_name = path;
        benchmark::DoNotOptimize(convert_file(in));
        std::fclose(in);
    }
    std::fclose(sink);
    std::remove(path.c_str());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConvertDrawing)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace

BENCHMARK_MAIN();
