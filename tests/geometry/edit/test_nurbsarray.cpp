#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/knotvector.h"
#include "core/nurbs.h"
#include "edit/closing.h"
#include "edit/nurbsarray.h"
#include "nurbs_testutil.h"
#include "surface_testutil.h"

using nurbstest::knots_of;
using nurbstest::LogCapture;
using nurbstest::make_curve;
using nurbstest::make_patch;
using surfacetest::curve_at;
using surfacetest::curve_gap;
using surfacetest::dist;
using surfacetest::patch_at;

namespace {

// An open cubic with one interior knot at 0.5 (five points).
nurbs *cubic()
{
    return make_curve(4, {0, 0, 0, 0, 0.5f, 1, 1, 1, 1},
                      {{0, 0, 0, 1}, {1, 2, 0, 1}, {4, 4, 2, 2}, {3, -1, 0, 1}, {4, 0, 0, 1}});
}

// An open rational quadratic with interior knots 0.3 and 0.7 (five points).
nurbs *quadratic()
{
    return make_curve(3, {0, 0, 0, 0.3f, 0.7f, 1, 1, 1},
                      {{0, 1, 0, 1}, {2, 3, 1, 2}, {2, 0, 0, 1}, {1.5f, -0.5f, 0, 0.5f}, {4, 1, 0, 1}});
}

// A periodic cubic with four distinct points on uniform knots of period 1.
nurbs *closed_cubic()
{
    return make_curve(4, {-0.75f, -0.5f, -0.25f, 0, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 1.75f},
                      {{0, 0, 0, 1}, {2, 0, 1, 1}, {2, 2, 0, 2}, {0, 2, 0, 1}, {0, 0, 0, 1}, {2, 0, 1, 1}, {2, 2, 0, 2}},
                      true);
}

// A periodic quadratic with five distinct points, interior knots 0.2 .. 0.8.
nurbs *closed_quadratic()
{
    return make_curve(3, {-0.4f, -0.2f, 0, 0.2f, 0.4f, 0.6f, 0.8f, 1, 1.2f, 1.4f},
                      {{1, 0, 0, 1}, {0, 1, 0, 1}, {-1, 0, 1, 1}, {0, -1, 0, 1}, {1, -1, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}},
                      true);
}

// Largest distance between two curves (patches) sampled over [0, 1].
double patch_gap(const nurbs *a, const nurbs *b)
{
    double worst = 0;
    for (int i = 0; i <= 20; i++)
        for (int j = 0; j <= 20; j++)
            worst = std::max(worst, dist(patch_at(a, i / 20.0, j / 20.0), patch_at(b, i / 20.0, j / 20.0)));
    return worst;
}

// Everything of a record that a combination must leave alone.
struct snapshot {
    int32_t refcnt;
    std::vector<float> knots_u, knots_v;
    std::vector<hpoint> points;
    explicit snapshot(const nurbs *nu)
        : refcnt(nu->refcnt), knots_u(nu->knotv[KNOT_U].knots ? knots_of(nu->knotv[KNOT_U]) : std::vector<float>{}),
          knots_v(nu->knotv[KNOT_V].knots ? knots_of(nu->knotv[KNOT_V]) : std::vector<float>{}),
          points(nu->points, nu->points + nurbspointcount(nu))
    {
    }
    bool same_shape_data(const nurbs *nu) const
    {
        snapshot now(nu);
        return now.knots_u == knots_u && now.knots_v == knots_v && now.points.size() == points.size() &&
               std::memcmp(now.points.data(), points.data(), points.size() * sizeof(hpoint)) == 0;
    }
};

// An array of the given records (borrowed) made the way callers make one.
nuarray array_of(std::vector<nurbs *> recs)
{
    auto arr = static_cast<nuarray>(malloc(sizeof(nurbs *) * recs.size()));
    std::copy(recs.begin(), recs.end(), arr);
    return arr;
}

void *failing_alloc(void *, size_t)
{
    return nullptr;
}

int allocs_left = 0;
void *fail_after(void *old, size_t bytes)
{
    return allocs_left-- > 0 ? realloc(old, bytes) : nullptr;
}

// Puts the failing allocator in for one scope.
struct AllocHook {
    nuarray_alloc_fn old;
    explicit AllocHook(nuarray_alloc_fn fn) : old(set_nuarray_alloc_hook(fn)) {}
    ~AllocHook() { set_nuarray_alloc_hook(old); }
};

}  // namespace

TEST(Combination, CubicAndQuadraticGetCubicCopiesOnTheMergedKnots)
{
    const int64_t live = nurbs_live_count();
    nurbs *a = cubic();
    nurbs *b = quadratic();
    const snapshot sa(a), sb(b);
    nuarray arr = array_of({a, b});
    knotvector kv{0, 0, 1, 0, nullptr};
    ASSERT_EQ(combinenuarrayu(&kv, arr, 2), 0);
    // Every knot of both, the quadratic's interior ones once more.
    EXPECT_EQ(knots_of(kv), (std::vector<float>{0, 0, 0, 0, 0.3f, 0.3f, 0.5f, 0.7f, 0.7f, 1, 1, 1, 1}));
    EXPECT_EQ(kv.order, 4);
    for (nurbs *e : {a, b}) {
        nurbs *w = e->scratch;
        ASSERT_NE(w, nullptr);
        EXPECT_NE(w, e);
        EXPECT_EQ(w->refcnt, 1);
        EXPECT_EQ(knots_of(w->knotv[KNOT_U]), knots_of(kv));
        EXPECT_LT(curve_gap(e, w, 100), 2e-6);
    }
    // The elements keep their own orders, knots, points and counts.
    EXPECT_TRUE(sa.same_shape_data(a));
    EXPECT_TRUE(sb.same_shape_data(b));
    EXPECT_EQ(a->knotv[KNOT_U].order, 4);
    EXPECT_EQ(b->knotv[KNOT_U].order, 3);
    EXPECT_EQ(a->refcnt, 1);
    EXPECT_EQ(b->refcnt, 1);
    freenuarray(arr, 2, 1);
    EXPECT_NE(a->scratch, nullptr);  // separate copies stay for the next rebuild
    knotfree(&kv);
    nurbsdel(a);
    nurbsdel(b);
    EXPECT_EQ(nurbs_live_count(), live);
}

TEST(Combination, IdenticalCurvesUseThemselvesAndReleaseRestoresTheCounts)
{
    const int64_t live = nurbs_live_count();
    nurbs *a = cubic();
    nurbs *b = cubic();
    nurbsref(a);  // held twice, as by a model and an operator
    nuarray arr = array_of({a, b});
    ASSERT_EQ(combinenuarray(arr, 2), 0);
    EXPECT_EQ(a->scratch, a);
    EXPECT_EQ(b->scratch, b);
    EXPECT_EQ(a->refcnt, 3);
    EXPECT_EQ(b->refcnt, 2);
    EXPECT_EQ(nurbs_live_count(), live + 2);
    freenuarray(arr, 2, 1);
    EXPECT_EQ(a->scratch, nullptr);
    EXPECT_EQ(b->scratch, nullptr);
    EXPECT_EQ(a->refcnt, 2);
    EXPECT_EQ(b->refcnt, 1);
    nurbsdel(a);
    nurbsdel(a);
    nurbsdel(b);
    EXPECT_EQ(nurbs_live_count(), live);
}

TEST(Combination, RepeatedRecombinationAndDuplicateSlotsKeepCountsRight)
{
    // The same record in two slots (a sweep's scale x and scale y curve)
    // next to a higher-order one, combined twice with fresh copies.
    const int64_t live = nurbs_live_count();
    nurbs *a = cubic();
    nurbs *b = quadratic();
    nuarray arr = array_of({b, a, b});
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(combinenuarray(arr, 3), 0);
        ASSERT_NE(b->scratch, nullptr);
        EXPECT_EQ(b->scratch->refcnt, 1);
        EXPECT_EQ(b->scratch->knotv[KNOT_U].n, a->scratch->knotv[KNOT_U].n);
        EXPECT_LT(curve_gap(b, b->scratch, 100), 2e-6);
        EXPECT_EQ(b->refcnt, 1);
        EXPECT_EQ(nurbs_live_count(), live + 4);
    }
    freenuarray(arr, 3, 1);
    nurbsdel(a);
    nurbsdel(b);
    EXPECT_EQ(nurbs_live_count(), live);
}

TEST(Combination, OnlyTheFirstMCopiesAreReexpressed)
{
    const int64_t live = nurbs_live_count();
    nurbs *a = cubic();
    nurbs *b = quadratic();
    nuarray arr = array_of({a, b});
    knotvector kv{0, 0, 1, 0, nullptr};
    ASSERT_EQ(combine_nurbs_bis(&kv, arr, 1, 2, KNOT_U, 1), 0);
    EXPECT_EQ(knots_of(a->scratch->knotv[KNOT_U]), knots_of(kv));
    // b's knots went into the merge, but its copy is only raised.
    EXPECT_EQ(kv.n, 9);
    EXPECT_EQ(b->scratch->knotv[KNOT_U].order, 4);
    EXPECT_EQ(knots_of(b->scratch->knotv[KNOT_U]),
              (std::vector<float>{0, 0, 0, 0, 0.3f, 0.3f, 0.7f, 0.7f, 1, 1, 1, 1}));
    knotfree(&kv);
    freenuarray(arr, 2, 1);
    nurbsdel(a);
    nurbsdel(b);
    EXPECT_EQ(nurbs_live_count(), live);
}

TEST(Combination, ClosedAndOpenCurves)
{
    struct Case {
        const char *name;
        nurbs *(*first)();
        nurbs *(*second)();
        bool closed;  // the merged vector, and so every copy
    } cases[] = {
        {"closed with closed", closed_cubic, closed_quadratic, true},
        {"closed with open", closed_quadratic, cubic, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t live = nurbs_live_count();
        nurbs *a = c.first();
        nurbs *b = c.second();
        const snapshot sa(a), sb(b);
        nuarray arr = array_of({a, b});
        knotvector kv{0, 0, 1, 0, nullptr};
        ASSERT_EQ(combinenuarrayu(&kv, arr, 2), 0);
        EXPECT_EQ((kv.flags & KNOT_CLOSED) != 0, c.closed);
        for (nurbs *e : {a, b}) {
            EXPECT_EQ(knots_of(e->scratch->knotv[KNOT_U]), knots_of(kv));
            EXPECT_EQ((e->scratch->knotv[KNOT_U].flags & KNOT_CLOSED) != 0, c.closed);
            EXPECT_LT(curve_gap(e, e->scratch, 100), 2e-6);
        }
        EXPECT_EQ(nuarrayclosed(arr, 2, 0), c.closed ? 1 : 0);
        EXPECT_TRUE(sa.same_shape_data(a));
        EXPECT_TRUE(sb.same_shape_data(b));
        knotfree(&kv);
        freenuarray(arr, 2, 1);
        nurbsdel(a);
        nurbsdel(b);
        EXPECT_EQ(nurbs_live_count(), live);
    }
}

TEST(Combination, PatchesAgreeInBothDirections)
{
    const int64_t live = nurbs_live_count();
    // 3x4 bicubic-by-quadratic and a 2x2 bilinear patch.
    std::vector<hpoint> pa, pb;
    for (int v = 0; v < 3; v++)
        for (int u = 0; u < 4; u++)
            pa.push_back({float(u), float(v), float((u * v) % 3), 1.0f + 0.25f * float(u == 1)});
    for (int v = 0; v < 2; v++)
        for (int u = 0; u < 2; u++)
            pb.push_back({float(3 * u), float(2 * v), 1, 1});
    nurbs *a = make_patch(3, {0, 0, 0, 1, 1, 1}, 3, 3, {0, 0, 0, 0.4f, 1, 1, 1}, 4, pa);
    nurbs *b = make_patch(2, {0, 0, 1, 1}, 2, 2, {0, 0, 1, 1}, 2, pb);
    const snapshot sa(a), sb(b);
    nuarray arr = array_of({b, a});
    ASSERT_EQ(combinenuarray(arr, 2), 0);
    for (int d : {KNOT_U, KNOT_V})
        EXPECT_EQ(knots_of(a->scratch->knotv[d]), knots_of(b->scratch->knotv[d]));
    EXPECT_EQ(a->scratch->knotv[KNOT_U].order, 3);
    EXPECT_EQ(b->scratch->knotv[KNOT_V].order, 3);
    EXPECT_LT(patch_gap(a, a->scratch), 2e-6);
    EXPECT_LT(patch_gap(b, b->scratch), 2e-6);
    EXPECT_TRUE(sa.same_shape_data(a));
    EXPECT_TRUE(sb.same_shape_data(b));
    freenuarray(arr, 2, 1);
    nurbsdel(a);
    nurbsdel(b);
    EXPECT_EQ(nurbs_live_count(), live);
}

TEST(Combination, Refusals)
{
    // Every refusal leaves no element with a working copy and no record
    // behind.
    struct Case {
        const char *name;
        int mode;  // 0 plain, 1 ks allocation fails, 2 HyperPatch, 3 no points,
                   // 4 copy above maxorder, 5 null element
        const char *message;
    } cases[] = {
        {"pointer array", 1, "combine_nurbs_bis: cannot allocate ks"},
        {"hyperpatch", 2, "combine_nurbs_bis: hpatch not done"},
        {"element cannot be raised", 3, "combine_nurbs_bis: cannot raise to order 4"},
        {"copy above maxorder", 4, "combine_nurbs_bis: nurbs order 4 higher than maxorder 3"},
        {"null element", 5, "combine_nurbs_bis: element 1 missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t live = nurbs_live_count();
        nurbs *a = cubic();
        nurbs *b = quadratic();
        nuarray arr = array_of({a, b});
        if (c.mode == 2) {
            nurbsdel(b);
            b = newnurbs(2, 2, 2, 2, 2, 2);
            arr[1] = b;
        } else if (c.mode == 3) {
            free(b->points);
            b->points = nullptr;
        } else if (c.mode == 4) {
            // A first combination gives b an order-4 copy; b alone is then
            // asked to go on from its copy at its own order.
            ASSERT_EQ(combinenuarrayu(nullptr, arr, 2), 0);
            arr[0] = b;
        } else if (c.mode == 5) {
            arr[1] = nullptr;
        }
        int32_t rc;
        std::string log;
        {
            LogCapture cap;
            AllocHook hook(c.mode == 1 ? failing_alloc : nullptr);
            rc = c.mode == 4 ? combine_nurbs_bis(nullptr, arr, 1, 1, KNOT_U, 0) : combinenuarrayu(nullptr, arr, 2);
            log = cap.text();
        }
        EXPECT_EQ(rc, 1);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        if (c.mode != 1) {  // the allocation refusal happens before any copy is touched
            EXPECT_EQ(b->scratch, nullptr);
        }
        EXPECT_EQ(a->refcnt, 1);
        freenuarray(arr, 2, 1);
        nurbsdel(a);
        nurbsdel(b);
        EXPECT_EQ(nurbs_live_count(), live);
    }
}

TEST(Combination, ClosedTestStopsAtTheFirstOpenCopy)
{
    nurbs *a = closed_cubic();
    nurbs *b = cubic();
    nurbs *c = closed_cubic();
    nuarray arr = array_of({a, b, c});
    a->scratch = a;
    nurbsref(a);
    c->scratch = c;
    nurbsref(c);
    EXPECT_EQ(nuarrayclosed(arr, 3, 0), 0);
    EXPECT_EQ(nuarrayclosed(arr, 1, 0), 1);
    EXPECT_EQ(nuarrayclosed(arr + 1, 2, 0), 0);  // b has no copy
    b->scratch = b;
    nurbsref(b);
    // b's ends do not meet: not even with the end test.
    EXPECT_EQ(nuarrayclosed(arr, 3, CLOSED_ENDS_MEET), 0);
    freenuarray(arr, 3, 1);
    EXPECT_EQ(a->refcnt, 1);
    nurbsdel(a);
    nurbsdel(b);
    nurbsdel(c);
}

namespace {

// An animation with key shapes at the given positions, each key holding a
// Next child with an In list of its own.
nurbs *animation(const std::vector<double> &positions, std::vector<nurbs *> &keys)
{
    nurbs *anim = nurbsalloc(Patch, Animation);
    for (double p : positions) {
        nurbs *key = cubic();
        key->pos = p;
        nurbs *child = cubic();
        nurbs *inner = cubic();
        nurbslink(child, SLOT_IN, inner, 1, 0);
        nurbslink(key, SLOT_NEXT, child, 1, 0);
        nurbsdel(inner);
        nurbsdel(child);
        if (keys.empty())
            nurbslink(anim, SLOT_TARGET, key, 1, 0);
        else
            nurbslink(keys[0], SLOT_NEXT2, key, 1, 1);
        nurbsdel(key);
        keys.push_back(key);
    }
    return anim;
}

}  // namespace

TEST(KeyShapeArray, SortedByPositionWithPositionsHandedDown)
{
    const int64_t live = nurbs_live_count();
    std::vector<nurbs *> keys;
    // Six keys: the array grows past its first four slots; two keys share a
    // position and keep their chain order.
    nurbs *anim = animation({0.7, 0.2, 0.5, 0.9, 0.5, 0.1}, keys);
    nuarray arr = nullptr;
    ASSERT_EQ(makenuarray(anim, &arr), 6);
    const std::vector<nurbs *> expect{keys[5], keys[1], keys[2], keys[4], keys[0], keys[3]};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(arr[i], expect[i]) << i;
        nurbs *key = arr[i];
        // The In list is flattened into the Next chain, which has the key's pos.
        ASSERT_NE(key->Next, nullptr);
        EXPECT_EQ(key->Next->In, nullptr);
        ASSERT_NE(key->Next->Next, nullptr);
        EXPECT_EQ(key->Next->pos, key->pos);
        EXPECT_EQ(key->Next->Next->pos, key->pos);
    }
    EXPECT_EQ(comparepos(arr[0], arr[1]), -1);
    EXPECT_EQ(comparepos(arr[1], arr[0]), 1);
    EXPECT_EQ(comparepos(arr[2], arr[3]), 0);
    freenuarray(arr, 6, 1);
    nurbsdel(anim);
    EXPECT_EQ(nurbs_live_count(), live);
}

TEST(KeyShapeArray, EmptyAnimationAndAllocationFailures)
{
    const int64_t live = nurbs_live_count();
    std::vector<nurbs *> keys;
    nurbs *anim = animation({0.7, 0.2, 0.5, 0.9, 0.6}, keys);
    nurbs *empty = nurbsalloc(Patch, Animation);
    nuarray arr = reinterpret_cast<nuarray>(&keys);  // overwritten by every call
    EXPECT_EQ(makenuarray(empty, &arr), 0);
    EXPECT_EQ(arr, nullptr);
    struct Case {
        int allocs;  // successful allocations before the failing one
        const char *message;
    } cases[] = {{0, "makenuarray: cannot allocate first"}, {1, "makenuarray: cannot allocate\n"}};
    for (const Case &c : cases) {
        LogCapture cap;
        allocs_left = c.allocs;
        AllocHook hook(fail_after);
        arr = reinterpret_cast<nuarray>(&keys);
        EXPECT_EQ(makenuarray(anim, &arr), 0);
        EXPECT_EQ(arr, nullptr);
        EXPECT_NE(cap.text().find(c.message), std::string::npos) << cap.text();
    }
    nurbsdel(empty);
    nurbsdel(anim);
    EXPECT_EQ(nurbs_live_count(), live);
}

TEST(ChildArray, GapsAreFilledFromNeighbours)
{
    nurbs *e[4], *kid[2];
    for (nurbs *&r : e)
        r = cubic();
    for (nurbs *&r : kid)
        r = cubic();
    nuarray in = array_of({e[0], e[1], e[2], e[3]});
    struct Case {
        const char *name;
        int slot;
        std::vector<int> parents;   // element receiving kid[0], kid[1] (-1: none)
        int count;
        std::vector<int> expect;    // kid index per slot
    } cases[] = {
        {"only the middle one", SLOT_NEXT, {1, -1}, 3, {0, 0, 0}},
        {"leading and inner gaps", SLOT_NEXT, {1, 3}, 4, {0, 0, 0, 1}},
        {"In lists", SLOT_IN, {0, 2}, 4, {0, 0, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 2; i++)
            if (c.parents[i] >= 0)
                nurbslink(e[c.parents[i]], c.slot, kid[i], 1, 0);
        const int32_t refs0 = kid[0]->refcnt;
        nuarray out = nullptr;
        ASSERT_EQ(ptrnuarray(&out, in, c.slot, c.count), 1);
        for (int i = 0; i < c.count; i++)
            EXPECT_EQ(out[i], kid[c.expect[i]]) << i;
        EXPECT_EQ(kid[0]->refcnt, refs0);  // the array borrows
        freenuarray(out, c.count, 0);
        for (nurbs *r : e)
            nurbsdellinks(r);
    }
    struct Refusal {
        int slot;
        int fail_alloc;
        const char *message;
    } refusals[] = {
        {SLOT_NEXT, 0, nullptr},  // no element has a child
        {SLOT_TARGET, 0, "ptrnuarray: type 1 not supported"},
        {SLOT_NEXT, 1, "ptrnuarray: cannot allocate"},
    };
    nurbslink(e[0], SLOT_NEXT, kid[0], 1, 0);
    for (const Refusal &r : refusals) {
        LogCapture cap;
        AllocHook hook(r.fail_alloc ? failing_alloc : nullptr);
        nuarray out = in;
        const int32_t rc = r.message ? ptrnuarray(&out, in, r.slot, 4) : ptrnuarray(&out, in + 1, r.slot, 3);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, nullptr);
        if (r.message) {
            EXPECT_NE(cap.text().find(r.message), std::string::npos) << cap.text();
        } else {
            EXPECT_EQ(cap.text(), "");
        }
    }
    freenuarray(in, 4, 0);
    for (nurbs *r : e)
        nurbsdel(r);
    for (nurbs *r : kid)
        nurbsdel(r);
}
