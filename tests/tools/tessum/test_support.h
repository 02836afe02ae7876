// Small helpers shared by the mesh converter tests: temporary directories,
// file contents, building meshes and running the tessum executable.
#pragma once

#include "mesh.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessum_test {

namespace fs = std::filesystem;

// A fresh directory under the system temp dir, removed at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "tessum-test-XXXXXX").string();
        path_ = ::mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary);
    out << data;
}

// Little-endian field encoders for hand-built binary images.
inline std::string le32(uint32_t v) {
    return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
}
inline std::string i32(int32_t v) { return le32(uint32_t(v)); }
inline std::string f32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return le32(bits);
}

inline const std::string kBinaryHeader = "YOT-output 1.00\nbinary_format\n875770417\n";

// A face with the given plane and loops.
inline tessum::MeshFace make_face(std::array<float, 4> plane, std::vector<std::vector<int32_t>> loops,
                                  int32_t attribute = 0) {
    tessum::MeshFace f;
    f.plane = plane;
    f.attribute = attribute;
    for (auto& l : loops) f.loops.push_back(tessum::FaceLoop{l});
    return f;
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Starts the tessum executable with `args` in directory `cwd`; standard output
// and error go to files there. Killed after 20 seconds. With `data_limit`, the
// program's data (heap) is limited to that many bytes.
inline pid_t start_tessum(const std::vector<std::string>& args, const fs::path& cwd, rlim_t data_limit = 0) {
    fs::path out = cwd / ".stdout", err = cwd / ".stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::alarm(20);
        if (data_limit) {
            struct rlimit lim = {data_limit, data_limit};
            ::setrlimit(RLIMIT_DATA, &lim);
        }
        std::vector<char*> argv;
        std::string exe = TESSUM_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for a run started by start_tessum and collects what it printed. A run
// ended by a signal has the status 128 + the signal.
inline RunResult finish_tessum(pid_t pid, const fs::path& cwd) {
    fs::path out = cwd / ".stdout", err = cwd / ".stderr";
    RunResult r;
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = read_file(out);
    r.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

inline RunResult run_tessum(const std::vector<std::string>& args, const fs::path& cwd, rlim_t data_limit = 0) {
    return finish_tessum(start_tessum(args, cwd, data_limit), cwd);
}

// The names in a directory, sorted, without the captured output files.
inline std::vector<std::string> dir_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n != ".stdout" && n != ".stderr") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A grid of cols x rows quads on z = 0, one face per quad.
inline tessum::Mesh grid_mesh(int cols, int rows) {
    tessum::Mesh m;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c) m.vertices.push_back({float(c), float(r), 0.0f});
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            int32_t a = r * (cols + 1) + c;
            tessum::MeshFace f;
            f.plane = {0, 0, 1, 0};
            f.loops.push_back(tessum::FaceLoop{{a, a + 1, a + cols + 2, a + cols + 1}});
            m.faces.push_back(std::move(f));
        }
    return m;
}

}  // namespace tessum_test
