// The NURBS record: one curve, patch or hyperpatch, or an operator object
// whose own knots and points hold what its operator computes from the records
// linked to it. Records are reference counted and linked into trees.
//
// In memory the record uses native widths; its 400-byte file image is written
// and read field by field (nurbsimage.h).
#pragma once

#include <cstdint>

#include "base/kerneltypes.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"

// Dimension kinds (field type).
enum nurbs_type : int32_t { Curve = 0, Patch = 1, HyperPatch = 2, MaxDim = 3 };

// Operator codes (field oper).
enum nurbs_operator : int32_t {
    Nonoperator = 0,
    Sweep = 1,
    Swing = 2,
    FFD = 3,
    DefScalex = 4,
    DefScaley = 5,
    DefTwist = 6,
    Ruled = 7,
    Animation = 8,
    NurbsTimecurve = 9,
    MaxOper = 10
};

// Name of a type or operator code ("Curve", "Sweep", ...); "unknown" for a
// code outside the tables.
const char *nurbstypename(int32_t type);
const char *nurbsopername(int32_t oper);

// Knot vector indices of knotv.
inline constexpr int32_t KNOT_W = 0;
inline constexpr int32_t KNOT_V = 1;
inline constexpr int32_t KNOT_U = 2;

// Link slots (the numbers the link accessor takes).
enum nurbs_slot : int32_t {
    SLOT_OPERATOR_NU = 0,
    SLOT_TARGET = 1,
    SLOT_LINK2 = 2,
    SLOT_TRIMS = 3,
    SLOT_NEXT = 4,
    SLOT_IN = 5,
    SLOT_DEFCURVES = 6,
    SLOT_NEXT2 = 7,
    SLOT_COUNT = 8
};

// Flag bits.
inline constexpr uint32_t NU_POINTS_CHANGED = 0x0001;
inline constexpr uint32_t NU_KNOTS_CHANGED = 0x0002;
inline constexpr uint32_t NU_CHANGEBITS = 0x000F;
inline constexpr uint32_t NU_GOODTRIM = 0x0010;
inline constexpr uint32_t NU_REVERSED = 0x0020;
inline constexpr uint32_t NU_FRAME_CHANGED = 0x0040;
inline constexpr uint32_t NU_TIME_CHANGED = 0x0080;
inline constexpr uint32_t NU_CLOSED_BOTH = 0x0100;
inline constexpr uint32_t NU_BEZIER_CLOSED = 0x0200;
inline constexpr uint32_t NU_KEYPOS_CHANGED = 0x0400;
inline constexpr uint32_t NU_TRIM_MISORIENTED = 0x0800;
inline constexpr uint32_t NU_ACTIVE = 0x1000;
inline constexpr uint32_t NU_REDISPLAY = 0x2000;
inline constexpr uint32_t NU_TRIM_EDIT = 0x4000;
inline constexpr uint32_t NU_EDITPOINT_STALE = 0x8000;
inline constexpr uint32_t NU_SAVED_OPER_MASK = 0xF0000000u;
inline constexpr int32_t NU_SAVED_OPER_SHIFT = 28;
// The usual change marks.
inline constexpr uint32_t NU_MARK_REDISPLAY = 0x2000;
inline constexpr uint32_t NU_MARK_POINTS = 0x2001;
inline constexpr uint32_t NU_MARK_ORDER = 0x2002;
inline constexpr uint32_t NU_MARK_POINTS_KNOTS = 0x2003;
inline constexpr uint32_t NU_MARK_ALL = 0x200F;

// Slots of auxmat.
inline constexpr int32_t AUX_FRAME = 0;      // Animation: current frame value; plain: edit point x
inline constexpr int32_t AUX_TIME = 1;       // Animation: current time value; plain: edit point y
inline constexpr int32_t AUX_TOLERANCE = 2;  // Sweep: sample tolerance; plain: edit point z
inline constexpr int32_t AUX_TANGENT = 3;    // Sweep: tangent mode; plain: edit point w
inline constexpr int32_t AUX_FRAMEMODE = 4;  // Curve: frame-normal mode, stored inverted

struct nurbs {
    int32_t type;       // nurbs_type
    int32_t oper;       // nurbs_operator ("operator" in the file's field list)
    int32_t refcnt;
    knotvector knotv[3];  // 0: w (hyperpatches), 1: v, 2: u
    int32_t maxpoints;    // capacity of points asked for last
    int32_t spare1[3];
    hpoint *points;    // pointcount control points, u fastest
    hpoint *tmppoint;  // saved points while a transformation runs
    uint32_t flags;
    netag *tags;  // main tag array first
    // The eight links in field order; each non-null link holds one reference.
    nurbs *Operator_nu;  // slot 0
    nurbs *Target;       // slot 1
    nurbs *Link2;        // slot 2
    nurbs *Trims;        // slot 3
    nurbs *Next;         // slot 4
    nurbs *Next2;        // slot 7
    nurbs *Defcurves;    // slot 6
    nurbs *In;           // slot 5
    // Counted reference to a working copy (possibly the record itself); the
    // holder must clear it before the record can go.
    nurbs *scratch;
    // Span buffer that curve intersection borrows for one call; never owned or
    // freed by the record. (Kept apart from scratch so that releasing a record
    // can never take a borrowed buffer for a record.)
    void *spanbuf;
    int32_t pad;
    double pos;  // contour position on a spine, key-shape time position
    double spare2[6];
    dmatrix34 displaymatrix;
    double auxmat[12];
    int32_t spare3[2];
};

// Copy flags of nurbscopy.
inline constexpr int32_t NU_COPY_DEEP = 0x1;
inline constexpr int32_t NU_COPY_TAGS = 0x2;
inline constexpr int32_t NU_COPY_NOKNOTS = 0x4;
inline constexpr int32_t NU_COPY_NOPOINTS = 0x8;
inline constexpr int32_t NU_COPY_NOOPERANDS = 0x10;  // with NU_COPY_DEEP

// ---- Creation -------------------------------------------------------------------

// New record: refcnt 1, flags 0x200, empty knot vectors, identity display
// matrix and auxmat, everything else 0 or null. Null with "cannot malloc".
nurbs *nurbsalloc(int32_t type, int32_t oper);
// New Nonoperator record with uniform clamped knots and points (0, 0, 0, 1);
// HyperPatch when order_w > 1, else Patch when order_v > 1, else Curve.
// Null when order_u < 2, or order_w > 1 and order_v < 2, or a count or order
// is beyond the kernel's limits.
nurbs *newnurbs(int32_t n_w, int32_t n_v, int32_t n_u, int32_t order_w, int32_t order_v,
                int32_t order_u);
// New Nonoperator record with copies of the given knot vectors and of
// pointcount points (default points when points is null).
nurbs *makenurbs(const knotvector *kv_w, const knotvector *kv_v, const knotvector *kv_u,
                 const hpoint *points);
// New operator record (type Patch) with Operator_nu = a and Target = b,
// evaluated once by the operator dispatch.
nurbs *makeoper(int32_t oper, nurbs *a, nurbs *b);

// ---- References --------------------------------------------------------------------

void nurbsref(nurbs *nu);
// Releases one reference; the last one frees the record and releases its links.
void nurbsdel(nurbs *nu);
// Releases every link (slots 0 to 7) and sets them to null.
void nurbsdellinks(nurbs *nu);

// Number of records alive (allocated and not yet freed): a test hook.
int64_t nurbs_live_count();

// Called with a record just before its memory is given back (its links are
// already released), so that a module that keeps something per record (by
// its address) drops it before the address can serve a new record.
// Registers fn (null: none) and returns the previous one, which the new hook
// calls in its turn.
typedef void (*nurbs_free_hook)(const nurbs *nu);
nurbs_free_hook set_nurbs_free_hook(nurbs_free_hook fn);

// ---- Copy --------------------------------------------------------------------------

// New record with refcnt 1 copied from nu (see the NU_COPY_ flags). A deep copy
// that meets a record already being copied further up (a cyclic link) logs
// "cyclic link" under nurbscopy and leaves that link null.
nurbs *nurbscopy(const nurbs *nu, int32_t copyflags);

// ---- Links and flags ---------------------------------------------------------------

// Address of the link field of slot 0..7; "unknown type %d" and null otherwise.
nurbs **get_nurbs_pointer(nurbs *nu, int32_t slot);
// Without set: the link's value. With set: stores value into the link (append
// 0) or at the end of the chain that starts there (append 1: Next2 chain for
// slot 7, Next chain otherwise), takes a reference on value and marks nu
// 0x200F; returns value (null for an unknown slot).
nurbs *nurbslink(nurbs *nu, int32_t slot, nurbs *value, int32_t set, int32_t append);
// flags := (flags | set) & ~clear; returns the new flags (0 for null).
uint32_t nurbsflags(nurbs *nu, uint32_t set, uint32_t clear);

// ---- Control points and knots -------------------------------------------------------

// Number of control points from the n of the three knot vectors (0 when the
// product is negative or beyond HPOINT_MAXCOUNT).
int32_t nurbspointcount(const nurbs *nu);
// Adopts array (when given) or grows the point array to count points (count < 0:
// pointcount), new points (0, 0, 0, 1); maxpoints := count. Returns count, or
// 0 when the array cannot be grown (the record keeps its old array).
int32_t nurbsallocpoints(nurbs *nu, int32_t count, hpoint *array);
// Attaches a zeroed main tag array of pointcount bytes when there is no list.
void nurbsnewtags(nurbs *nu);
// Reads or (set, marking 0x2001) writes control point (w, v, u); 1, or 0 when
// an index is out of range.
int32_t nurbspoint(nurbs *nu, int32_t w, int32_t v, int32_t u, hpoint *point, int32_t set);
// Reads or (set, marking 0x2001) writes the weight of point (w, v, u), with
// keep3d keeping its Euclidean position. 1, or 0 when an index is out of range
// or the new weight is 0 (logged as "weight %g refused").
int32_t nurbsweight(nurbs *nu, int32_t w, int32_t v, int32_t u, float *weight, int32_t set,
                    int32_t keep3d);
// Reads or (set, marking 0x2001) writes knot index of direction 0..2; 1 or 0.
int32_t nurbsknotvalue(nurbs *nu, int32_t direction, int32_t index, float *value, int32_t set);
// Splits a linear control-point index into grid indices.
void nurbsindex3(const nurbs *nu, int32_t index, int32_t *w, int32_t *v, int32_t *u);
