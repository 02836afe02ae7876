// Undo: before an operation changes an instance whose class marks the
// operation undoable, the class takes a snapshot of the instance's data.
// The snapshots of one operation are pending until the operation ends and
// are then committed to a history of at most UNDO_BOUND records (or dropped
// when the operation is cancelled). Undoing restores snapshots from the
// history and records the state it replaces as pending, so that the next
// commit makes the undo itself undoable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/property.h"

struct display_callback;
struct entity_property;

// One undo record.
struct UndoTyp {
    display_callback *dc;        // the instance the snapshot belongs to (borrowed)
    opdata snapshot;             // owned; released with the class's free_data
    struct property *property;   // the property of the operation (borrowed)
    // The step the record belongs to: the records one operation pends
    // (every instance a drag moves) share it, and one undo step restores
    // them together.
    int32_t step;
    UndoTyp *next;
};

// Records the history keeps.
inline constexpr int32_t UNDO_BOUND = 20;

// ---- Records and lists ------------------------------------------------------
// A record with a cleared snapshot; null ("cannot allocate a UndoTyp") when
// none can be allocated.
UndoTyp *new_undo();
// Pushes a record {instance, byte copy of snapshot, prop} on the pending
// list and returns it; null when no record can be allocated (the snapshot is
// then still the caller's).
UndoTyp *add_undo(display_callback *instance, const opdata *snapshot, struct property *prop);
// Releases the record's snapshot through its instance's class and frees the
// record; with whole_list the records after it go too (the far end first).
void free_undo_records(UndoTyp *record, int32_t whole_list);
// n <= 0: frees the whole list and returns null; otherwise keeps the first
// n + 1 records and frees the rest. Returns the list.
UndoTyp *cut_undo_list(UndoTyp *list, int32_t n);

// ---- Snapshots and commits --------------------------------------------------
// Ends the operation in progress: cancel drops its pending records; otherwise
// they go in front of the history, which is trimmed to UNDO_BOUND records, and
// the cursor is set to the newest. Returns the history head (null when
// nothing was pending).
UndoTyp *commit_undo(int32_t cancel);
// Remembers an instance and the entity property of an undoable operation on
// it (taking any snapshot still remembered first).
void remember_prep_undo(display_callback *instance, entity_property *ep);
// Takes the remembered snapshot through the class's save_undo and pushes it
// as pending; afterwards nothing is remembered.
void force_prep_undo();
// Snapshot of an instance under a property, committed at once.
void prep_undo(display_callback *instance, int32_t property_id);
// The same snapshot left pending, for a command that learns only after its
// change whether it changed anything: end_undo_step then commits it as a
// step (changed) or drops it (nothing changed: no slot that undoes nothing).
void begin_undo_step(display_callback *instance, int32_t property_id);
void end_undo_step(int32_t changed);
// Operations run one after the other for one user action (the property a
// pick runs on each of its best candidates) make one step: between begin
// and end, an instance that an operation of the group has already
// snapshotted takes no second snapshot, and at the end the steps the
// group committed become one. Groups nest; the outermost one counts.
void begin_undo_group();
void end_undo_group();
// Snapshot of an instance under a property, committed at once as a step of
// its own while an operation runs on (a typed transformation waiting for
// its numbers): the running operation is not ended, and the records it
// pends stay pending, a later step when it ends.
void prep_undo_beside_running(display_callback *instance, int32_t property_id);
// Takes the snapshots of the running operation's pending records again, of
// the state as it is now: after a step taken beside an operation that has
// changed nothing yet, so that its undo takes back its own change and not
// that step's too.
void retake_running_undo();
// Drops the pending record that the last snapshot made (an operation that
// found it changes nothing, so that no step of the history undoes
// nothing); 0 when that record is no longer the newest pending one.
int32_t drop_prepared_undo();
// Takes the pending record that the last snapshot made out of the pending
// list and keeps it aside, for an operation whose change is decided after
// it commits (an offset dragged or asked for, a split asked for); a record
// still kept aside is dropped first. 0 when there is no such record.
int32_t hold_prepared_undo();
// Ends what hold_prepared_undo kept aside: with keep, the record is
// committed as a step of its own; otherwise (the operation changed
// nothing) it is dropped. Nothing when no record is kept aside.
void release_held_undo(int32_t keep);
// n = 0: commits. n > 0: undoes up to n steps from the cursor on (each the
// records of one operation), the replaced states of each step becoming
// pending records of one step. 1 when something was undone.
int32_t last_undo(int32_t n);
// Snapshot of the current model under the named property, committed at once
// (the current-model module's undo hook).
void undo_current_model(const char *property_name);

// ---- Inspection ---------------------------------------------------------------
// Prints one record (label, address, class and property names, next).
void prt_undo(const char *label, const UndoTyp *record);
// The history count and the bound; either output may be null.
void get_undo_counts(int32_t *count_out, int32_t *bound_out);
const UndoTyp *undo_pending_list();
const UndoTyp *undo_history_list();
const UndoTyp *undo_cursor_record();

// ---- Instances that go away -----------------------------------------------------
// Drops every record of the instance (pending and history) and forgets it if
// it is remembered, so that no record outlives the instance it names.
void forget_undo_instance(display_callback *instance);
// Frees every record and forgets the remembered snapshot (end of a run, and
// a clean start for tests).
void reset_undo();

// ---- Start-up -------------------------------------------------------------------
// Registers the property "undo"; returns its id (kept by the module).
int32_t register_undo();
int32_t undo_property_id();
// Installs the undo steps into the property phases, the redraw module
// (snapshot after every redraw, the undo button) and the current-model
// module (snapshot before a model change).
void install_undo_hooks();

// Allocation of records, replaceable so that a failing allocation can be
// tried; null restores the default.
using undo_allocator = void *(*)(std::size_t size);
void set_undo_allocator(undo_allocator alloc);
