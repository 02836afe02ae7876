// The question box: a label and an answer field in the main window through
// which the program asks a series of questions and gets all answers back
// at once, after the last one is entered.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

// Receives the answers of a series, in question order. The texts stay
// valid until the callback returns.
using answer_callback = void (*)(char **answers);
// Receives the answers read as numbers.
using number_answer_callback = void (*)(const double *values, int32_t count);

// Called when a series is dropped before its last answer (another series
// replaces it, or it is cancelled): the command that asked ends what it
// holds while it waits.
using question_drop_callback = void (*)();

// Starts a series (replacing a running one, whose callback is never called
// but whose drop callback is, before the new series shows); 0 without
// asking when count < 1 or labels is null, else 1. The labels are copied.
int32_t ask_questions(int32_t count, const char *const *labels, answer_callback callback,
                      question_drop_callback dropped = nullptr);
// Looks at one answer before it is taken: 1 takes it; 0 refuses it (the
// check has said why, refusal_message) and the same question is asked
// again, the answers before it kept.
using answer_check = int32_t (*)(const char *answer, const char *question);
// ask_questions with each answer looked at by check (null: every answer
// is taken).
int32_t ask_checked_questions(int32_t count, const char *const *labels, answer_check check,
                              answer_callback callback, question_drop_callback dropped = nullptr);
// The same with each answer a typed number (typed_number): an answer that
// is no finite number is refused and its question asked again.
int32_t ask_number_questions(int32_t count, const char *const *labels,
                             number_answer_callback callback,
                             question_drop_callback dropped = nullptr);
// The checks of number answers, for ask_checked_questions: any finite
// number; a whole number.
int32_t number_answer(const char *answer, const char *question);
int32_t whole_number_answer(const char *answer, const char *question);
// A number, or an empty answer (white space only), which the command takes
// as "nothing to do".
int32_t number_or_empty_answer(const char *answer, const char *question);
void set_question_label(Widget widget);
void set_answer_field(Widget widget);
// One entered answer; ignored when no series runs or all answers are in.
void answer_received(const char *text);
// Drops a waiting series (its callback is never called, its drop callback
// is) and hides the box.
void cancel_questions();
void focus_widget(Widget widget);

// 1 while a series waits for answers; the index of the current question.
int32_t question_pending();
int32_t current_question();

// How the box is shown and its label and field set (tests replace it);
// null puts back the Motif one.
struct question_display {
    void (*show_box)(int32_t on);
    void (*show_question)(Widget label, Widget field, const char *question);
};
void set_question_display(const question_display *display);
// Forgets the series and the widgets (tests).
void reset_question_box();
