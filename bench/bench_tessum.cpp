// tessum against `cp`, whole processes: a text mesh of 500,000 quads converted
// to DXF 3D faces (-d), the same mesh in binary form converted to binary (-b),
// each timed in interleaved runs beside `cp` of its input; and -d of single
// faces whose outline has 2,000 to 20,000 vertices, to show how the
// triangulation grows. Prints the median times (wall and processor), the ratios to `cp`, and the
// peak memory of tessum as a multiple of its input's size.
//   bench_tessum [rounds [tessum]]      (default 5 rounds, the tessum built here)
//   bench_tessum --inputs DIR           only writes the inputs into DIR (for profiling)
#include "meshfile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tessum;

struct Run {
    double seconds = 0;
    double cpu_seconds = 0;  // user + system: steadier than wall time on a loaded machine
    double peak_bytes = 0;
};

// Runs a program to its end; its time and peak resident memory.
Run run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int st = 0;
    struct rusage use {};
    ::wait4(pid, &st, 0, &use);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_bytes = double(use.ru_maxrss) * 1024;
    r.cpu_seconds = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                    1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Mesh quad_grid(int cols, int rows) {
    Mesh m;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c)
            m.vertices.push_back({float(c) * 0.5f, float(r) * 0.25f, 0.125f * float((r + c) % 7)});
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            int32_t a = r * (cols + 1) + c;
            MeshFace f;
            f.plane = {0, 0, 1, 0};
            f.attribute = r;
            f.loops.push_back(FaceLoop{{a, a + 1, a + cols + 2, a + cols + 1}});
            m.faces.push_back(std::move(f));
        }
    return m;
}

// One face: a wavy star-shaped outline of n vertices on z = 0.
Mesh long_outline(int n) {
    Mesh m;
    FaceLoop loop;
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * i / n;
        double r = 100 * (1 + 0.3 * std::sin(37 * a) + 0.1 * std::sin(611 * a));
        m.vertices.push_back({float(r * std::cos(a)), float(r * std::sin(a)), 0});
        loop.indices.push_back(i);
    }
    MeshFace f;
    f.plane = {0, 0, 1, 0};
    f.loops.push_back(std::move(loop));
    m.faces.push_back(std::move(f));
    return m;
}

std::string outline_name(int n) { return "outline" + std::to_string(n) + ".yxm"; }

// Paired runs of tessum and cp on one input; prints one line.
void versus_cp(const std::string& what, const std::string& tessum, const std::string& form, const fs::path& input,
               const fs::path& dir, int rounds, double target) {
    std::vector<double> ours, theirs, ratios, ours_cpu, theirs_cpu, cpu_ratios;
    double peak = 0;
    for (int i = 0; i < rounds; ++i) {
        Run t = run({tessum, form, "-i", input.string(), "-o", (dir / "out").string()});
        Run c = run({"cp", input.string(), (dir / "copy").string()});
        ours.push_back(t.seconds);
        theirs.push_back(c.seconds);
        ratios.push_back(t.seconds / c.seconds);
        ours_cpu.push_back(t.cpu_seconds);
        theirs_cpu.push_back(c.cpu_seconds);
        cpu_ratios.push_back(t.cpu_seconds / std::max(c.cpu_seconds, 1e-3));
        peak = std::max(peak, t.peak_bytes);
    }
    double size = double(fs::file_size(input));
    std::printf("%-34s tessum %8.1f ms   cp %6.1f ms   ratio %5.1f (target <= %g)   memory %.2f x input (%.0f MB)\n",
                what.c_str(), 1e3 * median(ours), 1e3 * median(theirs), median(ratios), target, peak / size,
                size / 1e6);
    std::printf("%-34s processor time: tessum %8.1f ms   cp %6.1f ms   ratio %5.1f\n", "", 1e3 * median(ours_cpu),
                1e3 * median(theirs_cpu), median(cpu_ratios));
}

}  // namespace

// The benchmark's inputs: the grid in text and binary form, and the long outlines.
bool write_inputs(const fs::path& dir, const std::vector<int>& outline_sizes) {
    MeshList grid{quad_grid(1000, 500)};
    bool ok = write_mesh_file(grid, (dir / "grid.txt.yxm").string(), true) &&
              write_mesh_file(grid, (dir / "grid.bin.yxm").string(), false);
    for (int n : outline_sizes)
        ok = ok && write_mesh_file(MeshList{long_outline(n)}, (dir / outline_name(n)).string(), true);
    return ok;
}

int main(int argc, char** argv) {
    const std::vector<int> outline_sizes = {2000, 4000, 8000, 20000};
    if (argc == 3 && std::string(argv[1]) == "--inputs") return write_inputs(argv[2], outline_sizes) ? 0 : 1;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string tessum = argc > 2 ? argv[2] : TESSUM_EXE;
    std::string templ = (fs::temp_directory_path() / "tessum-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(templ.data());

    const fs::path text = dir / "grid.txt.yxm", binary = dir / "grid.bin.yxm";
    // The inputs are made in a child process: a spawned program's peak
    // memory counts the memory of the process it was spawned from.
    if (pid_t pid = ::fork(); pid == 0) {
        std::_Exit(write_inputs(dir, outline_sizes) ? 0 : 1);
    } else {
        int st = 0;
        ::waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            std::fprintf(stderr, "cannot write the inputs\n");
            return 1;
        }
    }
    versus_cp("text, 500k quads -> DXF (-d)", tessum, "-d", text, dir, rounds, 10);
    versus_cp("binary, 500k quads -> binary (-b)", tessum, "-b", binary, dir, rounds, 4);

    for (int n : outline_sizes) {
        const fs::path outline = dir / outline_name(n);
        std::vector<double> times, cpu;
        for (int i = 0; i < rounds; ++i) {
            Run r = run({tessum, "-d", "-i", outline.string(), "-o", (dir / "out").string()});
            times.push_back(r.seconds);
            cpu.push_back(r.cpu_seconds);
        }
        double t = median(times);
        std::printf("one face of %5d vertices -> DXF   tessum %8.1f ms, processor %6.1f ms   (%.2f us per n log2 n)%s\n",
                    n, 1e3 * t, 1e3 * median(cpu), 1e6 * t / (n * std::log2(double(n))),
                    n == 20000 ? "   (target <= 50 ms)" : "");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
