// Wire-frame drawing of NURBS objects into the current 3D window: curves,
// patches and their trims, control polygons and nets, control-point
// markers, the parts of a sweep and the time-curve view of an animation;
// and the program-wide draw settings (colours, marker size, facets, wire
// mode). Everything is drawn through the primitives of win3d.h.
#pragma once

#include <X11/Intrinsic.h>

#include <cstddef>
#include <cstdint>

#include "base/kerneltypes.h"

struct nurbs;
struct knotvector;

// ---- Display flags ----------------------------------------------------------
// What draw_nurbs draws of an object (the mode cell of a NURBS instance).
inline constexpr int32_t DRAW_MARKERS = 0x001;     // control-point markers
inline constexpr int32_t DRAW_POLYGON = 0x002;     // control polygon / net (inactive colour)
inline constexpr int32_t DRAW_SURFACE = 0x004;     // the curve, or the surface by wire mode
inline constexpr int32_t DRAW_TRIMS = 0x008;       // patches, with DRAW_SURFACE: trim curves
inline constexpr int32_t DRAW_SWEEP_ROWS = 0x010;  // Sweep: each row of points as a curve
inline constexpr int32_t DRAW_FRAMES = 0x020;      // Sweep, Swing: frames along the spine
inline constexpr int32_t DRAW_KEYS = 0x040;        // key contours (Sweep) or key rows (Swing)
inline constexpr int32_t DRAW_CURVE = 0x080;       // curves: the curve (as DRAW_SURFACE)
inline constexpr int32_t DRAW_DEFVALUES = 0x100;   // Sweep: active deformation-curve values
inline constexpr int32_t DRAW_SUB_INACTIVE = 0x200; // curves: Next/In in the inactive colour
inline constexpr int32_t DRAW_TIMEVIEW = 0x400;    // Animation: its time-curve view instead

// ---- Settings ---------------------------------------------------------------
// Wire modes of patches.
enum wire_mode : int32_t {
    WIRE_ISO_LINES = 0,
    WIRE_PATCH_BOUNDS = 1,
    WIRE_TRIANGLES = 2,
    WIRE_CONT_POLYGON = 3,
};
inline constexpr int WIRE_MODE_COUNT = 4;
// "iso lines", "patch bounds", "triangles", "cont polygon".
extern const char *const wire_mode_names[WIRE_MODE_COUNT];

// Marker size 5.4 (shapes rebuilt), point colours from "ctpset_clr",
// "ctpunset_clr", "ctpset_clr", curve colours from "primactive_clr" and
// "priminactive_clr". Called once the colours are fetched; until then every
// colour setting is (Pixel)-1.
void init_draw_settings();
// Tagged, untagged and a third colour that is kept but never drawn with.
void get_point_colors(Pixel *tagged, Pixel *untagged, Pixel *third);
void set_point_colors(Pixel tagged, Pixel untagged, Pixel third);
void get_curve_colors(Pixel *active, Pixel *inactive);
void set_curve_colors(Pixel active, Pixel inactive);
void get_marker_size(double *size);
void set_marker_size(double size);
int32_t get_facets();
// Ignored unless facets > 0.
void set_facets(int32_t facets);
int32_t get_wire_mode();
// m > 3 gives 0, -1 gives 3, 2 gives 3 while the evaluation flag is set;
// other negative values are kept and draw like 2.
void set_wire_mode(int32_t m);
int32_t get_eval_flag();
// Only stores the flag; callers re-apply the wire mode afterwards.
void set_eval_flag(int32_t on);
// Back to the state before init_draw_settings (tests).
void reset_draw_settings();

// ---- Drawing ----------------------------------------------------------------
// Draws the object by type with the display flags; the third argument is
// passed down and not used. Operator records are brought up to date first:
// every record of the drawn Next/In tree (update_nurbs_tree), or, with the
// flags DRAW_KEYS alone, the patch's Operator_nu, Target and Defcurves.
// Returns 1.
int draw_nurbs(nurbs *nu, int32_t flags, int32_t unused);

// Runs the operator dispatch (chknurbs) on nu and on every record of its
// Next chains and In lists, record before subtree, so that an operator
// record anywhere in the tree (an Animation on a plain object's In link)
// shows its current state. Bounded like the drawing: a chain that comes
// back on itself ends, and so does a tree deeper or larger than a drawing
// would follow.
void update_nurbs_tree(nurbs *nu);
// A curve polyline in the current colour (split into several polylines when
// longer than the point buffer).
void draw_curve(const knotvector *kv, const hpoint *points);
void draw_curve_colored(Pixel colour, const knotvector *kv, const hpoint *points);
// Cross markers at count points; tags (one byte per point, or null) choose
// tagged / untagged colour; with end_marks the first and last point (every
// point with all_large) get large crosses.
void draw_point_markers(const hpoint *points, const uint8_t *tags, int32_t count,
                        int32_t end_marks, int32_t all_large);
// One polyline through count points taken stride apart.
void draw_hpoint_polyline(const hpoint *points, int32_t count, int32_t stride, Pixel colour);
// Rows and columns of a patch's control net.
void draw_control_net(const nurbs *nu, Pixel colour);
// The curve, its Next and In curves; only records whose operator equals
// filter are drawn (Animation as filter draws every one).
void draw_curve_tree(nurbs *nu, Pixel colour, int32_t flags, int32_t filter);
void draw_patch_tree(nurbs *nu, int32_t flags, int32_t unused);
// floor(value + 0.5) as text beside the point; vmode 1 below, 2 centred,
// 3 above, 4 below by a row more; hmode 1 right, 2 centred, 3 left.
void draw_number_label(float x, float y, float z, int32_t vmode, int32_t hmode, float value);
// The label text of a value (at least 12 bytes).
void number_label_text(char *buffer, float value);
void draw_diamond_marker(const hpoint *p);
// The tessellation points of a curve, handed to callbacks instead of drawn.
struct tessellate_callbacks {
    void (*begin)(void *data) = nullptr;
    void (*point)(void *data, const hpoint *p) = nullptr;
    void (*end)(void *data) = nullptr;
    void *data = nullptr;
};
void tessellate_curve(const knotvector *kv, const hpoint *points,
                      const tessellate_callbacks &callbacks);
// Number of evaluation steps per knot span of a curve of order k with n
// control points at the given facets.
int32_t curve_span_steps(int32_t n, int32_t order, int32_t facets);
void draw_axis_cross(double x, double y, double z);
// New array (malloc) of count (x, y, w) float triples; null for a null
// array, count < 2 or no memory.
float *hpoint_copy_xyw(const hpoint *points, int32_t count);
// Polyline entries the drawing keeps for the records it drew (curves, patch
// wires, trims): a test hook.
size_t wireframe_cache_entries();
