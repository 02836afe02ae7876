// The axis record, its drawing and picking, and the "axis" entity's
// operations, with recording stand-ins for the drawing and the candidates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "entities/axis.h"
#include "entities/grid.h"
#include "entity_stubs.h"
#include "framework/entity.h"
#include "framework/property.h"
#include "linalg/matrix4.h"
#include "recording_win3d.h"

namespace {

// Owns one axis for the length of a test and frees it even when an ASSERT leaves the test early.
// The conversion lets it stand where an axis pointer is expected. Pass it on as that pointer: a
// copy of the struct would free the same axis a second time.
struct axis_ptr {
    axis *a = make_axis();
    ~axis_ptr() { free_axis(a); }
    axis *operator->() { return a; }
    operator axis *() { return a; }
};

TEST(AxisRecord, NewAxisIsHiddenWithItsInverseStale)
{
    axis_ptr a;
    ASSERT_NE(a.a, nullptr);
    EXPECT_EQ(a->frame.flags, 0x1003u);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(a->frame.traf[i], matrix4identity[i]);
        EXPECT_EQ(a->frame.home[i], matrix4identity[i]);
    }
    clear_recording();
    draw_axis(a);
    EXPECT_TRUE(recorded().lines.empty());
    matrix4 pix;
    matrix4scale(pix, 100, 100, 100);
    // Pixel (50, 0) lies exactly on the x axis, which this matrix maps to (0, 0)-(100, 0). The
    // miss therefore comes from the axis being hidden, not from distance.
    const float pixel[2] = {50, 0};
    EXPECT_EQ(pick_axis(a, pix, nullptr, pixel), 0);
}

TEST(AxisRecord, CoordinateSystemBitMarksTheAxisChanged)
{
    axis_ptr a;
    a->frame.flags = 0;
    const struct {
        uint32_t set, clear, want;
    } cases[] = {
        {AXIS_VISIBLE, 0, AXIS_VISIBLE},
        {AXIS_COORD_SYSTEM, 0, AXIS_VISIBLE | AXIS_COORD_SYSTEM | 0x1001},
        {0, 0x1001, AXIS_VISIBLE | AXIS_COORD_SYSTEM},
        {0, AXIS_COORD_SYSTEM, AXIS_VISIBLE | 0x1001},
    };
    // The rows run in order on one axis, so each expected value builds on the flags left by the
    // row before. Setting or clearing AXIS_COORD_SYSTEM brings in 0x1001, while AXIS_VISIBLE alone
    // does not. The third row takes 0x1001 away so that the fourth can show it coming back.
    for (const auto &c : cases)
        EXPECT_EQ(axis_flags(a, c.set, c.clear), c.want);
    EXPECT_EQ(axis_flags(nullptr, 1, 0), 0u);
}

TEST(AxisRecord, PrintsFlagsAndMatrices)
{
    axis_ptr a;
    testing::internal::CaptureStdout();
    print_axis(a);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("axis flags 1003\naxis traf\n", 0), 0u) << out;
    EXPECT_NE(out.find("axis itraf\n"), std::string::npos);
}

TEST(AxisDrawing, MatrixHasUnitAxesAndTheTranslation)
{
    axis_ptr a;
    matrix4 m, out;
    matrix4scale(m, 2, 3, 0);
    m[3] = 1;
    m[7] = -2;
    m[11] = 5;
    axis_matrix_io(a, SLOT_TRAF, 1, m);
    // The columns of m have lengths 2, 3 and 0. The first two are divided by their length, which
    // gives 1 on the diagonal, and the translation in elements 3, 7 and 11 passes through
    // unscaled.
    axis_matrix(a, out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[5], 1.0f);
    EXPECT_EQ(out[10], 0.0f); // a zero column stays zero
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[7], -2.0f);
    EXPECT_EQ(out[11], 5.0f);
}

TEST(AxisDrawing, VisibleAxisDrawsThreeLinesAndLabelsAsCoordinateSystem)
{
    axis_ptr a;
    axis_flags(a, AXIS_VISIBLE, 0);
    clear_recording();
    draw_axis(a);
    ASSERT_EQ(recorded().lines.size(), 3u);
    EXPECT_TRUE(recorded().texts.empty());
    for (int i = 0; i < 3; i++) {
        const auto &l = recorded().lines[size_t(i)];
        EXPECT_EQ(l.colour, Pixel(200 + i));
        ASSERT_EQ(l.points.size(), 2u);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(l.points[0][k], 0.0f);
            EXPECT_EQ(l.points[1][k], k == i ? 1.0f : 0.0f);
        }
    }
    // The labels depend on the coordinate system bit; the plain visible axis above drew none.
    // Selecting in the same call moves the colours up by 10, so the y line becomes 200 + 10 + 1 =
    // 211.
    axis_flags(a, AXIS_COORD_SYSTEM | PLACED_SELECTED, 0);
    clear_recording();
    draw_axis(a);
    ASSERT_EQ(recorded().texts.size(), 3u);
    EXPECT_EQ(recorded().texts[0].text, "x");
    EXPECT_EQ(recorded().texts[2].text, "z");
    EXPECT_EQ(recorded().lines[1].colour, Pixel(211));
}

TEST(AxisDrawing, PickHitsTheFirstLineNearThePointer)
{
    axis_ptr a;
    axis_flags(a, AXIS_VISIBLE, 0);
    matrix4 pix;
    matrix4scale(pix, 100, 100, 100);
    const struct {
        float x, y;
        int hit;
    } cases[] = {{50, 3, 1}, {3, 50, 1}, {50, 7, 0}, {120, 0, 0}};
    // In pixels the x axis runs from (0, 0) to (100, 0) and the y axis from (0, 0) to (0, 100). A
    // pointer 3 pixels beside either one hits, 7 pixels beside misses, and (120, 0) is in line
    // with the x axis but 20 pixels past its end. A hit enters a single candidate.
    for (const auto &c : cases) {
        recorded_candidates().clear();
        const float pixel[2] = {c.x, c.y};
        EXPECT_EQ(pick_axis(a, pix, nullptr, pixel), c.hit) << c.x << " " << c.y;
        EXPECT_EQ(recorded_candidates().size(), size_t(c.hit));
    }
}

// Each test gets a fresh axis in cell 0, where the entity's operations look for it. The class
// itself is shared, since make_axis_entity returns the same pointer on later calls, so TearDown
// releases just the data.
struct AxisEntity : testing::Test {
    entity *cls = make_axis_entity();
    opdata data{};
    void SetUp() override
    {
        set_snap_point_to_grid(snap_point_to_grid);
        ASSERT_NE(cls, nullptr);
        clear_opdata(&data);
        data.cell[0].p = make_axis();
    }
    void TearDown() override { cls->free_data(&data); }
    axis *a() { return static_cast<axis *>(data.cell[0].p); }
    entity_property *prop(const char *name)
    {
        // ASSERT_NE cannot be used in a function that returns a value, so a missing property is
        // reported by name with EXPECT_NE.
        entity_property *ep = find_entity_property(cls, property_id(name));
        EXPECT_NE(ep, nullptr) << name;
        return ep;
    }
};

TEST_F(AxisEntity, ClassAndProperties)
{
    EXPECT_EQ(make_axis_entity(), cls);
    EXPECT_STREQ(cls->name, "axis");
    EXPECT_EQ(cls->priority, 6);
    for (const char *name : {"selection", "get_key_position", "set_key_position",
                             "transformation", "trans_edit", "reset_traf", "get_snap", "set_snap"})
        prop(name);
    // The grid entity has both of these properties; the axis entity must not answer to them.
    for (const char *name : {"setaxis", "undo"})
        EXPECT_EQ(find_entity_property(cls, add_property(name)), nullptr) << name;
}

TEST_F(AxisEntity, GetSnapIsAlwaysAFrame)
{
    grid *g = new_grid();
    // The grid handed in snaps on all three axes. A result of 3 thus shows that active snapping
    // does not change the kind, unlike the grid entity, which reports 4 once its own snapping is
    // on.
    const int32_t snap[3] = {1, 1, 1};
    set_grid_snap(g, snap);
    set_grid_snapon(g, 1);
    matrix4 m;
    int32_t kind = 0;
    grid *where = g;
    opcell cells[10] = {};
    cells[OP_ARG].p = m;
    cells[OP_ARG + 1].p = &kind;
    cells[OP_ARG + 2].p = &where;
    prop("get_snap")->op(&data, cells);
    EXPECT_EQ(kind, 3);
    free_grid(g);
}

TEST_F(AxisEntity, SetSnapKinds)
{
    matrix4 snap;
    matrix4rotatez(snap, 0.5f);
    snap[3] = 0.3f;
    snap[7] = 0.6f;
    grid *g = new_grid();
    const int32_t on[3] = {1, 1, 1};
    set_grid_snap(g, on);
    set_grid_snapon(g, 1);
    const struct {
        int32_t kind;
        float want[16];
    } cases[] = {
        // 1: the snap matrix's translation only.
        {1, {1, 0, 0, 0.3f, 0, 1, 0, 0.6f, 0, 0, 1, 0, 0, 0, 0, 1}},
        // 3: the whole snap matrix.
        {3, {snap[0], snap[1], 0, 0.3f, snap[4], snap[5], 0, 0.6f, 0, 0, 1, 0, 0, 0, 0, 1}},
        // 4: the axis's own translation (0.1, 0.2, 0) snapped to steps of 0.25.
        {4, {1, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1, 0, 0, 0, 0, 1}},
        // 6: the snap matrix's rotation at the snapped translation.
        {6, {snap[0], snap[1], 0, 0, snap[4], snap[5], 0, 0.25f, 0, 0, 1, 0, 0, 0, 0, 1}},
        // others: nothing.
        {2, {1, 0, 0, 0.1f, 0, 1, 0, 0.2f, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    // Every case starts again from the translation (0.1, 0.2, 0), because set_snap overwrites
    // traf. In steps of 0.25 that is 0.4 and 0.8 steps, which round to 0 and 1, hence 0 and 0.25
    // for kinds 4 and 6. Kinds 1 and 3 keep 0.3 and 0.6 although the grid is active; snapped they
    // would be 0.25 and 0.5.
    for (const auto &c : cases) {
        matrix4 start;
        matrix4translate(start, 0.1f, 0.2f, 0);
        axis_matrix_io(a(), SLOT_TRAF, 1, start);
        opcell cells[10] = {};
        cells[OP_ARG].p = snap;
        cells[OP_ARG + 1].i = c.kind;
        cells[OP_ARG + 2].p = g;
        prop("set_snap")->op(&data, cells);
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(a()->frame.traf[i], c.want[i], 1e-6) << "kind " << c.kind << " at " << i;
    }
    free_grid(g);
}

TEST_F(AxisEntity, KeyPositionAndResetTraf)
{
    opcell cells[10] = {};
    cells[OP_ARG].i = 2;
    cells[OP_ARG + 1].d = -4;
    prop("set_key_position")->op(&data, cells);
    EXPECT_EQ(a()->frame.traf[11], -4.0f);
    EXPECT_EQ(a()->frame.flags & 0x1003, 0x1003u);
    // Index i writes element 4 * i + 3 of traf, so index 2 went to element 11. Index 3 would reach
    // element 15, the homogeneous 1 of the matrix, and has to be ignored.
    cells[OP_ARG].i = 3;
    cells[OP_ARG + 1].d = 8;
    prop("set_key_position")->op(&data, cells);
    EXPECT_EQ(a()->frame.traf[15], 1.0f);
    prop("reset_traf")->op(&data, nullptr);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(a()->frame.traf[i], matrix4identity[i]);
}

TEST_F(AxisEntity, CopiesAndUndoSnapshotsAreDeep)
{
    opdata copy;
    clear_opdata(&copy);
    cls->copy_data(&copy, &data, 1);
    ASSERT_NE(copy.cell[0].p, nullptr);
    EXPECT_NE(copy.cell[0].p, data.cell[0].p);
    opdata snapshot;
    copy_opdata(&snapshot, &data);
    // save_undo must give the snapshot an axis of its own. If the two shared one, the 7 written
    // next would also be in the snapshot and restore_undo could not bring back 0. Snapshot, copy
    // and live data are then freed separately.
    ASSERT_EQ(cls->save_undo(nullptr, &snapshot), 1);
    a()->frame.traf[3] = 7;
    cls->restore_undo(&data, &snapshot);
    EXPECT_EQ(a()->frame.traf[3], 0.0f);
    cls->free_data(&snapshot);
    cls->free_data(&copy);
}

} // namespace
