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
#include <string>
#include <unistd.h>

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
