/*
 * Cuts curve records into rational Bezier spans and gives nested trim loops alternating
 * directions. A span buffer hangs on its record, with the span count kept in the order field of
 * the V knot vector, so buffer and count must change together. Both orienting passes skip records
 * without a span buffer, so the buffers have to be built first. Loop lists are laid out flat in
 * one shared node array that is sized beforehand; their child links start null and must be set
 * before the tree pass can reach nested loops.
 */
#include "bezier/trim.h"

#include <algorithm>
#include <cstdlib>

#include "base/errlog.h"
#include "bezier/rationalbezier.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/orderraise.h"

namespace {

// The node array of the trim-loop tree and the allocator, kept together.
struct trim_state {
    trim_struct *trim_structs = nullptr;
    int32_t capacity = 0;
    trim_alloc_function alloc = nullptr;
} state;

// Blocks obtained here are released with plain free, so an installed allocator must return memory
// that free accepts.
void *trim_realloc(void *old, size_t bytes)
{
    return state.alloc ? state.alloc(old, bytes) : realloc(old, bytes);
}

int32_t &span_count(nurbs *nu)
{
    return nu->knotv[KNOT_V].order;
}

// Releases a working copy that the record holds in scratch.
void release_scratch(nurbs *nu)
{
    nurbs *copy = nu->scratch;
    if (!copy)
        return;
    nu->scratch = nullptr;
    // A record can be its own scratch copy; it is then deleted only while further references
    // exist, so the record in use survives.
    if (copy != nu || nu->refcnt > 1)
        nurbsdel(copy);
}

// Harmless on a record without a buffer. The zero count makes ray_bezier_spans reject the record.
void free_one(nurbs *nu)
{
    free(nu->spanbuf);
    nu->spanbuf = nullptr;
    span_count(nu) = 0;
}

void init_one(nurbs *nu, int32_t force)
{
    release_scratch(nu);
    // Dropping the old buffer first means that every early return below leaves the record without
    // spans rather than with outdated ones.
    free_one(nu);

    int32_t p = 0, m = 0, flags = 0;
    nurbs_bezier_layout(nu, &p, nullptr, &m, nullptr, &flags, nullptr);
    // An open curve gets spans only when force is set.
    if (nu->type != Curve || !(flags & BEZLAYOUT_CLOSED || force))
        return;
    int32_t point_floats = 0, break_count = 0;
    nurbs_bezier_sizes(nu, &point_floats, &break_count, nullptr);
    // The layout must be that of m spans sharing their end points; a vector
    // without range or of an unsupported order has none.
    if (p < 1 || m < 1 || p > RATBEZ_MAXDEGREE || point_floats != 3 * (m * p + 1) ||
        break_count != m + 1)
        return;

    float *buf = static_cast<float *>(trim_realloc(nullptr, ray_bezier_floats(p, m) * sizeof(float)));
    if (!buf) {
        debug_message(1, "init_ray_bezier", "cannot allocate tmp space");
        return;
    }
    // One block holds three parts: points, boxes, breaks. With p = 3 and m = 4 the points take 39
    // floats, the boxes start at 39 and take 20 (the union box, then one per span), and the 5
    // breaks start at 59. ray_bezier_spans recomputes the same offsets, so both must change
    // together.
    float *points = buf;
    float *boxes = points + 3 * (size_t(m) * p + 1);
    float *breaks = boxes + 4 * (size_t(m) + 1);
    if (!nurbs_bezier_spans(nu, points, breaks, nullptr)) {
        free(buf);
        return;
    }
    bezboxes(points, p, m, boxes, boxes + 4);
    // Attached only once completely filled, so a failed conversion never shows on the record.
    nu->spanbuf = buf;
    span_count(nu) = m;
}

// Reverses the bytes of a tag array that holds one byte per point.
void reverse_tags(netag *tags, int32_t count)
{
    for (netag *t = tags; t; t = t->next)
        if (t->data && t->size == count)
            std::reverse(t->data, t->data + count);
}

void reverse_one(nurbs *nu)
{
    const int32_t count = nurbspointcount(nu);
    if (nu->points && count > 1)
        hpointreverse(nu->points, count);
    reverse_tags(nu->tags, count);
    knotreverse(&nu->knotv[KNOT_U]);
    nurbsflags(nu, NU_MARK_ALL, 0);
    nu->flags ^= NU_REVERSED;
}

// Discovery order: the record, its Next chain, then its In chain, each
// record of those recursively in the same way.
void discover(nurbs *nu, trim_struct *nodes, int32_t *index, trim_struct **tail)
{
    if (!nu)
        return;
    trim_struct *node = &nodes[(*index)++];
    node->curve = nu;
    node->next = nullptr;
    node->child = nullptr;
    if (*tail)
        (*tail)->next = node;
    *tail = node;
    discover(nu->Next, nodes, index, tail);
    discover(nu->In, nodes, index, tail);
}

int32_t count_one(nurbs *, void *)
{
    return 1;
}

void orient_links(nurbs *first, int32_t e, int32_t depth)
{
    if (depth > 1000)  // a cyclic structure: stop
        return;
    for (nurbs *nu = first; nu; nu = nu->Next) {
        // Skipping a record also skips everything inside it.
        if (!nu->spanbuf)
            continue;
        if (iscurveclockwise(nu) != e)
            reversecurveordering(nu, 0);
        // Set outright, which overrides the toggle that reverse_one has just made.
        if (e)
            nu->flags |= NU_REVERSED;
        else
            nu->flags &= ~NU_REVERSED;
        // Loops one level further in must run the opposite way.
        orient_links(nu->In, 1 - e, depth + 1);
    }
}

// Same walk as orient_links, but over nodes, and it only marks a loop that runs the wrong way
// instead of reversing its points.
void orient_tree(trim_struct *first, int32_t e, int32_t depth)
{
    if (depth > 1000)
        return;
    for (trim_struct *node = first; node; node = node->next) {
        nurbs *nu = node->curve;
        if (!nu || !nu->spanbuf)
            continue;
        if (iscurveclockwise(nu) != e)
            nu->flags |= NU_TRIM_MISORIENTED;
        else
            nu->flags &= ~NU_TRIM_MISORIENTED;
        if (e)
            nu->flags |= NU_REVERSED;
        else
            nu->flags &= ~NU_REVERSED;
        orient_tree(node->child, 1 - e, depth + 1);
    }
}

}  // namespace

trim_alloc_function set_trim_alloc_function(trim_alloc_function fn)
{
    trim_alloc_function old = state.alloc;
    state.alloc = fn;
    return old;
}

trim_struct *get_trim_structs(int32_t count)
{
    if (count > state.capacity) {
        // Growing may move the array, so node pointers from earlier calls become invalid. On
        // failure the old array and its capacity stay in force.
        void *grown = trim_realloc(state.trim_structs, size_t(count) * sizeof(trim_struct));
        if (!grown) {
            debug_message(1, "get_trim_structs", "cannot allocate trim structure space");
            return nullptr;
        }
        state.trim_structs = static_cast<trim_struct *>(grown);
        state.capacity = count;
    }
    return state.trim_structs;
}

int32_t trim_structs_capacity()
{
    return state.capacity;
}

trim_struct *build_trim_list(nurbs *curve, trim_struct *nodes, int32_t *index)
{
    if (!curve || !nodes || !index || *index < 0)
        return nullptr;
    // Starting at *index with a fresh tail lets successive calls place separate lists one after
    // another in the same array.
    trim_struct *first = &nodes[*index];
    trim_struct *tail = nullptr;
    discover(curve, nodes, index, &tail);
    return first;
}

int32_t count_nurbs_records(nurbs *nu)
{
    return nurbswalk(nu, count_one, nullptr);
}

int32_t ray_bezier_spans(const nurbs *curve, ray_bezier_view *view)
{
    *view = ray_bezier_view{};
    if (!curve || !curve->spanbuf || curve->knotv[KNOT_V].order < 1)
        return 0;
    const int32_t p = curve->knotv[KNOT_U].order - 1, m = curve->knotv[KNOT_V].order;
    float *buf = static_cast<float *>(curve->spanbuf);
    view->degree = p;
    view->spans = m;
    view->points = buf;
    view->boxes = buf + 3 * (size_t(m) * p + 1);
    view->breaks = view->boxes + 4 * (size_t(m) + 1);
    return 1;
}

void init_ray_bezier(nurbs *curve, int32_t recurse, int32_t force)
{
    if (!curve)
        return;
    init_one(curve, force);
    if (recurse) {
        init_ray_bezier(curve->Next, recurse, force);
        init_ray_bezier(curve->In, recurse, force);
    }
}

void free_ray_bezier(nurbs *curve, int32_t recurse)
{
    if (!curve)
        return;
    if (recurse) {
        free_ray_bezier(curve->Next, recurse);
        free_ray_bezier(curve->In, recurse);
    }
    free_one(curve);
}

// Divides in double and narrows afterwards. The caller frees the result; every w must be nonzero.
float *getprojectedcurve(const hpoint *points, int32_t count)
{
    if (!points || count < 1)
        return nullptr;
    float *out = static_cast<float *>(trim_realloc(nullptr, 2 * size_t(count) * sizeof(float)));
    if (!out) {
        debug_message(1, "getprojectedcurve", "cannot allocate");
        return nullptr;
    }
    for (int32_t i = 0; i < count; i++) {
        const hpoint &h = points[i];
        out[2 * i] = float(double(h.wx) / h.w);
        out[2 * i + 1] = float(double(h.wy) / h.w);
    }
    return out;
}

// Takes the sign of the control polygon's area, not of the curve itself. The answer 1 also covers
// a null or non-Curve record, a failed allocation and zero area.
int32_t iscurveclockwise(nurbs *curve)
{
    if (!curve || curve->type != Curve)
        return 1;
    const knotvector &ku = curve->knotv[KNOT_U];
    int32_t k = ku.n;
    // A closed knot vector shortens the polygon: n = 7 with order 4 leaves 5 points.
    if (ku.flags & KNOT_CLOSED)
        k = ku.n - (ku.order - 2);
    k = std::min(k, nurbspointcount(curve));
    float *xy = getprojectedcurve(curve->points, k);
    if (!xy)
        return 1;
    // Shoelace sum over the polygon's edges, the closing edge included.
    double s = 0;
    for (int32_t i = 0; i < k; i++) {
        const int32_t j = i + 1 < k ? i + 1 : 0;
        // Each term is twice the edge's share of the area. The square (0,0), (1,0), (1,1), (0,1)
        // sums to 2, giving area 1 and the result 0, counterclockwise.
        s += (double(xy[2 * i]) + xy[2 * j]) * (double(xy[2 * j + 1]) - xy[2 * i + 1]);
    }
    free(xy);
    const float area = float(s / 2);
    return area > 0 ? 0 : 1;
}

void reversecurveordering(nurbs *curve, int32_t recurse)
{
    if (!curve)
        return;
    if (curve->type != Curve) {
        // A record of another type also ends the recursion here, so its links are not followed.
        debug_message(1, "reversecurveordering", "works only for Curves");
        return;
    }
    reverse_one(curve);
    if (recurse) {
        reversecurveordering(curve->Link2, recurse);
        reversecurveordering(curve->Next, recurse);
        reversecurveordering(curve->In, recurse);
    }
}

void orient_trim_tree(trim_struct *first, int32_t flag)
{
    // The flag is reduced to 0 or 1 because it is compared with iscurveclockwise and flipped as 1
    // - e; a raw 2 would match neither direction.
    orient_tree(first, flag ? 1 : 0, 0);
}

void orient_trim_links(nurbs *first, int32_t flag)
{
    orient_links(first, flag ? 1 : 0, 0);
}
