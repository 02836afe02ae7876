// Walks over NURBS trees and the operator dispatch (see nurbswalk.h).
#include "core/nurbswalk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/errlog.h"
#include "core/hpoint.h"
#include "core/knotvector.h"
#include "core/nurbs.h"

namespace {

// Links are assumed to form no cycle; this depth stops a walk that meets one
// (or a chain too long for the stack) instead of overflowing the stack.
constexpr int MAX_WALK_DEPTH = 10000;
constexpr int MAX_CHECK_DEPTH = 256;

// Handlers by operator code; an empty entry answers with the change bits.
// The record room fills in its own handlers; the builders of the sweep,
// swing, ruled, animation and time-curve operators live in higher rooms and
// install theirs when the kernel is loaded (see build/handlers.cpp).
nurbs_handler handlers[MaxOper] = {
    nullptr,      // Nonoperator
    nullptr,      // Sweep
    nullptr,      // Swing
    chkffd,       // FFD
    chkdefcurve,  // DefScalex
    chkdefcurve,  // DefScaley
    chkdefcurve,  // DefTwist
    nullptr,      // Ruled
    nullptr,      // Animation
    nullptr,      // NurbsTimecurve
};

struct walk_state {
    int walk_depth = 0;
    int check_depth = 0;
    int unlink_depth = 0;
};
walk_state state;

// Counts a recursion level for the life of the object.
class depth_guard {
  public:
    depth_guard(int &depth, int limit, const char *name) : depth_(depth)
    {
        ok_ = ++depth_ <= limit;
        if (!ok_ && depth_ == limit + 1)
            debug_message(1, name, "links too deep (cycle?)");
    }
    ~depth_guard() { --depth_; }
    bool ok() const { return ok_; }

  private:
    int &depth_;
    bool ok_;
};

}  // namespace

nurbs_handler set_nurbs_handler(int32_t oper, nurbs_handler handler)
{
    if (oper <= Nonoperator || oper >= MaxOper)
        return nullptr;
    nurbs_handler old = handlers[oper];
    handlers[oper] = handler;
    return old;
}

nurbs_handler get_nurbs_handler(int32_t oper)
{
    if (oper < 0 || oper >= MaxOper)
        return nullptr;
    return handlers[oper];
}

int32_t nurbswalk(nurbs *nu, nurbs_walk_fn fn, void *data)
{
    if (!nu)
        return 0;
    depth_guard guard(state.walk_depth, MAX_WALK_DEPTH, "nurbswalk");
    if (!guard.ok())
        return 0;
    int32_t sum = fn(nu, data);
    sum += nurbswalk(nu->Next, fn, data);
    sum += nurbswalk(nu->In, fn, data);
    sum += nurbswalk(nu->Link2, fn, data);
    return sum;
}

int32_t chknurbs(nurbs *nu)
{
    if (!nu)
        return 0;
    depth_guard guard(state.check_depth, MAX_CHECK_DEPTH, "chknurbs");
    if (!guard.ok())
        return int32_t(nu->flags & NU_CHANGEBITS);
    int32_t result = 0;
    if (nu->oper < 0 || nu->oper >= MaxOper)
        debug_message(1, "chknurbs", "unknown operator");
    else if (handlers[nu->oper])
        result = handlers[nu->oper](nu);
    if (result == 0)
        result = int32_t(nu->flags & NU_CHANGEBITS);
    chknurbs(nu->Trims);
    return result;
}

int32_t nurbschktree(nurbs *nu, int32_t clear)
{
    if (!nu)
        return 0;
    depth_guard guard(state.walk_depth, MAX_WALK_DEPTH, "nurbschktree");
    if (!guard.ok())
        return 0;
    int32_t result = chknurbs(nu);
    result |= nurbschktree(nu->Next, clear);
    result |= nurbschktree(nu->In, clear);
    result |= nurbschktree(nu->Link2, clear);
    if (clear)
        nu->flags &= ~NU_CHANGEBITS;
    return result;
}

int32_t chkffd(nurbs *)
{
    return 0;
}

namespace {

// A deformation curve without companion: non-rational points whose y is the
// Greville abscissa of their index.
void defcurve_graph(nurbs *nu)
{
    const knotvector &kv = nu->knotv[KNOT_U];
    if (!nu->points || !kv.knots || kv.order < 2 || kv.n < 1 || nurbspointcount(nu) < kv.n)
        return;
    for (int32_t i = 0; i < kv.n; i++) {
        hpoint &p = nu->points[i];
        if (p.w != 0.0f) {
            p.wx /= p.w;
            p.wy /= p.w;
            p.wz /= p.w;
        }
        p.w = 1.0f;
    }
    knotgreville(&kv, &nu->points[0].wy, 4);
}

// The companion B of a deformation curve takes its knot vector and keeps its
// y values increasing.
void defcurve_companion(nurbs *nu, nurbs *B)
{
    const knotvector &kv = nu->knotv[KNOT_U];
    knotvector &bkv = B->knotv[KNOT_U];
    if (bkv.n != kv.n || bkv.order != kv.order || bkv.flags != kv.flags) {
        knotcopy(&bkv, &kv);
        // The companion's point array must hold the new count before it is written.
        if (nurbsallocpoints(B, -1, nullptr) == 0)
            return;
    }
    const int32_t n = kv.n;
    if (!B->points || n < 1 || nurbspointcount(B) < n)
        return;
    B->points[0].wy = 0.0f;
    for (int32_t k = 1; k < n; k++)
        if (B->points[k - 1].wy > B->points[k].wy)
            B->points[k].wy = B->points[k - 1].wy + 0.001f;
}

}  // namespace

int32_t chkdefcurve(nurbs *nu)
{
    for (int guard = 0; nu && guard < MAX_WALK_DEPTH; nu = nu->Next, guard++) {
        if (nu->Target)
            defcurve_companion(nu, nu->Target);
        else
            defcurve_graph(nu);
    }
    return 0;
}

// ---- tree operations ----

namespace {

constexpr uint32_t UNLINK_KEPT_FLAGS = 0x14C0;  // active, key position, time and frame changed

// Appends list at the end of the Next chain that starts at head (head not
// null), taking one reference.
void append_next(nurbs *head, nurbs *list)
{
    if (!list)
        return;
    int guard = 0;
    while (head->Next && guard++ < MAX_WALK_DEPTH)
        head = head->Next;
    head->Next = list;
    nurbsref(list);
}

// Stores value into a link without releasing what the link held (its
// reference is given up by the caller), taking a reference on value.
void store_link(nurbs **link, nurbs *value)
{
    *link = value;
    if (value)
        nurbsref(value);
}

// Removes node from the link of root in slot; false when the node stays
// (an Animation node that nothing can replace).  node is held by the caller.
bool unlink_from_slot(nurbs *root, int32_t slot, nurbs *node)
{
    nurbs **link = get_nurbs_pointer(root, slot);
    nurbs *replacement = nullptr;
    if (slot == SLOT_NEXT || slot == SLOT_IN) {
        store_link(link, node->Next);
        nurbs *active_target = node->Next ? node->Next : node->In;
        if (active_target && (node->flags & NU_ACTIVE))
            active_target->flags |= NU_ACTIVE;
        if (node->In) {
            if (*link)
                append_next(*link, node->In);
            else
                store_link(link, node->In);
        }
        replacement = *link;
    } else {
        if (node->oper == Animation && !node->Next && !node->In)
            return false;
        if (node->Next) {
            replacement = node->Next;
            append_next(replacement, node->In);
            store_link(link, replacement);
        } else if (node->In) {
            replacement = node->In;
            store_link(link, replacement);
        } else {
            // The next key takes the place; it is no replacement of the node.
            store_link(link, node->Next2);
        }
        if (replacement) {
            replacement->pos = node->pos;
            if (node->oper == Animation) {
                replacement->oper = Animation;
                replacement->auxmat[AUX_FRAME] = node->auxmat[AUX_FRAME];
                replacement->auxmat[AUX_TIME] = node->auxmat[AUX_TIME];
                nurbslink(replacement, SLOT_TARGET, node->Target, 1, 0);
                nurbslink(replacement, SLOT_OPERATOR_NU, node->Operator_nu, 1, 0);
            }
            replacement->flags |= node->flags & UNLINK_KEPT_FLAGS;
            nurbslink(replacement, SLOT_NEXT2, node->Next2, 1, 0);
        }
    }
    // The reference the link held.
    nurbsdel(node);
    nurbsflags(root, NU_MARK_ALL, 0);
    if (replacement)
        nurbsflags(replacement, NU_MARK_ALL, 0);
    return true;
}

int32_t unlink_below(nurbs *root, nurbs *node)
{
    if (!root)
        return 0;
    depth_guard guard(state.unlink_depth, MAX_WALK_DEPTH, "nurbsunlink");
    if (!guard.ok())
        return 0;
    bool removed = false;
    for (int32_t slot = 0; slot < SLOT_COUNT; slot++) {
        if (slot == SLOT_LINK2 || *get_nurbs_pointer(root, slot) != node)
            continue;
        removed = unlink_from_slot(root, slot, node) || removed;
    }
    if (removed)
        return 1;
    nurbs *const below[] = {root->Operator_nu, root->Target, root->Link2, root->Trims,
                            root->Next,        root->In,     root->Next2, root->Defcurves};
    for (nurbs *sub : below)
        if (unlink_below(sub, node))
            return 1;
    return 0;
}

}  // namespace

int32_t nurbsunlink(nurbs *root, nurbs *node)
{
    if (!root)
        return 0;
    int32_t found = 0;
    if (node) {
        // Hold the node until every field of it has been read.
        nurbsref(node);
        found = unlink_below(root, node);
        nurbsdel(node);
    }
    if (root->Target)
        nurbsflags(root->Target, NU_MARK_ALL, 0);
    if (root->Operator_nu)
        nurbsflags(root->Operator_nu, NU_MARK_ALL, 0);
    return found;
}

void nurbsflattenin(nurbs *nu)
{
    for (int guard = 0; nu && guard < MAX_WALK_DEPTH; nu = nu->Next, guard++) {
        nurbs *in = nu->In;
        if (!in)
            continue;
        append_next(nu, in);
        nu->In = nullptr;
        nurbsdel(in);
    }
}

void nurbstoggleoper(nurbs *nu)
{
    if (!nu)
        return;
    if (nu->oper == Sweep || nu->oper == Swing || nu->oper == Ruled) {
        nu->flags |= uint32_t(nu->oper) << NU_SAVED_OPER_SHIFT;
        nu->oper = Nonoperator;
    } else if (nu->oper == Nonoperator) {
        int32_t saved = int32_t((nu->flags & NU_SAVED_OPER_MASK) >> NU_SAVED_OPER_SHIFT);
        if (saved == 0)
            return;
        nu->oper = saved;
        if (nu->Operator_nu)
            nurbsflags(nu->Operator_nu, NU_MARK_ALL, 0);
        if (nu->Target)
            nurbsflags(nu->Target, NU_MARK_ALL, 0);
    }
}

namespace {

void bbox_of(const nurbs *nu, bool recurse, bool &have, point3 &lo, point3 &hi, int depth)
{
    if (!nu || depth > MAX_WALK_DEPTH)
        return;
    const int32_t count = nu->points ? std::min(nurbspointcount(nu), nu->maxpoints) : 0;
    for (int32_t i = 0; i < count; i++) {
        point3 p;
        hpointto3d(&nu->points[i], &p);
        if (!have) {
            lo = hi = p;
            have = true;
        }
        point3min(&lo, &lo, &p);
        point3max(&hi, &hi, &p);
    }
    if (recurse) {
        bbox_of(nu->Next, true, have, lo, hi, depth + 1);
        bbox_of(nu->In, true, have, lo, hi, depth + 1);
    }
}

}  // namespace

int32_t nurbsbbox(nurbs *nu, int32_t recurse, point3 *min, point3 *max)
{
    if (!nu)
        return 0;
    bool have = false;
    point3 lo{0, 0, 0}, hi{0, 0, 0};
    bbox_of(nu, recurse != 0, have, lo, hi, 0);
    *min = lo;
    *max = hi;
    return 1;
}

// ---- deformation curves of a sweep ----

namespace {
defcurve_set defcurves;
}

defcurve_set *current_defcurves()
{
    return &defcurves;
}

int32_t walk_defcurves(nurbs *curve, int32_t clear)
{
    int32_t result = 0;
    for (int guard = 0; curve && guard < MAX_WALK_DEPTH; curve = curve->Next, guard++) {
        nurbs **slot = nullptr;
        int32_t bit = 0;
        switch (curve->oper) {
        case DefScalex: slot = &defcurves.scalex, bit = DEFCURVE_SCALEX; break;
        case DefScaley: slot = &defcurves.scaley, bit = DEFCURVE_SCALEY; break;
        case DefTwist: slot = &defcurves.twist, bit = DEFCURVE_TWIST; break;
        default: debug_message(1, "walk_defcurves", "unknown deformation %d", curve->oper); break;
        }
        if (slot && !(defcurves.found & bit)) {
            *slot = curve;
            defcurves.found |= bit;
        }
        result |= chknurbs(curve);
        if (clear)
            curve->flags &= ~NU_CHANGEBITS;
    }
    return result;
}

int32_t collect_defcurves(nurbs *list)
{
    defcurves = defcurve_set{};
    return walk_defcurves(list, 0);
}

int32_t chkdefcurves(nurbs *list)
{
    defcurves = defcurve_set{};
    return walk_defcurves(list, 1);
}
