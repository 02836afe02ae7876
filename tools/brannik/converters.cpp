/*
 * Turns one drawing entity at a time into script lines that build a solid named sol. A converter
 * calls read_entity, which fills the shared cv().entity and returns an index, then writes the
 * shape and the scale, rotate, translate and orient steps it needs, and ends by handing the index
 * to add_solid_to_list. The entity record is shared, so its fields hold good only until the next
 * read. Lines without thickness and inserts that cannot be placed return early and add nothing.
 */
#include "converters.h"

#include "base/escapebytes.h"
#include "channel.h"
#include "entity.h"
#include "lists.h"
#include "prologue.h"
#include "state.h"

#include <climits>
#include <cmath>

namespace brannik {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Names the corners p0000 to p0003 in the order given, with z set to 0, since the height is
// applied after the prism is made. Both callers trace corners 0, 1, 3, 2: convert_solid swaps the
// last two here and joins the points in sequence, while convert_trace passes them in order and
// swaps in its splines.
void write_outline_points(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d)
{
    script_printf("p0000 = point( %lf , %lf , %lf );", double(a.x), double(a.y), 0.0);
    script_printf("p0001 = point( %lf , %lf , %lf );", double(b.x), double(b.y), 0.0);
    script_printf("p0002 = point( %lf , %lf , %lf );", double(c.x), double(c.y), 0.0);
    script_printf("p0003 = point( %lf , %lf , %lf );", double(d.x), double(d.y), 0.0);
}

// The mesh of a line: its two end points and the same points moved along
// the extrusion by the thickness.
void write_line_quad()
{
    DxfEntity& e = cv().entity;
    const Vec3 p1 = e.corners[0];
    const Vec3 p2 = e.corners[1];
    Vec3 dir = e.extrusion;
    // A drawing without groups 210-230 extrudes along z.
    if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f)
        dir.z = 1;
    e.orientation = dir;
    const float t = e.thickness;
    const Vec3 q[4] = {
        p1, p2,
        {p1.x + t * dir.x, p1.y + t * dir.y, p1.z + t * dir.z},
        {p2.x + t * dir.x, p2.y + t * dir.y, p2.z + t * dir.z},
    };
    script_printf("yotpol= polymesh( 4 , 2 , F , F );");
    for (int i = 0; i < 4; ++i)
        script_printf("polvertex( yotpol, %d , point( %f , %f , %f ) );", i, double(q[i].x),
                      double(q[i].y), double(q[i].z));
    script_printf("poltriangle( yotpol, 0 , point( 0 , 1 , 3 ) );");
    script_printf("poltriangle( yotpol, 1 , point( 3 , 2 , 0 ) );");
    script_printf("sol = polsol( yotpol );");
}

int32_t clamp_count(float v)
{
    // The tests are negated so that a NaN, which fails every such comparison, also ends here and
    // yields INT32_MAX. The float constant rounds up to 2147483648, so a value that passes both
    // tests fits: 3e9 is clamped, 2.9 becomes 2.
    if (!(v < 2147483647.0f))
        return INT32_MAX;
    if (!(v > -2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

} // namespace

void convert_text(std::FILE* in)
{
    Converter& c = cv();
    script_printf("fontsol = Defcube();");
    const int32_t index = read_entity(in);
    DxfEntity& e = c.entity;
    e.kind = kKindText;
    e.vertex_count = 0;
    const std::string text = script_safe(c.text);
    // Inside a block the line becomes part of the quoted macro text that convert_blocks opens, so
    // its own quotes are doubled.
    if (c.section == kBlocks)
        script_printf("dxfsolstr( TextType ,\"\"%s\"\");", text.c_str());
    else
        script_printf("dxfsolstr( TextType ,\"%s\");", text.c_str());
    script_printf("sol = &fontsol;");
    script_printf("translate(0,0.5,0.5)@sol;");
    // A zero thickness would flatten the solid in the z scale below, so it becomes 0.001; exactly
    // 1 is treated the same way.
    if (e.thickness == 0.0f || e.thickness == 1.0f)
        e.thickness = 0.001f;
    scale_suffix(e.size, e.size, e.thickness);
    rotate_suffix(e.angle);
    translate_suffix(e.point.x, e.point.y, e.point.z);
    orient_suffix(e.orientation.x, e.orientation.z);
    add_solid_to_list(index);
}

void convert_solid(std::FILE* in)
{
    const int32_t index = read_entity(in);
    DxfEntity& e = cv().entity;
    script_printf("0:solid;");
    write_outline_points(e.corners[0], e.corners[1], e.corners[3], e.corners[2]);
    script_printf("pn = ");
    script_printf("spline( p0000 , p0001 , bezier1 )#");
    script_printf("spline( p0001 , p0002 , bezier1 )#");
    script_printf("spline( p0002 , p0003 , bezier1 )#");
    script_printf("spline( p0003 , p0000 , bezier1 );");
    script_printf("sol = translate(0,0,0.5)@prism(pn);");
    scale_suffix(e.size, e.size, e.thickness);
    rotate_suffix(e.angle);
    translate_suffix(0, 0, e.point.z);
    orient_suffix(e.orientation.x, e.orientation.z);
    add_solid_to_list(index);
}

void convert_trace(std::FILE* in)
{
    const int32_t index = read_entity(in);
    DxfEntity& e = cv().entity;
    write_outline_points(e.corners[0], e.corners[1], e.corners[2], e.corners[3]);
    script_printf("0:trace;");
    script_printf("pn = ");
    script_printf("spline( p0000 , p0001 , bezier1 )#");
    script_printf("spline( p0001 , p0003 , bezier1 )#");
    script_printf("spline( p0003 , p0002 , bezier1 )#");
    script_printf("spline( p0002 , p0000 , bezier1 );");
    if (e.thickness == 0.0f)
        e.thickness = 0.001f;
    script_printf("sol = scale(lz,%f)@translate(0,0,0.5)@prism( pn );", double(e.thickness));
    add_solid_to_list(index);
}

void convert_line(std::FILE* in)
{
    Converter& c = cv();
    const int32_t index = read_entity(in);
    // Without thickness the two moved points of the quad would coincide with the line's ends, so
    // no solid is written. The entity has been read by then, and the count limits the message to
    // the first such line.
    if (c.entity.thickness == 0.0f) {
        if (c.verbose && c.skipped_2d_lines == 0) {
            std::fprintf(stderr, "This 2Dline has no elevation or extrusion. ");
            std::fprintf(stderr, "MORV can't use 2DLINES.\n");
        }
        if (c.skipped_2d_lines < INT32_MAX)
            ++c.skipped_2d_lines;
        return;
    }
    write_line_quad();
    add_solid_to_list(index);
}

void convert_3dline(std::FILE* in)
{
    const int32_t index = read_entity(in);
    write_line_quad();
    add_solid_to_list(index);
}

void convert_circle(std::FILE* in)
{
    const int32_t index = read_entity(in);
    DxfEntity& e = cv().entity;
    e.kind = kKindCircle;
    e.vertex_count = 0;
    script_printf("sol = Defcylinder();");
    scale_suffix(e.size, e.size, e.thickness);
    translate_suffix(e.point.x, e.point.y, e.point.z);
    orient_suffix(e.orientation.x, e.orientation.z);
    add_solid_to_list(index);
}

// An arc becomes a thin ring sector: an outer arc of radius r, an inner one at 0.99 r and two
// short lines joining their ends. A radius of 100 gives a wall 1 unit thick.
void convert_arc(std::FILE* in)
{
    Converter& c = cv();
    const int32_t index = read_entity(in);
    DxfEntity& e = c.entity;
    float a = e.angle, b = e.end_angle;
    if (c.aunits != 3) {
        a = static_cast<float>(a * kPi / 180.0);
        b = static_cast<float>(b * kPi / 180.0);
    }
    float d = b - a;
    // The arc passes the zero angle, so a full turn is added. From 350 to 10 degrees: a = 6.109, b
    // = 0.175, b - a = -5.934, and d becomes 0.349, which is 20 degrees.
    if (a > b)
        d = static_cast<float>(double(b) - double(a) + 6.283185307179586);
    const float cx = e.point.x, cy = e.point.y, r = e.size;
    const float ri = 0.99f * r;
    auto at = [&](float radius, float angle, float& x, float& y) {
        x = static_cast<float>(cx + double(radius) * std::cos(double(angle)));
        y = static_cast<float>(cy + double(radius) * std::sin(double(angle)));
    };
    float six, siy, sox, soy, eix, eiy, eox, eoy;
    at(ri, a, six, siy);
    at(r, a, sox, soy);
    at(ri, b, eix, eiy);
    at(r, b, eox, eoy);
    // lijst.0 and lijst.1 are the inner and outer points at the end angle, lijst.2 and lijst.3 the
    // outer and inner points at the start angle; the prism line picks them by these positions.
    script_printf("lijst=[);");
    script_printf("lijst=lijst#[point(%5f,%5f,0.0) , point(%5f,%5f,0.0) );", double(eix), double(eiy),
                  double(eox), double(eoy));
    script_printf("lijst=lijst#[point(%5f,%5f,0.0) , point(%5f,%5f,0.0) );", double(sox), double(soy),
                  double(six), double(siy));
    script_printf(" arc1 = spline( point(%f,%f,0.0),point(%f,0,0),point(%f,%f,0),6 );", double(cx),
                  double(cy), double(r), double(a), double(d));
    // The inner arc starts at a + d with sweep -d, so it runs back to the angle where arc1 began.
    script_printf(" arc2 = spline( point(%f,%f,0.0),point(%f,0,0),point(%f,%f,0),6 );", double(cx),
                  double(cy), double(ri), double(a + d), double(-d));
    script_printf("sol = prism(arc1#spline(lijst.0,lijst.1,bezier1)#arc2#spline( lijst.2 , lijst.3  , bezier1 ) );");
    script_printf("translate(0,0,0.5)@sol;");
    if (e.thickness == 0.0f)
        e.thickness = 0.001f;
    script_printf("scale(lz,%f)@sol;", double(e.thickness));
    add_solid_to_list(index);
}

void convert_insert(std::FILE* in)
{
    Converter& c = cv();
    DxfEntity& e = c.entity;
    e.kind = kKindInsert;
    const int32_t index = read_entity(in);
    // For an insert, flags holds the column count and count_m, a float, the row count, hence the
    // clamping.
    int32_t columns = e.flags;
    int32_t rows = clamp_count(e.count_m);
    e.vertex_count = 0;
    const int32_t b = e.block_index;
    if (!e.has_block_name || b < 0) {
        std::fprintf(stderr, "brannik: INSERT of the unknown block \"%s\" is skipped\n",
                     e.has_block_name ? escape_bytes(c.block_name).c_str() : "");
        return;
    }
    const std::size_t bi = static_cast<std::size_t>(b);
    // convert_blocks defines Blocksol<n> only for a block that has solids, so an insert of an
    // empty one would name nothing. The size test comes first because it guards the indexing after
    // it.
    if (bi >= c.block_solids.size() || c.block_solids[bi] == 0 || c.block_flags[bi] == 16 ||
        c.block_flags[bi] == 32)
        return;
    // The insertion point's own z (inside a block definition the block base
    // point holds the same value).
    const float zb = e.point.z;

    if (columns == 0 && rows == 0) {
        script_printf("sol = &Blocksol%d;", b);
        scale_suffix(e.scale.x, e.scale.y, e.scale.z);
        rotate_suffix(e.angle);
        orient_suffix(e.orientation.x, e.orientation.z);
        translate_suffix(e.point.x, e.point.y, zb);
        add_solid_to_list(index);
        return;
    }
    if (columns < 0 || rows < 0)
        return;
    if (columns == 0)
        columns = 1;
    if (rows == 0)
        rows = 1;
    // The product of two int32_t counts fits long long. By the time the running total is added,
    // instances is known to be at most kMaxInsertInstances.
    const long long instances = static_cast<long long>(columns) * rows;
    if (instances > kMaxInsertInstances || c.insert_instances + instances > kMaxDrawingInsertInstances) {
        std::fprintf(stderr, "brannik: INSERT array of %d x %d instances of block \"%s\" exceeds %lld "
                             "instances (%lld in the whole drawing) and is skipped\n",
                     columns, rows, escape_bytes(c.block_name).c_str(), kMaxInsertInstances,
                     kMaxDrawingInsertInstances);
        return;
    }
    c.insert_instances += instances;
    const float a = c.aunits == 0 ? static_cast<float>(e.angle * kPi / 180.0) : e.angle;
    for (int32_t i = 0; i < columns; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            const float dx = e.column_spacing * static_cast<float>(i);
            const float dy = e.row_spacing * static_cast<float>(j);
            script_printf("sol = &Blocksol%d;", b);
            scale_suffix(e.scale.x, e.scale.y, e.scale.z);
            rotate_suffix(e.angle);
            // The grid offset is turned by the angle a, so rows and columns follow the rotation:
            // with a quarter turn, dx = 10 and dy = 0 give u = 0 and v = 10.
            const float u = static_cast<float>(dx * std::cos(double(a)) - dy * std::sin(double(a)));
            const float v = static_cast<float>(dx * std::sin(double(a)) + dy * std::cos(double(a)));
            translate_suffix(e.point.x + u, e.point.y + v, zb);
            orient_suffix(e.orientation.x, e.orientation.z);
            add_solid_to_list(index);
        }
    }
}

} // namespace brannik
