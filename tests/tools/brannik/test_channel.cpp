// The script output channel and the command line, seen from outside: the
// program is run as a child process on a small drawing.
#include "test_util.h"
#include "tool_process.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

using namespace brannik_test;

namespace {

// Runs the program as a child process and judges it by its exit status, its two output streams and
// the files it leaves. Most tests pass arguments and an environment that picks plain or scrambled
// output, then compare the script bytes. Failure tests stop a run midway and check that an
// existing script survives with nothing beside it. Socket tests start the program in the
// background, connect to a port chosen beforehand and acknowledge line by line.
const std::string kMinimal = fixture("minimal.dxf");

// Newlines are dropped. A last piece without one is kept, while a closing newline adds no empty
// line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

TEST(BrannikChannel, PlainFileHoldsTheLinesAsFormatted)
{
    TempDir dir;
    for (const char* value : {"1", ""}) {   // an empty value counts as set
        auto r = run_tool({"-i", kMinimal, "-o", dir / "scene"}, {{"PLAIN_PRAXTEL", std::string(value)}});
        ASSERT_TRUE(r.exited);
        std::string script = read_file(dir / "scene.prx");
        ASSERT_FALSE(script.empty());
        // 0x80 is the first byte of the marker that opens a scrambled script. The cast is needed
        // because a plain char may be signed and would then compare as a negative number.
        EXPECT_NE(static_cast<unsigned char>(script[0]), 0x80u);
        // A format that ends in a newline is followed by an empty line.
        EXPECT_EQ(script.find("printdxferror( \" brannik"), 0u);
        EXPECT_NE(script.find("\ndegree(T);\n\n"), std::string::npos);
        EXPECT_EQ(script.back(), '\n');
        EXPECT_EQ(r.err.find("opening"), std::string::npos);
    }
}

TEST(BrannikChannel, ScrambledFileDecodesToThePlainScript)
{
    TempDir dir;
    auto plain = run_tool({"-i", kMinimal, "-o", dir / "plain"}, kPlain);
    auto scrambled = run_tool({"-i", kMinimal, "-o", dir / "scr"}, kScrambled);
    ASSERT_TRUE(plain.exited && scrambled.exited);
    const std::string p = read_file(dir / "plain.prx");
    const std::string s = read_file(dir / "scr.prx");

    // The marker stands once, at offset 0.
    ASSERT_GE(s.size(), 5u);
    EXPECT_EQ(s.substr(0, 5), std::string("\x80\x80\x80\x80\n"));
    EXPECT_EQ(s.find(std::string("\x80\x80\x80\x80\n"), 1), std::string::npos);
    ASSERT_EQ(s.back(), '\n');

    std::vector<std::string> lines = scrambled_lines(s);
    std::string decoded;
    for (const std::string& line : lines) {
        ASSERT_FALSE(line.empty());
        for (unsigned char b : line)
            ASSERT_GE(b, 0x80u) << "scrambled byte without the high bit";
        // The newline that ends a scrambled line is not scrambled itself, so it is put back here
        // before the comparison with the plain script.
        decoded += unscramble_line(line) + "\n";
    }
    EXPECT_EQ(decoded, p);

    // Equal lines scramble equally: the state starts again on every line.
    std::vector<std::string> plain_lines = split_lines(p);
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j)
            if (unscramble_line(lines[i]) == unscramble_line(lines[j])) {
                EXPECT_EQ(lines[i], lines[j]);
            }
    // "degree(T);\n" keeps its inner newline as one scrambled byte.
    bool found = false;
    for (const std::string& line : lines)
        found = found || unscramble_line(line) == "degree(T);\n";
    EXPECT_TRUE(found);
}

// Bytes of 0x80 and above (a Latin-1 text, a UTF-8 layer name) cannot be
// scrambled safely: the scrambled script holds '?' in their place, and one
// warning is printed however many there are. The plain script keeps them.
TEST(BrannikChannel, HighBytesBecomeQuestionMarksInScrambledOutput)
{
    TempDir dir;
    // The literals are split after \xbc because a hex escape takes in all hex digits that follow,
    // and the "c" of "che" is one.
    const std::string drawing =
        "  0\nSECTION\n  2\nENTITIES\n"
        "  0\nTEXT\n  8\nK\xc3\xbc" "che\n  1\ncaf\xe9 cr\xe8me\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n"
        "  0\nTEXT\n  8\nK\xc3\xbc" "che\n  1\n\xff\x80\n 10\n0\n 20\n0\n 30\n0\n 40\n1\n"
        "  0\nENDSEC\n  0\nEOF\n";
    write_file(dir / "high.dxf", drawing);
    auto plain = run_tool({"-i", dir / "high", "-o", dir / "plain"}, kPlain);
    auto scrambled = run_tool({"-i", dir / "high", "-o", dir / "scr"}, kScrambled);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(scrambled.status, 0) << scrambled.err;

    const std::string p = read_file(dir / "plain.prx");
    ASSERT_NE(p.find("caf\xe9 cr\xe8me"), std::string::npos);
    // The expected text is the plain script with each high byte replaced, so the comparison also
    // shows that nothing else changes and no byte is lost.
    std::string expect = p;
    for (char& ch : expect)
        if (static_cast<unsigned char>(ch) >= 0x80)
            ch = '?';
    std::string decoded;
    for (const std::string& line : scrambled_lines(read_file(dir / "scr.prx"))) {
        for (unsigned char b : line)
            ASSERT_GE(b, 0x80u) << "scrambled byte without the high bit";
        decoded += unscramble_line(line) + "\n";
    }
    EXPECT_EQ(decoded, expect);
    EXPECT_NE(decoded.find("caf? cr?me"), std::string::npos);
    // The replacement goes by byte, not by character: the two-byte letter in the layer name
    // becomes two question marks.
    EXPECT_NE(decoded.find("K??che"), std::string::npos);

    const std::string warning = "bytes above 0x7f are written as '?'";
    const std::size_t first = scrambled.err.find(warning);
    ASSERT_NE(first, std::string::npos) << scrambled.err;
    // Searching again from just behind the first hit shows that the warning is not repeated,
    // although the drawing holds several such bytes.
    EXPECT_EQ(scrambled.err.find(warning, first + 1), std::string::npos);
    EXPECT_EQ(plain.err.find(warning), std::string::npos);
}

TEST(BrannikChannel, StandardOutputWithAndWithoutOpeningMessage)
{
    auto implicit = run_tool({"-i", kMinimal}, kPlain);
    ASSERT_TRUE(implicit.exited);
    EXPECT_NE(implicit.err.find(" opening stdout\n"), std::string::npos);
    EXPECT_EQ(implicit.out.find("printdxferror( \" brannik"), 0u);

    auto explicit_empty = run_tool({"-i", kMinimal, "-o", ""}, kPlain);
    ASSERT_TRUE(explicit_empty.exited);
    EXPECT_EQ(explicit_empty.err.find("opening"), std::string::npos);
    // An empty -o also means standard output; it differs from leaving -o out only in the missing
    // "opening" message.
    EXPECT_EQ(explicit_empty.out, implicit.out);

    auto scrambled = run_tool({"-i", kMinimal}, kScrambled);
    ASSERT_GE(scrambled.out.size(), 5u);
    EXPECT_EQ(scrambled.out.substr(0, 5), std::string("\x80\x80\x80\x80\n"));
}

TEST(BrannikChannel, OutputAndInputNames)
{
    TempDir dir;
    write_file(dir / "house.dxf", read_file(kMinimal));
    write_file(dir / "plan.dxf.old", read_file(kMinimal));
    struct Case {
        std::vector<std::string> args;
        std::string created;
    } cases[] = {
        {{"-i", "house", "-o", "house"}, "house.prx"},
        {{"-i", "house.dxf", "-o", "scene.prx"}, "scene.prx"},
        {{"-i", "plan.dxf.old", "-o", "a.prx.old"}, "a.prx.old"},
    };
    // The names are relative, so the run takes the temporary directory as its working directory. A
    // name that already contains the extension, even in the middle as in "plan.dxf.old", is taken
    // as it stands; others have it appended.
    for (const Case& c : cases) {
        auto r = run_tool(c.args, kPlain, 30000, dir.path);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(read_file(dir / c.created).empty()) << c.created;
    }
    // The extension is recognised in lower case only, so "PLAN.DXF" gets a second one.
    auto upper = run_tool({"-i", "PLAN.DXF", "-o", "x"}, kPlain, 30000, dir.path);
    EXPECT_NE(upper.err.find("Can't open PLAN.DXF.dxf"), std::string::npos) << upper.err;
}

TEST(BrannikChannel, OpenFailuresStopBeforeConverting)
{
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-i", kMinimal, "-o", dir / "missing/dir/out"}, "cannot create"},
        {{"-i", dir / "absent", "-o", dir / "out"}, "Can't open"},
        {{"-o", dir / "out2"}, "Can't open \n"},
        {{"-q", "-i", kMinimal, "-o", dir / "out3"}, "Can't open \n"},
        {{"-i", kMinimal, "-o", "socket:0"}, "port"},
        {{"-i", kMinimal, "-o", "socket:70000"}, "port"},
        {{"-i", kMinimal, "-o", "socket:12ab"}, "port"},
        {{"-i", kMinimal, "-o", "socket:"}, "port"},
    };
    // Rows that end in "Can't open" followed by a bare newline ran with an empty input name. The
    // port rows cover zero, a number above 65535, trailing letters and no number at all.
    for (const Case& c : cases) {
        auto r = run_tool(c.args, kPlain, 10000);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // A run that stops before converting creates no script.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.prx"));
}

TEST(BrannikChannel, HelpExitsWith255AfterEarlierOptions)
{
    TempDir dir;
    // -o is read before -h, so the missing script shows that naming an output does not create it
    // yet.
    auto r = run_tool({"-o", dir / "out", "-h"}, kPlain);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("brannik  brannik DXF"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.prx"));
}

std::set<std::string> names_in(const std::string& dir)
{
    // The iterator leaves out only "." and "..", so a temporary file with a leading dot is listed
    // as well. A set makes the result independent of directory order.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Files may grow to 64 bytes; a longer write fails instead of raising SIGXFSZ.
void limit_file_size()
{
    // An ignored signal and a resource limit are both kept across exec, so they still hold in a
    // program started afterwards. With the signal ignored, a write past the limit returns an error
    // that the program can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// A drawing of many faces: its mesh lines reach the file in large blocks,
// past the stream's buffer.
std::string many_faces_drawing()
{
    std::string text = "  0\nSECTION\n  2\nENTITIES\n";
    // The faces are unit squares on a grid of 100 by 30: k = 250 gives x = 50 and y = 2. Corner c
    // uses the group codes 10 + c, 20 + c and 30 + c.
    for (int k = 0; k < 3000; ++k) {
        text += "  0\n3DFACE\n  8\nL\n";
        const int x = k % 100, y = k / 100;
        const int xs[4] = {x, x + 1, x + 1, x}, ys[4] = {y, y, y + 1, y + 1};
        for (int c = 0; c < 4; ++c)
            text += " 1" + std::to_string(c) + "\n" + std::to_string(xs[c]) + ".5\n 2" + std::to_string(c) + "\n" +
                    std::to_string(ys[c]) + "\n 3" + std::to_string(c) + "\n0.25\n";
    }
    return text + "  0\nENDSEC\n  0\nEOF\n";
}

// However a run fails, the script it was to replace keeps its bytes, and no
// temporary file stays beside it.
TEST(BrannikChannel, FailedRunsLeaveTheExistingScript)
{
    // Inputs have their own directory, so the output directory can be compared name by name.
    TempDir in;
    write_file(in / "text.dxf", "hello\nworld\n");
    const std::string source = read_file(kMinimal);
    write_file(in / "cut.dxf", source.substr(0, source.size() / 2));
    write_file(in / "faces.dxf", many_faces_drawing());
    // The old script holds high bytes and is compared whole, so a partial rewrite would show too.
    const std::string old_script = "previous script\n\x80\x80 with its own bytes\n";
    struct Case {
        std::string name;
        std::vector<std::string> args;   // the output is given first
        ChildSetup setup;
        int status;
        std::string message;
    } cases[] = {
        {"input missing", {"-i", in / "absent"}, nullptr, 1, "Can't open"},
        {"damaged drawing", {"-i", in / "cut"}, nullptr, 2, "FATAL ERROR"},
        {"write error", {"-i", kMinimal}, limit_file_size, 1, "could not be written"},
        {"write error in a block of mesh lines", {"-i", in / "faces"}, limit_file_size, 1, "could not be written"},
        {"bad port after the file", {"-i", kMinimal, "-o", "socket:0"}, nullptr, 1, "port"},
        {"help", {"-i", kMinimal, "-h"}, nullptr, 255, "-i drawing"},
    };
    for (const Case& c : cases) {
        TempDir out;
        write_file(out / "old.prx", old_script);
        // With -o in front, the output is already named when the later argument or the conversion
        // fails.
        std::vector<std::string> args = {"-o", out / "old"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run_tool(args, kPlain, 10000, "", c.setup);
        ASSERT_TRUE(r.exited) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(read_file(out / "old.prx"), old_script) << c.name;
        EXPECT_EQ(names_in(out.path), std::set<std::string>{"old.prx"}) << c.name;
    }
}

// A run ended by a signal while it waits for its input (a pipe nobody writes
// to yet) removes its temporary file on the way out.
TEST(BrannikChannel, SignalledRunLeavesTheExistingScript)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir in, out;
        // Opening a pipe for reading waits until somebody opens it for writing, which this test
        // never does, so the run stays at that point until the signal comes.
        ASSERT_EQ(mkfifo((in / "pipe.dxf").c_str(), 0600), 0);
        write_file(out / "old.prx", "old\n");
        Proc proc = start_tool({"-o", out / "old", "-i", in / "pipe"}, kPlain);
        // finished is set only after finish_tool has returned; a failed ASSERT before that leaves
        // the test with the guard still unfinished.
        ProcGuard guard{proc};
        bool writing = false;
        // Waits up to 500 times 10 ms, about 5 seconds, for a second name beside old.prx. A signal
        // sent earlier could hit a run that has no temporary file to remove yet.
        for (int i = 0; i < 500 && !writing; ++i) {
            writing = names_in(out.path).size() == 2;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(writing) << "no temporary file beside the script";
        kill(proc.pid, sig);
        ProcResult r = finish_tool(proc, 10000);
        guard.finished = true;
        // The run must still end by the signal, not by a normal exit, even though it cleans up
        // first.
        EXPECT_FALSE(r.exited) << sig;
        EXPECT_EQ(read_file(out / "old.prx"), "old\n");
        EXPECT_EQ(names_in(out.path), std::set<std::string>{"old.prx"}) << sig;
    }
}

// A successful run replaces the script: through a symbolic link the file it
// names, keeping that file's mode; a new file gets the usual mode.
TEST(BrannikChannel, SuccessfulRunReplacesTheScript)
{
    TempDir dir;
    auto fresh = run_tool({"-i", kMinimal, "-o", dir / "fresh"}, kPlain);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const std::string script = read_file(dir / "fresh.prx");
    ASSERT_NE(script.find("Done with converting"), std::string::npos);
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a new
    // file is expected to have mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(std::filesystem::status(dir / "fresh.prx").permissions(),
              static_cast<std::filesystem::perms>(0666 & ~mask));

    write_file(dir / "real.prx", "old\n");
    chmod((dir / "real.prx").c_str(), 0640);
    // The link target is relative and counts from the directory of the link, not from the working
    // directory.
    std::filesystem::create_symlink("real.prx", dir / "link.prx");
    auto r = run_tool({"-i", kMinimal, "-o", dir / "link"}, kPlain);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.prx"));
    // Both runs convert the same drawing, so the file behind the link must equal the fresh script
    // byte for byte.
    EXPECT_EQ(read_file(dir / "real.prx"), script);
    EXPECT_EQ(std::filesystem::status(dir / "real.prx").permissions(),
              static_cast<std::filesystem::perms>(0640));
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"fresh.prx", "real.prx", "link.prx"}));
}

// A later -o replaces an earlier one, which is dropped unwritten: a script of
// that name stays as it was.
TEST(BrannikChannel, LaterOutputSupersedesTheEarlierFile)
{
    struct Case {
        std::string second;   // "" standard output
        bool on_stdout;
    } cases[] = {{"second", false}, {"", true}};
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "first.prx", "kept\n");
        // An empty name must stay empty; joined to the directory it would no longer mean standard
        // output.
        const std::string second = c.second.empty() ? "" : dir / c.second;
        auto r = run_tool({"-i", kMinimal, "-o", dir / "first", "-o", second}, kPlain);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir / "first.prx"), "kept\n");
        const std::string script = c.on_stdout ? r.out : read_file(dir / "second.prx");
        EXPECT_NE(script.find("Done with converting"), std::string::npos);
        std::set<std::string> expect{"first.prx"};
        if (!c.on_stdout)
            expect.insert("second.prx");
        EXPECT_EQ(names_in(dir.path), expect);
    }
}

TEST(BrannikChannel, WriteErrorAtCloseIsNotSuccess)
{
    TempDir dir;
    write_file(dir / "faces.dxf", many_faces_drawing());
    // Writes to /dev/full fail as on a full disk. A short script may sit in the stream's buffer
    // until it is closed, while the many faces overflow the buffer earlier; both must end in
    // status 1.
    std::filesystem::create_symlink("/dev/full", dir / "full.prx");
    for (const std::string& input : {kMinimal, dir / "faces.dxf"}) {
        auto r = run_tool({"-i", input, "-o", dir / "full.prx"}, kPlain);
        ASSERT_TRUE(r.exited) << input;
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_NE(r.err.find("could not be written"), std::string::npos) << input << "\n" << r.err;
    }
}

TEST(BrannikChannel, LongLinesAreWrittenWhole)
{
    TempDir dir;
    // A long input name reaches the script in the closing line.
    std::string sub = dir.path;
    // Four levels of 121 characters with the slash add 484 to the path, while each single name
    // stays below the usual limit of 255. The expected line thus passes 500 characters.
    for (int i = 0; i < 4; ++i) {
        sub += "/" + std::string(120, static_cast<char>('a' + i));
        std::filesystem::create_directory(sub);
    }
    const std::string input = sub + "/drawing.dxf";
    write_file(input, read_file(kMinimal));
    for (const EnvChanges& env : {kPlain, kScrambled}) {
        auto r = run_tool({"-i", input, "-o", dir / "long"}, env);
        ASSERT_TRUE(r.exited);
        std::string script = read_file(dir / "long.prx");
        std::string text;
        if (env == kPlain) {
            text = script;
        } else {
            for (const std::string& line : scrambled_lines(script))
                text += unscramble_line(line) + "\n";
        }
        const std::string expect = "printdxferror( \"Done with converting " + input + "\" );\n\n";
        EXPECT_NE(text.find(expect), std::string::npos);
        EXPECT_GT(expect.size(), 500u);
    }
}

// Binding with port 0 lets the system choose a free port, and getsockname tells which. The socket
// is closed again so that the program can bind the same number.
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The program needs time to start listening, so there are up to 100 attempts 50 ms apart, each
// with a new socket because a failed connect leaves the old one in an unspecified state. The
// caller closes the returned descriptor; -1 means no connection.
int connect_with_retry(int port)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // After 5 seconds without data a read fails, so a silent program ends the test instead
            // of hanging it.
            timeval tv{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// Reads one line up to and including its terminating zero byte.
bool read_line(int fd, std::string& line)
{
    line.clear();
    char ch;
    while (true) {
        // Reading byte by byte takes nothing beyond the zero, so a following line stays in the
        // socket where data_waiting can see it.
        ssize_t n = read(fd, &ch, 1);
        if (n <= 0)
            return false;
        line += ch;
        if (ch == '\0')
            return true;
    }
}

// A closed connection also counts as waiting, since poll reports a hang-up as an event.
bool data_waiting(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

TEST(BrannikChannel, SocketServesOneClientLineByLine)
{
    const int port = free_port();
    const std::string where = "socket:" + std::to_string(port);
    // The environment asks for scrambled output on purpose: lines sent to a socket must come out
    // plain all the same.
    Proc proc = start_tool({"-i", kMinimal, "-o", where}, kScrambled);
    ProcGuard guard{proc};
    int fd = connect_with_retry(port);
    ASSERT_GE(fd, 0);

    std::string line;
    ASSERT_TRUE(read_line(fd, line));   // the first line comes unprompted
    EXPECT_EQ(line.find("printdxferror( \" brannik"), 0u);
    std::vector<std::string> lines{line};
    for (int i = 0; i < 2; ++i) {
        // 300 ms of silence shows that the program holds the next line back until the single byte
        // below arrives.
        EXPECT_FALSE(data_waiting(fd, 300)) << "a line was sent before its acknowledgement";
        ASSERT_EQ(write(fd, "k", 1), 1);
        ASSERT_TRUE(read_line(fd, line));
        lines.push_back(line);
    }
    // The program closing the connection after its last line is what ends this loop.
    while (true) {   // the rest, one acknowledgement per line
        if (write(fd, "k", 1) != 1 || !read_line(fd, line))
            break;
        lines.push_back(line);
    }
    close(fd);
    ProcResult r = finish_tool(proc, 10000);
    guard.finished = true;
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("socketad: [" + std::to_string(port) + "](" + std::to_string(port) + ")"),
              std::string::npos);
    EXPECT_NE(r.err.find("Connection established from host 127.0.0.1"), std::string::npos);
    ASSERT_GE(lines.size(), 4u);
    for (const std::string& l : lines) {
        ASSERT_GE(l.size(), 2u);
        // The length is given because a string built from the literal alone would stop at the zero
        // byte.
        EXPECT_EQ(l.substr(l.size() - 2), std::string("\n\0", 2));
        EXPECT_LT(static_cast<unsigned char>(l[0]), 0x80u);   // plain, no marker
    }
    // 13 bytes: ten for the statement, two newlines and the closing zero.
    EXPECT_EQ(lines[1], std::string("degree(T);\n\n\0", 13));
    EXPECT_NE(lines.back().find("Done with converting"), std::string::npos);
}

TEST(BrannikChannel, ClientThatGoesAwayIsReportedOnce)
{
    const int port = free_port();
    Proc proc = start_tool({"-i", kMinimal, "-o", "socket:" + std::to_string(port)}, kPlain);
    ProcGuard guard{proc};
    int fd = connect_with_retry(port);
    ASSERT_GE(fd, 0);
    std::string line;
    ASSERT_TRUE(read_line(fd, line));
    // The client leaves without acknowledging the first line, so the program meets the closed
    // connection while it still has lines to send.
    close(fd);
    ProcResult r = finish_tool(proc, 10000);
    guard.finished = true;
    // Writing to a closed connection raises SIGPIPE, which by default ends a process; a normal
    // exit with status 1 is required instead.
    ASSERT_TRUE(r.exited) << "brannik did not exit normally (signal?)";
    EXPECT_EQ(r.status, 1);
    const std::string msg = "closed the connection";
    const std::size_t first = r.err.find(msg);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(msg, first + 1), std::string::npos);
}

} // namespace
