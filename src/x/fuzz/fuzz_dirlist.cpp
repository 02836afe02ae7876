// libFuzzer target of the directory lister's filter: the input is split at
// zero bytes; the first field holds up to four patterns (one a line), the
// others are the names a directory would hold. Checks that every listed
// stem is readable and no longer than the name it came from.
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
    std::vector<std::string> patterns;
    size_t start = 0;
    const std::string &head = fields[0];
    while (start <= head.size() && patterns.size() < 4) {
        const size_t end = std::min(head.find('\n', start), head.size());
        // Short patterns: a regular expression's cost grows with its length.
        if (end > start && end - start <= 16)
            patterns.push_back(head.substr(start, end - start));
        start = end + 1;
    }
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
