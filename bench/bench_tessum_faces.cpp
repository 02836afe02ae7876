// Growth of the face triangulation: one face of n vertices triangulated in
// process, the small and the large size of each pair timed side by side in
// every iteration, so that their ratio is measured under the same load:
//   a star whose every other vertex is reflex (radii 10 and 4), 20,000 and
//   200,000 vertices (n log n growth gives a ratio of about 12);
//   a square with K x K small square holes wound against it, 1,024 and
//   10,000 holes.
// Counters: both times in ms, their ratios in wall and processor time (target
// <= 14), and the peak memory the large face takes beyond its input, per
// merged-list entry (measured in a child process). The ratios are printed
// again at the end on "ratio" lines.
#include <benchmark/benchmark.h>

#include "triangulate.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include <time.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace tessum;

struct Face {
    std::vector<Vertex> vertices;
    MeshFace face;
    size_t entries = 0;  // of the merged list
};

Face star(int n) {
    Face f;
    FaceLoop loop;
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * i / n, r = i % 2 ? 4 : 10;
        f.vertices.push_back({float(r * std::cos(a)), float(r * std::sin(a)), 0});
        loop.indices.push_back(i);
    }
    f.face.plane = {0, 0, 1, 0};
    f.face.loops.push_back(std::move(loop));
    f.entries = size_t(n);
    return f;
}

Face holes(int k) {
    Face f;
    f.vertices = {{0, 0, 0}, {float(k), 0, 0}, {float(k), float(k), 0}, {0, float(k), 0}};
    f.face.plane = {0, 0, 1, 0};
    f.face.loops.push_back(FaceLoop{{0, 1, 2, 3}});
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
            const int32_t b = int32_t(f.vertices.size());
            const float x = float(i) + 0.25f, y = float(j) + 0.25f;
            f.vertices.push_back({x, y, 0});
            f.vertices.push_back({x, y + 0.5f, 0});
            f.vertices.push_back({x + 0.5f, y + 0.5f, 0});
            f.vertices.push_back({x + 0.5f, y, 0});
            f.face.loops.push_back(FaceLoop{{b, b + 1, b + 2, b + 3}});
        }
    f.entries = 4 + size_t(k) * size_t(k) * 6 + 1;
    return f;
}

size_t count_triangles(const Face& f) {
    size_t n = 0;
    auto count = [](void* to, int32_t, int32_t, int32_t) { ++*static_cast<size_t*>(to); };
    face_triangles(f.vertices, f.face, count, &n);
    return n;
}

double thread_cpu() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Wall and processor time (of this thread: steadier on a loaded machine) of
// one triangulation.
std::pair<double, double> seconds(const Face& f) {
    const double cpu = thread_cpu();
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(count_triangles(f));
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), thread_cpu() - cpu};
}

// Resident memory in bytes now.
double resident_bytes() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

// Peak resident memory the triangulation adds to the face made by `make`,
// per merged-list entry, measured in a child process started before any
// benchmark has run, so that no memory used before counts.
template <class Make>
double bytes_per_entry(Make make) {
    int fd[2];
    if (::pipe(fd) != 0) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const Face f = make();
        const double before = resident_bytes();
        count_triangles(f);
        struct rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        const double per = (double(after.ru_maxrss) * 1024 - before) / double(f.entries);
        if (::write(fd[1], &per, sizeof per) != ssize_t(sizeof per)) std::_Exit(1);
        std::_Exit(0);
    }
    double per = 0;
    if (::read(fd[0], &per, sizeof per) != ssize_t(sizeof per)) per = 0;
    ::close(fd[0]);
    ::close(fd[1]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return per;
}

double star_bytes = 0, holes_bytes = 0;

std::map<std::string, std::string> results;

void side_by_side(benchmark::State& state, const char* name, const Face& small, const Face& large, double bytes) {
    double s = 0, l = 0, cs = 0, cl = 0;
    for (auto _ : state) {
        const auto a = seconds(small), b = seconds(large);
        s += a.first;
        l += b.first;
        cs += a.second;
        cl += b.second;
        state.SetIterationTime(a.first + b.first);
    }
    const double n = double(state.iterations());
    state.counters["small_ms"] = 1e3 * s / n;
    state.counters["large_ms"] = 1e3 * l / n;
    state.counters["ratio"] = l / s;
    state.counters["cpu_ratio"] = cl / cs;
    state.counters["bytes_per_entry"] = bytes;
    char line[256];
    std::snprintf(line, sizeof line,
                  "ratio %s: processor %.1f, wall %.1f (target <= 14; processor %.0f ms / %.0f ms; %.0f bytes per "
                  "merged-list entry)",
                  name, cl / cs, l / s, 1e3 * cl / n, 1e3 * cs / n, bytes);
    results[name] = line;
}

void BM_Star(benchmark::State& state) {
    static const Face small = star(20000), large = star(200000);
    side_by_side(state, "star 200000 / 20000", small, large, star_bytes);
}

void BM_Holes(benchmark::State& state) {
    static const Face small = holes(32), large = holes(100);
    side_by_side(state, "holes 10000 / 1024", small, large, holes_bytes);
}

}  // namespace

BENCHMARK(BM_Star)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Holes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    star_bytes = bytes_per_entry([] { return star(200000); });
    holes_bytes = bytes_per_entry([] { return holes(100); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, line] : results) std::printf("%s\n", line.c_str());
    return 0;
}
