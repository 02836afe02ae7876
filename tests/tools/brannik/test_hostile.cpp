// Inputs and outputs that a careless or hostile user hands the converter: the
// drawing as its own output, links as the output, a read-only script, a pipe
// or a directory as the drawing, running out of memory, bad group codes.
#include "test_util.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace brannik_test;

namespace {

const std::string kDrawing = fixture("entities.dxf");

std::set<std::string> names_in(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The script of the fixture drawing as a plain file would hold it.
std::string reference_script()
{
    TempDir dir;
    ProcResult r = run_tool({"-i", kDrawing, "-o", dir / "ref"}, kPlain);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir / "ref.prx");
}

TEST(BrannikHostile, DrawingAsItsOwnScriptIsRefusedBeforeWriting)
{
    const std::string drawing = read_file(kDrawing);
    struct Case {
        const char* name;
        void (*prepare)(const TempDir&);
        std::vector<std::string> args;
    } cases[] = {
        {"one name for both", [](const TempDir&) {}, {"-i", "s.dxf.prx", "-o", "s.dxf.prx"}},
        {"hard link", [](const TempDir& d) { ASSERT_EQ(link((d / "s.dxf.prx").c_str(), (d / "h.prx").c_str()), 0); },
         {"-i", "s.dxf.prx", "-o", "h"}},
        {"symbolic link", [](const TempDir& d) { ASSERT_EQ(symlink("s.dxf.prx", (d / "l.prx").c_str()), 0); },
         {"-i", "s.dxf.prx", "-o", "l"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "s.dxf.prx", drawing);
        c.prepare(dir);
        const std::set<std::string> before = names_in(dir.path);
        ProcResult r = run_tool(c.args, kPlain, 30000, dir.path);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find("is the drawing itself"), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(read_file(dir / "s.dxf.prx"), drawing) << c.name;
        EXPECT_EQ(names_in(dir.path), before) << c.name;
    }
}

TEST(BrannikHostile, LinksAsTheOutput)
{
    const std::string expected = reference_script();
    {   // A dangling link: the script goes to the file it names; the link stays.
        TempDir dir;
        std::filesystem::create_directory(dir / "sub");
        ASSERT_EQ(symlink("sub/target.prx", (dir / "out.prx").c_str()), 0);
        ProcResult r = run_tool({"-i", kDrawing, "-o", dir / "out"}, kPlain);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "out.prx"));
        EXPECT_EQ(read_file(dir / "sub/target.prx"), expected);
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"out.prx", "sub"}));
        EXPECT_EQ(names_in(dir / "sub"), std::set<std::string>{"target.prx"});
    }
    {   // A chain of links to an existing file: that file is replaced.
        TempDir dir;
        write_file(dir / "real.prx", "old\n");
        ASSERT_EQ(symlink("real.prx", (dir / "a.prx").c_str()), 0);
        ASSERT_EQ(symlink(dir.path.c_str(), (dir / "here").c_str()), 0);
        ASSERT_EQ(symlink((dir / "here/a.prx").c_str(), (dir / "b.prx").c_str()), 0);
        ProcResult r = run_tool({"-i", kDrawing, "-o", dir / "b"}, kPlain);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir / "real.prx"), expected);
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.prx"));
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "b.prx"));
    }
    {   // A loop is refused and left as it is.
        TempDir dir;
        ASSERT_EQ(symlink("y.prx", (dir / "x.prx").c_str()), 0);
        ASSERT_EQ(symlink("x.prx", (dir / "y.prx").c_str()), 0);
        ProcResult r = run_tool({"-i", kDrawing, "-o", dir / "x"}, kPlain);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "x.prx"));
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "y.prx"));
        EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"x.prx", "y.prx"}));
    }
}

// Read-only for its owner: refused whoever runs the converter (the tests may
// run as the superuser, for whom the file is writable all the same).
TEST(BrannikHostile, ReadOnlyScriptIsRefused)
{
    TempDir dir;
    write_file(dir / "ro.prx", "kept\n");
    ASSERT_EQ(chmod((dir / "ro.prx").c_str(), 0444), 0);
    ProcResult r = run_tool({"-i", kDrawing, "-o", dir / "ro"}, kPlain);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "ro.prx"), "kept\n");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"ro.prx"});
}

TEST(BrannikHostile, DrawingFromAFifoOrAPipe)
{
    const std::string expected = reference_script();
    const std::string drawing = read_file(kDrawing);
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.dxf").c_str(), 0600), 0);
    Proc p = start_tool({"-i", dir / "pipe.dxf", "-o", dir / "out"}, kPlain);
    ProcGuard guard{p};
    {
        const int fd = open((dir / "pipe.dxf").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::size_t done = 0;
        while (done < drawing.size()) {
            const ssize_t n = write(fd, drawing.data() + done, drawing.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    ProcResult r = finish_tool(p);
    guard.finished = true;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("has no EOF"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file(dir / "out.prx") == replace_all(expected, kDrawing, dir / "pipe.dxf"));

    // Standard input as the drawing, through a shell pipe.
    std::filesystem::create_symlink("/dev/fd/0", dir / "in.dxf");
    const std::string cmd = std::string("cat '") + kDrawing + "' | PLAIN_PRAXTEL=1 " + BRANNIK_EXE + " -i '" +
                            dir / "in.dxf" + "' -o '" + dir / "stdin" + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(read_file(dir / "stdin.prx") == replace_all(expected, kDrawing, dir / "in.dxf"));
}

TEST(BrannikHostile, DirectoryAsTheDrawing)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "plan.dxf");
    write_file(dir / "plan.prx", "kept\n");
    ProcResult r = run_tool({"-i", dir / "plan", "-o", dir / "plan"}, kPlain);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can't open " + dir / "plan.dxf"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not a standard DXF"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "plan.prx"), "kept\n");
}

TEST(BrannikHostile, NegativeGroupCodeIsNamed)
{
    TempDir dir;
    write_file(dir / "neg.dxf", "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n8\n0\n40\n1\n-5\nX\n0\nENDSEC\n0\nEOF\n");
    ProcResult r = run_tool({"-i", dir / "neg", "-o", ""}, kPlain);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 11: group code \"-5\" is negative"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("has no EOF"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("printdxferror( \"FATAL ERROR !!!! dxffile is corrupt: bad group code in line 11\");"),
              std::string::npos)
        << r.out;
}

// Bytes of a damaged drawing (and of names) quoted in a message are shown
// escaped: a drawing holding ESC, BEL or a zero byte sends no control
// sequence to the user's terminal.
TEST(BrannikHostile, QuotedInputShowsControlAndHighBytesEscaped)
{
    using namespace std::string_literals;
    const std::string circle = "0\nCIRCLE\n8\n0\n40\n1\n";
    struct Case {
        const char* what;
        std::string drawing;
        std::vector<std::string> options;
        std::string shown;
    };
    const Case cases[] = {
        {"group code with ESC and BEL", "0\nSECTION\n2\nENTITIES\n\x1b[2J\x07\nX\n0\nEOF\n", {},
         "line 5: group code \"\\x1b[2J\\x07\" is not a number"},
        {"group code with a zero byte", "0\nSECTION\n2\nENTITIES\n\0\x1b\nX\n0\nEOF\n"s, {},
         "line 5: group code \"\\x00\\x1b\" is not a number"},
        {"group code of high bytes", "0\nSECTION\n2\nENTITIES\n\xff\xfe\nX\n0\nEOF\n", {},
         "line 5: group code \"\\xff\\xfe\" is not a number"},
        {"number out of range", "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n8\n0\n40\n1e999\x07\n0\nENDSEC\n0\nEOF\n", {},
         "the number \"1e999\\x07\" is out of range"},
        {"block name", "0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\n"
                       "\x1b]0;title\x07\n10\n0\n20\n0\n30\n0\n0\nENDSEC\n0\nEOF\n",
         {}, "INSERT of the unknown block \"\\x1b]0;title\\x07\" is skipped"},
        {"comment, verbose", "0\nSECTION\n2\nENTITIES\n999\n\x1b[31mhi\0there\xff\n"s + circle + "0\nENDSEC\n0\nEOF\n",
         {"-v"}, "comment \\x1b[31mhi\\x00there\\xff\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "d.dxf", c.drawing);
        std::vector<std::string> args = {"-i", dir / "d.dxf", "-o", dir / "d"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ProcResult r = run_tool(args, kPlain);
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        for (const char ch : r.err)
            EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << int(static_cast<unsigned char>(ch));
    }
    // A drawing's name holding ESC: the name is quoted escaped too.
    TempDir dir;
    ProcResult r = run_tool({"-i", dir / "\x1b[31mplan\x07", "-o", dir / "p"}, kPlain);
    EXPECT_NE(r.err.find("Can't open " + dir / "\\x1b[31mplan\\x07.dxf\n"), std::string::npos) << r.err;
}

#if !defined(__SANITIZE_ADDRESS__)
void limit_address_space()
{
    rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
}
#endif

// A drawing whose one line is longer than the memory allowed: the converter
// says so, exits non-zero and leaves no temporary file and the old script.
TEST(BrannikHostile, AllocationFailureIsReportedAndCleanedUp)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    TempDir dir;
    {
        const int fd = open((dir / "huge.dxf").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(512) << 20), 0);   // sparse: half a gigabyte of zero bytes, no newline
        close(fd);
    }
    write_file(dir / "s.prx", "kept\n");
    ProcResult r = run_tool({"-o", dir / "s", "-i", dir / "huge"}, kPlain, 60000, "", limit_address_space);
    ASSERT_TRUE(r.exited) << "ended by a signal";
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot allocate"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "s.prx"), "kept\n");
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"huge.dxf", "s.prx"}));
#endif
}

} // namespace
