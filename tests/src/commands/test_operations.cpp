// The curve and surface operations as picks hand them their data: the
// two-pick states, what each command refuses, and that remembered records
// stay safe when the model is replaced under a pending operation. (The
// geometry of the results is checked against scipy in ops_oracle.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

#include "commands/operations.h"
#include "commands/primitivemenu.h"
#include "core/netag.h"
#include "core/nurbs.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "build/sweep.h"
#include "build/sweepframe.h"
#include "edit/closing.h"
#include "build/animation.h"
#include "core/nurbswalk.h"
#include "model/currentmodel.h"
#include "stdout_capture.h"
#include "model/modelfile.h"
#include "model/undo.h"
#include "model/nurbsentity.h"
#include "model/undo.h"
#include "model_testcase.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "x/questionbox.h"

namespace {

std::vector<hpoint> points_of(const nurbs *nu)
{
    return std::vector<hpoint>(nu->points, nu->points + nurbspointcount(nu));
}

bool same_points(const std::vector<hpoint> &a, const std::vector<hpoint> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(hpoint)) == 0;
}

int32_t keyboard_on()
{
    return 1;
}

int32_t keyboard_off()
{
    return 0;
}

const question_display quiet_questions = {[](int32_t) {}, [](Widget, Widget, const char *) {}};

class Operations : public modeltest::ModelCase {
  protected:
    void SetUp() override
    {
        create_default_object(0);
        set_current_display_window(get_3D_window(0));
        set_operation_keyboard_source(keyboard_off);
        set_question_display(&quiet_questions);
        localize_clear();
        intersect_clear();
        connect_stop();
        make_stop();
    }

    void TearDown() override
    {
        cancel_pending_operations();
        reset_question_box();
        set_question_display(nullptr);
        set_operation_keyboard_source(nullptr);
    }

    // An open curve in the model: order k, n points along a wave in xy.
    static nurbs *curve_in_model(int32_t n, int32_t k, float shift = 0.0f)
    {
        nurbs *nu = newnurbs(1, 1, n, 1, 1, k);
        for (int32_t i = 0; i < n; i++)
            nu->points[i] = {float(i) + shift, float(i % 2) + shift, 0.0f, 1.0f};
        nurbslink(get_current_model(), SLOT_NEXT, nu, 1, 1);
        nurbsdel(nu);
        return nu;
    }

    static operation_data pick_data(nurbs *nu, int32_t kind, double a, double b, double c,
                                    int32_t code, const char *property)
    {
        operation_data od{};
        od.cell[NP_RECORD].p = nu;
        od.cell[NP_KIND].i = kind;
        if (kind == PICK_KIND_POINT) {
            od.cell[NP_A].i = int32_t(a);
        } else {
            od.cell[NP_A].d = a;
            od.cell[NP_B].d = b;
            od.cell[NP_C].d = c;
        }
        od.cell[OD_CODE].i = code;
        od.cell[OD_PROPERTY].i = property_id(property);
        return od;
    }

    static void run(op_func op, operation_data od)
    {
        opdata data;
        make_nurbs_opdata(&data, get_current_model(), 0);
        op(&data, &od);
    }

    static void primitive(int32_t code, nurbs *nu, double t = 0.5,
                          int32_t kind = PICK_KIND_ON_CURVE_POINT)
    {
        run(nurbs_primitive, pick_data(nu, kind, 0, 0, t, code, "primitive"));
    }
};

TEST_F(Operations, ShiftStartPointRotatesTheDistinctPoints)
{
    struct shift_case {
        const char *name;
        int32_t n, order;
        bool close, ends_meet, shifts;
    };
    // Only where the start point can move along the curve without changing
    // its shape: a closed curve, or a polygon whose ends meet. An open curve
    // (its start is an end) and a curved one whose ends only meet keep
    // their points.
    const shift_case cases[] = {
        {"open", 5, 3, false, false, false},
        {"ends meet", 5, 3, false, true, false},
        {"polygon whose ends meet", 5, 2, false, true, true},
        {"closed", 6, 3, true, false, true},
    };
    for (const shift_case &c : cases) {
        SCOPED_TRACE(c.name);
        nurbs *nu = curve_in_model(c.n, c.order);
        if (c.ends_meet)
            nu->points[c.n - 1] = nu->points[0];
        if (c.close) {
            ASSERT_EQ(nurbsclose(nu, KNOT_U, 1, 1), 1);
        }
        const int32_t n = nu->knotv[KNOT_U].n;
        const int32_t m = !c.shifts ? 1 : c.close ? n + 1 - c.order : c.ends_meet ? n - 1 : n;
        const std::vector<hpoint> before = points_of(nu);
        primitive(PRIM_SHIFT_START, nu);
        const std::vector<hpoint> after = points_of(nu);
        ASSERT_EQ(after.size(), before.size());
        if (!c.shifts) {
            EXPECT_EQ(std::memcmp(after.data(), before.data(), sizeof(hpoint) * before.size()), 0);
            continue;
        }
        for (int32_t i = 0; i < m; i++)
            EXPECT_EQ(std::memcmp(&after[i], &before[(i + 1) % m], sizeof(hpoint)), 0) << i;
        // Wrapped copies and coinciding ends follow the new first point.
        for (int32_t i = m; i < n; i++)
            EXPECT_EQ(std::memcmp(&after[i], &after[i - m], sizeof(hpoint)), 0) << i;
    }
}

TEST_F(Operations, PickDirectionByKind)
{
    nurbs *curve = curve_in_model(4, 3);
    nurbs *patch = newnurbs(1, 3, 3, 1, 2, 2);
    struct dir_case {
        nurbs *record;
        int32_t kind;
        double a, b, c;
        int32_t expected;
    };
    const dir_case cases[] = {
        {curve, PICK_KIND_POINT, 1, 0, 0, 2},
        {curve, PICK_KIND_ON_CURVE_POINT, 0, 0, 0.3, 2},
        {patch, PICK_KIND_POINT, 1, 0, 0, -1},
        {patch, PICK_KIND_ON_CURVE_POINT, 0, 0, 0.3, -1},
        {patch, PICK_KIND_CURVE, 0, 1.5, 2, 1},
        {patch, PICK_KIND_CURVE, 0, 1, 2.25, 2},
        {patch, PICK_KIND_CURVE, 0, 1, 2, -1},
        {curve, PICK_KIND_CONTOUR, 0, 0, 0.5, -1},
    };
    for (const dir_case &c : cases) {
        const operation_data od = pick_data(c.record, c.kind, c.a, c.b, c.c, 0, "primitive");
        EXPECT_EQ(pick_direction(c.record, od.cell), c.expected) << c.kind << " " << c.b;
    }
    nurbsdel(patch);
}

TEST_F(Operations, ReverseAndOpenCloseTwiceGiveTheCurveBack)
{
    for (int32_t code : {PRIM_REVERSE, PRIM_CLOSE}) {
        nurbs *nu = curve_in_model(5, 3);
        const std::vector<hpoint> before = points_of(nu);
        primitive(code, nu);
        EXPECT_FALSE(same_points(points_of(nu), before)) << code;
        primitive(code, nu);
        EXPECT_TRUE(same_points(points_of(nu), before)) << code;
    }
}

TEST_F(Operations, OrderChangeOnAPatchPointDoesNothing)
{
    nurbs *patch = newnurbs(1, 3, 3, 1, 2, 2);
    nurbslink(get_current_model(), SLOT_NEXT, patch, 1, 1);
    nurbsdel(patch);
    primitive(PRIM_RAISE, patch, 1, PICK_KIND_POINT);
    EXPECT_EQ(patch->knotv[KNOT_U].order, 2);
    EXPECT_EQ(patch->knotv[KNOT_V].order, 2);
}

TEST_F(Operations, CopyIsAppendedWithoutLinksAndFullyTagged)
{
    nurbs *nu = curve_in_model(4, 3);
    nurbs *other = curve_in_model(3, 2, 5.0f);
    nurbslink(nu, SLOT_IN, other, 1, 0);
    primitive(PRIM_COPY, nu);
    nurbs *copy = nu->Next;
    while (copy != nullptr && copy->Next != nullptr)
        copy = copy->Next;
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, nu);
    EXPECT_TRUE(same_points(points_of(copy), points_of(nu)));
    EXPECT_EQ(copy->In, nullptr);
    EXPECT_EQ(copy->Operator_nu, nullptr);
    ASSERT_NE(copy->tags, nullptr);
    for (int32_t i = 0; i < nurbspointcount(copy); i++)
        EXPECT_TRUE(copy->tags->data[i] & NETAG_TAGGED) << i;
}

TEST_F(Operations, SplitAtTheEndOrOnAPatchChangesNothing)
{
    nurbs *nu = curve_in_model(5, 3);
    const std::vector<hpoint> before = points_of(nu);
    nurbs *after_nu = nu->Next;
    for (double t : {0.0, 1.0, 7.0}) {
        primitive(PRIM_SPLIT, nu, t);
        EXPECT_EQ(nu->Next, after_nu) << t;
        EXPECT_TRUE(same_points(points_of(nu), before)) << t;
    }
    primitive(PRIM_SPLIT, nu, 0.5, PICK_KIND_POINT);
    EXPECT_EQ(nu->Next, after_nu);
}

TEST_F(Operations, IntersectingACurveWithItselfIsRefused)
{
    nurbs *nu = curve_in_model(6, 4);
    const std::vector<hpoint> before = points_of(nu);
    primitive(PRIM_INTERSECT, nu);
    primitive(PRIM_INTERSECT, nu);
    EXPECT_EQ(nu->Next, nullptr);
    EXPECT_TRUE(same_points(points_of(nu), before));
}

TEST_F(Operations, RefineWithPicksOnTwoCurvesStartsOverWithTheSecond)
{
    nurbs *a = curve_in_model(5, 3);
    nurbs *b = curve_in_model(5, 3, 10.0f);
    const int32_t na = a->knotv[KNOT_U].n, nb = b->knotv[KNOT_U].n;
    auto localize = [](nurbs *nu, double t) {
        run(nurbs_localize, pick_data(nu, PICK_KIND_ON_CURVE_POINT, 0, 0, t, 0, "localize"));
    };
    localize(a, 0.2);
    localize(b, 0.3);
    EXPECT_EQ(a->knotv[KNOT_U].n, na);
    EXPECT_EQ(b->knotv[KNOT_U].n, nb);
    localize(b, 0.7);
    EXPECT_EQ(a->knotv[KNOT_U].n, na);
    EXPECT_GT(b->knotv[KNOT_U].n, nb);
}

TEST_F(Operations, ConnectIgnoresPatchesAndClosedCurvesAndRestartsInAnotherWindow)
{
    nurbs *a = curve_in_model(4, 3);
    nurbs *b = curve_in_model(4, 3, 10.0f);
    nurbsref(a);
    nurbsref(b);
    nurbs *closed = curve_in_model(6, 3, 20.0f);
    ASSERT_EQ(nurbsclose(closed, KNOT_U, 1, 1), 1);
    nurbs *patch = newnurbs(1, 3, 3, 1, 2, 2);
    nurbslink(get_current_model(), SLOT_NEXT, patch, 1, 1);
    nurbsdel(patch);
    auto connect = [](nurbs *nu, double t) {
        run(nurbs_connect, pick_data(nu, PICK_KIND_ON_CURVE_POINT, 0, 0, t, PRIM_CONNECT, "connect"));
    };
    connect_clear();
    connect(a, 0.9);
    connect(patch, 0.1);
    connect(closed, 0.1);
    EXPECT_TRUE(tree_contains(get_current_model(), b));
    EXPECT_EQ(a->knotv[KNOT_U].n, 4);
    // The second pick in another window is a new first pick.
    set_current_display_window(get_3D_window(1));
    connect(b, 0.1);
    EXPECT_TRUE(tree_contains(get_current_model(), b));
    EXPECT_EQ(a->knotv[KNOT_U].n, 4);
    // The first picked curve takes the join; the second leaves the model.
    connect(a, 0.9);
    EXPECT_FALSE(tree_contains(get_current_model(), a));
    EXPECT_GT(b->knotv[KNOT_U].n, 4);
    EXPECT_EQ(connect_stop(), 1);
    EXPECT_EQ(connect_stop(), 0);
    nurbsdel(a);
    nurbsdel(b);
}

TEST_F(Operations, APendingSplitAnswerAfterTheModelWasReplacedDoesNothing)
{
    set_operation_keyboard_source(keyboard_on);
    nurbs *nu = curve_in_model(5, 3);
    nurbsref(nu);
    primitive(PRIM_SPLIT, nu, 0.3);
    ASSERT_TRUE(question_pending());
    create_default_object(0); // as an undo would: the curve leaves the model
    answer_received("0.5");
    EXPECT_EQ(nu->Next, nullptr);
    nurbsdel(nu);
}

TEST_F(Operations, TypedSplitAnswers)
{
    set_operation_keyboard_source(keyboard_on);
    struct answer_case {
        const char *text;
        bool splits;
    };
    for (const answer_case &c : {answer_case{"1", false}, answer_case{"0.5", true}}) {
        nurbs *nu = curve_in_model(5, 3);
        primitive(PRIM_SPLIT, nu, 0.3);
        answer_received(c.text);
        EXPECT_EQ(nu->Next != nullptr, c.splits) << c.text;
        EXPECT_EQ(question_pending(), 0) << c.text;
    }
    // Texts that are no number, Return alone among them, are refused with
    // the reason and asked again; the number typed then splits the curve.
    nurbs *nu = curve_in_model(5, 3);
    primitive(PRIM_SPLIT, nu, 0.3);
    for (const char *text : {"", " ", "abc", "0.5x", "nan"}) {
        const std::string said = testout::captured_stdout([text] { answer_received(text); });
        EXPECT_NE(said.find("refused"), std::string::npos) << text;
        EXPECT_EQ(question_pending(), 1) << text;
        EXPECT_EQ(nu->Next, nullptr) << text;
    }
    answer_received("0.5");
    EXPECT_NE(nu->Next, nullptr);
}

TEST_F(Operations, OffsetCancelledOrAnsweredBadlyLeavesNoCurve)
{
    set_operation_keyboard_source(keyboard_on);
    nurbs *model = get_current_model();
    auto count = [model] {
        int n = 0;
        for (nurbs *t = model->Target; t != nullptr; t = t->Next)
            n++;
        return n;
    };
    const int before = count();
    nurbs *nu = curve_in_model(5, 3);
    // A distance past the curvature radius takes the offset out.
    primitive(PRIM_OFFSET, nu);
    EXPECT_EQ(count(), before + 1);
    answer_received("1e300");
    EXPECT_EQ(count(), before);
    // A text that is no number, Return alone too, is refused and the
    // distance asked again, the offset still shown; the question cancelled
    // then takes it out.
    primitive(PRIM_OFFSET, nu);
    for (const char *text : {"x", ""}) {
        testout::captured_stdout([text] { answer_received(text); });
        EXPECT_EQ(question_pending(), 1) << text;
        EXPECT_EQ(count(), before + 1) << text;
    }
    cancel_questions();
    EXPECT_EQ(count(), before);
    // Offset chosen again while the distance is asked: the first offset goes,
    // the second is shown and asked for.
    primitive(PRIM_OFFSET, nu);
    primitive(PRIM_OFFSET, nu);
    EXPECT_EQ(count(), before + 1);
    EXPECT_EQ(question_pending(), 1);
    cancel_questions();
    EXPECT_EQ(count(), before);
    // Another command's question over the distance takes the offset out.
    primitive(PRIM_OFFSET, nu);
    static const char *const other[] = {"other ?"};
    ask_questions(1, other, [](char **) {});
    EXPECT_EQ(count(), before);
    cancel_questions();
    primitive(PRIM_OFFSET, nu);
    cancel_pending_operations();
    EXPECT_EQ(count(), before);
}

TEST_F(Operations, MakeAfterTheModelWasReplacedStartsANewCurve)
{
    auto click = [](float x, float y) {
        operation_data od{};
        od.cell[NP_KIND].i = PICK_KIND_OBJECT;
        od.cell[NP_A].f = x;
        od.cell[NP_B].f = y;
        od.cell[NP_C].f = 0;
        od.cell[OD_PROPERTY].i = property_id("make");
        run(nurbs_make, od);
    };
    auto made = [] {
        nurbs *model = get_current_model();
        nurbs *last = nullptr;
        for (nurbs *t = model->Target != nullptr ? model->Target->Next : nullptr; t != nullptr;
             t = t->Next)
            last = t;
        return last;
    };
    make_clear();
    click(0, 0);
    click(1, 0);
    nurbs *first = made();
    ASSERT_NE(first, nullptr);
    // Two clicks: a straight segment between them.
    EXPECT_EQ(first->knotv[KNOT_U].order, 2);
    EXPECT_FLOAT_EQ(first->points[1].wx, 1.0f);
    create_default_object(0);
    // One click adds nothing yet; the second, on the same point, neither.
    click(5, 5);
    EXPECT_EQ(made(), nullptr);
    click(5, 5);
    EXPECT_EQ(made(), nullptr);
    click(6, 5);
    nurbs *second = made();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->knotv[KNOT_U].n, 2);
    EXPECT_FLOAT_EQ(second->points[0].wx, 5.0f);
    EXPECT_FLOAT_EQ(second->points[1].wx, 6.0f);
    // A click in another window ends the make without using the click.
    set_current_display_window(get_3D_window(1));
    click(9, 9);
    EXPECT_EQ(make_stop(), 0);
    EXPECT_EQ(second->knotv[KNOT_U].n, 2);
    EXPECT_FLOAT_EQ(second->points[1].wx, 6.0f);
}

TEST_F(Operations, ACurveDrawnWhereNoCurveFitsStopsTheDrawing)
{
    display_window *model_window = nullptr;
    for (int i = 0; i < 4; i++)
        if (display_window *dw = get_3D_window(i); dw->tw != nullptr && same_name(dw->tw->name, "model"))
            model_window = dw;
    ASSERT_NE(model_window, nullptr);
    set_current_display_window(model_window);
    const int64_t live = nurbs_live_count();
    make_clear();
    operation_data od{};
    od.cell[NP_KIND].i = PICK_KIND_OBJECT;
    od.cell[OD_PROPERTY].i = property_id("make");
    run(nurbs_make, od);
    od.cell[NP_A].f = 1;
    run(nurbs_make, od);
    EXPECT_EQ(make_stop(), 0);
    EXPECT_EQ(nurbs_live_count(), live);
}

TEST_F(Operations, ResetTrafMovesThePointToTheOriginKeepingItsWeight)
{
    nurbs *nu = curve_in_model(4, 3);
    nu->points[2] = {1.0f, 2.0f, 3.0f, 0.5f};
    run(nurbs_reset_traf, pick_data(nu, PICK_KIND_POINT, 2, 0, 0, 0, "reset_traf"));
    EXPECT_FLOAT_EQ(nu->points[2].wx, 0.0f);
    EXPECT_FLOAT_EQ(nu->points[2].wz, 0.0f);
    EXPECT_FLOAT_EQ(nu->points[2].w, 0.5f);
    run(nurbs_reset_traf, pick_data(nu, PICK_KIND_POINT, 99, 0, 0, 0, "reset_traf"));
}

TEST_F(Operations, DeleteRemovesTheRecordButNotTheModel)
{
    nurbs *nu = curve_in_model(4, 3);
    primitive(PRIM_DELETE, nu);
    EXPECT_FALSE(tree_contains(get_current_model(), nu));
    nurbs *model = get_current_model();
    primitive(PRIM_DELETE, model);
    EXPECT_EQ(get_current_model(), model);
}

TEST_F(Operations, ContourMoveWrapsOnAClosedSpine)
{
    create_default_object(4); // a sweep along a closed square
    nurbs *model = get_current_model();
    ASSERT_NE(model, nullptr);
    nurbs *contour = model->Target;
    ASSERT_NE(contour, nullptr);
    double t = 0.9;
    sweepcontourpos(model, contour, &t, 1);
    set_operation_keyboard_source(keyboard_on);
    run(nurbs_sweep_contour,
        pick_data(contour, PICK_KIND_CONTOUR, 0, 0, 0, PRIM_MOVE_CONTOUR, "sweep_contour"));
    answer_received("0.3");
    sweepcontourpos(model, contour, &t, 0);
    EXPECT_NEAR(t, 0.2, 1e-6);
    // Waiting for its number, the move is dropped by another command's
    // question: the contour stays where it was and a new move starts clean.
    run(nurbs_sweep_contour,
        pick_data(contour, PICK_KIND_CONTOUR, 0, 0, 0, PRIM_MOVE_CONTOUR, "sweep_contour"));
    static const char *const other[] = {"other ?"};
    ask_questions(1, other, [](char **) {});
    cancel_questions();
    sweepcontourpos(model, contour, &t, 0);
    EXPECT_NEAR(t, 0.2, 1e-6);
    // Chosen twice before the answer: the second move takes it.
    for (int i = 0; i < 2; i++)
        run(nurbs_sweep_contour,
            pick_data(contour, PICK_KIND_CONTOUR, 0, 0, 0, PRIM_MOVE_CONTOUR, "sweep_contour"));
    answer_received("0.1");
    sweepcontourpos(model, contour, &t, 0);
    EXPECT_NEAR(t, 0.3, 1e-6);
}

TEST_F(Operations, MenuSwitchesAndArming)
{
    nurbs *model = get_current_model();
    const uint32_t flags = model->flags & NU_BEZIER_CLOSED;
    primitive_command(35, nullptr);
    EXPECT_NE(model->flags & NU_BEZIER_CLOSED, flags);
    primitive_command(35, nullptr);
    EXPECT_EQ(model->flags & NU_BEZIER_CLOSED, flags);

    const int32_t type = connect_type();
    connect_type_command(1, nullptr);
    EXPECT_NE(connect_type(), type);
    connect_type_command(1, nullptr);
    EXPECT_EQ(connect_type(), type);

    primitive_command(PRIM_REVERSE, nullptr);
    EXPECT_EQ(armed_primitive_code(), PRIM_REVERSE);
    EXPECT_TRUE(test_proces_selection_all(1, property_id("primitive"), pick_3D_handler,
                                          primitive_selected));
    connect_command(1, nullptr);
    EXPECT_TRUE(test_proces_selection_all(1, property_id("connect"), pick_3D_handler,
                                          primitive_selected));
    connect_command(2, nullptr);
    EXPECT_TRUE(test_proces_selection_all(1, property_id("connect"), pick_3D_handler, nullptr));
}

// The sweep settings are kept in slots that other records use for data of
// their own: on a model that is no sweep the tangent switch is refused with
// its reason and the record keeps every byte; on a sweep it switches.
TEST_F(Operations, TangentModeIsRefusedOnAModelThatIsNoSweep)
{
    nurbs *model = get_current_model();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->oper, Sweep);
    double aux[12];
    std::memcpy(aux, model->auxmat, sizeof aux);
    const std::string said = testout::captured_stdout([] { primitive_command(31, nullptr); });
    EXPECT_NE(said.find("the model is no sweep: it has no tangent mode"), std::string::npos)
        << said;
    EXPECT_EQ(std::memcmp(aux, model->auxmat, sizeof aux), 0);

    create_default_object(2);
    nurbs *sweep = get_current_model();
    ASSERT_EQ(sweep->oper, Sweep);
    const int32_t mode = sweeptangmode(sweep, 0.0, 0);
    primitive_command(31, nullptr);
    EXPECT_NE(sweeptangmode(sweep, 0.0, 0), mode);
}

TEST_F(Operations, ScaleCurveIsMadeOnceThenEditedAgain)
{
    create_default_object(2);
    nurbs *model = get_current_model();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->oper, Sweep);
    sweep_edit_scale(1, nullptr);
    nurbs *scale = model->Defcurves;
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->oper, DefScalex);
    EXPECT_TRUE(in_defcurve_edit(DefScalex));
    sweep_edit_scale(1, nullptr);
    EXPECT_FALSE(in_defcurve_edit(DefScalex));
    sweep_edit_scale(1, nullptr);
    EXPECT_TRUE(in_defcurve_edit(DefScalex));
    EXPECT_EQ(model->Defcurves, scale);
    EXPECT_EQ(scale->Next, nullptr);
    leave_defcurve_edit(DefScalex);
}

// The scale and twist curves are made on any model, kept with it (saved,
// read back, undone) and entered again by the next press; the model's own
// shape does not change.
TEST_F(Operations, DeformationCurvesOnAnyModel)
{
    const auto plain_patch = [] {
        nurbs *p = newnurbs(1, 3, 3, 1, 3, 3);
        for (int i = 0; i < 9; i++)
            p->points[i] = {float(i % 3), float(i / 3), 0.1f * float(i), 1.0f};
        return p;
    };
    const struct {
        const char *name;
        std::function<nurbs *()> make; // null: a default object
        int32_t reason;
    } models[] = {
        {"sphere", nullptr, 0},
        {"ruled", nullptr, 3},
        {"sweep", nullptr, 2},
        {"plain patch", plain_patch, 0},
        {"plain curve", [] { return newnurbs(1, 1, 4, 1, 1, 3); }, 0},
        {"animated patch",
         [&] {
             nurbs *p = plain_patch();
             fix_nurbs_shape(nullptr, p, 1);
             return p;
         },
         0},
    };
    const struct {
        int32_t oper;
        void (*press)(int32_t, Widget);
        float x; // the constant value of a new curve
    } curves[] = {{DefScalex, sweep_edit_scale, 1.0f}, {DefTwist, sweep_edit_twist, 0.0f}};
    char dir_template[] = "/tmp/kurvo-defcurves-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    for (const auto &m : models)
        for (const auto &c : curves) {
            SCOPED_TRACE(std::string(m.name) + " operator " + std::to_string(c.oper));
            if (m.make) {
                nurbs *nu = m.make();
                set_current_model(nu);
                set_model_windows(nu, 0, 1);
                nurbsdel(nu);
            } else {
                create_default_object(m.reason);
            }
            nurbs *model = get_current_model();
            nurbschktree(model, 0);
            const std::vector<hpoint> shape = points_of(model);
            c.press(1, nullptr);
            nurbs *d = model->Defcurves;
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->oper, c.oper);
            EXPECT_EQ(d->Next, nullptr);
            EXPECT_TRUE(in_defcurve_edit(c.oper));
            const auto layout = modeltest::window_layout();
            EXPECT_NE(std::find(layout.begin(), layout.end(), "defcurve/xy"), layout.end());
            // The windows are drawn and the model brought up to date.
            for (int i = 0; i < 4; i++)
                redisplay_typed_window_of(get_3D_window(i), 1);
            nurbschktree(model, 0);
            EXPECT_EQ(model->Defcurves, d);
            if (model->oper != Sweep) {
                EXPECT_TRUE(same_points(points_of(model), shape));
            }
            for (int i = 0; i < nurbspointcount(d); i++)
                EXPECT_FLOAT_EQ(d->points[i].wx / d->points[i].w, c.x);
            // Saved and read back with the model.
            ASSERT_EQ(write_model_file_in(dir.c_str(), "defcurves", model, 0), 1);
            nurbs *back = read_model_file(dir.c_str(), "defcurves");
            ASSERT_NE(back, nullptr);
            ASSERT_NE(back->Defcurves, nullptr);
            EXPECT_EQ(back->Defcurves->oper, c.oper);
            EXPECT_TRUE(same_points(points_of(back->Defcurves), points_of(d)));
            EXPECT_TRUE(same_points(points_of(back), points_of(model)));
            nurbsdel(back);
            // The next press leaves the curve's editing and makes none.
            c.press(1, nullptr);
            EXPECT_FALSE(in_defcurve_edit(c.oper));
            c.press(1, nullptr);
            EXPECT_TRUE(in_defcurve_edit(c.oper));
            EXPECT_EQ(model->Defcurves, d);
            EXPECT_EQ(d->Next, nullptr);
            leave_defcurve_edit(c.oper);
            // Each press on the made curve is an undo step of its own that
            // gives the editing back as it was before it; the step before
            // them takes the new curve away (and replaces the model).
            const int32_t oper = model->oper;
            for (const bool editing : {false, true}) {
                ASSERT_EQ(last_undo(1), 1);
                ASSERT_NE(get_current_model(), nullptr);
                EXPECT_NE(get_current_model()->Defcurves, nullptr);
                EXPECT_EQ(bool(in_defcurve_edit(c.oper)), editing);
            }
            ASSERT_EQ(last_undo(1), 1);
            ASSERT_NE(get_current_model(), nullptr);
            EXPECT_EQ(get_current_model()->Defcurves, nullptr);
            EXPECT_EQ(get_current_model()->oper, oper);
        }
    for (const char *ext : {".enn", ".dyn"})
        std::remove((dir + "/defcurves_p" + ext).c_str());
    rmdir(dir.c_str());
}

} // namespace

TEST_F(Operations, DrawingByClicksUndoesClickByClickAndNeverToAOneClickCurve)
{
    // The undo steps of the phases, for this test only.
    const redraw_hooks redraw_before = redraw_hook_table();
    const current_model_hooks model_before = get_current_model_hooks();
    install_undo_hooks();
    reset_undo();
    display_callback *dc = get_current_entity_dc(nurbs_entity_classes().nurbs);
    ASSERT_NE(dc, nullptr);
    const int32_t make = property_id("make");
    // The operation between the snapshot and the commit that a pick runs.
    auto click = [&](float x, float y) {
        operation_data od{};
        od.cell[NP_KIND].i = PICK_KIND_OBJECT;
        od.cell[NP_A].f = x;
        od.cell[NP_B].f = y;
        od.cell[OD_PROPERTY].i = make;
        const auto all = int32_t(select_mode::all);
        do_property_phase(dc, make, all, 0, &od, 0);
        nurbs_make(&dc->data, &od);
        do_property_phase(dc, make, all, 2, &od, 0);
    };
    // The point counts of the curves after the sphere's profile.
    auto drawn = [] {
        std::vector<int32_t> counts;
        nurbs *model = get_current_model();
        for (nurbs *t = model->Target != nullptr ? model->Target->Next : nullptr; t != nullptr;
             t = t->Next)
            counts.push_back(t->knotv[KNOT_U].n);
        return counts;
    };
    auto steps = [] {
        int32_t n = 0;
        get_undo_counts(&n, nullptr);
        return n;
    };
    make_clear();
    struct step {
        float x, y;
        std::vector<int32_t> curves;
        int32_t history;
    };
    // The first click and a second one on the same point add nothing and
    // take no undo step; every later click is one step.
    const step clicks[] = {{0, 0, {}, 0},  {0, 0, {}, 0},  {1, 0, {2}, 1},
                           {2, 1, {3}, 2}, {3, 0, {4}, 3}};
    for (const step &c : clicks) {
        click(c.x, c.y);
        EXPECT_EQ(drawn(), c.curves) << c.x << " " << c.y;
        EXPECT_EQ(steps(), c.history) << c.x << " " << c.y;
    }
    // Back click by click: four points, three, two, none; never one.
    for (const std::vector<int32_t> &want : {std::vector<int32_t>{3}, std::vector<int32_t>{2},
                                             std::vector<int32_t>{}}) {
        ASSERT_EQ(last_undo(1), 1);
        EXPECT_EQ(drawn(), want);
    }
    EXPECT_EQ(last_undo(1), 0);
    make_stop();
    reset_undo();
    set_property_undo_hooks({});
    redraw_hook_table() = redraw_before;
    set_current_model_hooks(model_before);
}

TEST_F(Operations, RefreshWindowsShowingSetsTheWindowsUpAgainOnlyWhereTheRecordShows)
{
    create_default_object(2); // the default sweep: contour, spine, model, spine
    nurbs *contour = get_current_model()->Target;
    ASSERT_NE(contour, nullptr);
    nurbs *stray = newnurbs(1, 1, 3, 1, 1, 3);
    struct refresh_case {
        const char *typed_window;
        nurbs *record;
        bool refreshed;
    };
    const refresh_case cases[] = {
        {"contour", contour, true},    // its "nurbs" instance shows the contour
        {"spine", contour, true},      // its "sweep_contour" instance: the sweep's tree
        {"spine", stray, false},       // a record outside the model
        {"timecurve", contour, false}, // shows no record
    };
    for (const refresh_case &c : cases) {
        SCOPED_TRACE(std::string(c.typed_window) + (c.refreshed ? " refreshed" : " kept"));
        display_window *first = get_3D_window(0);
        connect_typed_window(first, "model");
        reset_redraw_state();
        refresh_windows_showing(find_typed_window(c.typed_window), c.record);
        EXPECT_STREQ(first->tw->name, c.refreshed ? "contour" : "model");
        EXPECT_EQ(current_redraw_request().all, c.refreshed ? 1 : 0);
        EXPECT_EQ(current_redraw_request().pending_force, c.refreshed ? 1 : 0);
    }
    refresh_windows_showing(nullptr, contour);
    nurbsdel(stray);
}
