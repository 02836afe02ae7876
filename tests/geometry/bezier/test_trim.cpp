/*
 * Takes small trim curves through the steps of trim handling: telling their direction, reversing
 * them, converting them to buffers of Bezier spans, listing them as nodes, and matching their
 * direction to the one their nesting level asks for. Local helpers build the curves, and the tests
 * delete them. A scoped allocator swap reaches the out-of-memory paths, whose messages are
 * captured and compared. Span buffers have to exist before the orientation walks run, since a
 * curve without one is passed over.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "bezier/trim.h"
#include "build/curveconnect.h"
#include "nurbs_testutil.h"

using nurbstest::LogCapture;
using nurbstest::make_curve;

namespace {

// An order-2 curve through the given (x, y) points, clamped uniform knots.
nurbs *polyline(const std::vector<std::pair<float, float>> &xy)
{
    const int n = int(xy.size());
    // Needs at least two points, because the knots divide by n - 1. Five points give 0, 0, 0.25,
    // 0.5, 0.75, 1, 1: n + 2 knots, as order 2 requires.
    std::vector<float> knots{0};
    for (int i = 0; i < n; i++)
        knots.push_back(float(i) / float(n - 1));
    knots.push_back(1);
    std::vector<hpoint> pts;
    for (auto [x, y] : xy)
        pts.push_back(hpoint{x, y, 0, 1});
    return make_curve(2, knots, pts);
}

// A closed square loop of side s at (x, y), counter-clockwise unless cw.
nurbs *square(float x, float y, float s, bool cw)
{
    // The first corner is repeated as a fifth point to close the loop, and both directions start
    // from that same corner.
    if (cw)
        return polyline({{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}, {x, y}});
    return polyline({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}});
}

// A periodic cubic through the wrapped points of a polygon.
nurbs *periodic_cubic(std::vector<std::pair<float, float>> xy)
{
    // The first three points are appended again, as many as the degree. Four corners become 7
    // points with 11 evenly spaced knots from -0.75 to 1.75, which puts the curve's domain, knots
    // 3 to 7, exactly on [0, 1].
    const int m = int(xy.size());
    for (int i = 0; i < 3; i++)
        xy.push_back(xy[size_t(i)]);
    const int n = int(xy.size());
    std::vector<float> knots;
    for (int i = 0; i < n + 4; i++)
        knots.push_back(float(i - 3) / float(m));
    std::vector<hpoint> pts;
    for (auto [x, y] : xy)
        pts.push_back(hpoint{x, y, 0, 1});
    return make_curve(4, knots, pts, true);
}

void *failing_alloc(void *, size_t)
{
    return nullptr;
}

// Makes trim allocations fail for the length of a scope. The destructor puts the previous function
// back even when a fatal assertion leaves the test early, so later tests can allocate again.
class FailingAlloc {
  public:
    FailingAlloc() : old_(set_trim_alloc_function(failing_alloc)) {}
    ~FailingAlloc() { set_trim_alloc_function(old_); }

  private:
    trim_alloc_function old_;
};

}  // namespace

TEST(TrimOrientation, Table)
{
    // Points that enclose no area are expected to give 1, so a curve has to turn counter-clockwise
    // to get 0. The arc below its chord shows why the chord matters: its cross products sum to -6
    // without the closing edge, which looks clockwise, and to 4 with it.
    struct Case {
        const char *what;
        std::vector<std::pair<float, float>> xy;
        int clockwise;
    } cases[] = {
        {"unit square counter-clockwise", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 0},
        {"unit square clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}}, 1},
        {"points on a line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 1},
        {"points on a line and back", {{0, 0}, {1, 1}, {2, 2}, {0, 0}}, 1},
        // Open curves are judged with their chord, wherever they lie.
        {"open arc above its chord, far from the origin", {{15, 5}, {15, 6}, {14, 6}, {13, 6}, {13, 5}}, 0},
        {"open arc below its chord", {{-15, 5}, {-15, 4}, {-13, 4}, {-13, 5}}, 0},
        {"open arc over its chord, clockwise", {{-15, 5}, {-15, 6}, {-13, 6}, {-13, 5}}, 1},
    };
    for (const Case &c : cases) {
        nurbs *nu = polyline(c.xy);
        EXPECT_EQ(iscurveclockwise(nu), c.clockwise) << c.what;
        nurbsdel(nu);
    }
}

TEST(TrimOrientation, PeriodicCurveCountsItsLoopOnce)
{
    // Wrapped copies beyond the repeat of the first point would add a
    // clockwise detour here; the test must stop at the repeat.
    nurbs *nu = periodic_cubic({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    EXPECT_EQ(iscurveclockwise(nu), 0);
    // The seven points now run 2 1 0 3 2 1 0 by corner, so the first one again repeats at index 4
    // and the loop before it is clockwise.
    reversecurveordering(nu, 0);
    EXPECT_EQ(iscurveclockwise(nu), 1);
    nurbsdel(nu);
}

TEST(TrimOrientation, NonCurvesAndFailedProjectionCountAsClockwise)
{
    EXPECT_EQ(iscurveclockwise(nullptr), 1);
    nurbs *patch = newnurbs(0, 2, 2, 0, 2, 2);
    EXPECT_EQ(iscurveclockwise(patch), 1);
    nurbsdel(patch);

    nurbs *ccw = square(0, 0, 1, false);
    LogCapture log;
    {
        FailingAlloc fail;
        EXPECT_EQ(getprojectedcurve(ccw->points, 5), nullptr);
        EXPECT_EQ(iscurveclockwise(ccw), 1);
    }
    // One line comes from the direct call, the other from the projection that the orientation test
    // asks for itself.
    EXPECT_EQ(log.text(), "getprojectedcurve: cannot allocate\ngetprojectedcurve: cannot allocate\n");
    float *xy = getprojectedcurve(ccw->points, 5);
    ASSERT_NE(xy, nullptr);
    // The projection is packed as x, y pairs: index 2 is the second point's x and index 5 the
    // third point's y. The caller releases the array with free.
    EXPECT_FLOAT_EQ(xy[2], 1);
    EXPECT_FLOAT_EQ(xy[5], 1);
    free(xy);
    nurbsdel(ccw);
}

TEST(TrimReverse, TwiceRestoresPointsKnotsTagsAndFlag)
{
    nurbs *nu = make_curve(3, {0, 0, 0, 0.2f, 0.7f, 1, 1, 1},
                           {{0, 0, 0, 1}, {1, 2, 3, 2}, {4, 1, 0, 1}, {5, 5, 1, 0.5f}, {7, 0, 2, 1}});
    nurbsnewtags(nu);
    nu->tags->data[1] = NETAG_TAGGED;
    const std::vector<hpoint> pts(nu->points, nu->points + 5);
    const std::vector<float> knots(nu->knotv[KNOT_U].knots, nu->knotv[KNOT_U].knots + 8);
    // The mark bits are left out of the saved flags because a reversal sets them; the other bits
    // must return to this value after two reversals.
    const uint32_t flags = nu->flags & ~NU_MARK_ALL;

    // Cleared first, so that finding the bits set afterwards proves the reversal set them.
    nu->flags &= ~NU_MARK_ALL;
    reversecurveordering(nu, 0);
    EXPECT_EQ(nu->flags & NU_MARK_ALL, NU_MARK_ALL);
    EXPECT_EQ(nu->flags & NU_REVERSED, (flags & NU_REVERSED) ^ NU_REVERSED);
    EXPECT_EQ(nu->points[0].wx, pts[4].wx);
    EXPECT_EQ(nu->points[1].w, pts[3].w);
    // Knots are mirrored within their range as well as reversed: 1 - 0.7 = 0.3 and 1 - 0.2 = 0.8.
    // Swapping the order alone would give 0.7 and 0.2 and change the curve's shape.
    EXPECT_FLOAT_EQ(nu->knotv[KNOT_U].knots[3], 0.3f);
    EXPECT_FLOAT_EQ(nu->knotv[KNOT_U].knots[4], 0.8f);
    EXPECT_EQ(nu->tags->data[3], NETAG_TAGGED);

    nu->flags &= ~NU_MARK_ALL;
    reversecurveordering(nu, 0);
    EXPECT_EQ(nu->flags & NU_MARK_ALL, NU_MARK_ALL);
    EXPECT_EQ(nu->flags & ~NU_MARK_ALL, flags);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(nu->points[i].wx, pts[size_t(i)].wx);
        EXPECT_EQ(nu->points[i].w, pts[size_t(i)].w);
    }
    // Points are swapped and come back bit for bit, but knots pass through two subtractions, so
    // they are compared with a tolerance.
    for (int i = 0; i < 8; i++)
        EXPECT_NEAR(nu->knotv[KNOT_U].knots[i], knots[size_t(i)], 1e-6);
    EXPECT_EQ(nu->tags->data[1], NETAG_TAGGED);
    nurbsdel(nu);
}

TEST(TrimReverse, RecursionAndRefusal)
{
    nurbs *a = square(0, 0, 1, false), *b = square(2, 0, 1, false), *c = square(0.2f, 0.2f, 0.5f, false),
          *d = polyline({{0, 0}, {1, 0}});
    // The three kinds of link are covered because a recursive reversal has to follow each of them.
    nurbslink(a, SLOT_NEXT, b, 1, 0);
    nurbslink(a, SLOT_IN, c, 1, 0);
    nurbslink(a, SLOT_LINK2, d, 1, 0);
    reversecurveordering(a, 1);
    for (nurbs *nu : {a, b, c, d})
        EXPECT_TRUE(nu->flags & NU_REVERSED);
    EXPECT_EQ(iscurveclockwise(b), 1);
    // Without recursion just this record turns back: its flag toggles off while its neighbour
    // keeps the earlier reversal.
    reversecurveordering(a, 0);
    EXPECT_FALSE(a->flags & NU_REVERSED);
    EXPECT_TRUE(b->flags & NU_REVERSED);

    // A patch is refused and nothing below it is touched.
    nurbs *patch = newnurbs(0, 2, 2, 0, 2, 2);
    nurbslink(patch, SLOT_NEXT, a, 1, 0);
    // A recognisable value and cleared mark bits make it visible if the refused call touches the
    // patch after all.
    patch->points[0].wx = 9;
    patch->flags &= ~NU_MARK_ALL;
    const uint32_t aflags = a->flags;
    LogCapture log;
    reversecurveordering(patch, 1);
    EXPECT_EQ(log.text(), "reversecurveordering: works only for Curves\n");
    EXPECT_EQ(patch->points[0].wx, 9);
    EXPECT_EQ(patch->flags & NU_MARK_ALL, 0u);
    EXPECT_EQ(a->flags, aflags);
    reversecurveordering(nullptr, 1);
    nurbsdel(patch);
    nurbsdel(a);
    nurbsdel(b);
    nurbsdel(c);
    nurbsdel(d);
}

TEST(TrimReverse, CurveConnectionReversesThroughIt)
{
    // Setting the hook returns the previous one, which serves here to read it. It is put back
    // before the assertion, so a failure cannot leave later tests without a hook.
    const curve_reverse_function fn = set_curve_reverse_function(nullptr);
    set_curve_reverse_function(fn);
    ASSERT_NE(fn, nullptr);
    nurbs *nu = square(0, 0, 1, false);
    fn(nu);
    EXPECT_EQ(iscurveclockwise(nu), 1);
    EXPECT_TRUE(nu->flags & NU_REVERSED);
    nurbsdel(nu);
}

TEST(TrimSpanBuffer, OpenCurveOnlyWithForce)
{
    // A cubic of 4 spans: 13 points, 5 boxes, 5 breaks.
    nurbs *nu = make_curve(4, {0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1},
                           {{0, 0, 5, 1}, {1, 2, 0, 1}, {2, -1, 0, 2}, {3, 3, 0, 1}, {4, 0, 0, 1}, {5, 1, 0, 1},
                            {6, 0, 0, 1}});
    // The view points into one block holding points, then boxes, then breaks. Four cubic spans
    // share their end points, giving 3 * 4 + 1 = 13 points; the fifth box is the union, and four
    // spans have five breaks.
    ray_bezier_view v;
    init_ray_bezier(nu, 0, 0);
    // A curve has no V direction of its own, so this field tells whether a span buffer exists,
    // with 0 for none.
    EXPECT_EQ(nu->knotv[KNOT_V].order, 0);
    EXPECT_EQ(ray_bezier_spans(nu, &v), 0);

    init_ray_bezier(nu, 0, 1);
    ASSERT_EQ(ray_bezier_spans(nu, &v), 1);
    EXPECT_EQ(nu->knotv[KNOT_V].order, 4);
    EXPECT_EQ(v.degree, 3);
    EXPECT_EQ(v.boxes - v.points, 3 * 13);
    EXPECT_EQ(v.breaks - v.boxes, 4 * 5);
    const float breaks[] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (int j = 0; j < 5; j++)
        EXPECT_FLOAT_EQ(v.breaks[j], breaks[j]);
    // End points as stored, z dropped; weights kept.
    EXPECT_FLOAT_EQ(v.points[0], 0);
    // The first point has z = 5, so a z that was kept would show up here in place of the weight.
    EXPECT_FLOAT_EQ(v.points[2], 1);
    EXPECT_FLOAT_EQ(v.points[3 * 12], 6);
    // Box 0 is the union of the span boxes, each of which holds its span's points.
    float u[4] = {1e20f, 1e20f, -1e20f, -1e20f};
    // Box 0 is the union, so span j has box j + 1. Its points start at index 3 * j: span 1 begins
    // at point 3, which is also the end of span 0. The small slack covers rounding in the
    // divisions made here.
    for (int j = 0; j < 4; j++) {
        const float *b = v.boxes + 4 * (j + 1);
        for (int i = 0; i <= 3; i++) {
            const float *p = v.points + 3 * (3 * j + i);
            EXPECT_LE(b[0], p[0] / p[2] + 1e-6f);
            EXPECT_GE(b[2], p[0] / p[2] - 1e-6f);
            EXPECT_LE(b[1], p[1] / p[2] + 1e-6f);
            EXPECT_GE(b[3], p[1] / p[2] - 1e-6f);
        }
        u[0] = std::min(u[0], b[0]), u[1] = std::min(u[1], b[1]);
        u[2] = std::max(u[2], b[2]), u[3] = std::max(u[3], b[3]);
    }
    // Exact comparison works because the union is made of the very same floats as the span boxes.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(v.boxes[i], u[i]);
    free_ray_bezier(nu, 0);
    EXPECT_EQ(nu->spanbuf, nullptr);
    EXPECT_EQ(nu->knotv[KNOT_V].order, 0);
    nurbsdel(nu);
}

TEST(TrimSpanBuffer, ClosedLoopsRecursionAndWorkingCopy)
{
    nurbs *a = square(0, 0, 1, false), *b = polyline({{2, 0}, {3, 0}}), *c = square(0.2f, 0.2f, 0.5f, true);
    nurbslink(a, SLOT_NEXT, b, 1, 0);
    nurbslink(a, SLOT_IN, c, 1, 0);
    // A closed curve without the closed-shape flag 0x200 is not a loop.
    nurbs *d = square(5, 5, 1, false);
    d->flags &= ~NU_BEZIER_CLOSED;
    nurbslink(c, SLOT_NEXT, d, 1, 0);
    a->scratch = nurbscopy(a, 0);
    // Counted after the working copy is made, so a drop by one shows that building the buffer
    // deletes the copy and does not merely unlink it.
    const int64_t live = nurbs_live_count();

    init_ray_bezier(a, 1, 0);
    EXPECT_EQ(a->scratch, nullptr);
    EXPECT_EQ(nurbs_live_count(), live - 1);
    // The value is 4 although the square has order 2: it matches the number of spans, not the
    // curve's order. The open neighbour gets no buffer, yet the walk goes on to the hole.
    EXPECT_EQ(a->knotv[KNOT_V].order, 4);
    EXPECT_EQ(b->knotv[KNOT_V].order, 0);
    EXPECT_EQ(c->knotv[KNOT_V].order, 4);
    EXPECT_EQ(d->knotv[KNOT_V].order, 0);

    // The recursive release also has to cope with the curves in the chain that never had a buffer.
    free_ray_bezier(a, 1);
    for (nurbs *nu : {a, b, c, d}) {
        EXPECT_EQ(nu->spanbuf, nullptr);
        EXPECT_EQ(nu->knotv[KNOT_V].order, 0);
    }

    LogCapture log;
    {
        // The buffers are already gone here, so the null pointer and zero order checked below show
        // that a failed build leaves no half-set state.
        FailingAlloc fail;
        init_ray_bezier(a, 0, 1);
    }
    EXPECT_EQ(log.text(), "init_ray_bezier: cannot allocate tmp space\n");
    EXPECT_EQ(a->spanbuf, nullptr);
    EXPECT_EQ(a->knotv[KNOT_V].order, 0);
    init_ray_bezier(nullptr, 1, 1);
    nurbsdel(a);
    nurbsdel(b);
    nurbsdel(c);
    nurbsdel(d);
}

TEST(TrimNodes, ArrayGrowsOnlyAndKeepsItsNodesOnFailure)
{
    trim_struct *first = get_trim_structs(8);
    ASSERT_NE(first, nullptr);
    const int32_t capacity = trim_structs_capacity();
    // The array is shared by the whole program and other tests may have enlarged it, so its
    // capacity has a lower bound here but no exact value.
    EXPECT_GE(capacity, 8);
    EXPECT_EQ(get_trim_structs(3), first);
    EXPECT_EQ(trim_structs_capacity(), capacity);

    LogCapture log;
    {
        FailingAlloc fail;
        EXPECT_EQ(get_trim_structs(capacity + 1), nullptr);
        // A request that fits needs no allocation, so it succeeds even now and shows that the
        // failed growth kept the old array. It also explains why a single line is logged.
        EXPECT_EQ(get_trim_structs(capacity), first);
    }
    EXPECT_EQ(log.text(), "get_trim_structs: cannot allocate trim structure space\n");
    EXPECT_EQ(trim_structs_capacity(), capacity);
}

TEST(TrimNodes, ListInDiscoveryOrder)
{
    // a -Next-> b, b -In-> c, a -In-> d, d -Next-> e; a -Link2-> f.
    nurbs *r[6];
    for (int i = 0; i < 6; i++)
        r[i] = square(float(i), 0, 1, false);
    nurbslink(r[0], SLOT_NEXT, r[1], 1, 0);
    nurbslink(r[1], SLOT_IN, r[2], 1, 0);
    nurbslink(r[0], SLOT_IN, r[3], 1, 0);
    nurbslink(r[3], SLOT_NEXT, r[4], 1, 0);
    nurbslink(r[0], SLOT_LINK2, r[5], 1, 0);
    // The count follows Link2 too, while the list leaves that record out. It is therefore an upper
    // bound for the nodes needed: 6 counted, 5 used.
    EXPECT_EQ(count_nurbs_records(r[0]), 6);
    EXPECT_EQ(count_nurbs_records(nullptr), 0);

    trim_struct *nodes = get_trim_structs(10);
    ASSERT_NE(nodes, nullptr);
    // Filling starts at the given index and leaves it one past the last node used: 2 + 5 = 7.
    int32_t index = 2;
    trim_struct *list = build_trim_list(r[0], nodes, &index);
    EXPECT_EQ(list, &nodes[2]);
    EXPECT_EQ(index, 7);
    // Next is followed before In at each record, so b and its inner c come ahead of d and e.
    const int order[] = {0, 1, 2, 3, 4};
    trim_struct *node = list;
    for (int i : order) {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->curve, r[i]);
        // The list is flat at this stage; children appear once the loops are nested.
        EXPECT_EQ(node->child, nullptr);
        node = node->next;
    }
    EXPECT_EQ(node, nullptr);

    // A negative start index is refused with null, as is an empty chain, which also leaves the
    // index alone.
    index = -1;
    EXPECT_EQ(build_trim_list(r[0], nodes, &index), nullptr);
    index = 0;
    EXPECT_EQ(build_trim_list(nullptr, nodes, &index), nullptr);
    EXPECT_EQ(index, 0);
    for (nurbs *nu : r)
        nurbsdel(nu);
}

TEST(TrimNodes, OrientationWalks)
{
    // An outer loop with a hole, both counter-clockwise, and a loop without
    // a span buffer beside them.
    nurbs *outer = square(0, 0, 1, false), *hole = square(0.25f, 0.25f, 0.5f, false),
          *open = polyline({{2, 0}, {3, 1}});
    // A tree built by hand: the hole hangs below the outer loop, and the open curve stands beside
    // it.
    trim_struct nodes[3] = {{outer, &nodes[2], &nodes[1]}, {hole, nullptr, nullptr}, {open, nullptr, nullptr}};
    init_ray_bezier(outer, 0, 0);
    init_ray_bezier(hole, 0, 0);
    // Set beforehand so that a walk that wrongly handles the unbuffered curve would be seen to
    // clear the mark.
    open->flags |= NU_TRIM_MISORIENTED;
    const uint32_t open_flags = open->flags;

    // Top level counter-clockwise: the hole should run clockwise and does not.
    orient_trim_tree(&nodes[0], 0);
    EXPECT_EQ(outer->flags & (NU_TRIM_MISORIENTED | NU_REVERSED), 0u);
    EXPECT_EQ(hole->flags & (NU_TRIM_MISORIENTED | NU_REVERSED), NU_TRIM_MISORIENTED | NU_REVERSED);
    EXPECT_EQ(open->flags, open_flags);
    // Top level clockwise: the outer loop disagrees, the hole agrees.
    orient_trim_tree(&nodes[0], 1);
    EXPECT_EQ(outer->flags & (NU_TRIM_MISORIENTED | NU_REVERSED), NU_TRIM_MISORIENTED | NU_REVERSED);
    // The hole agreeing now shows that the first walk only set flags. Had it turned the points,
    // the hole would run clockwise and disagree here.
    EXPECT_EQ(hole->flags & (NU_TRIM_MISORIENTED | NU_REVERSED), 0u);

    // The link walk reverses what disagrees.
    nurbslink(outer, SLOT_IN, hole, 1, 0);
    nurbslink(outer, SLOT_NEXT, open, 1, 0);
    orient_trim_links(outer, 1);
    EXPECT_EQ(iscurveclockwise(outer), 1);
    EXPECT_EQ(iscurveclockwise(hole), 0);
    // The tree walk had already set this flag, and a reversal toggles it. Finding it still set
    // shows that the walk ends by storing the required direction, whatever the flag was before.
    EXPECT_TRUE(outer->flags & NU_REVERSED);
    EXPECT_FALSE(hole->flags & NU_REVERSED);
    EXPECT_EQ(open->flags, open_flags);
    orient_trim_links(outer, 0);
    EXPECT_EQ(iscurveclockwise(outer), 0);
    EXPECT_EQ(iscurveclockwise(hole), 1);
    EXPECT_FALSE(outer->flags & NU_REVERSED);
    EXPECT_TRUE(hole->flags & NU_REVERSED);

    free_ray_bezier(outer, 1);
    nurbsdel(outer);
    nurbsdel(hole);
    nurbsdel(open);
}
