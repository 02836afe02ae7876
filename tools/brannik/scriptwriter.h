// Script-writer library: writes whole scenes as Praxtel script text (solids
// of polygon-mesh and NURBS parts with trim and constructor curves, colours
// and attribute files, attribute operations on maps, lights, cameras and
// render settings) through the output channel. The converter itself uses the
// normal flag; the rest serves programs that build scenes line by line.
#pragma once

#include <cstdint>

// Sets the normal flag to 'T' when `flag` is non-zero, else 'F'.
void normal_mode(int flag);
// The normal flag, 'T' or 'F'.
char normal_flag();
// The uv and polsolid flags likewise; each returns the flag given.
int uv_mode(int flag);
int polsolid_mode(int flag);

// Meshes: one polymesh part of the current solid, then its vertices,
// normals, uv coordinates and triangles by index.
void new_polymesh(int32_t vertex_count, int32_t face_count);
void set_vertex(int32_t index, float x, float y, float z);
void set_normal(int32_t index, float x, float y, float z);
void set_uv(int32_t index, float u, float v);
void set_triangle(int32_t index, int32_t i, int32_t j, int32_t k);

// NURBS parts. Operator types: 1 sweep, 2 swing, 3 ruled.
void new_nurbs(int32_t operator_type, int32_t surface, int32_t rows, int32_t columns, int32_t row_order,
               int32_t column_order);
void new_nurbs_surface(int32_t rows, int32_t columns, int32_t row_order, int32_t column_order);
void new_nurbs_curve(int32_t count, int32_t order);
void new_nurbs_constructor(int32_t type);
void next_constructor_curve();
void trim_curves();
void clock_trim_mode(int flag);
void set_nusurf_vertex(int32_t row, int32_t column, float x, float y, float z, float w);
void set_nucurv_vertex(int32_t index, float x, float y, float z, float w);
void set_nusurf_knot(int row_direction, int32_t index, float value);
void set_nucurv_knot(int32_t index, float value);
void link_trim_curve();
void link_constructor_curve();

// Solids, colours and attribute files.
void set_solid_name(const char* name);
void set_surface_diffuse(float red, float green, float blue, float intensity);
void set_solid_diffuse(float red, float green, float blue, float intensity);
void set_surface_attributes_file(const char* name);
void set_solid_attributes_file(const char* name);
void end_solid();

// Box map: colours inside an entry's box take the entry's attribute file.
struct mapentry {
    float low[3];    // x, y, z ranges, applied to red, green, blue
    float high[3];
    char name[11];
};
// Reads the map file (none: empties the map). 0 on success, 1 when the file
// cannot be opened or holds a malformed entry (the entries before it stay).
int read_mapentries(const char* file_name);
const mapentry* find_mapentry(float red, float green, float blue);

// Attribute operations on the next finished part or solid.
void setattributevalue(int32_t index, float value);
void setattributecolor(int32_t index, float a, float b, float c);
void rotatemap(int32_t index, int32_t arg, float value);
void scalemap(int32_t index, int32_t arg, float value);
void translatemap(int32_t index, float a, float b, float c);

// Lights, cameras and render settings.
void add_light(const char* name, int32_t type, const float values[7], int on);
void add_spotlight(const char* name, int32_t type, const float values[12], int on);
struct CameraKey {
    float x, y, z, zoom, pan, tilt, roll;
    int32_t frame;   // -1 for a static camera
};
void add_static_camera(float x, float y, float z, float zoom, float pan, float tilt, float roll);
// Returns the camera that was first before this one, or none.
const CameraKey* add_camera_key(float x, float y, float z, float zoom, float pan, float tilt, float roll,
                                int32_t frame);
void set_render_mode();
void set_render_filename(const char* name);
void set_resolution(int32_t a, int32_t b);
void set_rendersize(int32_t width, int32_t height);
void set_backcolor(float red, float green, float blue);
void set_environmentcolor(float red, float green, float blue);
void set_backcolor_map(const char* name);
void set_environmentcolor_map(const char* name);

// The 3x4 camera matrix (rows; the last column is the position).
void camera_transform(const CameraKey& camera, double m[3][4]);

// Whole script.
void reset_script_writer();
void write_prologue();
void finish_script();

// Back to the writer's start state, lists and settings included (tests).
void reset_script_writer_all();
