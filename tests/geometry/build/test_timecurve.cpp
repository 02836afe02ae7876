// Time curves: keys, derivative companion, Hermite rebuild, key insertion.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "build/timecurve.h"
#include "core/hpoint.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "edit/pointinsert.h"
#include "nurbs_testutil.h"

using nurbstest::LogCapture;

namespace {

struct key {
    double frame, value;
};

// A time curve with the given keys in the given (stored) order, every key of
// the given mode, not yet checked.
nurbs *timecurve_with(const std::vector<key> &keys, int32_t mode = TC_MODE_NEW)
{
    nurbs *tc = new_timecurve(keys[0].frame, int32_t(keys.size()));
    for (size_t i = 0; i < keys.size(); i++)
        EXPECT_EQ(set_timecurve_key(tc, int32_t(i), keys[i].frame, keys[i].value, 0, 0, mode), 1);
    return tc;
}

std::vector<key> keys_of(nurbs *tc)
{
    std::vector<key> out;
    for (int32_t i = 0; i < tc->knotv[KNOT_U].n; i++) {
        key k{};
        EXPECT_EQ(get_timecurve_key(tc, i, &k.frame, &k.value, nullptr, nullptr, nullptr), 1);
        out.push_back(k);
    }
    return out;
}

void expect_keys(nurbs *tc, const std::vector<key> &want)
{
    const std::vector<key> got = keys_of(tc);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_NEAR(got[i].frame, want[i].frame, 1e-5) << "key " << i;
        EXPECT_NEAR(got[i].value, want[i].value, 1e-6) << "key " << i;
    }
}

class TimecurveTest : public ::testing::Test {
  protected:
    void SetUp() override { live_ = nurbs_live_count(); }
    void TearDown() override { EXPECT_EQ(nurbs_live_count(), live_); }

  private:
    int64_t live_ = 0;
};

}  // namespace

TEST_F(TimecurveTest, NewCurveHasTwoCoincidingKeysAndModeThreeEntries)
{
    for (int32_t asked : {0, 1, 2, 4}) {
        nurbs *tc = new_timecurve(10, asked);
        const int32_t n = asked < 2 ? 2 : asked;
        ASSERT_NE(tc, nullptr);
        EXPECT_EQ(tc->oper, NurbsTimecurve);
        EXPECT_EQ(tc->type, Curve);
        EXPECT_EQ(tc->refcnt, 1);
        EXPECT_EQ(tc->knotv[KNOT_U].order, 2);
        EXPECT_EQ(tc->knotv[KNOT_U].n, n);
        EXPECT_EQ(tc->flags & NU_CHANGEBITS, NU_CHANGEBITS);
        for (int32_t i = 0; i < 2; i++) {
            EXPECT_EQ(tc->points[i].wx, 10.0f);
            EXPECT_EQ(tc->points[i].wy, 0.0f);
            EXPECT_EQ(tc->points[i].w, 1.0f);
        }
        ASSERT_NE(tc->Target, nullptr);
        EXPECT_EQ(tc->Target->knotv[KNOT_U].order, 2);
        ASSERT_EQ(tc->Target->knotv[KNOT_U].n, n);
        for (int32_t i = 0; i < n; i++) {
            int32_t mode = -1;
            EXPECT_EQ(get_timecurve_key(tc, i, nullptr, nullptr, nullptr, nullptr, &mode), 1);
            EXPECT_EQ(mode, TC_MODE_NEW);
        }
        nurbsdel(tc);
    }
}

// The life of a time curve that an animation would make: first fix at 10,
// then values asked for at 30; every frame gives 0 before, smoothstep after.
TEST_F(TimecurveTest, NewCurveEvaluatesToZeroThenBecomesSmoothstep)
{
    nurbs *tc = new_timecurve(10, 0);
    for (double f : {-5.0, 10.0, 30.0})
        EXPECT_EQ(eval_timecurve(tc, f), 0.0) << f;
    chknurbs(tc);
    for (double f : {-5.0, 10.0, 30.0})
        EXPECT_EQ(eval_timecurve(tc, f), 0.0) << f;

    int32_t found = -1;
    double scale = 0, offset = -1;
    EXPECT_EQ(timecurve_value_at(tc, 30, &found, &scale, &offset), 1.0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(offset, 0.0);
    expect_keys(tc, {{10, 0}, {30, 1}});
    EXPECT_EQ(tc->Target->knotv[KNOT_U].n, 2);

    EXPECT_EQ(chknurbs(tc), int32_t(NU_CHANGEBITS));
    // Zero derivatives at both ends: y(s) = 3s^2 - 2s^3 with s = (f - 10) / 20.
    const struct {
        double frame, value;
    } cases[] = {{20, 0.5}, {15, 0.15625}, {25, 0.84375}, {10, 0}, {30, 1}, {-50, 0}, {99, 1}};
    for (const auto &c : cases)
        EXPECT_NEAR(eval_timecurve(tc, c.frame), c.value, 1e-6) << c.frame;
    nurbsdel(tc);
}

TEST_F(TimecurveTest, InsertingBeforeAndAfterAllKeysRescalesTheValues)
{
    nurbs *tc = timecurve_with({{0, 0}, {10, 1}});
    chknurbs(tc);
    int32_t found = -1;
    double scale = 0, offset = 0;
    EXPECT_EQ(timecurve_value_at(tc, -10, &found, &scale, &offset), 0.0);
    EXPECT_EQ(found, 0);
    EXPECT_DOUBLE_EQ(scale, 0.5);
    EXPECT_DOUBLE_EQ(offset, 0.5);
    expect_keys(tc, {{-10, 0}, {0, 0.5}, {10, 1}});

    EXPECT_EQ(timecurve_value_at(tc, 20, &found, &scale, &offset), 1.0);
    EXPECT_DOUBLE_EQ(scale, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(offset, 0.0);
    expect_keys(tc, {{-10, 0}, {0, 1.0 / 3}, {10, 2.0 / 3}, {20, 1}});
    // The companion grew with the keys, the new entries of mode 3.
    ASSERT_EQ(tc->Target->knotv[KNOT_U].n, 4);
    EXPECT_EQ(tc->Target->points[0].wz, 3.0f);
    EXPECT_EQ(tc->Target->points[3].wz, 3.0f);
    // The knots follow the frames.
    const std::vector<float> knots(tc->knotv[KNOT_U].knots, tc->knotv[KNOT_U].knots + 6);
    EXPECT_EQ(knots, (std::vector<float>{-10, -10, 0, 10, 20, 20}));

    // Asking again at a key frame (within 0.0001) inserts nothing.
    EXPECT_NEAR(timecurve_value_at(tc, 10.00005, &found, &scale, &offset), 2.0 / 3, 1e-6);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(offset, 0.0);
    EXPECT_EQ(tc->knotv[KNOT_U].n, 4);
    nurbsdel(tc);
}

TEST_F(TimecurveTest, InsertingBetweenKeysTakesTheCurvesValueThere)
{
    nurbs *tc = timecurve_with({{0, 0}, {10, 0.2}, {40, 1}});
    chknurbs(tc);
    for (double f : {5.0, 25.0, 39.0}) {
        const double before = eval_timecurve(tc, f);
        int32_t found = -1;
        double scale = 0, offset = 0;
        EXPECT_NEAR(timecurve_value_at(tc, f, &found, &scale, &offset), before, 1e-6) << f;
        EXPECT_EQ(found, 0);
        EXPECT_EQ(scale, 1.0);
        EXPECT_EQ(offset, 0.0);
        int32_t at = -1;
        at = find_timecurve_frame(tc, f, &found);
        EXPECT_EQ(found, 1);
        double value = -1;
        get_timecurve_key(tc, at, nullptr, &value, nullptr, nullptr, nullptr);
        EXPECT_NEAR(value, before, 1e-6);
        chknurbs(tc);
    }
    EXPECT_EQ(tc->knotv[KNOT_U].n, 6);
    EXPECT_EQ(tc->Target->knotv[KNOT_U].n, 6);
    // The end values are untouched by inner insertions.
    EXPECT_NEAR(eval_timecurve(tc, 0), 0, 1e-6);
    EXPECT_NEAR(eval_timecurve(tc, 40), 1, 1e-6);
    nurbsdel(tc);
}

// A fix at a frame before the first one must make the old key the end of the
// range: with both keys at 0 the earlier shape would never be shown.
TEST_F(TimecurveTest, NewCurveAskedForAnEarlierFrameKeepsTwoDistinctValues)
{
    nurbs *tc = new_timecurve(10, 0);
    int32_t found = -1;
    double scale = -1, offset = -1;
    EXPECT_EQ(timecurve_value_at(tc, 5, &found, &scale, &offset), 0.0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(scale, 0.0);
    EXPECT_EQ(offset, 1.0);
    expect_keys(tc, {{5, 0}, {10, 1}});
    chknurbs(tc);
    EXPECT_NEAR(eval_timecurve(tc, 7.5), 0.5, 1e-6);
    nurbsdel(tc);
}

TEST_F(TimecurveTest, ThreeKeysSplitTheMiddleDerivativeByTheSpans)
{
    const struct {
        int32_t mode;
        double din, dout;  // of the middle key after the handler
        double end_din;    // of the first key, which starts at din = dout = 0.7
    } cases[] = {
        {3, 0.25, 0.75, 0.0},  // from the neighbours, then split 10 : 30
        {2, 0.5, 0.5, 0.0},    // from the neighbours only
        {1, 0.35, 1.05, 0.7},  // the given mean 0.7 split 10 : 30
        {0, 0.7, 0.7, 0.7},    // as given
    };
    for (const auto &c : cases) {
        nurbs *tc = timecurve_with({{0, 0}, {10, 0.5}, {40, 1}}, c.mode);
        for (int32_t i = 0; i < 3; i++)
            set_timecurve_key(tc, i, tc->points[i].wx, tc->points[i].wy, 0.7, 0.7, c.mode);
        chknurbs(tc);
        double din = -1, dout = -1;
        int32_t mode = -1;
        EXPECT_EQ(get_timecurve_key(tc, 1, nullptr, nullptr, &din, &dout, &mode), 1);
        EXPECT_NEAR(din, c.din, 1e-6) << c.mode;
        EXPECT_NEAR(dout, c.dout, 1e-6) << c.mode;
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(get_timecurve_key(tc, 0, nullptr, nullptr, &din, &dout, nullptr), 1);
        EXPECT_NEAR(din, c.end_din, 1e-6) << c.mode;
        EXPECT_NEAR(dout, c.end_din, 1e-6) << c.mode;
        nurbsdel(tc);
    }
}

TEST_F(TimecurveTest, HermiteCurveUsesTheKeysAndTheRoundedThirds)
{
    nurbs *tc = timecurve_with({{0, 0}, {10, 0.5}, {40, 1}});
    chknurbs(tc);
    const nurbs *h = tc->Operator_nu;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, Curve);
    ASSERT_EQ(h->knotv[KNOT_U].order, 4);
    ASSERT_EQ(h->knotv[KNOT_U].n, 7);
    const std::vector<float> knots(h->knotv[KNOT_U].knots, h->knotv[KNOT_U].knots + 11);
    EXPECT_EQ(knots, (std::vector<float>{0, 0, 0, 0, 10, 10, 10, 40, 40, 40, 40}));
    // din = 0.25, dout = 0.75 at the middle key, 0 at the ends.
    const float want[7][2] = {
        {0, 0},
        {0.333f * 10, 0},
        {0.667f * 10, 0.5f - 0.333f * 0.25f},
        {10, 0.5f},
        {0.667f * 10 + 0.333f * 40, 0.5f + 0.333f * 0.75f},
        {0.667f * 40 + 0.333f * 10, 1},
        {40, 1},
    };
    for (int i = 0; i < 7; i++) {
        EXPECT_NEAR(h->points[i].wx, want[i][0], 1e-5) << i;
        EXPECT_NEAR(h->points[i].wy, want[i][1], 1e-6) << i;
        EXPECT_EQ(h->points[i].wz, 0.0f);
        EXPECT_EQ(h->points[i].w, 1.0f);
    }
    // At the key frames the curve passes through the keys.
    for (const key &k : std::vector<key>{{0, 0}, {10, 0.5}, {40, 1}})
        EXPECT_NEAR(eval_timecurve(tc, k.frame), k.value, 1e-6);
    // The display matrix maps [0, 40] onto [0, 1] in x and keeps y.
    EXPECT_DOUBLE_EQ(tc->displaymatrix[0], 1.0 / 40);
    EXPECT_DOUBLE_EQ(tc->displaymatrix[3], 0.0);
    EXPECT_DOUBLE_EQ(tc->displaymatrix[5], 1.0);
    EXPECT_DOUBLE_EQ(tc->displaymatrix[7], 0.0);
    nurbsdel(tc);
}

TEST_F(TimecurveTest, HandlerRebuildsOnlyAfterAChange)
{
    nurbs *tc = timecurve_with({{0, 0}, {10, 0.5}, {40, 1}});
    const int64_t before = timecurve_rebuild_count();
    EXPECT_EQ(chknurbs(tc), int32_t(NU_CHANGEBITS));
    EXPECT_EQ(timecurve_rebuild_count(), before + 1);
    EXPECT_NE(tc->flags & NU_TIME_CHANGED, 0u);
    EXPECT_EQ(tc->flags & NU_CHANGEBITS, 0u);
    const nurbs *hermite = tc->Operator_nu;

    nurbsflags(tc, 0, NU_TIME_CHANGED);
    EXPECT_EQ(chknurbs(tc), 0);
    EXPECT_EQ(chknurbs(tc), 0);
    EXPECT_EQ(timecurve_rebuild_count(), before + 1);
    EXPECT_EQ(tc->flags & NU_TIME_CHANGED, 0u);

    // A changed value: rebuilt in place (same key count, same record).
    set_timecurve_value(tc, 10, 0.25);
    EXPECT_EQ(chknurbs(tc), int32_t(NU_CHANGEBITS));
    EXPECT_EQ(timecurve_rebuild_count(), before + 2);
    EXPECT_EQ(tc->Operator_nu, hermite);
    EXPECT_NEAR(eval_timecurve(tc, 10), 0.25, 1e-6);
    EXPECT_NE(tc->flags & NU_TIME_CHANGED, 0u);

    // A new key: a Hermite curve with 3n - 2 points.
    int32_t found;
    timecurve_value_at(tc, 20, &found, nullptr, nullptr);
    EXPECT_EQ(chknurbs(tc), int32_t(NU_CHANGEBITS));
    EXPECT_EQ(timecurve_rebuild_count(), before + 3);
    EXPECT_EQ(tc->Operator_nu->knotv[KNOT_U].n, 10);
    EXPECT_EQ(chknurbs(tc), 0);
    EXPECT_EQ(timecurve_rebuild_count(), before + 3);
    nurbsdel(tc);
}

TEST_F(TimecurveTest, SortingMovesTagsSavedPointsAndCompanionEntriesAlong)
{
    // Stored out of order; each key carries its own marks.
    const std::vector<key> keys = {{30, 0.9}, {0, 0}, {20, 0.4}, {10, 0.1}};
    nurbs *tc = timecurve_with(keys, 0);
    nurbsnewtags(tc);
    netag *named = newnetag(4);
    std::strncpy(named->name, "set", NETAG_NAMELEN);
    insertnetag(tc->tags, named);
    netag *other = newnetag(3);  // of another length: not these keys' bytes
    insertnetag(named, other);
    tc->tmppoint = hpointalloc(4);
    for (int32_t i = 0; i < 4; i++) {
        tc->tags->data[i] = uint8_t(i + 1);
        named->data[i] = uint8_t(0x10 * (i + 1));
        tc->tmppoint[i] = hpoint{float(keys[size_t(i)].frame), 7.0f + float(i), 0, 1};
        set_timecurve_key(tc, i, keys[size_t(i)].frame, keys[size_t(i)].value, 100 + i, 200 + i, 0);
    }
    other->data[0] = 0x55;
    chknurbs(tc);
    expect_keys(tc, {{0, 0}, {10, 0.1}, {20, 0.4}, {30, 0.9}});
    const int32_t stored_at[4] = {1, 3, 2, 0};  // where each sorted key was stored
    for (int32_t i = 0; i < 4; i++) {
        const int32_t j = stored_at[i];
        EXPECT_EQ(tc->tags->data[i], j + 1) << i;
        EXPECT_EQ(named->data[i], 0x10 * (j + 1)) << i;
        EXPECT_EQ(tc->tmppoint[i].wy, 7.0f + float(j)) << i;
        double din, dout;
        get_timecurve_key(tc, i, nullptr, nullptr, &din, &dout, nullptr);
        EXPECT_EQ(din, 100 + j) << i;
        EXPECT_EQ(dout, 200 + j) << i;
    }
    EXPECT_EQ(other->data[0], 0x55);
    const std::vector<float> knots(tc->knotv[KNOT_U].knots, tc->knotv[KNOT_U].knots + 6);
    EXPECT_EQ(knots, (std::vector<float>{0, 0, 10, 20, 30, 30}));
    EXPECT_DOUBLE_EQ(tc->displaymatrix[0], 1.0 / 30);
    EXPECT_DOUBLE_EQ(tc->displaymatrix[3], 0.0);
    nurbsdel(tc);
}

// A companion of another length is remade (all mode 3) instead of being read
// past its end while the keys are sorted.
TEST_F(TimecurveTest, CompanionOfAnotherLengthIsRemade)
{
    nurbs *tc = timecurve_with({{20, 1}, {0, 0}, {10, 0.5}});
    for (int32_t entries : {1, 2, 5}) {
        nurbsdel(tc->Target);
        tc->Target = newnurbs(0, 0, entries, 0, 0, 2);
        nurbsflags(tc, NU_MARK_ALL, 0);
        chknurbs(tc);
        ASSERT_EQ(tc->Target->knotv[KNOT_U].n, 3) << entries;
        for (int32_t i = 0; i < 3; i++)
            EXPECT_EQ(tc->Target->points[i].wz, 3.0f) << entries;
        EXPECT_NEAR(eval_timecurve(tc, 10), 0.5, 1e-6);
    }
    // Without a companion one is made.
    nurbsdel(tc->Target);
    tc->Target = nullptr;
    nurbsflags(tc, NU_MARK_ALL, 0);
    chknurbs(tc);
    ASSERT_NE(tc->Target, nullptr);
    EXPECT_EQ(tc->Target->knotv[KNOT_U].n, 3);
    nurbsdel(tc);
}

TEST_F(TimecurveTest, FindFrameTable)
{
    nurbs *tc = timecurve_with({{0, 0}, {10, 0.5}, {40, 1}});
    const struct {
        double frame;
        int32_t index, found;
    } cases[] = {
        {-1, 0, 0},  {-0.00005, 0, 1}, {0.00005, 0, 1}, {0.0002, 1, 0}, {5, 1, 0},
        {10, 1, 1},  {39.99995, 2, 1}, {39.9, 2, 0},    {40.0002, 3, 0}, {1e6, 3, 0},
    };
    for (const auto &c : cases) {
        int32_t found = -1;
        EXPECT_EQ(find_timecurve_frame(tc, c.frame, &found), c.index) << c.frame;
        EXPECT_EQ(found, c.found) << c.frame;
    }
    int32_t found = -1;
    nurbs *plain = newnurbs(0, 0, 3, 0, 0, 2);
    EXPECT_EQ(find_timecurve_frame(plain, 5, &found), -1);
    EXPECT_EQ(find_timecurve_frame(nullptr, 5, &found), -1);
    free(tc->points);
    tc->points = nullptr;
    EXPECT_EQ(find_timecurve_frame(tc, 5, &found), 0);
    EXPECT_EQ(found, 0);
    nurbsdel(plain);
    nurbsdel(tc);
}

TEST_F(TimecurveTest, RangeAndEvaluationOfMissingOrForeignRecords)
{
    float first = 0, last = 0;
    EXPECT_EQ(timecurve_range(nullptr, &first, &last), 0);
    EXPECT_EQ(first, FLT_MAX);
    EXPECT_EQ(last, -FLT_MAX);
    EXPECT_EQ(eval_timecurve(nullptr, 3), 0.0);

    // The stored order, before the handler sorted anything.
    nurbs *tc = timecurve_with({{30, 1}, {0, 0}, {10, 0.5}});
    EXPECT_EQ(timecurve_range(tc, &first, &last), 1);
    EXPECT_EQ(first, 30.0f);
    EXPECT_EQ(last, 10.0f);
    // Before the first rebuild: straight lines between the keys, clamped into
    // the keys' span even when they are stored out of order.
    const struct {
        double frame, value;
    } lines[] = {{-100, 0}, {0, 0}, {30, 1}, {100, 1}};
    for (const auto &c : lines)
        EXPECT_NEAR(eval_timecurve(tc, c.frame), c.value, 1e-6) << c.frame;
    nurbs *sorted = timecurve_with({{0, 0}, {10, 1}, {20, 0.5}});
    for (const auto &c : {key{-3, 0}, key{5, 0.5}, key{15, 0.75}, key{25, 0.5}})
        EXPECT_NEAR(eval_timecurve(sorted, c.frame), c.value, 1e-6) << c.frame;
    nurbsdel(sorted);

    nurbs *plain = newnurbs(0, 0, 3, 0, 0, 2);
    plain->points[2] = hpoint{5, 5, 0, 1};
    EXPECT_EQ(eval_timecurve(plain, 0.5), 0.0);
    double f = -1;
    EXPECT_EQ(get_timecurve_key(plain, 0, &f, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(set_timecurve_key(plain, 0, 1, 1, 0, 0, 3), 0);
    EXPECT_EQ(set_timecurve_value(plain, 1, 1), nullptr);
    int32_t found = -1;
    EXPECT_EQ(timecurve_value_at(plain, 1, &found, nullptr, nullptr), 0.0);
    EXPECT_EQ(plain->points[2].wy, 5.0f);
    for (int32_t i : {-1, 3})
        EXPECT_EQ(get_timecurve_key(tc, i, &f, nullptr, nullptr, nullptr, nullptr), 0) << i;
    nurbsdel(plain);
    nurbsdel(tc);
}

TEST_F(TimecurveTest, SetValueFindsOrInsertsWithoutRescaling)
{
    nurbs *tc = timecurve_with({{0, 0.2}, {10, 0.6}});
    chknurbs(tc);
    const struct {
        double frame, value;
        std::vector<key> keys;
        int32_t index;
    } steps[] = {
        {10.00002, 0.8, {{0, 0.2}, {10, 0.8}}, 1},
        {-5, 0.1, {{-5, 0.1}, {0, 0.2}, {10, 0.8}}, 0},
        {20, 0.9, {{-5, 0.1}, {0, 0.2}, {10, 0.8}, {20, 0.9}}, 3},
        {5, 0.3, {{-5, 0.1}, {0, 0.2}, {5, 0.3}, {10, 0.8}, {20, 0.9}}, 2},
    };
    for (const auto &s : steps) {
        nurbsflags(tc, 0, NU_MARK_ALL);
        hpoint *p = set_timecurve_value(tc, s.frame, s.value);
        ASSERT_EQ(p, &tc->points[s.index]) << s.frame;
        EXPECT_EQ(tc->flags & NU_MARK_ALL, NU_MARK_ALL);
        expect_keys(tc, s.keys);
        EXPECT_EQ(tc->Target->knotv[KNOT_U].n, int32_t(s.keys.size()));
        chknurbs(tc);
    }
    // On a new curve the second of the coinciding keys takes a later frame.
    nurbs *fresh = new_timecurve(10, 2);
    EXPECT_EQ(set_timecurve_value(fresh, 30, 0.7), &fresh->points[1]);
    expect_keys(fresh, {{10, 0}, {30, 0.7}});
    nurbsdel(fresh);
    nurbsdel(tc);
}

TEST_F(TimecurveTest, ScalingValues)
{
    nurbs *tc = timecurve_with({{0, 0}, {10, 0.5}, {20, 1}});
    chknurbs(tc);
    scale_timecurve_values(tc, 0.5, 0.25);
    expect_keys(tc, {{0, 0.25}, {10, 0.5}, {20, 0.75}});
    EXPECT_EQ(tc->flags & NU_CHANGEBITS, NU_CHANGEBITS);
    chknurbs(tc);
    EXPECT_NEAR(eval_timecurve(tc, 20), 0.75, 1e-6);
    nurbsdel(tc);
}

TEST_F(TimecurveTest, InsertionOutsideTheKeysIsRefused)
{
    nurbs *tc = timecurve_with({{0, 0}, {10, 1}});
    for (int32_t index : {-1, 3}) {
        LogCapture log;
        double scale = -1, offset = -1;
        EXPECT_EQ(insert_frame_into_timecurve(tc, 5, index, 1, &scale, &offset), 0.0);
        EXPECT_EQ(scale, 1.0);
        EXPECT_EQ(offset, 0.0);
        EXPECT_EQ(log.text(), "insert_frame_into_timecurve: index " + std::to_string(index) +
                                  " out of range\n");
        expect_keys(tc, {{0, 0}, {10, 1}});
    }
    nurbsdel(tc);
}

// Companion entry insertion: the entries after the index move up, the new
// one has mode 3; nothing happens when the companion is already long enough.
TEST_F(TimecurveTest, CompanionEntryInsertion)
{
    const struct {
        int32_t index;
        std::vector<float> dins;  // din of each entry afterwards; -1 marks the new entry
    } cases[] = {
        {0, {-1, 0, 1, 2}},
        {1, {0, -1, 1, 2}},
        {3, {0, 1, 2, -1}},
    };
    for (const auto &c : cases) {
        nurbs *tc = timecurve_with({{0, 0}, {10, 0.3}, {20, 0.6}, {30, 1}});
        nurbsdel(tc->Target);
        tc->Target = newnurbs(0, 0, 3, 0, 0, 2);
        for (int32_t i = 0; i < 3; i++)
            tc->Target->points[i] = hpoint{float(i), 0, 0, 1};
        insert_frame_into_din_dout(tc, c.index);
        const nurbs *dd = tc->Target;
        ASSERT_EQ(dd->knotv[KNOT_U].n, 4);
        ASSERT_NE(dd->knotv[KNOT_U].knots, nullptr);
        for (int32_t i = 1; i < 6; i++)
            EXPECT_LE(dd->knotv[KNOT_U].knots[i - 1], dd->knotv[KNOT_U].knots[i]);
        for (int32_t i = 0; i < 4; i++) {
            if (c.dins[size_t(i)] < 0) {
                EXPECT_EQ(dd->points[i].wz, 3.0f) << c.index;
            } else {
                EXPECT_EQ(dd->points[i].wx, c.dins[size_t(i)]) << c.index << " " << i;
                EXPECT_EQ(dd->points[i].wz, 0.0f);
            }
        }
        // Long enough now: nothing more.
        insert_frame_into_din_dout(tc, 0);
        EXPECT_EQ(tc->Target->knotv[KNOT_U].n, 4);
        nurbsdel(tc);
    }
}

// Control points inserted or deleted by the editing operations keep the
// companion in step with the keys.
TEST_F(TimecurveTest, PointEditsKeepTheCompanionInStep)
{
    nurbs *tc = timecurve_with({{0, 0}, {10, 0.5}, {40, 1}}, 0);
    for (int32_t i = 0; i < 3; i++)
        set_timecurve_key(tc, i, tc->points[i].wx, tc->points[i].wy, 10 + i, 20 + i, 0);
    chknurbs(tc);
    // On the polygon between keys 1 and 2.
    EXPECT_EQ(nurbs_insert_poly(tc, 0, 0, 1.5, 0, 1), 1);
    ASSERT_EQ(tc->knotv[KNOT_U].n, 4);
    nurbs *dd = tc->Target;
    ASSERT_EQ(dd->knotv[KNOT_U].n, 4);
    const float want_din[4] = {10, 11, -1, 12};
    for (int32_t i = 0; i < 4; i++) {
        if (want_din[i] < 0)
            EXPECT_EQ(dd->points[i].wz, 3.0f);
        else
            EXPECT_EQ(dd->points[i].wx, want_din[i]) << i;
    }
    // The new key is at mode 3: the handler gives it derivatives; the rest
    // of the keys keep theirs.
    chknurbs(tc);
    double din = -1;
    get_timecurve_key(tc, 3, nullptr, nullptr, &din, nullptr, nullptr);
    EXPECT_EQ(din, 12);
    EXPECT_EQ(tc->Operator_nu->knotv[KNOT_U].n, 10);

    // Deleting key 1 deletes its entry.
    nurbs_delete_ctp(tc, 0, 0, 1);
    ASSERT_EQ(tc->Target->knotv[KNOT_U].n, 3);
    EXPECT_EQ(tc->Target->points[0].wx, 10.0f);
    EXPECT_EQ(tc->Target->points[1].wz, 3.0f);
    EXPECT_EQ(tc->Target->points[2].wx, 12.0f);
    chknurbs(tc);
    EXPECT_EQ(tc->Operator_nu->knotv[KNOT_U].n, 7);

    // The hook does nothing for other records.
    nurbs *plain = newnurbs(0, 0, 3, 0, 0, 2);
    nurbs *companion = newnurbs(0, 0, 2, 0, 0, 2);
    plain->Target = companion;
    timecurve_insert_din_dout(plain, 0);
    EXPECT_EQ(companion->knotv[KNOT_U].n, 2);
    nurbsdel(plain);
    nurbsdel(tc);
}
