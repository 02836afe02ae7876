#include "view/wireframe.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "build/animation.h"
#include "build/sweepframe.h"
#include "build/timecurve.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "eval/evaluate.h"
#include "eval/frames.h"
#include "linalg/dmatrix.h"
#include "view/win3d.h"
#include "x/colours.h"

const char *const wire_mode_names[WIRE_MODE_COUNT] = {"iso lines", "patch bounds", "triangles",
                                                       "cont polygon"};

namespace {

constexpr double KNOT_STEP_EPS = 0.0001;
constexpr double DEFAULT_MARKER_SIZE = 5.4;
constexpr int32_t DEFAULT_FACETS = 13;
// Evaluation steps of one knot span are capped so that a huge facets value
// cannot make one span allocate or draw without bound.
constexpr int32_t MAX_SPAN_STEPS = 100000;
// Next chains are followed in a loop, In lists by recursion. Links are
// meant to form trees; a cycle (or an absurd tree) ends the drawing at a
// depth, at a repeated chain or at a number of records per drawing.
constexpr int MAX_TREE_DEPTH = 256;
constexpr long MAX_RECORDS_PER_DRAWING = 1L << 17;
constexpr Pixel NO_PIXEL = static_cast<Pixel>(-1);
// Cache entries kept before the first prune (see line_caches).
constexpr size_t MIN_PRUNE_SIZE = 1024;

struct marker_shapes {
    float small_cross[4][4];
    float large_cross[4][4];
    float diamond[5][4];
};

struct label_metrics {
    bool measured = false;
    int32_t digit_width = 0;
    int32_t ascent = 0;
};

// The trim drawing's state between tessellation callbacks.
struct trim_state {
    const nurbs *patch = nullptr;
    float umin = 0, umax = 0, vmin = 0, vmax = 0;
    bool run = false;
    float prev_u = 0, prev_v = 0;
};

// Polylines of homogeneous points (x, y, z, w floats in a row), one after
// another: polyline i ends before point ends[i].
struct sampled_lines {
    std::vector<float> xyzw;
    std::vector<uint32_t> ends;

    size_t size() const { return xyzw.size() / 4; }
    void clear()
    {
        xyzw.clear();
        ends.clear();
    }
    void add(const hpoint &p) { xyzw.insert(xyzw.end(), {p.wx, p.wy, p.wz, p.w}); }
    void end_line() { ends.push_back(uint32_t(size())); }
};

// The inputs a cached drawing was made from, byte for byte. Feeding the
// inputs of this drawing compares them with the kept ones and keeps the new
// ones from the first difference on; end() tells whether all were the same.
class input_key {
  public:
    void begin()
    {
        pos_ = 0;
        same_ = true;
    }
    void add(const void *data, size_t size)
    {
        if (same_ && pos_ + size <= bytes_.size() &&
            std::memcmp(bytes_.data() + pos_, data, size) == 0) {
            pos_ += size;
            return;
        }
        if (same_) {
            same_ = false;
            bytes_.resize(pos_);
        }
        const auto *b = static_cast<const unsigned char *>(data);
        bytes_.insert(bytes_.end(), b, b + size);
        pos_ += size;
    }
    template <typename T> void add_value(const T &v) { add(&v, sizeof v); }
    void add_knots(const knotvector &kv)
    {
        add_value(kv.order);
        add_value(kv.n);
        add(kv.knots, sizeof(float) * size_t(kv.n + kv.order));
    }
    bool end()
    {
        if (pos_ != bytes_.size()) {
            same_ = false;
            bytes_.resize(pos_);
        }
        return same_;
    }

  private:
    std::vector<unsigned char> bytes_;
    size_t pos_ = 0;
    bool same_ = true;
};

// What a record's curve or patch wire last became: the evaluated polylines
// with the inputs they came from, and their pixels through the drawing
// matrices they were last drawn with (one memo per polyline piece). A
// redraw of an unchanged record through a known matrix sends the pixels
// again; through a new matrix (camera, window size, display matrix) it
// projects the kept points; a record whose points, knots or order changed,
// or a new facets setting, evaluates anew.
//
// The cache is keyed on the inputs themselves, not on the record's change
// bits: plain records keep their change bits from creation on, operator
// checks clear an operand's bits before the drawing sees them, and the
// redisplay bit is cleared only after every window was drawn, so the bits
// say neither "unchanged" nor reliably "changed" here. Comparing a few
// hundred bytes costs far less than evaluating the points.
struct line_cache_entry {
    input_key key;
    sampled_lines lines;
    std::vector<projection_memo> memos;
    uint64_t used = 0; // drawing stamp of the last use
};

// Records are looked up by address. A record's entries go when the record
// is freed (the kernel's free hook), so an address never finds the entries
// of a record that had it before, and undos or opened models that replace
// the records leave nothing behind. Entries of records that live on but are
// no longer drawn (held by the undo history, say) go once the tables have
// doubled: those not used since the tables last held half as many.
struct line_caches {
    std::unordered_map<const nurbs *, line_cache_entry> curves;
    std::unordered_map<const nurbs *, line_cache_entry> patch_wires;
    std::unordered_map<const nurbs *, line_cache_entry> trims; // by patch
    uint64_t stamp = 0;
    // Entries used before this drawing stamp go at the next prune.
    uint64_t keep_since = 0;
    size_t prune_size = MIN_PRUNE_SIZE;
};

struct draw_state {
    Pixel active = NO_PIXEL;
    Pixel inactive = NO_PIXEL;
    Pixel tagged = NO_PIXEL;
    Pixel untagged = NO_PIXEL;
    Pixel third = NO_PIXEL;
    double marker_size = DEFAULT_MARKER_SIZE;
    int32_t facets = DEFAULT_FACETS;
    int32_t wire_mode = WIRE_ISO_LINES;
    int32_t eval_flag = 1;
    marker_shapes shapes{};
    label_metrics label;
    // Iso-curve scratch array: grown on demand, kept for the whole run.
    hpoint *iso = nullptr;
    int32_t iso_capacity = 0;
    trim_state trim;
    line_caches caches;
    // Records still to be drawn in this drawing.
    long record_budget = MAX_RECORDS_PER_DRAWING;
    // The model matrix of the object being drawn, put back after parts that
    // draw through their own matrices.
    dmatrix4 object_matrix{};

    draw_state();
};

// Never destroyed: records freed while the process ends still reach the
// cache through the free hook.
draw_state &ds()
{
    static draw_state &s = *new draw_state;
    return s;
}

void set_point(float p[4], double x, double y, double z)
{
    p[0] = static_cast<float>(x);
    p[1] = static_cast<float>(y);
    p[2] = static_cast<float>(z);
    p[3] = 1.0f;
}

void build_marker_shapes(marker_shapes &m, double s)
{
    const double l = 1.5 * s;
    const double d = 1.4 * s;
    set_point(m.small_cross[0], -s, 0, 0);
    set_point(m.small_cross[1], s, 0, 0);
    set_point(m.small_cross[2], 0, -s, 0);
    set_point(m.small_cross[3], 0, s, 0);
    set_point(m.large_cross[0], -l, 0, 0);
    set_point(m.large_cross[1], l, 0, 0);
    set_point(m.large_cross[2], 0, -l, 0);
    set_point(m.large_cross[3], 0, l, 0);
    set_point(m.diamond[0], -d, 0, 0);
    set_point(m.diamond[1], 0, -d, 0);
    set_point(m.diamond[2], d, 0, 0);
    set_point(m.diamond[3], 0, d, 0);
    set_point(m.diamond[4], -d, 0, 0);
}

void make_marker_shapes()
{
    build_marker_shapes(ds().shapes, ds().marker_size);
}

draw_state::draw_state()
{
    dmatrix4identity(object_matrix);
    build_marker_shapes(shapes, marker_size);
}

void to_floats(const hpoint &p, float out[4])
{
    out[0] = p.wx;
    out[1] = p.wy;
    out[2] = p.wz;
    out[3] = p.w;
}

// One polyline of any length: the point buffer holds POINT_BUFFER_SIZE
// points, so a longer polyline is drawn as several that share their end
// points.
class polyline {
  public:
    polyline() { reset_points(); }
    void add(const float p[4])
    {
        if (count_ == POINT_BUFFER_SIZE) {
            draw_lines();
            reset_points();
            add_hpoint(last_);
            count_ = 1;
        }
        add_hpoint(p);
        std::memcpy(last_, p, sizeof last_);
        count_++;
    }
    void add(const hpoint &p)
    {
        float f[4];
        to_floats(p, f);
        add(f);
    }
    void add3(double x, double y, double z)
    {
        float f[4];
        set_point(f, x, y, z);
        add(f);
    }
    // Draws what was added (a single point is no line) and starts again.
    void draw()
    {
        if (count_ > 1)
            draw_lines();
        reset_points();
        count_ = 0;
    }
    int count() const { return count_; }

  private:
    int count_ = 0;
    float last_[4]{};
};

void line3(double x0, double y0, double z0, double x1, double y1, double z1)
{
    polyline line;
    line.add3(x0, y0, z0);
    line.add3(x1, y1, z1);
    line.draw();
}

// Calls fn for the records of the chain from head (see walk_chain) within
// the drawing's record budget.
template <typename Fn> void for_chain(nurbs *head, nurbs *nurbs::*link, Fn fn)
{
    walk_chain(head, link, ds().record_budget, fn);
}

void start_drawing()
{
    ds().record_budget = MAX_RECORDS_PER_DRAWING;
}

// ---- Validity of what is drawn ------------------------------------------------

// A knot vector that the span walk can use: its order is one the evaluator
// handles and it has at least order points and knots.
bool walkable(const knotvector *kv)
{
    return kv != nullptr && kv->knots != nullptr && kv->order >= 2 && kv->order <= NU_MAXORDER &&
           kv->n >= kv->order && kv->n <= KNOT_MAXCOUNT;
}

// The record holds at least `needed` points and no fewer than its knot
// vectors promise.
bool has_points(const nurbs *nu, int64_t needed)
{
    if (nu == nullptr || nu->points == nullptr)
        return false;
    const int32_t count = nurbspointcount(nu);
    return count > 0 && count <= nu->maxpoints && needed <= count;
}

bool curve_ok(const nurbs *nu)
{
    return nu != nullptr && walkable(&nu->knotv[KNOT_U]) && has_points(nu, nu->knotv[KNOT_U].n);
}

bool patch_ok(const nurbs *nu)
{
    if (nu == nullptr)
        return false;
    const knotvector &u = nu->knotv[KNOT_U];
    const knotvector &v = nu->knotv[KNOT_V];
    return walkable(&u) && walkable(&v) && has_points(nu, int64_t(u.n) * v.n);
}

// The main tag array of nu when it has one, with its length.
const uint8_t *tag_bytes(const nurbs *nu, int32_t *size)
{
    *size = 0;
    if (nu == nullptr || nu->tags == nullptr || nu->tags->data == nullptr)
        return nullptr;
    *size = nu->tags->size;
    return nu->tags->data;
}

// ---- Markers ------------------------------------------------------------------------

void draw_cross(const float arms[4][4])
{
    polyline line;
    line.add(arms[0]);
    line.add(arms[1]);
    line.draw();
    line.add(arms[2]);
    line.add(arms[3]);
    line.draw();
}

Pixel tag_colour(uint8_t tag)
{
    return (tag & NETAG_TAGGED) && !(tag & NETAG_EXCLUDED) ? ds().tagged : ds().untagged;
}

// Markers with a tag array that may be shorter than the points: points
// beyond it count as untagged.
void draw_markers(const hpoint *points, const uint8_t *tags, int32_t tag_count, int32_t count,
                  int32_t end_marks, int32_t all_large)
{
    if (points == nullptr || count <= 0)
        return;
    set_3D_coloridx(ds().untagged);
    begin_fixed_size_mode();
    for (int32_t i = 0; i < count; i++) {
        if (tags != nullptr)
            set_3D_coloridx(i < tag_count ? tag_colour(tags[i]) : ds().untagged);
        float origin[4];
        to_floats(points[i], origin);
        set_fixed_size_origin(origin);
        const bool large = end_marks && (all_large || i == 0 || i == count - 1);
        draw_cross(large ? ds().shapes.large_cross : ds().shapes.small_cross);
    }
    end_fixed_size_mode();
}

void draw_record_markers(const nurbs *nu, int32_t count, int32_t end_marks)
{
    int32_t tag_count = 0;
    const uint8_t *tags = tag_bytes(nu, &tag_count);
    draw_markers(nu->points, tags, tag_count, count, end_marks, 0);
}

// ---- Span walk ----------------------------------------------------------------------

// The walk of a curve's valid range: the range start, then `steps(span
// length)` equal steps per non-empty knot span; each parameter is handed to
// visit with the span it lies in. A step factor f gives floor steps of
// (next - u) * f.
template <typename Visit> void walk_spans(const knotvector *kv, double factor, double end, Visit visit)
{
    const float *t = kv->knots;
    const int32_t k = kv->order;
    const int32_t n = kv->n;
    float u = t[k - 1];
    visit(u, k - 1);
    int32_t j = k;
    while (u < end - KNOT_STEP_EPS && j <= n) {
        const float next = t[j];
        const float h = static_cast<float>((next - u) * factor);
        // A step that does not move u (huge knots, tiny spans) ends the span.
        for (int32_t i = 0; i <= MAX_SPAN_STEPS && u < next - KNOT_STEP_EPS; i++) {
            const float before = u;
            u += h;
            if (!(u > before))
                break;
            visit(u, j - 1);
        }
        j++;
        while (j <= n && std::fabs(t[j] - next) < KNOT_STEP_EPS)
            j++;
        u = next;
    }
}

double density_factor(const knotvector *kv)
{
    const int32_t d = kv->n - kv->order;
    return d > 3 ? 1.0 : 3.0 - 0.5 * d;
}

// The point of the curve at u in span s (knots[s] <= u < knots[s + 1]).
void span_point(const knotvector *kv, const hpoint *points, float u, int32_t s, hpoint *out)
{
    const int32_t p = kv->order - 1;
    deboorpoint(kv->knots, points, p, p, s - 1, u, out);
}

// The points of a curve's span walk, handed to visit in order; false
// (nothing visited) for a curve the walk cannot take.
template <typename Visit> bool curve_points(const knotvector *kv, const hpoint *points, Visit visit)
{
    if (!walkable(kv) || points == nullptr)
        return false;
    const int32_t m = curve_span_steps(kv->n, kv->order, ds().facets);
    walk_spans(kv, 1.0 / m, kv->knots[kv->n], [&](float u, int32_t s) {
        hpoint p;
        span_point(kv, points, u, s, &p);
        visit(p);
    });
    return true;
}

// At least the number of parameters the span walk visits with steps per
// span (a step may round to one more).
int64_t walk_bound(const knotvector &kv, int64_t steps)
{
    return 1 + int64_t(kv.n - kv.order + 1) * (steps + 1);
}

// ---- Sampled polylines ----------------------------------------------------------------

// Records whose drawing would keep more points than this are drawn as they
// are evaluated, without keeping anything (a huge facets value must not
// make the drawing hold memory without bound).
constexpr int64_t MAX_KEPT_POINTS = int64_t(1) << 16;

// Appends the span walk of a curve as one polyline (nothing for a curve the
// walk cannot take).
void sample_curve(const knotvector *kv, const hpoint *points, sampled_lines &out)
{
    if (curve_points(kv, points, [&](const hpoint &p) { out.add(p); }))
        out.end_line();
}

// Draws the polylines in the current colour, each in pieces of at most a
// point buffer that share their end points (as the polyline class above
// draws them). With memos, piece i keeps its pixels in memo i.
void draw_sampled(const sampled_lines &lines, std::vector<projection_memo> *memos)
{
    size_t piece = 0;
    size_t begin = 0;
    for (const uint32_t end : lines.ends) {
        for (size_t a = begin; end - begin > 1; a += POINT_BUFFER_SIZE - 1) {
            const size_t n = std::min(end - a, size_t(POINT_BUFFER_SIZE));
            projection_memo *memo = nullptr;
            if (memos != nullptr) {
                if (memos->size() <= piece)
                    memos->resize(piece + 1);
                memo = &(*memos)[piece];
            }
            draw_hpoint_lines(lines.xyzw.data() + 4 * a, int32_t(n), memo);
            piece++;
            if (a + n >= end)
                break;
        }
        begin = end;
    }
}

nurbs_free_hook next_free_hook = nullptr;

// The kernel's free hook: a freed record's entries go with it.
void forget_record(const nurbs *nu)
{
    line_caches &c = ds().caches;
    c.curves.erase(nu);
    c.patch_wires.erase(nu);
    c.trims.erase(nu);
    if (next_free_hook != nullptr)
        next_free_hook(nu);
}

// Installs forget_record once, before the first entry is kept (whoever
// draws: the program, a test, a benchmark).
void hook_record_frees()
{
    static const bool hooked = [] {
        next_free_hook = set_nurbs_free_hook(forget_record);
        return true;
    }();
    (void)hooked;
}

// The cache entry of a record, its inputs fed anew: true when they are the
// ones its polylines were made from. Otherwise the entry is emptied for the
// caller to fill.
template <typename Feed>
bool cached_lines(std::unordered_map<const nurbs *, line_cache_entry> &table, const nurbs *nu,
                  line_cache_entry **out, Feed feed)
{
    hook_record_frees();
    line_cache_entry &e = table[nu];
    e.used = ds().caches.stamp;
    e.key.begin();
    feed(e.key);
    *out = &e;
    if (e.key.end())
        return true;
    e.lines.clear();
    e.memos.clear();
    return false;
}

void prune_table(std::unordered_map<const nurbs *, line_cache_entry> &table, uint64_t since)
{
    std::erase_if(table, [&](const auto &item) { return item.second.used < since; });
}

// A new drawing: once the tables have grown past the prune size, the
// entries not used since they last held half of it go, and the next prune
// waits for twice what was kept.
void next_drawing_stamp()
{
    line_caches &c = ds().caches;
    c.stamp++;
    const size_t size = wireframe_cache_entries();
    if (size <= c.prune_size / 2)
        c.keep_since = c.stamp;
    if (size <= c.prune_size)
        return;
    prune_table(c.curves, c.keep_since);
    prune_table(c.patch_wires, c.keep_since);
    prune_table(c.trims, c.keep_since);
    c.keep_since = c.stamp;
    c.prune_size = std::max(MIN_PRUNE_SIZE, 2 * wireframe_cache_entries());
}

// What a patch's drawing is made from besides the wire mode.
void add_patch_inputs(input_key &k, const nurbs *nu)
{
    const knotvector &u = nu->knotv[KNOT_U];
    const knotvector &v = nu->knotv[KNOT_V];
    k.add_value(ds().facets);
    k.add_knots(u);
    k.add_knots(v);
    k.add(nu->points, sizeof(hpoint) * size_t(u.n) * size_t(v.n));
}

// A record's own curve (its u knot vector and points) in the colour.
void draw_record_curve(const nurbs *nu, Pixel colour)
{
    const knotvector &kv = nu->knotv[KNOT_U];
    if (walk_bound(kv, curve_span_steps(kv.n, kv.order, ds().facets)) > MAX_KEPT_POINTS) {
        draw_curve_colored(colour, &kv, nu->points);
        return;
    }
    set_3D_coloridx(colour);
    line_cache_entry *e = nullptr;
    if (!cached_lines(ds().caches.curves, nu, &e, [&](input_key &k) {
            k.add_value(ds().facets);
            k.add_knots(kv);
            k.add(nu->points, sizeof(hpoint) * size_t(kv.n));
        }))
        sample_curve(&kv, nu->points, e->lines);
    draw_sampled(e->lines, &e->memos);
}

// ---- Iso curves ---------------------------------------------------------------------

bool grow_iso_scratch(int32_t count)
{
    draw_state &s = ds();
    if (count <= s.iso_capacity)
        return true;
    hpoint *grown;
    if (s.iso == nullptr) {
        grown = hpointalloc(count);
    } else {
        grown = static_cast<hpoint *>(std::realloc(s.iso, sizeof(hpoint) * size_t(count)));
    }
    if (grown == nullptr)
        return false;
    s.iso = grown;
    s.iso_capacity = count;
    return true;
}

// Steps per span of the sweep across an iso-curve family of the density
// (the walk's step factor is one over it).
double iso_steps(const knotvector *ka, int32_t density)
{
    if (density <= 2)
        return 1.0;
    const double steps = std::floor(density_factor(ka) * density * 0.3334);
    return std::clamp(steps, 1.0, double(MAX_SPAN_STEPS));
}

// Iso-curves of a patch: direction a (KNOT_U or KNOT_V) is swept across its
// range, each curve runs along the other direction b and is handed to
// line(knot vector b, its control points).
template <typename Line>
void draw_iso_curves(const nurbs *nu, int32_t a, int32_t density, Line line)
{
    const int32_t b = a == KNOT_U ? KNOT_V : KNOT_U;
    const knotvector *ka = &nu->knotv[a];
    const knotvector *kb = &nu->knotv[b];
    const int32_t n_u = nu->knotv[KNOT_U].n;
    const int32_t stride_a = a == KNOT_U ? 1 : n_u;
    const int32_t stride_b = b == KNOT_U ? 1 : n_u;
    const int32_t n_b = kb->n;
    const int32_t k_a = ka->order;
    if (!grow_iso_scratch(n_b))
        return;
    const double factor = 1.0 / iso_steps(ka, density);
    float lo, hi;
    knotrange(ka, &lo, &hi);
    hpoint *iso = ds().iso;
    walk_spans(ka, factor, hi, [&](float u, int32_t) {
        float basis[NU_MAXORDER];
        int32_t first = 0;
        nubasis(basis, &first, ka, u);
        if (first < 0 || first + k_a > ka->n)
            return;
        for (int32_t i = 0; i < n_b; i++) {
            double sum[4] = {0, 0, 0, 0};
            for (int32_t j = 0; j < k_a; j++) {
                const hpoint &p = nu->points[(first + j) * stride_a + i * stride_b];
                sum[0] += double(basis[j]) * p.wx;
                sum[1] += double(basis[j]) * p.wy;
                sum[2] += double(basis[j]) * p.wz;
                sum[3] += double(basis[j]) * p.w;
            }
            iso[i] = hpoint{float(sum[0]), float(sum[1]), float(sum[2]), float(sum[3])};
        }
        line(kb, iso);
    });
}

// Points that the iso-curves of a family keep, at most.
int64_t iso_bound(const nurbs *nu, int32_t a, int32_t density)
{
    const knotvector &ka = nu->knotv[a];
    const knotvector &kb = nu->knotv[a == KNOT_U ? KNOT_V : KNOT_U];
    return walk_bound(ka, int64_t(iso_steps(&ka, density))) *
           walk_bound(kb, curve_span_steps(kb.n, kb.order, ds().facets));
}

void draw_patch_wire(const nurbs *nu)
{
    const int32_t mode = ds().wire_mode;
    if (mode != WIRE_ISO_LINES && mode != WIRE_PATCH_BOUNDS) {
        draw_control_net(nu, ds().active);
        return;
    }
    const int32_t v_density = mode == WIRE_ISO_LINES ? ds().facets : 1;
    if (iso_bound(nu, KNOT_U, 1) + iso_bound(nu, KNOT_V, v_density) > MAX_KEPT_POINTS) {
        draw_iso_curves(nu, KNOT_U, 1, draw_curve);
        draw_iso_curves(nu, KNOT_V, v_density, draw_curve);
        return;
    }
    line_cache_entry *e = nullptr;
    if (!cached_lines(ds().caches.patch_wires, nu, &e, [&](input_key &k) {
            k.add_value(mode);
            add_patch_inputs(k, nu);
        })) {
        const auto keep = [&](const knotvector *kb, const hpoint *iso) {
            sample_curve(kb, iso, e->lines);
        };
        draw_iso_curves(nu, KNOT_U, 1, keep);
        draw_iso_curves(nu, KNOT_V, v_density, keep);
    }
    draw_sampled(e->lines, &e->memos);
}

// ---- Trims --------------------------------------------------------------------------

// The trim drawing's output: polylines drawn at once, or kept in lines.
struct trim_drawing {
    polyline line;
    sampled_lines *keep = nullptr;

    void add(const hpoint &p)
    {
        if (keep != nullptr)
            keep->add(p);
        else
            line.add(p);
    }
    void draw()
    {
        if (keep != nullptr)
            keep->end_line();
        else
            line.draw();
    }
};

void clamp_trim(float *u, float *v)
{
    const trim_state &t = ds().trim;
    *u = std::clamp(*u, t.umin, t.umax);
    *v = std::clamp(*v, t.vmin, t.vmax);
}

void add_surface_point(trim_drawing &d, float u, float v)
{
    hpoint p{0, 0, 0, 1};
    patcheval(ds().trim.patch, v, u, &p, nullptr, nullptr);
    d.add(p);
}

void trim_begin(void *data)
{
    auto *d = static_cast<trim_drawing *>(data);
    d->draw();
    ds().trim.run = true;
}

void trim_point(void *data, const hpoint *p)
{
    auto *d = static_cast<trim_drawing *>(data);
    trim_state &t = ds().trim;
    if (p->w == 0.0f)
        return;
    float u = p->wy / p->w;
    float v = p->wx / p->w;
    if (!(std::isfinite(u) && std::isfinite(v)))
        return;
    const bool inside = t.umin <= u && u <= t.umax && t.vmin <= v && v <= t.vmax;
    if (inside) {
        if (!t.run) {
            t.run = true;
            float pu = t.prev_u, pv = t.prev_v;
            clamp_trim(&pu, &pv);
            add_surface_point(*d, pu, pv);
        }
        add_surface_point(*d, u, v);
    } else {
        if (t.run) {
            clamp_trim(&u, &v);
            add_surface_point(*d, u, v);
            d->draw();
            t.run = false;
        }
        t.prev_u = u;
        t.prev_v = v;
    }
}

void trim_end(void *data)
{
    auto *d = static_cast<trim_drawing *>(data);
    d->draw();
    ds().trim.run = false;
}

// Calls visit for each trim curve of the list that is drawn, in drawing
// order (Next, then In, recursively).
template <typename Visit> void for_trims(nurbs *trims, int depth, Visit visit)
{
    if (depth > MAX_TREE_DEPTH)
        return;
    for_chain(trims, &nurbs::Next, [&](nurbs *trim) {
        if (trim->type == Curve && curve_ok(trim))
            visit(trim);
        for_trims(trim->In, depth + 1, visit);
        return true;
    });
}

// The trim curves of the list mapped onto the patch, drawn at once or, with
// keep, appended to it.
void trim_list(const nurbs *patch, nurbs *trims, sampled_lines *keep)
{
    for_trims(trims, 0, [&](nurbs *trim) {
        trim_state &t = ds().trim;
        t.patch = patch;
        knotrange(&patch->knotv[KNOT_U], &t.umin, &t.umax);
        knotrange(&patch->knotv[KNOT_V], &t.vmin, &t.vmax);
        t.prev_u = t.umin;
        t.prev_v = t.vmin;
        trim_drawing d;
        d.keep = keep;
        tessellate_callbacks cb;
        cb.begin = trim_begin;
        cb.point = trim_point;
        cb.end = trim_end;
        cb.data = &d;
        tessellate_curve(&trim->knotv[KNOT_U], trim->points, cb);
    });
}

// ---- Frames, keys, deformation values ------------------------------------------------

void restore_object_matrix()
{
    set_3D_modmat_double(ds().object_matrix);
}

void transformed(const dmatrix4 M, double x, double y, double z, float out[4])
{
    hpoint p{float(x), float(y), float(z), 1.0f};
    hpointtransf(M, &p);
    to_floats(p, out);
}

void draw_spine_frames(const nurbs *nu)
{
    if (nu->oper != Sweep && nu->oper != Swing)
        return;
    const nurbs *spine = nu->Operator_nu;
    if (spine == nullptr || spine->type != Curve || !curve_ok(spine))
        return;
    const int32_t m = spine->knotv[KNOT_U].n;
    if (m < 2)
        return;
    set_3D_coloridx(ds().active);
    init_curve_frame(spine, 1);
    for (int32_t i = 0; i < m; i++) {
        dmatrix4 F;
        curve_frame(F, spine, double(i) / double(m - 1));
        float o[4], e[4];
        transformed(F, 0, 0, 0, o);
        for (int axis = 0; axis < 3; axis++) {
            transformed(F, axis == 0, axis == 1, axis == 2, e);
            polyline line;
            line.add(o);
            line.add(e);
            line.draw();
        }
    }
}

void draw_sweep_contours(const nurbs *nu)
{
    if (nu->oper != Sweep)
        return;
    const int32_t n_u = nu->knotv[KNOT_U].n;
    set_3D_coloridx(ds().active);
    for (int32_t r = 0; r < nu->knotv[KNOT_V].n; r++)
        draw_curve(&nu->knotv[KNOT_U], nu->points + size_t(r) * n_u);
}

void curve_tree(nurbs *head, Pixel colour, int32_t flags, int32_t filter, int depth);

void draw_swing_key_rows(nurbs *head, nurbs *keys, int depth)
{
    if (depth > MAX_TREE_DEPTH)
        return;
    for_chain(head, &nurbs::Next, [&](nurbs *nu) {
        if (!patch_ok(nu)) {
            draw_swing_key_rows(nu->In, keys, depth + 1);
            return true;
        }
        const knotvector &kv = nu->knotv[KNOT_V];
        const int32_t n_u = nu->knotv[KNOT_U].n;
        set_3D_coloridx(ds().active);
        for_chain(keys, &nurbs::Next2, [&](nurbs *key) {
            // The first row of the v span that holds the key's position,
            // kept inside the net.
            const int32_t span = knotspan(&kv, static_cast<float>(key->pos));
            const int32_t r = std::clamp(span + 1 - kv.order, 0, kv.n - 1);
            draw_curve(&nu->knotv[KNOT_U], nu->points + size_t(r) * n_u);
            return true;
        });
        draw_swing_key_rows(nu->In, keys, depth + 1);
        return true;
    });
}

void draw_key_contours(nurbs *nu, nurbs *keys, int32_t)
{
    if (nu->oper == Sweep) {
        const nurbs *spine = nu->Operator_nu;
        if (spine == nullptr || spine->type != Curve || !curve_ok(spine))
            return;
        init_curve_frame(spine, 0);
        collect_defcurves(nu->Defcurves);
        for_chain(keys, &nurbs::Next2, [&](nurbs *key) {
            const Pixel colour = (key->flags & NU_ACTIVE) ? ds().active : ds().inactive;
            dmatrix4 F, D;
            curve_frame(F, spine, static_cast<float>(key->pos));
            if (defcurvemat(D, key->pos) != 0)
                dmatrix4mult(F, D);
            else
                dmatrix4copy(D, F);
            set_3D_modmat_double(D);
            set_3D_coloridx(colour);
            const hpoint origin{0, 0, 0, 1};
            draw_diamond_marker(&origin);
            curve_tree(key, colour, DRAW_SURFACE, key->oper, 0);
            return true;
        });
        restore_object_matrix();
    } else if (nu->oper == Swing) {
        draw_swing_key_rows(nu, keys, 0);
    }
}

nurbs *find_active_curve(nurbs *list)
{
    nurbs *found = nullptr;
    for_chain(list, &nurbs::Next, [&](nurbs *nu) {
        if (nu->flags & NU_ACTIVE)
            found = nu;
        return found == nullptr;
    });
    return found;
}

void draw_defcurve_values(nurbs *nu)
{
    if (nu->oper != Sweep)
        return;
    nurbs *curve = find_active_curve(nu->Defcurves);
    const nurbs *spine = nu->Operator_nu;
    if (curve == nullptr || !curve_ok(curve) || curve->type != Curve || spine == nullptr ||
        spine->type != Curve || !curve_ok(spine))
        return;
    set_3D_coloridx(ds().untagged);
    init_curve_frame(spine, 0);
    int32_t tag_count = 0;
    const uint8_t *tags = tag_bytes(curve, &tag_count);
    const float origin[4] = {0, 0, 0, 1};
    for (int32_t i = 0; i < curve->knotv[KNOT_U].n; i++) {
        const double t = curve->points[i].wy;
        dmatrix4 F;
        curve_frame(F, spine, t);
        set_3D_modmat_double(F);
        if (tags != nullptr)
            set_3D_coloridx(i < tag_count ? tag_colour(tags[i]) : ds().untagged);
        begin_fixed_size_mode();
        set_fixed_size_origin(origin);
        draw_cross(ds().shapes.small_cross);
        end_fixed_size_mode();
        hpoint P{0, 0, 0, 1};
        curveeval(curve, t, &P, nullptr, nullptr);
        switch (curve->oper) {
        case DefScalex:
            line3(0, 0, 0, P.wx, 0, 0);
            break;
        case DefScaley:
            line3(0, 0, 0, 0, P.wx, 0);
            break;
        case DefTwist: {
            const double a = 2.0 * std::numbers::pi * P.wx;
            line3(0, 0, 0, 0.3, 0, 0);
            line3(0, 0, 0, 0.3 * std::cos(a), 0.3 * std::sin(a), 0);
            break;
        }
        default:
            break;
        }
    }
    restore_object_matrix();
}

// ---- Time curves ---------------------------------------------------------------------

void draw_timecurve(nurbs *tc, Pixel colour, int32_t flags)
{
    if (tc == nullptr || tc->oper != NurbsTimecurve)
        return;
    curve_tree(tc, colour, flags & ~DRAW_SURFACE, NurbsTimecurve, 0);
    nurbs *hermite = tc->Operator_nu;
    if (hermite != nullptr && hermite->type == Curve)
        curve_tree(hermite, colour, flags & ~(DRAW_MARKERS | DRAW_POLYGON), hermite->oper, 0);
}

void draw_time_axis(nurbs *keys, float a, float b)
{
    for_chain(keys, &nurbs::Next2, [&](nurbs *key) {
        set_3D_coloridx((key->flags & NU_ACTIVE) ? ds().active : ds().inactive);
        line3(a, key->pos, 0, b, key->pos, 0);
        return true;
    });
    const double f = get_current_frame();
    set_3D_coloridx(ds().active);
    line3(f, 0, 0, f, 1, 0);
    begin_fixed_size_mode();
    // The window's top edge lies close above the top line and its name
    // stands in the top left corner: the current frame hangs a row below
    // the top line, beside its own line on the side away from the nearer
    // end of the range; the ends stand on the bottom line, inside the range.
    // So no two labels share a row and none leaves the window.
    draw_number_label(float(f), 1, 0, 4, f <= 0.5 * (double(a) + double(b)) ? 1 : 3, float(f));
    set_3D_coloridx(ds().inactive);
    draw_number_label(a, 0, 0, 3, 1, a);
    draw_number_label(b, 0, 0, 3, 3, b);
    end_fixed_size_mode();
}

void draw_animation(nurbs *anim, Pixel colour, int32_t flags)
{
    if (anim->oper != Animation || anim->Operator_nu == nullptr)
        return;
    nurbs *tc = anim->Operator_nu;
    dmatrix4 M;
    dmatrix34to4(M, tc->displaymatrix);
    set_3D_modmat_double(M);
    float a = FLT_MAX, b = -FLT_MAX;
    // Without keys the range is empty and there is no axis to draw.
    if (timecurve_range(tc, &a, &b) != 0 && std::isfinite(a) && std::isfinite(b))
        draw_time_axis(anim->Target, a, b);
    draw_timecurve(tc, colour, flags);
    restore_object_matrix();
}

// The patch's trim curves in the current colour, kept with the patch and
// the trim curves they were made from.
void draw_trims(const nurbs *nu)
{
    if (nu->Trims == nullptr)
        return;
    draw_state &s = ds();
    // The walk that compares the inputs counts against the drawing's
    // record budget as the drawing's own walk does; only one of them counts.
    const long budget = s.record_budget;
    int64_t bound = 0;
    line_cache_entry *e = nullptr;
    const bool same = cached_lines(s.caches.trims, nu, &e, [&](input_key &k) {
        add_patch_inputs(k, nu);
        for_trims(nu->Trims, 0, [&](const nurbs *trim) {
            const knotvector &kv = trim->knotv[KNOT_U];
            k.add_knots(kv);
            k.add(trim->points, sizeof(hpoint) * size_t(kv.n));
            // A trim point can add the border point before it.
            bound += 2 * walk_bound(kv, curve_span_steps(kv.n, kv.order, s.facets));
        });
    });
    if (bound > MAX_KEPT_POINTS) {
        s.caches.trims.erase(nu);
        s.record_budget = budget;
        trim_list(nu, nu->Trims, nullptr);
        return;
    }
    if (!same) {
        s.record_budget = budget;
        trim_list(nu, nu->Trims, &e->lines);
    }
    draw_sampled(e->lines, &e->memos);
}

void draw_patch_surface(const nurbs *nu, int32_t flags)
{
    set_3D_coloridx(ds().active);
    draw_patch_wire(nu);
    if ((flags & DRAW_TRIMS) && ds().wire_mode != WIRE_CONT_POLYGON) {
        set_3D_coloridx(ds().tagged);
        draw_trims(nu);
    }
}

void curve_tree(nurbs *head, Pixel colour, int32_t flags, int32_t filter, int depth)
{
    if (depth > MAX_TREE_DEPTH)
        return;
    for_chain(head, &nurbs::Next, [&](nurbs *nu) {
        if ((flags & DRAW_TIMEVIEW) && nu->oper == Animation) {
            draw_animation(nu, colour, flags & ~DRAW_TIMEVIEW);
            return false;
        }
        // An Animation in a plain curve's tree is an animated plain curve:
        // it is drawn with the plain curves around it.
        const bool shown = filter == Animation || filter == nu->oper ||
                           (filter == Nonoperator && nu->oper == Animation);
        if (shown && has_points(nu, nu->knotv[KNOT_U].n)) {
            const int32_t n = nu->knotv[KNOT_U].n;
            if (flags & DRAW_POLYGON)
                draw_hpoint_polyline(nu->points, n, 1, ds().inactive);
            if ((flags & (DRAW_SURFACE | DRAW_CURVE)) && walkable(&nu->knotv[KNOT_U]))
                draw_record_curve(nu, colour);
            if (flags & DRAW_MARKERS)
                draw_record_markers(nu, n, (nu->knotv[KNOT_U].flags & KNOT_CLOSED) == 0);
        }
        // Next (this loop) and In get the inactive colour with 0x200.
        if (flags & DRAW_SUB_INACTIVE)
            colour = ds().inactive;
        curve_tree(nu->In, colour, flags, filter, depth + 1);
        return true;
    });
}

void patch_tree(nurbs *head, int32_t flags, int depth)
{
    if (depth > MAX_TREE_DEPTH)
        return;
    for_chain(head, &nurbs::Next, [&](nurbs *nu) {
        if ((flags & DRAW_TIMEVIEW) && nu->oper == Animation) {
            draw_animation(nu, ds().active, flags & ~DRAW_TIMEVIEW);
            return false;
        }
        if (patch_ok(nu)) {
            if (flags & DRAW_POLYGON)
                draw_control_net(nu, ds().inactive);
            if (flags & DRAW_SURFACE)
                draw_patch_surface(nu, flags);
            if (flags & DRAW_MARKERS)
                draw_record_markers(nu, nurbspointcount(nu), 0);
            if (flags & DRAW_SWEEP_ROWS)
                draw_sweep_contours(nu);
            if (flags & DRAW_FRAMES)
                draw_spine_frames(nu);
            if (flags & DRAW_KEYS)
                draw_key_contours(nu, nu->Target, flags);
            if (flags & DRAW_DEFVALUES)
                draw_defcurve_values(nu);
        }
        patch_tree(nu->In, flags, depth + 1);
        return true;
    });
}

} // namespace

// ---- Settings ----------------------------------------------------------------------

void init_draw_settings()
{
    draw_state &s = ds();
    s.marker_size = DEFAULT_MARKER_SIZE;
    make_marker_shapes();
    s.tagged = colour_pixel(colour::ctpset);
    s.untagged = colour_pixel(colour::ctpunset);
    s.third = colour_pixel(colour::ctpset);
    s.active = colour_pixel(colour::primactive);
    s.inactive = colour_pixel(colour::priminactive);
}

void reset_draw_settings()
{
    draw_state &s = ds();
    s.active = s.inactive = s.tagged = s.untagged = s.third = NO_PIXEL;
    s.marker_size = DEFAULT_MARKER_SIZE;
    make_marker_shapes();
    s.facets = DEFAULT_FACETS;
    s.wire_mode = WIRE_ISO_LINES;
    s.eval_flag = 1;
    s.label = label_metrics{};
    s.caches = line_caches{};
}

void get_point_colors(Pixel *tagged, Pixel *untagged, Pixel *third)
{
    if (tagged != nullptr)
        *tagged = ds().tagged;
    if (untagged != nullptr)
        *untagged = ds().untagged;
    if (third != nullptr)
        *third = ds().third;
}

void set_point_colors(Pixel tagged, Pixel untagged, Pixel third)
{
    ds().tagged = tagged;
    ds().untagged = untagged;
    ds().third = third;
}

void get_curve_colors(Pixel *active, Pixel *inactive)
{
    if (active != nullptr)
        *active = ds().active;
    if (inactive != nullptr)
        *inactive = ds().inactive;
}

void set_curve_colors(Pixel active, Pixel inactive)
{
    ds().active = active;
    ds().inactive = inactive;
}

void get_marker_size(double *size)
{
    if (size != nullptr)
        *size = ds().marker_size;
}

void set_marker_size(double size)
{
    ds().marker_size = size;
    make_marker_shapes();
}

int32_t get_facets()
{
    return ds().facets;
}

void set_facets(int32_t facets)
{
    if (facets > 0)
        ds().facets = facets;
}

int32_t get_wire_mode()
{
    return ds().wire_mode;
}

void set_wire_mode(int32_t m)
{
    int32_t mode = m;
    if (mode > WIRE_CONT_POLYGON)
        mode = WIRE_ISO_LINES;
    if (mode == WIRE_TRIANGLES && ds().eval_flag)
        mode = WIRE_CONT_POLYGON;
    if (m == -1)
        mode = WIRE_CONT_POLYGON;
    ds().wire_mode = mode;
}

int32_t get_eval_flag()
{
    return ds().eval_flag;
}

void set_eval_flag(int32_t on)
{
    ds().eval_flag = on;
}

// ---- Drawing -----------------------------------------------------------------------

int32_t curve_span_steps(int32_t n, int32_t order, int32_t facets)
{
    const int32_t d = n - order;
    const double c = d > 3 ? 1.0 : 3.0 - 0.5 * d;
    const double m = std::floor(c * facets * 0.5 + 1.0);
    return static_cast<int32_t>(std::clamp(m, 1.0, double(MAX_SPAN_STEPS)));
}

void tessellate_curve(const knotvector *kv, const hpoint *points,
                      const tessellate_callbacks &callbacks)
{
    if (!walkable(kv) || points == nullptr)
        return;
    if (callbacks.begin != nullptr)
        callbacks.begin(callbacks.data);
    curve_points(kv, points, [&](const hpoint &p) {
        if (callbacks.point != nullptr)
            callbacks.point(callbacks.data, &p);
    });
    if (callbacks.end != nullptr)
        callbacks.end(callbacks.data);
}

void draw_curve(const knotvector *kv, const hpoint *points)
{
    polyline line;
    curve_points(kv, points, [&](const hpoint &p) { line.add(p); });
    line.draw();
}

void draw_curve_colored(Pixel colour, const knotvector *kv, const hpoint *points)
{
    set_3D_coloridx(colour);
    draw_curve(kv, points);
}

void draw_point_markers(const hpoint *points, const uint8_t *tags, int32_t count,
                        int32_t end_marks, int32_t all_large)
{
    draw_markers(points, tags, count, count, end_marks, all_large);
}

void draw_hpoint_polyline(const hpoint *points, int32_t count, int32_t stride, Pixel colour)
{
    set_3D_coloridx(colour);
    if (points == nullptr || count <= 0 || stride <= 0)
        return;
    polyline line;
    for (int32_t i = 0; i < count; i++) {
        point3 p;
        hpointto3d(&points[size_t(i) * stride], &p);
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
            line.add3(p.x, p.y, p.z);
    }
    line.draw();
}

void draw_control_net(const nurbs *nu, Pixel colour)
{
    if (nu == nullptr)
        return;
    const int32_t n_u = nu->knotv[KNOT_U].n;
    const int32_t n_v = nu->knotv[KNOT_V].n;
    if (n_u < 1 || n_v < 1 || !has_points(nu, int64_t(n_u) * n_v))
        return;
    for (int32_t v = 0; v < n_v; v++)
        draw_hpoint_polyline(nu->points + size_t(v) * n_u, n_u, 1, colour);
    for (int32_t u = 0; u < n_u; u++)
        draw_hpoint_polyline(nu->points + u, n_v, n_u, colour);
}

void draw_curve_tree(nurbs *nu, Pixel colour, int32_t flags, int32_t filter)
{
    start_drawing();
    curve_tree(nu, colour, flags, filter, 0);
}

void draw_patch_tree(nurbs *nu, int32_t flags, int32_t)
{
    start_drawing();
    patch_tree(nu, flags, 0);
}

void number_label_text(char *buffer, float value)
{
    const double r = std::floor(double(value) + 0.5);
    if (r >= INT32_MIN && r <= INT32_MAX)
        std::snprintf(buffer, 12, "%d", static_cast<int32_t>(r));
    else
        std::snprintf(buffer, 12, "%s", std::isnan(r) ? "nan" : r < 0 ? "-inf" : "inf");
}

void draw_number_label(float x, float y, float z, int32_t vmode, int32_t hmode, float value)
{
    char text[12];
    number_label_text(text, value);
    label_metrics &m = ds().label;
    if (!m.measured) {
        int32_t w = 0, ascent = 0, descent = 0;
        text_extents("0", &w, &ascent, &descent);
        m.digit_width = w;
        m.ascent = ascent;
        m.measured = true;
    }
    const int32_t width = static_cast<int32_t>(std::strlen(text)) * m.digit_width;
    float dy = 0, dx = 0;
    switch (vmode) {
    case 1: dy = -float(m.ascent + 2); break;
    case 2: dy = -float(m.ascent) / 2; break;
    case 3: dy = 2; break;
    case 4: dy = -float(2 * m.ascent + 6); break;
    default: break;
    }
    switch (hmode) {
    case 1: dx = 2; break;
    case 2: dx = -float(width) / 2; break;
    case 3: dx = -float(width + 2); break;
    default: break;
    }
    const float origin[4] = {x, y, z, 1};
    begin_fixed_size_mode();
    set_fixed_size_origin(origin);
    move_to_point(dx, dy, 0);
    draw_text(text);
    end_fixed_size_mode();
}

void draw_diamond_marker(const hpoint *p)
{
    if (p == nullptr)
        return;
    float origin[4];
    to_floats(*p, origin);
    begin_fixed_size_mode();
    set_fixed_size_origin(origin);
    polyline line;
    for (const auto &corner : ds().shapes.diamond)
        line.add(corner);
    line.draw();
    end_fixed_size_mode();
}

void draw_axis_cross(double x, double y, double z)
{
    const double s = ds().marker_size;
    line3(x - s, y, z, x + s, y, z);
    line3(x, y - s, z, x, y + s, z);
    line3(x, y, z - s, x, y, z + s);
}

size_t wireframe_cache_entries()
{
    const line_caches &c = ds().caches;
    return c.curves.size() + c.patch_wires.size() + c.trims.size();
}

float *hpoint_copy_xyw(const hpoint *points, int32_t count)
{
    if (points == nullptr || count < 2)
        return nullptr;
    auto *out = static_cast<float *>(std::malloc(sizeof(float) * 3 * size_t(count)));
    if (out == nullptr)
        return nullptr;
    for (int32_t i = 0; i < count; i++) {
        out[3 * i] = points[i].wx;
        out[3 * i + 1] = points[i].wy;
        out[3 * i + 2] = points[i].w;
    }
    return out;
}

namespace {

void update_tree(nurbs *head, int depth)
{
    if (depth > MAX_TREE_DEPTH)
        return;
    for_chain(head, &nurbs::Next, [&](nurbs *nu) {
        chknurbs(nu);
        update_tree(nu->In, depth + 1);
        return true;
    });
}

} // namespace

// The whole Next/In tree is drawn (and read by the redraw test), so every
// record of it is brought up to date, not only the top one.
void update_nurbs_tree(nurbs *nu)
{
    start_drawing();
    update_tree(nu, 0);
}

int draw_nurbs(nurbs *nu, int32_t flags, int32_t unused)
{
    if (nu == nullptr)
        return 1;
    draw_state &s = ds();
    next_drawing_stamp();
    dmatrix34to4(s.object_matrix, nu->displaymatrix);
    set_3D_modmat_double(s.object_matrix);
    switch (nu->type) {
    case Curve:
        update_nurbs_tree(nu);
        start_drawing();
        curve_tree(nu, s.active, flags, nu->oper, 0);
        break;
    case Patch:
        if (flags == DRAW_KEYS) {
            chknurbs(nu->Operator_nu);
            chknurbs(nu->Target);
            chknurbs(nu->Defcurves);
        } else {
            update_nurbs_tree(nu);
        }
        (void)unused;
        start_drawing();
        patch_tree(nu, flags, 0);
        break;
    case HyperPatch:
        if ((flags & DRAW_MARKERS) && has_points(nu, nurbspointcount(nu)))
            draw_record_markers(nu, nurbspointcount(nu), 0);
        break;
    default:
        break;
    }
    return 1;
}
