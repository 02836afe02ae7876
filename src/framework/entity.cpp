/*
 * Builds and looks up entity classes, their property handlers and the instances shown in typed
 * windows, and runs operations on those instances. An instance is a record in one of two lists of
 * a typed window, world or window_fixed; it points at its class and carries the class's data
 * cells. An operation comes as phases 0, 1 and 2: do_property_phase finds the handlers by property
 * id, asks the class whether the instance is selected, and calls the handler of that phase. The id
 * counter and the undo hooks are shared by the whole program.
 */
#include "framework/entity.h"

#include "framework/displaywindow.h"

#include <cstdio>
#include <new>

#include "base/errlog.h"
#include "framework/typedwindow.h"
#include "x/appmsg.h"

namespace {

// Program-wide instance-id counter and the undo steps of the phases.
struct instance_state {
    int32_t next_id = 0;
    property_undo_hooks undo;
};

// The function-local static is built on the first call, so classes and instances may be created
// from static initialisers of other files.
instance_state &state()
{
    static instance_state s;
    return s;
}

// Next instance id; -1 is never handed out.
int32_t take_instance_id()
{
    int32_t id = state().next_id;
    // Counts up through the whole 32-bit range (wrapping like the i386
    // original), skipping -1.
    auto next = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
    // The addition is unsigned because stepping a signed 2147483647 would be undefined. With
    // next_id at -2 the call returns -2, the step gives -1, and 0 is stored for the next call.
    state().next_id = next == -1 ? 0 : next;
    return id;
}

// Puts a new instance at the head, so the newest is met first. The cells are copied byte for byte:
// a pointer in data is shared with the caller, and copy_data is not called.
int32_t add_to_list(display_callback **list, entity *e, const opdata *data)
{
    display_callback *dc = new_display_callback();
    if (dc == nullptr)
        return -1;
    dc->entity = e;
    copy_opdata(&dc->data, data);
    dc->next = *list;
    *list = dc;
    return dc->id;
}

// When a class has several instances in the list, the one added last is found.
display_callback *find_in_list(display_callback *list, const entity *e)
{
    for (display_callback *dc = list; dc != nullptr; dc = dc->next)
        if (dc->entity == e)
            return dc;
    return nullptr;
}

} // namespace

// Releases what the cells refer to through the class's own free_data. The cells keep their old
// bytes, so the caller must overwrite or drop them.
void free_opdata(opdata *data, entity *e)
{
    if (data != nullptr && e != nullptr && e->free_data != nullptr)
        e->free_data(data);
}

entity *make_entity(const char *name, int32_t priority, display_func display,
                    must_be_displayed_func must_be_displayed, displayed_func displayed,
                    pick_select_func pick_select, select_func select, selected_func selected,
                    options_func options, free_data_func free_data, copy_data_func copy_data,
                    print_data_func print_data, save_undo_func save_undo,
                    restore_undo_func restore_undo)
{
    auto *e = new (std::nothrow) entity{};
    if (e == nullptr) {
        app_message("make_entity", "cannot allocate\n");
        return nullptr;
    }
    // A negative priority is reported and replaced: -3 becomes 0, the best pick priority.
    if (priority < 0) {
        app_message("make_entity", "priority %d of entity \"%s\"\n", priority, name);
        priority = 0;
    }
    copy_name(e->name, name);
    e->priority = priority;
    e->display = display;
    e->must_be_displayed = must_be_displayed;
    e->displayed = displayed;
    e->pick_select = pick_select;
    e->select = select;
    e->selected = selected;
    e->options = options;
    e->free_data = free_data;
    e->copy_data = copy_data;
    e->print_data = print_data;
    e->save_undo = save_undo;
    e->restore_undo = restore_undo;
    e->properties = nullptr;
    return e;
}

entity_property *find_entity_property(entity *e, int32_t id)
{
    if (e == nullptr)
        return nullptr;
    for (entity_property *ep = e->properties; ep != nullptr; ep = ep->next)
        if (ep->id == id)
            return ep;
    return nullptr;
}

// An id the class already has is updated in place, so its position in the list and pointers to the
// record stay valid. A null default_data leaves all cells zero.
entity_property *add_entity_property(entity *e, int32_t id, preop_func preop, op_func op,
                                     postop_func postop, const opdata *default_data,
                                     int32_t undoable)
{
    if (e == nullptr)
        return nullptr;
    entity_property *ep = find_entity_property(e, id);
    if (ep == nullptr) {
        ep = new (std::nothrow) entity_property{};
        if (ep == nullptr) {
            app_message("add_entity_property", "cannot allocate %d\n", id);
            return nullptr;
        }
        ep->id = id;
        ep->next = e->properties;
        e->properties = ep;
    }
    ep->preop = preop;
    ep->op = op;
    ep->postop = postop;
    copy_opdata(&ep->default_data, default_data);
    ep->undoable = undoable;
    return ep;
}

// Handlers for an id that e already has are overwritten; its other properties stay. New records go
// in at the head, so a source list of 3, 2, 1 ends up as 1, 2, 3 in an empty class.
void copy_entity_properties(entity *e, entity *from)
{
    if (e == nullptr || from == nullptr)
        return;
    for (entity_property *ep = from->properties; ep != nullptr; ep = ep->next)
        add_entity_property(e, ep->id, ep->preop, ep->op, ep->postop, &ep->default_data,
                            ep->undoable);
}

// The record is matched by address, not by id, so one that belongs to another class is reported
// and not freed.
void del_entity_property(entity *e, entity_property *record)
{
    if (e == nullptr)
        return;
    for (entity_property **link = &e->properties; *link != nullptr; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            delete record;
            return;
        }
    }
    app_message("del_entity_property", "cannot find entity_property in \"%s\"\n", e->name);
}

display_callback *new_display_callback()
{
    auto *dc = new (std::nothrow) display_callback{};
    if (dc == nullptr) {
        app_message("new_display_callback", "cannot allocate\n");
        return nullptr;
    }
    dc->id = take_instance_id();
    return dc;
}

// Frees records only: free_data is not called for the cells. With whole_list zero just this record
// goes, and the caller must already have unlinked it.
void free_display_callback(display_callback *instance, int whole_list)
{
    if (instance == nullptr)
        return;
    if (whole_list) {
        // Free the rest of the list from its far end without recursing.
        display_callback *rest = instance->next;
        while (rest != nullptr) {
            // The link has to be read before its record is deleted.
            display_callback *next = rest->next;
            delete rest;
            rest = next;
        }
    }
    delete instance;
}

int32_t add_display_callback(typed_window *tw, entity *e, const opdata *data)
{
    return tw != nullptr ? add_to_list(&tw->world, e, data) : -1;
}

int32_t add_fixed_display_callback(typed_window *tw, entity *e, const opdata *data)
{
    return tw != nullptr ? add_to_list(&tw->window_fixed, e, data) : -1;
}

// Searches the world list only; an instance added with add_fixed_display_callback is not found. On
// failure out is left untouched.
int find_display_callback(typed_window *tw, entity *e, display_callback **out)
{
    if (tw == nullptr)
        return 0;
    display_callback *dc = find_in_list(tw->world, e);
    if (dc == nullptr)
        return 0;
    if (out != nullptr)
        *out = dc;
    return 1;
}

// Releases the old data through the class before the new bytes go in, so data must not refer to
// anything that free_data gives up.
void set_display_callback_data(typed_window *tw, entity *e, const opdata *data)
{
    if (tw == nullptr)
        return;
    if (display_callback *dc = find_in_list(tw->world, e)) {
        free_opdata(&dc->data, dc->entity);
        copy_opdata(&dc->data, data);
    }
    // Set even when the window has no instance of this class.
    tw->changed = 1;
}

// Leaves out all zero when there is no window or no instance, so a caller can tell by the cells.
// out itself must not be null.
void get_display_callback_data(typed_window *tw, entity *e, opdata *out)
{
    clear_opdata(out);
    if (tw == nullptr)
        return;
    if (display_callback *dc = find_in_list(tw->world, e)) {
        copy_opdata(out, &dc->data);
        // The bytes are already in out when the class's copy_data runs with deep 0, so a class
        // without that function still yields a plain copy.
        if (dc->entity != nullptr && dc->entity->copy_data != nullptr)
            dc->entity->copy_data(out, &dc->data, 0);
    }
}

// Looks in the world list only and frees just the record; a caller that wants the cells released
// calls free_opdata before this.
void del_display_callback(typed_window *tw, int32_t id)
{
    if (tw == nullptr)
        return;
    for (display_callback **link = &tw->world; *link != nullptr; link = &(*link)->next) {
        if ((*link)->id == id) {
            display_callback *dc = *link;
            *link = dc->next;
            delete dc;
            return;
        }
    }
    app_message("del_display_callback", "id %d not found in typed window %s", id, tw->name);
}

void dummy_display_func(opdata *)
{
    trace(DEBUG_TRACE, "dummy_display_func", "\n");
}

int dummy_must_be_displayed_func(opdata *)
{
    trace(DEBUG_TRACE, "dummy_must_be_displayed_func", "\n");
    return 0;
}

// Never reports a hit. The arrays are read only while tracing is on: matrix needs 16 values,
// printed four to a row (row 2 is elements 8 to 11), and ray needs 9, printed as three triples.
int dummy_pick_select_func(opdata *, opdata *, float pixel[2], float matrix[16], float ray[9])
{
    if ((debug_flags() & DEBUG_TRACE) == 0)
        return 0;
    trace(DEBUG_TRACE, "dummy_pick_select_func", "x %g y %g\n", pixel[0], pixel[1]);
    // The matrix in the kernel's four-row print form.
    for (int r = 0; r < 4; r++)
        printf("%d : %7.5lf %7.5lf %7.5lf %7.5lf\n", r, double(matrix[4 * r]),
               double(matrix[4 * r + 1]), double(matrix[4 * r + 2]), double(matrix[4 * r + 3]));
    printf("begin : %7.5lf %7.5lf %7.5lf\n", double(ray[0]), double(ray[1]), double(ray[2]));
    printf("end   : %7.5lf %7.5lf %7.5lf\n", double(ray[3]), double(ray[4]), double(ray[5]));
    printf("dir   : %7.5lf %7.5lf %7.5lf\n", double(ray[6]), double(ray[7]), double(ray[8]));
    fflush(stdout);
    return 0;
}

void dummy_select_func(opdata *, opdata *, int on)
{
    trace(DEBUG_TRACE, "dummy_select_func", "select %d\n", on);
}

// Answering 0 makes the instances of such a class count as unselected in do_property_phase.
int dummy_selected_func(opdata *, opdata *)
{
    trace(DEBUG_TRACE, "dummy_selected_func", "\n");
    return 0;
}

void dummy_options_func(opdata *)
{
    trace(DEBUG_TRACE, "dummy_options_func", "\n");
}

void dummy_preop_func(opdata *)
{
    trace(DEBUG_TRACE, "dummy_preop_func", "\n");
}

void dummy_op_func(opdata *, void *argument)
{
    trace(DEBUG_TRACE, "dummy_op_func", "opdata %lx\n", (unsigned long)argument);
}

void dummy_postop_func(opdata *, int cancel)
{
    trace(DEBUG_TRACE, "dummy_postop_func", "cancel %d\n", cancel);
}

int dummy_int_func(opdata *)
{
    return 0;
}

void dummy_void_func(opdata *) {}

void dummy_void2_func(opdata *, opdata *, int) {}

// Nothing checks id against the instances that exist. If an id occurs twice in a world list,
// del_display_callback removes the one nearer the head.
void set_next_instance_id(int32_t id)
{
    state().next_id = id;
}

// Replaces all three hooks at once; a null member switches that step off, and a
// default-constructed set switches off undo altogether.
void set_property_undo_hooks(const property_undo_hooks &hooks)
{
    state().undo = hooks;
}

// The select mode is tested afresh in every phase. If a handler changes the selection between
// phase 0 and phase 2, an instance can get one without the other.
int32_t do_property_phase(display_callback *instance, int32_t property_id, int32_t mode,
                          int32_t phase, void *argument, int32_t cancel)
{
    if (instance == nullptr)
        return 0;
    // An instance without a class finds no property and leaves here, so e is non-null further
    // down.
    entity *e = instance->entity;
    entity_property *ep = find_entity_property(e, property_id);
    if (ep == nullptr)
        return 0;

    // Stays false for a mode outside the enum, so such a call touches nothing and returns 0.
    bool takes_part = false;
    switch (static_cast<select_mode>(mode)) {
    case select_mode::all:
        takes_part = true;
        break;
    case select_mode::selected:
        // The class is asked with null pick data, which its selected function must accept. A class
        // without that function counts as unselected.
        takes_part = e->selected != nullptr && e->selected(&instance->data, nullptr) != 0;
        break;
    case select_mode::unselected:
        takes_part = e->selected == nullptr || e->selected(&instance->data, nullptr) == 0;
        break;
    }
    if (!takes_part)
        return 0;

    const property_undo_hooks &undo = state().undo;
    switch (phase) {
    case 0:
        // The snapshot is taken before preop can alter the data. It needs undoable to be exactly
        // 1, while force below runs for every instance taking part: twice for a list of three in
        // which one lacks the property.
        if (ep->undoable == 1 && undo.remember != nullptr)
            undo.remember(instance, ep);
        if (undo.force != nullptr)
            undo.force();
        if (ep->preop != nullptr)
            ep->preop(&instance->data);
        break;
    case 1:
        if (ep->op != nullptr)
            ep->op(&instance->data, argument);
        break;
    case 2:
        if (ep->postop != nullptr)
            ep->postop(&instance->data, cancel);
        // Runs after postop, so the undo step closes on the final data, and it learns whether the
        // operation was cancelled.
        if (undo.commit != nullptr)
            undo.commit(cancel);
        break;
    // An unknown phase calls nothing, yet the instance still counts as having taken part.
    default:
        break;
    }
    return 1;
}

// The next link is read after the handlers return, so a handler must not free its own instance.
// Instances it adds at the head are not visited in this pass.
void do_property_phase_list(display_callback *list, int32_t property_id, int32_t mode,
                            int32_t phase, void *argument, int32_t cancel)
{
    for (display_callback *dc = list; dc != nullptr; dc = dc->next)
        do_property_phase(dc, property_id, mode, phase, argument, cancel);
}

void do_property_phase_all(int32_t property_id, int32_t mode, int32_t phase, void *argument,
                           int32_t cancel)
{
    // Only what the current window shows in 3D takes part; the window-fixed
    // items are never operated on.
    display_window *dw = current_display_window();
    if (dw == nullptr || dw->tw == nullptr)
        return;
    do_property_phase_list(dw->tw->world, property_id, mode, phase, argument, cancel);
}
