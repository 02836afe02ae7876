// Undo: the pending list, the bounded history, undo and redo, the snapshot
// protocol with the entity classes, and the undo of the current model with
// the real NURBS classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/nurbs.h"
#include "core/nurbswalk.h"
#include "eval/evaluate.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/property.h"
#include "framework/typedwindow.h"
#include "model/currentmodel.h"
#include "model/nurbsentity.h"
#include "model/undo.h"
#include "model/windowcontext.h"
#include "model_testcase.h"
#include "view/redraw.h"
#include "x/runningcommands.h"

namespace {

using modeltest::captured_stdout;
using modeltest::window_layout;

int32_t length(const UndoTyp *list)
{
    int32_t n = 0;
    for (; list != nullptr; list = list->next)
        n++;
    return n;
}

int32_t history_count()
{
    int32_t count = -1;
    get_undo_counts(&count, nullptr);
    return count;
}

// ---- A small class whose data is a reference-counted box holding a value ------
// Its restore writes into the instance's box in place, as a class that keeps
// its data in records it edits would.

struct box {
    int refs;
    int value;
};

int live_boxes = 0;

box *new_box(int value)
{
    live_boxes++;
    return new box{1, value};
}

box *box_of(const opdata *d)
{
    return static_cast<box *>(d->cell[0].p);
}

void unref(box *b)
{
    if (b != nullptr && --b->refs == 0) {
        live_boxes--;
        delete b;
    }
}

void box_free(opdata *d)
{
    unref(box_of(d));
    d->cell[0].p = nullptr;
}

void box_copy(opdata *dst, opdata *src, int deep)
{
    copy_opdata(dst, src);
    if (box *b = box_of(src)) {
        if (deep)
            dst->cell[0].p = new_box(b->value);
        else
            b->refs++;
    }
}

// What save_undo does: snapshot, refuse, hand the record to another
// instance, or clear the instance.
enum class save_mode { snapshot, refuse, redirect, clear };
save_mode saving = save_mode::snapshot;
display_callback *redirect_to = nullptr;

int box_save(display_callback **instance, opdata *snap)
{
    switch (saving) {
    case save_mode::refuse:
        return 0;
    case save_mode::clear:
        *instance = nullptr;
        return 1;
    case save_mode::redirect:
        // The record goes to another instance, with that instance's state.
        *instance = redirect_to;
        snap->cell[0].p = new_box(box_of(&redirect_to->data)->value);
        return 1;
    case save_mode::snapshot:
        break;
    }
    snap->cell[0].p = new_box(box_of(snap)->value);
    return 1;
}

void box_restore(opdata *data, opdata *snap)
{
    box_of(data)->value = box_of(snap)->value;
}

// The operation: its argument is the new value.
void box_set(opdata *d, void *argument)
{
    box_of(d)->value = *static_cast<int *>(argument);
}

entity *box_class()
{
    static entity *e = [] {
        entity *c = make_entity("box", 1, dummy_display_func, dummy_must_be_displayed_func,
                                dummy_void_func, dummy_pick_select_func, dummy_select_func,
                                dummy_selected_func, dummy_options_func, box_free, box_copy,
                                dummy_void_func, box_save, box_restore);
        add_entity_property(c, add_property("box_set"), dummy_preop_func, box_set,
                            dummy_postop_func, nullptr, 1);
        add_entity_property(c, add_property("box_set_plain"), dummy_preop_func, box_set,
                            dummy_postop_func, nullptr, 0);
        return c;
    }();
    return e;
}

int32_t set_id()
{
    return property_id("box_set");
}

int fake_button_resets = 0;
void fake_button_state(Widget, int32_t on)
{
    if (on == 0)
        fake_button_resets++;
}

// The undo button with its integer tag (the interface hands over its address).
void press_undo(int tag)
{
    cb_undo(nullptr, &tag, nullptr);
}

void *failing_alloc(std::size_t)
{
    return nullptr;
}

class UndoHistory : public modeltest::ModelCase {
  protected:
    static void SetUpTestSuite()
    {
        ModelCase::SetUpTestSuite();
        install_undo_hooks();
        box_class();
    }

    void SetUp() override
    {
        reset_undo();
        reset_redraw_state();
        saving = save_mode::snapshot;
        fake_button_resets = 0;
        redraw_hook_table().set_button_state = fake_button_state;
        for (int i = 0; i < 25; i++) {
            display_callback &dc = instances[i];
            std::memset(&dc, 0, sizeof dc);
            dc.entity = box_class();
            dc.data.cell[0].p = new_box(0);
        }
    }

    void TearDown() override
    {
        set_undo_allocator(nullptr);
        reset_undo();
        for (display_callback &dc : instances)
            box_free(&dc.data);
        redraw_hook_table().set_button_state = nullptr;
        // Every snapshot released, none twice (the sanitizer build checks
        // the second half).
        EXPECT_EQ(live_boxes, 0);
    }

    int value(int i = 0) { return box_of(&instances[i].data)->value; }

    // One complete operation setting instance i to v (cancel: dropped).
    void operate(int i, int v, int cancel = 0, int32_t property = -1)
    {
        const int32_t id = property < 0 ? set_id() : property;
        do_property_phase(&instances[i], id, 0, 0, nullptr, 0);
        do_property_phase(&instances[i], id, 0, 1, &v, 0);
        do_property_phase(&instances[i], id, 0, 2, nullptr, cancel);
    }

    display_callback instances[25];
};

TEST_F(UndoHistory, HistoryKeepsTheNewestTwentyAndUndoWalksBackThroughThem)
{
    struct Case {
        int operations;
        int steps;
        int history;   // records after the operations
        int restored;  // the value after the undo
    };
    const Case cases[] = {
        {25, 30, 20, 5}, // 20 records; the oldest five were dropped
        {20, 20, 20, 0},
        {21, 1, 20, 20},
        {3, 2, 3, 1},
        {1, 5, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operations);
        reset_undo();
        box_of(&instances[0].data)->value = 0;
        for (int v = 1; v <= c.operations; v++)
            operate(0, v);
        EXPECT_EQ(length(undo_history_list()), c.history);
        EXPECT_EQ(history_count(), c.history);
        EXPECT_EQ(undo_cursor_record(), undo_history_list());
        EXPECT_EQ(undo_pending_list(), nullptr);

        EXPECT_EQ(last_undo(c.steps), 1);
        EXPECT_EQ(value(), c.restored);
        // Each step left the state it replaced as a pending record.
        EXPECT_EQ(length(undo_pending_list()), std::min(c.steps, c.history));
        EXPECT_EQ(current_redraw_request().pending_force, 1);
        reset_redraw_state();
    }
}

TEST_F(UndoHistory, UndoOfTheUndoGivesTheStateBack)
{
    for (int v = 1; v <= 3; v++)
        operate(0, v);
    // Two steps without a commit between them walk back two operations.
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(), 2);
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(), 1);

    // The commit makes both steps undoable: the newest record is the state
    // before the second step, the next one the state before the first.
    EXPECT_EQ(last_undo(0), 0);
    EXPECT_EQ(value(), 1);
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(), 2);
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(), 3);
    // And further back through the original history.
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(), 2);
}

// ---- A command that runs across events (a drag of instance 0) -------------------------

struct running_drag {
    display_callback *instance = nullptr;
    int ends = 0;
    int value_at_end = -1;
    int step_inside_end = 0; // its end takes an undo step of its own
};
running_drag drag;

void end_drag()
{
    if (drag.instance == nullptr)
        return;
    drag.ends++;
    drag.value_at_end = box_of(&drag.instance->data)->value;
    display_callback *i = drag.instance;
    drag.instance = nullptr;
    do_property_phase(i, set_id(), 0, 2, nullptr, 1);
    if (drag.step_inside_end)
        prep_undo(i, set_id());
}

TEST_F(UndoHistory, ACommandThatChangesTheModelFirstEndsWhatRuns)
{
    struct Case {
        const char *what;
        int command; // 0 undo, 1 another instance's own step, 2 commit only
        int step_inside_end;
        int ends;          // times the drag was ended
        int history;       // records in the history before the undo's own
        int value;         // instance 0 afterwards
        int undone;        // the undo took a step of the history
    };
    const Case cases[] = {
        // The drag's snapshot is dropped, neither undone nor merged, and
        // the drop is the whole undo: the finished operations stay (the
        // value is what the drag's cancel left, here its last one).
        {"undo", 0, 0, 1, 2, 5, 0},
        // The new step is the command's alone.
        {"prep_undo", 1, 0, 1, 3, 5, 0},
        // Keeping the undo steps leaves the drag running.
        {"commit only", 2, 0, 0, 3, 5, 0},
        // An end that takes a step of its own does not end anything again;
        // the undo then restores that step.
        {"undo, step in the end", 0, 1, 1, 3, 5, 1},
    };
    reset_running_ends();
    add_running_end(end_drag);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reset_undo();
        box_of(&instances[0].data)->value = 0;
        operate(0, 1);
        operate(0, 2);
        // The drag starts: its snapshot is pending, the value moves.
        int v = 5;
        do_property_phase(&instances[0], set_id(), 0, 0, nullptr, 0);
        do_property_phase(&instances[0], set_id(), 0, 1, &v, 0);
        drag = running_drag{&instances[0], 0, -1, c.step_inside_end};
        ASSERT_EQ(length(undo_pending_list()), 1);

        if (c.command == 0)
            last_undo(1);
        else if (c.command == 1)
            prep_undo(&instances[1], set_id());
        else
            last_undo(0);
        EXPECT_EQ(drag.ends, c.ends);
        if (c.ends > 0) {
            EXPECT_EQ(drag.value_at_end, 5); // ended before anything changed
        }
        last_undo(0); // the undo's own pending record joins the history
        EXPECT_EQ(history_count(), c.history + c.undone);
        EXPECT_EQ(value(), c.value);
        drag.instance = nullptr;
    }
    reset_running_ends();
}

int beside_ends = 0;

TEST_F(UndoHistory, AStepBesideAWaitingOperationLeavesItRunningAndEachUndoesAlone)
{
    // Instance 0 at 1; an operation on it starts and waits (its snapshot
    // pending, nothing changed); a step of its own on the same instance
    // sets 2 beside it; the operation then sets 3 and ends.
    operate(0, 1);
    reset_running_ends();
    add_running_end([] { beside_ends++; });
    do_property_phase(&instances[0], set_id(), 0, 0, nullptr, 0);
    beside_ends = 0; // (the start itself ends what ran before)
    prep_undo_beside_running(&instances[0], set_id());
    box_of(&instances[0].data)->value = 2;
    retake_running_undo();
    EXPECT_EQ(beside_ends, 0);
    ASSERT_EQ(length(undo_pending_list()), 1);
    int v = 3;
    do_property_phase(&instances[0], set_id(), 0, 1, &v, 0);
    do_property_phase(&instances[0], set_id(), 0, 2, nullptr, 0);
    reset_running_ends();
    EXPECT_EQ(history_count(), 3);
    // One step at a time: the operation, the step beside it, the first.
    for (int expected : {2, 1, 0}) {
        EXPECT_EQ(last_undo(1), 1);
        EXPECT_EQ(value(), expected);
    }
}

TEST_F(UndoHistory, AGroupIsOneStepWithOneRecordPerInstance)
{
    // Instance 0 at 1; then a group (one pick run on several candidates):
    // 0 set to 2 and to 3, 1 set to 7.
    operate(0, 1);
    begin_undo_group();
    operate(0, 2);
    operate(0, 3);
    operate(1, 7);
    end_undo_group();
    EXPECT_EQ(history_count(), 3);
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(0), 1);
    EXPECT_EQ(value(1), 0);
    // Kept, the undo of the undo gives the group's end state back whole.
    last_undo(0);
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(0), 3);
    EXPECT_EQ(value(1), 7);
}

TEST_F(UndoHistory, SnapshotsOfOneInstanceInOneOperationAreOneRecord)
{
    // Two instances whose class hands each snapshot to instance 2 (as the
    // NURBS classes hand theirs to the model's), started twice over: the
    // first snapshot holds the state before the operation, the rest add
    // nothing.
    box_of(&instances[2].data)->value = 5;
    saving = save_mode::redirect;
    redirect_to = &instances[2];
    for (int i : {0, 1, 0})
        do_property_phase(&instances[i], set_id(), 0, 0, nullptr, 0);
    int v = 9;
    do_property_phase(&instances[2], set_id(), 0, 1, &v, 0);
    do_property_phase(&instances[0], set_id(), 0, 2, nullptr, 0);
    EXPECT_EQ(history_count(), 1);
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(2), 5);
}

TEST_F(UndoHistory, CancelDropsThePendingRecordsOnly)
{
    operate(0, 1);
    operate(0, 2);
    const UndoTyp *head = undo_history_list();
    const UndoTyp *cursor = undo_cursor_record();
    operate(0, 3, 1);
    EXPECT_EQ(undo_pending_list(), nullptr);
    EXPECT_EQ(undo_history_list(), head);
    EXPECT_EQ(undo_cursor_record(), cursor);
    EXPECT_EQ(history_count(), 2);
    EXPECT_EQ(length(undo_history_list()), 2);
}

TEST_F(UndoHistory, CommitWithoutUndoAndUndoWithNothingToUndo)
{
    // Phases 0 and 1 leave the snapshot pending; undo 0 only commits it.
    int v = 7;
    do_property_phase(&instances[0], set_id(), 0, 0, nullptr, 0);
    do_property_phase(&instances[0], set_id(), 0, 1, &v, 0);
    EXPECT_EQ(length(undo_pending_list()), 1);
    EXPECT_EQ(last_undo(0), 0);
    EXPECT_EQ(value(), 7);
    EXPECT_EQ(undo_pending_list(), nullptr);
    EXPECT_EQ(length(undo_history_list()), 1);
    EXPECT_EQ(history_count(), 1);

    // Empty history (and negative steps): nothing happens, 0 is answered.
    reset_undo();
    for (int32_t steps : {1, 5, -1}) {
        EXPECT_EQ(last_undo(steps), 0) << steps;
        EXPECT_EQ(undo_pending_list(), nullptr);
        EXPECT_EQ(current_redraw_request().installed, 0);
    }
    EXPECT_EQ(value(), 7);
}

TEST_F(UndoHistory, UndoButtonCommitsWithTagZeroAndIsResetWhenNothingWasUndone)
{
    int v = 4;
    do_property_phase(&instances[0], set_id(), 0, 0, nullptr, 0);
    do_property_phase(&instances[0], set_id(), 0, 1, &v, 0);
    press_undo(0);
    EXPECT_EQ(length(undo_history_list()), 1);
    EXPECT_EQ(value(), 4);

    press_undo(1);
    EXPECT_EQ(value(), 0);
    const int resets = fake_button_resets;
    // The history was walked to its end: the button goes back up.
    press_undo(1);
    EXPECT_EQ(fake_button_resets, resets + 1);
    EXPECT_EQ(value(), 0);
}

TEST_F(UndoHistory, WhatTheClassAndThePropertyDecide)
{
    struct Case {
        const char *name;
        save_mode mode;
        bool undoable;
        int records;
        const char *message;
    };
    const Case cases[] = {
        {"snapshot", save_mode::snapshot, true, 1, ""},
        {"refused by the class", save_mode::refuse, true, 0, ""},
        {"property not undoable", save_mode::snapshot, false, 0, ""},
        {"redirected", save_mode::redirect, true, 1, ""},
        {"instance cleared", save_mode::clear, true, 0,
         "force_prep_undo : prep_undo \"box\" changed prep_undo_dc to NULL\n"},
    };
    redirect_to = &instances[1];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_undo();
        saving = c.mode;
        const std::string out = captured_stdout(
            [&] { operate(0, 9, 0, property_id(c.undoable ? "box_set" : "box_set_plain")); });
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(length(undo_history_list()), c.records);
        if (c.records == 1) {
            EXPECT_EQ(undo_history_list()->dc, c.mode == save_mode::redirect ? &instances[1]
                                                                             : &instances[0]);
        }
    }
    // Undoing the redirected record restores the instance it was handed to.
    saving = save_mode::redirect;
    box_of(&instances[1].data)->value = 5;
    operate(0, 1);
    box_of(&instances[1].data)->value = 6;
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(1), 5);
}

TEST_F(UndoHistory, ARecordThatCannotBeAllocatedIsLostWithoutLeaking)
{
    operate(0, 1);
    set_undo_allocator(failing_alloc);
    const std::string out = captured_stdout([&] { operate(0, 2); });
    EXPECT_EQ(out, "new_undo : cannot allocate a UndoTyp\n");
    EXPECT_EQ(length(undo_history_list()), 1);
    // The undo step itself still restores, only its redo record is lost.
    captured_stdout([&] { EXPECT_EQ(last_undo(1), 1); });
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(undo_pending_list(), nullptr);
}

TEST_F(UndoHistory, OperationsOnManyInstancesKeepTheHistoryAtTwentyWithATrueCount)
{
    // A full history of 20 single-instance operations, then one operation
    // on k instances at once.
    for (int k : {1, 19, 20, 21, 25}) {
        SCOPED_TRACE(k);
        reset_undo();
        for (int v = 1; v <= 20; v++)
            operate(0, v);
        int v = 100;
        for (int i = 0; i < k; i++)
            do_property_phase(&instances[i], set_id(), 0, 0, nullptr, 0);
        for (int i = 0; i < k; i++)
            do_property_phase(&instances[i], set_id(), 0, 1, &v, 0);
        for (int i = 0; i < k; i++)
            do_property_phase(&instances[i], set_id(), 0, 2, nullptr, 0);
        // The operation's records stay whole, even more than 20 of them.
        const int kept = std::max(k, 20);
        EXPECT_EQ(length(undo_history_list()), kept);
        EXPECT_EQ(history_count(), kept);
        // The records of the older operations that stay are those of instance
        // 0 behind the k of this one.
        int older = 0;
        int i = 0;
        for (const UndoTyp *r = undo_history_list(); r != nullptr; r = r->next, i++)
            if (i >= k)
                older += r->dc == &instances[0] ? 1 : 0;
        EXPECT_EQ(older, std::max(0, 20 - k));
        // Undoing everything reaches back exactly that far.
        ASSERT_EQ(last_undo(100), 1);
        EXPECT_EQ(length(undo_pending_list()), kept);
    }
}

TEST_F(UndoHistory, TheBoundDropsOnlyWholeSteps)
{
    // A step of two records (instances 1 and 2 set to 7), then 19 steps of
    // one record each: the 21st record would tear the oldest step, so the
    // whole step goes, and undoing everything leaves both instances at 7.
    begin_undo_group();
    operate(1, 7);
    operate(2, 7);
    end_undo_group();
    ASSERT_EQ(history_count(), 2);
    for (int v = 1; v <= 19; v++)
        operate(0, v);
    EXPECT_EQ(history_count(), 19);
    EXPECT_EQ(length(undo_history_list()), 19);
    ASSERT_EQ(last_undo(100), 1);
    EXPECT_EQ(value(0), 0);
    EXPECT_EQ(value(1), 7);
    EXPECT_EQ(value(2), 7);
    // With room left, the step stays and undoes whole.
    reset_undo();
    begin_undo_group();
    operate(3, 7);
    operate(4, 7);
    end_undo_group();
    for (int v = 1; v <= 18; v++)
        operate(0, v);
    EXPECT_EQ(history_count(), 20);
    ASSERT_EQ(last_undo(100), 1);
    EXPECT_EQ(value(3), 0);
    EXPECT_EQ(value(4), 0);
}

TEST_F(UndoHistory, CutKeepsOneMoreThanAskedAndNothingForZeroOrLess)
{
    for (auto [n, kept] : std::vector<std::pair<int, int>>{{-1, 0}, {0, 0}, {2, 3}, {10, 5}}) {
        SCOPED_TRACE(n);
        UndoTyp *list = nullptr;
        for (int i = 0; i < 5; i++) {
            UndoTyp *r = new_undo();
            ASSERT_NE(r, nullptr);
            r->dc = &instances[0];
            r->snapshot.cell[0].p = new_box(i);
            r->next = list;
            list = r;
        }
        list = cut_undo_list(list, n);
        EXPECT_EQ(length(list), kept);
        if (kept > 0) {
            EXPECT_EQ(box_of(&list->snapshot)->value, 4);
        }
        free_undo_records(list, 1);
    }
}

TEST_F(UndoHistory, ForgettingAnInstanceDropsItsRecordsAndMovesTheCursorOn)
{
    operate(0, 1);
    operate(1, 1);
    operate(0, 2);
    operate(1, 2);
    ASSERT_EQ(last_undo(1), 1); // instance 1 back to 1; cursor on instance 0's newest
    forget_undo_instance(&instances[0]);
    for (const UndoTyp *r = undo_history_list(); r != nullptr; r = r->next)
        EXPECT_EQ(r->dc, &instances[1]);
    EXPECT_EQ(history_count(), 2);
    // The next step is instance 1's older record.
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(1), 0);
    EXPECT_EQ(value(0), 2);
}

TEST_F(UndoHistory, ARecordHeldAsideIsAStepWhenKeptAndNoneWhenDropped)
{
    // Kept: the operation's record waits aside past its commit, then is a
    // step of its own.
    operate(0, 1);
    int v = 2;
    do_property_phase(&instances[0], set_id(), 0, 0, nullptr, 0);
    ASSERT_EQ(hold_prepared_undo(), 1);
    do_property_phase(&instances[0], set_id(), 0, 1, &v, 0);
    do_property_phase(&instances[0], set_id(), 0, 2, nullptr, 0);
    EXPECT_EQ(history_count(), 1);
    release_held_undo(1);
    EXPECT_EQ(history_count(), 2);
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(), 1);

    // Dropped: the history stays as it was, and the undo takes the step
    // before.
    reset_undo();
    operate(1, 1);
    do_property_phase(&instances[1], set_id(), 0, 0, nullptr, 0);
    ASSERT_EQ(hold_prepared_undo(), 1);
    do_property_phase(&instances[1], set_id(), 0, 2, nullptr, 0);
    release_held_undo(0);
    EXPECT_EQ(history_count(), 1);
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(value(1), 0);

    // Its instance going away takes it along: nothing is kept later.
    reset_undo();
    do_property_phase(&instances[2], set_id(), 0, 0, nullptr, 0);
    ASSERT_EQ(hold_prepared_undo(), 1);
    forget_undo_instance(&instances[2]);
    release_held_undo(1);
    EXPECT_EQ(history_count(), 0);
    EXPECT_EQ(undo_history_list(), nullptr);
}

// ---- The real NURBS classes and the current model ----------------------------------

int32_t collect(nurbs *nu, std::set<nurbs *> *seen)
{
    if (nu == nullptr || !seen->insert(nu).second)
        return 0;
    for (int32_t slot = 0; slot < SLOT_COUNT; slot++)
        collect(*get_nurbs_pointer(nu, slot), seen);
    return 1;
}

std::set<nurbs *> records_of(nurbs *nu)
{
    std::set<nurbs *> seen;
    collect(nu, &seen);
    return seen;
}

// Control points of the whole tree in link order, and points of the surface
// across its parameter domain.
void tree_points(const nurbs *nu, std::vector<float> *out, int depth = 0)
{
    if (nu == nullptr || depth > 32)
        return;
    const int32_t n = nurbspointcount(nu);
    for (int32_t i = 0; nu->points != nullptr && i < n; i++)
        out->insert(out->end(), {nu->points[i].wx, nu->points[i].wy, nu->points[i].wz, nu->points[i].w});
    out->push_back(-1e9f);
    for (int32_t slot = 0; slot < SLOT_COUNT; slot++)
        tree_points(*get_nurbs_pointer(const_cast<nurbs *>(nu), slot), out, depth + 1);
}

std::vector<double> surface_points(const nurbs *nu)
{
    std::vector<double> out;
    const knotvector &kv = nu->knotv[KNOT_V];
    const knotvector &ku = nu->knotv[KNOT_U];
    const double v0 = kv.knots[kv.order - 1], v1 = kv.knots[kv.n];
    const double u0 = ku.knots[ku.order - 1], u1 = ku.knots[ku.n];
    for (int i = 0; i <= 4; i++)
        for (int j = 0; j <= 4; j++) {
            point3 p;
            nurbseval(nu, v0 + (v1 - v0) * i / 4, u0 + (u1 - u0) * j / 4, &p);
            out.insert(out.end(), {p.x, p.y, p.z});
        }
    return out;
}

class UndoNurbs : public modeltest::ModelCase {
  protected:
    static void SetUpTestSuite()
    {
        ModelCase::SetUpTestSuite();
        install_undo_hooks();
    }

    void SetUp() override
    {
        reset_redraw_state();
        set_current_display_window(nullptr);
        create_default_object(0); // the sphere
        reset_undo();
        live = nurbs_live_count();
    }

    void TearDown() override
    {
        reset_undo();
        // Back on a model built like the one of SetUp, with every snapshot
        // released.
        if (get_current_model() != nullptr && get_current_model()->oper == Swing) {
            EXPECT_EQ(nurbs_live_count(), live);
        }
    }

    // Moves the first control point of the model's first operand.
    static void edit_model()
    {
        nurbs *m = get_current_model();
        nurbs *operand = m->Operator_nu != nullptr ? m->Operator_nu : m;
        hpoint p;
        ASSERT_EQ(nurbspoint(operand, 0, 0, 0, &p, 0), 1);
        p.wx += 0.5f * p.w;
        p.wz -= 0.25f * p.w;
        ASSERT_EQ(nurbspoint(operand, 0, 0, 0, &p, 1), 1);
        m->flags |= NU_MARK_POINTS;
        chknurbs(m);
    }

    static void snapshot_model() { undo_current_model("primitive"); }

    int64_t live = 0;
};

TEST_F(UndoNurbs, ASnapshotIsADeepCopyThatLaterEditsDoNotReach)
{
    std::vector<float> before;
    tree_points(get_current_model(), &before);
    const std::vector<double> surface = surface_points(get_current_model());

    snapshot_model();
    ASSERT_EQ(length(undo_history_list()), 1);
    const UndoTyp *r = undo_history_list();
    EXPECT_EQ(r->dc, get_current_nurbs_dc());
    EXPECT_STREQ(r->property->name, "primitive");
    nurbs *saved = opdata_nurbs(&r->snapshot);
    ASSERT_NE(saved, nullptr);
    for (nurbs *rec : records_of(saved))
        EXPECT_EQ(records_of(get_current_model()).count(rec), 0u);

    edit_model();
    std::vector<float> edited;
    tree_points(get_current_model(), &edited);
    ASSERT_NE(edited, before);
    std::vector<float> in_snapshot;
    tree_points(saved, &in_snapshot);
    EXPECT_EQ(in_snapshot, before);

    // Undo: the model equals the snapshot, point for point, and shares no
    // record with it.
    ASSERT_EQ(last_undo(1), 1);
    std::vector<float> restored;
    tree_points(get_current_model(), &restored);
    EXPECT_EQ(restored, before);
    const std::vector<double> again = surface_points(get_current_model());
    ASSERT_EQ(again.size(), surface.size());
    for (size_t i = 0; i < again.size(); i++)
        EXPECT_NEAR(again[i], surface[i], 1e-6) << i;
    const std::set<nurbs *> model_records = records_of(get_current_model());
    for (nurbs *rec : records_of(opdata_nurbs(&r->snapshot)))
        EXPECT_EQ(model_records.count(rec), 0u);
    // The windows show the restored model.
    EXPECT_EQ(get_typed_window_nurbs(typed_window_by_index(TW_MODEL)), get_current_model());

    // Editing the restored model leaves the history alone: undoing the
    // undo gives the edited model back, and undoing once more the original.
    edit_model();
    std::vector<float> in_history;
    tree_points(opdata_nurbs(&undo_history_list()->snapshot), &in_history);
    EXPECT_EQ(in_history, before);
    ASSERT_EQ(last_undo(0), 0);
    ASSERT_EQ(last_undo(1), 1);
    std::vector<float> redone;
    tree_points(get_current_model(), &redone);
    EXPECT_EQ(redone, edited);
    ASSERT_EQ(last_undo(1), 1);
    std::vector<float> original;
    tree_points(get_current_model(), &original);
    EXPECT_EQ(original, before);
}

TEST_F(UndoNurbs, CreatingAnObjectIsOneStepThatBringsBackModelAndWindows)
{
    // The sphere's trims being edited: the first window shows them.
    enter_trim_edit(get_current_model());
    const std::vector<std::string> sphere_layout = window_layout();
    ASSERT_EQ(sphere_layout[0], "trim/xy");
    std::vector<float> sphere;
    tree_points(get_current_model(), &sphere);

    create_default_object(3); // ruled surface, windows set up for it
    EXPECT_EQ(length(undo_history_list()), 1);
    EXPECT_EQ(undo_pending_list(), nullptr);
    const std::vector<std::string> ruled_layout = window_layout();
    ASSERT_NE(ruled_layout, sphere_layout);
    EXPECT_EQ(get_current_model()->oper, Ruled);

    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(get_current_model()->oper, Swing);
    EXPECT_EQ(window_layout(), sphere_layout);
    std::vector<float> back;
    tree_points(get_current_model(), &back);
    EXPECT_EQ(back, sphere);

    // Redo and undo again through the committed records.
    ASSERT_EQ(last_undo(0), 0);
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(get_current_model()->oper, Ruled);
    EXPECT_EQ(window_layout(), ruled_layout);
    ASSERT_EQ(last_undo(1), 1);
    EXPECT_EQ(get_current_model()->oper, Swing);
    // Typed windows out of sight keep what they showed until they are shown
    // again: leaving the mode lets the contour window drop its old record.
    leave_trim_edit();
}

TEST_F(UndoNurbs, AFullHistoryOfModelsReleasesWhatItDrops)
{
    // 25 snapshots of edited models: the dropped ones are freed as they go.
    for (int i = 0; i < 25; i++) {
        snapshot_model();
        edit_model();
    }
    EXPECT_EQ(length(undo_history_list()), 20);
    ASSERT_EQ(last_undo(30), 1);
    EXPECT_EQ(length(undo_pending_list()), 20);
    ASSERT_EQ(last_undo(0), 0);
    EXPECT_EQ(length(undo_history_list()), 20);
}

} // namespace
