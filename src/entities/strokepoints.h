// Stroke points: the buffer a sketch stroke is collected in (a point is
// kept only when it lies far enough from the last one kept), point files of
// strokes, and the way from a stroke to a curve: the kernel's fit with cubic
// segments, and the lifting of the fitted curve's points from pixels to
// 3D. No X here.
#pragma once

#include <cstdint>
#include <cstdio>

#include "build/curvefit.h"

struct nurbs;

// Minimum distance (pixels) of a kept stroke point from the last one kept.
inline constexpr double SKETCH_MIN_DISTANCE = 0.5 * 15.0;
// Fitting tolerance (compared with squared pixel distances) and the
// tolerance below which the fitter refines its parameters.
inline constexpr double SKETCH_FIT_ERROR = 15.0;
inline constexpr double SKETCH_FIT_ITERATION_ERROR = 5.0 * 15.0;

// ---- Stroke points ---------------------------------------------------------------------
// Appends (x, y) unless the buffer is full (0 returned) or, without force,
// the point lies no farther than min_distance from the last kept point
// (counted as ignored). Returns the new count.
int32_t push_stroke_point(stroke_point_buffer *buf, double x, double y, int32_t force,
                          double min_distance);
void reset_point_buffer(stroke_point_buffer *buf);
// The program's buffer, emptied.
stroke_point_buffer *stroke_buffer();
// The program's buffer as it is.
stroke_point_buffer *current_stroke_buffer();
void print_point_buffer(const stroke_point_buffer *buf);
// Reads "%lf %lf" pairs into the emptied buffer (the first forced) up to the
// end of the file or the first text that is not such a pair.
void read_point_file(const char *path, stroke_point_buffer *buf, double min_distance);
// The same from an open file.
void read_point_stream(FILE *f, stroke_point_buffer *buf, double min_distance);
void write_point_file(const char *path, const stroke_point_buffer *buf);

// ---- From stroke to curve ------------------------------------------------------------
// The stroke fitted with cubic segments, as plane curves in stroke
// coordinates (the curves of later sub-paths on the first one's Next
// chain); null for fewer than two points.
nurbs *fit_stroke(stroke_point_buffer *buf);
// Maps a stroke pixel to the 3D point that replaces it.
using sketch_lift_func = void (*)(float px, float py, float out[3]);
// Lifts every control point of the curve and of its linked records: x and y
// (Euclidean) truncated to whole pixels and mapped by lift; weights kept.
void lift_sketch_curve(nurbs *curve, sketch_lift_func lift);
