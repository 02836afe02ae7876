/*
 * Turns a POLYLINE entity and its VERTEX records into script text that leaves a solid in the
 * script variable sol. convert_polyline reads the entity, read_vertices collects the vertices and
 * write_polyline picks a form by the flags: a scaled cube, an extruded outline, a clipped 3D
 * polygon, a grid mesh or a polyface mesh. Only when that returns 0 is sol added to a layer or
 * block list. The steps share the record cv().entity; many helpers take vertices and vertex_count
 * from there and not as arguments, so it has to be filled before they run.
 */
#include "polyline.h"

#include "channel.h"
#include "dxfreader.h"
#include "entity.h"
#include "facemesh.h"
#include "lists.h"
#include "prologue.h"
#include "vectors.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace brannik {
namespace {

// Closed 3D polygons are clipped only up to this many vertices; polygon
// meshes beyond this many grid points get no net hint.
constexpr int32_t kMaxEarVertices = 300;
constexpr int64_t kMaxNetPoints = 20000;
// The miter of a wide polyline is at most this many half widths long (a
// reversal would otherwise divide by zero).
constexpr double kMiterLimit = 8.0;

// Set at the first polyline over the limit and not reset here, so the message comes once for the
// whole run and not once a polyline.
bool g_vertex_limit_reported = false;

// Offset of a segment with direction angle a for the half width h: the first
// outline lies at (x + ox, y - oy), the second at (x - ox, y + oy).
struct Offset {
    double x = 0, y = 0;
};

// The direction angle of the segment from `from` to `to`.
double segment_angle(const Vec3& from, const Vec3& to)
{
    const Vec3 d = nonzero_components(vector_difference(to, from));
    return std::atan2(double(d.y), double(d.x));
}

// With direction angle 0 and half 2 the offset is (0, 2): the first outline runs 2 below the
// segment and the second 2 above. The first outline thus lies to the right of the direction of
// travel, the second to the left.
Offset segment_offset(const Vec3& from, const Vec3& to, double half)
{
    const double a = segment_angle(from, to);
    return {std::sin(a) * half, std::cos(a) * half};
}

// Offset at an inner vertex: along the bisector of the two segments, long
// enough that both outlines keep the half width from their segments.
Offset miter_offset(const Vec3& prev, const Vec3& at, const Vec3& next, double half)
{
    // For a left turn from angle 0 to 90 degrees both sums are 1 and the divisor is 1, so the
    // offset is (half, half), the corner where the two shifted outlines meet. On a full reversal
    // the sums are about zero, and so is the offset, because the divisor stops at 2/64.
    const double a1 = segment_angle(prev, at);
    const double a2 = segment_angle(at, next);
    const double nx = std::sin(a1) + std::sin(a2), ny = std::cos(a1) + std::cos(a2);
    // |n1 + n2|^2 / 2 = 1 + cos(turn); the offset is (n1 + n2) h / (1 + cos(turn)).
    const double denom = std::max(1.0 + std::cos(a2 - a1), 2.0 / (kMiterLimit * kMiterLimit));
    return {nx * half / denom, ny * half / denom};
}

// printf formats for the first, the inner and the last point of outlines 1 and 2; each takes x and
// y as two floating-point values. A null first1 means that the lists are started empty by a line
// of their own and that the first point is appended with the inner format.
struct OutlineFormats {
    const char* first1;
    const char* first2;
    const char* mid1;
    const char* mid2;
    const char* last1;
    const char* last2;
};

// One offset serves both outlines because its signs are swapped between them. A `which` of 0 is
// the first point, 1 an inner one and any other value the last.
void write_pair(const OutlineFormats& f, int which, const Vec3& p, const Offset& o)
{
    const char* f1 = which == 0 ? f.first1 : which == 1 ? f.mid1 : f.last1;
    const char* f2 = which == 0 ? f.first2 : which == 1 ? f.mid2 : f.last2;
    script_printf(f1, p.x + o.x, p.y - o.y);
    script_printf(f2, p.x - o.x, p.y + o.y);
}

// The two outlines of a wide open polyline; returns the number of points of each.
long write_wide_outlines(const OutlineFormats& f)
{
    // Reads v[0] and v[1] without a test, so it needs at least two vertices; write_polyline calls
    // it with three or more.
    const DxfEntity& e = cv().entity;
    const auto& v = e.vertices;
    const int32_t n = e.vertex_count;
    if (f.first1 == nullptr)
        script_printf("lijst1 = lijst2 = [);");
    long points = 0;
    write_pair(f, f.first1 ? 0 : 1, v[0].point, segment_offset(v[0].point, v[1].point, v[0].start_width / 2.0));
    ++points;
    for (int32_t k = 1; k + 1 < n; ++k) {
        const Vec3& prev = v[static_cast<std::size_t>(k - 1)].point;
        const Vec3& at = v[static_cast<std::size_t>(k)].point;
        const Vec3& next = v[static_cast<std::size_t>(k + 1)].point;
        const float end_width = v[static_cast<std::size_t>(k - 1)].end_width;
        const float start_width = v[static_cast<std::size_t>(k)].start_width;
        // A vertex carries the widths of the segment that starts at it. Where the previous segment
        // ends with another width than this one starts with, the vertex gives two points, one for
        // each width, and the outline steps there. Four vertices with one such step give 5 points
        // a list, which is why the count is returned and not taken from the vertex count.
        if (end_width != start_width) {
            write_pair(f, 1, at, miter_offset(prev, at, next, end_width / 2.0));
            ++points;
        }
        write_pair(f, 1, at, miter_offset(prev, at, next, start_width / 2.0));
        ++points;
    }
    const std::size_t last = static_cast<std::size_t>(n - 1);
    // The last vertex starts no segment, so the closing width is the end width of the vertex
    // before it.
    write_pair(f, 2, v[last].point, segment_offset(v[last - 1].point, v[last].point, v[last - 1].end_width / 2.0));
    return points + 1;
}

// The # joins a segment to the one after it; the last segment goes without and ends the script
// expression started by "p = ". Entries count from 0.
void write_outline_segment(long list_a, long entry_a, long list_b, long entry_b, bool last)
{
    script_printf(last ? "spline( lijst%ld.%ld , lijst%ld.%ld , bezier1 );"
                       : "spline( lijst%ld.%ld , lijst%ld.%ld , bezier1 )#",
                  list_a, entry_a, list_b, entry_b);
}

// Forward along one list, across, back along the other to the start.
void write_wide_path(long points)
{
    // The sign of the winding decides which outline is walked forward; b is the other one, as 3 -
    // 1 = 2 and 3 - 2 = 1. With 3 points and a = 1 the path runs 1.0, 1.1, 1.2, 2.2, 2.1, 2.0 and
    // back to 1.0, six segments in all.
    const long a = polyline_winding() > 0 ? 1 : 2;
    const long b = 3 - a;
    script_printf("p = ");
    for (long i = 0; i + 1 < points; ++i)
        write_outline_segment(a, i, a, i + 1, false);
    write_outline_segment(a, points - 1, b, points - 1, false);
    for (long i = points - 1; i > 0; --i)
        write_outline_segment(b, i, b, i - 1, false);
    write_outline_segment(b, 0, a, 0, true);
}

// Walks the single list once around, starting at entry 0 in either direction. With 4 points the
// forward path is 0-1, 1-2, 2-3, 3-0 and the backward one 0-3, 3-2, 2-1, 1-0; the remainder brings
// the index past the end back to 0.
void write_closed_path(long points)
{
    const bool forward = polyline_winding() > 0;
    script_printf("p = ");
    for (long i = 0; i < points; ++i) {
        const long from = forward ? i : (points - i) % points;
        const long to = forward ? (i + 1) % points : (points - i - 1) % points;
        write_outline_segment(1, from, 1, to, i + 1 == points);
    }
}

void write_extrusion()
{
    DxfEntity& e = cv().entity;
    // A thickness of 0 would scale the prism flat, so a very small one takes its place. It is
    // stored in the entity record, where later readers of the thickness see it too, and "%g"
    // prints it as 1e-05.
    if (e.thickness == 0)
        e.thickness = 0.00001f;
    script_printf("sol = translate(0,0,0.5)@prism(p);");
    script_printf("scale( lz , %g )@sol;", double(e.thickness));
    translate_suffix(0, 0, e.point.z);
    orient_suffix(e.orientation.x, e.orientation.z);
}

// Twice the signed area of the triangle (a, b, c) in x and y.
double cross2(const Vec3& a, const Vec3& b, const Vec3& c)
{
    // Positive when a, b, c run counter-clockwise: (0,0), (1,0), (0,1) gives 1. The coordinates
    // are widened to double before the subtraction, so that differences of large floats are not
    // rounded to float.
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

// Multiplying by the orientation (1 or -1) lets one test serve polygons of both windings. A point
// on an edge counts as inside.
bool inside_triangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c, double orientation)
{
    return cross2(a, b, p) * orientation >= 0 && cross2(b, c, p) * orientation >= 0 &&
           cross2(c, a, p) * orientation >= 0;
}

// Clips the polygon and hands each triangle (previous, vertex, next) to `emit`.
template <typename Emit>
void clip_ears(int32_t count, const Vec3* points, Emit emit)
{
    // Holds the numbers of the vertices not yet clipped, so `emit` gets indices into the caller's
    // array however many have gone. The count has to be 3 or more, since the last step reads three
    // entries.
    std::vector<int32_t> left(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        left[static_cast<std::size_t>(i)] = i;
    double area = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Vec3& p = points[i];
        const Vec3& q = points[(i + 1) % count];
        area += double(p.x) * q.y - double(q.x) * p.y;
    }
    // Only the sign of the summed area matters: it tells which sign cross2 has at a convex corner.
    // An area of 0 is taken as counter-clockwise.
    const double orientation = area >= 0 ? 1 : -1;
    // Each pass removes exactly one vertex, so a polygon of n vertices gives n - 2 triangles, 5
    // giving 3. write_ear_triangles announces that number before clipping starts and relies on it.
    // A pass may test every corner against every other vertex, so the work can grow with the cube
    // of the count.
    while (left.size() > 3) {
        const std::size_t m = left.size();
        std::size_t best = m;
        double best_diagonal = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const Vec3& a = points[left[(i + m - 1) % m]];
            const Vec3& b = points[left[i]];
            const Vec3& c = points[left[(i + 1) % m]];
            // A reflex or straight corner cannot be an ear; this also drops corners whose
            // neighbours coincide.
            if (cross2(a, b, c) * orientation <= 0)
                continue;
            bool ear = true;
            for (std::size_t j = 0; j < m && ear; ++j) {
                if (j == i || j == (i + m - 1) % m || j == (i + 1) % m)
                    continue;
                const Vec3& p = points[left[j]];
                // A vertex at the same place as a corner would count as inside, because edges do,
                // and would block the ear. Polygons that touch themselves or repeat a point need
                // this exception.
                if (points_equal(p, a) || points_equal(p, b) || points_equal(p, c))
                    continue;
                ear = !inside_triangle(p, a, b, c, orientation);
            }
            if (!ear)
                continue;
            const double dx = double(c.x) - a.x, dy = double(c.y) - a.y;
            const double diagonal = dx * dx + dy * dy;
            // Among the ears the one with the shortest cut is taken, compared by squared length;
            // on a tie the first found stays.
            if (best == m || diagonal < best_diagonal) {
                best = i;
                best_diagonal = diagonal;
            }
        }
        // No ear turns up when, for instance, all remaining points lie on one line. Vertex 0 is
        // then cut anyway, so that the loop ends and the number of triangles still holds.
        if (best == m) {
            std::fprintf(stderr, "Error: Didn't find a triangle.\n");
            best = 0;
        }
        // The triangle goes out before the erase, which would shift the positions that `best` and
        // its neighbours stand for.
        emit(left[(best + m - 1) % m], left[best], left[(best + 1) % m]);
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(best));
    }
    emit(left[0], left[1], left[2]);
}

// Writes the grid as a script net of m rows and n columns, with vertex r * n + c at row r, column
// c. The caller has to make sure that m * n vertices exist. A surface type other than those tested
// writes no netbasis line.
void write_net(int32_t m, int32_t n, int32_t surface_type, const PolylineFlags& split)
{
    const DxfEntity& e = cv().entity;
    script_printf("\nntmp = n = net();\nnetrowcnt(n,%d);\nnetcolcnt(n,%d);\nb=netsolid(n,T);", m, n);
    if (surface_type == 5)
        script_printf("\nnetbasis( n , 2 );");
    else if (surface_type == 6)
        script_printf("\nnetbasis( n , 3 );");
    else if (surface_type == 8 || surface_type == 0)
        script_printf("\nnetbasis( n , 1 );");
    // Closing in m joins the last row to the first, which closes every column; closing in n closes
    // every row. Hence the crossed names.
    if (split.closed_m)
        script_printf("b=netcolclsd(n,T);");
    if (split.closed_n)
        script_printf("b=netrowclsd(n,T);");
    for (int32_t r = 0; r < m; ++r)
        for (int32_t c = 0; c < n; ++c) {
            const Vec3& p = e.vertices[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) +
                                       static_cast<std::size_t>(c)].point;
            script_printf("netpnt(n,%d,%d,point(%f,%f,%f));", r, c, double(p.x), double(p.y), double(p.z));
        }
    script_printf("randnet(); sol=netsol(n);");
}

// Corner numbers of a triangle, counted from 0 in the vertex list it is written with; their order
// gives its winding.
struct Tri {
    int32_t a, b, c;
};

// The grid triangles of an M x N mesh whose corners pairwise differ. Every
// strip keeps the winding of the inner cells, the closing ones included.
std::vector<Tri> mesh_triangles(int32_t m, int32_t n, const PolylineFlags& split, bool verbose)
{
    const auto& v = cv().entity.vertices;
    std::vector<Tri> tris;
    // Triangles without an area are left out, so the result can be shorter than the grid suggests.
    // The polymesh header has to take its count from this vector.
    auto add = [&](int32_t a, int32_t b, int32_t c, bool closing_n) {
        const Vec3& pa = v[static_cast<std::size_t>(a)].point;
        const Vec3& pb = v[static_cast<std::size_t>(b)].point;
        const Vec3& pc = v[static_cast<std::size_t>(c)].point;
        if (triangle_degenerate(pa, pb, pc)) {
            if (closing_n && verbose)
                std::fprintf(stderr, "ERROR 5\n");
            return;
        }
        tris.push_back({a, b, c});
    };
    for (int32_t r = 0; r + 1 < m; ++r)
        for (int32_t c = 0; c + 1 < n; ++c) {
            // With n = 4 the cell at row 1, column 2 has a = 6, b = 10, e = 11 and f = 7, giving
            // the triangles (6, 10, 11) and (11, 7, 6), which share the diagonal from a to e. The
            // products fit because the caller has checked m * n against the vertex count.
            const int32_t a = r * n + c, b = (r + 1) * n + c, e = (r + 1) * n + c + 1, f = r * n + c + 1;
            add(a, b, e, false);
            add(e, f, a, false);
        }
    // The same cell pattern with row 0 as the row after the last. For 3 rows of 4 the first
    // closing pair is (8, 0, 1) and (1, 9, 8).
    if (split.closed_m) {
        const int32_t base = (m - 1) * n;
        for (int32_t c = 0; c + 1 < n; ++c) {
            add(base + c, c, c + 1, false);
            add(c + 1, base + c + 1, base + c, false);
        }
    }
    // Here column 0 follows the last column. With n = 4 the first pair is (3, 7, 4) and (4, 0, 3).
    if (split.closed_n) {
        for (int32_t r = 0; r + 1 < m; ++r) {
            add((r + 1) * n - 1, (r + 2) * n - 1, (r + 1) * n, true);
            add((r + 1) * n, r * n, (r + 1) * n - 1, true);
        }
    }
    return tris;
}

// Exact identity of a position for summing the normals of coincident vertices.
struct PositionHash {
    std::size_t operator()(const Vec3& p) const
    {
        auto bits = [](float f) {
            // -0.0 equals 0.0 but has other bits. Both are hashed as 0.0, since keys that compare
            // equal must have equal hashes or the map would miss them.
            if (f == 0.0f)
                f = 0.0f;
            uint32_t u;
            std::memcpy(&u, &f, sizeof u);
            return static_cast<std::size_t>(u);
        };
        // Each coordinate has its own multiplier, so that points with the same numbers in another
        // order, such as (1, 2, 0) and (2, 1, 0), do not simply fall together.
        return bits(p.x) * 0x9E3779B1u ^ bits(p.y) * 0x85EBCA77u ^ bits(p.z) * 0xC2B2AE3Du;
    }
};
struct PositionEqual {
    bool operator()(const Vec3& p, const Vec3& q) const { return points_equal(p, q); }
};

// The six grid triangles around a vertex, as corners 0 (the vertex) and 1 to
// 6 (its neighbours in `mesh_neighbours` order), each in the corner order in
// which the grid writes it: cells (r, c), (r - 1, c), (r - 1, c - 1), (r, c - 1).
constexpr int kRingTriangles[6][3] = {{0, 1, 2}, {2, 3, 0}, {4, 0, 3}, {5, 6, 0}, {0, 4, 5}, {1, 0, 6}};

// Works in two rounds: first the normals of the grid triangles around each vertex are summed, then
// the sums of vertices at one position are merged. The result has one normal per grid vertex, in
// vertex order, as the polnormal lines need it.
std::vector<Vec3> mesh_normals(int32_t m, int32_t n, const PolylineFlags& split)
{
    const auto& v = cv().entity.vertices;
    const int32_t count = m * n;
    std::vector<Vec3> sum(static_cast<std::size_t>(count));
    for (int32_t r = 0; r < m; ++r)
        for (int32_t c = 0; c < n; ++c) {
            int32_t corner[7];
            corner[0] = r * n + c;
            // corner[0] is the vertex itself and the six neighbours follow from corner[1], so the
            // numbers in kRingTriangles index this array directly.
            mesh_neighbours(c, r, m, n, split, corner + 1);
            Vec3& s = sum[static_cast<std::size_t>(corner[0])];
            for (const auto& t : kRingTriangles) {
                const int32_t a = corner[t[0]], b = corner[t[1]], e = corner[t[2]];
                if (a < 0 || b < 0 || e < 0)
                    continue;
                // A clamped neighbour at an open edge repeats a corner: the
                // triangle is degenerate and its normal is zero.
                const Vec3 tn = triangle_normal(v[static_cast<std::size_t>(a)].point,
                                                v[static_cast<std::size_t>(b)].point,
                                                v[static_cast<std::size_t>(e)].point);
                s = vector_sum(s, tn);
            }
        }
    // Vertices at one position (the seam of a closed surface) share a normal.
    std::unordered_map<Vec3, Vec3, PositionHash, PositionEqual> by_position;
    for (int32_t i = 0; i < count; ++i) {
        // This n is the vertex's summed normal and hides the column count. It is brought to unit
        // length first, so that each vertex at a shared position weighs the same, however many
        // triangles it has. A zero sum has no direction and stays zero.
        const Vec3 n = sum[static_cast<std::size_t>(i)];
        const Vec3 unit = (n.x != 0 || n.y != 0 || n.z != 0) ? normalvector(n) : n;
        Vec3& s = by_position[v[static_cast<std::size_t>(i)].point];
        s = vector_sum(s, unit);
    }
    std::vector<Vec3> normals(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const Vec3 s = by_position[v[static_cast<std::size_t>(i)].point];
        normals[static_cast<std::size_t>(i)] = (s.x != 0 || s.y != 0 || s.z != 0) ? normalvector(s) : s;
    }
    return normals;
}

// A polyface face corner: 1-based, negative for an invisible edge. Returns
// the 0-based vertex or -1 when the number names no vertex.
int32_t face_corner(int32_t number, int32_t vertices)
{
    // Widened before the sign is turned, because the negative of the smallest int32_t does not fit
    // in 32 bits. With 5 vertices both 3 and -3 give 2, while 0 and 6 give -1.
    const int64_t k = number < 0 ? -int64_t(number) : int64_t(number);
    if (k < 1 || k > vertices)
        return -1;
    return static_cast<int32_t>(k - 1);
}

} // namespace

// Flags 49 = 32 + 16 + 1 give a mesh closed in both directions. Bits not listed here are ignored.
PolylineFlags split_polyline_flags(int32_t flags)
{
    PolylineFlags s;
    s.closed_m = flags & 1;
    s.curve_fit = flags & 2;
    s.spline_fit = flags & 4;
    s.is_3d = flags & 8;
    s.mesh = flags & 16;
    s.closed_n = flags & 32;
    s.polyface = flags & 64;
    return s;
}

void print_polyline_flags(const PolylineFlags& split)
{
    if (!cv().verbose)
        return;
    const struct {
        bool set;
        const char* text;
    } lines[] = {
        {split.closed_m, "ThisPolyline is closed in the m directions\n"},
        {split.curve_fit, "Curve-fit \n"},
        {split.spline_fit, "spline-fit\n"},
        {split.is_3d, "this is a 3d poly \n"},
        {split.mesh, "this is a polymesh \n"},
        {split.closed_n, "the polymesh is closed in the N direction \n"},
        {split.polyface, "this polyline is a polyface mesh \n"},
    };
    for (const auto& l : lines)
        if (l.set)
            std::fputs(l.text, stderr);
}

void parse_vertex_group(std::FILE*, int32_t code)
{
    DxfEntity& e = cv().entity;
    // The vertex being filled is the one at vertex_count, so read_vertices has to append it before
    // the first group arrives and may raise the count only after the last. Groups 39 and 50 go to
    // the polyline itself and not to the vertex.
    PolylineVertex& v = e.vertices[static_cast<std::size_t>(e.vertex_count)];
    switch (code) {
    case 10: v.point.x = value_float(); break;
    case 20: v.point.y = value_float(); break;
    case 30: v.point.z = value_float(); break;
    case 71: v.face[0] = value_int(); break;
    case 72: v.face[1] = value_int(); break;
    case 73: v.face[2] = value_int(); break;
    case 74: v.face[3] = value_int(); break;
    case 39: e.thickness = value_float(); break;
    case 40: v.start_width = value_float(); break;
    case 41: v.end_width = value_float(); break;
    // The DXF bulge is the tangent of a quarter of the arc's angle; what is stored is the full
    // angle in radians. A bulge of 1, a half circle, becomes 3.14159.
    case 42: v.bulge = 4.0f * static_cast<float>(std::atan(double(value_float()))); break;
    case 50: e.angle = value_float(); break;
    case 70: v.flags = value_int(); break;
    default: break;
    }
}

// Fills the vertex list from the VERTEX records up to SEQEND, then has the polyline written.
// Between two vertices vertex_count equals the size of the list; while one is being read it is one
// less.
void read_vertices(std::FILE* in, int32_t index)
{
    Converter& c = cv();
    DxfEntity& e = c.entity;
    c.stop_code = kStopNone;
    e.vertices.clear();
    e.vertex_count = 0;
    e.polyface_vertices = e.polyface_faces = 0;
    int32_t code;
    while ((code = read_group(in)) >= 0 && c.stop_code == kStopNone) {
        if (code != 0)
            continue;
        if (value_is("SEQEND"))
            break;
        if (!value_is("VERTEX"))
            continue;
        // Past the limit a vertex is still read to its end but not stored, so the reader stays in
        // step with the file.
        const bool room = e.vertex_count < kMaxPolylineVertices;
        if (room) {
            PolylineVertex v;
            // These widths of the polyline hold for a vertex that has no group 40 or 41 of its
            // own.
            v.start_width = e.size;
            v.end_width = e.scale.x;
            e.vertices.push_back(v);
        } else if (!g_vertex_limit_reported) {
            g_vertex_limit_reported = true;
            std::fprintf(stderr, "brannik: a polyline has more than %d vertices; the rest are left out\n",
                         kMaxPolylineVertices);
        }
        while ((code = read_group(in)) > 0 && c.stop_code == kStopNone)
            if (room)
                parse_vertex_group(in, code);
        // The inner loop ends on the group 0 that opens the next record. Pushed back, it is seen
        // by the outer loop, which would otherwise skip every second vertex.
        push_back_group();
        if (!room)
            continue;
        const int32_t flags = e.vertices.back().flags;
        if (flags == 192)
            ++e.polyface_vertices;
        else if (flags == 128)
            ++e.polyface_faces;
        ++e.vertex_count;
    }
    // A result of 0 means that the script now holds a solid in sol. After any other result nothing
    // may be appended, as sol could still be an earlier entity's solid.
    if (write_polyline(index) == 0)
        add_solid_to_list(index);
    push_back_group();
}

// Returns 0 when a solid was written and 1 when the polyline is left out. The index is only passed
// on, and the flags decide the form.
int write_polyline(int32_t index)
{
    Converter& c = cv();
    DxfEntity& e = c.entity;
    const PolylineFlags split = split_polyline_flags(e.flags);
    const int32_t n = e.vertex_count;
    // Comes before the vertex count test and the switch, as a polyface mesh reads its vertex
    // records in its own way and other flag bits do not matter to it.
    if (split.polyface)
        return write_polyface_mesh();
    if (n < 2) {
        std::fprintf(stderr, "brannik: a polyline of %d vertices is left out\n", n);
        return 1;
    }
    const Vec3& v0 = e.vertices[0].point;
    const Vec3& v1 = e.vertices[1].point;
    const Vec3 d = nonzero_components(vector_difference(v1, v0));
    const float dx = d.x, dy = d.y;
    // write_polyline_segment turns its cube by this angle, so it has to be set before the call.
    e.orientation.y = angle_out(static_cast<float>(segment_angle(v0, v1)));
    if (!split.mesh && split.is_3d && c.verbose) {
        std::fprintf(stderr, "This is an 3D-polyline  \n");
        if (split.closed_m)
            std::fprintf(stderr, "closed polyline\n");
    }
    // Two vertices make a straight bar whatever the flags say. From here on there are at least
    // three, which the outline writers and the clipping need.
    if (n == 2) {
        write_polyline_segment(dx, dy);
        return 0;
    }
    static const OutlineFormats wide = {nullptr, nullptr, "lijst1 = lijst1#[point(%f,%f,0));",
                                        "lijst2 = lijst2#[point(%f,%f,0));", "lijst1 = lijst1#[point(%f,%f,0));",
                                        "lijst2 = lijst2#[point(%f,%f,0));"};
    static const OutlineFormats spline = {"lijst1  = [point(%f,%f,0) );", "lijst2 = [point(%f,%f,0) );",
                                          "lijst1=lijst1#[point(%f,%f,0) );", "lijst2=lijst2#[point(%f,%f,0) );",
                                          "lijst1=lijst1#[point(%f,%f,0.0));", "lijst2=lijst2#[point(%f,%f,0.0));"};
    // The whole flag word is compared, not single bits, so a combination without a case of its
    // own, such as 2, is left out by the default.
    switch (e.flags) {
    case 0:
        write_wide_path(write_wide_outlines(wide));
        write_extrusion();
        return 0;
    case 1:
        // A closed polyline becomes one outline through its vertices, extruded as a filled shape;
        // the vertex widths are not used.
        for (int32_t k = 0; k < n; ++k) {
            const Vec3& p = e.vertices[static_cast<std::size_t>(k)].point;
            script_printf(k == 0 ? "lijst1 = [point( %f , %f , 0.0 ));" : "lijst1 = lijst1#[point( %f , %f , 0.0 ));",
                          double(p.x), double(p.y));
        }
        write_closed_path(n);
        write_extrusion();
        return 0;
    case 4:
        if (e.size == 1)
            return 1;
        write_wide_path(write_wide_outlines(spline));
        write_extrusion();
        script_printf("sol } 'L+%s';", script_safe(c.layer_name).c_str());
        return 0;
    case 5:
        if (c.verbose)
            std::fprintf(stderr, "Unknown Splinetype 5......\n");
        return 1;
    // Both an open and a closed 3D polyline are filled as a polygon, with the last vertex joined
    // to the first. A count of 0 means too many vertices, and nothing has been written by then.
    case 8:
    case 9: {
        if (e.flags == 8 && c.verbose)
            std::fprintf(stderr, "Type %ld\n", static_cast<long>(e.flags));
        std::vector<Vec3> points(static_cast<std::size_t>(n));
        for (int32_t k = 0; k < n; ++k)
            points[static_cast<std::size_t>(k)] = e.vertices[static_cast<std::size_t>(k)].point;
        const int32_t t = count_ear_triangles(n, points.data());
        if (t == 0)
            return 1;
        write_ear_triangles(n, points.data(), t);
        return 0;
    }
    // These are bit 16 with every combination of the bits 1, 4 and 32.
    case 16: case 17: case 20: case 21: case 48: case 49: case 52: case 53:
        return write_polygon_mesh(e.flags, index, e.group75, split);
    default:
        return 1;
    }
}

// The cube's length is the distance in x and y, so differences 3 and 4 give 5. The vertices' own z
// is not used: the height comes from the entity's point.
void write_polyline_segment(float dx, float dy)
{
    const DxfEntity& e = cv().entity;
    const float length = static_cast<float>(std::sqrt(double(dx) * dx + double(dy) * dy));
    script_printf("sol = Defcube();");
    scale_suffix(length, e.scale.x, e.thickness);
    rotate_suffix(e.orientation.y);
    translate_suffix(e.vertices[0].point.x, e.vertices[0].point.y, e.point.z);
    orient_suffix(e.orientation.x, e.orientation.z);
}

// The points are not looked at, only their number: 300 gives 298, 301 gives 0 with a message, and
// fewer than 3 gives 0 without one.
int count_ear_triangles(int32_t count, const Vec3*)
{
    if (count > kMaxEarVertices) {
        std::fprintf(stderr, "Error, more than %d vertices.\n", kMaxEarVertices);
        return 0;
    }
    return count < 3 ? 0 : count - 2;
}

void write_ear_triangles(int32_t count, const Vec3* points, int32_t triangle_count)
{
    // The polymesh header states its sizes before the clipping runs, so a count that does not
    // match what clip_ears emits is refused before any output.
    if (count < 3 || count > kMaxEarVertices || triangle_count != count - 2)
        return;
    if (cv().verbose)
        std::fprintf(stderr, "%d Vertices and %d faces\n", count, triangle_count);
    // Corners are not shared: each triangle brings three vertices of its own. A polygon of 4
    // points thus gives 2 triangles and 6 vertices.
    script_printf("poly = polymesh( %d , %d , F , F );\n", 3 * triangle_count, triangle_count);
    int32_t written = 0;
    clip_ears(count, points, [&](int32_t a, int32_t b, int32_t c) {
        for (int32_t i : {a, b, c}) {
            const Vec3& p = points[i];
            script_printf("polvertex( poly , %d , point( %lf , %lf , %lf ) );", written++, double(p.x),
                          double(p.y), double(p.z));
        }
    });
    // The vertices were numbered in the order of emission, so triangle i owns 3i to 3i + 2 and the
    // triangle lines need nothing from the clipping.
    for (int32_t i = 0; i < triangle_count; ++i)
        script_printf("poltriangle( poly , %d , point( %d , %d , %d ) );\n", i, 3 * i, 3 * i + 1, 3 * i + 2);
    script_printf("polsolid( poly , F );\n");
    script_printf("sol = polsol( poly );\n");
}

// Accepts positions up to one step outside the grid: a closed direction wraps to the other side,
// an open one stays at the edge. With 3 rows of 4, column -1 in row 1 gives 7 when closed in n and
// 4 when open. Anything further out gives -1.
int32_t mesh_index(int32_t column, int32_t row, int32_t rows, int32_t columns, const PolylineFlags& split)
{
    if (column < -1 || column > columns || row < -1 || row > rows)
        return -1;
    if (column == -1)
        column = split.closed_n ? columns - 1 : 0;
    else if (column == columns)
        column = split.closed_n ? 0 : columns - 1;
    if (row == -1)
        row = split.closed_m ? rows - 1 : 0;
    else if (row == rows)
        row = split.closed_m ? 0 : rows - 1;
    return row * columns + column;
}

// Returns bit 1 when the triangle (a, b, e) has an area and bit 2 when (e, f, a) has, so 3 means a
// whole cell; -1 means that the cell is not in the grid.
int check_mesh_cell(int32_t row, int32_t column, int32_t columns)
{
    const DxfEntity& rec = cv().entity;
    const int64_t have = std::min<int64_t>(rec.vertex_count, static_cast<int64_t>(rec.vertices.size()));
    // The cell needs its own row and the next one complete: row 1 with 4 columns needs (1 + 2) * 4
    // = 12 vertices. The product is taken in 64 bits so that it cannot overflow.
    if (row < 0 || column < 0 || column + 1 >= columns || (int64_t(row) + 2) * columns > have)
        return -1;
    const int32_t a = row * columns + column, b = a + columns, f = a + 1, e = b + 1;
    auto point = [&](int32_t k) { return rec.vertices[static_cast<std::size_t>(k)].point; };
    int exist = 0;
    if (triangle_degenerate(point(a), point(b), point(e)))
        std::fprintf(stderr, "polya is not existing\n");
    else
        exist |= 1;
    if (triangle_degenerate(point(e), point(f), point(a)))
        std::fprintf(stderr, "polyb is not existing\n");
    else
        exist |= 2;
    return exist;
}

void mesh_neighbours(int32_t column, int32_t row, int32_t rows, int32_t columns, const PolylineFlags& split,
                     int32_t num[6])
{
    // For vertex 5 (row 1, column 1) of 3 rows by 4 columns the neighbours are 9, 10, 6, 1, 0 and
    // 4. kRingTriangles depends on this order, so the two tables can only change together.
    static const int kStep[6][2] = {{0, 1}, {1, 1}, {1, 0}, {0, -1}, {-1, -1}, {-1, 0}};   // column, row
    for (int k = 0; k < 6; ++k) {
        num[k] = mesh_index(column + kStep[k][0], row + kStep[k][1], rows, columns, split);
        if (num[k] < 0)
            std::fprintf(stderr, "num[%d] = %d\n", k, num[k]);
    }
}

int write_polygon_mesh(int32_t, int32_t, int32_t surface_type, const PolylineFlags& split)
{
    Converter& c = cv();
    const DxfEntity& e = c.entity;
    // The counts are floats; a value beyond the range of int32_t must not be cast, so it is
    // clamped first.
    const int32_t m = static_cast<int32_t>(std::clamp(e.count_m, -1.0f, 1e9f));
    const int32_t n = static_cast<int32_t>(std::clamp(e.count_n, -1.0f, 1e9f));
    // Multiplied in 64 bits, as two large counts overflow 32. Once past this test m * n is at most
    // the vertex count, and the int32_t index sums further on rely on that. Vertices beyond m * n
    // are not used.
    if (m < 1 || n < 1 || int64_t(m) * n > e.vertex_count) {
        std::fprintf(stderr, "brannik: a polygon mesh of %d x %d vertices has %d vertices; it is left out\n", m,
                     n, e.vertex_count);
        return 1;
    }
    const int64_t points = int64_t(m) * n;
    if (points > kMaxNetPoints) {
        if (c.verbose)
            std::fprintf(stderr, "path of %d * %d points not read in\n", m, n);
    } else {
        if (c.verbose)
            std::fprintf(stderr, "path of %d * %d points is read in\n", m, n);
        // The square root of the number of points, mostly rounded up by the 0.99, and at least 2:
        // 12 points give 3.46 + 0.99, cut to 4.
        script_printf("maxffcnt( %ld );", std::max(2L, static_cast<long>(std::sqrt(double(points)) + 0.99)));
        if (!c.block_faces)
            write_net(m, n, surface_type, split);
    }
    const int32_t count = static_cast<int32_t>(points);
    // The triangles are made before any polymesh output because the header line needs their
    // number, which is known only after the degenerate ones are dropped.
    const std::vector<Tri> tris = mesh_triangles(m, n, split, c.verbose);
    // The first T or F after the counts has to agree with whether polnormal lines follow below.
    script_printf(c.normals ? "poly = polymesh( %d , %d , T , F );" : "poly = polymesh( %d , %d , F , F );", count,
                  static_cast<int>(tris.size()));
    script_printf("polsolid( poly , T );");
    for (int32_t i = 0; i < count; ++i) {
        const Vec3& p = e.vertices[static_cast<std::size_t>(i)].point;
        script_printf("polvertex( poly , %d , point( %f , %f , %f ) );", i, double(p.x), double(p.y), double(p.z));
    }
    if (c.normals) {
        const std::vector<Vec3> normals = mesh_normals(m, n, split);
        for (int32_t i = 0; i < count; ++i) {
            const Vec3& v = normals[static_cast<std::size_t>(i)];
            script_printf("polnormal( poly , %d , point( %f , %f , %f ) );", i, double(v.x), double(v.y),
                          double(v.z));
        }
    }
    for (std::size_t i = 0; i < tris.size(); ++i)
        script_printf("poltriangle( poly , %d   , point( %d , %d , %d ) );", static_cast<int>(i), tris[i].a,
                      tris[i].b, tris[i].c);
    // Sets sol again after write_net has set it, so the solid that ends up in the list is the
    // polymesh.
    script_printf("sol = polsol( poly );\n");
    return 0;
}

int write_polyface_mesh()
{
    Converter& c = cv();
    const DxfEntity& e = c.entity;
    if (c.verbose)
        std::fprintf(stderr, "a polyface mesh detected\n");
    // The polyface vertices in the order read, and the faces' triangles: a
    // quad face (a fourth corner in group 74) gives two.
    std::vector<Vec3> points;
    std::vector<Tri> tris;
    for (int32_t i = 0; i < e.vertex_count; ++i)
        if (e.vertices[static_cast<std::size_t>(i)].flags == 192)
            points.push_back(e.vertices[static_cast<std::size_t>(i)].point);
    // All vertices are gathered before any face is looked at, since face corners count only the
    // vertex records and have to be checked against their total.
    const int32_t nv = static_cast<int32_t>(points.size());
    int32_t face_number = 0;
    for (int32_t i = 0; i < e.vertex_count; ++i) {
        const PolylineVertex& v = e.vertices[static_cast<std::size_t>(i)];
        if (v.flags != 128)
            continue;
        // Counts rejected faces as well, so the number in the message is the face's place among
        // the face records.
        ++face_number;
        int32_t k[4];
        bool bad = false;
        for (int j = 0; j < 3; ++j)
            bad = bad || (k[j] = face_corner(v.face[j], nv)) < 0;
        // A fourth corner of 0 marks a triangle and is no error; any other number has to name a
        // vertex like the first three.
        k[3] = v.face[3] == 0 ? -1 : face_corner(v.face[3], nv);
        bad = bad || (v.face[3] != 0 && k[3] < 0);
        if (bad) {
            std::fprintf(stderr, "brannik: face %d of a polyface mesh names a vertex it does not have "
                                 "(%d vertices); the face is left out\n", face_number, nv);
            continue;
        }
        // A face with the corners 1, 2, 3, 4 becomes the triangles (0, 1, 2) and (0, 2, 3), which
        // share the diagonal from the first corner to the third.
        tris.push_back({k[0], k[1], k[2]});
        if (k[3] >= 0)
            tris.push_back({k[0], k[2], k[3]});
    }
    // With normals the triangles pass through a face list, which drops those with coinciding
    // corners and merges equal positions, so the counts and vertex numbers can differ from those
    // read. Without normals vertices and triangles are written just as collected.
    if (c.normals) {
        FaceList faces;
        for (const Tri& t : tris)
            new_face_from_points(faces, points[static_cast<std::size_t>(t.a)], points[static_cast<std::size_t>(t.b)],
                                 points[static_cast<std::size_t>(t.c)]);
        TriMesh mesh = build_face_mesh(faces, true);
        write_face_mesh(mesh, true);
    } else {
        script_printf("yotpol = polymesh( %d , %d , F , F );", nv, static_cast<int>(tris.size()));
        for (int32_t i = 0; i < nv; ++i) {
            const Vec3& p = points[static_cast<std::size_t>(i)];
            script_printf("polvertex( yotpol , %d , point(  %f , %f , %f ) );", i, double(p.x), double(p.y),
                          double(p.z));
        }
        for (std::size_t i = 0; i < tris.size(); ++i)
            script_printf("poltriangle( yotpol , %d , point(  %d , %d , %d ) );", static_cast<int>(i), tris[i].a,
                          tris[i].b, tris[i].c);
    }
    // Both branches have to name their mesh yotpol, because these closing lines serve either.
    script_printf("polsolid( yotpol , T );");
    script_printf("sol = polsol( yotpol );");
    return 0;
}

// Twice the signed area of the polyline in x and y, with the last vertex joined to the first even
// when it is open; positive means counter-clockwise. The square (0,0), (2,0), (2,2), (0,2) gives
// 8. Callers look only at the sign, and without vertices the result is 0.
float polyline_winding()
{
    const DxfEntity& e = cv().entity;
    double sum = 0;
    for (int32_t i = 0; i < e.vertex_count; ++i) {
        const Vec3& p = e.vertices[static_cast<std::size_t>(i)].point;
        const Vec3& q = e.vertices[static_cast<std::size_t>((i + 1) % e.vertex_count)].point;
        sum += double(p.x) * q.y - double(q.x) * p.y;
    }
    return static_cast<float>(sum);
}

} // namespace brannik

void convert_polyline(std::FILE* in)
{
    using namespace brannik;
    Converter& c = cv();
    // Cleared before the entity is read, so that a polyline without a flags group does not take
    // over those of the one before.
    c.entity.flags = 0;
    const int32_t index = read_entity(in);
    const int32_t list = c.section == kBlocks ? c.current_block : c.layers.find_name_or_zero(c.layer_name);
    script_printf("0:--> %s %d;", script_safe(c.layer_name).c_str(), list);
    current_layer_index(c.layers.find_name_or_zero(c.layer_name), 1);
    c.entity.kind = kKindPolyline;
    c.entity.vertex_count = 0;
    // Comes last, as it needs the layer, widths and flags set by then, and it both reads the
    // vertices and writes the solid.
    read_vertices(in, index);
}
