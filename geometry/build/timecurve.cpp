// Time curves (see timecurve.h).
#include "build/timecurve.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "edit/pointinsert.h"
#include "eval/evaluate.h"

namespace {

// Trace of every evaluation; nothing switches it on.
int trace_eval = 0;

// Counts completed Hermite rebuilds over all time curves; a failed or refused rebuild does not
// count.
int64_t rebuilds = 0;

bool is_timecurve(const nurbs *tc)
{
    return tc != nullptr && tc->oper == NurbsTimecurve;
}

// Number of keys of a time curve that has a point array.
int32_t key_count(const nurbs *tc)
{
    if (!tc->points)
        return 0;
    const int32_t n = tc->knotv[KNOT_U].n;
    return n > 0 ? n : 0;
}

// A weight of 0 leaves the coordinate undivided, so reading a key never divides by zero.
double euclid(float c, float w)
{
    return w != 0.0f ? double(c) / double(w) : double(c);
}
// A key's frame is its Euclidean x and its value its Euclidean y.
double key_x(const nurbs *tc, int32_t i)
{
    return euclid(tc->points[i].wx, tc->points[i].w);
}
double key_y(const nurbs *tc, int32_t i)
{
    return euclid(tc->points[i].wy, tc->points[i].w);
}
void set_key_y(nurbs *tc, int32_t i, double y)
{
    // Multiplying by the weight makes key_y return y again for a weighted key.
    hpoint &p = tc->points[i];
    p.wy = float(y * double(p.w));
}

// The companion when it has an entry for every key (else null).
nurbs *companion_of(nurbs *tc, int32_t n)
{
    // The companion holds one entry per key: din in wx, dout in wy and the mode in wz. A differing
    // count means that the entries can no longer be matched to keys by index.
    nurbs *dd = tc->Target;
    if (!dd || !dd->points || dd->knotv[KNOT_U].n != n)
        return nullptr;
    return dd;
}

int32_t mode_of(const hpoint &e)
{
    // The mode is a small integer kept in a float and is rounded before its bits are tested.
    return int32_t(std::lround(e.wz));
}

constexpr hpoint new_entry{0.0f, 0.0f, float(TC_MODE_NEW), 1.0f};

// The time curve's knots from its key frames: x_0, x_0, ..., x_(n-1), x_(n-1).
void knots_from_frames(nurbs *tc)
{
    knotvector &kv = tc->knotv[KNOT_U];
    const int32_t n = key_count(tc);
    if (!kv.knots || kv.order != 2 || n < 1)
        return;
    kv.knots[0] = float(key_x(tc, 0));
    // An order 2 curve of n keys has n + 2 knots, so frames 0, 10, 20 give 0, 0, 10, 20, 20.
    for (int32_t i = 0; i < n; i++)
        kv.knots[i + 1] = float(key_x(tc, i));
    kv.knots[n + 1] = float(key_x(tc, n - 1));
}

// Linear interpolation between the keys by their frames (the curve before
// the first rebuild, whose knots need not be the frames yet): the first pair
// of neighbouring keys whose frames enclose t.
double keys_polyline(const nurbs *tc, double t)
{
    const int32_t n = key_count(tc);
    for (int32_t i = 0; i + 1 < n; i++) {
        const double a = key_x(tc, i), b = key_x(tc, i + 1);
        // Neighbours may be in either order, as the keys may not be sorted yet. With frames 10 and
        // 0 and t = 4, d is -10 and s is 0.6.
        if (t < std::fmin(a, b) || t > std::fmax(a, b))
            continue;
        const double d = b - a;
        // Coinciding frames would divide by zero; the earlier key's value is used.
        const double s = std::fabs(d) < TIMECURVE_EPS ? 0.0 : (t - a) / d;
        return key_y(tc, i) + s * (key_y(tc, i + 1) - key_y(tc, i));
    }
    return n > 0 ? key_y(tc, t <= key_x(tc, 0) ? 0 : n - 1) : 0.0;
}

// Maps the frames [first, last] onto [0, 1] in x; the other elements stay.
void set_display_matrix(nurbs *tc, double first, double last)
{
    // Frames 10 to 30 give a factor of 0.05 and an offset of -0.5, so frame 20 lands at 0.5. A
    // range too short to divide by counts as 1.
    double span = last - first;
    if (span < TIMECURVE_EPS)
        span = 1.0;
    double *m = tc->displaymatrix;
    m[0] = 1.0 / span;
    m[3] = -first / span;
    m[5] = 1.0;
    m[7] = 0.0;
}

// Exchanges all that belongs to two keys, so that tags, saved points and tangents follow their key
// through a sort. tmppoint, when present, must hold n entries.
void swap_keys(nurbs *tc, int32_t n, int32_t i, int32_t j)
{
    std::swap(tc->points[i], tc->points[j]);
    // Arrays of another length do not belong to these keys: the companion is
    // then remade by update_din_dout, and tag arrays are left alone.
    for (netag *t = tc->tags; t; t = t->next)
        if (t->data && t->size == n)
            std::swap(t->data[i], t->data[j]);
    if (tc->tmppoint)
        std::swap(tc->tmppoint[i], tc->tmppoint[j]);
    if (nurbs *dd = companion_of(tc, n))
        std::swap(dd->points[i], dd->points[j]);
}

// Selection sort by frame: a later key moves forward only when its frame is
// smaller by more than TIMECURVE_EPS.
void sort_keys(nurbs *tc, int32_t n)
{
    for (int32_t i = 0; i + 1 < n; i++) {
        int32_t best = i;
        for (int32_t j = i + 1; j < n; j++)
            if (key_x(tc, j) < key_x(tc, best) - TIMECURVE_EPS)
                best = j;
        // Whole keys are exchanged, not shifted, so indices held from before a sort may refer to
        // other keys afterwards.
        if (best != i)
            swap_keys(tc, n, i, best);
    }
}

// New order-2 companion of n entries, all of mode 3.
nurbs *new_companion(int32_t n)
{
    nurbs *dd = newnurbs(0, 0, n, 0, 0, 2);
    if (!dd)
        return nullptr;
    for (int32_t i = 0; i < n; i++)
        dd->points[i] = new_entry;
    return dd;
}

// Inserts a key at index into a curve of n keys; false when memory runs out.
bool grow_keys(nurbs *tc, int32_t n, int32_t index, const hpoint &key)
{
    hpoint *p = hpointalloc(n + 1);
    hpoint *saved = tc->tmppoint ? hpointalloc(n + 1) : nullptr;
    // Both point arrays are obtained before anything changes, so a failure here leaves the curve
    // as it was.
    if (!p || (tc->tmppoint && !saved)) {
        free(p);
        free(saved);
        debug_message(1, "insert_frame_into_timecurve", "couldn't allocate hpointvector");
        return false;
    }
    // Tags are opened for the counts before the change.
    netagrows(tc, KNOT_U, index, 1, 1);
    auto open = [&](hpoint *dst, const hpoint *src) {
        for (int32_t i = 0; i < index; i++)
            dst[i] = src[i];
        dst[index] = key;
        for (int32_t i = index; i < n; i++)
            dst[i + 1] = src[i];
    };
    // The key is written to the saved points as well, which keeps both arrays at the same length
    // and index.
    open(p, tc->points);
    if (saved) {
        open(saved, tc->tmppoint);
        free(tc->tmppoint);
        tc->tmppoint = saved;
    }
    // From here the curve owns p, so this function must not free it.
    nurbsallocpoints(tc, n + 1, p);
    float *knots = knotalloc(tc->knotv[KNOT_U].order + n + 1);
    if (!knots) {
        debug_message(1, "insert_frame_into_timecurve", "couldn't allocate knotvector");
        return true;
    }
    knotfree(&tc->knotv[KNOT_U]);
    tc->knotv[KNOT_U].knots = knots;
    tc->knotv[KNOT_U].n = n + 1;
    return true;
}

// insert_frame_into_timecurve; *at receives the index of the key written.
double insert_key(nurbs *tc, double a, int32_t index, int32_t rescale, double *scale,
                  double *offset, int32_t *at)
{
    double sc = 1.0, off = 0.0, value = 0.0;
    *at = -1;
    const int32_t n = key_count(tc);
    if (index < 0 || index > n) {
        // Here n counts the keys before the insertion, so index n is valid and means after the
        // last key.
        debug_message(1, "insert_frame_into_timecurve", "index %d out of range", index);
    } else if (n == 2 && hpointequal(&tc->points[0], &tc->points[1], 0)) {
        // A new curve's two coinciding keys stand for one key: set them up.
        const double f = key_x(tc, 0);
        // Index 1 lies between the coinciding keys, so the frame decides which of the two is
        // replaced. The key count stays 2 in this branch.
        const bool after = index == 2 || (index == 1 && a > f);
        if (after) {
            tc->points[1] = hpoint{float(a), 1.0f, 0.0f, 1.0f};
            value = 1.0;
            *at = 1;
        } else {
            tc->points[0] = hpoint{float(a), 0.0f, 0.0f, 1.0f};
            // The old key becomes the end of the range, as for any insertion
            // before all keys; otherwise both keys would have the value 0.
            if (rescale) {
                // A scale of 0 with an offset of 1 tells the caller that the old value 0 has
                // become 1.
                tc->points[1] = hpoint{float(f), 1.0f, 0.0f, 1.0f};
                sc = 0.0;
                off = 1.0;
            }
            *at = 0;
        }
    } else {
        hpoint key{float(a), 0.0f, 0.0f, 1.0f};
        // A new first key has the value 0 and the old ones make room above it. Four keys at 0,
        // 1/3, 2/3, 1 are scaled by 0.75 and offset by 0.25 to 0.25, 0.5, 0.75, 1, so even spacing
        // stays even.
        if (index == 0 && n > 0) {
            sc = double(n - 1) / double(n);
            off = 1.0 / double(n);
        } else if (index == n && n > 0) {
            // A new last key has the value 1 and the old ones shrink below it: with four keys, 0,
            // 1/3, 2/3, 1 become 0, 0.25, 0.5, 0.75.
            sc = double(n - 1) / double(n);
            key.wy = 1.0f;
            value = 1.0;
        } else if (n > 0) {
            // Read before the change, from the curve as last built, so that
            // the curve keeps its shape.
            value = eval_timecurve(tc, a);
            key.wy = float(value);
        }
        // Rescaling comes before the array grows, so the new key's own value is not rescaled.
        if (rescale && n > 0 && (index == 0 || index == n))
            for (int32_t i = 0; i < n; i++)
                set_key_y(tc, i, off + sc * key_y(tc, i));
        if (!grow_keys(tc, n, index, key))
            value = 0.0;
        else
            *at = index;
    }
    if (scale)
        *scale = sc;
    if (offset)
        *offset = off;
    // The cubic curve is not rebuilt here; the marks make the next chktimecurve do that. The knots
    // are refreshed at once, so they already match the new keys.
    nurbsflags(tc, NU_MARK_ALL, 0);
    knots_from_frames(tc);
    return value;
}

}  // namespace

// ---- Creation and the handler ---------------------------------------------------------

nurbs *new_timecurve(double frame, int32_t n)
{
    if (n < 2)
        n = 2;
    nurbs *tc = newnurbs(0, 0, n, 0, 0, 2);
    if (!tc)
        return nullptr;
    nurbs *dd = new_companion(n);
    if (!dd) {
        nurbsdel(tc);
        return nullptr;
    }
    tc->oper = NurbsTimecurve;
    // Two equal keys stand for a curve without a range. eval_timecurve returns 0 for it, and
    // insert_key recognises the pair and replaces one of them instead of adding a third.
    tc->points[0] = tc->points[1] = hpoint{float(frame), 0.0f, 0.0f, 1.0f};
    tc->Target = dd;
    tc->flags |= NU_MARK_ALL;
    return tc;
}

// Brings the companion up to date with the keys, which must be sorted because the formulas use
// frame differences to both neighbours. din and dout are value changes over the neighbouring span,
// not slopes per frame.
int32_t update_din_dout(nurbs *tc)
{
    if (!is_timecurve(tc))
        return 0;
    const int32_t n = key_count(tc);
    if (n < 1)
        return 0;
    nurbs *dd = companion_of(tc, n);
    // Entries that do not match the keys are discarded and all start anew. Code that inserts a key
    // must therefore extend the companion before the handler runs, or the stored tangents are
    // lost.
    if (!dd) {
        nurbsdel(tc->Target);
        tc->Target = nullptr;
        dd = new_companion(n);
        if (!dd)
            return 0;
        tc->Target = dd;
    }
    hpoint *e = dd->points;
    for (int32_t i = 0; i < n; i++) {
        const int32_t mode = mode_of(e[i]);
        // An end key lacks a neighbour on one side, so an automatic tangent is flat there; other
        // modes keep their entries.
        if (i == 0 || i == n - 1) {
            if (mode & TC_MODE_AUTO)
                e[i].wx = e[i].wy = 0.0f;
            continue;
        }
        double din = e[i].wx, dout = e[i].wy;
        if (mode & TC_MODE_AUTO)
            din = dout = (key_y(tc, i + 1) - key_y(tc, i - 1)) / 2.0;
        // Shares the sum of din and dout by span length so that the slope is equal on both sides.
        // For frames 0, 10, 40 and both at 4, din becomes 2 over 10 frames and dout 6 over 30, 0.2
        // per frame each. The sum is still 8, so a repeated run changes nothing.
        if (mode & TC_MODE_SPLIT) {
            const double g = (din + dout) / 2.0;
            double f = key_x(tc, i + 1) - key_x(tc, i - 1);
            if (f < 0.00001)
                f = 1.0;
            din = 2.0 * g * (key_x(tc, i) - key_x(tc, i - 1)) / f;
            dout = 2.0 * g * (key_x(tc, i + 1) - key_x(tc, i)) / f;
        }
        e[i].wx = float(din);
        e[i].wy = float(dout);
    }
    return 1;
}

// Writes the keys and their tangents as one cubic curve with a Bezier span between each two
// neighbouring keys. The keys must be sorted and update_din_dout must have run, since both frames
// and tangents are read as they stand.
int32_t make_hermite_tc(nurbs *tc)
{
    if (!is_timecurve(tc))
        return 0;
    const int32_t n = key_count(tc);
    if (n < 2)
        return 0;
    const int32_t count = 3 * n - 2;
    nurbs *h = tc->Operator_nu;
    // An existing curve of the right shape is refilled in place. Otherwise it is deleted, so
    // pointers to Operator_nu must not be kept across a key insertion.
    if (!h || h->type != Curve || !h->points || !h->knotv[KNOT_U].knots ||
        h->knotv[KNOT_U].order != 4 || h->knotv[KNOT_U].n != count) {
        nurbsdel(h);
        tc->Operator_nu = nullptr;
        h = newnurbs(0, 0, count, 0, 0, 4);
        if (!h) {
            debug_message(1, "make_hermite_tc", "couldn't allocate hermite nurbs");
            return 0;
        }
        tc->Operator_nu = h;
    }
    const nurbs *dd = companion_of(tc, n);
    float *knots = h->knotv[KNOT_U].knots;
    // Each frame enters three times and the two ends once more, 3n + 2 knots in all: frames 0 and
    // 10 give four of each. Triple knots make the curve pass through every key.
    knots[0] = float(key_x(tc, 0));
    for (int32_t i = 0; i < n; i++)
        knots[1 + 3 * i] = knots[2 + 3 * i] = knots[3 + 3 * i] = float(key_x(tc, i));
    knots[3 * n + 1] = float(key_x(tc, n - 1));
    hpoint *p = h->points;
    for (int32_t i = 0, j = 0; i < n; i++) {
        const double x = key_x(tc, i), y = key_y(tc, i);
        const double din = dd ? dd->points[i].wx : 0.0;
        const double dout = dd ? dd->points[i].wy : 0.0;
        if (i > 0) {
            // Inner control points sit a third of the way between frames, which keeps x
            // practically equal to the parameter; eval_timecurve can therefore evaluate at a frame
            // directly. Between frames 0 and 30 they lie at 9.99 and 20.01.
            p[j].wx = float(0.667 * x + 0.333 * key_x(tc, i - 1));
            // A third of din back from the key gives the cubic an end derivative of about din over
            // the whole span.
            p[j].wy = float(y - 0.333 * din);
            j++;
        }
        p[j].wx = float(x);
        p[j].wy = float(y);
        j++;
        if (i < n - 1) {
            p[j].wx = float(0.667 * x + 0.333 * key_x(tc, i + 1));
            p[j].wy = float(y + 0.333 * dout);
            j++;
        }
    }
    tc->flags |= NU_TIME_CHANGED;
    rebuilds++;
    return 1;
}

int64_t timecurve_rebuild_count()
{
    return rebuilds;
}

// Rebuilds all derived data after an edit and returns the change bits found on entry. Sorting has
// to come first, since the knots, the tangents and the cubic curve each rely on ascending frames,
// and the tangents must precede the curve built from them.
int32_t chktimecurve(nurbs *tc)
{
    if (!tc)
        return 0;
    const int32_t bits = int32_t(tc->flags & NU_CHANGEBITS);
    // Another kind of record only reports its bits, which stay set.
    if (bits == 0 || tc->oper != NurbsTimecurve)
        return bits;
    const int32_t n = key_count(tc);
    if (n >= 2) {
        sort_keys(tc, n);
        // The range of the sorted keys (so that keys out of order before the
        // sort cannot give a reversed range).
        set_display_matrix(tc, key_x(tc, 0), key_x(tc, n - 1));
        knots_from_frames(tc);
        update_din_dout(tc);
        make_hermite_tc(tc);
    }
    // The bits are cleared even with fewer than two keys, when nothing was rebuilt.
    tc->flags = (tc->flags & ~NU_CHANGEBITS) | NU_REDISPLAY;
    return bits;
}

// ---- Queries ----------------------------------------------------------------------------

int timecurve_range(nurbs *tc, float *first, float *last)
{
    // Reads the first and last stored keys, so the result is the true range only once the keys are
    // sorted. Without keys the range comes out reversed.
    const int32_t n = tc ? key_count(tc) : 0;
    if (n < 1) {
        *first = FLT_MAX;
        *last = -FLT_MAX;
        return 0;
    }
    *first = float(key_x(tc, 0));
    *last = float(key_x(tc, n - 1));
    return 1;
}

double eval_timecurve(nurbs *tc, double frame)
{
    if (!is_timecurve(tc))
        return 0.0;
    const int32_t n = key_count(tc);
    if (n < 1)
        return 0.0;
    // The span of all keys: before the handler has sorted them, the first and
    // last stored keys need not be the ends.
    double first = key_x(tc, 0), last = first;
    for (int32_t i = 1; i < n; i++) {
        first = std::fmin(first, key_x(tc, i));
        last = std::fmax(last, key_x(tc, i));
    }
    // All keys at one frame span no interval, and the value is 0 whatever the keys hold.
    if (last - first < TIMECURVE_EPS)
        return 0.0;
    // Frames outside the keys take the value at the nearer end.
    const double t = std::fmin(std::fmax(frame, first), last);
    const nurbs *h = tc->Operator_nu;
    double value = 0.0;
    // Uses the cubic curve as last built, so edits to keys show only after chktimecurve has run.
    // Before the first build the keys are joined by straight lines.
    if (h && h->type == Curve) {
        hpoint P{0.0f, 0.0f, 0.0f, 1.0f};
        curveeval(h, t, &P, nullptr, nullptr);
        value = P.w != 0.0f ? double(P.wy) / double(P.w) : 0.0;
    } else {
        value = keys_polyline(tc, t);
    }
    if (trace_eval)
        printf("eval_timecurve: %f = eval( %f )\n", value, frame);
    return value;
}

// Returns the matching key, or the index at which the frame should be inserted; this relies on
// ascending frames. With keys at 0, 10, 20, frame 10 gives 1 with found set, 15 gives 2 and 25
// gives 3.
int32_t find_timecurve_frame(nurbs *tc, double frame, int32_t *found)
{
    *found = 0;
    if (!is_timecurve(tc))
        return -1;
    const int32_t n = key_count(tc);
    for (int32_t i = 0; i < n; i++) {
        const double x = key_x(tc, i);
        if (std::fabs(x - frame) <= TIMECURVE_EPS) {
            *found = 1;
            return i;
        }
        if (x - frame > TIMECURVE_EPS)
            return i;
    }
    return n;
}

int32_t get_timecurve_key(nurbs *tc, int32_t i, double *frame, double *value, double *din,
                          double *dout, int32_t *mode)
{
    if (!is_timecurve(tc) || i < 0 || i >= key_count(tc))
        return 0;
    if (frame)
        *frame = key_x(tc, i);
    if (value)
        *value = key_y(tc, i);
    const nurbs *dd = tc->Target;
    // Without a companion entry for this key, din, dout and mode are left untouched although the
    // result is 1, so the caller should set them beforehand.
    if (dd && dd->points && i < dd->knotv[KNOT_U].n) {
        if (din)
            *din = dd->points[i].wx;
        if (dout)
            *dout = dd->points[i].wy;
        if (mode)
            *mode = mode_of(dd->points[i]);
    }
    return 1;
}

// ---- Editing ------------------------------------------------------------------------------

double insert_frame_into_timecurve(nurbs *tc, double a, int32_t index, int32_t rescale,
                                   double *scale, double *offset)
{
    // The results are set before the type test, so they mean no change when nothing is inserted.
    if (scale)
        *scale = 1.0;
    if (offset)
        *offset = 0.0;
    if (!is_timecurve(tc))
        return 0.0;
    int32_t at;
    // Only the key arrays grow here; the companion needs a following timecurve_insert_din_dout
    // with the same index to keep its tangents.
    return insert_key(tc, a, index, rescale, scale, offset, &at);
}

void insert_frame_into_din_dout(nurbs *tc, int32_t index)
{
    if (!tc)
        return;
    nurbs *dd = tc->Target;
    const int32_t n = key_count(tc);
    if (!dd || index < 0 || index >= n)
        return;
    const int32_t m = dd->points ? dd->knotv[KNOT_U].n : 0;
    // To be called after the key was inserted, when n is already the new count. If the insertion
    // replaced one of two coinciding keys, the counts agree and there is nothing to open.
    if (m >= n)
        return;
    hpoint *e = hpointalloc(n);
    if (!e) {
        debug_message(1, "insert_frame_into_din_dout", "couldn't allocate hpointvector");
        return;
    }
    // Starting with new entries throughout also covers a companion that is short by more than one.
    // With 3 entries, 4 keys and index 1, old entries 0, 1, 2 move to 0, 2, 3 and entry 1 is new.
    for (int32_t i = 0; i < n; i++)
        e[i] = new_entry;
    // Entries before index stay, those from index move up by one.
    for (int32_t i = 0; i < m; i++)
        e[i < index ? i : i + 1] = dd->points[i];
    nurbsallocpoints(dd, n, e);
    // Nothing evaluates the companion as a curve: uniform clamped knots.
    knotvector &kv = dd->knotv[KNOT_U];
    knotvector grown{};
    if (!knotuniform(&grown, n, kv.order) || grown.n != n) {
        knotfree(&grown);
        debug_message(1, "insert_frame_into_din_dout", "couldn't allocate knotvector");
        return;
    }
    knotfree(&kv);
    // The assignment below replaces the whole knot vector, so the reserved field is carried over
    // first.
    grown.reserved = kv.reserved;
    kv = grown;
    nurbsflags(dd, NU_MARK_POINTS_KNOTS, 0);
}

void timecurve_insert_din_dout(nurbs *tc, int32_t index)
{
    if (is_timecurve(tc))
        insert_frame_into_din_dout(tc, index);
}

double timecurve_value_at(nurbs *tc, double frame, int32_t *found, double *scale,
                          double *offset)
{
    *found = 0;
    if (scale)
        *scale = 1.0;
    if (offset)
        *offset = 0.0;
    if (!is_timecurve(tc))
        return 0.0;
    const int32_t i = find_timecurve_frame(tc, frame, found);
    if (*found)
        return key_y(tc, i);
    int32_t at;
    // This is more than a query: a frame without a key gets one, the other values may be rescaled,
    // and scale and offset report how.
    const double value = insert_key(tc, frame, i, 1, scale, offset, &at);
    if (at >= 0)
        insert_frame_into_din_dout(tc, at);
    return value;
}

hpoint *set_timecurve_value(nurbs *tc, double frame, double value)
{
    if (!is_timecurve(tc))
        return nullptr;
    int32_t found;
    int32_t at = find_timecurve_frame(tc, frame, &found);
    if (!found) {
        double scale, offset;
        // No rescaling here, so the other keys keep their values; the new key's own value is
        // overwritten below.
        insert_key(tc, frame, at, 0, &scale, &offset, &at);
        if (at < 0)
            return nullptr;
        insert_frame_into_din_dout(tc, at);
    }
    set_key_y(tc, at, value);
    nurbsflags(tc, NU_MARK_ALL, 0);
    // The pointer leads into the key array. It goes stale when another insertion replaces the
    // array, and may show a different key after a sort.
    return &tc->points[at];
}

int32_t set_timecurve_key(nurbs *tc, int32_t i, double frame, double value, double din,
                          double dout, int32_t mode)
{
    if (!is_timecurve(tc) || i < 0 || i >= key_count(tc))
        return 0;
    hpoint &p = tc->points[i];
    // The key stays at its index even if the new frame passes a neighbour; the handler sorts it
    // later, after which i may name another key.
    p.wx = float(frame * double(p.w));
    p.wy = float(value * double(p.w));
    nurbs *dd = tc->Target;
    if (dd && dd->points && i < dd->knotv[KNOT_U].n)
        dd->points[i] = hpoint{float(din), float(dout), float(mode), 1.0f};
    nurbsflags(tc, NU_MARK_ALL, 0);
    return 1;
}

void scale_timecurve_values(nurbs *tc, double scale, double offset)
{
    if (!is_timecurve(tc))
        return;
    const int32_t n = key_count(tc);
    // Takes the same scale and offset that an insertion reports, so another curve can follow it:
    // 0.75 and 0.25 take 0 to 0.25 and leave 1 at 1.
    for (int32_t i = 0; i < n; i++)
        set_key_y(tc, i, offset + scale * key_y(tc, i));
    nurbsflags(tc, NU_MARK_ALL, 0);
}
