#include "mesh.h"

#include <cstdio>
#include <cstring>

namespace tessum {

int32_t byte_order_word() {
    const char digits[4] = {'1', '2', '3', '4'};
    int32_t word;
    std::memcpy(&word, digits, sizeof word);
    return word;
}

void mesh_read_error(const std::string& message) {
    std::fprintf(stderr, "yotout_read:\n%s\n", message.c_str());
}

}  // namespace tessum
