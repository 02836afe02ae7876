// POLYLINE entities with their VERTEX and SEQEND entities: wide 2D polylines
// and closed polylines become extruded outlines, closed 3D polygons
// ear-clipped triangle meshes, polygon meshes and polyface meshes script
// polymeshes. The conversion pass counts polylines and skips them; these
// routines are the converter a dispatcher calls for a group 0 POLYLINE.
#pragma once

#include "state.h"

#include <cstdint>
#include <cstdio>

// Reads one POLYLINE (its group 0 has just been read) up to its SEQEND and
// writes its solid, added to the current layer's or block's list.
void convert_polyline(std::FILE* in);

namespace brannik {

// Bits of group 70 of a POLYLINE.
struct PolylineFlags {
    bool closed_m = false;   // bit 0
    bool curve_fit = false;  // bit 1
    bool spline_fit = false; // bit 2
    bool is_3d = false;      // bit 3
    bool mesh = false;       // bit 4
    bool closed_n = false;   // bit 5
    bool polyface = false;   // bit 6
};
PolylineFlags split_polyline_flags(int32_t flags);

// In verbose mode, names every set bit on standard error, one line each.
void print_polyline_flags(const PolylineFlags& split);

void read_vertices(std::FILE* in, int32_t index);
void parse_vertex_group(std::FILE* in, int32_t code);

// Writes the polyline read into the entity record. Returns 0 when a solid was
// written (and is to be added to the list), non-zero when nothing was.
int write_polyline(int32_t index);
void write_polyline_segment(float dx, float dy);
int write_polygon_mesh(int32_t flags, int32_t index, int32_t surface_type, const PolylineFlags& split);
int write_polyface_mesh();

// Ear clipping of a closed polygon in its x and y.
int count_ear_triangles(int32_t count, const Vec3* points);
void write_ear_triangles(int32_t count, const Vec3* points, int32_t triangle_count);

// The vertex number of a polygon-mesh grid position one step outside the
// grid at most (wrapped when closed, clamped when open), or -1 beyond.
int32_t mesh_index(int32_t column, int32_t row, int32_t rows, int32_t columns, const PolylineFlags& split);

// The neighbours of grid vertex (column, row) that the normals are taken
// from, by mesh_index, going round it: (row + 1, column), (row + 1, column +
// 1), (row, column + 1), (row - 1, column), (row - 1, column - 1), (row,
// column - 1). With the vertex they make the six grid triangles around it.
// A neighbour beyond the grid is -1 and is reported on standard error.
void mesh_neighbours(int32_t column, int32_t row, int32_t rows, int32_t columns, const PolylineFlags& split,
                     int32_t num[6]);

// Which of the two triangles of polygon-mesh cell (row, column) exist in
// the mesh of `columns` columns read into the entity record: bit 0 for
// (a, b, e), bit 1 for (e, f, a), as the mesh's triangles are made. Each one
// whose corners do not pairwise differ is reported on standard error
// ("polya is not existing" / "polyb is not existing"). A cell whose corners
// are not all among the vertices read gives -1 and no message.
int check_mesh_cell(int32_t row, int32_t column, int32_t columns);

// Orientation of the polyline's vertices in x and y: positive when they run
// counter-clockwise (twice the signed area, closing edge included).
float polyline_winding();

} // namespace brannik
