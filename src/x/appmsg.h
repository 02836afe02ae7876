// Messages of the application in the trace-line form "name : message" on
// standard output. Trace lines under a bit of the debug word go through the
// kernel's trace(); the error messages below are printed whatever the word.
#pragma once

// Prints "name : " and the formatted message on standard output and flushes.
void app_message(const char *name, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// A refusal of what the user typed or chose (a value, an answer, a name, a
// file): printed as app_message prints, and its reason handed to the
// refusal hook, through which the info line shows it where the user looks.
void refusal_message(const char *name, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Receives the reason of each refusal, without the trailing newline (the
// text lives until the next refusal); null: refusals are only printed.
using refusal_hook = void (*)(const char *reason);
void set_refusal_hook(refusal_hook hook);

// The user's action was taken (an answer, a field's value, a model opened,
// a project chosen): a refusal still shown where the user looks has been
// dealt with and goes. Handed to the accepted hook; null: nothing happens.
void action_accepted();
using accepted_hook = void (*)();
void set_accepted_hook(accepted_hook hook);
