/*
 * Runs a modal-style list dialog in which the user picks or types a name, and hands the outcome to
 * a callback of the caller. list_dialog stores the caller's functions in one shared state and
 * opens the dialog; the item list itself stays with the caller and is asked for by index whenever
 * rows are filled. Widgets report themselves through cb_sel_box before they can be used, and their
 * later events come in through cb_sel_sel_box, which turns tags into clicks, accepts, answers and
 * scrolls. Widget work goes through a table of display functions, so the logic can run on another
 * table. The entry points for events do nothing while the dialog is closed.
 */
#include "x/selbox.h"

#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "x/appmsg.h"
#include "x/callbacktable.h"
#include "x/literals.h"
#include "x/widgetnames.h"
#include "x/yotbutton.h"

namespace {

// The values are the tags the widgets pass as client data and also the indexes into
// selbox_state::parts, so a new part needs a new tag below PART_COUNT. Tag 0 is missing here
// because it marks a list row, and rows are kept in their own list.
enum part : int32_t {
    ACCEPT = 1,
    CANCEL = 2,
    PROMPT = 3,
    TEXT = 4,
    DIALOG = 5,
    QUESTION = 6,
    ANSWER = 7,
    NORMAL_AREA = 8,
    QUESTION_AREA = 9,
    SCROLL_BAR = 10,
    PART_COUNT = 11
};

// ---- The Motif widgets ------------------------------------------------------------

struct motif_colours {
    // Both stay 0 when the literal cannot be fetched, since the fetch then leaves its output
    // alone.
    Pixel selected = 0;
    Pixel unselected = 0;
};

motif_colours &colours()
{
    static motif_colours c;
    return c;
}

Widget part_widget(int32_t p);
void escape_on_empty(Widget);

// Returns 0 when the dialog cannot be fetched, which makes open_selbox give up. The field widgets
// are looked up after the fetch, because the parts table holds only what cb_sel_box has put there.
int32_t motif_fetch()
{
    int is_new = 0;
    if (fetch_widget("kurvo_selbox", &is_new) == nullptr)
        return 0;
    // Escape empties a field; on a field already empty it closes the
    // dialog as Cancel does.
    for (const int32_t part : {TEXT, ANSWER})
        set_edit_empty_escape_func(part_widget(part), escape_on_empty);
    fetch_color_literal(&colours().selected, "selselbox_color");
    fetch_color_literal(&colours().unselected, "unselselbox_color");
    return 1;
}

void motif_set_title(Widget dialog, const char *title)
{
    if (dialog == nullptr)
        return;
    XmString s = XmStringCreateLocalized(const_cast<char *>(title != nullptr ? title : ""));
    XtVaSetValues(dialog, XmNdialogTitle, s, nullptr);
    // The widget keeps its own copy of a compound string resource, so this one is released at
    // once.
    XmStringFree(s);
}

// Motif requires value plus slider to stay within the maximum. The bar is therefore taken to value
// 0 and slider 1 first, then given its new maximum, and only then its real value and slider;
// setting a smaller maximum directly could clash with the old position.
void motif_set_scroll(Widget bar, int32_t maximum, int32_t value, int32_t slider, int32_t page)
{
    if (bar == nullptr)
        return;
    // Back to a range every new maximum fits (increments 0: unchanged).
    XmScrollBarSetValues(bar, 0, 1, 0, 0, False);
    XtVaSetValues(bar, XmNminimum, 0, XmNmaximum, int(maximum), nullptr);
    // True lets the bar report a changed value through its callback. When a closed dialog is being
    // opened, selbox_scrolled ignores such a report because open is not set yet.
    XmScrollBarSetValues(bar, int(value), int(slider), SELBOX_ROW_UNITS, int(std::max(page, 1)),
                         True);
}

void motif_set_row(Widget row, const char *text, int32_t selected)
{
    set_button_label(row, text);
    set_button_fill_color(row, selected ? colours().selected : colours().unselected);
}

void motif_set_label(Widget label, const char *text)
{
    set_button_label(label, text);
}

void motif_set_button_off(Widget button)
{
    set_button_state(button, 0);
}

// Loops because editing can be open more than once on the same field; a single end_edit would
// leave the outer levels active.
void motif_stop_editing(Widget field)
{
    while (button_is_editing(field))
        end_edit(field);
}

void motif_edit_field(Widget field, const char *text)
{
    // One level of editing, whatever was open before.
    motif_stop_editing(field);
    set_button_label_and_edit(field, text);
    // Keys typed anywhere in the dialog (the pointer resting on a row just
    // clicked, after the click ended the typing) reach this field: Escape
    // empties or cancels wherever the pointer is.
    if (Widget dialog = part_widget(DIALOG))
        XtSetKeyboardFocus(dialog, field);
}

// Keeps the field in the mode it was in: a field being typed into restarts editing with the new
// text, and an idle one only changes its label.
void motif_set_field(Widget field, const char *text)
{
    if (button_is_editing(field))
        motif_edit_field(field, text);
    else
        set_button_label(field, text);
}

std::string motif_field_text(Widget field)
{
    std::string text;
    if (char *label = get_button_label(field)) {
        text = label;
        // The label is handed over as an Xt allocation, so it is freed here after the copy; no
        // label gives an empty string.
        XtFree(label);
    }
    return text;
}

void motif_show(Widget dialog, int32_t on)
{
    if (dialog == nullptr)
        return;
    if (on) {
        XtManageChild(dialog);
        // Sends the map request to the server now instead of when the event loop next flushes.
        XFlush(XtDisplay(dialog));
    } else {
        XtUnmanageChild(dialog);
    }
}

// Changes the mapping and leaves the area managed, so it keeps its place in the layout while
// hidden.
void motif_show_area(Widget area, int32_t on)
{
    if (area != nullptr)
        XtSetMappedWhenManaged(area, on ? True : False);
}

// The entries are matched to the members of selbox_display by position, so their order must follow
// that struct. begin_edit fills the keep_editing slot: it resumes typing without replacing the
// text.
const selbox_display motif_display = {
    motif_fetch,       motif_set_title,  motif_set_scroll,     motif_set_row,
    motif_set_label,   motif_set_button_off, motif_edit_field, motif_set_field, motif_field_text,
    begin_edit,        motif_stop_editing, motif_show,       motif_show_area,
};

// ---- The dialog's state --------------------------------------------------------------

struct selbox_state {
    // In order of registration; the index in this list is the row number added to offset to find
    // an item.
    std::vector<Widget> rows;
    Widget parts[PART_COUNT] = {};
    const selbox_display *display = &motif_display;

    selbox_count_func count = nullptr;
    selbox_name_func name = nullptr;
    // Null means a single choice, tracked in selected; otherwise this function tells for each item
    // whether it is shown selected.
    selbox_state_func state = nullptr;
    selbox_toggle_func toggle = nullptr;
    selbox_done_func done = nullptr;
    bool single = true;
    bool must_exist = false;
    std::string question;
    bool has_question = false;

    bool open = false;
    // Item shown in the first row.
    int32_t offset = 0;
    int32_t selected = -1;
    // Set by a click on a row and cleared by preselect_selbox_item, so that a preselected row
    // needs a first click to select before a second one accepts.
    bool clicked = false;
    // The item and cancel flag for the done callback, kept here because the question may come
    // between the accept and the end of the dialog.
    int32_t pending = -1;
    int32_t pending_cancel = 0;
};

selbox_state &state()
{
    static selbox_state s;
    return s;
}

int32_t item_count()
{
    const selbox_state &s = state();
    const int32_t n = s.count != nullptr ? s.count() : 0;
    return std::max(n, 0);
}

// Turns a missing function or a null name into an empty string, so callers can compare and copy
// without a check.
const char *item_name(int32_t item)
{
    const selbox_state &s = state();
    const char *n = s.name != nullptr ? s.name(item) : nullptr;
    return n != nullptr ? n : "";
}

bool item_shown_selected(int32_t item)
{
    const selbox_state &s = state();
    if (s.single)
        return item == s.selected;
    return s.state != nullptr && s.state(item) != 0;
}

int32_t row_count()
{
    return int32_t(state().rows.size());
}

// The index of the first item of that name, -1 when none.
int32_t find_item(const char *text)
{
    if (text == nullptr)
        return -1;
    // The match is exact and case counts; with duplicate names the first index wins.
    const int32_t n = item_count();
    for (int32_t i = 0; i < n; i++)
        if (strcmp(item_name(i), text) == 0)
            return i;
    return -1;
}

// Rows past the end of the list are blanked, so no name from an earlier position stays behind.
// With 14 items, 10 rows and offset 8, shown is min(10, 6) = 6: rows 0 to 5 get items 8 to 13 and
// rows 6 to 9 become empty. An offset beyond the list gives shown 0.
void fill_selbox_rows(int32_t offset)
{
    selbox_state &s = state();
    const int32_t n = item_count();
    const int32_t r = row_count();
    const int32_t shown = std::max(0, std::min(r, n - offset));
    for (int32_t i = 0; i < r; i++) {
        if (i < shown)
            s.display->set_row(s.rows[size_t(i)], item_name(offset + i),
                               item_shown_selected(offset + i) ? 1 : 0);
        else
            s.display->set_row(s.rows[size_t(i)], "", 0);
    }
}

Widget part_widget(int32_t p)
{
    return state().parts[p];
}

void show_text(const char *text)
{
    selbox_state &s = state();
    s.display->edit_field(part_widget(TEXT), text);
}

// The order matters. The text is copied before editing ends, and open is cleared before the
// callback runs, so a dialog started from the callback is not closed again by this one. The local
// copy of the text stays valid until the callback returns, even if the callback stores new state.
void finish_selbox()
{
    selbox_state &s = state();
    const std::string text = s.display->field_text(part_widget(TEXT));
    s.display->stop_editing(part_widget(TEXT));
    s.display->stop_editing(part_widget(ANSWER));
    s.display->show(part_widget(DIALOG), 0);
    s.open = false;
    // The caller may open the next dialog from its callback.
    selbox_done_func done = s.done;
    if (done != nullptr)
        done(s.pending, text.c_str(), s.pending_cancel);
}

// Swaps the normal area for the question and moves typing to the answer field. The dialog stays
// open and pending keeps what accept_selbox put there; selbox_answer_entered goes on from it.
void selbox_ask()
{
    selbox_state &s = state();
    s.display->show_area(part_widget(NORMAL_AREA), 0);
    s.display->show_area(part_widget(QUESTION_AREA), 1);
    s.display->stop_editing(part_widget(TEXT));
    s.display->edit_field(part_widget(ANSWER), "");
}

void open_selbox(const char *title, const char *initial, const char *prompt)
{
    selbox_state &s = state();
    if (!s.display->fetch()) {
        app_message("open_selbox", "no dialog \"kurvo_selbox\" in the interface\n");
        return;
    }
    // An empty list counts as one item, because a scroll bar needs a maximum above its minimum.
    const int32_t n = std::max(item_count(), 1);
    const int32_t r = row_count();
    const int32_t maximum = SELBOX_ROW_UNITS * n;
    const int32_t visible = std::min(maximum, SELBOX_ROW_UNITS * r);
    s.display->set_title(part_widget(DIALOG), title);
    // Done again after the fetch: the centring depends on row_count(), which grows as rows
    // register.
    preselect_selbox_item(initial, 1);
    // The bar cannot go beyond maximum minus slider, while offset may. With 14 items, 10 rows and
    // offset 7, the bar stands at 4 rows' worth of units and the list still starts at item 7.
    const int32_t value = std::min(maximum - visible, SELBOX_ROW_UNITS * s.offset);
    // A page is one row less than the visible rows, so one row stays in sight as a guide.
    s.display->set_scroll(part_widget(SCROLL_BAR), maximum, std::max(value, 0), std::max(visible, 1),
                          SELBOX_ROW_UNITS * r - SELBOX_ROW_UNITS);
    fill_selbox_rows(s.offset);
    s.display->set_button_off(part_widget(ACCEPT));
    s.display->set_button_off(part_widget(CANCEL));
    // A click on a row of several choices acts at once: what is left is to
    // close the dialog, one button that says so. One choice is accepted
    // or the dialog cancelled.
    s.display->set_label(part_widget(ACCEPT), s.single ? "accept" : "close");
    s.display->show_area(part_widget(CANCEL), s.single ? 1 : 0);
    s.display->set_label(part_widget(PROMPT), prompt != nullptr ? prompt : "");
    s.display->set_label(part_widget(QUESTION), s.question.c_str());
    s.display->show_area(part_widget(QUESTION_AREA), 0);
    s.display->show_area(part_widget(NORMAL_AREA), 1);
    s.open = true;
    s.display->show(part_widget(DIALOG), 1);
    // selected is -1 for a null initial, so initial is not null when it is used here. A name that
    // is not in the list starts the field empty.
    show_text(s.selected >= 0 ? initial : "");
}

// Leaving through an empty field counts as a cancel, also from the answer field while the question
// is shown.
void escape_on_empty(Widget)
{
    accept_selbox(state().selected, 1);
}

} // namespace

// Selects the item of that name and places it about mid-list. With 14 items and 10 rows, item 12
// gives offset 12 - 5 = 7, and item 3 gives -2, which becomes 0. A list that fits in the rows
// stays at 0. An unknown name clears the selection, and moves the list to the top only when reset
// is set.
void preselect_selbox_item(const char *text, int32_t reset)
{
    selbox_state &s = state();
    const int32_t n = item_count();
    const int32_t r = row_count();
    const int32_t found = find_item(text);
    if (found >= 0) {
        s.selected = found;
        s.offset = found - r / 2;
        if (s.offset < 0 || r >= n)
            s.offset = 0;
    } else {
        s.selected = -1;
        if (reset)
            s.offset = 0;
    }
    s.clicked = false;
}

// Moves the list by amount, or to it when absolute; force refills the rows even if the offset
// stays the same. The scroll bar itself is not moved here.
void scroll_selbox(int32_t amount, int32_t absolute, int32_t force)
{
    selbox_state &s = state();
    const int32_t old = s.offset;
    int32_t offset = absolute ? amount : s.offset + amount;
    // The upper limit comes first: for an empty list it gives -1, which the lower limit then
    // raises to 0.
    offset = std::min(offset, item_count() - 1);
    offset = std::max(offset, 0);
    s.offset = offset;
    if (offset != old || force)
        fill_selbox_rows(offset);
}

void list_dialog(const char *title, const char *initial, const char *prompt,
                 const char *question, int32_t must_exist, selbox_count_func count,
                 selbox_name_func name, selbox_state_func state_func, selbox_toggle_func toggle,
                 selbox_done_func done)
{
    selbox_state &s = state();
    s.count = count;
    s.name = name;
    s.state = state_func;
    s.single = state_func == nullptr;
    s.toggle = toggle;
    s.done = done;
    s.must_exist = must_exist != 0;
    // Kept apart from the text, so that an empty question is still asked and a null one is not.
    s.has_question = question != nullptr;
    s.question = question != nullptr ? question : "";
    s.pending = -1;
    s.pending_cancel = 0;
    preselect_selbox_item(initial, 1);
    open_selbox(title, initial, prompt);
}

void show_selbox_text(const char *text)
{
    if (state().open)
        show_text(text != nullptr ? text : "");
}

// Ends the dialog from the program's side. The callback gets item 0 with cancel set, unlike the
// Cancel button, which passes the current selection.
void cancel_selbox()
{
    selbox_state &s = state();
    if (!s.open)
        return;
    s.pending = 0;
    s.pending_cancel = 1;
    finish_selbox();
}

// A cancel skips the checks on the name. Otherwise the typed text decides, not item: a name in the
// list first raises the question if there is one, and a name not in the list is refused if
// must_exist is set. In selbox_test, which sets both, "3" leads to the question and "x" goes back
// to typing.
void accept_selbox(int32_t item, int32_t cancel)
{
    selbox_state &s = state();
    if (!s.open)
        return;
    s.pending = item;
    s.pending_cancel = cancel;
    if (!cancel) {
        const std::string text = s.display->field_text(part_widget(TEXT));
        const bool exists = find_item(text.c_str()) >= 0;
        if (s.has_question && exists) {
            selbox_ask();
            return;
        }
        if (s.must_exist && !exists) {
            // The user types again.
            s.display->keep_editing(part_widget(TEXT));
            return;
        }
    }
    finish_selbox();
}

void selbox_row_clicked(int32_t row)
{
    selbox_state &s = state();
    if (!s.open || row < 0)
        return;
    // Row 2 at offset 7 is item 9. Blank rows below the last item fall out at the range check.
    const int32_t item = row + s.offset;
    if (item < 0 || item >= item_count())
        return;
    // Copied before toggle runs, as the caller's function may change the list the name comes from.
    const std::string name = item_name(item);
    if (s.toggle != nullptr)
        s.toggle(item, name.c_str());
    // The second click on the same item accepts a single choice. toggle has already run for this
    // click too.
    if (s.single && s.clicked && item == s.selected) {
        accept_selbox(item, 0);
        return;
    }
    s.selected = item;
    s.clicked = true;
    // Follows toggle, so the rows show the state the caller has just changed.
    fill_selbox_rows(s.offset);
    // The name is shown without starting to type into the field: while it
    // types, the next click anywhere would only end the typing.
    s.display->set_field(part_widget(TEXT), name.c_str());
}

// Moves the selection to the typed name. An unknown name leaves the list where it stands but
// clears the selection, and the dialog stays open.
void selbox_text_entered()
{
    selbox_state &s = state();
    if (!s.open)
        return;
    const std::string text = s.display->field_text(part_widget(TEXT));
    preselect_selbox_item(text.c_str(), 0);
    fill_selbox_rows(s.offset);
}

void selbox_answer_entered(const char *answer)
{
    selbox_state &s = state();
    if (!s.open)
        return;
    s.display->show_area(part_widget(QUESTION_AREA), 0);
    s.display->show_area(part_widget(NORMAL_AREA), 1);
    s.display->stop_editing(part_widget(ANSWER));
    // Only the first letter counts, so "yes" and "Y" finish with the pending item. Another answer,
    // an empty one included, returns to the name field with its text kept.
    if (answer != nullptr && (answer[0] == 'y' || answer[0] == 'Y')) {
        finish_selbox();
        return;
    }
    show_text(s.display->field_text(part_widget(TEXT)).c_str());
}

void selbox_scrolled(int32_t value)
{
    if (!state().open)
        return;
    // Rounds to the nearest whole row: a bar 2.6 rows down starts the list at item 3.
    const int32_t offset = int32_t(std::lround(double(value) / SELBOX_ROW_UNITS));
    scroll_selbox(offset, 1, 1);
}

// The order of these calls fixes the row numbers, so rows must register from top to bottom for the
// list to read in order.
void add_sel_box(Widget w)
{
    selbox_state &s = state();
    if (w == nullptr || row_count() >= MAX_SEL_BOXES) {
        app_message("add_sel_box", "w %lx or num_sel_boxes %d == MAX_SEL_BOXES %d\n",
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(w)), row_count(),
                    MAX_SEL_BOXES);
        return;
    }
    s.rows.push_back(w);
}

void cb_sel_box(Widget w, XtPointer client_data, XtPointer)
{
    const int tag = callback_tag(client_data);
    // Rows share tag 0 and are appended; a part stores its widget under its tag, a later one
    // replacing the earlier. Tags outside the table are ignored.
    if (tag == 0) {
        add_sel_box(w);
    } else if (tag > 0 && tag < PART_COUNT) {
        state().parts[tag] = w;
    }
}

namespace {

// A field is activated by Return (or Enter) typed into it, and also by the
// button release of the click that ends its editing. That click only ends
// the editing: it must not accept the name nor answer the question.
bool click_on_field(Widget w, XtPointer call_data)
{
    const selbox_state &s = state();
    // The widget is checked before call_data is cast, because other widgets, such as the scroll
    // bar, pass a different structure.
    if (w == nullptr || (w != s.parts[TEXT] && w != s.parts[ANSWER]) || call_data == nullptr)
        return false;
    const XEvent *event = static_cast<const yot_button_callback_struct *>(call_data)->event;
    return event != nullptr && event->type != KeyPress;
}

} // namespace

void cb_sel_sel_box(Widget w, XtPointer client_data, XtPointer call_data)
{
    selbox_state &s = state();
    const int tag = callback_tag(client_data);
    // The accept tag can come from the text field as well as from the button; only a field can be
    // turned away here.
    if ((tag == ACCEPT || tag == ANSWER) && click_on_field(w, call_data))
        return;
    switch (tag) {
    case 0: {
        // The tag is the same for every row, so the row number is found from the widget.
        const auto it = std::find(s.rows.begin(), s.rows.end(), w);
        if (it != s.rows.end())
            selbox_row_clicked(int32_t(it - s.rows.begin()));
        break;
    }
    case 1:
        accept_selbox(s.selected, 0);
        break;
    case 2:
        accept_selbox(s.selected, 1);
        break;
    case 4:
        selbox_text_entered();
        break;
    case 7:
        selbox_answer_entered(s.display->field_text(w).c_str());
        break;
    case 10: {
        int value = 0;
        // Without call data the position is read from the bar itself.
        if (call_data != nullptr)
            value = static_cast<XmScrollBarCallbackStruct *>(call_data)->value;
        else if (w != nullptr)
            XtVaGetValues(w, XmNvalue, &value, nullptr);
        selbox_scrolled(value);
        break;
    }
    default:
        break;
    }
}

namespace {

const char *const test_items[] = {"1", "2", "3", "4", "5", "6", "7",
                                  "8", "9", "0", "a", "b", "c", "d"};

} // namespace

// Opens a sample single choice list with both a question and must_exist set, and prints what its
// callbacks receive. The lambdas capture nothing, which lets them serve as plain function
// pointers.
void selbox_test()
{
    list_dialog(
        "testing 123", "3", "nummertjes", "Ben je zuur?", 1,
        [] { return int32_t(sizeof test_items / sizeof test_items[0]); },
        [](int32_t i) -> const char * {
            return i >= 0 && i < int32_t(sizeof test_items / sizeof test_items[0]) ? test_items[i]
                                                                                   : nullptr;
        },
        nullptr,
        [](int32_t n, const char *name) {
            printf("test selected: n %d \"%s\"\n", n, name);
            fflush(stdout);
        },
        [](int32_t n, const char *text, int32_t cancel) {
            printf("test ended: n %d \"%s\" cancel %d\n", n, text, cancel);
            fflush(stdout);
        });
}

int32_t selbox_is_open()
{
    return state().open ? 1 : 0;
}

int32_t selbox_offset()
{
    return state().offset;
}

int32_t selbox_selected()
{
    return state().selected;
}

int32_t selbox_rows()
{
    return row_count();
}

// Only the pointer is kept, so the table must outlive its use; null puts the Motif one back.
void set_selbox_display(const selbox_display *display)
{
    state().display = display != nullptr ? display : &motif_display;
}

// Forgets the widgets, the caller's functions and an open dialog without calling done. The display
// table is carried over, so a replacement stays in force.
void reset_selbox()
{
    selbox_state &s = state();
    const selbox_display *display = s.display;
    s = selbox_state{};
    s.display = display;
}
