// The outline tool's command line, its text decoding and its font lookup.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "glyphoutline.h"

// POSIX leaves this declaration to the program. run_tool passes it on, so the tool sees the
// environment of the test process.
extern char **environ;

namespace fs = std::filesystem;

namespace {

// Runs yot_font with the arguments, standard error to /dev/null; its exit
// status.
int run_tool(const std::vector<std::string> &args)
{
    // posix_spawn wants non-const pointers. They point into args, which outlives the call, so no
    // strings are copied.
    std::vector<char *> argv{const_cast<char *>(YOT_FONT_PROGRAM)};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, YOT_FONT_PROGRAM, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns its error number instead of setting errno. The -1 lies outside the exit
    // statuses 0 to 255, so it matches no expected status.
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool killed by a signal also gives -1, so a crash cannot pass for an orderly status 1 or
    // 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct temp_dir {
    fs::path path;
    temp_dir()
    {
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/yot-font-test-XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~temp_dir() { fs::remove_all(path); }
};

std::string slurp(const fs::path &p)
{
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The expected paths below are built on this directory, so the tests need these fonts installed
// there.
const char *const DEJAVU = "/usr/share/fonts/truetype/dejavu";

}  // namespace

TEST(YotFontCommandLine, StatusAndOutputFile)
{
    temp_dir d;
    std::string out = (d.path / "out").string();
    std::string eps = (d.path / "a.eps").string();
    std::ofstream(eps) << "%!PS\n0 0 moveto 72 0 lineto stroke\n";
    // Drawings that are no PostScript at all: random bytes (which the
    // interpreter would mostly skip as names it does not follow), an empty
    // file, and a binary EPS whose PostScript section is such bytes.
    std::string noise = (d.path / "noise.eps").string();
    std::string empty = (d.path / "empty.eps").string();
    std::string binary = (d.path / "binary.eps").string();
    {
        std::string bytes;
        // A fixed seed gives the same noise in every run. The unsigned arithmetic wraps, and bits
        // 16 to 23 are taken because the low bits of such a generator repeat after short periods.
        unsigned state = 12345;
        for (int i = 0; i < 4096; i++) {
            state = state * 1103515245u + 12345u;
            bytes += static_cast<char>((state >> 16) & 0xFF);
        }
        bytes[0] = 'x';  // whatever else it holds, it does not start as PostScript
        std::ofstream(noise, std::ios::binary) << bytes;
        // The temporary stream creates the file and closes it at the end of the statement, leaving
        // zero bytes.
        std::ofstream(empty, std::ios::binary);
        std::string head(30, '\0');
        // Both numbers after the four signature bytes are little-endian: the section starts at 30,
        // the size of this header, and is 16 * 256 = 4096 bytes long, exactly the noise.
        const unsigned char h[] = {0xC5, 0xD0, 0xD3, 0xC6, 30, 0, 0, 0, 0, 16, 0, 0};
        head.replace(0, sizeof h, reinterpret_cast<const char *>(h), sizeof h);
        std::ofstream(binary, std::ios::binary) << head << bytes;
    }
    // Status 2 stands for a command line that makes no sense, 1 for a sound one whose font,
    // drawing or output fails. An empty text after -t is valid and still writes a file, while a
    // missing -t is an error.
    struct {
        std::vector<std::string> args;
        int status;
        bool writes;
    } cases[] = {
        {{"-n", "-f", "Times-Roman", "-o", out, "-t", "Ag"}, 0, true},
        {{"-t", "-x", "-o", out, "-f", "Helvetica"}, 0, true},  // values may start with '-'
        {{"-n", "-p", eps, "-o", out}, 0, true},
        {{"-n", "-f", "Times-Roman", "-o", out, "-t", ""}, 0, true},
        {{}, 2, false},
        {{"-n", "-f", "Times-Roman", "-o", out}, 2, false},       // no text
        {{"-n", "-f", "Times-Roman", "-t", "A"}, 2, false},       // no output
        {{"-p", eps, "-f", "Helvetica", "-o", out}, 2, false},
        {{"-x", "-o", out}, 2, false},
        {{"-f", "Helvetica", "-t", "A", "-o"}, 2, false},
        {{"-n", "-f", "No-Such-Font", "-o", out, "-t", "A"}, 1, false},
        {{"-n", "-p", (d.path / "missing.eps").string(), "-o", out}, 1, false},
        {{"-n", "-p", noise, "-o", out}, 1, false},
        {{"-n", "-p", empty, "-o", out}, 1, false},
        {{"-n", "-p", binary, "-o", out}, 1, false},
        {{"-n", "-f", "Helvetica", "-o", (d.path / "no/such/dir").string(), "-t", "A"}, 1, false},
    };
    for (const auto &c : cases) {
        // Without this, a file left by the case before would pass for output of this one.
        fs::remove(out);
        std::string line;
        for (const std::string &a : c.args)
            line += "[" + a + "] ";
        EXPECT_EQ(run_tool(c.args), c.status) << line;
        EXPECT_EQ(fs::exists(out), c.writes) << line;
    }
    // The text "Ag" gives its sub-paths: A and g have two contours each.
    ASSERT_EQ(run_tool({"-n", "-f", "Helvetica", "-o", out, "-t", "Ag"}), 0);
    std::string text = slurp(out);
    size_t starts = 0;
    // A sub-path starts with a 0 alone on its line. Coordinates can end a line with "0" too, as in
    // "1 0 0 1 0", so a match counts only at the start of the text or right after a newline.
    for (size_t at = 0; (at = text.find("0\n", at)) != std::string::npos; at += 2)
        if (at == 0 || text[at - 1] == '\n')
            starts++;
    EXPECT_EQ(starts, 4u);
}

TEST(YotFontText, DecodingOfUtf8)
{
    // For C3 A9 the payload bits give 3 * 64 + 41 = 233, which is E9. Where a sequence is invalid,
    // each of its bytes becomes a code of its own, so no input is lost or refused.
    struct {
        std::string text;
        std::vector<unsigned long> codes;
    } cases[] = {
        {"Ag", {'A', 'g'}},
        {"\xc3\xa9", {0xE9}},
        {"\xe2\x82\xac", {0x20AC}},
        {"\xf0\x9f\x98\x80", {0x1F600}},
        {"\xe9t\xe9", {0xE9, 't', 0xE9}},            // Latin-1 bytes stand for themselves
        {"\xc3", {0xC3}},                              // cut short
        {"\xc0\x81", {0xC0, 0x81}},                    // overlong
        {"\xf4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},  // past Unicode
    };
    for (const auto &c : cases)
        EXPECT_EQ(decode_text(c.text), c.codes) << c.text;
}

TEST(YotFontText, FontNamesFindFiles)
{
    // A value inherited from the caller's environment would change which files are found.
    unsetenv("YOT_D_FONTS");
    std::string dejavu = DEJAVU;
    EXPECT_EQ(find_font_file("Times-Roman"), dejavu + "/DejaVuSerif.ttf");
    EXPECT_EQ(find_font_file("Courier-Bold"), dejavu + "/DejaVuSansMono-Bold.ttf");
    EXPECT_EQ(find_font_file("DejaVuSans"), dejavu + "/DejaVuSans.ttf");
    EXPECT_EQ(find_font_file("DejaVuSans.ttf"), dejavu + "/DejaVuSans.ttf");
    EXPECT_EQ(find_font_file(dejavu + "/DejaVuSans.ttf"), dejavu + "/DejaVuSans.ttf");
    EXPECT_EQ(find_font_file("/no/such/font.ttf"), "");
    EXPECT_EQ(find_font_file("No-Such-Font"), "");
    EXPECT_EQ(find_font_file(""), "");
    // The fonts directory comes first, also for a standard name.
    temp_dir d;
    // The sans font is stored under the serif's name, so the path returned shows which directory
    // won.
    fs::copy_file(dejavu + "/DejaVuSans.ttf", d.path / "Times-Roman.ttf");
    setenv("YOT_D_FONTS", d.path.c_str(), 1);
    EXPECT_EQ(find_font_file("Times-Roman"), (d.path / "Times-Roman.ttf").string());
    // Later tests in the same process would otherwise search the directory that d is about to
    // delete.
    unsetenv("YOT_D_FONTS");
}
