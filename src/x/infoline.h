// The info line: a label that tells the user what the current operation
// expects next, with named copies of its state that the select sets save
// and restore; and the small Motif callbacks of the status area.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

inline constexpr int INFO_NAME_SIZE = 32; // 31 characters and the terminator
inline constexpr int INFO_SLOTS = 5;

struct info_record {
    char name[INFO_NAME_SIZE];
    const char *text[INFO_SLOTS]; // owned by their providers
    int32_t top;
    info_record *next;
};

info_record *new_info_record(const char *name);
info_record *find_info_record(const char *name);
int32_t copy_info_record(info_record *dst, const info_record *src);
void save_info_record(const info_record *record, const char *name);
void save_global_info(const char *name);
void restore_info_record(info_record *record, const char *name);
void restore_global_info(const char *name);
// The current text of a record (null when none was set).
const char *info_record_text(const info_record *record);
// The "global" record's current text := text, shown in the info label.
// Ignored before the info label exists.
void set_info_text(const char *text);
// set_info_text of a string literal; a missing literal changes nothing.
// The text is the prompt of the command armed now (see end_prompt).
void set_info_string(const char *literal_name);
// set_info_text of a command's prompt that is no literal (the text must
// live as long as the program).
void set_info_prompt(const char *text);
// A command that ends takes its prompt away: when the info line still shows
// the text of that literal, it goes blank (a refusal or another command's
// text put up since stays).
void end_info_string(const char *literal_name);
// The same for a prompt that is no literal.
void end_info_text(const char *text);
// Another command takes over: the last prompt put up by set_info_string
// goes when the info line still shows it.
void end_prompt();
// A new model starts with a blank info line: the texts about the model
// before it (a refusal, a notice, the prompt of a command's next step) go,
// and no prompt is put back by the next accepted action.
void clear_info_line();
// Refusals: the reason is shown and stays until another text (the next
// command's prompt, a message) replaces it, or until the user's next
// accepted action (refusal_dealt_with), which puts the prompt of the command
// still armed back in its place, or a blank line when none is. Installed as
// the refusal and accepted hooks (x/appmsg.h) when the info label is made.
void show_refusal(const char *reason);
void refusal_dealt_with();
void push_ib(info_record *record, const char *text);
const char *pop_ib(info_record *record);
// The info label (null until cb_info made it).
Widget info_label();
// How a text reaches the label (tests replace it); null: the Motif label.
using info_show_func = void (*)(Widget label, const char *text);
void set_info_show_func(info_show_func f);
// Forgets every record and the label (tests).
void reset_info_records();

// ---- Motif callbacks ----------------------------------------------------------
void cb_info(Widget w, XtPointer client_data, XtPointer call_data);
void cb_info_string(Widget w, XtPointer client_data, XtPointer call_data);
void cb_unmanage_parent(Widget w, XtPointer client_data, XtPointer call_data);
void cb_test_cursor(Widget w, XtPointer client_data, XtPointer call_data);
void cb_set_cursor(Widget w, XtPointer client_data, XtPointer call_data);
void cb_set_yot_font(Widget w, XtPointer client_data, XtPointer call_data);
void cb_question(Widget w, XtPointer client_data, XtPointer call_data);
void cb_display_string(Widget w, XtPointer client_data, XtPointer call_data);
