// Picking: a button-1 click in a 3D window becomes a list of candidates.
// A ray through the pointer is built from the window's camera; every world
// instance of the window's typed window whose class handles the property of
// the click offers candidates through its pick_select slot, and the list
// keeps, per priority level, only the nearest of them. The best level then
// goes to a selected callback (by default one that toggles the selection of
// each candidate). Window-fixed instances (overlays in window coordinates)
// are asked first, in two dimensions.
#pragma once

#include <cstdint>

#include "framework/property.h"
#include "framework/typedwindow.h"

struct display_callback;
struct display_window;

// One candidate of a pick.
struct pick_selection {
    float dist;                  // distance as the class measures it
    int32_t priority;            // class priority + own priority 0..5; smaller is better
    display_callback *instance;  // the instance that offered it (borrowed)
    opdata pick_data;            // what was picked inside the instance
    pick_selection *next;
};

// Own priorities of candidates are clamped to 0..PICK_OWN_PRIORITY_MAX.
inline constexpr int32_t PICK_OWN_PRIORITY_MAX = 5;
// Reference distance of a level without candidates.
inline constexpr float PICK_EMPTY_LEVEL_DIST = 3.3687953e38f;
// Candidates of one level lie within this distance of the level's reference.
inline constexpr double PICK_SAME_DIST = 0.15;

// ---- The candidate list ------------------------------------------------------
// Files a candidate under the instance being asked (current_pick_instance).
// 1 when it was taken, 0 when it was ignored (not near enough, or no
// instance is being asked).
int enter_pick_selection(int32_t priority, float dist, const opdata *pick_data);
// New list head: list itself when an equal candidate (same instance,
// priority and 40 bytes of pick data) is in it already, else a new
// candidate in front of it. On allocation failure the message and list.
pick_selection *add_pick_selection(pick_selection *list, int32_t priority, float dist,
                                   display_callback *instance, const opdata *pick_data);
// The first candidate of priority at least priority (null when none), with
// its predecessor (null when it is the head) in predecessor_out.
pick_selection *find_priority_position(pick_selection *list, int32_t priority,
                                       pick_selection **predecessor_out);
// Frees the leading candidates whose priority equals priority (-1: all) and
// returns the rest of the list.
pick_selection *free_pick_selections(pick_selection *list, int32_t priority);
// A copy of the whole list (candidates that cannot be allocated are left out).
pick_selection *copy_pick_selections(const pick_selection *list);
// For every candidate of the first one's priority: with set_mode 0 on
// becomes the opposite of what the class's selected slot answers; then the
// class's select slot with on.
void apply_pick_selection(pick_selection *list, int32_t set_mode, int32_t on);
// The default selected callback: toggles the best level.
void toggle_pick_selection(pick_selection *list);
// Null means no_selected_callback.
void set_default_selected_callback(selected_callback_func fn);
selected_callback_func default_selected_callback();
// Calls must_be_displayed of the candidate's instance (0 without one).
int32_t candidate_must_be_displayed(pick_selection *candidate);

// The program-wide list (left in place after a pick), the instance asked
// last, and the modifiers of the click.
pick_selection *pick_selection_list();
display_callback *current_pick_instance();
void set_current_pick_instance(display_callback *instance);
void set_pick_modifiers(int32_t shift, int32_t ctrl);
int32_t pick_shift();
int32_t pick_ctrl();

// ---- Picks ---------------------------------------------------------------------
// Empties the list, asks the world instances whose class has the property
// and hands the chosen candidates to selected (null: nobody). 1 when
// candidates were found.
int32_t pick_3D_display_window(display_window *dw, int32_t property_id, int32_t x, int32_t y,
                               selected_callback_func selected);
// The same with the argument order of a process-selection handler.
int pick_3D_handler(display_window *dw, int32_t property_id, selected_callback_func selected,
                    int32_t x, int32_t y);
// Asks the window-fixed instances; the OR of their answers. The candidate
// list is neither read nor changed.
int pick_2D_display_window(display_window *dw, int32_t x, int32_t y);

// The pixel size of a display window a pick maps the pointer with; 0 when
// the window has none (the pick then asks nobody). By default the size of
// its 3D window slot; tests install their own.
using pick_window_size_func = int32_t (*)(display_window *dw, int32_t *w, int32_t *h);
void set_pick_window_size_source(pick_window_size_func f);

// ---- Start-up ------------------------------------------------------------------
// The default selected callback becomes toggle_pick_selection; registers the
// property "selection" and keeps its id.
void register_selection();
int32_t selection_property_id();
// Plugs the picks into the modules that call them: the window-fixed pick of
// the pick dispatch and the click modifiers of the drawing areas (the start-up
// also hands enter_pick_selection to the NURBS classes for their candidates).
void install_picking_hooks();
// Frees the list and returns to the state before start-up (tests).
void reset_picking();
