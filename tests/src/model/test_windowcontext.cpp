// Window contexts: the stack of what the four 3D windows show (push returns
// to a known context, pop removes a context and everything above it), its
// copies, and the cameras of the six typed windows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/camera.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "model/windowcontext.h"
#include "model_fixture.h"

namespace {

// The default id is the first id taken; the start-up takes it.
uint16_t default_id()
{
    modeltest::start_program_without_x();
    return default_window_setup_id();
}

struct stack_deleter {
    void operator()(WindowSetupStack *s) const { free_window_setup_stack(s); }
};
using stack_ptr = std::unique_ptr<WindowSetupStack, stack_deleter>;

// Ids from the bottom up to the top.
std::vector<int> ids_to_top(const WindowSetupStack *s)
{
    std::vector<int> ids;
    for (int32_t i = 0; i <= s->top; i++)
        ids.push_back(s->entries[i].id);
    return ids;
}

// One step of a sequence: push (true) or pop (false) of an id, with -1
// standing for the default id.
struct step {
    bool push;
    int id;
};

struct stack_case {
    const char *name;
    std::vector<step> steps;
    int last_result;           // result of the last step
    std::vector<int> ids;      // bottom .. top after the steps (-1: default)
    int capacity;
};

class StackSequence : public testing::TestWithParam<stack_case> {};

TEST_P(StackSequence, EndsWithTheseContexts)
{
    const stack_case &c = GetParam();
    const int d = default_id();
    stack_ptr s(new_window_setup_stack(2));
    ASSERT_NE(s, nullptr);
    int result = -1;
    for (const step &st : c.steps) {
        const uint16_t id = uint16_t(st.id < 0 ? d : st.id);
        result = st.push ? push_window_setup(s.get(), id) : pop_window_setup(s.get(), id);
    }
    std::vector<int> expected;
    for (int id : c.ids)
        expected.push_back(id < 0 ? d : id);
    EXPECT_EQ(result, c.last_result);
    EXPECT_EQ(ids_to_top(s.get()), expected);
    EXPECT_EQ(s->capacity, c.capacity);
    // Popped entries are cleared.
    if (!c.steps.back().push && c.last_result == 1) {
        for (int32_t i = s->top + 1; i < s->capacity; i++)
            EXPECT_EQ(s->entries[i].id, d) << "entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    WindowContexts, StackSequence,
    testing::Values(
        // Pushing a known id returns to it; the entry above stays.
        stack_case{"return_to_known", {{true, 5}, {true, 7}, {true, 5}}, 1, {-1, 5}, 6},
        stack_case{"pop_id_and_above", {{true, 5}, {true, 7}, {false, 5}}, 1, {-1}, 6},
        stack_case{"pop_default_one", {{true, 5}, {true, 7}, {false, -1}}, 1, {-1, 5}, 6},
        stack_case{"pop_at_bottom", {{false, -1}}, 0, {-1}, 2},
        stack_case{"pop_absent", {{true, 5}, {false, 9}}, 0, {-1, 5}, 2},
        stack_case{"one_push_fits", {{true, 5}}, 1, {-1, 5}, 2},
        stack_case{"second_push_grows", {{true, 5}, {true, 7}}, 1, {-1, 5, 7}, 6},
        // The top returns below 7 and a new id takes 7's place.
        stack_case{"new_id_overwrites_above", {{true, 5}, {true, 7}, {true, 5}, {true, 8}},
                   1, {-1, 5, 8}, 6},
        stack_case{"pop_reaches_only_to_top", {{true, 5}, {true, 7}, {true, 5}, {false, 7}},
                   0, {-1, 5}, 6}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WindowContexts, PopNeverRemovesTheBottomEvenWhenItHoldsTheId)
{
    default_id();
    stack_ptr s(new_window_setup_stack(2));
    select_window_setup(s.get(), 3); // the bottom becomes context 3
    push_window_setup(s.get(), 4);
    push_window_setup(s.get(), 6);
    EXPECT_EQ(pop_window_setup(s.get(), 3), 1);
    EXPECT_EQ(ids_to_top(s.get()), std::vector<int>({3}));
    EXPECT_EQ(pop_window_setup(s.get(), 3), 0);
}

TEST(WindowContexts, CopyIsIndependentAndClearedAboveTheTop)
{
    default_id();
    stack_ptr s(new_window_setup_stack(2));
    push_window_setup(s.get(), 5);
    push_window_setup(s.get(), 7);
    std::strcpy(top_window_setup(s.get())->camera[2], "yz");
    push_window_setup(s.get(), 5); // 7 stays above the top
    stack_ptr copy(copy_window_setup_stack(s.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->capacity, s->capacity);
    EXPECT_EQ(ids_to_top(copy.get()), ids_to_top(s.get()));
    // The stale entry 7 is not carried over: a later push of a new id must
    // find a clean entry.
    EXPECT_EQ(copy->entries[2].id, default_id());
    EXPECT_STREQ(copy->entries[2].camera[2], "");

    std::strcpy(top_window_setup(copy.get())->camera[0], "xz");
    push_window_setup(copy.get(), 9);
    EXPECT_STREQ(top_window_setup(s.get())->camera[0], "");
    EXPECT_EQ(ids_to_top(s.get()), std::vector<int>({default_id(), 5}));
    EXPECT_EQ(copy_window_setup_stack(nullptr), nullptr);
}

TEST(WindowContexts, LongCameraNamesAreCutToTheNameField)
{
    WindowSetup a, b;
    clear_window_setup(&a);
    std::memset(a.camera[1], 'c', NAME_SIZE); // no terminator at all
    copy_window_setup(&b, &a);
    EXPECT_EQ(std::strlen(b.camera[1]), NAME_SIGNIFICANT);
}

TEST(WindowContexts, ReplacingTheGlobalStackByItselfKeepsIt)
{
    modeltest::start_program_without_x();
    ASSERT_NE(global_window_setups(), nullptr);
    push_window_setup(global_window_setups(), 40);
    replace_global_window_setups(global_window_setups());
    ASSERT_NE(global_window_setups(), nullptr);
    EXPECT_EQ(current_window_setup_id(), 40);
    EXPECT_EQ(pop_and_restore_window_setup(0, 40), 1);
    EXPECT_EQ(pop_and_restore_window_setup(0, 40), 0);
}

// Where a point lands on the screen through a camera's traf.
void screen(const float *m, const float p[3], float *x, float *y)
{
    float h[4];
    matrix4pointh(h, m, p);
    *x = h[0] / h[3];
    *y = h[1] / h[3];
}

struct view_case {
    const char *typed_window;
    const char *camera;
    float centre[3];   // lands in the middle of the view
    float off_axis[3]; // lands on the middle too: the view looks along it
};

class Cameras : public testing::TestWithParam<view_case> {};

// Each camera looks at what its window shows: the model windows along z,
// y or x at the origin, the parameter windows at the middle of the unit
// square or interval.
TEST_P(Cameras, LookAtTheMiddleOfTheirWindow)
{
    modeltest::start_program_without_x();
    const view_case &c = GetParam();
    typed_window *tw = find_typed_window(c.typed_window);
    ASSERT_NE(tw, nullptr);
    camera *cam = find_camera(tw->cameras, c.camera);
    ASSERT_NE(cam, nullptr);
    float x, y;
    screen(cam->traf, c.centre, &x, &y);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
    screen(cam->traf, c.off_axis, &x, &y);
    EXPECT_NEAR(x, 0, 1e-5);
    EXPECT_NEAR(y, 0, 1e-5);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(cam->home[i], cam->traf[i]);
}

INSTANTIATE_TEST_SUITE_P(
    WindowContexts, Cameras,
    testing::Values(view_case{"model", "xy", {0, 0, 0}, {0, 0, 1}},
                    view_case{"model", "xz", {0, 0, 0}, {0, 1, 0}},
                    view_case{"model", "yz", {0, 0, 0}, {1, 0, 0}},
                    view_case{"contour", "xz", {0, 0, 0}, {0, 1, 0}},
                    view_case{"spine", "yz", {0, 0, 0}, {1, 0, 0}},
                    view_case{"trim", "xy", {0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}},
                    view_case{"defcurve", "xy", {0, 0.5f, 0}, {0, 0.5f, 1}},
                    view_case{"timecurve", "xy", {0.5f, 0.51f, 0}, {0.5f, 0.51f, 1}}),
    [](const auto &info) {
        return std::string(info.param.typed_window) + "_" + info.param.camera;
    });

TEST(WindowContexts, SixTypedWindowsWithTheirCameraLists)
{
    modeltest::start_program_without_x();
    const struct {
        const char *name;
        int fixed;
        std::vector<std::string> cameras; // from the head of the list
    } expected[] = {
        {"contour", 1, {"yz", "xz", "xy"}}, {"trim", 1, {"xy"}},
        {"defcurve", 1, {"xy"}},           {"spine", 0, {"yz", "xz", "xy"}},
        {"timecurve", 1, {"xy"}},          {"model", 0, {"yz", "xz", "xy"}},
    };
    for (int i = 0; i < TW_COUNT; i++) {
        typed_window *tw = typed_window_by_index(i);
        ASSERT_NE(tw, nullptr) << i;
        EXPECT_STREQ(tw->name, expected[i].name);
        EXPECT_EQ(typed_window_index(tw), i);
        std::vector<std::string> names;
        for (camera *c = tw->cameras; c != nullptr; c = c->next)
            names.push_back(c->name);
        EXPECT_EQ(names, expected[i].cameras) << tw->name;
        for (const char *set : {"points", "primitive", "operator", "animation"})
            EXPECT_NE(find_proces_selection(tw, set), nullptr) << tw->name << " " << set;
    }
    EXPECT_EQ(typed_window_by_index(6), nullptr);
    EXPECT_EQ(typed_window_by_index(-1), nullptr);
}

} // namespace
