// The directory lister behind the file and list dialogs: numbered lists of
// names, filled from a directory (keeping only the stems of the files for
// which a main file and all its companion files exist: a model is a pair of
// files) or from a caller's generator. The list dialog reads a list through
// its count and name.
#pragma once

#include <cstdint>
#include <string>

// Public lists 0..63; both selectors use the last one.
inline constexpr int32_t LIST_COUNT = 64;
inline constexpr int32_t list_first_free = LIST_COUNT - 1;

// A generator hands out one name (null: none this time) and returns
// non-zero while more follow; the name of its last call is taken too.
using list_generator = int32_t (*)(const char **name);
// The flags of the i-th generated name.
using list_flags_func = void (*)(int32_t index, int32_t *flags);

// Lists the directory args[0] into the public list, filtered by the n - 1
// patterns args[1..n-1] (none: every entry, "." and ".." included, sorted).
// With patterns, the first pattern in sorted order is the main one: a name
// it accepts (as a regular expression anchored at the end) gives its stem
// (the name without a literal ending of the main pattern), which is listed
// when stem + every other pattern also exists. 0, or 1 when the directory
// cannot be opened (last error 782, errno the system's reason); a failed
// allocation leaves the lists empty (781).
int32_t lsyot(int32_t list, int32_t n, const char *const *args);
// lsyot on the given names instead of a directory's entries. 0, or 1 for a
// bad list.
int32_t lsyot_names(int32_t list, int32_t pattern_count, const char *const *patterns,
                    int32_t name_count, const char *const *names);
// Lists the generated names, sorted, each with its flags. 0.
int32_t lsyot_gen(int32_t list, list_generator generator, list_flags_func flags);

// The list's count; -1 for a list outside 0..63.
int32_t list_count(int32_t list);
// 0 and the name (valid until the list is filled again); -1 for a bad list,
// -2 for an item outside 0..count-1 (the name is then set to null).
int32_t list_item_name(int32_t list, int32_t item, const char **name);
// The same for the item's file name: the bytes of the file listed (by lsyot;
// the name itself for other lists), whatever the list shows.
int32_t list_item_file_name(int32_t list, int32_t item, const char **name);
// Sets and clears bits of an item's flags; the new flags, 0 for a bad list
// or item.
int32_t list_item_flags(int32_t list, int32_t item, int32_t set, int32_t clear);
// The number of items with non-zero flags; -1 for a bad list.
int32_t list_selected_count(int32_t list);
// Sets and clears bits of one of the list's four spare words (index 0..3);
// the new value, 0 for a bad list or index.
int32_t list_spare_flags(int32_t list, int32_t index, int32_t set, int32_t clear);

// Trace bits of the lister: 0x1 the patterns, 0x2 the names before sorting,
// 0x4 after sorting, 0x8 every comparison.
void set_lister_debug(uint8_t bits);

// The stem of a name for a main pattern: without everything up to the
// first '/', and without the pattern when the name ends in it literally.
std::string strip_suffix(const char *name, const char *pattern);
