// Typed windows: named kinds of view ("contour", "trim", "timecurve",
// "defcurve", "spine", "model"). A typed window owns the entity instances
// it shows, the cameras it can be looked at through and the process
// selections that say what a click in it does.
#pragma once

#include <cstdint>

#include "framework/property.h"

struct display_callback;
struct display_window;
struct camera;

struct pick_selection;

// A selected callback: called by a pick with the candidates it chose (the
// best priority level first; null when nothing was picked).
using selected_callback_func = void (*)(pick_selection *candidates);
// A pick handler: called with the display window, the entry's key, the
// entry's selected callback and the pointer position.
using pick_handler_func = int (*)(display_window *dw, int32_t key, selected_callback_func selected,
                                  int32_t x, int32_t y);

// The selected callback entries start with: does nothing.
void no_selected_callback(pick_selection *candidates);

struct proces_selection_entry {
    int32_t key;                    // a property id, 0 when empty
    pick_handler_func handler;      // null when empty
    selected_callback_func selected;
};

inline constexpr int PROCES_SELECTION_ENTRIES = 5;

struct proces_selection {
    char name[NAME_SIZE];
    proces_selection_entry entries[PROCES_SELECTION_ENTRIES];
    proces_selection *next;         // next saved selection of the typed window
};

struct typed_window {
    char name[NAME_SIZE];
    // 1 when what it shows has changed and its display windows must be redrawn.
    int32_t changed;
    // Non-zero when it is offered in the window-type option menu.
    int32_t in_menu;
    // Non-zero for views whose camera is neither cycled nor offered.
    int32_t fixed_camera;
    // The entries in force; its name is the typed window's, its next heads
    // the list of saved selections.
    proces_selection current;
    // Instances drawn through the camera, picked in 3D and operated on.
    display_callback *world;
    // Instances drawn through the fixed unit-square matrix.
    display_callback *window_fixed;
    // The typed window's cameras, newest first.
    camera *cameras;
    typed_window *next;
};

// ---- Typed windows ----------------------------------------------------------
typed_window *add_typed_window(const char *name);
typed_window *find_typed_window(const char *name);
void del_typed_window(typed_window *tw);
// Head of the program-wide list, newest first.
typed_window *typed_window_list();
void set_typed_window_in_menu(typed_window *tw, int32_t value);
// Newly allocated (malloc) array of the typed windows offered in the menu,
// in list order; the caller frees it. Null when it cannot be allocated.
typed_window **typed_windows_in_menu(int32_t *count_out);
int32_t for_each_typed_window(int32_t (*fn)(typed_window *, void *, int32_t), void *argument);

// ---- Process selections -----------------------------------------------------
void init_proces_selection(proces_selection *sel, const char *name);
proces_selection *find_proces_selection(typed_window *tw, const char *name);
proces_selection *add_proces_selection(typed_window *tw, const char *name);
void copy_proces_selection(proces_selection *dst, const proces_selection *src);
void set_proces_selection(typed_window *tw, int32_t entry, int32_t key, pick_handler_func handler,
                          selected_callback_func selected);
void set_proces_selection_all(int32_t entry, int32_t key, pick_handler_func handler,
                              selected_callback_func selected);
// Called by set_proces_selection_all before it arms another command, with
// the key armed (0 when it disarms): start-up installs the end of the last
// command's prompt and of what it holds; null: nothing.
void set_proces_selection_arm_hook(void (*hook)(int32_t key));
// While on, arming runs no hook: a command that arms another for one step
// and then itself again (Add point drags its new point with Move) is still
// the command the user chose.
void set_proces_selection_quiet(int32_t on);
int32_t test_proces_selection(typed_window *tw, int32_t entry, int32_t key,
                              pick_handler_func handler, selected_callback_func selected);
int32_t test_proces_selection_all(int32_t entry, int32_t key, pick_handler_func handler,
                                  selected_callback_func selected);
void save_proces_selection(typed_window *tw, const char *name);
void save_proces_selection_all(const char *name);
void restore_proces_selection(typed_window *tw, const char *name);
void restore_proces_selection_all(const char *name);

// ---- Pick dispatch ----------------------------------------------------------
// The window-fixed instances' pick (until their Part exists, a registered
// function; none registered answers 0).
using pick_2D_func = int (*)(display_window *dw, int32_t x, int32_t y);
void set_pick_2D_display_window(pick_2D_func f);
int32_t pick_display_window(display_window *dw, int32_t x, int32_t y);
int32_t repick_display_window();
// Forgets dw as the window of the last pick (it is being deleted).
void forget_picked_display_window(display_window *dw);
