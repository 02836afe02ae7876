// The numbers of converted scripts agree with ezdxf's reading of the same
// drawings (parsed back out of the script by oracle_geometry.py).
#include "test_util.h"
#include "tool_process.h"

#include <gtest/gtest.h>

using namespace brannik_test;

namespace {

const std::string kDir = std::string(KURVO_SOURCE_DIR) + "/tests/tools/brannik";

int run_python(const std::string& args, std::string& output)
{
    const std::string cmd = std::string("timeout 120 ") + KURVO_PYTHON + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    return pclose(p);
}

void expect_agreement(const std::string& drawing, const std::vector<std::string>& options)
{
    TempDir out;
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-i", drawing, "-o", out / "s"});
    ProcResult r = run_tool(args, kPlain);
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string output;
    EXPECT_EQ(run_python(kDir + "/oracle_geometry.py '" + drawing + "' '" + out / "s.prx" + "'", output), 0)
        << drawing << "\n" << output;
}

TEST(BrannikOracle, FixturesAgreeWithEzdxf)
{
    for (const char* name : {"entities.dxf", "blocks.dxf", "tessum.dxf", "layers.dxf"})
        expect_agreement(kDir + "/fixtures/" + name, {});
    expect_agreement(kDir + "/fixtures/tessum.dxf", {"-n"});
    expect_agreement(std::string(KURVO_SOURCE_DIR) + "/examples/brannik/house.dxf", {"-n"});
}

// The vertex normals of the per-layer face meshes (option -n), recomputed
// with numpy from ezdxf's reading of the drawing, and the committed script of
// the mesh converter's drawing with its normals checked the same way.
TEST(BrannikOracle, FaceMeshNormalsAgreeWithNumpy)
{
    for (const std::string& drawing : {kDir + "/fixtures/tessum.dxf", kDir + "/fixtures/entities.dxf",
                                      std::string(KURVO_SOURCE_DIR) + "/examples/brannik/house.dxf"}) {
        TempDir out;
        ProcResult r = run_tool({"-n", "-i", drawing, "-o", out / "s"}, kPlain);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string output;
        EXPECT_EQ(run_python(kDir + "/normals_check.py '" + drawing + "' '" + out / "s.prx" + "'", output), 0)
            << drawing << "\n" << output;
    }
    std::string output;
    EXPECT_EQ(run_python(kDir + "/normals_check.py '" + kDir + "/fixtures/tessum.dxf' '" + kDir +
                             "/fixtures/tessum-normals.golden'", output), 0)
        << output;
}

// The committed scripts and fresh ones hold nothing but the documented line
// forms (their numbers are checked against ezdxf above, their normals
// against numpy), so the committed scripts are explained by those forms.
TEST(BrannikOracle, ScriptsUseOnlyDocumentedLineForms)
{
    const std::string forms = kDir + "/line_forms.txt";
    std::string files;
    for (const char* g : {"entities", "blocks", "tessum-normals", "lines3d", "insert-z"})
        files += " '" + kDir + "/fixtures/" + g + ".golden'";
    TempDir out;
    int k = 0;
    for (const std::string& drawing : {kDir + "/fixtures/entities.dxf", kDir + "/fixtures/blocks.dxf",
                                       std::string(KURVO_SOURCE_DIR) + "/examples/brannik/house.dxf"}) {
        const std::string script = out / (std::string("s") + std::to_string(k++));
        ProcResult r = run_tool({"-n", "-i", drawing, "-o", script}, kPlain);
        ASSERT_EQ(r.status, 0) << r.err;
        files += " '" + script + ".prx'";
    }
    std::string output;
    EXPECT_EQ(run_python(kDir + "/line_forms.py '" + forms + "'" + files, output), 0) << output;
}

TEST(BrannikOracle, RandomDrawingsAgreeWithEzdxf)
{
    TempDir dir;
    for (int seed : {1, 2, 3}) {
        const std::string drawing = dir / ("random" + std::to_string(seed) + ".dxf");
        std::string output;
        ASSERT_EQ(run_python(kDir + "/random_drawing.py " + std::to_string(seed) + " '" + drawing + "'", output), 0)
            << output;
        expect_agreement(drawing, {});
    }
}

} // namespace
