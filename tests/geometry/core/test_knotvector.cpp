/*
 * Exercises knot-vector construction, queries, insertion, merging, repair and order changes on
 * small vectors whose results can be worked out by hand. A test typically fills a KV, runs a
 * function into a second KV or in place, and compares the knots through expect_knots; KV owns its
 * array and frees it on leaving scope. Periodic inputs come from make_closed, which places the
 * range knots and lets knotends add the rest, and expect_periodic checks the structure of periodic
 * results. One test near the end carries merged and raised vectors into curves and compares
 * points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "core/knotvector.h"
#include "core/nurbs.h"
#include "edit/orderraise.h"
#include "edit/pointinsert.h"
#include "nurbs_testutil.h"
#include "surface_testutil.h"

namespace {

// A knot vector that frees its array.
struct KV {
    knotvector kv{0, 0, 1, 0, nullptr};
    KV() = default;
    // The point count follows from the knot total: nine knots of order 4 give n = 5. The list must
    // hold more knots than the order for n to be positive.
    KV(int32_t order, std::initializer_list<float> knots, int32_t flags = 0)
    {
        kv.flags = flags;
        kv.order = order;
        kv.n = static_cast<int32_t>(knots.size()) - order;
        kv.knots = knotalloc(static_cast<int32_t>(knots.size()));
        int i = 0;
        for (float x : knots)
            kv.knots[i++] = x;
    }
    // Two copies would free the same array, so copying is ruled out; with no move declared either,
    // a KV stays where it was built.
    KV(const KV &) = delete;
    KV &operator=(const KV &) = delete;
    ~KV() { knotfree(&kv); }
    knotvector *operator->() { return &kv; }
    knotvector *get() { return &kv; }
    std::vector<float> values() const
    {
        return kv.knots ? std::vector<float>(kv.knots, kv.knots + kv.order + kv.n)
                        : std::vector<float>();
    }
};

void expect_knots(const KV &v, std::vector<float> want, float tol = 1e-6f)
{
    std::vector<float> got = v.values();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_NEAR(got[i], want[i], tol) << "knot " << i;
}

// A closed (periodic) vector of order k over [0, 1] with the given range knots.
void make_closed(KV &v, int32_t k, std::vector<float> range)
{
    // The range occupies knots k-1 .. n, which fixes n. For {0, 0.25, 0.5, 1} and k = 3 it is 3 +
    // 2 = 5, eight knots in total, with the range in places 2 to 5.
    const int32_t n = static_cast<int32_t>(range.size()) - 1 + k - 1;
    knotfree(v.get());
    v->order = k;
    v->n = n;
    v->flags = KNOT_CLOSED;
    v->knots = knotalloc(k + n);
    for (size_t i = 0; i < range.size(); i++)
        v->knots[k - 1 + i] = range[i];
    // The k - 1 knots on either side are still unset; knotends fills them by shifting range knots
    // by one period, in the same example 0.25 - 1 = -0.75 for the first.
    knotends(v.get());
}

const std::initializer_list<float> cubic_mid = {0, 0, 0, 0, 0.5f, 1, 1, 1, 1};

}  // namespace

TEST(KnotVector, UniformClampedVectors)
{
    KV v;
    ASSERT_EQ(knotuniform(v.get(), 6, 4), 1);
    expect_knots(v, {0, 0, 0, 0, 1.0f / 3, 2.0f / 3, 1, 1, 1, 1});
    EXPECT_EQ(v->n, 6);
    // Fewer points than the order cannot carry a clamped vector, so n is raised from 2 to 4.
    ASSERT_EQ(knotuniform(v.get(), 2, 4), 1);
    EXPECT_EQ(v->n, 4);
    expect_knots(v, {0, 0, 0, 0, 1, 1, 1, 1});
}

TEST(KnotVector, UniformRefusesBadOrders)
{
    for (int32_t order : {1, 0, -3, 12}) {
        KV v(2, {0, 0, 1, 1});
        testing::internal::CaptureStderr();
        EXPECT_EQ(knotuniform(v.get(), 4, order), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "knotuniform: bad order " + std::to_string(order) + "\n");
        expect_knots(v, {0, 0, 1, 1});
    }
    KV v;
    testing::internal::CaptureStderr();
    EXPECT_EQ(knotuniform(v.get(), KNOT_MAXCOUNT, 4), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(v->knots, nullptr);
}

TEST(KnotVector, QueriesOnACubicWithOneInteriorKnot)
{
    KV v(4, cubic_mid);
    struct {
        float t;
        int32_t span, mult, insertable, first;
    } cases[] = {
        {0.25f, 3, 0, 1, 3}, {0.5f, 4, 1, 1, 4}, {1.0f, 4, 0, 0, 4},
        {2.0f, 4, 0, 0, 4},  {-0.1f, -1, 0, 0, -1}, {0.0f, 3, 4, 0, 0},
    };
    // Above the range the span sticks to the last non-empty one, below it the answer is -1. The
    // range end has multiplicity 0 when asked by value, though knotmultiplicity counts its four
    // knots by index; neither end accepts an insertion.
    for (auto &c : cases) {
        EXPECT_EQ(knotspan(v.get(), c.t), c.span) << c.t;
        EXPECT_EQ(knotmult(v.get(), c.t), c.mult) << c.t;
        EXPECT_EQ(knotinsertable(v.get(), c.t), c.insertable) << c.t;
        EXPECT_EQ(knotfirst(v.get(), c.t), c.first) << c.t;
    }
    EXPECT_EQ(knotspan(v.get(), std::nanf("")), -1);
    EXPECT_EQ(knotmultiplicity(v.get(), 8), 4);
    EXPECT_EQ(knotmultiplicity(v.get(), 9), 0);
    EXPECT_EQ(knotdistinct(v.get()), 3);
    float lo, hi, a, b;
    knotrange(v.get(), &lo, &hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);
    ASSERT_EQ(knotinterval(v.get(), 1, &a, &b), 1);
    EXPECT_EQ(a, 0.5f);
    EXPECT_EQ(b, 1.0f);
    EXPECT_EQ(knotinterval(v.get(), 2, &a, &b), 0);
    EXPECT_EQ(knotinterval(v.get(), -1, &a, &b), 0);
    // A knot within 0.0001 counts as the same knot.
    EXPECT_EQ(knotmult(v.get(), 0.50005f), 1);
    EXPECT_EQ(knotinside(v.get(), 0.00005f), 0);
}

TEST(KnotVector, EmptyVectorHasNoRange)
{
    KV v;
    float lo, hi;
    knotrange(v.get(), &lo, &hi);
    EXPECT_EQ(lo, 0.0f);
    // With hi below lo, no t can satisfy lo <= t <= hi.
    EXPECT_EQ(hi, -1.0f);
    EXPECT_EQ(knotspan(v.get(), 0.5f), -1);
    EXPECT_EQ(knotmult(v.get(), 0.5f), 0);
    EXPECT_EQ(knotdistinct(v.get()), 0);
    EXPECT_EQ(knotinsertable(v.get(), 0.5f), 0);
}

TEST(KnotVector, PeriodicSpanStaysOnTheControlPoints)
{
    KV v;
    make_closed(v, 3, {0, 0.25f, 0.5f, 1});
    ASSERT_EQ(v->n, 5);
    expect_knots(v, {-0.75f, -0.5f, 0, 0.25f, 0.5f, 1, 1.25f, 1.5f});
    EXPECT_EQ(knotspan(v.get(), 0.75f), 4);
    // A span s of order 3 uses points s-2 to s, and with n = 5 the last point is 4. Span 5 would
    // need a point that does not exist, so values beyond the range stay at 4 too.
    EXPECT_EQ(knotspan(v.get(), 1.0f), 4);  // the range end: the last span
    EXPECT_EQ(knotspan(v.get(), 1.3f), 4);
    EXPECT_EQ(knotspan(v.get(), 2.5f), 4);
}

TEST(KnotVector, SplitInsertsUpToFullMultiplicity)
{
    KV v(4, cubic_mid), d;
    int32_t index = -1;
    ASSERT_EQ(knotsplit(d.get(), v.get(), 0.5f, &index), 1);
    // One copy of 0.5 is present and three are added to reach the order, so n goes from 5 to 8;
    // the index is the first copy. At 0.25 four are added.
    EXPECT_EQ(index, 4);
    EXPECT_EQ(d->n, 8);
    expect_knots(d, {0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1});
    ASSERT_EQ(knotsplit(d.get(), v.get(), 0.25f, &index), 1);
    EXPECT_EQ(index, 4);
    expect_knots(d, {0, 0, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f, 0.5f, 1, 1, 1, 1});
    EXPECT_EQ(knotsplit(d.get(), v.get(), 1.0f, &index), 0);
    EXPECT_EQ(knotsplit(d.get(), v.get(), 0.0f, &index), 0);
    // In place.
    ASSERT_EQ(knotsplit(v.get(), v.get(), 0.5f, &index), 1);
    EXPECT_EQ(v->n, 8);
}

TEST(KnotVector, SplitOfAPeriodicVectorIsOpen)
{
    KV v, d;
    make_closed(v, 3, {0, 0.25f, 0.5f, 1});
    int32_t index;
    ASSERT_EQ(knotsplit(d.get(), v.get(), 0.25f, &index), 1);
    EXPECT_EQ(d->flags & KNOT_CLOSED, 0);
    // Both ends are clamped to three copies: three zeros, three of 0.25, one 0.5 and three ones
    // make ten knots, so n = 7.
    EXPECT_EQ(d->n, 7);
    expect_knots(d, {0, 0, 0, 0.25f, 0.25f, 0.25f, 0.5f, 1, 1, 1});
}

TEST(KnotVector, SplitNearAStoredKnotSplitsAtThatKnot)
{
    // A t within 0.0001 of a knot, above or below it: the copies take the
    // stored value and the vector stays non-decreasing.
    const float stored = 0.49999994f;
    for (float t : {0.5f, stored, 0.50006f, 0.49994f}) {
        SCOPED_TRACE(t);
        KV v(4, {0, 0, 0, 0, 0.25f, stored, 1, 1, 1, 1}), d;
        int32_t index = -1;
        // For t = 0.50006 copies of t itself would miss the 1e-6 tolerance of the comparison; for
        // 0.49994 they would also be out of order if placed after the stored knot.
        ASSERT_EQ(knotsplit(d.get(), v.get(), t, &index), 1);
        EXPECT_EQ(index, 5);
        EXPECT_EQ(d->n, 9);
        expect_knots(d, {0, 0, 0, 0, 0.25f, stored, stored, stored, stored, 1, 1, 1, 1});
    }
}

TEST(KnotVector, InsertAddsOneKnotAfterTheSpan)
{
    KV v(4, cubic_mid), d;
    EXPECT_EQ(knotinsert(d.get(), v.get(), 0.75f), 4);
    EXPECT_EQ(d->n, 6);
    expect_knots(d, {0, 0, 0, 0, 0.5f, 0.75f, 1, 1, 1, 1});
    EXPECT_EQ(knotinsert(v.get(), v.get(), 0.5f), 4);
    expect_knots(v, {0, 0, 0, 0, 0.5f, 0.5f, 1, 1, 1, 1});
}

TEST(KnotVector, BezierVector)
{
    KV v(4, cubic_mid), d;
    // Interior knots are brought to order - 1 copies, one fewer than a split makes: three of 0.5
    // give eleven knots and n = 7.
    knotbezier(d.get(), v.get());
    EXPECT_EQ(d->order, 4);
    EXPECT_EQ(d->n, 7);
    expect_knots(d, {0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1});
}

TEST(KnotVector, RaisedVector)
{
    KV v(3, {0, 0, 0, 0.5f, 1, 1, 1}), d;
    // Each distinct knot gains one copy while the order grows by one: seven knots with three
    // distinct values become ten, and 10 - 4 gives n = 6.
    knotraise(d.get(), v.get());
    EXPECT_EQ(d->order, 4);
    EXPECT_EQ(d->n, 6);
    expect_knots(d, {0, 0, 0, 0, 0.5f, 0.5f, 1, 1, 1, 1});
    KV m(3, {0, 0, 0, 0.5f, 0.5f, 1, 1, 1});
    knotraise(m.get(), m.get());
    expect_knots(m, {0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1});
}

TEST(KnotVector, MergeKeepsTheLargestMultiplicity)
{
    KV a(3, {0, 0, 0, 0.5f, 1, 1, 1}), b(3, {0, 0, 0, 0.25f, 0.5f, 0.5f, 1, 1, 1});
    KV c(3, {0, 0, 0, 0.25f, 0.25f, 0.75f, 1, 1, 1});
    {
        KV d;
        const knotvector *in[] = {a.get(), b.get()};
        // The copies of a knot are not added up: 0.5 occurs once in a and twice in b, and the
        // result has two.
        knotmerge(d.get(), in, 2);
        EXPECT_EQ(d->n, 6);
        expect_knots(d, {0, 0, 0, 0.25f, 0.5f, 0.5f, 1, 1, 1});
    }
    {
        KV d;
        const knotvector *in[] = {a.get(), b.get(), c.get()};
        knotmerge(d.get(), in, 3);
        expect_knots(d, {0, 0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 1, 1, 1});
        EXPECT_EQ(d->n, 8);
    }
}

TEST(KnotVector, MergeOfPeriodicVectors)
{
    KV a, b, d;
    make_closed(a, 3, {0, 0.5f, 1});
    make_closed(b, 3, {0, 0.25f, 1});
    const knotvector *in[] = {a.get(), b.get()};
    testing::internal::CaptureStderr();
    knotmerge(d.get(), in, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(d->flags & KNOT_CLOSED, KNOT_CLOSED);
    // Two knots before 0 and at most two after 1.
    expect_knots(d, {-0.75f, -0.5f, 0, 0.25f, 0.5f, 1, 1.25f, 1.5f});
    EXPECT_EQ(d->n, 5);
}

TEST(KnotVector, MergeOfOpenAndPeriodicIsOpen)
{
    KV a(3, {0, 0, 0, 0.5f, 1, 1, 1}), b, d;
    make_closed(b, 3, {0, 0.25f, 1});
    const knotvector *in[] = {a.get(), b.get()};
    testing::internal::CaptureStderr();
    // The periodic input runs from -1 to 2, so its knots outside 0 and 1 have to be dropped for
    // the open result to begin and end at the range.
    knotmerge(d.get(), in, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(d->flags & KNOT_CLOSED, 0);
    EXPECT_EQ(d.values().front(), 0.0f);
    EXPECT_EQ(d.values().back(), 1.0f);

    // Without an exact 0.0 or 1.0 knot nothing is dropped, with a message each.
    KV e(3, {0.1f, 0.1f, 0.1f, 0.5f, 0.9f, 0.9f, 0.9f}), g, f;
    make_closed(g, 3, {0.1f, 0.5f, 0.9f});
    const knotvector *in2[] = {e.get(), g.get()};
    testing::internal::CaptureStderr();
    knotmerge(f.get(), in2, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "knotmerge: close open mix: cannot find 0.0 knot\n"
              "knotmerge: close open mix: cannot find 1.0 knot\n");
}

TEST(KnotVector, MergeOfTooManyVectorsMergesTheFirst256)
{
    std::vector<KV *> vs;
    std::vector<const knotvector *> in;
    for (int i = 0; i < 300; i++) {
        // KV can be neither copied nor moved, which rules out a growing vector of KV, so these
        // live on the heap and are deleted at the end. They are identical, so the result has the
        // same knots however many are merged.
        vs.push_back(new KV(2, {0, 0, 1, 1}));
        in.push_back(vs.back()->get());
    }
    KV d;
    testing::internal::CaptureStderr();
    knotmerge(d.get(), in.data(), 300);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "knotmerge: too many knotvectors 300\n");
    expect_knots(d, {0, 0, 1, 1});
    for (KV *v : vs)
        delete v;
}

TEST(KnotVector, RepairSpreadsMultipleKnots)
{
    KV v(3, {0, 0, 0, 0.5f, 0.5f, 0.50005f, 1, 1, 1});
    EXPECT_EQ(knotrepair(v.get()), 1);
    expect_knots(v, {0, 0, 0, 0.5f, 0.5f, 0.50015f, 1, 1, 1}, 2e-6f);

    KV e(3, {0, 0, 0, 0.00005f, 0.5f, 1, 1, 1});
    EXPECT_EQ(knotrepair(e.get()), 1);
    EXPECT_NEAR(e->knots[3], 0.0002f, 2e-6f);
    EXPECT_EQ(e->knots[0], 0.0f);
    EXPECT_EQ(e->knots[7], 1.0f);

    KV good(4, cubic_mid);
    EXPECT_EQ(knotrepair(good.get()), 0);
    expect_knots(good, cubic_mid);
}

TEST(KnotVector, RepairOfDamagedVectorsStaysInRangeAndOrdered)
{
    // Collapsed range, and interior runs pushed past the range end: no
    // division by zero, the knots stay finite, ordered and inside the range.
    KV flat(3, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    knotrepair(flat.get());
    // Spreading four knots from 0.99995 in steps of about 0.0001 would run past 1, so the result
    // has to be held at or below the range end.
    KV end(2, {0, 0, 0.99995f, 0.99995f, 0.99995f, 0.99995f, 1, 1});
    EXPECT_EQ(knotrepair(end.get()), 1);
    for (KV *v : {&flat, &end}) {
        std::vector<float> x = v->values();
        for (size_t i = 0; i < x.size(); i++) {
            EXPECT_TRUE(std::isfinite(x[i]));
            if (i > 0) {
                EXPECT_LE(x[i - 1], x[i]);
            }
        }
    }
    EXPECT_LE(end->knots[end->n - 1], end->knots[end->n]);
    KV nan(2, {0, 0, std::nanf(""), 1, 1});
    EXPECT_EQ(knotrepair(nan.get()), 0);
}

TEST(KnotVector, ReverseReflectsWithinTheRange)
{
    KV v(3, {0, 0, 0, 0.25f, 1, 1, 1});
    knotreverse(v.get());
    expect_knots(v, {0, 0, 0, 0.75f, 1, 1, 1});
}

TEST(KnotVector, LocalizeClustersMidpointsTowardTheStart)
{
    KV v(4, {0, 0, 0, 0, 1, 1, 1, 1}), d;
    ASSERT_EQ(knotlocalize(d.get(), v.get(), 0.2f, 0.4f), 1);
    // The interval is halved toward its start: 0.3 is the middle of 0.2 and 0.4, 0.25 of 0.2 and
    // 0.3, 0.225 of 0.2 and 0.25. With both ends that is five new knots, so n goes from 4 to 9.
    expect_knots(d, {0, 0, 0, 0, 0.2f, 0.225f, 0.25f, 0.3f, 0.4f, 1, 1, 1, 1});
    EXPECT_EQ(d->n, 9);
    // Ends that are knots already.
    KV w(3, {0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1}), e;
    ASSERT_EQ(knotlocalize(e.get(), w.get(), 0.25f, 0.75f), 1);
    EXPECT_EQ(knotmult(e.get(), 0.25f), 1);
    EXPECT_EQ(knotmult(e.get(), 0.75f), 1);
    int inside = 0;
    for (float x : e.values())
        inside += x >= 0.25f && x <= 0.75f;
    // Three knots were there already and the ends must not be doubled, so a count of four means at
    // least one new knot between them.
    EXPECT_GE(inside, 4);
    // In place.
    ASSERT_EQ(knotlocalize(v.get(), v.get(), 0.2f, 0.4f), 1);
    expect_knots(v, {0, 0, 0, 0, 0.2f, 0.225f, 0.25f, 0.3f, 0.4f, 1, 1, 1, 1});
}

TEST(KnotVector, OrderChangesInPlaceMatchCopies)
{
    const std::initializer_list<float> quad = {0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1};
    KV src(3, quad), up, self(3, quad);
    ASSERT_EQ(knotincorder(up.get(), src.get()), 1);
    ASSERT_EQ(knotincorder(self.get(), self.get()), 1);
    // The count n stays 6. An interior knot of the higher order is the mean of two neighbours:
    // (0.25 + 0.5) / 2 = 0.375 and (0.5 + 0.75) / 2 = 0.625.
    expect_knots(up, {0, 0, 0, 0, 0.375f, 0.625f, 1, 1, 1, 1});
    expect_knots(self, {0, 0, 0, 0, 0.375f, 0.625f, 1, 1, 1, 1});
    EXPECT_EQ(self->order, 4);
    EXPECT_EQ(self->n, 6);

    KV down;
    ASSERT_EQ(knotdecorder(down.get(), up.get()), 1);
    // Lowering averages again, now with the range ends: (0 + 0.375) / 2, (0.375 + 0.625) / 2 and
    // (0.625 + 1) / 2. The original 0.25, 0.5, 0.75 does not come back.
    expect_knots(down, {0, 0, 0, 0.1875f, 0.5f, 0.8125f, 1, 1, 1});
    ASSERT_EQ(knotdecorder(up.get(), up.get()), 1);
    expect_knots(up, {0, 0, 0, 0.1875f, 0.5f, 0.8125f, 1, 1, 1});
}

TEST(KnotVector, OrderChangesOfPeriodicVectors)
{
    KV v, up, down;
    make_closed(v, 3, {0, 0.25f, 0.5f, 1});
    ASSERT_EQ(knotincorder(up.get(), v.get()), 1);
    EXPECT_EQ(up->order, 4);
    EXPECT_EQ(up->n, 6);
    // A periodic vector keeps its range knots as they are. With three knots in a period n = 3 + k
    // - 1 goes from 5 to 6, and one more knot appears outside the range at each end. That is why
    // lowering restores the input.
    expect_knots(up, {-1, -0.75f, -0.5f, 0, 0.25f, 0.5f, 1, 1.25f, 1.5f, 2});
    ASSERT_EQ(knotdecorder(down.get(), up.get()), 1);
    EXPECT_EQ(down->order, 3);
    EXPECT_EQ(down->n, 5);
    expect_knots(down, v.values());
}

TEST(KnotVector, OrderChangesRefused)
{
    KV bez(4, {0, 0, 0, 0, 1, 1, 1, 1}), lin(2, {0, 0, 1, 1}), d;
    EXPECT_EQ(knotincorder(d.get(), bez.get()), 0);  // order not below n
    EXPECT_EQ(knotincorder(d.get(), nullptr), 0);
    EXPECT_EQ(knotdecorder(d.get(), lin.get()), 0);  // order 2
    EXPECT_EQ(knotdecorder(d.get(), nullptr), 0);
    EXPECT_EQ(d->knots, nullptr);
    KV high;
    // With 14 points the order is below n, so the refusal comes from the order itself.
    knotuniform(high.get(), 14, 11);
    EXPECT_EQ(knotincorder(d.get(), high.get()), 0);  // order above 10
}

TEST(KnotVector, AverageFromParameters)
{
    const float params[] = {0, 0.25f, 0.5f, 0.75f, 1};
    KV v;
    // The order has to be set beforehand; the count comes from the parameters. Interior knots are
    // means of order - 1 = 2 neighbouring parameters: (0.25 + 0.5) / 2 = 0.375.
    v->order = 3;
    knotaverage(v.get(), params, 5, 1);
    EXPECT_EQ(v->n, 5);
    expect_knots(v, {0, 0, 0, 0.375f, 0.625f, 1, 1, 1});

    // fresh 0: a double knot stays double, at the mean of its new values.
    KV m(3, {0, 0, 0, 0.5f, 0.5f, 1, 1, 1});
    const float p2[] = {0, 0.2f, 0.4f, 0.8f, 1};
    knotaverage(m.get(), p2, 5, 0);
    // The two new values are 0.3 and 0.6; their mean 0.45 is used for both copies.
    expect_knots(m, {0, 0, 0, 0.45f, 0.45f, 1, 1, 1});
    KV f(3, {0, 0, 0, 0.5f, 0.5f, 1, 1, 1});
    knotaverage(f.get(), p2, 5, 1);
    expect_knots(f, {0, 0, 0, 0.3f, 0.6f, 1, 1, 1});
}

TEST(KnotVector, GrevilleAbscissae)
{
    KV v(4, {0, 0, 0, 0, 1, 1, 1, 1});
    float g[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Each abscissa is the mean of the three knots after its index, so point 1 gets (0 + 0 + 1) /
    // 3.
    knotgreville(v.get(), g, 2);
    EXPECT_NEAR(g[0], 0.0f, 1e-7f);
    EXPECT_NEAR(g[2], 1.0f / 3, 1e-7f);
    EXPECT_NEAR(g[4], 2.0f / 3, 1e-7f);
    EXPECT_NEAR(g[6], 1.0f, 1e-7f);
    EXPECT_EQ(g[1], -1.0f);  // the stride leaves the rest alone
}

TEST(KnotVector, LargestGap)
{
    const float u[] = {0, 0.1f, 0.10005f, 0.5f, 0.6f, 0.9f};
    float a = 0, b = 0;
    int32_t index = -1;
    // 0.10005 counts as a repeat of 0.1, so the gap to 0.5 is reported from 0.1; index is the
    // place of its upper end.
    EXPECT_EQ(knotlargestgap(u, 6, &a, &b, &index), 2);
    EXPECT_EQ(a, 0.1f);
    EXPECT_EQ(b, 0.5f);
    EXPECT_EQ(index, 3);
}

TEST(KnotVector, ArrayInsertion)
{
    float buf[8] = {0, 1, 2, 3, 0, 0, 0, 0};
    // Source and destination are the same array, so the tail {2, 3} must move up three places
    // before the 9s overwrite it. The buffer needs room for 4 + 3 floats.
    knotarrayinsert(buf, buf, 4, 2, 9, 3);
    EXPECT_EQ(std::vector<float>(buf, buf + 7), (std::vector<float>{0, 1, 9, 9, 9, 2, 3}));
    const float src[] = {5, 6};
    float *p = knotarrayinsertnew(src, 2, 2, 7, 0);  // a count below 1 counts as 1
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{5, 6, 7}));
    free(p);
}

TEST(KnotVector, CopyAssignShareAndResize)
{
    KV src(2, {0, 0, 1, 1}, KNOT_CLOSED), dst;
    src->reserved = 7;
    dst->reserved = 3;
    // The copy gets an array of its own and takes the flags, but reserved stays with the
    // destination.
    knotcopy(dst.get(), src.get());
    EXPECT_NE(dst->knots, src->knots);
    EXPECT_EQ(dst->reserved, 3);
    EXPECT_EQ(dst->flags, KNOT_CLOSED);
    expect_knots(dst, {0, 0, 1, 1});

    KV other(3, {0, 0, 0, 1, 1, 1});
    float *kept = dst->knots;
    knotassign(dst.get(), src.get());  // same total: the array is reused
    EXPECT_EQ(dst->knots, kept);
    knotassign(dst.get(), other.get());
    expect_knots(dst, {0, 0, 0, 1, 1, 1});

    knotvector shared{0, 0, 1, 0, nullptr};
    // Both now point at one array. The variable shared is a plain knotvector without a destructor,
    // so only other frees it.
    knotshare(&shared, other.get());
    EXPECT_EQ(shared.knots, other->knots);

    ASSERT_EQ(knotresize(dst.get(), 5, 3), 1);
    EXPECT_EQ(dst->n, 5);
    EXPECT_EQ(dst->knots[2], 0.0f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(knotresize(dst.get(), -1, 3), 0);
    EXPECT_EQ(knotresize(dst.get(), KNOT_MAXCOUNT, 3), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(dst->n, 5);

    // Bit 0x2 is in both masks and ends up clear: the set mask is applied before the clear mask.
    EXPECT_EQ(knotflags(dst.get(), 0x6, 0x2), 0x4);
    EXPECT_EQ(knotflags(nullptr, 1, 0), 0);
    // knotempty drops the pointer, so it is kept here and freed by hand; otherwise the array would
    // leak.
    float *array = dst->knots;
    knotempty(dst.get());  // does not free the array
    EXPECT_EQ(dst->knots, nullptr);
    EXPECT_EQ(dst->order, 0);
    EXPECT_EQ(dst->n, 1);
    EXPECT_EQ(dst->reserved, 3);
    free(array);
}

TEST(KnotVector, AllocationRefusesBadCounts)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(knotalloc(-1), nullptr);
    EXPECT_EQ(knotalloc(KNOT_MAXCOUNT + 1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "knotalloc: cannot allocate\nknotalloc: cannot allocate\n");
    EXPECT_EQ(knotalloc(0), nullptr);
    EXPECT_EQ(knotarrayinsertnew(nullptr, 3, 0, 1, 1), nullptr);
}

TEST(KnotVector, EndRepeatAndPrint)
{
    KV v(3, {0, 0, 0, 0.5f, 1, 1, 1});
    EXPECT_EQ(knotendrepeat(v.get()), 1);
    EXPECT_EQ(v->flags & KNOT_CLOSED, KNOT_CLOSED);
    EXPECT_EQ(knotcheck(v.get()), 1);
    testing::internal::CaptureStdout();
    knotprint(v.get());
    KV lin(1, {0, 1});
    // An order of 1 prints nothing, which is why the expected text holds one vector only.
    knotprint(lin.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "order 3 knots 7 flags 1\n0 0 0 0.5 1 1 1 \n");
}

// ---- Periodic merges and raises ---------------------------------------------

namespace {

// A knot value of one period and how many copies it has.
struct run {
    float value;
    int32_t mult;
};

// v must be a consistent periodic vector of order k over [0, 1] whose period
// holds the given runs (the first one at the range start 0): count k + n with
// n = L + k - 1 (L knots in a period), knots[i + L] = knots[i] + 1 all
// along, the range start the last copy of its run (knots[k-1] = 0,
// knots[n] = 1), each value of a period with its multiplicity, and the ends
// as knotends makes them.
void expect_periodic(const KV &v, int32_t k, const std::vector<run> &period)
{
    int32_t L = 0;
    for (const run &r : period)
        L += r.mult;
    EXPECT_EQ(v.kv.flags & KNOT_CLOSED, KNOT_CLOSED);
    EXPECT_EQ(v.kv.order, k);
    EXPECT_EQ(v.kv.n, L + k - 1);
    const std::vector<float> x = v.values();
    ASSERT_EQ(static_cast<int32_t>(x.size()), L + 2 * k - 1);
    const int32_t n = v.kv.n;
    for (size_t i = 1; i < x.size(); i++)
        EXPECT_LE(x[i - 1], x[i]) << "knot " << i;
    for (size_t i = 0; i + L < x.size(); i++)
        EXPECT_NEAR(x[i + L], x[i] + 1, 1e-6f) << "knot " << i + L;
    EXPECT_NEAR(x[k - 1], 0.0f, 1e-6f);
    EXPECT_NEAR(x[n], 1.0f, 1e-6f);
    EXPECT_GT(x[k], x[k - 1] + KNOT_EPS);
    // Knots k .. n are one period (0, 1]; the range start counts at 1.
    for (const run &r : period) {
        // The window k .. n leaves out the 0 at k-1 and takes in the 1 at n, so copies of the
        // range start are looked for at 1 and not counted twice.
        const float at = r.value == 0 ? 1.0f : r.value;
        int32_t m = 0;
        for (int32_t i = k; i <= n; i++)
            m += std::fabs(x[i] - at) < KNOT_EPS ? 1 : 0;
        EXPECT_EQ(m, r.mult) << "value " << r.value;
    }
    // Running knotends again must change nothing. The comparison is exact, so the end knots have
    // to come from the same arithmetic.
    KV ends;
    knotcopy(ends.get(), &v.kv);
    knotends(ends.get());
    EXPECT_EQ(ends.values(), x);
}

struct periodic_merge_case {
    const char *name;
    int32_t order;
    std::vector<std::vector<float>> ranges;  // knots k-1 .. n of each input
    std::vector<run> period;
};

}  // namespace

TEST(KnotVector, MergeOfPeriodicVectorsKeepsOnePeriod)
{
    // {0, 0.5, 1, 1}: 0 twice, the range start the last copy; {0, 0, 0.5, 1}:
    // the same knots with the range start the first copy.
    const periodic_merge_case cases[] = {
        {"simple", 3, {{0, 0.5f, 1}, {0, 0.25f, 1}}, {{0, 1}, {0.25f, 1}, {0.5f, 1}}},
        {"double start first", 3, {{0, 0.5f, 1, 1}, {0, 0.25f, 1}}, {{0, 2}, {0.25f, 1}, {0.5f, 1}}},
        {"double start second", 3, {{0, 0.25f, 1}, {0, 0.5f, 1, 1}}, {{0, 2}, {0.25f, 1}, {0.5f, 1}}},
        {"start as first copy", 3, {{0, 0, 0.5f, 1}, {0, 0.25f, 1}}, {{0, 2}, {0.25f, 1}, {0.5f, 1}}},
        {"both double", 3, {{0, 0, 0.5f, 1}, {0, 0.25f, 1, 1}}, {{0, 2}, {0.25f, 1}, {0.5f, 1}}},
        {"cubic triple start", 4, {{0, 0.5f, 1, 1, 1}, {0, 0.3f, 0.5f, 0.5f, 1}},
         {{0, 3}, {0.3f, 1}, {0.5f, 2}}},
        {"three vectors", 3, {{0, 0.5f, 1, 1}, {0, 0.25f, 0.75f, 1}, {0, 0.5f, 0.5f, 1}},
         {{0, 2}, {0.25f, 1}, {0.5f, 2}, {0.75f, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KV> in(c.ranges.size());
        std::vector<const knotvector *> ptrs;
        for (size_t i = 0; i < c.ranges.size(); i++) {
            make_closed(in[i], c.order, c.ranges[i]);
            ptrs.push_back(in[i].get());
        }
        KV d;
        testing::internal::CaptureStderr();
        knotmerge(d.get(), ptrs.data(), static_cast<int32_t>(ptrs.size()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // In the second case a period holds 0 twice, 0.25 and 0.5, so L = 4 and n = 4 + 3 - 1 = 6.
        // Counting the copies at 0 and at 1 as separate knots would make the period too long.
        expect_periodic(d, c.order, c.period);
    }
}

TEST(KnotVector, RaisedPeriodicVectorKeepsOnePeriod)
{
    struct raise_case {
        const char *name;
        int32_t order;
        std::vector<float> range;
        std::vector<run> period;  // of the raised vector
    };
    const raise_case cases[] = {
        {"simple", 3, {0, 0.5f, 1}, {{0, 2}, {0.5f, 2}}},
        {"uniform cubic", 4, {0, 0.25f, 0.5f, 0.75f, 1}, {{0, 2}, {0.25f, 2}, {0.5f, 2}, {0.75f, 2}}},
        {"double start", 3, {0, 0.5f, 1, 1}, {{0, 3}, {0.5f, 2}}},
        {"start as first copy", 3, {0, 0, 0.5f, 1}, {{0, 3}, {0.5f, 2}}},
        {"double interior", 3, {0, 0.4f, 0.4f, 1}, {{0, 2}, {0.4f, 3}}},
        {"linear", 2, {0, 0.3f, 0.6f, 1}, {{0, 2}, {0.3f, 2}, {0.6f, 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KV v, d;
        make_closed(v, c.order, c.range);
        // Raising adds one copy to each distinct knot of a period, the range start included. For
        // {0, 0.5, 1, 1} the period grows from 3 to 5 knots, and n = 5 + 4 - 1 = 8.
        knotraise(d.get(), v.get());
        expect_periodic(d, c.order + 1, c.period);
        // In place too.
        knotraise(v.get(), v.get());
        // Exact equality: the in-place path must not read knots it has already overwritten.
        EXPECT_EQ(v.values(), d.values());
        EXPECT_EQ(v->n, d->n);
    }
}

namespace {

// A closed quadratic record on {0, 0.5, 1, 1} (0 twice, the range start its
// last copy): three points and their two wrapped copies.
nurbs *closed_quadratic_double_start()
{
    KV v;
    make_closed(v, 3, {0, 0.5f, 1, 1});
    return nurbstest::make_curve(3, v.values(),
                                 {{0, 0, 0, 1}, {4, 1, 1, 2}, {1, 3, 0, 1}, {0, 0, 0, 1}, {4, 1, 1, 2}}, true);
}

// Both curves are sampled at the same 201 parameters, so a change of parametrization shows up as
// well as a change of shape.
double gap(const nurbs *a, const nurbs *b)
{
    double worst = 0;
    for (int i = 0; i <= 200; i++)
        worst = std::max(worst, surfacetest::dist(surfacetest::curve_at(a, i / 200.0),
                                                  surfacetest::curve_at(b, i / 200.0)));
    return worst;
}

}  // namespace

TEST(KnotVector, PeriodicCurveKeepsItsShapeOnMergedAndRaisedVectors)
{
    nurbs *nu = closed_quadratic_double_start();
    ASSERT_NE(nu, nullptr);
    {
        // Re-expressed on its merge with another periodic vector.
        KV other, merged;
        make_closed(other, 3, {0, 0.25f, 0.75f, 1});
        const knotvector *in[] = {&nu->knotv[KNOT_U], other.get()};
        knotmerge(merged.get(), in, 2);
        ASSERT_EQ(merged->n, 7);
        nurbs *r = nusetknotv(nu, 1, KNOT_U, merged.get());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->knotv[KNOT_U].n, merged->n);
        EXPECT_EQ(r->knotv[KNOT_U].flags & KNOT_CLOSED, KNOT_CLOSED);
        EXPECT_LT(gap(nu, r), 1e-4);
        nurbsdel(r);
    }
    {
        // Raised one order on the raised vector.
        KV raised;
        knotraise(raised.get(), &nu->knotv[KNOT_U]);
        // The copy starts without points because its point count changes with the knot vector: the
        // raised vector goes in first, then nurbspointcount sizes the array, then raisenurbs fills
        // it from nu.
        nurbs *copy = nurbscopy(nu, NU_COPY_NOPOINTS);
        ASSERT_NE(copy, nullptr);
        knotfree(&copy->knotv[KNOT_U]);
        knotcopy(&copy->knotv[KNOT_U], raised.get());
        const int32_t count = nurbspointcount(copy);
        ASSERT_EQ(nurbsallocpoints(copy, count, nullptr), count);
        ASSERT_EQ(raisenurbs(copy, nu, KNOT_U), 1);
        EXPECT_LT(gap(nu, copy), 1e-4);
        nurbsdel(copy);
    }
    nurbsdel(nu);
}

TEST(KnotVector, MergeOfPeriodicVectorsOffTheUnitRange)
{
    // Without 0.0 and 1.0 knots both are reported; the merge keeps the
    // first vector's range [0.1, 1.1] and one period of it.
    KV a, b, d;
    make_closed(a, 3, {0.1f, 0.5f, 1.1f});
    make_closed(b, 3, {0.1f, 0.3f, 0.5f, 1.1f});
    const knotvector *in[] = {a.get(), b.get()};
    testing::internal::CaptureStderr();
    knotmerge(d.get(), in, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "knotmerge: more then 2 closed knotvectors: cannot find 0.0 knot\n"
              "knotmerge: more then 2 closed knotvectors: cannot find 1.0 knot\n");
    EXPECT_EQ(d->n, 5);
    // The period is the range length 1, not the end value 1.1: 0.3 - 1 = -0.7 and 0.5 - 1 = -0.5
    // go before the range, 0.3 + 1 and 0.5 + 1 after it.
    expect_knots(d, {-0.7f, -0.5f, 0.1f, 0.3f, 0.5f, 1.1f, 1.3f, 1.5f}, 1e-6f);
}
