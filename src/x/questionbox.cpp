#include "x/questionbox.h"

#include <Xm/Xm.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "x/appmsg.h"
#include "x/infoline.h"
#include "x/typednumber.h"
#include "x/widgetmap.h"
#include "x/yotbutton.h"

namespace {

Widget question_label_widget();
Widget answer_field_widget();
bool question_shown();

// The info line and the question box share the status area's row: without
// a question the info line reaches to its right neighbour (the project
// label), so that a long message is seen whole; while a question is asked it
// ends at the question box, which would otherwise lie over it.
Widget info_line_neighbour()
{
    static Widget neighbour = nullptr;
    Widget info = info_label();
    if (neighbour == nullptr && info != nullptr)
        XtVaGetValues(info, XmNrightWidget, &neighbour, nullptr);
    return neighbour;
}

void info_line_ends_at_box(bool box_shown)
{
    Widget label = question_label_widget();
    Widget info = info_label();
    if (label == nullptr || info == nullptr || XtParent(XtParent(label)) != XtParent(info))
        return;
    // Read before the info line is first attached to the box.
    Widget neighbour = info_line_neighbour();
    Widget end = box_shown ? XtParent(label) : neighbour;
    if (end != nullptr)
        XtVaSetValues(info, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, end, nullptr);
}

// The box's widths: the question label as wide as its question, the answer
// field as wide as a typed answer needs; the info line beside them takes
// the rest of the row, so that the hint is seen whole beside the question.
constexpr int ANSWER_FIELD_WIDTH = 150;
// On a narrow window the box shrinks to the room left of the project label:
// the field first, down to this, then the question.
constexpr int ANSWER_FIELD_MIN_WIDTH = 60;
constexpr int QUESTION_LABEL_MIN_WIDTH = 16;
constexpr int STATUS_GAP = 6; // the status area's offsets between its parts

// Where the form's right attachments put a child's left edge, from the
// form's width along the chain of widgets it is attached to on its right.
// Read from the attachments, not from the child's position: while the form
// lays its children out anew (the info line just attached to the box) the
// positions can be those of a layout that does not fit.
int left_edge_by_attachments(Widget w, int depth)
{
    unsigned char attachment = XmATTACH_NONE;
    Widget right = nullptr;
    int offset = 0;
    Dimension width = 0, border = 0;
    XtVaGetValues(w, XmNrightAttachment, &attachment, XmNrightWidget, &right, XmNrightOffset,
                  &offset, XmNwidth, &width, XmNborderWidth, &border, nullptr);
    int right_edge = 0;
    if (attachment == XmATTACH_WIDGET && right != nullptr && depth > 0) {
        right_edge = left_edge_by_attachments(right, depth - 1) - offset;
    } else if (attachment == XmATTACH_FORM && XtParent(w) != nullptr) {
        Dimension form_width = 0;
        XtVaGetValues(XtParent(w), XmNwidth, &form_width, nullptr);
        right_edge = int(form_width) - offset;
    } else {
        Position x = 0;
        XtVaGetValues(w, XmNx, &x, nullptr);
        right_edge = int(x) + int(width) + 2 * int(border);
    }
    return right_edge - int(width) - 2 * int(border);
}

void fit_question_box()
{
    Widget label = question_label_widget();
    Widget field = answer_field_widget();
    Widget end = info_line_neighbour();
    if (label == nullptr || field == nullptr || end == nullptr)
        return;
    const int end_x = left_edge_by_attachments(end, 8);
    // Left of the project label: the box's right offset, the field's offset
    // from the label, and the info line's left offset (the info line may go
    // down to nothing).
    const int room = std::max(0, int(end_x) - 3 * STATUS_GAP);
    int label_width = std::max(button_preferred_width(label), QUESTION_LABEL_MIN_WIDTH);
    int field_width = ANSWER_FIELD_WIDTH;
    if (label_width + field_width > room)
        field_width = std::max(ANSWER_FIELD_MIN_WIDTH, room - label_width);
    if (label_width + field_width > room)
        label_width = std::max(QUESTION_LABEL_MIN_WIDTH, room - field_width);
    XtVaSetValues(label, XmNwidth, Dimension(label_width), nullptr);
    XtVaSetValues(field, XmNwidth, Dimension(field_width), nullptr);
}

// The status area changed its size (the main window was resized): the box
// shown fits the new room.
void status_area_resized(Widget, XtPointer, XEvent *event, Boolean *)
{
    if (event != nullptr && event->type == ConfigureNotify && question_shown())
        fit_question_box();
}

void follow_status_area()
{
    static bool following = false;
    Widget label = question_label_widget();
    if (following || label == nullptr || XtParent(label) == nullptr)
        return;
    Widget area = XtParent(XtParent(label));
    if (area == nullptr)
        return;
    XtAddEventHandler(area, StructureNotifyMask, False, status_area_resized, nullptr);
    following = true;
}

void motif_show_box(int32_t on)
{
    if (on) {
        info_line_ends_at_box(true);
        do_map_and_unmap(1, "question_menu", ".*menu_col.");
    } else {
        do_map_and_unmap(2, "REMAP", "question_menu");
        info_line_ends_at_box(false);
    }
}

void motif_show_question(Widget label, Widget field, const char *question)
{
    set_button_label(label, question);
    follow_status_area();
    fit_question_box();
    set_button_label_and_edit(field, "");
}

const question_display motif_display = {motif_show_box, motif_show_question};

struct series {
    std::vector<std::string> labels; // copies: callers may pass formatted texts
    std::vector<std::string> answers;
    int32_t index = 0;
    answer_callback callback = nullptr;
    answer_check check = nullptr;
    question_drop_callback dropped = nullptr;
    bool running = false;
};

struct question_state {
    series current;
    Widget label = nullptr;
    Widget field = nullptr;
    const question_display *display = &motif_display;
    number_answer_callback number_callback = nullptr;
    int32_t number_count = 0;
};

question_state &state()
{
    static question_state s;
    return s;
}

// Each question shown puts the answer field into editing once, and an
// answer (Return) ends that once. A series that ends without its answers
// (replaced by a new one, or cancelled) would leave the hidden field on the
// input-window stack, taking every key and click of the program: its
// editing ends here.
void drop_answer_editing()
{
    Widget field = state().field;
    while (button_is_editing(field))
        end_edit(field);
}

void show_question()
{
    question_state &s = state();
    s.display->show_question(s.label, s.field, s.current.labels[size_t(s.current.index)].c_str());
}

void numbers_from_answers(char **answers)
{
    question_state &s = state();
    number_answer_callback callback = s.number_callback;
    const int32_t count = s.number_count;
    std::vector<double> values(size_t(count > 0 ? count : 1), 0.0);
    // Every answer passed number_answer on its way in.
    for (int32_t i = 0; i < count; i++)
        typed_number(answers[i], &values[size_t(i)]);
    if (callback != nullptr)
        callback(values.data(), count);
}

// Forgets the waiting series; its command is told that no answer comes.
void drop_current_series()
{
    question_state &s = state();
    if (s.current.running)
        drop_answer_editing();
    series old = std::move(s.current);
    s.current = series{};
    if (old.running && old.dropped != nullptr)
        old.dropped();
}

Widget question_label_widget()
{
    return state().label;
}

Widget answer_field_widget()
{
    return state().field;
}

bool question_shown()
{
    return state().current.running;
}

} // namespace

int32_t ask_questions(int32_t count, const char *const *labels, answer_callback callback,
                      question_drop_callback dropped)
{
    return ask_checked_questions(count, labels, nullptr, callback, dropped);
}

int32_t ask_checked_questions(int32_t count, const char *const *labels, answer_check check,
                              answer_callback callback, question_drop_callback dropped)
{
    question_state &s = state();
    drop_current_series();
    if (count < 1 || labels == nullptr)
        return 0;
    series next;
    next.labels.reserve(size_t(count));
    for (int32_t i = 0; i < count; i++)
        next.labels.emplace_back(labels[i] != nullptr ? labels[i] : "");
    next.callback = callback;
    next.check = check;
    next.dropped = dropped;
    next.running = true;
    s.current = std::move(next);
    s.display->show_box(1);
    show_question();
    return 1;
}

int32_t ask_number_questions(int32_t count, const char *const *labels,
                             number_answer_callback callback, question_drop_callback dropped)
{
    question_state &s = state();
    // The series this one replaces is dropped before the number callback is
    // set: its drop callback may not ask again, but it must not see the new
    // callback either.
    drop_current_series();
    s.number_callback = callback;
    s.number_count = count;
    return ask_checked_questions(count, labels, number_answer, numbers_from_answers, dropped);
}

int32_t number_answer(const char *answer, const char *question)
{
    double v;
    if (typed_number(answer, &v))
        return 1;
    refusal_message("ask_questions", "%s \"%s\" refused: type a number\n", question, answer);
    return 0;
}

int32_t number_or_empty_answer(const char *answer, const char *question)
{
    if (answer == nullptr || answer[strspn(answer, " \t")] == '\0')
        return 1;
    return number_answer(answer, question);
}

int32_t whole_number_answer(const char *answer, const char *question)
{
    int32_t n;
    if (typed_whole_number(answer, &n))
        return 1;
    refusal_message("ask_questions", "%s \"%s\" refused: type a whole number\n", question,
                    answer);
    return 0;
}

void set_question_label(Widget widget)
{
    state().label = widget;
}

void set_answer_field(Widget widget)
{
    state().field = widget;
    // The field takes every key while its question waits, whatever the user
    // clicks meanwhile (a view, a menu, a drag); a click into it places the
    // cursor, and only Return answers.
    set_edit_keeps_keys(widget, 1);
}

void answer_received(const char *text)
{
    question_state &s = state();
    series &c = s.current;
    if (!c.running || text == nullptr || c.index >= int32_t(c.labels.size()))
        return;
    if (c.check != nullptr && !c.check(text, c.labels[size_t(c.index)].c_str())) {
        // Refused: nothing is taken, the same question is asked again.
        show_question();
        return;
    }
    c.answers.emplace_back(text);
    c.index++;
    // Taken: a refusal of an earlier answer has been dealt with.
    action_accepted();
    if (c.index < int32_t(c.labels.size())) {
        show_question();
        return;
    }
    // The series is over before its callback runs: the callback may start
    // the next one, and answers typed meanwhile belong to that one.
    series done = std::move(c);
    c = series{};
    s.display->show_box(0);
    std::vector<char *> answers;
    for (std::string &a : done.answers)
        answers.push_back(a.data());
    answers.push_back(nullptr);
    if (done.callback != nullptr)
        done.callback(answers.data());
}

void cancel_questions()
{
    question_state &s = state();
    if (!s.current.running)
        return;
    drop_current_series();
    s.display->show_box(0);
}

void focus_widget(Widget widget)
{
    if (widget != nullptr)
        XmProcessTraversal(widget, XmTRAVERSE_CURRENT);
}

int32_t question_pending()
{
    return state().current.running ? 1 : 0;
}

int32_t current_question()
{
    return state().current.index;
}

void set_question_display(const question_display *display)
{
    state().display = display != nullptr ? display : &motif_display;
}

void reset_question_box()
{
    question_state &s = state();
    s.current = series{};
    s.label = s.field = nullptr;
    s.number_callback = nullptr;
    s.number_count = 0;
}
