// The script-writer library: scenes built through its calls are compared
// line by line with the script text they must produce.
#include "channel.h"
#include "scriptwriter.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace brannik_test;

namespace {

// Captures the lines written through the channel while a scene is built.
class ScriptCapture {
public:
    // Sets up a fresh writer whose output goes to memory. The resets come before the attach
    // because a writer reset forgets the channel, so attaching first would leave the scene writing
    // elsewhere.
    ScriptCapture()
    {
        // The 1 overwrites a value already in the environment. The setting applies to the whole
        // test process and the destructor leaves it in place.
        setenv("PLAIN_PRAXTEL", "", 1);
        reset_script_channel();
        set_finish_at_exit(0);   // no closing sequence at the test program's exit
        reset_script_writer_all();
        // The stream keeps the addresses of buffer_ and size_ and updates both when it is flushed
        // or closed, so this object must stay where it is while the stream is open.
        stream_ = open_memstream(&buffer_, &size_);
        attach_script_stream(stream_);
    }
    ~ScriptCapture()
    {
        // The channel lets go of the stream before it is closed, so that nothing can be written to
        // a closed stream. The buffer is freed last, because fclose may still reallocate it and
        // leaves it to the caller to free.
        reset_script_channel();
        std::fclose(stream_);
        std::free(buffer_);
    }
    // The output channel is forgotten by a writer reset; this attaches it again.
    void reattach() { attach_script_stream(stream_); }
    // Returns everything written so far and leaves the position of take() as it is, so the two can
    // be mixed.
    std::string text()
    {
        // Without the flush buffer_ and size_ may lag behind the latest writes, and before the
        // first flush buffer_ may still be null.
        std::fflush(stream_);
        return std::string(buffer_, size_);
    }
    // The text written since the last call.
    std::string take()
    {
        // Works on a full copy and cuts off the part already handed out. If 100 characters were
        // taken and the text now has 130, the result is the last 30 and taken_ becomes 130.
        std::string all = text();
        std::string fresh = all.substr(taken_);
        taken_ = all.size();
        return fresh;
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_ = nullptr;
    // Offset into the whole text up to which take() has returned it. The text just grows, so the
    // offset never passes its end.
    std::size_t taken_ = 0;
};

// Ends every entry with a newline, the last one too: {"a", "b"} gives "a\nb\n", and one entry may
// itself hold several lines.
std::string lines(std::initializer_list<const char*> list)
{
    std::string s;
    for (const char* l : list)
        s += std::string(l) + "\n";
    return s;
}

// The text that comes before the first scene line, and again after a writer reset. It is one
// string, so a change to any character here makes all scene tests stop at their first check.
const std::string kPrologue =
    "saveeol = eolmode();\neolmode(F); echo(F);\n\n"
    "getattributesfromfile = \"\n"
    "\tpars() > 2 ? cancelatr( %1 , %3 ) : 0;\n"
    "\tb = getsol(\"\"\"\"#%2#\"\"_a\"\");\n"
    "\ttrncol = &getnatr( b , transcol);\n"
    "\ttrnind = &getnatr( b , refrind );\n"
    "\tatr    = &#b;\n"
    "\tgetatrop(trncol, -1) _= 0 ? 0 : putnatr(%1, transcol, trncol);\n"
    "\tgetatrop(trnind, -1) _= 0 ? 0 : putnatr(%1, refrind, trnind);\n"
    "\t%1 # atr\";\n\n"
    "nonoperator    = 0;\nsweepoper      = 1;\nswingoper      = 2;\nruledoper      = 7;\n"
    "opnu = newnurbs( 0, 0, 2 );\nnurbspoint( opnu, 0, 0, 1, point( 0, 0, 1 ) );\ntanu = &opnu;\n";

// One row of the scene table. Both texts are compared whole, so an extra line or message fails the
// test just as a lacking one does.
struct Scene {
    const char* name;
    // Called by the test once the capture is in place. Building the table runs none of these
    // functions, so scenes() itself writes nothing.
    std::function<void()> build;
    std::string script;        // after the prologue
    std::string messages;      // on standard error ("" for none)
};

// Makes the whole table anew on each call: once to count the rows, once for a test's name and once
// for its run. It must therefore return the same rows in the same order each time.
std::vector<Scene> scenes()
{
    // The expected lines show where the values go: 0.5 comes first, then 4, 5, 6 as one point and
    // 1, 2, 3 as the next. In the spot array 7, 8, 9 become the last point, and 30 and 2 the two
    // numbers of lspot.
    const float light[7] = {1, 2, 3, 4, 5, 6, 0.5f};
    const float spot[12] = {1, 2, 3, 4, 5, 6, 0.5f, 7, 8, 9, 30, 2};
    return {
        {"MeshWithoutNormals",
         [] {
             // Set before new_polymesh, because that call writes the polymesh line at once and the
             // mode shows there as an F where the default is T.
             normal_mode(0);
             new_polymesh(4, 2);
             set_vertex(0, 1, 2, 3);
             set_triangle(1, 0, 1, 2);
             // Closes the open mesh and solid by itself. A solid that end_solid() has not closed
             // gets no name line, and the closing call takes yotsol directly.
             finish_script();
         },
         lines({"yotpol = polymesh( 4, 2, F, F);", "polvertex( yotpol, 0, point(1.000000, 2.000000, 3.000000));",
                "poltriangle( yotpol, 1, point(0, 1, 2));", "polsolid( yotpol, F );", "yotsurf = polsol( yotpol ) ;",
                "yotsol = yotsurf;", "setoprt(yotsol, solcol);", "fgetsol(yotsol);", "echo(F); eolmode(saveeol);"}),
         ""},
        {"EmptyMeshWritesNoPolymeshLine",
         [] { new_polymesh(0, 0); },
         "", ""},
        {"IndexChecks",
         [] {
             // Two vertices and one face allow vertex indices 0 and 1 and face index 0. The calls
             // outside these ranges report an error and write no line, and the building goes on.
             new_polymesh(2, 1);
             set_vertex(2, 0, 0, 0);
             set_vertex(-1, 0, 0, 0);
             set_triangle(1, 0, 0, 0);
             set_normal(1, 0, 0, 1);
             // The same call is made twice around uv_mode(1): the first gives a warning and no
             // line, the second is written. The mode thus works at once, even on a mesh already
             // begun.
             set_uv(0, 0.5f, 0.25f);
             uv_mode(1);
             set_uv(0, 0.5f, 0.25f);
         },
         lines({"yotpol = polymesh( 2, 1, T, F);", "polnormal( yotpol, 1, point(0.000000, 0.000000, 1.000000));",
                "poluv( yotpol, 0, point(0.500000, 0.250000, 0.0));"}),
         "set_vertex : index 2 >= num_vertices 2\nset_vertex : index -1 < 0\n"
         "set_triangle : index 1 >= num_faces 1\nwarning uv defined after uv_mode(FALSE);\n"},
        {"NormalAfterNormalModeOff",
         [] {
             // One vertex without a face is still enough for a polymesh line, unlike the mesh of
             // size 0, 0 in the scene before last.
             normal_mode(0);
             new_polymesh(1, 0);
             set_normal(0, 0, 0, 1);
         },
         lines({"yotpol = polymesh( 1, 0, F, F);"}), "warning normal defined after normal_mode(FALSE);\n"},
        {"TwoMeshPartsInOneSolid",
         [] {
             // Starting a mesh closes the one before it. The first part is assigned to yotsol and
             // the second joined to it with $+, then end_solid() names the result. The third mesh
             // stays open, so just its first line appears.
             polsolid_mode(1);
             new_polymesh(3, 1);
             new_polymesh(3, 1);
             end_solid();
             new_polymesh(3, 1);
         },
         lines({"yotpol = polymesh( 3, 1, T, F);", "polsolid( yotpol, T );", "yotsurf = polsol( yotpol ) ;",
                "yotsol = yotsurf;", "yotpol = polymesh( 3, 1, T, F);", "polsolid( yotpol, T );",
                "yotsurf = polsol( yotpol ) ;", "yotsol = yotsol $+ yotsurf;", "setoprt(yotsol, solcol);",
                "yotsol}'s0000';", "yotsusol = yotsol;", "yotpol = polymesh( 3, 1, T, F);"}),
         ""},
        {"SecondSolidIsNamedOnAndJoined",
         [] {
             // The name serves for one solid. The next gets a made-up name with the number 0001,
             // not 0000, so a named solid counts too. finish_script() closes the second solid as
             // end_solid() would, joins it to yotsusol and shows the union.
             set_solid_name("house");
             new_polymesh(3, 1);
             end_solid();
             new_polymesh(3, 1);
             finish_script();
         },
         lines({"yotpol = polymesh( 3, 1, T, F);", "polsolid( yotpol, F );", "yotsurf = polsol( yotpol ) ;",
                "yotsol = yotsurf;", "setoprt(yotsol, solcol);", "yotsol}'house';", "yotsusol = yotsol;",
                "yotpol = polymesh( 3, 1, T, F);", "polsolid( yotpol, F );", "yotsurf = polsol( yotpol ) ;",
                "yotsol = yotsurf;", "setoprt(yotsol, solcol);", "yotsol}'s0001';", "yotsusol = yotsusol $ yotsol;",
                "fgetsol(yotsusol);", "echo(F); eolmode(saveeol);"}),
         ""},
        {"ColoursAndAttributeFiles",
         [] {
             // The setters write nothing at once. Their values are held until the mesh is closed:
             // the surface colour goes before the yotsurf line ends, the solid colour and file
             // after yotsol is assigned. The fourth argument becomes difint.
             new_polymesh(3, 1);
             set_surface_diffuse(0.25f, 0.5f, 0.75f, 0.8f);
             set_solid_diffuse(1, 0, 0, 0.5f);
             set_solid_attributes_file("wood");
             end_solid();
         },
         lines({"yotpol = polymesh( 3, 1, T, F);", "polsolid( yotpol, F );", "difint = 0.800000;",
                "difcol = color(0.250000,0.500000, 0.750000);", "yotsurf = polsol( yotpol ) ",
                "# attrb(reflect, 1.0 - difint, 0.5 * difcol + grey)", "# attrb(diffrefl, difint, difcol, 0.2*difcol) ;",
                "yotsol = yotsurf;", "difint = 0.500000;", "difcol = color(1.000000,0.000000, 0.000000);",
                "yotsol = yotsol ", "# attrb(reflect, 1.0 - difint, 0.5 * difcol + grey)",
                "# attrb(diffrefl, difint, difcol, 0.2*difcol) ;", "getattributesfromfile(yotsol, \"wood\");",
                "setoprt(yotsol, solcol);", "yotsol}'s0000';", "yotsusol = yotsol;"}),
         ""},
        {"AttributeOperationsColoursAndMapsFirst",
         [] {
             // The five accepted operations are held until the surface is closed and come out in
             // the reverse of the call order: the call for 102 first, the one for 3 last. The
             // refused ones report at once and leave no trace in the script.
             new_polymesh(3, 1);
             setattributevalue(3, 0.5f);
             rotatemap(7, 2, 45);
             setattributecolor(7, 1, 1, 1);
             setattributecolor(101, 1, 0, 0);
             scalemap(101, 1, 2);
             translatemap(8, 1, 2, 3);
             translatemap(102, 1, 2, 3);
             setattributevalue(0, 1);
             end_solid();
         },
         lines({"yotpol = polymesh( 3, 1, T, F);", "polsolid( yotpol, F );", "yotsurf = polsol( yotpol ) ;",
                "translatemap(yotsurf, 102, 1.000000, 2.000000, 3.000000);", "scalemap(yotsurf, 101, 1, 2.000000);",
                "setattributecolor(yotsurf, 101, 1.000000, 0.000000, 0.000000);",
                "rotatemap(yotsurf, 7, 2, 45.000000);", "setattributevalue(yotsurf, 3, 0.500000);",
                "yotsol = yotsurf;", "setoprt(yotsol, solcol);", "yotsol}'s0000';", "yotsusol = yotsol;"}),
         "Illegal type index: 7 in setattributecolor:\nIllegal type index: 8 in translatemap:\n"
         "Illegal type index: 0 in setattributevalue:\n"},
        {"TrimmedSurface",
         [] {
             // With 2 rows and 3 columns, vertex 1, 2 is the last valid one and row 2 is refused.
             // Knot 3 is accepted, while knot 6 equals the reported limit of 6 and is refused.
             new_nurbs_surface(2, 3, 2, 3);
             set_nusurf_vertex(1, 2, 1, 2, 3, 0.5f);
             set_nusurf_vertex(2, 0, 0, 0, 0, 1);
             set_nusurf_knot(1, 3, 1);
             set_nusurf_knot(0, 6, 1);
             // From here on the calls address trimming curves. The later set_nusurf_vertex(0, 0,
             // ...) has valid indices, so its refusal comes from this change of mode alone.
             trim_curves();
             // Comes before the first curve, whose flags line carries the setting. The second
             // curve gets no such line.
             clock_trim_mode(1);
             // The first curve is kept as yotnut and hung on the surface through trimsptr. The
             // second is hung on yotnut through nextptr, so the curves form a chain that starts at
             // the surface.
             new_nurbs_curve(2, 2);
             set_nucurv_vertex(1, 1, 1, 0, 1);
             set_nucurv_knot(3, 1);
             set_nusurf_vertex(0, 0, 0, 0, 0, 1);
             new_nurbs_curve(2, 2);
             finish_script();
         },
         lines({"yotnus = newnurbs( 0, 2, 3, 0, 2, 3 );",
                "nurbspoint( yotnus, 0, 1, 2, point( 1.000000, 2.000000, 3.000000 ) );",
                "nurbsweight( yotnus, 0, 1, 2, 0.500000, F );", "nurbsknot( yotnus, 1, 3, 1.000000 );",
                "yotnuc = newnurbs( 0, 0, 2, 0, 0, 2 );", "yotnut = yotnuc;",
                "nurbsnuptr( yotnus, trimsptr, yotnut, T, F );", "nurbsflags( yotnut, clocktrim, 0 );",
                "nurbspoint( yotnuc, 0, 0, 1, point( 1.000000, 1.000000, 0.000000 ) );",
                "nurbsweight( yotnuc, 0, 0, 1, 1.000000, F );", "nurbsknot( yotnuc, 2, 3, 1.000000 );",
                "yotnuc = newnurbs( 0, 0, 2, 0, 0, 2 );", "nurbsnuptr( yotnut, nextptr, yotnuc, T, T );",
                "yotsurf = nurbssol( yotnus ) ;", "yotsol = yotsurf;", "setoprt(yotsol, solcol);",
                "fgetsol(yotsol);", "echo(F); eolmode(saveeol);"}),
         "set_nusurf_vertex : row 2 >= row_vertices 2 or col 0 >= col_vertices 3\n"
         "set_nusurf_knot : row 0 >= row_vertices 3 or col 6 >= col_vertices 6\n"
         "set_nusurf_vertex : not in nurbs curve mode\n"},
        {"SweepConstructor",
         [] {
             // Type 1 gives the sweepoper line. The first curve goes to operatornuptr, and the
             // second is chained to the first through nextptr.
             new_nurbs_constructor(1);
             new_nurbs_curve(3, 2);
             new_nurbs_curve(3, 2);
             // Starts a new chain: the following curve goes to targetptr and becomes the new
             // yotnuco. There are two chains, so the second call of this function is refused.
             next_constructor_curve();
             new_nurbs_curve(4, 3);
             next_constructor_curve();
             // An unknown type gives a message and no script line.
             new_nurbs_constructor(4);
         },
         lines({"yotnus = makeoper( sweepoper, opnu, tanu );", "yotnuc = newnurbs( 0, 0, 3, 0, 0, 2 );",
                "yotnuco = yotnuc;", "nurbsnuptr( yotnus, operatornuptr, yotnuco, T, F );",
                "yotnuc = newnurbs( 0, 0, 3, 0, 0, 2 );", "nurbsnuptr( yotnuco, nextptr, yotnuc, T, T );",
                "yotnuc = newnurbs( 0, 0, 4, 0, 0, 3 );", "yotnuco = yotnuc;",
                "nurbsnuptr( yotnus, targetptr, yotnuco, T, F );"}),
         "next_constructor_curve : already gone to next\nnew_nurbs_constructor : unknown type 4\n"},
        {"TrimWithoutSurface",
         [] {
             // A curve made without a surface or constructor is written alone, with no line that
             // attaches it. It also doesn't count as a surface, so both calls after it are
             // refused.
             new_nurbs_curve(2, 2);
             trim_curves();
             set_nusurf_knot(1, 0, 0);
         },
         lines({"yotnuc = newnurbs( 0, 0, 2, 0, 0, 2 );"}),
         "trim_curves : not in nurbs surface mode\nset_nusurf_knot : not in nurbs curve mode\n"},
        {"LightsCamerasAndStaticView",
         [=] {
             new_polymesh(3, 1);
             // Lights are written at the end, last added first. So "lamp" starts the globlit list,
             // and "sun" is put in front of it with #globlit.
             add_light("sun", 1, light, 1);
             add_spotlight("lamp", 2, spot, 0);
             add_camera_key(1, 2, 3, 45, 10, 20, 30, 5);
             // The second static camera replaces the first: 4, 5, 6 appears nowhere in the script.
             // The static view is written before the camera key, although the key was added first.
             add_static_camera(4, 5, 6, 60, 0, 0, 0);
             add_static_camera(7, 8, 9, 60, 0, 0, 0);
             // Written with the two numbers swapped, as resolution(480,640).
             set_resolution(640, 480);
             set_backcolor(0.1f, 0.2f, 0.3f);
             set_environmentcolor_map("sky.tif");
             finish_script();
         },
         lines({"yotpol = polymesh( 3, 1, T, F);", "polsolid( yotpol, F );", "yotsurf = polsol( yotpol ) ;",
                "yotsol = yotsurf;", "setoprt(yotsol, solcol);", "fgetsol(yotsol);",
                "`editlit = globlit = attrb(3594,0.500000,point(4.000000,5.000000,6.000000),"
                "point(1.000000,2.000000,3.000000));",
                "putnatr(globsol, light, globlit);", "editlit } 'lamp';",
                "amodatr(`editlit, 2, attrb(lspot, 30.000000, 2.000000, point(1.000000, 2.000000, 3.000000), "
                "point(7.000000, 8.000000, 9.000000)));",
                "`editlit = globlit = attrb(4105,0.500000,point(4.000000,5.000000,6.000000),"
                "point(1.000000,2.000000,3.000000))#globlit;",
                "putnatr(globsol, light, globlit);", "editlit } 'sun';",
                "camposx(zwindow, 7.000000);", "camposy(zwindow, 8.000000);", "camposz(zwindow, 9.000000);",
                "newcamzoom(zwindow, /tan( 0.5*60.000000 ) );", "campan(zwindow, 0.000000);",
                "camtilt(zwindow, 0.000000);", "camroll(zwindow, 0.000000);",
                "fixcameratrf = \"turnon(newanis);", "\tdoinitseq();", "\tcamposx(zwindow, %1);",
                "\tcamposy(zwindow, %2);", "\tcamposz(zwindow, %3);", "\tnewcamzoom(zwindow, /tan( 0.5*%4 ) );",
                "\tcampan(zwindow, %5);", "\tcamtilt(zwindow, %6);", "\tcamroll(zwindow, %7);",
                "\tfixcamtrf(zwindow, %8);", "\tturnof(newanis);\";",
                "fixcameratrf(1.000000,2.000000,3.000000, 45.000000, 10.000000,20.000000,30.000000, 5);",
                "backcolor(point(0.100000,0.200000,0.300000));", "environmentcolor(tiffmap(\"sky.tif\"));",
                "resolution(480,640);", "echo(F); eolmode(saveeol);"}),
         ""},
        {"RenderModeDefaults",
         [] {
             // Everything not set in this scene appears with its default: black colours, size 400
             // by 300 and the file name "yot". The camera is given before the mesh and still
             // written after the solid. The matrix holds a -0.000000, so even the sign of a zero
             // in the rotation matters to this comparison.
             set_render_mode();
             add_static_camera(1, 2, 3, 40, 0, 0, 0);
             new_polymesh(3, 1);
             finish_script();
         },
         lines({"yotpol = polymesh( 3, 1, T, F);", "polsolid( yotpol, F );", "yotsurf = polsol( yotpol ) ;",
                "yotsol = yotsurf;", "setoprt(yotsol, solcol);", "globsol = yotsol;",
                "camtraf(transf(point(1.000000,0.000000,0.000000),point(0.000000,1.000000,0.000000),"
                "point(0.000000,-0.000000,1.000000),point(1.000000,2.000000,3.000000)));",
                "camzoom(/tan( 0.5*40.000000 ) );", "backcolor(point(0.000000,0.000000,0.000000));",
                "environmentcolor(point(0.000000,0.000000,0.000000));", "rendersize(point(400.0,300.0,0.0));",
                "tapefilesize(360000);", "renderfilename(\"yot\");", "echo(F); eolmode(saveeol);",
                "rendertofile(globsol);", "exit();"}),
         ""},
    };
}

// The parameter is a row number of scenes(), not the row itself, so each test makes its own copy
// of the row.
class ScriptWriterScene : public testing::TestWithParam<std::size_t> {};

TEST_P(ScriptWriterScene, WritesItsLines)
{
    // A copy, because the vector returned by scenes() is gone at the end of this statement and a
    // reference into it would dangle.
    const Scene scene = scenes()[GetParam()];
    // Made before standard error is captured, so that messages from the setup can't mix with those
    // of the scene.
    ScriptCapture capture;
    testing::internal::CaptureStderr();
    scene.build();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = capture.text();
    // Stops the test if the prologue differs or is cut short. The substr below would throw on a
    // text shorter than the prologue.
    ASSERT_EQ(text.compare(0, kPrologue.size(), kPrologue), 0) << text;
    EXPECT_EQ(text.substr(kPrologue.size()), scene.script);
    EXPECT_EQ(err, scene.messages);
}

// The range leaves out its end, so it covers 0 to size - 1, and a new row in scenes() is tested
// without a change here.
INSTANTIATE_TEST_SUITE_P(Scenes, ScriptWriterScene, testing::Range<std::size_t>(0, scenes().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             // The name becomes part of the test's name, so scene names must be
                             // unique and made of letters, digits or underscores.
                             return std::string(scenes()[info.param].name);
                         });

TEST(BrannikScriptWriter, MapEntriesChooseTheAttributeFile)
{
    TempDir dir;
    // Each line has a low and a high bound for each of the three components, then a name. The
    // boxes overlap on purpose: 0.2, 0.2, 0.2 lies in both and the first line wins, 0.2, 0.9, 0.2
    // lies in the second alone, and 2, 0, 0 in neither.
    write_file(dir / "map", "0 0.5 0 0.5 0 0.5 dark\n0 1 0 1 0 1 light\n");
    ScriptCapture capture;
    ASSERT_EQ(read_mapentries((dir / "map").c_str()), 0);
    ASSERT_NE(find_mapentry(0.2f, 0.2f, 0.2f), nullptr);
    EXPECT_STREQ(find_mapentry(0.2f, 0.2f, 0.2f)->name, "dark");
    EXPECT_STREQ(find_mapentry(0.2f, 0.9f, 0.2f)->name, "light");
    EXPECT_EQ(find_mapentry(2, 0, 0), nullptr);
    new_polymesh(3, 1);
    // Throws away the prologue and the polymesh line, so the comparison below starts at the
    // closing of the mesh.
    capture.take();
    // A colour found in the map is replaced by the entry's attribute file: the expected lines have
    // no difint or difcol.
    set_surface_diffuse(0.2f, 0.9f, 0.2f, 1);
    end_solid();
    EXPECT_EQ(capture.take(), lines({"polsolid( yotpol, F );", "yotsurf = polsol( yotpol ) ;",
                                     "getattributesfromfile(yotsurf, \"light\");", "yotsol = yotsurf;",
                                     "setoprt(yotsol, solcol);", "yotsol}'s0000';", "yotsusol = yotsol;"}));
    // A null path empties the map and counts as success, while a file that doesn't exist gives 1.
    EXPECT_EQ(read_mapentries(nullptr), 0);
    EXPECT_EQ(find_mapentry(0.2f, 0.2f, 0.2f), nullptr);
    EXPECT_EQ(read_mapentries((dir / "absent").c_str()), 1);
}

TEST(BrannikScriptWriter, MalformedMapFilesEndTheMap)
{
    TempDir dir;
    // A bad line ends the reading with result 1, but the entries before it stay usable. The
    // overlong name counts as an entry as well: its first ten characters are stored, and the rest
    // fails as the next line's first number.
    const struct {
        const char* text;
        // Tested merely as zero or more than zero, since a lookup can't tell how many entries
        // there are.
        int entries;
        int result;
    } cases[] = {
        {"0 1 0 1 0 1 a\n0 1 0 1 x 1 b\n", 1, 1},                // a word for a number
        {"0 1 0 1 0 1 averyveryverylongname\n", 1, 1},             // the name's rest is not a number
        {"0 1 0 1 0 1 a\n0 1 0\n", 1, 1},                          // cut short
        {"", 0, 0},
        {"0 1 0 1 0 1 abcdefghij\n", 1, 0},                       // ten characters fit
    };
    // The file is overwritten in each round. The empty file comes after files with entries, so its
    // failed lookup also shows that no entry is left from an earlier round.
    for (const auto& c : cases) {
        write_file(dir / "map", c.text);
        ScriptCapture capture;
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_mapentries((dir / "map").c_str()), c.result) << c.text;
        const std::string err = testing::internal::GetCapturedStderr();
        // A message must appear exactly when the result is 1.
        EXPECT_EQ(err.empty(), c.result == 0) << err;
        // Every entry's box holds the grey.
        EXPECT_EQ(find_mapentry(0.5f, 0.5f, 0.5f) != nullptr, c.entries > 0) << c.text;
    }
    // The first name is cut to ten characters and found.
    write_file(dir / "map", "0 1 0 1 0 1 averyveryverylongname\n");
    ScriptCapture capture;
    // Keeps the expected message out of the test's output; the text itself was checked in the
    // loop.
    testing::internal::CaptureStderr();
    read_mapentries((dir / "map").c_str());
    testing::internal::GetCapturedStderr();
    ASSERT_NE(find_mapentry(0.5f, 0.5f, 0.5f), nullptr);
    EXPECT_STREQ(find_mapentry(0.5f, 0.5f, 0.5f)->name, "averyveryv");
}

// Each name has its own limit: 19 characters for a solid, 79 for an attribute file and 39 for the
// render file. The quotes on both sides of the searched text make the lengths exact, as one n more
// or less would not match.
TEST(BrannikScriptWriter, LongNamesAreCut)
{
    ScriptCapture capture;
    const std::string long_name(1000, 'n');
    testing::internal::CaptureStderr();
    set_solid_name(long_name.c_str());
    set_surface_attributes_file(long_name.c_str());
    set_render_filename(long_name.c_str());
    // Needed for the renderfilename line, which the scenes without render mode lack. It comes
    // after set_render_filename() and must not put the default name back.
    set_render_mode();
    new_polymesh(3, 1);
    end_solid();
    finish_script();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = capture.text();
    EXPECT_NE(text.find("yotsol}'" + std::string(19, 'n') + "';"), std::string::npos);
    EXPECT_NE(text.find("getattributesfromfile(yotsurf, \"" + std::string(79, 'n') + "\");"), std::string::npos);
    EXPECT_NE(text.find("renderfilename(\"" + std::string(39, 'n') + "\");"), std::string::npos);
    EXPECT_NE(err.find("set_solid_name : name cut to 19 characters"), std::string::npos);
}

TEST(BrannikScriptWriter, ResetTwiceStartsOneNewPrologue)
{
    ScriptCapture capture;
    new_polymesh(3, 1);
    end_solid();
    // The first reset leaves nothing to do for the second. If each wrote or queued a prologue, the
    // comparison below would find two.
    reset_script_writer();
    reset_script_writer();
    capture.reattach();
    // Drops all text up to here, so that what follows is the output after the resets alone.
    capture.take();
    new_polymesh(3, 1);
    const std::string text = capture.take();
    EXPECT_EQ(text, kPrologue + lines({"yotpol = polymesh( 3, 1, T, F);"}));
    end_solid();
    // The union starts afresh with a plain assignment, as for a first solid, yet the number goes
    // on from 0000 to 0001. The fuller reset in ScriptCapture takes the number back too, which
    // lets the scenes expect s0000.
    EXPECT_NE(capture.take().find("yotsol}'s0001';\nyotsusol = yotsol;"), std::string::npos)
        << "the solid count starts again, the name goes on";
}

TEST(BrannikScriptWriter, CameraTransformIsARotationWithThePosition)
{
    // Three different angles, none of them zero and one negative, so that a swapped order, axis or
    // sign changes the matrix.
    const CameraKey cam{1, 2, 3, 40, 30, -20, 75, -1};
    // The left three columns hold the rotation and the last one the position.
    double m[3][4];
    camera_transform(cam, m);
    const double k = 3.141592653589793 / 180;
    const double p = 30 * k, t = -20 * k, r = 75 * k;
    // Rotation about y by pan, then about x by tilt, then about z by roll.
    const double ry[3][3] = {{std::cos(p), 0, std::sin(p)}, {0, 1, 0}, {-std::sin(p), 0, std::cos(p)}};
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}};
    const double rz[3][3] = {{std::cos(r), -std::sin(r), 0}, {std::sin(r), std::cos(r), 0}, {0, 0, 1}};
    // Both start at zero because the loops add to them. They give a = ry * rx and b = a * rz, so
    // on a column vector the roll acts first and the pan last.
    double a[3][3] = {}, b[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int q = 0; q < 3; ++q)
                a[i][j] += ry[i][q] * rx[q][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int q = 0; q < 3; ++q)
                b[i][j] += a[i][q] * rz[q][j];
    // The two ways of computing may round differently, hence the small tolerance. The position is
    // compared exactly, as 1, 2 and 3 have no rounding and must arrive unchanged.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m[i][j], b[i][j], 1e-12) << i << "," << j;
    EXPECT_EQ(m[0][3], 1);
    EXPECT_EQ(m[1][3], 2);
    EXPECT_EQ(m[2][3], 3);
}

} // namespace
