/*
 * Turns calls that describe a scene into lines of a modelling script. Geometry goes out as the
 * calls arrive, while colours, attribute operations, lights, cameras and render settings wait in
 * one process-wide Writer. Beginning a mesh, a NURBS surface or a constructor first finishes the
 * part before it; end_solid closes the parts gathered so far into a named solid; finish_script
 * closes the last solid and writes the scene-wide settings. Order therefore matters: a surface
 * colour belongs to the part begun last, and points and knots are checked against the sizes of the
 * object begun last.
 */
#include "scriptwriter.h"

#include "channel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Script variables, reused by one part after another: a part has to be joined to yotsol before the
// next one assigns yotpol or yotnus again.
const char* const kPol = "yotpol";
const char* const kNus = "yotnus";
const char* const kNuc = "yotnuc";
const char* const kNuco = "yotnuco";
const char* const kNut = "yotnut";
const char* const kSurf = "yotsurf";
const char* const kSol = "yotsol";
const char* const kSusol = "yotsusol";

// Fixed-size texts of the writer: longer names are cut with a message.
constexpr std::size_t kSolidNameMax = 19;
constexpr std::size_t kAttributeNameMax = 79;
constexpr std::size_t kRenderNameMax = 39;

// A diffuse colour waiting to be written. Clearing `pending` is enough to drop it, as the numbers
// are read only while it is set.
struct Colour {
    bool pending = false;
    float red = 0, green = 0, blue = 0, intensity = 0;
};

// A colour or a map file, chosen by is_map. Setting a colour replaces the whole struct and so
// drops an earlier map.
struct Background {
    bool set = false;
    bool is_map = false;
    float red = 0, green = 0, blue = 0;
    std::string map;
};

// Counted from zero, values[0..2] and [3..5] are written as points and [6] as a plain number; a
// spot light adds the point [7..9] and the numbers [10] and [11].
struct Light {
    std::string name;
    int32_t type = 0;
    float values[12] = {};   // 1..7, and 8..12 for a spot light
    bool spot = false;
};

// One queued attribute call. Kind 1 uses only `a`, kinds 3 and 4 use `a` and `arg`, kinds 2 and 5
// use a, b and c; unused fields stay zero.
struct AttributeOp {
    int kind = 0;   // 1 value, 2 colour, 3 rotate map, 4 scale map, 5 translate map
    int32_t index = 0;
    float a = 0, b = 0, c = 0;
    int32_t arg = 0;
};

// How the open part is to be finished. A new mesh or surface sets it after start_part, which still
// needs the value of the part before.
enum class Finisher { None, Polymesh, Nurbs };

struct Writer {
    bool render = false;
    std::string solid_name = "s0000";
    int32_t vertex_count = 0, face_count = 0;
    // part_count is the number of parts begun in the open solid; solid_count is the number of
    // solids closed, so 0 means that yotsusol has not been assigned yet.
    int32_t part_count = 0, solid_count = 0;
    Colour surface_colour, solid_colour;
    std::string surface_file, solid_file;
    bool mesh_mode = false, nurbs_mode = false;
    // Kept as the letters T and F because they are printed with %c straight into the script.
    char normal = 'T', uv = 'F', polsolid = 'F';
    // Sizes of the NURBS object begun last. A curve stores surface 0, its point count in columns
    // and its order in column_order, overwriting the sizes of the surface it trims.
    int32_t surface = 0, rows = 0, columns = 0, row_order = 0, column_order = 0;
    // trim and constructor say where new curves are linked and are never both true. first_curve
    // means that the next curve opens a chain; to_operator picks operatornuptr over targetptr for
    // it.
    bool trim = false, first_curve = false, clock_trim = false, constructor = false, to_operator = false;
    Finisher finisher = Finisher::None;
    bool prologue_pending = true;
    bool echo = false;
    bool finish_registered = false;
    std::string render_name = "yot";
    bool resolution_set = false;
    int32_t resolution[2] = {1, 1};
    int32_t render_width = 400, render_height = 300;
    Background back, environment;
    // Both go false once used: write_cameras writes one static camera and defines its macro once.
    bool static_camera = true, keyed_camera_macro = true;
    std::vector<mapentry> map;              // in file order
    std::deque<CameraKey> cameras;         // newest first
    std::deque<Light> lights;              // newest first
    std::deque<AttributeOp> attribute_ops; // newest first
};

Writer& w()
{
    static Writer* writer = new Writer;   // never destroyed: finish_script may run at exit
    return *writer;
}

// Null becomes an empty string. With a maximum of 19, a name of 25 characters is reported and its
// first 19 are kept.
std::string bounded(const char* text, std::size_t max, const char* what)
{
    std::string s = text ? text : "";
    if (s.size() > max) {
        std::fprintf(stderr, "%s : name cut to %zu characters\n", what, max);
        s.resize(max);
    }
    return s;
}

// Index checks of the mesh operations: false when nothing may be written.
bool mesh_index_ok(const char* op, int32_t index, int32_t limit, const char* what)
{
    // Only a message: the wrong mode does not refuse the call by itself, the index checks below
    // decide.
    if (!w().mesh_mode)
        std::fprintf(stderr, "%s : not in mesh mode\n", op);
    if (index < 0) {
        std::fprintf(stderr, "%s : index %d < 0\n", op, index);
        return false;
    }
    if (index >= limit) {
        std::fprintf(stderr, "%s : index %d >= %s %d\n", op, index, what, limit);
        return false;
    }
    return true;
}

// Checks of the NURBS operations. A surface operation names a row and a
// column, a curve operation only a column; `extra` is the order for knots.
bool nurbs_surface_ok(const char* op, int32_t row, int32_t column, int32_t row_extra, int32_t column_extra)
{
    Writer& s = w();
    if (!s.nurbs_mode)
        std::fprintf(stderr, "%s : not in nurbs mode\n", op);
    // Beginning a curve or a constructor sets surface to 0, so the points and knots of a surface
    // must be given before its first trim curve.
    if (!s.surface) {
        std::fprintf(stderr, "%s : not in nurbs curve mode\n", op);
        return false;
    }
    // Widened to 64 bits so that the sum of two large 32-bit sizes cannot overflow.
    const int64_t row_limit = int64_t(s.rows) + row_extra;
    const int64_t column_limit = int64_t(s.columns) + column_extra;
    if (row < 0 || column < 0 || row >= row_limit || column >= column_limit) {
        std::fprintf(stderr, "%s : row %d >= row_vertices %lld or col %d >= col_vertices %lld\n", op, row,
                     static_cast<long long>(row_limit), column, static_cast<long long>(column_limit));
        return false;
    }
    return true;
}

// With 5 points and order 4, an extra of 0 admits points 0 to 4, and an extra of 4 admits knots 0
// to 8.
bool nurbs_curve_ok(const char* op, int32_t column, int32_t extra)
{
    Writer& s = w();
    if (!s.nurbs_mode)
        std::fprintf(stderr, "%s : not in nurbs mode\n", op);
    if (s.surface) {
        std::fprintf(stderr, "%s : not in nurbs surface mode\n", op);
        return false;
    }
    const int64_t limit = int64_t(s.columns) + extra;
    if (column < 0 || column >= limit) {
        std::fprintf(stderr, "%s : col %d >= col_vertices %lld\n", op, column, static_cast<long long>(limit));
        return false;
    }
    return true;
}

// Writes one assignment spread over several lines. `head` is its open beginning and must carry no
// semicolon, since the last attrb line ends the statement. difint and difcol come first because
// the attrb lines read them: an intensity of 0.75 leaves 0.25 for reflect.
void write_colour(const Colour& c, const char* head)
{
    script_printf("difint = %f;", double(c.intensity));
    script_printf("difcol = color(%f,%f, %f);", double(c.red), double(c.green), double(c.blue));
    script_printf("%s", head);
    script_printf("# attrb(reflect, 1.0 - difint, 0.5 * difcol + grey)");
    script_printf("# attrb(diffrefl, difint, difcol, 0.2*difcol) ;");
}

// Pass 0 writes the colours and map operations, pass 1 the plain values, newest first in both.
// Value 1, value 2 and colour 101, queued in that order, come out as colour 101, value 2, value 1.
// The queue is emptied at the end, so an operation is written for one target only.
void write_attribute_ops(const char* target)
{
    Writer& s = w();
    for (int pass = 0; pass < 2; ++pass) {
        for (const AttributeOp& op : s.attribute_ops) {
            if ((op.kind == 1) != (pass == 1))
                continue;
            switch (op.kind) {
            case 1:
                script_printf("setattributevalue(%s, %d, %f);", target, op.index, double(op.a));
                break;
            case 2:
                script_printf("setattributecolor(%s, %d, %f, %f, %f);", target, op.index, double(op.a),
                              double(op.b), double(op.c));
                break;
            case 3:
                script_printf("rotatemap(%s, %d, %d, %f);", target, op.index, op.arg, double(op.a));
                break;
            case 4:
                script_printf("scalemap(%s, %d, %d, %f);", target, op.index, op.arg, double(op.a));
                break;
            case 5:
                script_printf("translatemap(%s, %d, %f, %f, %f);", target, op.index, double(op.a),
                              double(op.b), double(op.c));
                break;
            default:
                break;
            }
        }
    }
    s.attribute_ops.clear();
}

// The finished part: the polymesh or NURBS surface with its colour or
// attribute file and attribute operations becomes "yotsurf".
void finish_surface(const char* make, const char* source)
{
    Writer& s = w();
    char head[64];
    if (s.surface_colour.pending) {
        std::snprintf(head, sizeof head, "%s = %s( %s ) ", kSurf, make, source);
        write_colour(s.surface_colour, head);
    } else {
        script_printf("%s = %s( %s ) ;", kSurf, make, source);
    }
}

void finish_polymesh_part()
{
    Writer& s = w();
    // The flag is read here and not in new_polymesh, so polsolid_mode still counts after the mesh
    // has been begun, until the part is finished.
    script_printf("polsolid( %s, %c );", kPol, s.polsolid);
    finish_surface("polsol", kPol);
    s.surface_colour.pending = false;
    if (!s.surface_file.empty()) {
        script_printf("getattributesfromfile(%s, \"%s\");", kSurf, s.surface_file.c_str());
        s.surface_file.clear();
    }
    write_attribute_ops(kSurf);
}

// Leaves the pending colour and the attribute file set: they are cleared
// when the next part starts or the solid ends.
void finish_nurbs_part()
{
    Writer& s = w();
    finish_surface("nurbssol", kNus);
    if (!s.surface_file.empty())
        script_printf("getattributesfromfile(%s, \"%s\");", kSurf, s.surface_file.c_str());
    write_attribute_ops(kSurf);
}

// The finisher assigns yotsurf, which then goes into yotsol. The first part assigns yotsol afresh,
// dropping what the previous solid left there; later parts are added with $+.
void finish_part()
{
    Writer& s = w();
    if (s.finisher == Finisher::Polymesh)
        finish_polymesh_part();
    else if (s.finisher == Finisher::Nurbs)
        finish_nurbs_part();
    if (s.part_count == 1)
        script_printf("%s = %s;", kSol, kSurf);
    else
        script_printf("%s = %s $+ %s;", kSol, kSol, kSurf);
}

void finish_solid_body()
{
    Writer& s = w();
    // Has to come first: it completes yotsol, and a polymesh part clears the surface colour and
    // file that the tests below look at.
    finish_part();
    // In a solid of one part, a surface colour still pending holds back the solid's colour; with
    // more parts the solid's colour is written regardless. A NURBS part leaves its colour pending
    // for this test, while a polymesh part has already cleared it.
    if (s.solid_colour.pending && (s.part_count > 1 || !s.surface_colour.pending)) {
        char head[64];
        std::snprintf(head, sizeof head, "%s = %s ", kSol, kSol);
        write_colour(s.solid_colour, head);
    }
    if (!s.solid_file.empty() && (s.part_count > 1 || s.surface_file.empty()))
        script_printf("getattributesfromfile(%s, \"%s\");", kSol, s.solid_file.c_str());
    script_printf("setoprt(%s, solcol);", kSol);
    write_attribute_ops(kSol);
}

// A new part of the current solid: the previous part is finished first.
void start_part()
{
    Writer& s = w();
    if (s.part_count > 0)
        finish_part();
    // Raised only after finish_part, which needs the number of the part it closes to choose
    // between assigning and joining.
    ++s.part_count;
}

// Writes the lights newest first, then drops them. The first assigns globlit; the others end in
// #globlit, so the value built up so far is carried on in the new one.
void write_lights()
{
    Writer& s = w();
    bool first = true;
    for (const Light& l : s.lights) {
        const float* v = l.values;
        script_printf(first ? "`editlit = globlit = attrb(%d,%f,point(%f,%f,%f),point(%f,%f,%f));"
                            : "`editlit = globlit = attrb(%d,%f,point(%f,%f,%f),point(%f,%f,%f))#globlit;",
                      l.type, double(v[6]), double(v[3]), double(v[4]), double(v[5]), double(v[0]),
                      double(v[1]), double(v[2]));
        first = false;
        script_printf("putnatr(globsol, light, globlit);");
        script_printf("editlit } '%s';", l.name.c_str());
        // A spot light is written like the others first and then amended through editlit, so this
        // has to follow the lines that set editlit up.
        if (l.spot)
            script_printf("amodatr(`editlit, 2, attrb(lspot, %f, %f, point(%f, %f, %f), point(%f, %f, %f)));",
                          double(v[10]), double(v[11]), double(v[0]), double(v[1]), double(v[2]),
                          double(v[7]), double(v[8]), double(v[9]));
    }
    s.lights.clear();
}

// Walks the cameras newest first. Those with a frame of 0 or above become calls of the script
// macro fixcameratrf; of the static ones only the first met, which is the one added last, is
// written.
void write_cameras()
{
    Writer& s = w();
    for (const CameraKey& c : s.cameras) {
        if (c.frame >= 0) {
            if (s.keyed_camera_macro) {
                s.keyed_camera_macro = false;
                // The lines pass through script_printf as formats, so %%1 reaches the script as
                // %1. The parameters follow the call below: %1 to %3 are the position, %4 the
                // zoom, %5 to %7 pan, tilt and roll, %8 the frame. Change both together.
                static const char* const macro[] = {
                    "fixcameratrf = \"turnon(newanis);", "\tdoinitseq();", "\tcamposx(zwindow, %%1);",
                    "\tcamposy(zwindow, %%2);", "\tcamposz(zwindow, %%3);",
                    "\tnewcamzoom(zwindow, /tan( 0.5*%%4 ) );", "\tcampan(zwindow, %%5);",
                    "\tcamtilt(zwindow, %%6);", "\tcamroll(zwindow, %%7);", "\tfixcamtrf(zwindow, %%8);",
                    "\tturnof(newanis);\";",
                };
                for (const char* line : macro)
                    script_printf(line, 0);
            }
            script_printf("fixcameratrf(%f,%f,%f, %f, %f,%f,%f, %d);", double(c.x), double(c.y), double(c.z),
                          double(c.zoom), double(c.pan), double(c.tilt), double(c.roll), c.frame);
            continue;
        }
        if (!s.static_camera)
            continue;
        s.static_camera = false;
        if (s.render) {
            // The matrix is written column by column: the three axes, then the position from the
            // fourth column.
            double m[3][4];
            camera_transform(c, m);
            script_printf("camtraf(transf(point(%f,%f,%f),point(%f,%f,%f),point(%f,%f,%f),point(%f,%f,%f)));",
                          m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2],
                          m[0][3], m[1][3], m[2][3]);
            script_printf("camzoom(/tan( 0.5*%f ) );", double(c.zoom));
        } else {
            script_printf("camposx(zwindow, %f);", double(c.x));
            script_printf("camposy(zwindow, %f);", double(c.y));
            script_printf("camposz(zwindow, %f);", double(c.z));
            script_printf("newcamzoom(zwindow, /tan( 0.5*%f ) );", double(c.zoom));
            script_printf("campan(zwindow, %f);", double(c.pan));
            script_printf("camtilt(zwindow, %f);", double(c.tilt));
            script_printf("camroll(zwindow, %f);", double(c.roll));
        }
    }
}

// With nothing set, no line is written outside render mode; in render mode the zero defaults give
// point(0,0,0), which is black.
void write_background(const Background& b, const char* op)
{
    if (!b.set && !w().render)
        return;
    if (b.is_map)
        script_printf("%s(tiffmap(\"%s\"));", op, b.map.c_str());
    else
        script_printf("%s(point(%f,%f,%f));", op, double(b.red), double(b.green), double(b.blue));
}

void write_backcolor() { write_background(w().back, "backcolor"); }
void write_environmentcolor() { write_background(w().environment, "environmentcolor"); }

// Render mode only: the picture's size and the size of its tape file.
void write_rendersize()
{
    const Writer& s = w();
    if (!s.render)
        return;
    script_printf("rendersize(point(%d.0,%d.0,0.0));", s.render_width, s.render_height);
    // Starting with 3LL makes the whole product 64 bits wide, so a large picture does not overflow
    // an int. The default 400 by 300 gives 360000.
    script_printf("tapefilesize(%lld);", 3LL * s.render_height * s.render_width);
}

// When set: the resolution, second stored value first.
void write_resolution()
{
    const Writer& s = w();
    if (s.resolution_set)
        script_printf("resolution(%d,%d);", s.resolution[1], s.resolution[0]);
}

void write_render_filename()
{
    const Writer& s = w();
    if (s.render)
        script_printf("renderfilename(\"%s\");", s.render_name.c_str());
}

// A colour inside a map entry selects that entry's attribute file; any other becomes the pending
// colour. Only one of the two is touched, so an earlier colour survives a map hit and an earlier
// file survives a miss. The lookup happens at the call, so the map must be read before.
void set_diffuse(Colour& colour, std::string& file, float red, float green, float blue, float intensity)
{
    if (const mapentry* e = find_mapentry(red, green, blue)) {
        file = e->name;
        return;
    }
    colour = Colour{true, red, green, blue, intensity};
}

// Map operations accept the indexes of both setattributevalue (1 to 7) and setattributecolor (101
// to 107).
bool map_index(int32_t index) { return (index >= 1 && index <= 7) || (index >= 101 && index <= 107); }

void add_attribute_op(const AttributeOp& op) { w().attribute_ops.push_front(op); }

void finish_script_at_exit() { finish_script(); }

} // namespace

// new_polymesh writes this flag into the mesh and set_normal refuses normals while it is F, so
// switch it before the mesh is begun, not between the mesh and its normals.
void normal_mode(int flag) { w().normal = flag ? 'T' : 'F'; }

char normal_flag() { return w().normal; }

int uv_mode(int flag)
{
    w().uv = flag ? 'T' : 'F';
    return flag;
}

int polsolid_mode(int flag)
{
    w().polsolid = flag ? 'T' : 'F';
    return flag;
}

void new_polymesh(int32_t vertex_count, int32_t face_count)
{
    Writer& s = w();
    // The order is fixed: write_prologue opens the script and switches both modes off, start_part
    // finishes the previous part with its old finisher, and only then may the state of the new
    // mesh be stored.
    write_prologue();
    start_part();
    s.vertex_count = vertex_count;
    s.face_count = face_count;
    s.mesh_mode = true;
    s.finisher = Finisher::Polymesh;
    if (vertex_count > 0)
        script_printf("%s = polymesh( %d, %d, %c, %c);", kPol, vertex_count, face_count, s.normal, s.uv);
}

void set_vertex(int32_t index, float x, float y, float z)
{
    if (mesh_index_ok("set_vertex", index, w().vertex_count, "num_vertices"))
        script_printf("polvertex( %s, %d, point(%f, %f, %f));", kPol, index, double(x), double(y), double(z));
}

void set_normal(int32_t index, float x, float y, float z)
{
    if (w().normal == 'F') {
        std::fprintf(stderr, "warning normal defined after normal_mode(FALSE);\n");
        return;
    }
    if (mesh_index_ok("set_normal", index, w().vertex_count, "num_vertices"))
        script_printf("polnormal( %s, %d, point(%f, %f, %f));", kPol, index, double(x), double(y), double(z));
}

void set_uv(int32_t index, float u, float v)
{
    if (w().uv == 'F') {
        std::fprintf(stderr, "warning uv defined after uv_mode(FALSE);\n");
        return;
    }
    if (mesh_index_ok("set_uv", index, w().vertex_count, "num_vertices"))
        script_printf("poluv( %s, %d, point(%f, %f, 0.0));", kPol, index, double(u), double(v));
}

void set_triangle(int32_t index, int32_t i, int32_t j, int32_t k)
{
    if (mesh_index_ok("set_triangle", index, w().face_count, "num_faces"))
        script_printf("poltriangle( %s, %d, point(%d, %d, %d));", kPol, index, i, j, k);
}

void new_nurbs(int32_t operator_type, int32_t surface, int32_t rows, int32_t columns, int32_t row_order,
               int32_t column_order)
{
    static const char* const operators[] = {nullptr, "sweepoper", "swingoper", "ruledoper"};
    Writer& s = w();
    // Refused before any state changes, so the object begun earlier stays current.
    if (operator_type < 0 || operator_type > 3) {
        std::fprintf(stderr, "new_nurbs : unknown operator type %d\n", operator_type);
        return;
    }
    write_prologue();
    // A curve (surface 0, type 0) belongs to the part already open and starts none. For a new part
    // the colour and file are dropped after start_part, which still writes them for the part
    // before; they must therefore be set after the surface is begun.
    if (surface || operator_type) {
        start_part();
        s.surface_colour.pending = false;
        s.surface_file.clear();
    }
    s.surface = surface;
    s.rows = rows;
    s.columns = columns;
    s.row_order = row_order;
    s.column_order = column_order;
    // Set after write_prologue, which switches the mode off.
    s.nurbs_mode = true;
    s.finisher = Finisher::Nurbs;
    if (operator_type)
        script_printf("%s = makeoper( %s, opnu, tanu );", kNus, operators[operator_type]);
    else
        script_printf("%s = newnurbs( 0, %d, %d, 0, %d, %d );", surface ? kNus : kNuc, rows, columns, row_order,
                      column_order);
}

void new_nurbs_surface(int32_t rows, int32_t columns, int32_t row_order, int32_t column_order)
{
    Writer& s = w();
    // Cleared for the new surface, so trim_curves and clock_trim_mode have to be called after this
    // and before the first trim curve.
    s.trim = s.clock_trim = s.constructor = false;
    new_nurbs(0, 1, rows, columns, row_order, column_order);
}

void new_nurbs_curve(int32_t count, int32_t order)
{
    // The curve belongs to the surface or operator it is linked to: the
    // checks of its points and knots use its own sizes.
    new_nurbs(0, 0, 0, count, 0, order);
    // At most one of the two calls writes anything, and a curve begun with neither trim nor
    // constructor set stays unlinked. They follow new_nurbs because they refer to the yotnuc it
    // has just assigned.
    link_trim_curve();
    link_constructor_curve();
}

void new_nurbs_constructor(int32_t type)
{
    Writer& s = w();
    // Type 0 is refused here because new_nurbs would take it for a plain curve.
    if (type < 1 || type > 3) {
        std::fprintf(stderr, "new_nurbs_constructor : unknown type %d\n", type);
        return;
    }
    new_nurbs(type, 0, 0, 0, 0, 0);
    s.trim = false;
    s.constructor = s.to_operator = s.first_curve = true;
}

// Switches from the operatornuptr chain to the targetptr chain, which the next curve opens. It
// works once per constructor, as only new_nurbs_constructor sets to_operator again.
void next_constructor_curve()
{
    Writer& s = w();
    if (!s.to_operator) {
        std::fprintf(stderr, "next_constructor_curve : already gone to next\n");
        return;
    }
    s.first_curve = true;
    s.to_operator = false;
}

void trim_curves()
{
    Writer& s = w();
    s.trim = false;
    // A curve sets surface to 0, so for a surface this call belongs before the first trim curve.
    // It is also accepted after a constructor, whose curve linking it ends.
    if (!s.surface && !s.constructor) {
        std::fprintf(stderr, "%s : not in nurbs surface mode\n", "trim_curves");
        return;
    }
    s.trim = s.first_curve = true;
    s.constructor = false;
}

// Read only when the first curve of a trim chain is linked; later curves of that chain do not look
// at it.
void clock_trim_mode(int flag) { w().clock_trim = flag != 0; }

void set_nusurf_vertex(int32_t row, int32_t column, float x, float y, float z, float wt)
{
    if (!nurbs_surface_ok("set_nusurf_vertex", row, column, 0, 0))
        return;
    script_printf("nurbspoint( %s, 0, %d, %d, point( %f, %f, %f ) );", kNus, row, column, double(x), double(y),
                  double(z));
    script_printf("nurbsweight( %s, 0, %d, %d, %f, F );", kNus, row, column, double(wt));
}

void set_nucurv_vertex(int32_t index, float x, float y, float z, float wt)
{
    if (!nurbs_curve_ok("set_nucurv_vertex", index, 0))
        return;
    script_printf("nurbspoint( %s, 0, %d, %d, point( %f, %f, %f ) );", kNuc, 0, index, double(x), double(y),
                  double(z));
    script_printf("nurbsweight( %s, 0, %d, %d, %f, F );", kNuc, 0, index, double(wt));
}

void set_nusurf_knot(int row_direction, int32_t index, float value)
{
    Writer& s = w();
    // A direction has as many knots as points plus its order: 4 rows of order 3 admit row knots 0
    // to 6. The other direction gets index 0 and an extra of 1, so that even a size of 0 passes.
    const bool ok = row_direction ? nurbs_surface_ok("set_nusurf_knot", index, 0, s.row_order, 1)
                                  : nurbs_surface_ok("set_nusurf_knot", 0, index, 1, s.column_order);
    if (ok)
        script_printf("nurbsknot( %s, %d, %d, %f );", kNus, row_direction ? 1 : 2, index, double(value));
}

void set_nucurv_knot(int32_t index, float value)
{
    // Direction 2 is the column direction, where a curve keeps its points.
    if (nurbs_curve_ok("set_nucurv_knot", index, w().column_order))
        script_printf("nurbsknot( %s, %d, %d, %f );", kNuc, 2, index, double(value));
}

// The first curve is assigned to yotnut and hung on the surface through trimsptr. Later ones are
// attached to yotnut through nextptr, and yotnut itself is not assigned again within the chain.
void link_trim_curve()
{
    Writer& s = w();
    if (!s.trim)
        return;
    if (s.first_curve) {
        script_printf("%s = %s;", kNut, kNuc);
        script_printf("nurbsnuptr( %s, trimsptr, %s, T, F );", kNus, kNut);
        if (s.clock_trim)
            script_printf("nurbsflags( %s, clocktrim, 0 );", kNut);
        else
            script_printf("nurbsflags( %s, 0, clocktrim );", kNut);
        s.first_curve = false;
    } else {
        script_printf("nurbsnuptr( %s, nextptr, %s, T, T );", kNut, kNuc);
    }
}

// Works like the trim chain, but through yotnuco and on the operator held in yotnus.
void link_constructor_curve()
{
    Writer& s = w();
    if (!s.constructor)
        return;
    if (s.first_curve) {
        script_printf("%s = %s;", kNuco, kNuc);
        script_printf("nurbsnuptr( %s, %s, %s, T, F );", kNus, s.to_operator ? "operatornuptr" : "targetptr",
                      kNuco);
        s.first_curve = false;
    } else {
        script_printf("nurbsnuptr( %s, nextptr, %s, T, T );", kNuco, kNuc);
    }
}

// Holds for the open solid only: end_solid replaces it with a numbered name.
void set_solid_name(const char* name) { w().solid_name = bounded(name, kSolidNameMax, "set_solid_name"); }

void set_surface_diffuse(float red, float green, float blue, float intensity)
{
    set_diffuse(w().surface_colour, w().surface_file, red, green, blue, intensity);
}

void set_solid_diffuse(float red, float green, float blue, float intensity)
{
    set_diffuse(w().solid_colour, w().solid_file, red, green, blue, intensity);
}

// Null withdraws the file, since bounded makes it an empty name and the finishers skip those.
void set_surface_attributes_file(const char* name)
{
    w().surface_file = bounded(name, kAttributeNameMax, "set_surface_attributes_file");
}

void set_solid_attributes_file(const char* name)
{
    w().solid_file = bounded(name, kAttributeNameMax, "set_solid_attributes_file");
}

void end_solid()
{
    Writer& s = w();
    finish_solid_body();
    script_printf("%s}'%s';", kSol, s.solid_name.c_str());
    if (s.solid_count == 0)
        script_printf("%s = %s;", kSusol, kSol);
    else
        script_printf("%s = %s $ %s;", kSusol, kSusol, kSol);
    ++s.solid_count;
    // Back at 0, the next part neither finishes an old one nor joins it, but assigns yotsol
    // afresh.
    s.part_count = 0;
    s.surface_colour.pending = s.solid_colour.pending = false;
    s.surface_file.clear();
    s.solid_file.clear();
    char name[16];
    // Padded to four digits: after the first solid the count is 1 and the next default name is
    // s0001.
    std::snprintf(name, sizeof name, "s%.4d", s.solid_count);
    s.solid_name = name;
}

// An entry is six numbers, low and high for red, green and blue in turn, then a name. The old map
// is dropped first, even when the new file cannot be opened, and pointers from find_mapentry end
// with it. Entries before a malformed one are kept although 1 is returned.
int read_mapentries(const char* file_name)
{
    Writer& s = w();
    s.map.clear();
    if (!file_name)
        return 0;
    std::FILE* f = std::fopen(file_name, "r");
    if (!f)
        return 1;
    int result = 0;
    for (;;) {
        mapentry e{};
        const int n = std::fscanf(f, "%f %f %f %f %f %f %10s", &e.low[0], &e.high[0], &e.low[1], &e.high[1],
                                  &e.low[2], &e.high[2], e.name);
        // EOF means that the text ended before another entry began; an entry cut off after its
        // first number gives a count below 7 and is malformed.
        if (n == EOF)
            break;
        if (n != 7) {
            // A word where a number belongs (or a name longer than ten
            // characters, whose rest would be read as the next number):
            // reading stops here instead of scanning the same text forever.
            std::fprintf(stderr, "read_mapentries : entry %zu of %s is malformed; the map ends before it\n",
                         s.map.size() + 1, file_name);
            result = 1;
            break;
        }
        s.map.push_back(e);
    }
    std::fclose(f);
    return result;
}

// Bounds are inclusive and the first match in file order wins, so a narrow range has to stand
// before a wide one that contains it. A range of 0.25 to 0.5 takes in both ends.
const mapentry* find_mapentry(float red, float green, float blue)
{
    const float v[3] = {red, green, blue};
    for (const mapentry& e : w().map) {
        bool inside = true;
        for (int i = 0; i < 3; ++i)
            inside = inside && e.low[i] <= v[i] && v[i] <= e.high[i];
        if (inside)
            return &e;
    }
    return nullptr;
}

void setattributevalue(int32_t index, float value)
{
    if (index < 1 || index > 7) {
        std::fprintf(stderr, "Illegal type index: %d in setattributevalue:\n", index);
        return;
    }
    add_attribute_op({1, index, value, 0, 0, 0});
}

void setattributecolor(int32_t index, float a, float b, float c)
{
    if (index < 101 || index > 107) {
        std::fprintf(stderr, "Illegal type index: %d in setattributecolor:\n", index);
        return;
    }
    add_attribute_op({2, index, a, b, c, 0});
}

void rotatemap(int32_t index, int32_t arg, float value)
{
    if (!map_index(index)) {
        std::fprintf(stderr, "Illegal type index: %d in rotatemap:\n", index);
        return;
    }
    add_attribute_op({3, index, value, 0, 0, arg});
}

void scalemap(int32_t index, int32_t arg, float value)
{
    if (!map_index(index)) {
        std::fprintf(stderr, "Illegal type index: %d in scalemap:\n", index);
        return;
    }
    add_attribute_op({4, index, value, 0, 0, arg});
}

void translatemap(int32_t index, float a, float b, float c)
{
    if (!map_index(index)) {
        std::fprintf(stderr, "Illegal type index: %d in translatemap:\n", index);
        return;
    }
    add_attribute_op({5, index, a, b, c, 0});
}

// Reads seven numbers from `values`. The switch is folded into the type: type 1 is stored as 4105
// when on and as 3593 when off.
void add_light(const char* name, int32_t type, const float values[7], int on)
{
    Light l;
    l.name = name ? name : "";
    l.type = type + (on ? 4104 : 3592);
    std::memcpy(l.values, values, 7 * sizeof(float));
    w().lights.push_front(std::move(l));
}

void add_spotlight(const char* name, int32_t type, const float values[12], int on)
{
    add_light(name, type, values, on);
    // add_light has just put the new light at the front, so this is the one to extend to twelve
    // numbers.
    Light& l = w().lights.front();
    std::memcpy(l.values, values, 12 * sizeof(float));
    l.spot = true;
}

void add_static_camera(float x, float y, float z, float zoom, float pan, float tilt, float roll)
{
    // Frame -1 marks a static camera; write_cameras takes 0 and above as keyed.
    add_camera_key(x, y, z, zoom, pan, tilt, roll, -1);
}

// Returns the camera added before this one, static or keyed, or null for the first. The pointer
// stays good while more cameras are added, because a deque does not move its elements on
// push_front; a vector would.
const CameraKey* add_camera_key(float x, float y, float z, float zoom, float pan, float tilt, float roll,
                                int32_t frame)
{
    Writer& s = w();
    const CameraKey* previous = s.cameras.empty() ? nullptr : &s.cameras.front();
    s.cameras.push_front(CameraKey{x, y, z, zoom, pan, tilt, roll, frame});
    return previous;
}

void set_render_mode() { w().render = true; }

void set_render_filename(const char* name)
{
    w().render_name = bounded(name, kRenderNameMax, "set_render_filename");
}

void set_resolution(int32_t a, int32_t b)
{
    Writer& s = w();
    s.resolution[0] = a;
    s.resolution[1] = b;
    s.resolution_set = true;
}

void set_rendersize(int32_t width, int32_t height)
{
    w().render_width = width;
    w().render_height = height;
}

void set_backcolor(float red, float green, float blue) { w().back = Background{true, false, red, green, blue, {}}; }

void set_environmentcolor(float red, float green, float blue)
{
    w().environment = Background{true, false, red, green, blue, {}};
}

void set_backcolor_map(const char* name)
{
    Background& b = w().back;
    b.set = b.is_map = true;
    b.map = name ? name : "";
}

void set_environmentcolor_map(const char* name)
{
    Background& b = w().environment;
    b.set = b.is_map = true;
    b.map = name ? name : "";
}

// Angles are in degrees; k is pi/180. The left 3x3 block applies roll about z, then tilt about x,
// then pan about y to a column vector, and the last column is the position. Pan 90 with no tilt or
// roll gives, up to rounding, the rows (0,0,1,x), (0,1,0,y), (-1,0,0,z).
void camera_transform(const CameraKey& c, double m[3][4])
{
    const double k = 0.017453292519943295;
    const double p = c.pan * k, t = c.tilt * k, r = c.roll * k;
    const double sp = std::sin(p), cp = std::cos(p), st = std::sin(t), ct = std::cos(t), sr = std::sin(r),
                 cr = std::cos(r);
    const double rows[3][4] = {
        {cr * cp + sr * sp * st, cr * sp * st - sr * cp, sp * ct, c.x},
        {sr * ct, cr * ct, -st, c.y},
        {sr * cp * st - cr * sp, cr * cp * st + sr * sp, cp * ct, c.z},
    };
    std::memcpy(m, rows, sizeof rows);
}

// Prepares for a new script but keeps the settings not named here, such as cameras, backgrounds,
// the colour map and render settings. finish_registered also stays, so the next prologue does not
// register the exit routine again.
void reset_script_writer()
{
    Writer& s = w();
    s.prologue_pending = true;
    s.vertex_count = s.face_count = s.part_count = s.solid_count = 0;
    s.surface_colour.pending = s.solid_colour.pending = false;
    s.mesh_mode = s.nurbs_mode = false;
    s.normal = 'T';
    s.uv = s.polsolid = 'F';
    reset_script_output();
}

// Assigns into the existing object, so references from w() stay valid, but pointers to cameras and
// map entries do not.
void reset_script_writer_all()
{
    w() = Writer{};
}

void write_prologue()
{
    Writer& s = w();
    if (s.prologue_pending) {
        s.prologue_pending = false;
        static const char* const lines[] = {
            "getattributesfromfile = \"",
            "\tpars() > 2 ? cancelatr( %%1 , %%3 ) : 0;",
            "\tb = getsol(\"\"\"\"#%%2#\"\"_a\"\");",
            "\ttrncol = &getnatr( b , transcol);",
            "\ttrnind = &getnatr( b , refrind );",
            "\tatr    = &#b;",
            "\tgetatrop(trncol, -1) _= 0 ? 0 : putnatr(%%1, transcol, trncol);",
            "\tgetatrop(trnind, -1) _= 0 ? 0 : putnatr(%%1, refrind, trnind);",
            "\t%%1 # atr\";\n",
            "nonoperator    = 0;",
            "sweepoper      = 1;",
            "swingoper      = 2;",
            "ruledoper      = 7;",
            "opnu = newnurbs( 0, 0, 2 );",
            "nurbspoint( opnu, 0, 0, 1, point( 0, 0, 1 ) );",
            "tanu = &opnu;",
        };
        script_printf("saveeol = eolmode();");
        script_printf("eolmode(F); echo(%c);\n", s.echo ? 'T' : 'F');
        // Printed as formats, so %%1 in the macro text comes out as %1.
        for (const char* line : lines)
            script_printf(line, 0);
        // Registered once per process: a reset writer closes its new scene
        // through the same routine.
        if (finish_at_exit() && !s.finish_registered) {
            s.finish_registered = true;
            std::atexit(finish_script_at_exit);
        }
    }
    // Done on every call, not just the first, so that the caller can then switch on the one mode
    // it needs.
    s.mesh_mode = s.nurbs_mode = false;
}

// Closes the solid still open, so end_solid belongs between two solids and not after the last one.
// A script with a single solid uses yotsol directly; otherwise the last solid is joined to
// yotsusol first.
void finish_script()
{
    Writer& s = w();
    // Chosen before end_solid runs, because that call raises solid_count.
    const char* whole = s.solid_count == 0 ? kSol : kSusol;
    if (s.solid_count == 0)
        finish_solid_body();
    else
        end_solid();
    script_printf(s.render ? "globsol = %s;" : "fgetsol(%s);", whole);
    write_lights();
    if (!s.cameras.empty())
        write_cameras();
    write_backcolor();
    write_environmentcolor();
    write_rendersize();
    write_resolution();
    write_render_filename();
    // Restores the eolmode that write_prologue saved in saveeol.
    script_printf("echo(F); eolmode(saveeol);");
    if (s.render) {
        // Comes last because the size, file name, lights and cameras of the picture have to be in
        // the script before it renders, and exit() ends it.
        script_printf("rendertofile(globsol);");
        script_printf("exit();");
    }
}
