// The two front ends of the list dialog: file_selector lists the stems of a
// directory's files for some patterns, gen_selector lists the names of a
// generator and can let the user tick several of them. Both list into the
// lister's last public list.
#pragma once

#include <cstdint>

#include "x/dirlist.h"

// At most this many patterns are used.
inline constexpr int32_t FILE_SELECTOR_MAX_PATTERNS = 15;

// Receives the final text (a stem for the file selector) and the cancel
// flag.
using selector_done_func = void (*)(const char *text, int32_t cancel);
// Receives the clicked item and its name.
using selector_toggle_func = void (*)(int32_t item, const char *name);

// Lists the directory and opens the dialog: in save mode with the prompt
// "Save file as:" and the overwrite question, else "Select file:" with
// names that must exist. When the directory cannot be listed it prints the
// lister's error, says why in the info line ("cannot list \"<directory>\":
// <the system's reason>") and opens nothing (returns 0; 1 when the dialog
// opened).
int32_t file_selector(const char *title, const char *initial, const char *directory,
                      const char *const *patterns, int32_t pattern_count, int32_t save,
                      selector_done_func done);
// Lists the generated names and opens the dialog with the prompt "Select:";
// with several, a click flips the item's flag 1 and rows show the flags.
int32_t gen_selector(const char *title, const char *initial, int32_t several,
                     list_generator generator, list_flags_func flags,
                     selector_toggle_func toggle, selector_done_func done);
