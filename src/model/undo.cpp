#include "model/undo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/entity.h"
#include "model/currentmodel.h"
#include "view/redraw.h"
#include "x/appmsg.h"
#include "x/runningcommands.h"

namespace {

struct undo_state {
    UndoTyp *undo_pending = nullptr; // the operation in progress, newest first
    UndoTyp *undo_history = nullptr; // committed, newest first
    UndoTyp *undo_cursor = nullptr;  // the record the next undo step restores
    int32_t count = 0;          // records in the history
    // The snapshot still to be taken.
    display_callback *prep_dc = nullptr;
    entity_property *prep_ep = nullptr;
    // The pending record that the last snapshot made, until a commit.
    UndoTyp *prepared = nullptr;
    // The newest of the pending records that the last undo left (the states
    // it replaced), while nothing was pushed over them: a commit with
    // nothing above them leaves them pending, so that a command that
    // changes nothing takes no slot; the next command that takes a step,
    // or Keep undo steps, commits them.
    UndoTyp *undo_left = nullptr;
    // A record kept aside until its operation knows whether it changed
    // anything (hold_prepared_undo).
    UndoTyp *held = nullptr;
    // The step the records added now belong to; a commit and each undo
    // step start a new one.
    int32_t step = 0;
    // While operations run as one group (begin_undo_group), how deep the
    // groups nest and the first step of the outermost one.
    int32_t group_depth = 0;
    int32_t group_step = 0;
    // Trace switch: bit 0x1 prints records as they are added or undone, 0x2
    // also their snapshots. Nothing sets it.
    int32_t trace_switch = 0;
    int32_t property_id = -1;
    undo_allocator alloc = nullptr;
};

undo_state &state()
{
    static undo_state s;
    return s;
}

entity *class_of(const UndoTyp *r)
{
    return r != nullptr && r->dc != nullptr ? r->dc->entity : nullptr;
}

void free_one(UndoTyp *r)
{
    free_opdata(&r->snapshot, class_of(r));
    std::free(r);
}

int32_t list_length(const UndoTyp *list)
{
    int32_t n = 0;
    for (; list != nullptr; list = list->next)
        n++;
    return n;
}

// Keeps the first n records of list (none for n <= 0) and frees the rest.
UndoTyp *keep_undo_records(UndoTyp *list, int32_t n)
{
    if (n <= 0) {
        free_undo_records(list, 1);
        return nullptr;
    }
    UndoTyp *last = list;
    for (int32_t i = 1; last != nullptr && i < n; i++)
        last = last->next;
    if (last != nullptr) {
        free_undo_records(last->next, 1);
        last->next = nullptr;
    }
    return list;
}

// The number of records of list's newest whole steps that add up to no
// more than bound; with newest_whole, the newest step counts whole even
// when it alone is larger (one undo must never give back half of what one
// command did).
int32_t whole_steps_within(const UndoTyp *list, int32_t bound, bool newest_whole)
{
    int32_t kept = 0, n = 0;
    for (const UndoTyp *r = list; r != nullptr; r = r->next) {
        if (r->next == nullptr || r->next->step != r->step) {
            // r ends a step of n + 1 - kept records.
            if (n + 1 > bound && (kept > 0 || !newest_whole))
                break;
            kept = n + 1;
        }
        n++;
    }
    return kept;
}

// Frees the records of *list that belong to instance; cursor (when given)
// moves on to the next record that stays.
void drop_instance_records(UndoTyp **list, display_callback *instance, UndoTyp **cursor)
{
    bool cursor_lost = false;
    for (UndoTyp **link = list; *link != nullptr;) {
        UndoTyp *r = *link;
        if (r->dc == instance) {
            if (cursor != nullptr && *cursor == r)
                cursor_lost = true;
            *link = r->next;
            free_one(r);
            continue;
        }
        if (cursor_lost) {
            *cursor = r;
            cursor_lost = false;
        }
        link = &r->next;
    }
    if (cursor_lost)
        *cursor = nullptr;
}

} // namespace

// ---- Records and lists ------------------------------------------------------

void set_undo_allocator(undo_allocator alloc)
{
    state().alloc = alloc;
}

UndoTyp *new_undo()
{
    const std::size_t size = sizeof(UndoTyp);
    void *mem = state().alloc != nullptr ? state().alloc(size) : std::malloc(size);
    if (mem == nullptr) {
        app_message("new_undo", "cannot allocate a UndoTyp\n");
        return nullptr;
    }
    auto *r = static_cast<UndoTyp *>(mem);
    r->dc = nullptr;
    clear_opdata(&r->snapshot);
    r->property = nullptr;
    r->step = 0;
    r->next = nullptr;
    return r;
}

UndoTyp *add_undo(display_callback *instance, const opdata *snapshot, struct property *prop)
{
    UndoTyp *r = new_undo();
    if (r == nullptr)
        return nullptr;
    r->dc = instance;
    copy_opdata(&r->snapshot, snapshot);
    r->property = prop;
    r->step = state().step;
    r->next = state().undo_pending;
    state().undo_pending = r;
    if (state().trace_switch != 0)
        prt_undo("add_undo", r);
    return r;
}

void free_undo_records(UndoTyp *record, int32_t whole_list)
{
    if (record == nullptr)
        return;
    if (!whole_list) {
        free_one(record);
        return;
    }
    // From the far end, without recursion.
    std::vector<UndoTyp *> records;
    for (UndoTyp *r = record; r != nullptr; r = r->next)
        records.push_back(r);
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        free_one(*it);
}

UndoTyp *cut_undo_list(UndoTyp *list, int32_t n)
{
    return keep_undo_records(list, n <= 0 ? 0 : n + 1);
}

// ---- Snapshots and commits --------------------------------------------------

namespace {

UndoTyp *commit_pending(int32_t cancel, bool keep_undo_left)
{
    undo_state &s = state();
    s.prepared = nullptr;
    if (s.undo_pending == nullptr)
        return nullptr;
    s.step++;
    if (cancel) {
        // The cancelled operation's records go; what the last undo left
        // stays pending.
        while (s.undo_pending != nullptr && s.undo_pending != s.undo_left) {
            UndoTyp *r = s.undo_pending;
            s.undo_pending = r->next;
            free_one(r);
        }
        return s.undo_history;
    }
    if (s.undo_pending == s.undo_left && !keep_undo_left)
        return s.undo_history;
    s.undo_left = nullptr;
    // The history keeps at most UNDO_BOUND records, trimmed by whole steps
    // from the oldest: an undo never meets a step of which only some
    // records are left, which would give back a model that never was. The
    // newest step stays whole even when it alone holds more records.
    s.undo_pending = keep_undo_records(s.undo_pending,
                                       whole_steps_within(s.undo_pending, UNDO_BOUND, true));
    const int32_t k = list_length(s.undo_pending);
    s.undo_history = keep_undo_records(s.undo_history,
                                       whole_steps_within(s.undo_history, UNDO_BOUND - k, false));
    const int32_t kept = list_length(s.undo_history);

    UndoTyp *last = s.undo_pending;
    while (last->next != nullptr)
        last = last->next;
    last->next = s.undo_history;
    s.undo_history = s.undo_pending;
    s.undo_pending = nullptr;
    s.undo_cursor = s.undo_history;
    s.count = k + kept;
    return s.undo_history;
}

} // namespace

UndoTyp *commit_undo(int32_t cancel)
{
    return commit_pending(cancel, false);
}

void remember_prep_undo(display_callback *instance, entity_property *ep)
{
    if (instance == nullptr || ep == nullptr || ep->undoable != 1)
        return;
    // A command that takes an undo step changes what a running command
    // holds: the running one is ended first (its pending records dropped),
    // so that each command stays one undo step and nothing running is left
    // holding freed records.
    end_running_commands();
    force_prep_undo();
    state().prep_dc = instance;
    state().prep_ep = ep;
}

namespace {

// 1 when the step being taken already holds a record of instance: a
// pending one of the operation in progress (a transformation's pick and
// each instance it runs on snapshot the same model), or, while a group
// runs, one that an earlier operation of the group committed (the
// history's newest records, those of the group's steps). The older record
// holds the state before the step; a newer one would restore nothing more
// and take a place of the bounded history.
bool step_holds(const display_callback *instance)
{
    const undo_state &s = state();
    for (const UndoTyp *r = s.undo_pending; r != nullptr && r->step == s.step; r = r->next)
        if (r->dc == instance)
            return true;
    if (s.group_depth <= 0)
        return false;
    for (const UndoTyp *r = s.undo_history; r != nullptr && r->step >= s.group_step; r = r->next)
        if (r->dc == instance)
            return true;
    return false;
}

} // namespace

void force_prep_undo()
{
    undo_state &s = state();
    display_callback *dc = s.prep_dc;
    entity_property *ep = s.prep_ep;
    s.prep_dc = nullptr;
    s.prep_ep = nullptr;
    if (dc == nullptr || ep == nullptr)
        return;
    entity *e = dc->entity;
    if (e == nullptr || e->save_undo == nullptr)
        return;

    // The class turns a byte copy of the data into a snapshot of its own,
    // and may hand the record to another instance.
    opdata snapshot;
    copy_opdata(&snapshot, &dc->data);
    display_callback *target = dc;
    if (e->save_undo(&target, &snapshot) == 0)
        return;
    if (target == nullptr) {
        // Whether the class made a snapshot it owns is unknown here: the
        // copy is left alone rather than released twice.
        app_message("force_prep_undo", "prep_undo \"%s\" changed prep_undo_dc to NULL\n", e->name);
        return;
    }
    if (step_holds(target)) {
        free_opdata(&snapshot, target->entity);
        s.prepared = nullptr;
        return;
    }
    s.prepared = add_undo(target, &snapshot, property_by_id(ep->id));
    if (s.prepared == nullptr)
        free_opdata(&snapshot, target->entity);
}

namespace {

// Unlinks the record the last snapshot prepared when it is still the newest
// pending one (what an undo left pending stays) and hands it over; null when
// there is none.
UndoTyp *take_prepared_undo()
{
    undo_state &s = state();
    UndoTyp *r = s.prepared;
    s.prepared = nullptr;
    if (r == nullptr || s.undo_pending != r)
        return nullptr;
    s.undo_pending = r->next;
    r->next = nullptr;
    return r;
}

} // namespace

int32_t drop_prepared_undo()
{
    UndoTyp *r = take_prepared_undo();
    if (r == nullptr)
        return 0;
    free_one(r);
    return 1;
}

int32_t hold_prepared_undo()
{
    UndoTyp *r = take_prepared_undo();
    if (r == nullptr)
        return 0;
    undo_state &s = state();
    free_undo_records(s.held, 1);
    s.held = r;
    return 1;
}

void release_held_undo(int32_t keep)
{
    undo_state &s = state();
    UndoTyp *r = s.held;
    s.held = nullptr;
    if (r == nullptr)
        return;
    if (!keep) {
        free_one(r);
        return;
    }
    r->next = s.undo_pending;
    s.undo_pending = r;
    commit_undo(0);
}

namespace {

// The entity property of the instance's class under the property id; null
// without an instance or class.
entity_property *instance_property(const display_callback *instance, int32_t property_id)
{
    if (instance == nullptr || instance->entity == nullptr)
        return nullptr;
    return find_entity_property(instance->entity, property_id);
}

} // namespace

void begin_undo_group()
{
    undo_state &s = state();
    if (s.group_depth++ == 0)
        s.group_step = s.step;
}

void end_undo_group()
{
    undo_state &s = state();
    if (s.group_depth <= 0 || --s.group_depth > 0)
        return;
    // The records the group committed (the newest, of its steps) become
    // one step, the oldest of them: one undo takes them back together.
    int32_t first = s.step;
    for (const UndoTyp *r = s.undo_history; r != nullptr && r->step >= s.group_step; r = r->next)
        first = r->step;
    for (UndoTyp *r = s.undo_history; r != nullptr && r->step >= s.group_step; r = r->next)
        r->step = first;
}

void begin_undo_step(display_callback *instance, int32_t property_id)
{
    entity_property *ep = instance_property(instance, property_id);
    remember_prep_undo(instance, ep);
    force_prep_undo();
}

void end_undo_step(int32_t changed)
{
    // Unchanged, what an earlier undo left pending stays pending too.
    if (!changed) {
        drop_prepared_undo();
        return;
    }
    commit_undo(0);
}

void prep_undo(display_callback *instance, int32_t property_id)
{
    begin_undo_step(instance, property_id);
    commit_undo(0);
}

namespace {

// Replaces the record's snapshot by one of its instance's data as it is
// now; the record stays as it was when no snapshot can be taken.
void retake_snapshot(UndoTyp *r)
{
    entity *e = class_of(r);
    if (e == nullptr || e->save_undo == nullptr)
        return;
    opdata snapshot;
    copy_opdata(&snapshot, &r->dc->data);
    display_callback *target = r->dc;
    if (e->save_undo(&target, &snapshot) == 0)
        return;
    if (target == nullptr)
        return; // as in force_prep_undo: whose snapshot it is is unknown
    // The class may hand the record to another instance (the one showing
    // the model now).
    free_opdata(&r->snapshot, e);
    copy_opdata(&r->snapshot, &snapshot);
    r->dc = target;
}

} // namespace

void prep_undo_beside_running(display_callback *instance, int32_t property_id)
{
    undo_state &s = state();
    entity_property *ep = instance_property(instance, property_id);
    if (ep == nullptr || ep->undoable != 1)
        return;
    // A snapshot still to be taken belongs to the running operation.
    force_prep_undo();
    // The running operation's records are those of the current step (the
    // newest pending ones): they stay pending, to be committed or dropped
    // when it ends, as the step after this one. Older pending records (what
    // an undo replaced) go into the history with this step, which is newer.
    UndoTyp *running = nullptr;
    UndoTyp **tail = &running;
    while (s.undo_pending != nullptr && s.undo_pending->step == s.step) {
        *tail = s.undo_pending;
        s.undo_pending = s.undo_pending->next;
        tail = &(*tail)->next;
    }
    *tail = nullptr;
    UndoTyp *prepared = s.prepared;
    s.step++;
    s.prep_dc = instance;
    s.prep_ep = ep;
    force_prep_undo();
    commit_undo(0);
    // The running operation goes on in the step now current, so that what
    // it still pends joins the same step.
    for (UndoTyp *r = running; r != nullptr; r = r->next)
        r->step = s.step;
    *tail = s.undo_pending;
    s.undo_pending = running;
    s.prepared = prepared;
}

void retake_running_undo()
{
    undo_state &s = state();
    for (UndoTyp *r = s.undo_pending; r != nullptr && r->step == s.step; r = r->next)
        retake_snapshot(r);
}

namespace {

// Restores the records of one step from the cursor on; the state each
// replaces becomes a pending record of the step now current.
void undo_step_records(int32_t step)
{
    undo_state &s = state();
    while (s.undo_cursor != nullptr && s.undo_cursor->step == step) {
        UndoTyp *r = s.undo_cursor;
        if (s.trace_switch != 0)
            prt_undo("last_undo", r);
        display_callback *instance = r->dc;
        entity *e = class_of(r);
        if (e != nullptr) {
            // The state being replaced becomes a pending record. It is a
            // deep copy at every step: a class that restores into its
            // records in place would otherwise overwrite that record too.
            opdata current;
            clear_opdata(&current);
            if (e->copy_data != nullptr)
                e->copy_data(&current, &instance->data, 1);
            else
                copy_opdata(&current, &instance->data);
            if (add_undo(instance, &current, r->property) == nullptr)
                free_opdata(&current, e);
            if (e->restore_undo != nullptr)
                e->restore_undo(&instance->data, &r->snapshot);
        }
        s.undo_cursor = r->next;
    }
}

} // namespace

int32_t last_undo(int32_t n)
{
    undo_state &s = state();
    if (n == 0) {
        // Keep undo steps: what the undos left becomes steps (redos).
        commit_pending(0, true);
        return 0;
    }
    if (n < 0)
        return 0;
    // Undo replaces the records a running command holds: it ends first.
    // A running command whose change is not kept yet (a pending drag) is
    // the newest step: dropping it is the whole undo, so that the kept
    // commands before it stay and the dropped change never comes back.
    // (An ended command that keeps its change as a step of its own leaves
    // that step to this undo.)
    // A record held aside (an offset dragged) is pending as much as one on
    // the pending list. A running command that has changed nothing shown
    // yet (a move picked, not dragged) is ended too, but that alone would
    // be an undo that shows nothing: the step before is undone as well.
    // (Records an earlier undo left pending are no running change.)
    const bool running_change =
        (s.undo_pending != s.undo_left || s.held != nullptr) && !running_commands_idle();
    const UndoTyp *history = s.undo_history;
    end_running_commands();
    if (running_change && s.undo_pending == s.undo_left && s.held == nullptr &&
        s.undo_history == history) {
        request_all_display_forced();
        return 1;
    }
    if (s.count <= 0)
        return 0;
    force_prep_undo();
    if (n > s.count)
        n = s.count;

    int32_t done = 0;
    while (s.undo_cursor != nullptr && done < n) {
        // The replaced states of one step make one step again.
        s.step++;
        const int32_t step = s.undo_cursor->step;
        undo_step_records(step);
        done++;
    }
    s.step++;
    if (done == 0)
        return 0;
    s.undo_left = s.undo_pending;
    request_all_display_forced();
    return 1;
}


void undo_current_model(const char *property_name)
{
    prep_undo(get_current_nurbs_dc(), property_id(property_name));
}

// ---- Inspection ---------------------------------------------------------------

void prt_undo(const char *label, const UndoTyp *record)
{
    if (record == nullptr) {
        std::printf("prt_undo ( %s, NULL ) :\n", label);
        std::fflush(stdout);
        return;
    }
    entity *e = class_of(record);
    char names[2 * NAME_SIZE + 2];
    std::snprintf(names, sizeof names, "%s %s", e != nullptr ? e->name : "",
                  record->property != nullptr ? record->property->name : "");
    std::printf("prt_undo ( %s, 0x%lx ) : \"%s\" next 0x%lx\n", label,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record)), names,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record->next)));
    std::fflush(stdout);
    if ((state().trace_switch & 0x2) != 0 && e != nullptr && e->print_data != nullptr) {
        opdata copy;
        copy_opdata(&copy, &record->snapshot);
        e->print_data(&copy);
    }
}

void get_undo_counts(int32_t *count_out, int32_t *bound_out)
{
    if (count_out != nullptr)
        *count_out = state().count;
    if (bound_out != nullptr)
        *bound_out = UNDO_BOUND;
}

const UndoTyp *undo_pending_list()
{
    return state().undo_pending;
}

const UndoTyp *undo_history_list()
{
    return state().undo_history;
}

const UndoTyp *undo_cursor_record()
{
    return state().undo_cursor;
}

// ---- Instances that go away -----------------------------------------------------

void forget_undo_instance(display_callback *instance)
{
    if (instance == nullptr)
        return;
    undo_state &s = state();
    if (s.prep_dc == instance) {
        s.prep_dc = nullptr;
        s.prep_ep = nullptr;
    }
    s.prepared = nullptr;
    if (s.held != nullptr && s.held->dc == instance) {
        free_one(s.held);
        s.held = nullptr;
    }
    drop_instance_records(&s.undo_pending, instance, nullptr);
    // What the undos left may have gone with the instance: the records
    // still pending then count as left by them only when all of them are.
    bool left_found = false;
    for (const UndoTyp *r = s.undo_pending; r != nullptr; r = r->next)
        left_found = left_found || r == s.undo_left;
    if (!left_found)
        s.undo_left = nullptr;
    drop_instance_records(&s.undo_history, instance, &s.undo_cursor);
    s.count = list_length(s.undo_history);
}

void reset_undo()
{
    undo_state &s = state();
    free_undo_records(s.undo_pending, 1);
    free_undo_records(s.undo_history, 1);
    free_undo_records(s.held, 1);
    s.held = nullptr;
    s.undo_pending = s.undo_history = s.undo_cursor = nullptr;
    s.count = 0;
    s.prep_dc = nullptr;
    s.prep_ep = nullptr;
    s.prepared = nullptr;
    s.undo_left = nullptr;
    s.group_depth = 0;
}

// ---- Start-up -------------------------------------------------------------------

int32_t register_undo()
{
    state().property_id = add_property("undo");
    return state().property_id;
}

int32_t undo_property_id()
{
    return state().property_id;
}

void install_undo_hooks()
{
    set_property_undo_hooks({remember_prep_undo, force_prep_undo,
                             [](int cancel) { commit_undo(cancel); }});
    redraw_hooks &r = redraw_hook_table();
    r.force_prep_undo = force_prep_undo;
    r.last_undo = last_undo;
    current_model_hooks m = get_current_model_hooks();
    m.undo_snapshot = undo_current_model;
    set_current_model_hooks(m);
}
