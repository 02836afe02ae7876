// Runs the built quendo in a scratch directory and checks what it echoes, what
// the shell actually ran, the files it changed and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cmdline.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path &p, const std::string &text)
{
    std::ofstream(p, std::ios::binary) << text;
}

class ScratchDir {
public:
    ScratchDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "quendo-test-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
        // Every argument it receives, each in <>, one line per call.
        write_file(path_ / "rec.sh",
                   "for a in \"$@\"; do printf '<%s>' \"$a\"; done >> log; echo >> log\n");
    }
    ~ScratchDir() { fs::remove_all(path_); }
    const fs::path &path() const { return path_; }
    std::string log() const { return read_file(path_ / "log"); }

private:
    fs::path path_;
};

struct RunResult {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
};

// Runs quendo with the arguments in `dir`, stdout and stderr into files,
// SIGINT and SIGQUIT at their defaults, killed after `timeout`.  Standard
// output goes to `stdout_path` instead when one is given.
// How quendo is started: as from a terminal (SIGINT and SIGQUIT at their
// defaults), as a background job of a script (both ignored), or that job
// with a terminal of its own, whose Ctrl-C (written to the terminal after
// ctrl_c_after) the kernel sends it.
enum class Start { foreground, background, background_on_terminal };

RunResult run_quendo(const std::vector<std::string> &args, const fs::path &dir,
                     std::chrono::seconds timeout = std::chrono::seconds(30),
                     const char *stdout_path = nullptr, Start start = Start::foreground,
                     std::chrono::milliseconds ctrl_c_after = std::chrono::milliseconds(0))
{
    int terminal = -1;
    if (start == Start::background_on_terminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
            ADD_FAILURE() << "no pseudo terminal";
            return {};
        }
    }
    fs::path out = dir / ".stdout", err = dir / ".stderr";
    std::vector<char *> argv;
    std::string prog = QUENDO_PROGRAM;
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        if (terminal >= 0) {
            // A session of its own whose controlling terminal is the pty:
            // its group is the terminal's foreground group.
            setsid();
            if (open(ptsname(terminal), O_RDWR) < 0)
                _exit(122);
        } else {
            setpgid(0, 0);
        }
        const auto disposition = start == Start::foreground ? SIG_DFL : SIG_IGN;
        signal(SIGINT, disposition);
        signal(SIGQUIT, disposition);
        int o = stdout_path ? open(stdout_path, O_WRONLY)
                            : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || chdir(dir.c_str()) != 0)
            _exit(120);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        _exit(121);
    }
    RunResult r;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    if (terminal >= 0) {
        std::this_thread::sleep_for(ctrl_c_after);
        if (write(terminal, "\x03", 1) != 1)
            ADD_FAILURE() << "Ctrl-C not written to the terminal";
    }
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "quendo did not finish in time";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    if (terminal >= 0)
        close(terminal);
    r.out = read_file(out);
    r.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

std::string usage_text()
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    quendo::show_usage(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

}  // namespace

// Each case: options, the words after "sh rec.sh" as typed, and for every frame
// the words the shell received.  The echoed line is those words joined by
// single spaces with a trailing space.
TEST(QuendoRun, SubstitutionTable)
{
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::string words;
        std::vector<std::vector<std::string>> frames;
    } cases[] = {
        {"example 1: padding of ? runs",
         {"-s", "1", "-e", "4"},
         "oldname????.tif newname???.tif",
         {{"oldname0001.tif", "newname001.tif"},
          {"oldname0002.tif", "newname002.tif"},
          {"oldname0003.tif", "newname003.tif"},
          {"oldname0004.tif", "newname004.tif"}}},
        {"example 2: shifted # run",
         {"-s", "1", "-e", "4", "-S", "20"},
         "oldname????.tif newname#####.tif",
         {{"oldname0001.tif", "newname00021.tif"},
          {"oldname0002.tif", "newname00022.tif"},
          {"oldname0003.tif", "newname00023.tif"},
          {"oldname0004.tif", "newname00024.tif"}}},
        {"example 3: reversed and shifted, ? runs keep the order",
         {"-s", "0", "-e", "5", "-S", "6", "-R"},
         "name????.tif name#####.tif",
         {{"name0000.tif", "name00011.tif"},
          {"name0001.tif", "name00010.tif"},
          {"name0002.tif", "name00009.tif"},
          {"name0003.tif", "name00008.tif"},
          {"name0004.tif", "name00007.tif"},
          {"name0005.tif", "name00006.tif"}}},
        {"single ? untouched, only the first run of a word",
         {"-s", "7", "-e", "7"},
         "what? a?b??c x??y??z ? #?",
         {{"what?", "a?b07c", "x07y??z", "?", "07"}}},
        {"mixed runs: the last character decides",
         {"-s", "2", "-e", "2", "-S", "10"},
         "f?#.x g#?.x h?#?#.y",
         {{"f12.x", "g02.x", "h0012.y"}}},
        {"numbers wider than the run are not cut",
         {"-s", "99", "-e", "101"},
         "name??.tif",
         {{"name99.tif"}, {"name100.tif"}, {"name101.tif"}}},
        {"negative numbers are padded before the sign",
         {"-s", "1", "-e", "1", "-S", "-5"},
         "n#### m??",
         {{"n00-4", "m01"}}},
        {"negative frames",
         {"-s", "-2", "-e", "-1"},
         "p??? q??",
         {{"p0-2", "q-2"}, {"p0-1", "q-1"}}},
        {"repeated blanks and tabs collapse to one space",
         {"-s", "5", "-e", "5"},
         "  a??   \t b  ",
         {{"a05", "b"}}},
        {"last frames of the 32-bit range end the loop",
         {"-s", "2147483646", "-e", "2147483647"},
         "f??",
         {{"f2147483646"}, {"f2147483647"}}},
        {"last option wins",
         {"-s", "40", "-e", "1", "-s", "1", "-e", "2"},
         "v??",
         {{"v01"}, {"v02"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::vector<std::string> args = c.options;
        std::string command = "sh rec.sh " + c.words;
        args.push_back("-c");
        args.push_back(command);
        RunResult r = run_quendo(args, dir.path());

        std::string echoed, ran;
        for (const auto &frame : c.frames) {
            echoed += "sh rec.sh ";
            for (const std::string &w : frame) {
                echoed += w + " ";
                ran += "<" + w + ">";
            }
            echoed += "\n";
            ran += "\n";
        }
        EXPECT_EQ(r.out, echoed);
        EXPECT_EQ(dir.log(), ran);
        EXPECT_EQ(r.err.rfind("executing '" + command + "' from ", 0), 0u) << r.err;
        EXPECT_EQ(r.exit_code, 0);
    }
}

TEST(QuendoRun, BannerAndEmptyRange)
{
    ScratchDir dir;
    RunResult r = run_quendo({"-s", "5", "-e", "4", "-c", "sh rec.sh ??"}, dir.path());
    EXPECT_EQ(r.err, "executing 'sh rec.sh ??" "' from 5 to 4\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir.path() / "log"));
    EXPECT_EQ(r.exit_code, 0);  // no frame command failed
}

TEST(QuendoRun, DefaultRangeIsZeroToHundred)
{
    ScratchDir dir;
    RunResult r = run_quendo({"-c", "sh rec.sh f???"}, dir.path());
    std::string expected;
    for (int f = 0; f <= 100; ++f) {
        char line[16];
        snprintf(line, sizeof line, "<f%03d>\n", f);
        expected += line;
    }
    EXPECT_EQ(dir.log(), expected);
    EXPECT_EQ(r.err, "executing 'sh rec.sh f???" "' from 0 to 100\n");
    EXPECT_EQ(r.exit_code, 0);
}

TEST(QuendoRun, EchoPrecedesTheCommandsOwnOutput)
{
    ScratchDir dir;
    RunResult r = run_quendo({"-s", "1", "-e", "2", "-c", "echo out??"}, dir.path());
    EXPECT_EQ(r.out, "echo out01 \nout01\necho out02 \nout02\n");
}

// Exit status: 0 when every frame command succeeded, 1 when any failed; a
// failing command does not stop the loop.
TEST(QuendoRun, StatusReflectsTheFrameCommands)
{
    struct Case {
        const char *command;
        int status;
    } cases[] = {
        {"sh rec.sh ?? ; test ?? != 09", 0},
        {"sh rec.sh ?? ; test ?? != 02", 1},
        {"sh rec.sh ?? ; exit ??", 1},
        {"sh rec.sh ?? ; no-such-command-in-quendo-test", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        ScratchDir dir;
        RunResult r = run_quendo({"-s", "1", "-e", "4", "-c", c.command}, dir.path());
        EXPECT_EQ(dir.log(), "<01>\n<02>\n<03>\n<04>\n");
        EXPECT_EQ(r.exit_code, c.status);
    }
}

TEST(QuendoRun, InterruptedCommandStopsTheLoop)
{
    ScratchDir dir;
    RunResult r = run_quendo({"-s", "1", "-e", "3", "-c", "sh rec.sh ?? ; kill -INT $$"}, dir.path());
    EXPECT_EQ(dir.log(), "<01>\n");
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_NE(r.err.find("interrupted at frame 1"), std::string::npos) << r.err;
}

// SIGINT or SIGQUIT sent to quendo alone (kill -INT pid) while a frame runs:
// that frame runs to its end, no further frame starts, and quendo ends by the
// signal.
TEST(QuendoRun, SignalToQuendoAloneStopsAfterTheRunningFrame)
{
    for (int sig : {SIGINT, SIGQUIT}) {
        ScratchDir dir;
        const std::string name = sig == SIGINT ? "INT" : "QUIT";
        RunResult r = run_quendo({"-s", "1", "-e", "3", "-c", "kill -" + name + " $PPID ; sleep 0.2 ; sh rec.sh ??"},
                                 dir.path());
        EXPECT_EQ(dir.log(), "<01>\n") << name;
        EXPECT_EQ(r.signal, sig) << name << " " << r.exit_code;
        EXPECT_NE(r.err.find("interrupted at frame 1"), std::string::npos) << name << ": " << r.err;
    }
}

// Started as a background job of a script, quendo finds both signals
// ignored. A signal that a process sends it on purpose still stops it after
// the running frame; Ctrl-C at the terminal, which the shell meant it not to
// hear, is still not heard, by quendo nor by its frame commands.
TEST(QuendoRun, BackgroundJobStopsOnKillButNotOnTheTerminalsCtrlC)
{
    for (int sig : {SIGINT, SIGQUIT}) {
        ScratchDir dir;
        const std::string name = sig == SIGINT ? "INT" : "QUIT";
        RunResult r = run_quendo({"-s", "1", "-e", "3", "-c", "kill -" + name + " $PPID ; sleep 0.2 ; sh rec.sh ??"},
                                 dir.path(), std::chrono::seconds(30), nullptr, Start::background);
        EXPECT_EQ(dir.log(), "<01>\n") << name;
        EXPECT_EQ(r.signal, sig) << name << " " << r.exit_code;
    }
    ScratchDir dir;
    RunResult r = run_quendo({"-s", "1", "-e", "3", "-c", "sleep 0.3 ; sh rec.sh ??"}, dir.path(),
                             std::chrono::seconds(30), nullptr, Start::background_on_terminal,
                             std::chrono::milliseconds(100));
    EXPECT_EQ(dir.log(), "<01>\n<02>\n<03>\n");
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Standard output on a full device: the echoed lines are lost, which is a
// failure, yet every frame still runs and the problem is reported once.
TEST(QuendoRun, LostEchoIsAFailure)
{
    ScratchDir dir;
    RunResult r = run_quendo({"-s", "1", "-e", "3", "-c", "sh rec.sh ??"}, dir.path(),
                             std::chrono::seconds(30), "/dev/full");
    EXPECT_EQ(dir.log(), "<01>\n<02>\n<03>\n");
    EXPECT_EQ(r.exit_code, 1);
    const std::string message = "quendo: cannot write the command lines to standard output";
    size_t at = r.err.find(message);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(message, at + 1), std::string::npos) << "reported more than once: " << r.err;

    RunResult usage = run_quendo({}, dir.path(), std::chrono::seconds(30), "/dev/full");
    EXPECT_EQ(usage.exit_code, 1);
    EXPECT_NE(usage.err.find("cannot write the usage text"), std::string::npos) << usage.err;
}

TEST(QuendoUsage, WithoutCommand)
{
    const std::string usage = usage_text();
    // Spot checks of the literal text: first line, an example block, last line.
    EXPECT_EQ(usage.rfind("#############################USAGE#####################################\n"
                          "usage: quendo -s startframe -e endframe -c \"unix command\" "
                          "[-S shiftframe] [-R]\n\n",
                          0),
              0u);
    EXPECT_NE(usage.find("\nExample 3:\nquendo -s 0 -e 5 -S 6 -R -c \"ln -s name????.tif "
                         "name#####.tif\"\n\nthis results in a looping animation from 0-11:\n"
                         "ln -s name0000.tif name0011.tif\n"),
              std::string::npos);
    EXPECT_NE(usage.find("-R : will reverse the order of ### \n########"), std::string::npos);
    const std::string tip = "\nTip: use the unix command echo to test the result first, e.g.\n"
                            "quendo -s 1 -e 4 -S 20 -c \"echo oldname????.tif newname###.tif\"\n";
    EXPECT_EQ(usage.substr(usage.size() - tip.size()), tip);

    ScratchDir dir;
    RunResult none = run_quendo({}, dir.path());
    EXPECT_EQ(none.out, usage);
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(none.exit_code, 0);

    RunResult help = run_quendo({"-h"}, dir.path());
    EXPECT_EQ(help.out, usage + usage);
    EXPECT_EQ(help.exit_code, 0);

    RunResult help_and_run = run_quendo({"-h", "-s", "3", "-e", "3", "-c", "sh rec.sh ??"}, dir.path());
    EXPECT_EQ(help_and_run.out, usage + "sh rec.sh 03 \n");
    EXPECT_EQ(help_and_run.exit_code, 0);
}

TEST(QuendoBadInput, UnknownOptionIsReportedAndSkipped)
{
    ScratchDir dir;
    RunResult r = run_quendo({"-x", "-s", "1", "-e", "1", "-c", "sh rec.sh ??"}, dir.path());
    EXPECT_NE(r.err.find("Unknown argument [?]...\n"), std::string::npos) << r.err;
    EXPECT_EQ(dir.log(), "<01>\n");
    EXPECT_EQ(r.exit_code, 0);
}

// Command lines that cannot be run as given: a message naming the problem,
// nothing run, nothing on standard output, status 2.
TEST(QuendoBadInput, RefusedBeforeAnyFrameRuns)
{
    const std::string long_word = "sh rec.sh a" + std::string(508, 'x') + "??";
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"-s", "abc", "-e", "4", "-c", "sh rec.sh ??"}, "quendo: -s 'abc' is not a whole number"},
        {{"-s", "1", "-e", "4x", "-c", "sh rec.sh ??"}, "quendo: -e '4x' is not a whole number"},
        {{"-s", "", "-c", "sh rec.sh ??"}, "quendo: -s '' is not a whole number"},
        {{"-s", "-e", "4", "-c", "sh rec.sh ??"}, "quendo: -s '-e' is not a whole number"},
        {{"-e", "99999999999", "-c", "sh rec.sh ??"}, "-e '99999999999' is out of range"},
        {{"-S", "-2147483649", "-c", "sh rec.sh ##"}, "-S '-2147483649' is out of range"},
        {{"-s", "1", "-e", "3", "-S", "2147483646", "-c", "sh rec.sh ##"},
         "quendo: shifted frame numbers from 2147483647 to 2147483649 leave the 32-bit range"},
        {{"-c", "sh rec.sh ??", "-e"}, "quendo: option -e needs a value"},
        {{"-s", "1", "-e", "2", "-c"}, "quendo: option -c needs a value"},
        {{"-s", "1", "-e", "2", "mv", "a??", "b??"}, "quendo: unexpected argument 'mv'"},
        {{"-s", "1", "-e", "2", "-c", long_word + "y"},
         "quendo: word 3 of the command has 512 characters, more than 511"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ScratchDir dir;
        RunResult r = run_quendo(c.args, dir.path());
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir.path() / "log"));
        EXPECT_EQ(r.exit_code, quendo::kBadCommandLine);
    }
    // The longest word that fits runs.
    ScratchDir dir;
    RunResult r = run_quendo({"-s", "1", "-e", "1", "-c", long_word}, dir.path());
    EXPECT_EQ(dir.log(), "<a" + std::string(508, 'x') + "01>\n");
    EXPECT_EQ(r.exit_code, 0);
}

// The sample of the README: make numbered frames, rename them, link them in
// reverse as the second half of a loop, copy them with shifted numbers.
TEST(QuendoFiles, RenameLinkAndCopyNumberedFrames)
{
    ScratchDir dir;
    const fs::path d = dir.path();
    std::string make = "cd '" + d.string() + "' && sh '" KURVO_SOURCE_DIR
                       "/examples/quendo/make_frames.sh'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::vector<std::string> original;
    for (int n = 1; n <= 4; ++n) {
        fs::path p = d / ("frame.000" + std::to_string(n) + ".ppm");
        ASSERT_TRUE(fs::exists(p));
        original.push_back(read_file(p));
    }
    ASSERT_NE(original[0], original[1]);

    RunResult mv = run_quendo({"-s", "1", "-e", "4", "-c", "mv frame.????.ppm out_??.ppm"}, d);
    EXPECT_EQ(mv.out.substr(0, 30), "mv frame.0001.ppm out_01.ppm \n");
    EXPECT_EQ(mv.exit_code, 0);
    RunResult ln =
        run_quendo({"-s", "1", "-e", "4", "-S", "5", "-R", "-c", "ln -s out_??.ppm loop_##.ppm"}, d);
    EXPECT_EQ(ln.exit_code, 0);
    RunResult cp = run_quendo({"-s", "1", "-e", "4", "-S", "100", "-c", "cp out_??.ppm copy_####.ppm"}, d);
    EXPECT_EQ(cp.exit_code, 0);

    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const std::string out = "out_0" + std::to_string(n) + ".ppm";
        EXPECT_FALSE(fs::exists(d / ("frame.000" + std::to_string(n) + ".ppm")));
        EXPECT_EQ(read_file(d / out), original[n - 1]);
        const fs::path loop = d / ("loop_0" + std::to_string(9 - n) + ".ppm");
        ASSERT_TRUE(fs::is_symlink(loop));
        EXPECT_EQ(fs::read_symlink(loop), out);
        EXPECT_EQ(read_file(loop), original[n - 1]);
        EXPECT_EQ(read_file(d / ("copy_010" + std::to_string(n) + ".ppm")), original[n - 1]);
    }

    // Running the rename again finds no frames: every command fails, the loop
    // still goes through the range and the status says so.
    RunResult again = run_quendo({"-s", "1", "-e", "4", "-c", "mv frame.????.ppm out_??.ppm"}, d);
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 4);
    EXPECT_EQ(read_file(d / "out_04.ppm"), original[3]);
}
