// Screen-space picking of NURBS records.
//
// pick_nurbs_in_box walks a record tree under a view matrix and reports every
// part of it that lies under a pick box (control points, control-polygon
// lines, curve points, sweep contours, an animation's time curve with its key
// and current-frame lines) to a callback, one call per candidate. The kind of
// the hit being reported is in nurbs_sel_type while the callback runs. The
// kernel only measures and reports; the caller ranks the candidates.
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"
#include "core/nurbs.h"

// Request bits of the pick mask; the curve-point kinds are the bits
// themselves (both together report 520).
inline constexpr int32_t PICK_POINTS = 0x1;      // control points
inline constexpr int32_t PICK_POLYGON = 0x2;     // control-polygon lines
inline constexpr int32_t PICK_CURVE = 0x8;       // points on curves
inline constexpr int32_t PICK_CURVE2 = 0x200;    // points on curves (second request)
inline constexpr int32_t PICK_CONTOURS = 0x20;   // contours of a sweep
inline constexpr int32_t PICK_ANIMATION = 0x40;  // animations by time curve and keys
inline constexpr int32_t PICK_KEYLINES = 0x80;   // key-position lines (with 0x40)
inline constexpr int32_t PICK_FRAMELINE = 0x100; // current-frame line (with 0x40)

// Kinds of hit reported in nurbs_sel_type.
inline constexpr int32_t SEL_POINT = 1;
inline constexpr int32_t SEL_POLYGON = 2;
inline constexpr int32_t SEL_CONTOUR = 32;
inline constexpr int32_t SEL_KEYLINE = 128;
inline constexpr int32_t SEL_FRAMELINE = 256;

// Hit callback: the record hit, three numbers locating the hit on it, and
// the squared screen distance from the box centre.
using nurbs_hit_func = void (*)(nurbs *node, double a, double b, double c, double d);

// The pick state, filled by pick_nurbs_in_box before each walk and kept until
// the next one.
struct nurbs_pick_state {
    double xmin, ymin, xmax, ymax;  // the box
    double centre[3];
    double radius2;  // square of half the box width
    dmatrix4 view;
    nurbs_hit_func primary;    // control points, polygon lines, time lines
    nurbs_hit_func secondary;  // curve points and contours
    float contour_best;        // best distance of the contour pick
    double curve_best;         // best distance and parameter of point_on_curve
    double curve_param;
};
extern nurbs_pick_state nurbs_pick;

// The kind of the hit being (or last) reported.
extern int32_t nurbs_sel_type;
int32_t current_nurbs_sel_type();

// Walks nu (when not null) with the object matrix view times nu's display
// matrix and calls hit for every hit of the kinds in mask inside the box with
// corners a (lower left) and b: screen x and y as the view produces them; z
// goes into the box centre only. Linked records are reached through Next, In
// and Link2 (nesting deeper than PICK_MAXDEPTH is not followed).
void pick_nurbs_in_box(nurbs *nu, const dmatrix4 view, int32_t mask, const double a[3],
                       const double b[3], nurbs_hit_func hit);
inline constexpr int32_t PICK_MAXDEPTH = 256;

// The segment test: 1 and the fraction s of the foot of the perpendicular
// from the box centre on the projected segment p q, with its squared
// distance, when the foot lies on the segment; 0 otherwise (also for a
// segment of zero length).
int32_t pick_segment(const float p[2], const float q[2], float *s, float *d);

// The parameter of the point of a curve nearest to point (measured in the xy
// plane of the curve's placement, within 1000 units): 1 and *t, or 0 with
// "t not found" logged and *t unchanged.
int32_t point_on_curve(nurbs *curve, const hpoint *point, float *t);
