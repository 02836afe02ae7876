// Animations: the current frame, fixing key shapes, blending for a frame,
// rebuilding only on change, queries over trees, refusals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "build/animation.h"
#include "build/timecurve.h"
#include "core/hpoint.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "nurbs_testutil.h"

using nurbstest::LogCapture;
using nurbstest::make_curve;

namespace {

// An open quadratic with three points, the first at (x, y, 0).
nurbs *quadratic(float x, float y, float w = 1.0f)
{
    // Points are homogeneous, so x and y are stored multiplied by w and the projected curve stays
    // the same for any weight. quadratic(4, 2, 2) stores (8, 4, 0, 2), (10, 8, 0, 2), (12, 4, 0,
    // 2), which project to (4, 2), (5, 4), (6, 2).
    return make_curve(3, {0, 0, 0, 1, 1, 1},
                      {{x * w, y * w, 0, w}, {(x + 1) * w, (y + 2) * w, 0, w}, {(x + 2) * w, y * w, 0, w}});
}

// Copies the points by value, so the snapshot outlives later edits, re-blends and the release of
// nu.
std::vector<hpoint> points_of(const nurbs *nu)
{
    return std::vector<hpoint>(nu->points, nu->points + nurbspointcount(nu));
}

// Compares homogeneous components, weight included, so the same curve with rescaled weights counts
// as different.
void expect_points(const nurbs *nu, const std::vector<hpoint> &want, float tol = 1e-6f)
{
    // A count mismatch returns from this helper only, before the loop can read past the record's
    // points; the calling test carries on.
    ASSERT_EQ(nurbspointcount(nu), int32_t(want.size()));
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_NEAR(nu->points[i].wx, want[i].wx, tol) << i;
        EXPECT_NEAR(nu->points[i].wy, want[i].wy, tol) << i;
        EXPECT_NEAR(nu->points[i].wz, want[i].wz, tol) << i;
        EXPECT_NEAR(nu->points[i].w, want[i].w, tol) << i;
    }
}

// The expected blend is linear in all four homogeneous components: u = 0 gives a, u = 1 gives b.
// Half way between (0, 0, 0, 1) and (8, 4, 0, 2) lies (4, 2, 0, 1.5), which projects to x = 2.667,
// not to the midpoint 2 of the projected points. b needs at least as many points as a.
std::vector<hpoint> blend(const std::vector<hpoint> &a, const std::vector<hpoint> &b, float u)
{
    std::vector<hpoint> out;
    for (size_t i = 0; i < a.size(); i++)
        out.push_back({(1 - u) * a[i].wx + u * b[i].wx, (1 - u) * a[i].wy + u * b[i].wy,
                       (1 - u) * a[i].wz + u * b[i].wz, (1 - u) * a[i].w + u * b[i].w});
    return out;
}

// The current frame is one global value, not a property of anim. Setting it changes no geometry;
// the chknurbs call afterwards is what evaluates the animation for it.
void show(nurbs *anim, float frame)
{
    set_current_frame(frame);
    chknurbs(anim);
}

// The keys hang on Target and continue through Next2; the animation record itself is not counted.
int key_count(const nurbs *anim)
{
    int n = 0;
    for (const nurbs *k = anim->Target; k; k = k->Next2)
        n++;
    return n;
}

// An animation of a at frame 5 and b at frame 15 (a is the animation).
nurbs *two_key_animation(nurbs *a, nurbs *b)
{
    // The first fix turns a itself into the animation and returns it, so deleting the animation
    // releases a. b stays the caller's, who must still delete it.
    nurbs *anim = fix_nurbs_shape(nullptr, a, 5);
    show(anim, 5);
    fix_nurbs_shape(anim, b, 15);
    // Evaluating after each fix brings the time curve and key positions up to date; here it also
    // leaves the animation showing a at frame 5.
    show(anim, 5);
    return anim;
}

// Guards the state the tests share: the global current frame, the two failure hooks and the count
// of live records. Each test has to release whatever it makes, or TearDown reports it.
class AnimationEval : public ::testing::Test {
  protected:
    void SetUp() override
    {
        live_ = nurbs_live_count();
        set_current_frame(0);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, possibly with a failing hook still installed, so
        // both are cleared here for the next test.
        set_animation_alloc_hook(nullptr);
        set_animation_copy_hook(nullptr);
        set_current_frame(0);
        EXPECT_EQ(nurbs_live_count(), live_) << "records left alive";
    }
    int64_t live_ = 0;
};

TEST_F(AnimationEval, CurrentFrameIsRoundedAndPositionsClamped)
{
    const struct {
        float in, frame;
    } frames[] = {{2.5f, 3}, {2.49f, 2}, {-0.5f, 0}, {-0.51f, -1}, {7, 7}};
    // The expected values follow floor(f + 0.5): halves go up, so -0.5 becomes 0 while -0.51
    // becomes -1.
    for (const auto &c : frames) {
        set_current_frame(c.in);
        EXPECT_EQ(get_current_frame(), c.frame) << c.in;
    }
    const struct {
        double in, pos;
    } positions[] = {{1.7, 1}, {-0.2, 0}, {0.3, 0.3}};
    nurbs *nu = quadratic(0, 0);
    for (const auto &c : positions) {
        // Clearing the flags first lets the equality below prove that the setter raises this flag
        // and no other.
        nu->flags = 0;
        EXPECT_DOUBLE_EQ(shape_pos(nu, c.in, 1), c.pos);
        EXPECT_DOUBLE_EQ(nu->pos, c.pos);
        EXPECT_EQ(nu->flags, NU_KEYPOS_CHANGED);
    }
    nu->flags = 0;
    EXPECT_DOUBLE_EQ(animation_frame(nu, 12, 1), 12);
    EXPECT_EQ(nu->flags, NU_REDISPLAY | NU_FRAME_CHANGED);
    nu->flags = 0;
    EXPECT_DOUBLE_EQ(animation_timevalue(nu, 0.25, 1), 0.25);
    EXPECT_EQ(nu->flags, NU_REDISPLAY | NU_TIME_CHANGED);
    // A last argument of 0 only reads: the 99 is ignored and the 12 set above comes back.
    EXPECT_DOUBLE_EQ(animation_frame(nu, 99, 0), 12);
    EXPECT_EQ(shape_pos(nullptr, 0.5, 1), 0);
    EXPECT_EQ(animation_frame(nullptr, 1, 1), 0);
    nurbsdel(nu);
}

TEST_F(AnimationEval, FirstFixMakesAnAnimationShowingItsOnlyKey)
{
    nurbs *nu = quadratic(0, 0);
    // Set on the record before the fix to show that the key shape made from it does not inherit
    // the active mark.
    nu->flags |= NU_ACTIVE;
    const std::vector<hpoint> shape = points_of(nu);
    ASSERT_EQ(fix_nurbs_shape(nullptr, nu, 5), nu);
    EXPECT_EQ(nu->oper, Animation);
    ASSERT_TRUE(nu->Target);
    EXPECT_EQ(key_count(nu), 1);
    EXPECT_EQ(nu->Target->pos, 0);
    EXPECT_FALSE(nu->Target->flags & NU_ACTIVE);
    double x0, y0, x1, y1;
    // A single fix yields a time curve with two coinciding keys, both (5, 0). The second does not
    // survive as an extra one: after another fix the curve has two keys, not three.
    ASSERT_EQ(get_timecurve_key(nu->Operator_nu, 0, &x0, &y0, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(get_timecurve_key(nu->Operator_nu, 1, &x1, &y1, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(x0, 5);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(x1, 5);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(nu->Operator_nu->refcnt, 1);
    // At, before and after the only key's frame the shape must be the same.
    for (float f : {5.0f, 0.0f, 100.0f}) {
        show(nu, f);
        expect_points(nu, shape);
    }
    nurbsdel(nu);
}

TEST_F(AnimationEval, SecondFixBlendsHalfWayAtTheMiddleFrame)
{
    // Weight 2 makes the two shapes differ in w, so the blend of the weights is checked as well.
    nurbs *b = quadratic(4, 2, 2.0f);
    nurbs *a = quadratic(0, 0);
    const std::vector<hpoint> pa = points_of(a), pb = points_of(b);
    nurbs *anim = two_key_animation(a, b);
    double x, y;
    get_timecurve_key(anim->Operator_nu, 0, &x, &y, nullptr, nullptr, nullptr);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 0);
    get_timecurve_key(anim->Operator_nu, 1, &x, &y, nullptr, nullptr, nullptr);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 1);
    ASSERT_EQ(key_count(anim), 2);
    EXPECT_EQ(anim->Target->Next2->pos, 1);

    // frame, time value, shown: the blend weight of b
    const struct {
        float frame;
        double time;
        float u;
    } cases[] = {{10, 0.5, 0.5f}, {5, 0, 0}, {15, 1, 1}, {-20, 0, 0}, {40, 1, 1}};
    // Frame 10 is half way from 5 to 15, hence 0.5. Frames outside the keys hold the nearest end
    // value instead of extrapolating.
    for (const auto &c : cases) {
        show(anim, c.frame);
        EXPECT_NEAR(animation_timevalue(anim, 0, 0), c.time, 1e-6) << c.frame;
        expect_points(anim, blend(pa, pb, c.u), 1e-5f);
    }
    nurbsdel(b);
    nurbsdel(anim);
}

TEST_F(AnimationEval, RebuildsOnlyWhenTheFrameTheTimeCurveOrAKeyChanged)
{
    nurbs *b = quadratic(4, 2);
    nurbs *anim = two_key_animation(quadratic(0, 0), b);
    nurbsdel(b);
    show(anim, 8);
    // The counter runs across all animations, so the test compares differences from this start
    // value.
    const int64_t start = animation_rebuild_count();
    show(anim, 8);
    show(anim, 8.2f);  // the same frame once rounded
    EXPECT_EQ(animation_rebuild_count(), start);
    EXPECT_EQ(chkanimation(anim), 0);

    show(anim, 9);
    EXPECT_EQ(animation_rebuild_count(), start + 1);

    // An edited key re-blends at the same frame, with the new point.
    nurbs *key = anim->Target->Next2;
    hpoint p{10, 10, 0, 1};
    // The frame stays at 9 here, so the edited key alone has to trigger the next rebuild.
    ASSERT_EQ(nurbspoint(key, 0, 0, 0, &p, 1), 1);
    const std::vector<hpoint> before = points_of(anim);
    EXPECT_NE(chknurbs(anim), 0);
    EXPECT_EQ(animation_rebuild_count(), start + 2);
    EXPECT_NE(anim->points[0].wx, before[0].wx);
    show(anim, 9);
    EXPECT_EQ(animation_rebuild_count(), start + 2);

    // An edited time curve too.
    set_timecurve_key(anim->Operator_nu, 1, 11, 1, 0, 0, TC_MODE_NEW);
    // Again the same frame: only the new key at frame 11 in the time curve can cause the third
    // rebuild.
    show(anim, 9);
    EXPECT_EQ(animation_rebuild_count(), start + 3);
    nurbsdel(anim);
}

TEST_F(AnimationEval, KeyAtTheTimeValueIsShownAlone)
{
    nurbs *anim = fix_nurbs_shape(nullptr, quadratic(0, 0), 0);
    show(anim, 0);
    nurbs *b = quadratic(4, 2), *c = quadratic(8, 8);
    fix_nurbs_shape(anim, b, 10);
    fix_nurbs_shape(anim, c, 20);
    const std::vector<hpoint> pb = points_of(b);
    nurbsdel(b);
    nurbsdel(c);
    // Keys (0, 0), (10, 0.5), (20, 1): frame 10 is b's key exactly.
    show(anim, 10);
    EXPECT_NEAR(animation_timevalue(anim, 0, 0), 0.5, 1e-6);
    expect_points(anim, pb);
    // A time value within 0.0001 of a key's position is that key.
    animation_timevalue(anim, 0.5 - 0.00005, 1);
    chkanimation(anim);
    // A true blend at 0.49995 would weigh b with 0.9999 and put the first x at 3.9996 instead of
    // 4. That is 0.0004 off, far beyond the tolerance of 1e-6, so this passes only when the key is
    // shown alone.
    expect_points(anim, pb);
    nurbsdel(anim);
}

TEST_F(AnimationEval, FixAtAKeyFrameReplacesThatKey)
{
    nurbs *b = quadratic(4, 2), *c = quadratic(-3, 7, 0.5f);
    nurbs *anim = two_key_animation(quadratic(0, 0), b);
    nurbs *old_key = anim->Target->Next2;
    // An extra reference keeps the replaced key alive, so that its link and reference count can be
    // examined after the fix.
    nurbsref(old_key);
    fix_nurbs_shape(anim, c, 15);
    EXPECT_EQ(key_count(anim), 2);
    EXPECT_EQ(anim->Operator_nu->knotv[KNOT_U].n, 2);
    EXPECT_NE(anim->Target->Next2, old_key);
    EXPECT_EQ(old_key->Next2, nullptr);  // unlinked, not left pointing into the chain
    // Only the test's own reference is left; the animation has given up its hold.
    EXPECT_EQ(old_key->refcnt, 1);
    nurbsdel(old_key);
    show(anim, 15);
    expect_points(anim, points_of(c));
    nurbsdel(b);
    nurbsdel(c);
    nurbsdel(anim);
}

TEST_F(AnimationEval, EarlierFixIsShownAtItsFrame)
{
    // After a first fix at 15, a fix at 5 must not land on the same time
    // position as the first key.
    nurbs *a = quadratic(0, 0), *b = quadratic(4, 2);
    const std::vector<hpoint> pa = points_of(a), pb = points_of(b);
    nurbs *anim = fix_nurbs_shape(nullptr, a, 15);
    show(anim, 15);
    fix_nurbs_shape(anim, b, 5);
    // The chain keeps the order of fixing while pos follows the frames: a, fixed first but at 15,
    // moves to 1, and b at frame 5 gets 0.
    EXPECT_EQ(anim->Target->pos, 1);
    EXPECT_EQ(anim->Target->Next2->pos, 0);
    show(anim, 5);
    expect_points(anim, pb);
    show(anim, 15);
    expect_points(anim, pa);
    nurbsdel(b);
    nurbsdel(anim);
}

TEST_F(AnimationEval, SubRecordsAreBlendedLevelByLevel)
{
    nurbs *a = quadratic(0, 0), *b = quadratic(4, 2);
    nurbs *an = make_curve(2, {0, 0, 1, 1}, {{0, 0, 1, 1}, {1, 0, 1, 1}});
    nurbs *bn = make_curve(2, {0, 0, 1, 1}, {{0, 2, 1, 1}, {3, 2, 1, 1}});
    // The link holds a reference of its own, so the test can delete an and bn below while the keys
    // keep them.
    nurbslink(a, SLOT_NEXT, an, 1, 0);
    nurbslink(b, SLOT_NEXT, bn, 1, 0);
    const std::vector<hpoint> pan = points_of(an), pbn = points_of(bn);
    nurbsdel(an);
    nurbsdel(bn);
    nurbs *anim = two_key_animation(a, b);
    show(anim, 10);
    ASSERT_TRUE(anim->Next);
    EXPECT_EQ(anim->Next->oper, Nonoperator);
    // Half way between (0, 0), (1, 0) and (0, 2), (3, 2) the sub-record runs from (0, 1) to (2,
    // 1).
    expect_points(anim->Next, blend(pan, pbn, 0.5f), 1e-5f);
    EXPECT_EQ(anim->Next->Next, nullptr);

    // Without sub-records in the keys the blended ones go.
    for (nurbs *key = anim->Target; key; key = key->Next2) {
        nurbslink(key, SLOT_NEXT, nullptr, 1, 0);
    }
    show(anim, 11);
    EXPECT_EQ(anim->Next, nullptr);
    nurbsdel(b);
    nurbsdel(anim);
}

// A tag list of nu: the main array with point 1 tagged, then the switched-on
// set "setC" with every point.
void tag_points(nurbs *nu)
{
    // The list is assigned directly and nothing already on nu is released, so nu must have no tags
    // yet.
    const int32_t n = nurbspointcount(nu);
    nu->tags = newnetag(n);
    setnetagpoint(nu->tags, 1, NETAG_TAGGED, 0);
    netag *set = newnetag(n);
    // Copies four characters without a terminator; readers must limit the length to four, as the
    // test does.
    std::memcpy(set->name, "setC", 4);
    set->flags = 1;
    setnetagall(set, NETAG_TAGGED, 0);
    nu->tags->next = set;
}

TEST_F(AnimationEval, TagsStayWhileTheBlendKeepsThePointCount)
{
    nurbs *a = quadratic(0, 0), *b = quadratic(4, 2);
    nurbs *anim = two_key_animation(a, b);
    tag_points(anim);
    // The sub-record's tags too.
    nurbs *sub = make_curve(2, {0, 0, 1, 1}, {{0, 0, 1, 1}, {1, 0, 1, 1}});
    for (nurbs *key = anim->Target; key; key = key->Next2)
        nurbslink(key, SLOT_NEXT, sub, 1, 0);
    nurbsdel(sub);
    // The blended sub-record exists only after an evaluation, so this must come before it can be
    // tagged.
    show(anim, 10);
    ASSERT_TRUE(anim->Next);
    tag_points(anim->Next);
    // Covers a true blend at 11 and a key shown alone at 5 and 15; tags have to survive both.
    for (float frame : {11.0f, 5.0f, 15.0f}) {
        show(anim, frame);
        for (nurbs *nu : {anim, anim->Next}) {
            ASSERT_TRUE(nu->tags) << frame;
            EXPECT_EQ(countnetag(nu->tags), 1) << frame;
            ASSERT_TRUE(nu->tags->next) << frame;
            EXPECT_EQ(std::string(nu->tags->next->name, 4), "setC") << frame;
            EXPECT_EQ(countnetag(nu->tags->next), nurbspointcount(nu)) << frame;
        }
    }
    // A key of four points makes the blend of four: three tag bytes no
    // longer say which point is which, and go.
    nurbs *c = make_curve(3, {0, 0, 0, 0.5f, 1, 1, 1},
                          {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1}});
    // c has one more knot inside its range, hence four points against b's three. Frame 20 lies
    // between b at 15 and c at 25, so both shapes take part in the blend.
    fix_nurbs_shape(anim, c, 25);
    show(anim, 20);
    EXPECT_EQ(nurbspointcount(anim), 4);
    EXPECT_EQ(anim->tags, nullptr);
    nurbsdel(c);
    nurbsdel(b);
    nurbsdel(anim);
}

TEST_F(AnimationEval, QueriesOverTrees)
{
    nurbs *root = quadratic(0, 0);
    nurbs *anim = fix_nurbs_shape(nullptr, quadratic(1, 1), 3);
    nurbs *other = quadratic(2, 2);
    nurbslink(root, SLOT_IN, anim, 1, 0);
    nurbsdel(anim);
    nurbs *key = anim->Target;

    // Starts as an unrelated record, so the checks notice if a call leaves the result unwritten.
    nurbs *found = other;
    EXPECT_EQ(find_animation(root, key, &found), 1);
    EXPECT_EQ(found, anim);
    EXPECT_EQ(find_animation(root, anim, &found), 1);
    EXPECT_EQ(found, anim);
    // The return value says whether the record is in the tree, found which animation it belongs
    // to. root is in the tree but under no animation, giving 1 and null; other is not in the tree,
    // giving 0 and null.
    EXPECT_EQ(find_animation(root, root, &found), 1);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(find_animation(root, other, &found), 0);
    EXPECT_EQ(found, nullptr);

    EXPECT_EQ(is_key_shape(anim, key), 1);
    // The animation record counts as one of its own key shapes, whereas a plain record does not,
    // as the check on root shows.
    EXPECT_EQ(is_key_shape(anim, anim), 1);
    EXPECT_EQ(is_key_shape(anim, other), 0);
    EXPECT_EQ(is_key_shape(root, root), 0);

    nurbs *prev = nullptr;
    EXPECT_EQ(find_key_shape(anim, 0.00005, &prev), key);
    // For the first key the predecessor is the animation itself, whose Target holds the key.
    EXPECT_EQ(prev, anim);
    EXPECT_EQ(find_key_shape(anim, 0.5, &prev), nullptr);

    // Frame ranges: none in a plain tree; the union over two animations.
    float first, last;
    EXPECT_EQ(animation_frame_range(other, &first, &last), 0);
    // With no animation found the range stays empty, first above last, so a minimum and maximum
    // taken from it need no special case.
    EXPECT_EQ(first, FLT_MAX);
    EXPECT_EQ(last, -FLT_MAX);
    nurbs *second = fix_nurbs_shape(nullptr, quadratic(5, 5), 40);
    nurbs *s2 = quadratic(6, 6);
    fix_nurbs_shape(second, s2, 60);
    nurbsdel(s2);
    nurbs *s3 = quadratic(6, 6);
    fix_nurbs_shape(anim, s3, 10);
    nurbsdel(s3);
    nurbslink(root, SLOT_NEXT, second, 1, 0);
    nurbsdel(second);
    chknurbs(anim);
    chknurbs(second);
    EXPECT_EQ(animation_frame_range(root, &first, &last), 1);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 60);

    // Removing keys and dropping the animation.
    EXPECT_EQ(remove_key_shape(anim, 0), 1);
    EXPECT_EQ(key_count(anim), 1);
    // The remaining key keeps its position 1; it is not moved to 0 when it becomes the only one.
    EXPECT_EQ(anim->Target->pos, 1);
    EXPECT_EQ(remove_key_shape(anim, 0.3), 0);
    show(anim, 20);
    const std::vector<hpoint> shown = points_of(anim);
    drop_animation(anim);
    EXPECT_EQ(anim->oper, Nonoperator);
    EXPECT_EQ(anim->Target, nullptr);
    EXPECT_EQ(anim->Operator_nu, nullptr);
    // Dropping the animation removes the keys and the time curve but leaves the geometry last
    // shown.
    expect_points(anim, shown);
    drop_animation(root);
    EXPECT_EQ(root->oper, Nonoperator);
    nurbsdel(other);
    nurbsdel(root);
}

TEST_F(AnimationEval, UnfixFramesKeepsThePresentShapeAtTheFirstFrame)
{
    nurbs *anim = fix_nurbs_shape(nullptr, quadratic(0, 0), 0);
    show(anim, 0);
    std::vector<std::vector<hpoint>> shapes;
    for (int i = 1; i <= 3; i++) {
        nurbs *s = quadratic(float(3 * i), float(i));
        shapes.push_back(points_of(s));
        fix_nurbs_shape(anim, s, 10 * i);
        nurbsdel(s);
        show(anim, 0);
    }
    show(anim, 10);
    const std::vector<hpoint> at10 = points_of(anim);
    expect_points(anim, shapes[0], 1e-5f);
    // The end of the range is exclusive: the key at 30 stays. Of four keys two go, and the present
    // shape is fixed anew at 10, which makes three.
    EXPECT_EQ(unfix_frames(anim, 10, 30), 2);  // the keys at 10 and 20
    EXPECT_EQ(key_count(anim), 3);
    EXPECT_EQ(anim->Operator_nu->knotv[KNOT_U].n, 3);
    // Going to another frame first forces a fresh evaluation at 10 instead of checking geometry
    // that was merely left in place.
    show(anim, 20);
    show(anim, 10);
    expect_points(anim, at10, 1e-5f);
    show(anim, 30);
    expect_points(anim, shapes[2], 1e-5f);
    nurbsdel(anim);
}

nurbs *no_record(int32_t, int32_t)
{
    return nullptr;
}

nurbs *no_copy(const nurbs *, int32_t)
{
    return nullptr;
}

TEST_F(AnimationEval, Refusals)
{
    nurbs *nu = quadratic(0, 0);
    {
        LogCapture log;
        set_animation_copy_hook(no_copy);
        // When the key cannot be copied the record still comes back, unchanged and no animation.
        EXPECT_EQ(fix_nurbs_shape(nullptr, nu, 5), nu);
        EXPECT_EQ(log.text(), "fix_nurbs_shape: couldn't allocate copy for frame 5.000000\n");
        EXPECT_EQ(nu->oper, Nonoperator);
        EXPECT_EQ(nu->Target, nullptr);
        set_animation_copy_hook(nullptr);
    }
    EXPECT_EQ(fix_nurbs_shape(nullptr, nullptr, 5), nullptr);

    // A blended sub-record that cannot be made is left out.
    nurbslink(nu, SLOT_NEXT, quadratic(3, 3), 1, 0);
    nurbsdel(nu->Next);
    nurbs *b = quadratic(1, 1);
    nurbslink(b, SLOT_NEXT, quadratic(4, 4), 1, 0);
    nurbsdel(b->Next);
    nurbs *anim = fix_nurbs_shape(nullptr, nu, 0);
    // The animation's own blended sub-record is the copy's; remove it so
    // that the blend has to make one.
    nurbslink(anim, SLOT_NEXT, nullptr, 1, 0);
    fix_nurbs_shape(anim, b, 10);
    nurbsdel(b);
    {
        LogCapture log;
        // Only new records fail here, so the main curve is still evaluated and just its sub-record
        // is missing.
        set_animation_alloc_hook(no_record);
        show(anim, 5);
        EXPECT_EQ(log.text(), "rec_eval_animation: cannot allocate nu\n");
        EXPECT_EQ(anim->Next, nullptr);
        set_animation_alloc_hook(nullptr);
    }
    // A different frame is needed, since checking frame 5 again would not rebuild.
    show(anim, 6);
    EXPECT_NE(anim->Next, nullptr);

    // Keys without compatible copies leave the geometry as it was.
    nurbs *x = quadratic(0, 0), *y = quadratic(1, 1);
    nurbs *result = quadratic(9, 9);
    const std::vector<hpoint> kept = points_of(result);
    {
        LogCapture log;
        // x and y are fresh records handed straight to the blend, without the evaluation of an
        // animation that would prepare them. The result comes back with its points untouched.
        EXPECT_EQ(rec_eval_animation(result, x, y, 0.5), result);
        EXPECT_EQ(log.text(), "rec_eval_animation: no compatible copy\n");
    }
    expect_points(result, kept);
    EXPECT_EQ(rec_eval_animation(result, nullptr, nullptr, 0.5), nullptr);
    nurbsdel(x);
    nurbsdel(y);
    nurbsdel(result);
    nurbsdel(anim);
}

}  // namespace
