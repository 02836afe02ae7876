#include "model/windowcontext.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/errlog.h"
#include "framework/camera.h"
#include "framework/displaywindow.h"
#include "framework/entity.h"
#include "framework/typedwindow.h"
#include "linalg/matrix4.h"
#include "model/nurbsentity.h"
#include "view/picking.h"
#include "view/redraw.h"
#include "view/view.h"

namespace {

constexpr const char *typed_window_names[TW_COUNT] = {
    "contour", "trim", "defcurve", "spine", "timecurve", "model",
};

// The select sets saved at start-up, in this order.
constexpr const char *select_set_names[] = {"points", "primitive", "operator", "animation"};

struct context_state {
    uint16_t id_counter = 0;
    uint16_t default_id = 0;
    WindowSetupStack *global = nullptr;
    window_setup_callback window_setup_restore_callback = nullptr;
    typed_window *windows[TW_COUNT] = {};
    int32_t label_id = 0;
    window_setup_hooks hooks;
};

context_state &state()
{
    static context_state s;
    return s;
}

// The window's option menus, refilled by the interface when it is there.
void refill_option_menus(display_window *dw)
{
    if (state().hooks.update_window_menus != nullptr && dw != nullptr)
        state().hooks.update_window_menus(dw);
}

// Index of a typed window's name, -1 for a name that is not one of the six.
int32_t index_of_name(const char *name)
{
    for (int32_t i = 0; i < TW_COUNT; i++)
        if (name != nullptr && same_name(name, typed_window_names[i]))
            return i;
    return -1;
}

void copy_camera_name(char (&dst)[NAME_SIZE], const char *name)
{
    copy_name(dst, name != nullptr ? name : "");
}

} // namespace

// ---- Ids ----------------------------------------------------------------------

uint16_t new_window_setup_id()
{
    // Ids wrap after 65536 contexts; the program takes four, so the wrap
    // never meets the default id in practice.
    return state().id_counter++;
}

uint16_t new_default_window_setup_id()
{
    state().default_id = new_window_setup_id();
    return state().default_id;
}

uint16_t default_window_setup_id()
{
    return state().default_id;
}

// ---- Contexts and stacks ------------------------------------------------------

void clear_window_setup(WindowSetup *entry)
{
    if (entry == nullptr)
        return;
    for (int i = 0; i < NUM_SETUP_WINDOWS; i++) {
        entry->tw[i] = nullptr;
        std::memset(entry->camera[i], 0, NAME_SIZE);
    }
    entry->restore = nullptr;
    entry->id = state().default_id;
}

void copy_window_setup(WindowSetup *dst, const WindowSetup *src)
{
    if (dst == nullptr || src == nullptr || dst == src)
        return;
    dst->id = src->id;
    for (int i = 0; i < NUM_SETUP_WINDOWS; i++) {
        dst->tw[i] = src->tw[i];
        // The source may hold a name of full width without a terminator.
        char name[NAME_SIZE];
        std::memcpy(name, src->camera[i], NAME_SIGNIFICANT);
        name[NAME_SIGNIFICANT] = '\0';
        copy_camera_name(dst->camera[i], name);
    }
    dst->restore = src->restore;
}

WindowSetupStack *new_window_setup_stack(int32_t n)
{
    auto *stack = static_cast<WindowSetupStack *>(std::malloc(sizeof(WindowSetupStack)));
    if (stack == nullptr) {
        std::printf("%s : cannot allocate window setup stack\n", "new_window_setup_stack");
        std::fflush(stdout);
        return nullptr;
    }
    stack->top = 0;
    stack->capacity = 0;
    stack->entries = nullptr;
    if (n > 0) {
        stack->entries = static_cast<WindowSetup *>(std::calloc(size_t(n), sizeof(WindowSetup)));
        if (stack->entries != nullptr) {
            stack->capacity = n;
            for (int32_t i = 0; i < n; i++)
                clear_window_setup(&stack->entries[i]);
        }
    }
    return stack;
}

WindowSetupStack *copy_window_setup_stack(const WindowSetupStack *stack)
{
    if (stack == nullptr)
        return nullptr;
    WindowSetupStack *copy = new_window_setup_stack(stack->capacity);
    if (copy == nullptr)
        return nullptr;
    if (copy->capacity != stack->capacity) { // the entries could not be had
        free_window_setup_stack(copy);
        return nullptr;
    }
    // Entries above the top stay cleared: a later push makes them live.
    copy->top = stack->top;
    for (int32_t i = 0; i <= stack->top && i < stack->capacity; i++)
        copy_window_setup(&copy->entries[i], &stack->entries[i]);
    return copy;
}

void free_window_setup_stack(WindowSetupStack *stack)
{
    if (stack == nullptr)
        return;
    std::free(stack->entries);
    std::free(stack);
}

WindowSetup *top_window_setup(WindowSetupStack *stack)
{
    if (stack == nullptr || stack->entries == nullptr || stack->top < 0 ||
        stack->top >= stack->capacity)
        return nullptr;
    return &stack->entries[stack->top];
}

int32_t find_window_setup(const WindowSetupStack *stack, uint16_t id)
{
    if (stack == nullptr || stack->entries == nullptr)
        return -1;
    for (int32_t i = stack->top < stack->capacity ? stack->top : stack->capacity - 1; i >= 0; i--)
        if (stack->entries[i].id == id)
            return i;
    return -1;
}

WindowSetup *select_window_setup(WindowSetupStack *stack, uint16_t id)
{
    if (stack == nullptr)
        return nullptr;
    const int32_t index = find_window_setup(stack, id);
    if (index >= 0)
        stack->top = index;
    WindowSetup *top = top_window_setup(stack);
    if (top != nullptr)
        top->id = id;
    return top;
}

int32_t push_window_setup(WindowSetupStack *stack, uint16_t id)
{
    if (stack == nullptr)
        return 0;
    const int32_t index = find_window_setup(stack, id);
    if (index >= 0) {
        stack->top = index; // back to that context, nothing discarded
    } else {
        const int32_t new_top = stack->top + 1;
        if (new_top >= stack->capacity) {
            // Grow into a temporary so that a failure leaves the stack whole.
            const int32_t capacity = stack->capacity + WINDOW_SETUP_GROWTH;
            auto *grown = static_cast<WindowSetup *>(
                std::realloc(stack->entries, size_t(capacity) * sizeof(WindowSetup)));
            if (grown == nullptr) {
                std::printf("%s : cannot allocate %d window setups\n", "push_window_setup",
                            capacity);
                std::fflush(stdout);
                return 0;
            }
            for (int32_t i = stack->capacity; i < capacity; i++)
                clear_window_setup(&grown[i]);
            stack->entries = grown;
            stack->capacity = capacity;
        }
        stack->top = new_top;
    }
    select_window_setup(stack, id);
    return 1;
}

int32_t pop_window_setup(WindowSetupStack *stack, uint16_t id)
{
    if (stack == nullptr || stack->entries == nullptr || stack->top <= 0)
        return 0;
    int32_t first;
    if (id == state().default_id) {
        first = stack->top;
    } else {
        first = -1;
        for (int32_t i = 0; i <= stack->top && i < stack->capacity; i++)
            if (stack->entries[i].id == id) {
                first = i;
                break;
            }
        if (first < 0)
            return 0;
        if (first == 0) // the bottom entry stays
            first = 1;
    }
    if (first > stack->top)
        return 0;
    for (int32_t i = first; i <= stack->top; i++)
        clear_window_setup(&stack->entries[i]);
    stack->top = first - 1;
    return 1;
}

// ---- The global stack and the 3D windows ----------------------------------------

WindowSetupStack *global_window_setups()
{
    return state().global;
}

display_window *get_3D_window(int32_t i)
{
    if (i < 0 || i >= NUM_SETUP_WINDOWS)
        return nullptr;
    char name[NAME_SIZE];
    std::snprintf(name, sizeof name, "win_window%d", int(i + 1));
    return find_display_window(name);
}

void set_window_setup_restore_callback(window_setup_callback fn)
{
    state().window_setup_restore_callback = fn;
}

window_setup_callback get_window_setup_restore_callback()
{
    return state().window_setup_restore_callback;
}

void save_window_setup()
{
    WindowSetup *top = top_window_setup(state().global);
    if (top == nullptr)
        return;
    for (int32_t i = 0; i < NUM_SETUP_WINDOWS; i++) {
        display_window *dw = get_3D_window(i);
        top->tw[i] = dw != nullptr ? dw->tw : nullptr;
        copy_camera_name(top->camera[i], dw != nullptr ? display_camera_name(dw) : "");
    }
    top->restore = state().window_setup_restore_callback;
}

void restore_window_setup()
{
    WindowSetup *top = top_window_setup(state().global);
    if (top == nullptr)
        return;
    for (int32_t i = 0; i < NUM_SETUP_WINDOWS; i++) {
        display_window *dw = get_3D_window(i);
        if (dw == nullptr)
            continue;
        if (top->tw[i] != nullptr)
            connect_typed_window(dw, top->tw[i]->name);
        connect_camera(dw, top->camera[i]);
    }
    if (top->restore != nullptr)
        top->restore();
    // The option menus show the restored set-up: each window's typed window
    // and camera among those the set-up offers.
    for (int32_t i = 0; i < NUM_SETUP_WINDOWS; i++)
        refill_option_menus(get_3D_window(i));
}

uint16_t current_window_setup_id()
{
    const WindowSetup *top = top_window_setup(state().global);
    return top != nullptr ? top->id : state().default_id;
}

void push_and_save_window_setup(uint16_t id)
{
    push_window_setup(state().global, id);
    save_window_setup();
}

int32_t pop_and_restore_window_setup(int32_t all, uint16_t id)
{
    if (!pop_window_setup(state().global, id))
        return 0;
    if (all)
        while (pop_window_setup(state().global, id)) {
        }
    restore_window_setup();
    request_all_display();
    return 1;
}

WindowSetupStack *copy_global_window_setups()
{
    return copy_window_setup_stack(state().global);
}

void replace_global_window_setups(const WindowSetupStack *stack)
{
    if (stack == nullptr)
        return;
    // Copy first: stack may be the global stack itself.
    WindowSetupStack *copy = copy_window_setup_stack(stack);
    if (copy == nullptr)
        return;
    // The same set-up coming back (the same mode, the same kind of model):
    // a window that keeps its typed window keeps the camera it looks
    // through now. A camera chosen is the user's view, no step of the
    // model, so an undo does not turn it back; another set-up comes back
    // whole, with the cameras it shows its typed windows through.
    const WindowSetup *now = top_window_setup(state().global);
    WindowSetup *back = top_window_setup(copy);
    if (now != nullptr && back != nullptr && now->id == back->id && now->restore == back->restore)
        for (int32_t i = 0; i < NUM_SETUP_WINDOWS; i++) {
            display_window *dw = get_3D_window(i);
            if (dw != nullptr && back->tw[i] != nullptr && back->tw[i] == dw->tw)
                copy_camera_name(back->camera[i], display_camera_name(dw));
        }
    free_window_setup_stack(state().global);
    state().global = copy;
    restore_window_setup();
}

void select_global_window_setup(uint16_t id)
{
    select_window_setup(state().global, id);
}

// ---- Typed-window set-up ------------------------------------------------------------

const char *typed_window_name(int32_t index)
{
    return index >= 0 && index < TW_COUNT ? typed_window_names[index] : nullptr;
}

void set_up_window_contexts()
{
    context_state &s = state();
    if (s.global != nullptr) // the set-up runs once
        return;
    s.global = new_window_setup_stack(2);
    new_default_window_setup_id();
    if (s.global != nullptr)
        for (int32_t i = 0; i < s.global->capacity; i++)
            clear_window_setup(&s.global->entries[i]);
    set_up_windows();
}

void set_up_windows()
{
    // One window-item id for the labels of all typed windows.
    state().label_id = state().hooks.new_item_id != nullptr ? state().hooks.new_item_id() : 0;
    set_up_typed_windows();
    set_up_cameras();
}

// A "numult" instance with cleared data.
void init_numult(typed_window *tw)
{
    const nurbs_classes &classes = nurbs_entity_classes();
    opdata cleared;
    clear_opdata(&cleared);
    if (classes.numult != nullptr)
        add_display_callback(tw, classes.numult, &cleared);
}

// A "nurbs" instance without a record yet.
void init_nurbs(typed_window *tw)
{
    const nurbs_classes &classes = nurbs_entity_classes();
    if (classes.nurbs == nullptr)
        return;
    if (debug_flags() & DEBUG_TRACE) {
        std::printf("%s : \n", "init_nurbs");
        std::fflush(stdout);
    }
    opdata cleared;
    clear_opdata(&cleared);
    add_display_callback(tw, classes.nurbs, &cleared);
}

void add_standard_typed_window(typed_window **out, const char *name, int32_t label_id)
{
    typed_window *tw = add_typed_window(name);
    if (out != nullptr)
        *out = tw;
    if (tw == nullptr)
        return;
    init_numult(tw);
    init_nurbs(tw);
    // The axis and grid instances and the two overlay items (the typed
    // window's name at the lower left, clicking it runs next_typed_window;
    // the camera name at the lower right, clicking it runs next_camera)
    // come from their own modules through this hook, together with the
    // window's further items (axis lines, cross markers, sketches, the unit
    // frame).
    if (state().hooks.add_window_extras != nullptr)
        state().hooks.add_window_extras(tw, index_of_name(name), label_id);
}

void set_up_typed_windows()
{
    context_state &s = state();
    const nurbs_classes &classes = nurbs_entity_classes();
    opdata cleared;
    clear_opdata(&cleared);
    // Made in this order, so that the list (newest first) reads model,
    // spine, defcurve, timecurve, trim, contour.
    constexpr struct {
        int32_t index;
        int32_t fixed_camera;
    } order[] = {
        {TW_CONTOUR, 1}, {TW_TRIM, 1}, {TW_TIMECURVE, 1},
        {TW_DEFCURVE, 1}, {TW_SPINE, 0}, {TW_MODEL, 0},
    };
    for (const auto &w : order) {
        typed_window *tw = nullptr;
        add_standard_typed_window(&tw, typed_window_names[w.index], s.label_id);
        s.windows[w.index] = tw;
        if (tw == nullptr)
            continue; // no instances or cameras; the set-up goes on
        tw->fixed_camera = w.fixed_camera;
        if (w.index == TW_TIMECURVE) {
            if (classes.timecurve != nullptr)
                add_display_callback(tw, classes.timecurve, &cleared);
            if (classes.timevalue != nullptr)
                add_display_callback(tw, classes.timevalue, &cleared);
            // Entry 0: frame numbers picked in the time-curve window. The
            // animation commands put the frame drag in as its selected
            // callback at start-up (install_animation_key_handlers).
            if (classes.framenr > 0 && tw->current.entries[0].handler == nullptr)
                set_proces_selection(tw, 0, classes.framenr, pick_3D_handler,
                                     no_selected_callback);
        } else if (w.index == TW_SPINE) {
            if (classes.sweep_contour != nullptr)
                add_display_callback(tw, classes.sweep_contour, &cleared);
        }
    }
    for (const char *set : select_set_names)
        save_proces_selection_all(set);
}

void set_up_cameras()
{
    context_state &s = state();
    matrix4 standard, rotation, scale, translation, tmp, m;
    standard_camera_matrix4(standard);

    // The three views of the model windows: looking along z, y and x.
    matrix4 xz, yz;
    matrix4rotatex(rotation, float(M_PI / 2));
    matrix4mult(xz, standard, rotation);
    matrix4rotatey(rotation, float(M_PI / 2));
    matrix4mult(yz, standard, rotation);
    for (int32_t index : {TW_CONTOUR, TW_SPINE, TW_MODEL}) {
        typed_window *tw = s.windows[index];
        if (tw == nullptr)
            continue;
        add_camera(&tw->cameras, "xy", standard);
        add_camera(&tw->cameras, "xz", xz);
        add_camera(&tw->cameras, "yz", yz);
    }

    // The parameter windows look at the unit square (trim) or the unit
    // interval (deformation and time curves), scaled to fill the view.
    constexpr struct {
        int32_t index;
        float sx, sy, tx, ty;
    } flat[] = {
        {TW_TRIM, 2.5f, 2.5f, -0.5f, -0.5f},
        {TW_DEFCURVE, 1.0f, 2.5f, 0.0f, -0.5f},
        {TW_TIMECURVE, 3.0f, 2.3f, -0.5f, -0.51f},
    };
    for (const auto &f : flat) {
        typed_window *tw = s.windows[f.index];
        if (tw == nullptr)
            continue;
        matrix4scale(scale, f.sx, f.sy, 1.0f);
        matrix4translate(translation, f.tx, f.ty, 0.0f);
        matrix4mult(tmp, standard, scale);
        matrix4mult(m, tmp, translation);
        add_camera(&tw->cameras, "xy", m);
    }
}

int32_t typed_window_index(const typed_window *tw)
{
    for (int32_t i = 0; i < TW_COUNT; i++)
        if (tw != nullptr && state().windows[i] == tw)
            return i;
    return 0;
}

typed_window *typed_window_by_index(int32_t index)
{
    return index >= 0 && index < TW_COUNT ? state().windows[index] : nullptr;
}

// ---- Window commands ---------------------------------------------------------------

void cycle_camera(display_window *dw)
{
    if (dw != nullptr && dw->tw != nullptr && dw->tw->fixed_camera == 0 &&
        reselected_display_window() == dw) {
        const char *now = display_camera_name(dw);
        const char *next = "xy";
        if (now != nullptr && std::strncmp(now, "xy", 3) == 0)
            next = "xz";
        else if (now != nullptr && std::strncmp(now, "xz", 3) == 0)
            next = "yz";
        connect_camera(dw, next);
        refresh_view_buttons(dw, nullptr, 1);
        refill_option_menus(dw);
    }
    request_all_display();
}

void next_camera()
{
    cycle_camera(current_display_window());
}

void next_typed_window()
{
    display_window *dw = current_display_window();
    if (dw == nullptr)
        return;
    int32_t count = 0;
    typed_window **offered = typed_windows_in_menu(&count);
    if (offered == nullptr || count <= 0) {
        std::free(offered);
        return;
    }
    typed_window *next = offered[0];
    for (int32_t i = 0; i < count; i++)
        if (offered[i] == dw->tw) {
            next = offered[(i + 1) % count];
            break;
        }
    std::free(offered);
    char camera_name[NAME_SIZE];
    copy_camera_name(camera_name, display_camera_name(dw));
    connect_typed_window(dw, next->name);
    connect_camera(dw, next->fixed_camera ? "xy" : camera_name);
    refill_option_menus(dw);
    request_current_typed_window_display();
}

void register_border_hook()
{
    register_window_border_hook();
}

void install_window_context_hooks()
{
    view_hook_table().cycle_camera = cycle_camera;
}

void set_window_setup_hooks(const window_setup_hooks &hooks)
{
    state().hooks = hooks;
}

const window_setup_hooks &get_window_setup_hooks()
{
    return state().hooks;
}
