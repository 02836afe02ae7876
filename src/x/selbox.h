// The list dialog "kurvo_selbox": a title, a prompt, a column of row buttons
// that shows a window onto a longer list, a scroll bar, a text field for the
// chosen name, accept and cancel buttons and a question area that confirms
// an overwrite. It knows nothing of what it lists: the caller hands it the
// item count, an item's name, an item's selection state, what a row click
// does and where the final answer goes. The file and list selectors are its
// users.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>
#include <string>

inline constexpr int32_t MAX_SEL_BOXES = 32;
// Scroll-bar units per row.
inline constexpr int32_t SELBOX_ROW_UNITS = 50;

using selbox_count_func = int32_t (*)();
// The item's name; null is shown as an empty row.
using selbox_name_func = const char *(*)(int32_t item);
// Non-zero when the item is shown selected.
using selbox_state_func = int32_t (*)(int32_t item);
using selbox_toggle_func = void (*)(int32_t item, const char *name);
// The item chosen (-1 for none), the text of the text field, the cancel flag.
using selbox_done_func = void (*)(int32_t item, const char *text, int32_t cancel);

// Opens the dialog. Without a state callback one item at a time is selected
// (single selection). With a question, accepting the name of an existing
// item asks it first; with must_exist a name that is no item's is not
// accepted.
void list_dialog(const char *title, const char *initial, const char *prompt,
                 const char *question, int32_t must_exist, selbox_count_func count,
                 selbox_name_func name, selbox_state_func state, selbox_toggle_func toggle,
                 selbox_done_func done);
// Closes the dialog and reports it cancelled (item 0).
void cancel_selbox();
// Shows the text in the open dialog's field, in editing, whether or not a
// row has it (a dialog that shows the name in force, listed or not).
void show_selbox_text(const char *text);

// Creation callback of the dialog's widgets: tag 0 a row, 1 accept, 2
// cancel, 3 prompt label, 4 text field, 5 the dialog, 6 question label, 7
// answer field, 8 normal button area, 9 question area, 10 scroll bar.
void cb_sel_box(Widget w, XtPointer client_data, XtPointer call_data);
void add_sel_box(Widget w);
// The dialog's actions: 0 row clicked, 1 accept, 2 cancel, 4 text entered,
// 7 answer entered, 10 scroll bar moved; others nothing.
void cb_sel_sel_box(Widget w, XtPointer client_data, XtPointer call_data);

// The same actions without widgets (the Motif callback reads the widgets
// and calls these).
void selbox_row_clicked(int32_t row);
void accept_selbox(int32_t item, int32_t cancel);
void selbox_text_entered();
void selbox_answer_entered(const char *answer);
void selbox_scrolled(int32_t value);
void scroll_selbox(int32_t amount, int32_t absolute, int32_t force);
void preselect_selbox_item(const char *text, int32_t reset);

// A test list of 14 items that prints what is selected and how it ended.
void selbox_test();

// State for inspection.
int32_t selbox_is_open();
int32_t selbox_offset();
int32_t selbox_selected();
int32_t selbox_rows();

// How the dialog reaches its widgets (tests replace it); null puts back the
// Motif one.
struct selbox_display {
    // Fetches the dialog (creating its widgets the first time); 0 when there
    // is none.
    int32_t (*fetch)();
    void (*set_title)(Widget dialog, const char *title);
    // Maximum M, then value, slider, page increment with notification.
    void (*set_scroll)(Widget bar, int32_t maximum, int32_t value, int32_t slider, int32_t page);
    void (*set_row)(Widget row, const char *text, int32_t selected);
    void (*set_label)(Widget label, const char *text);
    void (*set_button_off)(Widget button);
    // Shows the text in the field and puts it into editing.
    void (*edit_field)(Widget field, const char *text);
    // Shows the text in the field, which stays in editing only if it was.
    void (*set_field)(Widget field, const char *text);
    // The field's text.
    std::string (*field_text)(Widget field);
    // One more level of editing (a field whose Return is being handled
    // goes on editing after it).
    void (*keep_editing)(Widget field);
    // Ends the field's editing.
    void (*stop_editing)(Widget field);
    void (*show)(Widget dialog, int32_t on);
    void (*show_area)(Widget area, int32_t on);
};
void set_selbox_display(const selbox_display *display);
// Forgets the widgets and the callbacks (tests).
void reset_selbox();
