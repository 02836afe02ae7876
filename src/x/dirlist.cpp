#include "x/dirlist.h"

#define _REGEX_RE_COMP
#include <dirent.h>
#include <regex.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "x/appmsg.h"
#include "x/filenames.h"
#include "x/lasterror.h"

namespace {

// Pools grow by this many bytes and item arrays by this many items.
constexpr size_t POOL_STEP = 10240;
constexpr size_t ITEM_STEP = 512;

struct name_item {
    size_t offset;      // into the pool: the name as the list shows it
    size_t file_offset; // into the pool: the file's own bytes (the same name
                        // unless the listing shows it otherwise)
    int32_t flags;
};

struct name_list {
    std::vector<char> pool;
    std::vector<name_item> items;
    std::array<int32_t, 4> spare{};

    const char *name(size_t i) const { return pool.data() + items[i].offset; }
    const char *file(size_t i) const { return pool.data() + items[i].file_offset; }
    int32_t count() const { return int32_t(items.size()); }
    void clear()
    {
        pool.clear();
        items.clear();
        spare.fill(0);
    }
};

// Internal list 0 holds raw names, 1 the patterns, 2..65 the public lists.
constexpr int32_t RAW = 0;
constexpr int32_t PATTERNS = 1;
constexpr int32_t FIRST_PUBLIC = 2;

struct lister_state {
    std::array<name_list, LIST_COUNT + FIRST_PUBLIC> lists;
    uint8_t debug = 0;
};

lister_state &state()
{
    static lister_state s;
    return s;
}

name_list *public_list(int32_t list)
{
    if (list < 0 || list >= LIST_COUNT)
        return nullptr;
    return &state().lists[size_t(list + FIRST_PUBLIC)];
}

// Appends a copy of the name with its flags, and of the file's own bytes
// when they differ from the name shown; false when memory ran out.
bool list_add_name(name_list &l, const char *name, int32_t flags, const char *file = nullptr)
{
    try {
        const size_t len = strlen(name) + 1;
        const bool own_file = file != nullptr && strcmp(file, name) != 0;
        const size_t file_len = own_file ? strlen(file) + 1 : 0;
        const size_t need = l.pool.size() + len + file_len;
        if (need > l.pool.capacity())
            l.pool.reserve((need + POOL_STEP - 1) / POOL_STEP * POOL_STEP);
        if (l.items.size() == l.items.capacity())
            l.items.reserve(l.items.size() + ITEM_STEP);
        const size_t offset = l.pool.size();
        l.pool.insert(l.pool.end(), name, name + len);
        const size_t file_offset = l.pool.size();
        if (own_file)
            l.pool.insert(l.pool.end(), file, file + file_len);
        l.items.push_back({offset, own_file ? file_offset : offset, flags});
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

int compare_names(const char *a, const char *b)
{
    if (state().debug & 0x8) {
        printf("%s %s\n", a, b);
        fflush(stdout);
    }
    return strcmp(a, b);
}

// The list's items in name order (the flags go with their names).
void sort_list(name_list &l)
{
    std::sort(l.items.begin(), l.items.end(), [&l](const name_item &a, const name_item &b) {
        return compare_names(l.pool.data() + a.offset, l.pool.data() + b.offset) < 0;
    });
}

void print_list(const name_list &l, const char *label)
{
    for (int32_t i = 0; i < l.count(); i++)
        printf("%s %d %s\n", label, i, l.name(size_t(i)));
    fflush(stdout);
}

// Whether the key is among the raw names after index `after` (sorted).
bool found_after(const name_list &raw, size_t after, const std::string &key)
{
    const auto first = raw.items.begin() + std::ptrdiff_t(after + 1);
    const auto it = std::lower_bound(first, raw.items.end(), key,
                                     [&raw](const name_item &a, const std::string &k) {
                                         return compare_names(raw.pool.data() + a.offset,
                                                              k.c_str()) < 0;
                                     });
    return it != raw.items.end() && key == raw.pool.data() + it->offset;
}

// From the raw names into the result list; false when an add failed.
bool filter_names(name_list &result, bool with_patterns)
{
    lister_state &s = state();
    name_list &raw = s.lists[RAW];
    const name_list &patterns = s.lists[PATTERNS];
    if (s.debug & 0x2)
        print_list(raw, "pre");
    sort_list(raw);
    if (s.debug & 0x4)
        print_list(raw, "pos");
    if (!with_patterns || patterns.count() == 0) {
        for (size_t i = 0; i < raw.items.size(); i++)
            if (!list_add_name(result, raw.name(i), raw.items[i].flags, raw.file(i)))
                return false;
        return true;
    }
    const char *main_pattern = patterns.name(0);
    const std::string expression = std::string(main_pattern) + "$";
    if (const char *error = re_comp(expression.c_str())) {
        app_message("lsyot", "pattern \"%s\": %s\n", main_pattern, error);
        return true; // nothing matches a pattern that does not compile
    }
    for (size_t i = 0; i < raw.items.size(); i++) {
        const char *name = raw.name(i);
        if (re_exec(name) != 1)
            continue;
        const std::string stem = strip_suffix(name, main_pattern);
        bool complete = true;
        for (int32_t p = 1; p < patterns.count() && complete; p++)
            complete = found_after(raw, i, stem + patterns.name(size_t(p)));
        // The suffix matched is plain text, the same in the file's bytes.
        if (complete && !list_add_name(result, stem.c_str(), raw.items[i].flags,
                                       strip_suffix(raw.file(i), main_pattern).c_str()))
            return false;
    }
    // The stems in the order a user reads them: "sample" before "sample2",
    // which the whole file names ("sample2_p.dyn", "sample_p.dyn") reverse.
    sort_list(result);
    return true;
}

} // namespace

std::string strip_suffix(const char *name, const char *pattern)
{
    const char *slash = strchr(name, '/');
    std::string stem = slash != nullptr ? slash + 1 : name;
    const size_t plen = strlen(pattern);
    if (stem.size() >= plen && stem.compare(stem.size() - plen, plen, pattern) == 0)
        stem.resize(stem.size() - plen);
    return stem;
}

namespace {

// Clears the working lists and the result and takes the patterns, sorted.
// False (lists cleared, error 781) when memory ran out.
bool start_listing(name_list &result, int32_t count, const char *const *patterns)
{
    lister_state &s = state();
    s.lists[RAW].clear();
    s.lists[PATTERNS].clear();
    result.clear();
    for (int32_t i = 0; i < count && patterns != nullptr; i++)
        if (patterns[i] != nullptr && !list_add_name(s.lists[PATTERNS], patterns[i], 0))
            return false;
    sort_list(s.lists[PATTERNS]);
    if (s.debug & 0x1)
        for (int32_t i = 0; i < s.lists[PATTERNS].count(); i++)
            printf("%d %s\n", i, s.lists[PATTERNS].name(size_t(i)));
    return true;
}

void fail_listing(name_list &result, int32_t code)
{
    lister_state &s = state();
    s.lists[RAW].clear();
    s.lists[PATTERNS].clear();
    result.clear();
    set_last_error(code);
}

} // namespace

int32_t lsyot(int32_t list, int32_t n, const char *const *args)
{
    name_list *result = public_list(list);
    if (result == nullptr || args == nullptr || n < 1 || args[0] == nullptr)
        return 1;
    if (!start_listing(*result, n - 1, args + 1)) {
        fail_listing(*result, LIST_ERR_MEMORY);
        return 0;
    }
    DIR *dir = opendir(args[0]);
    if (dir == nullptr) {
        // The caller may say why: the system's reason outlives the clean-up.
        const int reason = errno;
        fail_listing(*result, LIST_ERR_OPENDIR);
        errno = reason;
        return 1;
    }
    name_list &raw = state().lists[RAW];
    bool ok = true;
    // The names as the list shows them, each with the file's own bytes,
    // which the file selector hands on for a row chosen.
    while (const dirent *entry = readdir(dir))
        if (!list_add_name(raw, name_for_display(entry->d_name).c_str(), 0, entry->d_name)) {
            ok = false;
            break;
        }
    closedir(dir);
    if (!ok || !filter_names(*result, true))
        fail_listing(*result, LIST_ERR_MEMORY);
    return 0;
}

int32_t lsyot_names(int32_t list, int32_t pattern_count, const char *const *patterns,
                    int32_t name_count, const char *const *names)
{
    name_list *result = public_list(list);
    if (result == nullptr)
        return 1;
    if (!start_listing(*result, pattern_count, patterns)) {
        fail_listing(*result, LIST_ERR_MEMORY);
        return 0;
    }
    name_list &raw = state().lists[RAW];
    bool ok = true;
    for (int32_t i = 0; i < name_count && names != nullptr && ok; i++)
        if (names[i] != nullptr)
            ok = list_add_name(raw, names[i], 0);
    if (!ok || !filter_names(*result, true))
        fail_listing(*result, LIST_ERR_MEMORY);
    return 0;
}

int32_t lsyot_gen(int32_t list, list_generator generator, list_flags_func flags)
{
    lister_state &s = state();
    name_list *result = public_list(list);
    name_list &raw = s.lists[RAW];
    raw.clear();
    s.lists[PATTERNS].clear();
    if (result == nullptr || generator == nullptr)
        return 0;
    result->clear();
    bool ok = true;
    int32_t more = 1;
    while (more && ok) {
        const char *name = nullptr;
        more = generator(&name);
        if (name != nullptr)
            ok = list_add_name(raw, name, 0);
    }
    if (ok && flags != nullptr)
        for (int32_t i = 0; i < raw.count(); i++)
            flags(i, &raw.items[size_t(i)].flags);
    if (!ok || !filter_names(*result, false)) {
        raw.clear();
        result->clear();
        set_last_error(LIST_ERR_MEMORY);
    }
    return 0;
}

int32_t list_count(int32_t list)
{
    const name_list *l = public_list(list);
    return l != nullptr ? l->count() : -1;
}

namespace {

// One item's text by the accessor given (shown name or file bytes), with
// the return codes of list_item_name.
int32_t item_text(int32_t list, int32_t item, const char **text,
                  const char *(name_list::*field)(size_t) const)
{
    if (text != nullptr)
        *text = nullptr;
    const name_list *l = public_list(list);
    if (l == nullptr)
        return -1;
    if (item < 0 || item >= l->count())
        return -2;
    if (text != nullptr)
        *text = (l->*field)(size_t(item));
    return 0;
}

} // namespace

int32_t list_item_name(int32_t list, int32_t item, const char **name)
{
    return item_text(list, item, name, &name_list::name);
}

int32_t list_item_file_name(int32_t list, int32_t item, const char **name)
{
    return item_text(list, item, name, &name_list::file);
}

int32_t list_item_flags(int32_t list, int32_t item, int32_t set, int32_t clear)
{
    name_list *l = public_list(list);
    if (l == nullptr || item < 0 || item >= l->count())
        return 0;
    int32_t &f = l->items[size_t(item)].flags;
    f = (f | set) & ~clear;
    return f;
}

int32_t list_selected_count(int32_t list)
{
    const name_list *l = public_list(list);
    if (l == nullptr)
        return -1;
    return int32_t(std::count_if(l->items.begin(), l->items.end(),
                                 [](const name_item &i) { return i.flags != 0; }));
}

int32_t list_spare_flags(int32_t list, int32_t index, int32_t set, int32_t clear)
{
    name_list *l = public_list(list);
    if (l == nullptr || index < 0 || index >= 4)
        return 0;
    int32_t &w = l->spare[size_t(index)];
    w = (w | set) & ~clear;
    return w;
}

void set_lister_debug(uint8_t bits)
{
    state().debug = bits;
}
