// VBL and DXF writers: exact text of the fixed parts, layers and corners, and
// which loops are written.
#include "facewriters.h"
#include "outfile.h"
#include "textout.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace tessum;
using namespace tessum_test;

namespace {

std::string render(void (*write)(std::FILE*, const MeshList&), const MeshList& list) {
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    write(f, list);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

const char* kDxfHeader =
    "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$MENU\n  1\nMORV_dxf_outfile\n"
    "999\n3D faces written by tessum\n999\none layer QDR-<n> per mesh, every face a triangle\n"
    "  0\nENDSEC\n  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nVPORT\n 70\n     2\n  0\nENDTAB\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n";
const char* kDxfTrailer = "  0\nENDSEC\n  0\nEOF\n";

// Two meshes; the second has ten vertices, a triangle (3, 7, 9) and a quad.
MeshList two_meshes() {
    Mesh a;
    a.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    a.faces.push_back(make_face({0, 0, 1, 0}, {{0, 1, 2}}));
    Mesh b;
    for (int i = 0; i < 10; ++i) b.vertices.push_back({float(i), float(i) * 0.5f, -1.25f});
    b.faces.push_back(make_face({0, 0, 1, 0}, {{3, 7, 9}}));
    b.faces.push_back(make_face({0, 0, 1, 0}, {{0, 1, 2, 4}}));
    return {a, b};
}

}  // namespace

TEST(TessumWriters, EmptyListGivesOnlyTheFixedParts) {
    EXPECT_EQ(render(write_vbl_stream, {}), "normal_off:\n");
    EXPECT_EQ(render(write_dxf_stream, {}), std::string(kDxfHeader) + kDxfTrailer);
}

TEST(TessumWriters, DxfFaceHasItsMeshLayerAndRepeatsTheThirdCorner) {
    std::string dxf = render(write_dxf_stream, two_meshes());
    const char* face =
        "  0\n3DFACE\n  8\nQDR-1\n"
        " 10\n3.000000\n 20\n1.500000\n 30\n-1.250000\n"
        " 11\n7.000000\n 21\n3.500000\n 31\n-1.250000\n"
        " 12\n9.000000\n 22\n4.500000\n 32\n-1.250000\n"
        " 13\n9.000000\n 23\n4.500000\n 33\n-1.250000\n";
    EXPECT_EQ(dxf, std::string(kDxfHeader) +
                       "  0\n3DFACE\n  8\nQDR-0\n"
                       " 10\n0.000000\n 20\n0.000000\n 30\n0.000000\n"
                       " 11\n1.000000\n 21\n0.000000\n 31\n0.000000\n"
                       " 12\n0.000000\n 22\n1.000000\n 32\n0.000000\n"
                       " 13\n0.000000\n 23\n1.000000\n 33\n0.000000\n" +
                       face + kDxfTrailer);
}

TEST(TessumWriters, VblCountsEveryLoopButWritesOnlyTriangles) {
    std::string vbl = render(write_vbl_stream, two_meshes());
    std::string second = vbl.substr(vbl.find("new_mesh: 10"));
    EXPECT_EQ(second.substr(0, second.find('\n')), "new_mesh: 10 2");
    EXPECT_NE(second.find("vertex:   9.000000e+00  4.500000e+00 -1.250000e+00\n"), std::string::npos);
    EXPECT_EQ(second.substr(second.find("triangle:")), "triangle: 3 7 9 \n");
    EXPECT_EQ(vbl.rfind("normal_off:\nnew_mesh: 3 1\nvertex:   0.000000e+00  0.000000e+00  0.000000e+00\n", 0), 0u);
}

// Memory running out while the output is being written: the exception goes
// on to the caller, the temporary file is removed and the old file stays.
TEST(OutputFile, AllocationFailureWhileWritingLeavesNoTemporary) {
    TempDir dir;
    write_file(dir / "out.dxf", "keep me");
    EXPECT_THROW(tessum::write_output_file((dir / "out.dxf").string(),
                                           [](std::FILE* f) {
                                               std::fputs("partial", f);
                                               throw std::bad_alloc();
                                           }),
                 std::bad_alloc);
    EXPECT_EQ(read_file(dir / "out.dxf"), "keep me");
    EXPECT_EQ(dir_names(dir.path()), std::vector<std::string>{"out.dxf"});
}

// The writers' own number formatting gives printf's text: "%f" and "% 10.6e"
// of random floats of every size and sign, and of the halfway cases where
// printf rounds to even; "%f" also through the float's own formatter.
TEST(TextOut, NumbersAsPrintfPrintsThem) {
    std::vector<float> values = {0.0f, -0.0f, 0.0078125f, -0.0078125f, 0.0234375f, 1.0f / 64, 2.5e-7f, 5e-7f,
                                 -5e-7f, 4294967295.0f, 4294967296.0f, 1e-45f, 3.4028235e38f, 12345665.0f,
                                 0.4999995f, 999999.5f, 1.5f, -2.5f, 8388607.5f, 0.0000005f, 0.0000015f,
                                 -1e-39f, 1e30f, INFINITY, -INFINITY, NAN, -NAN};
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i) {
        uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        if (std::isfinite(f)) values.push_back(f);
        values.push_back(float(int32_t(rng() % 2000001) - 1000000) / float(1u << (rng() % 24)));  // short binary fractions
    }
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    std::string want;
    {
        tessum::TextOut out(f);
        char line[128];
        for (float v : values) {
            out.fixed6(double(v));
            out.ch('|');
            out.sci6(double(v));
            out.ch('|');
            out.fixed6(v);  // the float's own formatter
            out.ch('\n');
            std::snprintf(line, sizeof line, "%f|% 10.6e|%f\n", double(v), double(v), double(v));
            want += line;
        }
    }
    std::fclose(f);
    std::string got(buf, len);
    std::free(buf);
    EXPECT_EQ(got, want);
}
