/*
 * Keeps the list of typed windows, says for each which handlers a pick calls, and sends picks to
 * them. A typed window holds a current selection, an array of entries with key, handler and
 * selected callback, followed by a chain of saved selections found by name. Commands arm entries
 * in one window or in all, and may save the current set and restore it later. pick_display_window
 * goes from a display window to its typed window and runs the handlers of the current entries; it
 * also remembers its arguments so that the pick can be repeated.
 */
#include "framework/typedwindow.h"

#include "framework/camera.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "x/appmsg.h"

namespace {

// The typed windows and the last pick dispatch, kept together.
struct typed_window_state {
    typed_window *head = nullptr;
    // Tried before the handlers of the typed window; null until set_pick_2D_display_window
    // installs one.
    pick_2D_func pick_2D = nullptr;
    // Arguments of the last pick_display_window, for repick_display_window.
    display_window *last_dw = nullptr;
    int32_t last_x = 0;
    int32_t last_y = 0;
    // Called whenever a command arms the picks of every window.
    void (*arm_hook)(int32_t key) = nullptr;
    bool arm_quiet = false;
};

typed_window_state &state()
{
    static typed_window_state s;
    return s;
}

// Guards each index into the entries; a bad one is reported with the selection's name and the
// caller skips its work.
bool entry_in_range(const proces_selection &sel, int32_t entry)
{
    if (entry >= 0 && entry < PROCES_SELECTION_ENTRIES)
        return true;
    app_message("set_proces_selection", "name \"%s\" entry %d not in range %d-%d\n", sel.name,
                entry, 0, PROCES_SELECTION_ENTRIES - 1);
    return false;
}

// Frees the chain behind the current selection. The current one is a member of the typed window
// and must not be deleted itself.
void free_saved_selections(typed_window *tw)
{
    proces_selection *sel = tw->current.next;
    while (sel != nullptr) {
        proces_selection *next = sel->next;
        delete sel;
        sel = next;
    }
    tw->current.next = nullptr;
}

} // namespace

void no_selected_callback(pick_selection *) {}

// ---- Typed windows ----------------------------------------------------------

typed_window *typed_window_list()
{
    return state().head;
}

typed_window *find_typed_window(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (typed_window *tw = state().head; tw != nullptr; tw = tw->next)
        if (same_name(tw->name, name))
            return tw;
    return nullptr;
}

// A name that is already known, compared on its first 19 characters, returns the existing window
// unchanged. A null name is treated as the empty one.
typed_window *add_typed_window(const char *name)
{
    if (name == nullptr)
        name = "";
    if (typed_window *tw = find_typed_window(name))
        return tw;
    auto *tw = new (std::nothrow) typed_window{};
    if (tw == nullptr) {
        app_message("add_typed_window", "cannot allocate \"%s\"\n", name);
        return nullptr;
    }
    copy_name(tw->name, name);
    // The current selection carries the window's own name, which is why a search by that name
    // finds it first.
    init_proces_selection(&tw->current, name);
    tw->next = state().head;
    state().head = tw;
    return tw;
}

// Unlinks the window before tearing it down. The camera loop always deletes the head and relies on
// del_camera to move tw->cameras on. Display windows are unbound before the delete, because they
// would otherwise keep pointers to the freed window and its cameras.
void del_typed_window(typed_window *tw)
{
    for (typed_window **link = &state().head; *link != nullptr; link = &(*link)->next) {
        if (*link == tw) {
            *link = tw->next;
            // The instances' data belongs to their classes; only the records go.
            free_display_callback(tw->world, 1);
            free_display_callback(tw->window_fixed, 1);
            free_saved_selections(tw);
            while (tw->cameras != nullptr)
                del_camera(&tw->cameras, tw->cameras);
            // Display windows bound to it show nothing from now on.
            for (display_window *dw = display_window_list(); dw != nullptr; dw = dw->next)
                if (dw->tw == tw) {
                    dw->tw = nullptr;
                    dw->cam = nullptr;
                }
            delete tw;
            return;
        }
    }
    app_message("del_typed_window", "cannot find typedwin");
}

void set_typed_window_in_menu(typed_window *tw, int32_t value)
{
    if (tw != nullptr)
        tw->in_menu = value;
}

// Counts first, then fills an array that ends with a null pointer, in list order with the newest
// window first. It comes from malloc, so the caller releases it with free. On failure the count is
// 0 and the result null.
typed_window **typed_windows_in_menu(int32_t *count_out)
{
    int32_t count = 0;
    for (typed_window *tw = state().head; tw != nullptr; tw = tw->next)
        if (tw->in_menu)
            count++;
    // One slot at least, so that an empty menu is not taken for a failure.
    auto **array = static_cast<typed_window **>(malloc(sizeof(typed_window *) * size_t(count + 1)));
    if (array == nullptr) {
        if (count_out != nullptr)
            *count_out = 0;
        return nullptr;
    }
    int32_t i = 0;
    for (typed_window *tw = state().head; tw != nullptr; tw = tw->next)
        if (tw->in_menu)
            array[i++] = tw;
    array[i] = nullptr;
    if (count_out != nullptr)
        *count_out = count;
    return array;
}

// Each call gets the sum so far: if the first returns 2 and the second 3, they are passed 0 and 2
// and the result is 5. fn must not delete its window, since the next link is read afterwards.
int32_t for_each_typed_window(int32_t (*fn)(typed_window *, void *, int32_t), void *argument)
{
    int32_t sum = 0;
    for (typed_window *tw = state().head; tw != nullptr; tw = tw->next)
        sum += fn(tw, argument, sum);
    return sum;
}

// ---- Process selections -----------------------------------------------------

void init_proces_selection(proces_selection *sel, const char *name)
{
    if (sel == nullptr)
        return;
    copy_name(sel->name, name);
    // Drops the link without freeing what follows, so a selection with saved ones behind it must
    // have them freed first.
    sel->next = nullptr;
    // The selected callback gets a do-nothing function instead of null, so a cleared entry matches
    // a test only when that same function is asked for.
    for (proces_selection_entry &e : sel->entries)
        e = {0, nullptr, no_selected_callback};
}

// The search starts at the current selection and goes on to the saved ones. A null name finds
// nothing, whereas add_proces_selection takes it as the empty name.
proces_selection *find_proces_selection(typed_window *tw, const char *name)
{
    if (tw == nullptr || name == nullptr)
        return nullptr;
    for (proces_selection *sel = &tw->current; sel != nullptr; sel = sel->next)
        if (same_name(sel->name, name))
            return sel;
    return nullptr;
}

proces_selection *add_proces_selection(typed_window *tw, const char *name)
{
    if (tw == nullptr)
        return nullptr;
    if (name == nullptr)
        name = "";
    if (proces_selection *found = find_proces_selection(tw, name))
        return found;
    auto *sel = new (std::nothrow) proces_selection;
    if (sel == nullptr) {
        app_message("add_proces_selection", "cannot allocate \"%s\"\n", name);
        return nullptr;
    }
    init_proces_selection(sel, name);
    // Inserted right behind the current selection, which has to stay the first of the chain.
    sel->next = tw->current.next;
    tw->current.next = sel;
    return sel;
}

// Only the entries are copied; name and link stay, so the destination keeps its place in its
// chain. A null on either side is ignored, which covers a failed add_proces_selection.
void copy_proces_selection(proces_selection *dst, const proces_selection *src)
{
    if (dst == nullptr || src == nullptr || dst == src)
        return;
    memcpy(dst->entries, src->entries, sizeof dst->entries);
}

void set_proces_selection(typed_window *tw, int32_t entry, int32_t key, pick_handler_func handler,
                          selected_callback_func selected)
{
    if (tw == nullptr || !entry_in_range(tw->current, entry))
        return;
    tw->current.entries[entry] = {key, handler, selected};
}

void set_proces_selection_arm_hook(void (*hook)(int32_t key))
{
    state().arm_hook = hook;
}

// While on, set_proces_selection_all still changes the entries but does not call the arm hook.
void set_proces_selection_quiet(int32_t on)
{
    state().arm_quiet = on != 0;
}

// Looks for a difference in all windows before writing to any, because afterwards old and new
// entries could no longer be told apart. One differing window is enough, and the hook runs once,
// before the new entries are in place.
void set_proces_selection_all(int32_t entry, int32_t key, pick_handler_func handler,
                              selected_callback_func selected)
{
    // A command is armed (or disarmed): what the one before asked for goes
    // (a command that prompts puts its own prompt up after arming). A
    // command that arms itself again after a pick, to take the next one,
    // changes nothing here and keeps the prompt for that pick.
    bool changes = false;
    for (typed_window *tw = state().head; tw != nullptr && !changes; tw = tw->next) {
        if (!entry_in_range(tw->current, entry))
            continue;
        const proces_selection_entry &e = tw->current.entries[entry];
        changes = e.key != key || e.handler != handler || e.selected != selected;
    }
    if (changes && !state().arm_quiet && state().arm_hook != nullptr)
        state().arm_hook(key);
    for (typed_window *tw = state().head; tw != nullptr; tw = tw->next)
        set_proces_selection(tw, entry, key, handler, selected);
}

// Key and selected callback must match exactly, but an entry without a handler matches whatever
// handler is asked for: key 5 with a null handler passes a test for key 5 and any handler.
int32_t test_proces_selection(typed_window *tw, int32_t entry, int32_t key,
                              pick_handler_func handler, selected_callback_func selected)
{
    if (tw == nullptr || !entry_in_range(tw->current, entry))
        return 0;
    const proces_selection_entry &e = tw->current.entries[entry];
    return e.key == key && (e.handler == handler || e.handler == nullptr) &&
                   e.selected == selected
               ? 1
               : 0;
}

// Gives 1 as soon as one typed window matches, not only when all do.
int32_t test_proces_selection_all(int32_t entry, int32_t key, pick_handler_func handler,
                                  selected_callback_func selected)
{
    int32_t any = 0;
    for (typed_window *tw = state().head; tw != nullptr; tw = tw->next)
        any |= test_proces_selection(tw, entry, key, handler, selected);
    return any;
}

void save_proces_selection(typed_window *tw, const char *name)
{
    if (tw == nullptr)
        return;
    // The typed window's own name finds the current selection itself, which
    // copy_proces_selection leaves alone.
    copy_proces_selection(add_proces_selection(tw, name), &tw->current);
}

void save_proces_selection_all(const char *name)
{
    for (typed_window *tw = state().head; tw != nullptr; tw = tw->next)
        save_proces_selection(tw, name);
}

// An unknown name leaves the current selection as it is. The saved one stays in the chain and can
// be restored again.
void restore_proces_selection(typed_window *tw, const char *name)
{
    if (tw == nullptr)
        return;
    if (proces_selection *sel = find_proces_selection(tw, name))
        copy_proces_selection(&tw->current, sel);
}

void restore_proces_selection_all(const char *name)
{
    for (typed_window *tw = state().head; tw != nullptr; tw = tw->next)
        restore_proces_selection(tw, name);
}

// ---- Pick dispatch ----------------------------------------------------------

void set_pick_2D_display_window(pick_2D_func f)
{
    state().pick_2D = f;
}

int32_t pick_display_window(display_window *dw, int32_t x, int32_t y)
{
    typed_window_state &s = state();
    // Stored before any test or handler, so a repeat works from inside a handler and also after a
    // pick that hit nothing.
    s.last_dw = dw;
    s.last_x = x;
    s.last_y = y;
    if (dw == nullptr)
        return 0;
    // A non-zero answer ends the pick here, and the handlers of the typed window do not run.
    if (s.pick_2D != nullptr)
        if (int answer = s.pick_2D(dw, x, y))
            return answer;
    if (dw->tw == nullptr)
        return 0;
    int32_t result = 0;
    // Every entry with a handler runs, from the last entry down, whatever
    // the earlier ones answered. Entries are read afresh: a handler may
    // switch the selection of its typed window.
    for (int entry = PROCES_SELECTION_ENTRIES - 1; entry >= 0; entry--) {
        // Taken by value, so the key and callback passed on stay the same even if the handler
        // rewrites its own entry.
        const proces_selection_entry e = dw->tw->current.entries[entry];
        if (e.handler != nullptr)
            result = e.handler(dw, e.key, e.selected, x, y);
        // A handler may have deleted the typed window, which sets this link to null; reading
        // further entries would then fail. The display window itself must survive its handlers.
        if (dw->tw == nullptr)
            break;
    }
    // The answer is that of the handler run last: if entry 2 returns 1 and entry 0 then returns 0,
    // the result is 0.
    return result;
}

// Before the first pick, or after the window was forgotten, the remembered window is null and the
// result is 0.
int32_t repick_display_window()
{
    const typed_window_state &s = state();
    return pick_display_window(s.last_dw, s.last_x, s.last_y);
}

// To be called before a display window is freed, since a repeat would otherwise use the stale
// pointer. Another remembered window is kept.
void forget_picked_display_window(display_window *dw)
{
    if (state().last_dw == dw)
        state().last_dw = nullptr;
}
