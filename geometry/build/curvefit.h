// Fitting of digitised strokes with cubic Bezier segments.
//
// fitcurve replaces a run of 2D points by a chain of cubic segments that stay
// within an error bound of the points: the run is split at corners, each
// corner-free run is fitted by least squares with end tangents that follow
// the points, point parameters are improved by Newton steps when the fit is
// near enough, and otherwise the run is split at its worst point and both
// halves are fitted with a common tangent there. Every accepted segment goes
// to the Bezier path builder (bezierpath.h) as a continuation of the current
// sub-path; the caller begins the path before and ends it after the fit.
//
// All fitting arithmetic is in doubles. Errors go to the kernel's error log
// under "fitcurve".
#pragma once

#include <cstdint>

// Points a stroke buffer holds.
inline constexpr int32_t STROKE_CAPACITY = 4096;

// The stroke point buffer: the points of one stroke, followed by the work
// arrays of the fitting. About 300 KB: keep it static or on the heap.
struct stroke_point_buffer {
    int32_t count;     // points 0 .. count - 1 are valid
    int32_t capacity;  // always STROKE_CAPACITY
    int32_t ignored;   // points dropped for lying too close to the last one
    double *fill;      // next free pair of points
    double points[STROKE_CAPACITY][2];
    // Fitting work arrays, per point of the run being fitted. The three
    // parameter arrays are shared by all levels of the splitting.
    double lsq[STROKE_CAPACITY][2][2];  // least-squares scratch: two vectors per point
    double chord[STROKE_CAPACITY];      // cumulative chord length per point
    double refined[STROKE_CAPACITY];    // parameters after Newton refinement
    double chordparam[STROKE_CAPACITY];  // chord-length parameters
    void *output;                        // handed to the segment output, unused
};

// Fits points 0 .. count - 1 of rec. error and iteration_error are compared
// with squared distances: a cubic is accepted when its largest squared
// distance to the inner points of its run (at their parameters) is below
// error; Newton refinement is tried when it is below iteration_error. Does
// nothing for fewer than 2 points. Refused without output, logged under
// "fitcurve": a null record, "point count %d out of range" (above the
// capacity) and "point %d not finite" (NaN, infinite, or beyond single
// precision, which the path stores).
void fitcurve(stroke_point_buffer *rec, double error, double iteration_error);

// What the last fitcurve call did (a test hook).
struct fitcurve_statistics {
    int32_t cubics;       // cubic segments output
    int32_t lines;        // two-point runs output as lines
    int32_t splits;       // runs split at their worst point
    int32_t corners;      // corners found
    int32_t newton_most;  // most Newton passes spent on one run
};
const fitcurve_statistics &fitcurve_last_statistics();
