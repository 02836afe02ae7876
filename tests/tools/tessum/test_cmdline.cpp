// The tessum executable: options, output forms, messages, exit status, and that
// a failed run leaves an existing output file untouched.
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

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
    struct Case {
        const char* input;
        const char* form;
        const char* message;
    } cases[] = {
        {"absent.yxm", "-a", "yotout_read:\nRead failed, cannot open file\nyotout_read:\nabsent.yxm\n"},
        {"big-endian.yxm", "-b", "yotout_read:\nWrong byte-order in binary file!\n"},
        {"bad-index.yxm", "-d", "vertex index 7"},
        {"truncated.yxm", "-v", "yotout_read:\nError reading ASCII"},
    };
    for (const Case& c : cases) {
        write_file(dir / "out", "keep me");
        RunResult r = run_tessum({c.form, "-i", c.input, "-o", "out"}, dir.path());
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.input << ": " << r.err;
        EXPECT_EQ(read_file(dir / "out"), "keep me") << c.input;
    }
    // Only the inputs and the untouched output are left: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

TEST(TessumCmdline, OutputThatCannotBeCreatedIsAnError) {
    TempDir dir;
    write_file(dir / "input.yxm", example());
    RunResult r = run_tessum({"-o", "no/such/dir/out.yxm"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tessum: cannot write \"no/such/dir/out.yxm\""), std::string::npos) << r.err;
}
