#include "x/infoline.h"

#include <Xm/Xm.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "base/errlog.h"
#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/cursors.h"
#include "x/literals.h"
#include "x/questionbox.h"
#include "x/widgetprops.h"
#include "x/xapp.h"
#include "x/yotbutton.h"

namespace {

void motif_show(Widget label, const char *text)
{
    set_label(label, text);
}

struct info_state {
    info_record *head = nullptr;
    info_record *global = nullptr;
    Widget label = nullptr;
    info_show_func show = motif_show;
    // The last prompt put up: what the armed command asks for next.
    const char *prompt = nullptr;
    // The refusal the info line shows, until another text replaces it.
    const char *refusal = nullptr;
    // cb_test_cursor's glyph and the cursor it made last.
    int32_t glyph = 0;
    Cursor last_cursor = 0;
};

info_state &state()
{
    static info_state s;
    return s;
}

void show(const char *text)
{
    info_state &s = state();
    if (s.label != nullptr)
        s.show(s.label, text != nullptr ? text : "");
}

} // namespace

info_record *new_info_record(const char *name)
{
    auto *r = new (std::nothrow) info_record{};
    if (r == nullptr)
        return nullptr;
    snprintf(r->name, sizeof r->name, "%s", name != nullptr ? name : "");
    r->next = state().head;
    state().head = r;
    return r;
}

info_record *find_info_record(const char *name)
{
    for (info_record *r = state().head; r != nullptr; r = r->next)
        if (name != nullptr && strncmp(r->name, name, INFO_NAME_SIZE - 1) == 0)
            return r;
    return nullptr;
}

int32_t copy_info_record(info_record *dst, const info_record *src)
{
    if (dst == nullptr || src == nullptr)
        return 0;
    for (int i = 0; i < INFO_SLOTS; i++)
        dst->text[i] = src->text[i];
    dst->top = src->top;
    return 1;
}

void save_info_record(const info_record *record, const char *name)
{
    if (record == nullptr)
        return;
    info_record *saved = find_info_record(name);
    if (saved == nullptr)
        saved = new_info_record(name);
    copy_info_record(saved, record);
}

void save_global_info(const char *name)
{
    save_info_record(state().global, name);
}

const char *info_record_text(const info_record *record)
{
    // The top index may reach the slot count after five pushes.
    if (record == nullptr || record->top < 0 || record->top >= INFO_SLOTS)
        return nullptr;
    return record->text[record->top];
}

void restore_info_record(info_record *record, const char *name)
{
    const info_record *saved = find_info_record(name);
    if (record == nullptr || saved == nullptr)
        return;
    copy_info_record(record, saved);
    show(info_record_text(record));
}

void restore_global_info(const char *name)
{
    restore_info_record(state().global, name);
}

void set_info_text(const char *text)
{
    info_state &s = state();
    // Texts before the info label exists have nowhere to go.
    if (s.global == nullptr)
        return;
    trace(DEBUG_TRACE, "set_info_text", "\"%s\"\n", text != nullptr ? text : "");
    if (s.global->top >= 0 && s.global->top < INFO_SLOTS)
        s.global->text[s.global->top] = text;
    s.refusal = nullptr;
    show(text);
}

void set_info_string(const char *literal_name)
{
    if (const char *text = get_string_literal(literal_name))
        set_info_prompt(text);
}

void set_info_prompt(const char *text)
{
    if (state().global == nullptr)
        return;
    set_info_text(text);
    state().prompt = text;
}

void end_prompt()
{
    if (state().global != nullptr)
        end_info_text(state().prompt);
    state().prompt = nullptr;
}

void clear_info_line()
{
    info_state &s = state();
    if (s.global == nullptr)
        return;
    set_info_text(" "); // blank, as the info line starts
    s.prompt = nullptr;
}

void end_info_text(const char *text)
{
    info_state &s = state();
    if (text == nullptr)
        return;
    // The command whose prompt this is has ended: a refusal shown over it
    // gives way to a blank line, not to this prompt.
    if (s.prompt != nullptr && strcmp(s.prompt, text) == 0)
        s.prompt = nullptr;
    const char *shown = info_record_text(s.global);
    if (shown != nullptr && strcmp(shown, text) == 0)
        set_info_text(" "); // blank, as the info line starts
}

void show_refusal(const char *reason)
{
    info_state &s = state();
    if (s.global == nullptr || reason == nullptr)
        return;
    set_info_text(reason);
    s.refusal = reason;
}

void refusal_dealt_with()
{
    info_state &s = state();
    if (s.global == nullptr || s.refusal == nullptr)
        return;
    // Only while the refusal is what the line shows (a saved state brought
    // back by a select set may have replaced it).
    if (info_record_text(s.global) == s.refusal)
        set_info_text(s.prompt != nullptr ? s.prompt : " ");
    s.refusal = nullptr;
}

void end_info_string(const char *literal_name)
{
    if (state().global != nullptr)
        end_info_text(get_string_literal(literal_name));
}

void push_ib(info_record *record, const char *text)
{
    if (record == nullptr)
        return;
    if (record->top > 4) {
        app_message("push_ib", "stack overflow\n");
        return;
    }
    record->text[record->top++] = text;
}

const char *pop_ib(info_record *record)
{
    if (record == nullptr)
        return nullptr;
    if (record->top > 0) {
        record->top--;
        return record->text[record->top];
    }
    app_message("pop_ib", "stack underflow\n");
    return nullptr;
}

Widget info_label()
{
    return state().label;
}

void set_info_show_func(info_show_func f)
{
    state().show = f != nullptr ? f : motif_show;
}

void reset_info_records()
{
    info_state &s = state();
    while (s.head != nullptr) {
        info_record *r = s.head;
        s.head = r->next;
        delete r;
    }
    s.global = nullptr;
    s.label = nullptr;
    s.prompt = nullptr;
    s.refusal = nullptr;
    set_refusal_hook(nullptr);
    set_accepted_hook(nullptr);
}

// ---- Motif callbacks ----------------------------------------------------------

void cb_info(Widget w, XtPointer client_data, XtPointer)
{
    if (callback_tag(client_data) != 0)
        return;
    info_state &s = state();
    s.label = w;
    if (s.global == nullptr)
        s.global = new_info_record("global");
    // From now on each refusal printed on standard output also says its
    // reason here, until the user's next accepted action.
    set_refusal_hook(show_refusal);
    set_accepted_hook(refusal_dealt_with);
}

void cb_info_string(Widget, XtPointer client_data, XtPointer)
{
    // The menu entries give the prompt of the command they arm (the text
    // lives as long as its widget, that is, the program).
    set_info_prompt(static_cast<const char *>(client_data));
}

void cb_unmanage_parent(Widget w, XtPointer, XtPointer)
{
    if (w != nullptr && XtParent(w) != nullptr)
        XtUnmanageChild(XtParent(w));
}

void cb_test_cursor(Widget w, XtPointer client_data, XtPointer call_data)
{
    info_state &s = state();
    if (callback_tag(client_data) == 0) {
        s.glyph = 0;
        return;
    }
    Display *d = app().app_display;
    if (s.last_cursor != 0 && d != nullptr) {
        XFreeCursor(d, s.last_cursor);
        s.last_cursor = 0;
    }
    const auto *cbs = static_cast<const XmAnyCallbackStruct *>(call_data);
    if (cbs == nullptr || cbs->event == nullptr || d == nullptr)
        return;
    // Key and button events keep their modifier state at the same place.
    const unsigned int state_bits =
        cbs->event->type == KeyPress || cbs->event->type == KeyRelease ? cbs->event->xkey.state
                                                                       : cbs->event->xbutton.state;
    s.glyph += (state_bits & ShiftMask) ? 1 : -1;
    if (s.glyph > 152)
        s.glyph = 0;
    if (s.glyph < 0)
        s.glyph = 152;
    s.last_cursor = XCreateFontCursor(d, unsigned(s.glyph));
    if (w != nullptr && XtIsWidget(w) && XtIsRealized(w))
        XDefineCursor(d, XtWindow(w), s.last_cursor);
    trace(DEBUG_TRACE, "cb_test_cursor", "last_cursor %lx fontchar %d\n",
          (unsigned long)s.last_cursor, s.glyph);
}

void cb_set_cursor(Widget w, XtPointer client_data, XtPointer)
{
    // Only a managed, realised widget has a window to carry the cursor.
    if (w != nullptr && XtIsManaged(w) && XtIsWidget(w) && XtIsRealized(w))
        set_cursor(XtWindow(w), callback_tag(client_data));
}

void cb_set_yot_font(Widget w, XtPointer client_data, XtPointer)
{
    trace(DEBUG_TRACE, "cb_set_yot_font", "tag %d\n", callback_tag(client_data));
    set_default_font(w);
}

void cb_question(Widget w, XtPointer client_data, XtPointer)
{
    const int tag = callback_tag(client_data);
    trace(DEBUG_TRACE, "cb_question", "tag %d\n", tag);
    switch (tag) {
    case 0:
        set_question_label(w);
        break;
    case 1:
        set_answer_field(w);
        break;
    case 2:
        if (char *text = get_button_label(w)) {
            answer_received(text);
            XtFree(text);
        } else {
            answer_received("");
        }
        break;
    default:
        break;
    }
}

void cb_display_string(Widget, XtPointer client_data, XtPointer)
{
    const char *text = static_cast<const char *>(client_data);
    app_message("cb_display_string", "string \"%s\"\n", text != nullptr ? text : "");
}
