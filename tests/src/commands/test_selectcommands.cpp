// The one-pick operations of the Points and Transform menus, called with the
// operation data a pick gives: key positions, snapping, adding and deleting
// points, multiply; and the small state of the menus (axis lock, tag sets).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "commands/axisgridcommand.h"
#include "commands/keyposition.h"
#include "commands/multiply.h"
#include "commands/pickoperation.h"
#include "commands/pointedit.h"
#include "commands/selectcommand.h"
#include "commands/snap.h"
#include "commands/tagsets.h"
#include "commands/transformhandlers.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "eval/evaluate.h"
#include "linalg/dmatrix.h"
#include "linalg/matroot.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "model/undo.h"
#include "model_testcase.h"
#include "pick/boxpick.h"
#include "view/picking.h"
#include "view/stream.h"
#include "x/appmsg.h"
#include "x/questionbox.h"
#include "x/selbox.h"

namespace {

// A curve of n points of order k with distinct points and weights.
nurbs *curve(int32_t n, int32_t k)
{
    // Each curve is one row of n points with order 1 across it, so nurbspointcount gives n and the
    // point index alone picks a control point.
    nurbs *nu = newnurbs(1, 1, n, 1, 1, k);
    for (int32_t i = 0; i < n; i++) {
        // The weights run 1, 1.25, 1.5 and repeat, and the coordinates are stored multiplied by
        // the weight. For i = 2 the stored point is (3, 1.2, 0.75, 1.5), which stands at (2, 0.8,
        // 0.5). Unequal weights make a test fail when code forgets to divide by w.
        const float w = 1.0f + 0.25f * float(i % 3);
        nu->points[i] = {w * float(i), w * float(i * i) / 5.0f, w * 0.5f, w};
    }
    return nu;
}

// The block starts zeroed, so a cell that neither this helper nor the test fills reads as 0 or
// null. Tests depend on that when they check that a handler wrote nothing.
pick_operation pick(nurbs *nu, int32_t kind)
{
    pick_operation block{};
    block.cell[NP_RECORD].p = nu;
    block.cell[NP_KIND].i = kind;
    return block;
}

// A control-point pick carries the index of the point as an integer in NP_A.
pick_operation point_pick(nurbs *nu, int64_t index)
{
    pick_operation block = pick(nu, PICK_KIND_POINT);
    block.cell[NP_A].i = index;
    return block;
}

// A pick on a curve carries the parameter as a double in NP_C. The kind is an argument because
// more than one kind is used for a curve position.
pick_operation curve_pick(nurbs *nu, int32_t kind, double t)
{
    pick_operation block = pick(nu, kind);
    block.cell[NP_C].d = t;
    return block;
}

// The division is done in double, so that rounding here stays well below the tolerances of the
// tests. The weight must not be 0.
void euclid(const hpoint &p, double out[3])
{
    out[0] = p.wx / double(p.w);
    out[1] = p.wy / double(p.w);
    out[2] = p.wz / double(p.w);
}

// The curve is evaluated in homogeneous coordinates and then divided by the weight, so the result
// can be compared directly with euclid of a control point.
void eval(const nurbs *nu, double t, double out[3])
{
    hpoint p;
    curveeval(nu, t, &p, nullptr, nullptr);
    euclid(p, out);
}

// The largest distance between the two curves over the shared range.
double curve_distance(const nurbs *a, const nurbs *b)
{
    const knotvector &ka = a->knotv[KNOT_U];
    // The curve is defined from knots[order - 1] to knots[n]. The range is taken from a alone, so
    // b has to cover it too; b may have more knots and points, as after an insertion.
    const double t0 = ka.knots[ka.order - 1], t1 = ka.knots[ka.n];
    double worst = 0;
    for (int i = 0; i <= 200; i++) {
        // The 201 samples include both ends of the range. Both curves are evaluated at the same t,
        // so a changed parametrization counts as a distance even if the drawn shape is the same.
        const double t = t0 + (t1 - t0) * i / 200.0;
        double p[3], q[3];
        eval(a, t, p);
        eval(b, t, q);
        worst = std::fmax(worst, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
    }
    return worst;
}

// This is a copy of the homogeneous points, so it keeps the old values while the operation under
// test changes or reallocates the array.
std::vector<hpoint> points_of(const nurbs *nu)
{
    return std::vector<hpoint>(nu->points, nu->points + nurbspointcount(nu));
}

// The sizes are compared first, so memcmp never reads past the shorter vector. The comparison is
// exact: a point that was divided and multiplied back with a rounding error counts as changed.
bool same_bytes(const std::vector<hpoint> &a, const std::vector<hpoint> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(hpoint)) == 0;
}

// Multiply, snap and the key position keep state outside the fixture object. It is put back after
// each test, so a template, an armed snap or a remembered point does not leak into the next one.
class SelectCommands : public modeltest::ModelCase {
  protected:
    void TearDown() override
    {
        reset_multiply();
        reset_snap();
        reset_key_position();
        // One test installs a function that writes to its own static strings; null takes it out
        // again.
        set_key_field_show_func(nullptr);
    }
};

} // namespace

// ---- Key positions ----------------------------------------------------------------

TEST_F(SelectCommands, KeyPositionShowsTheEuclideanPointAndItsWeight)
{
    nurbs *nu = curve(4, 3);
    // The stored values (2, 4, 6) with weight 2 stand at (1, 2, 3). A handler that showed the
    // stored coordinates would give 2, 4, 6 here.
    nu->points[2] = {2, 4, 6, 2};
    pick_operation block = point_pick(nu, 2);
    nurbs_get_key_position(nullptr, &block);
    EXPECT_DOUBLE_EQ(block.cell[KP_X].d, 1);
    EXPECT_DOUBLE_EQ(block.cell[KP_Y].d, 2);
    EXPECT_DOUBLE_EQ(block.cell[KP_Z].d, 3);
    EXPECT_DOUBLE_EQ(block.cell[KP_W].d, 2);
    EXPECT_EQ(block.cell[KP_FLAGS].i, KEY_POSITION_SHOWN | KEY_WEIGHT_SHOWN);

    // A point of the curve (both curve kinds) is the evaluated point.
    for (int32_t kind : {PICK_KIND_CURVE_POSITION, 512}) {
        // The kind changes from round to round but the parameter does not, so both kinds must lead
        // to the same evaluated point.
        pick_operation on = curve_pick(nu, kind, 0.4);
        nurbs_get_key_position(nullptr, &on);
        double want[3];
        eval(nu, 0.4, want);
        EXPECT_NEAR(on.cell[KP_X].d, want[0], 1e-6);
        EXPECT_NEAR(on.cell[KP_Y].d, want[1], 1e-6);
        EXPECT_NEAR(on.cell[KP_Z].d, want[2], 1e-6);
    }
    // A point at infinity has no position: nothing is written.
    nu->points[1].w = 0;
    pick_operation infinite = point_pick(nu, 1);
    nurbs_get_key_position(nullptr, &infinite);
    // The flags were 0 in the fresh block, so 0 here shows that neither the position nor the
    // weight was marked as shown.
    EXPECT_EQ(infinite.cell[KP_FLAGS].i, 0);
    nurbsdel(nu);
}

TEST_F(SelectCommands, KeyFieldsAreBlankUnlessTheirFlagsAreSet)
{
    // The strings are static because the function handed over is a plain function pointer: its
    // lambda cannot capture a local variable.
    static std::vector<std::string> shown(4);
    set_key_field_show_func([](int32_t i, const char *text) { shown[size_t(i)] = text; });
    struct row {
        int32_t position, weight;
        std::vector<std::string> want;
    };
    const row rows[] = {
        {1, 1, {"1.0000", "-2.5000", "1234.568", "0.1250"}},
        {1, 0, {"1.0000", "-2.5000", "1234.568", ""}},
        {0, 1, {"", "", "", ""}},
    };
    // The third row sets only the weight flag and still expects four blanks: the weight is shown
    // only together with a position. The first row also fixes the format, where 1234.56789 comes
    // out as 1234.568 with three decimals while the smaller values have four.
    for (const row &r : rows) {
        show_key_fields(1, -2.5, 1234.56789, 0.125, r.position, r.weight);
        // The strings keep what the row before left in them, so a blank must really be written.
        // The empty weight of the second row, for example, has to replace 0.1250.
        EXPECT_EQ(shown, r.want) << r.position << r.weight;
    }
}

TEST_F(SelectCommands, TypedKeyValuesMoveThePointOrChangeItsWeight)
{
    struct row {
        int32_t index;
        double value;
        double want[4]; // Euclidean x, y, z and w after the change
    };
    const row rows[] = {
        {0, -2.5, {-2.5, 2, 3, 2}},
        {1, 7, {1, 7, 3, 2}},
        {2, 0, {1, 2, 0, 2}},
        {3, 0.5, {1, 2, 3, 0.5}},
    };
    for (const row &r : rows) {
        nurbs *nu = curve(4, 3);
        // Every row starts from the point (1, 2, 3) with weight 2, stored multiplied out, so each
        // expected row differs from that in one number only.
        nu->points[1] = {2, 4, 6, 2};
        pick_operation block = point_pick(nu, 1);
        // The code picks the field: 0, 1 and 2 are x, y and z, and 3 is the weight.
        block.cell[PO_CODE].l = r.index;
        block.cell[PO_PROPERTY].d = r.value;
        nurbs_set_key_position(nullptr, &block);
        double got[3];
        // The Euclidean position is compared, so a new weight must rescale the stored coordinates.
        // Weight 0.5 needs (0.5, 1, 1.5, 0.5) to stay at (1, 2, 3); writing w alone would move the
        // point to (4, 8, 12).
        euclid(nu->points[1], got);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(got[i], r.want[i], 1e-6) << r.index;
        EXPECT_FLOAT_EQ(nu->points[1].w, float(r.want[3]));
        nurbsdel(nu);
    }
}

TEST_F(SelectCommands, WeightsThatPutAPointAtInfinityOrBehindTheEyeAreRefused)
{
    // Zero would put the point at infinity and a negative weight behind the eye. NaN and infinity
    // are listed separately because a plain test for w <= 0 lets both through.
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        nurbs *nu = curve(4, 3);
        const auto before = points_of(nu);
        pick_operation block = point_pick(nu, 1);
        block.cell[PO_CODE].l = 3;
        block.cell[PO_PROPERTY].d = bad;
        testing::internal::CaptureStdout();
        nurbs_set_key_position(nullptr, &block);
        const std::string out = testing::internal::GetCapturedStdout();
        // The whole array is compared byte for byte, so a refusal may not touch the picked point
        // or a neighbour, not even by rounding.
        EXPECT_TRUE(same_bytes(points_of(nu), before)) << bad;
        EXPECT_NE(out.find("nurbs_set_key_position : "), std::string::npos) << bad;
        nurbsdel(nu);
    }
}

// ---- Snapping ------------------------------------------------------------------------

TEST_F(SelectCommands, SnapTakesAPositionFromAPointAndAFrameFromACurve)
{
    nurbs *nu = curve(5, 3);
    matrix4 m;
    int64_t kind = 0;
    void *grid = nullptr;
    pick_operation block = point_pick(nu, 3);
    // The handler returns its results through the addresses in these cells: the matrix, the kind
    // of snap and the grid. All three variables must outlive the call.
    block.cell[PO_CODE].p = m;
    block.cell[PO_PROPERTY].p = &kind;
    block.cell[PO_MODE].p = &grid;
    nurbs_get_snap(nullptr, &block);
    double p[3];
    euclid(nu->points[3], p);
    EXPECT_EQ(kind, SNAP_POSITION);
    // The position sits in elements 3, 7 and 11, the last column of a matrix stored by rows. A
    // control point has no direction of its own, and m[0] is checked to be 1 as in an unrotated
    // matrix.
    EXPECT_FLOAT_EQ(m[3], float(p[0]));
    EXPECT_FLOAT_EQ(m[7], float(p[1]));
    EXPECT_FLOAT_EQ(m[11], float(p[2]));
    EXPECT_FLOAT_EQ(m[0], 1.0f);

    // The kind is cleared so that the value checked below comes from this call and not from the
    // point snap above.
    kind = 0;
    pick_operation on = curve_pick(nu, PICK_KIND_CURVE_POSITION, 0.3);
    on.cell[PO_CODE].p = m;
    on.cell[PO_PROPERTY].p = &kind;
    on.cell[PO_MODE].p = &grid;
    nurbs_get_snap(nullptr, &on);
    EXPECT_EQ(kind, SNAP_FRAME);
    eval(nu, 0.3, p);
    EXPECT_NEAR(m[3], p[0], 1e-5);
    EXPECT_NEAR(m[7], p[1], 1e-5);
    EXPECT_NEAR(m[11], p[2], 1e-5);
    // The axes stay a rotation: orthonormal columns.
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            // Column a consists of the elements a, 4 + a and 8 + a. The dot product must be 1 for
            // a column with itself and 0 for two different ones, which rules out scaled or skewed
            // axes.
            const double dot = double(m[a]) * m[b] + double(m[4 + a]) * m[4 + b] +
                               double(m[8 + a]) * m[8 + b];
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-5);
        }
    // Other kinds leave the kind 0: the snap keeps waiting.
    kind = 0;
    pick_operation polygon = pick(nu, PICK_KIND_CURVE);
    polygon.cell[PO_CODE].p = m;
    polygon.cell[PO_PROPERTY].p = &kind;
    nurbs_get_snap(nullptr, &polygon);
    EXPECT_EQ(kind, 0);
    nurbsdel(nu);
}

// The picked point lands on the snap position and the tagged points follow by the same Euclidean
// displacement, whether or not the picked point is tagged itself.
TEST_F(SelectCommands, SetSnapPutsThePickedPointOnTheSnapPosition)
{
    matrix4 snap;
    matrix4translate(snap, 3.0f, -1.0f, 2.0f);
    struct row {
        const char *tags; // tag per point, 1 tagged
        int32_t picked;
    };
    // In the second row point 2 goes from (2, 0.8, 0.5) to (3, -1, 2), a displacement of (1, -1.8,
    // 1.5). Tagged point 3 therefore goes from (3, 1.8, 0.5) to (4, 0, 2), and the untagged points
    // 1 and 4 stay. In the first row nothing is tagged, so only the picked point moves.
    for (const row &r : {row{"00000", 2}, row{"10010", 2}}) {
        nurbs *nu = curve(5, 3);
        nurbsnewtags(nu);
        for (int i = 0; i < 5; i++)
            nu->tags->data[i] = r.tags[i] == '1' ? NETAG_TAGGED : 0;
        const auto before = points_of(nu);
        pick_operation block = point_pick(nu, r.picked);
        block.cell[PO_CODE].p = snap;
        block.cell[PO_PROPERTY].l = SNAP_POSITION;
        nurbs_set_snap(nullptr, &block);
        double landed[3];
        euclid(nu->points[r.picked], landed);
        EXPECT_NEAR(landed[0], 3, 1e-5);
        EXPECT_NEAR(landed[1], -1, 1e-5);
        EXPECT_NEAR(landed[2], 2, 1e-5);
        double d[3], o[3];
        // The displacement is measured from the saved points, because the array already holds the
        // moved ones.
        euclid(before[size_t(r.picked)], o);
        for (int k = 0; k < 3; k++)
            d[k] = landed[k] - o[k];
        for (int i = 0; i < 5; i++) {
            if (i == r.picked)
                continue;
            double was[3], now[3];
            euclid(before[size_t(i)], was);
            euclid(nu->points[i], now);
            const bool moves = r.tags[i] == '1';
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(now[k], was[k] + (moves ? d[k] : 0), 1e-5) << r.tags << i;
            // The weights are compared exactly. A move may change only the stored coordinates, by
            // the displacement times the weight of each point.
            EXPECT_EQ(nu->points[i].w, before[size_t(i)].w);
        }
        nurbsdel(nu);
    }
}

TEST_F(SelectCommands, SetSnapOnACurveMovesTheWholeCurveSoThatItsPointLands)
{
    // The copy is made before the snap and stays in place as the reference for the old shape.
    nurbs *nu = curve(6, 4), *copy = nurbscopy(nu, 0);
    matrix4 snap;
    matrix4translate(snap, -4.0f, 0.5f, 9.0f);
    pick_operation block = curve_pick(nu, PICK_KIND_CURVE_POSITION, 0.6);
    block.cell[PO_CODE].p = snap;
    block.cell[PO_PROPERTY].l = SNAP_FRAME;
    nurbs_set_snap(nullptr, &block);
    double p[3];
    eval(nu, 0.6, p);
    EXPECT_NEAR(p[0], -4, 1e-5);
    EXPECT_NEAR(p[1], 0.5, 1e-5);
    EXPECT_NEAR(p[2], 9, 1e-5);
    // A translation of the whole curve: every point of it moved alike.
    double a[3], b[3], was[3];
    // The old position at t = 0.6 gives the displacement p - was that the rest of the curve has to
    // share.
    eval(copy, 0.6, was);
    // Other parameters are sampled because moving just the control points near 0.6 could also
    // bring that one point to the target, but would bend the curve elsewhere.
    for (double t : {0.0, 0.25, 0.9}) {
        eval(nu, t, a);
        eval(copy, t, b);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(a[k] - b[k], p[k] - was[k], 1e-4);
    }
    nurbsdel(nu);
    nurbsdel(copy);
}

// The kind is a set of bits that says which parts of the snap matrix replace those of m. The start
// matrix has no rotation and a translation unlike that of the snap, so each part can be told apart
// in the result.
TEST_F(SelectCommands, SnapResultOnAMatrixByKind)
{
    matrix4 snap, rz;
    matrix4rotatez(rz, 0.5f);
    matrix4copy(snap, rz);
    snap[3] = 1;
    snap[7] = 2;
    snap[11] = 3;
    matrix4 start;
    matrix4translate(start, 7.0f, 8.0f, 9.0f);
    struct row {
        int32_t kind;
        float want[16];
    };
    matrix4 whole, translation, frame;
    matrix4copy(whole, snap);
    matrix4translate(translation, 1.0f, 2.0f, 3.0f);
    // This is the expected result of kind 6: the rotation of the snap with the translation 7, 8, 9
    // that m had before.
    matrix4copy(frame, rz);
    frame[3] = 7;
    frame[7] = 8;
    frame[11] = 9;
    // Kind 3 takes the whole snap and kind 1 only its translation. Kind 2 or 4 alone leaves m as
    // it was, while the two together, 6, take the rotation.
    const std::pair<int32_t, const float *> rows[] = {
        {3, whole}, {1, translation}, {6, frame}, {4, start}, {2, start}};
    for (const auto &[kind, want] : rows) {
        matrix4 m;
        // The function writes into m, so each row needs a new copy of the start matrix.
        matrix4copy(m, start);
        pick_operation block{};
        block.cell[PO_CODE].p = snap;
        block.cell[PO_PROPERTY].l = kind;
        block.cell[PO_MODE].p = nullptr; // no grid: snapping to it changes nothing
        apply_snap_to_matrix(&block, m);
        // All 16 elements are compared, so the last row must also stay intact.
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(m[i], want[i], 1e-6) << "kind " << kind << " element " << i;
    }
}

// ---- Adding and deleting points ----------------------------------------------------------

TEST_F(SelectCommands, AddedKnotsAndPolygonPointsKeepTheShape)
{
    struct row {
        int32_t kind;
        double value; // curve parameter or polygon position
    };
    // The same value cell means different things by kind: a parameter of the curve in the first
    // row, a position along the control polygon in the second.
    for (const row &r : {row{PICK_KIND_CURVE_POSITION, 0.37}, row{PICK_KIND_CURVE, 2.5}}) {
        nurbs *nu = curve(6, 4), *copy = nurbscopy(nu, 0);
        pick_operation block = r.kind == PICK_KIND_CURVE ? pick(nu, r.kind)
                                                         : curve_pick(nu, r.kind, r.value);
        if (r.kind == PICK_KIND_CURVE)
            block.cell[NP_C].d = r.value;
        block.cell[PO_PROPERTY].l = property_id("addpoint");
        // Mode 0 asks for an added point that keeps the shape; the next test uses mode 1, which
        // appends a plain control point.
        block.cell[PO_MODE].l = 0;
        nurbs_addpoint(nullptr, &block);
        EXPECT_EQ(nurbspointcount(nu), 7) << r.kind;
        // The added point must change neither the shape nor the parametrization, as the two curves
        // are compared at equal parameters.
        EXPECT_LT(curve_distance(nu, copy), 1e-5) << r.kind;
        nurbsdel(nu);
        nurbsdel(copy);
    }
}

TEST_F(SelectCommands, AClickAnywhereAddsAnEndPointAndAClickOnAPointDeletesIt)
{
    nurbs *nu = curve(5, 3);
    pick_operation add = pick(nu, PICK_KIND_OBJECT);
    // The clicked position is given through the float members of the cells, while a curve pick
    // uses the double member of NP_C. The member written must be the one the handler reads, or the
    // bits are taken for another number.
    add.cell[NP_A].f = 6.0f;
    add.cell[NP_B].f = 8.0f;
    add.cell[NP_C].f = 0.5f;
    add.cell[PO_PROPERTY].l = property_id("addpoint");
    add.cell[PO_MODE].l = 1; // a plain control point
    nurbs_addpoint(nullptr, &add);
    ASSERT_EQ(nurbspointcount(nu), 6);
    // The new point must come last: the old points were 0 to 4, so it is looked for at index 5.
    double last[3];
    euclid(nu->points[5], last);
    EXPECT_NEAR(last[0], 6, 1e-6);
    EXPECT_NEAR(last[1], 8, 1e-6);

    const auto before = points_of(nu);
    pick_operation del = point_pick(nu, 2);
    del.cell[PO_PROPERTY].l = property_id("delpoint");
    // The same handler adds or deletes, depending on the property in the block.
    nurbs_addpoint(nullptr, &del);
    ASSERT_EQ(nurbspointcount(nu), 5);
    // Here i runs over the old points and j over the remaining ones, and j stands still when i
    // skips the deleted point. Old point 3 is thus compared with new point 2. The bytes must
    // match, since deleting only closes the gap.
    for (int i = 0, j = 0; i < 6; i++) {
        if (i == 2)
            continue;
        EXPECT_EQ(std::memcmp(&nu->points[j++], &before[size_t(i)], sizeof(hpoint)), 0) << i;
    }
    nurbsdel(nu);

    // Deleting by a control-point pick does nothing to a patch.
    nurbs *patch = newnurbs(1, 4, 4, 1, 3, 3);
    // The patch has 4 by 4 points. Taking a single one out would leave a grid that is no longer
    // rectangular, so the count has to stay 16.
    pick_operation on_patch = point_pick(patch, 5);
    on_patch.cell[PO_PROPERTY].l = property_id("delpoint");
    nurbs_addpoint(nullptr, &on_patch);
    EXPECT_EQ(nurbspointcount(patch), 16);
    nurbsdel(patch);
}

// ---- Multiply ------------------------------------------------------------------------------

namespace {

// The copies on the Next chain of the source.
std::vector<nurbs *> copies_of(nurbs *source)
{
    // The source itself is left out. The result holds just the new copies only if the chain after
    // the source was empty before the multiply.
    std::vector<nurbs *> out;
    for (nurbs *n = source->Next; n != nullptr; n = n->Next)
        out.push_back(n);
    return out;
}

// The template: a copy of source whose display matrix is the rotation by
// angle about z followed by the translation t.
nurbs *moved_template(nurbs *source, double angle, const double t[3])
{
    nurbs *templ = nurbscopy(source, 0);
    dmatrix4 m;
    dmatrix4identity(m);
    // The rotation fills the elements 0, 1, 4 and 5 and the translation 3, 7 and 11, so a point is
    // turned first and moved afterwards.
    m[0] = m[5] = std::cos(angle);
    m[1] = -std::sin(angle);
    m[4] = std::sin(angle);
    m[3] = t[0];
    m[7] = t[1];
    m[11] = t[2];
    dmatrix4to34(templ->displaymatrix, m);
    return templ;
}

} // namespace

TEST_F(SelectCommands, MultiplyPlacesCopiesAtThePowersOfTheMoveOrOfItsRoot)
{
    create_default_object(0);
    struct row {
        int32_t n, interpolate;
        double angle;
        double t[3];
    };
    const row rows[] = {
        {4, 1, 0, {3, 0, 0}},            // copies at 1, 2, 3 thirds of the move
        {4, 0, 0, {3, 0, 0}},            // at T, T^2, T^3
        {5, 1, M_PI / 2, {0, 0, 0}},     // quarter turn in four steps
        {3, 0, M_PI / 3, {1, 2, 0}},     // a screw repeated
    };
    for (const row &r : rows) {
        nurbs *source = curve(4, 3);
        nurbs *templ = moved_template(source, r.angle, r.t);
        // The fourth argument chooses what the template stands for: with 1 it is the place of the
        // last copy and the others are spread before it, with 0 it is the place of the first copy
        // and the move is repeated.
        ASSERT_EQ(multiply_execute(source, templ, r.n, r.interpolate, 0, 0, 0, 0), 1);
        const auto copies = copies_of(source);
        // The factor counts the source too, so 4 objects mean 3 new copies.
        ASSERT_EQ(int32_t(copies.size()), r.n - 1);
        // The step: the move itself, or its (n-1)-th root. For a rotation
        // about z by a and a translation t with t in the xy plane the root
        // is not a plain fraction of t, so the step is built as the matrix
        // whose power is the move: the rotation by a / (n-1) about the
        // same centre (or the fraction of a pure translation).
        const double steps = r.interpolate ? double(r.n - 1) : 1.0;
        for (size_t k = 0; k < copies.size(); k++) {
            // Apply the move (or its root) k+1 times to each source point.
            for (int32_t i = 0; i < 4; i++) {
                double p[3];
                euclid(source->points[i], p);
                // Copy k has k + 1 steps behind it. With n = 4 and a move of 3 in x, three steps
                // of 1 put the copies at +1, +2 and +3 when interpolating; without it the steps
                // are 3 long and they land at +3, +6 and +9.
                for (size_t s = 0; s <= k; s++) {
                    const double a = r.angle / steps;
                    double q[3];
                    if (r.interpolate && r.angle == 0) {
                        q[0] = p[0] + r.t[0] / steps;
                        q[1] = p[1] + r.t[1] / steps;
                        q[2] = p[2] + r.t[2] / steps;
                    } else if (r.interpolate) {
                        // Rotation about the origin (t = 0 in these rows).
                        q[0] = std::cos(a) * p[0] - std::sin(a) * p[1];
                        q[1] = std::sin(a) * p[0] + std::cos(a) * p[1];
                        q[2] = p[2];
                    } else {
                        // The translation is added after the turn, and the next step turns it as
                        // well: the second copy stands at R(Rp + t) + t, which is not R²p + 2t.
                        q[0] = std::cos(a) * p[0] - std::sin(a) * p[1] + r.t[0];
                        q[1] = std::sin(a) * p[0] + std::cos(a) * p[1] + r.t[1];
                        q[2] = p[2] + r.t[2];
                    }
                    // The step is built in q and copied back as a whole, because the y line still
                    // needs the old x.
                    std::memcpy(p, q, sizeof p);
                }
                double got[3];
                // The points are read without applying a display matrix, so the move has to be
                // worked into the control points of the copies.
                euclid(copies[k]->points[i], got);
                for (int c = 0; c < 3; c++)
                    EXPECT_NEAR(got[c], p[c], 1e-4)
                        << "n " << r.n << " copy " << k << " point " << i;
            }
        }
        // The template is back at its place: its display matrix is the identity.
        dmatrix4 d;
        dmatrix34to4(d, templ->displaymatrix);
        EXPECT_DOUBLE_EQ(d[3], 0);
        EXPECT_DOUBLE_EQ(d[0], 1);
        nurbsdel(source);
        nurbsdel(templ);
    }
}

TEST_F(SelectCommands, MultiplyOfAPointMakesTheCurveThroughItsCopies)
{
    create_default_object(0);
    nurbs *source = newnurbs(1, 1, 2, 1, 1, 2);
    // Two equal points of order 2 make a curve of no length, which multiply treats as a single
    // point.
    source->points[0] = source->points[1] = {1, 2, 3, 1};
    const double t[3] = {2, 0, 0};
    nurbs *templ = moved_template(source, 0, t);
    ASSERT_EQ(multiply_execute(source, templ, 3, 0, 0, 0, 0, 0), 1);
    nurbs *made = source->Next;
    ASSERT_NE(made, nullptr);
    // Three objects give one curve with three points, the source position included, instead of two
    // separate copies.
    EXPECT_EQ(nurbspointcount(made), 3);
    EXPECT_EQ(made->knotv[KNOT_U].order, 3);
    for (int32_t k = 0; k < 3; k++) {
        double p[3];
        euclid(made->points[k], p);
        // The move of 2 in x is repeated, not divided, so the points lie at x = 1, 3 and 5.
        EXPECT_NEAR(p[0], 1 + 2 * k, 1e-6);
        EXPECT_NEAR(p[1], 2, 1e-6);
    }
    nurbsdel(source);
    nurbsdel(templ);
}

TEST_F(SelectCommands, MultiplyRefusesASingularObjectAndFactorsOutOfRange)
{
    create_default_object(0);
    nurbs *source = curve(4, 3);
    const double t[3] = {1, 0, 0};
    nurbs *templ = moved_template(source, 0, t);
    // With all 12 elements 0 the display matrix of the source has no inverse, so the move from
    // source to template cannot be worked out.
    for (int i = 0; i < 12; i++)
        source->displaymatrix[i] = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(multiply_execute(source, templ, 3, 1, 0, 0, 0, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("singular"), std::string::npos);
    EXPECT_EQ(source->Next, nullptr);
    // These are the edges of the accepted range: 0 and 1 give nothing to copy, and the limit plus
    // one is the first factor that is too large.
    for (int32_t n : {0, 1, MULTIPLY_MAX_FACTOR + 1, 1000000})
        EXPECT_EQ(multiply_execute(source, templ, n, 0, 0, 0, 0, 0), 0) << n;
    // A refusal must come before anything is linked in, so the chain is still empty after all the
    // refused calls.
    EXPECT_EQ(source->Next, nullptr);
    nurbsdel(source);
    nurbsdel(templ);
}

// Nearly defective moves (three scales close together, turned, moved), spread
// over 27 and 6 objects. Their eigenvector basis is ill-conditioned, yet each
// has a real root: the root from the decomposition alone misses the move.
const struct {
    // The number counts the source as well, so the message speaks of one step fewer: 27 objects
    // need a root of degree 26.
    int32_t n;
    dmatrix34 move;
    const char *message;
} nearly_defective_moves[] = {
    {27,
     {0.9809181947582295, -3.757427340808639e-06, 4.663304700457116e-05, 2.060765887129508,
      -3.757427340815578e-06, 0.9787641626466125, 0.0006099380462166182, -1.5230912102754526,
      4.663304700455728e-05, 0.0006099380462166737, 0.9803977439580974, 0.03963044484601286},
     "the move has no root for 26 equal steps"},
    {6,
     {0.601229918031548, -3.470427493320466e-05, -2.4597836709272514e-05, 15.863597356887698,
      -3.470427493319772e-05, 0.6008305491497719, -0.00013299408247893774, -42.695899685707154,
      -2.459783670930027e-05, -0.00013299408247893774, 0.6012565986871762, -66.70554538062592},
     "the move has no root for 5 equal steps"},
};

// The copies of a nearly defective move: n - 1 of them, the last one where
// the move puts the source (the root raised to n - 1 is the move).
TEST_F(SelectCommands, MultiplyOfANearlyDefectiveMoveEndsAtTheMovedCopy)
{
    create_default_object(0);
    for (const auto &r : nearly_defective_moves) {
        nurbs *source = curve(4, 3);
        nurbs *templ = nurbscopy(source, 0);
        // The move is written straight into the display matrix of the template. The source is a
        // fresh curve, so this matrix alone says where the last copy must go.
        std::memcpy(templ->displaymatrix, r.move, sizeof r.move);
        testing::internal::CaptureStdout();
        EXPECT_EQ(multiply_execute(source, templ, r.n, 1, 0, 0, 0, 0), 1) << r.n;
        const std::string out = testing::internal::GetCapturedStdout();
        const auto copies = copies_of(source);
        ASSERT_EQ(int32_t(copies.size()), r.n - 1) << r.n << ": " << out;
        const double *m = r.move;
        for (int32_t i = 0; i < 4; i++) {
            double p[3], got[3];
            euclid(source->points[i], p);
            // The last element on the chain must be the last step, so the copies have to be linked
            // in the order of their powers.
            euclid(copies.back()->points[i], got);
            for (int c = 0; c < 3; c++) {
                // The 3 by 4 move is applied by hand, one row of four elements per coordinate, so
                // the expected value does not depend on the root or on the matrix library.
                const double want = m[4 * c] * p[0] + m[4 * c + 1] * p[1] + m[4 * c + 2] * p[2] + m[4 * c + 3];
                // The tolerance grows with the coordinate, since the errors of a repeated root
                // scale with it. Near -66 it is about 0.007, near 0 it is 0.0001.
                EXPECT_NEAR(got[c], want, 1e-4 * (1.0 + std::fabs(want))) << r.n << " point " << i;
            }
        }
        nurbsdel(source);
        nurbsdel(templ);
    }
}

// A root that does not give the move back (made wrong here through the
// answer hook of matroot) is refused: the multiply tells the user and makes
// nothing, instead of copies whose last one misses the moved copy.
TEST_F(SelectCommands, MultiplyTellsWhenTheMoveHasNoRootThatGivesItBack)
{
    create_default_object(0);
    // The hook spoils only the x translation of the root, by at least 0.001. That is enough to
    // show whether the root is raised back to its power and compared with the move before copies
    // are made.
    matroot_answer_hook = [](dmatrix4 out, dmatrix4, int) { out[3] += 1e-3 * (1.0 + std::fabs(out[3])); };
    static std::string shown;  // what the info line is handed
    set_refusal_hook([](const char *reason) { shown = reason; });
    for (const auto &r : nearly_defective_moves) {
        nurbs *source = curve(4, 3);
        nurbs *templ = nurbscopy(source, 0);
        std::memcpy(templ->displaymatrix, r.move, sizeof r.move);
        // The text is cleared for every row, so a message left from the row before cannot pass for
        // this one.
        shown.clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(multiply_execute(source, templ, r.n, 1, 0, 0, 0, 0), 0) << r.n;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(r.message), std::string::npos) << r.n << ": " << out;
        // A result of 0 from rfind with start 0 means that the info line begins with the message;
        // more text may follow it.
        EXPECT_EQ(shown.rfind(r.message, 0), 0u) << r.n << ": info line " << shown;
        EXPECT_EQ(source->Next, nullptr) << r.n << ": copies made";
        // The template must still carry its move exactly, so that the user can change it and try
        // again.
        EXPECT_EQ(std::memcmp(templ->displaymatrix, r.move, sizeof r.move), 0) << r.n << ": the copy moved";
        nurbsdel(source);
        nurbsdel(templ);
    }
    // Both hooks outlive the test and TearDown does not name them. If the answer hook stayed,
    // later interpolated multiplies would get a spoiled root. The loop uses only EXPECT checks, so
    // these lines are reached even after a failed one.
    set_refusal_hook(nullptr);
    matroot_answer_hook = nullptr;
}

TEST_F(SelectCommands, MultiplyFactorAnswers)
{
    // The display functions are replaced by empty ones, so questions can be asked and answered
    // without widgets.
    static const question_display quiet = {[](int32_t) {}, [](Widget, Widget, const char *) {}};
    set_question_display(&quiet);
    create_default_object(0);
    set_current_display_window(get_3D_window(0));
    struct row {
        const char *answer;
        int32_t placed_after; // the copy is still in place
        bool asks_more;
        const char *message;  // what the user is told, "" nothing
    };
    // Text that is no whole number, and a factor above the limit, are
    // refused: the copy stays and the factor is asked for again.
    const row rows[] = {{"0", 0, false, "fewer than 2 objects"},
                        {"abc", 1, true, "\"abc\" refused: type a whole number"},
                        {"2.5", 1, true, "\"2.5\" refused: type a whole number"},
                        {"3x", 1, true, "\"3x\" refused: type a whole number"},
                        {"1000000", 1, true, "at most 1000 objects"},
                        {"3", 1, true, ""}};
    // The factor 0 ends the operation and takes the copy away. Refused text and the accepted 3
    // both leave a question open, but for different reasons: the factor is asked for again, or the
    // next question follows.
    for (const row &r : rows) {
        nurbs *model = get_current_model();
        pick_operation block = pick(model, PICK_KIND_CURVE);
        testing::internal::CaptureStdout();
        nurbs_multiply(nullptr, &block); // first pick: the copy
        ASSERT_TRUE(multiply_template_placed());
        ASSERT_EQ(multiply_ask(), 1);
        answer_received(r.answer);
        const std::string out = testing::internal::GetCapturedStdout();
        // For an accepted answer the output may not name multiply_ask at all, which would show a
        // complaint that the row does not expect.
        if (*r.message != '\0')
            EXPECT_NE(out.find(r.message), std::string::npos) << r.answer << ": " << out;
        else
            EXPECT_EQ(out.find("multiply_ask"), std::string::npos) << out;
        EXPECT_EQ(multiply_template_placed(), r.placed_after) << r.answer;
        EXPECT_EQ(question_pending() != 0, r.asks_more) << r.answer;
        // The open question and the template are dropped, so the next row begins again with a
        // first pick. The quiet display is set again after the reset of the question box.
        reset_question_box();
        set_question_display(&quiet);
        reset_multiply();
    }
    set_question_display(nullptr);
    set_current_display_window(nullptr);
}

// When no copies can be made the copy stays where the user put it: the user
// changes the move (or the object) and finishes again, and only then are the
// copies made and the copy removed.
TEST_F(SelectCommands, MultiplyThatMakesNothingKeepsTheCopyForAnotherTry)
{
    static const question_display quiet = {[](int32_t) {}, [](Widget, Widget, const char *) {}};
    set_question_display(&quiet);
    create_default_object(0);
    set_current_display_window(get_3D_window(0));
    typed_window *tw = get_3D_window(0)->tw;
    // The whole display matrix is overwritten with a uniform scale and a shift in x, so a second
    // call does not add to the first.
    const auto set_matrix = [](nurbs *nu, double scale, double tx) {
        dmatrix4 m;
        dmatrix4identity(m);
        m[0] = m[5] = m[10] = scale;
        m[3] = tx;
        dmatrix4to34(nu->displaymatrix, m);
    };
    struct row {
        const char *name;
        double source_scale;  // the object's display matrix (0: singular)
        double copy_scale;    // the copy's move at the first finish
        const char *message;
    };
    const row rows[] = {
        {"singular object", 0.0, 1.0, "singular"},
        {"move without a root", 1.0, 1e-5, "no root"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        nurbs *model = get_current_model();
        // The copies are counted on the chain after the model, so it must be empty at the start of
        // each row.
        ASSERT_EQ(model->Next, nullptr);
        pick_operation block = pick(model, PICK_KIND_CURVE);
        nurbs_multiply(nullptr, &block);
        ASSERT_TRUE(multiply_template_placed());
        display_callback *numult = nullptr;
        // The template is not returned by the pick. It is found through the display callback that
        // draws it, whose data holds the record.
        ASSERT_TRUE(find_display_callback(tw, nurbs_entity_classes().numult, &numult));
        nurbs *copy = static_cast<nurbs *>(numult->data.cell[NI_RECORD].p);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->type, Patch);  // asks no connect question

        set_matrix(model, r.source_scale, 0);
        set_matrix(copy, r.copy_scale, 2);
        testing::internal::CaptureStdout();
        ASSERT_EQ(multiply_ask(), 1);
        // The first answer is the number of objects, and the second confirms the question that
        // follows it.
        answer_received("3");
        answer_received("y");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        EXPECT_EQ(model->Next, nullptr);
        ASSERT_TRUE(multiply_template_placed());
        // The callback is looked up afresh, as the failed finish could have replaced it, and it
        // must still show the very same record.
        ASSERT_TRUE(find_display_callback(tw, nurbs_entity_classes().numult, &numult));
        EXPECT_EQ(numult->data.cell[NI_RECORD].p, copy);
        EXPECT_EQ(question_pending(), 0);

        // Mended, the second finish makes the copies half-way and at the
        // copy's place, and takes the copy away.
        set_matrix(model, 1, 0);
        // The copy now stands 2 to the right of the model. With 3 objects there are two steps of
        // 1, so the copies land at +1 and +2.
        set_matrix(copy, 1, 2);
        ASSERT_EQ(multiply_ask(), 1);
        answer_received("3");
        answer_received("y");
        // Success is the one outcome here that removes the template; after the failed finish above
        // it was still in place.
        EXPECT_FALSE(multiply_template_placed());
        const auto made = copies_of(model);
        ASSERT_EQ(made.size(), 2u);
        for (size_t k = 0; k < 2; k++) {
            double p[3], q[3];
            euclid(model->points[0], p);
            euclid(made[k]->points[0], q);
            EXPECT_NEAR(q[0], p[0] + 1.0 * double(k + 1), 1e-4) << k;
        }
        create_default_object(0);  // a fresh model for the next row
    }
    reset_question_box();
    set_question_display(nullptr);
    set_current_display_window(nullptr);
}

// ---- Menu state --------------------------------------------------------------------------------

TEST_F(SelectCommands, AxisLockCyclesBothXYAndBack)
{
    int zero = 0, one = 1;
    cb_xy_transform(nullptr, &zero, nullptr);
    // Calling with 0, 0 serves to read the current value, which the repeated checks rely on.
    EXPECT_EQ(set_stream_axes(0, 0), 3);
    // From 3, which stands for both axes, each call with reason 1 goes one further: 1, 2, 3 and
    // then 1 again.
    for (int32_t want : {1, 2, 3, 1}) {
        cb_xy_transform(nullptr, &one, nullptr);
        EXPECT_EQ(set_stream_axes(0, 0), want);
    }
    // The cycle stopped at 1, so this shows that reason 0 returns to both axes from the middle of
    // it.
    cb_xy_transform(nullptr, &zero, nullptr);
    EXPECT_EQ(set_stream_axes(0, 0), 3);
}

TEST_F(SelectCommands, SavedTagSetsTakeTheFirstTenCharactersOfTheName)
{
    create_default_object(0);
    set_current_display_window(get_3D_window(0));
    nurbs *nu = get_typed_window_nurbs(get_3D_window(0)->tw);
    ASSERT_NE(nu, nullptr);
    nurbsnewtags(nu);
    nu->tags->data[0] = NETAG_TAGGED;
    // The name has 13 characters and is cut after the tenth, so the saved set is found under
    // abcdefghij.
    new_tag_answer("abcdefghijklm");
    ASSERT_NE(nu->tags->next, nullptr);
    // The string is built with an explicit length, because a name that fills the whole field need
    // not end in a zero byte.
    EXPECT_EQ(std::string(nu->tags->next->name, NETAG_NAMELEN), "abcdefghij");
    EXPECT_EQ(nu->tags->next->data[0], NETAG_TAGGED);
    // Saving stores the current tags but does not switch the set on, so its flag is still 0.
    EXPECT_EQ(getnetagflag(nu->tags, "abcdefghij"), 0);
    set_current_display_window(nullptr);
}

// ---- Picks as the drag and the menus receive them ----------------------------------------

namespace {

// The list lives outside the test because the hook is a plain function, which has no other way to
// hand its candidates back.
std::vector<opdata> entered;

int record_candidate(int32_t, float, const opdata *pick_data)
{
    // The pick data is stored by value, so it can be checked after the pick has returned.
    entered.push_back(*pick_data);
    return 1;
}

} // namespace

TEST_F(SelectCommands, ACurvePointPickForTheDragGivesKind512AndTheParameterInCell4)
{
    // The "trans_edit" pick of the NURBS classes through the kernel's box
    // pick: a curve point hit, with its parameter where the drag reads it.
    nurbs_entity_hooks &h = nurbs_hooks();
    // The hooks are shared by the whole program, so they are saved as a whole here and put back at
    // the end.
    const nurbs_entity_hooks saved = h;
    h.enter_pick_selection = record_candidate;
    h.pick_nurbs_in_box = pick_nurbs_in_box;
    h.nurbs_sel_type = current_nurbs_sel_type;
    nurbs *nu = curve(5, 3);
    opdata data;
    make_nurbs_opdata(&data, nu, NI_MODE_POINTS | NI_MODE_POLYGON);
    opdata property{};
    property.cell[0].i = 0x200; // the kinds of "trans_edit"
    for (double t : {0.2, 0.55, 0.9}) {
        double p[3];
        eval(nu, t, p);
        // The view is the identity, so the x and y of the curve point serve directly as the
        // position of the pointer.
        float pixel[2] = {float(p[0]), float(p[1])}, ray[9] = {};
        matrix4 view;
        matrix4copy(view, matrix4identity);
        // The recorder only appends, so hits of the previous parameter have to go first.
        entered.clear();
        pick_a_nurbs(&data, &property, pixel, view, ray);
        ASSERT_FALSE(entered.empty()) << t;
        bool found = false;
        // The box may catch more than one place on the curve. Every hit must have the right kind
        // and record, but only one has to lie at the wanted point.
        for (const opdata &pd : entered) {
            EXPECT_EQ(pd.cell[NP_KIND].i, 512);
            EXPECT_EQ(pd.cell[NP_RECORD].p, nu);
            double q[3];
            eval(nu, pd.cell[NP_C].d, q);
            // The parameter is checked through the point it gives, not by its own value, and only
            // in x and y, since the pointer says nothing about depth.
            if (std::hypot(q[0] - p[0], q[1] - p[1]) < 1e-3)
                found = true;
        }
        EXPECT_TRUE(found) << t;
    }
    nurbsdel(nu);
    h = saved;
}

TEST_F(SelectCommands, TypedNegativeNumbersStayNegative)
{
    static const question_display quiet = {[](int32_t) {}, [](Widget, Widget, const char *) {}};
    set_question_display(&quiet);
    static std::vector<double> got;
    static const char *const labels[] = {"x ?", "y ?", "z ?"};
    ask_number_questions(3, labels, [](const double *v, int32_t n) { got.assign(v, v + n); });
    // The answers cover a plain negative number, one with an exponent and one with a leading
    // space. A parser that drops the sign or stops at the e would give other values.
    for (const char *answer : {"-2.5", "-1e-3", " -7"})
        answer_received(answer);
    EXPECT_EQ(got, (std::vector<double>{-2.5, -1e-3, -7}));
    reset_question_box();
    set_question_display(nullptr);
}

TEST_F(SelectCommands, APickOnNothingChangesNothing)
{
    create_default_object(0);
    set_current_display_window(get_3D_window(0));
    nurbs *model = get_typed_window_nurbs(get_3D_window(0)->tw);
    // The copy is taken before the handlers run, so the points can be compared afterwards with
    // what they were.
    nurbs *before = nurbscopy(model, NU_COPY_DEEP | NU_COPY_TAGS);
    for (selected_callback_func f : {select_picked, deselect_picked, property_selected,
                                     snap_selected, multiply_selected, setaxis_selected}) {
        // The property is armed again for each handler, so that each one meets a pending operation
        // even if the one before it ended it.
        arm_property(property_id("addpoint"));
        f(nullptr);
    }
    arm_snap();
    snap_selected(nullptr);
    // An empty pick may not use up the snap: it stays armed and waits for a real one.
    EXPECT_EQ(snap_getting(), 1);
    EXPECT_FALSE(multiply_template_placed());
    EXPECT_TRUE(same_bytes(points_of(model), points_of(before)));
    nurbsdel(before);
    arm_property(-1);
    set_current_display_window(nullptr);
}

TEST_F(SelectCommands, AKeyPointThatIsGoneIsNotWritten)
{
    // The fields keep the picked point; an undo or a new model frees its
    // record, after which a typed value must not reach it.
    create_default_object(0);
    set_current_display_window(get_3D_window(0));
    typed_window *tw = get_3D_window(0)->tw;
    display_callback *dc = nullptr;
    ASSERT_TRUE(find_display_callback(tw, nurbs_entity_classes().nurbs, &dc));
    nurbs *nu = get_typed_window_nurbs(tw);
    pick_selection candidate{};
    // The candidate names the window's own display callback and record, as a real pick does, so
    // the remembered point can later be checked against what is still shown.
    candidate.instance = dc;
    candidate.pick_data.cell[NP_RECORD].p = nu;
    candidate.pick_data.cell[NP_KIND].i = PICK_KIND_POINT;
    candidate.pick_data.cell[NP_A].i = 0;
    show_key_position(&candidate);
    // The first write succeeds while the record exists, which proves that the 0 below comes from
    // the new model and not from a badly built candidate.
    ASSERT_EQ(set_key_position_value(0, 0.75), 1);
    double p[3];
    euclid(nu->points[0], p);
    EXPECT_NEAR(p[0], 0.75, 1e-6);

    // From here on nu points to a freed record and may not be read, so only the return value is
    // checked.
    create_default_object(2); // the old records go
    EXPECT_EQ(set_key_position_value(0, 1.5), 0);
    set_current_display_window(nullptr);
}

TEST_F(SelectCommands, FinishMultiplyWithoutACopyDoesNothing)
{
    static const question_display quiet = {[](int32_t) {}, [](Widget, Widget, const char *) {}};
    set_question_display(&quiet);
    int two = 2;
    // Reason 2 finishes the multiply. No first pick has placed a copy, so the number of objects
    // must not be asked for.
    cb_multiply(nullptr, &two, nullptr);
    EXPECT_EQ(question_pending(), 0);
    EXPECT_FALSE(multiply_template_placed());
    set_question_display(nullptr);
}

TEST_F(SelectCommands, SwitchedTagSetsGiveTheUnionOfTheSetsThatAreOn)
{
    create_default_object(2); // a sweep: window 1 shows its contour
    set_current_display_window(get_3D_window(0));
    nurbs *nu = get_typed_window_nurbs(get_3D_window(0)->tw);
    ASSERT_NE(nu, nullptr);
    const int32_t n = nurbspointcount(nu);
    // The test tags the points 0 and 2, so the curve needs at least three.
    ASSERT_GE(n, 3);
    nurbsnewtags(nu);
    // All tags are cleared before one is set, so each saved set holds exactly one point; -1 leaves
    // none tagged.
    auto tag_only = [&](int32_t i) {
        setnetagall(nu->tags, 0, NETAG_TAGGED);
        if (i >= 0)
            nu->tags->data[i] = NETAG_TAGGED;
    };
    tag_only(0);
    new_tag_answer("first");
    tag_only(2);
    new_tag_answer("second");
    // The current tags are emptied after saving, so every tag seen later must come from a set that
    // was switched on.
    tag_only(-1);

    // The list dialog with its widgets replaced by a recorder of the title
    // and the rows (fake widgets: rows 0x1000 + 16 i, parts 0x4000 + 16 tag).
    static std::string title;
    static std::vector<std::string> rows;
    auto widget = [](uintptr_t w) { return reinterpret_cast<Widget>(w); };
    // The functions are listed by position, so their order must follow the members of
    // selbox_display. Those that the test does not look at are empty.
    static const selbox_display recorder = {
        [] { return int32_t(1); },
        [](Widget, const char *t) { title = t; },
        [](Widget, int32_t, int32_t, int32_t, int32_t) {},
        [](Widget row, const char *text, int32_t) {
            // The fake address is turned back into a row number: 0x1010 less 0x1000 is 16, and 16
            // / 16 gives row 1.
            rows[(reinterpret_cast<uintptr_t>(row) - 0x1000) / 16] = text;
        },
        [](Widget, const char *) {},
        [](Widget) {},
        [](Widget, const char *) {},
        [](Widget, const char *) {},
        [](Widget) { return std::string(); },
        [](Widget) {},
        [](Widget) {},
        [](Widget, int32_t) {},
        [](Widget, int32_t) {},
    };
    reset_selbox();
    set_selbox_display(&recorder);
    // The filler text shows whether a row was written at all. The third row must come out empty,
    // so the dialog has to blank the rows it has no set for.
    rows.assign(3, "unset");
    // Tag 0 registers a list row, once for each of the three fake rows; the loop after it
    // registers the other parts under the tags 1 to 10.
    for (int tag = 0, i = 0; i < 3; i++)
        cb_sel_box(widget(0x1000 + 16 * uintptr_t(i)), &tag, nullptr);
    for (int tag = 1; tag <= 10; tag++)
        cb_sel_box(widget(0x4000 + 16 * uintptr_t(tag)), &tag, nullptr);
    init_select_tags();
    EXPECT_EQ(title, "set/clr tags");
    EXPECT_EQ(rows, (std::vector<std::string>{"first", "second", ""}));

    auto tags = [&] {
        std::string out;
        for (int32_t i = 0; i < n; i++)
            out += (nu->tags->data[i] & NETAG_TAGGED) ? '1' : '0';
        return out;
    };
    const std::string none(size_t(n), '0');
    std::string first = none, both = none, second = none;
    first[0] = both[0] = '1';
    both[2] = second[2] = '1';
    // Point 0 belongs to the first set and point 2 to the second. Switching on both gives 101, and
    // switching off the first must leave 001, so the tags have to be formed anew from the sets
    // still on.
    const std::pair<const char *, std::string> steps[] = {
        {"first", first}, {"second", both}, {"first", second}, {"second", none}};
    for (const auto &[name, want] : steps) {
        toggle_tag(0, name);
        EXPECT_EQ(tags(), want) << name;
    }
    reset_selbox();
    set_selbox_display(nullptr);
    // The sets that are switched on are remembered outside the model and TearDown does not reset
    // them, so it is done here.
    reset_tag_sets();
    set_current_display_window(nullptr);
}
