// The handlers of "transformation", "trans_edit" and the multiply copy's
// move: what a cancel gives back, what a confirm keeps, and what they refuse.
// (The matrices they apply are checked against numpy in transform_oracle.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "commands/transformcommand.h"
#include "commands/transformhandlers.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "framework/entity.h"
#include "framework/property.h"
#include "linalg/dmatrix.h"
#include "linalg/matrix4.h"
#include "model/nurbsentity.h"
#include "model_fixture.h"

namespace {

// A record with distinct points and weights, freed at the end of the test.
struct record {
    // Owned here: the destructor deletes it, while an opdata built by instance_of only points at
    // it.
    nurbs *nu;
    record(int32_t nv, int32_t nu_, int32_t kv, int32_t ku) : nu(newnurbs(1, nv, nu_, 1, kv, ku))
    {
        // Points are stored multiplied by their weight, and the weights cycle through 0.5, 0.75
        // and 1. Point 1 has w = 0.75 and x = 1.1, so wx = 0.825. Unequal weights expose a handler
        // that treats wx as plain x, and no weight is 0, so dividing by w is defined.
        for (int32_t i = 0; i < nurbspointcount(nu); i++) {
            const float w = 0.5f + 0.25f * float(i % 3);
            nu->points[i] = {w * (0.1f + float(i)), w * float(i * i) / 7.0f, -w * float(i), w};
        }
    }
    ~record() { nurbsdel(nu); }
    // Tags every point, as picking the control polygon does: only tagged
    // points are moved by a transformation.
    void tag_all()
    {
        // The tag net has to exist before setnetagall can fill it.
        nurbsnewtags(nu);
        setnetagall(nu->tags, NETAG_TAGGED, 0);
    }
    // Returns a separate copy, so a snapshot taken before a move stays as it was while the
    // handlers write to the record.
    std::vector<hpoint> points() const
    {
        return std::vector<hpoint>(nu->points, nu->points + nurbspointcount(nu));
    }
};

// Stricter than comparing floats: point 0 is built with wz = -0.0, and a result of +0.0 there
// would count as different. A restore therefore has to put back the saved bytes, not undo the move
// by arithmetic.
bool same_bytes(const std::vector<hpoint> &a, const std::vector<hpoint> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(hpoint)) == 0;
}

// Keeps the address of m, not its values: m has to outlive the result, and a later change to m is
// seen by the next step. The remaining cells are zero, so there is no pick unless the test sets
// one.
transform_data with_matrix(float *m)
{
    transform_data td{};
    td.cell[TD_MATRIX].p = m;
    td.cell[TD_CAMERA_MATRIX].p = m;
    return td;
}

opdata instance_of(nurbs *nu)
{
    opdata data;
    make_nurbs_opdata(&data, nu, 0);
    return data;
}

} // namespace

TEST(TransformHandlers, CancelGivesBackEveryPointByteForByteAfterManySteps)
{
    // A curve with a patch in its Next chain: the whole tree is saved.
    record curve(1, 5, 1, 3), patch(4, 3, 3, 2);
    nurbslink(curve.nu, 4, patch.nu, 1, 0);
    curve.tag_all();
    patch.tag_all();
    const auto curve_before = curve.points(), patch_before = patch.points();
    opdata data = instance_of(curve.nu);
    nurbs_pre_transf(&data);
    // The angle grows from 0.37 to 1.85 radians and is joined by an uneven scale. Undoing such
    // steps by inverse matrices would leave rounding errors, which the byte comparison below would
    // catch.
    for (int step = 1; step <= 5; step++) {
        matrix4 r, m;
        matrix4rotatez(r, 0.37f * float(step));
        matrix4scale(m, 1.3f, 0.7f, 2.0f);
        // The product is written over its own right operand, which relies on matrix4mult allowing
        // that.
        matrix4mult(m, r, m);
        transform_data td = with_matrix(m);
        nurbs_transf(&data, &td);
    }
    // Proves that both records really moved; otherwise handlers that do nothing would pass the
    // restore check.
    EXPECT_FALSE(same_bytes(curve.points(), curve_before));
    EXPECT_FALSE(same_bytes(patch.points(), patch_before));
    // The last argument ends the move: 1 cancels it and puts the saved points back, 0 keeps the
    // current ones.
    nurbs_post_transf(&data, 1);
    EXPECT_TRUE(same_bytes(curve.points(), curve_before));
    EXPECT_TRUE(same_bytes(patch.points(), patch_before));
    // The saved points must be released on every record of the tree, not just on the first.
    EXPECT_EQ(curve.nu->tmppoint, nullptr);
    EXPECT_EQ(patch.nu->tmppoint, nullptr);
}

TEST(TransformHandlers, EachStepStartsFromTheSavedPointsAndConfirmKeepsTheLast)
{
    record curve(1, 4, 1, 4);
    curve.tag_all();
    const auto before = curve.points();
    opdata data = instance_of(curve.nu);
    nurbs_pre_transf(&data);
    matrix4 m;
    matrix4translate(m, 5, 0, 0);
    transform_data td = with_matrix(m);
    nurbs_transf(&data, &td);
    // td already points at m, so refilling m is enough to give the second step a new matrix.
    matrix4translate(m, 1, 0, 0);
    nurbs_transf(&data, &td);
    nurbs_post_transf(&data, 0);
    // Point 1 has wx = 0.825 and w = 0.75, so the right result is 1.575; adding both steps up
    // would give 5.325.
    for (size_t i = 0; i < before.size(); i++) {
        // Translation by 1 (not 6) of a homogeneous point: wx += w.
        EXPECT_FLOAT_EQ(curve.nu->points[i].wx, before[i].wx + before[i].w);
        EXPECT_FLOAT_EQ(curve.nu->points[i].w, before[i].w);
    }
}

TEST(TransformHandlers, AMatrixThatIsNotFiniteLeavesThePoints)
{
    record curve(1, 4, 1, 3);
    const auto before = curve.points();
    opdata data = instance_of(curve.nu);
    matrix4 m;
    matrix4copy(m, matrix4identity);
    for (float bad : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
        // One bad element in an otherwise plain identity has to be enough for a refusal.
        m[3] = bad;
        transform_data td = with_matrix(m);
        nurbs_pre_transf(&data);
        // Capturing starts after the pre phase, so the message looked for can only come from
        // nurbs_transf.
        testing::internal::CaptureStdout();
        nurbs_transf(&data, &td);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("nurbs_transf : "), std::string::npos);
        // Ends with a confirm, because a cancel would restore the points and hide a change.
        nurbs_post_transf(&data, 0);
        EXPECT_TRUE(same_bytes(curve.points(), before));
    }
}

TEST(TransformHandlers, NoRecordOrNoDataChangesNothing)
{
    opdata empty = instance_of(nullptr);
    matrix4 m;
    matrix4translate(m, 1, 2, 3);
    transform_data td = with_matrix(m);
    nurbs_pre_transf(&empty);
    nurbs_transf(&empty, &td);
    nurbs_post_transf(&empty, 1);
    nurbs_pre_trans_edit(&empty);
    nurbs_trans_edit(&empty, &td);
    nurbs_post_trans_edit(&empty, 0);
    numult_pre_transf(&empty);
    // Without a record there is no display matrix to save, so the cell stays null and the two
    // calls after it must cope with that.
    EXPECT_EQ(empty.cell[NI_NUMULT_MATRIX].p, nullptr);
    numult_transf(&empty, &td);
    numult_post_transf(&empty, 1);

    record curve(1, 4, 1, 3);
    const auto before = curve.points();
    opdata data = instance_of(curve.nu);
    nurbs_pre_transf(&data);
    // The step gets no transform data at all; the confirm that follows would keep whatever it had
    // changed.
    nurbs_transf(&data, nullptr);
    nurbs_post_transf(&data, 0);
    EXPECT_TRUE(same_bytes(curve.points(), before));
}

TEST(TransformHandlers, CurvePointDragCancelGivesBackPointsAndTags)
{
    record curve(1, 7, 1, 4);
    nurbsnewtags(curve.nu);
    // Two of the seven points are tagged, an inner one and the last, so a cancel that merely
    // cleared or set all tags would be noticed.
    curve.nu->tags->data[2] = NETAG_TAGGED;
    curve.nu->tags->data[6] = NETAG_TAGGED;
    const std::vector<uint8_t> tags_before(curve.nu->tags->data, curve.nu->tags->data + 7);
    const auto before = curve.points();
    opdata data = instance_of(curve.nu);
    matrix4 m;
    matrix4translate(m, 0, 3, 0);
    transform_data td = with_matrix(m);
    td.cell[TD_PICK].p = curve.nu;
    td.cell[TD_PICK + 1].l = PICK_KIND_CURVE_POSITION;
    td.cell[TD_PICK + 4].d = 0.3;
    nurbs_pre_trans_edit(&data);
    nurbs_trans_edit(&data, &td);
    // Repeating the step checks that the cancel goes back to the state before the first step, not
    // to the one between the two.
    nurbs_trans_edit(&data, &td);
    EXPECT_FALSE(same_bytes(curve.points(), before));
    nurbs_post_trans_edit(&data, 1);
    EXPECT_TRUE(same_bytes(curve.points(), before));
    EXPECT_EQ(std::vector<uint8_t>(curve.nu->tags->data, curve.nu->tags->data + 7), tags_before);
}

TEST(TransformHandlers, CurvePointDragLeavesPatchesAlone)
{
    // Four points in each direction, where the curves of these tests have a single row.
    record patch(4, 4, 3, 3);
    const auto before = patch.points();
    opdata data = instance_of(patch.nu);
    matrix4 m;
    matrix4translate(m, 0, 3, 0);
    transform_data td = with_matrix(m);
    td.cell[TD_PICK].p = patch.nu;
    td.cell[TD_PICK + 4].d = 0.3;
    nurbs_pre_trans_edit(&data);
    nurbs_trans_edit(&data, &td);
    // Confirmed, not cancelled, so unchanged points mean the drag never wrote to them.
    nurbs_post_trans_edit(&data, 0);
    EXPECT_TRUE(same_bytes(patch.points(), before));
    EXPECT_EQ(patch.nu->tmppoint, nullptr);
}

TEST(TransformHandlers, MultiplyCopyMovesByItsDisplayMatrixAndCancelRestoresIt)
{
    record copy(1, 4, 1, 3);
    // The diagonal elements 0, 5 and 10 become 1, 1.5 and 2 and the last column 0.3, 0.7 and 1.1.
    // The off-diagonal elements are not zero, so the order of the product matters: M times saved
    // gives 1.3 in element 3, saved times M would give 2.1.
    for (int i = 0; i < 12; i++)
        copy.nu->displaymatrix[i] = 0.1 * i + (i % 5 == 0 ? 1.0 : 0.0);
    dmatrix34 saved;
    dmatrix34copy(saved, copy.nu->displaymatrix);
    const auto points = copy.points();
    opdata data = instance_of(copy.nu);
    matrix4 m;
    matrix4translate(m, 1, 2, 3);
    transform_data td = with_matrix(m);

    numult_pre_transf(&data);
    // The pre phase stores the matrix to go back to in this cell; without it the cancel below has
    // nothing to restore from.
    ASSERT_NE(data.cell[NI_NUMULT_MATRIX].p, nullptr);
    numult_transf(&data, &td);
    // M saved: the translation adds to the last column, the rest stays.
    EXPECT_DOUBLE_EQ(copy.nu->displaymatrix[3], saved[3] + 1);
    EXPECT_DOUBLE_EQ(copy.nu->displaymatrix[7], saved[7] + 2);
    EXPECT_DOUBLE_EQ(copy.nu->displaymatrix[11], saved[11] + 3);
    EXPECT_DOUBLE_EQ(copy.nu->displaymatrix[5], saved[5]);
    // The copy is moved through its matrix alone; its control points must not change.
    EXPECT_TRUE(same_bytes(copy.points(), points));
    numult_post_transf(&data, 1);
    // Compared by bytes, since the saved matrix is to be copied back, not recomputed.
    EXPECT_EQ(std::memcmp(copy.nu->displaymatrix, saved, sizeof saved), 0);
    EXPECT_EQ(data.cell[NI_NUMULT_MATRIX].p, nullptr);

    // The same opdata goes through a second move, which works only because the first one left the
    // cell null. This time the move is kept, so element 3 stays at 1.3.
    numult_pre_transf(&data);
    numult_transf(&data, &td);
    numult_post_transf(&data, 0);
    EXPECT_DOUBLE_EQ(copy.nu->displaymatrix[3], saved[3] + 1);
    EXPECT_EQ(data.cell[NI_NUMULT_MATRIX].p, nullptr);
}

// A move given up after the copy's instance let go of its data ends on the
// copy of the data taken at the start: the display matrix comes back from it
// all the same, whether the instance's data was copied before or after the
// first step.
TEST(TransformHandlers, MultiplyCopyMoveEndedFromACopyOfItsDataGivesBackTheMatrix)
{
    for (const bool copied_after_a_step : {false, true}) {
        SCOPED_TRACE(copied_after_a_step ? "copied after a step" : "copied at the start");
        record copy(1, 4, 1, 3);
        for (int i = 0; i < 12; i++)
            copy.nu->displaymatrix[i] = 0.1 * i + (i % 5 == 0 ? 1.0 : 0.0);
        dmatrix34 saved;
        dmatrix34copy(saved, copy.nu->displaymatrix);
        opdata data = instance_of(copy.nu);
        matrix4 m;
        matrix4translate(m, 1, 2, 3);
        transform_data td = with_matrix(m);
        numult_pre_transf(&data);
        opdata held;
        if (!copied_after_a_step)
            nurbs_copy_data(&held, &data, 0);
        numult_transf(&data, &td);
        if (copied_after_a_step)
            nurbs_copy_data(&held, &data, 0);
        // The copy needs a saved matrix of its own: a shared pointer would dangle once the
        // instance's one is freed below.
        ASSERT_NE(held.cell[NI_NUMULT_MATRIX].p, data.cell[NI_NUMULT_MATRIX].p);
        // The instance lets go of its data (its matrix; the record is the
        // test's), and the move is cancelled on the copy.
        std::free(data.cell[NI_NUMULT_MATRIX].p);
        data.cell[NI_NUMULT_MATRIX].p = nullptr;
        // The cancel uses only the copy's cells, yet has to write to the display matrix of the one
        // record that both refer to.
        numult_post_transf(&held, 1);
        EXPECT_EQ(std::memcmp(copy.nu->displaymatrix, saved, sizeof saved), 0);
        EXPECT_EQ(held.cell[NI_NUMULT_MATRIX].p, nullptr);
        nurbs_free_data(&held);
    }
}

TEST(TransformHandlers, StartUpPutsTheHandlersIntoTheClasses)
{
    modeltest::start_program_without_x();
    const nurbs_classes &c = nurbs_entity_classes();
    struct row {
        entity *e;
        const char *property;
        op_func op;
    };
    // "weight" shares its handler with "transformation", while the multiply copy has its own,
    // which moves the display matrix instead of the points.
    const row rows[] = {
        {c.nurbs, "transformation", nurbs_transf},
        {c.nurbs, "weight", nurbs_transf},
        {c.nurbs, "trans_edit", nurbs_trans_edit},
        {c.sweep_contour, "transformation", nurbs_transf},
        {c.sweep_contour, "trans_edit", nurbs_trans_edit},
        {c.timecurve, "transformation", nurbs_transf},
        {c.numult, "transformation", numult_transf},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.property);
        ASSERT_NE(r.e, nullptr);
        entity_property *ep = find_entity_property(r.e, property_id(r.property));
        ASSERT_NE(ep, nullptr);
        EXPECT_EQ(ep->op, r.op);
    }
    // Through the property phases, as a transformation command runs them.
    record curve(1, 4, 1, 3);
    curve.tag_all();
    const auto before = curve.points();
    display_callback *instance = new_display_callback();
    instance->entity = c.nurbs;
    make_nurbs_opdata(&instance->data, curve.nu, 0);
    const int32_t id = property_id("transformation");
    matrix4 m;
    matrix4scale(m, 2, 2, 2);
    transform_data td = with_matrix(m);
    // Phases 0, 1 and 2 stand for the pre, step and post handlers. Only the step gets transform
    // data, and the final 1 of phase 2 is the cancel.
    do_property_phase(instance, id, int32_t(select_mode::all), 0, nullptr, 0);
    do_property_phase(instance, id, int32_t(select_mode::all), 1, &td, 0);
    // Scaling leaves w alone, so the stored wx doubles as x does: 0.825 becomes 1.65.
    EXPECT_FLOAT_EQ(curve.nu->points[1].wx, 2 * before[1].wx);
    do_property_phase(instance, id, int32_t(select_mode::all), 2, nullptr, 1);
    EXPECT_TRUE(same_bytes(curve.points(), before));
    // The record belongs to curve, whose destructor deletes it, so it is taken out of the instance
    // before that is freed.
    instance->data.cell[NI_RECORD].p = nullptr;
    free_display_callback(instance, 0);
}

// Placing the axis: a control point moves it there keeping its directions;
// a point of weight 0 (at infinity) or an unknown kind leaves it alone.
TEST(TransformHandlers, SetaxisOnAControlPoint)
{
    record curve(1, 5, 1, 3);
    opdata data = instance_of(curve.nu);
    matrix4 axis;
    matrix4rotatez(axis, 0.5f);
    const struct {
        int32_t kind, index;
        float w;     // weight given to the point first (0: keep)
        bool moves;
    } cases[] = {{1, 2, 0, true}, {1, 3, 0, true}, {1, 1, -1, false}, {2, 2, 0, false}};
    for (const auto &c : cases) {
        // A negative w is only a marker: the point's weight is set to 0, not to -1.
        if (c.w < 0)
            curve.nu->points[c.index].w = 0;
        matrix4 m;
        // nurbs_setaxis writes into the matrix it is given, so each case starts from a fresh copy
        // of the axis.
        matrix4copy(m, axis);
        opcell cells[10] = {};
        cells[0].p = curve.nu;
        cells[1].i = c.kind;
        cells[2].i = c.index;
        cells[SETAXIS_MATRIX].p = m;
        // The output is captured just to keep it out of the test log; its text is not checked.
        testing::internal::CaptureStdout();
        nurbs_setaxis(&data, cells);
        testing::internal::GetCapturedStdout();
        const hpoint &p = curve.nu->points[c.index];
        for (int i = 0; i < 16; i++) {
            // Elements 3, 7 and 11 hold the axis position. It must be the point divided by its
            // weight: point 3 has wx = 1.55 and w = 0.5, so x is 3.1.
            if (c.moves && (i == 3 || i == 7 || i == 11)) {
                const float want = (i == 3 ? p.wx : i == 7 ? p.wy : p.wz) / p.w;
                EXPECT_FLOAT_EQ(m[i], want) << c.index;
            } else {
                // Exact equality: the directions must be left untouched, and in a refused case the
                // position as well.
                EXPECT_EQ(m[i], axis[i]) << c.kind << " " << c.index << " at " << i;
            }
        }
    }
}

namespace {

TEST(TransformProperties, TheFourteenIdsAreConsecutiveInTheirOrder)
{
    modeltest::start_program_without_x();
    const char *names[] = {"transformation", "trans_edit", "weight", "setaxis", "addpoint",
                           "delpoint", "localize", "get_snap", "set_snap", "reset_traf",
                           "make", "get_key_position", "set_key_position", "multiply"};
    // The other ids are checked as offsets from this one, so "multiply" must be first + 13.
    const int32_t first = property_id(names[0]);
    ASSERT_GE(first, 0);
    for (int32_t i = 0; i < 14; i++)
        EXPECT_EQ(property_id(names[i]), first + i) << names[i];
    // A second registration finds the same records.
    register_transform_properties();
    EXPECT_EQ(property_id("multiply"), first + 13);
}

} // namespace
