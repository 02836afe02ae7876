// Single-precision 4x4 transforms (cameras, views, grids, pointer streams).
//
// Layout (see kerneltypes.h): row-major, points are column vectors
// (p' = M p), the translation lies in elements 3, 7 and 11 and elements
// 12..15 form the projective bottom row. A product A B applies B first.
// Every element of a product and every transformed coordinate is summed in
// double precision and rounded once when stored.
//
// These routines report failures in the trace form on standard output
// ("name : message"), not on the error log. None of them allocates. Every
// routine that writes a matrix or point may be given the same array as
// result and operand.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

// The application's construction grid; the kernel only passes it through.
struct grid;

// Snaps a float 3D point in place to the grid, or leaves it unchanged when
// snapping is off. Registered by the application (its snap_point_to_grid).
using snap_point_func = void (*)(grid *g, float p[3]);
void set_snap_point_to_grid(snap_point_func f);

// Shared read-only identity.
extern const matrix4 matrix4identity;

// Switches of the perspective matrix and of the standard camera. They start
// at persp_mode = 1, persp_flip_z = 0, persp_zero_w = 1, and the modeller
// never changes them.
extern int32_t persp_mode;
extern int32_t persp_flip_z;
extern int32_t persp_zero_w;
// Non-zero prints the arguments and the result of matrix4rotatel.
extern int32_t matrix4rotatel_trace;

void matrix4copy(matrix4 dst, const matrix4 src);
// Columns 0..2 of all four rows (elements 0-2, 4-6, 8-10, 12-14).
void matrix4copy3x3(matrix4 dst, const matrix4 src);
// Column 3 (elements 3, 7, 11, 15).
void matrix4copytranslation(matrix4 dst, const matrix4 src);
void matrix4fromdouble(matrix4 dst, const dmatrix4 src);
void matrix4todouble(dmatrix4 dst, const matrix4 src);

// out := a b.
void matrix4mult(matrix4 out, const matrix4 a, const matrix4 b);
// dst := src^-1 and 1, or 0 with dst untouched when src is singular
// (determinant exactly 0). Prints nothing.
int matrix4invert(matrix4 dst, const matrix4 src);
// matrix4invert; on failure prints "<name> : traf is singular" and src.
int matrix4itraf(matrix4 dst, const matrix4 src, const char *name);

// Snaps the translation of m to the grid through the registered snap
// routine. A null grid (or no registered routine) leaves m unchanged.
void matrix4snap(matrix4 m, grid *g);

// The coordinate system of a transform: bottom row made affine, the
// translation divided by element 15, columns 0..2 normalised.
void matrix4normalaxes(matrix4 dst, const matrix4 src);

// Homogeneous point through all four rows.
void matrix4hpoint(float dst[4], const matrix4 m, const float src[4]);
// 3D point taken with w = 1 through all four rows.
void matrix4pointh(float dst[4], const matrix4 m, const float src[3]);
// Homogeneous direction: rows 0..2 through the 3x3 part, row 3 in full.
void matrix4hvector(float dst[4], const matrix4 m, const float src[4]);
// Affine image of a 3D point.
void matrix4point(float dst[3], const matrix4 m, const float src[3]);
// Image of a 3D direction (no translation).
void matrix4vector(float dst[3], const matrix4 m, const float src[3]);
// Distance between the projections (x/w, y/w) of two homogeneous points.
// A point that projects to w = 0 lies at infinity: the result is FLT_MAX.
float matrix4screendist(const matrix4 m, const float a[4], const float b[4]);

void matrix4translate(matrix4 m, float x, float y, float z);
void matrix4scale(matrix4 m, float sx, float sy, float sz);
// Right-handed rotations by angle (radians) about x, y and z.
void matrix4rotatex(matrix4 m, float angle);
void matrix4rotatey(matrix4 m, float angle);
void matrix4rotatez(matrix4 m, float angle);
// Rotation by phi about the line through p with direction r. A zero
// direction prints a message and gives the identity.
void matrix4rotatel(matrix4 m, const float p[3], const float r[3], float phi);
// out := q^-1 r q; out := r when q is singular (with the itraf message).
void matrix4colinear(matrix4 out, const matrix4 q, const matrix4 r);

// Perspective for a viewing distance: element 14 = 1/distance. A distance
// of magnitude 0.000001 or less prints a message and gives the identity.
void matrix4perspective(matrix4 m, float distance);
// The standard camera: (1 0 0 0), (0 1 0 0), (0 0 1 10), (0 0 0.1 2).
void standard_camera_matrix4(matrix4 m);
// 1 when the bottom row is projective, with *index the first of elements
// 12..14 whose magnitude exceeds 1e-7; 0 otherwise (index untouched).
int matrix4isperspective(const matrix4 m, int *index);

// Printing on standard output.
void matrix4print(const matrix4 m);
void printvec4(float a, float b, float c, float d);
void printvec3(float a, float b, float c);
