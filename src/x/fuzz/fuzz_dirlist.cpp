// libFuzzer target of the directory lister's filter: the input is split at
// zero bytes; the fields after the first are the names a directory would
// hold, the outside data of a listing. The patterns are the program's own
// (the file menu's suffixes, the font pattern, the model pairs' second
// files): each of the first field's first four bytes picks one ('0' to
// '7'). Arbitrary regular expressions are no input of the program, and the
// C library's compiler takes exponential time on some short ones
// ("t?+++++++++++++"). Checks that every listed stem is readable and no
// longer than the name it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "x/dirlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back().push_back(char(data[i]));
    }
    static const char *const program_patterns[] = {"_p.dyn", "_c.dyn",   "",       "_prj",
                                                       ".eps",   "^[A-Z].*", "_p.enn", "_c.enn"};
    constexpr size_t kinds = sizeof program_patterns / sizeof program_patterns[0];
    std::vector<std::string> patterns;
    const std::string &head = fields[0];
    for (size_t i = 0; i < head.size() && i < 4; i++)
        patterns.push_back(program_patterns[size_t(uint8_t(head[i])) % kinds]);
    std::vector<const char *> pattern_ptrs, name_ptrs;
    for (const std::string &p : patterns)
        pattern_ptrs.push_back(p.c_str());
    for (size_t i = 1; i < fields.size() && name_ptrs.size() < 4000; i++)
        if (fields[i].size() <= 255)
            name_ptrs.push_back(fields[i].c_str());
    lsyot_names(list_first_free, int32_t(pattern_ptrs.size()), pattern_ptrs.data(),
                int32_t(name_ptrs.size()), name_ptrs.data());
    const int32_t n = list_count(list_first_free);
    if (n < 0 || size_t(n) > name_ptrs.size())
        abort();
    for (int32_t i = 0; i < n; i++) {
        const char *name = nullptr;
        if (list_item_name(list_first_free, i, &name) != 0 || name == nullptr || strlen(name) > 255)
            abort();
    }
    const char *none = nullptr;
    if (list_item_name(list_first_free, n, &none) != -2 || none != nullptr)
        abort();
    return 0;
}
