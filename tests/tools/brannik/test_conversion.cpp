// Whole-script conversions of small drawings: golden scripts of the fixture
// drawings, the layer and block lists, names that could break the script's
// quoting, and malformed drawings.
#include "test_util.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace brannik_test;

namespace {

const std::string kFixtures = std::string(KURVO_SOURCE_DIR) + "/tests/tools/brannik/fixtures";

// Converts `input` (relative to `dir`) to a plain script on standard output
// (a file would be kept only by a run that succeeds); returns the script.
std::string convert(const std::string& dir, const std::vector<std::string>& args, ProcResult* result = nullptr)
{
    std::vector<std::string> all = args;
    all.push_back("-o");
    all.push_back("");
    ProcResult r = run_tool(all, kPlain, 30000, dir);
    EXPECT_TRUE(r.exited && !r.timed_out) << r.err;
    if (result)
        *result = r;
    return r.out;
}

// A drawing written group by group.
std::string dxf(const std::vector<std::pair<int, std::string>>& groups)
{
    std::string text;
    for (const auto& [code, value] : groups)
        text += std::to_string(code) + "\n" + value + "\n";
    return text;
}

std::string with_crlf(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(BrannikConversion, GoldenScripts)
{
    struct Case {
        std::vector<std::string> args;
        std::string golden;
    } cases[] = {
        {{"-i", "entities.dxf"}, "entities.golden"},
        {{"-i", "blocks"}, "blocks.golden"},
        {{"-n", "-i", "tessum.dxf"}, "tessum-normals.golden"},
        // Hand-written: a 3DLINE without thickness (a flat quad whose upper
        // points repeat the ends) and one 2.5 thick along the extrusion (0,-1,0).
        {{"-i", "lines3d.dxf"}, "lines3d.golden"},
        // Hand-written: a block with base point (1,2,3) inserted in ENTITIES at
        // z 7 (scaled and rotated) and as a 2 x 1 array at z -3; each instance
        // is placed at the insertion's own z.
        {{"-i", "insert-z.dxf"}, "insert-z.golden"},
    };
    for (const Case& c : cases) {
        ProcResult r;
        const std::string script = convert(kFixtures, c.args, &r);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(script, read_file(kFixtures + "/" + c.golden)) << c.golden;
    }
}

TEST(BrannikConversion, AxisChangeOnlyWithoutTheMenuMarker)
{
    const std::string tessum = convert(kFixtures, {"-i", "tessum.dxf"});
    EXPECT_NE(tessum.find("\nsol = Makeglobsol();\n"), std::string::npos);
    EXPECT_EQ(tessum.find("rotate(lx,-90)"), std::string::npos);
    // Without -n the meshes carry no normals.
    EXPECT_NE(tessum.find("yotpol = polymesh( 4 , 2 , F , F );"), std::string::npos);
    EXPECT_EQ(tessum.find("polnormal"), std::string::npos);

    const std::string other = convert(kFixtures, {"-i", "entities.dxf"});
    EXPECT_NE(other.find("\nsol = rotate(lx,-90)@scale(o,0.01)@Makeglobsol();\n"), std::string::npos);

    TempDir dir;
    struct Menu {
        std::string value;
        bool marker;
    } menus[] = {{"MORV_dxf_outfile", true}, {"MORV_dxf_outfile2", true}, {"MORV_dxf_outfil", false}};
    for (const Menu& m : menus) {
        write_file(dir / "m.dxf", dxf({{0, "SECTION"}, {2, "HEADER"}, {9, "$MENU"}, {1, m.value},
                                       {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "CIRCLE"},
                                       {8, "0"}, {10, "1"}, {20, "1"}, {30, "0"}, {40, "1"},
                                       {0, "ENDSEC"}, {0, "EOF"}}));
        const std::string s = convert(dir.path, {"-i", "m"});
        EXPECT_EQ(s.find("\nsol = Makeglobsol();\n") != std::string::npos, m.marker) << m.value;
    }
}

// The mesh converter marks its drawings so that they are taken without the
// axis change; checked on what the built converter writes now.
TEST(BrannikConversion, CurrentMeshConverterOutputGetsNoAxisChange)
{
    TempDir dir;
    const std::string mesh = std::string(KURVO_SOURCE_DIR) + "/examples/tessum/frame.yxm";
    ProcResult made = run_program(TESSUM_EXE, {"-i", mesh, "-o", dir / "frame.dxf", "-d"});
    ASSERT_TRUE(made.exited);
    ASSERT_EQ(made.status, 0) << made.err;
    ProcResult r;
    const std::string s = convert(dir.path, {"-i", "frame"}, &r);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(s.find("polymesh("), std::string::npos) << "no mesh converted";
    EXPECT_NE(s.find("\nsol = Makeglobsol();\n"), std::string::npos);
    EXPECT_EQ(s.find("rotate(lx,-90)"), std::string::npos);
}

TEST(BrannikConversion, LineEndsAndTrashAfterEofDoNotChangeTheScript)
{
    const std::string golden = read_file(kFixtures + "/entities.golden");
    const std::string source = read_file(kFixtures + "/entities.dxf");
    TempDir dir;
    write_file(dir / "entities.dxf", with_crlf(source));
    ProcResult r;
    EXPECT_EQ(convert(dir.path, {"-i", "entities.dxf"}, &r), golden);
    EXPECT_EQ(r.status, 0);

    write_file(dir / "entities.dxf", source + "trash\n\x01\x02 not a group\n  0\nLINE\n 8\nX\n");
    EXPECT_EQ(convert(dir.path, {"-i", "entities.dxf"}, &r), golden);
    EXPECT_EQ(r.status, 0) << r.err;
}

// Layers named in the table, only by entities, and first inside a block
// definition all count; so do the blocks, whatever section names them.
TEST(BrannikConversion, LayerAndBlockCountsAreListLengths)
{
    TempDir dir;
    write_file(dir / "d.dxf",
               dxf({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}, {2, "0"},
                    {62, "7"}, {0, "LAYER"}, {2, "WALLS"}, {62, "-3"}, {0, "ENDTAB"}, {0, "ENDSEC"},
                    {0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, "B1"}, {70, "0"},
                    {10, "0"}, {20, "0"}, {30, "0"}, {0, "CIRCLE"}, {8, "INBLOCK"}, {10, "0"},
                    {20, "0"}, {30, "0"}, {40, "1"}, {0, "ENDBLK"}, {0, "BLOCK"}, {8, "0"}, {2, "B2"},
                    {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {0, "ENDBLK"}, {0, "ENDSEC"},
                    {0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {8, "DOORS"}, {10, "0"}, {20, "0"},
                    {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"}, {39, "2"}, {0, "LINE"}, {8, "walls"},
                    {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"}, {39, "2"},
                    {0, "INSERT"}, {8, "WALLS"}, {2, "B1"}, {10, "5"}, {20, "6"}, {30, "7"},
                    {0, "ENDSEC"}, {0, "EOF"}}));
    const std::string s = convert(dir.path, {"-i", "d"});
    const char* layers[] = {"0", "WALLS", "INBLOCK", "DOORS", "walls"};
    for (int i = 0; i < 5; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "\nLayer%04d = [);   LayerName = LayerName#['%s');\n", i, layers[i]);
        EXPECT_NE(s.find(line), std::string::npos) << line;
    }
    EXPECT_NE(s.find("\nLayers      = 5;\n"), std::string::npos);
    EXPECT_NE(s.find("\nBlocks      = 2;\n"), std::string::npos);
    EXPECT_NE(s.find("\nhilevel( 5 );\n"), std::string::npos);
    EXPECT_NE(s.find("printdxferror( \"add solid to Layer 3 of 5\");\n Layer0003 = Layer0003#[sol);"),
              std::string::npos);
    // Colours: index 1 is off (-3) and coloured by its magnitude; layer 0 gets no line.
    EXPECT_NE(s.find("Layer0001 _= nill ? 0 : (sol.'WALLS' )#GetYOTAttrb(0,3,0.0000,0.3000);"),
              std::string::npos);
    EXPECT_EQ(s.find("Layer0000 _= nill"), std::string::npos);
    EXPECT_NE(s.find("Layer0004 _= nill"), std::string::npos);
    // The insertion keeps its own z; the solid in B1 goes to Block0000 inside the macro.
    EXPECT_NE(s.find("`Block0000 = Block0000#[sol);"), std::string::npos);
    EXPECT_NE(s.find("sol = &Blocksol0;\ntranslate( 5.000000 , 6.000000 , 7.000000 )@sol;"),
              std::string::npos);
    EXPECT_EQ(s.find("Blocksol1"), std::string::npos);
}

TEST(BrannikConversion, NamesCannotBreakTheQuoting)
{
    TempDir dir;
    const std::string layer = "JOHN'S \"X\"\x01\r";
    const std::string block = "B\"1";
    write_file(dir / "n.dxf",
               dxf({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, block}, {70, "0"},
                    {10, "0"}, {20, "0"}, {30, "0"}, {0, "TEXT"}, {8, "0"}, {1, "in \"block\""},
                    {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"}, {0, "ENDBLK"}, {0, "ENDSEC"},
                    {0, "SECTION"}, {2, "ENTITIES"}, {0, "TEXT"}, {8, layer}, {1, "a\\b \"c\" 'd'"},
                    {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"}, {0, "INSERT"}, {8, layer}, {2, block},
                    {0, "ENDSEC"}, {0, "EOF"}}));
    ProcResult r;
    const std::string s = convert(dir.path, {"-i", "n"}, &r);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(s.find("Layer0001 = [);   LayerName = LayerName#['JOHN`S `X`?');"), std::string::npos) << s;
    EXPECT_NE(s.find("Block0000 = [);   BlockName = BlockName#['B`1');"), std::string::npos);
    EXPECT_NE(s.find("sl = blncboom( Block0000); sl } 'B+B`1'\";"), std::string::npos);
    EXPECT_NE(s.find("dxfsolstr( TextType ,\"\"in `block`\"\");"), std::string::npos);
    EXPECT_NE(s.find("dxfsolstr( TextType ,\"a/b `c` `d`\");"), std::string::npos);
    EXPECT_NE(s.find("(sol.'JOHN`S `X`?' )#GetYOTAttrb"), std::string::npos);
    EXPECT_NE(s.find("sol = &Blocksol0;"), std::string::npos);
    // No control character reaches the script except line ends.
    for (unsigned char ch : s)
        EXPECT_TRUE(ch == '\n' || ch >= 0x20) << int(ch);
}

TEST(BrannikConversion, CountsAndMessagesOfTheRun)
{
    TempDir dir;
    std::vector<std::pair<int, std::string>> g = {{0, "SECTION"}, {2, "ENTITIES"}};
    for (int i = 0; i < 3; ++i)
        g.insert(g.end(), {{0, "LINE"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "1"}, {31, "0"}});
    g.insert(g.end(), {{0, "CIRCLE"}, {8, "0"}, {10, "1"}, {20, "2"}, {30, "0"}, {40, "2"}, {0, "ENDSEC"}, {0, "EOF"}});
    write_file(dir / "lines.dxf", dxf(g));
    // Verbose, script on standard output: the count table stands after the
    // list lines and before the first solid.
    ProcResult r = run_tool({"-v", "-i", "lines"}, kPlain, 30000, dir.path);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    const std::size_t counts = r.out.find("0:line     3;\n");
    ASSERT_NE(counts, std::string::npos);
    EXPECT_LT(r.out.find("Layer0000 = [);   LayerName"), counts);
    EXPECT_GT(r.out.find("sol = Defcylinder();"), counts);
    EXPECT_NE(r.out.find("printdxferror( \"3 2Dlines are not used\" );\n"), std::string::npos);
    EXPECT_NE(r.err.find("3 2Dlines are not used\n"), std::string::npos);
    EXPECT_EQ(count_of(r.err, "MORV can't use 2DLINES."), 1u);
    EXPECT_NE(r.out.find("scale(ly,2 )@\nscale(lx,2 )@\nsol;\ntranslate( 1.000000 , 2.000000 , 0.000000 )@sol;"),
              std::string::npos);
}

TEST(BrannikConversion, NotDxfGivesOnlyTheWarnings)
{
    TempDir dir;
    for (const std::string& text : {std::string(), std::string("hello\nworld\n"), dxf({{2, "SECTION"}})}) {
        write_file(dir / "x.dxf", text);
        ProcResult r;
        const std::string s = convert(dir.path, {"-i", "x"}, &r);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("WARNING !!!!!!! This is not a standard DXF file"), std::string::npos);
        const std::string w1 = "printdxferror( \"WARNING !!! This is not a standard DXF file\");\n";
        const std::string w2 = "printdxferror( \"WARNING !!! THIS IS NOT A STANDARD DXF FILE\");\n";
        EXPECT_EQ(s, "printdxferror( \" brannik DXF to Praxtel converter 1.0 (12 Dec 2026) \" );\n\n"
                     "degree(T);\n\n" + w1 + w2 + w1 + w2 + "sleep( 1 );\n"
                     "printdxferror( \"Done with converting x.dxf\" );\n\n");
    }
}

// The not-DXF warning script reaches a script file too, replacing an older
// script of that name; the exit status still reports the failure.
TEST(BrannikConversion, NotDxfWarningScriptIsWrittenToTheFile)
{
    TempDir dir;
    write_file(dir / "x.dxf", "hello\nworld\n");
    write_file(dir / "x.prx", "old script\n");
    ProcResult r = run_tool({"-i", "x", "-o", "x"}, kPlain, 30000, dir.path);
    EXPECT_EQ(r.status, 2);
    const std::string s = read_file(dir / "x.prx");
    EXPECT_EQ(s.find("old script"), std::string::npos);
    EXPECT_EQ(s.rfind("printdxferror( \"", 0), 0u);
    EXPECT_NE(s.find("printdxferror( \"WARNING !!! This is not a standard DXF file\");\n"), std::string::npos);
    EXPECT_NE(s.find("printdxferror( \"Done with converting x.dxf\" );\n"), std::string::npos);
}

// The drawing is read in blocks: lines longer than a block, and CR LF pairs
// cut between two blocks, read as any other line.
TEST(BrannikConversion, LinesAcrossReadBlocks)
{
    const std::string head = dxf({{0, "SECTION"}, {2, "ENTITIES"}});
    const std::string circle = dxf({{0, "CIRCLE"}, {8, "0"}, {10, "1"}, {20, "2"}, {30, "0"}, {40, "3"}});
    const std::string tail = dxf({{0, "ENDSEC"}, {0, "EOF"}});
    TempDir dir;
    write_file(dir / "plain.dxf", head + circle + tail);
    const std::string expected = convert(dir.path, {"-i", "plain"});
    constexpr std::size_t kBlock = 1 << 18;
    for (std::size_t shift : {0u, 1u, 2u, 3u, 700000u}) {
        // The comment's line ends exactly at, or just around, a block boundary.
        const std::string start = with_crlf(head) + "999\r\n";
        const std::size_t pad = kBlock - start.size() - 1 + shift;
        write_file(dir / "long.dxf", start + std::string(pad, 'x') + "\r\n" + with_crlf(circle + tail));
        std::string s = convert(dir.path, {"-i", "long"});
        const std::string name = "long.dxf";
        for (std::size_t at = s.find(name); at != std::string::npos; at = s.find(name))
            s.replace(at, name.size(), "plain.dxf");
        EXPECT_TRUE(s == expected) << "shift " << shift;
    }
}

// Malformed drawings: a clear message, no crash or hang, and exit status 2
// where the drawing cannot be read to its end.
TEST(BrannikConversion, MalformedDrawings)
{
    const std::string source = read_file(kFixtures + "/entities.dxf");
    const std::string head = dxf({{0, "SECTION"}, {2, "ENTITIES"}});
    const std::string circle = dxf({{0, "CIRCLE"}, {8, "0"}, {10, "1"}, {20, "1"}, {30, "0"}, {40, "1"}});
    const std::string tail = dxf({{0, "ENDSEC"}, {0, "EOF"}});
    const std::string blocks = dxf({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, "B"},
                                    {10, "0"}, {20, "0"}, {30, "0"}, {0, "CIRCLE"}, {8, "0"}, {40, "1"},
                                    {0, "ENDBLK"}, {0, "ENDSEC"}});
    struct Case {
        std::string name;
        std::string text;
        int status;
        std::string message;   // on standard error
        std::string script;    // in the script
    } cases[] = {
        {"truncated", source.substr(0, source.size() / 2 + 7), 2, "FATAL ERROR !!!! dxffile is corrupt has no EOF",
         "printdxferror( \"FATAL ERROR !!!! dxffile is corrupt has no EOF\");\n\n"},
        {"code line cut off", head + circle + "  0\n", 2, "FATAL ERROR", "sol = Defcylinder();"},
        {"group code not a number", head + circle + "abc\nLINE\n" + circle + tail, 2,
         "line 17: group code \"abc\" is not a number", "FATAL ERROR"},
        {"group code overflows", head + "99999999999999999999\nX\n" + circle + tail, 2, "is not a number",
         "FATAL ERROR"},
        {"huge array insert",
         blocks + head + dxf({{0, "INSERT"}, {8, "0"}, {2, "B"}, {70, "100000"}, {71, "1e30"}, {44, "1"}}) + tail, 0,
         "exceeds 100000 instances", "Done with converting"},
        {"insert of an unknown block", blocks + head + dxf({{0, "INSERT"}, {8, "0"}, {2, "NOPE"}}) + tail, 0,
         "INSERT of the unknown block \"NOPE\" is skipped", "Done with converting"},
        {"extrusion without 220 and 230",
         head + dxf({{0, "CIRCLE"}, {8, "0"}, {40, "2"}, {210, "0"}}) + circle + tail, 0, "~!!!!!!!!ERROR\n~!!!!!!!!ERROR\n",
         "scale(ly,2 )@\nscale(lx,2 )@\nsol;\nprintdxferror( \"add solid"},
        {"number out of range", head + dxf({{0, "CIRCLE"}, {8, "0"}, {10, "1e999"}, {40, "nan"}}) + tail, 0,
         "is out of range; 0 is used", "sol = Defcylinder();"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "bad.dxf", c.text);
        ProcResult r;
        const std::string s = convert(dir.path, {"-i", "bad"}, &r);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_NE(s.find(c.script), std::string::npos) << c.name << "\n" << s;
        EXPECT_NE(s.find("Done with converting bad.dxf"), std::string::npos) << c.name;
    }
}

// A value that must be a number but is not wholly one is named on standard
// error with its line; the script holds what the number's reading gives (the
// leading number, or 0), the same script as the drawing with those numbers.
TEST(BrannikConversion, ValuesThatAreNotWhollyNumbersAreWarned)
{
    struct Value {
        int code;
        std::string bad, read;
    } values[] = {
        {10, "abc", "0"}, {20, "", "0"}, {30, "1,5", "1"}, {40, "2.5q", "2.5"}, {39, " 7 8", "7"},
        {210, "0x", "0"}, {220, "0", "0"}, {230, "-1e", "-1"}, {70, "3x", "3"}, {62, "2.9", "2"},
    };
    std::vector<std::pair<int, std::string>> bad = {{0, "SECTION"}, {2, "ENTITIES"}, {0, "CIRCLE"}, {8, "0"}};
    std::vector<std::pair<int, std::string>> good = bad;
    for (const Value& v : values) {
        bad.push_back({v.code, v.bad});
        good.push_back({v.code, v.read});
    }
    for (auto* groups : {&bad, &good}) {
        groups->push_back({0, "ENDSEC"});
        groups->push_back({0, "EOF"});
    }
    TempDir dir;
    write_file(dir / "d.dxf", dxf(bad));
    ProcResult r;
    const std::string bad_script = convert(dir.path, {"-i", "d"}, &r);
    EXPECT_EQ(r.status, 0) << r.err;
    // Each group takes two lines: the value of the k-th group is line 2k + 2.
    for (std::size_t k = 4; k < 4 + std::size(values); ++k) {
        const Value& v = values[k - 4];
        if (v.bad == "0")
            continue;
        const std::string named = "line " + std::to_string(2 * k + 2) + ": \"" + v.bad + "\" is not a number";
        EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
    }
    EXPECT_EQ(count_of(r.err, "is not a number"), std::size(values) - 1) << r.err;
    write_file(dir / "d.dxf", dxf(good));
    const std::string good_script = convert(dir.path, {"-i", "d"}, &r);
    EXPECT_EQ(count_of(r.err, "is not a number"), 0u) << r.err;
    EXPECT_EQ(bad_script, good_script);
}

// The colour lines: every layer but the one named "0" gets its colour, in
// whatever order the layer table lists them.
TEST(BrannikConversion, EveryLayerButLayerZeroGetsItsColour)
{
    auto table = [](const std::vector<std::pair<std::string, std::string>>& layers) {
        std::vector<std::pair<int, std::string>> g = {{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}};
        for (const auto& [name, colour] : layers) {
            g.push_back({0, "LAYER"});
            g.push_back({2, name});
            g.push_back({62, colour});
        }
        for (std::pair<int, std::string> end : std::vector<std::pair<int, std::string>>{
                 {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "CIRCLE"}, {8, "A"},
                 {40, "1"}, {0, "ENDSEC"}, {0, "EOF"}})
            g.push_back(end);
        return dxf(g);
    };
    struct Case {
        std::vector<std::pair<std::string, std::string>> layers;
        std::vector<std::string> lines;   // the colour lines, in order
    } cases[] = {
        {{{"A", "1"}, {"0", "7"}, {"B", "17"}},
         {"Layer0000 _= nill ? 0 : (sol.'A' )#GetYOTAttrb(0,1,0.0000,0.1000);",
          "Layer0002 _= nill ? 0 : (sol.'B' )#GetYOTAttrb(1,7,0.0000,0.7000);"}},
        {{{"0", "7"}, {"A", "1"}},
         {"Layer0001 _= nill ? 0 : (sol.'A' )#GetYOTAttrb(0,1,0.0000,0.1000);"}},
        {{{"A", "250"}, {"B", "3"}},
         {"Layer0000 _= nill ? 0 : (sol.'A' )#GetYOTAttrb(25,0,1.0000,0.0000);",
          "Layer0001 _= nill ? 0 : (sol.'B' )#GetYOTAttrb(0,3,0.0000,0.3000);"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "l.dxf", table(c.layers));
        ProcResult r;
        const std::string s = convert(dir.path, {"-i", "l"}, &r);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> got;
        std::istringstream in(s);
        for (std::string line; std::getline(in, line);)
            if (line.find("GetYOTAttrb(") != std::string::npos && line.rfind("Layer", 0) == 0)
                got.push_back(line);
        EXPECT_EQ(got, c.lines) << c.layers.front().first;
    }
}

TEST(BrannikConversion, MissingExtrusionGroupsDoNotSwallowTheNextEntity)
{
    TempDir dir;
    write_file(dir / "e.dxf", dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "CIRCLE"}, {8, "0"}, {40, "2"},
                                   {210, "0"}, {220, "0"}, {0, "CIRCLE"}, {8, "0"}, {40, "3"},
                                   {0, "ENDSEC"}, {0, "EOF"}}));
    ProcResult r;
    const std::string s = convert(dir.path, {"-i", "e"}, &r);
    EXPECT_EQ(count_of(r.err, "~!!!!!!!!ERROR"), 1u);
    EXPECT_EQ(count_of(s, "sol = Defcylinder();"), 2u);
    EXPECT_NE(s.find("scale(ly,3 )@\nscale(lx,3 )@\nsol;\nprintdxferror"), std::string::npos);
}

// A block header without group 70 does not inherit the flags of the entity
// read before it (16 would make its inserts vanish).
TEST(BrannikConversion, BlockHeaderWithoutFlags)
{
    TempDir dir;
    write_file(dir / "f.dxf",
               dxf({{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"}, {2, "A"}, {70, "16"},
                    {0, "CIRCLE"}, {8, "0"}, {40, "1"}, {70, "16"}, {0, "ENDBLK"}, {0, "BLOCK"}, {8, "0"},
                    {2, "B"}, {0, "CIRCLE"}, {8, "0"}, {40, "1"}, {70, "16"}, {0, "ENDBLK"}, {0, "ENDSEC"},
                    {0, "SECTION"}, {2, "ENTITIES"}, {0, "INSERT"}, {8, "0"}, {2, "A"}, {10, "1"},
                    {0, "INSERT"}, {8, "0"}, {2, "B"}, {10, "2"}, {0, "ENDSEC"}, {0, "EOF"}}));
    const std::string s = convert(dir.path, {"-i", "f"});
    EXPECT_EQ(s.find("sol = &Blocksol0;"), std::string::npos);   // A is flagged 16: skipped
    EXPECT_NE(s.find("sol = &Blocksol1;"), std::string::npos);
}

} // namespace
