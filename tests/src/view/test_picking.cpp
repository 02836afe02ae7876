// Picking: the rules of entering candidates, the 3D pick with its click
// modifiers, the window-fixed pick and the pick ray, with entity classes
// that offer scripted candidates and record what they are asked.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/errlog.h"
#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "view/picking.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A candidate a recording instance offers: own priority, distance and a tag
// that goes into the pick data.
struct offer {
    int32_t priority;
    float dist;
    int32_t tag;
};

// What the recording classes saw and what they offer, per instance.
struct recording {
    std::map<const opdata *, std::vector<offer>> offers; // keyed by the instance's data
    std::map<const opdata *, int> answers;              // what pick_select returns
    std::vector<std::string> asked;                      // names of the instances asked
    std::vector<int64_t> property_data;                  // cell 0 of the property data handed
    std::vector<std::array<float, 9>> rays;
    std::vector<std::array<float, 16>> matrices;
    std::vector<std::array<float, 2>> pixels;
    std::map<std::pair<const opdata *, int32_t>, int> selected; // selection state per tag
    std::vector<std::pair<int32_t, int>> select_calls;          // (tag, on)
};

recording &rec()
{
    static recording r;
    return r;
}

// Instance data: cell 0 names the instance (a string literal).
const char *name_of(const opdata *data)
{
    return static_cast<const char *>(data->cell[0].p);
}

int recording_pick(opdata *data, opdata *property_data, float pixel[2], float matrix[16],
                   float ray[9])
{
    recording &r = rec();
    r.asked.push_back(name_of(data));
    r.property_data.push_back(property_data->cell[0].l);
    std::array<float, 9> ry;
    std::array<float, 16> m;
    for (int i = 0; i < 9; i++)
        ry[i] = ray[i];
    for (int i = 0; i < 16; i++)
        m[i] = matrix[i];
    r.rays.push_back(ry);
    r.matrices.push_back(m);
    r.pixels.push_back({pixel[0], pixel[1]});
    for (const offer &o : r.offers[data]) {
        opdata pd;
        clear_opdata(&pd);
        pd.cell[0].i = o.tag;
        enter_pick_selection(o.priority, o.dist, &pd);
    }
    // A class that spoils what it is handed must not disturb the others.
    ray[0] = matrix[0] = pixel[0] = -999;
    return r.answers[data];
}

void recording_select(opdata *data, opdata *pick_data, int on)
{
    rec().selected[{data, pick_data->cell[0].i}] = on;
    rec().select_calls.push_back({pick_data->cell[0].i, on});
}

int recording_selected(opdata *data, opdata *pick_data)
{
    return rec().selected[{data, pick_data->cell[0].i}];
}

// Classes live for the whole run, as the program's do.
entity *keep(entity *e)
{
    static std::vector<entity *> classes;
    classes.push_back(e);
    return e;
}

entity *make_recording_class(const char *name, int32_t priority)
{
    return keep(make_entity(name, priority, nullptr, nullptr, nullptr, recording_pick,
                            recording_select, recording_selected, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr));
}

int32_t window_w = 200, window_h = 100;
int32_t fake_size(display_window *, int32_t *w, int32_t *h)
{
    *w = window_w;
    *h = window_h;
    return 1;
}

// A typed window "pick_tw" with a camera, shown by the display window
// "pick_dw"; classes of priority 1 ("rec1") and 0 ("rec0") that handle the
// property "pick_test" (and "rec1" also "pick_other").
struct pick_fixture : testing::Test {
    typed_window *tw = nullptr;
    display_window *dw = nullptr;
    entity *rec1 = nullptr, *rec0 = nullptr;
    int32_t prop = 0, other = 0;

    void SetUp() override
    {
        rec() = recording{};
        reset_picking();
        set_pick_window_size_source(fake_size);
        window_w = 200;
        window_h = 100;
        prop = add_property("pick_test");
        other = add_property("pick_other");
        tw = add_typed_window("pick_tw");
        matrix4 cam;
        standard_camera_matrix4(cam);
        add_camera(&tw->cameras, "xy", cam);
        dw = add_display_window("pick_dw", nullptr, 1);
        connect_typed_window(dw, "pick_tw");
        connect_camera(dw, "xy");
        static entity *class1 = make_recording_class("rec1", 1);
        static entity *class0 = make_recording_class("rec0", 0);
        rec1 = class1;
        rec0 = class0;
        opdata pdata;
        clear_opdata(&pdata);
        pdata.cell[0].l = 77;
        add_entity_property(rec1, prop, nullptr, nullptr, nullptr, &pdata, 0);
        add_entity_property(rec1, other, nullptr, nullptr, nullptr, nullptr, 0);
        add_entity_property(rec0, prop, nullptr, nullptr, nullptr, &pdata, 0);
    }
    void TearDown() override
    {
        reset_picking();
        set_pick_window_size_source(nullptr);
        del_display_window(dw);
        del_typed_window(tw);
    }

    // A world instance (added at the head of the list) named name.
    display_callback *world(entity *e, const char *name, std::vector<offer> offers = {})
    {
        opdata d;
        clear_opdata(&d);
        d.cell[0].p = const_cast<char *>(name);
        int32_t id = add_display_callback(tw, e, &d);
        display_callback *inst = tw->world;
        EXPECT_EQ(inst->id, id);
        rec().offers[&inst->data] = std::move(offers);
        return inst;
    }
    display_callback *fixed(entity *e, const char *name, int answer)
    {
        opdata d;
        clear_opdata(&d);
        d.cell[0].p = const_cast<char *>(name);
        add_fixed_display_callback(tw, e, &d);
        display_callback *inst = tw->window_fixed;
        rec().answers[&inst->data] = answer;
        return inst;
    }
};

// The list as (priority, dist) pairs.
std::vector<std::pair<int32_t, float>> levels(const pick_selection *p)
{
    std::vector<std::pair<int32_t, float>> out;
    for (; p != nullptr; p = p->next)
        out.push_back({p->priority, p->dist});
    return out;
}

using L = std::vector<std::pair<int32_t, float>>;

TEST_F(pick_fixture, CandidatesOfALevelStayWithinTheToleranceOfTheLastEntered)
{
    display_callback *inst = world(rec1, "a");
    set_current_pick_instance(inst);
    const struct {
        float dist;
        int taken;
        L after;
    } steps[] = {
        {5.0f, 1, {{1, 5.0f}}},
        {5.1f, 1, {{1, 5.1f}, {1, 5.0f}}},        // joins; 5.1 is the reference now
        {4.0f, 1, {{1, 4.0f}}},                   // closer: replaces the level
        {4.1f, 1, {{1, 4.1f}, {1, 4.0f}}},        // joins
        {4.3f, 0, {{1, 4.1f}, {1, 4.0f}}},        // not below 4.1 + 0.15
        {3.96f, 1, {{1, 3.96f}, {1, 4.1f}, {1, 4.0f}}}, // within 0.15 below the reference
        {NAN, 0, {{1, 3.96f}, {1, 4.1f}, {1, 4.0f}}},
    };
    int32_t tag = 0;
    for (const auto &s : steps) {
        opdata pd;
        clear_opdata(&pd);
        pd.cell[0].i = ++tag;
        EXPECT_EQ(enter_pick_selection(0, s.dist, &pd), s.taken) << "dist " << s.dist;
        EXPECT_EQ(levels(pick_selection_list()), s.after) << "dist " << s.dist;
    }
}

TEST_F(pick_fixture, AnEmptyLevelTakesAnyDistanceBelowItsReference)
{
    set_current_pick_instance(world(rec0, "a"));
    opdata pd;
    clear_opdata(&pd);
    // Beyond the empty level's reference (but still a float) is ignored.
    EXPECT_EQ(enter_pick_selection(0, 3.4e38f, &pd), 0);
    EXPECT_EQ(pick_selection_list(), nullptr);
    EXPECT_EQ(enter_pick_selection(0, 3.0e38f, &pd), 1);
    EXPECT_EQ(enter_pick_selection(0, -1.0e6f, &pd), 1);
    EXPECT_EQ(levels(pick_selection_list()), (L{{0, -1.0e6f}}));
}

TEST_F(pick_fixture, LevelsAreClampedOrderedAndReplacedIndependently)
{
    set_current_pick_instance(world(rec1, "a"));
    const struct {
        int32_t own;
        float dist;
        L after;
    } steps[] = {
        {2, 7.0f, {{3, 7.0f}}},
        {9, 1.0f, {{3, 7.0f}, {6, 1.0f}}},                      // 9 counts as 5
        {-2, 2.0f, {{1, 2.0f}, {3, 7.0f}, {6, 1.0f}}},          // -2 counts as 0
        {2, 3.0f, {{1, 2.0f}, {3, 3.0f}, {6, 1.0f}}},           // level 3 replaced alone
        {5, 0.5f, {{1, 2.0f}, {3, 3.0f}, {6, 0.5f}}},           // the last level replaced
        {0, 1.9f, {{1, 1.9f}, {1, 2.0f}, {3, 3.0f}, {6, 0.5f}}}, // joins at the head
    };
    int32_t tag = 0;
    for (const auto &s : steps) {
        opdata pd;
        clear_opdata(&pd);
        pd.cell[0].i = ++tag;
        EXPECT_EQ(enter_pick_selection(s.own, s.dist, &pd), 1);
        EXPECT_EQ(levels(pick_selection_list()), s.after) << "own " << s.own;
    }
}

TEST_F(pick_fixture, EqualCandidatesAreKeptOnce)
{
    display_callback *a = world(rec0, "a");
    display_callback *b = world(rec0, "b");
    opdata point, upper;
    clear_opdata(&point);
    point.cell[0].i = 4;
    point.cell[1].p = &point;
    copy_opdata(&upper, &point);
    upper.cell[4].l = int64_t(1) << 40; // differs only in the upper half of the last cell

    set_current_pick_instance(a);
    EXPECT_EQ(enter_pick_selection(0, 2.0f, &point), 1);
    EXPECT_EQ(enter_pick_selection(0, 2.0f, &point), 1); // the same control point again
    EXPECT_EQ(levels(pick_selection_list()).size(), 1u);
    EXPECT_EQ(enter_pick_selection(0, 2.0f, &upper), 1);
    set_current_pick_instance(b);
    EXPECT_EQ(enter_pick_selection(0, 2.0f, &point), 1); // same data, other instance
    EXPECT_EQ(levels(pick_selection_list()).size(), 3u);
    // A null pick data block counts as a cleared one.
    opdata cleared;
    clear_opdata(&cleared);
    EXPECT_EQ(enter_pick_selection(0, 2.0f, nullptr), 1);
    EXPECT_EQ(enter_pick_selection(0, 2.0f, &cleared), 1);
    EXPECT_EQ(levels(pick_selection_list()).size(), 4u);
}

TEST_F(pick_fixture, NothingIsEnteredOutsideAPick)
{
    opdata pd;
    clear_opdata(&pd);
    EXPECT_EQ(current_pick_instance(), nullptr);
    EXPECT_EQ(enter_pick_selection(0, 1.0f, &pd), 0);
    EXPECT_EQ(pick_selection_list(), nullptr);
}

TEST_F(pick_fixture, ModifiersChooseWhatTheBestLevelToggles)
{
    // Three candidates of the best level (entered 5.0, 5.05, 5.1: the list
    // holds them newest first, 3 2 1) and one of a worse level.
    world(rec1, "a", {{0, 5.0f, 1}, {0, 5.05f, 2}, {0, 5.1f, 3}, {1, 1.0f, 4}});
    const struct {
        int32_t shift, ctrl;
        std::vector<int32_t> toggled;
        size_t left; // candidates in the list afterwards
    } cases[] = {
        {0, 0, {3, 2, 1}, 4},
        {0, 1, {3}, 1},
        {1, 0, {1}, 4},
        {1, 1, {3}, 1}, // Control wins
    };
    for (const auto &c : cases) {
        rec().select_calls.clear();
        rec().selected.clear();
        set_pick_modifiers(c.shift, c.ctrl);
        EXPECT_EQ(pick_3D_display_window(dw, prop, 10, 20, toggle_pick_selection), 1);
        std::vector<int32_t> toggled;
        for (auto [tag, on] : rec().select_calls) {
            EXPECT_EQ(on, 1);
            toggled.push_back(tag);
        }
        EXPECT_EQ(toggled, c.toggled) << "shift " << c.shift << " ctrl " << c.ctrl;
        EXPECT_EQ(levels(pick_selection_list()).size(), c.left);
    }
}

TEST_F(pick_fixture, ToggleAndSetActOnTheFirstLevelOnly)
{
    world(rec1, "a", {{0, 5.0f, 1}, {0, 5.05f, 2}, {1, 1.0f, 3}});
    set_pick_modifiers(0, 0);
    pick_3D_display_window(dw, prop, 0, 0, nullptr);
    pick_selection *list = pick_selection_list();
    ASSERT_NE(list, nullptr);
    toggle_pick_selection(list);
    toggle_pick_selection(list->next); // starts at tag 1: only that one
    using C = std::vector<std::pair<int32_t, int>>;
    EXPECT_EQ(rec().select_calls, (C{{2, 1}, {1, 1}, {1, 0}}));
    rec().select_calls.clear();
    apply_pick_selection(list, 1, 0);
    apply_pick_selection(list, 1, 1);
    EXPECT_EQ(rec().select_calls, (C{{2, 0}, {1, 0}, {2, 1}, {1, 1}}));
    apply_pick_selection(nullptr, 0, 1);
}

TEST_F(pick_fixture, OnlyInstancesWhoseClassHasThePropertyAreAskedInListOrder)
{
    // rec1 handles both properties, rec0 only "pick_test"; the world list
    // is newest first.
    world(rec0, "first");
    world(rec1, "both");
    static entity *plain = make_recording_class("rec_plain", 0);
    world(plain, "no_property");
    static entity *blind = keep(make_entity("rec_blind", 0, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr));
    add_entity_property(blind, prop, nullptr, nullptr, nullptr, nullptr, 0);
    world(blind, "no_pick_slot");
    world(rec1, "last");

    EXPECT_EQ(pick_3D_display_window(dw, other, 1, 2, nullptr), 0);
    EXPECT_EQ(rec().asked, (std::vector<std::string>{"last", "both"}));
    EXPECT_EQ(rec().property_data, (std::vector<int64_t>{0, 0}));

    rec().asked.clear();
    rec().property_data.clear();
    EXPECT_EQ(pick_3D_display_window(dw, prop, 1, 2, nullptr), 0);
    EXPECT_EQ(rec().asked, (std::vector<std::string>{"last", "both", "first"}));
    // The entity property's default data is handed over.
    EXPECT_EQ(rec().property_data, (std::vector<int64_t>{77, 77, 77}));
    EXPECT_EQ(name_of(&current_pick_instance()->data), std::string("first"));
    // Every instance gets the pixel, matrix and ray afresh, whatever an
    // earlier class did to them.
    for (size_t i = 1; i < rec().rays.size(); i++) {
        EXPECT_EQ(rec().rays[i], rec().rays[0]);
        EXPECT_EQ(rec().matrices[i], rec().matrices[0]);
        EXPECT_EQ(rec().pixels[i], (std::array<float, 2>{1, 2}));
    }
}

pick_selection *handed = reinterpret_cast<pick_selection *>(1);
int handed_calls = 0;
void remember_handed(pick_selection *list)
{
    handed = list;
    handed_calls++;
}

TEST_F(pick_fixture, EachPickStartsAFreshListAndCallsTheCallbackEvenWhenEmpty)
{
    display_callback *a = world(rec0, "a", {{0, 1.0f, 1}});
    handed_calls = 0;
    EXPECT_EQ(pick_3D_display_window(dw, prop, 5, 5, remember_handed), 1);
    EXPECT_EQ(handed, pick_selection_list());
    EXPECT_EQ(levels(handed), (L{{0, 1.0f}}));
    rec().offers[&a->data].clear();
    EXPECT_EQ(pick_3D_display_window(dw, prop, 5, 5, remember_handed), 0);
    EXPECT_EQ(handed, nullptr);
    EXPECT_EQ(handed_calls, 2);

    // A window without typed window, camera or size: the list is emptied
    // and nobody is asked or called.
    rec().offers[&a->data] = {{0, 1.0f, 1}};
    pick_3D_display_window(dw, prop, 5, 5, nullptr);
    ASSERT_NE(pick_selection_list(), nullptr);
    rec().asked.clear();
    camera *cam = dw->cam;
    dw->cam = nullptr;
    EXPECT_EQ(pick_3D_display_window(dw, prop, 5, 5, remember_handed), 0);
    dw->cam = cam;
    window_w = 0;
    EXPECT_EQ(pick_3D_display_window(dw, prop, 5, 5, remember_handed), 0);
    window_w = 200;
    typed_window *saved = dw->tw;
    dw->tw = nullptr;
    EXPECT_EQ(pick_3D_display_window(dw, prop, 5, 5, remember_handed), 0);
    dw->tw = saved;
    EXPECT_EQ(pick_3D_display_window(nullptr, prop, 5, 5, remember_handed), 0);
    EXPECT_EQ(pick_selection_list(), nullptr);
    EXPECT_TRUE(rec().asked.empty());
    EXPECT_EQ(handed_calls, 2);
}

// A selected callback that picks again (as a command that drags the point
// it just picked does) frees the list it was handed.
int32_t repick_property = 0;
display_window *repick_window = nullptr;
void pick_again(pick_selection *)
{
    pick_3D_display_window(repick_window, repick_property, 0, 0, nullptr);
}

TEST_F(pick_fixture, ACallbackThatPicksAgainDoesNotUpsetTheAnswer)
{
    world(rec1, "a", {{0, 1.0f, 1}});
    repick_property = other; // the second pick finds nothing
    repick_window = dw;
    rec().offers[&tw->world->data] = {{0, 1.0f, 1}};
    EXPECT_EQ(pick_3D_display_window(dw, prop, 0, 0, pick_again), 1);
}

TEST_F(pick_fixture, TheRayRunsThroughThePickedPixel)
{
    world(rec0, "a");
    matrix4 parallel;
    matrix4copy(parallel, dw->cam->view);
    parallel[12] = parallel[13] = parallel[14] = 0;
    const float *perspective = dw->cam->view;
    int k = 0;
    ASSERT_TRUE(matrix4isperspective(perspective, &k));
    matrix4 perspective_copy;
    matrix4copy(perspective_copy, perspective);

    // In a parallel view the whole ray is one line of sight; in a
    // perspective view it runs from the view origin on the central axis to
    // the point under the pointer.
    const struct {
        const float *view;
        int32_t w, h, x, y;
        bool sight_line;
    } cases[] = {
        {perspective_copy, 200, 100, 30, 70, false}, {perspective_copy, 100, 300, 99, 0, false},
        {parallel, 200, 100, 30, 70, true},          {parallel, 640, 480, 320, 240, true},
    };
    for (const auto &c : cases) {
        matrix4copy(dw->cam->view, c.view);
        window_w = c.w;
        window_h = c.h;
        rec().rays.clear();
        rec().matrices.clear();
        pick_3D_display_window(dw, prop, c.x, c.y, nullptr);
        ASSERT_EQ(rec().rays.size(), 1u);
        const auto &ray = rec().rays[0];
        const auto &m = rec().matrices[0];
        const double len = std::hypot(ray[6], ray[7], ray[8]);
        EXPECT_NEAR(len, 1.0, 1e-6);
        // The end point (and in a parallel view every point of the ray)
        // projects onto the pixel through the matrix handed to the classes.
        for (float t : {0.0f, 2.0f, -7.5f}) {
            if (t != 0 && !c.sight_line)
                continue;
            const float p[4] = {ray[3] + t * ray[6], ray[4] + t * ray[7], ray[5] + t * ray[8], 1};
            float q[4];
            matrix4hpoint(q, m.data(), p);
            ASSERT_NE(q[3], 0.0f);
            EXPECT_NEAR(q[0] / q[3], c.x, 1e-2) << c.w << "x" << c.h << " t " << t;
            EXPECT_NEAR(q[1] / q[3], c.y, 1e-2) << c.w << "x" << c.h << " t " << t;
        }
        // The begin lies behind the end on the same line.
        float back[3];
        for (int i = 0; i < 3; i++)
            back[i] = ray[3 + i] - ray[i];
        const double blen = std::hypot(back[0], back[1], back[2]);
        ASSERT_GT(blen, 0.0);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(back[i] / blen, ray[6 + i], 1e-5);
    }
    matrix4copy(dw->cam->view, perspective_copy);
}

TEST_F(pick_fixture, ThePickMappingIsSquareTheWindowFixedOneFillsTheWindow)
{
    world(rec0, "w");
    fixed(rec0, "f", 0);
    window_w = 200;
    window_h = 100;
    pick_3D_display_window(dw, prop, 0, 0, nullptr);
    pick_2D_display_window(dw, 0, 0);
    ASSERT_EQ(rec().matrices.size(), 2u);
    auto project = [](const std::array<float, 16> &m, float x, float y) {
        const float p[4] = {x, y, 0, 1};
        float q[4];
        matrix4hpoint(q, m.data(), p);
        return std::array<float, 2>{q[0] / q[3], q[1] / q[3]};
    };
    // 3D: the camera's unit steps in x and y cover the same number of pixels.
    const auto o = project(rec().matrices[0], 0, 0);
    const auto ux = project(rec().matrices[0], 1, 0);
    const auto uy = project(rec().matrices[0], 0, 1);
    EXPECT_NEAR(std::fabs(ux[0] - o[0]), std::fabs(uy[1] - o[1]), 1e-3);
    EXPECT_GT(ux[0] - o[0], 0.0f);
    // 2D: the unit square is the whole window, y pointing up.
    const struct {
        float x, y, px, py;
    } corners[] = {{0, 0, 0, 100}, {1, 1, 200, 0}, {0.5f, 0.5f, 100, 50}};
    for (const auto &c : corners) {
        const auto p = project(rec().matrices[1], c.x, c.y);
        EXPECT_NEAR(p[0], c.px, 1e-3);
        EXPECT_NEAR(p[1], c.py, 1e-3);
    }
}

TEST_F(pick_fixture, WindowFixedInstancesAnswerTogetherAndLeaveTheListAlone)
{
    world(rec0, "w", {{0, 1.0f, 1}});
    pick_3D_display_window(dw, prop, 0, 0, nullptr);
    pick_selection *before = pick_selection_list();
    ASSERT_NE(before, nullptr);

    display_callback *a = fixed(rec0, "fa", 0);
    fixed(rec0, "fb", 2);
    fixed(rec1, "fc", 0); // has properties, they play no part
    rec().asked.clear();
    rec().rays.clear();
    rec().property_data.clear();
    EXPECT_EQ(pick_2D_display_window(dw, 3, 4), 2);
    EXPECT_EQ(rec().asked, (std::vector<std::string>{"fc", "fb", "fa"}));
    EXPECT_EQ(rec().property_data, (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(name_of(&current_pick_instance()->data), std::string("fa"));
    for (const auto &ray : rec().rays)
        for (int i = 1; i < 9; i++) // element 0 is what the class spoilt
            EXPECT_EQ(ray[i], 0.0f);
    EXPECT_EQ(pick_selection_list(), before);
    EXPECT_EQ(levels(pick_selection_list()), (L{{0, 1.0f}}));

    rec().answers[&a->data] = 1;
    EXPECT_EQ(pick_2D_display_window(dw, 3, 4), 3);
    EXPECT_EQ(pick_2D_display_window(nullptr, 3, 4), 0);
}

int entry_runs = 0;
int count_entry(display_window *, int32_t, selected_callback_func, int32_t, int32_t)
{
    entry_runs++;
    return 5;
}

TEST_F(pick_fixture, TheWindowFixedPickDecidesWhetherTheEntriesRun)
{
    install_picking_hooks();
    set_proces_selection(tw, 2, prop, count_entry, no_selected_callback);
    entry_runs = 0;
    // No window-fixed instances: the entries run.
    EXPECT_EQ(pick_display_window(dw, 1, 1), 5);
    EXPECT_EQ(entry_runs, 1);
    fixed(rec0, "quiet", 0);
    EXPECT_EQ(pick_display_window(dw, 1, 1), 5);
    EXPECT_EQ(entry_runs, 2);
    fixed(rec0, "answers", 1);
    EXPECT_EQ(pick_display_window(dw, 1, 1), 1);
    EXPECT_EQ(entry_runs, 2);
    set_pick_2D_display_window(nullptr);
}

TEST_F(pick_fixture, TheHandlerPicksWithTheEntrysCallback)
{
    world(rec0, "a", {{0, 1.0f, 7}});
    set_proces_selection(tw, 0, prop, pick_3D_handler, toggle_pick_selection);
    EXPECT_EQ(pick_display_window(dw, 1, 1), 1);
    using C = std::vector<std::pair<int32_t, int>>;
    EXPECT_EQ(rec().select_calls, (C{{7, 1}}));
    EXPECT_EQ(pick_display_window(dw, 1, 1), 1);
    EXPECT_EQ(rec().select_calls, (C{{7, 1}, {7, 0}}));
}

TEST_F(pick_fixture, ListsAreCopiedAndFreedByLevel)
{
    set_current_pick_instance(world(rec0, "a"));
    for (auto [own, dist] : {std::pair{0, 1.0f}, {0, 1.1f}, {2, 3.0f}, {4, 2.0f}}) {
        opdata pd;
        clear_opdata(&pd);
        pd.cell[2].d = dist;
        enter_pick_selection(own, dist, &pd);
    }
    pick_selection *copy = copy_pick_selections(pick_selection_list());
    EXPECT_EQ(levels(copy), levels(pick_selection_list()));
    for (pick_selection *p = pick_selection_list(), *q = copy; p != nullptr;
         p = p->next, q = q->next) {
        EXPECT_NE(p, q);
        EXPECT_TRUE(equal_opdata(&p->pick_data, &q->pick_data));
        EXPECT_EQ(p->instance, q->instance);
    }
    pick_selection *pred = nullptr;
    EXPECT_EQ(find_priority_position(copy, 1, &pred), copy->next->next);
    EXPECT_EQ(pred, copy->next);
    EXPECT_EQ(find_priority_position(copy, 0, &pred), copy);
    EXPECT_EQ(pred, nullptr);
    EXPECT_EQ(find_priority_position(copy, 5, &pred), nullptr);
    EXPECT_EQ(pred, copy->next->next->next);
    // Only leading candidates of the given level go.
    EXPECT_EQ(free_pick_selections(copy->next->next, 0), copy->next->next);
    copy = free_pick_selections(copy, 0);
    EXPECT_EQ(levels(copy), (L{{2, 3.0f}, {4, 2.0f}}));
    EXPECT_EQ(free_pick_selections(copy, -1), nullptr);
    reset_picking(); // the original goes with the state
    EXPECT_EQ(copy_pick_selections(nullptr), nullptr);
}

TEST_F(pick_fixture, RegistrationSetsTheDefaultCallbackAndTheProperty)
{
    EXPECT_EQ(default_selected_callback(), no_selected_callback);
    register_selection();
    EXPECT_EQ(default_selected_callback(), toggle_pick_selection);
    EXPECT_EQ(selection_property_id(), property_id("selection"));
    EXPECT_GT(selection_property_id(), 0);
    set_default_selected_callback(nullptr);
    EXPECT_EQ(default_selected_callback(), no_selected_callback);
}

int must_answer(opdata *data)
{
    return name_of(data)[0] == 'y';
}

TEST_F(pick_fixture, CandidatesAskWhetherTheirInstanceMustBeDrawn)
{
    static entity *e = keep(make_entity("rec_must", 0, nullptr, must_answer, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr));
    pick_selection c{};
    EXPECT_EQ(candidate_must_be_displayed(&c), 0);
    c.instance = world(e, "yes");
    EXPECT_EQ(candidate_must_be_displayed(&c), 1);
    c.instance = world(e, "no");
    EXPECT_EQ(candidate_must_be_displayed(&c), 0);
    EXPECT_EQ(candidate_must_be_displayed(nullptr), 0);
}

TEST_F(pick_fixture, TracesNameTheRulesThatApplied)
{
    set_current_pick_instance(world(rec1, "a"));
    opdata pd;
    clear_opdata(&pd);
    const int32_t saved = debug_flags();
    set_debug_flags(DEBUG_TRACE);
    CaptureStdout();
    enter_pick_selection(2, 5.0f, &pd);
    pd.cell[0].i = 1;
    enter_pick_selection(2, 5.1f, &pd);
    enter_pick_selection(2, 9.0f, &pd);
    const std::string out = GetCapturedStdout();
    set_debug_flags(saved);
    EXPECT_EQ(out,
              "enter_pick_selection : dist 5 selection dist 3.3688e+38 cprio 1 aprio 2\n"
              "enter_pick_selection : closer selection\n"
              "enter_pick_selection : dist 5.1 selection dist 5 cprio 1 aprio 2\n"
              "enter_pick_selection : same selection\n"
              "enter_pick_selection : dist 9 selection dist 5.1 cprio 1 aprio 2\n");
}

} // namespace
