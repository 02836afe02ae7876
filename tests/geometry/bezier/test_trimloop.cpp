#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bezier/trim.h"
#include "bezier/trimloop.h"
#include "nurbs_testutil.h"

using nurbstest::LogCapture;
using nurbstest::make_curve;

namespace {

using XY = std::vector<std::pair<float, float>>;

// An order-2 curve through the points, clamped uniform knots over [0, scale].
nurbs *polyline(const XY &xy, float scale = 1)
{
    const int n = int(xy.size());
    std::vector<float> knots{0};
    for (int i = 0; i < n; i++)
        knots.push_back(scale * float(i) / float(n - 1));
    knots.push_back(scale);
    std::vector<hpoint> pts;
    for (auto [x, y] : xy)
        pts.push_back(hpoint{x, y, 0, 1});
    return make_curve(2, knots, pts);
}

// Counter-clockwise square of side s starting at its corner (x, y).
XY square(float x, float y, float s)
{
    return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}};
}

// The same square started at its far corner (x + s, y + s).
XY square_far(float x, float y, float s)
{
    return {{x + s, y + s}, {x, y + s}, {x, y}, {x + s, y}, {x + s, y + s}};
}

// A patch whose trims are the loops in list order (first on Trims, the rest
// on the first loop's Next chain). Owns its records.
struct TrimPatch {
    nurbs *patch = nullptr;
    std::vector<nurbs *> loops;

    explicit TrimPatch(const std::vector<nurbs *> &curves) : loops(curves)
    {
        patch = newnurbs(0, 2, 2, 0, 2, 2);
        if (!loops.empty()) {
            nurbslink(patch, SLOT_TRIMS, loops[0], 1, 0);
            for (size_t i = 1; i < loops.size(); i++)
                nurbslink(loops[0], SLOT_NEXT, loops[i], 1, 1);
        }
    }
    ~TrimPatch()
    {
        nurbsdel(patch);
        for (nurbs *nu : loops)
            nurbsdel(nu);
    }
    TrimPatch(const TrimPatch &) = delete;
    TrimPatch &operator=(const TrimPatch &) = delete;

    int index(const nurbs *nu) const
    {
        for (size_t i = 0; i < loops.size(); i++)
            if (loops[i] == nu)
                return int(i);
        return -1;
    }
    // "i(c c) j": each node's list index, its children in parentheses.
    std::string text(const trim_struct *level) const
    {
        std::string s;
        for (const trim_struct *n = level; n; n = n->next) {
            if (!s.empty())
                s += ' ';
            s += std::to_string(index(n->curve));
            if (n->child)
                s += '(' + text(n->child) + ')';
        }
        return s;
    }
    // The nesting tree as the update builds it.
    std::string tree()
    {
        trim_struct *nodes = get_trim_structs(count_nurbs_records(loops[0]));
        int32_t index = 0;
        trim_struct *head = build_trim_list(loops[0], nodes, &index);
        init_ray_bezier(loops[0], 1, 0);
        const std::string s = text(nest_trim_loops(head));
        free_ray_bezier(loops[0], 1);
        return s;
    }
    std::string flags(uint32_t bit) const
    {
        std::string s;
        for (nurbs *nu : loops)
            s += (nu->flags & bit) ? '1' : '0';
        return s;
    }
};

struct Case {
    const char *name;
    std::vector<XY> loops;
    std::vector<bool> open;  // loops given as open curves (not marked closed)
    bool reversed;           // first trim's orientation flag before the update
    const char *tree;
    const char *good;      // NU_GOODTRIM per loop after the update
    const char *oriented;  // orientation flag 0x20 per loop after the update
};

XY figure_eight(float x, float y)
{
    return {{x, y}, {x + 2, y + 2}, {x + 2, y}, {x, y + 2}, {x, y}};
}

const Case cases[] = {
    {"one loop", {square(0, 0, 1)}, {}, false, "0", "1", "0"},
    {"one loop, remembered flag", {square(0, 0, 1)}, {}, true, "0", "1", "1"},
    {"square, then two holes", {square(0, 0, 4), square(0.5f, 0.5f, 1), square(2, 2, 1)}, {}, false,
     "0(2 1)", "111", "011"},
    {"two holes, then the square", {square(0.5f, 0.5f, 1), square(2, 2, 1), square(0, 0, 4)}, {}, true,
     "2(0 1)", "111", "001"},
    {"three deep", {square(0, 0, 8), square(1, 1, 6), square(2, 2, 4), square(3, 3, 1)}, {}, false,
     "0(1(2(3)))", "1111", "0101"},
    {"side by side, holes listed first",
     {square(0.5f, 0.5f, 1), square(10.5f, 0.5f, 1), square(10, 0, 4), square(0, 0, 4)}, {}, false,
     "3(0) 2(1)", "1111", "1100"},
    // The later loop stands first on the level; the earlier one loses the
    // mark together with its hole.
    {"crossing on one level", {square(0, 0, 2), square(0.1f, 0.1f, 0.3f), square_far(1, 1, 2)}, {}, false,
     "2 0(1)", "001", "010"},
    {"crossing below its container", {square(0, 0, 2), square(1, 1, 2)}, {}, false, "0(1)", "10", "01"},
    {"crossing hole loses its own holes", {square(0, 0, 8), square(1, 1, 3), square(1.5f, 1.5f, 1),
     square_far(3, 3, 4)}, {}, false, "0(3 1(2))", "1001", "0101"},
    {"figure eight", {figure_eight(0, 0), square(5, 5, 1)}, {}, false, "1 0", "01", "00"},
    // A loop that lost its mark first on a level does not stop the checks of
    // the loops after it.
    {"level behind a figure eight", {square(0, 0, 2), square_far(1, 1, 2), figure_eight(10, 10)}, {}, false,
     "2 1 0", "010", "000"},
    {"open trim", {square(0, 0, 4), {{6, 0}, {7, 0}, {7, 1}}, square(1, 1, 1)}, {false, true, false}, false,
     "0(2) 1", "101", "001"},
    {"open first trim", {{{6, 0}, {7, 0}, {7, 1}}, square(0, 0, 4), square(1, 1, 1)}, {true, false, false}, true,
     "1(2) 0", "011", "110"},
};

TEST(TrimLoopUpdate, Configurations)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<nurbs *> curves;
        for (size_t i = 0; i < c.loops.size(); i++) {
            curves.push_back(polyline(c.loops[i]));
            if (i < c.open.size() && c.open[i])
                nurbsflags(curves.back(), 0, NU_BEZIER_CLOSED);
        }
        TrimPatch tp(curves);
        EXPECT_EQ(tp.tree(), c.tree);
        nurbsflags(curves[0], c.reversed ? NU_REVERSED : 0, c.reversed ? 0 : NU_REVERSED);
        nurbsflags(curves[0], NU_POINTS_CHANGED, NU_REDISPLAY);
        EXPECT_EQ(update_trims(tp.patch), 1);
        EXPECT_EQ(tp.flags(NU_GOODTRIM), c.good);
        EXPECT_EQ(tp.flags(NU_REVERSED), c.oriented);
        EXPECT_TRUE(curves[0]->flags & NU_REDISPLAY);
        for (nurbs *nu : curves) {
            EXPECT_EQ(nu->flags & NU_CHANGEBITS, 0u);
            EXPECT_EQ(nu->spanbuf, nullptr);  // buffers are freed again
        }
    }
}

// Loops of counter-clockwise control polygons: those expected clockwise are
// marked misoriented, the others not.
TEST(TrimLoopUpdate, MisorientationMarks)
{
    TrimPatch tp({polyline(square(0, 0, 4)), polyline(square(1, 1, 1))});
    tp.loops[0]->flags |= NU_REVERSED;
    ASSERT_EQ(update_trims(tp.patch), 1);
    EXPECT_EQ(tp.flags(NU_TRIM_MISORIENTED), "10");
}

TEST(TrimLoopUpdate, NothingChangedLeavesTheFlags)
{
    TrimPatch tp({polyline(square(0, 0, 2)), polyline(square(1, 1, 2))});
    ASSERT_EQ(update_trims(tp.patch), 1);
    EXPECT_EQ(tp.flags(NU_GOODTRIM), "10");
    // Unchanged trims: 1, and neither the marks nor 0x2000 are set again.
    nurbsflags(tp.loops[1], NU_GOODTRIM, 0);
    nurbsflags(tp.loops[0], 0, NU_REDISPLAY);
    EXPECT_EQ(update_trims(tp.patch), 1);
    EXPECT_EQ(tp.flags(NU_GOODTRIM), "11");
    EXPECT_FALSE(tp.loops[0]->flags & NU_REDISPLAY);
    // A change in a loop further down the chain brings all up to date.
    nurbsflags(tp.loops[1], NU_POINTS_CHANGED, 0);
    EXPECT_EQ(update_trims(tp.patch), 1);
    EXPECT_EQ(tp.flags(NU_GOODTRIM), "10");
}

TEST(TrimLoopUpdate, Refusals)
{
    EXPECT_EQ(update_trims(nullptr), 0);
    nurbs *curve = polyline(square(0, 0, 1));
    EXPECT_EQ(update_trims(curve), 0);  // not a patch
    nurbs *bare = newnurbs(0, 2, 2, 0, 2, 2);
    EXPECT_EQ(update_trims(bare), 0);  // no trims
    nurbsdel(bare);
    nurbsdel(curve);
}

void *failing_alloc(void *, size_t)
{
    return nullptr;
}

TEST(TrimLoopUpdate, NodeArrayFailureLeavesTrimsToALaterCall)
{
    std::vector<nurbs *> curves;
    const int count = trim_structs_capacity() + 1;
    for (int i = 0; i < count; i++)
        curves.push_back(polyline(square(float(3 * i), 0, 1)));
    TrimPatch tp(curves);
    nurbsflags(curves[0], NU_POINTS_CHANGED, NU_GOODTRIM);
    {
        LogCapture log;
        trim_alloc_function old = set_trim_alloc_function(failing_alloc);
        EXPECT_EQ(update_trims(tp.patch), 0);
        set_trim_alloc_function(old);
        EXPECT_EQ(log.text(), "get_trim_structs: cannot allocate trim structure space\n");
    }
    EXPECT_TRUE(curves[0]->flags & NU_POINTS_CHANGED);
    EXPECT_FALSE(curves[0]->flags & NU_GOODTRIM);
    EXPECT_EQ(update_trims(tp.patch), 1);
    EXPECT_EQ(tp.flags(NU_GOODTRIM), std::string(size_t(count), '1'));
}

TEST(TrimLoopPoint, Classification)
{
    nurbs *sq = polyline(square(0, 0, 1));
    nurbs *diamond = polyline({{1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 0}});
    init_ray_bezier(sq, 0, 0);
    init_ray_bezier(diamond, 0, 0);
    struct {
        nurbs *loop;
        float x, y;
        int32_t inside, on;
    } rows[] = {
        {sq, 0.5f, 0.5f, 1, 0},   {sq, 0.9f, 0.1f, 1, 0},   {sq, 0.0f, 0.5f, 0, 0},  // box edge: outside
        {sq, 0.5f, 1.0f, 0, 0},   {sq, 1.5f, 0.5f, 0, 0},   {diamond, 1, 0.7f, 1, 0},
        {diamond, 0.2f, 0.2f, 0, 0}, {diamond, 1.5f, 0.5f, 0, 1},  // on an edge inside the box
        {nullptr, 0.5f, 0.5f, 0, 0},
    };
    for (const auto &r : rows) {
        const float p[2]{r.x, r.y};
        int32_t on = 7;
        EXPECT_EQ(point_in_trim(p, r.loop, &on), r.inside) << r.x << ' ' << r.y;
        EXPECT_EQ(on, r.on) << r.x << ' ' << r.y;
    }
    // A loop without a span buffer holds nothing.
    nurbs *plain = polyline(square(0, 0, 1));
    const float p[2]{0.5f, 0.5f};
    EXPECT_EQ(point_in_trim(p, plain, nullptr), 0);
    free_ray_bezier(sq, 0);
    free_ray_bezier(diamond, 0);
    nurbsdel(sq);
    nurbsdel(diamond);
    nurbsdel(plain);
}

TEST(TrimLoopPoint, CurveInLoop)
{
    nurbs *loop = polyline(square(0, 0, 4));
    nurbs *diamond = polyline({{2, 0}, {4, 2}, {2, 4}, {0, 2}, {2, 0}});
    init_ray_bezier(loop, 0, 0);
    init_ray_bezier(diamond, 0, 0);
    struct {
        nurbs *loop;
        XY xy;
        float scale;
        int32_t inside;
    } rows[] = {
        {loop, square(1, 1, 1), 1, 1},
        {loop, square(1, 1, 1), 40, 1},  // knots far beyond [0, 1]
        {loop, square(1, 1, 1), 0.01f, 1},
        {loop, square(5, 5, 1), 1, 0},
        // Starts on the loop: the first sample off the boundary decides.
        {diamond, {{3, 1}, {2, 2}, {2.5f, 2.5f}, {3, 1}}, 1, 1},
        {diamond, {{3, 1}, {4, 0.5f}, {4, 0}, {3, 1}}, 1, 0},
        // Starts on the loop's box edge: outside, and that sample decides.
        {loop, {{0, 2}, {1, 2}, {1, 3}, {0, 2}}, 1, 0},
        // Entirely on the boundary: the last sample's answer (outside).
        {diamond, {{2, 0}, {4, 2}, {2, 4}, {0, 2}, {2, 0}}, 1, 0},
    };
    for (const auto &r : rows) {
        nurbs *c = polyline(r.xy, r.scale);
        EXPECT_EQ(curve_in_trim(c, r.loop), r.inside) << r.xy[1].first << " " << r.scale;
        nurbsdel(c);
    }
    free_ray_bezier(diamond, 0);
    nurbsdel(diamond);
    nurbs *c = polyline(square(1, 1, 1));
    EXPECT_EQ(curve_in_trim(c, nullptr), 0);
    EXPECT_EQ(curve_in_trim(nullptr, loop), 0);
    EXPECT_EQ(curve_in_trim(loop, c), 0);  // c has no span buffer
    nurbsdel(c);
    free_ray_bezier(loop, 0);
    nurbsdel(loop);
}

}  // namespace
