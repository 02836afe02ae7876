// Window contexts: what the four 3D windows of the main window show (the
// typed window and camera name of each) together with a callback that
// re-establishes the rest of a task's set-up. Contexts sit on a stack so
// that a task (editing trims, a time curve, a deformation curve) can be
// entered and left again; undo snapshots keep copies of the stack.
//
// Also the start-up construction of the six typed windows with their
// standard instances, cameras and select sets, and the window commands that
// cycle a window's camera or typed window.
#pragma once

#include <cstdint>

#include "framework/property.h"

struct typed_window;
struct display_window;

inline constexpr int NUM_SETUP_WINDOWS = 4;

using window_setup_callback = void (*)();

// One window context.
struct WindowSetup {
    uint16_t id;                                     // cleared contexts carry the default id
    typed_window *tw[NUM_SETUP_WINDOWS];             // what display windows 1..4 show
    char camera[NUM_SETUP_WINDOWS][NAME_SIZE];       // their cameras' names
    window_setup_callback restore;                   // run after the context is restored
};

struct WindowSetupStack {
    int32_t top;       // index of the current context, 0 for a new stack
    int32_t capacity;  // entries allocated
    WindowSetup *entries;
};

// Entries added when a push passes the capacity.
inline constexpr int32_t WINDOW_SETUP_GROWTH = 4;

// ---- Ids --------------------------------------------------------------------
// The id counter (16 bits, wrapping; starts at 0) and its next value.
uint16_t new_window_setup_id();
// Takes a new id as the default id (start-up: the first id, 0).
uint16_t new_default_window_setup_id();
uint16_t default_window_setup_id();

// ---- Contexts and stacks ----------------------------------------------------
void clear_window_setup(WindowSetup *entry);
void copy_window_setup(WindowSetup *dst, const WindowSetup *src);

// A stack of n cleared entries with top 0 (capacity 0 and no entries when they
// cannot be allocated); null when the stack itself cannot be.
WindowSetupStack *new_window_setup_stack(int32_t n);
// A stack of the same capacity and top with entries 0..top copied and the
// rest cleared; null for null.
WindowSetupStack *copy_window_setup_stack(const WindowSetupStack *stack);
void free_window_setup_stack(WindowSetupStack *stack);
WindowSetup *top_window_setup(WindowSetupStack *stack);
// Index of the entry with that id, searching from top down to 0; -1 when
// absent or for a null stack.
int32_t find_window_setup(const WindowSetupStack *stack, uint16_t id);
// When an entry has that id it becomes the top; the top entry gets the id.
WindowSetup *select_window_setup(WindowSetupStack *stack, uint16_t id);
// Returns to the entry of that id, or puts a new entry of that id above the
// top (growing the stack by WINDOW_SETUP_GROWTH when full). 1, or 0 with the
// stack unchanged when it cannot grow.
int32_t push_window_setup(WindowSetupStack *stack, uint16_t id);
// Pops: with the default id the top entry; otherwise every entry from the one
// of that id (searched from the bottom) up to the top. The bottom entry is
// never popped; popped entries are cleared. 1 when something was popped.
int32_t pop_window_setup(WindowSetupStack *stack, uint16_t id);

// ---- The global stack and the 3D windows --------------------------------------
// The program's stack (null before set_up_window_contexts).
WindowSetupStack *global_window_setups();
// The display window "win_window1".."win_window4" for i = 0..3, null when
// absent.
display_window *get_3D_window(int32_t i);
// The callback stored into every saved context.
void set_window_setup_restore_callback(window_setup_callback fn);
window_setup_callback get_window_setup_restore_callback();
// Records what the four 3D windows show into the top entry of the global
// stack, with the restore callback.
void save_window_setup();
// Reconnects the 3D windows to the top entry and runs its callback.
void restore_window_setup();
uint16_t current_window_setup_id();
void push_and_save_window_setup(uint16_t id);
// 0 when nothing was popped; else (all: popping again while something is
// popped) restores the new top, asks for a redraw of all windows and returns 1.
int32_t pop_and_restore_window_setup(int32_t all, uint16_t id);
WindowSetupStack *copy_global_window_setups();
// Installs a copy of stack as the global stack and restores it.
void replace_global_window_setups(const WindowSetupStack *stack);
void select_global_window_setup(uint16_t id);

// ---- Typed-window set-up (start-up) -------------------------------------------
// Indices of the six typed windows.
enum typed_window_kind : int32_t {
    TW_CONTOUR = 0,
    TW_TRIM = 1,
    TW_DEFCURVE = 2,
    TW_SPINE = 3,
    TW_TIMECURVE = 4,
    TW_MODEL = 5,
    TW_COUNT = 6
};
// Their names by index.
const char *typed_window_name(int32_t index);

// The global stack with the default id, then set_up_windows.
void set_up_window_contexts();
void set_up_windows();
// The six typed windows with their standard instances and extras, then
// their select sets "points", "primitive", "operator", "animation".
void set_up_typed_windows();
void set_up_cameras();
// The standard "numult" and "nurbs" instances of a typed window (the nurbs
// instance without a record yet).
void init_numult(typed_window *tw);
void init_nurbs(typed_window *tw);
// add_typed_window(name) into *out with its standard instances.
void add_standard_typed_window(typed_window **out, const char *name, int32_t label_id);

// Index 0..5 of a typed window (0 for any other); the typed window of an
// index (null outside 0..5 or before the set-up).
int32_t typed_window_index(const typed_window *tw);
typed_window *typed_window_by_index(int32_t index);

// ---- Window commands ----------------------------------------------------------
// A reselected window whose typed window has no fixed camera goes to its next
// camera (xy -> xz -> yz -> xy); a redraw of all windows is asked for in every
// case.
void cycle_camera(display_window *dw);
void next_camera();
// The current window shows the next typed window offered in the menu.
void next_typed_window();
// Registers the window-border hook as a current-window hook.
void register_border_hook();
// Makes cycle_camera the click handler of the view commands.
void install_window_context_hooks();

// ---- Hooks of modules not built here ------------------------------------------
// Overlay items, axis lines, cross markers, sketches, the unit frame and the
// option menus belong to other modules; each registers its part of the
// typed-window set-up here. Unset entries do nothing.
struct window_setup_hooks {
    // Extra instances of a typed window (axis, grid, sketch, overlay items,
    // cross markers...), called with its index once it has its standard
    // "numult" and "nurbs" instances.
    void (*add_window_extras)(typed_window *tw, int32_t index, int32_t label_id) = nullptr;
    // New id of a window item (0 when unset).
    int32_t (*new_item_id)() = nullptr;
    // After a window's typed window or camera changed (a camera cycled, a
    // set-up restored): update its two option menus.
    void (*update_window_menus)(display_window *dw) = nullptr;
};
void set_window_setup_hooks(const window_setup_hooks &hooks);
const window_setup_hooks &get_window_setup_hooks();
