// The matrices of the transformations: what a pointer-stream step or a set
// of typed numbers gives for each transformation type, the coordinate
// system of a window (its shown axis entity, else its camera) and the world
// matrix handed to the entity classes.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"

// Transformation types (the reason codes of the Transform menu).
enum transform_type : int32_t {
    TRANSFORM_TRANSLATE = 1,
    TRANSFORM_SCALE = 2,
    TRANSFORM_SCALE_XY = 3,
    TRANSFORM_ROTATE = 4,
    TRANSFORM_ROTATE_Z = 5,
    TRANSFORM_STRETCH = 10,
    TRANSFORM_SHEAR = 11,
    TRANSFORM_WEIGHT = 12,
    TRANSFORM_MIRROR_XYZ = 16,
    TRANSFORM_MIRROR_YZ = 17,
    TRANSFORM_MIRROR_XZ = 18,
    TRANSFORM_MIRROR_XY = 19,
    TRANSFORM_MIRROR_X = 20,
    TRANSFORM_MIRROR_Y = 21,
    TRANSFORM_MIRROR_Z = 22,
};

inline constexpr double TRANSFORM_PI = 3.141592653589793;

// 1 for the seven mirror types.
int is_mirror_type(int32_t type);
// Axes a mirror type flips: bit 0x1 x, 0x2 y, 0x4 z; 0 for other types.
int32_t mirror_flags(int32_t type);

// A stream function: P of one pointer-stream step from the stream totals dx,
// dy (in window widths) and the stream gain g.
using stream_matrix_function = void (*)(double dx, double dy, double g, matrix4 p);
// The stream functions of the transformation types (s = exp(0.25 g dx)):
void stream_translate(double dx, double dy, double g, matrix4 p);     // by (g dx, g dy, 0)
void stream_scale(double dx, double dy, double g, matrix4 p);         // uniform by s
void stream_scale_xy(double dx, double dy, double g, matrix4 p);      // x by s, y likewise by dy
void rotate_stream_matrix(double dx, double dy, double g, matrix4 p); // Rx(g dy pi/4) Ry(g dx pi/4)
void stream_rotate_z(double dx, double dy, double g, matrix4 p);      // Rz(g dx pi/4)
void stream_stretch(double dx, double dy, double g, matrix4 p);       // (s, 1/s, 1)
void stream_shear(double dx, double dy, double g, matrix4 p);         // xy by dx, then yx by dy
void stream_weight(double dx, double dy, double g, matrix4 p);        // every weight by exp(0.5 g dx)
// The stream function of a type (null for a mirror, a view transformation or
// a type without one) into *fn when fn is given; returns the pointer
// directions the type's stream asks for: 3 both, 1 horizontal only. The view
// transformations (6 zoom, 9 pan, 13 rotate view) select the view's stream
// (select_view_stream_function).
int32_t select_stream_function(int32_t type, stream_matrix_function *fn);

// P of one stream step: dx, dy are the stream totals in window widths, gain
// the stream gain. Returns 1, or 0 when the type builds no matrix here or
// the step would give an unusable matrix (the step is skipped): one with a
// value that is not finite, or whose determinant lies outside 1e-18..1e18
// (a uniform scale beyond 1e-6..1e6, a singular matrix).
int stream_transform_matrix(int32_t type, double dx, double dy, float gain, matrix4 p);

// The questions that keyboard input asks for a type, in order; their count
// goes to *count (0 for a type without questions).
const char *const *transform_questions(int32_t type, int *count);

// P of typed answers (count values in the order of transform_questions).
// A zero scale, stretch or weight factor is read as 1. Returns 1, or 0 with
// a message when the matrix would not be usable: a value that is not finite,
// a weight that is not positive, or an unusable matrix as above.
int typed_transform_matrix(int32_t type, const double *values, int count, matrix4 p);

// Scale by -1 on the flagged axes of a mirror type.
void mirror_matrix(int32_t type, matrix4 p);

// The coordinate system of a window. k := the camera transformation without
// its translation, axes normalised; a := the shown axis entity's matrix
// normalised when axis is non-null, else k. Returns 1 when a comes from the
// axis. Singular systems are reported under "get_coord_system".
struct coord_system {
    matrix4 a, a_inv, k, k_inv;
    int32_t from_axis;
};
int get_coord_system(const matrix4 camera_traf, const float *axis, coord_system *cs);

// m := A (P A^-1); m2 := K (P K^-1) when the system comes from an axis, else m.
void world_transform_matrices(const coord_system *cs, const matrix4 p, matrix4 m, matrix4 m2);
