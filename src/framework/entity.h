// Entity classes (tables of twelve functions), their per-property handlers,
// and entity instances (display callbacks) with their operation data.
#pragma once

#include <cstdint>

#include "framework/property.h"

struct display_callback;
struct typed_window;

using display_func = void (*)(opdata *data);
using must_be_displayed_func = int (*)(opdata *data);
using displayed_func = void (*)(opdata *data);
using pick_select_func = int (*)(opdata *data, opdata *property_data, float pixel[2],
                                 float matrix[16], float ray[9]);
using select_func = void (*)(opdata *data, opdata *pick_data, int on);
using selected_func = int (*)(opdata *data, opdata *pick_data);
using options_func = void (*)(opdata *data);
using free_data_func = void (*)(opdata *data);
using copy_data_func = void (*)(opdata *dst, opdata *src, int deep);
using print_data_func = void (*)(opdata *data);
using save_undo_func = int (*)(display_callback **instance, opdata *snapshot);
using restore_undo_func = void (*)(opdata *data, opdata *snapshot);

using preop_func = void (*)(opdata *data);
using op_func = void (*)(opdata *data, void *argument);
using postop_func = void (*)(opdata *data, int cancel);

// A class's handlers for one property.
struct entity_property {
    int32_t id;
    opdata default_data; // handed to pick_select as its property data
    preop_func preop;    // phase 0
    op_func op;          // phase 1
    postop_func postop;  // phase 2
    int32_t undoable;    // 1: phase 0 takes an undo snapshot
    entity_property *next;
};

// An entity class; created once at start-up and kept for the whole run.
struct entity {
    char name[NAME_SIZE];
    int32_t priority; // pick priority, lower is better
    display_func display;
    must_be_displayed_func must_be_displayed;
    displayed_func displayed;
    pick_select_func pick_select;
    select_func select;
    selected_func selected;
    options_func options;
    free_data_func free_data;
    copy_data_func copy_data;
    print_data_func print_data;
    save_undo_func save_undo;
    restore_undo_func restore_undo;
    entity_property *properties; // newest first
};

// Every class keeps the record an instance shows (its own or a counted
// reference) in the first cell of the instance data.
inline constexpr int ENTITY_RECORD_CELL = 0;

// An entity instance.
struct display_callback {
    int32_t id;
    opdata data;    // owned by the instance
    struct entity *entity; // borrowed
    display_callback *next;
};

void free_opdata(opdata *data, entity *e);

entity *make_entity(const char *name, int32_t priority, display_func display,
                    must_be_displayed_func must_be_displayed, displayed_func displayed,
                    pick_select_func pick_select, select_func select, selected_func selected,
                    options_func options, free_data_func free_data, copy_data_func copy_data,
                    print_data_func print_data, save_undo_func save_undo,
                    restore_undo_func restore_undo);

entity_property *add_entity_property(entity *e, int32_t id, preop_func preop, op_func op,
                                     postop_func postop, const opdata *default_data,
                                     int32_t undoable);
entity_property *find_entity_property(entity *e, int32_t id);
void copy_entity_properties(entity *e, entity *from);
void del_entity_property(entity *e, entity_property *record);

display_callback *new_display_callback();
// Sets the id the next instance gets (tests of the counter's wrap).
void set_next_instance_id(int32_t id);
void free_display_callback(display_callback *instance, int whole_list);
int32_t add_display_callback(typed_window *tw, entity *e, const opdata *data);
int32_t add_fixed_display_callback(typed_window *tw, entity *e, const opdata *data);
int find_display_callback(typed_window *tw, entity *e, display_callback **out);
void set_display_callback_data(typed_window *tw, entity *e, const opdata *data);
void get_display_callback_data(typed_window *tw, entity *e, opdata *out);
void del_display_callback(typed_window *tw, int32_t id);

// Default slot functions of classes that have nothing to do.
void dummy_display_func(opdata *data);
int dummy_must_be_displayed_func(opdata *data);
int dummy_pick_select_func(opdata *data, opdata *property_data, float pixel[2], float matrix[16],
                           float ray[9]);
void dummy_select_func(opdata *data, opdata *pick_data, int on);
int dummy_selected_func(opdata *data, opdata *pick_data);
void dummy_options_func(opdata *data);
void dummy_preop_func(opdata *data);
void dummy_op_func(opdata *data, void *argument);
void dummy_postop_func(opdata *data, int cancel);
// Do-nothing entries that stand beside the defaults.
int dummy_int_func(opdata *data);
void dummy_void_func(opdata *data);
void dummy_void2_func(opdata *dst, opdata *src, int deep);

// Select modes of the property phases.
enum class select_mode : int32_t { all = 0, selected = 1, unselected = 2 };

// The undo steps that the property phases take. The undo module installs
// them; until then no snapshots are taken.
struct property_undo_hooks {
    void (*remember)(display_callback *instance, entity_property *ep) = nullptr;
    void (*force)() = nullptr;
    void (*commit)(int cancel) = nullptr;
};
void set_property_undo_hooks(const property_undo_hooks &hooks);

// Applies phase 0 (preop), 1 (op) or 2 (postop) of a property to one
// instance; 1 when the instance took part (it has the property and the
// select mode takes it), else 0.
int32_t do_property_phase(display_callback *instance, int32_t property_id, int32_t select_mode,
                       int32_t phase, void *argument, int32_t cancel);
// Applies a phase to every instance of a list, from its head.
void do_property_phase_list(display_callback *list, int32_t property_id, int32_t select_mode,
                            int32_t phase, void *argument, int32_t cancel);
// Applies a phase to every world instance of the current display window's
// typed window; nothing without a current window.
void do_property_phase_all(int32_t property_id, int32_t select_mode, int32_t phase,
                           void *argument, int32_t cancel);
