// Showing and hiding widgets by regular expressions over their names: a
// walk over a widget tree, and a registry of widgets selected by the
// longest matching name (the panels of one task appear, those of another
// disappear).
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>
#include <memory>

// ---- Regular expressions ------------------------------------------------------
// A compiled extended expression; one that does not compile matches nothing.
struct compiled_regex;
struct regex_deleter {
    void operator()(compiled_regex *re) const;
};
using regex_ptr = std::unique_ptr<compiled_regex, regex_deleter>;
// Null only when there is no memory; a text that does not compile gives an
// expression that matches nothing (regex_ok tells which).
regex_ptr compile_regex(const char *text);
bool regex_ok(const compiled_regex *re);
// 1 when the expression matches text.
int match_regex(const compiled_regex *re, const char *text);

// ---- Widget trees ---------------------------------------------------------------
// Walks the tree below root (root first, depth first, children in order);
// a widget whose name matches map_expression gets its window mapped, else
// one matching unmap_expression gets its window unmapped. Unrealised
// widgets have no window and are skipped.
void map_and_unmap(Widget root, const char *map_expression, const char *unmap_expression);

// Depth-first walk, widget before its children; the first non-zero result
// of fn stops the walk and is returned.
int walk_widget_tree(Widget widget, int (*fn)(Widget, void *), void *data);

// First widget of the walk below root whose name equals name, or null.
Widget find_widget_by_name(Widget root, const char *name);

// ---- Mapping registry -------------------------------------------------------------
inline constexpr size_t MW_NAME_SIZE = 64;
inline constexpr size_t MAP_OPTION_SIZE = 100;
inline constexpr size_t MAP_EXPRESSION_SIZE = 200;

struct mw_entry {
    char name[MW_NAME_SIZE];
    unsigned char selected;
    unsigned char previously_selected;
    int32_t saved_states;
    Widget widget;
    mw_entry *next;
};

// Head of the registry, newest first.
mw_entry *mw_registry();
// Registers widget under name at the head with selected := state.
void add_mw(const char *name, Widget widget, int32_t state);
// Unlinks every entry of widget (its destroy callback).
void remove_mw(Widget widget);
// Selects the entries whose names match expression, keeps the longest of
// names that end alike, and maps or unmaps the entries that changed. An
// expression that does not compile leaves everything as it is.
void mw_select(const char *expression);
// The entry that survives a selection among the selected ones whose names
// end with name (see mw_select).
mw_entry *longest_mw_match(const char *name);
void mw_map();
void save_restore_mw_states(int32_t push);
// A text replaces the option (the old one is saved); "REMAP" restores it.
void set_map_option(const char *text);
const char *map_option();
const char *previous_map_expression();
// Operation 1 selects "^map_text"; operation 2 selects the option-prefixed
// expression ("REMAP" re-applies the previous one) and remembers it.
void do_map_and_unmap(int32_t operation, const char *map_text, const char *unmap_text);

// The panels of the points_menu_col family: with family_shown 0, the
// family's panels take the place of the plain ones they end alike with
// ("(family)*points_menu_col.", unmap_text for the trace only); otherwise
// the plain panels "points_menu_col." come back. Returns the new state (1:
// the family's panels are shown).
int32_t swap_points_menu(int32_t family_shown, const char *family, const char *unmap_text);

// How an entry's window is shown or hidden (tests replace it); null puts
// back the X one, which maps only realised widgets with windows.
using mw_window_func = void (*)(Widget widget, int32_t map);
void set_mw_window_func(mw_window_func f);
// Empties the registry and the options (tests).
void reset_mw_registry();

// Motif callbacks: registers the calling widget with the integer state; sets
// the mapping option (client data a text); maps by the text given.
void cb_add_mw(Widget w, XtPointer client_data, XtPointer call_data);
void cb_set_map_option(Widget w, XtPointer client_data, XtPointer call_data);
void cb_map_and_unmap(Widget w, XtPointer client_data, XtPointer call_data);
