// Messages of the application in the trace-line form "name : message" on
// standard output. Trace lines under a bit of the debug word go through the
// kernel's trace(); the error messages below are printed whatever the word.
#pragma once

// Prints "name : " and the formatted message on standard output and flushes.
void app_message(const char *name, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
