// tessum against `cp`, whole processes: a text mesh of 500,000 quads converted
// to DXF 3D faces (-d), the same mesh in binary form converted to binary (-b),
// each timed in interleaved runs beside `cp` of its input; and -d of single
// faces whose outline has 5,000 to 40,000 vertices, to show how the
// triangulation grows. Prints the median and quartiles of the times (wall and
// processor: user + system) and of the ratios to `cp` of each round, and the
// peak memory of tessum as a multiple of its input's size. With more than one
// tessum (say one built from an earlier commit), they run in turn in each
// round, on the same inputs.
//   bench_tessum [rounds [tessum [tessum...]]]   (default 5 rounds, the tessum built here)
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

double load() {
    double l[1] = {0};
    return ::getloadavg(l, 1) == 1 ? l[0] : 0;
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

// Median and quartiles of a sample, as "median [first-third]".
std::string spread(std::vector<double> v, double scale, const char* format = "%.1f") {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return scale * v[size_t(q * double(v.size() - 1) + 0.5)]; };
    char a[32], m[32], z[32], out[112];
    std::snprintf(a, sizeof a, format, at(0.25));
    std::snprintf(m, sizeof m, format, at(0.5));
    std::snprintf(z, sizeof z, format, at(0.75));
    std::snprintf(out, sizeof out, "%s [%s-%s]", m, a, z);
    return out;
}

// Runs of each tessum given and of cp on one input, in turn, `rounds` times;
// prints the times (processor and wall) and the ratios to cp of each round.
void versus_cp(const std::string& what, const std::vector<std::string>& programs, const std::string& form,
               const fs::path& input, const fs::path& dir, int rounds, double target) {
    struct Sample {
        std::vector<double> wall, cpu, wall_ratio, cpu_ratio;
        double peak = 0;
    };
    std::vector<Sample> ours(programs.size());
    Sample cp;
    for (int i = 0; i < rounds; ++i) {
        Run c = run({"cp", input.string(), (dir / "copy").string()});
        cp.wall.push_back(c.seconds);
        cp.cpu.push_back(c.cpu_seconds);
        for (size_t k = 0; k < programs.size(); ++k) {
            Run t = run({programs[k], form, "-i", input.string(), "-o", (dir / "out").string()});
            ours[k].wall.push_back(t.seconds);
            ours[k].cpu.push_back(t.cpu_seconds);
            ours[k].wall_ratio.push_back(t.seconds / c.seconds);
            ours[k].cpu_ratio.push_back(t.cpu_seconds / std::max(c.cpu_seconds, 1e-3));
            ours[k].peak = std::max(ours[k].peak, t.peak_bytes);
        }
    }
    const double size = double(fs::file_size(input));
    std::printf("%s (%.0f MB), median [quartiles] of %d rounds, load %.1f\n", what.c_str(), size / 1e6, rounds,
                load());
    std::printf("  cp %-28s processor %s ms, wall %s ms\n", "", spread(cp.cpu, 1e3).c_str(),
                spread(cp.wall, 1e3).c_str());
    for (size_t k = 0; k < programs.size(); ++k) {
        const Sample& t = ours[k];
        std::printf("  %-31s processor %s ms, wall %s ms, memory %.2f x input\n", programs[k].c_str(),
                    spread(t.cpu, 1e3).c_str(), spread(t.wall, 1e3).c_str(), t.peak / size);
        std::printf("ratio to cp, %s, %s: processor %s, wall %s (target <= %g)\n", what.c_str(),
                    programs[k].c_str(), spread(t.cpu_ratio, 1).c_str(), spread(t.wall_ratio, 1).c_str(), target);
    }
}

// Runs of each tessum given on long single outlines; prints the times and
// the processor time per n log2 n, which stays about flat when the
// triangulation takes n log n time.
void long_outlines(const std::vector<std::string>& programs, const std::vector<int>& sizes, const fs::path& dir,
                   int rounds) {
    std::printf("one face of n vertices -> DXF (-d), median [quartiles] of %d rounds, load %.1f\n", rounds, load());
    for (int n : sizes) {
        const fs::path outline = dir / outline_name(n);
        std::vector<std::vector<double>> wall(programs.size()), cpu(programs.size());
        for (int i = 0; i < rounds; ++i)
            for (size_t k = 0; k < programs.size(); ++k) {
                Run r = run({programs[k], "-d", "-i", outline.string(), "-o", (dir / "out").string()});
                wall[k].push_back(r.seconds);
                cpu[k].push_back(r.cpu_seconds);
            }
        for (size_t k = 0; k < programs.size(); ++k) {
            const double per = 1e6 / (double(n) * std::log2(double(n)));
            std::printf("  n = %5d %-31s processor %s ms, wall %s ms, processor %.3f us per n log2 n\n", n,
                        programs[k].c_str(), spread(cpu[k], 1e3).c_str(), spread(wall[k], 1e3).c_str(),
                        per * median(cpu[k]));
            if (n == 20000)
                std::printf("ratio to the 50 ms target, one face of 20000 vertices, %s: processor %s, wall %s\n",
                            programs[k].c_str(), spread(cpu[k], 1e3 / 50, "%.2f").c_str(),
                            spread(wall[k], 1e3 / 50, "%.2f").c_str());
        }
    }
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
    const std::vector<int> outline_sizes = {5000, 10000, 20000, 40000};
    if (argc == 3 && std::string(argv[1]) == "--inputs") return write_inputs(argv[2], outline_sizes) ? 0 : 1;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<std::string> programs = {argc > 2 ? argv[2] : TESSUM_EXE};
    for (int i = 3; i < argc; ++i) programs.push_back(argv[i]);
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
    versus_cp("text, 500k quads -> DXF (-d)", programs, "-d", text, dir, rounds, 10);
    versus_cp("binary, 500k quads -> binary (-b)", programs, "-b", binary, dir, rounds, 4);
    long_outlines(programs, outline_sizes, dir, rounds);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
