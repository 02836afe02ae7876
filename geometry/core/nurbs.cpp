#include "core/nurbs.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unordered_set>
#include <vector>

#include "base/errlog.h"
#include "base/sizecheck.h"
#include "core/nurbswalk.h"
#include "linalg/dmatrix.h"

namespace {

constexpr const char *type_names[] = {"Curve", "Patch", "HyperPatch", "MaxDim"};
constexpr const char *operator_names[] = {
    "Nonoperator", "Sweep",     "Swing",     "FFD",       "DefScalex",     "DefScaley",
    "DefTwist",    "Ruled",     "Animation", "NurbsTimecurve", "MaxOper"};

// Reference trace ("nurbsref ... ++", "nurbsdel ... --"): off, and nothing in
// the system turns it on.
constexpr bool reference_trace = false;

int64_t live_records = 0;

nurbs_free_hook free_hook = nullptr;

// Records being deep-copied right now (a link back to one of them is cyclic).
std::unordered_set<const nurbs *> &copies_in_progress()
{
    static std::unordered_set<const nurbs *> s;
    return s;
}

void set_identity34(double m[12])
{
    for (int i = 0; i < 12; i++)
        m[i] = 0;
    m[0] = m[5] = m[10] = 1;
}

// The n of the three knot vectors as a grid; n of an unused direction is 1.
bool index_ok(const nurbs *nu, int32_t w, int32_t v, int32_t u)
{
    if (w < 0 || v < 0 || u < 0)
        return false;
    const int32_t nw = nu->knotv[KNOT_W].n, nv = nu->knotv[KNOT_V].n, nuu = nu->knotv[KNOT_U].n;
    if (nw != 0) {
        if (w >= nw || v >= nv)
            return false;
    } else if (nv != 0) {
        if (v >= nv)
            return false;
    }
    return u < nuu;
}

// Linear index of grid point (w, v, u), u fastest.
int64_t linear_index(const nurbs *nu, int32_t w, int32_t v, int32_t u)
{
    const int64_t nv = nu->knotv[KNOT_V].n, nuu = nu->knotv[KNOT_U].n;
    return u + nuu * (v + nv * w);
}

// The point of (w, v, u), or null when the index is out of range or there is
// no point array.
hpoint *point_at(nurbs *nu, int32_t w, int32_t v, int32_t u)
{
    if (!nu->points || !index_ok(nu, w, v, u))
        return nullptr;
    const int64_t i = linear_index(nu, w, v, u);
    if (i < 0 || i >= nurbspointcount(nu))
        return nullptr;
    return nu->points + i;
}

// Frees what a record owns (not its links) and the record itself.
void free_record(nurbs *nu)
{
    if (free_hook != nullptr)
        free_hook(nu);
    free(nu->points);
    free(nu->tmppoint);
    for (knotvector &kv : nu->knotv)
        knotfree(&kv);
    freenetag(nu->tags, 1);
    free(nu);
    live_records--;
}

}  // namespace

const char *nurbstypename(int32_t type)
{
    return (type >= 0 && type <= MaxDim) ? type_names[type] : "unknown";
}

const char *nurbsopername(int32_t oper)
{
    return (oper >= 0 && oper <= MaxOper) ? operator_names[oper] : "unknown";
}

// ---- Creation -------------------------------------------------------------------

nurbs *nurbsalloc(int32_t type, int32_t oper)
{
    nurbs *nu = static_cast<nurbs *>(calloc(1, sizeof(nurbs)));
    if (!nu) {
        debug_message(1, "nurbsalloc", "cannot malloc");
        return nullptr;
    }
    live_records++;
    nu->type = type;
    nu->oper = oper;
    nu->refcnt = 1;
    for (knotvector &kv : nu->knotv)
        knotempty(&kv);
    nu->flags = NU_BEZIER_CLOSED;
    dmatrix34copy(nu->displaymatrix, dmatrix34identity);
    set_identity34(nu->auxmat);
    return nu;
}

nurbs *newnurbs(int32_t n_w, int32_t n_v, int32_t n_u, int32_t order_w, int32_t order_v,
                int32_t order_u)
{
    if (order_u < 2 || (order_w > 1 && order_v < 2))
        return nullptr;
    const int32_t type = order_w > 1 ? HyperPatch : (order_v > 1 ? Patch : Curve);
    const int32_t counts[3] = {n_w, n_v, n_u};
    const int32_t orders[3] = {order_w, order_v, order_u};
    const int32_t first = type == HyperPatch ? 0 : (type == Patch ? 1 : 2);
    int64_t points = 1;
    for (int32_t d = first; d < 3; d++) {
        const int32_t n = counts[d] > orders[d] ? counts[d] : orders[d];
        if (orders[d] > KNOT_MAXORDER || n > KNOT_MAXCOUNT - orders[d]) {
            debug_message(1, "newnurbs", "bad size: order %d count %d", orders[d], counts[d]);
            return nullptr;
        }
        points *= n;
        if (points > HPOINT_MAXCOUNT) {
            debug_message(1, "newnurbs", "bad size: too many points");
            return nullptr;
        }
    }
    nurbs *nu = nurbsalloc(type, Nonoperator);
    if (!nu) {
        debug_message(1, "newnurbs", "no new nurbs");
        return nullptr;
    }
    for (int32_t d = first; d < 3; d++)
        knotuniform(&nu->knotv[d], counts[d], orders[d]);
    const int32_t count = nurbspointcount(nu);
    nu->points = hpointdefault(count);
    nu->maxpoints = count;
    nu->flags |= NU_MARK_ALL;
    return nu;
}

nurbs *makenurbs(const knotvector *kv_w, const knotvector *kv_v, const knotvector *kv_u,
                 const hpoint *points)
{
    const int32_t type =
        (kv_w && kv_w->order != 0) ? HyperPatch : ((kv_v && kv_v->order != 0) ? Patch : Curve);
    const knotvector *used[3] = {type == HyperPatch ? kv_w : nullptr,
                                 type != Curve ? kv_v : nullptr, kv_u};
    for (const knotvector *kv : used) {
        if (!kv || (kv == kv_u && kv->order == 0 && !kv->knots))
            continue;
        if (kv->order < 2 || kv->order > KNOT_MAXORDER || kv->n < 1 || !kv->knots ||
            kv->n > KNOT_MAXCOUNT - kv->order) {
            debug_message(1, "makenurbs", "bad knot vector: order %d n %d", kv->order, kv->n);
            return nullptr;
        }
    }
    nurbs *nu = nurbsalloc(type, Nonoperator);
    if (!nu)
        return nullptr;
    for (int32_t d = 0; d < 3; d++)
        if (used[d])
            knotcopy(&nu->knotv[d], used[d]);
    const int64_t product = static_cast<int64_t>(nu->knotv[0].n ? nu->knotv[0].n : 1) *
                            (nu->knotv[1].n ? nu->knotv[1].n : 1) * nu->knotv[2].n;
    if (product > HPOINT_MAXCOUNT) {
        debug_message(1, "makenurbs", "bad size: too many points");
        nurbsdel(nu);
        return nullptr;
    }
    const int32_t count = nurbspointcount(nu);
    nu->points = points ? hpointdup(points, count) : hpointdefault(count);
    nu->maxpoints = count;
    nu->flags |= NU_MARK_ALL;
    return nu;
}

nurbs *makeoper(int32_t oper, nurbs *a, nurbs *b)
{
    if (oper != Sweep && oper != Swing && oper != Ruled)
        debug_message(1, "makeoper", "unknown operator %d", oper);
    nurbs *nu = nurbsalloc(Patch, oper);
    if (!nu)
        return nullptr;
    nurbslink(nu, SLOT_OPERATOR_NU, a, 1, 0);
    nurbslink(nu, SLOT_TARGET, b, 1, 0);
    nurbsflags(a, NU_MARK_ALL, 0);
    nurbsflags(b, NU_MARK_ALL, 0);
    chknurbs(nu);
    return nu;
}

// ---- References --------------------------------------------------------------------

void nurbsref(nurbs *nu)
{
    if (!nu)
        return;
    if (reference_trace)
        printf("nurbsref %lx refcnt %2d ++\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(nu)),
               nu->refcnt);
    nu->refcnt++;
}

void nurbsdel(nurbs *nu)
{
    // The Next chain is released in a loop rather than by recursion, so that
    // a long chain of objects cannot exhaust the stack.
    while (nu) {
        if (reference_trace)
            printf("nurbsdel %lx refcnt %2d --\n",
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(nu)), nu->refcnt);
        if (nu->refcnt <= 0) {
            debug_message(1, "nurbsdel", "nurbs has refcnt %d", nu->refcnt);
            return;
        }
        if (nu->refcnt-- > 1)
            return;
        nurbsdel(nu->Link2);
        nurbsdel(nu->Trims);
        nurbsdel(nu->Operator_nu);
        nurbsdel(nu->Target);
        nurbs *next = nu->Next;
        nurbsdel(nu->Next2);
        nurbsdel(nu->Defcurves);
        nurbsdel(nu->In);
        if (nu->scratch != nu)  // a working copy that is the record itself goes with it
            nurbsdel(nu->scratch);
        free_record(nu);
        nu = next;
    }
}

void nurbsdellinks(nurbs *nu)
{
    if (!nu)
        return;
    for (int32_t slot = 0; slot < SLOT_COUNT; slot++) {
        nurbs **link = get_nurbs_pointer(nu, slot);
        nurbs *old = *link;
        *link = nullptr;
        nurbsdel(old);
    }
}

int64_t nurbs_live_count()
{
    return live_records;
}

nurbs_free_hook set_nurbs_free_hook(nurbs_free_hook fn)
{
    const nurbs_free_hook old = free_hook;
    free_hook = fn;
    return old;
}

// ---- Copy --------------------------------------------------------------------------

namespace {

nurbs *copy_chain(const nurbs *nu, int32_t copyflags);

// Copies one record. A shallow copy shares all eight links; a deep copy
// copies every link but Next (the chain is copied by copy_chain).
nurbs *copy_record(const nurbs *nu, int32_t copyflags)
{
    nurbs *c = nurbsalloc(nu->type, nu->oper);
    if (!c)
        return nullptr;
    *c = *nu;
    c->refcnt = 1;

    for (int32_t d = 0; d < 3; d++) {
        knotvector &kv = c->knotv[d];
        if (copyflags & NU_COPY_NOKNOTS) {
            knotempty(&kv);
        } else {
            kv.knots = nullptr;
            knotcopy(&kv, &nu->knotv[d]);
        }
    }

    c->points = nullptr;
    c->maxpoints = 0;
    if (!(copyflags & NU_COPY_NOPOINTS)) {
        const int32_t count = nurbspointcount(nu);
        if (nu->points)
            c->points = hpointdup(nu->points, count);
        c->maxpoints = count;
    }
    c->tmppoint = nullptr;
    c->scratch = nullptr;
    c->spanbuf = nullptr;
    c->tags = (copyflags & NU_COPY_TAGS) ? copynetag(nu->tags, 1) : nullptr;

    if (!(copyflags & NU_COPY_DEEP)) {
        for (int32_t slot = 0; slot < SLOT_COUNT; slot++)
            nurbsref(*get_nurbs_pointer(c, slot));
        return c;
    }
    // The order of the copies: Operator_nu, Target, Next2, Link2, Trims,
    // Defcurves, In (Next by the caller).
    nurbs *const from[7] = {nu->Operator_nu, nu->Target, nu->Next2, nu->Link2,
                            nu->Trims,       nu->Defcurves, nu->In};
    nurbs **const to[7] = {&c->Operator_nu, &c->Target, &c->Next2, &c->Link2,
                           &c->Trims,       &c->Defcurves, &c->In};
    for (int i = 0; i < 7; i++) {
        *to[i] = nullptr;
        if (!from[i] || (i < 3 && (copyflags & NU_COPY_NOOPERANDS)))
            continue;
        *to[i] = copy_chain(from[i], copyflags);
    }
    c->Next = nullptr;
    return c;
}

// Deep copy of nu and its Next chain, iteratively along the chain so that a
// long list of objects cannot exhaust the stack. A link back to a record that
// is being copied further up (a cycle) is left empty with a message.
nurbs *copy_chain(const nurbs *nu, int32_t copyflags)
{
    auto &busy = copies_in_progress();
    nurbs *head = nullptr;
    nurbs **tail = &head;
    std::vector<const nurbs *> entered;
    for (const nurbs *p = nu; p; p = p->Next) {
        if (busy.count(p)) {
            debug_message(1, "nurbscopy", "cyclic link");
            break;
        }
        busy.insert(p);
        entered.push_back(p);
        nurbs *c = copy_record(p, copyflags);
        if (!c)
            break;
        *tail = c;
        tail = &c->Next;
    }
    for (const nurbs *p : entered)
        busy.erase(p);
    return head;
}

}  // namespace

nurbs *nurbscopy(const nurbs *nu, int32_t copyflags)
{
    if (!nu)
        return nullptr;
    if (copyflags & NU_COPY_DEEP)
        return copy_chain(nu, copyflags);
    return copy_record(nu, copyflags);
}

// ---- Links and flags ---------------------------------------------------------------

nurbs **get_nurbs_pointer(nurbs *nu, int32_t slot)
{
    if (!nu)
        return nullptr;
    switch (slot) {
    case SLOT_OPERATOR_NU:
        return &nu->Operator_nu;
    case SLOT_TARGET:
        return &nu->Target;
    case SLOT_LINK2:
        return &nu->Link2;
    case SLOT_TRIMS:
        return &nu->Trims;
    case SLOT_NEXT:
        return &nu->Next;
    case SLOT_IN:
        return &nu->In;
    case SLOT_DEFCURVES:
        return &nu->Defcurves;
    case SLOT_NEXT2:
        return &nu->Next2;
    default:
        debug_message(1, "get_nurbs_pointer", "unknown type %d", slot);
        return nullptr;
    }
}

nurbs *nurbslink(nurbs *nu, int32_t slot, nurbs *value, int32_t set, int32_t append)
{
    nurbs **link = get_nurbs_pointer(nu, slot);
    if (!link)
        return nullptr;
    if (!set)
        return *link;
    if (!append) {
        // Reference the new value before releasing the old one, so that
        // storing the record a link already holds cannot free it.
        nurbsref(value);
        nurbs *old = *link;
        *link = value;
        nurbsdel(old);
    } else {
        const bool next2 = slot == SLOT_NEXT2;
        nurbs **end = link;
        while (*end)
            end = next2 ? &(*end)->Next2 : &(*end)->Next;
        *end = value;
        nurbsref(value);
    }
    nurbsflags(nu, NU_MARK_ALL, 0);
    return value;
}

uint32_t nurbsflags(nurbs *nu, uint32_t set, uint32_t clear)
{
    if (!nu)
        return 0;
    nu->flags = (nu->flags | set) & ~clear;
    return nu->flags;
}

// ---- Control points and knots -------------------------------------------------------

int32_t nurbspointcount(const nurbs *nu)
{
    if (!nu)
        return 0;
    const int64_t nw = nu->knotv[KNOT_W].n, nv = nu->knotv[KNOT_V].n, nuu = nu->knotv[KNOT_U].n;
    // Each factor is checked before it is multiplied: three sizes near 2^21
    // and above would wrap even a 64-bit product.
    int64_t count;
    if (nw != 0)
        count = sizeproduct(nw, nv, nuu, HPOINT_MAXCOUNT);
    else if (nv != 0)
        count = sizeproduct(nv, nuu, HPOINT_MAXCOUNT);
    else
        count = sizeproduct(nuu, 1, HPOINT_MAXCOUNT);
    return count >= 0 ? static_cast<int32_t>(count) : 0;
}

int32_t nurbsallocpoints(nurbs *nu, int32_t count, hpoint *array)
{
    if (!nu)
        return 0;
    if (count < 0)
        count = nurbspointcount(nu);
    if (array) {
        if (array != nu->points)
            free(nu->points);
        nu->points = array;
        nu->maxpoints = count;
        return count;
    }
    // maxpoints keeps the count last asked for, which may be below what the
    // array holds: the array's real size decides, so that it is never shrunk
    // and points it holds are never lost.
    const int32_t have = nu->points ? static_cast<int32_t>(malloc_usable_size(nu->points) /
                                                           sizeof(hpoint))
                                    : 0;
    if (count > have) {
        hpoint *p = nullptr;
        if (count <= HPOINT_MAXCOUNT)
            p = static_cast<hpoint *>(realloc(nu->points, static_cast<size_t>(count) * sizeof(hpoint)));
        if (!p) {
            debug_message(1, "nurbsallocpoints", "cannot allocate %d points", count);
            return 0;
        }
        for (int32_t i = have; i < count; i++)
            p[i] = hpoint{0, 0, 0, 1};
        nu->points = p;
    }
    nu->maxpoints = count;
    return count;
}

void nurbsnewtags(nurbs *nu)
{
    if (nu && !nu->tags)
        nu->tags = newnetag(nurbspointcount(nu));
}

int32_t nurbspoint(nurbs *nu, int32_t w, int32_t v, int32_t u, hpoint *point, int32_t set)
{
    if (!nu || !point)
        return 0;
    hpoint *p = point_at(nu, w, v, u);
    if (!p)
        return 0;
    if (set) {
        *p = *point;
        nurbsflags(nu, NU_MARK_POINTS, 0);
    } else {
        *point = *p;
    }
    return 1;
}

int32_t nurbsweight(nurbs *nu, int32_t w, int32_t v, int32_t u, float *weight, int32_t set,
                    int32_t keep3d)
{
    if (!nu || !weight)
        return 0;
    hpoint *p = point_at(nu, w, v, u);
    if (!p)
        return 0;
    if (!set) {
        *weight = p->w;
        return 1;
    }
    // A weight of 0 puts the point at infinity and every later division by w
    // fails: refuse it.
    if (!(*weight > 1e-6f || *weight < -1e-6f)) {
        debug_message(1, "nurbsweight", "weight %g refused", static_cast<double>(*weight));
        return 0;
    }
    nurbsflags(nu, NU_MARK_POINTS, 0);
    if (keep3d && p->w != 0)
        hpointweight(p, *weight);
    else
        p->w = *weight;
    return 1;
}

int32_t nurbsknotvalue(nurbs *nu, int32_t direction, int32_t index, float *value, int32_t set)
{
    if (!nu || !value || direction < 0 || direction > 2)
        return 0;
    knotvector &kv = nu->knotv[direction];
    if (!kv.knots || index < 0 || index >= knotcount(&kv))
        return 0;
    if (set) {
        kv.knots[index] = *value;
        nurbsflags(nu, NU_MARK_POINTS, 0);
    } else {
        *value = kv.knots[index];
    }
    return 1;
}

void nurbsindex3(const nurbs *nu, int32_t index, int32_t *w, int32_t *v, int32_t *u)
{
    *w = *v = *u = 0;
    if (!nu)
        return;
    const int32_t nv = nu->knotv[KNOT_V].n, nuu = nu->knotv[KNOT_U].n;
    switch (nu->type) {
    case Curve:
        *u = index;
        break;
    case Patch:
        if (nuu > 0) {
            *v = index / nuu;
            *u = index % nuu;
        }
        break;
    case HyperPatch:
        if (nuu > 0 && nv > 0 && sizeproduct(nv, nuu, HPOINT_MAXCOUNT) > 0) {
            const int32_t plane = nv * nuu;
            *w = index / plane;
            *v = (index % plane) / nuu;
            *u = index % plane % nuu;
        }
        break;
    default:
        break;
    }
}
