/*
 * Asks before the program ends: cb_exit remembers the button and puts the question with
 * exit_answer as its callback, which calls the quit function or resets that button.
 */
#include "x/exitcommand.h"

#include <cstdio>
#include <cstdlib>

#include "x/questionbox.h"
#include "x/yotbutton.h"

namespace {

struct exit_state {
    Widget button = nullptr;
    exit_func quit = exit;
};

exit_state &state()
{
    static exit_state s;
    return s;
}

const char *const exit_question[] = {"Are you sure?"};

} // namespace

void exit_answer(char **answers)
{
    const char *a = answers != nullptr ? answers[0] : nullptr;
    // Only the first letter counts; a null or empty answer means no.
    if (a != nullptr && (a[0] == 'y' || a[0] == 'Y')) {
        fflush(stdout);
        state().quit(0);
        return;
    }
    set_button_state(state().button, 0);
}

void cb_exit(Widget w, XtPointer, XtPointer)
{
    state().button = w;
    ask_questions(1, exit_question, exit_answer);
}

void set_exit_func(exit_func f)
{
    state().quit = f != nullptr ? f : exit;
}
