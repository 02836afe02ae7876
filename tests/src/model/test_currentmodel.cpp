// The current model: the default objects, what the four 3D windows show for
// each kind of model and in each edit mode, where new records join the
// model, and that replaced models are released.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "eval/evaluate.h"
#include "framework/displaywindow.h"
#include "framework/typedwindow.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "model/windowcontext.h"
#include "model_testcase.h"
#include "startup.h"
#include "view/displaystruct.h"
#include "view/overlay.h"
#include "view/redraw.h"

namespace {

using modeltest::captured_stdout;
using modeltest::window_layout;

class ModelTest : public modeltest::ModelCase {
  protected:
    void SetUp() override
    {
        reset_redraw_state();
        set_current_display_window(nullptr);
        create_default_object(0); // every test starts from the sphere
    }

    static std::set<std::string> in_menu()
    {
        std::set<std::string> names;
        for (int i = 0; i < TW_COUNT; i++)
            if (typed_window_by_index(i)->in_menu)
                names.insert(typed_window_by_index(i)->name);
        return names;
    }

    static display_callback *instance(int tw, entity *e)
    {
        display_callback *dc = nullptr;
        find_display_callback(typed_window_by_index(tw), e, &dc);
        return dc;
    }

    static nurbs *shown(int tw) { return get_typed_window_nurbs(typed_window_by_index(tw)); }

    static int32_t shown_mode(int tw)
    {
        return opdata_nurbs_mode(&instance(tw, nurbs_entity_classes().nurbs)->data);
    }
};

point3 at(const nurbs *nu, double v, double u)
{
    hpoint p{};
    if (nu->type == Curve)
        curveeval(nu, u, &p, nullptr, nullptr);
    else
        patcheval(nu, v, u, &p, nullptr, nullptr);
    return {p.wx / p.w, p.wy / p.w, p.wz / p.w};
}

// Parameter range of a knot vector.
double lo(const knotvector &kv) { return kv.knots[kv.order - 1]; }
double hi(const knotvector &kv) { return kv.knots[kv.n]; }

double distance(point3 a, point3 b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// ---- Default objects -------------------------------------------------------------------

TEST_F(ModelTest, BallIsTheUnitSphereThroughItsOperands)
{
    nurbs *ball = make_ball();
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->oper, Swing);
    const knotvector &kv = ball->knotv[KNOT_V], &ku = ball->knotv[KNOT_U];
    constexpr int grid = 24;
    bool through_x = false;
    for (int i = 0; i <= grid; i++)
        for (int j = 0; j <= grid; j++) {
            const point3 p = at(ball, lo(kv) + (hi(kv) - lo(kv)) * i / grid,
                                lo(ku) + (hi(ku) - lo(ku)) * j / grid);
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0, 2e-6)
                << "v " << i << " u " << j;
            through_x |= distance(p, {1, 0, 0}) < 1e-5;
        }
    EXPECT_TRUE(through_x);
    // The trajectory lies in the plane y = 0, the profile in z = 0 with x >= 0.
    for (int j = 0; j <= grid; j++) {
        const point3 t = at(ball->Operator_nu, 0, double(j) / grid);
        const point3 p = at(ball->Target, 0, double(j) / grid);
        EXPECT_NEAR(t.y, 0, 1e-6);
        EXPECT_NEAR(p.z, 0, 1e-6);
        EXPECT_GE(p.x, -1e-6);
    }
    nurbsdel(ball);
}

TEST_F(ModelTest, RuledSurfaceJoinsItsCurvesByStraightLines)
{
    nurbs *ruled = make_default_ruled();
    ASSERT_NE(ruled, nullptr);
    EXPECT_EQ(ruled->oper, Ruled);
    const knotvector &kv = ruled->knotv[KNOT_V], &ku = ruled->knotv[KNOT_U];
    for (int j = 0; j <= 10; j++) {
        const double u = lo(ku) + (hi(ku) - lo(ku)) * j / 10;
        const point3 first = at(ruled->Operator_nu, 0, u), second = at(ruled->Target, 0, u);
        EXPECT_LT(distance(at(ruled, lo(kv), u), first), 1e-6);
        EXPECT_LT(distance(at(ruled, hi(kv), u), second), 1e-6);
        // Halfway between the rows lies halfway between the curves.
        const point3 mid = at(ruled, (lo(kv) + hi(kv)) / 2, u);
        EXPECT_LT(distance(mid, {(first.x + second.x) / 2, (first.y + second.y) / 2,
                                 (first.z + second.z) / 2}),
                  1e-6);
        EXPECT_NEAR(first.y, -0.5, 1e-6);
        EXPECT_NEAR(second.y, 0.5, 1e-6);
    }
    nurbsdel(ruled);
}

// ---- Window set-up per kind of model ---------------------------------------------------

struct kind_case {
    const char *name;
    std::function<void()> make;
    std::vector<std::string> layout;
    std::set<std::string> in_menu;
    int contour_fixed, spine_fixed;
    int axis_lines; // the contour's axis lines shown
};

class ModelKinds : public ModelTest, public testing::WithParamInterface<kind_case> {};

TEST_P(ModelKinds, WindowsShowThePartsOfTheModel)
{
    const kind_case &c = GetParam();
    // The contour window's axis lines, switched by the set-up of each kind.
    typed_window *contour = typed_window_by_index(TW_CONTOUR);
    if (find_ds(contour, draw_axis_lines) == nullptr)
        add_axis_lines(contour, 0, -50.0f, 50.0f);
    current_model_hooks hooks = get_current_model_hooks();
    hooks.enable_axis_lines = enable_axis_lines;
    set_current_model_hooks(hooks);
    c.make();
    EXPECT_EQ(ds_enabled(find_ds(contour, draw_axis_lines)), c.axis_lines);
    EXPECT_EQ(window_layout(), c.layout);
    EXPECT_EQ(in_menu(), c.in_menu);
    EXPECT_EQ(typed_window_by_index(TW_CONTOUR)->fixed_camera, c.contour_fixed);
    EXPECT_EQ(typed_window_by_index(TW_SPINE)->fixed_camera, c.spine_fixed);
    // Every window shows a part of the current model: the model itself in
    // the model window, its operands in the contour and spine windows.
    nurbs *model = get_current_model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(shown(TW_MODEL), model);
    if (model->oper != Nonoperator) {
        EXPECT_EQ(shown(TW_CONTOUR), model->Target);
        EXPECT_EQ(shown(TW_SPINE), model->Operator_nu);
        EXPECT_EQ(shown_mode(TW_MODEL), 0x0C);
        EXPECT_EQ(shown_mode(TW_SPINE), 0x207);
        EXPECT_TRUE(model->Target->flags & NU_ACTIVE);
    } else {
        EXPECT_EQ(shown_mode(TW_MODEL), 0x0F);
    }
    EXPECT_EQ(current_window_setup_id(), model_context_id());
    EXPECT_EQ(global_window_setups()->top, 0);
}

nurbs *plain_patch()
{
    return newnurbs(1, 3, 3, 1, 2, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Model, ModelKinds,
    testing::Values(
        kind_case{"sphere", [] { create_default_object(0); },
                  {"contour/xy", "spine/xz", "model/xy", "model/yz"},
                  {"contour", "spine", "model"}, 1, 1, 1},
        kind_case{"ruled", [] { create_default_object(3); },
                  {"contour/xy", "spine/xz", "model/xy", "model/yz"},
                  {"contour", "spine", "model"}, 0, 0, 0},
        // A plain patch after the ruled surface: four model views; the fixed
        // cameras and the axis lines stay as the ruled set-up left them.
        kind_case{"plain_patch",
                  [] {
                      create_default_object(3);
                      nurbs *p = plain_patch();
                      set_current_model(p);
                      set_model_windows(p, 0, 1);
                      nurbsdel(p);
                  },
                  {"model/xy", "model/xz", "model/yz", "model/xy"}, {"model"}, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModelTest, DefaultSweepsAreBuilt)
{
    // reason 2: a straight strip; reason 4: the strip around a closed square;
    // asked for as the create buttons ask (the tag points at the reason)
    for (int reason : {2, 4}) {
        const std::string out = captured_stdout(
            [&reason] { cb_create(nullptr, static_cast<XtPointer>(&reason), nullptr); });
        EXPECT_EQ(out.find("cannot"), std::string::npos) << out;
        nurbs *sweep = get_current_model();
        ASSERT_EQ(sweep->oper, Sweep) << reason;
        ASSERT_NE(sweep->points, nullptr) << reason;
        const knotvector &v = sweep->knotv[KNOT_V];
        ASSERT_GE(v.n, v.order) << reason;
        EXPECT_EQ(v.flags & KNOT_CLOSED, reason == 4 ? KNOT_CLOSED : 0);
        EXPECT_EQ(sweep->knotv[KNOT_U].n, 3);
        // the strip is as wide as the contour everywhere along the spine
        for (int i = 0; i <= 10; i++) {
            float lo, hi;
            knotrange(&v, &lo, &hi);
            const double t = lo + (hi - lo) * i / 10;
            point3 a{}, b{};
            nurbseval(sweep, t, 0, &a);
            nurbseval(sweep, t, 1, &b);
            EXPECT_NEAR(std::hypot(a.x - b.x, a.y - b.y, a.z - b.z), 1.0, 0.02) << reason << " " << t;
        }
        EXPECT_EQ(window_layout(),
                  std::vector<std::string>({"contour/xy", "spine/xz", "model/xz", "spine/yz"}));
    }
}

TEST_F(ModelTest, ReplacedModelsAreReleased)
{
    const int64_t live = nurbs_live_count();
    for (int reason : {3, 0, 3, 0}) {
        create_default_object(reason);
        // Held as the current model and by the model window's instance.
        EXPECT_EQ(get_current_model()->refcnt, 2) << reason;
    }
    EXPECT_EQ(nurbs_live_count(), live);
}

// ---- Edit modes ----------------------------------------------------------------------------

TEST_F(ModelTest, TrimEditTakesTheFirstWindowAndGivesItBack)
{
    const auto model_layout = window_layout();
    nurbs *ball = get_current_model();
    EXPECT_EQ(in_trim_edit(), 0);
    EXPECT_EQ(leave_trim_edit(), 0); // not entered: nothing popped
    EXPECT_EQ(window_layout(), model_layout);

    enter_trim_edit(ball);
    std::vector<std::string> expected = model_layout;
    expected[0] = "trim/xy";
    EXPECT_EQ(window_layout(), expected);
    EXPECT_EQ(in_trim_edit(), 1);
    EXPECT_TRUE(ball->flags & NU_TRIM_EDIT);
    EXPECT_EQ(in_menu().count("trim"), 1u);

    EXPECT_EQ(leave_trim_edit(), 1);
    EXPECT_EQ(window_layout(), model_layout);
    EXPECT_EQ(in_trim_edit(), 0);
    EXPECT_EQ(in_menu().count("trim"), 0u);
    EXPECT_EQ(leave_trim_edit(), 0);
}

// An undo step puts back the window-context stack of its snapshot: the
// windows, the typed windows the option menus offer and the menus
// themselves follow that set-up, whatever the set-up in between offered.
TEST_F(ModelTest, RestoredWindowSetupsOfferTheirTypedWindows)
{
    struct saved_setup {
        std::vector<std::string> layout;
        std::set<std::string> offered;
        WindowSetupStack *stack;
    };
    auto save = [] {
        return saved_setup{window_layout(), in_menu(), copy_global_window_setups()};
    };
    std::vector<saved_setup> saved;
    create_default_object(2); // a sweep: contour, spine and model offered
    saved.push_back(save());
    enter_trim_edit(get_current_model()); // the trim window too
    saved.push_back(save());
    leave_trim_edit();
    nurbs *p = plain_patch(); // the model window only
    set_current_model(p);
    set_model_windows(p, 0, 1);
    nurbsdel(p);
    saved.push_back(save());

    // What the menus offer when they are refilled, once per window.
    static std::vector<std::set<std::string>> refills;
    window_setup_hooks hooks = get_window_setup_hooks();
    const window_setup_hooks kept = hooks;
    hooks.update_window_menus = [](display_window *) { refills.push_back(in_menu()); };
    set_window_setup_hooks(hooks);
    for (int k : {0, 2, 1, 0, 2}) {
        SCOPED_TRACE(k);
        refills.clear();
        replace_global_window_setups(saved[k].stack);
        EXPECT_EQ(window_layout(), saved[k].layout);
        EXPECT_EQ(in_menu(), saved[k].offered);
        EXPECT_EQ(refills, std::vector<std::set<std::string>>(4, saved[k].offered));
    }
    set_window_setup_hooks(kept);
    for (saved_setup &s : saved)
        free_window_setup_stack(s.stack);
}

TEST_F(ModelTest, TimeCurveEditAvoidsTheCurrentWindow)
{
    const auto model_layout = window_layout();
    struct {
        int current; // 3D window made current before, -1 for none
        int expected;
    } cases[] = {{-1, 1}, {1, 0}, {2, 1}};
    for (const auto &c : cases) {
        set_current_display_window(c.current < 0 ? nullptr : get_3D_window(c.current));
        enter_timecurve_edit(nullptr);
        EXPECT_EQ(window_layout()[c.expected], "timecurve/xy") << c.current;
        EXPECT_EQ(in_timecurve_edit(), 1);
        EXPECT_EQ(leave_timecurve_edit(), 1);
        EXPECT_EQ(window_layout(), model_layout);
        EXPECT_EQ(in_timecurve_edit(), 0);
    }
}

// A deformation curve of the given operator, linked to the model.
nurbs *add_defcurve(nurbs *model, int32_t oper)
{
    nurbs *d = newnurbs(1, 1, 3, 1, 1, 2);
    d->oper = oper;
    nurbslink(model, SLOT_DEFCURVES, d, 1, 1);
    nurbsdel(d);
    return d;
}

TEST_F(ModelTest, DefcurveEditReplacesTheContourViews)
{
    create_default_object(3);
    const auto model_layout = window_layout();
    nurbs *scale = add_defcurve(get_current_model(), DefScalex);

    enter_defcurve_edit(scale);
    EXPECT_EQ(window_layout()[0], "defcurve/xy");
    EXPECT_EQ(window_layout()[1], model_layout[1]);
    EXPECT_EQ(shown(TW_DEFCURVE), scale);
    EXPECT_EQ(in_defcurve_edit(DefScalex), 1);
    EXPECT_EQ(in_defcurve_edit(DefTwist), 0);
    EXPECT_EQ(leave_defcurve_edit(DefScalex), 1);
    EXPECT_EQ(window_layout(), model_layout);

    // Leaving for another operator: the context is gone, the answer is 0.
    enter_defcurve_edit(scale);
    EXPECT_EQ(leave_defcurve_edit(DefTwist), 0);
    EXPECT_EQ(in_defcurve_edit(DefScalex), 0);
    EXPECT_EQ(current_window_setup_id(), model_context_id());
    EXPECT_EQ(leave_defcurve_edit(DefScalex), 0);
}

TEST_F(ModelTest, NewModelLeavesEveryEditMode)
{
    create_default_object(3);
    nurbs *scale = add_defcurve(get_current_model(), DefScalex);
    enter_trim_edit(get_current_model());
    enter_defcurve_edit(scale);
    EXPECT_EQ(global_window_setups()->top, 2);
    create_default_object(0);
    EXPECT_EQ(global_window_setups()->top, 0);
    EXPECT_EQ(current_window_setup_id(), model_context_id());
    EXPECT_EQ(window_layout(), std::vector<std::string>({"contour/xy", "spine/xz", "model/xy", "model/yz"}));
    EXPECT_EQ(in_trim_edit(), 0);
}

TEST_F(ModelTest, SelectContourBringsTheContourBack)
{
    nurbs *profile = get_current_model()->Target;
    // A second contour made in the contour window goes behind the active one.
    nurbs *second = newnurbs(1, 1, 3, 1, 1, 2);
    EXPECT_EQ(add_nurbs_to_model(nullptr, second, get_3D_window(0)), 1);
    EXPECT_EQ(profile->Next, second);
    EXPECT_FALSE(second->flags & NU_ACTIVE);
    nurbsdel(second);

    enter_trim_edit(get_current_model()); // the contour window is now trim
    ASSERT_EQ(window_layout()[0], "trim/xy");
    select_contour(profile);
    EXPECT_EQ(window_layout()[0], "contour/xy");
    EXPECT_EQ(current_window_setup_id(), model_context_id());
    EXPECT_EQ(shown(TW_CONTOUR), profile);
}

// ---- New records in the model --------------------------------------------------------------

struct placement_case {
    const char *name;
    int window;     // 3D window 0..3, -1 for none
    bool patch;     // a patch, else a curve
    int32_t result;
    // Whether the record is at the place its window would put it.
    std::function<bool(nurbs *model, nurbs *record)> at_place;
    bool linked;
    bool active;
    // The window is made the time-curve window first (time-curve editing).
    bool timecurve = false;
};

nurbs *last_of_next(nurbs *n)
{
    while (n != nullptr && n->Next != nullptr)
        n = n->Next;
    return n;
}

class Placement : public ModelTest, public testing::WithParamInterface<placement_case> {};

TEST_P(Placement, RecordGoesWhereItsWindowPutsIt)
{
    const placement_case &c = GetParam();
    nurbs *model = get_current_model();
    nurbs *record = c.patch ? plain_patch() : newnurbs(1, 1, 3, 1, 1, 2);
    const int32_t before = record->refcnt;
    if (c.timecurve) {
        enter_timecurve_edit(nullptr);
        ASSERT_EQ(window_layout()[c.window], "timecurve/xy");
    }
    const std::string out = captured_stdout([&] {
        EXPECT_EQ(add_nurbs_to_model(nullptr, record,
                                     c.window < 0 ? nullptr : get_3D_window(c.window)),
                  c.result);
    });
    EXPECT_EQ(out, c.timecurve ? "add_nurbs_to_model : don't know how to connect to \"timecurve\"\n"
                               : "");
    if (c.timecurve)
        leave_timecurve_edit();
    EXPECT_EQ(c.at_place(model, record), c.linked);
    EXPECT_EQ(record->refcnt, before + (c.linked ? 1 : 0));
    EXPECT_EQ((record->flags & NU_ACTIVE) != 0, c.active);
    nurbsdel(record);
}

// The sphere's windows: contour, spine, model, model.
INSTANTIATE_TEST_SUITE_P(
    Model, Placement,
    testing::Values(
        placement_case{"contour_curve", 0, false, 1,
                       [](nurbs *m, nurbs *r) { return m->Target->Next == r; }, true, false},
        placement_case{"contour_patch", 0, true, 0,
                       [](nurbs *m, nurbs *r) { return m->Target->Next == r; }, false, false},
        placement_case{"spine_curve", 1, false, 1,
                       [](nurbs *m, nurbs *r) { return last_of_next(m->Operator_nu) == r; },
                       true, false},
        placement_case{"model_patch", 2, true, 1,
                       [](nurbs *m, nurbs *r) { return m->Next == r; }, true, false},
        placement_case{"model_curve", 3, false, 0,
                       [](nurbs *m, nurbs *r) { return m->Next == r; }, false, false},
        placement_case{"nowhere", -1, false, 1,
                       [](nurbs *m, nurbs *r) { return m->Next == r || m->Target->Next == r; },
                       false, true},
        // The time-curve window takes no record of any type: it says so and
        // makes the record active.
        placement_case{"timecurve_curve", 1, false, 1,
                       [](nurbs *m, nurbs *r) { return m->Next == r || m->Target->Next == r; },
                       false, true, true},
        placement_case{"timecurve_patch", 1, true, 1,
                       [](nurbs *m, nurbs *r) { return m->Next == r || m->Target->Next == r; },
                       false, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModelTest, TargetTakesOnlyItsOwnType)
{
    nurbs *curve = newnurbs(1, 1, 3, 1, 1, 2);
    nurbs *patch = plain_patch();
    nurbs *another = newnurbs(1, 1, 4, 1, 1, 3);
    EXPECT_EQ(add_nurbs_to_model(curve, patch, nullptr), 0);
    EXPECT_EQ(curve->Next, nullptr);
    EXPECT_EQ(add_nurbs_to_model(curve, another, nullptr), 1);
    EXPECT_EQ(curve->Next, another);
    nurbsdel(another);
    nurbsdel(patch);
    nurbsdel(curve);
}

// ---- What the windows show --------------------------------------------------------------------

TEST_F(ModelTest, AnimationShowsItsActiveKeyShape)
{
    nurbs *anim = nurbsalloc(Patch, Animation);
    nurbs *key1 = plain_patch(), *key2 = plain_patch();
    nurbslink(anim, SLOT_TARGET, key1, 1, 0);
    nurbslink(key1, SLOT_NEXT2, key2, 1, 0);
    set_current_model(anim);
    set_model_windows(anim, 0, 1);
    EXPECT_EQ(window_layout(), std::vector<std::string>({"model/xy", "model/xz", "model/yz", "model/xy"}));
    // No key shape active: the animation itself.
    for (nurbs *k : {key1, key2})
        nurbsflags(k, 0, NU_ACTIVE);
    show_model_window(typed_window_by_index(TW_MODEL), anim);
    EXPECT_EQ(shown(TW_MODEL), anim);
    EXPECT_EQ(shown_mode(TW_MODEL), 0x0F);

    activate_in_typed_window(typed_window_by_index(TW_MODEL), key2);
    EXPECT_EQ(shown(TW_MODEL), key2);
    EXPECT_EQ(shown_mode(TW_MODEL), 0x0F);
    EXPECT_FALSE(key1->flags & NU_ACTIVE);
    EXPECT_TRUE(anim->flags & NU_ACTIVE);
    for (nurbs *n : {key2, key1, anim})
        nurbsdel(n);
}

TEST_F(ModelTest, TimeCurveWindowWithoutAnimationIsEmpty)
{
    typed_window *tc = typed_window_by_index(TW_TIMECURVE);
    const nurbs_classes &classes = nurbs_entity_classes();
    // A time curve left from an earlier model must not stay editable.
    nurbs *stale = newnurbs(1, 1, 3, 1, 1, 2);
    set_typed_window_instance(tc, classes.timecurve, stale, 0x403);
    nurbsdel(stale);
    show_timecurve_window(tc, get_current_model());
    EXPECT_EQ(opdata_nurbs(&instance(TW_TIMECURVE, classes.timevalue)->data), nullptr);
    EXPECT_EQ(opdata_nurbs(&instance(TW_TIMECURVE, classes.timecurve)->data), nullptr);
    EXPECT_EQ(shown(TW_TIMECURVE), nullptr);
}

TEST_F(ModelTest, ModeBitsChangeOnlyWhenTheyDiffer)
{
    typed_window *model = typed_window_by_index(TW_MODEL);
    entity *e = nurbs_entity_classes().nurbs;
    const int32_t mode = shown_mode(TW_MODEL);
    const int32_t refs = get_current_model()->refcnt;
    struct {
        int32_t bits, on, changed, mode;
    } steps[] = {
        {0x04, 1, 0, mode},        {0x100, 1, 1, mode | 0x100}, {0x100, 1, 0, mode | 0x100},
        {0x100, 0, 1, mode},       {0x100, 0, 0, mode},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(set_instance_mode_bits(model, e, s.bits, s.on), s.changed);
        EXPECT_EQ(shown_mode(TW_MODEL), s.mode);
        EXPECT_EQ(get_current_model()->refcnt, refs); // copies released
    }
}

} // namespace
