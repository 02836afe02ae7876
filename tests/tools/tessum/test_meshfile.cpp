// Mesh files: text and binary layout, round trips, and refusal of damaged input.
#include "meshfile.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <csignal>
#include <sys/mman.h>
#include <sys/resource.h>

using namespace tessum;
using namespace tessum_test;

namespace {

// One mesh: path "LR", three vertices, one triangle face with attribute 7.
MeshList small_list() {
    Mesh m;
    m.paths.push_back(MeshPath{{'L', 'R'}});
    m.vertices = {{1.0f, -2.0f, 0.5f}, {3.0f, 0.0f, 0.0f}, {0.0f, 4.25f, 0.0f}};
    m.faces.push_back(make_face({0.0f, 0.0f, 1.0f, -0.5f}, {{0, 1, 2}}, 7));
    return {m};
}

const char* kSmallText =
    "YOT-output 1.00\n"
    "ascii_format\n"
    "1\n"
    "1\n"
    "2 LR\n"
    "\n"
    "3\n"
    " 1.000000e+00 -2.000000e+00  5.000000e-01\n"
    " 3.000000e+00  0.000000e+00  0.000000e+00\n"
    " 0.000000e+00  4.250000e+00  0.000000e+00\n"
    "\n"
    "1\n"
    "7\n"
    " 0.000000e+00  0.000000e+00  1.000000e+00 -5.000000e-01\n"
    "1\n"
    "3\n"
    "0 1 2 \n"
    "\n";

std::string small_binary() {
    return kBinaryHeader + i32(1) +                                        // meshes
           i32(1) + i32(2) + "LR" +                                        // paths
           i32(3) + f32(1) + f32(-2) + f32(0.5f) + f32(3) + f32(0) + f32(0) + f32(0) + f32(4.25f) + f32(0) +
           i32(1) + i32(7) + f32(0) + f32(0) + f32(1) + f32(-0.5f) +       // face: attribute, plane
           i32(1) + i32(3) + i32(0) + i32(1) + i32(2);                     // one loop
}

std::string to_image(const MeshList& list, bool text) {
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    write_mesh_stream(f, list, text);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

// Reads an image, capturing what the reader prints.
bool read_image(const std::string& image, MeshList& list, std::string& messages) {
    testing::internal::CaptureStderr();
    bool ok = read_mesh_image(image, "test", list);
    messages = testing::internal::GetCapturedStderr();
    return ok;
}

}  // namespace

TEST(TessumMeshFile, WritesTheTextAndBinaryLayoutsExactly) {
    EXPECT_EQ(to_image(small_list(), true), kSmallText);
    EXPECT_EQ(to_image(small_list(), false), small_binary());
}

TEST(TessumMeshFile, TextAndBinaryRoundTripsKeepEveryByte) {
    std::string messages;
    for (const std::string& original : {std::string(kSmallText), small_binary()}) {
        MeshList list;
        ASSERT_TRUE(read_image(original, list, messages)) << messages;
        bool text = original == kSmallText;
        EXPECT_EQ(to_image(list, text), original);
        // And through the other form and back.
        MeshList other;
        ASSERT_TRUE(read_image(to_image(list, !text), other, messages)) << messages;
        EXPECT_EQ(to_image(other, text), original);
    }
}

TEST(TessumMeshFile, ExampleFileSurvivesTextBinaryText) {
    std::string text = read_file(fs::path(KURVO_SOURCE_DIR) / "examples/tessum/frame.yxm");
    ASSERT_FALSE(text.empty());
    MeshList list, back;
    std::string messages;
    ASSERT_TRUE(read_image(text, list, messages)) << messages;
    ASSERT_TRUE(read_image(to_image(list, false), back, messages)) << messages;
    EXPECT_EQ(to_image(back, true), text);
}

TEST(TessumMeshFile, BinaryBodyStartsRightAfterTheByteOrderNewline) {
    // Ten empty meshes: the first body byte is 0x0A, a newline, and the counts
    // that follow are zero bytes; none of it may be skipped as white space.
    std::string image = kBinaryHeader + i32(10);
    for (int i = 0; i < 10; ++i) image += i32(0) + i32(0) + i32(0);
    MeshList list;
    std::string messages;
    ASSERT_TRUE(read_image(image, list, messages)) << messages;
    EXPECT_EQ(list.size(), 10u);

    // One mesh whose vertex count is 32 (a blank) and whose vertices start
    // with the bytes of small floats.
    image = kBinaryHeader + i32(1) + i32(0) + i32(32);
    for (int i = 0; i < 96; ++i) image += f32(float(i));
    image += i32(0);
    ASSERT_TRUE(read_image(image, list, messages)) << messages;
    ASSERT_EQ(list[0].vertices.size(), 32u);
    EXPECT_EQ(list[0].vertices[31][2], 95.0f);
}

TEST(TessumMeshFile, AnyFormWordOtherThanAsciiMeansBinary) {
    for (const char* word : {"binary_format", "something_else", "ASCII_FORMAT"}) {
        std::string image = std::string("YOT-output 1.00\n") + word + "\n875770417\n" + i32(1) + i32(0) +
                            i32(0) + i32(0);
        MeshList list;
        std::string messages;
        EXPECT_TRUE(read_image(image, list, messages)) << word << ": " << messages;
        EXPECT_EQ(list.size(), 1u);
    }
}

TEST(TessumMeshFile, PathKeepsItsCountButOnlyLeftAndRight) {
    std::string image = "YOT-output 1.00\nascii_format\n1\n1\n4 LXRL\n\n0\n\n0\n";
    MeshList list;
    std::string messages;
    ASSERT_TRUE(read_image(image, list, messages)) << messages;
    ASSERT_EQ(list[0].paths.size(), 1u);
    EXPECT_EQ(list[0].paths[0].directions, (std::vector<char>{'L', 'R', 'L', 0}));
}

// Each mesh gets its own paths, made empty by mesh_path_alloc, although the
// reader keeps the path storage from one mesh to the next: a later mesh with
// fewer or shorter paths, or with characters other than L and R, keeps
// nothing of an earlier one.
TEST(TessumMeshFile, EveryMeshReadsOnlyItsOwnPaths) {
    const struct {
        const char* text;                          // the mesh's path block
        std::vector<std::vector<char>> expected;   // its paths after reading
    } meshes[] = {
        {"3\n4 LLRR\n1 R\n2 LL\n", {{'L', 'L', 'R', 'R'}, {'R'}, {'L', 'L'}}},
        {"2\n3 XRY\n0 \n", {{'R', 0, 0}, {}}},
        {"0\n", {}},
        {"4\n1 L\n2 RX\n5 LRLRL\n1 Z\n", {{'L'}, {'R', 0}, {'L', 'R', 'L', 'R', 'L'}, {0}}},
    };
    std::string image = "YOT-output 1.00\nascii_format\n" + std::to_string(std::size(meshes)) + "\n";
    for (const auto& m : meshes) image += std::string(m.text) + "\n0\n\n0\n";
    MeshList list;
    std::string messages;
    ASSERT_TRUE(read_image(image, list, messages)) << messages;
    ASSERT_EQ(list.size(), std::size(meshes));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(list[i].paths.size(), meshes[i].expected.size());
        for (size_t k = 0; k < list[i].paths.size(); ++k) EXPECT_EQ(list[i].paths[k].directions, meshes[i].expected[k]);
    }

    // Called directly: a new place at the end, an old place emptied.
    std::vector<MeshPath> paths;
    mesh_path_alloc(paths, 0).directions = {'L', 'R'};
    EXPECT_EQ(paths.size(), 1u);
    EXPECT_TRUE(mesh_path_alloc(paths, 0).directions.empty());
    EXPECT_TRUE(mesh_path_alloc(paths, 1).directions.empty());
    EXPECT_EQ(paths.size(), 2u);
    MeshList meshes_made;
    mesh_alloc(meshes_made).vertices.push_back({1, 2, 3});
    const Mesh& second = mesh_alloc(meshes_made);
    EXPECT_EQ(meshes_made.size(), 2u);
    EXPECT_TRUE(second.paths.empty() && second.vertices.empty() && second.faces.empty());
}

// A path of no directions is written in both forms and read back as it was.
TEST(TessumMeshFile, EmptyPathIsWrittenAndReadBack) {
    MeshList list(1);
    list[0].paths.resize(2);
    list[0].paths[1].directions = {'R'};
    for (bool text : {true, false}) {
        MeshList back;
        std::string messages;
        ASSERT_TRUE(read_image(to_image(list, text), back, messages)) << messages;
        ASSERT_EQ(back[0].paths.size(), 2u);
        EXPECT_TRUE(back[0].paths[0].directions.empty());
        EXPECT_EQ(back[0].paths[1].directions, std::vector<char>{'R'});
    }
}

TEST(TessumMeshFile, DamagedInputIsRefusedWithAReason) {
    const std::string head = "YOT-output 1.00\nascii_format\n1\n0\n3\n0 0 0\n1 0 0\n0 1 0\n";
    struct Case {
        const char* name;
        std::string image;
        const char* message;
    };
    const std::string big_order = "YOT-output 1.00\nbinary_format\n825373492\n" + i32(0);
    const Case cases[] = {
        {"negative mesh count", "YOT-output 1.00\nascii_format\n-1\n", "Negative mesh count -1"},
        {"negative vertex count", "YOT-output 1.00\nascii_format\n1\n0\n-3\n", "Negative vertex count -3"},
        {"huge vertex count", "YOT-output 1.00\nascii_format\n1\n0\n2000000000\n0 0 0\n", "vertex count 2000000000"},
        {"huge binary face count", kBinaryHeader + i32(1) + i32(0) + i32(0) + i32(0x7fffffff), "face count"},
        {"huge binary index count",
         kBinaryHeader + i32(1) + i32(0) + i32(0) + i32(1) + i32(0) + f32(0) + f32(0) + f32(1) + f32(0) + i32(1) +
             i32(100000) + i32(0) + i32(0) + i32(0),
         "index count 100000"},
        {"huge path length", "YOT-output 1.00\nascii_format\n1\n1\n99999 LR\n", "path length 99999"},
        {"index past the vertices", head + "1\n0\n0 0 1 0\n1\n3\n0 1 3\n", "vertex index 3"},
        {"negative index", head + "1\n0\n0 0 1 0\n1\n3\n0 -1 2\n", "vertex index -1"},
        {"loop of two indices", head + "1\n0\n0 0 1 0\n1\n2\n0 1\n", "loop of 2 indices"},
        {"face without loops", head + "1\n0\n0 0 1 0\n0\n", "has no loop"},
        {"truncated text vertex", "YOT-output 1.00\nascii_format\n1\n0\n2\n0 0 0\n1 0    ", "Error reading ASCII vertex"},
        {"truncated text path", "YOT-output 1.00\nascii_format\n1\n1\n3 LR", "Error reading ASCII character"},
        {"text word for a number", head + "x\n", "Error reading ASCII integer"},
        {"text number out of range", head + "99999999999\n", "Error reading ASCII integer"},
        {"count not a whole number", "YOT-output 1.00\nascii_format\n1\n0\n3.0\n0 0 0\n1 0 0\n0 1 0\n0\n",
         "Error reading ASCII integer"},
        {"count glued to a word", "YOT-output 1.00\nascii_format\n1\n0\n3x\n0 0 0\n1 0 0\n0 1 0\n0\n",
         "\"3x\" is no whole number"},
        {"index not a whole number", head + "1\n0\n0 0 1 0\n1\n3\n0 1.5 2\n", "Error reading ASCII integer"},
        {"text after the last mesh", head + "0\n\n0\n", "after the last mesh"},
        {"bytes after the last binary mesh", small_binary() + i32(0), "after the last mesh"},
        {"big-endian file", big_order, "Wrong byte-order in binary file!"},
        {"no byte-order line", "YOT-output 1.00\nbinary_format\n" + i32(0), "Wrong byte-order in binary file!"},
        {"byte-order line not ended", "YOT-output 1.00\nbinary_format\n875770417 " + i32(0),
         "Wrong byte-order in binary file!"},
        {"empty file", "", "Not a mesh file"},
        {"overlong header word", std::string(300, 'Y') + " 1.00\nascii_format\n0\n", "Not a mesh file"},
    };
    for (const Case& c : cases) {
        MeshList list;
        std::string messages;
        EXPECT_FALSE(read_image(c.image, list, messages)) << c.name;
        EXPECT_TRUE(list.empty()) << c.name;
        EXPECT_EQ(messages.rfind("yotout_read:\n", 0), 0u) << c.name << ": " << messages;
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << ": " << messages;
    }
}

TEST(TessumMeshFile, EveryTruncationOfAValidFileIsRefused) {
    // Also the example mesh as binary, so faces with holes are cut everywhere.
    MeshList example;
    std::string messages;
    ASSERT_TRUE(read_image(read_file(fs::path(KURVO_SOURCE_DIR) / "examples/tessum/frame.yxm"), example,
                           messages));
    for (const std::string& full : {small_binary(), to_image(example, false)}) {
        for (size_t n = 0; n < full.size(); ++n) {
            MeshList list;
            EXPECT_FALSE(read_image(full.substr(0, n), list, messages)) << "prefix " << n;
            EXPECT_FALSE(messages.empty());
        }
    }
    // Text files can lose their trailing blank lines and stay whole; cut inside
    // the last number instead.
    std::string text = kSmallText;
    for (size_t n = 0; n + 4 < text.size(); ++n) {
        if (text[n] == '\n' || text[n] == ' ') continue;
        MeshList list;
        EXPECT_FALSE(read_image(text.substr(0, n), list, messages)) << "prefix " << n;
    }
}

// The reader never looks past the end of its bytes: each image (whole, and
// every prefix of it) is placed right before a page that cannot be read, and
// must give what the same bytes give as a string.
TEST(TessumMeshFile, ReadingStopsAtTheEndOfTheBytes) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    std::string text = kSmallText;
    text.pop_back();  // the file ends inside its last number's line
    for (const std::string& full : {text, text.substr(0, text.size() - 2), small_binary()}) {
        ASSERT_LT(full.size(), page);
        void* map = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        char* guard = static_cast<char*>(map) + page;
        ASSERT_EQ(::mprotect(guard, page, PROT_NONE), 0);
        for (size_t n = 0; n <= full.size(); ++n) {
            std::memcpy(guard - n, full.data(), n);
            MeshList at_edge, as_string;
            std::string edge_messages, string_messages;
            testing::internal::CaptureStderr();
            bool ok = read_mesh_image(guard - n, n, "test", at_edge);
            edge_messages = testing::internal::GetCapturedStderr();
            EXPECT_EQ(ok, read_image(full.substr(0, n), as_string, string_messages)) << "prefix " << n;
            EXPECT_EQ(edge_messages, string_messages) << "prefix " << n;
            EXPECT_EQ(to_image(at_edge, true), to_image(as_string, true)) << "prefix " << n;
        }
        ::munmap(map, 2 * page);
    }
}

// Numbers in text files are read as the C library's strtof reads them: the
// plain decimal forms and the rarer ones (a plus sign, hexadecimal, inf, nan,
// values beyond the float range, an exponent without digits).
TEST(TessumMeshFile, TextNumbersReadAsStrtofReadsThem) {
    const char* numbers[] = {"0",     "-0",        "1.5",         "-2.75e-3",   ".5",      "5.",
                             "+1.25", "0x1.8p1",   "inf",         "-Infinity",  "nan",     "1e50",
                             "-1e-50", "1e-40",    "3.4028236e38", "0.1000000000000000055511151231257827",
                             "123456789012345678901234567890", "16777217", "1.5e", "2e+"};
    for (const char* number : numbers) {
        SCOPED_TRACE(number);
        std::string image = "YOT-output 1.00\nascii_format\n1\n0\n1\n" + std::string(number) + " 7 8\n\n0\n";
        MeshList list;
        std::string messages;
        bool ok = read_image(image, list, messages);
        char* stop;
        float want = std::strtof(number, &stop);
        if (*stop != '\0') {
            // strtof leaves characters behind: they are not a number and the
            // vertex cannot be read.
            EXPECT_FALSE(ok);
            continue;
        }
        ASSERT_TRUE(ok) << messages;
        float got = list[0].vertices[0][0];
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            uint32_t a, b;
            std::memcpy(&a, &want, 4);
            std::memcpy(&b, &got, 4);
            EXPECT_EQ(a, b) << want << " read as " << got;
        }
        EXPECT_EQ(list[0].vertices[0][1], 7.0f);
    }
}

TEST(TessumMeshFile, MissingFileGivesBothMessages) {
    TempDir dir;
    MeshList list;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(yotout_read((dir / "absent.yxm").string(), list));
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages, "yotout_read:\nRead failed, cannot open file\nyotout_read:\n" + (dir / "absent.yxm").string() +
                            "\n");
}

TEST(TessumMeshFile, FailedWriteLeavesTheOldFileAndNoLeftovers) {
    TempDir dir;
    fs::path target = dir / "out.yxm";
    write_file(target, "previous contents");
    // The write runs in a child whose file size limit makes it fail midway.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {64, 64};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        int fd = ::open((dir / "messages").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        bool ok = write_mesh_file(small_list(), target.string(), true);
        ::_exit(ok ? 0 : 1);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_NE(read_file(dir / "messages").find("tessum: cannot write"), std::string::npos);
    EXPECT_EQ(read_file(target), "previous contents");
    fs::remove(dir / "messages");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(TessumMeshFile, WriteReplacesTheFileAndKeepsItsMode) {
    TempDir dir;
    fs::path target = dir / "out.yxm";
    write_file(target, "previous contents");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(write_mesh_file(small_list(), target.string(), true));
    EXPECT_EQ(read_file(target), kSmallText);
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(TessumMeshFile, WritingThroughALinkReplacesItsTarget) {
    TempDir dir;
    write_file(dir / "target.yxm", "old");
    fs::create_symlink("target.yxm", dir / "link.yxm");
    ASSERT_TRUE(write_mesh_file(small_list(), (dir / "link.yxm").string(), true));
    EXPECT_TRUE(fs::is_symlink(dir / "link.yxm"));
    EXPECT_EQ(read_file(dir / "target.yxm"), kSmallText);
}

TEST(TessumMeshFile, ByteOrderWordIsOneTwoThreeFour) {
    int32_t w = byte_order_word();
    EXPECT_EQ(std::memcmp(&w, "1234", 4), 0);
    EXPECT_EQ(w, 875770417);  // this machine is little-endian
}

// Numbers in the forms the writers and most meshes use, read in bulk: the
// "% 10.6e" text of random floats, and short decimals with and without an
// exponent, up to and past the sizes read by the quick path (7 digits, powers
// of ten up to 10 either way, "% 10.6e" text read a word at a time, and
// texts that only nearly have that form). Each is read as strtof reads it,
// bit for bit.
TEST(TessumMeshFile, ShortDecimalsReadAsStrtofReadsThem) {
    std::mt19937 rng(2612);
    std::vector<std::string> numbers = {"9999999",       "-9999999e10",    "1e-10",         "16777216",
                                        "16777217e-1",   "0.3333333",      "8388609e-10",   "3.4028235e38",
                                        "1.1754944e-38", "9.999999e+04",   "-9.999999e-04", "1.000000e-05",
                                        "1.000000e+05",  "1.234567E+01",   "1.234567e+1",   "1.23456e+01",
                                        "12.34567e+01",  "1.2345678e+01",  "1.234567e+012", "-0.000000e+00",
                                        "0.000001e-04",  "1.234567e-10",  "7.654321e+10"};
    char text[64];
    for (int i = 0; i < 30000; ++i) {
        uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        if (std::isfinite(f)) {
            std::snprintf(text, sizeof text, "% 10.6e", double(f));
            numbers.push_back(text + (text[0] == ' '));
        }
        // Magnitudes the word-at-a-time reading takes.
        const double g = (double(rng()) / 4294967296.0) * std::pow(10.0, int(rng() % 21) - 10) * (rng() % 2 ? 1 : -1);
        std::snprintf(text, sizeof text, "% 10.6e", double(float(g)));
        numbers.push_back(text + (text[0] == ' '));
        const int digits = 1 + int(rng() % 9), point = int(rng() % (digits + 1));
        std::string d = rng() % 2 ? "-" : "";
        for (int k = 0; k < digits; ++k) {
            if (k == point && k > 0) d += '.';
            d += char('0' + rng() % 10);
        }
        if (rng() % 2) d += std::string("e") + std::to_string(int(rng() % 31) - 15);
        numbers.push_back(d);
    }
    std::string image = "YOT-output 1.00\nascii_format\n1\n0\n" + std::to_string(numbers.size()) + "\n";
    for (const std::string& n : numbers) image += n + " 0 0\n";
    image += "\n0\n";
    MeshList list;
    std::string messages;
    ASSERT_TRUE(read_image(image, list, messages)) << messages;
    ASSERT_EQ(list[0].vertices.size(), numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
        const float want = std::strtof(numbers[i].c_str(), nullptr), got = list[0].vertices[i][0];
        uint32_t a, b;
        std::memcpy(&a, &want, 4);
        std::memcpy(&b, &got, 4);
        ASSERT_EQ(a, b) << numbers[i] << " read as " << got << ", strtof gives " << want;
    }
}

// The input file is mapped while it is read; when another program shortens
// it meanwhile, the reading does not crash and refuses the file, in both
// forms. Reading a file afterwards works as before.
TEST(TessumMeshFile, FileShortenedWhileReadIsRefused) {
    TempDir dir;
    MeshList grid{grid_mesh(200, 100)};
    for (bool text : {true, false}) {
        const fs::path p = dir.path() / (text ? "grid.txt" : "grid.bin");
        ASSERT_TRUE(write_mesh_file(grid, p.string(), text));
        input_mapped_hook = [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 20000), 0); };
        MeshList list;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(yotout_read(p.string(), list));
        const std::string err = testing::internal::GetCapturedStderr();
        input_mapped_hook = nullptr;
        EXPECT_NE(err.find("the file changed while it was read"), std::string::npos) << err;
        EXPECT_TRUE(list.empty());

        ASSERT_TRUE(write_mesh_file(grid, p.string(), text));
        ASSERT_TRUE(yotout_read(p.string(), list));
        EXPECT_EQ(list[0].faces.size(), grid[0].faces.size());
    }
}

// Integers in text files are read as strtol reads them (a sign, digits), in
// every length, both the short ones read a word at a time and the long ones,
// whatever follows them.
TEST(TessumMeshFile, TextIntegersReadAsStrtolReadsThem) {
    const char* numbers[] = {"0",       "7",        "+7",        "-0",         "-7",          "0000012",
                             "1234567", "-1234567", "12345678",  "123456789",  "2147483647",  "-2147483648",
                             "0000000000000000000042", "9\t", "31\n", "-4 ", "+5555555\n"};
    std::string image = "YOT-output 1.00\nascii_format\n1\n0\n3\n0 0 0\n1 0 0\n0 1 0\n" +
                        std::to_string(std::size(numbers)) + "\n";
    for (const char* n : numbers) image += std::string(n) + "\n0 0 1 0\n1\n3\n0 1 2\n";
    MeshList list;
    std::string messages;
    ASSERT_TRUE(read_image(image, list, messages)) << messages;
    ASSERT_EQ(list[0].faces.size(), std::size(numbers));
    for (size_t i = 0; i < std::size(numbers); ++i)
        EXPECT_EQ(list[0].faces[i].attribute, int32_t(std::strtol(numbers[i], nullptr, 10))) << numbers[i];
}
