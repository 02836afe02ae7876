// tessum throughput: a grid of 500,000 quads (1,000,000 triangles once
// triangulated) read from a mesh file, triangulated, and written again, beside
// `cp` of the same input file as the floor.
#include "facewriters.h"
#include "meshfile.h"
#include "triangulate.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tessum;

constexpr int kCols = 1000, kRows = 500;  // quads

// Files written once per run in a temporary directory.
struct Inputs {
    fs::path dir, binary, text;
    Inputs() {
        std::string templ = (fs::temp_directory_path() / "tessum-bench-XXXXXX").string();
        dir = ::mkdtemp(templ.data());
        binary = dir / "grid.bin.yxm";
        text = dir / "grid.txt.yxm";
        Mesh m;
        for (int r = 0; r <= kRows; ++r)
            for (int c = 0; c <= kCols; ++c) m.vertices.push_back({float(c) * 0.5f, float(r) * 0.25f, 0.125f * float((r + c) % 7)});
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                int32_t a = r * (kCols + 1) + c;
                MeshFace f;
                f.plane = {0, 0, 1, 0};
                f.attribute = r;
                f.loops.push_back(FaceLoop{{a, a + 1, a + kCols + 2, a + kCols + 1}});
                m.faces.push_back(std::move(f));
            }
        MeshList list{std::move(m)};
        write_mesh_file(list, binary.string(), false);
        write_mesh_file(list, text.string(), true);
    }
    ~Inputs() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const Inputs& inputs() {
    static Inputs in;
    return in;
}

void convert(benchmark::State& state, const fs::path& input, int form) {
    fs::path out = inputs().dir / "out";
    for (auto _ : state) {
        MeshList list;
        if (!yotout_read(input.string(), list)) state.SkipWithError("read failed");
        triangulate_faces(list);
        bool ok = form == 0 ? write_mesh_file(list, out.string(), false)
                : form == 1 ? write_mesh_file(list, out.string(), true)
                            : write_dxf_file(list, out.string());
        if (!ok) state.SkipWithError("write failed");
    }
    state.counters["input_MB"] = double(fs::file_size(input)) / 1e6;
    state.counters["output_MB"] = double(fs::file_size(out)) / 1e6;
}

void BM_BinaryToBinary(benchmark::State& state) { convert(state, inputs().binary, 0); }
void BM_TextToText(benchmark::State& state) { convert(state, inputs().text, 1); }
void BM_BinaryToDxf(benchmark::State& state) { convert(state, inputs().binary, 2); }

// The floor: cp of the input file.
void copy_with_cp(benchmark::State& state, const fs::path& input) {
    std::string src = input.string(), dst = (inputs().dir / "copy").string();
    for (auto _ : state) {
        const char* argv[] = {"cp", src.c_str(), dst.c_str(), nullptr};
        pid_t pid;
        if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
            state.SkipWithError("cannot run cp");
            break;
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) state.SkipWithError("cp failed");
    }
    state.counters["input_MB"] = double(fs::file_size(input)) / 1e6;
}

void BM_CpBinary(benchmark::State& state) { copy_with_cp(state, inputs().binary); }
void BM_CpText(benchmark::State& state) { copy_with_cp(state, inputs().text); }

}  // namespace

BENCHMARK(BM_BinaryToBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpBinary)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TextToText)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CpText)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BinaryToDxf)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
