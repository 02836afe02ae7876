#include "bezier/trimloop.h"

#include <vector>

#include "bezier/intersect.h"
#include "bezier/rationalbezier.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "eval/evaluate.h"

namespace {

// Number of samples curve_in_trim takes along a curve.
constexpr int32_t CURVE_SAMPLES = 20;

void clear_good_below(trim_struct *node)
{
    // The node and its whole subtree (children and their siblings).
    if (!node)
        return;
    nurbsflags(node->curve, 0, NU_GOODTRIM);
    std::vector<trim_struct *> stack{node->child};
    while (!stack.empty()) {
        trim_struct *n = stack.back();
        stack.pop_back();
        for (; n; n = n->next) {
            nurbsflags(n->curve, 0, NU_GOODTRIM);
            if (n->child)
                stack.push_back(n->child);
        }
    }
}

bool is_good(const trim_struct *n)
{
    return n && n->curve && (n->curve->flags & NU_GOODTRIM);
}

// Whether two loops (both holding span buffers) cross. The clipping search
// can miss crossings of one order of the pair that it finds with the other,
// so two distinct loops are searched both ways before they count as apart.
bool loops_cross(nurbs *a, nurbs *b)
{
    if (cic(a, b) > 0)
        return true;
    return a != b && cic(b, a) > 0;
}

// n against every valid loop of the list that starts at list.
void check_against(trim_struct *n, trim_struct *list)
{
    for (trim_struct *m = list; m; m = m->next) {
        if (!is_good(n))
            return;  // n itself lost the mark (self-crossing)
        if (is_good(m) && loops_cross(n->curve, m->curve))
            clear_good_below(m);
    }
}

bool has_spans(const nurbs *nu)
{
    ray_bezier_view v;
    return nu && ray_bezier_spans(nu, &v);
}

}  // namespace

int32_t point_in_trim(const float point[2], nurbs *loop, int32_t *on)
{
    if (on)
        *on = 0;
    ray_bezier_view v;
    if (!loop || !ray_bezier_spans(loop, &v))
        return 0;
    const float *box = v.boxes;
    if (!(box[0] < point[0] && point[0] < box[2] && box[1] < point[1] && point[1] < box[3]))
        return 0;
    int32_t crossings = 0;
    for (int32_t j = 0; j < v.spans; j++) {
        int32_t o = 0;
        crossings += bez2fhclassify(v.points + size_t(3) * size_t(j) * size_t(v.degree),
                                    v.boxes + 4 * (size_t(j) + 1), v.degree, point, &o);
        if (o) {
            if (on)
                *on = 1;
            return 0;
        }
    }
    return crossings % 2;
}

int32_t curve_in_trim(nurbs *curve, nurbs *loop)
{
    if (!curve || curve->type != Curve || !has_spans(loop))
        return 0;
    const knotvector &kv = curve->knotv[2];
    if (!kv.knots || kv.order < 1 || kv.n < kv.order)
        return 0;
    // Sampled over the curve's own knot range, whatever its scale.
    const double lo = kv.knots[kv.order - 1];
    const double hi = kv.knots[kv.n];
    int32_t inside = 0;
    for (int32_t k = 0; k < CURVE_SAMPLES; k++) {
        hpoint P{0, 0, 0, 1};
        curveeval(curve, lo + (hi - lo) * double(k) / CURVE_SAMPLES, &P, nullptr, nullptr);
        if (P.w == 0)
            continue;
        const float p[2]{P.wx / P.w, P.wy / P.w};
        int32_t on = 0;
        inside = point_in_trim(p, loop, &on);
        if (!on)
            break;
    }
    return inside;
}

trim_struct *find_trim_container(trim_struct *node, trim_struct *list)
{
    if (!node)
        return nullptr;
    trim_struct *found = nullptr;
    // Descend level by level: the first container of a level, then its children.
    for (trim_struct *level = list; level;) {
        trim_struct *m = level;
        while (m && !curve_in_trim(node->curve, m->curve))
            m = m->next;
        if (!m)
            break;
        found = m;
        level = m->child;
    }
    return found;
}

trim_struct *adopt_trim_loops(trim_struct *node, trim_struct *list)
{
    if (!node)
        return list;
    trim_struct *keep = nullptr;
    trim_struct **tail = &keep;
    for (trim_struct *m = list; m;) {
        trim_struct *following = m->next;
        if (m != node && curve_in_trim(m->curve, node->curve)) {
            m->next = node->child;
            node->child = m;
        } else if (m != node) {
            *tail = m;
            tail = &m->next;
        }
        m = following;
    }
    *tail = nullptr;
    node->next = keep;
    return node;
}

trim_struct *nest_trim_loops(trim_struct *head)
{
    if (!head)
        return nullptr;
    trim_struct *last = head;
    while (last->next && !has_spans(last->next->curve))
        last = last->next;
    trim_struct *rest = last->next;
    last->next = nullptr;
    trim_struct *top = head;

    while (rest) {
        trim_struct *n = rest;
        rest = rest->next;
        n->next = nullptr;
        if (has_spans(n->curve)) {
            trim_struct *container = find_trim_container(n, top);
            if (container)
                container->child = adopt_trim_loops(n, container->child);
            else
                top = adopt_trim_loops(n, top);
        } else {
            trim_struct **end = &top;
            while (*end)
                end = &(*end)->next;
            *end = n;
        }
    }
    return top;
}

void mark_good_trims(nurbs *first)
{
    std::vector<nurbs *> stack{first};
    while (!stack.empty()) {
        nurbs *nu = stack.back();
        stack.pop_back();
        if (!nu)
            continue;
        if (has_spans(nu))
            nurbsflags(nu, NU_GOODTRIM, 0);
        else
            nurbsflags(nu, 0, NU_GOODTRIM);
        // The record, then its Next walk, then its In walk.
        stack.push_back(nu->In);
        stack.push_back(nu->Next);
    }
}

void check_trim_tree(trim_struct *level)
{
    // Depth first without recursion: a node's subtree is checked before the
    // node's later siblings, as a recursive walk would.
    std::vector<trim_struct *> stack{level};
    while (!stack.empty()) {
        trim_struct *n = stack.back();
        stack.pop_back();
        if (!n)
            continue;
        // A loop without the mark is skipped; the rest of its level is still
        // checked.
        check_against(n, n);
        check_against(n, n->child);
        stack.push_back(n->next);
        stack.push_back(n->child);
    }
}

int32_t update_trims(nurbs *patch)
{
    if (!patch || patch->type != Patch || !patch->Trims)
        return 0;
    nurbs *first = patch->Trims;
    const int32_t expect = (first->flags & NU_REVERSED) ? 1 : 0;

    // The node array is had before any change mark is cleared, so that a
    // failed allocation leaves the trims to be updated by a later call.
    const int32_t count = count_nurbs_records(first);
    trim_struct *nodes = get_trim_structs(count);
    if (!nodes)
        return 0;

    if (!nurbschktree(first, 1))
        return 1;

    int32_t index = 0;
    trim_struct *head = build_trim_list(first, nodes, &index);
    init_ray_bezier(first, 1, 0);
    trim_struct *top = nest_trim_loops(head);
    orient_trim_tree(top, expect);
    mark_good_trims(first);
    check_trim_tree(top);
    free_ray_bezier(first, 1);
    nurbsflags(first, NU_REDISPLAY, 0);
    return 1;
}
