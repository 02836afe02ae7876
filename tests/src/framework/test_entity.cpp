// Entity classes, their property handlers, instances and the property phases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/errlog.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"

namespace {

// What the recording class and the undo steps saw, in order.
std::vector<std::string> &calls()
{
    static std::vector<std::string> c;
    return c;
}

// The answer rec_selected gives for any instance. Tests set it to steer the select modes; SetUp
// puts it back to 0.
int selected_answer = 0;

int rec_selected(opdata *, opdata *)
{
    return selected_answer;
}
void rec_preop(opdata *d)
{
    calls().push_back("preop " + std::to_string(d->cell[0].i));
}
// Reads arg as a pointer to int, so a test that runs the op phase on a recording class has to pass
// one.
void rec_op(opdata *d, void *arg)
{
    calls().push_back("op " + std::to_string(d->cell[0].i) + " " +
                      std::to_string(*static_cast<int *>(arg)));
}
void rec_postop(opdata *d, int cancel)
{
    calls().push_back("postop " + std::to_string(d->cell[0].i) + " " + std::to_string(cancel));
}
void rec_free(opdata *d)
{
    calls().push_back("free " + std::to_string(d->cell[0].i));
}
// Sets only cell 1 and ignores the source. When a caller also finds the right value in cell 0, the
// plain bytes were copied outside this handler, and the 99 shows that the handler ran on the copy
// and not on the instance.
void rec_copy(opdata *dst, opdata *, int deep)
{
    calls().push_back("copy " + std::to_string(deep));
    dst->cell[1].i = 99; // a copy takes its own share
}
// Logs the number in the instance's data and the property id, as in "remember 3 41".
void undo_remember(display_callback *dc, entity_property *ep)
{
    calls().push_back("remember " + std::to_string(dc->data.cell[0].i) + " " + std::to_string(ep->id));
}
void undo_force()
{
    calls().push_back("force");
}
void undo_commit(int cancel)
{
    calls().push_back("commit " + std::to_string(cancel));
}

// Classes live for the whole run in the program; the tests free theirs.
std::vector<entity *> &classes()
{
    static std::vector<entity *> c;
    return c;
}

// Makes a class whose free, copy and selected handlers are the recording ones above, with the
// default handlers elsewhere. The class goes into classes(), from where TearDown frees it, so
// tests must not delete it themselves.
entity *recording_class(const char *name, int32_t priority = 1)
{
    return classes().emplace_back(make_entity(name, priority, dummy_display_func, dummy_must_be_displayed_func,
                       dummy_void_func, dummy_pick_select_func, dummy_select_func, rec_selected,
                       dummy_options_func, rec_free, rec_copy, dummy_void_func, nullptr, nullptr));
}

// Clears the whole record before setting cell 0, because equal_opdata compares the unused bytes as
// well.
opdata data_with(int32_t v)
{
    opdata d;
    clear_opdata(&d);
    d.cell[0].i = v;
    return d;
}

// Gives each test a typed window of its own, an empty call log and recording undo hooks. The hooks
// are shared by the whole program, which is why TearDown replaces them with empty ones.
class Entities : public ::testing::Test {
  protected:
    void SetUp() override
    {
        calls().clear();
        selected_answer = 0;
        set_property_undo_hooks({undo_remember, undo_force, undo_commit});
    }
    void TearDown() override
    {
        set_property_undo_hooks({});
        // The instances go before the classes, since an instance refers to its class for its
        // handlers.
        free_display_callback(tw.world, 1);
        free_display_callback(tw.window_fixed, 1);
        for (entity *e : classes()) {
            // Removes the first property until none is left, which relies on del_entity_property
            // moving e->properties on.
            while (e != nullptr && e->properties != nullptr)
                del_entity_property(e, e->properties);
            delete e;
        }
        classes().clear();
    }
    // Zero-initialised and not added to the program-wide list, so lookups by name do not find it.
    typed_window tw{};
};

TEST_F(Entities, NegativePriorityIsReportedAndStoredAsZero)
{
    testing::internal::CaptureStdout();
    entity *e = recording_class("negative", -3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "make_entity : priority -3 of entity \"negative\"\n");
    ASSERT_NE(e, nullptr);
    // The bad priority is corrected, not refused: the class is still made and usable.
    EXPECT_EQ(e->priority, 0);
    EXPECT_EQ(e->properties, nullptr);
}

TEST_F(Entities, AddingAPropertyAgainChangesTheRecordInPlace)
{
    entity *e = recording_class("overwrite");
    opdata first = data_with(1), second = data_with(2);
    entity_property *a = add_entity_property(e, 7, rec_preop, nullptr, nullptr, &first, 1);
    entity_property *b = add_entity_property(e, 8, nullptr, nullptr, nullptr, nullptr, 0);
    // Id 7 exists, so its record is filled anew with whatever is passed, null included: preop, set
    // by the first call, is gone afterwards. The record also keeps its place behind b.
    entity_property *c = add_entity_property(e, 7, nullptr, rec_op, rec_postop, &second, 2);
    EXPECT_EQ(a, c);
    EXPECT_EQ(e->properties, b); // newest first, no third record
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->preop, nullptr);
    EXPECT_EQ(a->op, rec_op);
    EXPECT_EQ(a->undoable, 2);
    EXPECT_EQ(equal_opdata(&a->default_data, &second), 1);
    EXPECT_EQ(find_entity_property(e, 8), b);
    EXPECT_EQ(find_entity_property(e, 9), nullptr);

    // Copying walks the source list in order, so the copies end up reversed.
    entity *f = recording_class("copied");
    // The source list reads 8, 7. Each copy goes to the front of the new list, so 8 is added first
    // and then pushed back by 7.
    copy_entity_properties(f, e);
    ASSERT_NE(f->properties, nullptr);
    EXPECT_EQ(f->properties->id, 7);
    EXPECT_EQ(f->properties->next->id, 8);
}

TEST_F(Entities, InstanceIdsCountAcrossTypedWindowsAndAreNotReused)
{
    entity *e = recording_class("ids");
    typed_window other{};
    opdata d = data_with(5);
    // The id counter is shared by the whole program and its value depends on earlier tests, so the
    // checks below compare with a and not with fixed numbers.
    int32_t a = add_display_callback(&tw, e, &d);
    // Null data gives the instance a cleared record, as the 0 in cell 0 shows below.
    int32_t b = add_fixed_display_callback(&other, e, nullptr);
    int32_t c = add_display_callback(&other, e, nullptr);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    // A missing typed window is answered with -1 and uses up no id, otherwise the last add in this
    // test would get a + 4 and not a + 3.
    EXPECT_EQ(add_display_callback(nullptr, e, &d), -1);
    EXPECT_EQ(tw.world->data.cell[0].i, 5);
    EXPECT_EQ(other.window_fixed->data.cell[0].i, 0);
    // Deleting the newest instance does not give its id back: the next one gets a + 3, not a + 2
    // again.
    del_display_callback(&other, c);
    EXPECT_EQ(other.world, nullptr);
    EXPECT_EQ(add_display_callback(&other, e, nullptr), a + 3);

    testing::internal::CaptureStdout();
    del_display_callback(&other, c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "del_display_callback : id " + std::to_string(c) + " not found in typed window ");
    // The fixture only empties tw, so the instances of this second window are freed here.
    free_display_callback(other.world, 1);
    free_display_callback(other.window_fixed, 1);
}

TEST_F(Entities, InstanceCounterSkipsMinusOne)
{
    // The next step from -2 would be -1, the value add_display_callback returns on failure. The
    // counter passes over it and hands out 0.
    set_next_instance_id(-2);
    display_callback *a = new_display_callback();
    display_callback *b = new_display_callback();
    EXPECT_EQ(a->id, -2);
    EXPECT_EQ(b->id, 0);
    // These instances were never linked into a typed window, so TearDown would not reach them.
    free_display_callback(a, 0);
    free_display_callback(b, 0);
    // After 2147483647 the counter goes on at -2147483648. Ids may therefore be negative, and a
    // higher id does not mean a newer instance.
    set_next_instance_id(INT32_MAX);
    display_callback *c = new_display_callback();
    display_callback *d = new_display_callback();
    EXPECT_EQ(c->id, INT32_MAX);
    EXPECT_EQ(d->id, INT32_MIN);
    free_display_callback(c, 0);
    free_display_callback(d, 0);
}

TEST_F(Entities, InstanceDataIsSetAndHandedOutByValue)
{
    entity *e = recording_class("data");
    // A class without an instance in tw, for the cases in which the search finds nothing.
    entity *absent = recording_class("absent");
    opdata old_data = data_with(1), new_data = data_with(2);
    add_display_callback(&tw, e, &old_data);
    // Adding the instance may have marked the window, so the mark is removed before the call under
    // test.
    tw.changed = 0;

    set_display_callback_data(&tw, absent, &new_data);
    EXPECT_EQ(tw.changed, 1); // marked even without an instance
    EXPECT_EQ(tw.world->data.cell[0].i, 1);
    EXPECT_TRUE(calls().empty());

    set_display_callback_data(&tw, e, &new_data);
    // The free handler saw the value 1, so the old data is released before the new data takes its
    // place.
    EXPECT_EQ(calls(), std::vector<std::string>{"free 1"});
    EXPECT_EQ(tw.world->data.cell[0].i, 2);

    calls().clear();
    // Filled with 77 so that a call which wrote nothing could not pass.
    opdata out = data_with(77);
    get_display_callback_data(&tw, e, &out);
    // The handler is asked for a copy with deep 0.
    EXPECT_EQ(calls(), std::vector<std::string>{"copy 0"});
    EXPECT_EQ(out.cell[0].i, 2);
    EXPECT_EQ(out.cell[1].i, 99);
    EXPECT_EQ(tw.world->data.cell[1].i, 0); // the instance keeps its own data

    get_display_callback_data(&tw, absent, &out);
    opdata zero;
    clear_opdata(&zero);
    // When no instance is found the output is cleared, so the values from the call before do not
    // linger.
    EXPECT_EQ(equal_opdata(&out, &zero), 1);

    display_callback *found = nullptr;
    EXPECT_EQ(find_display_callback(&tw, e, &found), 1);
    EXPECT_EQ(found, tw.world);
    EXPECT_EQ(find_display_callback(&tw, absent, &found), 0);
    EXPECT_EQ(find_display_callback(nullptr, e, &found), 0);
}

TEST_F(Entities, PhasesFollowTheSelectModeAndTheUndoFlag)
{
    entity *e = recording_class("phases");
    entity *other = recording_class("no_handlers");
    const int32_t prop = 41;
    // The last argument, 1, makes the property undoable with a snapshot. Later in the test it is
    // replaced by 2.
    add_entity_property(e, prop, rec_preop, rec_op, rec_postop, nullptr, 1);
    opdata d = data_with(3);
    add_display_callback(&tw, e, &d);
    // Added last, this instance stands first in the list. The phases have to step over it to reach
    // the one of e, which is tw.world->next.
    add_display_callback(&tw, other, &d); // takes no part in prop
    int arg = 12;

    // One combination of select mode and selected answer. Mode 0 takes any instance, 1 the
    // selected ones, 2 those not selected; an unknown mode such as 7 takes none.
    struct phase_case {
        int32_t mode;
        int selected;
        bool runs;
    };
    const phase_case cases[] = {
        {0, 0, true}, {0, 1, true}, {1, 0, false}, {1, 1, true},
        {2, 0, true}, {2, 1, false}, {7, 0, false}, {7, 1, false},
    };
    for (const auto &c : cases) {
        calls().clear();
        selected_answer = c.selected;
        // Phase 1 runs the op handler, which adds exactly one entry to the log when the instance
        // takes part.
        do_property_phase_list(tw.world, prop, c.mode, 1, &arg, 0);
        EXPECT_EQ(calls().size(), c.runs ? 1u : 0u) << c.mode << " " << c.selected;
    }

    calls().clear();
    do_property_phase_list(tw.world, prop, 0, 0, nullptr, 0);
    do_property_phase_list(tw.world, prop, 0, 1, &arg, 0);
    do_property_phase_list(tw.world, prop, 0, 2, nullptr, 1);
    do_property_phase_list(tw.world, prop, 0, 3, nullptr, 0);
    // Phase 0 gives the first three entries: the snapshot and the force step come before preop can
    // change anything. Phase 1 gives the op. Phase 2 gives postop and the commit, both with cancel
    // 1. Phase 3 adds nothing: it was called with cancel 0, and no "commit 0" appears.
    EXPECT_EQ(calls(), (std::vector<std::string>{"remember 3 41", "force", "preop 3", "op 3 12",
                                                 "postop 3 1", "commit 1"}));

    // Any undo flag but 1 takes no snapshot.
    add_entity_property(e, prop, rec_preop, rec_op, rec_postop, nullptr, 2);
    calls().clear();
    do_property_phase(tw.world->next, prop, 0, 0, nullptr, 0);
    // The force step still runs; only the remember entry is gone.
    EXPECT_EQ(calls(), (std::vector<std::string>{"force", "preop 3"}));
}

TEST_F(Entities, PhaseOnAllTakesTheCurrentWindowsWorldInstancesOnly)
{
    entity *e = recording_class("all_phase");
    const int32_t prop = 43;
    add_entity_property(e, prop, rec_preop, rec_op, rec_postop, nullptr, 0);
    // Different numbers tell the two instances apart in the log: 5 is in the world list, 6 is
    // window-fixed.
    opdata world = data_with(5), fixed = data_with(6);
    add_display_callback(&tw, e, &world);
    add_fixed_display_callback(&tw, e, &fixed);
    int arg = 1;

    // No current window: nothing runs.
    set_current_display_window(nullptr);
    do_property_phase_all(prop, 0, 1, &arg, 0);
    EXPECT_TRUE(calls().empty());

    display_window *dw = add_display_window("phase_window", nullptr, 1);
    ASSERT_NE(dw, nullptr);
    set_current_display_window(dw);
    // A current window that shows nothing yet: nothing runs either.
    do_property_phase_all(prop, 0, 1, &arg, 0);
    EXPECT_TRUE(calls().empty());

    // Binds the typed window by hand, because connect_typed_window looks windows up by name and
    // this one is not in the list.
    dw->tw = &tw;
    do_property_phase_all(prop, 0, 1, &arg, 0);
    // Only the world instance ran. The window-fixed one has the same class and property but is
    // left out.
    EXPECT_EQ(calls(), std::vector<std::string>{"op 5 1"});

    // The display window points at the fixture's tw, so it is deselected and deleted before the
    // fixture goes.
    set_current_display_window(nullptr);
    del_display_window(dw);
}

TEST_F(Entities, DefaultHandlersTraceUnderBitTwo)
{
    opdata d = data_with(0);
    // With no debug bit set the default handlers print nothing.
    set_debug_flags(0);
    testing::internal::CaptureStdout();
    dummy_postop_func(&d, 1);
    dummy_select_func(&d, nullptr, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    set_debug_flags(2);
    testing::internal::CaptureStdout();
    dummy_postop_func(&d, 1);
    dummy_select_func(&d, nullptr, 0);
    // The pointer is printed as a hexadecimal number and not followed, so an invalid address will
    // do here.
    dummy_op_func(&d, reinterpret_cast<void *>(0xbeef));
    EXPECT_EQ(dummy_must_be_displayed_func(&d), 0);
    // The ray is three groups of three floats: begin, end and direction. The direction has length
    // 1, whereas end minus begin is (0, 0, -2).
    float pixel[2] = {3, 4}, matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
          ray[9] = {0, 0, 1, 0, 0, -1, 0, 0, -1};
    EXPECT_EQ(dummy_pick_select_func(&d, &d, pixel, matrix, ray), 0);
    // The debug flags are program-wide, so they are reset to keep the trace out of later tests.
    set_debug_flags(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "dummy_postop_func : cancel 1\n"
              "dummy_select_func : select 0\n"
              "dummy_op_func : opdata beef\n"
              "dummy_must_be_displayed_func : \n"
              "dummy_pick_select_func : x 3 y 4\n"
              "0 : 1.00000 0.00000 0.00000 0.00000\n"
              "1 : 0.00000 1.00000 0.00000 0.00000\n"
              "2 : 0.00000 0.00000 1.00000 0.00000\n"
              "3 : 0.00000 0.00000 0.00000 1.00000\n"
              "begin : 0.00000 0.00000 1.00000\n"
              "end   : 0.00000 0.00000 -1.00000\n"
              "dir   : 0.00000 0.00000 -1.00000\n");
}

} // namespace
