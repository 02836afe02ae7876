// Animations: key shapes blended for the current frame (see animation.h).
#include "build/animation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/errlog.h"
#include "build/timecurve.h"
#include "core/knotvector.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/nurbsarray.h"
#include "edit/pointinsert.h"

namespace {

float current_frame = 0.0f;
int64_t rebuilds = 0;
animation_alloc_fn alloc_hook = nullptr;
animation_copy_fn copy_hook = nullptr;

// Deep enough for any model; stops a walk that meets a cyclic link.
constexpr int MAX_DEPTH = 10000;

nurbs *alloc_record(int32_t type, int32_t oper)
{
    return alloc_hook ? alloc_hook(type, oper) : nurbsalloc(type, oper);
}

nurbs *copy_record(const nurbs *nu, int32_t flags)
{
    return copy_hook ? copy_hook(nu, flags) : nurbscopy(nu, flags);
}

// A record holding nu's knots and points and no links; null when memory runs
// out.
nurbs *detached_copy(const nurbs *nu)
{
    nurbs *c = nurbsalloc(nu->type, Nonoperator);
    if (!c)
        return nullptr;
    for (int32_t d = 0; d < 3; d++) {
        knotfree(&c->knotv[d]);
        knotcopy(&c->knotv[d], &nu->knotv[d]);
    }
    const int32_t count = nurbspointcount(nu);
    if (count > 0 && nu->points) {
        if (nurbsallocpoints(c, count, nullptr) != count) {
            nurbsdel(c);
            return nullptr;
        }
        memcpy(c->points, nu->points, size_t(count) * sizeof(hpoint));
    }
    return c;
}

// A working copy that is the element itself is a reference of the record to
// itself, which would keep it alive for ever once the animation lets it go.
// Such copies are replaced by separate records. 0 when memory runs out (the
// element is then left without a working copy).
int32_t detach_working_copies(nurbs *const *array, int32_t count)
{
    int32_t ok = 1;
    for (int32_t i = 0; i < count; i++) {
        nurbs *e = array[i];
        if (!e || e->scratch != e)
            continue;
        nurbs *c = detached_copy(e);
        e->scratch = c;
        nurbsdel(e);  // the self-reference
        if (!c)
            ok = 0;
    }
    return ok;
}

// Makes the records of array compatible, then their Next and In records,
// level by level. 0 when a combination failed.
int32_t combine_level(nurbs *const *array, int32_t count, int depth)
{
    if (depth > MAX_DEPTH)
        return 0;
    if (combinenuarray(array, count) != 0)
        return 0;
    if (!detach_working_copies(array, count))
        return 0;
    for (int32_t slot : {int32_t(SLOT_NEXT), int32_t(SLOT_IN)}) {
        nuarray sub = nullptr;
        if (ptrnuarray(&sub, array, slot, count)) {
            const int32_t ok = combine_level(sub, count, depth + 1);
            freenuarray(sub, count, 1);
            if (!ok)
                return 0;
        }
    }
    return 1;
}

// The keys sorted by pos made compatible in all their directions, their
// compatible copies left in the scratch slots. 0 when that failed.
int32_t combine_key_shapes(nurbs *anim)
{
    nuarray keys = nullptr;
    const int32_t count = makenuarray(anim, &keys);
    if (count < 1)
        return 0;
    const int32_t ok = combine_level(keys, count, 0);
    freenuarray(keys, count, 1);
    return ok;
}

// Brings the stored frame and time value up to date; returns the time-value
// and key-position bits found (those of the keys cleared).
int32_t update_animation(nurbs *anim)
{
    const double frame = get_current_frame();
    if (animation_frame(anim, 0, 0) != frame)
        animation_frame(anim, frame, 1);
    nurbs *tc = anim->Operator_nu;
    const int32_t tc_changed = tc && tc->oper == NurbsTimecurve ? chktimecurve(tc) : 0;
    if (tc_changed || (anim->flags & NU_FRAME_CHANGED)) {
        const double v = eval_timecurve(tc, animation_frame(anim, 0, 0));
        anim->flags &= ~NU_FRAME_CHANGED;
        animation_timevalue(anim, v, 1);
    }
    int32_t report = int32_t(anim->flags & NU_TIME_CHANGED);
    for (nurbs *key = anim->Target; key; key = key->Next2) {
        report |= int32_t(key->flags & NU_KEYPOS_CHANGED);
        key->flags &= ~NU_KEYPOS_CHANGED;
    }
    return report;
}

// Blends the keys that bracket the stored time value into anim.
void eval_animation(nurbs *anim)
{
    anim->flags &= ~NU_TIME_CHANGED;
    const double v = animation_timevalue(anim, 0, 0);
    nurbs *lower = nullptr;
    nurbs *upper = nullptr;
    for (nurbs *key = anim->Target; key; key = key->Next2) {
        if (key->pos - v < ANIMATION_POS_EPS) {
            if (!lower || key->pos > lower->pos)
                lower = key;
        } else if (!upper || key->pos < upper->pos) {
            upper = key;
        }
    }
    // A time value within 0.0001 of the lower key's position shows that key
    // alone (also just below it, where the plain ratio would go negative).
    double u = 0.0;
    if (lower && upper && v - lower->pos >= ANIMATION_POS_EPS) {
        float d = float(upper->pos - lower->pos);
        if (d < float(ANIMATION_POS_EPS))
            d = 1.0f;
        u = float(v - lower->pos) / d;
    }
    rebuilds++;
    rec_eval_animation(anim, lower, upper, u);
}

// Releases the record a link holds and clears the link.
void clear_link(nurbs **link)
{
    nurbs *old = *link;
    *link = nullptr;
    nurbsdel(old);
}

// Whether every array of the tag list has count bytes (a record without an
// array fits any count).
bool tags_fit(const netag *tags, int32_t count)
{
    for (const netag *t = tags; t; t = t->next)
        if (t->data && t->size != count)
            return false;
    return true;
}

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// pos := clamp(scale * pos + offset) for the record and its sub-records.
int32_t rescale_pos(nurbs *nu, void *data)
{
    const double *so = static_cast<const double *>(data);
    nu->pos = clamp01(so[0] * nu->pos + so[1]);
    return 0;
}

// Depth-first search for shape below nu; nearest is the nearest Animation on
// the path so far.
int32_t find_below(nurbs *nu, nurbs *shape, nurbs *nearest, nurbs **anim, int depth)
{
    if (!nu || depth > MAX_DEPTH)
        return 0;
    if (nu->oper == Animation)
        nearest = nu;
    if (nu == shape) {
        *anim = nearest;
        return 1;
    }
    for (int32_t slot = 0; slot < SLOT_COUNT; slot++)
        if (find_below(*get_nurbs_pointer(nu, slot), shape, nearest, anim, depth + 1))
            return 1;
    return 0;
}

int32_t remake_copies_below(nurbs *nu, int depth)
{
    if (!nu || depth > MAX_DEPTH)
        return 0;
    int32_t made = 0;
    if (nu->oper == Animation && nu->Target && !nu->Target->scratch)
        made = combine_key_shapes(nu) ? 1 : 0;
    for (int32_t slot = 0; slot < SLOT_COUNT; slot++)
        made += remake_copies_below(*get_nurbs_pointer(nu, slot), depth + 1);
    return made;
}

int32_t frame_range_below(nurbs *nu, float *first, float *last, int depth)
{
    if (!nu || depth > MAX_DEPTH)
        return 0;
    int32_t found = 0;
    switch (nu->oper) {
    case Nonoperator:
        found |= frame_range_below(nu->Next, first, last, depth + 1);
        found |= frame_range_below(nu->Next2, first, last, depth + 1);
        found |= frame_range_below(nu->In, first, last, depth + 1);
        break;
    case Sweep:
    case Swing:
    case FFD:
    case Ruled:
        found |= frame_range_below(nu->Operator_nu, first, last, depth + 1);
        found |= frame_range_below(nu->Target, first, last, depth + 1);
        break;
    case Animation: {
        float a, b;
        if (timecurve_range(nu->Operator_nu, &a, &b)) {
            *first = std::min({*first, a, b});
            *last = std::max({*last, a, b});
            found = 1;
        }
        found |= frame_range_below(nu->Next2, first, last, depth + 1);
        break;
    }
    default:
        break;
    }
    if (nu->type == Patch)
        found |= frame_range_below(nu->Trims, first, last, depth + 1);
    return found;
}

}  // namespace

// ---- The current frame ------------------------------------------------------

void set_current_frame(float frame)
{
    // Rounded in double: frame + 0.5f in float rounds 9999999 up to 10000000.
    current_frame = float(std::floor(double(frame) + 0.5));
}

float get_current_frame()
{
    return current_frame;
}

// ---- Fields -----------------------------------------------------------------

double animation_frame(nurbs *anim, double value, int32_t set)
{
    if (!anim)
        return 0.0;
    if (set) {
        anim->auxmat[AUX_FRAME] = value;
        anim->flags |= NU_REDISPLAY | NU_FRAME_CHANGED;
    }
    return anim->auxmat[AUX_FRAME];
}

double animation_timevalue(nurbs *anim, double value, int32_t set)
{
    if (!anim)
        return 0.0;
    if (set) {
        anim->auxmat[AUX_TIME] = value;
        anim->flags |= NU_REDISPLAY | NU_TIME_CHANGED;
    }
    return anim->auxmat[AUX_TIME];
}

double shape_pos(nurbs *shape, double value, int32_t set)
{
    if (!shape)
        return 0.0;
    if (set) {
        shape->pos = clamp01(value);
        shape->flags |= NU_KEYPOS_CHANGED;
    }
    return shape->pos;
}

// ---- Queries ----------------------------------------------------------------

int32_t find_animation(nurbs *root, nurbs *shape, nurbs **anim)
{
    nurbs *found = nullptr;
    const int32_t r = shape ? find_below(root, shape, nullptr, &found, 0) : 0;
    if (anim)
        *anim = r ? found : nullptr;
    return r;
}

int32_t is_key_shape(nurbs *anim, nurbs *shape)
{
    if (!anim || !shape || anim->oper != Animation)
        return 0;
    if (shape == anim)
        return 1;
    for (nurbs *key = anim->Target; key; key = key->Next2)
        if (key == shape)
            return 1;
    return 0;
}

nurbs *find_key_shape(nurbs *anim, double value, nurbs **prev)
{
    if (prev)
        *prev = nullptr;
    if (!anim)
        return nullptr;
    nurbs *before = anim;
    for (nurbs *key = anim->Target; key; before = key, key = key->Next2) {
        if (std::fabs(key->pos - value) < ANIMATION_POS_EPS) {
            if (prev)
                *prev = before;
            return key;
        }
    }
    return nullptr;
}

int32_t animation_frame_range(nurbs *tree, float *first, float *last)
{
    *first = FLT_MAX;
    *last = -FLT_MAX;
    return frame_range_below(tree, first, last, 0);
}

// ---- Evaluation -------------------------------------------------------------

int32_t remake_key_copies(nurbs *tree)
{
    return remake_copies_below(tree, 0);
}

int32_t chkanimation(nurbs *anim)
{
    if (!anim || anim->oper != Animation)
        return 0;
    const int32_t a = update_animation(anim);
    int32_t k = 0;
    if (anim->Target) {
        for (nurbs *key = anim->Target; key; key = key->Next2)
            k |= nurbschktree(key, 1);
        if (!anim->Target->scratch)
            k |= 1;
        // A failed combination leaves keys without compatible copies; the
        // blend then keeps the old geometry.
        if (k)
            combine_key_shapes(anim);
    }
    if (a || k)
        eval_animation(anim);
    return a | k;
}

nurbs *rec_eval_animation(nurbs *result, nurbs *lower, nurbs *upper, double u)
{
    if (!lower) {
        lower = upper;
        upper = nullptr;
    }
    if (!lower)
        return nullptr;
    const nurbs *lo = lower->scratch;
    const nurbs *up = upper ? upper->scratch : nullptr;
    const int32_t count = lo ? nurbspointcount(lo) : 0;
    if (!lo || !lo->points || count < 1 ||
        (upper && (!up || !up->points || nurbspointcount(up) != count))) {
        debug_message(1, "rec_eval_animation", "no compatible copy");
        return result;
    }
    if (result) {
        // The tags (the selection and the user's tag sets) hold one byte per
        // point: they stay while the blend keeps the number of points.
        if (!tags_fit(result->tags, count)) {
            freenetag(result->tags, 1);
            result->tags = nullptr;
        }
    } else {
        result = alloc_record(lower->type, Nonoperator);
        if (!result) {
            debug_message(1, "rec_eval_animation", "cannot allocate nu");
            return nullptr;
        }
    }
    if (nurbsallocpoints(result, count, nullptr) != count) {
        debug_message(1, "rec_eval_animation", "cannot allocate points");
        return result;
    }
    result->type = lo->type;
    for (int32_t d = 0; d < 3; d++) {
        knotfree(&result->knotv[d]);
        knotcopy(&result->knotv[d], &lo->knotv[d]);
    }
    const float fu = float(u);
    for (int32_t i = 0; i < count; i++) {
        const hpoint &a = lo->points[i];
        if (!up) {
            result->points[i] = a;
            continue;
        }
        const hpoint &b = up->points[i];
        result->points[i] = {(1 - fu) * a.wx + fu * b.wx, (1 - fu) * a.wy + fu * b.wy,
                             (1 - fu) * a.wz + fu * b.wz, (1 - fu) * a.w + fu * b.w};
    }
    result->flags |= NU_MARK_ALL;

    nurbs *next = rec_eval_animation(result->Next, lower->Next, upper ? upper->Next : nullptr, u);
    if (next)
        result->Next = next;
    else
        clear_link(&result->Next);
    nurbs *in = rec_eval_animation(result->In, lower->In, upper ? upper->In : nullptr, u);
    if (in)
        result->In = in;
    else
        clear_link(&result->In);
    return result;
}

int64_t animation_rebuild_count()
{
    return rebuilds;
}

// ---- Editing ----------------------------------------------------------------

int32_t remove_key_shape(nurbs *anim, double value)
{
    nurbs *prev = nullptr;
    nurbs *key = find_key_shape(anim, value, &prev);
    if (!key)
        return 0;
    // Held while it is unlinked, so that a key that lives on elsewhere does
    // not keep a link into the chain.
    nurbsref(key);
    nurbslink(prev, prev == anim ? SLOT_TARGET : SLOT_NEXT2, key->Next2, 1, 0);
    clear_link(&key->Next2);
    nurbsdel(key);
    return 1;
}

nurbs *fix_nurbs_shape(nurbs *anim, nurbs *shape, double frame)
{
    if (!shape)
        return nullptr;
    const int32_t copyflags =
        shape->oper == Animation ? NU_COPY_DEEP | NU_COPY_NOOPERANDS : NU_COPY_DEEP;
    nurbs *copy = copy_record(shape, copyflags);
    if (!copy) {
        debug_message(1, "fix_nurbs_shape", "couldn't allocate copy for frame %f", frame);
        return shape;
    }
    clear_link(&copy->Next2);
    nurbs *target = anim ? anim : shape;
    copy->flags &= ~NU_ACTIVE;

    if (target->oper == Animation) {
        // A key is a plain shape: an Animation's copy takes the operator of
        // the other keys.
        if (target->Target)
            copy->oper = target->Target->oper;
        else if (copy->oper == Animation)
            copy->oper = Nonoperator;
        int32_t found = 0;
        double scale = 1.0, offset = 0.0;
        const double v = timecurve_value_at(target->Operator_nu, frame, &found, &scale, &offset);
        shape_pos(copy, v, 1);
        if (found)
            remove_key_shape(target, v);
        if (target->Target) {
            double so[2] = {scale, offset};
            for (nurbs *key = target->Target; key; key = key->Next2)
                nurbswalk(key, rescale_pos, so);
            nurbslink(target->Target, SLOT_NEXT2, copy, 1, 1);
            target->flags |= NU_MARK_ALL;
        } else {
            // The only key was replaced: the copy becomes the first key.
            nurbslink(target, SLOT_TARGET, copy, 1, 0);
        }
    } else {
        target->oper = Animation;
        nurbs *tc = new_timecurve(frame, 0);
        nurbslink(target, SLOT_OPERATOR_NU, tc, 1, 0);
        nurbsdel(tc);
        shape_pos(copy, 0.0, 1);
        nurbslink(target, SLOT_TARGET, copy, 1, 0);
        // The record's own auxiliary values meant something else before:
        // the time value is found afresh.
        target->flags |= NU_FRAME_CHANGED | NU_REDISPLAY;
    }
    nurbsdel(copy);
    return target;
}

int32_t unfix_frames(nurbs *anim, double a, double end)
{
    if (!anim || anim->oper != Animation || !anim->Operator_nu)
        return 0;
    nurbs *tc = anim->Operator_nu;
    chktimecurve(tc);  // keys sorted by frame
    int32_t found;
    const int32_t first = find_timecurve_frame(tc, a, &found);
    const int32_t stop = find_timecurve_frame(tc, end, &found);
    int32_t removed = 0;
    for (int32_t i = first; i >= 0 && i < stop; i++) {
        double value;
        if (!get_timecurve_key(tc, first, nullptr, &value, nullptr, nullptr, nullptr))
            break;
        // The deletion tells nothing: whether the key went shows in the count.
        const int32_t keys = tc->knotv[KNOT_U].n;
        nurbs_delete_ctp(tc, 0, 0, first);
        if (tc->knotv[KNOT_U].n != keys - 1)
            break;
        remove_key_shape(anim, value);
        removed++;
    }
    fix_nurbs_shape(nullptr, anim, a);
    return removed;
}

void drop_animation(nurbs *anim)
{
    if (!anim || anim->oper != Animation)
        return;
    anim->oper = Nonoperator;
    clear_link(&anim->Target);
    clear_link(&anim->Operator_nu);
    anim->flags |= NU_MARK_ALL;
}

// ---- Test hooks ---------------------------------------------------------------

animation_alloc_fn set_animation_alloc_hook(animation_alloc_fn fn)
{
    animation_alloc_fn old = alloc_hook;
    alloc_hook = fn;
    return old;
}

animation_copy_fn set_animation_copy_hook(animation_copy_fn fn)
{
    animation_copy_fn old = copy_hook;
    copy_hook = fn;
    return old;
}
