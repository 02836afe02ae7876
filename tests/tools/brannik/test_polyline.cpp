// The polyline converter, driven in-process: the main flow runs on a drawing
// to set up the converter's state (layers, settings), then each POLYLINE of
// the drawing is handed to convert_polyline and its script text kept.
#include "channel.h"
#include "converter.h"
#include "dxfreader.h"
#include "polyline.h"
#include "scriptwriter.h"
#include "state.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

using namespace brannik_test;

namespace {

const std::string kDir = std::string(KURVO_SOURCE_DIR) + "/tests/tools/brannik";

// Results of both passes of convert_polylines. The status is that of the main flow; the polyline
// calls of the second pass report through err alone. If the drawing cannot be opened for the
// second pass, scripts and err stay empty.
struct PolylineRun {
    int status = -1;
    std::vector<std::string> scripts;   // one per POLYLINE, in drawing order
    std::string err;                    // standard error of the polyline calls
    std::string main;                   // the script of the main flow
};

// Runs the converter twice over the same drawing: first the whole main flow, then a pass of its
// own that calls convert_polyline for each POLYLINE. The converter behind cv() is shared by the
// whole process, so tests may look at its entity and counters after this returns. A caller must
// not be capturing standard error already, because googletest allows one capture at a time.
PolylineRun convert_polylines(const std::string& drawing, std::vector<std::string> options = {})
{
    PolylineRun run;
    TempDir out;
    setenv("PLAIN_PRAXTEL", "", 1);
    reset_script_channel();
    std::vector<std::string> args = {"brannik", "-i", drawing, "-o", out / "s"};
    args.insert(args.end(), options.begin(), options.end());
    // The pointers in argv lead into the strings of args, so args must not grow or change from
    // here until run_brannik has returned.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    run.status = run_brannik(static_cast<int>(argv.size()), argv.data());
    // Read before the second pass starts, so this text holds what the main flow wrote and nothing
    // from the convert_polyline calls below.
    run.main = read_file(out / "s.prx");

    // The name is taken from the converter's state rather than from the argument, so the second
    // pass opens the drawing under the name the main flow ended up with.
    std::FILE* in = std::fopen(brannik::cv().input_name.c_str(), "r");
    if (!in)
        return run;
    using namespace brannik;
    Converter& c = cv();
    // The main flow has already used the reader and left a section behind. Both are put back to
    // the start, or the second pass would begin with the state of the first.
    rewind_reader(in);
    c.section = kNoSection;
    // Capturing starts after the main flow, so its messages stay out of run.err and the tests can
    // count those of the polyline calls exactly.
    testing::internal::CaptureStderr();
    int32_t code;
    // A negative code ends the pass. That is also how a drawing cut short in the middle of a
    // polyline gets out of the loop.
    while ((code = read_group(in)) >= 0) {
        if (code == 2 && value_is("ENTITIES"))
            c.section = kEntities;
        // The pair 0/POLYLINE has been read when convert_polyline takes over, so the converter
        // goes on with the header groups from the same stream.
        if (code != 0 || !value_is("POLYLINE"))
            continue;
        char* buffer = nullptr;
        std::size_t size = 0;
        // A stream in memory stands in for the script file, a fresh one per polyline, which keeps
        // the scripts apart.
        std::FILE* script = open_memstream(&buffer, &size);
        attach_script_stream(script);
        convert_polyline(in);
        // With open_memstream the buffer and size are certain only after a flush or close, so the
        // stream is closed before the text is copied. The buffer then belongs to the caller and
        // has to be freed.
        std::fclose(script);
        run.scripts.emplace_back(buffer, size);
        std::free(buffer);
    }
    run.err = testing::internal::GetCapturedStderr();
    std::fclose(in);
    // The stream last attached to the channel is closed by now, so the channel is reset before
    // another run uses it.
    reset_script_channel();
    return run;
}

// Writes each pair as two lines, the group code and then its value: {0, "EOF"} becomes "0\nEOF\n".
// Nothing is checked or added, so a test can build broken drawings with it too.
std::string dxf(const std::vector<std::pair<int, std::string>>& groups)
{
    std::string text;
    for (const auto& [code, value] : groups)
        text += std::to_string(code) + "\n" + value + "\n";
    return text;
}

// A drawing of one POLYLINE on layer L with the given header groups and vertices.
std::string one_polyline(const std::vector<std::pair<int, std::string>>& header,
                         const std::vector<std::vector<std::pair<int, std::string>>>& vertices)
{
    // The POLYLINE record is still open at the end of this text, so the header groups added next
    // belong to it.
    std::string text = dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "POLYLINE"}, {8, "L"}, {66, "1"}});
    text += dxf(header);
    for (const auto& v : vertices) {
        // A vertex gets just the groups it is given. The bad input cases rely on this to leave out
        // coordinates.
        text += dxf({{0, "VERTEX"}, {8, "L"}});
        text += dxf(v);
    }
    return text + dxf({{0, "SEQEND"}, {0, "ENDSEC"}, {0, "EOF"}});
}

// std::to_string writes six decimals, so 0.25 goes into the drawing as 0.250000 and anything finer
// is lost.
std::vector<std::pair<int, std::string>> xyz(double x, double y, double z = 0)
{
    return {{10, std::to_string(x)}, {20, std::to_string(y)}, {30, std::to_string(z)}};
}

std::size_t count_of(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search moves on by one character, so overlapping matches count separately: "aa" is found
    // twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A polygon mesh of m x n vertices on a bent grid, `given` vertices of it written.
std::string polygon_mesh(int m, int n, int flags, int given)
{
    std::vector<std::vector<std::pair<int, std::string>>> vertices;
    for (int k = 0; k < given; ++k) {
        // Vertices go row by row, with the column running fastest. For n = 4, vertex 6 is row 1,
        // column 2 and gets z = 1 * 2 * 0.25 = 0.5. The row and column are found by dividing by n,
        // so n must not be zero when any vertex is given.
        auto v = xyz(k / n, k % n, (k / n) * (k % n) * 0.25);
        // In DXF, bit 64 of a vertex's group 70 marks it as a vertex of a polygon mesh.
        v.push_back({70, "64"});
        vertices.push_back(v);
    }
    // Groups 71 and 72 state the full grid whatever `given` is, which is how a mesh with too few
    // vertices is made.
    return one_polyline({{70, std::to_string(flags)}, {71, std::to_string(m)}, {72, std::to_string(n)}}, vertices);
}

// Checks that the counts in the polymesh header match the records written after it, for open and
// closed grids, and that a grid that cannot be built leaves just the comment line.
TEST(BrannikPolyline, PolygonMeshCounts)
{
    TempDir dir;
    const struct {
        int m, n, flags, given;
        int vertices, triangles;   // -1: left out
    } cases[] = {
        {3, 4, 16, 12, 12, 12},
        {3, 4, 16 | 1 | 32, 12, 12, 22},
        {3, 4, 16 | 1, 12, 12, 18},
        {3, 4, 16 | 32, 12, 12, 16},
        {1, 4, 16, 4, 4, 0},           // one row: no cells
        {4, 1, 16 | 32, 4, 4, 0},      // one column closed on itself: only degenerate strips
        {3, 4, 16, 11, -1, -1},        // fewer vertices than the grid
        {0, 4, 16, 4, -1, -1},
        {-2, 4, 16, 4, -1, -1},
    };
    // A cell gives two triangles. The open 3 x 4 grid has 2 * 3 cells, so 12. Closing m adds a
    // strip of 3 cells (18 in all), closing n a strip of 2 cells (16 in all), and closing both
    // gives 12 + 6 + 4 = 22.
    for (const auto& c : cases) {
        write_file(dir / "m.dxf", polygon_mesh(c.m, c.n, c.flags, c.given));
        PolylineRun run = convert_polylines(dir / "m.dxf");
        ASSERT_EQ(run.scripts.size(), 1u);
        const std::string& s = run.scripts[0];
        SCOPED_TRACE(std::to_string(c.m) + "x" + std::to_string(c.n) + " flags " + std::to_string(c.flags));
        // rfind with position 0 can match at the very start only, so this asks whether the script
        // begins with the comment line.
        EXPECT_EQ(s.rfind("0:--> L 0;\n", 0), 0u) << s;
        if (c.vertices < 0) {
            EXPECT_EQ(s, "0:--> L 0;\n");
            EXPECT_NE(run.err.find("it is left out"), std::string::npos) << run.err;
            continue;
        }
        EXPECT_NE(s.find("poly = polymesh( " + std::to_string(c.vertices) + " , " + std::to_string(c.triangles) +
                         " , F , F );\npolsolid( poly , T );\n"),
                  std::string::npos)
            << s;
        EXPECT_EQ(count_of(s, "polvertex( poly , "), std::size_t(c.vertices));
        EXPECT_EQ(count_of(s, "poltriangle( poly , "), std::size_t(c.triangles));
        // Triangles are numbered from 0, so the last one carries the count less one. A mesh
        // without triangles has no such line to look for.
        if (c.triangles > 0) {
            EXPECT_NE(s.find("poltriangle( poly , " + std::to_string(c.triangles - 1) + "   , point( "),
                      std::string::npos);
        }
        EXPECT_NE(s.find("sol = polsol( poly );\n\nprintdxferror( \"add solid to Layer 0 of 1\");\n"
                         " Layer0000 = Layer0000#[sol);\n"),
                  std::string::npos)
            << s;
    }
}

TEST(BrannikPolyline, PolygonMeshLinesAndNetHint)
{
    TempDir dir;
    write_file(dir / "m.dxf", polygon_mesh(3, 4, 16, 12));
    const std::string s = convert_polylines(dir / "m.dxf").scripts.at(0);
    EXPECT_NE(s.find("maxffcnt( 4 );\npoly = polymesh( 12 , 12 , F , F );\npolsolid( poly , T );\n"
                     "polvertex( poly , 0 , point( 0.000000 , 0.000000 , 0.000000 ) );\n"),
              std::string::npos)
        << s;
    // The first cell: (a, b, e) and (e, f, a) with a = 0, b = 4, e = 5, f = 1.
    EXPECT_NE(s.find("poltriangle( poly , 0   , point( 0 , 4 , 5 ) );\npoltriangle( poly , 1   , point( 5 , 1 , 0 ) );\n"),
              std::string::npos);

    // 200 * 101 gives 20200 vertices and 199 * 100 cells give 39800 triangles. The mesh is written
    // with its full counts; what a net of this size loses is the maxffcnt line, and verbose mode
    // says so.
    write_file(dir / "big.dxf", polygon_mesh(200, 101, 16, 200 * 101));
    PolylineRun big = convert_polylines(dir / "big.dxf", {"-v"});
    EXPECT_NE(big.err.find("path of 200 * 101 points not read in\n"), std::string::npos);
    EXPECT_EQ(big.scripts.at(0).find("maxffcnt"), std::string::npos);
    EXPECT_NE(big.scripts.at(0).find("poly = polymesh( 20200 , 39800 , F , F );"), std::string::npos);
}

// The index is row * 4 + column on a grid of 3 rows and 4 columns. One step outside, an open grid
// clamps to the edge and a closed one wraps: column -1 in row 1 gives 4 when open and 7 when
// closed. Two steps outside give -1 either way.
TEST(BrannikPolyline, MeshIndexWrapsOrClamps)
{
    using brannik::mesh_index;
    const brannik::PolylineFlags open = brannik::split_polyline_flags(16);
    // Bit 1 closes the grid across the rows (m) and bit 32 across the columns (n), so here both
    // directions wrap.
    const brannik::PolylineFlags closed = brannik::split_polyline_flags(16 | 1 | 32);
    const struct {
        int column, row;
        const brannik::PolylineFlags& flags;
        int expected;
    } cases[] = {
        {0, 0, open, 0},     {3, 2, open, 11},    {-1, 1, open, 4},   {-1, 1, closed, 7},
        {4, 1, open, 7},     {4, 1, closed, 4},   {2, -1, open, 2},   {2, -1, closed, 10},
        {2, 3, open, 10},    {2, 3, closed, 2},   {5, 0, open, -1},   {0, -2, closed, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mesh_index(c.column, c.row, 3, 4, c.flags), c.expected) << c.column << "," << c.row;
}

// The neighbours the vertex normals are taken from, round the vertex; one
// beyond the grid (only for a position outside it) is -1 and reported.
TEST(BrannikPolyline, MeshNeighboursGoRoundTheVertex)
{
    const brannik::PolylineFlags open = brannik::split_polyline_flags(16);
    const brannik::PolylineFlags closed = brannik::split_polyline_flags(16 | 1 | 32);
    const struct {
        int column, row;
        const brannik::PolylineFlags& flags;
        std::array<int32_t, 6> num;   // (r+1,c) (r+1,c+1) (r,c+1) (r-1,c) (r-1,c-1) (r,c-1)
        const char* err;
    } cases[] = {
        {1, 1, open, {9, 10, 6, 1, 0, 4}, ""},
        {0, 0, open, {4, 5, 1, 0, 0, 0}, ""},
        {3, 2, open, {11, 11, 11, 7, 6, 10}, ""},
        {0, 0, closed, {4, 5, 1, 8, 11, 3}, ""},
        {3, 2, closed, {3, 0, 8, 7, 6, 10}, ""},
        // Outside: one step beyond still wraps or clamps, two steps are -1.
        {4, 1, open, {11, -1, -1, 3, 3, 7}, "num[1] = -1\nnum[2] = -1\n"},
        {1, -2, closed, {9, 10, -1, -1, -1, -1}, "num[2] = -1\nnum[3] = -1\nnum[4] = -1\nnum[5] = -1\n"},
    };
    // For column 0, row 0 of the closed grid, the row before is row 2 and the column before is
    // column 3, hence 8, 11 and 3 in the last three places. On the open grid the same three clamp
    // to vertex 0.
    for (const auto& c : cases) {
        std::array<int32_t, 6> num{};
        testing::internal::CaptureStderr();
        brannik::mesh_neighbours(c.column, c.row, 3, 4, c.flags, num.data());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.column << "," << c.row;
        EXPECT_EQ(num, c.num) << c.column << "," << c.row;
    }

    // Inside the grid nothing is reported, closed or open.
    TempDir dir;
    // With -n each of the 12 vertices gets a normal, so the corners and edges pass through the
    // neighbour search as well. A "num[" message here would mean that a vertex of the grid had
    // asked for a position two steps outside.
    for (int flags : {16, 16 | 1 | 32}) {
        write_file(dir / "m.dxf", polygon_mesh(3, 4, flags, 12));
        PolylineRun run = convert_polylines(dir / "m.dxf", {"-n", "-v"});
        EXPECT_EQ(count_of(run.scripts.at(0), "polnormal( poly , "), 12u);
        EXPECT_EQ(run.err.find("num["), std::string::npos) << run.err;
    }
}

// In verbose mode every set bit of group 70 is named on standard error, in
// bit order; quiet, nothing is printed.
TEST(BrannikPolyline, FlagPrinterNamesTheSetBits)
{
    // Value 127 sets the seven lowest bits and gives seven lines. Bit 128 has no line of its own,
    // so 8 | 128 prints the same as 8 would.
    const struct {
        int flags;
        bool verbose;
        const char* err;
    } cases[] = {
        {0, true, ""},
        {1, true, "ThisPolyline is closed in the m directions\n"},
        {2 | 4, true, "Curve-fit \nspline-fit\n"},
        {8 | 128, true, "this is a 3d poly \n"},
        {16 | 32, true, "this is a polymesh \nthe polymesh is closed in the N direction \n"},
        {64, true, "this polyline is a polyface mesh \n"},
        {127, true,
         "ThisPolyline is closed in the m directions\nCurve-fit \nspline-fit\nthis is a 3d poly \n"
         "this is a polymesh \nthe polymesh is closed in the N direction \nthis polyline is a polyface mesh \n"},
        {127, false, ""},
    };
    brannik::init_converter();
    for (const auto& c : cases) {
        brannik::cv().verbose = c.verbose;
        testing::internal::CaptureStderr();
        brannik::print_polyline_flags(brannik::split_polyline_flags(c.flags));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.flags << (c.verbose ? " verbose" : "");
    }
    // The converter's state outlives this test, so the verbose setting is put back.
    brannik::cv().verbose = false;
}

// A cell of a 3 x 3 mesh whose triangles (a, b, e) and (e, f, a) lose
// corners to coincident vertices: the existing ones in the result, the
// others reported; a cell beyond the vertices is refused without a word.
TEST(BrannikPolyline, MeshCellCheckReportsMissingTriangles)
{
    // check_mesh_cell works on the entity in the converter's state, so the test fills in the
    // vertices by hand instead of reading a drawing.
    brannik::init_converter();
    brannik::DxfEntity& e = brannik::cv().entity;
    e.vertices.assign(9, brannik::PolylineVertex{});
    for (int k = 0; k < 9; ++k)
        e.vertices[static_cast<std::size_t>(k)].point = {float(k % 3), float(k / 3), 0};
    // Vertex 4 now coincides with 0, 7 with 6 and 5 with 8. Cell (0, 0) has the corners a = 0, b =
    // 3, e = 4, f = 1, and since a and e coincide both of its triangles are lost.
    e.vertices[4].point = e.vertices[0].point;
    e.vertices[7].point = e.vertices[6].point;
    e.vertices[5].point = e.vertices[8].point;
    // The count is a field of its own beside the vector, so it has to be set to match.
    e.vertex_count = 9;
    const struct {
        int row, column, columns;
        int exist;
        const char* err;
    } cases[] = {
        {0, 0, 3, 0, "polya is not existing\npolyb is not existing\n"},
        {0, 1, 3, 3, ""},
        {1, 0, 3, 2, "polya is not existing\n"},
        {1, 1, 3, 1, "polyb is not existing\n"},
        {2, 0, 3, -1, ""},    // no row below
        {0, 2, 3, -1, ""},    // no column to the right
        {-1, 0, 3, -1, ""},
        {0, 0, 5, -1, ""},    // 2 rows of 5 are more than the 9 vertices
        {0, 0, 4, 2, "polya is not existing\n"},   // as 4 columns: corners 0, 4, 5, 1
        {1, 0, 4, -1, ""},    // as 4 columns the third row is beyond the vertices
    };
    // The result adds 1 for the triangle (a, b, e) and 2 for (e, f, a), and is -1 for a cell that
    // is refused. Cell (1, 0) gives 2 although its corners 7, 4 and 3 lie on one line: coincident
    // corners count as missing, a triangle without area does not.
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const int exist = brannik::check_mesh_cell(c.row, c.column, c.columns);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.row << "," << c.column;
        EXPECT_EQ(exist, c.exist) << c.row << "," << c.column;
    }
}

// Flags 9 are 8 (3D polyline) plus 1 (closed). The four corners give two triangles that share no
// vertices in the script, so 2 * 3 = 6 are written and the second triangle uses 3, 4 and 5.
TEST(BrannikPolyline, ClosedSquarePolygonGivesTwoTriangles)
{
    TempDir dir;
    write_file(dir / "p.dxf",
               one_polyline({{70, "9"}}, {xyz(0, 0, 1), xyz(2, 0, 1), xyz(2, 2, 1), xyz(0, 2, 1)}));
    const std::string s = convert_polylines(dir / "p.dxf").scripts.at(0);
    EXPECT_NE(s.find("poly = polymesh( 6 , 2 , F , F );\n\n"), std::string::npos) << s;
    EXPECT_EQ(count_of(s, "polvertex( poly , "), 6u);
    EXPECT_NE(s.find("poltriangle( poly , 1 , point( 3 , 4 , 5 ) );\n\npolsolid( poly , F );\n\n"
                     "sol = polsol( poly );\n\n"),
              std::string::npos)
        << s;
}

TEST(BrannikPolyline, OutlinesOfClosedAndWidePolylines)
{
    TempDir dir;
    // A closed polyline, counter-clockwise: forward through its list.
    write_file(dir / "c.dxf", one_polyline({{70, "1"}, {39, "2"}}, {xyz(0, 0), xyz(4, 0), xyz(4, 3)}));
    // The script is compared as a whole, so any change of order or spacing shows. Group 39 gives
    // the 2 in the scale of lz, and the last spline leads back to point 0 to close the outline.
    EXPECT_EQ(convert_polylines(dir / "c.dxf").scripts.at(0),
              "0:--> L 0;\n"
              "lijst1 = [point( 0.000000 , 0.000000 , 0.0 ));\n"
              "lijst1 = lijst1#[point( 4.000000 , 0.000000 , 0.0 ));\n"
              "lijst1 = lijst1#[point( 4.000000 , 3.000000 , 0.0 ));\n"
              "p = \n"
              "spline( lijst1.0 , lijst1.1 , bezier1 )#\n"
              "spline( lijst1.1 , lijst1.2 , bezier1 )#\n"
              "spline( lijst1.2 , lijst1.0 , bezier1 );\n"
              "sol = translate(0,0,0.5)@prism(p);\n"
              "scale( lz , 2 )@sol;\n"
              "printdxferror( \"add solid to Layer 0 of 1\");\n"
              " Layer0000 = Layer0000#[sol);\n");
    // Clockwise: backward.
    write_file(dir / "cw.dxf", one_polyline({{70, "1"}}, {xyz(0, 0), xyz(4, 3), xyz(4, 0)}));
    // Point 0 stays the start and the others follow as 2, 1, so the outline again runs
    // counter-clockwise. With no group 39 in the drawing, lz is scaled by 1e-05 and not by zero.
    const std::string cw = convert_polylines(dir / "cw.dxf").scripts.at(0);
    EXPECT_NE(cw.find("spline( lijst1.0 , lijst1.2 , bezier1 )#\nspline( lijst1.2 , lijst1.1 , bezier1 )#\n"
                      "spline( lijst1.1 , lijst1.0 , bezier1 );\n"
                      "sol = translate(0,0,0.5)@prism(p);\nscale( lz , 1e-05 )@sol;\n"),
              std::string::npos)
        << cw;

    // A wide open polyline with a right-angle turn: the miter point lies
    // sqrt(2) half widths from the corner.
    write_file(dir / "w.dxf", one_polyline({{70, "0"}, {40, "2"}, {41, "2"}}, {xyz(0, 0), xyz(10, 0), xyz(10, 10)}));
    // Width 2 puts the sides one unit from the centre line, lijst1 to the right of the direction
    // of travel and lijst2 to the left. At the corner (10, 0) they meet in (11, -1) and (9, 1).
    // The comparison is of text, so the sign in -0.000000 counts.
    const std::string w = convert_polylines(dir / "w.dxf").scripts.at(0);
    EXPECT_NE(w.find("lijst1 = lijst2 = [);\n"
                     "lijst1 = lijst1#[point(0.000000,-1.000000,0));\nlijst2 = lijst2#[point(-0.000000,1.000000,0));\n"
                     "lijst1 = lijst1#[point(11.000000,-1.000000,0));\nlijst2 = lijst2#[point(9.000000,1.000000,0));\n"
                     "lijst1 = lijst1#[point(11.000000,10.000000,0));\nlijst2 = lijst2#[point(9.000000,10.000000,0));\n"
                     "p = \n"),
              std::string::npos)
        << w;
    // Three points on either side make a ring of six, so there are six splines: five joined by #
    // and the last one ended by a semicolon.
    EXPECT_EQ(count_of(w, "bezier1 )#\n"), 5u);
    EXPECT_EQ(count_of(w, "bezier1 );\n"), 1u);
}

// A single segment becomes a scaled cube. From (1, 1) to (4, 5) the length is sqrt(9 + 16) = 5 for
// lx, ly takes the width 0.5 from group 41, lz the 3 from group 39, and the solid is moved to the
// first vertex.
TEST(BrannikPolyline, TwoVerticesMakeACube)
{
    TempDir dir;
    write_file(dir / "s.dxf", one_polyline({{70, "0"}, {41, "0.5"}, {39, "3"}}, {xyz(1, 1), xyz(4, 5)}));
    const std::string s = convert_polylines(dir / "s.dxf").scripts.at(0);
    EXPECT_NE(s.find("sol = Defcube();\nscale(lz,3 )@\nscale(ly,0.5 )@\nscale(lx,5 )@\nsol;\n"), std::string::npos)
        << s;
    EXPECT_NE(s.find("translate( 1.000000 , 1.000000 , 0.000000 )@sol;"), std::string::npos) << s;
}

TEST(BrannikPolyline, PolyfaceIndicesAreChecked)
{
    TempDir dir;
    auto vertex = [](double x, double y) {
        auto v = xyz(x, y);
        v.push_back({70, "192"});
        return v;
    };
    // In DXF, a face record has 128 without 64 in group 70, and its coordinates carry no meaning.
    // The corners go into groups 71 to 74, so a face takes four numbers at most. They count from
    // 1, and a minus sign hides the edge that starts there.
    auto face = [](std::vector<int> k) {
        std::vector<std::pair<int, std::string>> v = {{10, "0"}, {20, "0"}, {30, "0"}, {70, "128"}};
        for (std::size_t i = 0; i < k.size(); ++i)
            v.push_back({71 + int(i), std::to_string(k[i])});
        return v;
    };
    write_file(dir / "f.dxf", one_polyline({{70, "64"}, {71, "4"}, {72, "5"}},
                                           {vertex(0, 0), vertex(1, 0), vertex(1, 1), vertex(0, 1),
                                            face({1, 2, -3, 4}),   // a quad with an invisible edge
                                            face({1, 0, 3}), face({1, 2, 5}), face({1, -9, 3}), face({4, 3, 2})}));
    PolylineRun run = convert_polylines(dir / "f.dxf");
    const std::string s = run.scripts.at(0);
    // The quad gives two triangles and the face (4, 3, 2) gives one. The three faces naming vertex
    // 0, 5 or 9 are dropped, and the triangles left are numbered 0 to 2 without gaps, although the
    // header announced five faces.
    EXPECT_NE(s.find("yotpol = polymesh( 4 , 3 , F , F );\n"), std::string::npos) << s;
    EXPECT_NE(s.find("poltriangle( yotpol , 0 , point(  0 , 1 , 2 ) );\npoltriangle( yotpol , 1 , point(  0 , 2 , 3 ) );\n"
                     "poltriangle( yotpol , 2 , point(  3 , 2 , 1 ) );\npolsolid( yotpol , T );\nsol = polsol( yotpol );\n"),
              std::string::npos)
        << s;
    EXPECT_EQ(count_of(run.err, "names a vertex it does not have"), 3u) << run.err;

    // With normals the faces go through the face mesh builder.
    const std::string n = convert_polylines(dir / "f.dxf", {"-n"}).scripts.at(0);
    // Option -n turns the third argument of polymesh to T and adds one normal per vertex. The bad
    // faces are dropped on this path too, so the counts stay 4 and 3.
    EXPECT_NE(n.find("yotpol = polymesh( 4 , 3 , T , F );"), std::string::npos) << n;
    EXPECT_EQ(count_of(n, "polnormal( yotpol , "), 4u);
}

// Bad input: never a crash, a hang or a read past an array (the sanitizer
// build checks the last); nothing or a clear message.
TEST(BrannikPolyline, BadInputIsRefusedOrHandled)
{
    TempDir dir;
    std::vector<std::vector<std::pair<int, std::string>>> many;
    // The y values run through 0 to 3 in steps of 0.5, so the line keeps turning and its points
    // are not all on one straight line.
    for (int k = 0; k < 100000; ++k)
        many.push_back(xyz(k, (k % 7) * 0.5));
    const struct {
        const char* name;
        std::string drawing;
        const char* script_part;   // "" when nothing but the comment line is written
        const char* message;
    } cases[] = {
        {"no vertex", one_polyline({{70, "0"}}, {}), "", "a polyline of 0 vertices is left out"},
        {"one vertex", one_polyline({{70, "1"}}, {xyz(1, 1)}), "", "a polyline of 1 vertices is left out"},
        {"100000 vertices, open", one_polyline({{70, "0"}, {40, "1"}}, many), "lijst2 = lijst2#", ""},
        {"100000 vertices, 3D polygon", one_polyline({{70, "9"}}, many), "", "Error, more than 300 vertices."},
        {"huge bulges", one_polyline({{70, "1"}}, {{{10, "0"}, {20, "0"}, {42, "1e30"}}, {{10, "1"}, {42, "0"}},
                                                   {{10, "1"}, {20, "1"}, {42, "-1e30"}}}),
         "lijst1 = lijst1#", ""},
        {"negative widths", one_polyline({{70, "0"}}, {{{10, "0"}, {40, "-2"}, {41, "-3"}}, {{10, "5"}}, {{10, "5"}, {20, "5"}}}),
         "lijst1 = lijst2 = [);", ""},
        {"reversal", one_polyline({{70, "0"}, {40, "1"}, {41, "1"}}, {xyz(0, 0), xyz(5, 0), xyz(0, 0)}), "p = ", ""},
        {"unknown flags", one_polyline({{70, "2"}}, {xyz(0, 0), xyz(1, 0), xyz(1, 1)}), "", ""},
        {"spline type 5", one_polyline({{70, "5"}}, {xyz(0, 0), xyz(1, 0), xyz(1, 1)}), "", ""},
        {"spline width 1", one_polyline({{70, "4"}}, {xyz(0, 0), xyz(1, 0), xyz(1, 1)}), "", ""},
        {"cut short", dxf({{0, "SECTION"}, {2, "ENTITIES"}, {0, "POLYLINE"}, {8, "L"}, {70, "9"}, {0, "VERTEX"},
                           {10, "1"}}),
         "", "a polyline of 1 vertices is left out"},
    };
    for (const auto& c : cases) {
        write_file(dir / "b.dxf", c.drawing);
        PolylineRun run = convert_polylines(dir / "b.dxf");
        // A refused polyline still yields one script, since the comment line comes first. Without
        // this check the access below could go past the end.
        ASSERT_EQ(run.scripts.size(), 1u) << c.name;
        const std::string& s = run.scripts[0];
        if (*c.script_part == '\0')
            EXPECT_EQ(s, "0:--> L 0;\n") << c.name << "\n" << s.substr(0, 2000);
        else
            EXPECT_NE(s.find(c.script_part), std::string::npos) << c.name;
        // Huge bulges, repeated points and a line turning back on itself could lead to a division
        // by zero or an overflow, which would show in the script as one of these words.
        EXPECT_EQ(s.find("nan"), std::string::npos) << c.name;
        EXPECT_EQ(s.find("inf"), std::string::npos) << c.name;
        // An empty message means that standard error is not checked for that case, not that it has
        // to be empty.
        if (*c.message) {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << "\n" << run.err;
        }
    }
}

// A DXF bulge is the tangent of a quarter of the arc's angle, and the converter keeps the angle
// itself: 4 * atan(1) = pi. Groups 50 and 70 after the bulge must not overwrite it, and the next
// vertex, which has no group 42, must get 0 rather than inherit it.
TEST(BrannikPolyline, BulgeSurvivesLaterGroups)
{
    TempDir dir;
    write_file(dir / "b.dxf", one_polyline({{70, "1"}}, {{{10, "0"}, {42, "1"}, {50, "30"}, {70, "0"}}, xyz(1, 0),
                                                         xyz(1, 1)}));
    convert_polylines(dir / "b.dxf");
    const auto& v = brannik::cv().entity.vertices;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0].bulge, 3.14159265f, 1e-6f);
    EXPECT_EQ(v[1].bulge, 0.0f);
}

// The script of the main flow itself keeps polylines out: they are counted only.
TEST(BrannikPolyline, MainFlowCountsPolylinesOnly)
{
    TempDir dir;
    write_file(dir / "p.dxf", one_polyline({{70, "9"}}, {xyz(0, 0), xyz(2, 0), xyz(2, 2)}));
    PolylineRun run = convert_polylines(dir / "p.dxf", {"-v"});
    EXPECT_EQ(run.status, 0);
    // The counter is read after both passes and is still 1, so the direct call of convert_polyline
    // does not count the polyline a second time.
    EXPECT_EQ(brannik::cv().counters[brannik::kCntPolyline], 1);
    EXPECT_NE(run.main.find("Done with converting"), std::string::npos) << run.main;
    EXPECT_EQ(run.main.find("polymesh"), std::string::npos) << run.main;
    EXPECT_EQ(run.main.find("0:-->"), std::string::npos) << run.main;
}

// Drawings made with ezdxf, one of every kind: the oracle compares the
// scripts with ezdxf's reading of the drawing, shapely's areas and numpy's
// normals.
TEST(BrannikPolyline, EzdxfDrawingsAgreeWithTheOracles)
{
    TempDir dir;
    const std::string drawing = dir / "polylines.dxf";
    const std::string cmd = std::string("timeout 120 ") + KURVO_PYTHON + " " + kDir + "/polyline_drawing.py '" +
                            drawing + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const bool normals : {false, true}) {
        PolylineRun run = convert_polylines(drawing, normals ? std::vector<std::string>{"-n"}
                                                             : std::vector<std::string>{});
        ASSERT_EQ(run.status, 0);
        // A minimum is required, so that a drawing whose polylines were not found cannot pass with
        // nothing to compare.
        ASSERT_GE(run.scripts.size(), 8u);
        // The oracle gets the directory and finds the scripts by number, in drawing order. The
        // second round, with normals, writes over the files of the first.
        for (std::size_t i = 0; i < run.scripts.size(); ++i)
            write_file(dir / ("poly" + std::to_string(i) + ".txt"), run.scripts[i]);
        const std::string check = std::string("timeout 120 ") + KURVO_PYTHON + " " + kDir +
                                  "/polyline_oracle.py '" + drawing + "' '" + dir.path + "' " +
                                  (normals ? "normals" : "plain") + " 2>&1";
        FILE* p = popen(check.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string output;
        char buf[4096];
        std::size_t n;
        // The output is read to its end before pclose, so the script cannot block on a full pipe
        // while this side waits for it. Its error output comes the same way and is shown when the
        // check fails.
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            output.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << output;
    }
}

} // namespace
