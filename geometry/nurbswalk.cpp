// Walks over NURBS trees and the operator dispatch (see nurbswalk.h).
#include "nurbswalk.h"

#include <cmath>

#include "errlog.h"
#include "hpoint.h"
#include "knotvector.h"
#include "nurbs.h"

namespace {

// Links are assumed to form no cycle; this depth stops a walk that meets one
// (or a chain too long for the stack) instead of overflowing the stack.
constexpr int MAX_WALK_DEPTH = 100000;
constexpr int MAX_CHECK_DEPTH = 4096;

// Handlers by operator code; an empty entry answers with the change bits.
nurbs_handler handlers[MaxOper] = {
    nullptr,      // Nonoperator
    nullptr,      // Sweep: installed by the sweep builder
    nullptr,      // Swing: installed by the swing builder
    chkffd,       // FFD
    chkdefcurve,  // DefScalex
    chkdefcurve,  // DefScaley
    chkdefcurve,  // DefTwist
    nullptr,      // Ruled: installed by the ruled-surface builder
    nullptr,      // Animation: installed by the animation evaluation
    nullptr,      // NurbsTimecurve: installed by the time-curve module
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
