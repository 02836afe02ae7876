// The tessum executable: options, output forms, messages, exit status, and that
// a failed run leaves an existing output file untouched.
#include "test_support.h"

#include <gtest/gtest.h>

#include "meshfile.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tessum_test;

namespace {

std::string example() { return read_file(fs::path(KURVO_SOURCE_DIR) / "examples/tessum/frame.yxm"); }

bool only_triangles(const std::string& text) {
    // Every loop count line of the faces says 3: after each plane line come the
    // loop count and then index counts; scan for index lines with != 3 numbers.
    std::istringstream in(text);
    std::string line;
    int lines_with_indices = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == ' ') {
            std::istringstream l(line);
            int n = 0, x;
            while (l >> x) ++n;
            if (n != 3) return false;
            ++lines_with_indices;
        }
    }
    return lines_with_indices > 0;
}

const char* kHelp =
    "options:\n-h this help info\n\n-i input filename\n-o output filename\n\n-b binary format out\n"
    "-a ascii format out (default)\n-v vbl format out\n-d dxf format out\n\n";

}  // namespace

TEST(TessumCmdline, DefaultsReadInputYxmAndWriteTextSilently) {
    TempDir dir;
    write_file(dir / "input.yxm", example());
    RunResult r = run_tessum({}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "output.yxm"), example());
}

TEST(TessumCmdline, OutputFormFollowsTheLastFormOption) {
    TempDir dir;
    write_file(dir / "in.yxm", example());
    struct Case {
        std::vector<std::string> args;
        std::string starts;
        bool triangles;
    } cases[] = {
        {{"-a"}, "YOT-output 1.00\nascii_format\n", false},
        {{"-b"}, "YOT-output 1.00\nbinary_format\n875770417\n", false},
        {{"-v"}, "normal_off:\nnew_mesh: 12 11\n", true},
        {{"-d"}, "  0\nSECTION\n", true},
        {{"-v", "-a"}, "YOT-output 1.00\nascii_format\n", true},
        {{"-d", "-b", "-a"}, "YOT-output 1.00\nascii_format\n", true},
        {{"-a", "-v"}, "normal_off:\n", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-i", "in.yxm", "-o", "out"});
        RunResult r = run_tessum(args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        std::string out = read_file(dir / "out");
        EXPECT_EQ(out.rfind(c.starts, 0), 0u) << c.args[0] << ": " << out.substr(0, 60);
        if (out.rfind("YOT-output 1.00\nascii", 0) == 0) {
            EXPECT_EQ(only_triangles(out), c.triangles) << c.args[0];
        }
    }
}

TEST(TessumCmdline, HelpListAndEarlyExits) {
    TempDir dir;
    write_file(dir / "input.yxm", example());
    RunResult r = run_tessum({"-a", "-h", "-t"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHelp);
    EXPECT_EQ(r.err, "");  // -t after -h is never read
    EXPECT_FALSE(fs::exists(dir / "output.yxm"));

    r = run_tessum({"-l", "-a"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(fs::exists(dir / "output.yxm"));
}

TEST(TessumCmdline, UnknownOptionsAreReportedAndSkipped) {
    TempDir dir;
    write_file(dir / "input.yxm", example());
    RunResult r = run_tessum({"-t", "-x", "extra-word"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Unknown argument [t]...\n"), std::string::npos);
    EXPECT_NE(r.err.find("Unknown argument [?]...\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "output.yxm"));

    // A missing name after -i: getopt's own message, then the question mark.
    r = run_tessum({"-i"}, dir.path());
    EXPECT_EQ(r.status, 0);
    size_t ours = r.err.find("Unknown argument [?]...\n");
    ASSERT_NE(ours, std::string::npos) << r.err;
    EXPECT_GT(ours, 0u);
}

TEST(TessumCmdline, VerboseMessagesOnceWhateverTheCount) {
    TempDir dir;
    write_file(dir / "in.yxm", example());
    RunResult once = run_tessum({"-V", "-d", "-i", "in.yxm", "-o", "o.dxf"}, dir.path());
    RunResult twice = run_tessum({"-V", "-V", "-d", "-i", "in.yxm", "-o", "o.dxf"}, dir.path());
    EXPECT_EQ(once.err,
              "Opening in.yxm for input...\n\nTriangulating faces...\n\n"
              "Opening o.dxf for output, and writing as dxf file\n");
    EXPECT_EQ(twice.err, once.err);
    EXPECT_EQ(twice.status, 0);
}

TEST(TessumCmdline, FailedRunsExitNonZeroAndLeaveTheOutputAlone) {
    TempDir dir;
    write_file(dir / "big-endian.yxm", "YOT-output 1.00\nbinary_format\n825373492\n" + i32(0));
    write_file(dir / "bad-index.yxm", "YOT-output 1.00\nascii_format\n1\n0\n3\n0 0 0\n1 0 0\n0 1 0\n1\n0\n0 0 1 0\n1\n3\n0 1 7\n");
    write_file(dir / "truncated.yxm", example().substr(0, 400));
    // Counts that do not add up: a count that is no whole number ("4.9" must
    // not be read as 4 with ".9" as the next number), a vertex count one more
    // than the vertices given (the face count would be read as a coordinate),
    // a mesh count one less than the meshes given.
    const std::string quad = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n\n1\n0\n0 0 1 0\n1\n4\n0 1 2 3 \n\n";
    write_file(dir / "count-4.9.yxm", "YOT-output 1.00\nascii_format\n1\n0\n\n4.9\n" + quad);
    write_file(dir / "count-5.yxm", "YOT-output 1.00\nascii_format\n1\n0\n\n5\n" + quad);
    write_file(dir / "mesh-count-1.yxm", "YOT-output 1.00\nascii_format\n1\n0\n\n4\n" + quad + "0\n\n4\n" + quad);
    struct Case {
        const char* input;
        const char* form;
        const char* message;
    } cases[] = {
        {"absent.yxm", "-a", "yotout_read:\nRead failed, cannot open file\nyotout_read:\nabsent.yxm\n"},
        {"big-endian.yxm", "-b", "yotout_read:\nWrong byte-order in binary file!\n"},
        {"bad-index.yxm", "-d", "vertex index 7"},
        {"truncated.yxm", "-v", "yotout_read:\nError reading ASCII"},
        // Written while read: the part already written is dropped.
        {"truncated.yxm", "-d", "yotout_read:\nError reading ASCII"},
        {"truncated.yxm", "-b", "yotout_read:\nError reading ASCII"},
        {"count-4.9.yxm", "-a", "yotout_read:\nError reading ASCII integer"},
        {"count-4.9.yxm", "-v", "yotout_read:\nError reading ASCII integer"},
        {"count-5.yxm", "-d", "yotout_read:\n"},
        {"count-5.yxm", "-b", "yotout_read:\n"},
        {"mesh-count-1.yxm", "-a", "yotout_read:\n"},
        {"mesh-count-1.yxm", "-v", "yotout_read:\n"},
    };
    for (const Case& c : cases) {
        write_file(dir / "out", "keep me");
        RunResult r = run_tessum({c.form, "-i", c.input, "-o", "out"}, dir.path());
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.input << ": " << r.err;
        EXPECT_EQ(read_file(dir / "out"), "keep me") << c.input;
        EXPECT_NE(r.err.find("tessum: nothing converted, \"out\" left as it was\n"), std::string::npos) << r.err;
    }
    // Only the inputs and the untouched output are left: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 7);
}

// File names quoted in the messages show control and high bytes escaped, so
// that a name holding ESC or BEL sends nothing to the terminal. (Names on a
// command line cannot hold a zero byte.)
TEST(TessumCmdline, NamesInMessagesShowControlAndHighBytesEscaped) {
    TempDir dir;
    const std::string damaged = "\x1b]0;t\x07.yxm";
    write_file(dir / damaged, example().substr(0, 400));
    write_file(dir / "in\xff.yxm", example());
    struct Case {
        std::vector<std::string> args;
        const char* shown;
    } cases[] = {
        {{"-a", "-i", "\x1b[2Jin\x07.yxm", "-o", "out\xc3\xa9"},
         "yotout_read:\nRead failed, cannot open file\nyotout_read:\n\\x1b[2Jin\\x07.yxm\n"},
        {{"-a", "-i", "\x1b[2Jin\x07.yxm", "-o", "out\xc3\xa9"},
         "tessum: nothing converted, \"out\\xc3\\xa9\" left as it was\n"},
        {{"-v", "-i", damaged, "-o", "out"}, "of \"\\x1b]0;t\\x07.yxm\" is damaged"},
        {{"-d", "-i", "in\xff.yxm", "-o", "no/\x1b[31m/out"}, "tessum: cannot write \"no/\\x1b[31m/out\""},
        {{"-V", "-d", "-i", "in\xff.yxm", "-o", "o\x07.dxf"}, "Opening in\\xff.yxm for input...\n\nTriangulating faces...\n\nOpening o\\x07.dxf for output"},
        {{"-d", "-i", "in\xff.yxm", "-o", "./in\xff.yxm"}, "\"./in\\xff.yxm\" is the input file \"in\\xff.yxm\""},
    };
    for (const Case& c : cases) {
        RunResult r = run_tessum(c.args, dir.path());
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << c.shown << ": " << r.err;
        for (const char ch : r.err)
            EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << c.shown << ": " << int(static_cast<unsigned char>(ch));
    }
}

// The output into a pipe, as a shell user writes it (-o /dev/stdout | ...),
// and into a named FIFO: written straight through, the same bytes as a file.
TEST(TessumCmdline, OutputIntoAPipeOrFifo) {
    TempDir dir;
    write_file(dir / "in.yxm", example());
    ASSERT_EQ(run_tessum({"-d", "-i", "in.yxm", "-o", "file.dxf"}, dir.path()).status, 0);
    const std::string expected = read_file(dir / "file.dxf");
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string tessum = TESSUM_EXE;
    struct Case {
        const char* name;
        std::string shell;
    } cases[] = {
        {"pipe", "{ '" + tessum + "' -i in.yxm -o /dev/stdout -d 2>err; echo $? >status; } | cat >got"},
        {"pipe, binary", "{ '" + tessum + "' -i in.yxm -o /dev/stdout -b 2>err; echo $? >status; } | cat >got"},
        {"fifo", "timeout 20 cat fifo >got & '" + tessum + "' -i in.yxm -o fifo -d 2>err; echo $? >status; wait"},
    };
    for (const Case& c : cases) {
        const std::string command = "cd '" + dir.path().string() + "' && ( " + c.shell + " )";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
        EXPECT_EQ(read_file(dir / "status"), "0\n") << c.name << ": " << read_file(dir / "err");
        EXPECT_EQ(read_file(dir / "err"), "") << c.name;
        if (std::string(c.name) == "pipe, binary") {
            ASSERT_EQ(run_tessum({"-b", "-i", "in.yxm", "-o", "file.yxb"}, dir.path()).status, 0);
            EXPECT_EQ(read_file(dir / "got"), read_file(dir / "file.yxb")) << c.name;
        } else {
            EXPECT_EQ(read_file(dir / "got"), expected) << c.name;
        }
    }
    // Nothing was made beside the FIFO or in /dev.
    EXPECT_EQ(dir_names(dir.path()), (std::vector<std::string>{"err", "fifo", "file.dxf", "file.yxb", "got",
                                                               "in.yxm", "status"}));
}

TEST(TessumCmdline, OutputThatCannotBeCreatedIsAnError) {
    TempDir dir;
    write_file(dir / "input.yxm", example());
    RunResult r = run_tessum({"-o", "no/such/dir/out.yxm"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tessum: cannot write \"no/such/dir/out.yxm\""), std::string::npos) << r.err;
}

// The output names the input (the same name, a link to it, a hard link): the
// run is refused before anything is read or written.
TEST(TessumOutputFile, InputAsOutputIsRefused) {
    TempDir dir;
    write_file(dir / "a.yxm", example());
    fs::create_symlink("a.yxm", dir / "link.yxm");
    fs::create_hard_link(dir / "a.yxm", dir / "hard.yxm");
    for (const char* out : {"a.yxm", "./a.yxm", "link.yxm", "hard.yxm"}) {
        RunResult r = run_tessum({"-i", "a.yxm", "-o", out, "-d"}, dir.path());
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << out << ": " << r.err;
        EXPECT_EQ(read_file(dir / "a.yxm"), example()) << out;
        EXPECT_TRUE(fs::is_symlink(dir / "link.yxm"));
    }
    EXPECT_EQ(dir_names(dir.path()), (std::vector<std::string>{"a.yxm", "hard.yxm", "link.yxm"}));
}

// Output names that are links or protected files: written as opening the name
// for writing would (through the link to its target, even a missing one), or
// refused (a loop of links, a file read-only for its owner).
TEST(TessumOutputFile, LinksAndReadOnlyFiles) {
    TempDir dir;
    write_file(dir / "in.yxm", example());
    fs::create_directory(dir / "sub");
    fs::create_symlink("sub/target.dxf", dir / "dangling.dxf");
    fs::create_symlink("loop2.dxf", dir / "loop1.dxf");
    fs::create_symlink("loop1.dxf", dir / "loop2.dxf");
    write_file(dir / "locked.dxf", "keep me");
    fs::permissions(dir / "locked.dxf", fs::perms::owner_read | fs::perms::group_read);

    RunResult r = run_tessum({"-d", "-i", "in.yxm", "-o", "dangling.dxf"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.dxf"));
    EXPECT_EQ(read_file(dir / "sub/target.dxf").rfind("  0\nSECTION\n", 0), 0u);

    r = run_tessum({"-d", "-i", "in.yxm", "-o", "loop1.dxf"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tessum: cannot write \"loop1.dxf\": " + std::string(std::strerror(ELOOP))),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "loop1.dxf"));

    r = run_tessum({"-d", "-i", "in.yxm", "-o", "locked.dxf"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tessum: cannot write \"locked.dxf\": " + std::string(std::strerror(EACCES))),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(dir / "locked.dxf"), "keep me");

    EXPECT_EQ(dir_names(dir.path()),
              (std::vector<std::string>{"dangling.dxf", "in.yxm", "locked.dxf", "loop1.dxf", "loop2.dxf", "sub"}));
    EXPECT_EQ(dir_names(dir / "sub"), std::vector<std::string>{"target.dxf"});
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory running out (a limited heap) ends the run with a message and a
// non-zero status, leaving the existing output and no temporary file behind:
// while the whole list is held (-v), and while a DXF is written as the input
// is read (one face too long to triangulate in that heap).
// (The sanitizers' allocator does not run under a heap limit.)
TEST(TessumOutputFile, MemoryRunningOutIsReported) {
    tessum::Mesh outline;
    outline.faces.push_back(make_face({0, 0, 1, 0}, {{}}));
    for (int i = 0; i < 400000; ++i) {
        const double a = 2 * M_PI * i / 400000;
        outline.vertices.push_back({float(1000 * std::cos(a)), float(1000 * std::sin(a)), 0});
        outline.faces[0].loops[0].indices.push_back(i);
    }
    const struct {
        const char* form;
        tessum::Mesh mesh;
    } cases[] = {{"-v", grid_mesh(600, 400)}, {"-d", outline}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        TempDir dir;
        write_mesh_file(tessum::MeshList{c.mesh}, (dir / "big.yxm").string(), false);
        write_file(dir / "out.dxf", "keep me");
        RunResult r = run_tessum({c.form, "-i", "big.yxm", "-o", "out.dxf"}, dir.path(), 12 << 20);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("tessum: cannot allocate memory"), std::string::npos) << r.err.substr(0, 200);
        EXPECT_EQ(read_file(dir / "out.dxf").substr(0, 100), "keep me");
        EXPECT_EQ(dir_names(dir.path()), (std::vector<std::string>{"big.yxm", "out.dxf"}));
    }
}
#endif

// SIGINT or SIGTERM while the output is being written: the program ends by
// the signal, and its temporary file is gone. The signal is sent as soon as the
// temporary appears; a run that was quicker is retried with a bigger mesh.
TEST(TessumOutputFile, SignalsRemoveTheTemporary) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        bool caught = false;
        for (int rows = 200; rows <= 3200 && !caught; rows *= 2) {
            TempDir dir;
            write_mesh_file(tessum::MeshList{grid_mesh(1000, rows)}, (dir / "in.yxm").string(), false);
            write_file(dir / "out.dxf", "keep me");
            int watch = ::inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE);
            pid_t pid = start_tessum({"-d", "-i", "in.yxm", "-o", "out.dxf"}, dir.path());
            bool seen = false;
            alignas(struct inotify_event) char buf[4096];
            while (!seen) {
                struct pollfd p = {watch, POLLIN, 0};
                if (::poll(&p, 1, 20000) <= 0) break;
                ssize_t n = ::read(watch, buf, sizeof buf);
                for (char* at = buf; n > 0 && at < buf + n;) {
                    auto* ev = reinterpret_cast<struct inotify_event*>(at);
                    if (ev->len && std::string(ev->name).rfind("out.dxf.", 0) == 0) seen = true;
                    at += sizeof *ev + ev->len;
                }
            }
            if (seen) ::kill(pid, sig);
            RunResult r = finish_tessum(pid, dir.path());
            ::close(watch);
            ASSERT_TRUE(seen) << "no temporary file appeared";
            EXPECT_EQ(read_file(dir / "out.dxf").substr(0, 7), r.status == 0 ? "  0\nSEC" : "keep me");
            EXPECT_EQ(dir_names(dir.path()), (std::vector<std::string>{"in.yxm", "out.dxf"}));
            if (r.status == 0) continue;  // finished before the signal arrived
            EXPECT_EQ(r.status, 128 + sig);
            caught = true;
        }
        EXPECT_TRUE(caught) << "every run finished before the signal";
    }
}
